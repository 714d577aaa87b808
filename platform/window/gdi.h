// The little GDI the program uses: painting a window, device contexts, bitmaps to keep a
// copy of the client area, and the screen's resolution for font heights.
#pragma once
#include <functional>

#include "platform/window/screenshot.h"
#include "platform/window/window.h"

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
HDC GetDC(HWND hwnd);  // null: the screen
int ReleaseDC(HWND hwnd, HDC dc);
HDC CreateCompatibleDC(HDC dc);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// Returns the object selected before (a memory DC starts with a 1 × 1 bitmap).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Copies between memory bitmaps and windows; only SRCCOPY is known.
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
BOOL DeleteDC(HDC dc);
BOOL DeleteObject(HGDIOBJ object);
int GetDeviceCaps(HDC dc, int index);

namespace platform {

// The pixels of a window belong to the graphics device, which lends them to GDI: `read`
// fills the image with a rectangle of what the window shows, `write` puts an image on it.
// Without them a window reads black and writing to it shows nothing.
struct WindowPixelAccess {
  std::function<bool(HWND, int x, int y, int w, int h, Image*)> read;
  std::function<bool(HWND, int x, int y, const Image&)> write;
};
void SetWindowPixelAccess(WindowPixelAccess access);

// The pixels of a memory bitmap (tests and the device); null for anything else.
const Image* BitmapPixels(HBITMAP bitmap);

}  // namespace platform
