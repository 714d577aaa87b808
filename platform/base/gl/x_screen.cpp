/*
 * Reads the screen of an X server and sends it keys, clicks and a background colour. The
 * constructor opens one connection, which the other methods share and the destructor closes; if it
 * could not be opened, the sizes are 0, Grab fails and the sending methods do nothing. Methods
 * that send something end with XSync, so the server has taken their requests by the time they
 * return.
 */
#include "platform/base/gl/x_screen.h"

#include <cstdint>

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
  out->width = width;
  out->height = height;
  // Reached only once the server has given an image, so a failed grab leaves `out` as it was.
  out->rgba.resize(static_cast<size_t>(width) * height * 4);
  // Each channel's place and width in a pixel, found once a grab: the screen is read many
  // times a second by the tests that watch a program.
  struct Channel {
    int shift = 0;
    unsigned long mask = 0;
  };
  // Splits a mask into a shift and a mask that starts at bit 0: 0xF800 gives shift 11 and mask
  // 0x1F. An empty mask stays 0, which ends the loop and makes `value` return 0.
  auto place = [](unsigned long mask) {
    Channel c;
    while (mask && !(mask & 1)) mask >>= 1, ++c.shift;
    c.mask = mask;
    return c;
  };
  const Channel red = place(image->red_mask), green = place(image->green_mask),
                blue = place(image->blue_mask);
  auto value = [](unsigned long p, const Channel& c) {
    // Scales a channel of another width to 0..255: in 5 bits, 31 gives 255 and 16 gives 16 * 255 /
    // 31 = 131.
    return c.mask ? static_cast<std::uint8_t>(((p >> c.shift) & c.mask) * 255 / c.mask) : 0;
  };
  // The usual true-colour screen: 32-bit pixels in this machine's byte order, 8 bits a channel.
  const bool plain = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                     red.mask == 0xFF && green.mask == 0xFF && blue.mask == 0xFF;
  for (int row = 0; row < height; ++row) {
    std::uint8_t* o = out->rgba.data() + static_cast<size_t>(row) * width * 4;
    if (plain) {
      // Rows start bytes_per_line apart, which is more than width * 4 where they are padded.
      const auto* in = reinterpret_cast<const std::uint8_t*>(image->data) +
                       static_cast<size_t>(row) * image->bytes_per_line;
      for (int col = 0; col < width; ++col, in += 4, o += 4) {
        const std::uint32_t p = in[0] | in[1] << 8 | in[2] << 16 | std::uint32_t(in[3]) << 24;
        // The cast keeps the low 8 bits, the whole channel since `plain` requires masks of 0xFF:
        // 0x123456 with shift 16 gives 0x12.
        o[0] = static_cast<std::uint8_t>(p >> red.shift);
        o[1] = static_cast<std::uint8_t>(p >> green.shift);
        o[2] = static_cast<std::uint8_t>(p >> blue.shift);
        o[3] = 255;
      }
      continue;
    }
    for (int col = 0; col < width; ++col, o += 4) {
      const unsigned long p = XGetPixel(image, col, row);
      o[0] = value(p, red);
      o[1] = value(p, green);
      o[2] = value(p, blue);
      o[3] = 255;
    }
  }
  XDestroyImage(image);
  return true;
}

void XScreen::Tap(const std::vector<const char*>& names) {
  if (!display_) return;
  Display* d = D(display_);
  // Two rounds over the names: for two keys, first down, second down, first up, second up.
  for (const bool down : {true, false})
    for (const char* name : names)
      XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym(name)), down, CurrentTime);
  XSync(d, False);
}

void XScreen::Hold(const char* name, int ms) {
  if (!display_) return;
  Display* d = D(display_);
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name));
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  // The release's delay is the server's to keep: it takes no further request of ours until then.
  XTestFakeKeyEvent(d, code, False, static_cast<unsigned long>(ms));
  // Answered only after the delayed release, so this wait makes the call last as long as the hold.
  XSync(d, False);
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

void XScreen::PaintBackground(unsigned rgb) {
  if (!display_) return;
  Display* d = D(display_);
  XColor colour{};
  // X takes 16 bits a channel; times 0x101 repeats the byte, so 0x12 becomes 0x1212 and 0xFF the
  // full 0xFFFF.
  colour.red = static_cast<unsigned short>((rgb >> 16 & 0xFF) * 0x101);
  colour.green = static_cast<unsigned short>((rgb >> 8 & 0xFF) * 0x101);
  colour.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
  colour.flags = DoRed | DoGreen | DoBlue;
  XAllocColor(d, DefaultColormap(d, 0), &colour);
  XSetWindowBackground(d, DefaultRootWindow(d), colour.pixel);
  // Setting the background changes no pixel already on the screen; clearing the window paints it.
  XClearWindow(d, DefaultRootWindow(d));
  XSync(d, False);
}

}  // namespace platform::testing
