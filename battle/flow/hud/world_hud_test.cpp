/*
 * Drives the world HUD with simple cameras and posed characters and checks the packets it
 * produces. A recorder keeps a pointer to each block drawn in the scene, and the tests read
 * rectangles, colours and texture words back out of those blocks; the ring is read from the HUD
 * list and its own block. The base fixture resets cameras, fog, markers, icons and rings around
 * each test, and the label fixture adds names, unit types, sides and draw slots. With camera 0 the
 * point (0, 0, -100) lands at (320, 224), so expected positions can be worked out by hand.
 */
#include "battle/flow/hud/world_hud.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "battle/combat/hits/attack_hits.h"
#include "battle/flow/hud/hud_test_fixture.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/name_tables.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/units/player_control.h"
#include "battle/units/units_battle_state.h"
#include "core/draw/packet_blocks.h"
#include "core/game_tables.h"
#include "render/cameras.h"
#include "render/posed_test_character.h"
#include "render/unit_model_pool.h"
#include "render/views.h"
#include "ui/kit/text_renderer.h"

namespace hud_testing {
namespace {

using posed_test_character::PosedCharacter;

// Keeps a pointer, not a copy: the contents read later are those of the last draw into that block.
struct Drawn {
  const std::uint8_t* block;
  std::uint32_t quadwords;
};
std::vector<Drawn> g_drawn;
void Record(const std::uint8_t* block, std::uint32_t quadwords) {
  g_drawn.push_back({block, quadwords});
}
// A name label: a header, 5 glyph sprites (the outlines) and 5 glyph quads (the faces).
constexpr std::uint32_t kNameQw = 111, kLifeQw = (16 + 4 * 144) / 16;
// The quad primitive of glyph i's face in a name label.
const std::uint8_t* FaceOfName(const std::uint8_t* block, int i) {
  return block + 16 + 5 * 144 + 208 * i + 80;
}
// Equal to kLifeQw (37), so DrawnOfSize can't tell a marker from a life bar; the tests here draw
// one of the two kinds at a time.
constexpr std::uint32_t kMarkerQw = (16 + 4 * 144) / 16;

// Camera 0 at the origin looking down -z, a 640 x 448 view (and camera 2 the lower half).
class SceneHudTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    InitCameras();
    for (int i : {0, 1, 2}) {
      g_CameraViews[i] = MatrixIdentity();
      // Near plane 1 and far plane 1000: the depth figures below rest on them. Cameras 1 and 2
      // differ from camera 0 only in viewport height.
      g_CameraProjections[i] = MatrixPerspectiveFovRH(1.0f, 640.0f / 448.0f, 1.0f, 1000.0f);
      g_Cameras[i].viewportWidth = 640;
      g_Cameras[i].viewportHeight = i == 0 ? 448 : 224;
    }
    ResetViewFog();
    ResetUnitsBattleState();
    g_drawn.clear();
    SetWorldHudRecorder(Record);
    InitWorldMarkers();
    InitActionIcons();
    InitCentreRings();
  }
  void TearDown() override {
    SetWorldHudRecorder(nullptr);
    posed_.clear();
    g_drawn.clear();
    g_BattleFlags = 0;
    InitWorldMarkers();
    InitActionIcons();
    InitCentreRings();
    ResetUnitsBattleState();
    InitCameras();
    ResetViewFog();
    HudTest::TearDown();
  }
  // Character i standing with its feet at `feet`, posed in a model slot of its own.
  void Seat(int i, const Vec4& feet) {
    posed_.erase(i);  // its slot back first
    SetCharacterPosition(i, feet);
    GetCharacterRecord(i)->selfIndex = static_cast<std::uint8_t>(i);
    posed_[i] = std::make_unique<PosedCharacter>(i, i % kMaxPersonSlots);
  }
  // A character whose head (skeleton point 11) stands 40 below p (y points down).
  void Place(int i, Vec4 p) {
    // The label and marker code lifts its anchor 40 above the head, so putting the head at p.y +
    // 40 makes the anchor land on p itself.
    const Vec4 head = posed_test_character::BodyOffset(posed_test_character::kHead);
    Seat(i, {p.x - head.x, p.y + 40.0f - head.y, p.z - head.z, 1});
  }
  std::map<int, std::unique_ptr<PosedCharacter>> posed_;
  std::vector<Drawn> DrawnOfSize(std::uint32_t qw) {
    std::vector<Drawn> out;
    for (const Drawn& d : g_drawn)
      if (d.quadwords == qw) out.push_back(d);
    return out;
  }
};

