// The front-ends this build can show the PC with.
#pragma once

#include <memory>
#include <span>

#include "host/shared/display_options.h"
#include "host/shared/frontend.h"

namespace host {

// A front-end the host can show the PC with. Adding one is a row in
// FrontEnds() and its name among --display's choices
// (host/script/options.cpp); its options go in host/shared/display_options.h.
struct FrontEndRow {
  Display display;
  const char* name;  // as --display names it
  // nullptr when this build has none.
  std::unique_ptr<FrontEnd> (*make)(const DisplayOptions& options);
  bool automatic;  // tried, in the list's order, when --display is not given
  bool desktop;    // what a desktop session looks for: why it did not open is said at once
  bool headless;   // shows nothing: the key script answers every wait
};

// In the order a run without --display tries the automatic ones.
std::span<const FrontEndRow> FrontEnds();

}  // namespace host
