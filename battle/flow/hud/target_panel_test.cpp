/*
 * Drives both HUD pieces through Init, Update and Draw on battle records, then reads the results
 * back from the state and from the packets' raw bytes. The panel fixture puts two officers in one
 * unit and provides names of three and five glyphs, so the tests can change target, morale or name
 * separately. Draws go into a fresh list, and the blocks of parity 0 are the ones inspected.
 */
#include "battle/flow/hud/target_panel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "battle/flow/hud/hud_test_fixture.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/name_tables.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/brains_membership.h"
#include "battle/units/units_battle_state.h"
#include "core/game_tables.h"
#include "ui/kit/text_renderer.h"

namespace hud_testing {
namespace {

// Corner c of a HUD quad packet (its primitive behind the state packet).
void Corner(const std::uint8_t* packet, int c, int* x, int* y) {
  // Position is a pair of 16-bit values at 40 + 24 * c in the primitive, which follows an 80 byte
  // state packet.
  std::int16_t v[2];
  std::memcpy(v, packet + 80 + 40 + 24 * c, 4);
  *x = v[0];
  *y = v[1];
}
// Measures the upper edge alone, so the slant does not enter into it.
int Width(const std::uint8_t* packet) {
  int x0, y0, x1, y1;
  Corner(packet, 0, &x0, &y0);
  Corner(packet, 1, &x1, &y1);
  return x1 - x0;
}
// A corner's colour lies 16 bytes before its position.
const std::uint8_t* Colour(const std::uint8_t* packet, int c) { return packet + 80 + 24 + 24 * c; }

class TargetPanelTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    // Names are picked by row, counted from 0: row 3 has three glyphs and row 5 has five.
    ASSERT_TRUE(LoadGameTablesFromText(reinterpret_cast<const char*>(
        u8"[officer_names]\nx\nx\nx\nＡＢＣ\nx\nＡＢＣＤＥ\n")));
    table_ = std::make_unique<unit_type_testing::TestUnitTypeTable>(unit_type_testing::PlainRows(kMinUnitTypeRows));
    InitNameTables();
    // The tests change the name through unitTypeRow and rely on row 5 giving name 5.
    ASSERT_EQ(GetUnitTypeNameId(5), 5);
    CacheNameGlyphs(3);
    CacheNameGlyphs(5);
    ResetUnitsBattleState();
    // Both officers below belong to this unit, so switching between them changes the brain but not
    // the unit.
    unit_.side = 1;
    unit_.group = 2;
    g_ArmyGroups[1][2].morale = 899;
    for (int i : {10, 11}) {
      SetBrainUnit(GetCharacterBrain(i), &unit_);
      CharacterRecord* c = GetCharacterRecord(i);
      c->selfIndex = static_cast<std::uint8_t>(i);
      c->unitTypeRow = 3;
      c->lifeMax = 200;
    }
    InitTargetPanel(0, 0);
    InitTargetPanel(1, 0);
  }
  void TearDown() override {
    ResetUnitsBattleState();
    table_.reset();
    LoadGameTablesFromText("");
    InitNameTables();
    // The names are cached again once the tables have changed, so the glyphs cached in SetUp do
    // not outlast this test.
    CacheNameGlyphs(3);
    CacheNameGlyphs(5);
    HudTest::TearDown();
  }
  void Life(int i, int life, int recent) {
    // Records hold sixteenths of a point: 100 becomes 1600.
    GetCharacterRecord(i)->life = static_cast<std::int16_t>(life * 16);
    GetCharacterRecord(i)->lifeBeforeChange = static_cast<std::int16_t>(recent * 16);
  }
  void Target(int i) { SetPlayerLastTarget(0, i < 0 ? nullptr : GetCharacterBrain(i)); }
  TargetPanelBlock& Block() { return *GetTargetPanelBlock(0, 0); }
  void Draw(int split = 0) {
    NewList();
    DrawTargetPanel(0, split);
  }
  std::unique_ptr<unit_type_testing::TestUnitTypeTable> table_;
  UnitRecord unit_{};
};

