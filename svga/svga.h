// The SVGA graphics library: opens and closes a VESA 256-colour mode, reaches
// video memory through the 64 KiB window, draws pixels, runs and bars, keeps
// screen rectangles as sprites and programs the palette.
//
// Everything lives in module variables; the application reads SVGAResult,
// GetMaxX, GetMaxY, GetPortX and GetPortY and writes none of them.
#pragma once

#include <cstdint>
#include <string>

#include "pc/types.h"

namespace svga {

// ---- result codes ----
inline constexpr uint8_t grOk = 0x00;
inline constexpr uint8_t grVBECallFailed = 0x01;
inline constexpr uint8_t grVBENotDetected = 0x80;
inline constexpr uint8_t grOldVBEVersion = 0x81;
inline constexpr uint8_t grModeNotSupported = 0x82;
inline constexpr uint8_t grMemError = 0xD0;
inline constexpr uint8_t grDataTooLarge = 0xD1;
inline constexpr uint8_t grNilPointer = 0xD2;
inline constexpr uint8_t grFileError = 0xE0;
inline constexpr uint8_t grBadFileFormat = 0xE1;
inline constexpr uint8_t grPageNotPresent = 0xF0;
inline constexpr uint8_t grOutOfRange = 0xF1;
inline constexpr uint8_t grRangeOutOfPage = 0xF1;
inline constexpr uint8_t grInvalidParameter = 0xFF;

// ---- sprite formats ----
inline constexpr uint8_t sfNothing = 0x00;
inline constexpr uint8_t sfBitMap = 0x01;
inline constexpr uint8_t sfColorMap = 0x02;
inline constexpr uint8_t sfPoly = 0x04;
inline constexpr uint8_t sfPolyBitMap = 0x05;
inline constexpr uint8_t sfPolyColorMap = 0x06;
inline constexpr uint8_t sfTexture = 0x08;
inline constexpr uint8_t sfBitTexture = 0x09;
inline constexpr uint8_t sfColorTexture = 0x0A;
inline constexpr uint8_t sfFont = 0x10;
inline constexpr uint8_t sfBitFont = 0x15;
inline constexpr uint8_t sfColorFont = 0x16;
inline constexpr uint8_t sfTransparent = 0x20;
inline constexpr uint8_t sfBoolean = 0x40;
inline constexpr uint8_t sfInverse = 0x80;

// ---- the descriptor at the start of every sprite buffer ----
#pragma pack(push, 1)
struct tSpriteDescriptor {
  uint16_t Size;   // bytes of the whole buffer, descriptor included
  uint8_t Format;  // sf flags
  uint8_t Max;     // highest image index
  int16_t ShiftX;  // image width; negative: reaches left from the given column
  int16_t ShiftY;  // image height; negative: reaches up from the given row
  uint8_t Filler;
  uint8_t Mask;
};
#pragma pack(pop)
static_assert(sizeof(tSpriteDescriptor) == 10);
using pSpriteDescriptor = tSpriteDescriptor*;

// ---- palette records: 6-bit DAC components ----
struct tRGB {
  uint8_t Red;
  uint8_t Green;
  uint8_t Blue;
};
static_assert(sizeof(tRGB) == 3);
using tPalette = tRGB[256];
using pRGB = tRGB*;
using pPalette = tPalette*;

// ---- the module's variables ----
// All of them in one value-initialised record, so that ResetState (and so a
// test or a new run) starts from program start with one assignment. Each is
// reached by its own name below or in svga/state.h.
// Two words over the same four bytes as a 32-bit linear address.
struct tMemVector {
  uint16_t L;
  uint16_t H;
};
union tPageAddress {
  int32_t Address = 0;
  tMemVector Vector;
};

inline constexpr bool ClipOn = true;
inline constexpr bool ClipOff = false;

struct State {
  uint8_t SVGAResult = grOk;
  int16_t GetMaxX = 0, GetMaxY = 0;
  int16_t GetPortX = 0, GetPortY = 0;
  uint16_t GetPriorVideoMode = 0;
  uint16_t GetActiveVideoMode = 0;
  pc::FarPtr WinDoor = 0;
  uint16_t ActiveWin = 0;
  uint16_t VideoSegment = 0;
  uint16_t DisplayX = 0, DisplayY = 0;
  uint16_t VPLenghtX = 0;
  uint16_t VPLenghtY = 0;
  int16_t GetMaxPointX = 0, GetMaxPointY = 0;
  uint8_t GetMaxVideoPages = 0;
  uint8_t GetViewPage = 0, GetActivePage = 0;
  tPageAddress ActivePage;   // APAddress / APVector
  tPageAddress VisiblePage;  // VPAddress / VPVector
  int16_t VPMinX = 0, VPMinY = 0;
  int16_t VPMaxX = 0, VPMaxY = 0;
  int16_t VPShiftX = 0, VPShiftY = 0;
  int16_t GetPosX = 0, GetPosY = 0;
  bool VPClip = ClipOff;
};
extern State state;

// What the application reads (and never writes).
inline uint8_t& SVGAResult = state.SVGAResult;  // result of the last OpenSVGA or sprite operation
inline int16_t& GetMaxX = state.GetMaxX;        // largest column of the display
inline int16_t& GetMaxY = state.GetMaxY;        // largest row of the display
inline int16_t& GetPortX = state.GetPortX;      // largest column of the viewport
inline int16_t& GetPortY = state.GetPortY;      // largest row of the viewport

// ---- graphics mode ----
void OpenSVGA(uint16_t mode);
void CloseSVGA();
std::string SVGAErrorMsg(uint8_t code);

// ---- drawing ----
void PutPixel(int16_t x, int16_t y, uint8_t colour);
// PutPixel(x + i, y, colours[i]) for i = 0 to count - 1, in that order, with
// one window step per bank the row reaches instead of one per pixel.
void PutPixels(int16_t x, int16_t y, int16_t count, const uint8_t* colours);
uint8_t GetPixel(int16_t x, int16_t y);
// colours[i] = GetPixel(x + i, y) for i = 0 to count - 1, in that order, with
// one window step per bank the row reaches.
void GetPixels(int16_t x, int16_t y, int16_t count, uint8_t* colours);
void HLine(int16_t x, int16_t y, int16_t length, uint8_t colour);
void VLine(int16_t x, int16_t y, int16_t length, uint8_t colour);
void Bar(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t colour);
void WaitVerticalRetrace();

// ---- sprites: heap buffers held as untyped pointers ----
uint16_t SizeOfSprite(uint8_t Format, uint8_t Max, int16_t SizeX, int16_t SizeY);
void OpenSprite(uint8_t Format, uint8_t Max, int16_t SizeX, int16_t SizeY, void*& Sprite);
uint16_t GetSpriteSize(const void* Sprite);
void PutSprite(int16_t X, int16_t Y, uint8_t Index, const void* Sprite);
void GetSprite(int16_t X, int16_t Y, uint8_t Index, void* Sprite);
void CloseSprite(void*& Sprite);

// ---- palette ----
void SetColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void SetPalette(const tPalette& palette);
void GetPalette(tPalette& palette);

// Puts every module variable back to its value at program start, and the
// VESA module's beneath it.
void ResetState();

}  // namespace svga
