/*
 * Asks X11 what SDL leaves out: one function installs an error filter in front of the existing
 * handler, the other looks for a window manager. In a build without X11 the first does nothing and
 * the second answers true.
 */
#ifdef VORLENTA_HAVE_SDL2

#include "host/window/window_manager.h"

#include <SDL_syswm.h>

#ifdef VORLENTA_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#endif

namespace host {

#ifdef VORLENTA_HAVE_X11
namespace {

XErrorHandler previous_handler = nullptr;

int ForgivingHandler(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

}  // namespace
#endif

void ForgiveLateWakeUps() {
#ifdef VORLENTA_HAVE_X11
  XErrorHandler before = XSetErrorHandler(ForgivingHandler);
  // On a second call the handler found is our own; storing it would make ForgivingHandler call
  // itself without end.
  if (before != ForgivingHandler) previous_handler = before;
#endif
}

bool WindowManagerRuns(SDL_Window* window) {
#ifdef VORLENTA_HAVE_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  // Under another video driver there is no X display to ask, so a manager is assumed.
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  // With only-if-exists set, None means no client has ever named this atom, so no manager can have
  // announced itself.
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                  &count, &left, &data) == Success &&
               count == 1;
  if (data != nullptr) XFree(data);
  return found;
#else
  (void)window;
  return true;
#endif
}

}  // namespace host

#endif
