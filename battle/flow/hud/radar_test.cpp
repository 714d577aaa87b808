/*
 * Checks the radar through its public calls and through the bytes of the batches it fills. Tests
 * put units, officers, pings or alerts into the shared battle tables, run the update or placement
 * calls, then read marker records, sprite rectangles and packet lists. The base fixture fixes a
 * 200 x 120 map and restores the globals it touches; a derived one adds a player at a known spot
 * for the local disc. State that the radar reads while starting, such as the map table,
 * split-screen flag or battle record, has to be set before StartRadar.
 */
#include "battle/flow/hud/radar.h"

#include <cmath>
#include <cstring>
#include <random>
#include <utility>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/flow/hud/hud_test_fixture.h"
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
#include "battle/units/brains_membership.h"
#include "battle/units/field_grid.h"
#include "battle/units/guard_orders.h"
#include "battle/units/units_battle_state.h"
#include "core/battle_arena.h"
#include "core/draw/primitive_batches.h"
#include "core/game_tables.h"
#include "core/math3d.h"
#include "core/random_numbers.h"
#include "render/cameras.h"

namespace {

using hud_testing::HudTest;
using ui_testing::Rect;
using ui_testing::SpriteRect;

// Sprite i of a batch's current copy.
const std::uint8_t* BatchSprite(PrimitiveBatch* b, int i) { return BatchCopy(b, 0) + 32 + 64 * i; }
// Copies the bytes out because batch memory is raw; reading it through a float pointer would break
// the aliasing rules.
float FloatAt(const std::uint8_t* p, int at) {
  float v;
  std::memcpy(&v, p + at, 4);
  return v;
}

// Gives each test a known map, empty units and an empty field grid. The radar itself is not
// started here, so that a test can first change what the start reads.
class RadarTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    ResetBattleArena();
    savedFlags = g_BattleFlags;
    g_BattleFlags = 0;
    ResetUnitsBattleState();
    std::memset(g_FieldGrid, 0, sizeof g_FieldGrid);
    std::memcpy(savedCameras, g_Cameras, sizeof savedCameras);
    SetCurrentMapId(1);
    // Row 0 is a 10 x 10 filler and row 1, the current map, has its origin at 0 and 200 x 120
    // texels. The expected pixels in the tests below follow from that size.
    LoadGameTablesFromText("[radar_map_info]\n0|0|10|10\n0|0|200|120\n");
    // Animated markers get a random starting phase, so a fixed seed makes the runs repeatable.
    GameSrand(1);
  }
  // Undoes SetUp from the inside out: the radar is released while the arena holding its batches
  // still stands, and the base fixture goes last.
  void TearDown() override {
    ReleaseRadar();
    g_RadarFlags = 0;
    // Some tests point grid cells at a FieldCell on their own stack; these pointers must not
    // outlive the test.
    std::memset(g_FieldGrid, 0, sizeof g_FieldGrid);
    std::memcpy(g_Cameras, savedCameras, sizeof savedCameras);
    g_PlayerGuardUnits[0] = g_PlayerGuardUnits[1] = nullptr;
    g_ActivePlayerMask = 0;
    g_PlayerCount = 0;
    ResetUnitsBattleState();
    SetCurrentMapId(0);
    LoadGameTablesFromText("");
    g_BattleFlags = savedFlags;
    ResetBattleArena();
    HudTest::TearDown();
  }
  void StartRadar() {
    InitRadarProjection();
    InitRadarViews();
    InitRadar();
  }
  UnitRecord* Unit(int side, int index, float x, float z) {
    UnitRecord* u = GetUnitRecord(side, index);
    u->position[0] = x;
    u->position[1] = z;
    u->memberCount = 5;
    u->leaderClass = 7;
    // A field cell is 5000 units wide: 7000 * 0.0002 = 1.4 gives cell 1. The cast needs
    // coordinates that are not negative and stay below 256 cells.
    u->cell[0] = static_cast<std::uint8_t>(x * 0.0002f);
    u->cell[1] = static_cast<std::uint8_t>(z * 0.0002f);
    return u;
  }
  // Makes the unit the commander of group 0 on its side. Call it before UpdateRadarUnitMarker,
  // which picks size, colours and group from this.
  void MakeGroupCommander(UnitRecord* u) {
    ArmyGroup* g = GetArmyGroup(u->side, 0);
    g->flags |= kGroupInUse;
    g->commandingUnit = static_cast<std::uint8_t>(u->index);
  }
  std::uint32_t savedFlags = 0;
  CameraRecord savedCameras[kCameraCount];
};

