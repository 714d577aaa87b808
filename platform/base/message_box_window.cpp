/*
 * Lays out, paints and runs a modal message box in an SDL window. LayOutMessageBox measures the
 * texts and fixes every rectangle before a window exists; the same layout then sizes the window,
 * guides Draw and tells ButtonAt which button a click hits. ShowDrawnMessageBox repaints a memory
 * canvas, copies it to the window when something changed, and polls events until a button id is
 * chosen. Events meant for other windows are set aside and go back to SDL's queue after the box is
 * destroyed. A result of -1 means that the box could not be shown, so the caller must find another
 * way to ask.
 */
#include "platform/base/message_box_window.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/dialog_text.h"
#include "platform/base/messages.h"
#include "platform/base/sdl_api.h"

namespace platform {
namespace {

constexpr int kPixelSize = 16;
constexpr int kPadding = 18;
// In pixels. It limits the wrapped text and the caption's share of the width, so the box grows
// downwards for long texts.
constexpr int kTextWidth = 560;  // longer lines are broken
constexpr int kMinWidth = 300;
constexpr int kButtonHeight = 30;
constexpr int kButtonMinWidth = 88;
constexpr int kButtonGap = 10;
constexpr Rgb kButtonFace{225, 225, 225};
constexpr Rgb kButtonBorder{120, 120, 120};
constexpr Rgb kFocusBorder{0, 90, 200};
constexpr Rgb kPressedFace{200, 200, 200};

// What the box is drawn into before it goes to the window: 0xAARRGGBB.
struct Canvas {
  int width, height;
  std::vector<std::uint32_t> pixels;
  Canvas(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0) {}
  // Right and bottom are exclusive, and the loops clip to the canvas, so a rectangle may reach
  // outside it. Channels must lie in 0 to 255, since they are shifted into place unclamped: {225,
  // 225, 225} becomes 0xFFE1E1E1.
  void Fill(RECT r, Rgb c) {
    std::uint32_t v = 0xFF000000u | (c.r << 16) | (c.g << 8) | c.b;
    for (int y = std::max<LONG>(0, r.top); y < std::min<LONG>(height, r.bottom); ++y)
      for (int x = std::max<LONG>(0, r.left); x < std::min<LONG>(width, r.right); ++x)
        pixels[static_cast<size_t>(y) * width + x] = v;
  }
  // The four strips lie inside the rectangle, so the thicker focus border does not change a
  // button's outer size or its click area.
  void Frame(RECT r, int thickness, Rgb c) {
    Fill({r.left, r.top, r.right, r.top + thickness}, c);
    Fill({r.left, r.bottom - thickness, r.right, r.bottom}, c);
    Fill({r.left, r.top, r.left + thickness, r.bottom}, c);
    Fill({r.right - thickness, r.top, r.right, r.bottom}, c);
  }
  // Text over what is there, blended by its coverage.
  void Text(const TextBitmap& t, int x0, int y0, Rgb c) {
    for (int y = 0; y < t.height; ++y)
      for (int x = 0; x < t.width; ++x) {
        const int tx = x0 + x, ty = y0 + y;
        // Clipped pixel by pixel: a caption too long for the band is cut at the canvas edge
        // instead of running into the next row of pixels.
        if (tx < 0 || ty < 0 || tx >= width || ty >= height) continue;
        const int a = t.At(x, y);
        if (!a) continue;
        std::uint32_t& p = pixels[static_cast<size_t>(ty) * width + tx];
        // Adding 127 rounds the division to the nearest value. Black text (0) over the
        // background's 240 at coverage 128 gives (240 * 127 + 127) / 255 = 120; coverage 255 gives
        // exactly the text colour.
        auto mix = [a](int under, int over) { return (under * (255 - a) + over * a + 127) / 255; };
        p = 0xFF000000u | (mix((p >> 16) & 0xFF, c.r) << 16) | (mix((p >> 8) & 0xFF, c.g) << 8) |
            mix(p & 0xFF, c.b);
      }
  }
};

// Repaints the whole box from back to front. Filling the background first matters because text is
// blended: drawn again over its own earlier pixels, its soft edges would grow darker with each
// repaint.
void Draw(Canvas& canvas, const MessageBoxLayout& l, UINT type, int focused, int pressed) {
  canvas.Fill({0, 0, l.width, l.height}, kBoxBackground);
  canvas.Fill(l.captionBand, CaptionBandColour(type));
  canvas.Text(RasterizeDialogText(l.captionText, l.pixelSize), l.caption.x, l.caption.y,
              kCaptionText);
  for (size_t i = 0; i < l.lines.size(); ++i)
    canvas.Text(RasterizeDialogText(l.lines[i], l.pixelSize), l.firstLine.x,
                l.firstLine.y + static_cast<int>(i) * l.lineHeight, kBoxText);
  for (size_t i = 0; i < l.buttons.size(); ++i) {
    const MessageBoxButton& b = l.buttons[i];
    const bool isFocused = static_cast<int>(i) == focused;
    canvas.Fill(b.rect, static_cast<int>(i) == pressed ? kPressedFace : kButtonFace);
    canvas.Frame(b.rect, isFocused ? 2 : 1, isFocused ? kFocusBorder : kButtonBorder);
    TextBitmap label = RasterizeDialogText(b.label, l.pixelSize);
    // Centres the label by halving what is left over: in a button from 18 to 106, a label 20 wide
    // starts at (18 + 106 - 20) / 2 = 52, with 34 pixels on either side.
    canvas.Text(label, (b.rect.left + b.rect.right - label.width) / 2,
                (b.rect.top + b.rect.bottom - label.height) / 2, kBoxText);
  }
}

// Events of the program's other windows that arrive while the box waits: their input is
// dropped, as the box is modal; the rest is put back for the window module once it closes.
bool KeepForLater(const SDL_Event& e, Uint32 box) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      return false;
    case SDL_WINDOWEVENT:
      return e.window.windowID != box;
    // Put back in the queue, this could be read by the program as a request to end.
    case SDL_QUIT:  // SDL's note that the box was the last window
      return false;
    default:
      return true;
  }
}

