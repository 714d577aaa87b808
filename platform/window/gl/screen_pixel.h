// What the display shows: a pixel of a window read from the X server (tests only).
#pragma once
#include <array>

struct SDL_Window;

// {r, g, b}, or {-1, -1, -1} when the window is not on an X server.
std::array<int, 3> ScreenPixel(SDL_Window* window, int x, int y);
