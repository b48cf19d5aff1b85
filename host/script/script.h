// Key scripts: what a test or a batch run types, and when.
//
// Tokens are separated by blanks. A printable character types itself (with the
// left Shift where the US layout needs it); a key name (any case) presses that
// key; Shift+ RShift+ Ctrl+ Alt+ (any case, in any number) hold modifiers
// around a key name or a character key; "text" types each character;
// press:KEY and release:KEY put one key down and leave it there, or let it
// go, alone or after now: or after:N: (so that a recording puts each byte at
// the point of the program's work where it came); KEY is a modifier (Shift
// RShift Ctrl RCtrl Alt RAlt, any case), a key name or an unshifted
// character; a modifier pressed so is not pressed or let go again around a
// key that names it;
// now:KEY presses a key at once, while the program works; after:N:KEY presses
// it while the program works, once the program has made N uses of the PC (any
// IN, OUT, INT, memory access ... outside the keyboard interrupt) since the
// last wait at which the script typed (since the start before the first), so
// that a recorded Esc stops a render at the very row it stopped before;
// shot:FILE.png and text:FILE save the screen as it shows when the program
// next waits. A token that starts with ## is a comment to the end of the line
// (a lone # types #); "## screen D1 D2 ..." gives the digests of the screen at the next waits, which
// --verify compares, "## pc: ..." the program and PC options, "## end: ..." how the run
// ended (host/script/recorder.h writes them; a malformed one is refused).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/shared/pc_keys.h"
#include "pc/video.h"

namespace pc {
class Machine;
}

namespace host {

struct ScriptStep {
  enum class Kind { Key, Now, After, Shot, Text, Screen, Pc, End };
  Kind kind = Kind::Key;
  ScriptKey key;       // Key, Now, After
  uint64_t uses = 0;   // After; End: the exit status
  std::string file;    // Shot, Text; Screen: the digest; End: how the run ended
  std::vector<std::string> words;  // Pc: the program, then the PC's options
  int line = 0;        // Screen, Pc, End: the script's line, from 1
};

// False, with the token named in *error, when a token is none of the above.
bool ParseScript(std::string_view script, std::vector<ScriptStep>* steps, std::string* error);

// The six modifiers as bits, for the ones a key script holds down.
inline constexpr uint8_t kModLeftShift = 0x01, kModRightShift = 0x02, kModLeftCtrl = 0x04, kModRightCtrl = 0x08,
                         kModLeftAlt = 0x10, kModRightAlt = 0x20;
// The bit of a modifier key; 0 for any other key.
uint8_t ModifierBit(PcKey key);
// The BIOS shift flags (0040:0017, bits 0-3) that modifiers down give.
uint8_t ShiftFlagsOf(uint8_t modifiers);

// The bytes a script's keys put into the keyboard, and the modifiers it holds
// meanwhile: what the player types, and what a recorder works out a script
// would type. A plain key's modifiers stay down until the next key or wait
// (the last key of a go keeps them); press: and release: keep theirs.
class KeyPresser {
 public:
  // The modifiers the last key kept down, let go: at a wait, and before the next key.
  std::vector<uint8_t> ReleaseHeld();
  // Keys typed in one go (a key and its now: keys). `codes`, if given, gets
  // for each key the index of the byte that completes its press (-1 for an edge).
  std::vector<uint8_t> Type(const std::vector<const ScriptKey*>& keys, std::vector<int>* codes = nullptr);
  // The bytes that go in before the key's own first byte when it is typed now.
  uint64_t BytesBefore(const ScriptKey& key) const;
  bool Holding() const { return !held_.empty(); }
  // Every modifier down: pressed with press:, or kept by the last key.
  uint8_t Down() const;