// On a single view the map's right edge sits at 624 and its middle at height 136: 200 * 0.8622 =
// 172.4 wide gives left 451.6, and 103.5 high gives top 84.3. In split screen the map is centred
// in a 128 x 128 box at (496, 46), and player 2's box is 224 lower.
TEST_F(RadarTest, ProjectionOfSingleAndSplitViews) {
  ComputeRadarViews(200, 120, false);
  const RadarView& r = GetRadarView(0);
  EXPECT_NEAR(r.zoom, 15520.0f / 18000.0f, 1e-5);
  EXPECT_NEAR(r.width, 172.4f, 0.05f);
  EXPECT_NEAR(r.height, 103.5f, 0.1f);
  EXPECT_NEAR(r.left, 451.6f, 0.05f);
  EXPECT_NEAR(r.top, 84.3f, 0.05f);
  // 100 x 100 in split screen: zx = 7024 / 6800 is the smaller, both players left alike.
  ComputeRadarViews(100, 100, true);
  const float z = 7024.0f / 6800.0f;
  EXPECT_NEAR(GetRadarView(0).zoom, z, 1e-5);
  EXPECT_NEAR(GetRadarView(0).left, (128 - 100 * z) / 2 + 496, 1e-3);
  EXPECT_NEAR(GetRadarView(1).left, GetRadarView(0).left, 1e-5);
  EXPECT_NEAR(GetRadarView(0).top, (128 - 100 * z) / 2 + 46, 1e-3);
  EXPECT_NEAR(GetRadarView(1).top, GetRadarView(0).top + 224, 1e-3);
  // A 300-texel map is large in both directions.
  ComputeRadarViews(300, 300, true);
  // Here the 128-pixel box sets the zoom: 300 * 128 / 300 fills it exactly, so no centring margin
  // is left.
  EXPECT_NEAR(GetRadarView(0).zoom, 128.0f / 300, 1e-5);
  EXPECT_NEAR(GetRadarView(0).left, 624 - 128, 1e-3);
  EXPECT_NEAR(GetRadarView(0).top, 46, 1e-3);
}

TEST_F(RadarTest, WorldPointsGoNorthUpAndAnchorsFollowTheScreen) {
  // The origin is in steps of 500 units, so 2|-4 stands for world (1000, -2000). It has to be
  // loaded before StartRadar, which takes the row over.
  LoadGameTablesFromText("[radar_map_info]\n0|0|10|10\n2|-4|200|120\n");
  StartRadar();
  const RadarView& r = GetRadarView(0);
  float x, y;
  ProjectToRadar(0, 1000, -2000, &x, &y);  // the map's origin
  // The origin is the lower left corner, because screen y grows downwards while z grows to the
  // north. The opposite corner, (101000, 58000), lands at the upper right.
  EXPECT_NEAR(x, r.left, 1e-3);
  EXPECT_NEAR(y, r.top + r.height, 1e-3);
  ProjectToRadar(0, 1000 + 500 * 200, -2000 + 500 * 120, &x, &y);
  EXPECT_NEAR(x, r.left + r.width, 1e-2);
  EXPECT_NEAR(y, r.top, 1e-2);
  float dx, dy;
  GetRadarAnchor(0, &dx, &dy);
  EXPECT_FLOAT_EQ(dx, 0);
  EXPECT_FLOAT_EQ(dy, 0);
  Screen(1280, 896);
  GetRadarAnchor(0, &dx, &dy);
  // The 640 x 448 positions keep their size and are only moved: 1280 - 640 - 16 = 624 to the
  // right.
  EXPECT_FLOAT_EQ(dx, 1280 - 640 - 16);
  EXPECT_FLOAT_EQ(dy, 16);
  g_BattleFlags |= BATTLE_SPLIT_SCREEN;
  GetRadarAnchor(1, &dx, &dy);
  // Player 2's positions already contain the 224 of the small screen's half, so the anchor swaps
  // it for the real half: 896 / 2 = 448, less 224, plus the margin of 16 makes 240.
  EXPECT_FLOAT_EQ(dy, 16 + 448 - 224);
}

TEST_F(RadarTest, MapSpriteShowsTheUsedAreaNorthUp) {
  StartRadar();
  PrimitiveBatch* b = GetRadarMapSprite(0);
  ASSERT_NE(b, nullptr);
  const std::uint8_t* s = BatchSprite(b, 0);
  // Texture coordinates are texels / 256. u runs from 0.5 to 199.5 across the used width; v runs
  // backwards, from 120.5 at the top to -0.5 at the bottom, because the picture's first row is the
  // southern edge.
  EXPECT_FLOAT_EQ(FloatAt(s, 32), 0.5f / 256);
  EXPECT_FLOAT_EQ(FloatAt(s, 36), 120.5f / 256);
  EXPECT_FLOAT_EQ(FloatAt(s, 48), 199.5f / 256);
  EXPECT_FLOAT_EQ(FloatAt(s, 52), -0.5f / 256);
  // The view's 451.6, 84.3, 624 and 187.7 rounded to whole pixels.
  EXPECT_EQ(SpriteRect(s), (Rect{452, 84, 624, 188}));
  // No media here: the picture is missing and the sprite is left transparent.
  EXPECT_FALSE(HasRadarMapPicture());
  EXPECT_EQ(hud_testing::AlphaOf(s), 0);
}

TEST_F(RadarTest, MapRowsFallBackToTheLoadedStage) {
  LoadGameTablesFromText("");
  const RadarMapInfo none = GetRadarMapInfo(3);
  EXPECT_EQ(none.width, 0);
  StageHeader h{};
  // Wider than the 255 that RadarMapInfo's byte can hold, so this tests the clamp; a plain cast
  // would leave 300 - 256 = 44. The depth of 90 passes unchanged.
  h.width = 300;
  h.depth = 90;
  h.firstColumn = -6;
  h.firstRow = 4;
  const StageHeader* saved = g_StageHeader;
  g_StageHeader = &h;
  const RadarMapInfo info = GetRadarMapInfo(3);
  // Restored before the checks, as h lives on this stack frame.
  g_StageHeader = saved;
  EXPECT_EQ(info.originX, -6);
  EXPECT_EQ(info.originZ, 4);
  EXPECT_EQ(info.width, 255);
  EXPECT_EQ(info.height, 90);
}

