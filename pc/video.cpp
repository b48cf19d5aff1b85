#include "pc/video.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/memory.h"

namespace pc {

namespace {

constexpr int64_t kFrameNs = 1'000'000'000 / kRetraceHz;

constexpr uint8_t kDacStateWriting = 0x00;
constexpr uint8_t kDacStateReading = 0x03;

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SleepUntilSteady(int64_t until_ns) {
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(until_ns)));
}

int64_t NextFrameStart(int64_t now) {
  int64_t phase = now % kFrameNs;
  if (phase < 0) phase += kFrameNs;
  return now - phase + kFrameNs;
}

// ---- the palette a mode set loads ----

using Rgb = std::array<uint8_t, 3>;

constexpr Rgb kCgaColours[16] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};
constexpr uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};

// 24 hues around the colour wheel from blue through red, yellow and green,
// at one brightness (high) and saturation (low: the weakest component).
void HueWheel(uint8_t high, uint8_t low, Rgb* out) {
  auto step = [&](int k) { return static_cast<uint8_t>(low + (high - low) * k / 4); };
  for (int i = 0; i < 24; ++i) {
    int seg = i / 4, k = i % 4;
    uint8_t up = step(k), down = step(4 - k);
    switch (seg) {
      case 0: out[i] = {up, low, high}; break;     // blue to magenta
      case 1: out[i] = {high, low, down}; break;   // magenta to red
      case 2: out[i] = {high, up, low}; break;     // red to yellow
      case 3: out[i] = {down, high, low}; break;   // yellow to green
      case 4: out[i] = {low, high, up}; break;     // green to cyan
      default: out[i] = {low, down, high}; break;  // cyan to blue
    }
  }
}

}  // namespace

const DisplayMode* FindDisplayMode(uint16_t number) {
  for (const DisplayMode& m : kDisplayModes)
    if (m.number == number) return &m;
  return nullptr;
}

VideoAdapter::VideoAdapter(Machine& machine, uint32_t vram_bytes)
    : machine_(machine),
      vram_bytes_(vram_bytes),
      vram_((vram_bytes + kBankBytes - 1) / kBankBytes * kBankBytes),
      scratch_bank_(kBankBytes),
      mode_(FindDisplayMode(kModeText80x25)),
      clock_(SteadyNs),
      sleep_(SleepUntilSteady) {
  LoadDefaultPalette();
  SetWindowPosition(0);
}

// ---- ports ----

uint8_t VideoAdapter::In(uint16_t port) {
  switch (port) {
    case kDacReadIndexPort:
      return dac_reading_ ? kDacStateReading : kDacStateWriting;
    case kDacWriteIndexPort:
      return dac_write_index_;
    case kDacDataPort: {
      uint8_t v = dac_[3 * dac_read_index_ + dac_read_component_];
      if (++dac_read_component_ == 3) {
        dac_read_component_ = 0;
        ++dac_read_index_;
      }
      return v;
    }
    case kInputStatusPort:
      return InputStatus();
    default:
      return 0xFF;
  }
}

void VideoAdapter::Out(uint16_t port, uint8_t value) {
  switch (port) {
    case kDacReadIndexPort:
      dac_read_index_ = value;
      dac_read_component_ = 0;
      dac_reading_ = true;
      return;
    case kDacWriteIndexPort:
      dac_write_index_ = value;
      dac_write_component_ = 0;
      dac_reading_ = false;
      return;
    case kDacDataPort:
      dac_[3 * dac_write_index_ + dac_write_component_] = value;
      if (++dac_write_component_ == 3) {
        dac_write_component_ = 0;
        ++dac_write_index_;
      }
      Changed();
      return;
    default:
      return;
  }
}


uint8_t VideoAdapter::InputStatus() {
  // A poll moves the frame to its next edge. Going by the program's reads,
  // not by the clock, keeps the count of uses the same on every run: a
  // replayed key goes in at the very row, move or wait it went in at.
  const uint64_t use = machine_.uses();
  const bool polling = use == status_read_use_ + 1;
  status_read_use_ = use;
  if (polling) {
    in_retrace_ = !in_retrace_;
    // The next retrace begins with the host's next frame; the retrace itself
    // is over at once, as it lasts a few tens of microseconds.
    if (in_retrace_ && sleep_) {
      machine_.SetParked(true);
      sleep_(NextFrameStart(clock_()));
      machine_.SetParked(false);
    }
  }
  return in_retrace_ ? (kStatusVerticalRetrace | kStatusDisplayBlank) : 0;
}

// ---- modes and the window ----

bool VideoAdapter::Fits(const DisplayMode& m) const {
  return m.text || uint32_t{m.width} * m.height <= vram_bytes_;
}

bool VideoAdapter::SetMode(uint16_t number, bool keep_memory) {
  const DisplayMode* m = FindDisplayMode(number);
  if (m == nullptr || !Fits(*m)) return false;
  if (!keep_memory) vram_.Clear();
  mode_.store(m, std::memory_order_relaxed);
  LoadDefaultPalette();
  SetWindowPosition(0);
  Changed();
  return true;
}

bool VideoAdapter::SetWindowPosition(uint16_t position) {
  // A bank is mapped when its storage exists (kept in whole banks, so a
  // partial last bank is mapped whole); beyond that the scratch bank stands in.
  bool inside = (uint64_t{position} + 1) * kBankBytes <= vram_.size();
  machine_.memory().SetWindow(inside ? vram_.data() + uint64_t{position} * kBankBytes : scratch_bank_.data());
  window_position_ = position;
  Changed();
  return inside;
}

