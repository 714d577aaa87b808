/*
 * Drives the area watchers by hand and reads back what they did to a view. Tests typically bind a
 * made-up area map held in memory, place a camera over it, call TickAreaWatcher and compare the
 * view's area, fog, backdrop or lights with the values of the area underneath. Others call the
 * area look-ups, the layer switch or the distance query directly. The state involved is global, so
 * the fixture resets it before and after each test and restores the map, battle flags and player
 * mask it found.
 */
#include "battle/combat/objects/area_environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "battle/combat/objects/ambient_objects.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/stage/area_maps.h"
#include "battle/stage/stage_test_files.h"
#include "battle/stage/terrain_grid.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "battle/units/unit_ai.h"
#include "core/random_numbers.h"
#include "effects/core/view_overlays.h"
#include "render/cameras.h"
#include "render/lights.h"
#include "render/views.h"

namespace {

class AreaEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedMap_ = GetCurrentMapId();
    savedFlags_ = g_BattleFlags;
    savedMask_ = g_ActivePlayerMask;
    g_BattleFlags = 0;
    InitViewEnvironments();
    InitCameras();
    ResetAreaViews();
    // Some easing steps are random; a fixed seed makes the tick counts and ranges checked below
    // repeatable.
    GameSrand(7);
  }
  void TearDown() override {
    // Runs while section_, whose bytes were bound as the area map, still exists.
    ResetAreaMap();
    ResetAreaViews();
    ResetStageAmbience();
    SetCurrentMapId(savedMap_);
    g_BattleFlags = savedFlags_;
    g_ActivePlayerMask = savedMask_;
    InitViewEnvironments();
    InitCameras();
  }
  // Every layer of the map filled with `area`, cell (column 1, row 0) with `other`.
  void BindMap(int map, std::uint8_t area, std::uint8_t other) {
    // Eight layers are filled whatever the map uses, so one section serves the maps bound here.
    // Offset 1 within a layer is column 1 of row 0.
    section_.assign(8 * kAreaLayerBytes, area);
    for (int k = 0; k < 8; ++k) section_[k * kAreaLayerBytes + 1] = other;
    SetCurrentMapId(map);
    BindAreaMapSection(section_.data(), static_cast<std::uint32_t>(section_.size()));
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(InitAreaMapLayers(map), GetAreaLayerCount(map));
  }
  std::vector<std::uint8_t> section_;
  int savedMap_ = 0;
  std::uint32_t savedFlags_ = 0, savedMask_ = 0;
};

TEST_F(AreaEnvironmentTest, LayersAreReadFromTheSectionAndBadInputReadsAreaZero) {
  BindMap(1, 4, 30);
  EXPECT_EQ(GetGroundAttribute({100, 0, 100, 1}), 4);
  // This point falls in column 1, row 0, the one cell that holds the other byte.
  EXPECT_EQ(GetGroundAttribute({5000, 0, -7000, 1}), 0);  // area byte 30 reads area 0
  EXPECT_EQ(GetGroundAttribute({1e9f, 0, 1e9f, 1}), 4);   // clamped to cell 31, 31

  // A section shorter than the map's layers binds none.
  EXPECT_FALSE(AreaMapSectionFits(36, 5 * kAreaLayerBytes));
  BindAreaMapSection(section_.data(), 5 * kAreaLayerBytes);
  EXPECT_EQ(InitAreaMapLayers(36), 0);
  EXPECT_EQ(GetGroundAttribute({100, 0, 100, 1}), 0);

  // Maps 58 and 59 have no layer: area 0 without reading one.
  BindAreaMapSection(nullptr, 0);
  EXPECT_TRUE(AreaMapSectionFits(58, 0));
  EXPECT_EQ(InitAreaMapLayers(58), 0);
  EXPECT_EQ(GetGroundAttribute({100, 0, 100, 1}), 0);
  // Starting from -1 shows that the call really writes the three values; with no layer bound they
  // must equal the general fog colour.
  int r = -1, g = -1, b = -1;
  GetGroundTintColor({100, 0, 100, 1}, &r, &g, &b);
  std::uint8_t fr, fg, fb;
  GetFogColour(&fr, &fg, &fb);
  EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({fr, fg, fb}));
}

