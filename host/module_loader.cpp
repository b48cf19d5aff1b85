#include "host/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace host {

namespace {

std::string ExecutableFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  // readlink writes no terminator, so the length it returns is what ends the string.
  std::string exe(path, static_cast<size_t>(n));
  const size_t slash = exe.find_last_of('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

struct Loaded {
  void* entry = nullptr;
  std::string failure;
};

Loaded Load(const std::string& file, const char* entry, const std::string& name) {
  const std::string folder = ExecutableFolder();
  for (const std::string& place : {folder + "/" + file, folder + "/" VORLENTA_WINDOW_MODULE_DIR "/" + file}) {
    // Only an absent file moves the search on; one that is there but does not load ends it with
    // its own reason.
    if (access(place.c_str(), F_OK) != 0) continue;
    void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return {nullptr, "cannot load the " + name + " module: " + dlerror()};
    if (void* symbol = dlsym(module, entry)) return {symbol, {}};
    return {nullptr, place + " is not the " + name + " module of this program"};
  }
  return {nullptr, "no " + file + " beside the program or in " VORLENTA_WINDOW_MODULE_DIR};
}

}  // namespace

namespace {

class Unloaded : public FrontEnd {
 public:
  explicit Unloaded(std::string why) : why_(std::move(why)) {}
  bool Open(std::string* error) override {
    *error = why_;
    return false;
  }
  bool Run(const FrameSource&, KeySink&, const std::atomic<bool>&) override { return false; }
  void Close() override {}

 private:
  std::string why_;
};

}  // namespace

void* LoadModuleEntry(const char* file, const char* entry, const char* name, std::string* why) {
  static std::mutex mutex;
  static std::map<std::string, Loaded> loaded;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = loaded.find(file);
  // The key is the file alone: a later call gets the first outcome, failure included, whatever
  // entry it asks for.
  if (it == loaded.end()) it = loaded.emplace(file, Load(file, entry, name)).first;
  if (it->second.entry == nullptr) *why = it->second.failure;
  return it->second.entry;
}

std::unique_ptr<FrontEnd> UnloadedFrontEnd(std::string why) { return std::make_unique<Unloaded>(std::move(why)); }

}  // namespace host
