/*
 * Turns arbitrary bytes into a short printable string. Decode alone judges UTF-8: it reports a
 * whole character's length or, on failure, a length of one byte, so a loop over it always advances
 * and resumes right after a bad byte. Culprit and Utf8CharBytes both rely on that length, and
 * nothing is kept between calls.
 */
#include "host/shared/culprit.h"

#include <cstdint>
#include <cstdio>

namespace host {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The code point of a well-formed sequence of `length` bytes, or -1: no
// overlong forms, no surrogates, nothing past U+10FFFF.
int32_t Decode(std::string_view text, size_t at, size_t* length) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
  // Read without a bounds check: callers, those of Utf8CharBytes included, must pass at <
  // text.size().
  const uint8_t lead = byte(0);
  *length = 1;
  if (lead < 0x80) return lead;
  size_t n;
  int32_t cp, min;
  if ((lead & 0xE0) == 0xC0) n = 2, cp = lead & 0x1F, min = 0x80;
  else if ((lead & 0xF0) == 0xE0) n = 3, cp = lead & 0x0F, min = 0x800;
  else if ((lead & 0xF8) == 0xF0) n = 4, cp = lead & 0x07, min = 0x10000;
  else return -1;
  if (at + n > text.size()) return -1;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  // C0 80 gives cp 0, below min 0x80, so it is refused; *length is still 1, and 80 is judged next
  // by itself.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  *length = n;
  return cp;
}

bool IsControl(int32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

size_t Utf8CharBytes(std::string_view text, size_t at) {
  size_t length;
  Decode(text, at, &length);
  return length;
}

std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  return text;
}

std::string Culprit(std::string_view text) {
  std::string out;
  size_t shown = 0;  // characters of out
  for (size_t at = 0; at < text.size();) {
    size_t length;
    const int32_t cp = Decode(text, at, &length);
    std::string piece;
    if (cp == '\\') {
      piece = "\\\\";
    } else if (cp < 0 || IsControl(cp)) {
      for (size_t i = 0; i < length; ++i) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<uint8_t>(text[at + i]));
        piece += hex;
      }
    } else {
      piece = text.substr(at, length);
    }
    // Escapes count by their bytes: U+0085 (C2 85) becomes \xC2\x85, width 8, while a two-byte
    // letter counts 1.
    const size_t width = cp >= 0 && !IsControl(cp) && cp != '\\' ? 1 : piece.size();
    at += length;
    // The last character may stand where the ellipsis would; a longer name is cut.
    if (shown + width > kCulpritMaxShown || (shown + width == kCulpritMaxShown && at < text.size())) {
      // Of 61 plain letters 59 stay, then the ellipsis; an escape that does not fit is dropped
      // whole.
      out += kEllipsis;
      return out;
    }
    out += piece;
    shown += width;
  }
  return out;
}

}  // namespace host
