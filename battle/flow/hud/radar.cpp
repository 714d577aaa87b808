/*
 * Runs the battle radar: the rectangular map mode is drawn here, while a player in local mode is
 * passed on to UpdateLocalRadar and DrawLocalRadar. Hooks first set up the projection and the unit
 * marker list, then the batches, map picture and ready flag; unit hooks add, place, pulse and
 * remove markers in between updates. UpdateRadar moves clocks and positions into g_radar, and
 * DrawRadar turns them into packets. Positions are kept in a 640 x 448 layout and shifted to the
 * real screen only when a rectangle or vertex is made. The marker list functions serve both the
 * unit list and the officer list.
 */
#include "battle/flow/hud/radar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/flow/hud/local_radar.h"
#include "battle/stage/stage_files.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/units/field_grid.h"
#include "core/app_view.h"
#include "core/debug_log.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_execution.h"
#include "core/draw/packet_lists.h"
#include "core/draw/primitive_batches.h"
#include "core/draw/texture_files.h"
#include "core/game_memory.h"
#include "core/game_tables.h"
#include "core/math3d.h"
#include "core/media_files.h"
#include "core/random_numbers.h"
#include "core/saturating_trunc.h"
#include "ui/kit/hud_packets.h"
#include "ui/kit/ui_texture_sets.h"

std::uint32_t g_RadarFlags = 0;

namespace {

// Stages without a radar.
constexpr std::uint32_t kNoRadarStages =
    BATTLE_VERSUS_STAGE_89 | BATTLE_VERSUS_STAGE_90 | BATTLE_CHALLENGE_STAGE_95;
constexpr std::uint32_t kMapTextureBlock = 0x3E00;
constexpr std::uint32_t kToggleRequest = 0x800;
// Indexed by a marker's colourA and colourB: 0 and 1 are the sides' units, 2 a player's own guard,
// 3 the pulse partner, 5 and 6 the sides' commanders, 7 and 8 their blink partners. The distance
// of 2 from 5 to 7 and from 6 to 8 is relied on when a pulse stops.
constexpr int kPalette[9][3] = {{21, 37, 91},    {91, 20, 20},    {20, 91, 20},
                                {128, 128, 80},  {128, 128, 128}, {80, 80, 128},
                                {128, 80, 80},   {104, 104, 128}, {128, 104, 104}};
constexpr int kRings = 8;  // 4 army commanders per side

// Everything both modes share apart from the marker lists and g_RadarFlags. Arrays of two are
// indexed by view, which is also the player number.
struct RadarState {
  RadarMapInfo map{};
  RadarView views[2]{};
  bool split = false;
  int layoutMember = 15;
  bool mapPicture = false;
  int mapMembers = 0;
  std::uint64_t mapWord = 0;
  PrimitiveBatch* mapSprite[2] = {};
  PrimitiveBatch* pings[2] = {};
  PrimitiveBatch* rings[2] = {};
  PrimitiveBatch* mount[2] = {};
  PrimitiveBatch* arrows[2] = {};
  bool mountShown[2] = {};
  float arrow[2][4][2] = {};  // corners per view
  float ringAt[kRings][2][2] = {};
  bool ringShown[kRings] = {};
  int ringClock = 0;
  RadarPing pingSlots[kRadarPings]{};
  RadarAlert alerts[kRadarAlerts]{};
};
RadarState g_radar;

std::array<RadarMarker, kRadarUnitMarkers> g_unitMarkerStore;
std::array<std::int16_t, kRadarUnitMarkers> g_unitKeyToSlot, g_unitSlotToKey;
RadarMarkerList g_unitMarkers;

bool Split() { return g_BattleFlags & BATTLE_SPLIT_SCREEN; }
int Views() { return Split() ? 2 : 1; }

// Clamping before the cast keeps an overshoot such as 300 at 255; a bare cast would wrap it to 44.
BatchColour Colour(int r, int g, int b, int a) {
  return {static_cast<std::uint8_t>(std::clamp(r, 0, 255)),
          static_cast<std::uint8_t>(std::clamp(g, 0, 255)),
          static_cast<std::uint8_t>(std::clamp(b, 0, 255)),
          static_cast<std::uint8_t>(std::clamp(a, 0, 255))};
}

PrimitiveBatch* WholePicture(std::uint64_t word, int size, std::uint32_t n) {
  // Texture coordinates count sixteenths of a texel, so a 16 texel picture spans 0 to 256.
  const auto edge = static_cast<std::uint16_t>(size * 16);
  return CreateSpriteBatch(GetTextureWordLow(word), GetTextureWordHigh(word), {0, 0, edge, edge},
                           n, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size));
}

// A rectangle in 640 x 448 positions of player p's radar, in pixels.
BatchRect RectOf(int player, float x0, float y0, float x1, float y1) {
  float dx, dy;
  GetRadarAnchor(player, &dx, &dy);
  // Left and top are held at 0, and right and bottom at no less than those, so the unsigned width
  // and height can't wrap. A rectangle from -2 to 4 is cut to start at 0 with width 4.
  const std::int32_t l = std::max(0, RadarPixel(x0 + dx)), t = std::max(0, RadarPixel(y0 + dy));
  const std::int32_t r = std::max(l, RadarPixel(x1 + dx)), b = std::max(t, RadarPixel(y1 + dy));
  return {static_cast<std::uint16_t>(l), static_cast<std::uint16_t>(t),
          static_cast<std::uint16_t>(r - l), static_cast<std::uint16_t>(b - t),
          static_cast<std::uint16_t>(kHudDepth)};
}

// The player whose bodyguard unit this is, else -1.
int GuardPlayerOf(const UnitRecord* unit) {
  if (!unit || !IsPlayerGuardUnit(unit)) return -1;
  const int p = FindPlayerByGuardUnit(unit->index);
  return p < 2 ? p : -1;
}