TEST_F(RadarTest, LayoutVariantTables) {
  // The member depends on the map as well as the variant: variant 3 is member 15 on map 4 but
  // member 11 on map 47.
  struct Case {
    int map, variant, member;
  } cases[] = {{0, 0, 10}, {0, 1, 11}, {0, 4, 14}, {0, 13, 15}, {4, 0, 14}, {4, 3, 15},
               {6, 5, 13},  {6, 15, 15}, {35, 9, 9},  {38, 15, 15}, {47, 3, 11}, {47, 12, 12},
               {1, 7, 15},  {57, 0, 15}, {43, 17, 15}};
  for (const Case& c : cases)
    EXPECT_EQ(GetRadarLayoutMember(c.map, c.variant), c.member) << c.map << " " << c.variant;
  // On map 35 a variant and its member have the same number, so variant 5 can be checked directly
  // as member 5.
  SetCurrentMapId(35);
  SetRadarLayoutVariant(5);  // not ready: nothing changes
  const int before = GetRadarLayoutMemberShown();
  StartRadar();
  SetRadarLayoutVariant(5);
  EXPECT_EQ(GetRadarLayoutMemberShown(), 5);
  EXPECT_NE(before, -1);
}

TEST_F(RadarTest, UnitMarkersSizesColoursAndGroups) {
  StartRadar();
  UnitRecord* plain = Unit(1, 3, 20000, 20000);
  UnitRecord* commander = Unit(0, 5, 30000, 10000);
  MakeGroupCommander(commander);
  UnitRecord* army = Unit(0, 0, 1000, 1000);
  // A leaderClass of 1 marks the army's commander, which gets pulsing rings in place of a unit
  // marker.
  army->leaderClass = 1;
  UpdateRadarUnitMarker(plain);
  UpdateRadarUnitMarker(commander);
  UpdateRadarUnitMarker(army);
  RadarMarkerList& l = GetRadarUnitMarkers();
  EXPECT_EQ(l.count, 2);  // no marker for the army's commander
  const RadarMarker* p = FindRadarMarker(l, RadarUnitKey(1, 3));
  const RadarMarker* c = FindRadarMarker(l, RadarUnitKey(0, 5));
  ASSERT_TRUE(p && c);
  EXPECT_EQ(p->width, 6);
  EXPECT_EQ(p->colourA[0], 1);
  EXPECT_EQ(p->colourA[1], 1);
  EXPECT_EQ(p->colourB, 3);
  EXPECT_FALSE(IsRadarMarkerAnimated(l, RadarUnitKey(1, 3)));
  EXPECT_EQ(c->width, 7);
  EXPECT_EQ(c->colourA[0], 5);
  EXPECT_EQ(c->colourB, 7);
  EXPECT_TRUE(IsRadarMarkerAnimated(l, RadarUnitKey(0, 5)));
  // The random phase must fall within one cycle of kRadarPhaseTicks, or the blink would start
  // outside its range.
  EXPECT_GE(c->phase, 0);
  EXPECT_LT(c->phase, 240);
  float x, y;
  ProjectToRadar(0, 20000, 20000, &x, &y);
  // A unit marker holds the bare projected point. Officer markers differ: they are stored 3.25 up
  // and left of theirs.
  EXPECT_FLOAT_EQ(p->position[0][0], x);
  EXPECT_FLOAT_EQ(p->position[0][1], y);
  EXPECT_EQ(p->alpha[0], 64);
}

TEST_F(RadarTest, BodyguardShowsOwnColourOnlyToItsPlayer) {
  StartRadar();
  UnitRecord* guard = Unit(0, 9, 5000, 5000);
  // Both players are made active, and the guard is entered both as a unit pointer and as an index
  // in the player's guard setup.
  g_ActivePlayerMask = 3;
  g_PlayerCount = 2;
  g_PlayerGuardUnits[1] = guard;
  GetPlayerGuardSetup(1).unitIndex = 9;
  UpdateRadarUnitMarker(guard);
  const RadarMarker* m = FindRadarMarker(GetRadarUnitMarkers(), RadarUnitKey(0, 9));
  ASSERT_NE(m, nullptr);
  // colourA is kept per view, which lets one marker look ordinary (0) to player 1 and special (2)
  // to player 2; colourB is shared by both views.
  EXPECT_EQ(m->colourA[0], 0);
  EXPECT_EQ(m->colourA[1], 2);
  EXPECT_EQ(m->colourB, 3);
}

TEST_F(RadarTest, UnitInABaseCellVanishesAndComesBack) {
  StartRadar();
  FieldCell base{};
  base.flags = kCellOwnedBySide0;
  // The grid is indexed as first cell coordinate * 32 + second, so cell (2, 2) is entry 66. A null
  // entry means there is no base.
  g_FieldGrid[2 * 32 + 2] = &base;
  UnitRecord* u = Unit(1, 1, 7000, 7000);  // cell (1, 1)
  UpdateRadarUnitMarker(u);
  const RadarMarker* m = FindRadarMarker(GetRadarUnitMarkers(), RadarUnitKey(1, 1));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->alpha[0], 64);
  // Only the cell changes while the position stays at 7000, which shows that hiding goes by the
  // unit's cell. Moving on to cell (3, 2), entry 98, brings the marker back.
  u->cell[0] = u->cell[1] = 2;
  PlaceRadarUnitMarker(u);
  EXPECT_EQ(m->alpha[0], 0);
  EXPECT_EQ(m->alpha[1], 0);
  u->cell[0] = 3;
  PlaceRadarUnitMarker(u);
  EXPECT_EQ(m->alpha[0], 64);
}

