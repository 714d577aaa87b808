#include "screens/map_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/state/army_groups.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_table.h"
#include "battle/units/field_grid.h"
#include "battle/units/units_battle_state.h"
#include "core/draw/stage_mesh_test_fixture.h"
#include "core/draw/texture_registry.h"
#include "core/game_tables.h"
#include "core/media_files.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"
#include "core/testing/media_root_scope.h"
#include "platform/testing/temp_folder.h"
#include "render/cameras.h"
#include "render/views.h"
#include "screens/army_group_panel.h"
#include "screens/briefing_map.h"
#include "screens/briefing_map_test_writer.h"

namespace {

using namespace briefing_map_testing;

constexpr float kTwoPi = 6.2831855f;

// Marker meshes 0..6, each a small quad whose stored red is its number + 1.
Bytes MarkerSet() {
  std::vector<Chain> meshes;
  for (int m = 0; m < 7; ++m)
    meshes.push_back(FlatChain(-1, -1, 1, 1, 0, {m + 1.0f, 0, 0, 128}));
  return WriteMarkerSet(meshes);
}

// A flat map of height 30 over x 0..200, z 0..100 (middle (100, 50)).
MapFile FlatMap() {
  MapFile m;
  m.w = 8;
  m.h = 4;
  m.heights.assign(45, 30.0f);
  m.meshes.push_back({FlatChain(0, 0, 200, 100, 30), kMapMeshLast});
  return m;
}

class MapViewTest : public mesh_testing::MeshDrawTest {
 protected:
  void SetUp() override {
    MeshDrawTest::SetUp();
    if (HasFatalFailure()) return;
    InitTextureRegistry();
    InitCameras();
    // The screens that show the map give view 0 a far fog; the camera's far plane follows it.
    SetViewFogFar(0, 8000);
    const Bytes map = WriteMapFile(FlatMap()).bytes;
    ASSERT_TRUE(AdoptBattlefieldMapFile(HeapCopy(map), map.size()));
    const Bytes set = MarkerSet();
    SetMapMarkerMeshes(HeapCopy(set), set.size());
    ResetUnitsBattleState();
  }
  void TearDown() override {
    for (FieldCell*& c : g_FieldGrid) c = nullptr;
    CollectBases();
    InitVehicles();
    ResetUnitsBattleState();
    FreeMapMarkerMeshes();
    FreeBattlefieldMap();
    ResetViewFog();
    InitCameras();
    MeshDrawTest::TearDown();
  }

  // Bases on cells (1, 1), (2, 1) and (3, 1) owned by nobody, side 0 and side 1.
  void PlaceBases() {
    for (int k = 0; k < 3; ++k) {
      cells[k] = FieldCell{};
      cells[k].flags = static_cast<std::uint8_t>(kCellBase | (k << 4));
      g_FieldGrid[(k + 1) * kFieldGridSize + 1] = &cells[k];
    }
    CollectBases();
  }
  // A unit of side s, index i, at world (x, z) facing `heading`.
  void PlaceUnit(int s, int i, float x, float z, float heading) {
    UnitRecord* u = GetUnitRecord(s, i);
    u->position[0] = x;
    u->position[1] = z;
    u->heading = heading;
  }