// Units that never get a square marker. Those with leaderClass 1 are shown by PlaceRings instead.
// The unit hooks all apply this same test before they touch the list.
bool SkipsMarker(const UnitRecord* unit) {
  return !unit || unit->side > 1 || IsPlayerUnit(unit) || unit->leaderClass == 1;
}

// The ring grows over 60 steps and then rests at the last one until the clock starts again.
int RingStep() { return std::min(g_radar.ringClock, 59); }

void LoadMapPicture(int map) {
  // Cleared first, so that each early return below leaves the state of having no picture; only
  // SetRadarMapTexture sets it again.
  g_radar.mapPicture = false;
  g_radar.mapWord = 0;
  g_radar.mapMembers = 0;
  // One picture set has a file per map, the other has its maps three files apart. A negative map
  // gives a meaningless number here, which the range test rejects before any load.
  const std::uint32_t file = CurrentAppView().assetQuality
                                 ? kRadarMapFile[1] + static_cast<std::uint32_t>(map)
                                 : kRadarMapFile[0] + 3 * static_cast<std::uint32_t>(map);
  if (map < 0 || map >= kRadarMaps || file >= GetMediaFileCount()) {
    DebugLog("radar: no map picture for map %d\n", map);
    return;
  }
  void* pack = LoadFileById(file);
  if (!pack) {
    DebugLog("radar: map picture file %u could not be read\n", file);
    return;
  }
  if (!LoadRadarMapPack(pack, GetFileSizeById(file)))
    DebugLog("radar: map picture file %u is not a whole pack\n", file);
  // The pack is only needed during the upload and is freed whether or not that succeeded.
  FreeGameMemory(pack);
}

// A member past the pack's count shows member 0.
void PointMapAtMember() {
  const int member = g_radar.layoutMember < g_radar.mapMembers ? g_radar.layoutMember : 0;
  // The member is chosen by the palette base in the texture word. mapWord itself stays unchanged,
  // so each choice starts from the same base word.
  const std::uint64_t word = SetTex0ClutBase(g_radar.mapWord, static_cast<std::uint32_t>(member));
  for (int v = 0; v < 2; ++v)
    SetBatchItemTexture(g_radar.mapSprite[v], 0, GetTextureWordLow(word), GetTextureWordHigh(word));
  SetLocalRadarTexture(word);
}

void PlaceMapSprites() {
  for (int v = 0; v < 2; ++v) {
    const RadarView& r = g_radar.views[v];
    // The screen anchor is worked into the rectangle here, unlike the arrow and rings, which add
    // it at each draw.
    SetBatchItemRect(g_radar.mapSprite[v], 0, RectOf(v, r.left, r.top, r.left + r.width, r.top + r.height));
  }
}

void BuildArrow(int view) {
  PrimitiveBatch* b = BuildStripBatch(7, 0, GetTextureWordLow(GetStationTexture(kRadarArrowImage)),
                                      GetTextureWordHigh(GetStationTexture(kRadarArrowImage)), 4);
  g_radar.arrows[view] = b;
  for (std::uint32_t i = 0; i < 4; ++i) {
    SetStripVertexColour(b, i, Colour(128, 128, 128, 128));
    // Bit 1 of the index picks the right edge and bit 0 the bottom edge, the same corner order as
    // kCorners in SetArrowCorners.
    SetBatchVertexTexCoord(b, i, i & 2 ? 16.0f : 0.0f, i & 1 ? 16.0f : 0.0f, 16.0f, 16.0f);
  }
}

void SetArrowCorners(int view, float cx, float cy, float angle) {
  constexpr float kCorners[4][2] = {{-7, -7}, {-7, 7}, {7, -7}, {7, 7}};
  const float s = std::sin(angle), c = std::cos(angle);
  for (int i = 0; i < 4; ++i) {
    const float xi = kCorners[i][0], yi = kCorners[i][1];
    // A positive heading arrives negated and turns the arrow clockwise: for angle -90 degrees the
    // corner (-7, -7) moves to (7, -7).
    g_radar.arrow[view][i][0] = cx + yi * s + xi * c;
    g_radar.arrow[view][i][1] = cy + yi * c - xi * s;
  }
}

void PlaceRings() {
  for (int side = 0; side < 2; ++side) {
    int k = 0;
    for (int i = 0; i < kUnitsPerSide && k < 4; ++i) {
      UnitRecord* u = GetUnitRecord(side, i);
      if (u->leaderClass != 1) continue;
      // Side 0 owns slots 0 to 3 and side 1 slots 4 to 7, which lets the drawing derive the colour
      // from k / 4. A fifth commander on a side gets no ring.
      const int slot = side * 4 + k++;
      // A commander's unit without members keeps its slot but isn't shown, so the later ones don't
      // shift.
      g_radar.ringShown[slot] = u->memberCount > 0;
      for (int v = 0; v < 2; ++v)
        ProjectToRadar(v, u->position[0], u->position[1], &g_radar.ringAt[slot][v][0],
                       &g_radar.ringAt[slot][v][1]);
    }
    // Slots left over are switched off, or they would keep showing a ring from an earlier update.
    for (; k < 4; ++k) g_radar.ringShown[side * 4 + k] = false;
  }
}

void UpdatePings() {
  for (RadarPing& p : g_radar.pingSlots) {
    if (p.timer <= 0) continue;
    for (int v = 0; v < 2; ++v) {
      // 255 marks a ping as not meant for this view. Real alphas rise by 4 a tick and stop at 64,
      // so they can't reach it.
      if (p.alpha[v] == 255) continue;
      if (IsRadarMapMode(v))
        p.alpha[v] = static_cast<std::uint8_t>(std::min(p.alpha[v] + 4, 64));
      else
        p.alpha[v] = 255;
    }
    --p.timer;
  }
}

