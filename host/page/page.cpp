#include "host/page/page.h"

#include <emscripten/emscripten.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "host/shared/font.h"
#include "host/shared/screen_image.h"
#include "host/web/web_frames.h"
#include "host/web/web_keys.h"
#include "pc/scan_codes.h"

// Why a worker and a blocking wait, not Asyncify: the program waits for keys
// and polls ports deep inside its own loops, as a DOS program does. On a
// worker of its own (main proxied to a pthread) it may block on Atomics.wait
// for as long as it likes while the page's thread stays free, and the code
// runs as written; Asyncify would have to unwind every one of those loops,
// the render kernels among them, at a cost in size and speed. The price is
// that the page must be cross-origin isolated for SharedArrayBuffer.

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kFrameInterval = std::chrono::microseconds(1'000'000 / 70);
// A modifier held back for a key not yet taken goes up after this at the
// latest, so that keys typed while the program works still arrive.
constexpr auto kLongestHold = std::chrono::milliseconds(250);
// The files the page offers as downloads once the program has written them.
constexpr const char* kOfferedFiles[] = {"MandData.txt"};

class PageFrontEnd;
std::mutex g_page_mutex;
PageFrontEnd* g_page = nullptr;  // the one the page's input goes to

// Pictures handed to the page's thread that it has not taken yet: the
// screen is looked at again only once it has, so a busy page gets the
// latest picture instead of a queue of old ones.
std::atomic<int> g_pictures_on_their_way{0};
constexpr int kMostPicturesOnTheirWay = 2;

// Hands `bytes` to the page's thread; it frees them once it has its copy.
void PostToPage(const std::string& bytes, bool binary) {
  auto* copy = static_cast<char*>(std::malloc(bytes.size() + 1));
  if (copy == nullptr) return;
  std::memcpy(copy, bytes.data(), bytes.size());
  if (binary) g_pictures_on_their_way.fetch_add(1);
  copy[bytes.size()] = 0;
  // The slice is taken on the page's thread: HEAPU8 there follows memory growth.
  MAIN_THREAD_ASYNC_EM_ASM(
      {
        const bytes = HEAPU8.slice($1, $1 + $2);
        _free($1);
        if ($0) _vorlenta_page_taken();
        if (Module['onPcMessage']) Module['onPcMessage']($0 ? bytes.buffer : UTF8ArrayToString(bytes, 0, $2));
      },
      binary ? 1 : 0, copy, static_cast<int>(bytes.size()));
}

std::string FileNote(const std::string& name, long long size) {
  return "{\"type\":\"file\",\"name\":\"" + name + "\",\"size\":" + std::to_string(size) + "}";
}

class PageFrontEnd final : public FrontEnd {
 public:
  ~PageFrontEnd() override { Close(); }

  bool Open(std::string* error) override {
    // emscripten's C library starts with a umask that takes every permission
    // away, which the files the host writes whole would be given: the usual
    // one instead, so the page can read them back.
    ::umask(022);
    font_ = ConsoleFont(error);
    if (font_ == nullptr) return false;
    std::lock_guard<std::mutex> lock(g_page_mutex);
    g_page = this;
    return true;
  }