// Right and bottom edges are exclusive, matching Fill, so the clickable area is exactly the
// painted one. The gaps between buttons give -1, the value the event loop also uses for "nothing
// pressed".
int ButtonAt(const MessageBoxLayout& l, int x, int y) {
  for (size_t i = 0; i < l.buttons.size(); ++i) {
    const RECT& r = l.buttons[i].rect;
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

// Looks at the icon bits alone, so the buttons do not affect the colour: 0x34, a warning with Yes
// and No, gives {150, 100, 0}. Question, information and no icon share the default.
Rgb CaptionBandColour(UINT type) {
  switch (type & 0xF0) {
    case MB_ICONERROR:
      return {140, 32, 32};
    case MB_ICONWARNING:
      return {150, 100, 0};
    default:
      return {40, 64, 112};
  }
}

// Needs the dialog font for measuring but no window. The steps build on one another: the buttons
// and lines are chosen first, their widths give the box width, and that width then centres the
// button row.
MessageBoxLayout LayOutMessageBox(std::string_view caption, std::string_view text, UINT type) {
  MessageBoxLayout l;
  l.pixelSize = kPixelSize;
  l.lineHeight = DialogLineHeight(kPixelSize);
  switch (type & 0xF) {
    case MB_OKCANCEL:
      l.buttons = {{{}, IDOK, "OK"}, {{}, IDCANCEL, "Cancel"}};
      l.escapeButton = 1;
      break;
    case MB_YESNOCANCEL:
      l.buttons = {{{}, IDYES, "Yes"}, {{}, IDNO, "No"}, {{}, IDCANCEL, "Cancel"}};
      l.escapeButton = 2;
      break;
    case MB_YESNO:
      l.buttons = {{{}, IDYES, "Yes"}, {{}, IDNO, "No"}};
      l.escapeButton = 1;
      break;
    // Button types not listed above get a single OK, which Esc answers as well.
    default:
      l.buttons = {{{}, IDOK, "OK"}};
      l.escapeButton = 0;
  }
  // MB_DEFBUTTON2 and MB_DEFBUTTON3 choose the second or third button.
  l.defaultButton = std::min<int>(static_cast<int>((type >> 8) & 0xF), int(l.buttons.size()) - 1);
  l.lines = WrapDialogText(text, kPixelSize, kTextWidth);
  int textWidth = 0;
  for (const std::string& line : l.lines)
    textWidth = std::max(textWidth, MeasureDialogText(line, kPixelSize));
  // The caption is not wrapped, so its share is capped here; otherwise a long one would stretch
  // the box without limit.
  const int captionWidth = std::min(MeasureDialogText(caption, kPixelSize), kTextWidth);
  std::vector<int> buttonWidths;
  int rowWidth = 0;
  for (const MessageBoxButton& b : l.buttons) {
    buttonWidths.push_back(std::max(kButtonMinWidth, MeasureDialogText(b.label, kPixelSize) + 24));
    // The gap is counted before every button but the first: two buttons of 88 make 88 + 10 + 88 =
    // 186.
    rowWidth += buttonWidths.back() + (rowWidth ? kButtonGap : 0);
  }
  // The widest part decides, with padding on both sides. A short text gives 300 + 36 = 336, a text
  // 420 wide gives 456.
  l.width = std::max({kMinWidth, textWidth, captionWidth, rowWidth}) + 2 * kPadding;
  const int band = l.lineHeight + 12;
  l.captionBand = {0, 0, l.width, band};
  l.captionText = std::string(caption);
  l.caption = {kPadding, 6};
  l.firstLine = {kPadding, band + kPadding};
  // With a line height of 20 the band is 32 high and the text starts at 50; two lines put the
  // buttons at 50 + 40 + 18 = 108 and make the box 108 + 30 + 18 = 156 high.
  const int buttonsTop = l.firstLine.y + static_cast<int>(l.lines.size()) * l.lineHeight + kPadding;
  l.height = buttonsTop + kButtonHeight + kPadding;
  // In a box 336 wide, a row of 186 starts at 75 and its last button ends at 261, leaving 75 on
  // the right too.
  int x = (l.width - rowWidth) / 2;
  for (size_t i = 0; i < l.buttons.size(); ++i) {
    l.buttons[i].rect = {x, buttonsTop, x + buttonWidths[i], buttonsTop + kButtonHeight};
    x += buttonWidths[i] + kButtonGap;
  }
  return l;
}

int ShowDrawnMessageBox(std::string_view caption, std::string_view text, UINT type) {
  if (!DialogFontAvailable()) return -1;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return -1;
  // SDL counts the users of a subsystem, so this gives back just the use taken above, on every
  // return path. Being declared before the hint's holder, it is destroyed after it, once the hint
  // has been restored.
  struct VideoHeld {
    ~VideoHeld() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
  } held;
  // SDL would back the window's surface with a GL renderer of its own, whose driver state
  // outlives the box; X's own image is all a still picture needs.
  struct SoftwareSurface {
    // A copy, because SDL may free the string behind SDL_GetHint's pointer when the hint is set
    // anew.
    std::string before;
    bool had = false;
    SoftwareSurface() {
      if (const char* v = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION)) before = v, had = true;
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    ~SoftwareSurface() {
      if (had)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, before.c_str());
      else
        SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    }
  } software;
  const MessageBoxLayout l = LayOutMessageBox(caption, text, type);
  // A string_view need not end in a null, which SDL's title needs.
  const std::string title(caption);
  SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED_DISPLAY(0),
                                        SDL_WINDOWPOS_CENTERED_DISPLAY(0), l.width, l.height,
                                        SDL_WINDOW_ALWAYS_ON_TOP);
  if (!window) return -1;
  const Uint32 id = SDL_GetWindowID(window);
  SDL_RaiseWindow(window);
  SDL_SetWindowInputFocus(window);
  Canvas canvas(l.width, l.height);
  int focused = l.defaultButton, pressed = -1, answer = -1;
  bool dirty = true;
  // Held back until the loop ends: pushed back at once, they would be polled again by this same
  // loop.
  std::vector<SDL_Event> later;
  // Button ids are all positive, so a stored answer ends the loop.
  while (answer < 0) {
    if (dirty) {
      Draw(canvas, l, type, focused, pressed);
      // Fetched anew for every repaint, since SDL invalidates a window's surface when the window's
      // size changes.
      SDL_Surface* target = SDL_GetWindowSurface(window);
      // Wraps the canvas's pixels without copying them, so the canvas must outlive this surface. A
      // row is l.width * 4 bytes, and the format matches the canvas's 0xAARRGGBB values.
      SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
          canvas.pixels.data(), l.width, l.height, 32, l.width * 4, SDL_PIXELFORMAT_ARGB8888);
      if (!target || !source || SDL_BlitSurface(source, nullptr, target, nullptr) != 0 ||
          SDL_UpdateWindowSurface(window) != 0) {
        if (source) SDL_FreeSurface(source);
        SDL_DestroyWindow(window);
        return -1;
      }
      SDL_FreeSurface(source);
      dirty = false;
    }
    // Polled, not waited for: a wait names the box's window as the one other threads' events
    // wake, and a wake-up sent after the window is gone is an X error.
    SDL_Event e;
    if (!SDL_PollEvent(&e)) {
      // Keeps the loop from using a whole processor while idle, at the cost of about 10 ms before
      // input is noticed.
      SDL_Delay(10);
      continue;
    }
    const int count = static_cast<int>(l.buttons.size());
    switch (e.type) {
      case SDL_KEYDOWN:
        switch (e.key.keysym.sym) {
          case SDLK_RETURN:
          case SDLK_KP_ENTER:
          case SDLK_SPACE:
            answer = l.buttons[focused].id;
            break;
          case SDLK_ESCAPE:
            answer = l.buttons[l.escapeButton].id;
            break;
          case SDLK_TAB:
          case SDLK_RIGHT:
            // Adding count - 1 steps back without going negative: from button 0 of 3, (0 + 2) % 3
            // gives 2. With a single button the focus stays at 0.
            focused = (e.key.keysym.sym == SDLK_TAB && (e.key.keysym.mod & KMOD_SHIFT))
                          ? (focused + count - 1) % count
                          : (focused + 1) % count;
            dirty = true;
            break;
          case SDLK_LEFT:
            focused = (focused + count - 1) % count;
            dirty = true;
            break;
          default:
            break;
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.windowID == id && e.button.button == SDL_BUTTON_LEFT) {
          // A press outside the buttons gives -1, so the release that follows answers nothing. The
          // focus moves on the press, before any answer.
          pressed = ButtonAt(l, e.button.x, e.button.y);
          if (pressed >= 0) focused = pressed;
          dirty = true;
        }
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.windowID == id && e.button.button == SDL_BUTTON_LEFT && pressed >= 0) {
          // Press and release must hit the same button. Sliding off before letting go cancels the
          // click, though the focus stays on that button.
          if (ButtonAt(l, e.button.x, e.button.y) == pressed) answer = l.buttons[pressed].id;
          pressed = -1;
          dirty = true;
        }
        break;
      case SDL_WINDOWEVENT:
        if (e.window.windowID != id) {
          later.push_back(e);
        } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          answer = l.buttons[l.escapeButton].id;
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          dirty = true;
        }
        break;
      default:
        if (KeepForLater(e, id)) later.push_back(e);
    }
  }
  SDL_DestroyWindow(window);
  // In the order they arrived, but behind whatever has been queued since.
  for (SDL_Event& e : later) SDL_PushEvent(&e);
  return answer;
}

}  // namespace platform
