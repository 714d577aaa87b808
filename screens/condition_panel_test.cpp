// The battle-condition panel over a small placement whose leaders' names come from the game
// tables: the texts and their labels, the pointer resolution, and the lines drawn from them.
#include "screens/condition_panel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "battle/flow/events/scenario_program.h"
#include "battle/state/army_groups.h"
#include "battle/state/name_tables.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/units/units_battle_state.h"
#include "core/app_view.h"
#include "core/draw/packet_blocks.h"
#include "core/draw/packet_lists.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/game_tables.h"
#include "core/stand_in_calls.h"
#include "ui/kit/ui_messages.h"

namespace {

class ConditionPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    // Rows 10.. name side 0's leaders, 20.. side 1's.
    std::string names = "[officer_names]\n";
    for (int i = 0; i < 30; ++i) names += i >= 10 ? "N" + std::to_string(i) + "\n" : "x\n";
    names += "[army_names]\nArmyA\nArmyB\n";
    ASSERT_TRUE(LoadGameTablesFromText(names + Listed(0xFF)));
    table_ = std::make_unique<unit_type_testing::TestUnitTypeTable>(unit_type_testing::PlainRows(60));
    InitNameTables();
    ResetUnitsBattleState();
    ClearStandIns();
    savedMask_ = g_ActivePlayerMask;
    for (int i = 0; i < 8; ++i) s0.Add(i == 0 ? -1 : 0, 10 + i);
    for (int i = 0; i < 8; ++i) s1.Add(i == 0 ? -1 : 0, 20 + i);
    ASSERT_TRUE(section.Install(s0, s1));
  }
  void TearDown() override {
    SetObjectiveText(0, 0);
    SetObjectiveText(1, 0);
    FreeConditionPanel();
    GetConditionPanelState() = {};
    ClearStandIns();
    ResetUnitsBattleState();
    g_ActivePlayerMask = savedMask_;
    table_.reset();
    LoadGameTablesFromText("");
    InitNameTables();
  }
  // The first n slots of side lead with commanders (class 1), the others with captains.
  static void Commanders(int side, int n) {
    for (int slot = 0; slot < 8; ++slot)
      SetPlacementLeaderClassIfOfficer(side, slot, slot < n ? 1 : 2);
  }
  // Every stage's listed officer slots, both sides: byte (low nibble scanned, high nibble most).
  static std::string Listed(int byte) {
    std::string t = "[listed_officer_slots]\n";
    for (int stage = 0; stage < 97; ++stage)
      t += std::to_string(byte) + " | " + std::to_string(byte) + "\n";
    return t;
  }
  static void Kinds(int victory, int defeat) {
    SetObjectiveText(0, victory);
    SetObjectiveText(1, defeat);
  }
  static bool Names(const std::string& text, const std::string& name) { return text.find(name) != std::string::npos; }
  // Unit `unit` of `side` in group `group`, on the field or not.
  static void Group(int side, int unit, int group, bool present) {
    SetUnitGroup(GetUnitRecord(side, unit), group);
    g_ArmyGroups[side][group].flags = present ? (kGroupInUse | kGroupOnField) : kGroupInUse;
  }

  std::unique_ptr<unit_type_testing::TestUnitTypeTable> table_;
  placement_testing::Side s0, s1;
  placement_testing::Section section;
  std::uint32_t savedMask_ = 1;
};

TEST_F(ConditionPanelTest, TransportStageNamesOneOfficerButLabelsThreeEntries) {
  Commanders(0, 1);
  Kinds(26, 0);
  InitConditionPanel();
  const ConditionPanelState& s = GetConditionPanelState();
  EXPECT_EQ(s.state, kConditionPanelIdle);
  EXPECT_TRUE(Names(s.texts[0], "\x1b" "C3N10\x1bR")) << s.texts[0];
  EXPECT_FALSE(Names(s.texts[0], g_UiMessages[324])) << "places 18 and 19 stay out of the text";
  EXPECT_EQ(s.names[0].count, 1);
  EXPECT_EQ(s.names[0].ids[0], 10);
  ASSERT_EQ(s.places.count, 2);
  EXPECT_EQ(s.places.ids[0], 18);
  EXPECT_EQ(s.places.ids[1], 19);
  EXPECT_EQ(GetConditionPlace(18).cellX, 10);
  EXPECT_EQ(GetConditionPlace(19).cellZ, 7);
}