void UpdateAlerts() {
  // In single view the bit of player 1 stays clear, whatever its mode flag says.
  const int mapBits = (IsRadarMapMode(0) ? 1 : 0) | (Split() && IsRadarMapMode(1) ? 2 : 0);
  for (RadarAlert& a : g_radar.alerts) {
    if (!a.active) continue;
    // Bits are only ever taken away here, so a view that leaves map mode gets none of this alert's
    // later pings.
    a.viewBits &= mapBits;
    if (++a.ticks < kRadarAlertInterval) continue;
    a.ticks = 0;
    AddRadarPing(a.position[0], a.position[1], a.viewBits);
    // The alert frees its own slot after its last ping.
    if (++a.pings >= kRadarAlertPings) a = {};
  }
}

void PlaceMount(int player) {
  Vec4 at{};
  g_radar.mountShown[player] = GetPlayerMountMarker(&at, player);
  if (!g_radar.mountShown[player]) return;
  float x, y;
  ProjectToRadar(player, at.x, at.z, &x, &y);
  // The 6 pixel square stands on the projected point: centred across it, with its lower edge at y.
  SetBatchItemRect(g_radar.mount[player], 0, RectOf(player, x - 3, y - 6, x + 3, y));
  SetBatchItemAlpha(g_radar.mount[player], 0, 64);
}

void ToggleRequested(int player) {
  CharacterBrain* brain = GetPlayerBrain(player);
  if (!brain) return;
  CharacterRecord* c = GetCharacterRecord(brain->character);
  // The mode flips in each update that finds the bit set, so a bit left on for two updates would
  // flip it back.
  if (c && c->pad.commandWord & kToggleRequest) SetRadarMode(player, !IsRadarMapMode(player));
}

void DrawMapMode(int player) {
  AppendBatchPacket(g_radar.mapSprite[player]);
  DrawRadarMarkerList(g_unitMarkers, player, player);
  if (g_radar.mountShown[player]) AppendBatchPacket(g_radar.mount[player]);
  float dx, dy;
  GetRadarAnchor(player, &dx, &dy);
  for (std::uint32_t i = 0; i < 4; ++i)
    SetStripVertexPositionCurrent(g_radar.arrows[player], i,
                                  RadarPixel(g_radar.arrow[player][i][0] + dx),
                                  RadarPixel(g_radar.arrow[player][i][1] + dy), kHudDepth);
  AppendBatchPacket(g_radar.arrows[player]);
  const int t = RingStep();
  // The ring widens from 6.5 towards 40 pixels while its alpha falls: at t = 30 it is 23.25 wide
  // with alpha 48, and at t = 59 the alpha is down to 1.
  const float ring = 6.5f + (40.0f - 6.5f) * static_cast<float>(t) / 60.0f;
  PrimitiveBatch* rings = g_radar.rings[player];
  for (int k = 0; k < kRings; ++k) {
    const float x = g_radar.ringAt[k][player][0], y = g_radar.ringAt[k][player][1];
    // Each commander has two items, a steady 6 pixel core at the even index and the growing ring
    // after it. The batch always draws all of them, so unused ones are hidden by alpha 0.
    const auto i = static_cast<std::uint32_t>(2 * k);
    SetBatchItemRectCurrent(rings, i, RectOf(player, x - 3, y - 3, x + 3, y + 3));
    SetBatchItemRectCurrent(rings, i + 1, RectOf(player, x - ring / 2, y - ring / 2, x + ring / 2, y + ring / 2));
    const int* c = kPalette[5 + k / 4];
    const bool on = g_radar.ringShown[k];
    SetBatchItemColourCurrent(rings, i, Colour(c[0], c[1], c[2], on ? 96 : 0));
    SetBatchItemColourCurrent(rings, i + 1,
                              Colour(c[0], c[1], c[2], on ? static_cast<int>((60 - t) * 1.6f) : 0));
  }
  AppendBatchPacket(rings);
  PrimitiveBatch* pings = g_radar.pings[player];
  for (int k = 0; k < kRadarPings; ++k) {
    const RadarPing& p = g_radar.pingSlots[k];
    const auto i = static_cast<std::uint32_t>(k);
    // Slots that have run out or are barred from this view are still written, with alpha 0, since
    // the batch has a fixed item count.
    const bool shown = p.timer > 0 && p.alpha[player] != 255;
    const float r = GetRadarPingSize(k, player) / 2;
    const float x = p.centre[player][0], y = p.centre[player][1];
    SetBatchItemRectCurrent(pings, i, RectOf(player, x - r, y - r, x + r, y + r));
    SetBatchItemColourCurrent(pings, i, Colour(128, 128, 128, shown ? p.alpha[player] : 0));
  }
  AppendBatchPacket(pings);
}

}  // namespace

// --- the map table

RadarMapInfo GetRadarMapInfo(int map) {
  RadarMapInfo info{};
  const auto row = static_cast<std::size_t>(std::max(map, 0));
  // The table row for the map comes first; the stage header serves as the fallback. With neither,
  // the default info is returned.
  if (map >= 0 && map < kRadarMaps && GetGameTableField("radar_map_info", row, 3) != "") {
    // Values are clamped before the narrowing casts, so an origin of 200 becomes 127 and doesn't
    // turn negative.
    info.originX = static_cast<std::int8_t>(std::clamp(GetGameTableInt("radar_map_info", row, 0, 0), -128L, 127L));
    info.originZ = static_cast<std::int8_t>(std::clamp(GetGameTableInt("radar_map_info", row, 1, 0), -128L, 127L));
    info.width = static_cast<std::uint8_t>(std::clamp(GetGameTableInt("radar_map_info", row, 2, 0), 0L, 255L));
    info.height = static_cast<std::uint8_t>(std::clamp(GetGameTableInt("radar_map_info", row, 3, 0), 0L, 255L));
    return info;
  }
  if (const StageHeader* h = g_StageHeader) {
    info.originX = static_cast<std::int8_t>(std::clamp(h->firstColumn, -128, 127));
    info.originZ = static_cast<std::int8_t>(std::clamp(h->firstRow, -128, 127));
    info.width = static_cast<std::uint8_t>(std::clamp(h->width, 0, 255));
    info.height = static_cast<std::uint8_t>(std::clamp(h->depth, 0, 255));
  }
  return info;
}