  bool Run(const FrameSource& screen, KeySink& keys, const std::atomic<bool>& finished) override {
    screen_ = &screen;
    keys_.store(&keys);
    PostToPage("{\"type\":\"role\",\"role\":\"driver\"}", false);
    uint64_t waits_seen = 0;
    while (!finished.load() && !stopped_.load()) {
      std::deque<std::vector<uint8_t>> input;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, kFrameInterval, [&] { return !input_.empty() || stopped_.load(); });
        input.swap(input_);
      }
      for (const std::vector<uint8_t>& message : input) Input(message);
      if (pacer_.Awaiting() && Clock::now() >= hold_until_) {
        pacer_.Taken();
        PumpKeys();
      }
      const uint64_t waits = waits_.load();
      if (waits != waits_seen) {
        waits_seen = waits;
        // Waiting with nothing on its way: the program has taken the keys sent.
        if (pacer_.Awaiting() && !keys.Pending() && sends_at_wait_.load() == sends_.load()) {
          pacer_.Taken();
          PumpKeys();
        }
        OfferFiles();
      }
      Look();
    }
    // The last picture goes whatever the page has yet to take.
    g_pictures_on_their_way.store(0);
    Look();
    OfferFiles();
    return false;
  }

  void ProgramWaits() override {
    sends_at_wait_.store(sends_.load());
    waits_.fetch_add(1);
    cv_.notify_one();
  }

  void ProgramStopped(int status) override {
    status_.store(status);
    stopped_.store(true);
    cv_.notify_one();
  }

  void Close() override {
    {
      std::lock_guard<std::mutex> lock(g_page_mutex);
      if (g_page == this) g_page = nullptr;
    }
    if (closed_ || screen_ == nullptr) return;
    closed_ = true;
    PostToPage(stopped_.load() ? "{\"type\":\"ended\",\"status\":" + std::to_string(status_.load()) + "}"
                               : std::string("{\"type\":\"ended\"}"),
               false);
  }

  // A message from the page (any thread): keys or the lock lights.
  void Take(std::vector<uint8_t> message) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      input_.push_back(std::move(message));
    }
    cv_.notify_one();
  }

 private:
  void Input(const std::vector<uint8_t>& message) {
    KeySink* keys = keys_.load();
    if (keys == nullptr || message.empty()) return;
    if (message[0] == web::kKeysInput && message.size() > 1) {
      pacer_.Add(std::vector<uint8_t>(message.begin() + 1, message.end()));
      PumpKeys();
    } else if (message[0] == web::kLocksInput && message.size() == 3) {
      keys->SyncLocks(message[1] != 0, message[2] != 0);
    }
  }

  // Sends what the pacer lets go; a modifier it holds back goes up once the
  // program has taken the key, or after kLongestHold.
  void PumpKeys() {
    std::vector<uint8_t> bytes = pacer_.Next();
    if (bytes.empty()) return;
    keys_.load()->Send(bytes);
    sends_.fetch_add(1);
    if (pacer_.Awaiting()) hold_until_ = Clock::now() + kLongestHold;
  }

  // The screen, if it changed since the page last had it.
  void Look() {
    if (g_pictures_on_their_way.load() >= kMostPicturesOnTheirWay) return;
    const uint64_t changes = screen_->Changes();
    if (looked_ && changes == changes_) return;
    pc::Frame frame = screen_->Snapshot();
    looked_ = true;
    changes_ = frame.changes;
    std::vector<uint8_t> bytes = encoder_.Encode(frame, FrameToIndexed(frame, *font_));
    if (!bytes.empty()) PostToPage(std::string(bytes.begin(), bytes.end()), true);
  }

  // Tells the page of a file the program has written since it last looked.
  void OfferFiles() {
    for (size_t i = 0; i < std::size(kOfferedFiles); ++i) {
      struct stat st;
      if (::stat(kOfferedFiles[i], &st) != 0) continue;
      const long long stamp = static_cast<long long>(st.st_mtime) * 1'000'000'007LL + st.st_size;
      if (offered_[i] == stamp) continue;
      offered_[i] = stamp;
      PostToPage(FileNote(kOfferedFiles[i], static_cast<long long>(st.st_size)), false);
    }
  }

  const Font* font_ = nullptr;
  const FrameSource* screen_ = nullptr;
  std::atomic<KeySink*> keys_{nullptr};
  web::PictureEncoder encoder_;
  bool looked_ = false;
  uint64_t changes_ = 0;
  web::KeyPacer pacer_;
  Clock::time_point hold_until_{};
  std::atomic<uint64_t> sends_{0};      // keys sent so far
  std::atomic<uint64_t> sends_at_wait_{0};
  std::atomic<uint64_t> waits_{0};      // the program's waits for a key so far
  long long offered_[std::size(kOfferedFiles)] = {};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::vector<uint8_t>> input_;
  std::atomic<bool> stopped_{false};
  std::atomic<int> status_{0};
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<FrontEnd> MakePageFrontEnd(const DisplayOptions&) { return std::make_unique<PageFrontEnd>(); }

}  // namespace host

// The page's thread has taken a picture.
extern "C" EMSCRIPTEN_KEEPALIVE void vorlenta_page_taken() { host::g_pictures_on_their_way.fetch_sub(1); }

// The page's keys: a message of the web display's input protocol.
extern "C" EMSCRIPTEN_KEEPALIVE void vorlenta_page_input(const uint8_t* bytes, int size) {
  if (bytes == nullptr || size <= 0) return;
  std::lock_guard<std::mutex> lock(host::g_page_mutex);
  if (host::g_page != nullptr) host::g_page->Take(std::vector<uint8_t>(bytes, bytes + size));
}
