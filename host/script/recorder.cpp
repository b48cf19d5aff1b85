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
  if (key.edge != ScriptKey::Edge::None) {
    const char* name = nullptr;
    switch (key.key) {
      case PcKey::LeftShift: name = "Shift"; break;
      case PcKey::RightShift: name = "RShift"; break;
      case PcKey::LeftCtrl: name = "Ctrl"; break;
      case PcKey::RightCtrl: name = "RCtrl"; break;
      case PcKey::LeftAlt: name = "Alt"; break;
      case PcKey::RightAlt: name = "RAlt"; break;
      default: break;
    }
    std::string key_name = name != nullptr ? std::string(name) : std::string(NameOfKey(key.key));
    if (key_name.empty()) {
      const char c = CharOfKey(key.key, false);
      if (c == 0 || c == ' ') return {};
      key_name = std::string(1, c);
    }
    return std::string(key.edge == ScriptKey::Edge::Press ? "press:" : "release:") + key_name;
  }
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

Recorder::KeyboardReader::Byte Recorder::KeyboardReader::Feed(uint8_t byte, uint64_t use) {
  Byte out;
  if (pause_left > 0) {
    --pause_left;
    return out;
  }
  if (byte == pc::kScanPrefixE1) {
    pause_left = kPauseTail;
    out.kind = Byte::Kind::Press;
    out.key = ScriptKey{PcKey::Pause};
    out.first_use = use;
    return out;
  }
  if (byte == pc::kScanPrefixE0) {
    extended = true;
    extended_use = use;
    return out;
  }
  const bool was_extended = extended;
  extended = false;
  const uint8_t code = byte & static_cast<uint8_t>(~pc::kScanReleaseBit);
  const bool press = (byte & pc::kScanReleaseBit) == 0;
  if (was_extended)
    for (uint8_t fake : kFakeShiftCodes)
      if (code == fake) return out;
  const PcKey key = pc::KeyOfScan(was_extended, code);
  out.first_use = was_extended ? extended_use : use;
  if (const uint8_t bit = ModifierBit(key); bit != 0) {
    // A make while the key is down is the keyboard's repeat: no edge, though
    // a byte that reached the CPU all the same.
    const bool repeat = ((down & bit) != 0) == press;
    down = static_cast<uint8_t>(press ? down | bit : down & ~bit);
    out.kind = repeat ? Byte::Kind::Again : Byte::Kind::Edge;
    out.key.key = key;
    out.key.edge = press ? ScriptKey::Edge::Press : ScriptKey::Edge::Release;
    return out;
  }
  if (key == PcKey::None) return out;
  if (!press) {
    out.kind = Byte::Kind::Release;
    out.key.key = key;
    out.key.edge = ScriptKey::Edge::Release;
    return out;
  }
  out.kind = Byte::Kind::Press;
  // The program cannot tell the right Ctrl and Alt from the left ones.
  out.key = ScriptKey{key, (down & kModLeftShift) != 0, (down & kModRightShift) != 0,
                      (down & (kModLeftCtrl | kModRightCtrl)) != 0, (down & (kModLeftAlt | kModRightAlt)) != 0};
  return out;
}

namespace {

// The program reads the shift flags at its next use after the keyboard BIOS
// hands it a key: a modifier that comes or goes just after a taking must come
// or go there in the replay too.
constexpr uint64_t kShiftReadUses = 2;

// Edges that take the keyboard from the modifiers `from` down to `to`.
std::vector<ScriptKey> EdgesBetween(uint8_t from, uint8_t to) {
  static constexpr PcKey kModifierKeys[] = {PcKey::LeftShift, PcKey::RightShift, PcKey::LeftCtrl,
                                            PcKey::RightCtrl, PcKey::LeftAlt,    PcKey::RightAlt};
  std::vector<ScriptKey> edges;
  for (PcKey key : kModifierKeys) {
    const uint8_t bit = ModifierBit(key);
    if ((from & bit) == (to & bit)) continue;
    ScriptKey edge{key};
    edge.edge = (to & bit) != 0 ? ScriptKey::Edge::Press : ScriptKey::Edge::Release;
    edges.push_back(edge);
  }
  return edges;
}

// The exact form's token for a byte read: a key's make or break on its own
// (Pause, whose bytes are one, whole).
ScriptKey Exact(const Recorder::KeyboardReader::Byte& read) {
  ScriptKey key{read.key.key};
  if (read.kind == Recorder::KeyboardReader::Byte::Kind::Press && read.key.key == PcKey::Pause) return key;
  key.edge = read.kind == Recorder::KeyboardReader::Byte::Kind::Press ? ScriptKey::Edge::Press : read.key.edge;
  return key;
}

}  // namespace

