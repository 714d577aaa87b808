/*
 * Gives every map one default sun record, overwrites fields for particular maps, and keeps a
 * separate, changeable sun position per view. SetSunPositionFromMap copies the current map's entry
 * into a view's position and GetSunPosition reads it back, so a view is set before it is read. The
 * lookups check the map id; callers must pass a view from 0 to 7.
 */
#include "render/sun_table.h"

#include "battle/state/battle_session.h"

namespace {

constexpr std::array<SunRecord, kSunMapCount> BuildSunTable() {
  std::array<SunRecord, kSunMapCount> t{};
  for (SunRecord& r : t)
    r = {{160000.0f, -45000.0f, 0.0f, 0.0f}, 4000.0f, 3, kSunDisc, {}, {128, 128, 128, 128}};
  for (int m : {0, 1, 2, 13}) t[m].sunPosition.y = -65000.0f;
  t[3].discSize = 1.0f;
  t[4].sunPosition.y = -55000.0f;
  t[10].sunPosition.y = -75000.0f;
  // An assignment, not an OR: these maps lose the default kSunDisc bit.
  for (int m : {4, 10, 13, 26, 36, 43}) t[m].sunFlags = kSunGlow | kSunAreaSkyEffect;
  t[21].sunFlags = 0;
  t[21].sunColour[3] = 0;
  t[34].sunPosition = {-1000000.0f, -18000.0f, 0.0f, 0.0f};
  t[34].discSize = 10000.0f;
  t[34].sunColour[1] = 32;
  t[34].sunColour[2] = 16;
  t[34].sunColour[3] = 96;
  t[35].sunPosition = {-1000000.0f, -65000.0f, 0.0f, 0.0f};
  t[39].sunFlags = 0;
  for (int m = 50; m <= 57; ++m) t[m].sunFlags = 0;
  t[40].sunPosition = {-1000000.0f, -220000.0f, 42000.0f, 0.0f};
  t[40].discSize = 6000.0f;
  t[40].sunColour[1] = 96;
  t[40].sunColour[2] = 80;
  t[40].sunColour[3] = 96;
  t[43].discSize = 49000.0f;
  for (int m : {45, 46}) {
    t[m].sunPosition.y = -140000.0f;
    t[m].discTexture = 10;
    t[m].sunColour[3] = 240;
  }
  return t;
}

}  // namespace

const std::array<SunRecord, kSunMapCount> g_SunTable = BuildSunTable();

Vec4 g_SunPositions[kSunViewCount];

const SunRecord* GetCurrentSunRecord() {
  const int map = GetCurrentMapId();
  return map >= 0 && map < kSunMapCount ? &g_SunTable[static_cast<std::size_t>(map)] : nullptr;
}

void SetSunPositionFromMap(int view) {
  const SunRecord* sun = GetCurrentSunRecord();
  // A map id outside the table gives the zero vector, so the last map's sun does not linger.
  g_SunPositions[view] = sun ? sun->sunPosition : Vec4{};
}

void GetSunPosition(int view, Vec4* out) { *out = g_SunPositions[view]; }

int GetSunAreaEffectFlag(int map) {
  if (map < 0 || map >= kSunMapCount) return 0;
  return (g_SunTable[static_cast<std::size_t>(map)].sunFlags & kSunAreaSkyEffect) ? 1 : 0;
}
