/*
 * Projects world points to the screen and builds the scene-tied HUD as packet blocks that are
 * allocated once and rewritten at each draw. The Init functions must run first: they fill the
 * blocks' fixed parts, and InitWorldMarkers also makes the small list through which labels,
 * markers and icons are drawn. Battle code starts markers, icons and rings through hooks installed
 * at start-up; the Update functions advance timers and modes, and the Draw functions read that
 * state, find screen positions and patch the packets. The ring skips the projection and goes to
 * the 2D HUD list.
 */
#include "battle/flow/hud/world_hud.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/combat/hits/attack_hits.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_motion.h"
#include "battle/units/character_setup.h"
#include "battle/units/player_control.h"
#include "core/app_view.h"
#include "core/draw/packet_blocks.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_execution.h"
#include "core/draw/packet_lists.h"
#include "core/game_address_space.h"
#include "render/cameras.h"
#include "render/unit_model_pool.h"
#include "render/views.h"
#include "ui/kit/hud_packets.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

constexpr std::uint32_t kActionMotionAims = 0x80000000;
constexpr std::uint32_t kNameDisplayPressed = 0x100;  // the pad's name and life display button
// Name ids 294 to 351 count as generic: DrawCharacterLabels prints no name for them and gives a
// life bar only to those on the other side.
constexpr int kGenericFirst = 294, kGenericLast = 351, kGuardClass = 5;
constexpr int kLabelSlots = kMaxPersonSlots;
constexpr int kLifeSprites = 4;
constexpr int kMarkerImages[2] = {26, 27};
constexpr int kLifeFrameImage = 28, kLifeFillImage = 9, kIconImage = 29, kRingImage = 30;
// 80 bytes of state packet, then 128 of quad primitive; PutCorner's offsets depend on this split.
constexpr std::uint32_t kQuadPacketBytes = 208;

template <int N>
struct SpriteBlock {
  std::uint8_t header[16];
  std::uint8_t sprites[N][144];
  static constexpr std::uint32_t kQuadwords = (16 + N * 144) / 16;
};
// Each glyph twice: its dark outline a sprite, its face a textured quad over it.
struct NameBlock {
  std::uint8_t header[16];
  std::uint8_t sprites[kLabelGlyphs][144];
  std::uint8_t quads[kLabelGlyphs][kQuadPacketBytes];
  static constexpr std::uint32_t kQuadwords = (16 + kLabelGlyphs * (144 + kQuadPacketBytes)) / 16;
};
// 16 + 5 x (144 + 208) = 1776 bytes, or 111 quadwords; padding between the arrays would break the
// packet stream.
static_assert(sizeof(NameBlock) == 1776);
using LifeBlock = SpriteBlock<kLifeSprites>;
using MarkerBlock = SpriteBlock<4>;
using IconBlock = SpriteBlock<1>;
struct RingBlock {
  std::uint8_t header[16];
  std::uint8_t quads[kCentreRingSegments][kQuadPacketBytes];
  static constexpr std::uint32_t kQuadwords = (16 + kCentreRingSegments * kQuadPacketBytes) / 16;
};

bool g_labelsOn[2];
NameBlock* g_nameBlocks[2][kLabelSlots][2];
LifeBlock* g_lifeBlocks[2][kLabelSlots][2];
// One pool for both players: each view draws the same markers from blocks of its own.
WorldMarker g_markers[kWorldMarkers];
int g_lastMarker = kWorldMarkers - 1;
MarkerBlock* g_markerBlocks[2][2][kWorldMarkers];
ActionIcon g_icons[2];
IconBlock* g_iconBlocks[2][2];
CentreRing g_rings[2];
RingBlock* g_ringBlocks[2][2];
float g_ringSin[kCentreRingSegments], g_ringCos[kCentreRingSegments];
WorldHudRecorder g_recorder;
PacketList g_sceneList;
std::uint8_t* g_sceneBuffer;
constexpr std::uint32_t kSceneBufferBytes = 256;

bool ValidPlayer(int p) { return p == 0 || p == 1; }
int ViewCount() { return g_BattleFlags & BATTLE_SPLIT_SCREEN ? 2 : 1; }

