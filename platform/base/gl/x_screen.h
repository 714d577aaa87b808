// An X server seen as a user sees it, for tests: what its screen shows, and keys and clicks
// sent to it as if typed (XTest). Kept apart from the tests: Xlib's macros clash with the test
// framework's names.
#pragma once
#include <string>
#include <vector>

#include "platform/window/screenshot.h"

namespace platform::testing {

class XScreen {
 public:
  // `display` as in DISPLAY; empty: this process's DISPLAY.
  explicit XScreen(const std::string& display = "");
  ~XScreen();
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  bool IsOpen() const { return display_ != nullptr; }
  int Width() const;
  int Height() const;
  // A rectangle of the screen (every window on it), RGBA top row first.
  bool Grab(int x, int y, int width, int height, Image* out);
  bool GrabAll(Image* out) { return Grab(0, 0, Width(), Height(), out); }
  // A key pressed and let go; `name` is an X key name ("Return", "Escape").
  void Tap(const char* name) { Tap(std::vector<const char*>{name}); }
  // Keys pressed together, then let go together: a program that reads its keys once a frame
  // finds them down in the same frame.
  void Tap(const std::vector<const char*>& names);
  // A key held down for `ms` milliseconds, for a program that looks at which keys are down
  // once a frame rather than at key events. The X server itself lets it go, however late this
  // process runs again, so a loaded machine cannot stretch the hold; returns once it is up.
  void Hold(const char* name, int ms);
  // A key pressed down and left down until KeyUp: held while the screen is watched.
  void KeyDown(const char* name);
  void KeyUp(const char* name);
  // The pointer moved there and its left button pressed and let go.
  void Click(int x, int y);
  // The screen's background (the root window, under every window) in one colour, 0xRRGGBB.
  void PaintBackground(unsigned rgb);

 private:
  void* display_ = nullptr;
};

}  // namespace platform::testing
