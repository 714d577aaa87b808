/*
 * Shows one battle message at a time, either as centred text on a pulsing band across the screen
 * or as text in a frame beside a face. A show call lays the glyphs out once in g_blocks->laidOut
 * and starts the opening; UpdateBattleMessageWindow then steps through opening, shown, closing and
 * closed. Each draw copies the glyphs into the current parity's blocks, shapes the band or frame
 * from the state and phaseTicks, and appends it before the glyphs. InitBattleMessageWindow must
 * come first, as without blocks the show and draw calls do nothing.
 */
#include "battle/flow/hud/battle_message_window.h"

#include <cstring>

#include "battle/flow/hud/voice_messages.h"
#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_builders.h"
#include "core/draw/texture_registry.h"
#include "ui/kit/hud_packets.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

constexpr int kFrameImage = 4;
constexpr std::int32_t kSheetWidth = 40, kSheetHeight = 24;  // low-resolution texels
constexpr int kCellCount = 5;
constexpr std::uint32_t kBandQuadwords = sizeof(BattleMessageParityBlocks::band) / 16;
constexpr std::uint32_t kFaceQuadwords = sizeof(BattleMessageParityBlocks::face) / 16;
// One header quadword plus 11 sprites of 9: the face, nine frame pieces and the small piece that
// joins them.
static_assert(kFaceQuadwords == 100);
static_assert(kBandQuadwords == 40);

// Cells 0..4 (top, centre, bottom, left, right edge), inclusive texel corners, by quality.
constexpr TexelRect kCellRects[2][kCellCount] = {
    {{8, 0, 15, 7}, {8, 8, 15, 15}, {8, 16, 15, 23}, {0, 8, 7, 15}, {16, 8, 23, 15}},
    {{13, 0, 25, 12}, {13, 13, 25, 25}, {13, 26, 25, 38}, {0, 13, 12, 25}, {26, 13, 38, 25}},
};

// Two colours for each window kind: the band pulses from the first to the second, and the lines at
// its edges use the second, doubled.
constexpr int kBandColours[4][2][3] = {
    {{8, 8, 8}, {20, 20, 20}},
    {{8, 12, 32}, {12, 18, 48}},
    {{24, 24, 0}, {36, 36, 0}},
    {{32, 0, 8}, {48, 0, 12}},
};

BattleMessageWindowState g_window;
BattleMessageBlocks* g_blocks;
bool (*g_voicePlaying)() = IsVoiceMessagePlaying;

// The cell number goes into the CLUT base field, matching the order in which
// InitMessageWindowTextures registers the cells.
std::uint64_t CellWord(int cell) {
  return SetTex0ClutBase(MakeTextureWord(kMessageFrameCellTextureId, kTex0HighAlphaBit),
                         static_cast<std::uint32_t>(cell));
}

std::uint8_t* BandQuad(BattleMessageParityBlocks& b, int i) {
  return b.band + 16 + kHudQuadPacketBytes * i;
}
std::uint8_t* FaceSprite(BattleMessageParityBlocks& b, int i) { return b.face + 16 + 144 * i; }
// The glyphs start after a 16-byte header, the texture state packet at 16 and the GIF tag at 80;
// each takes 128 bytes.
std::uint8_t* GlyphQuad(BattleMessageParityBlocks& b, int i) { return b.glyphs + 96 + 128 * i; }

// Writes the parts that stay the same between frames; BuildFace and BuildBand later fill in places
// and colours.
void BuildParity(BattleMessageParityBlocks& b) {
  BuildHudHeader(b.band, kBandQuadwords - 1);
  for (int i = 0; i < 3; ++i) BuildHudGouraudQuadPacket(BandQuad(b, i));
  BuildHudHeader(b.face, kFaceQuadwords - 1);
  BuildHudSprite(FaceSprite(b, 0), GetFaceTextureWord(), 64, 80);
  for (int piece = 0; piece < 9; ++piece) {
    const int row = piece / 3, col = piece % 3;
    std::uint8_t* sprite = FaceSprite(b, 1 + piece);
    if (row != 1 && col != 1) {
      BuildHudSprite(sprite, GetStationTexture(kFrameImage), kSheetWidth, kSheetHeight);
    } else {
      // The middle column takes cells 0, 1 and 2 by row, the left edge 3 and the right edge 4.
      // Piece 5, for example, is row 1, column 2, so cell 4. Corners come from the sheet itself.
      const int cell = col == 1 ? row : (col == 0 ? 3 : 4);
      BuildHudSprite(sprite, CellWord(cell), 1, 1);
    }
  }
  BuildHudSprite(FaceSprite(b, 10), GetStationTexture(kFrameImage), kSheetWidth, kSheetHeight);
  BuildTextureStatePacket(b.glyphs + 16, kBlendAlpha, 1);
  BuildQuadGifTag(b.glyphs + 80, 0);
}