  FieldCell cells[3];
};

TEST_F(MapViewTest, OrbitAngleWrapsByWholeTurnsWhenTheCameraIsPlaced) {
  InitMapView(0);
  const struct {
    float angle, wrapped;
  } cases[] = {{3.5f, 3.5f - kTwoPi}, {-7.0f, -7.0f + kTwoPi}, {10.0f, 10.0f - 2 * kTwoPi},
               {1.0f, 1.0f},        {-3.0f, -3.0f}};
  for (const auto& c : cases) {
    RotateMapOrbit(c.angle - GetMapOrbitAngle());
    ApplyMapOrbitCamera();
    EXPECT_NEAR(GetMapOrbitAngle(), c.wrapped, 1e-5f) << c.angle;
  }
  // Angle 0: the eye sits R behind the centre and H above it (y grows downward).
  RotateMapOrbit(-GetMapOrbitAngle());
  ApplyMapOrbitCamera();
  Vec4 eye{}, target{};
  GetCameraEye(0, &eye);
  GetCameraTarget(0, &target);
  EXPECT_NEAR(eye.x, 0, 1e-3f);
  EXPECT_NEAR(eye.y, -700, 1e-3f);
  EXPECT_NEAR(eye.z, -1300, 1e-3f);
  EXPECT_NEAR(target.z, 0, 1e-3f);
}

TEST_F(MapViewTest, ZoomMovesAndClampsDistanceAndHeight) {
  InitMapView(1);
  const auto& v = GetMapViewState();
  EXPECT_EQ(std::make_tuple(v.distance, v.height), std::make_tuple(1300.0f, 700.0f));
  ZoomMapView(1);
  EXPECT_EQ(std::make_tuple(v.distance, v.height), std::make_tuple(600.0f, 1800.0f));
  ZoomMapView(-1);
  EXPECT_EQ(std::make_tuple(v.distance, v.height), std::make_tuple(1300.0f, 700.0f));
  ZoomMapView(0.5f);
  EXPECT_EQ(std::make_tuple(v.distance, v.height), std::make_tuple(950.0f, 1250.0f));
  ZoomMapView(3);
  EXPECT_EQ(std::make_tuple(v.distance, v.height), std::make_tuple(600.0f, 1800.0f));
}

TEST_F(MapViewTest, HomePresetsByKind) {
  InitMapView(2);
  const auto& v = GetMapViewState();
  EXPECT_FLOAT_EQ(v.home[2], 0.39269909f);
  EXPECT_EQ(v.mid[0], 100.0f);
  EXPECT_EQ(v.mid[1], 50.0f);
  EXPECT_EQ(v.mapPosition[0], -100.0f);
  // The replay widens its preset for maps over 800 wide or deep.
  FreeBattlefieldMap();
  MapFile wide = FlatMap();
  wide.w = 40;  // 1000 wide
  wide.h = 36;  // 900 deep
  wide.heights.assign(41 * 37, 0.0f);
  const Bytes b = WriteMapFile(wide).bytes;
  ASSERT_TRUE(AdoptBattlefieldMapFile(HeapCopy(b), b.size()));
  InitMapView(kMapViewReplay);
  EXPECT_EQ(v.home[0], 1500.0f + 100 * 0.75f);
  EXPECT_EQ(v.home[1], 1300.0f + 200 * 1.25f);
  EXPECT_EQ(v.home[2], 0.0f);
  EXPECT_EQ(v.stateMask, 0);
}

TEST_F(MapViewTest, FadesStepToTheirTargetAndStop) {
  const struct {
    bool map;
    float from, step, target;
    std::vector<float> values;
  } cases[] = {
      {true, 1.0f, -0.25f, 0.5f, {0.75f, 0.5f, 0.5f}},
      {true, 0.5f, 0.3f, 1.0f, {0.8f, 1.0f, 1.0f}},
      {false, 128.0f, -50.0f, 0.0f, {78.0f, 28.0f, 0.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    InitMapView(0);
    const auto& v = GetMapViewState();
    if (c.map && c.from != 1.0f) {
      StartMapFade(c.from - 1.0f, c.from);
      UpdateMapViewAnimation();
    }
    c.map ? StartMapFade(c.step, c.target) : StartMarkerFade(c.step, c.target);
    std::vector<float> seen;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      UpdateMapViewAnimation();
      seen.push_back(c.map ? v.mapBrightness : v.markerBrightness);
    }
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_FLOAT_EQ(seen[i], c.values[i]) << i;
    EXPECT_EQ(c.map ? v.mapFadeStep : v.markerFadeStep, 0.0f);
  }
}

TEST_F(MapViewTest, AnimationsEndOnTheirLastFrameAtTheirTargets) {
  PlaceUnit(1, 4, 15000, 8000, 0.5f);
  g_ArmyGroups[1][2].commandingUnit = 4;
  g_ArmyGroups[1][2].flags = kGroupInUse | kGroupOnField;
  InitMapView(0);
  const auto& v = GetMapViewState();
  ZoomMapView(0.5f);
  // To the marker of side 1's group 2 at (150, 80): centre (50, its height, 80 - 50 - 50).
  FocusMapOnMarker(24, 1, 2);
  for (int frame = 1; frame <= 24; ++frame) {
    EXPECT_TRUE(IsMapViewAnimating()) << frame;
    UpdateMapViewAnimation();
    if (frame == 12) {
      EXPECT_FLOAT_EQ(v.distance, EaseInFloat(950, 600, 0.5f));
      EXPECT_FLOAT_EQ(v.centre[0], EaseInFloat(0, 50, 0.5f));
    }
  }
  EXPECT_FALSE(IsMapViewAnimating());
  EXPECT_EQ(std::make_tuple(v.distance, v.height, v.angle), std::make_tuple(600.0f, 1300.0f, 0.0f));
  EXPECT_EQ(std::make_tuple(v.centre[0], v.centre[1], v.centre[2]),
            std::make_tuple(50.0f, 24.0f, -20.0f));

  // Home puts the camera home at once, then eases back from where it was.
  ReturnMapViewHome(24);
  EXPECT_EQ(v.distance, 1300.0f);
  EXPECT_EQ(v.animation.start[0], 600.0f);
  for (int frame = 0; frame < 24; ++frame) UpdateMapViewAnimation();
  EXPECT_FALSE(IsMapViewAnimating());
  EXPECT_EQ(std::make_tuple(v.distance, v.height, v.angle, v.centre[0], v.centre[2]),
            std::make_tuple(1300.0f, 700.0f, 0.39269909f, 0.0f, 0.0f));

  MoveMapViewToOverview(10);
  for (int frame = 0; frame < 10; ++frame) UpdateMapViewAnimation();
  EXPECT_EQ(std::make_tuple(v.distance, v.height, v.angle), std::make_tuple(2000.0f, 1000.0f, 0.0f));

  // The spin-in starts far out and a turn and a half round, eased out.
  StartMapViewSpinIn(24);
  UpdateMapViewAnimation();
  EXPECT_FLOAT_EQ(v.distance, EaseOutFloat(6300, 1300, 1 / 24.0f));
  EXPECT_FLOAT_EQ(v.angle, EaseOutFloat(0.39269909f + 4.712389f, 0.39269909f, 1 / 24.0f));

  // An inactive marker starts nothing.
  for (int frame = 0; frame < 24; ++frame) UpdateMapViewAnimation();
  FocusMapOnMarker(24, 0, 5);
  EXPECT_FALSE(IsMapViewAnimating());
}

// Which markers each kind makes: (group, index) -> active, mesh, display mode.
TEST_F(MapViewTest, MarkersPerKind) {
  PlaceBases();
  PlaceUnit(0, 7, 2000, 3000, 1.25f);   // commands side 0's group 2
  PlaceUnit(0, 9, 9000, 9000, 0);       // player 0's unit
  g_ArmyGroups[0][2].commandingUnit = 7;
  g_ArmyGroups[0][2].flags = kGroupInUse | kGroupOnField;
  g_ArmyGroups[0][2].appearTime = 0;
  g_ArmyGroups[0][3].commandingUnit = 9;  // commanded by player 0: no marker
  g_ArmyGroups[0][3].flags = kGroupInUse | kGroupOnField;
  g_ArmyGroups[1][0].commandingUnit = 0;  // on the field, not yet in the replay's time
  g_ArmyGroups[1][0].flags = kGroupInUse | kGroupOnField;
  g_ArmyGroups[1][1].flags = kGroupInUse;  // absent before the battle, in the replay
  g_ArmyGroups[1][3].commandingUnit = 1;   // not in use: no marker at all
  GetPlayerBattleRecord(0).side = 0;
  GetPlayerBattleRecord(0).unitIndex = 9;
  g_ActivePlayerMask = 1;
  InitVehicles();  // player 1's own horse, riderless
  const int horse = SpawnVehicle(0, {4000, 0, 6000, 1}, {});
  GetCharacterRecord(horse)->centre = {4000, 0, 6000, 1};
  SetTrackedMountSlot(2, GetVehicleSlotOfCharacter(horse));

  struct Expect {
    int group, index, active, mesh, mode;
  };
  const std::vector<Expect> prebattle = {
      {0, 2, 1, 1, 0}, {0, 3, 0, 0, 0}, {1, 0, 1, 0, 0}, {1, 1, 0, 0, 0},
      {2, 0, 1, 4, 0}, {2, 1, 0, 0, 0}, {3, 0, 0, 0, 0}, {3, 1, 1, 3, 0},
      {3, 2, 1, 2, 0}, {3, 3, 0, 0, 0}, {4, 0, 1, 5, 2}};
  const std::vector<Expect> replay = {
      {0, 2, 1, 1, 2}, {0, 3, 0, 0, 0}, {1, 0, 1, 0, 2}, {1, 1, 1, 0, 2}, {1, 3, 0, 0, 0},
      {2, 0, 1, 4, 2},
      {3, 0, 1, 3, 2}, {3, 1, 1, 3, 2}, {3, 2, 1, 3, 2}, {3, 3, 0, 0, 0}, {5, 0, 0, 0, 0}};
  const struct {
    int kind;
    std::vector<Expect> markers;
    bool mount;
  } kinds[] = {{0, prebattle, false}, {1, prebattle, true}, {2, prebattle, true}, {3, replay, false}};
  for (const auto& k : kinds) {
    InitMapView(k.kind);
    for (const Expect& e : k.markers) {
      SCOPED_TRACE("kind " + std::to_string(k.kind) + " marker " + std::to_string(e.group) + "/" +
                   std::to_string(e.index));
      const MapMarker* m = GetMapMarker(e.group, e.index);
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->active, e.active);
      if (!e.active) continue;
      EXPECT_EQ(m->mesh, e.mesh);
      EXPECT_EQ(m->displayMode, e.mode);
      EXPECT_EQ(m->scale, 1.0f);
    }
    EXPECT_EQ(GetMapMarker(5, 0)->active, k.mount ? 1 : 0) << k.kind;
    EXPECT_EQ(GetMapMarker(5, 1)->active, 0);
  }
  // Placement before the battle: the units' positions at a hundredth, bases at cell centres.
  InitMapView(1);
  const MapMarker* group = GetMapMarker(0, 2);
  EXPECT_EQ(std::make_tuple(group->position[0], group->position[2], group->rotation[1]),
            std::make_tuple(20.0f, 30.0f, 1.25f));
  EXPECT_EQ(std::make_tuple(GetMapMarker(3, 1)->position[0], GetMapMarker(3, 1)->position[2]),
            std::make_tuple(125.0f, 75.0f));
  EXPECT_EQ(std::make_tuple(GetMapMarker(5, 0)->position[0], GetMapMarker(5, 0)->position[2]),
            std::make_tuple(40.0f, 60.0f));
  // Group numbers outside the table all name the pointer; an index past a group names none.
  EXPECT_EQ(GetMapMarker(4, 0), GetMapMarker(6, 3));
  EXPECT_EQ(GetMapMarker(-1, 0), GetMapMarker(4, 9));
  EXPECT_EQ(GetMapMarker(3, 16), nullptr);
  EXPECT_EQ(GetMapMarker(0, -1), nullptr);
}

TEST_F(MapViewTest, SettersChangeOnlyActiveMarkers) {
  InitMapView(0);
  const MapMarker before = *GetMapMarker(0, 0);
  ASSERT_FALSE(before.active);
  PlaceMapMarker(0, 0, 1, 50, 50);
  SetMapMarkerBlink(0, 0, 1);
  SetMapMarkerModel(0, 0, 3);
  EXPECT_EQ(std::memcmp(GetMapMarker(0, 0), &before, sizeof before), 0);

  PlaceMapMarker(4, 0, 0.5f, 60, 40);
  SetMapMarkerBlink(4, 0, 1);
  SetMapMarkerModel(4, 0, 2);
  const MapMarker* pointer = GetMapMarker(4, 0);
  EXPECT_EQ(std::make_tuple(pointer->position[0], pointer->position[1], pointer->position[2]),
            std::make_tuple(60.0f, 24.0f, 40.0f));  // the map height under it
  EXPECT_EQ(std::make_tuple(pointer->rotation[1], pointer->displayMode, pointer->mesh),
            std::make_tuple(0.5f, 1, 2));
}

// The marker draws after the map: (mesh red, colour constant) of each.
TEST_F(MapViewTest, DisplayModesChooseBrightnessAndColour) {
  InitMapView(0);
  ApplyMapOrbitCamera();
  PlaceMapMarker(4, 0, 0, 100, 50);  // the pointer, hidden
  auto markerDraws = [&] {
    device->ClearDraws();
    DrawBattlefieldMapView();
    std::vector<std::pair<int, std::array<float, 4>>> out;
    for (std::size_t i = 0; i < Draws().size(); ++i)
      if (Draws()[i].call.kind == platform::d3d9::DrawKind::PrimitiveUP)
        out.push_back({static_cast<int>(VerticesOf<MeshVertex>(i)[0].colour >> 16 & 0xFF),
                       ConstantAt(i, kRegAmbient)});
    return out;
  };
  EXPECT_TRUE(markerDraws().empty());  // mode 2 is never drawn

  SetMapMarkerBlink(4, 0, 0);
  auto draws = markerDraws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].first, 6);  // mesh 5
  EXPECT_EQ(draws[0].second, (std::array<float, 4>{1, 1, 1, 0.5f}));

  // Pulsing: 0.5 .. 1.5 over 24 frames at 128 whatever the marker fade.
  StartMarkerFade(-200, 0);
  SetMapMarkerBlink(4, 0, 1);
  std::vector<float> levels;
  for (int frame = 0; frame < 24; frame += 6) {
    draws = markerDraws();
    ASSERT_EQ(draws.size(), 1u);
    levels.push_back(draws[0].second[0]);
    EXPECT_EQ(draws[0].second[3], 0.5f);
    for (int k = 0; k < 6; ++k) UpdateMapViewAnimation();
  }
  EXPECT_EQ(levels, (std::vector<float>{0.5f, 1.0f, 1.5f, 1.0f}));
  SetMapMarkerBlink(4, 0, 0);  // the fade reached 0: a normal marker goes
  EXPECT_TRUE(markerDraws().empty());
  SetMapMarkerBlink(4, 0, 7);  // another mode draws as normal
  EXPECT_TRUE(markerDraws().empty());

  // A mesh row outside the set draws nothing.
  StartMarkerFade(200, 128);
  UpdateMapViewAnimation();
  SetMapMarkerModel(4, 0, 7);
  EXPECT_TRUE(markerDraws().empty());
  SetMapMarkerModel(4, 0, 2);
  EXPECT_EQ(markerDraws().size(), 1u);
  FreeMapMarkerMeshes();
  EXPECT_TRUE(markerDraws().empty());
}

