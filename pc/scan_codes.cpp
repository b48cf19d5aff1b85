/*
 * Turns a key's table row into the bytes sent on press and release.
 */
#include "pc/scan_codes.h"

namespace pc {

std::vector<uint8_t> MakeCodes(Key key) {
  const detail::KeyRow* row = detail::KeyRowOf(key);
  if (row == nullptr) return {};
  return {row->make.begin(), row->make.begin() + row->length};
}

std::vector<uint8_t> BreakCodes(Key key) {
  const detail::KeyRow* row = detail::KeyRowOf(key);
  if (row == nullptr || key == Key::Pause) return {};
  std::vector<uint8_t> bytes(row->make.begin(), row->make.begin() + row->length);
  // Only the last byte takes the release bit: Up's E0 48 becomes E0 C8.
  bytes.back() = static_cast<uint8_t>(bytes.back() | kScanReleaseBit);
  return bytes;
}

}  // namespace pc