// Lays the text out from the box set up by the caller.
int LayOut(int writer, const char* text) {
  std::memset(g_blocks->laidOut, 0, sizeof g_blocks->laidOut);
  for (auto& quad : g_blocks->laidOut) InitQuadPrimitive(quad, 0, 0);
  const int n = DrawTextToPacket(g_blocks->laidOut, writer, kBattleMessageGlyphs, 0, text, 1, 0, 0);
  // A negative count becomes 0 and a large one is cut to the capacity, because the draw copies
  // this many quads into a fixed block.
  return n < 0 ? 0 : (n > kBattleMessageGlyphs ? kBattleMessageGlyphs : n);
}

void SetQuadX(std::uint8_t* quad, std::int32_t left, std::int32_t right) {
  for (int c = 0; c < 4; ++c) {
    // Odd corners are on the right and even ones on the left; y is left as the text layout wrote
    // it.
    const std::int16_t x = static_cast<std::int16_t>(c & 1 ? right : left);
    std::memcpy(quad + 40 + 24 * c, &x, 2);
  }
}

void SetQuadAlpha(std::uint8_t* quad, int alpha) {
  for (int c = 0; c < 4; ++c) quad[24 + 24 * c + 3] = static_cast<std::uint8_t>(alpha);
}

void Restart() {
  g_window.phaseTicks = 0;
  g_window.state = kBattleWindowOpening;
}

// The design-scaled rectangle of a sprite piece; the texel cell in the image's own units.
void Piece(std::uint8_t* sprite, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
           std::int32_t u, std::int32_t v, std::int32_t tw, std::int32_t th, std::int32_t texW,
           std::int32_t texH, int alpha) {
  PlaceHudSprite(sprite, x, y, w, h, u, v, tw, th, texW, texH, true, kBattleMessageDepth);
  SetHudSpriteColour(sprite, 128, 128, 128, alpha);
}

// Returns the glyph alpha.
int BuildFace(BattleMessageParityBlocks& b) {
  const int u = g_window.phaseTicks, w = g_window.width, y = g_window.y;
  int alpha = 128, d = w, glyphAlpha = 0;
  // Opening and closing take 8 ticks. With five glyphs the width is 108, so opening tick 4 gives d
  // = 54 and alpha 64. The glyphs stay hidden until the frame is fully open.
  if (g_window.state == kBattleWindowOpening) {
    alpha = 16 * u;
    d = u * w / 8;
  } else if (g_window.state == kBattleWindowClosing) {
    alpha = 128 - 16 * u;
    d = w - u * w / 8;
  } else {
    glyphAlpha = 128;
  }
  if (alpha < 0) alpha = 0;
  if (alpha > 128) alpha = 128;
  // Bound and rewritten on each draw, since the face may have changed after the block was built.
  BindFaceTexture(g_window.face);
  SetHudSpriteWord(FaceSprite(b, 0), GetFaceTextureWord());
  Piece(FaceSprite(b, 0), 12, y - 120, 96, 120, 0, 0, 64, 80, 64, 80, alpha);
  // Side columns and the top and bottom rows stay 8 wide or high; only the middle column grows
  // with d, pushing the right edge outwards.
  const std::int32_t colX[3] = {100, 108, 108 + d}, colW[3] = {8, d, 8};
  const std::int32_t rowY[3] = {y - 40, y - 32, y - 8}, rowH[3] = {8, 24, 8};
  for (int piece = 0; piece < 9; ++piece) {
    const int row = piece / 3, col = piece % 3;
    std::uint8_t* sprite = FaceSprite(b, 1 + piece);
    if (row != 1 && col != 1)
      Piece(sprite, colX[col], rowY[row], colW[col], rowH[row], col ? 16 : 0, row ? 16 : 0, 8, 8,
            kSheetWidth, kSheetHeight, alpha);
    else
      Piece(sprite, colX[col], rowY[row], colW[col], rowH[row], 0, 0, 1, 1, 1, 1, alpha);
  }
  // Spans x 92 to 108, overlapping both the face, which ends at 108, and the frame, which starts
  // at 100.
  Piece(FaceSprite(b, 10), 92, y - 32, 16, 16, 24, 0, 16, 16, kSheetWidth, kSheetHeight, alpha);
  return glyphAlpha;
}

