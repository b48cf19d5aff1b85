#include "host/window_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace host {

namespace {

// Stands in for a window whose module did not load: it opens nowhere.
class UnloadedWindow : public FrontEnd {
 public:
  explicit UnloadedWindow(std::string why) : why_(std::move(why)) {}
  bool Open(std::string* error) override {
    *error = why_;
    return false;
  }
  bool Run(const FrameSource&, KeySink&, const std::atomic<bool>&) override { return false; }
  void Close() override {}

 private:
  std::string why_;
};

#ifdef VORLENTA_HAVE_SDL2
// Built without SDL2 there is no module to look for.

std::string ExecutableFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string exe(path, static_cast<size_t>(n));
  const size_t slash = exe.find_last_of('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

// Beside the executable (the build tree), then the installed place.
std::vector<std::string> ModulePlaces() {
  const std::string folder = ExecutableFolder();
  return {folder + "/" + kWindowModuleFile, folder + "/" VORLENTA_WINDOW_MODULE_DIR "/" + kWindowModuleFile};
}

// Loaded once and kept: the front-ends it makes live until the process ends.
WindowModuleEntry LoadEntry(std::string* why) {
  static std::string failure;
  static WindowModuleEntry entry = [] () -> WindowModuleEntry {
    std::string first_error;
    for (const std::string& place : ModulePlaces()) {
      if (access(place.c_str(), F_OK) != 0) continue;
      void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (module == nullptr) {
        failure = std::string("cannot load the window module: ") + dlerror();
        return nullptr;
      }
      if (void* symbol = dlsym(module, kWindowModuleEntry)) return reinterpret_cast<WindowModuleEntry>(symbol);
      failure = place + " is not the window module of this program";
      return nullptr;
    }
    failure = std::string("no ") + kWindowModuleFile + " beside the program or in " VORLENTA_WINDOW_MODULE_DIR;
    return nullptr;
  }();
  if (entry == nullptr) *why = failure;
  return entry;
}

#endif

}  // namespace

std::unique_ptr<FrontEnd> LoadWindowFrontEnd(const DisplayOptions& options) {
#ifdef VORLENTA_HAVE_SDL2
  std::string why;
  WindowModuleEntry entry = LoadEntry(&why);
  if (entry == nullptr) return std::make_unique<UnloadedWindow>(why);
  std::unique_ptr<FrontEnd> window(entry(options));
  if (window == nullptr) return std::make_unique<UnloadedWindow>("the window module made no window");
  return window;
#else
  (void)options;
  return nullptr;
#endif
}

}  // namespace host