// ---- DAC ----

std::array<uint8_t, 3> VideoAdapter::DacEntry(uint8_t index) const {
  return {dac_[3 * index], dac_[3 * index + 1], dac_[3 * index + 2]};
}

void VideoAdapter::LoadDefaultPalette() {
  Rgb table[kDacEntries] = {};
  for (int i = 0; i < 16; ++i) table[i] = kCgaColours[i];
  for (int i = 0; i < 16; ++i) table[16 + i] = {kGreys[i], kGreys[i], kGreys[i]};
  // Three brightnesses, each at three saturations; 248 to 255 stay black.
  constexpr uint8_t kHigh[3] = {63, 28, 16};
  constexpr uint8_t kLow[3][3] = {{0, 31, 45}, {0, 14, 20}, {0, 8, 11}};
  int at = 32;
  for (int b = 0; b < 3; ++b)
    for (int s = 0; s < 3; ++s, at += 24) HueWheel(kHigh[b], kLow[b][s], &table[at]);
  for (int i = 0; i < kDacEntries; ++i)
    for (int c = 0; c < 3; ++c) dac_[3 * i + c] = table[i][c];
  Changed();
}

// ---- the host's view ----

namespace {
// How long the host waits for the program's thread to copy a frame before it
// takes the last one: longer than a frame, shorter than two.
constexpr auto kFrameServeWait = std::chrono::milliseconds(20);
}  // namespace

Frame VideoAdapter::Snapshot() const {
  // The program's own thread (a test, a digest at a wait) copies at once.
  if (Bound() == &machine_) return Counted(TakeFrame());
  std::unique_lock<std::mutex> lock(frame_mutex_);
  if (!parked_) {
    const uint64_t seen = frames_served_;
    frame_wanted_ = true;
    machine_.RequestFrame();
    frame_served_.wait_for(lock, kFrameServeWait, [&] { return frames_served_ != seen || parked_; });
    frame_wanted_ = false;
    if (frames_served_ != seen || !parked_) return Counted(last_frame_);
  }
  // Parked: the program's thread cannot run program code until it takes the lock.
  last_frame_ = TakeFrame();
  return Counted(last_frame_);
}

void VideoAdapter::ServeFrame() {
  {
    std::lock_guard<std::mutex> lock(frame_mutex_);
    if (!frame_wanted_) return;
    last_frame_ = TakeFrame();
    ++frames_served_;
    frame_wanted_ = false;
  }
  frame_served_.notify_all();
}

void VideoAdapter::SetParked(bool parked) {
  {
    std::lock_guard<std::mutex> lock(frame_mutex_);
    parked_ = parked;
  }
  frame_served_.notify_all();
}

Frame VideoAdapter::TakeFrame() const {
  Frame f;
  const DisplayMode& m = mode();
  Memory& mem = machine_.memory();
  f.text = m.text;
  f.width = m.width;
  f.height = m.height;
  std::memcpy(f.dac.data(), dac_.data(), f.dac.size());
  f.keyboard_flags = mem.Read8(kBiosDataSeg, kBdaKeyboardFlags);
  if (m.text) {
    f.cells.resize(size_t{kTextColumns} * kTextRows * 2);
    std::memcpy(f.cells.data(), mem.At(kTextVideoSeg, 0), f.cells.size());
    f.cursor_column = mem.Read8(kBiosDataSeg, kBdaCursorPos);
    f.cursor_row = mem.Read8(kBiosDataSeg, kBdaCursorPos + 1);
  } else {
    f.pixels.resize(size_t{m.width} * m.height);
    std::memcpy(f.pixels.data(), vram_.data(), f.pixels.size());
  }
  return f;
}

Frame VideoAdapter::Counted(Frame f) const {
  // Pixels written inside one window leave no event behind, so the contents
  // are compared with the last frame's as well.
  std::lock_guard<std::mutex> lock(snapshot_mutex_);
  const std::vector<uint8_t>& content = f.text ? f.cells : f.pixels;
  bool same = last_text_ == f.text && last_content_.size() == content.size() + 2 &&
              std::memcmp(last_content_.data(), content.data(), content.size()) == 0 &&
              last_content_[content.size()] == f.cursor_column &&
              last_content_[content.size() + 1] == f.cursor_row;
  if (!same) {
    ++content_generation_;
    last_content_.assign(content.begin(), content.end());
    last_content_.push_back(f.cursor_column);
    last_content_.push_back(f.cursor_row);
    last_text_ = f.text;
  }
  f.changes = events_.load(std::memory_order_relaxed) + content_generation_;
  return f;
}

void VideoAdapter::Settle(bool always) {
  if (!settle_wanted_.exchange(false, std::memory_order_acq_rel) && !always) return;
  Frame frame = Snapshot();
  std::lock_guard<std::mutex> lock(settled_mutex_);
  if (has_settled_ && frame.changes == settled_.changes) return;  // nothing new to hand over
  settled_ = std::move(frame);
  has_settled_ = true;
}

Frame VideoAdapter::Settled() const {
  settle_wanted_.store(true, std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(settled_mutex_);
    if (has_settled_) return settled_;
  }
  return Snapshot();
}

uint64_t VideoAdapter::SettledChanges() const {
  settle_wanted_.store(true, std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(settled_mutex_);
    if (has_settled_) return settled_.changes;
  }
  return Snapshot().changes;
}

}  // namespace pc
