/*
 * Draws the round radar view about each player and keeps the list of officer markers shown on it.
 * UpdateLocalRadar stores a view's turn, aims the map texture at the player's position and places
 * markers, mount and arrow; DrawLocalRadar later turns those stored values into packets and adds
 * the screen anchor only then. The player and position used for placing are file-wide globals, so
 * they must be set before the walk over the brains. Officers enter, leave and hide through hooks,
 * and InitLocalRadar builds the batches that both steps write to.
 */
#include "battle/flow/hud/local_radar.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "battle/flow/hud/radar.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/units/brains_membership.h"
#include "battle/units/field_grid.h"
#include "core/angles.h"
#include "core/draw/gs_textures.h"
#include "core/draw/primitive_batches.h"
#include "render/cameras.h"
#include "ui/kit/hud_packets.h"

namespace {

constexpr float kStep = kPi / 12;  // 15 degrees
// Outer edge of the rim in map texels: 8.3 * 1.2 = 9.96. It has to keep step with the 1.2f in
// DrawLocalRadar and the 1.44f in DiscAlpha, or picture, rim and marker fade no longer agree.
constexpr float kOuterTexelRadius = 9.96f;
constexpr float kWorldRadius = 4150.0f;
constexpr int kDiscAlpha = 70;

struct LocalView {
  PrimitiveBatch* fan = nullptr;
  PrimitiveBatch* rim = nullptr;
  float turn = 0;
  bool mountShown = false;
  float mount[2] = {};
  int mountAlpha = 0;
  float arrow[4][2] = {};
};
LocalView g_local[2];

std::array<RadarMarker, kRadarOfficerMarkers> g_officerStore;
std::array<std::int16_t, kRadarOfficerMarkers> g_officerKeyToSlot, g_officerSlotToKey;
RadarMarkerList g_officers;

// The update's context for the walk over the brains.
int g_walkPlayer = 0;
// Centre of every DiscPlace projection. UpdateLocalRadar refills it for the player it handles;
// there is no copy per view.
float g_walkPlayerPos[2] = {};

bool Split() { return g_BattleFlags & BATTLE_SPLIT_SCREEN; }

float Fold(float a) { return StepIntoHalfRange(a, kPi); }

BatchColour Grey(int a) { return {128, 128, 128, static_cast<std::uint8_t>(a)}; }

// Alpha and place on player p's disc of a point (f, h pixels from the centre, unturned).
int DiscAlpha(float f, float h, float radius) {
  // A point exactly on the player gets alpha 0, which leaves the centre to the arrow.
  if (f == 0 && h == 0) return 0;
  const float d = f * f + h * h, outer = 1.44f * radius * radius;
  if (d < radius * radius) return kDiscAlpha;
  if (d > outer) return 0;
  // Fades linearly in squared distance between the disc's edge and 1.2 radii, so no square root is
  // needed: at 1.1 radii, (1.44 - 1.21) / 0.44 * 70 gives 36.
  return static_cast<int>((outer - d) / (outer - radius * radius) * kDiscAlpha);
}

void DiscPlace(int player, const float pos[2], float out[2], int* alpha) {
  const LocalRadarDisc disc = GetLocalRadarDisc(player);
  const float k = disc.radius / kWorldRadius;
  // The second axis is subtracted the other way round because screen y grows downwards. With
  // radius 66.6, a point 2000 units away along x lies 2000 * 66.6 / 4150 = 32.1 pixels from the
  // centre.
  const float f = k * (pos[0] - g_walkPlayerPos[0]), h = k * (g_walkPlayerPos[1] - pos[1]);
  *alpha = DiscAlpha(f, h, disc.radius);
  const float a = g_local[player].turn;
  // This rotation must match the one UpdateLocalRadar puts into the texture coordinates, else
  // markers slide across the map picture as the camera turns.
  out[0] = std::cos(a) * f - std::sin(a) * h + disc.centre[0] - 3.25f;
  out[1] = std::cos(a) * h + std::sin(a) * f + disc.centre[1] - 3.25f;
}

void PlaceOfficer(CharacterBrain* brain) { PlaceRadarOfficerMarker(g_walkPlayer, brain); }

}  // namespace

