// Device contexts and bitmaps kept in memory; windows lend their pixels through the device.
#include "platform/window/gdi.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

namespace {

// Keeps GDI drawing in memory. Device contexts and bitmaps are heap objects whose addresses serve
// as handles, and two sets record which are alive, so a handle is looked up before it is used. One
// mutex guards the sets and the pixels; helpers that look up or create bitmaps expect it held,
// while those that make or free a whole context take it themselves. BitBlt joins the two worlds:
// it copies a source rectangle into an image of its own, then puts that into a bitmap or hands it
// to the window callbacks, which run without the lock.
struct Bitmap {
  platform::Image image;
};

struct Dc {
  HWND window = nullptr;  // window DCs; null with !memory: the screen
  bool memory = false;
  // Null for window DCs, set from creation on for memory DCs, so BitBlt uses it unchecked once
  // `memory` is true.
  Bitmap* selected = nullptr;
  Bitmap* initial = nullptr;  // a memory DC's own 1 x 1 bitmap
};

// Never destroyed: threads may still draw while the process exits.
constinit std::mutex g_lock;
std::set<Dc*>& Dcs() {
  static auto* dcs = new std::set<Dc*>;
  return *dcs;
}
std::set<Bitmap*>& Bitmaps() {
  static auto* bitmaps = new std::set<Bitmap*>;
  return *bitmaps;
}
platform::WindowPixelAccess& PixelAccess() {
  static auto* access = new platform::WindowPixelAccess;
  return *access;
}
// Only its address counts: it is the handle of every stock object.
int g_blackBrush;

// Compares addresses without reading through the handle, so a freed or foreign one gives null.
// Needs g_lock.
Dc* AsDc(HDC dc) {
  auto* d = static_cast<Dc*>(dc);
  return Dcs().count(d) ? d : nullptr;
}

Bitmap* AsBitmap(HGDIOBJ object) {
  auto* b = static_cast<Bitmap*>(object);
  return Bitmaps().count(b) ? b : nullptr;
}

// Opaque black: a 2 x 1 bitmap holds 0 0 0 255 0 0 0 255. Needs g_lock.
Bitmap* NewBitmap(int w, int h) {
  auto* b = new Bitmap();
  b->image.width = w;
  b->image.height = h;
  b->image.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
  for (size_t i = 3; i < b->image.rgba.size(); i += 4) b->image.rgba[i] = 255;
  Bitmaps().insert(b);
  return b;
}

// A w x h piece of `src` from (x, y); what lies outside is black.
platform::Image Cut(const platform::Image& src, int x, int y, int w, int h) {
  // False for an empty image or one with too few bytes; the whole piece is then black.
  bool whole = src.width > 0 && src.height > 0 &&
               src.rgba.size() >= static_cast<size_t>(src.width) * src.height * 4;
  platform::Image out;
  out.width = w;
  out.height = h;
  out.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      std::uint8_t* d = out.rgba.data() + (static_cast<size_t>(r) * w + c) * 4;
      int sx = x + c, sy = y + r;
      // Tested per pixel: from a source 4 wide, x = 3 and w = 3 copy column 3 and leave two black.
      if (whole && sx >= 0 && sy >= 0 && sx < src.width && sy < src.height)
        std::memcpy(d, src.Pixel(sx, sy), 4);
      else
        d[3] = 255;
    }
  return out;
}

// Drops what falls outside `dst`: a piece 3 wide at x = -1 loses column 0 and fills columns 0 and
// 1.
void Paste(platform::Image& dst, int x, int y, const platform::Image& src) {
  for (int r = 0; r < src.height; ++r)
    for (int c = 0; c < src.width; ++c) {
      int dx = x + c, dy = y + r;
      if (dx < 0 || dy < 0 || dx >= dst.width || dy >= dst.height) continue;
      std::memcpy(dst.rgba.data() + (static_cast<size_t>(dy) * dst.width + dx) * 4, src.Pixel(c, r),
                  4);
    }
}

HDC NewWindowDc(HWND hwnd) {
  auto* d = new Dc();
  d->window = hwnd;
  std::lock_guard<std::mutex> lock(g_lock);
  Dcs().insert(d);
  return d;
}

// `memory` must match the context's kind, so ReleaseDC cannot free a memory DC nor DeleteDC a
// window's.
BOOL FreeDc(HDC dc, bool memory) {
  std::lock_guard<std::mutex> lock(g_lock);
  Dc* d = AsDc(dc);
  if (!d || d->memory != memory) return FALSE;
  // The 1 x 1 bitmap belongs to the context; one the caller selected stays alive for DeleteObject.
  if (d->initial) {
    Bitmaps().erase(d->initial);
    delete d->initial;
  }
  Dcs().erase(d);
  delete d;
  return TRUE;
}

}  // namespace

