// Full screen on an X server without a window manager: nobody acts on the full-screen request
// there, so the window is moved over the whole screen by hand. Kept apart: Xlib's macros clash
// with the window module's names.
#pragma once

struct SDL_Window;

namespace platform::window_detail {

// Places the window at 0,0 with the given size when it is on an X server that has no window
// manager; false (nothing done) anywhere else.
bool CoverScreenWithoutWindowManager(SDL_Window* window, int width, int height);

}  // namespace platform::window_detail
