// The window front-end: the PC's screen in an SDL window, the keyboard read
// as physical keys.
//
// The window's own keys, which the PC never sees (the program uses neither):
//   F11          full screen on and off
//   F12, PrtSc   a PNG of the screen into the current folder, vorlenta-001.png
//                and up, never over an existing file
// Closing the window switches the PC off: Run returns true and the host ends
// the process (with status 0); the program's thread is told nothing.
#include "host/window/window.h"

#ifdef VORLENTA_HAVE_SDL2

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/shared/font.h"
#include "host/script/options.h"
#include "host/shared/png.h"
#include "host/shared/screen_image.h"
#include "host/window/window_keymap.h"
#include "host/window/window_picture.h"
#include "pc/video.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// No more frames than the adapter's refresh gives.
constexpr auto kFrameInterval = std::chrono::microseconds(1'000'000 / pc::kRetraceHz);
// The text cursor blinks as the adapter blinks it: 16 frames on, 16 off.
constexpr int kCursorBlinkHalfFrames = 16;
constexpr auto kCursorBlinkHalf = std::chrono::microseconds(kCursorBlinkHalfFrames * 1'000'000 / pc::kRetraceHz);
constexpr SDL_Scancode kFullScreenKey = SDL_SCANCODE_F11;
constexpr SDL_Scancode kScreenshotKeys[] = {SDL_SCANCODE_F12, SDL_SCANCODE_PRINTSCREEN};
constexpr int kChosenScale = 0;  // the largest whole scale the screen has room for
constexpr int kMaxScreenshotNumber = 99999;
constexpr const char* kTitle = "Vorlenta";

bool IsScreenshotKey(SDL_Scancode s) {
  for (SDL_Scancode k : kScreenshotKeys)
    if (k == s) return true;
  return false;
}

// Reserves the first free name vorlenta-NNN.png; O_EXCL makes sure nothing is
// overwritten, even by another copy of the program writing at the same time.
bool ReserveScreenshotName(std::string* path, std::string* error) {
  for (int n = 1; n <= kMaxScreenshotNumber; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "vorlenta-%03d.png", n);
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      ::close(fd);
      *path = name;
      return true;
    }
    if (errno != EEXIST) {
      *error = std::string(name) + ": " + std::strerror(errno);
      return false;
    }
  }
  *error = "every name from vorlenta-001.png to vorlenta-99999.png is taken";
  return false;
}

// SDL falls back to drivers that show nothing when no display is there; a
// window nobody sees is no window, unless SDL_VIDEODRIVER asked for it.
bool RealDisplay() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return false;
  std::string name = driver;
  if (name != "offscreen" && name != "dummy") return true;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return asked != nullptr && name == asked;
}

class WindowFrontEnd final : public FrontEnd {
 public:
  explicit WindowFrontEnd(int scale) : scale_(scale) {}
  ~WindowFrontEnd() override { Close(); }

  bool Open(std::string* error) override {
    font_ = ConsoleFont(error);
    if (font_ == nullptr) return false;
    // Without a Wayland session, probing for one only prints noise.
    if (std::getenv("SDL_VIDEODRIVER") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    bool initialised = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    video_ = initialised;
    if (!initialised || !RealDisplay()) {
      const char* display = std::getenv("DISPLAY");
      *error = display != nullptr && *display != 0 ? std::string("cannot reach the display ") + display
                                                   : std::string("no display (DISPLAY is not set)");
      if (!initialised) *error += std::string("; SDL says: ") + SDL_GetError();
      Close();
      return false;
    }
    wake_event_ = SDL_RegisterEvents(1);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // Alt+Tab and the like stay the desktop's; every other key is the PC's.
    SDL_SetHint(SDL_HINT_GRAB_KEYBOARD, "0");
    int width = kTextPixelWidth, height = ShownHeight(kTextPixelWidth, kTextPixelHeight);
    int scale = ScaleFor(width, height);
    asked_width_ = width * scale;
    asked_height_ = height * scale;
    window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, asked_width_, asked_height_,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_ == nullptr) {
      *error = SDL_GetError();
      Close();
      return false;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) {
      *error = std::string("no way to draw in the window: ") + SDL_GetError();
      Close();
      return false;
    }
    SDL_StopTextInput();  // keys come as scancodes; no input method in between
    return true;
  }