TEST_F(MapViewTest, ProjectionsAlwaysWriteTheirOutputs) {
  InitMapView(0);
  ApplyMapOrbitCamera();
  float x = -1, y = -1;
  EXPECT_FALSE(ProjectMapMarker(0, 0, &x, &y));  // inactive
  EXPECT_EQ(std::make_tuple(x, y), std::make_tuple(0.0f, 0.0f));

  // The map's middle lies at the centre the camera looks at: the middle of the screen.
  PlaceMapMarker(4, 0, 0, 100, 50);
  x = y = -1;
  ASSERT_TRUE(ProjectMapMarker(4, 0, &x, &y));
  EXPECT_NEAR(x, 320, 1);
  EXPECT_NEAR(y, 224, 30);  // 20 units above the centre
  float cx = -1, cy = -1;
  ASSERT_TRUE(ProjectMapCell(1, 0, &cx, &cy));  // (75, 25)
  EXPECT_NE(std::make_tuple(cx, cy), std::make_tuple(x, y));

  // Far behind the eye: outside, both 0.
  cx = cy = -1;
  EXPECT_FALSE(ProjectMapCell(-200, -200, &cx, &cy));
  EXPECT_EQ(std::make_tuple(cx, cy), std::make_tuple(0.0f, 0.0f));
}

