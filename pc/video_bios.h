// The video BIOS (int 10h) of the virtual PC.
//
//   AH=00h set mode (3: 80 x 25 colour text, 13h: 320 x 200 x 256; AL bit 7 keeps memory)
//   AH=02h set cursor (DH row, DL column; page 0), AH=03h get cursor
//   AH=0Eh teletype output of AL at the cursor, with scrolling
//   AH=0Fh current mode in AL, columns in AH
//   AX=4F00h controller information at ES:DI (a "VBE2" signature there asks
//            for the 512-byte block of VBE 2.0 and later)
//   AX=4F01h mode information of CX at ES:DI
//   AX=4F02h set mode BX (bit 15: keep video memory)
//   AX=4F03h current mode in BX
//   AX=4F05h window control: BH=0 set window BL to DX, BH=1 get it into DX
// The VBE functions answer AX=004Fh on success and 014Fh on failure; a BIOS
// without VBE leaves AX as it was. The direct window entry that mode records
// point at does what 4F05h does.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/types.h"

namespace pc {

class Machine;
struct DisplayMode;

inline constexpr uint8_t kVbeFunction = 0x4F;
inline constexpr uint16_t kVbeGetControllerInfo = 0x4F00;
inline constexpr uint16_t kVbeGetModeInfo = 0x4F01;
inline constexpr uint16_t kVbeSetMode = 0x4F02;
inline constexpr uint16_t kVbeGetMode = 0x4F03;
inline constexpr uint16_t kVbeWindowControl = 0x4F05;

inline constexpr uint16_t kVbeStatusOk = 0x004F;
inline constexpr uint16_t kVbeStatusFailed = 0x014F;

inline constexpr uint16_t kVbeKeepMemoryBit = 0x8000;
inline constexpr uint16_t kVbeLinearBufferBit = 0x4000;
inline constexpr uint16_t kVbeModeNumberMask = 0x3FFF;

inline constexpr uint16_t kControllerInfoBytes = 256;
inline constexpr uint16_t kControllerInfo2Bytes = 512;
inline constexpr uint16_t kModeInfoBytes = 256;

class VideoBios {
 public:
  explicit VideoBios(Machine& machine);

  void Service(Regs& regs);  // int 10h

  // Typed text services behind the dispatcher.
  void SetTextMode();
  void SetCursor(uint8_t column, uint8_t row);
  void GetCursor(uint8_t* column, uint8_t* row);
  void Teletype(uint8_t ch);

  // Typed VBE services; each answers the status word.
  uint16_t GetControllerInfo(FarPtr block);
  uint16_t GetModeInfo(uint16_t mode, FarPtr block);
  uint16_t SetVbeMode(uint16_t mode_word);
  uint16_t GetVbeMode(uint16_t* mode_word);
  uint16_t WindowControl(uint8_t subfunction, uint8_t window, uint16_t* position);

  // The direct window entry that mode records carry.
  FarPtr window_function() const { return window_function_; }
  // Whether the BIOS knows a VBE (or VGA 13h) graphics mode.
  bool Knows(uint16_t mode) const;

  // ---- for tests ----
  // The next call of this VBE function (AX value) fails with 014Fh.
  void FailNext(uint16_t function) { fail_next_.push_back(function); }
  // Window positions set, through 4F05h or the direct entry.
  uint64_t window_moves() const { return window_moves_; }

 private:
  void ScrollUp();
  void VbeService(Regs& regs);
  bool TakeFailure(uint16_t function);
  bool SetLegacyMode(uint8_t mode, bool keep_memory);
  void SetUpTextMode(bool clear);

  Machine& machine_;
  std::vector<uint16_t> modes_;        // the graphics modes this BIOS knows
  FarPtr oem_string_ = 0;              // ROM: the OEM text
  FarPtr vendor_name_ = 0, product_name_ = 0, product_rev_ = 0;
  FarPtr mode_list_ = 0;               // ROM: the mode numbers, ended by FFFFh
  FarPtr window_function_ = 0;         // ROM: the direct window entry
  uint16_t vbe_mode_ = 0x0003;         // the word 4F03h reports
  std::vector<uint16_t> fail_next_;    // functions whose next call fails
  uint64_t window_moves_ = 0;
};

}  // namespace pc