TEST_F(TargetPanelTest, TrailStartsAtEachTargetsOwnLossAndDrainsAPixelATick) {
  Life(10, 100, 150);
  Life(11, 70, 80);
  Target(10);
  UpdateTargetPanel(0);
  EXPECT_TRUE(GetTargetPanel(0).visible);
  // 150 - 100 = 50, less the one pixel drained in the same update.
  EXPECT_EQ(GetTargetPanel(0).damageTrail, 49);
  Life(10, 90, 150);
  UpdateTargetPanel(0);
  EXPECT_EQ(GetTargetPanel(0).damageTrail, 49 + 10 - 1) << "the same target adds its loss";
  Target(11);
  UpdateTargetPanel(0);
  // 80 - 70 = 10, less 1; the 58 left from the other officer is dropped.
  EXPECT_EQ(GetTargetPanel(0).damageTrail, 9) << "a new target starts at its own recent loss";
  UpdateTargetPanel(0);
  EXPECT_EQ(GetTargetPanel(0).damageTrail, 8);
  Draw();
  ASSERT_FALSE(AppendedPackets().empty());
  EXPECT_EQ(AppendedPackets().back().block, Block().header) << "after the portrait's upload";
  // Draw leaves the state alone, so the trail quad still spans life 70 plus trail 8.
  EXPECT_EQ(Width(Block().quads[7]), 70 + 8);
  EXPECT_EQ(Width(Block().quads[8]), 70);
  EXPECT_EQ(Width(Block().quads[6]), 200);
  int x, y;
  Corner(Block().quads[8], 0, &x, &y);
  EXPECT_EQ(x, 79);
  EXPECT_EQ(y, 23);
  Corner(Block().quads[8], 2, &x, &y);
  EXPECT_EQ(x, 70);
  GetCharacterBrain(11)->position[0] = 5001;  // beyond the player's reach: dropped
  UpdateTargetPanel(0);
  EXPECT_FALSE(GetTargetPanel(0).visible);
  EXPECT_EQ(GetPlayerLastTarget(0), nullptr);
  // Losing the target cleared the player's pointer, so moving the officer back is not enough and
  // it has to be set again.
  Target(11);
  GetCharacterBrain(11)->position[0] = 0;
  UpdateTargetPanel(0);
  EXPECT_TRUE(GetTargetPanel(0).visible);
  Target(-1);
  UpdateTargetPanel(0);
  EXPECT_FALSE(GetTargetPanel(0).visible);
  EXPECT_EQ(GetTargetPanel(0).lastBrain, nullptr);
  Draw();
  EXPECT_TRUE(AppendedPackets().empty());
}

// 387 quadwords: header, 9 gouraud quads of 208 bytes, 14 sprites, 6 + 5 glyph quads.
TEST_F(TargetPanelTest, TheBlockIsNineQuadsFourteenSpritesAndElevenGlyphs) {
  Life(10, 100, 100);
  Target(10);
  UpdateTargetPanel(0);
  Draw();
  const auto packets = AppendedPackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].block, Block().header);
  EXPECT_EQ(packets[0].quadwords, 387u);
  // In bytes: 16 + 9 * 208 + 14 * 144 + 11 * 208 = 6192, which is 387 * 16.
  ExpectPacketRuns(packets[0].block, packets[0].quadwords,
                   {{9, 208, kGouraudQuadPrim}, {14, 144, kSpritePrim}, {11, 208, kQuadPrim}});
}

TEST_F(TargetPanelTest, MoralePipsNamePlateAndCorpsLabel) {
  Life(10, 100, 100);
  Target(10);
  UpdateTargetPanel(0);
  EXPECT_EQ(GetTargetPanel(0).moraleLevel, 8);
  Draw();
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(Collapsed(Block().sprites[6 + i] + 80)) << i;
  EXPECT_EQ(SpriteRect(Block().sprites[7] + 80).y0, 38);
  EXPECT_EQ(SpriteRect(Block().sprites[6] + 80).x0, 197);
  const int plate3 = Width(Block().quads[4]);
  // 99 / 100 is 0, so pips drawn just before must now be collapsed in the same block.
  g_ArmyGroups[1][2].morale = 99;
  GetCharacterRecord(10)->unitTypeRow = 5;
  UpdateTargetPanel(0);
  Draw();
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(Collapsed(Block().sprites[6 + i] + 80)) << i;
  // Going from three glyphs to five widens the middle plate by 2 * 20.
  EXPECT_EQ(Width(Block().quads[4]) - plate3, 40) << "20 pixels a glyph";
  EXPECT_EQ(Width(Block().quads[4]), 103 + 100 - 63);

  const int gun = LookupGlyphIndex(0x8C52), dan = LookupGlyphIndex(0x9263);
  int cells[kTargetCorpsGlyphs];
  ComposeCorpsLabel(3, cells);
  EXPECT_EQ(cells[3], gun);
  EXPECT_EQ(cells[4], dan);
  EXPECT_EQ(cells[5], GetFallbackGlyphIndex());
  EXPECT_EQ(cells[0], GetNameGlyph(3, 0));
  // Five name glyphs leave one of the six cells, so the second kanji is cut.
  ComposeCorpsLabel(5, cells);
  EXPECT_EQ(cells[4], GetNameGlyph(5, 4));
  EXPECT_EQ(cells[5], gun) << "six cells at most";
}

