// The message window: the game's one modal text panel. A framed box that grows open and
// shrinks closed over 8 frames, shows up to 512 glyphs, and either asks yes or no with two
// picture buttons or waits for a button with a blinking icon and an optional label ("ゲーム終了"
// or "中止" beside the cancel icon). Screens set it up, open it, and each frame call
// UpdateMessageWindow after input and DrawMessageWindow while building the frame.
//
// The popup window is a second window of the same design, stepped and drawn beside the
// message window but never opened; its coordinates are not scaled and it has no label.
//
// Both work areas lie in the game address space: each frame appends a prebuilt block of its
// parity by reference. The loading-screen thread steps and draws the message window while the
// main thread loads a stage and leaves the window alone, so there is no lock.
#pragma once
#include <cstdint>

#include "ui/kit/ui_kit.h"

inline constexpr int kMessageWindowGlyphs = 512;
inline constexpr int kMessageWindowLabelGlyphs = 10;
inline constexpr int kMessageWindowFrames = 8;  // of opening and of closing

// Open state.
inline constexpr int kWindowClosed = 0, kWindowOpening = 1, kWindowOpen = 2, kWindowClosing = 3;
// Yes/no prompt state.
inline constexpr int kYesNoNone = 0, kYesNoAsking = 1, kYesNoYes = 2, kYesNoNo = 3;
// Button wait state.
inline constexpr int kWaitNone = 0, kWaitWaiting = 1, kWaitPressed = 2;
// Menu input bits of player 1 (player 2's are sixteen bits higher).
inline constexpr std::uint32_t kMenuConfirm = 0x210, kMenuCancel = 0x100, kMenuLeft = 0x4,
                               kMenuRight = 0x8;

// The block appended each frame: header, frame, cursor bar, buttons, wait icon, label glyphs,
// the glyphs' state packet and tag, then the glyphs.
struct MessageWindowBlock {
  std::uint8_t header[16];
  std::uint8_t frame[9][kUiSpritePacketBytes];
  std::uint8_t cursorBar[kUiSpritePacketBytes];
  std::uint8_t buttons[2][kUiSpritePacketBytes];
  std::uint8_t waitIcon[kUiSpritePacketBytes];
  std::uint8_t label[kMessageWindowLabelGlyphs][kUiSpritePacketBytes];
  std::uint8_t glyphState[80];
  std::uint8_t glyphs[kMessageWindowGlyphs][64];
};
static_assert(sizeof(MessageWindowBlock) == (213 + 4 * kMessageWindowGlyphs) * 16);
// Quadwords appended for `count` glyphs (the header announces one less).
constexpr std::uint32_t MessageWindowQuadwords(int count) {
  return 213 + 4 * static_cast<std::uint32_t>(count);
}

struct MessageWindow {
  MessageWindowBlock blocks[2];  // by frame parity
  std::uint8_t textGlyphs[kMessageWindowGlyphs][64];
  std::uint8_t labelGlyphs[kMessageWindowLabelGlyphs][kUiSpritePacketBytes];
  std::int32_t labelWidth;
  std::int32_t openState;
  std::int32_t glyphCount;
  std::int32_t animationCounter;
  // The box in design coordinates; (x, y) is the inner top left corner.
  std::int32_t glyphWidth, lineHeight, x, y, depth, width, height;
  // The text area, relative to the box.
  std::int32_t textX, textY, textWidth, textHeight;
  std::int32_t yesNoState, yesNoCursor, yesNoFrames, yesNoPad, cancelAnswersNo;
  std::int32_t waitState, waitFrames, waitPad, labelKind;
};

// Null until InitMessageWindow / InitPopupWindow; every operation does nothing before.
extern MessageWindow* g_MessageWindow;
extern MessageWindow* g_PopupWindow;

// --- the message window
// Game start: the work area (kept for the run), reset, both blocks prebuilt, text cleared.
void InitMessageWindow();
// Stores the box, text area = the whole box, and resets state, prompt, wait and label (the
// text glyphs stay).
void SetupMessageWindow(std::int32_t glyphWidth, std::int32_t lineHeight, std::int32_t x,
                        std::int32_t y, std::int32_t depth, std::int32_t width,
                        std::int32_t height);
void ResetMessageWindow();
void SetMessageWindowTextArea(std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height);
// Lays out the text in the text area (writer 0, at most 512 glyphs); the glyph count.
int SetMessageWindowText(const char* text);
// Nothing when open (or closed); at once skips the 8 frames.
void OpenMessageWindow(int atOnce);
void CloseMessageWindow(int atOnce);
int GetMessageWindowState();
// Cursor on yes when startOnYes; cancel (0x100) answers no only when cancelAnswersNo.
void StartYesNoPrompt(int pad, int startOnYes, int cancelAnswersNo);
int GetYesNoState();
void ClearYesNoState();
// For modal questions: opens the window on the prompt already set up, runs `frame` until the
// prompt is answered, clears it and starts closing the window; kYesNoYes or kYesNoNo.
int WaitForYesNoAnswer(void (*frame)());
// Label kinds 1 and 2 await cancel beside their label, others confirm.
void StartButtonWait(int pad, int labelKind);
int GetButtonWaitState();
void ClearButtonWait();
void LayoutButtonWaitLabel();
void UpdateMessageWindow();
void DrawMessageWindow();

// --- the popup window
void InitPopupWindow();
void SetupPopupWindow(std::int32_t glyphWidth, std::int32_t lineHeight, std::int32_t x,
                      std::int32_t y, std::int32_t depth, std::int32_t width, std::int32_t height);
void UpdatePopupWindow();
void DrawPopupWindow();