HGDIOBJ GetStockObject(int) { return &g_blackBrush; }

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  if (!IsWindow(hwnd) || !paint) return nullptr;
  *paint = {};
  // The whole client area counts as needing paint.
  GetClientRect(hwnd, &paint->rcPaint);
  paint->hdc = NewWindowDc(hwnd);
  return paint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) { return paint && FreeDc(paint->hdc, false); }

HDC GetDC(HWND hwnd) {
  if (hwnd && !IsWindow(hwnd)) return nullptr;
  return NewWindowDc(hwnd);
}

int ReleaseDC(HWND, HDC dc) { return FreeDc(dc, false) ? 1 : 0; }

HDC CreateCompatibleDC(HDC) {
  auto* d = new Dc();
  d->memory = true;
  std::lock_guard<std::mutex> lock(g_lock);
  d->initial = d->selected = NewBitmap(1, 1);
  Dcs().insert(d);
  return d;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  if (width <= 0 || height <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_lock);
  return NewBitmap(width, height);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard<std::mutex> lock(g_lock);
  Dc* d = AsDc(dc);
  if (!d) return nullptr;
  // Must come before the bitmap lookup, which does not know the brush.
  if (object == &g_blackBrush) return &g_blackBrush;  // brushes draw nothing here
  Bitmap* b = AsBitmap(object);
  if (!b || !d->memory) return nullptr;
  Bitmap* old = d->selected;
  d->selected = b;
  return old;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
  if (rop != SRCCOPY || width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  platform::Image piece;
  platform::WindowPixelAccess access;
  bool srcMemory, dstMemory;
  HWND srcWindow, dstWindow;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    Dc* s = AsDc(src);
    Dc* d = AsDc(dst);
    if (!s || !d) return FALSE;
    // Copied under the lock, so the callbacks may call GDI themselves and a later
    // SetWindowPixelAccess does not disturb this copy.
    access = PixelAccess();
    srcMemory = s->memory;
    dstMemory = d->memory;
    srcWindow = s->window;
    dstWindow = d->window;
    if (srcMemory) piece = Cut(s->selected->image, srcX, srcY, width, height);
  }
  if (!srcMemory) {
    // Black unless the device lends what the window shows.
    platform::Image shown;
    bool got =
        srcWindow && access.read && access.read(srcWindow, srcX, srcY, width, height, &shown);
    // `read` puts the rectangle at the image's origin, hence 0, 0; a short image is filled up with
    // black.
    piece = Cut(got ? shown : platform::Image{}, 0, 0, width, height);
  }
  if (dstMemory) {
    std::lock_guard<std::mutex> lock(g_lock);
    // Looked up again, since the context may have been freed while the lock was open.
    Dc* d = AsDc(dst);
    if (!d) return FALSE;
    Paste(d->selected->image, x, y, piece);
    return TRUE;
  }
  if (dstWindow && access.write) return access.write(dstWindow, x, y, piece) ? TRUE : FALSE;
  return TRUE;  // nothing on screen to draw on
}

BOOL DeleteDC(HDC dc) { return FreeDc(dc, true); }

BOOL DeleteObject(HGDIOBJ object) {
  if (object == &g_blackBrush) return TRUE;
  std::lock_guard<std::mutex> lock(g_lock);
  Bitmap* b = AsBitmap(object);
  if (!b) return FALSE;
  for (Dc* d : Dcs())
    if (d->selected == b) return FALSE;  // still selected: the caller must select it out first
  Bitmaps().erase(b);
  delete b;
  return TRUE;
}

int GetDeviceCaps(HDC, int index) {
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    case HORZRES:
      return platform::DesktopDisplayMode().width;
    case VERTRES:
      return platform::DesktopDisplayMode().height;
    case BITSPIXEL:
      return 32;
    default:
      return 0;
  }
}

namespace platform {

void SetWindowPixelAccess(WindowPixelAccess access) {
  std::lock_guard<std::mutex> lock(g_lock);
  PixelAccess() = std::move(access);
}

// The pointer leads into the bitmap itself and ends with DeleteObject.
const Image* BitmapPixels(HBITMAP bitmap) {
  std::lock_guard<std::mutex> lock(g_lock);
  Bitmap* b = AsBitmap(bitmap);
  return b ? &b->image : nullptr;
}

}  // namespace platform