int GetRadarLayoutMember(int map, int variant) {
  // Only the low four bits of the variant count. Variant 5 gives member 13 on map 6 (12 + 5 % 4)
  // and 15 on map 0 (entry 5), and variant 10 gives 10 on map 47 (8 + 10 % 8).
  const int v = variant & 15;
  switch (map) {
    case 4: case 8: case 14: case 20: case 24: case 27: case 28: case 30: case 32: case 36:
    case 37: case 43:
      return 14 + (v & 1);
    case 6: case 13: case 33: case 34:
      return 12 + v % 4;
    case 47:
      return 8 + v % 8;
    case 35: case 38:
      return v;
    case 0: {
      constexpr int kMap0[8] = {10, 11, 10, 11, 14, 15, 14, 15};
      return kMap0[v % 8];
    }
    default:
      return 15;
  }
}

// --- projection

const RadarMapInfo& GetRadarMap() { return g_radar.map; }

const RadarView& GetRadarView(int player) { return g_radar.views[player == 1 ? 1 : 0]; }

void ComputeRadarViews(int w, int h, bool split) {
  g_radar.split = split;
  // At least 1, because both sizes are divisors below and an empty map would divide by zero.
  const float fw = static_cast<float>(std::max(w, 1)), fh = static_cast<float>(std::max(h, 1));
  float zx, zy;
  if (!split) {
    // Small maps are enlarged and big ones shrunk, and the two formulas meet at zoom 1 for 160
    // cells: 80 cells come out 100.8 pixels wide and 256 about 190.
    zx = fw < 160 ? (74 * fw + 4160) / (100 * fw) : (9920 + 28 * fw) / (90 * fw);
    zy = fh < 160 ? (60 * fh + 4800) / (90 * fh) : (9920 + 28 * fh) / (90 * fh);
  } else {
    // The same scheme for the smaller split views, meeting at zoom 1 for 128 cells. Taller maps
    // than that are fitted to exactly 128 pixels.
    zx = fw < 128 ? (60 * fw + 1024) / (68 * fw) : (12800 + 22 * fw) / (122 * fw);
    zy = fh < 128 ? (48 * fh + 1280) / (58 * fh) : 128 / fh;
  }
  // The smaller zoom serves both axes, which keeps the map's proportions and lets neither side
  // outgrow its formula.
  const float z = std::min(zx, zy);
  for (int p = 0; p < 2; ++p) {
    RadarView& r = g_radar.views[p];
    r.zoom = z;
    r.width = fw * z;
    r.height = fh * z;
    if (!split) {
      // A narrow map is centred in the 160 pixel box from 464 to 624; a wider one keeps its right
      // edge at 624 and grows to the left. A width of 100.8 gives left = 29.6 + 464 = 493.6.
      r.left = r.width < 160 ? (160 - r.width) / 2 + 464 : 624 - r.width;
      r.top = r.height < 160 ? (160 - r.height) / 2 + 56 : 56;
    } else {
      r.left = r.width < 128 ? (128 - r.width) / 2 + 496 : 624 - r.width;
      // The second player's view lies half the 448 line layout lower.
      r.top = (r.height < 128 ? (128 - r.height) / 2 + 46 : 46) + (p == 1 ? 224 : 0);
    }
  }
}

// One cell is 500 world units and covers zoom pixels. At zoom 1 with originX 0 and left 464, x =
// 40000 lands at 80 + 464 = 544. z runs up the screen, so it is taken off the lower edge. The
// result is still without the anchor.
void ProjectToRadar(int player, float x, float z, float* rx, float* ry) {
  const RadarView& r = GetRadarView(player);
  const float ox = g_radar.map.originX * 500.0f, oz = g_radar.map.originZ * 500.0f;
  *rx = (x - ox) * r.zoom * 0.002f + r.left;
  *ry = r.top + r.height - (z - oz) * r.zoom * 0.002f;
}

std::int32_t RadarPixel(float v) {
  // Rounds halves away from zero, then holds the result within 16 signed bits so that a far-off
  // point can't wrap round to the visible screen.
  return std::clamp(SaturatingTrunc<std::int32_t>(std::round(v)), std::int32_t{INT16_MIN},
                    std::int32_t{INT16_MAX});
}

// Offset from the 640 x 448 layout to the back buffer, keeping the radar at the right edge with a
// margin that scales. For a width of 1280 and scale 2, dx is 1280 - 640 - 16 = 624.
void GetRadarAnchor(int player, float* dx, float* dy) {
  const AppView& a = CurrentAppView();
  *dx = static_cast<float>(a.backBufferWidth) - 640 - 16 * (a.scale2dX - 1);
  *dy = 16 * (a.scale2dY - 1);
  // Swaps the layout's 224 line offset of the lower view for half the real height.
  if (player == 1 && Split()) *dy += static_cast<float>(a.backBufferHeight) / 2 - 224;
}

// --- marker lists

void ResetRadarMarkerList(RadarMarkerList& list, bool withBatches) {
  list.count = list.staticCount = 0;
  for (int i = 0; i < list.capacity; ++i) list.keyToSlot[i] = list.slotToKey[i] = -1;
  if (withBatches)
    for (auto& b : list.batch)
      b = WholePicture(GetStationTexture(kRadarMarkerImage), 16, static_cast<std::uint32_t>(list.capacity));
}

