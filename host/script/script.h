// Key scripts: what a test or a batch run types, and when.
//
// Tokens are separated by blanks. A printable character types itself (with the
// left Shift where the US layout needs it); a key name (any case) presses that
// key; Shift+ RShift+ Ctrl+ Alt+ (any case, in any number) hold modifiers
// around a key name or a character key; "text" types each character;
// now:KEY presses a key at once, while the program works; shot:FILE.png and
// text:FILE save the screen as it shows when the program next waits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/shared/pc_keys.h"

namespace pc {
class Machine;
}

namespace host {

struct ScriptKey {
  PcKey key = PcKey::None;
  bool left_shift = false;
  bool right_shift = false;
  bool ctrl = false;
  bool alt = false;
};

struct ScriptStep {
  enum class Kind { Key, Now, Shot, Text };
  Kind kind = Kind::Key;
  ScriptKey key;     // Key, Now
  std::string file;  // Shot, Text
};

// False, with the token named in *error, when a token is none of the above.
bool ParseScript(std::string_view script, std::vector<ScriptStep>* steps, std::string* error);

// What the keyboard sends for one press and release: modifiers down, the key
// down and up, modifiers up. With held_release, the modifiers' release goes
// there instead, to be sent later.
std::vector<uint8_t> PressBytes(const ScriptKey& key, std::vector<uint8_t>* held_release = nullptr);

// Plays a script into a machine, one key per wait of the program. The
// modifiers of the last key typed stay down until the program next waits, as
// a hand holds Shift while the program takes the key: the program reads the
// shift state when it takes a key, not when the key went in.
class ScriptPlayer {
 public:
  explicit ScriptPlayer(std::vector<ScriptStep> steps) : steps_(std::move(steps)) {}

  // Before the program starts: the now: keys that lead the script.
  void Start(pc::Machine& machine);

  enum class Outcome {
    Pressed,  // a key went in
    Busy,     // the last key's bytes have not all reached the CPU yet
    Ended,    // nothing left to type
  };
  // The program waits for a key: saves the screens asked for, then presses the
  // next key and the now: keys right after it. Called on the program's thread.
  Outcome AtWait(pc::Machine& machine);

  bool Finished() const { return next_ >= steps_.size() && held_release_.empty(); }

 private:
  void Save(pc::Machine& machine, const ScriptStep& step);
  // Types `first` (if any) and the now: keys that follow; the last of them keeps its modifiers down.
  void Type(pc::Machine& machine, const ScriptKey* first);

  std::vector<ScriptStep> steps_;
  size_t next_ = 0;                    // the step to carry out next
  std::vector<uint8_t> held_release_;  // modifier releases due at the next wait
};

// The text screen at B800:0000 as a text file; false with the reason.
bool WriteTextScreen(pc::Machine& machine, const std::string& path, std::string* error);
// The screen as shown, as a PNG; false with the reason.
bool WriteScreenShot(pc::Machine& machine, const std::string& path, std::string* error);

}  // namespace host