// Allocates the block on the first call and reuses it afterwards, so the Init functions can run
// again without taking more HUD memory. The contents are zeroed each time, so the caller must
// build the packets again. Returns null when the allocation fails.
template <typename Block>
Block* Take(Block*& slot) {
  if (!slot) slot = reinterpret_cast<Block*>(AllocHudBlock(sizeof(Block)));
  if (slot) {
    std::memset(slot, 0, sizeof(Block));
    BuildHudHeader(slot->header, Block::kQuadwords - 1);
  }
  return slot;
}

// Drawn at once inside the view's scene, through a list of its own.
template <typename Block>
void DrawInScene(const Block* block) {
  if (!block) return;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(block);
  CheckPacketBlock(bytes, Block::kQuadwords * 16, "of the world HUD");
  if (g_recorder) g_recorder(bytes, Block::kQuadwords);
  if (!g_sceneBuffer) return;
  // The 256-byte list refers to the block instead of copying it (a name label alone is 1776
  // bytes), so the block must stay unchanged until the chain has run.
  ResetPacketList(&g_sceneList);
  AppendRefPacket(&g_sceneList, bytes, Block::kQuadwords);
  TerminatePacketList(&g_sceneList);
  ExecutePacketChain(GetGsPathContext(1), g_sceneList.start);
}

void Place(std::uint8_t* packet, int x0, int y0, int x1, int y1, int u, int v, int tw, int th,
           int texW, int texH, std::uint32_t depth) {
  PlaceHudSprite(packet, x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0), u, v, tw, th, texW,
                 texH, false, depth);
}

const CharacterRecord* PlayerCharacter(int player) {
  const int i = GetPlayerCharacter(player);
  return i < 0 || i == kFreeSlotOwner ? nullptr : GetCharacterRecord(i);
}

}  // namespace

void SetWorldHudRecorder(WorldHudRecorder recorder) { g_recorder = recorder; }

bool WorldToScreen(int camera, WorldScreenPoint* out, const Vec4& position) {
  if (camera < 0 || camera >= kCameraCount || !out) return false;
  const Vec4 c =
      Vec4Transform(position, MatrixMultiply(g_CameraViews[camera], g_CameraProjections[camera]));
  if (c.w == 0.0f) return false;
  const float x = c.x / c.w, y = c.y / c.w, z = c.z / c.w;
  // Written as a negated range so that a NaN, for which each comparison is false, is rejected too.
  if (!(x >= -1.0f && x <= 1.0f && y >= -1.0f && y <= 1.0f && z >= 0.0f && z <= 1.0f) ||
      c.z == 0.0f)
    return false;
  // The view's fog as scale / z + bias. Points nearer than the fog's start use the start distance,
  // so the value stops changing there.
  const float fade = GetViewFogScale(camera) / std::max(GetViewFogNear(camera), c.z) +
                     GetViewFogBias(camera);
  float width = static_cast<float>(GetCameraViewportWidth(camera));
  float height = static_cast<float>(GetCameraViewportHeight(camera));
  if (g_Device) {
    D3DVIEWPORT9 viewport{};
    if (SUCCEEDED(g_Device->GetViewport(&viewport))) {
      width = static_cast<float>(viewport.Width);
      height = static_cast<float>(viewport.Height);
    }
  }
  const std::uint32_t f = g_BattleFlags;
  // In split screen points move down by one view height, except for camera 1. The shift is dropped
  // while the stage isn't running or a pause or joint flag is set.
  const bool lower = camera != 1 && (f & BATTLE_SPLIT_SCREEN) && (f & BATTLE_STAGE_RUNNING) &&
                     !(f & BATTLE_JOINT_VALDO) && !(f & BATTLE_PAUSE_MASK);
  out->x = (x + 1.0f) * width / 2.0f;
  // y is squeezed by 1 / 1.1 about the middle: at a height of 448, y = 1 lands near 20 and y = -1
  // near 428.
  out->y = height / 2.0f - height / 2.0f * (y * 0.90909094f) + (lower ? height : 0.0f);
  // Turned round, so near points get large values: z = 0 gives 65471 and z = 1 gives 0.
  out->depth = static_cast<std::uint32_t>((1.0f - z) * 65471.0f);
  // Fog values never set (near and far equal) give no number: no fade.
  out->fade = fade >= 0.0f ? static_cast<int>(std::min(fade, 255.0f)) : 0;
  return true;
}