void PlaceRadarOfficerMarker(int player, CharacterBrain* brain) {
  g_walkPlayer = player == 1 ? 1 : 0;
  RadarMarker* m = FindRadarMarker(g_officers, brain->character);
  if (!m) return;
  const int v = g_walkPlayer;
  // An officer in a cell with owner flags gets alpha 0 but keeps its slot, so a later call can
  // show it again once the flags are clear.
  if (GetCellOwnerFlags(brain->cell)) {
    m->alpha[v] = 0;
    m->position[v][0] = m->position[v][1] = 0;
    return;
  }
  int alpha;
  DiscPlace(v, brain->position, m->position[v], &alpha);
  m->alpha[v] = static_cast<std::uint8_t>(alpha);
}

namespace {

// The player whose bodyguard unit holds the brain, else -1.
int GuardPlayerOf(const UnitRecord* unit) {
  if (!unit || !IsPlayerGuardUnit(unit)) return -1;
  const int p = FindPlayerByGuardUnit(unit->index);
  // An index of 2 or more counts as no guard, since the caller uses the result to index colourA,
  // which is kept per view.
  return p < 2 ? p : -1;
}

}  // namespace

LocalRadarDisc GetLocalRadarDisc(int player) {
  if (!Split()) return {{548, 124}, 66.6f};
  return player == 1 ? LocalRadarDisc{{548, 330}, 53.3f} : LocalRadarDisc{{544, 118}, 53.3f};
}

void InitLocalRadar(std::uint64_t textureWord) {
  const std::uint32_t low = GetTextureWordLow(textureWord), high = GetTextureWordHigh(textureWord);
  for (LocalView& l : g_local) {
    l = {};
    // The fan has a centre vertex and 25 edge points at 15 degree steps; the last, at 360 degrees,
    // repeats the first and closes the circle. The rim has two vertices for each of those 25
    // steps.
    l.fan = BuildStripBatch(5, 0, low, high, kLocalDiscVertices);
    l.rim = BuildStripBatch(7, 0, low, high, kLocalRimVertices);
    for (std::uint32_t i = 0; i < kLocalDiscVertices; ++i) SetStripVertexColour(l.fan, i, Grey(kDiscAlpha));
    // Even rim vertices lie on the disc's edge and odd ones on the outer ring with alpha 0, so the
    // blend between them makes the soft border.
    for (std::uint32_t i = 0; i < kLocalRimVertices; ++i)
      SetStripVertexColour(l.rim, i, Grey(i % 2 ? 0 : kDiscAlpha));
  }
  // Storage and capacity come first, because the batches made by the next call are sized by the
  // capacity.
  ResetRadarOfficerMarkers();
  ResetRadarMarkerList(g_officers, true);
}

void ResetRadarOfficerMarkers() {
  g_officers.capacity = kRadarOfficerMarkers;
  g_officers.markers = g_officerStore.data();
  g_officers.keyToSlot = g_officerKeyToSlot.data();
  g_officers.slotToKey = g_officerSlotToKey.data();
  g_officers.batch[0] = g_officers.batch[1] = nullptr;
  ResetRadarMarkerList(g_officers, false);
}

void SetLocalRadarTexture(std::uint64_t textureWord) {
  for (LocalView& l : g_local) {
    SetStripBatchTexture(l.fan, GetTextureWordLow(textureWord), GetTextureWordHigh(textureWord));
    SetStripBatchTexture(l.rim, GetTextureWordLow(textureWord), GetTextureWordHigh(textureWord));
  }
}

