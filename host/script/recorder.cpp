#include "host/script/recorder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/shared/culprit.h"
#include "host/shared/pc_keys.h"
#include "pc/bios_keyboard.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "pc/memory.h"
#include "pc/video.h"

namespace host {

namespace {

// Cuts the file back to `size`. A cut that fails leaves more of it, which the
// recorder's failure message already names; there is nothing else to do.
void CutBack(int fd, off_t size) {
  if (::ftruncate(fd, size) != 0) return;
}

constexpr int kPauseTail = 5;  // bytes after E1 in the Pause key's sequence
constexpr uint8_t kFakeShiftCodes[] = {0x2A, 0x36};  // what keyboards send around grey keys after E0
constexpr size_t kDigestDigits = 16;
constexpr size_t kFramesAhead = 8;
constexpr std::string_view kDigestWord = "screen";
constexpr std::string_view kPcWord = "pc:";
constexpr std::string_view kEndWord = "end:";
constexpr const char* kHeader =
    "## Vorlenta key script, written by --record: each wait's keys under the digest of the screen it\n"
    "## showed. Replay: vorlenta --keys-file FILE --display none [--verify] [--frames DIR]\n";

// 64-bit FNV-1a.
struct Digest {
  uint64_t h = 0xcbf29ce484222325ull;
  void Add(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  }
  void Add(uint64_t v) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    Add(bytes, sizeof bytes);
  }
};

bool IsHex(std::string_view word) {
  if (word.size() != kDigestDigits) return false;
  for (char c : word)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Characters of typed values, which read as one "text" when typed at waits in a row.
bool JoinsRun(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'; }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string ScreenDigest(pc::Machine& machine) {
  Digest d;
  d.Add(machine.memory().At(pc::kTextVideoSeg, 0), pc::kTextColumns * pc::kTextRows * 2);
  pc::Frame frame = machine.video().Snapshot();
  d.Add(frame.text ? 1 : 0);
  d.Add(frame.width);
  d.Add(frame.height);
  d.Add(frame.cursor_column);
  d.Add(frame.cursor_row);
  d.Add(frame.cells.data(), frame.cells.size());
  d.Add(frame.pixels.data(), frame.pixels.size());
  d.Add(frame.dac.data(), frame.dac.size());
  char hex[kDigestDigits + 1];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(d.h));
  return hex;
}

bool ReadRecordingComment(std::string_view comment, RecordingComment* out, std::string* why) {
  *out = RecordingComment{};
  std::vector<std::string> words;
  size_t i = 0;
  while (i < comment.size()) {
    while (i < comment.size() && std::isspace(static_cast<unsigned char>(comment[i]))) ++i;
    size_t start = i;
    while (i < comment.size() && !std::isspace(static_cast<unsigned char>(comment[i]))) ++i;
    if (i > start) words.emplace_back(comment.substr(start, i - start));
  }
  if (words.empty()) return true;
  const std::string first = Lower(words[0]);
  if (first == kDigestWord) {
    if (words.size() < 2) {
      *why = "\"## screen\" needs the screen's digests, 16 hex digits each";
      return false;
    }
    for (size_t w = 1; w < words.size(); ++w) {
      if (!IsHex(words[w])) {
        *why = "\"" + words[w] + "\" is not a screen digest (16 hex digits)";
        return false;
      }
      out->words.push_back(Lower(words[w]));
    }
    out->kind = RecordingComment::Kind::Screen;
    return true;
  }
  if (first == kPcWord) {
    if (words.size() < 2) {
      *why = "\"## pc:\" needs the program the recording was made with";
      return false;
    }
    out->kind = RecordingComment::Kind::Pc;
    out->words.assign(words.begin() + 1, words.end());
    return true;
  }
  if (first == kEndWord) {
    // end: status N, HOW
    int status = -1;
    if (words.size() >= 3 && words[1] == "status" && words[2].size() >= 2 && words[2].back() == ',') {
      const std::string digits = words[2].substr(0, words[2].size() - 1);
      if (digits.size() <= 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        status = std::stoi(digits);
    }
    std::string how;
    for (size_t w = 3; w < words.size(); ++w) how += (how.empty() ? "" : " ") + words[w];
    const bool known = how == kEndProgram || how == kEndScriptRanOut || how == kEndSwitchedOffAtWait ||
                       how == kEndSwitchedOffWorking;
    if (status < 0 || status > 255 || !known) {
      *why = "\"## end:\" reads \"status N, how the run ended\"";
      return false;
    }
    out->kind = RecordingComment::Kind::End;
    out->status = status;
    out->how = how;
    return true;
  }
  // A digest after another word is a misspelt screen comment, not a remark.
  if (words.size() >= 2 && IsHex(words[1])) {
    *why = "\"" + words[0] + "\" before a screen digest (## screen ...)";
    return false;
  }
  return true;
}

std::vector<std::string> ScreenDigestsInComment(std::string_view comment) {
  RecordingComment c;
  std::string why;
  if (!ReadRecordingComment(comment, &c, &why) || c.kind != RecordingComment::Kind::Screen) return {};
  return c.words;
}

std::string KeyToken(const ScriptKey& key) {
  if (!key.ctrl && !key.alt && !key.right_shift) {
    char c = CharOfKey(key.key, key.left_shift);
    if (c != 0 && c != ' ') return std::string(1, c);
  }
  std::string name(NameOfKey(key.key));
  if (name.empty()) {
    char c = CharOfKey(key.key, false);
    if (c == 0 || c == ' ') return {};
    name = std::string(1, c);
  }
  std::string token;
  if (key.ctrl) token += "Ctrl+";
  if (key.alt) token += "Alt+";
  if (key.left_shift) token += "Shift+";
  if (key.right_shift) token += "RShift+";
  return token + name;
}

// ---- Recorder ----

Recorder::~Recorder() {
  if (fd_ >= 0) ::close(fd_);
}

bool Recorder::Open(const std::string& path, std::string* error) {
  // Only a regular file takes the rewrites of the file's last lines. A FIFO
  // is refused before it is opened, which could block; the name is checked
  // again once open, non-blocking, as it may have changed. Nothing in the
  // file changes until the run starts.
  const std::string not_regular = "cannot write " + Culprit(path) + ": not a regular file";
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    *error = S_ISDIR(st.st_mode) ? "cannot write " + Culprit(path) + ": " + std::strerror(EISDIR) : not_regular;
    return false;
  }
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    *error = "cannot write " + Culprit(path) + ": " + std::strerror(errno);
    return false;
  }
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = not_regular;
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  if (fcntl(fd_, F_SETFL, 0) != 0) {
    *error = "cannot write " + Culprit(path) + ": " + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  path_ = path;
  return true;
}

bool Recorder::Begin(const std::string& made_with, std::string* error) {
  if (fd_ < 0) return true;
  const std::string header = std::string(kHeader) + "## pc: " + made_with + "\n";
  errno = 0;
  const bool ok = ::ftruncate(fd_, 0) == 0 &&
                  ::pwrite(fd_, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
  if (!ok) {
    *error = "cannot write " + Culprit(path_) + ": " + std::strerror(errno != 0 ? errno : ENOSPC);
    return false;
  }
  committed_ = header.size();
  return true;
}

std::optional<ScriptKey> Recorder::Decode(uint8_t byte, uint64_t work_uses, uint64_t* first_use) {
  if (pause_left_ > 0) {
    --pause_left_;
    return std::nullopt;
  }
  if (byte == pc::kScanPrefixE1) {
    pause_left_ = kPauseTail;
    *first_use = work_uses;
    return ScriptKey{PcKey::Pause};
  }
  if (byte == pc::kScanPrefixE0) {
    extended_ = true;
    extended_use_ = work_uses;
    return std::nullopt;
  }
  const bool extended = extended_;
  extended_ = false;
  const uint8_t code = byte & static_cast<uint8_t>(~pc::kScanReleaseBit);
  const bool press = (byte & pc::kScanReleaseBit) == 0;
  if (extended)
    for (uint8_t fake : kFakeShiftCodes)
      if (code == fake) return std::nullopt;
  const PcKey key = pc::KeyOfScan(extended, code);
  bool* modifier = nullptr;
  switch (key) {
    case PcKey::LeftShift: modifier = &left_shift_; break;
    case PcKey::RightShift: modifier = &right_shift_; break;
    case PcKey::LeftCtrl: modifier = &left_ctrl_; break;
    case PcKey::RightCtrl: modifier = &right_ctrl_; break;
    case PcKey::LeftAlt: modifier = &left_alt_; break;
    case PcKey::RightAlt: modifier = &right_alt_; break;
    default: break;
  }
  if (modifier != nullptr) {
    *modifier = press;
    return std::nullopt;
  }
  if (!press || key == PcKey::None) return std::nullopt;
  *first_use = extended ? extended_use_ : work_uses;
  // The program cannot tell the right Ctrl and Alt from the left ones.
  return ScriptKey{key, left_shift_, right_shift_, left_ctrl_ || right_ctrl_, left_alt_ || right_alt_};
}

bool Recorder::Wait(const std::vector<uint8_t>& bytes, const std::string& digest, uint64_t work_uses) {
  // The program waits: it has taken every key in the buffer.
  Settle();
  Flush(true);
  pending_digest_ = digest;
  std::vector<ScriptKey> keys;
  for (uint8_t b : bytes) {
    uint64_t first = 0;
    if (auto key = Decode(b, work_uses, &first)) keys.push_back(*key);
  }
  batch_left_ += bytes.size();
  if (keys.empty()) return false;
  reference_ = work_uses;
  std::string digests = pending_digest_;
  pending_digest_.clear();
  // A character of a typed value, or a blank within one, joins the open run.
  char c = 0;
  if (keys.size() == 1 && !keys[0].ctrl && !keys[0].alt && !keys[0].right_shift)
    c = CharOfKey(keys[0].key, keys[0].left_shift);
  if (!(JoinsRun(c) || (c == ' ' && tail_run_))) c = 0;
  Add(std::move(digests), WaitKeysText(keys), c);
  // Keys of their own line take the modifiers the program takes them with: a
  // Shift pressed in the same go (the next key's) may be down by then.
  if (c == 0) {
    wait_keys_ = std::move(keys);
    wait_stored_ = 0;
  }
  return true;
}

std::string Recorder::WaitKeysText(const std::vector<ScriptKey>& keys) {
  std::string text;
  for (const ScriptKey& key : keys) {
    std::string token = KeyToken(key);
    if (token.empty()) continue;
    text += text.empty() ? token : " now:" + token;
  }
  return text.empty() ? "## a key the script has no name for" : text;
}

void Recorder::KeyByte(uint8_t byte, uint64_t work_uses) {
  Settle();
  // The bytes of a wait's keys were read when they went in.
  if (batch_left_ > 0) {
    --batch_left_;
    last_ = Last::WaitKey;
    return;
  }
  uint64_t first = 0;
  auto key = Decode(byte, work_uses, &first);
  if (!key || KeyToken(*key).empty()) return;
  last_ = Last::Own;
  last_key_ = Ahead{};
  last_key_.own = true;
  last_key_.key = *key;
  last_key_.at = first - reference_;
}

void Recorder::KeyStored() {
  // Every stored word has its place in the line, so that takes match up.
  if (last_ == Last::Own) {
    last_key_.stored = true;
    ahead_.push_back(last_key_);
  } else {
    Ahead other;
    other.stored = true;
    if (last_ == Last::WaitKey && wait_stored_ < wait_keys_.size()) other.wait_key = static_cast<int>(wait_stored_++);
    ahead_.push_back(other);
  }
  last_ = Last::None;
}

void Recorder::KeyTaken(uint8_t shift_flags) {
  Settle();
  auto take = [&](ScriptKey* key) {
    key->right_shift = (shift_flags & pc::kFlagRightShift) != 0;
    key->left_shift = (shift_flags & pc::kFlagLeftShift) != 0;
    key->ctrl = (shift_flags & pc::kFlagCtrl) != 0;
    key->alt = (shift_flags & pc::kFlagAlt) != 0;
  };
  for (Ahead& a : ahead_) {
    if (!a.stored || a.taken) continue;
    a.taken = true;
    take(&a.key);
    // A key of the wait's line, still the open part: the line is written anew.
    if (a.wait_key >= 0 && static_cast<size_t>(a.wait_key) < wait_keys_.size()) {
      ScriptKey& key = wait_keys_[static_cast<size_t>(a.wait_key)];
      const ScriptKey before = key;
      take(&key);
      if (before.left_shift != key.left_shift || before.right_shift != key.right_shift || before.ctrl != key.ctrl ||
          before.alt != key.alt) {
        tail_keys_ = WaitKeysText(wait_keys_);
        WriteTail();
      }
    }
    break;
  }
  Flush(false);
}

void Recorder::Settle() {
  // A key that stored no word (Ctrl-Break, a full buffer) keeps the
  // modifiers it came with.
  if (last_ == Last::Own) {
    last_key_.taken = true;
    ahead_.push_back(last_key_);
  }
  last_ = Last::None;
}

void Recorder::Flush(bool all) {
  while (!ahead_.empty() && (all || ahead_.front().taken)) {
    const Ahead a = ahead_.front();
    ahead_.pop_front();
    if (!a.own) continue;
    std::string token = KeyToken(a.key);
    if (!token.empty()) Add({}, "after:" + std::to_string(a.at) + ":" + token, 0);
  }
}

void Recorder::Finish(int status, std::string_view how) {
  if (fd_ < 0) return;
  Settle();
  Flush(true);
  if (!pending_digest_.empty()) Add(pending_digest_, "## the run ended while the program waited here", 0);
  pending_digest_.clear();
  Add({}, "## end: status " + std::to_string(status) + ", " + std::string(how), 0);
  ::close(fd_);
  fd_ = -1;
}

void Recorder::Add(std::string digests, std::string keys, char run_char) {
  if (fd_ < 0) return;
  if (run_char != 0 && !run_text_.empty()) {
    // One more character of a typed value: the open "text" grows.
    tail_digests_ += " " + digests;
    run_text_ += run_char;
    tail_keys_ = "\"" + run_text_ + "\"";
  } else {
    wait_keys_.clear();  // the wait's line is written for good
    std::string old = (tail_digests_.empty() ? "" : "## screen " + tail_digests_ + "\n") +
                      (tail_keys_.empty() ? "" : tail_keys_ + "\n");
    committed_ += old.size();
    tail_digests_ = std::move(digests);
    tail_keys_ = std::move(keys);
    run_text_ = run_char != 0 && run_char != ' ' ? std::string(1, run_char) : std::string();
  }
  tail_run_ = !run_text_.empty();
  WriteTail();
}

void Recorder::WriteTail() {
  if (write_failed_) return;
  const std::string text = (tail_digests_.empty() ? "" : "## screen " + tail_digests_ + "\n") +
                           (tail_keys_.empty() ? "" : tail_keys_ + "\n");
  // Written through at once, so a crash or a closed window keeps every key.
  // A short write is tried again, for the errno that says why it stopped.
  size_t done = 0;
  int why = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(committed_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (why == 0 && ::ftruncate(fd_, static_cast<off_t>(committed_ + text.size())) != 0) why = errno;
  if (why == 0) {
    good_tail_ = text;
    good_tail_at_ = committed_;
    return;
  }
  // Whole lines only: the part that did not fit goes, and the last one that
  // did comes back (its room is the file's already), so that a replay never
  // reads half a token (a cut "Shift+s" would type S).
  CutBack(fd_, static_cast<off_t>(committed_));
  if (good_tail_at_ == committed_ && !good_tail_.empty() &&
      ::pwrite(fd_, good_tail_.data(), good_tail_.size(), static_cast<off_t>(committed_)) !=
          static_cast<ssize_t>(good_tail_.size()))
    CutBack(fd_, static_cast<off_t>(committed_));
  write_failed_ = true;
  failure_ = "cannot write " + Culprit(path_) + ": " + std::strerror(why) +
             "; the recording stops at its last whole line";
  std::fprintf(stderr, "vorlenta: --record: %s\n", failure_.c_str());
}

// ---- FrameWriter ----

bool FrameWriter::Open(const std::string& dir, std::string* error) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    *error = Culprit(dir) + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = Culprit(dir) + " is not a folder";
    return false;
  }
  if (::access(dir.c_str(), W_OK) != 0) {
    *error = "cannot write in " + Culprit(dir) + ": " + std::strerror(errno);
    return false;
  }
  dir_ = dir;
  // Any frame there already would mix with this run's.
  DIR* folder = ::opendir(dir.c_str());
  if (folder == nullptr) {
    *error = "cannot read " + Culprit(dir) + ": " + std::strerror(errno);
    return false;
  }
  std::string found;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name.size() > 10 && name.substr(0, 6) == "frame-" && name.substr(name.size() - 4) == ".png" &&
        (found.empty() || name < found))
      found = name;
  }
  ::closedir(folder);
  if (!found.empty()) {
    *error = Culprit(dir_ + "/" + found) + " is there already; frames are never written over (give an empty folder)";
    return false;
  }
  return true;
}

FrameWriter::~FrameWriter() {
  Finish();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void FrameWriter::Write(pc::Machine& machine) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A frame lost is a video with a hole: the run stops at the wait after it.
  if (!failure_.empty()) pc::EndRun(kFramesFailedStatus, "--frames: " + failure_);
  // A few frames ahead at most: a replay waits faster than pictures are written.
  changed_.wait(lock, [this] { return queue_.size() < kFramesAhead; });
  queue_.emplace_back(next_++, machine.video().Snapshot());
  if (!writer_.joinable()) writer_ = std::thread([this] { Work(); });
  changed_.notify_all();
}

void FrameWriter::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void FrameWriter::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;
    auto [number, frame] = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    changed_.notify_all();
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05d.png", number);
    std::string path = dir_ + name, error;
    // Never over a file that came since the start either.
    if (!WriteFrame(frame, path, &error, false)) {
      std::fprintf(stderr, "vorlenta: frame not written: %s\n", error.c_str());
      std::lock_guard<std::mutex> hold(mutex_);
      if (failure_.empty()) failure_ = "frame " + std::to_string(number) + " not written: " + error;
    }
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace host
