// The display modes the video adapter can show: the text mode and the
// 256-colour packed-pixel modes, by their BIOS or VBE standard numbers.
#pragma once

#include <cstdint>

namespace pc {

struct DisplayMode {
  uint16_t number;  // BIOS or VBE mode number
  uint16_t width;   // pixels (columns in text mode)
  uint16_t height;  // pixels (rows in text mode)
  bool text;
};

// The 256-colour modes by their VBE standard numbers. This is the one table of
// them: the VESA interface takes the names from here and the program's
// resolution table takes names and sizes.
inline constexpr uint16_t m320x200x256 = 0x13;
inline constexpr uint16_t m640x400x256 = 0x100;
inline constexpr uint16_t m640x480x256 = 0x101;
inline constexpr uint16_t m800x600x256 = 0x103;
inline constexpr uint16_t m1024x768x256 = 0x105;
inline constexpr uint16_t m1280x1024x256 = 0x107;
inline constexpr uint16_t m1600x1200x256 = 0x120;

inline constexpr uint16_t kModeText80x25 = 0x03;
inline constexpr uint16_t kMode320x200 = m320x200x256;  // the BIOS's mode 13h

inline constexpr DisplayMode kDisplayModes[] = {
    {kModeText80x25, 80, 25, true},
    {m320x200x256, 320, 200, false},
    {m640x400x256, 640, 400, false},
    {m640x480x256, 640, 480, false},
    {m800x600x256, 800, 600, false},
    {m1024x768x256, 1024, 768, false},
    {m1280x1024x256, 1280, 1024, false},
    {m1600x1200x256, 1600, 1200, false},
};

}  // namespace pc