TEST_F(ConditionPanelTest, OnlyTheStagesListedSlotsAreSearchedForCommanders) {
  Commanders(0, 5);
  SetPlacementLeaderClassIfOfficer(0, 1, 2);  // a captain between commanders
  Kinds(20, 0);
  std::string names = "[officer_names]\n";
  for (int i = 0; i < 30; ++i) names += i >= 10 ? "N" + std::to_string(i) + "\n" : "x\n";
  ASSERT_TRUE(LoadGameTablesFromText(names + Listed(0x34)));  // 4 slots scanned, 3 named at most
  InitNameTables();
  InitConditionPanel();
  const ConditionPanelState& s = GetConditionPanelState();
  ASSERT_EQ(s.names[0].count, 3);
  EXPECT_EQ(s.names[0].units[1], 2) << "the captain is passed over";
  EXPECT_EQ(s.names[0].units[2], 3);
  EXPECT_FALSE(Names(s.texts[0], "N11"));
  EXPECT_FALSE(Names(s.texts[0], "N14")) << "beyond the scanned slots";
  ASSERT_TRUE(LoadGameTablesFromText(names + Listed(0x14)));  // 4 scanned, 1 named
  InitNameTables();
  InitConditionPanel();
  EXPECT_EQ(GetConditionPanelState().names[0].count, 1);
}

TEST_F(ConditionPanelTest, TheDefeatTextNamingTheSameOfficerAddsNoLabel) {
  Commanders(0, 1);
  Commanders(1, 2);
  Kinds(0, 20);  // defeat side 1's commanders; side 0's commander is routed
  InitConditionPanel();
  const ConditionPanelState& s = GetConditionPanelState();
  EXPECT_TRUE(Names(s.texts[0], "\x1b" "C1N20\x1bR")) << s.texts[0];
  EXPECT_TRUE(Names(s.texts[0], "\x1b" "C1N21\x1bR"));
  EXPECT_TRUE(Names(s.texts[1], "\x1b" "C3N10\x1bR"));
  EXPECT_EQ(s.names[1].count, 2);
  EXPECT_EQ(s.names[0].count, 1);

  Kinds(20, 20);
  InitConditionPanel();
  EXPECT_EQ(GetConditionPanelState().names[0].count, 1) << "listed once";
}

TEST_F(ConditionPanelTest, MoreThanFourNamesLabelTheFirstFourAndTheTextNamesAll) {
  Commanders(0, 6);
  Kinds(20, 0);
  InitConditionPanel();
  const ConditionPanelState& s = GetConditionPanelState();
  for (const char* n : {"N10", "N11", "N12", "N13", "N14", "N15"}) EXPECT_TRUE(Names(s.texts[0], n)) << n;
  ASSERT_EQ(s.names[0].count, 4);
  EXPECT_EQ(s.names[0].ids[3], 13);
  EXPECT_EQ(s.names[0].units[3], 3);
}

TEST_F(ConditionPanelTest, PiecesArmiesPlacesAndOddKinds) {
  Commanders(0, 1);
  Kinds(21, 25);  // A(0), F(0); P(13), P(14)
  InitConditionPanel();
  const ConditionPanelState& s = GetConditionPanelState();
  EXPECT_TRUE(Names(s.texts[0], "\x1b" "C3ArmyA\x1bR")) << s.texts[0];
  EXPECT_TRUE(Names(s.texts[1], std::string("\x1b" "C4") + g_UiMessages[319] + "\x1bR")) << s.texts[1];
  EXPECT_EQ(s.places.count, 2);
  // A kind beyond 33 takes its message as plain text; past the table it is empty.
  Kinds(40, 250);
  InitConditionPanel();
  EXPECT_EQ(GetConditionPanelState().texts[0], g_UiMessages[368]);
  EXPECT_EQ(GetConditionPanelState().texts[1], "");
  Kinds(kUiMessageCount - 328, 8);  // the first number past the table
  InitConditionPanel();
  EXPECT_EQ(GetConditionPanelState().texts[0], "");
  EXPECT_EQ(GetConditionPanelState().texts[1], g_UiMessages[336]);
}

TEST_F(ConditionPanelTest, OverlongNamesStopOnACharacterBoundary) {
  // A Shift-JIS name of 40 characters (80 bytes).
  std::string names = "[officer_names]\n";
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += reinterpret_cast<const char*>(u8"Ａ");
  for (int i = 0; i < 30; ++i) names += i >= 10 ? wide + "\n" : "x\n";
  ASSERT_TRUE(LoadGameTablesFromText(names + Listed(0xFF)));
  InitNameTables();
  Commanders(0, 3);
  Kinds(27, 0);  // A(0), A(1), P(12)
  Commanders(1, 2);
  InitConditionPanel();
  const std::string& text = GetConditionPanelState().texts[0];
  EXPECT_LE(text.size(), kConditionTextMax);
  // The first piece: the colour escape and 30 of the 40 characters, 63 bytes; the message goes on.
  EXPECT_EQ(text.compare(0, 3, "\x1b" "C3"), 0);
  EXPECT_EQ(text.compare(63, 2, "の"), 0) << text;
  EXPECT_GT(text.size(), kConditionPieceMax);
  // Walk it: no lead byte is left without its trail.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
      ASSERT_LT(i + 1, text.size()) << "a lone lead byte at the end";
      ++i;
    }
  }
  // The texts were cut, the labels were not.
  EXPECT_EQ(GetConditionPanelState().names[0].count, 3);
  EXPECT_EQ(GetConditionPanelState().names[1].count, 2);
}