static void DoUpdateRadarOfficerMarker(CharacterBrain* brain) {
  if (!brain) return;
  const UnitRecord* unit = brain->unit;
  const int side = unit ? unit->side & 1 : 0;
  const int cls = unit ? unit->leaderClass : 0;
  const bool leader = brain->memberNo == 0;
  const bool blinks = leader && cls >= 1 && cls <= 4;
  // Adding drops any earlier marker of this character, so its place, phase and hidden flag start
  // afresh. The pointer is good only until the list next changes, as slots get swapped.
  RadarMarker* m = AddRadarMarker(g_officers, brain->character, blinks);
  if (!m) return;
  const auto size = static_cast<std::int16_t>(!leader ? 6 : cls == 1 ? 8 : cls >= 2 && cls <= 4 ? 7 : 6);
  m->width = m->height = size;
  if (blinks) {
    m->colourA[0] = m->colourA[1] = static_cast<std::int8_t>(side + 5);
    m->colourB = static_cast<std::int8_t>(side + 7);
  } else {
    m->colourA[0] = m->colourA[1] = static_cast<std::int8_t>(side);
    const int p = GuardPlayerOf(unit);
    // Only player p's own view shows the guard in colour 2; the other view keeps the side's
    // colour.
    if (p >= 0) m->colourA[p] = 2;
    m->colourB = 3;
  }
}

static void DoRemoveRadarOfficerMarker(CharacterBrain* brain) {
  if (brain) RemoveRadarMarker(g_officers, brain->character);
}

static void DoHideRadarOfficerMarker(CharacterBrain* brain) {
  if (!brain) return;
  // Placing leaves this flag alone, so the marker stays unseen until DoUpdateRadarOfficerMarker
  // builds it anew.
  if (RadarMarker* m = FindRadarMarker(g_officers, brain->character)) m->flags |= kRadarMarkerHidden;
}

void AdvanceRadarOfficerMarkers() { AdvanceRadarMarkerPhases(g_officers); }
RadarMarkerList& GetRadarOfficerMarkers() { return g_officers; }

void UpdateLocalRadar(int player, const Vec4* mount) {
  const int p = player == 1 ? 1 : 0;
  LocalView& l = g_local[p];
  Vec4 angles{};
  GetCameraAngles(Split() ? 1 + p : 0, &angles);
  l.turn = Fold(-angles.y);
  const float a = l.turn;
  GetPlayerPosition(p, g_walkPlayerPos);
  const RadarMapInfo& info = GetRadarMap();
  // World position to map texels of 500 units: with originX 1, x = 10500 gives (10500 - 500) *
  // 0.002 = 20.
  const float pu = (g_walkPlayerPos[0] - info.originX * 500.0f) * 0.002f;
  const float pv = (g_walkPlayerPos[1] - info.originZ * 500.0f) * 0.002f;
  SetBatchVertexTexCoord(l.fan, 0, pu, pv, 256, 256);
  for (int k = 0; k < 25; ++k) {
    // The turn goes into the texture coordinates while DrawLocalRadar keeps the screen positions
    // fixed, so the picture revolves inside a still circle.
    const float s = std::sin(k * kStep + a), c = std::cos(k * kStep + a);
    const auto i = static_cast<std::uint32_t>(k);
    SetBatchVertexTexCoord(l.fan, i + 1, pu + kLocalTexelRadius * s, pv - kLocalTexelRadius * c, 256, 256);
    SetBatchVertexTexCoord(l.rim, 2 * i, pu + kLocalTexelRadius * s, pv - kLocalTexelRadius * c, 256, 256);
    SetBatchVertexTexCoord(l.rim, 2 * i + 1, pu + kOuterTexelRadius * s, pv - kOuterTexelRadius * c, 256, 256);
  }
  g_walkPlayer = p;
  // PlaceOfficer reads g_walkPlayer, g_walkPlayerPos and the view's turn, so all three have to be
  // current by now.
  ForEachActiveBrain(PlaceOfficer);
  l.mountShown = mount != nullptr;
  if (mount) {
    const float at[2] = {mount->x, mount->z};
    DiscPlace(p, at, l.mount, &l.mountAlpha);
  }
  const LocalRadarDisc disc = GetLocalRadarDisc(p);
  // As a is the negated camera angle, b is the camera angle less the heading: an officer facing
  // the way the camera looks gives 0 and an upright arrow.
  const float b = Fold(-GetPlayerUnitHeading(p) - a);
  constexpr float kCorners[4][2] = {{-7, -7}, {-7, 7}, {7, -7}, {7, 7}};
  for (int i = 0; i < 4; ++i) {
    const float xi = kCorners[i][0], yi = kCorners[i][1];
    l.arrow[i][0] = disc.centre[0] + yi * std::sin(b) + xi * std::cos(b);
    l.arrow[i][1] = disc.centre[1] + yi * std::cos(b) - xi * std::sin(b);
  }
}