// --- character labels

bool AreLabelsOn(int player) { return ValidPlayer(player) && g_labelsOn[player]; }

// Takes the starting mode from the active mask and the battle record, so both must be set up
// first, then prebuilds the packets with the fallback glyph's texture.
void InitCharacterLabels() {
  for (int p = 0; p < 2; ++p) {
    g_labelsOn[p] = (g_ActivePlayerMask >> p & 1) && (GetPlayerBattleRecord(p).flags & 1);
    for (int k = 0; k < kLabelSlots; ++k)
      for (int parity = 0; parity < 2; ++parity) {
        if (NameBlock* b = Take(g_nameBlocks[p][k][parity])) {
          const std::uint64_t word = GetGlyphTextureWord(GetFallbackGlyphIndex());
          for (auto& sprite : b->sprites) BuildHudSprite(sprite, word, 1, 1);
          for (auto& quad : b->quads) BuildHudQuadPacket(quad, word);
        }
        if (LifeBlock* b = Take(g_lifeBlocks[p][k][parity]))
          for (int i = 0; i < kLifeSprites; ++i)
            BuildHudSprite(b->sprites[i],
                           GetStationTexture(i < 3 ? kLifeFrameImage : kLifeFillImage), 1, 1);
      }
  }
}

// Flips the mode and bit 0 of the battle record together, so that InitCharacterLabels can read the
// choice back later. Versus stage 90 ignores the button.
void UpdateLabelMode(int player) {
  if (!ValidPlayer(player) || (g_BattleFlags & BATTLE_VERSUS_STAGE_90)) return;
  const CharacterRecord* c = GetCharacterRecord(GetPlayerCharacter(player));
  if (!c || !(c->pad.commandWord & kNameDisplayPressed)) return;
  g_labelsOn[player] = !g_labelsOn[player];
  PlayerBattleRecord& record = GetPlayerBattleRecord(player);
  record.flags = static_cast<std::uint8_t>(record.flags ^ 1);
}

bool GetLabelAnchor(int character, Vec4* out) {
  const CharacterRecord* c = GetCharacterRecord(character);
  if (!c || !out) return false;
  // These type rows hang the label from the record's centre, with no bone lookup and no lift.
  if (c->unitTypeRow >= 290 && c->unitTypeRow <= 297) {
    *out = c->centre;
    return true;
  }
  Vec4 p{};
  if (!GetUnitBonePosition(11, character, &p)) return false;
  p.y -= 40.0f;  // y points down
  *out = p;
  return true;
}

