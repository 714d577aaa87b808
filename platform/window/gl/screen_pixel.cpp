// Kept apart from the tests: Xlib's macros clash with the test framework's names.
#include "platform/window/gl/screen_pixel.h"

#include <GL/gl.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Reads one pixel of an SDL window back from the X server and scales its channels to 0..255.
std::array<int, 3> ScreenPixel(SDL_Window* window, int x, int y) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {-1, -1, -1};
  Display* display = info.info.x11.display;
  // Finishes GL's drawing and Xlib's requests before the read.
  glFinish();
  XSync(display, False);
  XImage* image = XGetImage(display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return {-1, -1, -1};
  unsigned long p = XGetPixel(image, 0, 0);
  // Mask 0xF800 shifts by 11 to 31, so a field of 31 gives 31 * 255 / 31 = 255.
  auto channel = [p](unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return mask ? static_cast<int>(((p >> shift) & mask) * 255 / mask) : -1;
  };
  std::array<int, 3> rgb{channel(image->red_mask), channel(image->green_mask),
                         channel(image->blue_mask)};
  XDestroyImage(image);
  return rgb;
}