bool Recorder::Wait(const std::vector<uint8_t>& bytes, const std::string& digest, uint64_t work_uses) {
  // The program waits: it has taken every key in the buffer.
  Settle();
  Flush(true);
  pending_digest_ = digest;
  const uint8_t before = typed_.down;
  std::vector<ScriptKey> keys, exact;
  for (uint8_t b : bytes) {
    const KeyboardReader::Byte read = typed_.Feed(b, work_uses);
    if (read.kind == KeyboardReader::Byte::Kind::Press) keys.push_back(read.key);
    if (read.kind != KeyboardReader::Byte::Kind::Other && !KeyToken(Exact(read)).empty()) exact.push_back(Exact(read));
  }
  batch_left_ += bytes.size();
  // Modifiers alone go in while the program waits on: the next wait's keys,
  // or its edges, carry them.
  if (keys.empty()) return false;
  EndStretch();
  std::string digests = pending_digest_;
  pending_digest_.clear();
  // A character of a typed value, or a blank within one, joins the open run,
  // unless the stretch before it had more than its character.
  char c = 0;
  if (keys.size() == 1 && !keys[0].ctrl && !keys[0].alt && !keys[0].right_shift)
    c = CharOfKey(keys[0].key, keys[0].left_shift);
  const bool run_open = !run_text_.empty() && !exact_form_ && wait_keys_ == keys_.size();
  if (!(JoinsRun(c) || (c == ' ' && run_open))) c = 0;
  if (c != 0 && run_open) {
    part_digests_.push_back(std::move(digests));
    run_text_ += c;
  } else {
    Commit();
    part_digests_ = {std::move(digests)};
    run_text_ = c != 0 && c != ' ' ? std::string(1, c) : std::string();
  }
  StartStretch(work_uses);
  // The keyboard the replay finds at this wait, once the last key's
  // modifiers are let go, and the ones down now.
  KeyPresser at_wait = replay_;
  at_wait.ReleaseHeld();
  exact_ = {};
  for (const ScriptKey& edge : EdgesBetween(at_wait.Down(), before)) exact_.push_back(Typed{edge, true, 0, true});
  for (const ScriptKey& key : exact) exact_.push_back(Typed{key, true, 0, true});
  for (const ScriptKey& key : keys) keys_.push_back(Typed{key, true, 0, false});
  wait_keys_ = keys_.size();
  batch_first_ = true;
  Rewrite();
  return true;
}

void Recorder::StartStretch(uint64_t work_uses) {
  reference_ = work_uses;
  keys_.clear();
  exact_.clear();
  wait_keys_ = 0;
  wait_stored_ = 0;
  written_ = 0;
  seen_.clear();
  edges_.clear();
  start_down_ = cpu_.down;
  line_delivered_ = false;
  exact_form_ = false;
}

void Recorder::EndStretch() {
  if (!exact_form_ && !PlainReplays()) GoExact();
  KeyPresser after;
  Pushes(exact_form_ ? exact_ : keys_, &after);
  replay_ = after;
}

std::string Recorder::WaitKeysText(const std::vector<const ScriptKey*>& keys) {
  std::string text;
  for (const ScriptKey* key : keys) {
    std::string token = KeyToken(*key);
    if (token.empty()) continue;
    text += text.empty() ? token : " now:" + token;
  }
  return text.empty() ? "## a key the script has no name for" : text;
}

void Recorder::KeyByte(uint8_t byte, uint64_t work_uses) {
  Settle();
  last_use_ = work_uses;
  if (cpu_.Feed(byte, work_uses).kind == KeyboardReader::Byte::Kind::Edge) edges_.emplace_back(work_uses, cpu_.down);
  // The bytes of a wait's keys were read when they went in.
  if (batch_left_ > 0) {
    --batch_left_;
    if (batch_first_) {
      batch_first_ = false;
      line_use_ = work_uses;
      line_delivered_ = true;
    }
    last_ = Last::WaitKey;
    return;
  }
  const KeyboardReader::Byte read = typed_.Feed(byte, work_uses);
  if (read.kind == KeyboardReader::Byte::Kind::Other) return;
  const ScriptKey exact = Exact(read);
  if (!KeyToken(exact).empty()) {
    exact_.push_back(Typed{exact, false, read.first_use - reference_, true});
    if (exact_form_) Rewrite();
  }
  if (read.kind != KeyboardReader::Byte::Kind::Press || KeyToken(read.key).empty()) return;
  last_ = Last::Own;
  last_own_ = keys_.size();
  keys_.push_back(Typed{read.key, false, read.first_use - reference_, false});
}

void Recorder::KeyStored() {
  // Every stored word has its place in the line, so that takes match up.
  Ahead stored;
  stored.stored = true;
  if (last_ == Last::Own) {
    stored.key = static_cast<int>(last_own_);
  } else if (last_ == Last::WaitKey && wait_stored_ < wait_keys_) {
    stored.key = static_cast<int>(wait_stored_++);
  }
  if (stored.key >= 0) seen_.push_back(Seen{static_cast<size_t>(stored.key), true, last_use_, ShiftFlagsOf(cpu_.down)});
  ahead_.push_back(stored);
  last_ = Last::None;
}