TEST_F(AreaEnvironmentTest, GroundTintTakesTheAreaFogOnlyWithItsFlag) {
  // The point read lies in column 0, so area 4 answers and not the 2 stored in column 1.
  BindMap(1, 4, 2);  // area 4 has its own fog colour
  int r, g, b;
  GetGroundTintColor({100, 0, 100, 1}, &r, &g, &b);
  EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({202, 199, 183}));
  BindMap(1, 6, 6);  // area 6 does not
  // The view colours are set to values unlike area 4's, so the result shows which source was used.
  SetAllViewFogColours(11, 22, 33);
  GetGroundTintColor({100, 0, 100, 1}, &r, &g, &b);
  EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({11, 22, 33}));
}

TEST_F(AreaEnvironmentTest, SplitScreenCapsTheCounts) {
  EXPECT_EQ(GetAreaRainTarget(5), 30);
  EXPECT_EQ(GetAreaFallingTarget(3), 25);
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  // The caps halve and drop the fraction: 30 becomes 15 and 25 becomes 12. An area number out of
  // range, such as 99, yields 0.
  EXPECT_EQ(GetAreaRainTarget(5), 15);
  EXPECT_EQ(GetAreaFallingTarget(3), 12);
  EXPECT_EQ(GetAreaRisingTarget(14), 5);
  EXPECT_EQ(GetAreaRisingTarget(3), 0);
  EXPECT_EQ(GetAreaFlareKind(6), 3);
  EXPECT_EQ(GetAreaFlareKind(99), 0);
}

TEST_F(AreaEnvironmentTest, WatcherWaitsTwoTicksThenEasesFogNearByFive) {
  BindMap(1, 8, 8);
  SetCameraEye(0, {100, 0, 100, 1});
  // Applying an area marks the view as just applied, which is what makes the watcher wait; a view
  // that was only reset is looked up on its first tick.
  ApplyAreaEnvironment(2, 0);
  EXPECT_FLOAT_EQ(GetViewFogNearUnscaled(0), 3000.0f);
  TickAreaWatcher(0);
  TickAreaWatcher(0);
  EXPECT_TRUE(IsViewAreaJustApplied(0));
  EXPECT_EQ(GetViewAreaIndex(0), 2);  // not looked up while waiting
  TickAreaWatcher(0);
  EXPECT_FALSE(IsViewAreaJustApplied(0));
  EXPECT_EQ(GetViewAreaIndex(0), 8);
  EXPECT_FLOAT_EQ(GetViewFogNearUnscaled(0), 2995.0f);
  // From 2995 down to 800 at 5 a tick takes 439 ticks, so 1000 are ample and also show that the
  // value stops at its target.
  for (int i = 0; i < 1000; ++i) TickAreaWatcher(0);
  EXPECT_FLOAT_EQ(GetViewFogNearUnscaled(0), 800.0f);
  EXPECT_FLOAT_EQ(GetViewFogFarUnscaled(0), 3000.0f);
}

// On maps 12 and 15, with switch A on, ground of attribute 7-9 under the camera is area 18.
TEST_F(AreaEnvironmentTest, SwitchAOnMaps12And15MakesAttributes7To9Area18) {
  stage_testing::Terrain terrain(3, 3);
  g_StageHeader = &terrain.header;
  g_TerrainVertices = terrain.vertices.data();
  g_TerrainVertexCount = static_cast<std::uint32_t>(terrain.vertices.size());
  struct Case {
    int map;
    bool switchA;
    std::uint32_t attribute;
    int area;
  } cases[] = {
      {12, true, 7, 18}, {12, true, 9, 18}, {15, true, 8, 18}, {12, true, 6, 8},
      {15, true, 10, 8}, {12, false, 8, 8}, {13, true, 8, 8},
  };
  for (const Case& c : cases) {
    // The trace packs the case into one number: map 12, attribute 7, switch on reads 1271.
    // Attribute 10 carries into the hundreds, so map 15 with the switch on reads 1601.
    SCOPED_TRACE(c.map * 100 + c.attribute * 10 + c.switchA);
    BindMap(c.map, 8, 8);
    // Clears the area left by the previous case, so the single tick below has to find it anew.
    ResetAreaViews();
    SetGimmickState(c.switchA ? 0x10 : 0);
    // The attribute number sits above the low four bits of the field, so 7 is stored as 0x70.
    terrain.At(0, 0).attribute = c.attribute << 4;
    SetCameraEye(0, {100, 0, 100, 1});
    TickAreaWatcher(0);
    EXPECT_EQ(GetViewAreaIndex(0), c.area);
  }
  SetGimmickState(0);
  // These globals point into the local terrain and must be cleared before it is destroyed.
  g_StageHeader = nullptr;
  g_TerrainVertices = nullptr;
  g_TerrainVertexCount = 0;
}

