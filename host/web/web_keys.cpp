#include "host/web/web_keys.h"

namespace host::web {

namespace {
constexpr int kPauseSequenceRest = 5;  // E1 1D 45 E1 9D C5: the bytes after the first
}

void HeldKeys::Note(const std::vector<uint8_t>& bytes) {
  for (uint8_t byte : bytes) {
    if (sequence_left_ > 0) {
      --sequence_left_;
      continue;
    }
    if (byte == pc::kScanPrefixE1) {
      sequence_left_ = kPauseSequenceRest;
      extended_ = false;
      continue;
    }
    if (byte == pc::kScanPrefixE0) {
      extended_ = true;
      continue;
    }
    bool release = (byte & pc::kScanReleaseBit) != 0;
    pc::Key key = pc::KeyOfScan(extended_, static_cast<uint8_t>(byte & ~pc::kScanReleaseBit));
    extended_ = false;
    if (key == pc::Key::None) continue;
    held_.set(static_cast<size_t>(key), !release);
  }
}

std::vector<uint8_t> HeldKeys::ReleaseAll() {
  std::vector<uint8_t> out;
  for (size_t k = 0; k < kKeyCount; ++k) {
    if (!held_[k]) continue;
    std::vector<uint8_t> codes = pc::BreakCodes(static_cast<pc::Key>(k));
    out.insert(out.end(), codes.begin(), codes.end());
  }
  held_.reset();
  return out;
}

}  // namespace host::web
