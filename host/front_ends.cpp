/*
 * A constant table of display choices, handed out as a view that stays valid for the whole run.
 */
#include "host/front_ends.h"

#include "host/headless/headless.h"
#include "host/terminal/terminal.h"
#include "host/web_module.h"
#include "host/window_module.h"

namespace host {

namespace {

// Window comes before terminal, so it is tried first; the lambda drops the options, which
// MakeHeadlessFrontEnd does not take.
const FrontEndRow kFrontEnds[] = {
    {Display::Window, "window", LoadWindowFrontEnd, true, true, false},
    {Display::Terminal, "terminal", MakeTerminalFrontEnd, true, false, false},
    {Display::Web, "web", LoadWebFrontEnd, false, false, false},
    {Display::None, "none", [](const DisplayOptions&) { return MakeHeadlessFrontEnd(); }, false, false, true},
};

}  // namespace

std::span<const FrontEndRow> FrontEnds() { return kFrontEnds; }

}  // namespace host