// View 0 runs in normal play, and a camera shot adds view 3. Split screen replaces view 0 with
// views 1 and 2, and an event scene leaves only view 4.
TEST_F(AreaEnvironmentTest, WhichViewsRun) {
  BindMap(1, 8, 8);
  struct Case {
    std::uint32_t flags;
    bool runs[5];
  } cases[] = {{0, {true, false, false, false, false}},
               {BATTLE_CAMERA_SHOT, {true, false, false, true, false}},
               {BATTLE_SPLIT_SCREEN, {false, true, true, false, false}},
               {BATTLE_EVENT_SCENE, {false, false, false, false, true}}};
  for (const Case& c : cases) {
    g_BattleFlags = c.flags;
    for (int v = 0; v < 5; ++v) {
      SCOPED_TRACE(::testing::Message() << "flags " << c.flags << " view " << v);
      // Area 1 differs from the bound area 8, so a change to 8 proves that the watcher looked at
      // the map.
      SetViewAreaIndex(v, 1);
      TickAreaWatcher(v);
      EXPECT_EQ(GetViewAreaIndex(v) == 8, c.runs[v]);
    }
  }
}

TEST_F(AreaEnvironmentTest, FogColourStepsByOneAndLightsByAtMost0003) {
  BindMap(1, 8, 8);
  // Red starts below and blue above area 8's colour, so the steps are checked in both directions.
  SetViewFogColour(0, 0, 100, 255);
  Vec4 before;
  GetStageLightVector(&before, 1, 0);
  int steps = 0;
  for (int i = 0; i < 200; ++i) {
    std::uint8_t r0, g0, b0, r1, g1, b1;
    GetViewFogColour(0, &r0, &g0, &b0);
    Vec4 l0, l1;
    GetStageLightVector(&l0, 1, 0);
    TickAreaWatcher(0);
    GetViewFogColour(0, &r1, &g1, &b1);
    GetStageLightVector(&l1, 1, 0);
    steps += r1 != r0;
    EXPECT_LE(std::abs(r1 - r0), 1);
    EXPECT_LE(std::abs(b1 - b0), 1);
    // The small extra allows for float rounding in the difference.
    EXPECT_LE(std::fabs(l1.x - l0.x), 0.003f + 1e-6f);
  }
  // One tick in ten would give about 20 red steps in 200 ticks; the wide bounds leave room for
  // chance.
  EXPECT_GT(steps, 5);    // about one tick in ten
  EXPECT_LT(steps, 50);
  std::uint8_t r, g, b;
  GetViewFogColour(0, &r, &g, &b);
  EXPECT_LT(b, 255);  // toward area 8's 50
}

// An area's light entries are factors, 1 full, of the kind of the stage's own light block
// that the watchers ease them toward by 0.003 a tick: a character at full brightness takes
// them into the light table halved, the table's unit, and the model shaders' doubling gives
// the area's values back. Dividing them by 256 once more would leave every character black.
TEST_F(AreaEnvironmentTest, AreaLightEntriesReachTheLightTableInItsUnit) {
  ApplyAreaEnvironment(3, 0);
  // At brightness 128 the table receives half of each entry: area 3's 0.78 is stored as 0.39, and
  // doubling it below gives 0.78 again.
  EXPECT_FLOAT_EQ(SetupCharacterLighting(0, {0, 0, 0, 1}, 128.0f, 0), 128.0f);
  Vec4 l{};
  GetLightColour(0, &l);
  const Vec4& a = g_LightTable.ambient;
  // Area 3's entries 1 and 2.
  EXPECT_EQ((std::vector<float>{2 * l.x, 2 * l.y, 2 * l.z}),
            (std::vector<float>{0.78f, 0.81f, 0.86f}));
  EXPECT_EQ((std::vector<float>{2 * a.x, 2 * a.y, 2 * a.z}),
            (std::vector<float>{0.54f, 0.59f, 0.64f}));
}

