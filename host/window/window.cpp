// The window front-end: the PC's screen in an SDL window, the keyboard read
// as physical keys.
//
// The window is sized once, for the desktop, and keeps that size whatever
// the PC shows; the user may resize it. The picture is scaled here (see
// window_picture.h) and put in the window's own surface, so a blink of the
// text cursor sends only the few pixels that show it. While the program
// waits for a key nothing is redrawn but the cursor, and the loop sleeps on
// the window's events.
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
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/shared/font.h"
#include "host/shared/png.h"
#include "host/shared/screen_image.h"
#include "host/window/window_keymap.h"
#include "host/window/window_manager.h"
#include "host/window/window_picture.h"
#include "pc/frame.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// While the program works, the screen is looked at once a frame of the
// adapter's refresh; while it waits for a key, a few times a second.
constexpr auto kSettledLook = std::chrono::milliseconds(250);
constexpr auto kFrameInterval = std::chrono::microseconds(1'000'000 / pc::kRetraceHz);
// The text cursor blinks as the adapter blinks it: 16 frames on, 16 off.
constexpr int kCursorBlinkHalfFrames = 16;
constexpr auto kCursorBlinkHalf = std::chrono::microseconds(kCursorBlinkHalfFrames * 1'000'000 / pc::kRetraceHz);
constexpr SDL_Scancode kFullScreenKey = SDL_SCANCODE_F11;
constexpr SDL_Scancode kScreenshotKeys[] = {SDL_SCANCODE_F12, SDL_SCANCODE_PRINTSCREEN};
constexpr int kChosenScale = 0;  // the largest 4:3 size the desktop has room for
constexpr int kMaxScreenshotNumber = 99999;
constexpr auto kFrameWait = std::chrono::seconds(1);  // for the window manager's frame
constexpr auto kNoteShown = std::chrono::seconds(4);  // a screenshot's name in the title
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
    // Xlib passes the title through the C library's character set, and the
    // default "C" one cannot carry "—" or "×": the title would stay unset.
    // The host does not use the character set otherwise.
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    if (ctype == nullptr || std::strcmp(ctype, "C") == 0 || std::strcmp(ctype, "POSIX") == 0)
      std::setlocale(LC_CTYPE, "C.UTF-8");
    // Without a Wayland session, probing for one only prints noise.
    if (std::getenv("SDL_VIDEODRIVER") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // Before SDL, which puts back at its end the handler it found.
    ForgiveLateWakeUps();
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
    // The picture is scaled here and changes little; on X a GL context to
    // carry it would cost threads and time at every update. Elsewhere the
    // window's surface needs one.
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Alt+Tab and the like stay the desktop's; every other key is the PC's.
    SDL_SetHint(SDL_HINT_GRAB_KEYBOARD, "0");
    SDL_Rect room = UsableArea(0);
    WindowSize size = ChooseWindowSize(room.w, room.h, scale_);
    window_ = SDL_CreateWindow(kTitle, room.x + (room.w - size.width) / 2, room.y + (room.h - size.height) / 2,
                               size.width, size.height, SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr) {
      *error = SDL_GetError();
      Close();
      return false;
    }
    size = FitFrame(room, size);
    if (size.refused) {
      std::fprintf(stderr, "vorlenta: --scale %d needs a %d × %d window; the desktop has room for %d × %d\n",
                   scale_, kWindowUnitWidth * scale_, kWindowUnitHeight * scale_, size.width, size.height);
    }
    if (SDL_GetWindowSurface(window_) == nullptr) {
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
    struct Forget {
      std::atomic<KeySink*>* sink;
      ~Forget() { *sink = nullptr; }
    } forget{&key_sink_};
    auto last_look = Clock::now() - kFrameInterval;
    while (!finished.load()) {
      auto now = Clock::now();
      auto wake = busy_ ? last_look + kFrameInterval : last_look + kSettledLook;
      if (CursorShown()) wake = std::min(wake, NextBlink(now));
      if (!note_.empty()) wake = std::min(wake, note_until_);
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, static_cast<int>(std::clamp<int64_t>(wait, 1, kSettledLook.count())))) {
        do {
          if (!Handle(event)) return true;
        } while (SDL_PollEvent(&event));
      }
      if (!keys_.empty()) {
        keys.Send(keys_);
        keys_.clear();
        KeysWentIn();
      }
      now = Clock::now();
      if (now >= note_until_ && !note_.empty()) {
        note_.clear();
        retitle_ = true;
      }
      if (now - last_look >= (busy_ ? kFrameInterval : kSettledLook)) {
        // Read before the look: a wait that took every key sent so far has
        // its screen settled, so this look shows it.
        uint64_t settled = settled_through_.load();
        Look();
        last_look = now;
        if (busy_ && settled > sent_.load()) busy_ = false;
      }
      Show(now);
    }
    return false;
  }

  void Close() override {
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (video_.exchange(false)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // The loop looks at the screen until the program waits with every key
  // sent taken, and then rests. Program's thread.
  void ProgramWaits() override {
    uint64_t sent = sent_.load();
    const KeySink* sink = key_sink_.load();
    if (sink != nullptr && !sink->Pending()) settled_through_.store(sent + 1);
  }

 private:
  // The display's area that windows may use; the whole display when the
  // desktop does not say.
  static SDL_Rect UsableArea(int display) {
    SDL_Rect room{0, 0, kWindowUnitWidth, kWindowUnitHeight};
    if (SDL_GetDisplayUsableBounds(display, &room) != 0) SDL_GetDisplayBounds(display, &room);
    return room;
  }

  // Once the window manager has framed the window, the frame must fit too.
  WindowSize FitFrame(const SDL_Rect& room, WindowSize size) {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!WindowManagerRuns(window_)) return size;
    // The manager frames the window a moment after it appears.
    auto until = Clock::now() + kFrameWait;
    while (true) {
      if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) return size;  // not told here
      if (top + left + bottom + right > 0) break;
      if (Clock::now() >= until) return size;
      SDL_PumpEvents();
      SDL_Delay(10);
    }
    int inner_w = room.w - left - right, inner_h = room.h - top - bottom;
    if (size.width <= inner_w && size.height <= inner_h) return size;
    WindowSize fitted = ChooseWindowSize(inner_w, inner_h, scale_);
    SDL_SetWindowSize(window_, fitted.width, fitted.height);
    SDL_SetWindowPosition(window_, room.x + left + (inner_w - fitted.width) / 2,
                          room.y + top + (inner_h - fitted.height) / 2);
    return fitted;
  }

  // False when the window was closed.
  bool Handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        return false;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED: SyncLocks(); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: keyboard_.ReleaseAll(&keys_); break;
          case SDL_WINDOWEVENT_SIZE_CHANGED: redraw_ = true; break;
          case SDL_WINDOWEVENT_EXPOSED: present_ = true; break;
          default: break;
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
    KeySink* sink = key_sink_.load();
    if (sink == nullptr || !keys_.empty()) return;
    SDL_Keymod mods = SDL_GetModState();
    sink->SyncLocks((mods & KMOD_CAPS) != 0, (mods & KMOD_NUM) != 0);
    KeysWentIn();
  }

  // Watch the screen until the program has taken these keys and waits again.
  void KeysWentIn() {
    sent_.fetch_add(1);
    busy_ = true;
  }

  // Desktop full screen and back. Without a window manager nobody acts on
  // SDL's request, so the window itself covers the display and then goes
  // back where it was.
  void ToggleFullScreen() {
    full_screen_ = !full_screen_;
    if (full_screen_) by_hand_ = !WindowManagerRuns(window_);
    if (!by_hand_) {
      SDL_SetWindowFullscreen(window_, full_screen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    } else if (full_screen_) {
      SDL_GetWindowPosition(window_, &before_.x, &before_.y);
      SDL_GetWindowSize(window_, &before_.w, &before_.h);
      SDL_Rect display{};
      int index = SDL_GetWindowDisplayIndex(window_);
      if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &display) != 0) display = before_;
      SDL_SetWindowPosition(window_, display.x, display.y);
      SDL_SetWindowSize(window_, display.w, display.h);
      SDL_RaiseWindow(window_);
    } else {
      SDL_SetWindowSize(window_, before_.w, before_.h);
      SDL_SetWindowPosition(window_, before_.x, before_.y);
    }
    redraw_ = true;
  }

  void Screenshot() {
    if (screen_ == nullptr) return;
    std::string path, error;
    pc::Frame frame = screen_->Snapshot();
    if (!ReserveScreenshotName(&path, &error) || !WritePng(path, FrameToImage(frame, *font_), &error)) {
      std::fprintf(stderr, "vorlenta: screenshot not written: %s\n", error.c_str());
      SetNote("screenshot not written: " + error);
      return;
    }
    std::fprintf(stderr, "vorlenta: screenshot written to %s\n", path.c_str());
    SetNote("screenshot " + path);
  }

  void SetNote(const std::string& note) {
    note_ = note;
    note_until_ = Clock::now() + kNoteShown;
    retitle_ = true;
  }

  // Takes the screen; what changed is drawn at the next Show.
  void Look() {
    if (have_frame_ && screen_->Changes() == frame_.changes) return;
    pc::Frame frame = screen_->Snapshot();
    if (!have_frame_ || frame.text != frame_.text || frame.width != frame_.width || frame.height != frame_.height)
      retitle_ = true;
    RgbImage image = FrameToImage(frame, *font_);
    changed_ = Union(changed_, ChangedRect(image_, image));
    // Where the cursor was and is.
    changed_ = Union(changed_, Union(TextCursorRect(frame_), TextCursorRect(frame)));
    have_frame_ = true;
    frame_ = std::move(frame);
    image_ = std::move(image);
    if (frame_.text) cursor_image_ = FrameToImage(frame_, *font_, true);
  }

  bool CursorShown() const { return have_frame_ && frame_.text && TextCursorRect(frame_).width > 0; }

  static bool BlinkOn(Clock::time_point t) { return (t.time_since_epoch() / kCursorBlinkHalf) % 2 == 0; }
  static Clock::time_point NextBlink(Clock::time_point t) {
    auto halves = t.time_since_epoch() / kCursorBlinkHalf + 1;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(halves * kCursorBlinkHalf));
  }

  // Brings the window up to date, touching only what changed.
  void Show(Clock::time_point now) {
    if (retitle_ && have_frame_) {
      SDL_SetWindowTitle(window_, WindowTitle(frame_, note_).c_str());
      retitle_ = false;
    }
    if (!have_frame_) return;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    if (surface->w != pixels_width_ || surface->h != pixels_height_) {
      pixels_width_ = surface->w;
      pixels_height_ = surface->h;
      pixels_.assign(size_t(pixels_width_) * pixels_height_, 0);
      redraw_ = true;
    }
    Placement to = FitPicture(image_.width, image_.height, pixels_width_, pixels_height_);
    if (!scaler_.Maps(image_.width, image_.height, to)) {
      scaler_ = Scaler(image_.width, image_.height, to);
      std::fill(pixels_.begin(), pixels_.end(), 0);
      redraw_ = true;
    }
    bool cursor_on = CursorShown() && BlinkOn(now);
    Placement whole{0, 0, pixels_width_, pixels_height_};
    std::vector<Placement> parts;
    if (redraw_) {
      scaler_.Draw(image_, whole, pixels_.data(), pixels_width_);
      if (cursor_on) DrawCursor(true);
      present_ = true;
    } else if (changed_.width > 0) {
      Placement at = scaler_.Covering(changed_);
      scaler_.Draw(image_, at, pixels_.data(), pixels_width_);
      parts.push_back(at);
      if (cursor_on) parts.push_back(DrawCursor(true));
    } else if (cursor_on != cursor_on_) {
      parts.push_back(DrawCursor(cursor_on));
    }
    redraw_ = false;
    changed_ = {};
    cursor_on_ = cursor_on;
    if (present_) {
      Put(surface, whole);
      SDL_UpdateWindowSurface(window_);
      present_ = false;
      return;
    }
    std::vector<SDL_Rect> rects;
    for (const Placement& part : parts) {
      if (part.empty()) continue;
      Put(surface, part);
      rects.push_back({part.x, part.y, part.width, part.height});
    }
    if (!rects.empty()) SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
  }

  // Redraws the pixels that show the cursor, with or without it; where.
  Placement DrawCursor(bool on) {
    Placement at = scaler_.Covering(TextCursorRect(frame_));
    const RgbImage& from = on && cursor_image_.width == image_.width ? cursor_image_ : image_;
    scaler_.Draw(from, at, pixels_.data(), pixels_width_);
    return at;
  }

  // Copies part of the picture into the window's surface, in its format.
  void Put(SDL_Surface* surface, const Placement& part) {
    if (part.empty()) return;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    const uint32_t* from = pixels_.data() + size_t(part.y) * pixels_width_ + part.x;
    uint8_t* to = static_cast<uint8_t*>(surface->pixels) + size_t(part.y) * surface->pitch +
                  size_t(part.x) * surface->format->BytesPerPixel;
    SDL_ConvertPixels(part.width, part.height, SDL_PIXELFORMAT_RGB888, from, pixels_width_ * 4,
                      surface->format->format, to, surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  }

  int scale_ = kChosenScale;             // window pixels per picture pixel, as asked
  const Font* font_ = nullptr;           // the console font
  std::atomic<bool> video_{false};       // SDL's video is initialised
  SDL_Window* window_ = nullptr;
  bool full_screen_ = false;
  bool by_hand_ = false;                 // full screen without a window manager
  SDL_Rect before_{};                    // ... and where the window was
  const FrameSource* screen_ = nullptr;  // the PC's screen, while Run runs
  std::atomic<KeySink*> key_sink_{nullptr};  // its keyboard, while Run runs
  WindowKeyboard keyboard_;
  std::vector<uint8_t> keys_;            // bytes for the keyboard controller

  std::atomic<uint64_t> sent_{0};        // times keys went in
  std::atomic<uint64_t> settled_through_{0};  // 1 + the sends a wait had taken all of
  bool busy_ = true;                     // the screen may still change: look at every frame

  bool have_frame_ = false;
  pc::Frame frame_;                      // the screen last taken
  RgbImage image_;                       // ... drawn
  RgbImage cursor_image_;                // ... with the text cursor
  std::vector<uint32_t> pixels_;         // the window's picture, 0x00RRGGBB
  int pixels_width_ = 0;
  int pixels_height_ = 0;
  Scaler scaler_;                        // the picture into the window
  bool redraw_ = true;                   // pixels_ must be drawn again
  PixelRect changed_;                    // the part of image_ pixels_ does not show yet
  bool present_ = false;                 // the window must be shown again
  bool cursor_on_ = false;               // the window shows the cursor
  bool retitle_ = true;                  // the title must be set again
  std::string note_;                     // what the title says instead of the keys
  Clock::time_point note_until_{};
};

}  // namespace

std::unique_ptr<FrontEnd> MakeWindowFrontEnd(const DisplayOptions& options) {
  return std::make_unique<WindowFrontEnd>(options.scale);
}

}  // namespace host

#else  // no SDL2 at build time: no window can be opened

namespace host {
std::unique_ptr<FrontEnd> MakeWindowFrontEnd(const DisplayOptions&) { return nullptr; }
}  // namespace host

#endif