// Two ways of mixing colours are covered. With colourB 7 the marker switches hard between its
// colours; with colourB 3, set by a pulse, it fades there and back over the 240 ticks. The pointer
// m stays good throughout because this lone marker is already in the animated group and changes no
// slot.
TEST_F(RadarTest, HardBlinkAndSmoothPulse) {
  StartRadar();
  UnitRecord* u = Unit(0, 5, 30000, 10000);
  MakeGroupCommander(u);
  UpdateRadarUnitMarker(u);
  RadarMarker* m = FindRadarMarker(GetRadarUnitMarkers(), RadarUnitKey(0, 5));
  ASSERT_NE(m, nullptr);
  m->phase = 0;
  RadarColour c = MixRadarMarkerColour(*m, 0);
  EXPECT_EQ((RadarColour{c.r, c.g, c.b, 0}.b), 128);
  EXPECT_EQ(c.r, 80);  // palette 5
  // The last tick of the first half: phases 0 to 120 show colourA, 121 to 239 show colourB.
  m->phase = 120;
  EXPECT_EQ(MixRadarMarkerColour(*m, 0).r, 80);
  m->phase = 121;
  EXPECT_EQ(MixRadarMarkerColour(*m, 0).r, 104);  // palette 7
  // The phase wraps after 240 ticks.
  m->phase = 239;
  AdvanceRadarMarkerPhases(GetRadarUnitMarkers());
  EXPECT_EQ(m->phase, 0);
  StartRadarUnitPulse(u);
  EXPECT_EQ(m->colourB, 3);
  m->phase = 120;  // halfway: all the way to yellow
  c = MixRadarMarkerColour(*m, 0);
  EXPECT_EQ(c.r, 128);
  EXPECT_EQ(c.b, 80);
  // A quarter of the cycle is half of the fade: 80 + (128 - 80) / 2 = 104. That it equals palette
  // 7's red is chance.
  m->phase = 60;
  EXPECT_NEAR(MixRadarMarkerColour(*m, 0).r, 104, 1);
  StopRadarUnitPulse(u);
  EXPECT_EQ(m->colourB, 7);
  // The hidden flag beats the alpha stored for the view.
  m->flags |= kRadarMarkerHidden;
  EXPECT_EQ(MixRadarMarkerColour(*m, 0).a, 0);
}

// Follows an ordinary marker through a pulse. It is looked up by key each time rather than kept as
// a pointer, since a change of group may move its record to another slot.
TEST_F(RadarTest, PlainMarkerPulsesAndReturnsToTheStaticGroup) {
  StartRadar();
  UnitRecord* u = Unit(1, 2, 4000, 4000);
  UpdateRadarUnitMarker(u);
  RadarMarkerList& l = GetRadarUnitMarkers();
  const int key = RadarUnitKey(1, 2);
  StartRadarUnitPulse(u);
  EXPECT_TRUE(IsRadarMarkerAnimated(l, key));
  AdvanceRadarMarkerPhases(l);
  EXPECT_EQ(FindRadarMarker(l, key)->phase, 1);
  StopRadarUnitPulse(u);
  EXPECT_FALSE(IsRadarMarkerAnimated(l, key));
  // Stopping also puts the phase back to 0, so a static marker does not stay frozen partway
  // through the fade.
  EXPECT_EQ(FindRadarMarker(l, key)->phase, 0);
  RemoveRadarUnitMarker(u);
  EXPECT_EQ(FindRadarMarker(l, key), nullptr);
  EXPECT_EQ(l.count, 0);
}

// Runs random operations on the list and on a simple model, then compares the two. The fixed seed
// gives the same sequence on each run.
TEST_F(RadarTest, SlotSwapsKeepBothKeyMapsTrue) {
  StartRadar();
  RadarMarkerList& l = GetRadarUnitMarkers();
  std::mt19937 rng(7);
  std::vector<int> animated(kRadarUnitMarkers, -1);  // -1 absent, 0 static, 1 animated
  for (int step = 0; step < 4000; ++step) {
    // With just 40 keys over 4000 steps, adding a present key and removing an absent one both come
    // up often.
    const int key = static_cast<int>(rng() % 40);
    switch (rng() % 4) {
      case 0:
      case 1: {
        const bool a = rng() % 2;
        RadarMarker* m = AddRadarMarker(l, key, a);
        ASSERT_NE(m, nullptr);
        // The phase serves as a name tag: nothing here advances it, so a record that was not moved
        // along with its key shows the wrong number at the end.
        m->phase = static_cast<std::int16_t>(key);
        animated[key] = a;
        break;
      }
      case 2:
        RemoveRadarMarker(l, key);
        animated[key] = -1;
        break;
      default:
        if (animated[key] >= 0) {
          const bool a = rng() % 2;
          SetRadarMarkerAnimated(l, key, a);
          animated[key] = a;
        }
    }
  }
  int present = 0;
  for (int key = 0; key < 40; ++key) {
    if (animated[key] < 0) {
      EXPECT_EQ(l.keyToSlot[key], -1);
      continue;
    }
    ++present;
    // What must hold for a present key: the two maps are inverses, and its slot lies below
    // staticCount exactly when the marker is static.
    const int slot = l.keyToSlot[key];
    ASSERT_GE(slot, 0);
    EXPECT_EQ(l.slotToKey[slot], key);
    EXPECT_EQ(l.markers[slot].phase, key);  // the record moved with its key
    EXPECT_EQ(slot >= l.staticCount, animated[key] == 1);
  }
  EXPECT_EQ(l.count, present);
  // Slots past the count must be unmapped, otherwise a stale key could be taken for a live marker.
  for (int s = l.count; s < kRadarUnitMarkers; ++s) EXPECT_EQ(l.slotToKey[s], -1);
}

