/*
 * Runs two windows, the message window and the popup, through one set of helpers that take a
 * WindowKind for their differences. Init builds the packets of the parity blocks, Setup sets the
 * box and clears prompt and wait, and glyphs are laid out once into the window. Each frame Update
 * moves the open state on and reads the pads, then Draw patches the current parity's block, copies
 * the glyphs in and appends it to the packet list. Text is placed from the box as it stands, so
 * Setup comes before it. A disc prompt with its own frame loop is registered at the end.
 */
#include "ui/kit/message_window.h"

#include <cstring>
#include <string>

#include "audio/game_disc.h"
#include "audio/sound_front_end.h"
#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/game_address_space.h"
#include "core/input_devices.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_messages.h"
#include "ui/kit/ui_texture_sets.h"

// Null until the matching Init call, and still null if the allocation fails; setup, update and
// draw then do nothing and the state getters report closed or none.
MessageWindow* g_MessageWindow = nullptr;
MessageWindow* g_PopupWindow = nullptr;

namespace {

constexpr std::uint32_t kStateBytes = 80;  // state packet and GIF tag before a primitive
constexpr std::uint32_t kLinearFilter = 1, kNearestFilter = 0;
// The 72 x 72 frame image is a 3 x 3 grid of cells this size: corners keep their size, edges and
// middle stretch.
constexpr int kFrameBorder = 24;
constexpr int kIconSize = 20;
constexpr std::uint8_t kCursorBarColour[3] = {0x32, 0x4F, 0x80};
constexpr int kQuitLabel = 551, kCancelLabel = 552;

// What sets the popup apart from the message window.
struct WindowKind {
  bool scaled;    // coordinates multiplied by the 2D scale
  bool hasLabel;  // a wait label beside the cancel icon
};
constexpr WindowKind kMessageKind{true, true}, kPopupKind{false, false};

std::uint8_t* SpriteOf(std::uint8_t* packet) { return packet + kStateBytes; }

void SetPacketTexture(std::uint8_t* packet, std::uint64_t word) {
  const std::uint32_t low = GetTextureWordLow(word), high = GetTextureWordHigh(word);
  std::memcpy(SpriteOf(packet) + 8, &low, 4);
  std::memcpy(SpriteOf(packet) + 12, &high, 4);
}

// Position, size and depth are zero here; Draw places the sprite before it is sent.
void BuildSkinSprite(std::uint8_t* packet, int image, std::int32_t u, std::int32_t v,
                     std::int32_t width, std::int32_t height, std::int32_t imageWidth,
                     std::int32_t imageHeight, std::uint32_t filter) {
  const std::uint64_t word = GetStationTexture(image);
  BuildTexturedSpritePacket(packet, GetTextureWordLow(word), GetTextureWordHigh(word), 0, 0, 0, 0,
                            0, u, v, width, height, kBlendAlpha, filter, imageWidth, imageHeight,
                            true, true);
}

void PlaceSkinSprite(std::uint8_t* packet, std::int32_t x, std::int32_t y, std::uint32_t depth,
                     std::int32_t width, std::int32_t height, std::int32_t u, std::int32_t v,
                     std::int32_t texelWidth, std::int32_t texelHeight, std::int32_t imageWidth,
                     std::int32_t imageHeight, bool scaled) {
  SetSpriteRect(SpriteOf(packet), x, y, depth, width, height, u, v, texelWidth, texelHeight,
                imageWidth, imageHeight, scaled, true);
}

// 64..128 and back over 32 frames.
std::uint8_t BlinkAlpha(std::int32_t counter) {
  // The remainder climbs to 16 and falls again: 0 gives alpha 64, 16 gives 128, 20 gives 64 + 4 x
  // 12 = 112. The unsigned cast keeps a negative counter in range.
  std::uint32_t v = static_cast<std::uint32_t>(counter) % 32;
  if (v >= 16) v = 32 - v;
  return static_cast<std::uint8_t>(64 + 4 * v);
}

void SetAlpha(std::uint8_t* packet, std::uint8_t alpha) { SpriteOf(packet)[24 + 3] = alpha; }

// The label packets' sprites with no size, where they are.
void CollapseLabel(std::uint8_t (*label)[kUiSpritePacketBytes]) {
  // Eight bytes take the first corner's position and depth over the second's.
  for (int i = 0; i < kMessageWindowLabelGlyphs; ++i)
    std::memcpy(SpriteOf(label[i]) + 56, SpriteOf(label[i]) + 40, 8);
}

// Ten fallback glyphs at the label's place for no label, leaving the text box as it was.
void WriteFallbackLabel(MessageWindow* w) {
  // SetTextBox changes the global box that text is drawn with, hence the save and restore.
  const TextBoxState saved = g_TextBox;
  SetTextBox(w->glyphWidth, w->lineHeight, w->x + w->width, w->y + w->height - 20, w->depth,
             w->textWidth, w->textHeight);
  DrawTextToPacket(w->labelGlyphs, kGlyphSpriteWithState, kMessageWindowLabelGlyphs, 1, "", 1, 0,
                   0);
  g_TextBox = saved;
}

// Builds what stays fixed between frames. Draw refreshes the textures of the buttons and the wait
// icon, but the frame and the cursor bar keep the texture word read here.
void PrebuildBlock(MessageWindowBlock& b) {
  BuildVifDirectHeader(b.header, MessageWindowQuadwords(0) - 1, true);
  // Piece k takes column k % 3 and row k / 3: piece 5 starts at texel (48, 24).
  for (int k = 0; k < 9; ++k)
    BuildSkinSprite(b.frame[k], kSkinMessageFrame, k % 3 * kFrameBorder, k / 3 * kFrameBorder,
                    kFrameBorder, kFrameBorder, 72, 72, kLinearFilter);
  BuildSkinSprite(b.cursorBar, kSkinHighlightBox, 0, 0, 32, 32, 32, 32, kLinearFilter);
  std::uint8_t* colour = SpriteOf(b.cursorBar) + 24;
  // Red, green and blue only; Draw writes the alpha byte.
  std::memcpy(colour, kCursorBarColour, 3);
  for (int i = 0; i < 2; ++i)
    BuildSkinSprite(b.buttons[i], kSkinButtons, 0, 32 * i, 80, 32, 80, 64, kLinearFilter);
  BuildSkinSprite(b.waitIcon, kSkinConfirmIcon, 0, 0, kIconSize, kIconSize, kIconSize, kIconSize,
                  kNearestFilter);
  // Label glyphs of no size until a label is copied in.
  const TextBoxState none{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (auto& glyph : b.label)
    BuildGlyphSpritePacketWithState(glyph, GetFallbackGlyphIndex(), &none, 1, 0);
  // The tag announces no glyphs yet; Draw writes the real count at byte 64 of this packet.
  BuildSpriteGifTag(BuildTextureStatePacket(b.glyphState, kBlendAlpha, kLinearFilter), 0);
  for (auto& glyph : b.glyphs) InitSpritePrimitive(glyph, 0, 0);
}

MessageWindow* NewWindow() {
  auto* w = static_cast<MessageWindow*>(AllocGameSpace(sizeof(MessageWindow), 64));
  return w;
}

// Allocates only while the pointer is null; a later call rebuilds the packets in the same memory.
// The state is left to the Setup call that the Init functions make next.
void InitWindow(MessageWindow*& w) {
  if (!w) w = NewWindow();
  if (!w) return;
  for (MessageWindowBlock& b : w->blocks) PrebuildBlock(b);
  for (auto& glyph : w->textGlyphs) InitSpritePrimitive(glyph, 0, 0);
}

// Returns the window to closed, with the text area covering the whole box and no glyphs, prompt or
// wait, so these have to be set again afterwards.
void Setup(MessageWindow* w, const WindowKind& kind, std::int32_t glyphWidth,
           std::int32_t lineHeight, std::int32_t x, std::int32_t y, std::int32_t depth,
           std::int32_t width, std::int32_t height) {
  if (!w) return;
  w->glyphWidth = glyphWidth;
  w->lineHeight = lineHeight;
  w->x = x;
  w->y = y;
  w->depth = depth;
  w->width = width;
  w->height = height;
  w->textX = w->textY = 0;
  w->textWidth = width;
  w->textHeight = height;
  w->openState = kWindowClosed;
  w->glyphCount = 0;
  w->animationCounter = 0;
  w->yesNoState = kYesNoNone;
  w->waitState = kWaitNone;
  w->labelKind = 0;
  w->labelWidth = 0;
  if (kind.hasLabel) WriteFallbackLabel(w);
}

// Pad 0 has the low 16 bits and any other pad number the high 16, moved down so the same menu
// masks fit.
std::uint32_t PadPressed(std::int32_t pad) { return pad ? g_InputPressed >> 16 : g_InputPressed; }

// Input counts only while the window is fully open. A question comes before a button wait: while
// its state is not none, even once answered, the wait is not looked at.
void Update(MessageWindow* w, const WindowKind& kind) {
  if (!w) return;
  switch (w->openState) {
    case kWindowOpening:
      // Opening counts down from kMessageWindowFrames and closing counts up to it, so one size
      // formula in Draw serves both.
      if (--w->animationCounter <= 0) {
        w->animationCounter = 0;
        w->openState = kWindowOpen;
      }
      return;
    case kWindowClosing:
      if (++w->animationCounter >= kMessageWindowFrames) w->openState = kWindowClosed;
      return;
    case kWindowOpen:
      break;
    default:
      return;
  }
  if (w->yesNoState != kYesNoNone) {
    ++w->yesNoFrames;
    // The counter above runs on after an answer, so the bar keeps blinking while the pad is
    // ignored.
    if (w->yesNoState != kYesNoAsking) return;
    const std::uint32_t pressed = PadPressed(w->yesNoPad);
    // Tested in order: confirm wins over cancel, and cancel over left and right, when pressed in
    // the same frame.
    if (pressed & kMenuConfirm) {
      PlaySystemSound(3);
      w->yesNoState = w->yesNoCursor == 0 ? kYesNoYes : kYesNoNo;
    } else if (pressed & kMenuCancel) {
      if (!w->cancelAnswersNo) return;
      PlaySystemSound(4);
      // Moves the cursor to no so that the drawn choice matches the answer.
      w->yesNoCursor = 1;
      w->yesNoState = kYesNoNo;
    } else if (pressed & kMenuLeft) {
      if (w->yesNoCursor == 1) {
        PlaySystemSound(0);
        w->yesNoCursor = 0;
      }
    } else if (pressed & kMenuRight) {
      if (w->yesNoCursor != 1) {
        PlaySystemSound(0);
        w->yesNoCursor = 1;
      }
    }
    return;
  }
  if (w->waitState != kWaitNone) {
    ++w->waitFrames;
    // The same test picks the icon in Draw, so the button awaited matches the one shown. The popup
    // has no label and awaits confirm.
    const bool cancelAwaited = kind.hasLabel && (w->labelKind == 1 || w->labelKind == 2);
    const std::uint32_t awaited = cancelAwaited ? kMenuCancel : kMenuConfirm;
    if (w->waitState == kWaitWaiting && (PadPressed(w->waitPad) & awaited))
      w->waitState = kWaitPressed;
  }
}

void Draw(MessageWindow* w, const WindowKind& kind) {
  if (!w || w->openState == kWindowClosed) return;
  MessageWindowBlock& b = w->blocks[CurrentAppView().frameParity & 1];
  const bool open = w->openState == kWindowOpen;
  const bool scaled = kind.scaled;
  const std::uint32_t depth = static_cast<std::uint32_t>(w->depth);

  // The frame: the box, or while opening and closing the box scaled about its centre.
  std::int32_t fw = w->width, fh = w->height, fx = w->x, fy = w->y;
  if (!open) {
    // Multiplies before dividing to keep precision. Halfway through, a box 400 wide at x 120 is
    // 200 wide at x 220, still centred on 320.
    fw = w->width * (kMessageWindowFrames - w->animationCounter) / kMessageWindowFrames;
    fh = w->height * (kMessageWindowFrames - w->animationCounter) / kMessageWindowFrames;
    fx = w->x + (w->width - fw) / 2;
    fy = w->y + (w->height - fh) / 2;
  }
  // The border lies outside the box: a 400 x 164 box covers 448 x 212 with its frame.
  const std::int32_t columnX[3] = {fx - kFrameBorder, fx, fx + fw};
  const std::int32_t columnW[3] = {kFrameBorder, fw, kFrameBorder};
  const std::int32_t rowY[3] = {fy - kFrameBorder, fy, fy + fh};
  const std::int32_t rowH[3] = {kFrameBorder, fh, kFrameBorder};
  for (int k = 0; k < 9; ++k)
    PlaceSkinSprite(b.frame[k], columnX[k % 3], rowY[k / 3], depth, columnW[k % 3], rowH[k / 3],
                    k % 3 * kFrameBorder, k / 3 * kFrameBorder, kFrameBorder, kFrameBorder, 72, 72,
                    scaled);

  // The cursor bar and the buttons.
  const std::int32_t centre = w->x + w->width / 2, bottom = w->y + w->height;
  if (open && w->yesNoState != kYesNoNone) {
    const std::int32_t cursor = w->yesNoCursor;
    // The bar reaches 32 past the button on both sides. With the centre at 320 and the cursor on
    // no, it spans 304 to 448 and the button 336 to 416.
    PlaceSkinSprite(b.cursorBar, centre - 128 + 112 * cursor, bottom - 32, depth, 144, 32, 0, 0, 32,
                    32, 32, 32, scaled);
    for (int i = 0; i < 2; ++i) {
      SetPacketTexture(b.buttons[i],
                       GetStationTexture(i == cursor ? kSkinButtonsOnCursor : kSkinButtons));
      PlaceSkinSprite(b.buttons[i], centre - 96 + 112 * i, bottom - 32, depth, 80, 32, 0, 32 * i,
                      80, 32, 80, 64, scaled);
    }
  } else {
    // These sprites are part of the block even when unused, so they get no size; otherwise they
    // would show where an earlier frame left them.
    PlaceSkinSprite(b.cursorBar, 0, 0, depth, 0, 0, 0, 0, 32, 32, 32, 32, scaled);
    for (int i = 0; i < 2; ++i)
      PlaceSkinSprite(b.buttons[i], 0, 0, depth, 0, 0, 0, 32 * i, 80, 32, 80, 64, scaled);
  }

  // The wait icon: cancel beside the label for label kinds 1 and 2, else confirm at the edge.
  if (open && w->waitState != kWaitNone) {
    const bool cancel = kind.hasLabel && (w->labelKind == 1 || w->labelKind == 2);
    // Leaves room for the label and a gap of 3: in a box ending at 520 with a label 60 wide, the
    // icon spans 437 to 457 and the label starts at 460.
    const std::int32_t right = cancel ? w->x + w->width - w->labelWidth - 3 : w->x + w->width;
    SetPacketTexture(b.waitIcon, GetStationTexture(cancel ? kSkinCancelIcon : kSkinConfirmIcon));
    PlaceSkinSprite(b.waitIcon, right - kIconSize, bottom - kIconSize, depth, kIconSize, kIconSize,
                    0, 0, kIconSize, kIconSize, kIconSize, kIconSize, scaled);
  } else {
    PlaceSkinSprite(b.waitIcon, 0, 0, depth, 0, 0, 0, 0, kIconSize, kIconSize, kIconSize, kIconSize,
                    scaled);
  }

  SetAlpha(b.cursorBar, BlinkAlpha(w->yesNoFrames));
  SetAlpha(b.waitIcon, BlinkAlpha(w->waitFrames));

  // The glyphs, only while open.
  const int count = open ? w->glyphCount : 0;
  std::memcpy(b.glyphs, w->textGlyphs, static_cast<std::size_t>(count) * sizeof b.glyphs[0]);
  if (kind.hasLabel) {
    // Copied afresh on each draw, since CollapseLabel changes the block's copy and the window's
    // own must stay whole.
    std::memcpy(b.label, w->labelGlyphs, sizeof b.label);
    if (!open) CollapseLabel(b.label);
  }

  // Tag, header and list entry have to agree on the count. The header leaves itself out, hence the
  // - 1; the list entry includes it.
  BuildSpriteGifTag(b.glyphState + 64, static_cast<std::uint32_t>(count));
  BuildVifDirectHeader(b.header, MessageWindowQuadwords(count) - 1, true);
  AppendRefPacket(CurrentPacketList(), &b, MessageWindowQuadwords(count));
}

}  // namespace

// ---- the message window

void InitMessageWindow() {
  InitWindow(g_MessageWindow);
  ResetMessageWindow();
}

void SetupMessageWindow(std::int32_t glyphWidth, std::int32_t lineHeight, std::int32_t x,
                        std::int32_t y, std::int32_t depth, std::int32_t width,
                        std::int32_t height) {
  Setup(g_MessageWindow, kMessageKind, glyphWidth, lineHeight, x, y, depth, width, height);
}

void ResetMessageWindow() { SetupMessageWindow(20, 20, 640, 448, 0, 0, 0); }

// Offsets are from the box's corner. Glyphs already laid out don't move, so set the text
// afterwards.
void SetMessageWindowTextArea(std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height) {
  MessageWindow* w = g_MessageWindow;
  if (!w) return;
  w->textX = x;
  w->textY = y;
  w->textWidth = width;
  w->textHeight = height;
}

// Fixes the glyphs at the box's present place and leaves the global text box set to this window's
// text area. Returns the glyph count, or 0 without a window.
int SetMessageWindowText(const char* text) {
  MessageWindow* w = g_MessageWindow;
  if (!w) return 0;
  SetTextBox(w->glyphWidth, w->lineHeight, w->x + w->textX, w->y + w->textY, w->depth, w->textWidth,
             w->textHeight);
  w->glyphCount =
      DrawTextToPacket(w->textGlyphs, kGlyphSprite, kMessageWindowGlyphs, 0, text, 1, 0, 0);
  return w->glyphCount;
}

// A call while the window is opening restarts the animation; once open it does nothing.
void OpenMessageWindow(int atOnce) {
  MessageWindow* w = g_MessageWindow;
  if (!w || w->openState == kWindowOpen) return;
  if (atOnce) {
    w->openState = kWindowOpen;
  } else {
    w->openState = kWindowOpening;
    w->animationCounter = kMessageWindowFrames;
  }
}

// The animated close only starts here, and UpdateMessageWindow has to run until the state becomes
// closed. Prompt and wait states stay as they were.
void CloseMessageWindow(int atOnce) {
  MessageWindow* w = g_MessageWindow;
  if (!w || w->openState == kWindowClosed) return;
  if (atOnce) {
    w->openState = kWindowClosed;
  } else {
    w->openState = kWindowClosing;
    w->animationCounter = 0;
  }
}

int GetMessageWindowState() { return g_MessageWindow ? g_MessageWindow->openState : kWindowClosed; }

// May be called before the window opens, since the pad is read only once it is open. Cursor 0 is
// yes and 1 is no.
void StartYesNoPrompt(int pad, int startOnYes, int cancelAnswersNo) {
  MessageWindow* w = g_MessageWindow;
  if (!w) return;
  w->yesNoState = kYesNoAsking;
  w->yesNoCursor = startOnYes ? 0 : 1;
  w->yesNoFrames = 0;
  w->yesNoPad = pad;
  w->cancelAnswersNo = cancelAnswersNo;
}

int GetYesNoState() { return g_MessageWindow ? g_MessageWindow->yesNoState : kYesNoNone; }

void ClearYesNoState() {
  if (g_MessageWindow) g_MessageWindow->yesNoState = kYesNoNone;
}

// Blocks until an answer. The window must exist, the prompt must have been started, and frame must
// lead to UpdateMessageWindow, or the loop never ends. The closing animation is left to the
// caller's later updates.
int WaitForYesNoAnswer(void (*frame)()) {
  OpenMessageWindow(0);
  int answer = kYesNoAsking;
  for (;;) {
    if (GetMessageWindowState() == kWindowOpen) {
      answer = GetYesNoState();
      if (answer == kYesNoYes || answer == kYesNoNo) break;
    }
    frame();
  }
  ClearYesNoState();
  CloseMessageWindow(0);
  return answer;
}

void StartButtonWait(int pad, int labelKind) {
  MessageWindow* w = g_MessageWindow;
  if (!w) return;
  w->waitState = kWaitWaiting;
  w->waitFrames = 0;
  w->waitPad = pad;
  w->labelKind = labelKind;
  LayoutButtonWaitLabel();
}

int GetButtonWaitState() { return g_MessageWindow ? g_MessageWindow->waitState : kWaitNone; }

void ClearButtonWait() {
  MessageWindow* w = g_MessageWindow;
  if (!w) return;
  w->waitState = kWaitNone;
  w->labelKind = 0;
  // Replaces the old label's glyphs, which Draw would otherwise go on copying into the block.
  WriteFallbackLabel(w);
}

void LayoutButtonWaitLabel() {
  MessageWindow* w = g_MessageWindow;
  if (!w) return;
  const char* label = w->labelKind == 1   ? g_UiMessages[kQuitLabel]
                      : w->labelKind == 2 ? g_UiMessages[kCancelLabel]
                                          : nullptr;
  // This first text box serves the measuring; the second starts the label at the box's right edge
  // less its width. Unlike WriteFallbackLabel, this leaves g_TextBox changed.
  SetTextBox(w->glyphWidth, w->lineHeight, w->x, w->y, w->depth, w->textWidth, w->textHeight);
  w->labelWidth = MeasureTextLineWidth(label, 0);
  SetTextBox(w->glyphWidth, w->lineHeight, w->x + w->width - w->labelWidth, w->y + w->height - 20,
             w->depth, w->textWidth, w->textHeight);
  DrawTextToPacket(w->labelGlyphs, kGlyphSpriteWithState, kMessageWindowLabelGlyphs, 1, label, 1, 0,
                   0);
}

void UpdateMessageWindow() { Update(g_MessageWindow, kMessageKind); }

void DrawMessageWindow() { Draw(g_MessageWindow, kMessageKind); }

// ---- the popup window

void InitPopupWindow() {
  InitWindow(g_PopupWindow);
  SetupPopupWindow(20, 20, 640, 448, 0, 0, 0);
}

// The popup kind skips the 2D scale, so these coordinates are pixels.
void SetupPopupWindow(std::int32_t glyphWidth, std::int32_t lineHeight, std::int32_t x,
                      std::int32_t y, std::int32_t depth, std::int32_t width, std::int32_t height) {
  Setup(g_PopupWindow, kPopupKind, glyphWidth, lineHeight, x, y, depth, width, height);
}

void UpdatePopupWindow() { Update(g_PopupWindow, kPopupKind); }

void DrawPopupWindow() { Draw(g_PopupWindow, kPopupKind); }

namespace {

// The disc prompt of the movies: the message window asks for the game disc each frame until
// it appears or the player skips.
std::string RunGameDiscPrompt() {
  std::string disc;
  // Centred in 640 x 448: (640 - 380) / 2 = 130 and (448 - 164) / 2 = 142.
  SetupMessageWindow(20, 20, 130, 142, 0xFFFE, 380, 164);
  SetMessageWindowTextArea(40, 20, 300, 124);
  SetMessageWindowText(g_UiMessages[553]);
  StartButtonWait(0, 0);
  OpenMessageWindow(1);
  for (;;) {
    if (GetMessageWindowState() == kWindowOpen && GetButtonWaitState() == kWaitPressed) {
      CloseMessageWindow(0);
      break;
    }
    if (!disc.empty()) break;
    UpdateMessageWindow();
    DrawMessageWindow();
    FlipAppFrame();
    disc = LocateGameDisc();
  }
  // No further updates run here, so the window is closed at once, even if the animated close has
  // begun.
  CloseMessageWindow(1);
  return disc;
}

// The comma expression puts the call into a constant's initialiser, so the prompt is registered
// during static initialisation.
[[maybe_unused]] const bool g_discPromptSet = (SetGameDiscPrompt(RunGameDiscPrompt), true);

}  // namespace
