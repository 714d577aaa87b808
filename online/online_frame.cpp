/*
 * Keeps the height of one centred frame that grows or shrinks towards a target, and builds the
 * picture of an online screen around it. Between BeginOnlineCanvas and EndOnlineCanvas the frame,
 * pictures and text take consecutive packets of a shared block, counted by g_count;
 * EndOnlineCanvas then hands the filled part to the packet list as one piece. FinishOnlineFrame
 * runs a whole frame: it moves the height, draws, flips, then updates the windows and help bar. A
 * screen's own content is drawn only while the frame stands at a target above zero.
 */
#include "online/online_frame.h"

#include <algorithm>
#include <cstring>

#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/game_address_space.h"
#include "platform/base/messages.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/message_window.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/title_screen.h"

namespace {

constexpr std::uint32_t kPacketBytes = kUiSpritePacketBytes;
constexpr std::uint32_t kPacketQuadwords = kPacketBytes / 16;
constexpr std::uint32_t kDepth = 0x8000;
constexpr std::uint32_t kLinear = 1;
constexpr std::int32_t kCorner = 16;
constexpr std::int32_t kSkinTile = 24, kSkinFrameSize = 72;  // the message frame's image
constexpr std::int32_t kPictureSize = 256;

// Starts open at full height, so a screen that should grow from nothing needs CloseOnlineFrame
// first.
struct Frame {
  std::int32_t target = kOnlineFrameFullHeight;
  std::int32_t height = kOnlineFrameFullHeight;
  int state = kOnlineFrameOpen;
} g_frame;

// The header sits directly before the packets because both go out as one run of quadwords.
struct CanvasBlock {
  std::uint8_t header[16];
  std::uint8_t packets[kOnlineCanvasPackets][kPacketBytes];
};

// One block is filled while the other keeps the packets of the opposite parity's frame. g_count
// serves both, so the parity must not change between beginning and ending a canvas.
CanvasBlock* g_canvas = nullptr;  // two, by parity; kept for the run
int g_count = 0;

// Allocates on first use; after a failed allocation it returns null, the drawing is skipped, and
// the next call tries again.
CanvasBlock* CurrentBlock() {
  if (!g_canvas) g_canvas = static_cast<CanvasBlock*>(AllocGameSpace(2 * sizeof(CanvasBlock), 64));
  return g_canvas ? &g_canvas[CurrentAppView().frameParity & 1] : nullptr;
}

// Returns null once the canvas is full, so further sprites are dropped rather than written past
// the block.
std::uint8_t* NextPacket() {
  CanvasBlock* b = CurrentBlock();
  if (!b || g_count >= kOnlineCanvasPackets) return nullptr;
  return b->packets[g_count++];
}

void Sprite(std::uint64_t word, std::int32_t x, std::int32_t y, std::int32_t width,
            std::int32_t height, std::int32_t u, std::int32_t v, std::int32_t texelWidth,
            std::int32_t texelHeight, std::int32_t imageWidth, std::int32_t imageHeight,
            std::uint8_t alpha) {
  std::uint8_t* p = NextPacket();
  if (!p) return;
  BuildTexturedSpritePacket(p, GetTextureWordLow(word), GetTextureWordHigh(word), x, y, kDepth,
                            width, height, u, v, texelWidth, texelHeight, kBlendAlpha, kLinear,
                            imageWidth, imageHeight, true, true);
  // The builder takes no alpha, so it is written into the finished packet.
  p[kPacketAlphaAt] = alpha;
}

// Closed needs both height and target at zero; equal heights above zero mean open.
int StateFor(std::int32_t height, std::int32_t target) {
  if (height < target) return kOnlineFrameGrowing;
  if (height > target) return kOnlineFrameShrinking;
  return target == 0 ? kOnlineFrameClosed : kOnlineFrameOpen;
}

}  // namespace

void SetOnlineFrameHeight(std::int32_t target) {
  g_frame.target = std::max(target, 0);
  // The state changes at once, before any animation, so a caller polling right after a new target
  // does not see the old open state.
  g_frame.state = StateFor(g_frame.height, g_frame.target);
}

void CloseOnlineFrame() {
  g_frame.target = g_frame.height = 0;
  g_frame.state = kOnlineFrameClosed;
}

void AnimateOnlineFrame() {
  // A target of 240 gives 7 a frame: 34 steps reach 238 and the 35th is cut to 240. Closing from
  // 240 has target 0, so it takes 240 frames of one unit.
  Frame& f = g_frame;
  // At least a unit a frame: 3 percent of a small or zero target would never arrive.
  const std::int32_t step = std::max(f.target * 3 / 100, 1);
  if (f.height < f.target)
    f.height = std::min(f.height + step, f.target);
  else if (f.height > f.target)
    f.height = std::max(f.height - step, f.target);
  f.state = StateFor(f.height, f.target);
}

int GetOnlineFrameState() { return g_frame.state; }
std::int32_t GetOnlineFrameLeft() { return kOnlineFrameLeft; }
std::int32_t GetOnlineFrameTop() {
  // Uses the target, not the moving height, so positions taken from it stay put during the
  // animation; DrawOnlineFrame centres on the current height instead.
  return (kOnlineFrameFullHeight - g_frame.target) / 2 + kOnlineFrameLeft;
}
std::int32_t GetOnlineFrameWidth() { return kOnlineFrameWidth; }
std::int32_t GetOnlineFrameHeight() { return g_frame.height; }
std::int32_t GetOnlineFrameTargetHeight() { return g_frame.target; }

void DrawOnlineBackground() {
  StepBackgroundMovie();
  AppendTitleMoviePacket();
}