TEST_F(SceneHudTest, ProjectionRejectsWhatTheViewCannotShow) {
  WorldScreenPoint s{};
  ASSERT_TRUE(WorldToScreen(0, &s, {0, 0, -100, 1}));
  EXPECT_FLOAT_EQ(s.x, 320.0f);
  EXPECT_FLOAT_EQ(s.y, 224.0f);
  EXPECT_GE(s.fade, 254) << "nearer than the view's fog: unfaded";
  // z' = (1000 / (1 - 1000) x -100 + 1000 / (1 - 1000)) / 100; the word is (1 - z') x 65471.
  const double zp = (1000.0 / -999.0 * -100.0 + 1000.0 / -999.0) / 100.0;
  // z' is about 0.991, which gives a word near 589; the far point below gets about 65.
  EXPECT_NEAR(static_cast<double>(s.depth), (1.0 - zp) * 65471.0, 1.0);
  WorldScreenPoint far{};
  ASSERT_TRUE(WorldToScreen(0, &far, {0, 0, -500, 1}));
  EXPECT_GT(s.depth, far.depth) << "nearer points carry the larger depth word";
  EXPECT_LE(s.depth, 65471u);
  EXPECT_GE(s.fade, far.fade);
  // Inside the fog's range the label fades; beyond it, it is gone.
  SetViewFogNear(0, 100);
  SetViewFogFar(0, 600);
  UpdateViewFogCoefficients(0);
  ASSERT_TRUE(WorldToScreen(0, &s, {0, 0, -350, 1}));
  EXPECT_GT(s.fade, 0);
  EXPECT_LT(s.fade, 255);
  ASSERT_TRUE(WorldToScreen(0, &s, {0, 0, -700, 1}));
  EXPECT_EQ(s.fade, 0);
  ResetViewFog();
  WorldScreenPoint up{};
  // With this camera +y is up on the screen, the opposite of the game's world, where y points
  // down.
  ASSERT_TRUE(WorldToScreen(0, &up, {0, 10, -100, 1}));
  EXPECT_LT(up.y, 224.0f);
  // x and y pass here; w is -100 and z / w comes to about 1.011, so the depth range is what
  // rejects it.
  EXPECT_FALSE(WorldToScreen(0, &s, {0, 0, 100, 1})) << "behind the camera";
  // w is 0, so the function must give up before it divides.
  EXPECT_FALSE(WorldToScreen(0, &s, {5, 5, 0, 1})) << "on the eye plane";
  EXPECT_FALSE(WorldToScreen(0, &s, {1000, 0, -100, 1})) << "outside the view";
  EXPECT_FALSE(WorldToScreen(0, &s, {0, 0, -2000, 1})) << "beyond the far plane";

  // Split screen: the lower view's points move down by its height while the stage runs and
  // no pause is asked.
  struct Case {
    int camera;
    std::uint32_t flags;
    float offset;
  };
  // Cameras 1 and 2 have 224-pixel viewports, so the unshifted centre is 112. Only the first case
  // shifts; each of the others breaks one condition: camera 1, stage not running, a pause, the
  // joint flag.
  const Case cases[] = {
      {2, BATTLE_SPLIT_SCREEN | BATTLE_STAGE_RUNNING, 224},
      {1, BATTLE_SPLIT_SCREEN | BATTLE_STAGE_RUNNING, 0},
      {2, BATTLE_SPLIT_SCREEN, 0},
      {2, BATTLE_PAUSE_P1 | BATTLE_SPLIT_SCREEN | BATTLE_STAGE_RUNNING, 0},
      {2, BATTLE_SPLIT_SCREEN | BATTLE_STAGE_RUNNING | BATTLE_JOINT_VALDO, 0},
  };
  for (const Case& c : cases) {
    g_BattleFlags = c.flags;
    ASSERT_TRUE(WorldToScreen(c.camera, &s, {0, 0, -100, 1}));
    EXPECT_FLOAT_EQ(s.y, 112.0f + c.offset) << c.camera << " " << c.flags;
  }
}

