// The VESA module: one operation per VBE BIOS service, the records those
// services fill in and the standard's constants. Every call stores the AX word
// the BIOS returns in Status; VESACallOk judges the call made just before it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/display_modes.h"
#include "pc/types.h"

#ifndef VORLENTA_SUPPORTED_VBE
#error "VORLENTA_SUPPORTED_VBE must be set per program build (0x0200 or 0x0102)"
#endif

namespace vesa {

// The lowest VBE version this build accepts.
inline constexpr uint16_t SupportedVBEVersion = VORLENTA_SUPPORTED_VBE;

// ---- status words ----
inline constexpr uint8_t VESASupported = 0x4F;  // low byte when the BIOS knows the function
inline constexpr uint8_t VESASuccesful = 0x00;
inline constexpr uint8_t VESAFailed = 0x01;
#if VORLENTA_SUPPORTED_VBE >= 0x0200
inline constexpr uint8_t VESAOutHardware = 0x02;
inline constexpr uint8_t VESAInvalidMode = 0x03;
#endif
inline constexpr uint8_t VESADPMIFailed = 0xFE;
inline constexpr uint8_t VESANotSupported = 0xFF;
inline constexpr uint16_t InternalError = 0xFE4F;

// ---- mode numbers ----
// The 256-colour modes come from the PC's table of the modes it shows.
using pc::m320x200x256;
inline constexpr uint16_t m320x200x32K = 0x10D;
inline constexpr uint16_t m320x200x64K = 0x10E;
inline constexpr uint16_t m320x200x16M = 0x10F;
using pc::m640x400x256;
using pc::m640x480x256;
inline constexpr uint16_t m640x480x32K = 0x110;
inline constexpr uint16_t m640x480x64K = 0x111;
inline constexpr uint16_t m640x480x16M = 0x112;
inline constexpr uint16_t m800x600x16 = 0x102;
using pc::m800x600x256;
inline constexpr uint16_t m800x600x32K = 0x113;
inline constexpr uint16_t m800x600x64K = 0x114;
inline constexpr uint16_t m800x600x16M = 0x115;
inline constexpr uint16_t m1024x768x16 = 0x104;
using pc::m1024x768x256;
inline constexpr uint16_t m1024x768x32K = 0x116;
inline constexpr uint16_t m1024x768x64K = 0x117;
inline constexpr uint16_t m1024x768x16M = 0x118;
inline constexpr uint16_t m1280x1024x16 = 0x106;
using pc::m1280x1024x256;
inline constexpr uint16_t m1280x1024x32K = 0x119;
inline constexpr uint16_t m1280x1024x64K = 0x11A;
inline constexpr uint16_t m1280x1024x16M = 0x11B;
using pc::m1600x1200x256;
inline constexpr uint16_t m80x60 = 0x108;
inline constexpr uint16_t m132x25 = 0x109;
inline constexpr uint16_t m132x43 = 0x10A;
inline constexpr uint16_t m132x50 = 0x10B;
inline constexpr uint16_t m132x60 = 0x10C;
inline constexpr uint16_t mAutox256 = 0x00;
inline constexpr uint16_t mAutoxText = 0x08;
inline constexpr uint16_t mAutox32K = 0x0D;
inline constexpr uint16_t mAutox64K = 0x0E;
inline constexpr uint16_t mAutox16M = 0x0F;

// ---- memory models ----
inline constexpr uint8_t mmText = 0;
inline constexpr uint8_t mmCGA = 1;
inline constexpr uint8_t mmHerc = 2;
inline constexpr uint8_t mmPlan = 3;
inline constexpr uint8_t mmPack = 4;
inline constexpr uint8_t mmNC4 = 5;
inline constexpr uint8_t mmDC = 6;
inline constexpr uint8_t mmYUV = 7;

// ---- controller capability bits ----
inline constexpr uint8_t bfDACSwitchable = 0;
inline constexpr uint8_t bfDACNonVGA = 1;
inline constexpr uint8_t bfDACProgrammable = 2;

// ---- other constants ----
inline constexpr bool ClearMem = false;
inline constexpr bool KeepMem = true;
inline constexpr uint8_t WinA = 0;
inline constexpr uint8_t WinB = 1;
inline constexpr uint8_t StandartDACPalWidth = 6;
inline constexpr uint8_t NoBanks = 1;
inline constexpr bool WithRetrace = true;
inline constexpr bool WithoutRetrace = false;
inline constexpr uint8_t vsHardvare = 0x01;
inline constexpr uint8_t vsBIOS = 0x02;
inline constexpr uint8_t vsDAC = 0x04;
inline constexpr uint8_t vsSVGA = 0x08;
inline constexpr uint8_t vsAll = 0x0F;
inline constexpr uint16_t bit0 = 0x0001, bit1 = 0x0002, bit2 = 0x0004, bit3 = 0x0008;
inline constexpr uint16_t bit4 = 0x0010, bit5 = 0x0020, bit6 = 0x0040, bit7 = 0x0080;
inline constexpr uint16_t bit8 = 0x0100, bit9 = 0x0200, bitA = 0x0400, bitB = 0x0800;
inline constexpr uint16_t bitC = 0x1000, bitD = 0x2000, bitE = 0x4000, bitF = 0x8000;

// ---- records, byte for byte as the BIOS writes them ----
#pragma pack(push, 1)

struct tVBEInfoBlock {
  char VESASignature[4];
  uint16_t VESAVersion;      // BCD: 0x0102 = 1.2
  pc::FarPtr OEMString;
  int32_t Capabilities;
  pc::FarPtr VideoModePtr;   // 16-bit mode numbers ended by 0xFFFF
  uint16_t TotalMemory;      // in 64 KiB blocks
  uint8_t Reserved[236];
};

struct tModeInfoBlock {
  uint16_t ModeAttributes;   // bit 0: supported by the hardware configuration
  uint8_t WinAAttributes;
  uint8_t WinBAttributes;
  uint16_t WinGranularity;   // KiB
  uint16_t WinSize;          // KiB
  uint16_t WinASegment;
  uint16_t WinBSegment;
  pc::FarPtr WinFuncPtr;     // 0: no direct window entry
  uint16_t BytesPerScanLine;
  uint16_t XResolution;
  uint16_t YResolution;
  uint8_t XCharSize;
  uint8_t YCharSize;
  uint8_t NumberOfPlanes;
  uint8_t BitsPerPixel;
  uint8_t NumberOfBanks;
  uint8_t MemoryModel;
  uint8_t BankSize;          // KiB
  uint8_t NumberOfImagePages;
  uint8_t Reserved1;
  uint8_t RedMaskSize;
  uint8_t RedFieldPosition;
  uint8_t GreenMaskSize;
  uint8_t GreenFieldPosition;
  uint8_t BlueMaskSize;
  uint8_t BlueFieldPosition;
  uint8_t RsvdMaskSize;
  uint8_t RsvdFieldPosition;
  uint8_t DirectColorModeInfo;
#if VORLENTA_SUPPORTED_VBE >= 0x0200
  pc::FarPtr PhysAddres;     // linear frame buffer
  pc::FarPtr OffScreenPtr;
  uint16_t OffScreenSize;    // KiB
  uint8_t Reserved[206];
#else
  uint8_t Reserved[216];
#endif
};

#if VORLENTA_SUPPORTED_VBE >= 0x0200
struct tColor {
  uint8_t R, G, B, A;
};
#endif

struct tScanLine {
  uint16_t Pixels;    // per logical line
  uint16_t Bytes;     // per logical line
  uint16_t MaxLines;  // logical lines
};

#pragma pack(pop)

using pVBEInfoBlock = tVBEInfoBlock*;
using pModeInfoBlock = tModeInfoBlock*;
#if VORLENTA_SUPPORTED_VBE >= 0x0200
using pColor = tColor*;
#endif
using pScanLine = tScanLine*;

static_assert(sizeof(tVBEInfoBlock) == 256);
static_assert(offsetof(tVBEInfoBlock, VESAVersion) == 4);
static_assert(offsetof(tVBEInfoBlock, OEMString) == 6);
static_assert(offsetof(tVBEInfoBlock, Capabilities) == 10);
static_assert(offsetof(tVBEInfoBlock, VideoModePtr) == 14);
static_assert(offsetof(tVBEInfoBlock, TotalMemory) == 18);
static_assert(offsetof(tVBEInfoBlock, Reserved) == 20);

static_assert(sizeof(tModeInfoBlock) == 256);
static_assert(offsetof(tModeInfoBlock, WinAAttributes) == 2);
static_assert(offsetof(tModeInfoBlock, WinBAttributes) == 3);
static_assert(offsetof(tModeInfoBlock, WinGranularity) == 4);
static_assert(offsetof(tModeInfoBlock, WinSize) == 6);
static_assert(offsetof(tModeInfoBlock, WinASegment) == 8);
static_assert(offsetof(tModeInfoBlock, WinBSegment) == 10);
static_assert(offsetof(tModeInfoBlock, WinFuncPtr) == 12);
static_assert(offsetof(tModeInfoBlock, BytesPerScanLine) == 16);
static_assert(offsetof(tModeInfoBlock, XResolution) == 18);
static_assert(offsetof(tModeInfoBlock, YResolution) == 20);
static_assert(offsetof(tModeInfoBlock, XCharSize) == 22);
static_assert(offsetof(tModeInfoBlock, YCharSize) == 23);
static_assert(offsetof(tModeInfoBlock, NumberOfPlanes) == 24);
static_assert(offsetof(tModeInfoBlock, BitsPerPixel) == 25);
static_assert(offsetof(tModeInfoBlock, NumberOfBanks) == 26);
static_assert(offsetof(tModeInfoBlock, MemoryModel) == 27);
static_assert(offsetof(tModeInfoBlock, BankSize) == 28);
static_assert(offsetof(tModeInfoBlock, NumberOfImagePages) == 29);
static_assert(offsetof(tModeInfoBlock, Reserved1) == 30);
static_assert(offsetof(tModeInfoBlock, RedMaskSize) == 31);
static_assert(offsetof(tModeInfoBlock, RedFieldPosition) == 32);
static_assert(offsetof(tModeInfoBlock, GreenMaskSize) == 33);
static_assert(offsetof(tModeInfoBlock, GreenFieldPosition) == 34);
static_assert(offsetof(tModeInfoBlock, BlueMaskSize) == 35);
static_assert(offsetof(tModeInfoBlock, BlueFieldPosition) == 36);
static_assert(offsetof(tModeInfoBlock, RsvdMaskSize) == 37);
static_assert(offsetof(tModeInfoBlock, RsvdFieldPosition) == 38);
static_assert(offsetof(tModeInfoBlock, DirectColorModeInfo) == 39);
#if VORLENTA_SUPPORTED_VBE >= 0x0200
static_assert(offsetof(tModeInfoBlock, PhysAddres) == 40);
static_assert(offsetof(tModeInfoBlock, OffScreenPtr) == 44);
static_assert(offsetof(tModeInfoBlock, OffScreenSize) == 48);
static_assert(offsetof(tModeInfoBlock, Reserved) == 50);
static_assert(sizeof(tColor) == 4);
#else
static_assert(offsetof(tModeInfoBlock, Reserved) == 40);
#endif
static_assert(sizeof(tScanLine) == 6);
static_assert(offsetof(tScanLine, Bytes) == 2);
static_assert(offsetof(tScanLine, MaxLines) == 4);

// ---- state ----
// The module's one variable, in a value-initialised record like every module's.
struct State {
  uint16_t Status = 0;
};
extern State state;
inline uint16_t& Status = state.Status;  // AX of the last VBE call

// ---- operations ----
// The caller owns the 256-byte blocks, which lie in the program's memory.
void GetVBEInfo(pVBEInfoBlock block);
void GetSVGAModeInfo(uint16_t mode, pModeInfoBlock block);
void SetSVGAMode(uint16_t mode, bool keep);
uint16_t GetSVGAMode();
bool VESACallOk();

// Puts Status back to its value at program start.
inline void ResetState() { state = State{}; }

}  // namespace vesa