void Recorder::KeyTaken(uint8_t shift_flags, uint64_t work_uses) {
  Settle();
  for (Ahead& a : ahead_) {
    if (!a.stored || a.taken) continue;
    a.taken = true;
    if (a.key >= 0 && static_cast<size_t>(a.key) < keys_.size()) {
      Typed& typed = keys_[static_cast<size_t>(a.key)];
      typed.key.right_shift = (shift_flags & pc::kFlagRightShift) != 0;
      typed.key.left_shift = (shift_flags & pc::kFlagLeftShift) != 0;
      typed.key.ctrl = (shift_flags & pc::kFlagCtrl) != 0;
      typed.key.alt = (shift_flags & pc::kFlagAlt) != 0;
      typed.taken = true;
      seen_.push_back(Seen{static_cast<size_t>(a.key), false, work_uses, shift_flags});
    }
    break;
  }
  Flush(false);
  // Whether the plain form holds is known once every key come so far is taken.
  if (!exact_form_ && AllTaken() && !PlainReplays()) GoExact();
  Rewrite();
}

bool Recorder::AllTaken() const {
  for (const Ahead& a : ahead_)
    if (a.stored && !a.taken) return false;
  return true;
}

void Recorder::Settle() {
  // A key that stored no word (Ctrl-Break, a full buffer) keeps the
  // modifiers it came with.
  if (last_ == Last::Own) {
    Ahead a;
    a.taken = true;
    a.key = static_cast<int>(last_own_);
    keys_[last_own_].taken = true;
    ahead_.push_back(a);
  }
  last_ = Last::None;
}

void Recorder::Flush(bool all) {
  while (!ahead_.empty() && (all || ahead_.front().taken)) ahead_.pop_front();
  const size_t before = written_;
  while (wait_keys_ + written_ < keys_.size() && (all || keys_[wait_keys_ + written_].taken)) ++written_;
  if (written_ != before) Rewrite();
}

std::vector<Recorder::Push> Recorder::Pushes(const std::vector<Typed>& form, KeyPresser* after) const {
  KeyPresser presser = replay_;
  std::vector<Push> pushes;
  // The wait's keys go in at the wait, once the last key's modifiers are let go.
  std::vector<const ScriptKey*> line;
  std::vector<size_t> line_keys;
  for (size_t k = 0; k < form.size(); ++k) {
    if (!form[k].at_wait) continue;
    line.push_back(&form[k].key);
    line_keys.push_back(k);
  }
  uint64_t last_alarm = reference_;
  if (!line.empty()) {
    Push push;
    push.use = line_delivered_ ? line_use_ : reference_ + 1;
    push.bytes = presser.ReleaseHeld();
    std::vector<int> codes;
    const size_t offset = push.bytes.size();
    std::vector<uint8_t> typed = presser.Type(line, &codes);
    push.bytes.insert(push.bytes.end(), typed.begin(), typed.end());
    for (size_t i = 0; i < codes.size(); ++i)
      if (codes[i] >= 0) push.codes.emplace_back(offset + static_cast<size_t>(codes[i]), line_keys[i]);
    pushes.push_back(std::move(push));
  }
  // The others, each at its alarm, as the player arms them.
  for (size_t k = 0; k < form.size(); ++k) {
    const Typed& typed = form[k];
    if (typed.at_wait || KeyToken(typed.key).empty()) continue;
    const uint64_t before = presser.BytesBefore(typed.key);
    const uint64_t at = reference_ + typed.at;
    uint64_t alarm = at > reference_ + before ? at - before : reference_;
    // An alarm is set once the one before has rung (or at the wait); one
    // set for a use gone by rings at the next.
    alarm = std::max(alarm, last_alarm + 1);
    last_alarm = alarm;
    Push push;
    push.use = alarm;
    if (typed.key.edge == ScriptKey::Edge::None) push.bytes = presser.ReleaseHeld();
    std::vector<int> codes;
    const size_t offset = push.bytes.size();
    std::vector<uint8_t> bytes = presser.Type({&typed.key}, &codes);
    push.bytes.insert(push.bytes.end(), bytes.begin(), bytes.end());
    if (!codes.empty() && codes[0] >= 0) push.codes.emplace_back(offset + static_cast<size_t>(codes[0]), k);
    pushes.push_back(std::move(push));
  }
  if (after != nullptr) *after = presser;
  return pushes;
}