TEST_F(ConditionPanelTest, PointersPreferThePlayersMarkerThenThePresentGroup) {
  Commanders(0, 3);
  Kinds(20, 0);
  g_ActivePlayerMask = 1;
  GetPlayerBattleRecord(0).side = 0;
  GetPlayerBattleRecord(0).unitIndex = 1;
  Group(0, 0, 4, true);
  Group(0, 1, 5, true);
  Group(0, 2, 6, false);
  InitConditionPanel();
  const ConditionPanelState& s = GetConditionPanelState();
  EXPECT_EQ(s.markerGroups[0][0], 0);
  EXPECT_EQ(s.markerIndexes[0][0], 4);
  EXPECT_EQ(s.markerGroups[0][1], 2) << "the player's unit points at his marker";
  EXPECT_EQ(s.markerIndexes[0][1], 0);
  EXPECT_EQ(s.markerGroups[0][2], kConditionNoMarker) << "absent group";
  EXPECT_EQ(s.names[0].count, 3) << "the label stays";
  EXPECT_EQ(s.markerGroups[0][3], kConditionNoMarker);
  EXPECT_EQ(s.markerGroups[1][0], kConditionNoMarker);
}

TEST_F(ConditionPanelTest, LinesWithoutAMarkerVanish) {
  Commanders(0, 1);
  Kinds(20, 0);
  Group(0, 0, 6, false);
  InitConditionPanel();
  ASSERT_NE(GetConditionLineQuad(0, 0), nullptr);
  GetConditionPanelState().state = kConditionPanelShown;
  UpdateConditionPointers();
  const std::uint8_t* q = GetConditionLineQuad(static_cast<int>(CurrentAppView().frameParity & 1), 0);
  // Far corners back on the near ones, every alpha 0.
  EXPECT_EQ(std::memcmp(q + 80 + 24 + 48 + 16, q + 80 + 24 + 16, 8), 0);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(q[80 + 24 + 24 * c + 3], 0) << c;
  // Side 0's line is tinted blue.
  EXPECT_EQ(q[80 + 24 + 2], 0x80);
}

// The block of the current parity is appended whole, 2232 quadwords behind a header that
// announces 2231, whatever its texts hold: its packets and what they leave of it read cleanly
// to the end, and a rebuild with shorter texts leaves none of the earlier glyphs behind (only
// the two row labels and the texts' glyphs are sprites).
TEST_F(ConditionPanelTest, TheWholeBlockIsAppendedBehindItsFixedHeader) {
  ASSERT_TRUE(InitPacketBuffers());
  auto appended = [] {
    ResetPacketBuffer();
    GetConditionPanelState().state = kConditionPanelShown;
    UpdateConditionPointers();
    const PacketList* list = CurrentPacketList();
    EXPECT_EQ(list->cursor - list->start, 16u) << "one ref packet";
    std::uint32_t tag[2];
    std::memcpy(tag, GameAddressToPointer(list->start, 8), 8);
    EXPECT_EQ(tag[0], 0x30000000u | 2232u);
    return GameAddressToPointer(tag[1], kConditionBlockBytes);
  };
  auto sprites = [](const void* block) {
    const BlockReading r = ReadPacketBlock(block, kConditionBlockBytes);
    EXPECT_EQ(r.fault, nullptr) << r.fault << " at " << r.faultOffset;
    EXPECT_EQ(r.announced, 2231u);
    std::uint32_t n = 0;
    for (const BlockPacket& p : r.packets) n += (p.prim & 7) == 6 ? p.nloop : 0;
    return n;
  };
  Commanders(0, 4);
  Kinds(20, 1);
  InitConditionPanel();
  const void* block = appended();
  ASSERT_NE(block, nullptr);
  EXPECT_GT(sprites(block), 2u + 12u);  // four three-glyph labels beside the texts

  Commanders(0, 0);
  Kinds(8, 8);  // the fixed text of five characters, twice
  InitConditionPanel();
  ASSERT_EQ(GetConditionPanelState().names[0].count, 0);
  block = appended();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(sprites(block), 2u + 5u + 5u);
}

}  // namespace