TEST_F(RadarTest, PingsRiseShrinkAndRunOut) {
  StartRadar();
  SetRadarMode(0, true);
  // The last argument is a mask of views: 1 shows the ping in view 0 alone, and view 1 gets the
  // marker value 255.
  AddRadarPing(10000, 10000, 1);
  const RadarPing& p = GetRadarPing(0);
  EXPECT_EQ(p.timer, 54);
  EXPECT_EQ(p.alpha[0], 0);
  EXPECT_EQ(p.alpha[1], 255);
  EXPECT_NEAR(GetRadarPingSize(0, 0), 2 * GetRadarView(0).zoom * 48, 1e-3);
  for (int t = 1; t <= 20; ++t) {
    UpdateRadar();
    // Alpha gains 4 a tick and stops at 64 on tick 16, while the timer goes on falling.
    EXPECT_EQ(p.alpha[0], std::min(4 * t, 64));
    EXPECT_EQ(p.timer, 54 - t);
  }
  // The size follows the time left: with zoom 0.862 the ping starts 82.8 wide and is about 52.1
  // wide with 34 of 54 ticks to go.
  EXPECT_NEAR(GetRadarPingSize(0, 0), 2 * GetRadarView(0).zoom * 48 * 34 / 54, 1e-3);
  EXPECT_TRUE(g_RadarFlags & kRadarPingsActive);
  // 39 more requests meet 31 free slots; the number of live pings must stop at 32.
  for (int i = 1; i < 40; ++i) AddRadarPing(0, 0, 1);
  int live = 0;
  for (int i = 0; i < kRadarPings; ++i) live += GetRadarPing(i).timer > 0;
  EXPECT_EQ(live, 32);
  // 60 ticks outlast the 54 of the youngest ping, so the active flag has to drop as well.
  for (int t = 0; t < 60; ++t) UpdateRadar();
  EXPECT_EQ(p.timer, 0);
  EXPECT_FALSE(g_RadarFlags & kRadarPingsActive);
}

TEST_F(RadarTest, AlertForcesMapModeAndPingsEightTimes) {
  StartRadar();
  SetRadarMode(0, false);
  AddRadarAlert(12000, 8000);
  EXPECT_TRUE(IsRadarMapMode(0));
  EXPECT_TRUE(GetPlayerBattleRecord(0).flags & 2);
  EXPECT_FALSE(IsRadarMapMode(1));  // single view
  std::vector<int> pingTicks;
  // A ping sent during a tick has run that tick once.
  auto livePings = [](int timer) {
    int n = 0;
    for (int i = 0; i < kRadarPings; ++i) n += GetRadarPing(i).timer == timer;
    return n;
  };
  EXPECT_EQ(livePings(kRadarPingTicks), 1);  // the first at once
  for (int t = 1; t <= 200; ++t) {
    UpdateRadar();
    // A ping holds the value 53 for a single tick, its first, so each ping is recorded once.
    if (livePings(kRadarPingTicks - 1)) pingTicks.push_back(t);
  }
  ASSERT_EQ(pingTicks.size(), 8u);
  EXPECT_EQ(pingTicks[0], 1);
  // The later pings follow at ticks 23, 46 and so on up to 161. After the eighth the alert frees
  // itself, well within the 200 ticks.
  for (int k = 1; k < 8; ++k) EXPECT_EQ(pingTicks[static_cast<std::size_t>(k)], 23 * k);
  EXPECT_FALSE(GetRadarAlert(0).active);
}

// Fills the eight alert slots five ticks apart, with a different x in each so that the replaced
// one can be told.
TEST_F(RadarTest, NinthAlertReplacesTheOldest) {
  StartRadar();
  for (int k = 0; k < 8; ++k) {
    AddRadarAlert(1000.0f * k, 0);
    for (int t = 0; t < 5; ++t) UpdateRadar();
  }
  // Alert 0 has the most pings x 23 + ticks.
  AddRadarAlert(99000, 0);
  // Ages when the ninth arrives: alert 0 has run 40 ticks, which is 2 pings and 17 ticks, 2 * 23 +
  // 17 = 63. Alert 1 has 2 * 23 + 12 = 58, so slot 0 is taken over.
  EXPECT_FLOAT_EQ(GetRadarAlert(0).position[0], 99000);
  EXPECT_EQ(GetRadarAlert(0).pings, 1);
  EXPECT_FLOAT_EQ(GetRadarAlert(1).position[0], 1000);
}

