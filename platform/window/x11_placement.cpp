/*
 * Stretches an SDL window over the whole X screen through Xlib, once the root window's properties
 * show that no window manager is there to do it.
 */
#include "platform/window/x11_placement.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/base/sdl_api.h"
#include "platform/window/x11_api.h"

namespace platform::window_detail {

bool CoverScreenWithoutWindowManager(SDL_Window* window, int width, int height) {
  SDL_SysWMinfo info;
  // SDL fills info only when told which SDL version the caller was built against.
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return false;
  Display* display = info.info.x11.display;
  // A window manager that follows the desktop conventions names its check window on the root.
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  // An atom outlives the program that made it, so its existence is not enough and the root
  // property is read too.
  if (check != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int got = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                       XA_WINDOW, &type, &format, &count, &after, &data);
    if (data) XFree(data);
    if (got == Success && count > 0) return false;
  }
  XMoveResizeWindow(display, info.info.x11.window, 0, 0, static_cast<unsigned>(width),
                    static_cast<unsigned>(height));
  XRaiseWindow(display, info.info.x11.window);
  // Xlib queues requests; without the flush the move could wait there.
  XFlush(display);
  return true;
}

}  // namespace platform::window_detail