namespace {

// Lays the name out rightwards from the anchor, 20 pixels a glyph and 20 above the point; split
// screen halves the height. For an anchor at (320, 224) in one view, glyph 0's face is (320,
// 184)-(340, 204) and its outline (318, 182)-(342, 206).
void DrawName(NameBlock& b, int nameId, const WorldScreenPoint& s, int alpha, int kind, int views) {
  static constexpr int kColours[3][3] = {{64, 64, 128}, {128, 64, 64}, {32, 128, 32}};
  const int glyphs = std::clamp(GetNameGlyphCount(nameId), 0, kLabelGlyphs);
  const int ax = static_cast<int>(s.x), ay = static_cast<int>(s.y);
  const int* colour = kColours[std::clamp(kind, 0, 2)];
  for (int i = 0; i < kLabelGlyphs; ++i) {
    std::uint8_t* shadow = b.sprites[i];
    std::uint8_t* face = b.quads[i];
    const int x0 = ax + 20 * i, x1 = x0 + 20, y0 = ay - 20 - 20 / views, y1 = ay - 20;
    const int ex0 = x0 - 2, ex1 = x1 + 2, ey0 = y0 - 2 / views, ey1 = y1 + 2 / views;
    if (i >= glyphs) {
      // The block is sent whole and its slot may have shown a longer name before, so unused glyphs
      // must be hidden. The quad is collapsed by giving its four corners one point.
      HideHudSprite(shadow);
      const std::int32_t none[4] = {ex0, ex0, ex0, ex0};
      SetHudQuadPacketCorners(face, none, none, s.depth);
      continue;
    }
    const int glyph = GetNameGlyph(nameId, i);
    Place(shadow, ex0, ey0, ex1, ey1, 0, 0, 1, 1, 1, 1, s.depth);
    RetargetGlyphSpritePacket(shadow, glyph);
    SetHudSpriteColour(shadow, 0, 0, 0, alpha * 96 / 128);
    const std::int32_t xs[4] = {ex0 + 2, ex1 - 2, ex0 + 2, ex1 - 2};
    const std::int32_t ys[4] = {ey0 + 2, ey0 + 2, ey1 - 2, ey1 - 2};
    SetHudQuadPacketCorners(face, xs, ys, s.depth);
    RetargetGlyphQuadPacket(face, glyph);
    for (int c = 0; c < 4; ++c)
      SetHudQuadPacketColour(face, c, colour[0], colour[1], colour[2], alpha);
  }
}

void DrawLife(LifeBlock& b, const CharacterRecord& c, int side, const WorldScreenPoint& s,
              int views) {
  const int m = std::max<int>(c.lifeMax, 0);
  // Life is kept in sixteenths of a point and rounded up: 1600 gives (1600 + 15) >> 4 = 100.
  const int l = std::clamp((c.life + 15) >> 4, 0, m);
  const int x = static_cast<int>(s.x), y = static_cast<int>(s.y) - 20;
  // One pixel for four points. With a maximum of 200 and the anchor at (320, 224), the frame's
  // middle spans 320 to 370 and 100 points of life fill 320 to 345.
  const int right = x + m / 4;
  Place(b.sprites[0], x - 8, y, x, y + 12 / views, 0, 0, 8, 16, 24, 16, s.depth);
  Place(b.sprites[1], x, y, right, y + 12 / views, 8, 0, 8, 16, 24, 16, s.depth);
  Place(b.sprites[2], right, y, right + 8, y + 12 / views, 16, 0, 8, 16, 24, 16, s.depth);
  for (int k = 0; k < 3; ++k) SetHudSpriteColour(b.sprites[k], 128, 128, 128, s.fade);
  Place(b.sprites[3], x, y + 4 / views, x + l / 4, y + 7 / views, 0, 0, 1, 1, 1, 1, s.depth);
  if (side == 1)
    SetHudSpriteColour(b.sprites[3], 114, 40, 48, s.fade);
  else
    SetHudSpriteColour(b.sprites[3], 45, 119, 105, s.fade);
}

}  // namespace

void DrawCharacterLabels(int camera, int player) {
  if (!ValidPlayer(player) || (g_BattleFlags & BATTLE_VERSUS_STAGE_90)) return;
  const int parity = HudParity(), views = ViewCount();
  const int own = GetPlayerCharacter(player), ownSide = GetPlayerSide(player);
  const bool on = g_labelsOn[player];
  const int slots = std::min(GetVisibleUnitModelCount(), kLabelSlots);
  for (int k = 0; k < slots; ++k) {
    const UnitDrawRecord& r = g_UnitDrawRecordTables[player][k];
    const int ch = r.owner;
    if (!r.inUse || ch == kFreeSlotOwner || ch == own) continue;
    const CharacterRecord* c = GetCharacterRecord(ch);
    if (!c) continue;
    const bool guard = GetCharacterLeaderClass(ch) == kGuardClass;
    const int nameId = guard ? GetGuardCharacterNameId(ch) : GetUnitTypeNameId(c->unitTypeRow);
    const int side = GetCharacterSide(ch);
    const int n = r.counter;
    const bool generic = nameId >= kGenericFirst && nameId <= kGenericLast;
    // With labels off a name still shows while the slot's counter is at most 180; with labels on
    // the counter doesn't matter.
    const bool drawName = !generic && (on || n <= 180);
    const bool drawLife = on && !(generic && side == ownSide);
    if (!drawName && !drawLife) continue;
    Vec4 anchor{};
    WorldScreenPoint s{};
    if (!GetLabelAnchor(ch, &anchor) || !WorldToScreen(camera, &s, anchor)) continue;
    if (drawName) {
      // With labels off the name fades out over counts 149 to 180: at 160 with fade 255 it is 20 x
      // 255 / 32 = 159, and at 180 it is 0.
      const int alpha = !on && n >= 149 ? (180 - n) * s.fade / 32 : s.fade;
      if (NameBlock* b = g_nameBlocks[player][k][parity]) {
        DrawName(*b, nameId, s, alpha, guard ? 2 : side, views);
        DrawInScene(b);
      }
    }
    if (drawLife) {
      if (LifeBlock* b = g_lifeBlocks[player][k][parity]) {
        DrawLife(*b, *c, side, s, views);
        DrawInScene(b);
      }
    }
  }
}