RadarMarker* FindRadarMarker(RadarMarkerList& list, int key) {
  if (key < 0 || key >= list.capacity || list.keyToSlot[key] < 0) return nullptr;
  return &list.markers[list.keyToSlot[key]];
}

namespace {
// Keeps keyToSlot and slotToKey inverse to each other. A free slot has key -1 and therefore no
// entry to correct.
void SwapSlots(RadarMarkerList& l, int a, int b) {
  if (a == b) return;
  std::swap(l.markers[a], l.markers[b]);
  std::swap(l.slotToKey[a], l.slotToKey[b]);
  if (l.slotToKey[a] >= 0) l.keyToSlot[l.slotToKey[a]] = static_cast<std::int16_t>(a);
  if (l.slotToKey[b] >= 0) l.keyToSlot[l.slotToKey[b]] = static_cast<std::int16_t>(b);
}
}  // namespace

// Steady markers fill slots 0 to staticCount - 1 and animated ones follow up to count - 1. With 3
// steady out of 5, a new steady marker starts in slot 5, trades places with slot 3 and raises
// staticCount to 4.
RadarMarker* AddRadarMarker(RadarMarkerList& list, int key, bool animated) {
  if (key < 0 || key >= list.capacity) return nullptr;
  // A key can be in the list only once, so re-adding replaces the old marker, and may change its
  // group.
  RemoveRadarMarker(list, key);
  if (list.count >= list.capacity) return nullptr;
  int slot = list.count++;
  list.markers[slot] = {};
  list.slotToKey[slot] = static_cast<std::int16_t>(key);
  list.keyToSlot[key] = static_cast<std::int16_t>(slot);
  if (!animated) {
    SwapSlots(list, slot, list.staticCount);
    slot = list.staticCount++;
  }
  return &list.markers[slot];
}

void RemoveRadarMarker(RadarMarkerList& list, int key) {
  if (key < 0 || key >= list.capacity || list.keyToSlot[key] < 0) return;
  int slot = list.keyToSlot[key];
  // A steady marker first moves to the end of its group, which makes it the first animated slot
  // when the border drops. The last swap can then close the gap without mixing the groups. With 3
  // steady out of 5, slot 0 goes to 2 and then to 4.
  if (slot < list.staticCount) {
    SwapSlots(list, slot, list.staticCount - 1);
    slot = --list.staticCount;
  }
  SwapSlots(list, slot, list.count - 1);
  --list.count;
  list.keyToSlot[key] = -1;
  list.slotToKey[list.count] = -1;
}

void SetRadarMarkerAnimated(RadarMarkerList& list, int key, bool animated) {
  if (key < 0 || key >= list.capacity || list.keyToSlot[key] < 0) return;
  const int slot = list.keyToSlot[key];
  // Swapping with the neighbour at the border means that moving the border by one changes the
  // group of this marker alone.
  if (animated && slot < list.staticCount) {
    SwapSlots(list, slot, list.staticCount - 1);
    --list.staticCount;
  } else if (!animated && slot >= list.staticCount) {
    SwapSlots(list, slot, list.staticCount);
    ++list.staticCount;
  }
}

bool IsRadarMarkerAnimated(const RadarMarkerList& list, int key) {
  // A key that isn't listed has slot -1, which is below staticCount, so it reads as not animated.
  return key >= 0 && key < list.capacity && list.keyToSlot[key] >= list.staticCount;
}

void AdvanceRadarMarkerPhases(RadarMarkerList& list) {
  // Steady markers don't advance; with phase 0 they show pure colourA.
  for (int i = list.staticCount; i < list.count; ++i)
    list.markers[i].phase = static_cast<std::int16_t>((list.markers[i].phase + 1) % kRadarPhaseTicks);
}

void GetRadarPalette(int i, int rgb[3]) {
  const int* c = kPalette[std::clamp(i, 0, 8)];
  for (int k = 0; k < 3; ++k) rgb[k] = c[k];
}

RadarColour MixRadarMarkerColour(const RadarMarker& m, int view) {
  const int a = m.colourA[view & 1], b = m.colourB;
  float f;
  // A pulse blends smoothly along a cosine, from colourA at phase 0 to colourB half-way through
  // the cycle. Commanders with their own partner colour switch hard instead, showing colourB once
  // the phase passes 120.
  if (a < 5 || b == 3)
    f = (1 - std::cos(static_cast<float>(m.phase) * 2 * kPi / kRadarPhaseTicks)) / 2;
  else
    f = m.phase > 120 ? 1.0f : 0.0f;
  int ca[3], cb[3];
  GetRadarPalette(a, ca);
  GetRadarPalette(b, cb);
  RadarColour c;
  c.r = static_cast<int>((1 - f) * ca[0] + f * cb[0]);
  c.g = static_cast<int>((1 - f) * ca[1] + f * cb[1]);
  c.b = static_cast<int>((1 - f) * ca[2] + f * cb[2]);
  // The hidden flag overrides the alpha only here, so placing may go on updating a hidden marker.
  c.a = m.flags & kRadarMarkerHidden ? 0 : m.alpha[view & 1];
  return c;
}

void DrawRadarMarkerList(RadarMarkerList& list, int view, int player) {
  PrimitiveBatch* batch = list.batch[view & 1];
  // A list reset without batches has nothing to draw into; it can still be filled and changed.
  if (!batch) return;
  for (int i = 0; i < list.count; ++i) {
    const RadarMarker& m = list.markers[i];
    const float x = m.position[view & 1][0], y = m.position[view & 1][1];
    const float hw = m.width / 2.0f;
    const auto slot = static_cast<std::uint32_t>(i);
    SetBatchItemRectCurrent(batch, slot, RectOf(player, x - hw, y - m.height, x + hw, y));
    const RadarColour c = MixRadarMarkerColour(m, view);
    SetBatchItemColourCurrent(batch, slot, Colour(c.r, c.g, c.b, c.a));
  }
  // Limits the batch to the slots in use, else items of removed markers would still be drawn.
  SetBatchItemCount(batch, static_cast<std::uint32_t>(list.count));
  if (list.count > 0) AppendBatchPacket(batch);
}

