#include "platform/base/gl/x_screen.h"

#include <chrono>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace platform::testing {
namespace {
Display* D(void* d) { return static_cast<Display*>(d); }
}  // namespace

XScreen::XScreen(const std::string& display)
    : display_(XOpenDisplay(display.empty() ? nullptr : display.c_str())) {}

XScreen::~XScreen() {
  if (display_) XCloseDisplay(D(display_));
}

int XScreen::Width() const { return display_ ? DisplayWidth(D(display_), 0) : 0; }
int XScreen::Height() const { return display_ ? DisplayHeight(D(display_), 0) : 0; }

bool XScreen::Grab(int x, int y, int width, int height, Image* out) {
  if (!display_ || width <= 0 || height <= 0) return false;
  Display* d = D(display_);
  XSync(d, False);
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return false;
  auto channel = [](unsigned long p, unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return mask ? static_cast<std::uint8_t>(((p >> shift) & mask) * 255 / mask) : 0;
  };
  out->width = width;
  out->height = height;
  out->rgba.resize(static_cast<size_t>(width) * height * 4);
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) {
      unsigned long p = XGetPixel(image, col, row);
      std::uint8_t* o = out->rgba.data() + (static_cast<size_t>(row) * width + col) * 4;
      o[0] = channel(p, image->red_mask);
      o[1] = channel(p, image->green_mask);
      o[2] = channel(p, image->blue_mask);
      o[3] = 255;
    }
  XDestroyImage(image);
  return true;
}

void XScreen::Tap(const char* name) {
  if (!display_) return;
  Display* d = D(display_);
  KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name));
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XSync(d, False);
}

void XScreen::Hold(const char* name, int ms) {
  KeyDown(name);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  KeyUp(name);
}

void XScreen::KeyDown(const char* name) {
  if (!display_) return;
  Display* d = D(display_);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym(name)), True, CurrentTime);
  XSync(d, False);
}

void XScreen::KeyUp(const char* name) {
  if (!display_) return;
  Display* d = D(display_);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym(name)), False, CurrentTime);
  XSync(d, False);
}

void XScreen::Click(int x, int y) {
  if (!display_) return;
  Display* d = D(display_);
  XTestFakeMotionEvent(d, 0, x, y, CurrentTime);
  XSync(d, False);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
}

}  // namespace platform::testing