// --- pick-up markers

namespace {

// Cells of one marker: a and b make the upper row, c and d the lower one.
struct MarkerCells {
  std::uint8_t a, b, c, d;
};
constexpr MarkerCells kMarkerCells[kMarkerKinds] = {
    {0, 8, 13, 21},  {0, 8, 13, 23},  {0, 8, 13, 24},  {0, 8, 7, 25},   {9, 1, 13, 19},
    {3, 11, 13, 15}, {3, 11, 13, 16}, {3, 11, 13, 17}, {3, 11, 13, 18}, {4, 11, 13, 15},
    {4, 11, 13, 16}, {4, 11, 13, 17}, {4, 11, 13, 18}, {0, 11, 13, 19}, {6, 11, 13, 19},
    {6, 8, 7, 25},   {12, 8, 7, 25},  {3, 14, 20, 10}, {4, 14, 20, 10}, {5, 11, 20, 10},
    {6, 7, 19, 10},  {6, 7, 22, 10},  {9, 2, 25, 25},
};
struct Cell {
  std::uint8_t u, v, w;
};
constexpr Cell kCells[26] = {
    {0, 0, 28},   {28, 0, 52},  {80, 0, 36},  {0, 16, 56},  {56, 16, 60}, {0, 32, 44},
    {44, 32, 52}, {96, 32, 32}, {0, 48, 48},  {48, 48, 28}, {76, 48, 32}, {108, 48, 20},
    {0, 64, 28},  {28, 64, 12}, {40, 64, 20}, {60, 64, 12}, {72, 64, 12}, {84, 64, 12},
    {96, 64, 12}, {108, 64, 20}, {0, 80, 20}, {20, 80, 20}, {40, 80, 20}, {60, 80, 28},
    {88, 80, 28}, {0, 0, 0},
};
constexpr int kMarkerTextureW = 128, kMarkerTextureH = 96;

// The cast drops the fraction: 56 becomes 89.6 and so 89.
int HighRes(int v, bool high) { return high ? static_cast<int>(static_cast<float>(v) * 1.6f) : v; }

void PlaceCell(std::uint8_t* sprite, int cell, int x, int y0, int y1, std::uint32_t depth,
               bool high, int alpha) {
  int u, v, w, h;
  GetMarkerCellTexels(cell, high, &u, &v, &w, &h);
  // The size on the screen comes from the unscaled table, so high-resolution art changes the
  // texels and not the marker's size.
  const int width = kCells[cell].w;
  if (width == 0 || alpha <= 0) {
    HideHudSprite(sprite);
    return;
  }
  Place(sprite, x, y0, x + width, y1, u, v, w, h, HighRes(kMarkerTextureW, high),
        HighRes(kMarkerTextureH, high), depth);
  SetHudSpriteColour(sprite, 128, 128, 128, alpha);
}

}  // namespace