// From the media: battle 3's map is file 150; the marker set is the file game_tables.txt
// names, loaded by the first view that finds none, and none without the table.
TEST_F(MapViewTest, MapAndMarkerSetComeFromTheMedia) {
  FreeBattlefieldMap();
  FreeMapMarkerMeshes();
  screen_testing::MediaRootScope root;
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder / "media");
  std::vector<std::string> names(200, "none.bin");
  names[150] = "zone00_stage03_bf.slnk";
  names[160] = "markers.bin";
  const auto write = [&](const char* name, const Bytes& b) {
    std::ofstream(folder / (std::string("media/") + name), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  write("zone00_stage03_bf.slnk", WriteMapFile(FlatMap()).bytes);
  write("markers.bin", MarkerSet());
  SetMediaFileTable(names);
  SetMediaRoot(folder.path());
  InitMediaFileSizes();

  LoadBattlefieldMap(3);
  EXPECT_TRUE(IsBattlefieldMapLoaded());
  float b[4];
  GetBattlefieldMapBounds(b);
  EXPECT_EQ(b[1], 200.0f);
  LoadGameTablesFromText("# no marker set\n");
  InitMapView(0);
  EXPECT_FALSE(HasMapMarkerMeshes());
  LoadGameTablesFromText("[map_marker_mesh_file]\n160\n");
  InitMapView(0);
  EXPECT_TRUE(HasMapMarkerMeshes());
  FreeBattlefieldMap();
  LoadBattlefieldMap(4);  // file 151 is no map
  EXPECT_FALSE(IsBattlefieldMapLoaded());

  ShutdownGameTables();
  SetMediaFileTable({});
  InitMediaFileSizes();
}

TEST_F(MapViewTest, CompassAngles) {
  EXPECT_EQ(GetCompassAngle(0), 0.0f);
  EXPECT_FLOAT_EQ(GetCompassAngle(2), kPi / 2);
  EXPECT_FLOAT_EQ(GetCompassAngle(4), kPi);
  EXPECT_FLOAT_EQ(GetCompassAngle(7), -kPi / 4);
}

TEST_F(MapViewTest, MarkerMatrixScalesTurnsThenMoves) {
  const float rotation[4] = {0, kPi / 2, 0, 1};
  const float position[4] = {10, 20, 30, 1};
  const Mat4 m = BuildMarkerMatrix(rotation, position, 2);
  const Vec4 p = Vec4Transform({1, 0, 0, 1}, m);
  EXPECT_NEAR(p.x, 10, 1e-4f);
  EXPECT_NEAR(std::fabs(p.z - 30), 2, 1e-4f);
  EXPECT_NEAR(p.y, 20, 1e-4f);
}

}  // namespace
