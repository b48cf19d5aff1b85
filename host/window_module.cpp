/*
 * Gets the window front-end by calling an entry function in a separately loaded module; a failed
 * load or null result becomes a front-end carrying the reason.
 */
#include "host/window_module.h"

#include <string>

#include "host/module_loader.h"

namespace host {

std::unique_ptr<FrontEnd> LoadWindowFrontEnd(const DisplayOptions& options) {
#ifdef VORLENTA_HAVE_SDL2
  std::string why;
  auto entry =
      reinterpret_cast<WindowModuleEntry>(LoadModuleEntry(kWindowModuleFile, kWindowModuleEntry, "window", &why));
  if (entry == nullptr) return UnloadedFrontEnd(why);
  // The entry returns a raw pointer; ownership passes to the caller here.
  std::unique_ptr<FrontEnd> window(entry(options));
  if (window == nullptr) return UnloadedFrontEnd("the window module made no window");
  return window;
#else
  // Built without SDL2 there is no module to look for.
  (void)options;
  return nullptr;
#endif
}

}  // namespace host