void GetMarkerCellTexels(int cell, bool high, int* u, int* v, int* width, int* height) {
  const Cell c = cell >= 0 && cell < 26 ? kCells[cell] : kCells[25];
  *u = HighRes(c.u, high);
  *v = HighRes(c.v, high);
  *width = HighRes(c.w, high);
  *height = HighRes(16, high);
}

// Must run before anything is drawn in the scene, because labels and the action icon share the
// list made here. The list is set up when its buffer is first allocated; later calls just reset
// the markers and rebuild their blocks.
void InitWorldMarkers() {
  if (!g_sceneBuffer && (g_sceneBuffer = AllocHudBlock(kSceneBufferBytes)))
    InitPacketList(&g_sceneList, GameAddress(g_sceneBuffer), kSceneBufferBytes);
  for (auto& m : g_markers) m = WorldMarker{};
  g_lastMarker = kWorldMarkers - 1;
  for (auto& player : g_markerBlocks)
    for (auto& parity : player)
      for (auto& block : parity)
        if (MarkerBlock* b = Take(block))
          for (int k = 0; k < 4; ++k)
            BuildHudSprite(b->sprites[k], GetStationTexture(kMarkerImages[k / 2]), 1, 1);
}

// Stops markers, icons and rings in one go but leaves g_lastMarker alone, so the next marker
// carries on round the slots from where the last one went.
static void DoClearWorldMarkers() {
  for (auto& m : g_markers) m = WorldMarker{};
  for (auto& icon : g_icons) {
    icon.active = false;
    icon.timer = 0;
  }
  for (auto& ring : g_rings) ring = CentreRing{};
}

// Takes the next slot in turn and overwrites what is there, so a seventh marker replaces the
// first. The kind isn't checked here; DrawWorldMarkers skips one that is out of range.
static void DoAddWorldMarker(int kind, int character) {
  g_lastMarker = (g_lastMarker + 1) % kWorldMarkers;
  g_markers[g_lastMarker] = WorldMarker{true, character, kind, kMarkerTicks};
}

void UpdateWorldMarkers() {
  for (auto& m : g_markers) {
    if (!m.active) continue;
    if (--m.timer <= 0) m = WorldMarker{};
  }
}

const WorldMarker& GetWorldMarker(int slot) {
  return g_markers[std::clamp(slot, 0, kWorldMarkers - 1)];
}

int GetLastWorldMarkerSlot() { return g_lastMarker; }

void DrawWorldMarkers(int camera, int player) {
  if (!ValidPlayer(player)) return;
  const bool high = CurrentAppView().assetQuality == 1;
  for (int slot = 0; slot < kWorldMarkers; ++slot) {
    const WorldMarker& m = g_markers[slot];
    MarkerBlock* block = g_markerBlocks[player][HudParity()][slot];
    if (!m.active || m.kind < 0 || m.kind >= kMarkerKinds || !block) continue;
    Vec4 point{};
    WorldScreenPoint s{};
    if (!GetUnitBonePosition(11, m.character, &point)) continue;
    point.y -= 40.0f;
    if (!WorldToScreen(camera, &s, point)) continue;
    const MarkerCells cells = kMarkerCells[m.kind];
    const int t = m.timer, x = static_cast<int>(s.x), y = static_cast<int>(s.y);
    const int wa = kCells[cells.a].w, wb = kCells[cells.b].w;
    const int wc = kCells[cells.c].w, wd = kCells[cells.d].w;
    // How far each row has risen. The upper row climbs from 0 at t = 96 to 64 at t = 64; the lower
    // starts at -16 and reaches 64 at t = 56.
    const int c1 = t < 65 ? 64 : 192 - 2 * t, c2 = t < 57 ? 64 : 176 - 2 * t;
    const int alpha1 = t <= 15 ? t * 8 : 128;
    // The lower row stays hidden until t = 88, when c2 reaches 0. Both rows fade over the last 15
    // ticks, from 120 down to 8.
    const int alpha2 = t <= 15 ? t * 8 : (t < 89 ? 128 : 0);
    const int left = x - (wa + wb) / 2, right = left + wa + wb;
    PlaceCell(block->sprites[0], cells.a, left, y - c1, y - c1 + 16, s.depth, high, alpha1);
    PlaceCell(block->sprites[1], cells.b, left + wa, y - c1, y - c1 + 16, s.depth, high, alpha1);
    // The lower row is aligned to the upper row's right edge: widths 28 + 48 and 12 + 20 at x =
    // 320 give 282 to 358 above and 326 to 358 below.
    const int row2 = right - (wc + wd);
    PlaceCell(block->sprites[2], cells.c, row2, y + 16 - c2, y + 32 - c2, s.depth, high, alpha2);
    PlaceCell(block->sprites[3], cells.d, row2 + wc, y + 16 - c2, y + 32 - c2, s.depth, high,
              alpha2);
    DrawInScene(block);
  }
}