TEST_F(SceneHudTest, MarkersRingRiseAndFade) {
  // Six slots: characters 20 to 25 fill 0 to 5 and 26 goes back into 0.
  for (int i = 0; i < 7; ++i) AddWorldMarker(i, 20 + i);
  EXPECT_EQ(GetWorldMarker(0).character, 26) << "a seventh replaces the oldest";
  EXPECT_EQ(GetWorldMarker(1).character, 21);
  // Resets the slot order too, so the next marker goes into slot 0.
  InitWorldMarkers();
  Place(30, {0, 0, -100, 1});
  AddWorldMarker(0, 30);
  AddWorldMarker(23, 30);  // no such kind: nothing drawn
  struct Row {
    // Tops are 224 - c1 and 240 - c2. At 70 that is 224 - 52 = 172 and 240 - 36 = 204; an alpha2
    // of 0 means the lower sprites are hidden.
    int timer, row1Top, row2Top, alpha1, alpha2;
  };
  // Timers as the update leaves them: 96 at first.
  const Row rows[] = {{96, 224, 256, 128, 0}, {89, 210, 242, 128, 0}, {88, 208, 240, 128, 128},
                      {70, 172, 204, 128, 128}, {15, 160, 176, 120, 120}, {1, 160, 176, 8, 8}};
  int timer = 96;
  for (const Row& r : rows) {
    while (timer > r.timer) {
      UpdateWorldMarkers();
      --timer;
    }
    g_drawn.clear();
    DrawWorldMarkers(0, 0);
    ASSERT_EQ(DrawnOfSize(kMarkerQw).size(), 1u) << r.timer;
    const std::uint8_t* block = g_drawn[0].block;
    // Cells 0 and 8 are 28 and 48 wide, so the pair is centred on 320 as 282 to 358.
    EXPECT_EQ(SpriteRect(SpriteOfBlock(block, 0)), (Rect{282, r.row1Top, 310, r.row1Top + 16}))
        << r.timer;
    EXPECT_EQ(SpriteRect(SpriteOfBlock(block, 1)).x1, 358);
    EXPECT_EQ(AlphaOf(SpriteOfBlock(block, 0)), r.alpha1) << r.timer;
    if (r.alpha2) {
      EXPECT_EQ(SpriteRect(SpriteOfBlock(block, 2)), (Rect{326, r.row2Top, 338, r.row2Top + 16}))
          << r.timer;
      EXPECT_EQ(AlphaOf(SpriteOfBlock(block, 3)), r.alpha2) << r.timer;
    } else {
      EXPECT_TRUE(Collapsed(SpriteOfBlock(block, 2))) << r.timer;
    }
  }
  // The loop left the timer at 1 after 95 updates; this one is the 96th.
  UpdateWorldMarkers();
  EXPECT_FALSE(GetWorldMarker(0).active) << "gone after 96 ticks";

  int u, v, w, h;
  GetMarkerCellTexels(4, false, &u, &v, &w, &h);
  EXPECT_EQ(u, 56);
  EXPECT_EQ(w, 60);
  GetMarkerCellTexels(4, true, &u, &v, &w, &h);
  // 56 x 1.6 = 89.6 and 16 x 1.6 = 25.6, with the fractions dropped.
  EXPECT_EQ(u, 89);
  EXPECT_EQ(v, 25);
  EXPECT_EQ(w, 96);
  EXPECT_EQ(h, 25);
}

TEST_F(SceneHudTest, ActionIconHoldsThenFades) {
  ShowActionIcon(0, 2, {0, 0, -100, 1});
  DrawActionIcon(0, 0);
  ASSERT_EQ(g_drawn.size(), 1u);
  const std::uint8_t* sprite = SpriteOfBlock(g_drawn[0].block, 0);
  EXPECT_EQ(SpriteRect(sprite), (Rect{296, 176, 344, 224}));
  EXPECT_EQ(AlphaOf(sprite), 96);
  UpdateActionIcon(0);
  DrawActionIcon(0, 0);
  // sprite still points into the block just redrawn, because the parity hasn't changed between the
  // two draws.
  EXPECT_EQ(AlphaOf(sprite), 90) << "timer x 6 from 15";
  // With the update above this makes 16, the icon's whole life.
  for (int t = 0; t < 15; ++t) UpdateActionIcon(0);
  EXPECT_FALSE(GetActionIcon(0).active);
  g_drawn.clear();
  DrawActionIcon(0, 0);
  // z = 100 puts player 1's icon behind the camera while it is still active.
  ShowActionIcon(1, 0, {0, 0, 100, 1});
  DrawActionIcon(0, 1);
  EXPECT_TRUE(g_drawn.empty()) << "inactive, or behind the camera";
}