 private:
  ScriptKey WithoutEdges(ScriptKey key) const;
  std::vector<PcKey> held_;  // kept down by the last key, in the order they are let go
  uint8_t edges_ = 0;        // pressed with press:
};

// Plays a script into a machine, one key per wait of the program. The
// modifiers of the last key typed stay down until the program next waits, as
// a hand holds Shift while the program takes the key: the program reads the
// shift state when it takes a key, not when the key went in.
class ScriptPlayer {
 public:
  explicit ScriptPlayer(std::vector<ScriptStep> steps) : steps_(std::move(steps)) {}

  // Before the program starts: the now: keys that lead the script.
  void Start(pc::Machine& machine);
  // Compare the screen at each wait with the script's "## screen" digests.
  // `source` names the script in the message (a file name, or empty).
  void Verify(std::string source) {
    verify_ = true;
    source_ = std::move(source);
  }

  enum class Outcome {
    Pressed,  // a key went in
    Busy,     // the last key's bytes have not all reached the CPU yet
    Ended,    // nothing left to type
  };
  // The program waits for a key: saves the screens asked for, then presses the
  // next key and the now: keys right after it. Called on the program's thread.
  // While an after: key is still to come the program is at work, not waiting:
  // Busy. With Verify, a screen unlike its digest ends the run (status 125).
  Outcome AtWait(pc::Machine& machine);
  // The machine's alarm: the after: key that is due, and the now: keys after it.
  void AtAlarm(pc::Machine& machine);

  bool Finished() const { return next_ >= steps_.size() && !presser_.Holding(); }
  // The waits so far at which the script typed, or found it had nothing left
  // to type: the waits a recording gives digests and --frames pictures for.
  uint64_t waits() const { return waits_; }
  // With Verify: the first digest no wait has been compared with yet, as
  // "wait N (line L)"; empty when every one was.
  std::string UncheckedDigest() const;
  // Why the script ended before its last step (an after: key due past the
  // program's next wait); empty when it ran out.
  const std::string& stuck() const { return stuck_; }
  // The recording's "## end:" step, if it has one.
  const ScriptStep* RecordedEnd() const;
  // With Verify: why a replay that ended with `status` differs from the
  // recording's end; empty when it does not (or the recording does not say).
  std::string EndDiffers(int status) const;

 private:
  void Save(pc::Machine& machine, const ScriptStep& step);
  // Types `first` (if any) and the now: keys that follow; the last of them keeps its modifiers down.
  void Type(pc::Machine& machine, const ScriptKey* first);
  // Sets the machine's alarm for the after: step at next_, if it is one.
  void ArmAfter(pc::Machine& machine);
  // A wait the script acts at: its digest compared.
  void CountWait(pc::Machine& machine);
  // "FILE line L", or "line L", for a message.
  std::string Where(const ScriptStep& step) const;

  std::vector<ScriptStep> steps_;
  size_t next_ = 0;                    // the step to carry out next
  KeyPresser presser_;                 // the keyboard as the script holds it
  bool verify_ = false;
  std::string source_;                 // the script's file, for --verify's message
  bool armed_ = false;                 // an after: key waits for the machine's alarm
  uint64_t alarm_at_ = 0;              // armed: the work use it is set for
  std::string stuck_;                  // why the script cannot go on, once it cannot
  bool end_counted_ = false;           // the wait where the script ran out is counted
  uint64_t reference_ = 0;             // work uses at the last wait the script typed at
  uint64_t waits_ = 0;
  std::vector<const ScriptStep*> expected_;  // digests reached, in order
  size_t compared_ = 0;                      // of those, the ones compared
};

// Exit status of a replay whose screen differs from the recording's digest.
inline constexpr int kVerifyFailedStatus = 125;

// The text screen at B800:0000 as a text file; false with the reason.
bool WriteTextScreen(pc::Machine& machine, const std::string& path, std::string* error);
// The screen as shown, as a PNG; false with the reason.
bool WriteScreenShot(pc::Machine& machine, const std::string& path, std::string* error);
// A frame the machine showed, as that PNG; any thread.
// Without `replace`, never over a file that is there.
bool WriteFrame(const pc::Frame& frame, const std::string& path, std::string* error, bool replace = true);

}  // namespace host
