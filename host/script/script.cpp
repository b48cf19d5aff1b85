#include "host/script/script.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/script/recorder.h"
#include "host/shared/culprit.h"
#include "host/shared/font.h"
#include "host/shared/idle.h"
#include "host/shared/png.h"
#include "host/shared/screen_image.h"
#include "host/shared/whole_file.h"
#include "pc/bios_keyboard.h"
#include "pc/keyboard_controller.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/runtime.h"
#include "pc/video.h"

namespace host {

namespace {

constexpr std::string_view kCommentMark = "##";
constexpr std::string_view kNowPrefix = "now:";
constexpr std::string_view kAfterPrefix = "after:";
constexpr std::string_view kShotPrefix = "shot:";
constexpr std::string_view kTextPrefix = "text:";
constexpr std::string_view kPngSuffix = ".png";
// How far past the start of a wait an after: key may be due and still go in
// while the program polls there: a key typed as the program came to wait (or
// a hand-written count that overshoots a short piece of work) goes in within
// its next polls, on every run alike. Polling this many uses takes a few tens
// of milliseconds; a key due later than that never comes.
constexpr uint64_t kAfterSlackUses = uint64_t{1} << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

struct Modifier {
  std::string_view prefix;
  bool ScriptKey::*flag;
};

constexpr Modifier kModifiers[] = {
    {"Shift+", &ScriptKey::left_shift},
    {"RShift+", &ScriptKey::right_shift},
    {"Ctrl+", &ScriptKey::ctrl},
    {"Alt+", &ScriptKey::alt},
};

constexpr std::string_view kPressPrefix = "press:";
constexpr std::string_view kReleasePrefix = "release:";

struct ModifierName {
  std::string_view name;
  PcKey key;
};
constexpr ModifierName kModifierNames[] = {
    {"Shift", PcKey::LeftShift}, {"RShift", PcKey::RightShift}, {"Ctrl", PcKey::LeftCtrl},
    {"RCtrl", PcKey::RightCtrl}, {"Alt", PcKey::LeftAlt},       {"RAlt", PcKey::RightAlt},
};

// press:MOD or release:MOD.
bool ParseEdge(std::string_view token, ScriptKey* key) {
  std::string_view name;
  if (StartsWithNoCase(token, kPressPrefix)) {
    key->edge = ScriptKey::Edge::Press;
    name = token.substr(kPressPrefix.size());
  } else if (StartsWithNoCase(token, kReleasePrefix)) {
    key->edge = ScriptKey::Edge::Release;
    name = token.substr(kReleasePrefix.size());
  } else {
    return false;
  }
  for (const ModifierName& m : kModifierNames) {
    if (name.size() == m.name.size() && StartsWithNoCase(name, m.name)) {
      key->key = m.key;
      return true;
    }
  }
  // Any other key by its name or its unshifted character: its make or its break alone.
  if (name.size() == 1) {
    auto ck = KeyForChar(name[0]);
    if (!ck || ck->shift || name[0] == ' ') return false;
    key->key = ck->key;
    return true;
  }
  auto named = KeyByName(name);
  if (!named || *named == PcKey::Pause) return false;
  key->key = *named;
  return true;
}

// A key name or a printable character, after any modifiers; or a modifier's edge.
bool ParseKey(std::string_view token, ScriptKey* key) {
  *key = ScriptKey{};
  if (StartsWithNoCase(token, kPressPrefix) || StartsWithNoCase(token, kReleasePrefix)) return ParseEdge(token, key);
  for (bool more = true; more;) {
    more = false;
    for (const Modifier& m : kModifiers) {
      if (token.size() > m.prefix.size() && StartsWithNoCase(token, m.prefix)) {
        key->*(m.flag) = true;
        token.remove_prefix(m.prefix.size());
        more = true;
      }
    }
  }
  if (token.size() == 1) {
    auto ck = KeyForChar(token[0]);
    if (!ck || token[0] == ' ') return false;
    key->key = ck->key;
    // A character that needs Shift gets the left one, unless a Shift is held already.
    if (ck->shift && !key->right_shift) key->left_shift = true;
    return true;
  }
  auto named = KeyByName(token);
  if (!named) return false;
  key->key = *named;
  return true;
}

void Append(std::vector<uint8_t>* out, const std::vector<uint8_t>& bytes) {
  out->insert(out->end(), bytes.begin(), bytes.end());
}

void Push(pc::Machine& machine, const std::vector<uint8_t>& bytes) { SendScanCodes(machine, bytes); }

int LineAt(std::string_view script, size_t at) {
  int line = 1;
  for (size_t i = 0; i < at && i < script.size(); ++i) line += script[i] == '\n' ? 1 : 0;
  return line;
}

// after:N:KEY
bool ParseAfter(std::string_view rest, ScriptStep* step) {
  size_t colon = rest.find(':');
  if (colon == 0 || colon == std::string_view::npos || colon > 19) return false;
  uint64_t uses = 0;
  for (char c : rest.substr(0, colon)) {
    if (c < '0' || c > '9') return false;
    uses = uses * 10 + static_cast<uint64_t>(c - '0');
  }
  step->kind = ScriptStep::Kind::After;
  step->uses = uses;
  return ParseKey(rest.substr(colon + 1), &step->key);
}

}  // namespace

uint8_t ModifierBit(PcKey key) {
  switch (key) {
    case PcKey::LeftShift: return kModLeftShift;
    case PcKey::RightShift: return kModRightShift;
    case PcKey::LeftCtrl: return kModLeftCtrl;
    case PcKey::RightCtrl: return kModRightCtrl;
    case PcKey::LeftAlt: return kModLeftAlt;
    case PcKey::RightAlt: return kModRightAlt;
    default: return 0;
  }
}

uint8_t ShiftFlagsOf(uint8_t modifiers) {
  uint8_t flags = 0;
  if (modifiers & kModRightShift) flags |= pc::kFlagRightShift;
  if (modifiers & kModLeftShift) flags |= pc::kFlagLeftShift;
  if (modifiers & (kModLeftCtrl | kModRightCtrl)) flags |= pc::kFlagCtrl;
  if (modifiers & (kModLeftAlt | kModRightAlt)) flags |= pc::kFlagAlt;
  return flags;
}

// ---- the keyboard as a script holds it ----

std::vector<uint8_t> KeyPresser::ReleaseHeld() {
  std::vector<uint8_t> bytes;
  for (PcKey m : held_) Append(&bytes, BreakCodes(m));
  held_.clear();
  return bytes;
}

ScriptKey KeyPresser::WithoutEdges(ScriptKey key) const {
  // A modifier down since its press: is neither pressed nor let go again.
  if (edges_ & (kModLeftCtrl | kModRightCtrl)) key.ctrl = false;
  if (edges_ & (kModLeftAlt | kModRightAlt)) key.alt = false;
  if (edges_ & kModLeftShift) key.left_shift = false;
  if (edges_ & kModRightShift) key.right_shift = false;
  return key;
}

std::vector<uint8_t> KeyPresser::Type(const std::vector<const ScriptKey*>& keys, std::vector<int>* codes) {
  size_t last_plain = keys.size();
  for (size_t k = 0; k < keys.size(); ++k)
    if (keys[k]->edge == ScriptKey::Edge::None) last_plain = k;
  std::vector<uint8_t> bytes;
  for (size_t k = 0; k < keys.size(); ++k) {
    const ScriptKey& key = *keys[k];
    if (key.edge != ScriptKey::Edge::None) {
      const uint8_t bit = ModifierBit(key.key);
      // A modifier the last key kept down is the edge's from now on.
      held_.erase(std::remove(held_.begin(), held_.end(), key.key), held_.end());
      edges_ = static_cast<uint8_t>(key.edge == ScriptKey::Edge::Press ? edges_ | bit : edges_ & ~bit);
      Append(&bytes, PressBytes(key));
      // A key's make alone stores it as a whole press does.
      const bool stores = bit == 0 && key.edge == ScriptKey::Edge::Press;
      if (codes != nullptr) codes->push_back(stores ? static_cast<int>(bytes.size()) - 1 : -1);
      continue;
    }
    const ScriptKey plain = WithoutEdges(key);
    const size_t modifiers = (plain.ctrl ? 1 : 0) + (plain.alt ? 1 : 0) + (plain.left_shift ? 1 : 0) +
                             (plain.right_shift ? 1 : 0);
    if (codes != nullptr)
      codes->push_back(static_cast<int>(bytes.size() + modifiers + MakeCodes(plain.key).size()) - 1);
    if (k == last_plain) {
      std::vector<uint8_t> release;
      Append(&bytes, PressBytes(plain, &release));
      // The order PressBytes lets them go in.
      if (plain.right_shift) held_.push_back(PcKey::RightShift);
      if (plain.left_shift) held_.push_back(PcKey::LeftShift);
      if (plain.alt) held_.push_back(PcKey::LeftAlt);
      if (plain.ctrl) held_.push_back(PcKey::LeftCtrl);
    } else {
      Append(&bytes, PressBytes(plain));
    }
  }
  return bytes;
}

uint64_t KeyPresser::BytesBefore(const ScriptKey& key) const {
  if (key.edge != ScriptKey::Edge::None) return 0;
  uint64_t before = 0;
  for (PcKey m : held_) before += BreakCodes(m).size();
  const ScriptKey plain = WithoutEdges(key);
  return before + (plain.ctrl ? 1 : 0) + (plain.alt ? 1 : 0) + (plain.left_shift ? 1 : 0) +
         (plain.right_shift ? 1 : 0);
}

uint8_t KeyPresser::Down() const {
  uint8_t down = edges_;
  for (PcKey m : held_) down |= ModifierBit(m);
  return down;
}

bool ParseScript(std::string_view script, std::vector<ScriptStep>* steps, std::string* error) {
  steps->clear();
  size_t i = 0;
  while (true) {
    while (i < script.size() && IsBlank(script[i])) ++i;
    if (i >= script.size()) return true;
    size_t start = i;
    // "##" starts a comment; a lone # is the character, as every other one.
    if (script.substr(i, kCommentMark.size()) == kCommentMark) {
      size_t end = script.find('\n', i);
      if (end == std::string_view::npos) end = script.size();
      const size_t from = i + kCommentMark.size();
      RecordingComment comment;
      std::string why;
      const int line = LineAt(script, i);
      if (!ReadRecordingComment(script.substr(from, end - from), &comment, &why)) {
        *error = "key script: line " + std::to_string(line) + ": " + why;
        return false;
      }
      ScriptStep step;
      step.line = line;
      switch (comment.kind) {
        case RecordingComment::Kind::Plain:
          break;
        case RecordingComment::Kind::Screen:
          step.kind = ScriptStep::Kind::Screen;
          for (const std::string& digest : comment.words) {
            step.file = digest;
            steps->push_back(step);
          }
          break;
        case RecordingComment::Kind::Pc:
          step.kind = ScriptStep::Kind::Pc;
          step.words = comment.words;
          steps->push_back(step);
          break;
        case RecordingComment::Kind::End:
          step.kind = ScriptStep::Kind::End;
          step.uses = static_cast<uint64_t>(comment.status);
          step.file = comment.how;
          steps->push_back(step);
          break;
      }
      i = end;
      continue;
    }
    // "text" may hold blanks; a lone " is the character.
    if (script[i] == '"' && i + 1 < script.size() && !IsBlank(script[i + 1])) {
      size_t close = script.find('"', i + 1);
      if (close == std::string_view::npos) {
        *error = "key script: " + Culprit(script.substr(start)) + ": the quote is not closed";
        return false;
      }
      if (close + 1 < script.size() && !IsBlank(script[close + 1])) {
        size_t end = close + 1;
        while (end < script.size() && !IsBlank(script[end])) ++end;
        *error = "key script: " + QuotedCulprit(script.substr(start, end - start)) +
                 ": a quoted text must end at its closing quote";
        return false;
      }
      for (size_t at = i + 1; at < close; ++at) {
        const char c = script[at];
        ScriptStep step;
        auto ck = KeyForChar(c);
        if (!ck) {
          const std::string_view character = script.substr(at, Utf8CharBytes(script, at));
          *error = "key script: " + Culprit(script.substr(start, close + 1 - start)) + ": cannot type the character " +
                   (c == '\t' ? std::string("tab") : QuotedCulprit(character));
          return false;
        }
        step.key.key = ck->key;
        step.key.left_shift = ck->shift;
        steps->push_back(step);
      }
      i = close + 1;
      continue;
    }
    while (i < script.size() && !IsBlank(script[i])) ++i;
    std::string_view token = script.substr(start, i - start);
    auto refuse = [&](const std::string& why) {
      *error = "key script: " + QuotedCulprit(token) + ": " + why;
      return false;
    };

    ScriptStep step;
    if (token.size() > 1 && StartsWithNoCase(token, kShotPrefix)) {
      step.kind = ScriptStep::Kind::Shot;
      step.file = std::string(token.substr(kShotPrefix.size()));
      if (step.file.size() <= kPngSuffix.size() ||
          !StartsWithNoCase(std::string_view(step.file).substr(step.file.size() - kPngSuffix.size()), kPngSuffix))
        return refuse("needs a file name ending in .png");
    } else if (token.size() > 1 && StartsWithNoCase(token, kTextPrefix)) {
      step.kind = ScriptStep::Kind::Text;
      step.file = std::string(token.substr(kTextPrefix.size()));
      if (step.file.empty()) return refuse("needs a file name");
    } else if (StartsWithNoCase(token, kPressPrefix) || StartsWithNoCase(token, kReleasePrefix)) {
      if (!ParseKey(token, &step.key))
        return refuse("needs a key: a modifier (Shift RShift Ctrl RCtrl Alt RAlt), a key name or a character");
    } else if (token.size() > 1 && StartsWithNoCase(token, kNowPrefix)) {
      step.kind = ScriptStep::Kind::Now;
      if (!ParseKey(token.substr(kNowPrefix.size()), &step.key)) return refuse("not a key after now:");
    } else if (token.size() > 1 && StartsWithNoCase(token, kAfterPrefix)) {
      if (!ParseAfter(token.substr(kAfterPrefix.size()), &step))
        return refuse("needs a number of uses and a key, as after:1200:Esc");
    } else if (!ParseKey(token, &step.key)) {
      return refuse("not a key, a character, \"text\", press:, release:, now:, after:, shot: or text:");
    }
    steps->push_back(step);
  }
}

// ---- playing ----

void ScriptPlayer::Start(pc::Machine& machine) {
  Type(machine, nullptr);
  ArmAfter(machine);
}

void ScriptPlayer::Type(pc::Machine& machine, const ScriptKey* first) {
  std::vector<const ScriptKey*> keys;
  if (first != nullptr) keys.push_back(first);
  while (next_ < steps_.size() && steps_[next_].kind == ScriptStep::Kind::Now) keys.push_back(&steps_[next_++].key);
  std::vector<uint8_t> bytes = presser_.Type(keys);
  if (!bytes.empty()) Push(machine, bytes);
}

void ScriptPlayer::ArmAfter(pc::Machine& machine) {
  if (armed_ || next_ >= steps_.size() || steps_[next_].kind != ScriptStep::Kind::After) return;
  // The key's own code is what must reach the PC at the use recorded; the
  // releases still held and its modifiers go in one use each before it. A
  // modifier's edge is one byte (or E0 and one) of its own, at the use itself.
  const uint64_t before = presser_.BytesBefore(steps_[next_].key);
  const uint64_t uses = steps_[next_].uses;
  uint64_t at = uses > ~uint64_t{0} - reference_ ? ~uint64_t{0} - 1 : reference_ + uses;
  at = at > reference_ + before ? at - before : reference_;
  armed_ = true;
  alarm_at_ = at;
  machine.SetAlarm(at);
}

void ScriptPlayer::AtAlarm(pc::Machine& machine) {
  if (!armed_) return;
  armed_ = false;
  // An edge leaves the other modifiers as they are; a key lets the last one's go first.
  if (steps_[next_].key.edge == ScriptKey::Edge::None)
    if (std::vector<uint8_t> released = presser_.ReleaseHeld(); !released.empty()) Push(machine, released);
  Type(machine, &steps_[next_++].key);
  ArmAfter(machine);
}

void ScriptPlayer::CountWait(pc::Machine& machine) {
  ++waits_;
  if (!verify_ || compared_ >= expected_.size()) return;
  const ScriptStep& want = *expected_[compared_++];
  std::string now = ScreenDigest(machine);
  if (now == want.file) return;
  std::string where = Where(want);
  pc::EndRun(kVerifyFailedStatus, "--verify: wait " + std::to_string(waits_) + " shows another screen than recorded (" +
                                      where + " has screen " + want.file + ", the replay shows " + now + ")");
}

std::string ScriptPlayer::Where(const ScriptStep& step) const {
  return (source_.empty() ? std::string("line ") : source_ + " line ") + std::to_string(step.line);
}

const ScriptStep* ScriptPlayer::RecordedEnd() const {
  for (const ScriptStep& step : steps_)
    if (step.kind == ScriptStep::Kind::End) return &step;
  return nullptr;
}

std::string ScriptPlayer::EndDiffers(int status) const {
  const ScriptStep* end = RecordedEnd();
  if (!verify_ || end == nullptr || static_cast<uint64_t>(status) == end->uses) return {};
  return "--verify: the replay ended with status " + std::to_string(status) + ", the recording with status " +
         std::to_string(end->uses) + " (" + Where(*end) + ": " + end->file + ")";
}

std::string ScriptPlayer::UncheckedDigest() const {
  const ScriptStep* left = compared_ < expected_.size() ? expected_[compared_] : nullptr;
  for (size_t i = next_; left == nullptr && i < steps_.size(); ++i)
    if (steps_[i].kind == ScriptStep::Kind::Screen) left = &steps_[i];
  if (left == nullptr) return {};
  return "wait " + std::to_string(compared_ + 1) + " (line " + std::to_string(left->line) + ")";
}

ScriptPlayer::Outcome ScriptPlayer::AtWait(pc::Machine& machine) {
  // A key still on its way: the program will see it at its next use of the PC.
  if (machine.kbc().HasPending()) return Outcome::Busy;
  // An after: key is due while the program works: it polls on the way there.
  // One due far beyond that never comes: the script cannot go on.
  if (armed_ && alarm_at_ > machine.work_uses() + kAfterSlackUses) {
    const ScriptStep& step = steps_[next_];
    stuck_ = "after:" + std::to_string(step.uses) + ":" + KeyToken(step.key) +
             " is due past the program's next wait (it waits " + std::to_string(machine.work_uses() - reference_) +
             " uses on)";
    armed_ = false;
    machine.ClearAlarm();
    next_ = steps_.size();
    return Outcome::Ended;
  }
  if (armed_) return Outcome::Busy;
  // The program has taken the last key: let go of its modifiers.
  const std::vector<uint8_t> held = presser_.ReleaseHeld();
  const bool released = !held.empty();
  if (released) Push(machine, held);
  while (next_ < steps_.size()) {
    const ScriptStep& step = steps_[next_++];
    switch (step.kind) {
      case ScriptStep::Kind::Shot:
      case ScriptStep::Kind::Text:
        Save(machine, step);
        break;
      case ScriptStep::Kind::Screen:
        expected_.push_back(&step);
        break;
      case ScriptStep::Kind::Pc:
      case ScriptStep::Kind::End:
        break;
      case ScriptStep::Kind::After:
        // Shots before it were for this wait; the key comes while the program works.
        --next_;
        ArmAfter(machine);
        return Outcome::Busy;
      case ScriptStep::Kind::Now:
      case ScriptStep::Kind::Key:
        CountWait(machine);
        reference_ = machine.work_uses();
        Type(machine, &step.key);
        ArmAfter(machine);
        return Outcome::Pressed;
    }
  }
  // The first wait with nothing left to type is the one a recording ends at.
  if (!end_counted_) {
    CountWait(machine);
    end_counted_ = true;
    // A verified replay ends where and as the recording did, or fails.
    if (const ScriptStep* end = RecordedEnd(); verify_ && end != nullptr) {
      if (end->file == kEndSwitchedOffAtWait || end->file == kEndSwitchedOffWorking)
        pc::EndRun(static_cast<int>(end->uses), "the replay ends where the recording did: " + end->file);
      if (end->file == kEndProgram)
        pc::EndRun(kVerifyFailedStatus, "--verify: the replay goes on past the recording's end: the program waits for a "
                                        "key at wait " + std::to_string(waits_) + ", where " + Where(*end) +
                                        " says it had ended (status " + std::to_string(end->uses) + ")");
    }
  }
  return released ? Outcome::Busy : Outcome::Ended;
}

void ScriptPlayer::Save(pc::Machine& machine, const ScriptStep& step) {
  std::string error;
  bool ok = step.kind == ScriptStep::Kind::Shot ? WriteScreenShot(machine, step.file, &error)
                                                : WriteTextScreen(machine, step.file, &error);
  // The run goes on: a picture that could not be saved loses nothing of the program's.
  if (!ok) std::fprintf(stderr, "vorlenta: %s\n", error.c_str());
}

bool WriteTextScreen(pc::Machine& machine, const std::string& path, std::string* error) {
  pc::Frame frame;
  frame.cells.assign(machine.memory().At(pc::kTextVideoSeg, 0),
                     machine.memory().At(pc::kTextVideoSeg, 0) + pc::kTextColumns * pc::kTextRows * 2);
  return WriteWholeFile(path, FrameText(frame), true, error);
}

bool WriteScreenShot(pc::Machine& machine, const std::string& path, std::string* error) {
  return WriteFrame(machine.video().Snapshot(), path, error);
}

bool WriteFrame(const pc::Frame& frame, const std::string& path, std::string* error, bool replace) {
  const Font* font = nullptr;
  if (frame.text) {
    std::string why;
    font = ConsoleFont(&why);
    if (font == nullptr) {
      *error = "cannot draw " + path + ": " + why;
      return false;
    }
  }
  static const Font kNoFont{};
  return WritePng(path, FrameToImage(frame, font != nullptr ? *font : kNoFont), error, replace);
}

}  // namespace host