// --- action icon

void InitActionIcons() {
  for (auto& icon : g_icons) icon = ActionIcon{};
  for (auto& player : g_iconBlocks)
    for (auto& block : player)
      if (IconBlock* b = Take(block)) BuildHudSprite(b->sprites[0], GetStationTexture(kIconImage), 96, 32);
}

// Keeps the position given, so the icon stays at that point in the world. A new call replaces the
// old icon and restarts the timer.
static void DoShowActionIcon(int player, int icon, const Vec4& position) {
  if (!ValidPlayer(player)) return;
  g_icons[player] = ActionIcon{true, icon, kActionIconTicks, position};
}

void UpdateActionIcon(int player) {
  if (!ValidPlayer(player) || !g_icons[player].active) return;
  if (--g_icons[player].timer <= 0) {
    g_icons[player].timer = 0;
    g_icons[player].active = false;
  }
}

void DrawActionIcon(int camera, int player) {
  if (!ValidPlayer(player)) return;
  const ActionIcon& icon = g_icons[player];
  IconBlock* block = g_iconBlocks[player][HudParity()];
  WorldScreenPoint s{};
  if (!icon.active || !block || !WorldToScreen(camera, &s, icon.anchor)) return;
  const int x = static_cast<int>(s.x), y = static_cast<int>(s.y);
  // A 48 x 48 square standing on the anchor. The texture holds three 32-wide icons side by side,
  // and the clamp keeps the number among them.
  Place(block->sprites[0], x - 24, y - 48, x + 24, y, std::clamp(icon.icon, 0, 2) * 32, 0, 32, 32,
        96, 32, s.depth);
  // Full strength is 96, and timer x 6 carries on from it: 15 gives 90, 1 gives 6.
  SetHudSpriteColour(block->sprites[0], 128, 128, 128, icon.timer > 15 ? 96 : icon.timer * 6);
  DrawInScene(block);
}

const ActionIcon& GetActionIcon(int player) { return g_icons[player & 1]; }

// --- centre ring

void InitCentreRings() {
  constexpr float kPi = 3.14159265f;
  for (int k = 0; k < kCentreRingSegments; ++k) {
    const float a = -kPi + static_cast<float>(k) * kPi / 12.0f;
    g_ringSin[k] = std::sin(a);
    g_ringCos[k] = std::cos(a);
  }
  for (auto& ring : g_rings) ring = CentreRing{};
  const std::uint64_t word = GetStationTexture(kRingImage);
  for (auto& player : g_ringBlocks)
    for (auto& block : player)
      if (RingBlock* b = Take(block))
        for (auto& quad : b->quads)
          BuildQuadStateHeader(quad, static_cast<std::uint32_t>(word),
                               static_cast<std::uint32_t>(word >> 32), kBlendAlpha, 1);
}

static void DoOpenCentreRing(int player) {
  // Sets only the timer. The next UpdateCentreRing makes the ring active if the character aims, or
  // clears the timer again if not.
  if (ValidPlayer(player)) g_rings[player].timer = kCentreRingTicks;
}

void UpdateCentreRing(int player) {
  if (!ValidPlayer(player)) return;
  CentreRing& ring = g_rings[player];
  const CharacterRecord* c = PlayerCharacter(player);
  if (!c || !(CharacterEntryFlags(*c) & kActionMotionAims)) {
    ring = CentreRing{};
    return;
  }
  ring.active = true;
  ++ring.ticks;
  if (ring.timer > 0) --ring.timer;
}