RadarMarkerList& GetRadarUnitMarkers() { return g_unitMarkers; }

// --- life

void ResetRadar() {
  g_RadarFlags = 0;
  g_radar = RadarState{};
  g_unitMarkers.count = g_unitMarkers.staticCount = 0;
  for (int i = 0; i < g_unitMarkers.capacity; ++i) g_unitMarkers.keyToSlot[i] = g_unitMarkers.slotToKey[i] = -1;
  g_unitMarkers.batch[0] = g_unitMarkers.batch[1] = nullptr;
  ResetRadarOfficerMarkers();
}

// Has to run before DoInitRadar: only here does the unit list get its storage and capacity,
// without which every key is out of range. Clearing the flags also makes the unit update and
// remove hooks idle until the radar is ready.
static void DoInitRadarProjection() {
  g_RadarFlags = 0;
  const int map = GetCurrentMapId();
  g_radar.map = GetRadarMapInfo(map);
  ComputeRadarViews(g_radar.map.width, g_radar.map.height, Split());
  g_unitMarkers.capacity = kRadarUnitMarkers;
  g_unitMarkers.markers = g_unitMarkerStore.data();
  g_unitMarkers.keyToSlot = g_unitKeyToSlot.data();
  g_unitMarkers.slotToKey = g_unitSlotToKey.data();
  ResetRadarMarkerList(g_unitMarkers, true);
}

void InitRadarViews() {
  for (int v = 0; v < 2; ++v) {
    g_radar.mount[v] = WholePicture(GetStationTexture(kRadarMarkerImage), 16, 1);
    SetBatchItemColour(g_radar.mount[v], 0, Colour(0, 80, 112, 0));
    g_radar.mountShown[v] = false;
  }
}

static void DoInitRadar() {
  for (RadarPing& p : g_radar.pingSlots) p = {};
  for (RadarAlert& a : g_radar.alerts) a = {};
  g_radar.ringClock = 0;
  const std::uint64_t pingWord = GetStationTexture(kRadarPingImage);
  const std::uint64_t markerWord = GetStationTexture(kRadarMarkerImage);
  for (int v = 0; v < 2; ++v) {
    g_radar.pings[v] = WholePicture(pingWord, 32, kRadarPings);
    for (std::uint32_t i = 0; i < kRadarPings; ++i)
      SetBatchItemColour(g_radar.pings[v], i, Colour(128, 128, 128, 0));
  }
  const int map = GetCurrentMapId();
  g_radar.map = GetRadarMapInfo(map);
  ComputeRadarViews(g_radar.map.width, g_radar.map.height, Split());
  g_radar.layoutMember = GetRadarLayoutMember(map, GetFieldLayoutVariant());
  // The picture is loaded before the batches are created, since they are built from mapWord and
  // their alpha depends on mapPicture.
  LoadMapPicture(map);
  const auto w = static_cast<std::uint16_t>(g_radar.map.width * 16);
  const auto h = static_cast<std::uint16_t>(g_radar.map.height * 16);
  for (int v = 0; v < 2; ++v) {
    // The texture rectangle runs from h down to 0, which flips the picture so that rows with
    // greater z come out higher, as ProjectToRadar places them.
    g_radar.mapSprite[v] = CreateSpriteBatch(GetTextureWordLow(g_radar.mapWord),
                                             GetTextureWordHigh(g_radar.mapWord), {0, h, w, 0}, 1, 256, 256);
    SetBatchItemColour(g_radar.mapSprite[v], 0, Colour(128, 128, 128, g_radar.mapPicture ? 76 : 0));
    g_radar.rings[v] = WholePicture(markerWord, 16, 2 * kRings);
    for (int k = 0; k < kRings; ++k) {
      const int* c = kPalette[5 + k / 4];
      for (std::uint32_t j = 0; j < 2; ++j)
        SetBatchItemColour(g_radar.rings[v], static_cast<std::uint32_t>(2 * k) + j, Colour(c[0], c[1], c[2], 64));
    }
    BuildArrow(v);
  }
  InitLocalRadar(g_radar.mapWord);
  PlaceMapSprites();
  // The projection hook cleared the mode bits, so each player's stored choice is put back here.
  for (int p = 0; p < 2; ++p) SetRadarMode(p, GetPlayerRadarFlag(p));
  g_RadarFlags |= kRadarReady;
  // The new batches still carry the plain base word; this gives them the member for the current
  // layout.
  PointMapAtMember();
}

// Only the ready bit goes. The batches and markers stay, but units and layout changes no longer
// alter the list or the picture.
static void DoReleaseRadar() { g_RadarFlags &= ~kRadarReady; }

static void DoSetRadarLayoutVariant(int variant) {
  if (!(g_RadarFlags & kRadarReady)) return;
  g_radar.layoutMember = GetRadarLayoutMember(GetCurrentMapId(), variant);
  PointMapAtMember();
}

int GetRadarLayoutMemberShown() { return g_radar.layoutMember; }
int GetRadarMapMemberDrawn() {
  return g_radar.layoutMember < g_radar.mapMembers ? g_radar.layoutMember : 0;
}
bool HasRadarMapPicture() { return g_radar.mapPicture; }

bool LoadRadarMapPack(const void* pack, std::size_t bytes) {
  PackMemberWalk walk(pack, bytes);
  const std::uint32_t n = walk.Count();
  bool whole = n > 0;
  // Each member is checked before anything is uploaded, so a damaged or empty pack leaves the
  // present picture as it was.
  for (std::uint32_t i = 0; i < n && whole; ++i) whole = walk.Member(i) != nullptr;
  if (!whole) return false;
  SetRadarMapTexture(LoadPackTextureArray(pack, bytes, 0, static_cast<std::int32_t>(n), kMapTextureBlock),
                     static_cast<int>(n));
  return true;
}