void DrawLocalRadar(int player) {
  const int p = player == 1 ? 1 : 0;
  LocalView& l = g_local[p];
  const LocalRadarDisc disc = GetLocalRadarDisc(p);
  float dx, dy;
  GetRadarAnchor(p, &dx, &dy);
  const float cx = disc.centre[0] + dx, cy = disc.centre[1] + dy, r = disc.radius;
  SetStripVertexPositionCurrent(l.fan, 0, RadarPixel(cx), RadarPixel(cy), kHudDepth);
  for (int k = 0; k < 25; ++k) {
    const float s = std::sin(k * kStep), c = std::cos(k * kStep);
    const auto i = static_cast<std::uint32_t>(k);
    SetStripVertexPositionCurrent(l.fan, i + 1, RadarPixel(cx + r * s), RadarPixel(cy + r * c),
                                  kHudDepth);
    SetStripVertexPositionCurrent(l.rim, 2 * i, RadarPixel(cx + r * s), RadarPixel(cy + r * c),
                                  kHudDepth);
    SetStripVertexPositionCurrent(l.rim, 2 * i + 1, RadarPixel(cx + 1.2f * r * s),
                                  RadarPixel(cy + 1.2f * r * c), kHudDepth);
  }
  AppendBatchPacket(l.fan);
  AppendBatchPacket(l.rim);
  DrawRadarMarkerList(g_officers, p, p);
  if (l.mountShown) {
    PrimitiveBatch* mount = GetRadarMountBatch(p);
    const std::int32_t x = RadarPixel(l.mount[0] + dx), y = RadarPixel(l.mount[1] + dy);
    // The rectangle is unsigned, so a negative corner is held at 0 instead of wrapping to a huge
    // position.
    SetBatchItemRectCurrent(mount, 0,
                            {static_cast<std::uint16_t>(std::max(0, x - 3)),
                             static_cast<std::uint16_t>(std::max(0, y - 6)), 6, 6,
                             static_cast<std::uint16_t>(kHudDepth)});
    SetBatchItemColourCurrent(mount, 0, {0, 80, 112, static_cast<std::uint8_t>(l.mountAlpha)});
    AppendBatchPacket(mount);
  }
  PrimitiveBatch* arrow = GetRadarArrowBatch(p);
  for (std::uint32_t i = 0; i < 4; ++i)
    SetStripVertexPositionCurrent(arrow, i, RadarPixel(l.arrow[i][0] + dx),
                                  RadarPixel(l.arrow[i][1] + dy), kHudDepth);
  AppendBatchPacket(arrow);
}

float GetLocalRadarTurn(int player) { return g_local[player == 1 ? 1 : 0].turn; }

// The outputs are written even when the result is false; they then hold the place and alpha of the
// last mount shown.
bool GetLocalRadarMount(int player, float* x, float* y, int* alpha) {
  const LocalView& l = g_local[player == 1 ? 1 : 0];
  *x = l.mount[0];
  *y = l.mount[1];
  *alpha = l.mountAlpha;
  return l.mountShown;
}

void GetLocalRadarArrowCorner(int player, int i, float* x, float* y) {
  const LocalView& l = g_local[player == 1 ? 1 : 0];
  *x = l.arrow[i & 3][0];
  *y = l.arrow[i & 3][1];
}

PrimitiveBatch* GetLocalRadarFan(int view) { return g_local[view & 1].fan; }
PrimitiveBatch* GetLocalRadarRim(int view) { return g_local[view & 1].rim; }

namespace {

// The battle's records and units call these through battle/state/battle_hooks.h.
[[maybe_unused]] const bool g_officerMarkerHooksSet = [] {
  // Runs during static initialisation; the bool exists only so that the lambda is called.
  OfficerMarkerHooks hooks;
  hooks.update = DoUpdateRadarOfficerMarker;
  hooks.remove = DoRemoveRadarOfficerMarker;
  hooks.hide = DoHideRadarOfficerMarker;
  SetOfficerMarkerHooks(hooks);
  return true;
}();

}  // namespace
