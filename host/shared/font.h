// The 8 x 16 code page 437 font that draws the text screen, read at run time
// from the console-data package (its licence keeps it out of this program).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace host {

#ifdef VORLENTA_CONSOLE_FONT_PATH
inline constexpr const char* kConsoleFontPath = VORLENTA_CONSOLE_FONT_PATH;
#else
inline constexpr const char* kConsoleFontPath = "/usr/share/consolefonts/default8x16.psf.gz";
#endif

struct Font {
  static constexpr int kGlyphs = 256;
  static constexpr int kWidth = 8;   // pixels; one byte per glyph row, bit 7 leftmost
  static constexpr int kHeight = 16;
  std::array<uint8_t, kGlyphs * kHeight> rows{};  // glyph g, row y at g * kHeight + y

  uint8_t Row(uint8_t glyph, int y) const { return rows[glyph * kHeight + y]; }
};

// Reads a PSF1 or PSF2 font, gzip-compressed or not. Fails, with a message that
// says what to do, when the file is missing or not an 8 x 16 font of at least
// 256 glyphs.
std::optional<Font> LoadFont(const std::string& path, std::string* error);

// The console font, read once; later calls give the same font (or the same failure).
const Font* ConsoleFont(std::string* error);

}  // namespace host