void SetRadarMapTexture(std::uint64_t word, int members) {
  g_radar.mapWord = word;
  g_radar.mapMembers = members;
  g_radar.mapPicture = true;
  for (PrimitiveBatch* b : g_radar.mapSprite) SetBatchItemColour(b, 0, Colour(128, 128, 128, 76));
  // Comes last, because it reads the word and member count just stored.
  PointMapAtMember();
}
std::uint64_t GetRadarMapTextureWord() { return g_radar.mapWord; }
PrimitiveBatch* GetRadarMapSprite(int view) { return g_radar.mapSprite[view & 1]; }
PrimitiveBatch* GetRadarPingBatch(int view) { return g_radar.pings[view & 1]; }
PrimitiveBatch* GetRadarRingBatch(int view) { return g_radar.rings[view & 1]; }
PrimitiveBatch* GetRadarMountBatch(int view) { return g_radar.mount[view & 1]; }
PrimitiveBatch* GetRadarArrowBatch(int view) { return g_radar.arrows[view & 1]; }

// --- unit markers

static void DoUpdateRadarUnitMarker(UnitRecord* unit) {
  // Ignored until DoInitRadar has set the ready flag.
  if (SkipsMarker(unit) || !(g_RadarFlags & kRadarReady)) return;
  const int side = unit->side;
  const bool commander = IsUnitGroupCommander(unit);
  RadarMarker* m = AddRadarMarker(g_unitMarkers, RadarUnitKey(side, unit->index), commander);
  if (!m) return;
  const auto s = static_cast<std::int16_t>(commander ? 7 : 6);
  m->width = m->height = s;
  if (commander) {
    m->colourA[0] = m->colourA[1] = static_cast<std::int8_t>(side + 5);
    m->colourB = static_cast<std::int8_t>(side + 7);
    // Scales a random draw to a place in the cycle, half of 32768 giving half of it, so that
    // commanders don't all blink in step.
    m->phase = static_cast<std::int16_t>(GameRand() * kRadarPhaseTicks / 32768);
  } else {
    m->colourA[0] = m->colourA[1] = static_cast<std::int8_t>(side);
    const int p = GuardPlayerOf(unit);
    // The guard's own player sees it in colour 2, while the other view keeps the side's colour.
    if (p >= 0) m->colourA[p] = 2;
    m->colourB = 3;
    m->phase = 0;
  }
  m->alpha[0] = m->alpha[1] = 64;
  m->flags = 0;
  PlaceRadarUnitMarker(unit);
}

static void DoPlaceRadarUnitMarker(UnitRecord* unit) {
  if (SkipsMarker(unit)) return;
  RadarMarker* m = FindRadarMarker(g_unitMarkers, RadarUnitKey(unit->side, unit->index));
  if (!m) return;
  if (GetCellOwnerFlags(unit->cell)) {
    // Hidden without being removed; the old position stays, and the next placing outside such a
    // cell restores alpha 64.
    m->alpha[0] = m->alpha[1] = 0;
    return;
  }
  for (int v = 0; v < 2; ++v) {
    ProjectToRadar(v, unit->position[0], unit->position[1], &m->position[v][0], &m->position[v][1]);
    m->alpha[v] = 64;
  }
}

static void DoRemoveRadarUnitMarker(UnitRecord* unit) {
  if (SkipsMarker(unit) || !(g_RadarFlags & kRadarReady)) return;
  RemoveRadarMarker(g_unitMarkers, RadarUnitKey(unit->side, unit->index));
}

static void DoStartRadarUnitPulse(UnitRecord* unit) {
  if (SkipsMarker(unit)) return;
  const int key = RadarUnitKey(unit->side, unit->index);
  RadarMarker* m = FindRadarMarker(g_unitMarkers, key);
  if (!m) return;
  if (IsRadarMarkerAnimated(g_unitMarkers, key))
    m->colourB = 3;
  else
    SetRadarMarkerAnimated(g_unitMarkers, key, true);
}

static void DoStopRadarUnitPulse(UnitRecord* unit) {
  if (SkipsMarker(unit)) return;
  const int key = RadarUnitKey(unit->side, unit->index);
  RadarMarker* m = FindRadarMarker(g_unitMarkers, key);
  if (!m || !IsRadarMarkerAnimated(g_unitMarkers, key)) return;
  if (m->colourA[0] >= 5) {
    // Restores the commander's own blink partner, 5 to 7 or 6 to 8. It stays animated.
    m->colourB = static_cast<std::int8_t>(m->colourA[0] + 2);
  } else {
    // Phase 0 leaves the marker resting on colourA. It must be set before the next call, whose
    // swap can put another marker where m points.
    m->phase = 0;
    SetRadarMarkerAnimated(g_unitMarkers, key, false);
  }
}

// --- pings and alerts

void AddRadarPing(float x, float z, int viewBits) {
  for (RadarPing& p : g_radar.pingSlots) {
    if (p.timer > 0) continue;
    for (int v = 0; v < 2; ++v) {
      ProjectToRadar(v, x, z, &p.centre[v][0], &p.centre[v][1]);
      // Bit v of viewBits admits view v, which fades in from 0; 255 bars it.
      p.alpha[v] = viewBits >> v & 1 ? 0 : 255;
    }
    p.timer = kRadarPingTicks;
    return;
  }
}