void BeginOnlineCanvas() { g_count = 0; }

void DrawOnlineFrame() {
  const std::int32_t h = g_frame.height;
  if (h <= 0) return;
  const std::int32_t top = (kOnlineFrameFullHeight - h) / 2 + kOnlineFrameLeft;
  // Corners are squeezed when the frame is low: at height 20 they are 10 each and the middle row
  // is 0 and skipped; at 240 the rows are 16, 208 and 16.
  const std::int32_t corner = std::min(kCorner, h / 2);
  const std::int32_t xs[3] = {kOnlineFrameLeft, kOnlineFrameLeft + kCorner,
                              kOnlineFrameLeft + kOnlineFrameWidth - kCorner};
  const std::int32_t ws[3] = {kCorner, kOnlineFrameWidth - 2 * kCorner, kCorner};
  const std::int32_t ys[3] = {top, top + corner, top + h - corner};
  const std::int32_t hs[3] = {corner, h - 2 * corner, corner};
  const std::uint64_t word = GetStationTexture(kSkinMessageFrame);
  for (int k = 0; k < 9; ++k) {
    const int c = k % 3, r = k / 3;
    if (hs[r] <= 0) continue;
    Sprite(word, xs[c], ys[r], ws[c], hs[r], c * kSkinTile, r * kSkinTile, kSkinTile, kSkinTile,
           kSkinFrameSize, kSkinFrameSize, 128);
  }
}

void DrawOnlinePicture(int picture, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height, std::int32_t u, std::int32_t v, std::int32_t texelWidth,
                       std::int32_t texelHeight, std::uint8_t alpha) {
  const GsTexture* record = GetTitleTexture(picture);
  if (!record) return;
  // The upload enters the packet list now, while the sprite waits in the canvas until
  // EndOnlineCanvas, so the texture comes first.
  if (record->baseBlock != 0) AppendGsTextureUpload(CurrentPacketList(), record);
  Sprite(GetGsTextureTex0(record, 0), x, y, width, height, u, v, texelWidth, texelHeight,
         kPictureSize, kPictureSize, alpha);
}

void DrawOnlineHeader(int n) {
  if (n < 0 || n > 3) return;
  // The headers are stacked in picture 0, 48 texels each: header 2 starts at v 96.
  DrawOnlinePicture(0, 0, 20, 240, 48, 0, 48 * n, 240, 48, 128);
}

void DrawOnlineCursorBar(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         std::uint8_t alpha) {
  Sprite(GetStationTexture(kSkinHighlightBox), x, y, width, height, 0, 0, 32, 32, 32, 32, alpha);
}

int DrawOnlineText(const char* text, std::int32_t x, std::int32_t y, std::int32_t width,
                   std::int32_t height, std::int32_t glyphWidth, std::int32_t lineHeight,
                   int colour, int maxGlyphs) {
  CanvasBlock* b = CurrentBlock();
  if (!b || !text) return 0;
  // Text is cut to the packets left in the canvas.
  const int room = std::min(maxGlyphs, kOnlineCanvasPackets - g_count);
  if (room <= 0) return 0;
  SetTextBox(glyphWidth, lineHeight, x, y, kDepth, width, height);
  SetTextColor(colour);
  const int n =
      DrawTextToPacket(b->packets[g_count], kGlyphSpriteWithState, room, 0, text, 1, 1, 1);
  // Only a count within the room moves the canvas on, though the caller gets the renderer's own
  // result.
  g_count += std::clamp(n, 0, room);
  return n;
}

// Draws the whole text or nothing, one packet per character; the text must not be null.
void DrawOnlineAscii(const char* text, std::int32_t x, std::int32_t y, std::int32_t advance,
                     std::int32_t size) {
  CanvasBlock* b = CurrentBlock();
  const int n = static_cast<int>(std::strlen(text));
  if (!b || n > kOnlineCanvasPackets - g_count) return;
  DrawAsciiText(b->packets[g_count], n, x, y, kDepth, advance, size, text);
  g_count += n;
}

int GetOnlineCanvasCount() { return g_count; }

void EndOnlineCanvas() {
  CanvasBlock* b = CurrentBlock();
  if (!b || g_count == 0) return;
  // One quadword for the header plus the packets; the header itself states the length without its
  // own quadword.
  const std::uint32_t quadwords = 1 + static_cast<std::uint32_t>(g_count) * kPacketQuadwords;
  BuildVifDirectHeader(b->header, quadwords - 1, true);
  AppendRefPacket(CurrentPacketList(), b, quadwords);
}

void DrawOnlineScreen(int header, const std::function<void()>& content, bool dialogDrew) {
  DrawOnlineBackground();
  BeginOnlineCanvas();
  DrawOnlineFrame();
  if (g_frame.state == kOnlineFrameOpen) {
    DrawOnlineHeader(header);
    if (content) content();
  }
  EndOnlineCanvas();
  DrawHelpBar();
  // With dialogDrew set, the message and popup windows are left out here.
  if (!dialogDrew) {
    DrawMessageWindow();
    DrawPopupWindow();
  }
}

void FinishOnlineFrame(int header, const std::function<void()>& content, bool dialogDrew) {
  // Moving before drawing lets the content appear in the same frame the height arrives.
  AnimateOnlineFrame();
  DrawOnlineScreen(header, content, dialogDrew);
  FlipAppFrame();
  UpdateMessageWindow();
  UpdatePopupWindow();
  UpdateHelpBar();
}

void CloseGameWindow() {
  // Posted, not sent, so the caller carries on before the close is handled; without a window
  // nothing happens.
  if (HWND window = AppWindow()) PostMessage(window, WM_CLOSE, 1, 0);
}