TEST_F(TargetPanelTest, SplitScreenRowsAndPixelAnchoring) {
  // A screen of twice the size in each direction gives margins of 16, while the panel keeps its
  // pixel size; player 1 starts 896 / 2 = 448 lower.
  Screen(1280, 896);
  SetPlayerLastTarget(1, GetCharacterBrain(10));
  Life(10, 100, 100);
  InitTargetPanel(1, 1);
  UpdateTargetPanel(1);
  NewList();
  DrawTargetPanel(1, 1);
  TargetPanelBlock& b = *GetTargetPanelBlock(1, 0);
  int x, y;
  Corner(b.quads[8], 0, &x, &y);
  EXPECT_EQ(x, 35 + 16);
  EXPECT_EQ(y, 18 + 16 + 448);
  EXPECT_TRUE(Collapsed(b.sprites[5] + 80)) << "no portrait in split screen";
}

class BalanceGaugeTest : public HudTest {
 protected:
  void TearDown() override {
    ResetBattleSession();
    ResetPlayerBattleRecords();
    HudTest::TearDown();
  }
};

TEST_F(BalanceGaugeTest, SplitPointSidesAndRows) {
  GetPlayerBattleRecord(0).side = 0;
  GetPlayerBattleRecord(1).side = 1;
  // The last pass leaves split screen on, which the draws up to the final loop depend on.
  for (int split : {0, 1}) {
    InitBalanceGauge(0, split);
    InitBalanceGauge(1, split);
    EXPECT_EQ(GetBalanceGauge(1).side, split ? 1 : 0) << "player 1's side only in split screen";
  }
  SetSideArmyValue(0, 899);
  SetSideArmyValue(1, 1);
  UpdateBalanceGauge(0);
  UpdateBalanceGauge(1);
  EXPECT_LE(GetBalanceGauge(0).percentage, 100);
  NewList();
  DrawBalanceGauge(0);
  DrawBalanceGauge(1);
  const BalanceGaugeBlock& b0 = *GetBalanceGaugeBlock(0, 0);
  const BalanceGaugeBlock& b1 = *GetBalanceGaugeBlock(1, 0);
  const int left = 640 - 16 - 140;
  // Derived from the stored percentage, so the check covers the drawing and not how army values
  // become a percentage.
  const int expectedSplit = left + GetBalanceGauge(0).percentage * 128 / 100;
  int x, y;
  Corner(b0.quads[0], 0, &x, &y);
  EXPECT_EQ(x, left);
  EXPECT_EQ(y, 17);
  Corner(b0.quads[0], 1, &x, &y);
  EXPECT_EQ(x, expectedSplit);
  Corner(b1.quads[0], 0, &x, &y);
  EXPECT_EQ(y, 17 + 224);
  // Side 0's player: its own side (left) blue; side 1's player: the right half blue.
  EXPECT_EQ(Colour(b0.quads[0], 0)[2], 64);
  // Corner 1 of the right half is the bar's outer end, where side 1's player has the first blue
  // shade.
  EXPECT_EQ(Colour(b1.quads[1], 1)[2], 64);
  EXPECT_EQ(Colour(b1.quads[0], 0)[0], 80);
  EXPECT_EQ(SpriteRect(b0.sprites[1] + 80), (Rect{left, 12, left + 127, 27}));
  // 54 quadwords: header, the bar's two gouraud quads of 208 bytes, the frame's three sprites.
  const auto packets = AppendedPackets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].quadwords, 54u);
  ExpectPacketRuns(packets[0].block, packets[0].quadwords,
                   {{2, 208, kGouraudQuadPrim}, {3, 144, kSpritePrim}});

  // 100 puts the split point at the right end.
  for (int value : {899, 1}) {
    // Init sets the percentage back to 0, so a value of 100 must come from this pass's own update.
    InitBalanceGauge(0, 0);
    SetSideArmyValue(0, value);
    SetSideArmyValue(1, 0);
    UpdateBalanceGauge(0);
    EXPECT_EQ(GetBalanceGauge(0).percentage, 100) << value;
    NewList();
    DrawBalanceGauge(0);
    Corner(b0.quads[0], 1, &x, &y);
    EXPECT_EQ(x, left + 128);
    EXPECT_EQ(Width(b0.quads[1]), 0);
  }
}

}  // namespace
}  // namespace hud_testing
