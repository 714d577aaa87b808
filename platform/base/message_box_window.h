// The message box drawn by the program itself: a small window of its own with the caption in a
// band at the top, the text below it and a row of buttons, its text set with the dialogs' fonts
// (dialog_text.h), so Japanese texts read on any desktop. Enter answers with the focused
// button (the default one at first), Esc with Cancel or No (OK alone in an OK box), Tab and the
// arrow keys move the focus, and a click answers with the button under the pointer.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

namespace platform {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kBoxBackground{240, 240, 240};
inline constexpr Rgb kBoxText{0, 0, 0};
inline constexpr Rgb kCaptionText{255, 255, 255};
// The caption band's colour tells the kind of box.
Rgb CaptionBandColour(UINT type);

struct MessageBoxButton {
  RECT rect;
  int id;  // IDOK, IDCANCEL, IDYES, IDNO
  std::string label;
};

struct MessageBoxLayout {
  int width = 0, height = 0;
  int pixelSize = 0;  // of the caption and the text
  int lineHeight = 0;
  RECT captionBand{};
  std::string captionText;
  POINT caption{};  // top left of the caption's line
  std::vector<std::string> lines;
  POINT firstLine{};  // top left of the first line; the others follow lineHeight apart
  std::vector<MessageBoxButton> buttons;
  int defaultButton = 0;  // indexes into buttons
  int escapeButton = 0;
};

// Caption and text are UTF-8.
MessageBoxLayout LayOutMessageBox(std::string_view caption, std::string_view text, UINT type);

// Shows the box centred on the first display, on top of the other windows, and waits for the
// answer. -1 when no window can be opened there (no display, no font).
int ShowDrawnMessageBox(std::string_view caption, std::string_view text, UINT type);

}  // namespace platform