  bool Run(const FrameSource& screen, KeySink& keys, const std::atomic<bool>& finished) override {
    screen_ = &screen;
    key_sink_ = &keys;
    Clock::time_point last_frame{};
    bool have_frame = false;
    uint64_t shown_changes = 0;
    bool cursor_on = false;
    while (!finished.load()) {
      SDL_Event event;
      auto until_frame = std::chrono::duration_cast<std::chrono::milliseconds>(last_frame + kFrameInterval - Clock::now());
      if (SDL_WaitEventTimeout(&event, std::max<int>(1, static_cast<int>(until_frame.count())))) {
        do {
          if (!Handle(event)) return true;
        } while (SDL_PollEvent(&event));
      }
      if (!keys_.empty()) {
        keys.Send(keys_);
        keys_.clear();
      }

      auto now = Clock::now();
      if (now - last_frame < kFrameInterval) continue;
      last_frame = now;
      pc::Frame frame = screen.Snapshot();
      if (!have_frame || frame.changes != shown_changes) {
        Upload(frame);
        have_frame = true;
        shown_changes = frame.changes;
        frame_ = std::move(frame);
        redraw_ = true;
      }
      bool blink = (now.time_since_epoch() / kCursorBlinkHalf) % 2 == 0;
      if (frame_.text && blink != cursor_on) redraw_ = true;
      cursor_on = blink;
      if (redraw_) Present(cursor_on);
    }
    return false;
  }