// Returns the glyph alpha, so that the text fades together with the height of the band.
int BuildBand(BattleMessageParityBlocks& b) {
  // A 32-tick triangle from 0 to 16 and back. For kind 1 the third component runs from 32 to 48,
  // so p = 8 gives 40.
  int p = g_window.pulseTicks % 32;
  if (p > 16) p = 32 - p;
  const int kind = g_window.windowKind & 3;
  int colour[3];
  for (int c = 0; c < 3; ++c) {
    const int a = kBandColours[kind][0][c], bb = kBandColours[kind][1][c];
    colour[c] = a + (bb - a) * p / 16;
  }
  const int u = g_window.phaseTicks;
  int h = 24, m = 128, o = 640;
  // Six ticks for the lines to sweep in, then six for the band to grow: tick 3 gives o = 320 with
  // no band, tick 9 gives h = 12 and m = 64. Closing runs the two halves in reverse.
  if (g_window.state == kBattleWindowOpening) {
    if (u <= 5) {
      h = 0, m = 0, o = u * 640 / 6;
    } else {
      h = (u - 6) * 24 / 6, m = (u - 6) * 128 / 6;
    }
  } else if (g_window.state == kBattleWindowClosing) {
    if (u <= 5) {
      h = 24 - u * 24 / 6, m = 128 - u * 128 / 6;
    } else {
      h = 0, m = 0, o = 640 - (u - 6) * 640 / 6;
    }
  }
  const int y = g_window.y, t = h / 2;
  SetHudQuadPacketRect(BandQuad(b, 0), 0, y - t, 640, y + t, kBattleMessageDepth);
  SetHudQuadPacketColours(BandQuad(b, 0), colour[0], colour[1], colour[2], 128);
  // The lines that sweep in take the band's brighter colour.
  const int* light = kBandColours[kind][1];
  // The upper line grows from the left and the lower one from the right. Each is 4 high and
  // overlaps the band's edge by 1, and with h = 0 they lie around y.
  SetHudQuadPacketRect(BandQuad(b, 1), 0, y - t - 3, o, y - t + 1, kBattleMessageDepth);
  SetHudQuadPacketRect(BandQuad(b, 2), 640 - o, y + t - 1, 640, y + t + 3, kBattleMessageDepth);
  for (int i = 1; i < 3; ++i)
    SetHudQuadPacketColours(BandQuad(b, i), light[0] * 2, light[1] * 2, light[2] * 2, 128);
  return m;
}

}  // namespace

const BattleMessageWindowState& GetBattleMessageWindow() { return g_window; }
BattleMessageBlocks* GetBattleMessageBlocks() { return g_blocks; }

void InitMessageWindowTextures() {
  TextureRegistry* registry = GetTextureRegistry();
  const int quality = CurrentAppView().assetQuality ? 1 : 0;
  // The cells are cut from the skin's frame image, so it must be registered before this runs;
  // without it no cells are registered.
  IDirect3DTexture9* source = registry->Find(kUiSkinTextureId, kFrameImage);
  if (!source) return;
  TextureArray cells = NewTextureArray(kCellCount);
  if (!cells) return;
  for (int i = 0; i < kCellCount; ++i)
    cells[i] = CreateSubTextureFromTexture(source, kCellRects[quality][i]);
  registry->RegisterTextures(cells, kCellCount, kMessageFrameCellTextureId);
}

void ResetBattleMessageWindow() { g_window = BattleMessageWindowState{}; }

void InitBattleMessageWindow(int split) {
  ResetBattleMessageWindow();
  g_window.split = split ? 1 : 0;
  g_window.y = split ? 224 : 350;
  // Allocated once and kept for later battles, so the contents are cleared and rebuilt on each
  // call.
  if (!g_blocks)
    g_blocks = reinterpret_cast<BattleMessageBlocks*>(AllocHudBlock(sizeof(BattleMessageBlocks)));
  if (!g_blocks) return;
  std::memset(g_blocks, 0, sizeof *g_blocks);
  for (auto& quad : g_blocks->laidOut) InitQuadPrimitive(quad, 0, 0);
  for (auto& b : g_blocks->parity) BuildParity(b);
}