void AddRadarAlert(float x, float z) {
  // Map mode is forced before the ping is made, because UpdatePings drops a ping in any view that
  // is in local mode.
  SetRadarMode(0, true);
  if (Split()) SetRadarMode(1, true);
  RadarAlert* slot = nullptr;
  for (RadarAlert& a : g_radar.alerts)
    if (!a.active) {
      slot = &a;
      break;
    }
  if (!slot) {
    slot = &g_radar.alerts[0];
    // With no free slot, the alert that has run longest gives way, its age being full intervals
    // plus ticks into the current one.
    for (RadarAlert& a : g_radar.alerts)
      if (a.pings * kRadarAlertInterval + a.ticks > slot->pings * kRadarAlertInterval + slot->ticks) slot = &a;
  }
  *slot = {true, {x, z}, 3, 0, 1};
  AddRadarPing(x, z, 3);
}

const RadarPing& GetRadarPing(int i) { return g_radar.pingSlots[std::clamp(i, 0, kRadarPings - 1)]; }
const RadarAlert& GetRadarAlert(int i) { return g_radar.alerts[std::clamp(i, 0, kRadarAlerts - 1)]; }

bool HasRadarAlertAt(float x, float z) {
  for (const RadarAlert& a : g_radar.alerts)
    if (a.active && a.position[0] == x && a.position[1] == z) return true;
  return false;
}

float GetRadarPingSize(int i, int view) {
  const RadarPing& p = GetRadarPing(i);
  // The ping shrinks as its timer runs down: at zoom 1 it starts 96 pixels across and is 48 at
  // half time.
  return 2 * GetRadarView(view).zoom * 48 * static_cast<float>(p.timer) / kRadarPingTicks;
}

void SetRadarMode(int player, bool mapMode) {
  if (player != 0 && player != 1) return;
  const std::uint32_t bit = player == 0 ? kRadarMapModePlayer0 : kRadarMapModePlayer1;
  g_RadarFlags = mapMode ? g_RadarFlags | bit : g_RadarFlags & ~bit;
  // The player's record is kept in step with the flag bit, as DoInitRadar reads the mode back from
  // it.
  SetPlayerRadarFlag(player, mapMode);
}

bool IsRadarMapMode(int player) {
  return g_RadarFlags & (player == 1 ? kRadarMapModePlayer1 : kRadarMapModePlayer0);
}

int GetRadarRingClock() { return g_radar.ringClock; }

bool IsRadarStage() { return !(g_BattleFlags & kNoRadarStages); }

void UpdateRadar() {
  if (!IsRadarStage()) return;
  const int views = Views();
  // Toggles come first, so the rest of this update already works in the new mode.
  for (int p = 0; p < views; ++p) ToggleRequested(p);
  bool pings = false;
  for (const RadarPing& p : g_radar.pingSlots) pings = pings || p.timer > 0;
  // Taken before the alerts and pings advance, so the bit tells what was running when this update
  // began.
  g_RadarFlags = pings ? g_RadarFlags | kRadarPingsActive : g_RadarFlags & ~kRadarPingsActive;
  AdvanceRadarMarkerPhases(g_unitMarkers);
  for (int p = 0; p < views; ++p) {
    float pos[2];
    GetPlayerPosition(p, pos);
    float x, y;
    ProjectToRadar(p, pos[0], pos[1], &x, &y);
    SetArrowCorners(p, x, y, -GetPlayerUnitHeading(p));
  }
  PlaceRings();
  // Alerts go before pings, so a ping started by an alert takes its first fade step in the same
  // update.
  UpdateAlerts();
  UpdatePings();
  AdvanceRadarOfficerMarkers();
  for (int p = 0; p < views; ++p) {
    if (IsRadarMapMode(p)) {
      PlaceMount(p);
    } else {
      Vec4 at{};
      const bool mount = GetPlayerMountMarker(&at, p);
      UpdateLocalRadar(p, mount ? &at : nullptr);
    }
  }
}

void DrawRadar() {
  if (!IsRadarStage()) return;
  AppendBatchStatePacket();
  // The ring clock advances with drawing and not with UpdateRadar.
  g_radar.ringClock = (g_radar.ringClock + 1) % kRadarRingTicks;
  const int views = Views();
  for (int p = 0; p < views; ++p) {
    if (p == 1) {
      PacketList* list = CurrentPacketList();
      // The first player's packets are executed before the second player's are built. The emptied
      // list has lost its state packet, so that is appended again.
      TerminatePacketList(list);
      ExecutePacketChain(GetGsPathContext(1), list->start);
      ResetPacketList(list);
      AppendBatchStatePacket();
    }
    if (IsRadarMapMode(p))
      DrawMapMode(p);
    else
      DrawLocalRadar(p);
  }
}

void SetRadarFlagPlayer1(bool on) {
  if (on)
    g_RadarFlags |= 0x1;
  else
    g_RadarFlags &= ~0x1u;
  // The function name counts players from 1, the record from 0.
  SetPlayerRadarFlag(0, on);
}

void SetRadarFlagPlayer2(bool on) {
  if (on)
    g_RadarFlags |= 0x2;
  else
    g_RadarFlags &= ~0x2u;
  SetPlayerRadarFlag(1, on);
}

namespace {

// The battle's records and units call these through battle/state/battle_hooks.h.
[[maybe_unused]] const bool g_radarHooksSet = [] {
  // Called once during static initialisation, before any battle code can ask for the radar.
  RadarHooks hooks;
  hooks.initProjection = DoInitRadarProjection;
  hooks.init = DoInitRadar;
  hooks.release = DoReleaseRadar;
  hooks.setLayoutVariant = DoSetRadarLayoutVariant;
  hooks.updateUnitMarker = DoUpdateRadarUnitMarker;
  hooks.placeUnitMarker = DoPlaceRadarUnitMarker;
  hooks.removeUnitMarker = DoRemoveRadarUnitMarker;
  hooks.startUnitPulse = DoStartRadarUnitPulse;
  hooks.stopUnitPulse = DoStopRadarUnitPulse;
  SetRadarHooks(hooks);
  return true;
}();

}  // namespace
