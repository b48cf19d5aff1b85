// The WebAssembly build's PNG writer: it has neither libpng nor zlib, and a
// key script's shot: in the page is rare and small, so the pixels go in
// deflate's stored blocks, uncompressed, in a file any PNG reader takes.
#include <array>
#include <cstdint>
#include <string>

#include "host/shared/png.h"
#include "host/shared/whole_file.h"

namespace host {

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

uint32_t Crc(const std::string& bytes, size_t from) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = from; i < bytes.size(); ++i) c = kCrcTable[(c ^ static_cast<uint8_t>(bytes[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void Big32(std::string* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((v >> shift) & 0xFF));
}

void Chunk(std::string* out, const char* type, const std::string& data) {
  Big32(out, static_cast<uint32_t>(data.size()));
  const size_t from = out->size();
  *out += type;
  *out += data;
  Big32(out, Crc(*out, from));
}

// zlib's stream of stored blocks, with its Adler-32.
std::string StoredZlib(const std::string& raw) {
  constexpr size_t kBlock = 65535;
  std::string out = "\x78\x01";
  size_t at = 0;
  do {
    const size_t n = std::min(kBlock, raw.size() - at);
    out.push_back(at + n == raw.size() ? 1 : 0);
    out.push_back(static_cast<char>(n & 0xFF));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(~n & 0xFF));
    out.push_back(static_cast<char>((~n >> 8) & 0xFF));
    out.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (char c : raw) {
    a = (a + static_cast<uint8_t>(c)) % 65521;
    b = (b + a) % 65521;
  }
  Big32(&out, (b << 16) | a);
  return out;
}

}  // namespace

bool WritePng(const std::string& path, const RgbImage& image, std::string* error, bool replace) {
  if (!PngWritable(path, image, error)) return false;
  std::string header;
  Big32(&header, static_cast<uint32_t>(image.width));
  Big32(&header, static_cast<uint32_t>(image.height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  std::string raw;
  const size_t row = static_cast<size_t>(image.width) * 3;
  raw.reserve((row + 1) * image.height);
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);  // no filter
    raw.append(reinterpret_cast<const char*>(&image.rgb[y * row]), row);
  }
  std::string bytes = "\x89PNG\r\n\x1a\n";
  Chunk(&bytes, "IHDR", header);
  Chunk(&bytes, "IDAT", StoredZlib(raw));
  Chunk(&bytes, "IEND", "");
  return WriteWholeFile(path, bytes, replace, error);
}

}  // namespace host
