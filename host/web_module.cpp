#include "host/web_module.h"

#include <string>
#include <utility>

#include "host/module_loader.h"

namespace host {

std::unique_ptr<FrontEnd> LoadWebFrontEnd(const DisplayOptions& options) {
  std::string why;
  auto entry = reinterpret_cast<WebModuleEntry>(LoadModuleEntry(kWebModuleFile, kWebModuleEntry, "web", &why));
  if (entry == nullptr) return UnloadedFrontEnd(why);
  std::unique_ptr<FrontEnd> web(entry(options));
  if (web == nullptr) return UnloadedFrontEnd("the web module made no front-end");
  return web;
}

}  // namespace host
