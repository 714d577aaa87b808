// Xlib, opened when a window is first placed over the screen (lazy_library.h). Include this
// after <X11/Xlib.h> and the other X11 headers a file needs.
// A function the platform starts calling goes on the list below: until it does, the platform
// library does not link (it resolves every symbol at link time).
#pragma once

#include <X11/Xlib.h>

#include "platform/base/lazy_library.h"

namespace platform::lazy {
inline constexpr const char* kX11Files[] = {"libX11.so.6", nullptr};
inline constexpr Library kX11{kX11Files};
}  // namespace platform::lazy

#define XFlush VL3_LAZY(::platform::lazy::kX11, XFlush)
#define XFree VL3_LAZY(::platform::lazy::kX11, XFree)
#define XGetWindowProperty VL3_LAZY(::platform::lazy::kX11, XGetWindowProperty)
#define XInternAtom VL3_LAZY(::platform::lazy::kX11, XInternAtom)
#define XMoveResizeWindow VL3_LAZY(::platform::lazy::kX11, XMoveResizeWindow)
#define XRaiseWindow VL3_LAZY(::platform::lazy::kX11, XRaiseWindow)