bool Recorder::PlainReplays() const {
  // The replay's bytes reach the CPU one a use, in order, from the use each
  // goes in at; the shift state they give where the program read it is
  // compared with the state it read.
  const std::vector<Push> pushes = Pushes(keys_, nullptr);
  KeyboardReader reader;
  reader.down = replay_.Down();
  std::vector<std::pair<uint64_t, uint8_t>> changes;  // (use, modifiers down from it)
  std::vector<int> at_store(keys_.size(), -1);        // the modifiers down as each key was stored
  uint64_t next = 0;
  for (const Push& push : pushes) {
    uint64_t use = std::max(push.use, next);
    size_t code = 0;
    for (size_t i = 0; i < push.bytes.size(); ++i, ++use) {
      if (code < push.codes.size() && push.codes[code].first == i) at_store[push.codes[code++].second] = reader.down;
      if (reader.Feed(push.bytes[i], use).kind == KeyboardReader::Byte::Kind::Edge)
        changes.emplace_back(use, reader.down);
    }
    next = use;
  }
  auto down_at = [&](uint64_t use) {
    uint8_t down = replay_.Down();
    for (const auto& [at, mods] : changes)
      if (at <= use) down = mods;
    return down;
  };
  auto actual_at = [&](uint64_t use) {
    uint8_t down = start_down_;
    for (const auto& [at, mods] : edges_)
      if (at <= use) down = mods;
    return down;
  };
  for (const Seen& seen : seen_) {
    if (seen.store) {
      // The BIOS stores a grey key's word whatever Shift says.
      const std::vector<uint8_t> make = MakeCodes(keys_[seen.key].key.key);
      const uint8_t read = !make.empty() && make[0] == pc::kScanPrefixE0
                               ? static_cast<uint8_t>(pc::kFlagCtrl | pc::kFlagAlt)
                               : static_cast<uint8_t>(~0);
      if (at_store[seen.key] < 0 ||
          (ShiftFlagsOf(static_cast<uint8_t>(at_store[seen.key])) & read) != (seen.flags & read))
        return false;
      continue;
    }
    if (ShiftFlagsOf(down_at(seen.use)) != seen.flags) return false;
    for (uint64_t use = seen.use + 1; use <= seen.use + kShiftReadUses; ++use)
      if (ShiftFlagsOf(down_at(use)) != ShiftFlagsOf(actual_at(use))) return false;
  }
  return true;
}

void Recorder::GoExact() {
  exact_form_ = true;
  // A character of a run stands alone: the run before it is written for good.
  if (!run_text_.empty()) {
    if (part_digests_.size() > 1 && run_text_.size() > 1) {
      std::string digest = part_digests_.back();
      part_digests_.pop_back();
      run_text_.pop_back();
      Rewrite();
      Commit();
      part_digests_ = {std::move(digest)};
    }
    run_text_.clear();
  }
  Rewrite();
}

void Recorder::Finish(int status, std::string_view how) {
  if (fd_ < 0) return;
  Settle();
  Flush(true);
  EndStretch();
  Rewrite();
  if (!pending_digest_.empty()) {
    Commit();
    part_digests_ = {pending_digest_};
    run_text_.clear();
    StartStretch(0);
    tail_.clear();
    WriteTail("## screen " + pending_digest_ + "\n## the run ended while the program waited here\n");
  }
  pending_digest_.clear();
  Commit();
  part_digests_.clear();
  StartStretch(0);
  WriteTail("## end: status " + std::to_string(status) + ", " + std::string(how) + "\n");
  ::close(fd_);
  fd_ = -1;
}

std::string Recorder::TailText() const {
  std::string text;
  if (!part_digests_.empty()) {
    text += "## screen";
    for (const std::string& digest : part_digests_) text += " " + digest;
    text += "\n";
  }
  const std::vector<Typed>& form = exact_form_ ? exact_ : keys_;
  if (run_text_.size() > 1) {
    text += "\"" + run_text_ + "\"\n";
  } else {
    std::vector<const ScriptKey*> line;
    for (const Typed& typed : form)
      if (typed.at_wait) line.push_back(&typed.key);
    if (!line.empty()) text += WaitKeysText(line) + "\n";
  }
  size_t others = 0;
  for (const Typed& typed : form) {
    if (typed.at_wait) continue;
    // The plain form's keys are written once taken, in order.
    if (!exact_form_ && others++ >= written_) break;
    const std::string token = KeyToken(typed.key);
    if (!token.empty()) text += "after:" + std::to_string(typed.at) + ":" + token + "\n";
  }
  return text;
}

void Recorder::Rewrite() {
  if (fd_ < 0) return;
  const std::string text = TailText();
  if (text != tail_) WriteTail(text);
}

void Recorder::Commit() {
  committed_ += tail_.size();
  tail_.clear();
}

void Recorder::WriteTail(const std::string& text) {
  if (fd_ < 0 || write_failed_) return;
  tail_ = text;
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
