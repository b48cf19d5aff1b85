// The keyboard BIOS: vector-9 handler, US layout, ring buffer, int 16h.
//
// State lives where a PC keeps it, in the BIOS data area, so a program that
// reads 0040:0017 sees what the BIOS sees:
//   0017  shift and toggle flags      0018  keys held (left Ctrl/Alt, locks, Ins)
//   001A  buffer head (next to read)  001C  buffer tail (next free)
//   001E..003D  16 key words; one stays empty, so the ring holds 15 keys
//   0071  bit 7: Ctrl-Break seen      0096  E0/E1 prefix, right Ctrl/Alt held
//
// Key words are stored as int 16h AH=00h returns them: grey keys carry
// character 00h like their keypad twins, and keys that only the enhanced
// services report (F11, F12, Ctrl+Up, Alt+Enter...) are not stored at all.
#include "pc/bios_keyboard.h"

#include <array>

#include "pc/keyboard_controller.h"
#include "pc/machine.h"
#include "pc/scan_codes.h"
#include "pc/video.h"

namespace pc {

namespace {

// int 16h functions.
constexpr uint8_t kReadKey = 0x00;
constexpr uint8_t kKeyStatus = 0x01;
constexpr uint8_t kShiftStatus = 0x02;

// Scan codes the handler treats specially.
constexpr uint8_t kScanCtrl = ScanOf(Key::LeftCtrl);  // E0: right Ctrl
constexpr uint8_t kScanLeftShift = ScanOf(Key::LeftShift);
constexpr uint8_t kScanScrollLock = ScanOf(Key::ScrollLock);  // E0 46: Break
constexpr uint8_t kScanEnter = ScanOf(Key::Enter);  // E0: keypad Enter
constexpr uint8_t kScanSlash = ScanOf(Key::Slash);  // E0: keypad slash
constexpr uint8_t kScanKeypadFirst = ScanOf(Key::Kp7);
constexpr uint8_t kScanKeypadLast = ScanOf(Key::KpPeriod);
constexpr uint8_t kScanInsert = ScanOf(Key::Kp0);  // E0: the grey Insert
constexpr uint16_t kInsertWord = 0x5200;

// The words the grey Enter and slash give (the main keyboard's, as AH=00h does).
constexpr uint16_t kGreyEnter = 0x1C0D;
constexpr uint16_t kGreyCtrlEnter = 0x1C0A;
constexpr uint16_t kGreySlash = 0x352F;

enum class Kind : uint8_t {
  None,      // no key, or one this BIOS ignores
  Plain,     // columns as they stand
  Letter,    // Caps Lock swaps normal and shift
  Keypad,    // Num Lock swaps normal (cursor) and shift (digit)
  Shift, Ctrl, Alt,
  CapsLock, NumLock, ScrollLock,
};

// One scan code of the US layout: the key word it gives alone, with Shift,
// with Ctrl and with Alt (0: nothing is stored).
struct Row {
  uint16_t normal = 0, shift = 0, ctrl = 0, alt = 0;
  Kind kind = Kind::None;
};

constexpr size_t kLayoutSize = 0x59;
constexpr std::array<Row, kLayoutSize> kLayout = {{
    /* 00 */ {},
    /* 01 Esc */ {0x011B, 0x011B, 0x011B, 0, Kind::Plain},
    /* 02 1 */ {0x0231, 0x0221, 0, 0x7800, Kind::Plain},
    /* 03 2 */ {0x0332, 0x0340, 0x0300, 0x7900, Kind::Plain},
    /* 04 3 */ {0x0433, 0x0423, 0, 0x7A00, Kind::Plain},
    /* 05 4 */ {0x0534, 0x0524, 0, 0x7B00, Kind::Plain},
    /* 06 5 */ {0x0635, 0x0625, 0, 0x7C00, Kind::Plain},
    /* 07 6 */ {0x0736, 0x075E, 0x071E, 0x7D00, Kind::Plain},
    /* 08 7 */ {0x0837, 0x0826, 0, 0x7E00, Kind::Plain},
    /* 09 8 */ {0x0938, 0x092A, 0, 0x7F00, Kind::Plain},
    /* 0A 9 */ {0x0A39, 0x0A28, 0, 0x8000, Kind::Plain},
    /* 0B 0 */ {0x0B30, 0x0B29, 0, 0x8100, Kind::Plain},
    /* 0C - */ {0x0C2D, 0x0C5F, 0x0C1F, 0x8200, Kind::Plain},
    /* 0D = */ {0x0D3D, 0x0D2B, 0, 0x8300, Kind::Plain},
    /* 0E Backspace */ {0x0E08, 0x0E08, 0x0E7F, 0, Kind::Plain},
    /* 0F Tab */ {0x0F09, 0x0F00, 0, 0, Kind::Plain},
    /* 10 q */ {0x1071, 0x1051, 0x1011, 0x1000, Kind::Letter},
    /* 11 w */ {0x1177, 0x1157, 0x1117, 0x1100, Kind::Letter},
    /* 12 e */ {0x1265, 0x1245, 0x1205, 0x1200, Kind::Letter},
    /* 13 r */ {0x1372, 0x1352, 0x1312, 0x1300, Kind::Letter},
    /* 14 t */ {0x1474, 0x1454, 0x1414, 0x1400, Kind::Letter},
    /* 15 y */ {0x1579, 0x1559, 0x1519, 0x1500, Kind::Letter},
    /* 16 u */ {0x1675, 0x1655, 0x1615, 0x1600, Kind::Letter},
    /* 17 i */ {0x1769, 0x1749, 0x1709, 0x1700, Kind::Letter},
    /* 18 o */ {0x186F, 0x184F, 0x180F, 0x1800, Kind::Letter},
    /* 19 p */ {0x1970, 0x1950, 0x1910, 0x1900, Kind::Letter},
    /* 1A [ */ {0x1A5B, 0x1A7B, 0x1A1B, 0, Kind::Plain},
    /* 1B ] */ {0x1B5D, 0x1B7D, 0x1B1D, 0, Kind::Plain},
    /* 1C Enter */ {0x1C0D, 0x1C0D, 0x1C0A, 0, Kind::Plain},
    /* 1D Ctrl */ {0, 0, 0, 0, Kind::Ctrl},
    /* 1E a */ {0x1E61, 0x1E41, 0x1E01, 0x1E00, Kind::Letter},
    /* 1F s */ {0x1F73, 0x1F53, 0x1F13, 0x1F00, Kind::Letter},
    /* 20 d */ {0x2064, 0x2044, 0x2004, 0x2000, Kind::Letter},
    /* 21 f */ {0x2166, 0x2146, 0x2106, 0x2100, Kind::Letter},
    /* 22 g */ {0x2267, 0x2247, 0x2207, 0x2200, Kind::Letter},
    /* 23 h */ {0x2368, 0x2348, 0x2308, 0x2300, Kind::Letter},
    /* 24 j */ {0x246A, 0x244A, 0x240A, 0x2400, Kind::Letter},
    /* 25 k */ {0x256B, 0x254B, 0x250B, 0x2500, Kind::Letter},
    /* 26 l */ {0x266C, 0x264C, 0x260C, 0x2600, Kind::Letter},
    /* 27 ; */ {0x273B, 0x273A, 0, 0, Kind::Plain},
    /* 28 ' */ {0x2827, 0x2822, 0, 0, Kind::Plain},
    /* 29 ` */ {0x2960, 0x297E, 0, 0, Kind::Plain},
    /* 2A LShift */ {0, 0, 0, 0, Kind::Shift},
    /* 2B \ */ {0x2B5C, 0x2B7C, 0x2B1C, 0, Kind::Plain},
    /* 2C z */ {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00, Kind::Letter},
    /* 2D x */ {0x2D78, 0x2D58, 0x2D18, 0x2D00, Kind::Letter},
    /* 2E c */ {0x2E63, 0x2E43, 0x2E03, 0x2E00, Kind::Letter},
    /* 2F v */ {0x2F76, 0x2F56, 0x2F16, 0x2F00, Kind::Letter},
    /* 30 b */ {0x3062, 0x3042, 0x3002, 0x3000, Kind::Letter},
    /* 31 n */ {0x316E, 0x314E, 0x310E, 0x3100, Kind::Letter},
    /* 32 m */ {0x326D, 0x324D, 0x320D, 0x3200, Kind::Letter},
    /* 33 , */ {0x332C, 0x333C, 0, 0, Kind::Plain},
    /* 34 . */ {0x342E, 0x343E, 0, 0, Kind::Plain},
    /* 35 / */ {0x352F, 0x353F, 0, 0, Kind::Plain},
    /* 36 RShift */ {0, 0, 0, 0, Kind::Shift},
    /* 37 keypad * */ {0x372A, 0x372A, 0, 0, Kind::Plain},
    /* 38 Alt */ {0, 0, 0, 0, Kind::Alt},
    /* 39 Space */ {0x3920, 0x3920, 0x3920, 0x3920, Kind::Plain},
    /* 3A CapsLock */ {0, 0, 0, 0, Kind::CapsLock},
    /* 3B F1 */ {0x3B00, 0x5400, 0x5E00, 0x6800, Kind::Plain},
    /* 3C F2 */ {0x3C00, 0x5500, 0x5F00, 0x6900, Kind::Plain},
    /* 3D F3 */ {0x3D00, 0x5600, 0x6000, 0x6A00, Kind::Plain},
    /* 3E F4 */ {0x3E00, 0x5700, 0x6100, 0x6B00, Kind::Plain},
    /* 3F F5 */ {0x3F00, 0x5800, 0x6200, 0x6C00, Kind::Plain},
    /* 40 F6 */ {0x4000, 0x5900, 0x6300, 0x6D00, Kind::Plain},
    /* 41 F7 */ {0x4100, 0x5A00, 0x6400, 0x6E00, Kind::Plain},
    /* 42 F8 */ {0x4200, 0x5B00, 0x6500, 0x6F00, Kind::Plain},
    /* 43 F9 */ {0x4300, 0x5C00, 0x6600, 0x7000, Kind::Plain},
    /* 44 F10 */ {0x4400, 0x5D00, 0x6700, 0x7100, Kind::Plain},
    /* 45 NumLock */ {0, 0, 0, 0, Kind::NumLock},
    /* 46 ScrollLock */ {0, 0, 0, 0, Kind::ScrollLock},
    /* 47 keypad 7 */ {0x4700, 0x4737, 0x7700, 0, Kind::Keypad},
    /* 48 keypad 8 */ {0x4800, 0x4838, 0, 0, Kind::Keypad},
    /* 49 keypad 9 */ {0x4900, 0x4939, 0x8400, 0, Kind::Keypad},
    /* 4A keypad - */ {0x4A2D, 0x4A2D, 0, 0, Kind::Plain},
    /* 4B keypad 4 */ {0x4B00, 0x4B34, 0x7300, 0, Kind::Keypad},
    /* 4C keypad 5 */ {0, 0x4C35, 0, 0, Kind::Keypad},
    /* 4D keypad 6 */ {0x4D00, 0x4D36, 0x7400, 0, Kind::Keypad},
    /* 4E keypad + */ {0x4E2B, 0x4E2B, 0, 0, Kind::Plain},
    /* 4F keypad 1 */ {0x4F00, 0x4F31, 0x7500, 0, Kind::Keypad},
    /* 50 keypad 2 */ {0x5000, 0x5032, 0, 0, Kind::Keypad},
    /* 51 keypad 3 */ {0x5100, 0x5133, 0x7600, 0, Kind::Keypad},
    /* 52 keypad 0 */ {0x5200, 0x5230, 0, 0, Kind::Keypad},
    /* 53 keypad . */ {0x5300, 0x532E, 0, 0, Kind::Keypad},
    /* 54 SysReq */ {},
    /* 55 */ {},
    /* 56 */ {},
    /* 57 F11 */ {},
    /* 58 F12 */ {},
}};

// Rows are placed by position: a slip would shift every key after it.
static_assert(kLayout[ScanOf(Key::A)].normal == 0x1E61 && kLayout[ScanOf(Key::Space)].normal == 0x3920 &&
              kLayout[ScanOf(Key::KpPeriod)].shift == 0x532E && kLayout[ScanOf(Key::F10)].normal == 0x4400);

constexpr const Row& RowOf(uint8_t scan) {
  return scan < kLayoutSize ? kLayout[scan] : kLayout[0];
}

uint16_t NextSlot(uint16_t off) {
  off = static_cast<uint16_t>(off + 2);
  return off >= kBdaKeyBufferEnd ? kBdaKeyBufferStart : off;
}

}  // namespace

BiosKeyboard::BiosKeyboard(Machine& machine) : machine_(machine) {
  Memory& mem = machine_.memory();
  mem.Write16(kBiosDataSeg, kBdaKeyBufferHead, kBdaKeyBufferStart);
  mem.Write16(kBiosDataSeg, kBdaKeyBufferTail, kBdaKeyBufferStart);
  mem.Write8(kBiosDataSeg, kBdaKeyboardFlags, 0);
  mem.Write8(kBiosDataSeg, kBdaKeyboardFlags2, 0);
  mem.Write8(kBiosDataSeg, kBdaKeyboardFlags3, kEnhancedKeyboard);
}

uint8_t BiosKeyboard::Bda(uint16_t off) { return machine_.memory().Read8(kBiosDataSeg, off); }
void BiosKeyboard::SetBda(uint16_t off, uint8_t value) { machine_.memory().Write8(kBiosDataSeg, off, value); }

// ---- the vector-9 handler ----

void BiosKeyboard::Irq(Regs&) {
  uint8_t code = machine_.In(kKeyboardDataPort);
  HandleByte(code);
  machine_.Out(kPicCommandPort, kPicEndOfInterrupt);
}

void BiosKeyboard::HandleByte(uint8_t code) {
  uint8_t prefix = Bda(kBdaKeyboardFlags3);
  if (code == kScanPrefixE0) {
    SetBda(kBdaKeyboardFlags3, static_cast<uint8_t>(prefix | kLastWasE0));
    return;
  }
  if (code == kScanPrefixE1) {
    SetBda(kBdaKeyboardFlags3, static_cast<uint8_t>(prefix | kLastWasE1));
    return;
  }
  SetBda(kBdaKeyboardFlags3, static_cast<uint8_t>(prefix & ~(kLastWasE0 | kLastWasE1)));

  uint8_t scan = code & static_cast<uint8_t>(~kScanReleaseBit);
  bool release = (code & kScanReleaseBit) != 0;
  bool extended = (prefix & kLastWasE0) != 0;
  if (prefix & kLastWasE1) {
    // Pause sends E1 1D 45 E1 9D C5: after E1 neither the 1D (Ctrl) nor the
    // 45 (Num Lock) means its key. Both are swallowed; this BIOS does not pause.
    if (scan == kScanCtrl) SetBda(kBdaKeyboardFlags3, static_cast<uint8_t>(Bda(kBdaKeyboardFlags3) | kLastWasE1));
    return;
  }
  if (HandleModifier(scan, release, extended)) return;
  if (release) return;

  if (scan == kScanScrollLock && (Bda(kBdaKeyboardFlags) & kFlagCtrl)) {
    CtrlBreak();
    return;
  }
  Translate(scan, extended);
}

// Shift, Ctrl, Alt and the locks; true when the byte was one of them.
bool BiosKeyboard::HandleModifier(uint8_t scan, bool release, bool extended) {
  const Kind kind = RowOf(scan).kind;
  uint8_t flags = Bda(kBdaKeyboardFlags);
  uint8_t held = Bda(kBdaKeyboardFlags2);
  uint8_t held3 = Bda(kBdaKeyboardFlags3);

  auto set = [](uint8_t& byte, uint8_t bit, bool on) {
    byte = static_cast<uint8_t>(on ? (byte | bit) : (byte & ~bit));
  };
  // A lock toggles on its first make only; typematic repeats find it held.
  auto toggle = [&](uint8_t held_bit, uint8_t flag_bit) {
    if (release) {
      set(held, held_bit, false);
    } else if (!(held & held_bit)) {
      set(held, held_bit, true);
      flags ^= flag_bit;
    }
  };

  switch (kind) {
    case Kind::Shift:
      // E0 2A / E0 36 are the keyboard's fake shifts around grey keys.
      if (extended) return true;
      set(flags, scan == kScanLeftShift ? kFlagLeftShift : kFlagRightShift, !release);
      break;
    case Kind::Ctrl:
      if (extended) set(held3, kHeldRightCtrl, !release);
      else set(held, kHeldLeftCtrl, !release);
      set(flags, kFlagCtrl, (held & kHeldLeftCtrl) || (held3 & kHeldRightCtrl));
      break;
    case Kind::Alt:
      if (extended) set(held3, kHeldRightAlt, !release);
      else set(held, kHeldLeftAlt, !release);
      set(flags, kFlagAlt, (held & kHeldLeftAlt) || (held3 & kHeldRightAlt));
      break;
    case Kind::CapsLock:
      toggle(kHeldCapsLock, kFlagCapsLock);
      break;
    case Kind::NumLock:
      toggle(kHeldNumLock, kFlagNumLock);
      break;
    case Kind::ScrollLock:
      // With Ctrl it is Break, not a lock (handled by the caller).
      if (extended || (flags & kFlagCtrl)) return false;
      toggle(kHeldScrollLock, kFlagScrollLock);
      break;
    default:
      // The Insert key's held bit, so its toggle ignores repeats too.
      if (scan == kScanInsert && release) SetBda(kBdaKeyboardFlags2, static_cast<uint8_t>(held & ~kHeldInsert));
      return false;
  }
  SetBda(kBdaKeyboardFlags, flags);
  SetBda(kBdaKeyboardFlags2, held);
  SetBda(kBdaKeyboardFlags3, held3);
  return true;
}

void BiosKeyboard::Translate(uint8_t scan, bool extended) {
  const Row& row = RowOf(scan);
  const uint8_t flags = Bda(kBdaKeyboardFlags);
  const bool alt = flags & kFlagAlt;
  const bool ctrl = flags & kFlagCtrl;
  const bool shift = flags & (kFlagLeftShift | kFlagRightShift);

  uint16_t word = 0;
  if (extended) {
    // Grey keys: the cursor keys whatever Shift and Num Lock say.
    if (scan >= kScanKeypadFirst && scan <= kScanKeypadLast && row.kind == Kind::Keypad) {
      word = alt ? 0 : ctrl ? row.ctrl : row.normal;
    } else if (scan == kScanEnter) {
      word = alt ? 0 : ctrl ? kGreyCtrlEnter : kGreyEnter;
    } else if (scan == kScanSlash) {
      word = (alt || ctrl) ? 0 : kGreySlash;
    }
  } else if (row.kind == Kind::Plain || row.kind == Kind::Letter || row.kind == Kind::Keypad) {
    if (alt) {
      word = row.alt;  // Alt with keypad digits would build a character; not modelled
    } else if (ctrl) {
      word = row.ctrl;
    } else {
      bool upper = shift;
      if (row.kind == Kind::Letter && (flags & kFlagCapsLock)) upper = !upper;
      if (row.kind == Kind::Keypad && (flags & kFlagNumLock)) upper = !upper;
      word = upper ? row.shift : row.normal;
    }
  }

  // Insert flips its mode once per press; a repeat only goes to the buffer.
  const uint8_t held = Bda(kBdaKeyboardFlags2);
  if (word == kInsertWord && !(held & kHeldInsert)) {
    SetBda(kBdaKeyboardFlags2, static_cast<uint8_t>(held | kHeldInsert));
    SetBda(kBdaKeyboardFlags, static_cast<uint8_t>(flags ^ kFlagInsert));
  }
  // A full buffer drops the key, as a PC beeps.
  if (word != 0 && PushKeyWord(word) && machine_.host() != nullptr) machine_.host()->OnKeyStored();
}

void BiosKeyboard::CtrlBreak() {
  ClearBuffer();
  PushKeyWord(0x0000);
  SetBda(kBdaBreakFlag, static_cast<uint8_t>(Bda(kBdaBreakFlag) | kBreakSeen));
  // Acknowledge first: the program's break handler may never come back here.
  machine_.Out(kPicCommandPort, kPicEndOfInterrupt);
  Regs regs;
  machine_.Interrupt(kCtrlBreakVector, regs);
}

// ---- int 16h ----

void BiosKeyboard::Service(Regs& regs) {
  switch (regs.ah()) {
    case kReadKey:
      regs.ax = ReadKey();
      return;
    case kKeyStatus: {
      uint16_t word = 0;
      bool available = KeyAvailable(&word);
      regs.set_zero(!available);
      if (available) regs.ax = word;
      return;
    }
    case kShiftStatus:
      regs.set_al(ShiftFlags());
      return;
    default:
      return;  // functions this BIOS lacks leave the registers as they were
  }
}

bool BiosKeyboard::KeyAvailable(uint16_t* word) {
  // A program that looks for a key has finished changing the screen for now.
  machine_.video().Settle();
  Memory& mem = machine_.memory();
  uint16_t head = mem.Read16(kBiosDataSeg, kBdaKeyBufferHead);
  if (head != mem.Read16(kBiosDataSeg, kBdaKeyBufferTail)) {
    *word = mem.Read16(kBiosDataSeg, head);
    last_empty_status_use_ = ~uint64_t{0};
    return true;
  }
  // Two empty looks in a row with nothing else done between: a polling loop.
  // Bytes still in the controller are keys on their way, not a wait.
  const uint64_t now = machine_.uses();
  const bool polling = last_empty_status_use_ != ~uint64_t{0} && now - last_empty_status_use_ <= 1;
  if (polling && !machine_.kbc().HasPending()) machine_.ProgramWaits();
  last_empty_status_use_ = machine_.uses();
  return false;
}

uint16_t BiosKeyboard::ReadKey() {
  last_empty_status_use_ = ~uint64_t{0};
  uint16_t word = 0;
  if (PopKeyWord(&word)) return Taken(word);
  // Wait as a BIOS does, with interrupts on so IRQ 1 can fill the buffer.
  const bool saved_if = machine_.InterruptsEnabled();
  machine_.Sti();
  while (!PopKeyWord(&word)) {
    if (!machine_.kbc().HasPending()) machine_.ProgramWaits();
    machine_.Touch();
  }
  if (!saved_if) machine_.Cli();
  return Taken(word);
}

uint16_t BiosKeyboard::Taken(uint16_t word) {
  if (machine_.host() != nullptr) machine_.host()->OnKeyTaken(ShiftFlags());
  return word;
}

uint8_t BiosKeyboard::ShiftFlags() { return Bda(kBdaKeyboardFlags); }

// ---- the ring buffer ----

bool BiosKeyboard::PushKeyWord(uint16_t word) {
  Memory& mem = machine_.memory();
  uint16_t tail = mem.Read16(kBiosDataSeg, kBdaKeyBufferTail);
  uint16_t next = NextSlot(tail);
  if (next == mem.Read16(kBiosDataSeg, kBdaKeyBufferHead)) return false;
  mem.Write16(kBiosDataSeg, tail, word);
  mem.Write16(kBiosDataSeg, kBdaKeyBufferTail, next);
  return true;
}

bool BiosKeyboard::PopKeyWord(uint16_t* word) {
  Memory& mem = machine_.memory();
  uint16_t head = mem.Read16(kBiosDataSeg, kBdaKeyBufferHead);
  if (head == mem.Read16(kBiosDataSeg, kBdaKeyBufferTail)) return false;
  *word = mem.Read16(kBiosDataSeg, head);
  mem.Write16(kBiosDataSeg, kBdaKeyBufferHead, NextSlot(head));
  return true;
}

int BiosKeyboard::BufferedKeys() {
  Memory& mem = machine_.memory();
  int head = mem.Read16(kBiosDataSeg, kBdaKeyBufferHead);
  int tail = mem.Read16(kBiosDataSeg, kBdaKeyBufferTail);
  int bytes = tail - head;
  if (bytes < 0) bytes += kBdaKeyBufferEnd - kBdaKeyBufferStart;
  return bytes / 2;
}

void BiosKeyboard::ClearBuffer() {
  Memory& mem = machine_.memory();
  mem.Write16(kBiosDataSeg, kBdaKeyBufferHead, kBdaKeyBufferStart);
  mem.Write16(kBiosDataSeg, kBdaKeyBufferTail, kBdaKeyBufferStart);
}

}  // namespace pc
