// PSF fonts: version 1 (magic 36 04, a mode byte, the glyph height; 256 glyphs,
// 512 when mode bit 0 is set, eight pixels wide) and version 2 (magic
// 72 B5 4A 86, a header of little-endian words giving the glyph count, size,
// height and width). A Unicode table after the glyphs is not needed here.
#include "host/shared/font.h"

#if !VORLENTA_NO_ZLIB
#include <zlib.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace host {

namespace {

constexpr uint8_t kPsf1Magic[] = {0x36, 0x04};
constexpr uint8_t kPsf2Magic[] = {0x72, 0xB5, 0x4A, 0x86};
constexpr size_t kPsf1HeaderBytes = 4;
constexpr size_t kPsf2HeaderBytes = 32;
// Both versions of ReadWhole allocate this much and read once, so a longer file is cut here
// without an error; LoadFont checks only that the glyphs it needs are inside.
constexpr size_t kMaxFontBytes = 1 << 20;

// Little-endian: 00 01 00 00 gives 256. The top byte is widened before its shift, since as an int
// a byte of 80h or more would reach the sign bit. The caller makes sure that at + 3 lies inside b.
uint32_t Word32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

#if VORLENTA_NO_ZLIB
// The web build has no zlib: its page unpacks the font when it is built.
bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot read the console font " + path + " (" + std::strerror(errno) + ")";
    return false;
  }
  std::vector<uint8_t> buffer(kMaxFontBytes);
  size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    *error = "cannot read the console font " + path;
    return false;
  }
  buffer.resize(got);
  *bytes = std::move(buffer);
  return true;
}
#else
bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  // gzopen can fail for lack of memory without setting errno; clearing it first keeps a stale
  // error out of the message below.
  errno = 0;
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot read the console font " + path + " (" +
             (errno != 0 ? std::strerror(errno) : "out of memory") +
             "); it comes with the package console-data";
    return false;
  }
  std::vector<uint8_t> buffer(kMaxFontBytes);
  // gzread passes a file without a gzip header through unchanged, so a plain PSF loads here too.
  int got = gzread(file, buffer.data(), static_cast<unsigned>(buffer.size()));
  int errnum = 0;
  const char* why = gzerror(file, &errnum);
  gzclose(file);
  if (got < 0 || errnum < 0) {
    *error = "cannot read the console font " + path + " (" + why + ")";
    return false;
  }
  buffer.resize(static_cast<size_t>(got));
  *bytes = std::move(buffer);
  return true;
}
#endif

}  // namespace

std::optional<Font> LoadFont(const std::string& path, std::string* error) {
  std::vector<uint8_t> b;
  if (!ReadWhole(path, &b, error)) return std::nullopt;
  const std::string bad = "the console font " + path + " is not an 8 x 16 PSF font of 256 glyphs";

  size_t glyph_start = 0, glyph_count = 0, glyph_bytes = 0, height = 0, width = 0;
  if (b.size() >= kPsf1HeaderBytes && b[0] == kPsf1Magic[0] && b[1] == kPsf1Magic[1]) {
    constexpr uint8_t kMode512 = 0x01;
    glyph_start = kPsf1HeaderBytes;
    glyph_count = (b[2] & kMode512) ? 512 : 256;
    height = glyph_bytes = b[3];
    width = 8;
  } else if (b.size() >= kPsf2HeaderBytes && std::memcmp(b.data(), kPsf2Magic, 4) == 0) {
    glyph_start = Word32(b, 8);
    glyph_count = Word32(b, 16);
    glyph_bytes = Word32(b, 20);
    height = Word32(b, 24);
    width = Word32(b, 28);
  } else {
    *error = bad;
    return std::nullopt;
  }
  // The subtraction cannot wrap because glyph_start is compared with the size first. A version 1
  // file needs 4 + 256 x 16 = 4100 bytes; of a font with 512 glyphs, only the first 256 are used.
  if (width != Font::kWidth || height != Font::kHeight || glyph_bytes != Font::kHeight ||
      glyph_count < Font::kGlyphs || glyph_start > b.size() ||
      b.size() - glyph_start < Font::kGlyphs * glyph_bytes) {
    *error = bad;
    return std::nullopt;
  }
  Font font;
  std::memcpy(font.rows.data(), b.data() + glyph_start, font.rows.size());
  return font;
}

// call_once makes threads that arrive together wait for a single load. A failure is kept as well,
// so a font installed later is not seen until the program restarts. The pointer is to static
// storage, which the caller must not free; error may be null here, unlike in LoadFont.
const Font* ConsoleFont(std::string* error) {
  static std::once_flag once;
  static std::optional<Font> font;
  static std::string failure;
  std::call_once(once, [] { font = LoadFont(kConsoleFontPath, &failure); });
  if (!font && error != nullptr) *error = failure;
  return font ? &*font : nullptr;
}

}  // namespace host