TEST_F(SceneHudTest, CentreRingOpensWhileTheOfficerAims) {
  // Read as a little-endian word, the first four bytes are 0x80000000, the aiming bit.
  static const std::uint8_t kAiming[16] = {0, 0, 0, 0x80};
  g_PlayerControls[0].character = 3;
  GetCharacterRecord(3)->actionEntry = kAiming;
  OpenCentreRing(0);
  // Opening sets the timer to 12; this first update both activates the ring and takes one off.
  UpdateCentreRing(0);
  EXPECT_TRUE(GetCentreRing(0).active);
  EXPECT_EQ(GetCentreRing(0).timer, 11);
  NewList();
  DrawCentreRing(0, 0);
  ASSERT_EQ(AppendedPackets().size(), 1u);
  const std::uint8_t* quad0 = GetCentreRingBlock(0, 0) + 16 + 80;
  // c = 11: inner radius 30, outer 46, alpha 48; segment 0 starts at -pi.
  int x, y;
  QuadCorner(quad0, 0, &x, &y);
  EXPECT_EQ(x, 320 - 46);
  EXPECT_EQ(y, 224);
  QuadCorner(quad0, 2, &x, &y);
  EXPECT_EQ(x, 320 - 30);
  EXPECT_EQ(QuadColour(quad0, 0)[3], 48);
  float u;
  std::memcpy(&u, quad0 + 32, 4);
  EXPECT_FLOAT_EQ(u, 4.0f / 64.0f) << "the texture scrolls 4 texels a tick";
  const std::uint8_t* quad9 = GetCentreRingBlock(0, 0) + 16 + 9 * 208 + 80;
  std::memcpy(&u, quad9 + 32, 4);
  // Segment 9 is 9 % 8 = 1 step of 8 texels past the 4 scrolled so far, which makes 12.
  EXPECT_FLOAT_EQ(u, 12.0f / 64.0f);
  // Six more ticks take the timer from 11 to 5, into the second phase: inner radius 39, alpha 24.
  for (int t = 0; t < 6; ++t) UpdateCentreRing(0);
  NewList();
  DrawCentreRing(0, 0);
  QuadCorner(quad0, 2, &x, &y);
  EXPECT_EQ(x, 320 - (24 + 5 * 3)) << "c = 5";
  EXPECT_EQ(QuadColour(quad0, 0)[3], 64 - 5 * 8);
  GetCharacterRecord(3)->actionEntry = nullptr;
  // The timer stood at 5, so the 0 below shows that losing the aim clears the state at once rather
  // than letting it run out.
  UpdateCentreRing(0);
  EXPECT_FALSE(GetCentreRing(0).active);
  EXPECT_EQ(GetCentreRing(0).timer, 0);
  NewList();
  DrawCentreRing(0, 0);
  EXPECT_TRUE(AppendedPackets().empty());
}

class CharacterLabelTest : public SceneHudTest {
 protected:
  void SetUp() override {
    SceneHudTest::SetUp();
    // The first name has two glyphs, so the last three places of a label must come out hidden.
    ASSERT_TRUE(LoadGameTablesFromText(reinterpret_cast<const char*>(u8"[officer_names]\nＡＢ\n")));
    table_ = std::make_unique<unit_type_testing::TestUnitTypeTable>(unit_type_testing::PlainRows(352));
    CacheNameGlyphs(0);
    g_BattleFlags = BATTLE_STAGE_RUNNING;
    units_[0].side = 0;
    units_[1].side = 1;
    g_PlayerControls[0].character = 1;
    ResetPlayerBattleRecords();
    g_ActivePlayerMask = 1;
    GetPlayerBattleRecord(0).flags = 1;
    // Must follow the mask and the record flag set above, since it reads player 0's starting mode
    // from them.
    InitCharacterLabels();
    for (auto& r : g_UnitDrawRecordTables[0]) r.inUse = 0;
  }
  void TearDown() override {
    for (auto& r : g_UnitDrawRecordTables[0]) r = UnitDrawRecord{};
    ResetPlayerBattleRecords();
    InitCharacterLabels();
    table_.reset();
    LoadGameTablesFromText("");
    InitNameTables();
    CacheNameGlyphs(0);
    SceneHudTest::TearDown();
  }
  // Slot k holds character i of unit-type row `row` on `side`, seen for n ticks.
  void Slot(int k, int i, int row, int side, int n) {
    UnitDrawRecord& r = g_UnitDrawRecordTables[0][k];
    r.inUse = 1;
    r.owner = static_cast<std::int16_t>(i);
    r.counter = static_cast<std::uint16_t>(n);
    Place(i, {0, 0, -100, 1});
    CharacterRecord* c = GetCharacterRecord(i);
    c->unitTypeRow = row;
    // With the life set below this gives a 50-pixel frame and a 25-pixel fill: 200 / 4 and 100 /
    // 4.
    c->lifeMax = 200;
    c->life = 100 * 16;
    SetBrainUnit(GetCharacterBrain(i), &units_[side]);
  }
  std::unique_ptr<unit_type_testing::TestUnitTypeTable> table_;
  UnitRecord units_[2]{};
};