TEST_F(RadarTest, ModeLivesInTheBattleRecordAndTheToggleFlipsIt) {
  // Set before StartRadar, because the radar takes its mode from the player's battle record when
  // it starts.
  GetPlayerBattleRecord(0).flags = 2;
  StartRadar();
  EXPECT_TRUE(IsRadarMapMode(0));
  SetRadarMode(0, false);
  EXPECT_EQ(GetPlayerBattleRecord(0).flags & 2, 0);
  EXPECT_TRUE(g_RadarFlags & kRadarReady);
  ReleaseRadar();
  EXPECT_FALSE(g_RadarFlags & kRadarReady);
}

TEST_F(RadarTest, NothingOnVersusAndChallengeStages) {
  StartRadar();
  SetRadarMode(0, true);
  AddRadarPing(1000, 1000, 1);
  for (std::uint32_t flag :
       {BATTLE_VERSUS_STAGE_89, BATTLE_VERSUS_STAGE_90, BATTLE_CHALLENGE_STAGE_95}) {
    g_BattleFlags = flag;
    NewList();
    const std::uint32_t before = CurrentPacketList()->cursor;
    UpdateRadar();
    DrawRadar();
    EXPECT_EQ(GetRadarPing(0).timer, 54) << flag;
    EXPECT_EQ(CurrentPacketList()->cursor, before) << flag;
  }
  g_BattleFlags = 0;
  DrawRadar();
  // A single step of the clock: the three draws on the excluded stages did not advance it.
  EXPECT_EQ(GetRadarRingClock(), 1);
}

TEST_F(RadarTest, CommanderRingsGrowOverASecondEveryThree) {
  StartRadar();
  SetRadarMode(0, true);
  UnitRecord* army = Unit(1, 0, 10000, 10000);
  army->leaderClass = 1;
  UpdateRadar();
  // The ring clock moves in DrawRadar, not in UpdateRadar, so frames have to be drawn to let the
  // rings grow.
  for (int f = 0; f < 30; ++f) DrawRadar();  // clock 30
  PrimitiveBatch* rings = GetRadarRingBatch(0);
  const Rect inner = SpriteRect(BatchSprite(rings, 8)), ring = SpriteRect(BatchSprite(rings, 9));
  EXPECT_EQ(inner.x1 - inner.x0, 6);
  // Halfway through the 60 growing ticks: 6.5 + 16.75 = 23.25. The tolerance of 1 covers the
  // rounding of both edges to pixels.
  const float size = 6.5f + 33.5f * 30 / 60;
  EXPECT_NEAR(ring.x1 - ring.x0, size, 1.0f);
  EXPECT_EQ(hud_testing::AlphaOf(BatchSprite(rings, 8)), 96);
  // 30 * 1.6 = 48, half of the inner disc's 96.
  EXPECT_EQ(hud_testing::AlphaOf(BatchSprite(rings, 9)), static_cast<int>(30 * 1.6f));
  EXPECT_EQ(hud_testing::AlphaOf(BatchSprite(rings, 0)), 0);  // side 0 has none
  // 30 + 150 = 180 draws complete one cycle of kRadarRingTicks, so the clock is back at 0.
  for (int f = 0; f < 150; ++f) DrawRadar();
  EXPECT_EQ(GetRadarRingClock(), 0);
}

TEST_F(RadarTest, SplitScreenRunsTheListBetweenThePlayers) {
  // The flag goes up before StartRadar so that both views are laid out for split screen.
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  StartRadar();
  SetRadarMode(0, true);
  SetRadarMode(1, true);
  UpdateRadar();
  NewList();
  DrawRadar();
  // Player 0's part was executed and the list restarted: what stands is player 1's radar,
  // the state packet and its map sprite first.
  const auto packets = ui_testing::AppendedPackets();
  ASSERT_GE(packets.size(), 2u);
  EXPECT_EQ(packets[1].block, BatchCopy(GetRadarMapSprite(1), 0));
}

// --- the local radar

class LocalRadarTest : public RadarTest {
 protected:
  // Places the player at (50000, 50000), far from the map's edges, with the camera at yaw 0 so
  // that north is up. Tests of this fixture find the radar already started.
  void SetUp() override {
    RadarTest::SetUp();
    ResetCharacterBrains();
    StartRadar();
    player = GetCharacterBrain(0);
    player->position[0] = 50000;
    player->position[1] = 50000;
    SetPlayerBrain(0, player);
    g_Cameras[0].yaw = 0;
  }
  void TearDown() override {
    ResetRadarOfficerMarkers();
    ResetCharacterBrains();
    RadarTest::TearDown();
  }
  // An officer of unit (side 1, 4) at (dx, dz) from the player.
  CharacterBrain* Officer(int i, float dx, float dz, int memberNo = 1) {
    CharacterBrain* b = GetCharacterBrain(i);
    b->unit = Unit(1, 4, 50000 + dx, 50000 + dz);
    b->memberNo = static_cast<std::uint8_t>(memberNo);
    b->position[0] = 50000 + dx;
    b->position[1] = 50000 + dz;
    b->cell[0] = static_cast<std::uint8_t>(b->position[0] * 0.0002f);
    b->cell[1] = static_cast<std::uint8_t>(b->position[1] * 0.0002f);
    UpdateRadarOfficerMarker(b);
    return b;
  }
  const RadarMarker& MarkerOf(const CharacterBrain* b) {
    // The brain needs a marker already, as the lookup's null is not checked here.
    return *FindRadarMarker(GetRadarOfficerMarkers(), b->character);
  }
  CharacterBrain* player = nullptr;
};

