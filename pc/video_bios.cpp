/*
 * Answers int 10h for the virtual PC. Service picks the call by AH, and AH=4Fh goes on to
 * VbeService, which picks by the whole of AX. The constructor settles the graphics modes and puts
 * the strings, the mode list and the window entry in place once, so the information calls just
 * hand out far pointers to them. A mode change goes to the video adapter first and is then noted
 * both in the BIOS data area and in vbe_mode_. The cursor is kept in the data area alone, so the
 * text calls read it back from there.
 */
#include "pc/video_bios.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/video.h"

namespace pc {

namespace {
constexpr uint8_t kFnSetMode = 0x00;
constexpr uint8_t kFnSetCursor = 0x02;
constexpr uint8_t kFnGetCursor = 0x03;
constexpr uint8_t kFnTeletype = 0x0E;
constexpr uint8_t kFnGetMode = 0x0F;
constexpr uint8_t kTextMode = 0x03;
constexpr uint8_t kLegacyKeepMemoryBit = 0x80;
constexpr uint8_t kBdaModeNotLegacy = 0xFF;  // what 0040:0049 holds in a VBE mode
// The character is the low byte and the attribute the high one, so the character sits at the even
// address, where Teletype writes it.
constexpr uint16_t kBlankCell = 0x0720;  // a blank in light grey on black

constexpr uint8_t kWindowSet = 0x00;
constexpr uint8_t kWindowGet = 0x01;
constexpr uint8_t kWindowA = 0x00;

// ---- the controller information block ----
constexpr uint16_t kCiSignature = 0;
constexpr uint16_t kCiVersion = 4;
constexpr uint16_t kCiOemString = 6;
constexpr uint16_t kCiCapabilities = 10;
constexpr uint16_t kCiModeList = 14;
constexpr uint16_t kCiTotalMemory = 18;
constexpr uint16_t kCiOemSoftwareRev = 20;   // VBE 2.0 block from here on
constexpr uint16_t kCiOemVendorName = 22;
constexpr uint16_t kCiOemProductName = 26;
constexpr uint16_t kCiOemProductRev = 30;
constexpr uint16_t kVbe2 = 0x0200;
constexpr uint16_t kOemSoftwareRev = 0x0100;

// ---- the mode information block ----
constexpr uint16_t kMiAttributes = 0;
constexpr uint16_t kMiWinAAttributes = 2;
constexpr uint16_t kMiWinBAttributes = 3;
constexpr uint16_t kMiWinGranularity = 4;
constexpr uint16_t kMiWinSize = 6;
constexpr uint16_t kMiWinASegment = 8;
constexpr uint16_t kMiWinBSegment = 10;
constexpr uint16_t kMiWinFuncPtr = 12;
constexpr uint16_t kMiBytesPerScanLine = 16;
constexpr uint16_t kMiXResolution = 18;
constexpr uint16_t kMiYResolution = 20;
constexpr uint16_t kMiXCharSize = 22;
constexpr uint16_t kMiYCharSize = 23;
constexpr uint16_t kMiNumberOfPlanes = 24;
constexpr uint16_t kMiBitsPerPixel = 25;
constexpr uint16_t kMiNumberOfBanks = 26;
constexpr uint16_t kMiMemoryModel = 27;
constexpr uint16_t kMiBankSize = 28;
constexpr uint16_t kMiNumberOfImagePages = 29;
constexpr uint16_t kMiReserved1 = 30;

constexpr uint16_t kModeSupported = 0x0001;
constexpr uint16_t kModeOptionalInfo = 0x0002;
constexpr uint16_t kModeColour = 0x0008;
constexpr uint16_t kModeGraphics = 0x0010;
constexpr uint8_t kWindowExists = 0x01;
constexpr uint8_t kWindowReadable = 0x02;
constexpr uint8_t kWindowWritable = 0x04;
// Granularity and size share this value, so neighbouring window positions neither overlap nor
// leave a gap.
constexpr uint16_t kWindowKib = 64;
constexpr uint8_t kPackedPixel = 4;
constexpr uint8_t kBitsPerPixel = 8;

constexpr std::string_view kOemString = "Vorlenta virtual VGA";
constexpr std::string_view kVendorName = "Vorlenta";
constexpr std::string_view kProductName = "Virtual PC video";
constexpr std::string_view kProductRev = "1.0";

}  // namespace

// The mode list must be complete before its ROM copy is sized. The routine registered at the end
// captures this, so the object must stay where it is for as long as the entry can be called.
VideoBios::VideoBios(Machine& machine) : machine_(machine) {
  const Config& cfg = machine_.config();
  for (const DisplayMode& d : kDisplayModes) {
    // Text modes stay out of modes_, so Knows(3) is false and SetVbeMode has to handle mode 3 by
    // itself.
    if (d.text) continue;
    // An empty list in the configuration means no restriction. A configured number that
    // kDisplayModes lacks is ignored, so each entry of modes_ has a display mode behind it.
    if (cfg.vbe_modes.empty() || std::find(cfg.vbe_modes.begin(), cfg.vbe_modes.end(), d.number) != cfg.vbe_modes.end())
      modes_.push_back(d.number);
  }

  Memory& mem = machine_.memory();
  auto rom_string = [&](std::string_view s) {
    // One byte more than the text for the closing zero: "1.0" takes four.
    FarPtr p = machine_.AllocateRom(static_cast<uint16_t>(s.size() + 1));
    std::memcpy(mem.At(p), s.data(), s.size());
    *mem.At(FarSeg(p), static_cast<uint16_t>(FarOff(p) + s.size())) = 0;
    return p;
  };
  oem_string_ = rom_string(kOemString);
  vendor_name_ = rom_string(kVendorName);
  product_name_ = rom_string(kProductName);
  product_rev_ = rom_string(kProductRev);

  // One word more than there are modes, for the FFFFh at the end. Three modes take 8 bytes, with
  // the end mark at offset 6, which is why the loop runs up to and including size().
  mode_list_ = machine_.AllocateRom(static_cast<uint16_t>(2 * (modes_.size() + 1)));
  for (size_t i = 0; i <= modes_.size(); ++i)
    mem.Write16(FarSeg(mode_list_), static_cast<uint16_t>(FarOff(mode_list_) + 2 * i),
                i < modes_.size() ? modes_[i] : 0xFFFF);

  // The direct entry ignores the incoming AX, so a caller need not load a function number. DX
  // comes back unchanged unless the window position was asked for.
  window_function_ = machine_.RegisterRoutine([this](Regs& r) {
    uint16_t position = r.dx;
    r.ax = WindowControl(r.bh(), r.bl(), &position);
    r.dx = position;
  });
}

bool VideoBios::Knows(uint16_t mode) const {
  return std::find(modes_.begin(), modes_.end(), mode) != modes_.end();
}

// ---- the dispatcher ----

void VideoBios::Service(Regs& r) {
  switch (r.ah()) {
    case kFnSetMode:
      // AL=83h becomes mode 3 with memory kept. This call has no status to return, so a mode that
      // SetLegacyMode refuses simply changes nothing.
      SetLegacyMode(r.al() & ~kLegacyKeepMemoryBit, (r.al() & kLegacyKeepMemoryBit) != 0);
      return;
    case kFnSetCursor:
      SetCursor(r.dl(), r.dh());
      return;
    case kFnGetCursor: {
      uint8_t col = 0, row = 0;
      GetCursor(&col, &row);
      r.set_dl(col);
      r.set_dh(row);
      r.cx = 0x0607;  // the underline cursor shape
      return;
    }
    case kFnTeletype:
      Teletype(r.al());
      return;
    case kFnGetMode:
      // Read from the data area, not from vbe_mode_: after a VBE mode of 100h or above AL is FFh.
      r.set_al(machine_.memory().Read8(kBiosDataSeg, kBdaVideoMode));
      r.set_ah(kTextColumns);
      r.set_bh(0);
      return;
    case kVbeFunction:
      if (machine_.config().vbe_present) VbeService(r);
      return;
    default:
      return;
  }
}

void VideoBios::VbeService(Regs& r) {
  uint16_t function = r.ax;
  // Window control takes its failure itself: the direct entry shares it.
  if (function != kVbeWindowControl && TakeFailure(function)) {
    // A forced failure ends the call before the service runs, so the caller's block and the video
    // state stay untouched.
    r.ax = kVbeStatusFailed;
    return;
  }
  switch (function) {
    case kVbeGetControllerInfo:
      r.ax = GetControllerInfo(MakeFar(r.es, r.di));
      return;
    case kVbeGetModeInfo:
      r.ax = GetModeInfo(r.cx, MakeFar(r.es, r.di));
      return;
    case kVbeSetMode:
      r.ax = SetVbeMode(r.bx);
      return;
    case kVbeGetMode:
      r.ax = GetVbeMode(&r.bx);
      return;
    case kVbeWindowControl:
      r.ax = WindowControl(r.bh(), r.bl(), &r.dx);
      return;
    default:
      r.ax = kVbeStatusFailed;
      return;
  }
}

bool VideoBios::TakeFailure(uint16_t function) {
  // Only the first match is removed, so queuing a function twice makes two calls fail. Since
  // asking uses the entry up, ask once per call.
  auto it = std::find(fail_next_.begin(), fail_next_.end(), function);
  if (it == fail_next_.end()) return false;
  fail_next_.erase(it);
  return true;
}

// ---- VBE services ----

uint16_t VideoBios::GetControllerInfo(FarPtr block) {
  Memory& mem = machine_.memory();
  uint16_t seg = FarSeg(block), off = FarOff(block);
  uint16_t version = machine_.config().vbe_version;
  // The caller asks for the long block by putting "VBE2" there; an older BIOS
  // does not know the request and fills the short one.
  bool long_block = version >= kVbe2 && std::memcmp(mem.At(block), "VBE2", 4) == 0;
  uint16_t bytes = long_block ? kControllerInfo2Bytes : kControllerInfoBytes;
  // The request has been read by now; clearing any earlier would wipe the "VBE2" it is recognised
  // by.
  std::memset(mem.At(block), 0, bytes);
  std::memcpy(mem.At(seg, static_cast<uint16_t>(off + kCiSignature)), "VESA", 4);
  mem.Write16(seg, static_cast<uint16_t>(off + kCiVersion), version);
  mem.Write32(seg, static_cast<uint16_t>(off + kCiOemString), oem_string_);
  mem.Write32(seg, static_cast<uint16_t>(off + kCiCapabilities), 0);
  mem.Write32(seg, static_cast<uint16_t>(off + kCiModeList), mode_list_);
  // Counted in whole banks; a remainder is dropped.
  mem.Write16(seg, static_cast<uint16_t>(off + kCiTotalMemory),
              static_cast<uint16_t>(machine_.video().vram_bytes() / kBankBytes));
  // In the short block these fields stay zero from the clearing above.
  if (long_block) {
    mem.Write16(seg, static_cast<uint16_t>(off + kCiOemSoftwareRev), kOemSoftwareRev);
    mem.Write32(seg, static_cast<uint16_t>(off + kCiOemVendorName), vendor_name_);
    mem.Write32(seg, static_cast<uint16_t>(off + kCiOemProductName), product_name_);
    mem.Write32(seg, static_cast<uint16_t>(off + kCiOemProductRev), product_rev_);
  }
  return kVbeStatusOk;
}

uint16_t VideoBios::GetModeInfo(uint16_t mode, FarPtr block) {
  // The flag bits are dropped, so a word made for setting a mode works here too: 8101h asks about
  // 101h.
  uint16_t number = mode & kVbeModeNumberMask;
  // Tested before the block is touched, and before the lookup below is dereferenced.
  if (!Knows(number)) return kVbeStatusFailed;
  const DisplayMode& dm = *FindDisplayMode(number);
  const VideoAdapter& video = machine_.video();
  Memory& mem = machine_.memory();
  uint16_t seg = FarSeg(block), off = FarOff(block);
  auto at = [&](uint16_t field) { return static_cast<uint16_t>(off + field); };

  // One byte per pixel. The product needs 32 bits: 640 x 480 is already 307200.
  uint32_t screen_bytes = uint32_t{dm.width} * dm.height;
  bool fits = video.Fits(dm);
  // Pages beyond the first: 1 MB holds three screens of 307200 bytes, which gives 2. Without the
  // fits test a screen larger than video memory would give 0 - 1, which wraps around and would be
  // stored as 255.
  uint32_t pages = fits ? video.vram_bytes() / screen_bytes - 1 : 0;

  std::memset(mem.At(block), 0, kModeInfoBytes);
  // A known mode that does not fit still gets a full record and a success status; just the
  // supported bit is missing, so callers must test it.
  mem.Write16(seg, at(kMiAttributes),
              static_cast<uint16_t>((fits ? kModeSupported : 0) | kModeOptionalInfo | kModeColour | kModeGraphics));
  mem.Write8(seg, at(kMiWinAAttributes), kWindowExists | kWindowReadable | kWindowWritable);
  mem.Write8(seg, at(kMiWinBAttributes), 0);
  mem.Write16(seg, at(kMiWinGranularity), kWindowKib);
  mem.Write16(seg, at(kMiWinSize), kWindowKib);
  mem.Write16(seg, at(kMiWinASegment), kGraphicsWindowSeg);
  mem.Write16(seg, at(kMiWinBSegment), 0);
  // A null pointer tells the caller to move the window through int 10h instead.
  mem.Write32(seg, at(kMiWinFuncPtr), machine_.config().window_function ? window_function_ : 0);
  mem.Write16(seg, at(kMiBytesPerScanLine), dm.width);
  mem.Write16(seg, at(kMiXResolution), dm.width);
  mem.Write16(seg, at(kMiYResolution), dm.height);
  mem.Write8(seg, at(kMiXCharSize), 8);
  mem.Write8(seg, at(kMiYCharSize), dm.height < 400 ? 8 : 16);
  mem.Write8(seg, at(kMiNumberOfPlanes), 1);
  mem.Write8(seg, at(kMiBitsPerPixel), kBitsPerPixel);
  mem.Write8(seg, at(kMiNumberOfBanks), 1);
  mem.Write8(seg, at(kMiMemoryModel), kPackedPixel);
  mem.Write8(seg, at(kMiBankSize), 0);
  // The field is one byte. 16 MB holds 262 screens of 320 x 200, so 261 would be cut to 5 without
  // the cap.
  mem.Write8(seg, at(kMiNumberOfImagePages), static_cast<uint8_t>(std::min<uint32_t>(pages, 255)));
  mem.Write8(seg, at(kMiReserved1), 1);
  return kVbeStatusOk;
}

uint16_t VideoBios::SetVbeMode(uint16_t mode_word) {
  if (mode_word & kVbeLinearBufferBit) return kVbeStatusFailed;  // no linear frame buffer here
  // Numbers below 100h take the legacy route, which updates the data area itself; the others go
  // straight to the adapter. 13h is accepted even when the configured list leaves it out.
  uint16_t number = mode_word & kVbeModeNumberMask;
  bool keep = (mode_word & kVbeKeepMemoryBit) != 0;
  bool done = false;
  if (number == kTextMode)
    done = SetLegacyMode(kTextMode, keep);
  else if (number == kMode320x200 || Knows(number))
    done = number < 0x100 ? SetLegacyMode(static_cast<uint8_t>(number), keep)
                          : machine_.video().SetMode(number, keep);
  // After a refusal the data area and vbe_mode_ still describe the mode before.
  if (!done) return kVbeStatusFailed;
  if (number >= 0x100) machine_.memory().Write8(kBiosDataSeg, kBdaVideoMode, kBdaModeNotLegacy);
  // The whole word is kept, flag included, replacing the bare number that SetLegacyMode may have
  // stored: setting 8101h makes 4F03h report 8101h.
  vbe_mode_ = mode_word;
  return kVbeStatusOk;
}

uint16_t VideoBios::GetVbeMode(uint16_t* mode_word) {
  *mode_word = vbe_mode_;
  return kVbeStatusOk;
}

uint16_t VideoBios::WindowControl(uint8_t subfunction, uint8_t window, uint16_t* position) {
  if (window != kWindowA) return kVbeStatusFailed;  // window B does not exist
  VideoAdapter& video = machine_.video();
  switch (subfunction) {
    case kWindowSet:
      // Counted before the outcome is known, so a refused move counts as well, while reading the
      // position does not.
      ++window_moves_;
      // Asked here and not on entry, so a queued failure waits for the next move and a read does
      // not use it up.
      if (TakeFailure(kVbeWindowControl)) return kVbeStatusFailed;
      return video.SetWindowPosition(*position) ? kVbeStatusOk : kVbeStatusFailed;
    case kWindowGet:
      *position = video.window_position();
      return kVbeStatusOk;
    default:
      return kVbeStatusFailed;
  }
}

// ---- VGA modes and text services ----

bool VideoBios::SetLegacyMode(uint8_t mode, bool keep_memory) {
  if (mode == kTextMode) {
    machine_.video().SetMode(kTextMode, keep_memory);
    // Keeping memory also keeps the cursor, so output goes on where the old text ended.
    SetUpTextMode(!keep_memory);
    vbe_mode_ = kTextMode;
    return true;
  }
  if (mode == kMode320x200) {
    machine_.video().SetMode(kMode320x200, keep_memory);
    machine_.memory().Write8(kBiosDataSeg, kBdaVideoMode, kMode320x200);
    vbe_mode_ = kMode320x200;
    return true;
  }
  return false;
}

void VideoBios::SetTextMode() {
  machine_.video().SetMode(kTextMode, false);
  SetUpTextMode(true);
  vbe_mode_ = kTextMode;
}

void VideoBios::SetUpTextMode(bool clear) {
  Memory& mem = machine_.memory();
  if (clear) {
    for (int i = 0; i < kTextColumns * kTextRows; ++i)
      mem.Write16(kTextVideoSeg, static_cast<uint16_t>(2 * i), kBlankCell);
    SetCursor(0, 0);
  }
  mem.Write8(kBiosDataSeg, kBdaVideoMode, kTextMode);
  mem.Write16(kBiosDataSeg, kBdaScreenColumns, kTextColumns);
  // The data area holds the number of the last row, 24 for 25 rows.
  mem.Write8(kBiosDataSeg, kBdaScreenRows, kTextRows - 1);
  mem.Write8(kBiosDataSeg, kBdaActivePage, 0);
}

void VideoBios::SetCursor(uint8_t column, uint8_t row) {
  machine_.memory().Write8(kBiosDataSeg, kBdaCursorPos, column);
  machine_.memory().Write8(kBiosDataSeg, kBdaCursorPos + 1, row);
}

void VideoBios::GetCursor(uint8_t* column, uint8_t* row) {
  *column = machine_.memory().Read8(kBiosDataSeg, kBdaCursorPos);
  *row = machine_.memory().Read8(kBiosDataSeg, kBdaCursorPos + 1);
}

void VideoBios::ScrollUp() {
  Memory& mem = machine_.memory();
  uint8_t* text = mem.At(kTextVideoSeg, 0);
  constexpr int kRowBytes = 2 * kTextColumns;
  // Source and target overlap, so this must be memmove. With 160 bytes a row, 24 rows move up and
  // the last one, at offset 3840, is blanked below.
  std::memmove(text, text + kRowBytes, kRowBytes * (kTextRows - 1));
  for (int c = 0; c < kTextColumns; ++c)
    mem.Write16(kTextVideoSeg, static_cast<uint16_t>(kRowBytes * (kTextRows - 1) + 2 * c), kBlankCell);
}

void VideoBios::Teletype(uint8_t ch) {
  uint8_t col = 0, row = 0;
  GetCursor(&col, &row);
  switch (ch) {
    case 0x07:  // bell
      return;
    case 0x08:
      // Backspace stops at the left edge and erases nothing.
      if (col > 0) --col;
      break;
    case 0x0D:
      col = 0;
      break;
    case 0x0A:
      ++row;
      break;
    default:
      // Only the character byte is written, so the cell keeps its colours. Row 1, column 2 is at 2
      // * (80 + 2) = 164.
      machine_.memory().Write8(kTextVideoSeg, static_cast<uint16_t>(2 * (row * kTextColumns + col)), ch);
      if (++col >= kTextColumns) {
        col = 0;
        ++row;
      }
      break;
  }
  // Scrolling happens at once, not at the next character: writing in the bottom right corner moves
  // the text up and leaves the cursor at column 0 of row 24.
  if (row >= kTextRows) {
    ScrollUp();
    row = kTextRows - 1;
  }
  SetCursor(col, row);
}

}  // namespace pc