TEST_F(CharacterLabelTest, NamesAndLifeBarsFollowTheModeAndTheSlotsCounter) {
  WorldScreenPoint s{};
  ASSERT_TRUE(WorldToScreen(0, &s, {0, 0, -100, 1}));
  // The fade is measured at the point where Slot puts the anchor, so the alphas below don't depend
  // on the fog's exact value.
  const int fade = s.fade;
  struct Case {
    int row, side;
    bool on;
    int n;
    bool name, life;
    int alpha;
  };
  // The first three rows have labels off and follow the counter: full, fading, gone. Type row 300
  // is generic, so it has no name and shows a life bar only on the other side and with labels on.
  const Case cases[] = {
      {0, 1, false, 100, true, false, fade},
      {0, 1, false, 160, true, false, (180 - 160) * fade / 32},
      {0, 1, false, 181, false, false, 0},
      {0, 0, true, 500, true, true, fade},
      {300, 1, true, 0, false, true, 0},
      {300, 0, true, 0, false, false, 0},
      {300, 1, false, 0, false, false, 0},
  };
  for (const Case& c : cases) {
    if (AreLabelsOn(0) != c.on) {
      SetCharacterCommandWord(1, 0x100);  // the name display button pressed
      UpdateLabelMode(0);
      SetCharacterCommandWord(1, 0x100 << 12);  // only held: no toggle
    }
    ASSERT_EQ(AreLabelsOn(0), c.on);
    EXPECT_EQ(GetPlayerBattleRecord(0).flags & 1, c.on ? 1 : 0) << "kept in the battle record";
    Slot(0, 5, c.row, c.side, c.n);
    Slot(1, 1, 0, 0, 0);  // the player's own character gets no label
    g_drawn.clear();
    DrawCharacterLabels(0, 0);
    const auto names = DrawnOfSize(kNameQw), lives = DrawnOfSize(kLifeQw);
    EXPECT_EQ(names.size(), c.name ? 1u : 0u) << c.row << " " << c.n;
    EXPECT_EQ(lives.size(), c.life ? 1u : 0u) << c.row << " " << c.n;
    if (c.name && !names.empty()) {
      const std::uint8_t* shadow = SpriteOfBlock(names[0].block, 0);
      const std::uint8_t* face = FaceOfName(names[0].block, 0);
      for (int corner = 0; corner < 4; ++corner) {
        EXPECT_EQ(QuadColour(face, corner)[3], c.alpha) << c.n;
        EXPECT_EQ(QuadColour(face, corner)[0], c.side ? 128 : 64);
      }
      EXPECT_EQ(AlphaOf(shadow), c.alpha * 96 / 128);
      // Anchor (320, 224): the face starts at the anchor's x, ends 20 above it and is 20 high; the
      // outline adds 2 on each side.
      EXPECT_EQ(QuadRect(face), (Rect{320, 224 - 40, 340, 224 - 20}));
      EXPECT_EQ(SpriteRect(shadow), (Rect{318, 224 - 42, 342, 224 - 18}));
      EXPECT_TRUE(Collapsed(SpriteOfBlock(names[0].block, 2))) << "a two-glyph name";
      const Rect hidden = QuadRect(FaceOfName(names[0].block, 2));
      EXPECT_TRUE(hidden.x0 == hidden.x1 && hidden.y0 == hidden.y1);
    }
    if (c.life && !lives.empty()) {
      EXPECT_EQ(SpriteRect(SpriteOfBlock(lives[0].block, 0)), (Rect{312, 204, 320, 216}));
      EXPECT_EQ(SpriteRect(SpriteOfBlock(lives[0].block, 2)), (Rect{370, 204, 378, 216}));
      EXPECT_EQ(SpriteRect(SpriteOfBlock(lives[0].block, 3)), (Rect{320, 208, 345, 211}));
      EXPECT_EQ(SpriteColour(SpriteOfBlock(lives[0].block, 3))[0], c.side ? 114 : 45);
    }
  }
}