void ShowBattleMessageText(int kind, const char* text) {
  if (!g_blocks) return;
  const bool split = g_window.split != 0;
  g_window.y = split ? 224 : 350;
  SetTextBox(20, 20, 0, split ? 214 : 340, kBattleMessageDepth, 500, 20);
  const int n = LayOut(kGlyphQuad, text);
  for (int i = 0; i < n; ++i) {
    // Centres the line at 20 units a glyph, replacing the x values from the layout: ten glyphs
    // start at (640 - 200) / 2 = 220, and the fourth is at 280.
    const int left = (640 - 20 * n) / 2 + 20 * i;
    SetQuadX(g_blocks->laidOut[i], HudScaleX(left), HudScaleX(left + 20));
  }
  g_window.glyphCount = n;
  g_window.phaseTicks = 0;
  g_window.pulseTicks = 0;
  g_window.faceLayout = 0;
  g_window.windowKind = kind;
  Restart();
}

void ShowBattleMessageWithFace(int face, const char* text) {
  if (!g_blocks) return;
  const bool split = g_window.split != 0;
  g_window.y = split ? 244 : 380;
  SetTextBox(20, 20, 112, split ? 214 : 350, kBattleMessageDepth, 500, 20);
  const int n = LayOut(kGlyphFadeQuad, text);
  g_window.glyphCount = n;
  // The frame's middle starts at 108 and the text at 112, so the extra 8 leaves a margin of 4 on
  // each side.
  g_window.width = n * 20 + 8;
  g_window.face = face;
  g_window.faceLayout = 1;
  Restart();
}

int GetBattleMessageWindowState() { return g_window.state; }

void UpdateBattleMessageWindow() {
  if (g_window.state == kBattleWindowClosed) return;
  ++g_window.phaseTicks;
  const bool face = g_window.faceLayout != 0;
  if (!face) ++g_window.pulseTicks;
  // Must match the lengths built into the drawing: 8 ticks in BuildFace, two halves of 6 in
  // BuildBand.
  const int edge = face ? 8 : 12;
  switch (g_window.state) {
    case kBattleWindowOpening:
      if (g_window.phaseTicks < edge) return;
      g_window.state = kBattleWindowShown;
      break;
    case kBattleWindowShown:
      if (g_window.phaseTicks < 128) return;
      // A face message stays open past its 128 ticks for as long as a voice is playing; the band
      // does not wait.
      if (face && g_voicePlaying && g_voicePlaying()) return;
      g_window.state = kBattleWindowClosing;
      break;
    // Only closing gets here, as a closed window has returned above.
    default:
      if (g_window.phaseTicks < edge) return;
      g_window.state = kBattleWindowClosed;
      break;
  }
  // Reached only on a change of state, since the waiting cases return early; the new state thus
  // counts from 0.
  g_window.phaseTicks = 0;
}

void DrawBattleMessageWindow() {
  if (g_window.state == kBattleWindowClosed || !g_blocks) return;
  BattleMessageParityBlocks& b = g_blocks->parity[HudParity()];
  const int n = g_window.glyphCount;
  // Works on a copy, so the alpha written below leaves the laid-out glyphs as they were for the
  // other parity.
  std::memcpy(GlyphQuad(b, 0), g_blocks->laidOut, static_cast<std::size_t>(n) * 128);
  int glyphAlpha;
  if (g_window.faceLayout) {
    glyphAlpha = BuildFace(b);
    AppendHudBlock(b.face, kFaceQuadwords);
  } else {
    glyphAlpha = BuildBand(b);
    AppendHudBlock(b.band, kBandQuadwords);
  }
  // An empty message still shows its band or frame, just without a glyph block.
  if (n == 0) return;
  for (int i = 0; i < n; ++i) SetQuadAlpha(GlyphQuad(b, i), glyphAlpha);
  BuildQuadGifTag(b.glyphs + 80, static_cast<std::uint32_t>(n));
  // Six quadwords come before the glyphs and each glyph takes eight: ten glyphs make 86, and the
  // header counts the 85 after itself.
  const std::uint32_t quadwords = static_cast<std::uint32_t>(n) * 8 + 6;
  BuildHudHeader(b.glyphs, quadwords - 1);
  AppendHudBlock(b.glyphs, quadwords);
}

void SetBattleMessageVoiceQuery(bool (*playing)()) {
  // Passing null puts the default voice query back.
  g_voicePlaying = playing ? playing : IsVoiceMessagePlaying;
}