TEST_F(LocalRadarTest, RimAlphaFallsWithTheSquaredDistance) {
  // Comes before any placement, because it sets the view's disc and turn that
  // PlaceRadarOfficerMarker works with.
  UpdateLocalRadar(0, nullptr);
  const float r = GetLocalRadarDisc(0).radius;
  struct Case {
    float distance;
    int alpha;
  } cases[] = {{4000, 70}, {4149, 70}, {4980.5f, 0}, {6000, 0}};
  int i = 1;
  for (const Case& c : cases) {
    CharacterBrain* b = Officer(i++, c.distance, 0);
    PlaceRadarOfficerMarker(0, b);
    EXPECT_EQ(MarkerOf(b).alpha[0], c.alpha) << c.distance;
  }
  // Halfway in squared distance between R and 1.2 R: half of 70.
  const float d = std::sqrt((1.0f + 1.44f) / 2) * 4150;
  // About 4584 units out. A fade linear in the distance would give about 33 here, outside the
  // tolerance, so this tells the two apart.
  CharacterBrain* mid = Officer(9, 0, d);
  PlaceRadarOfficerMarker(0, mid);
  EXPECT_NEAR(MarkerOf(mid).alpha[0], 35, 1);
  // On the rim straight north: the top of the disc.
  CharacterBrain* north = Officer(10, 0, 4150);
  PlaceRadarOfficerMarker(0, north);
  EXPECT_NEAR(MarkerOf(north).position[0][0], 548 - 3.25f, 1e-3);
  EXPECT_NEAR(MarkerOf(north).position[0][1], 124 - r - 3.25f, 1e-3);
  // The player's own brain is not shown.
  UpdateRadarOfficerMarker(player);
  PlaceRadarOfficerMarker(0, player);
  // The player's brain does get a marker, but placement leaves it transparent; the arrow stands
  // for the player instead.
  EXPECT_EQ(MarkerOf(player).alpha[0], 0);
}

TEST_F(LocalRadarTest, ACameraTurnTurnsTexelsAndMarkersTogether) {
  CharacterBrain* east = Officer(1, 2000, 0);
  const float k = GetLocalRadarDisc(0).radius / 4150;
  // The map has 500 units to a texel, so the player stands at texel (100, 100) and the radius of
  // 4150 units spans 8.3 texels.
  const float pu = 50000 * 0.002f, pv = 50000 * 0.002f;
  // With yaw 0 the bottom of the disc shows the south (v - 8.3) and the eastern officer is on the
  // right. With yaw -pi/2 the bottom shows the east (u + 8.3), and the officer must move there
  // too. If only one of them turned, officers would stand on the wrong ground.
  struct Case {
    float yaw;
    float markerDx, markerDy;  // from the centre, before the 3.25 shift
    float rim0U, rim0V;        // texels of rim point 0 (the bottom of the disc)
  } cases[] = {{0, 2000 * k, 0, pu, pv - 8.3f}, {-kPi / 2, 0, 2000 * k, pu + 8.3f, pv}};
  for (const Case& c : cases) {
    g_Cameras[0].yaw = c.yaw;
    UpdateLocalRadar(0, nullptr);
    PlaceRadarOfficerMarker(0, east);
    EXPECT_NEAR(MarkerOf(east).position[0][0], 548 + c.markerDx - 3.25f, 1e-2) << c.yaw;
    EXPECT_NEAR(MarkerOf(east).position[0][1], 124 + c.markerDy - 3.25f, 1e-2) << c.yaw;
    const std::uint8_t* v = BatchCopy(GetLocalRadarFan(0), 0) + 64 + 24;  // vertex 1: rim point 0
    // The texture coordinates lie 8 and 12 bytes into the vertex; times 256 makes them texels.
    EXPECT_NEAR(FloatAt(v, 8) * 256, c.rim0U, 1e-3) << c.yaw;
    EXPECT_NEAR(FloatAt(v, 12) * 256, c.rim0V, 1e-3) << c.yaw;
  }
  // The arrow turns by -(heading) - (view turn): a heading of -a leaves it as built, one a
  // quarter turn further turns it a quarter turn.
  SetPlayerUnit(0, GetUnitRecord(0, 0));
  g_Cameras[0].yaw = -kPi / 2;
  struct Arrow {
    // The expected first corner of the arrow: the upper left as built, the lower left after the
    // quarter turn.
    float heading, x0, y0;
  } arrows[] = {{-kPi / 2, 548 - 7, 124 - 7}, {-kPi, 548 - 7, 124 + 7}};
  for (const Arrow& c : arrows) {
    GetUnitRecord(0, 0)->heading = c.heading;
    UpdateLocalRadar(0, nullptr);
    float x0, y0;
    GetLocalRadarArrowCorner(0, 0, &x0, &y0);
    EXPECT_NEAR(x0, c.x0, 1e-3) << c.heading;
    EXPECT_NEAR(y0, c.y0, 1e-3) << c.heading;
  }
  SetPlayerUnit(0, nullptr);
}

TEST_F(LocalRadarTest, OfficersInBaseCellsAreHidden) {
  UpdateLocalRadar(0, nullptr);
  CharacterBrain* b = Officer(1, 1000, 0);
  FieldCell base{};
  base.flags = kCellOwnedBySide1;
  // The officer stands in cell (10, 10), entry 330. The base belongs to the officer's own side, so
  // ownership does not keep the marker visible.
  g_FieldGrid[b->cell[0] * 32 + b->cell[1]] = &base;
  PlaceRadarOfficerMarker(0, b);
  EXPECT_EQ(MarkerOf(b).alpha[0], 0);
  EXPECT_EQ(MarkerOf(b).position[0][0], 0);
}

