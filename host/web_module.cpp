#include "host/web_module.h"

#include <string>
#include <utility>

#include "host/module_loader.h"

namespace host {

namespace {

// Stands in for a web display whose module did not load: it opens nowhere.
class UnloadedWeb : public FrontEnd {
 public:
  explicit UnloadedWeb(std::string why) : why_(std::move(why)) {}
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

std::unique_ptr<FrontEnd> LoadWebFrontEnd(const DisplayOptions& options) {
  std::string why;
  auto entry = reinterpret_cast<WebModuleEntry>(LoadModuleEntry(kWebModuleFile, kWebModuleEntry, &why));
  if (entry == nullptr) return std::make_unique<UnloadedWeb>(why);
  std::unique_ptr<FrontEnd> web(entry(options));
  if (web == nullptr) return std::make_unique<UnloadedWeb>("the web module made no front-end");
  return web;
}

}  // namespace host