  void Close() override {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (video_.exchange(false)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  void ProgramWaits() override {
    // Wakes the loop so the screen shows at once; SDL_PushEvent may be
    // called from any thread.
    if (!video_ || wake_event_ == static_cast<Uint32>(-1)) return;
    SDL_Event wake{};
    wake.type = wake_event_;
    SDL_PushEvent(&wake);
  }

 private:
  // False when the window was closed.
  bool Handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        return false;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED: SyncLocks(); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: keyboard_.ReleaseAll(&keys_); break;
          case SDL_WINDOWEVENT_RESIZED:
            // Our own resizing and full screen come back as this event too.
            if (!full_screen_ && (event.window.data1 != asked_width_ || event.window.data2 != asked_height_))
              user_sized_ = true;
            redraw_ = true;
            break;
          default: redraw_ = true; break;
        }
        return true;
      case SDL_KEYDOWN: {
        SDL_Scancode s = event.key.keysym.scancode;
        if (s == kFullScreenKey) {
          if (!event.key.repeat) ToggleFullScreen();
        } else if (IsScreenshotKey(s)) {
          if (!event.key.repeat) Screenshot();
        } else {
          keyboard_.Press(s, event.key.repeat != 0, &keys_);
        }
        return true;
      }
      case SDL_KEYUP:
        keyboard_.Release(event.key.keysym.scancode, &keys_);
        return true;
      default:
        return true;
    }
  }

  // The host's Caps Lock and Num Lock win when the window gets the keyboard.
  // Skipped while keys are on their way: the BIOS flags would be stale.
  void SyncLocks() {
    if (key_sink_ == nullptr || !keys_.empty()) return;
    SDL_Keymod mods = SDL_GetModState();
    key_sink_->SyncLocks((mods & KMOD_CAPS) != 0, (mods & KMOD_NUM) != 0);
  }

  void ToggleFullScreen() {
    full_screen_ = !full_screen_;
    SDL_SetWindowFullscreen(window_, full_screen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    redraw_ = true;
  }

  void Screenshot() {
    if (screen_ == nullptr) return;
    std::string path, error;
    pc::Frame frame = screen_->Snapshot();
    if (!ReserveScreenshotName(&path, &error) || !WritePng(path, FrameToImage(frame, *font_), &error)) {
      std::fprintf(stderr, "vorlenta: screenshot not written: %s\n", error.c_str());
      return;
    }
    std::fprintf(stderr, "vorlenta: screenshot written to %s\n", path.c_str());
  }

  void Upload(const pc::Frame& frame) {
    DrawPicture(frame, *font_, &picture_);
    if (texture_ == nullptr || picture_.width != texture_width_ || picture_.height != texture_height_) {
      if (texture_ != nullptr) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, picture_.width,
                                   picture_.height);
      texture_width_ = picture_.width;
      texture_height_ = picture_.height;
      FitWindowTo(picture_.width, picture_.height);
    }
    if (texture_ != nullptr)
      SDL_UpdateTexture(texture_, nullptr, picture_.argb.data(), picture_.width * static_cast<int>(sizeof(uint32_t)));
  }

  // A new picture size: the window follows it at the chosen scale, unless the
  // user has sized the window or it fills the screen.
  void FitWindowTo(int width, int height) {
    if (user_sized_ || full_screen_) return;
    int scale = ScaleFor(width, height);
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    asked_width_ = width * scale;
    asked_height_ = height * scale;
    if (w != asked_width_ || h != asked_height_) SDL_SetWindowSize(window_, asked_width_, asked_height_);
  }

  // The scale asked for, or the largest one the display has room for; never
  // so large that the window leaves the display.
  int ScaleFor(int width, int height) const {
    int display = window_ != nullptr ? SDL_GetWindowDisplayIndex(window_) : 0;
    SDL_Rect usable;
    int room = 1;
    if (SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &usable) == 0)
      room = std::max(1, std::min(usable.w / width, usable.h / height));
    return scale_ > 0 ? std::min(scale_, room) : room;
  }

  void Present(bool cursor_on) {
    redraw_ = false;
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (texture_ != nullptr) {
      Placement at = FitPicture(picture_.width, picture_.height, out_w, out_h);
      SDL_Rect dst{at.x, at.y, at.width, at.height};
      SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
      Placement cursor = CursorInPicture(frame_);
      if (cursor_on && cursor.width > 0 && picture_.width > 0 && picture_.height > 0) {
        // The underline in the colour of the character under it.
        size_t at_cell = (size_t(frame_.cursor_row) * pc::kTextColumns + frame_.cursor_column) * 2 + 1;
        uint8_t attribute = at_cell < frame_.cells.size() ? frame_.cells[at_cell] : 0x07;
        Rgb c = kTextPalette[attribute & kAttrForegroundMask];
        SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, 255);
        SDL_Rect r{at.x + cursor.x * at.width / picture_.width, at.y + cursor.y * at.height / picture_.height,
                   cursor.width * at.width / picture_.width,
                   std::max(1, cursor.height * at.height / picture_.height)};
        SDL_RenderFillRect(renderer_, &r);
      }
    }
    SDL_RenderPresent(renderer_);
  }

  int scale_ = kChosenScale;             // window pixels per picture pixel, as asked
  const Font* font_ = nullptr;           // the console font
  std::atomic<bool> video_{false};       // SDL's video is initialised; read by ProgramWaits
  Uint32 wake_event_ = static_cast<Uint32>(-1);  // event type that wakes the loop
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;       // the picture, streaming ARGB
  int texture_width_ = 0;
  int texture_height_ = 0;
  Picture picture_;                      // what the texture holds
  pc::Frame frame_;                      // the frame it was drawn from
  bool redraw_ = true;                   // the window needs presenting
  bool user_sized_ = false;              // the user resized the window
  int asked_width_ = 0;                  // the size the window was last given
  int asked_height_ = 0;
  bool full_screen_ = false;
  const FrameSource* screen_ = nullptr;  // the PC's screen, while Run runs
  KeySink* key_sink_ = nullptr;          // its keyboard, while Run runs
  WindowKeyboard keyboard_;
  std::vector<uint8_t> keys_;            // bytes for the keyboard controller
};

}  // namespace

std::unique_ptr<FrontEnd> MakeWindowFrontEnd(const Options& options) {
  return std::make_unique<WindowFrontEnd>(options.scale);
}

}  // namespace host

#else  // no SDL2 at build time: no window can be opened

namespace host {
std::unique_ptr<FrontEnd> MakeWindowFrontEnd(const Options&) { return nullptr; }
}  // namespace host

#endif