// Area 8's backdrop is (70, 80, 95, 42): r, g, b step by up to 6 x ticks, alpha by 3 x ticks;
// a tint mark set from outside is cleared instead of a step.
TEST_F(AreaEnvironmentTest, BackdropStepsBoundedByTheTicksAndYieldsToATintMark) {
  BindMap(1, 8, 8);
  SetViewBackdropColour(0, 0, 80, 128, 0);
  SetViewTintMark(0, 1);
  std::uint8_t r, g, b, a;
  int moved = 0;
  // The mark may last several ticks, so the loop runs until it clears; the limit of 1000 keeps a
  // mark that never clears from hanging the test.
  while (GetViewTintMark(0) && moved < 1000) {
    TickAreaWatcher(0, 2);
    ++moved;
  }
  GetViewBackdropColour(0, &r, &g, &b, &a);
  // The tick that clears the mark must not also step the colour, so the backdrop still has its
  // starting values.
  EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({0, 80, 128, 0}));
  for (int i = 0; i < 300; ++i) {
    std::uint8_t r0, g0, b0, a0;
    GetViewBackdropColour(0, &r0, &g0, &b0, &a0);
    TickAreaWatcher(0, 2);
    GetViewBackdropColour(0, &r, &g, &b, &a);
    // With ticks at 2 the bounds are 12 for the colours and 6 for alpha. Red may only rise, from 0
    // to 70, and blue comes down from 128 to 95.
    EXPECT_LE(r - r0, 12);
    EXPECT_GE(r, r0);
    EXPECT_LE(b0 - b, 12);
    EXPECT_LE(a - a0, 6);
  }
  EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({70, 80, 95, 42}));
}

TEST_F(AreaEnvironmentTest, LayerSwitchesAndEventViewFlags) {
  BindMap(17, 3, 3);
  // Set before the layer switch on purpose: the switch has to release this fixed area, so the
  // first tick reads 3 from the map. Setting it again afterwards holds view 4 at 9.
  SetEventViewArea(9);
  SetAreaMapLayer(3);
  EXPECT_EQ(GetCurrentAreaLayer(), 3);
  g_BattleFlags = BATTLE_EVENT_SCENE;
  SetCameraEye(4, {100, 0, 100, 1});
  TickAreaWatcher(4);
  EXPECT_EQ(GetViewAreaIndex(4), 3);  // the layer switch freed the event view's area
  SetEventViewArea(9);
  TickAreaWatcher(4);
  EXPECT_EQ(GetViewAreaIndex(4), 9);
}

TEST_F(AreaEnvironmentTest, DistanceInCellsAndDuringEventScenes) {
  ResetStageAmbience();
  EXPECT_EQ(DistanceFromPlayersInCells(Vec4{0, 0, 0, 1}), kFarFromPlayers);  // nobody active
  g_BattleFlags = BATTLE_EVENT_SCENE;
  // During an event scene the distance is taken from the camera of view 4, not from the players.
  SetCameraEye(4, {0, 0, 0, 1});
  EXPECT_EQ(DistanceFromPlayersInCells(Vec4{4999, 0, 0, 1}), 0);
  // The point is about 5196 from the eye in three dimensions but only about 4243 on the ground
  // plane, so height has to count for it to be far while 4999 still gives 0.
  EXPECT_EQ(DistanceFromPlayersInCells(Vec4{3000, 3000, 3000, 1}), kFarFromPlayers);
}