namespace {

// Writes one corner straight into the quad primitive, past its 80 bytes of state: 24 bytes a
// corner for colour, u, v, packed position and depth.
void PutCorner(std::uint8_t* quad, int corner, float x, float y, float u, float v, int alpha) {
  std::uint8_t* p = quad + 80;
  std::memcpy(p + 32 + 24 * corner, &u, 4);
  std::memcpy(p + 36 + 24 * corner, &v, 4);
  // x is masked to 16 bits so that the sign bits of a negative x don't spill into y.
  const std::uint32_t xy = (static_cast<std::uint32_t>(static_cast<std::int32_t>(x)) & 0xFFFF) |
                           static_cast<std::uint32_t>(static_cast<std::int32_t>(y)) << 16;
  std::memcpy(p + 40 + 24 * corner, &xy, 4);
  std::memcpy(p + 44 + 24 * corner, &kHudDepth, 4);
  const std::uint8_t colour[4] = {128, 128, 128, static_cast<std::uint8_t>(std::clamp(alpha, 0, 255))};
  std::memcpy(p + 24 + 24 * corner, colour, 4);
}

}  // namespace

void DrawCentreRing(int player, int split) {
  if (!ValidPlayer(player)) return;
  const CentreRing& ring = g_rings[player];
  RingBlock* block = g_ringBlocks[player][HudParity()];
  if (!ring.active || !block) return;
  const AppView& view = CurrentAppView();
  const float cx = 320.0f, cy = split ? static_cast<float>(player * 224 + 112) : 224.0f;
  const int c = ring.timer;
  // Two phases. From c = 11 to 8 the inner radius grows from 30 to 48 while alpha falls from 48 to
  // 0; from 7 to 0 it shrinks from 45 to 24 while alpha rises from 8 to 64, where both then stay.
  const int inner = 24 + (c > 7 ? (12 - c) * 6 : c * 3), outer = inner + 16;
  const int alpha = c > 7 ? 64 - (12 - c) * 16 : 64 - c * 8;
  const int h = ring.ticks * 4 % 64;
  for (int k = 0; k < kCentreRingSegments; ++k) {
    const int next = (k + 1) % kCentreRingSegments;
    // Eight texels a segment, so the 64-texel image goes round three times. u1 is taken from u0,
    // not from the next segment, whose wrapped value could be smaller and would run the texture
    // backwards.
    const float u0 = static_cast<float>((h + k % 8 * 8) % 64) / 64.0f, u1 = u0 + 8.0f / 64.0f;
    std::uint8_t* quad = block->quads[k];
    const int angles[2] = {k, next};
    for (int e = 0; e < 2; ++e) {
      const int a = angles[e];
      const float u = e ? u1 : u0;
      PutCorner(quad, e, (cx + outer * g_ringCos[a]) * view.scale2dX,
                (cy + outer * g_ringSin[a]) * view.scale2dY, u, 0.0f, alpha);
      PutCorner(quad, 2 + e, (cx + inner * g_ringCos[a]) * view.scale2dX,
                (cy + inner * g_ringSin[a]) * view.scale2dY, u, 1.0f, alpha);
    }
  }
  AppendHudBlock(block->header, RingBlock::kQuadwords);
}

const CentreRing& GetCentreRing(int player) { return g_rings[player & 1]; }
std::uint8_t* GetCentreRingBlock(int player, int parity) {
  return g_ringBlocks[player & 1][parity & 1] ? g_ringBlocks[player & 1][parity & 1]->header
                                                 : nullptr;
}

namespace {

// The battle's records and units call these through battle/state/battle_hooks.h.
[[maybe_unused]] const bool g_worldHudHooksSet = [] {
  WorldHudHooks hooks;
  hooks.clearMarkers = DoClearWorldMarkers;
  hooks.addMarker = DoAddWorldMarker;
  hooks.showActionIcon = DoShowActionIcon;
  hooks.openCentreRing = DoOpenCentreRing;
  SetWorldHudHooks(hooks);
  return true;
}();

}  // namespace
