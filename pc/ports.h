// The ports and interrupt vectors every device and the program agree on.
#pragma once

#include <cstdint>

namespace pc {

constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint8_t kPicEndOfInterrupt = 0x20;
constexpr uint16_t kKeyboardDataPort = 0x60;
constexpr uint16_t kDacReadIndexPort = 0x3C7;
constexpr uint16_t kDacWriteIndexPort = 0x3C8;
constexpr uint16_t kDacDataPort = 0x3C9;
constexpr uint16_t kInputStatusPort = 0x3DA;
// The VGA's port range: the video adapter decodes every port in it.
constexpr uint16_t kVgaFirstPort = 0x3C0;
constexpr uint16_t kVgaLastPort = 0x3DF;

constexpr uint8_t kKeyboardIrqVector = 0x09;
constexpr uint8_t kVideoBiosVector = 0x10;
constexpr uint8_t kKeyboardBiosVector = 0x16;
constexpr uint8_t kCtrlBreakVector = 0x1B;
constexpr uint8_t kDosVector = 0x21;

}  // namespace pc