TEST_F(LocalRadarTest, LeaderSizesColoursAndDefeat) {
  // The larger sizes and the blinking colour need both memberNo 0 and a leaderClass of 1, 2 or 4.
  // The last row has class 1 but is not the leader, so it stays ordinary.
  struct Case {
    int memberNo, leaderClass, size, colourA;
    bool animated;
  } cases[] = {{0, 1, 8, 6, true}, {0, 2, 7, 6, true}, {0, 4, 7, 6, true},
               {0, 5, 6, 1, false}, {2, 1, 6, 1, false}};
  int i = 1;
  for (const Case& c : cases) {
    CharacterBrain* b = GetCharacterBrain(i++);
    // The cases reuse one unit, so each is updated and checked before the next one overwrites
    // leaderClass.
    b->unit = Unit(1, 4, 0, 0);
    b->unit->leaderClass = static_cast<std::uint8_t>(c.leaderClass);
    b->memberNo = static_cast<std::uint8_t>(c.memberNo);
    UpdateRadarOfficerMarker(b);
    const RadarMarker& m = MarkerOf(b);
    EXPECT_EQ(m.width, c.size) << i;
    EXPECT_EQ(m.colourA[0], c.colourA) << i;
    EXPECT_EQ(IsRadarMarkerAnimated(GetRadarOfficerMarkers(), b->character), c.animated) << i;
    EXPECT_EQ(m.alpha[0], 0) << "not shown until placed";
  }
  CharacterBrain* b = GetCharacterBrain(1);
  // Hiding only sets a flag and keeps the marker under its key; removing also gives the key up.
  HideRadarOfficerMarker(b);
  EXPECT_TRUE(MarkerOf(b).flags & kRadarMarkerHidden);
  RemoveRadarOfficerMarker(b);
  EXPECT_EQ(FindRadarMarker(GetRadarOfficerMarkers(), 1), nullptr);
}

TEST_F(LocalRadarTest, MountMarkerOnlyWhileRiderless) {
  SetRadarMode(0, false);
  InitVehicles();
  // Puts the horse 1000 units east of the player, which fixes the x expected below.
  const int horse = SpawnVehicle(0, {51000, 0, 50000, 1}, {});
  GetCharacterRecord(horse)->centre = {51000, 0, 50000, 1};
  UpdateRadar();
  float x, y;
  int alpha;
  // A riderless horse alone is not enough: it has to be tracked as the player's mount.
  EXPECT_FALSE(GetLocalRadarMount(0, &x, &y, &alpha));
  SetTrackedMountSlot(2, GetVehicleSlotOfCharacter(horse));  // player 1's own, riderless
  UpdateRadar();
  ASSERT_TRUE(GetLocalRadarMount(0, &x, &y, &alpha));
  EXPECT_EQ(alpha, 70);
  EXPECT_NEAR(x, 548 + 1000 * GetLocalRadarDisc(0).radius / 4150 - 3.25f, 1e-2);
  NewList();
  DrawRadar();
  bool drawn = false;
  // Batches are recognised in the packet list by the address of their current copy.
  for (const auto& p : ui_testing::AppendedPackets())
    drawn = drawn || p.block == BatchCopy(GetRadarMountBatch(0), 0);
  EXPECT_TRUE(drawn);
  InitVehicles();
}

// Markers far right of the radar (a unit placed or pushed far out) hold at the packet's last
// position instead of wrapping back onto the screen through the 16- or 32-bit pixel.
TEST_F(RadarTest, FarOutMarkersStayOffTheScreen) {
  StartRadar();
  UnitRecord* u = Unit(1, 3, 20000, 20000);
  UpdateRadarUnitMarker(u);
  RadarMarkerList& l = GetRadarUnitMarkers();
  RadarMarker* m = FindRadarMarker(l, RadarUnitKey(1, 3));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(l.count, 1);
  float dx, dy;
  GetRadarAnchor(0, &dx, &dy);
  // Each value defeats a different narrowing: 65636 cut to 16 bits is 100, 2^32 + 512 cut to 32
  // bits is 512, and 1e30 fits no integer at all. 512 is also the spacing of floats just above
  // 2^32, so the sum is exact.
  for (const float x : {65536.0f + 100, 4294967296.0f + 512, 1e30f}) {
    // Takes off the anchor and adds half the width, to aim the marker's left edge at x.
    m->position[0][0] = x - dx + m->width / 2.0f;
    DrawRadarMarkerList(l, 0, 0);
    const Rect r = SpriteRect(BatchSprite(l.batch[0], 0));
    EXPECT_EQ(r.x0, INT16_MAX) << x;
    // With both edges held at the same end, the rectangle has no width left to show.
    EXPECT_EQ(r.x1, INT16_MAX) << x;
  }
  // Halves round away from zero, as before.
  const std::pair<float, int> cases[] = {{12.5f, 13},       {-12.5f, -13},       {12.49f, 12},
                                         {40000.5f, 32767}, {-40000.5f, -32768}, {1e30f, 32767},
                                         {-1e30f, -32768},  {std::nanf(""), 0}};
  for (const auto& [v, px] : cases) EXPECT_EQ(RadarPixel(v), px) << v;
}

}  // namespace