TEST_F(CharacterLabelTest, AnOfficersNameHangsAboveHisHead) {
  // The game's way up: the world's up (y down) at the top of the screen.
  g_CameraViews[0] = MatrixRotationZ(3.14159265f);
  Slot(0, 5, 0, 1, 0);
  const Vec4 feet{0, 100, -400, 1};
  // Slot has already posed the character at 100; this moves it farther off, to the feet position
  // measured below.
  Seat(5, feet);
  Vec4 head{};
  ASSERT_EQ(GetUnitBonePosition(posed_test_character::kHead, 5, &head), 1);
  WorldScreenPoint headOnScreen{}, feetOnScreen{};
  ASSERT_TRUE(WorldToScreen(0, &headOnScreen, head));
  ASSERT_TRUE(WorldToScreen(0, &feetOnScreen, feet));
  ASSERT_LT(headOnScreen.y, feetOnScreen.y - 20) << "a body of some height on the screen";
  g_drawn.clear();
  DrawCharacterLabels(0, 0);
  const auto names = DrawnOfSize(kNameQw);
  ASSERT_EQ(names.size(), 1u);
  const Rect glyph = QuadRect(FaceOfName(names[0].block, 0));
  EXPECT_LT(glyph.y1, headOnScreen.y) << "the name above the head, not at the feet";
  EXPECT_NEAR(glyph.x0, headOnScreen.x, 1.0f);
}

// The name label's block, packet by packet: the five outline sprites, then the five face quads,
// each textured with its glyph.
TEST_F(CharacterLabelTest, ANameLabelIsFiveGlyphSpritesThenFiveGlyphQuads) {
  Slot(0, 5, 0, 1, 0);
  g_drawn.clear();
  DrawCharacterLabels(0, 0);
  const auto names = DrawnOfSize(kNameQw);
  ASSERT_EQ(names.size(), 1u);
  const BlockReading r = ReadPacketBlock(names[0].block, kNameQw * 16);
  ASSERT_EQ(r.fault, nullptr) << r.fault << " at byte " << r.faultOffset;
  // The header's count leaves its own quadword out: 110 of 111.
  EXPECT_EQ(r.announced, kNameQw - 1);
  ASSERT_EQ(r.packets.size(), 10u);
  for (int k = 0; k < 10; ++k) {
    const BlockPacket& p = r.packets[static_cast<std::size_t>(k)];
    const bool quad = k >= 5;
    const int glyph = quad ? k - 5 : k;
    // Sprites come first at 16 + 144 x glyph and quads start at 736, so glyph 1's quad is at 944.
    EXPECT_EQ(p.offset, quad ? 16u + 5 * 144 + 208u * glyph : 16u + 144u * glyph) << k;
    EXPECT_EQ(p.bytes, quad ? 208u : 144u) << k;
    EXPECT_EQ(p.prim, quad ? 0x15Cu : 0x156u) << k;
    // Both pieces of a glyph sample the same cell of the same font texture.
    const int index = glyph < 2 ? GetNameGlyph(0, glyph) : GetFallbackGlyphIndex();
    EXPECT_EQ(p.tex0, GetGlyphTextureWord(index)) << k;
  }
}

TEST_F(CharacterLabelTest, ModeStartsFromTheRecordAndStage90KeepsIt) {
  EXPECT_TRUE(AreLabelsOn(0));
  EXPECT_FALSE(AreLabelsOn(1)) << "an inactive player";
  g_BattleFlags |= BATTLE_VERSUS_STAGE_90;
  SetCharacterCommandWord(1, 0x100);
  UpdateLabelMode(0);
  EXPECT_TRUE(AreLabelsOn(0));
  Slot(0, 5, 0, 1, 0);
  // Labels are still on here, so the empty result comes from the stage flag alone.
  DrawCharacterLabels(0, 0);
  EXPECT_TRUE(g_drawn.empty()) << "no labels on versus stage 90";
  g_BattleFlags &= ~BATTLE_VERSUS_STAGE_90;
  // The same press is still in the command word; with the stage flag gone it now toggles the mode.
  UpdateLabelMode(0);
  EXPECT_FALSE(AreLabelsOn(0));
  EXPECT_EQ(GetPlayerBattleRecord(0).flags & 1, 0);
  SetCharacterCommandWord(1, 0x100 << 12);
  UpdateLabelMode(0);
  EXPECT_FALSE(AreLabelsOn(0)) << "a held button asks nothing";
}

}  // namespace
}  // namespace hud_testing
