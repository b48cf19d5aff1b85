#include "host/web/web_keys.h"

#include <utility>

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

namespace {

// The modifier's bit in KeyPacer's set; -1 for another key.
int ModifierBit(pc::Key key) {
  switch (key) {
    case pc::Key::LeftShift: return 0;
    case pc::Key::RightShift: return 1;
    case pc::Key::LeftCtrl: return 2;
    case pc::Key::RightCtrl: return 3;
    case pc::Key::LeftAlt: return 4;
    case pc::Key::RightAlt: return 5;
    default: return -1;
  }
}

}  // namespace

void KeyPacer::Add(const std::vector<uint8_t>& bytes) {
  for (uint8_t byte : bytes) {
    partial_.bytes.push_back(byte);
    if (sequence_left_ > 0) {
      if (--sequence_left_ == 0) queue_.push_back(std::exchange(partial_, {}));
      continue;
    }
    if (byte == pc::kScanPrefixE1 && partial_.bytes.size() == 1) {
      sequence_left_ = kPauseSequenceRest;
      partial_.key = pc::Key::Pause;
      continue;
    }
    if (byte == pc::kScanPrefixE0 && partial_.bytes.size() == 1) continue;
    partial_.release = (byte & pc::kScanReleaseBit) != 0;
    partial_.key = pc::KeyOfScan(partial_.bytes.size() == 2, static_cast<uint8_t>(byte & ~pc::kScanReleaseBit));
    queue_.push_back(std::exchange(partial_, {}));
  }
}

std::vector<uint8_t> KeyPacer::Next() {
  std::vector<uint8_t> out;
  while (!queue_.empty()) {
    const Stroke& stroke = queue_.front();
    const int bit = ModifierBit(stroke.key);
    if (bit >= 0 && stroke.release && awaiting_) break;
    if (bit >= 0) modifiers_.set(static_cast<size_t>(bit), !stroke.release);
    else if (!stroke.release && modifiers_.any()) awaiting_ = true;
    out.insert(out.end(), stroke.bytes.begin(), stroke.bytes.end());
    queue_.pop_front();
  }
  return out;
}

}  // namespace host::web
