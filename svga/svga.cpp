// Placeholder until the graphics library lands.
#include "svga/svga.h"

namespace svga {
uint8_t SVGAResult = 0;
int16_t GetMaxX = 0, GetMaxY = 0, GetPortX = 0, GetPortY = 0;
// The limits are the highest valid coordinates, so 639 and 479 describe a display of 640 by 480
// pixels. The viewport gets the same limits and so covers the whole display, whatever mode number
// is passed.
void OpenSVGA(uint16_t) { SVGAResult = grOk; GetMaxX = GetPortX = 639; GetMaxY = GetPortY = 479; }
void CloseSVGA() {}
std::string SVGAErrorMsg(uint8_t) { return {}; }
void PutPixel(int16_t, int16_t, uint8_t) {}
uint8_t GetPixel(int16_t, int16_t) { return 0; }
void HLine(int16_t, int16_t, int16_t, uint8_t) {}
void VLine(int16_t, int16_t, int16_t, uint8_t) {}
void Bar(int16_t, int16_t, int16_t, int16_t, uint8_t) {}
void WaitVerticalRetrace() {}
// A size of 0 matches what svga/sprite.cpp returns for a buffer that is too large, but SVGAResult
// is left as it was.
uint16_t SizeOfSprite(uint8_t, uint8_t, int16_t, int16_t) { return 0; }
void OpenSprite(uint8_t, uint8_t, int16_t, int16_t, void*&) {}
uint16_t GetSpriteSize(const void*) { return 0; }
void PutSprite(int16_t, int16_t, uint8_t, const void*) {}
void GetSprite(int16_t, int16_t, uint8_t, void*) {}
void CloseSprite(void*&) {}
void SetColor(uint8_t, uint8_t, uint8_t, uint8_t) {}
void SetPalette(const tPalette&) {}
void GetPalette(tPalette&) {}
void ResetState() {}
}  // namespace svga