TEST_F(AreaEnvironmentTest, LayerSwitchesApplyTheMapsTerrainVariants) {
  const std::uint32_t saved = g_UnitAiFlags;
  constexpr std::uint32_t kBits = kUnitAiTerrainBit0 | kUnitAiTerrainBit1;
  // A start value with one terrain bit set and an unrelated high bit: a variant has to clear as
  // well as set bits, and a layer without one must leave the whole word as it was.
  constexpr std::uint32_t kUntouched = 0x80000000u | kUnitAiTerrainBit1;
  struct Case {
    int map, layer;
    std::uint32_t bits;  // kUntouched: no variant applied
  } cases[] = {{17, 3, kBits},     {17, 1, kUnitAiTerrainBit1}, {17, 2, kUnitAiTerrainBit0},
               {12, 1, kUnitAiTerrainBit0}, {12, 2, kUntouched}, {1, 1, kUntouched},
               {12, 0, 0},         {15, 0, 0}, {17, 0, 0}, {28, 0, 0}, {29, 0, 0}, {30, 0, 0},
               {1, 0, kUntouched}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "map " << c.map << " layer " << c.layer);
    SetCurrentMapId(c.map);
    g_UnitAiFlags = kUntouched;
    SetAreaMapLayer(c.layer);
    EXPECT_EQ(GetCurrentAreaLayer(), c.layer);
    const std::uint32_t bits = g_UnitAiFlags;
    // Where a variant applies only the two terrain bits are compared; otherwise the full word is.
    EXPECT_EQ(c.bits == kUntouched ? bits : bits & kBits, c.bits);
  }
  // The fixture does not save this global, so the test puts it back itself.
  g_UnitAiFlags = saved;
}

TEST_F(AreaEnvironmentTest, OverlayRulesByMap) {
  struct Case {
    int map;
    std::vector<int> overlaid;  // areas that show overlay 1; -1 first: the rule leaves it
  } cases[] = {{11, {1}},       {26, {2, 3}},      {29, {4, 5}},        {5, {12}},
               {45, {18}},      {1, {15, 16, 17}}, {17, {5}},           {2, {-1}}};
  for (const Case& c : cases) {
    for (int area = 0; area < kAreaCount; ++area) {
      SCOPED_TRACE(::testing::Message() << "map " << c.map << " area " << area);
      SetCurrentMapId(c.map);
      // Kind 7 is neither of the results a rule gives here (0 or 1), so it survives only where the
      // map has no rule.
      SetViewOverlayKind(0, 7);
      BindMap(c.map, static_cast<std::uint8_t>(area), static_cast<std::uint8_t>(area));
      ApplyAreaEnvironment(area, 0);
      int expected = 0;
      // Turns the list into 0 or 1. The -1 marker matches no area and is handled on the next line.
      for (int a : c.overlaid) expected |= a == area;
      if (c.overlaid[0] == -1) expected = 7;
      EXPECT_EQ(GetViewOverlayKind(0), expected);
    }
  }
  ResetViewOverlays();
}

TEST_F(AreaEnvironmentTest, EntryZeroFollowsTheCameraWithFlag0x80) {
  BindMap(1, 20, 20);  // area 20 has flag 0x80
  SetCameraEye(0, {0, 0, 0, 1});
  SetCameraTarget(0, {0, 0, 1000, 1});
  // The axes are derived from eye and target, so they have to be refreshed before the right vector
  // is read.
  UpdateCameraAxes(0);
  Vec4 right;
  GetCameraRight(0, &right);
  // The positive y is what triggers the restart checked below.
  SetStageLightVector({0, 0.3f, 0, 0}, 0, 0);
  TickAreaWatcher(0);
  Vec4 e;
  GetStageLightVector(&e, 0, 0);
  EXPECT_FLOAT_EQ(e.x, right.x);
  EXPECT_FLOAT_EQ(e.z, right.z);
  // The restart value lies between -1.0 and -0.5 and the same tick raises it by 0.1 to 0.2, so y
  // ends between -0.9 and -0.3.
  EXPECT_GE(e.y, -1.0f + 0.1f);  // a positive y starts again from -0.5 .. -1.0, then rises
  EXPECT_LE(e.y, -0.5f + 0.2f);
}

}  // namespace
