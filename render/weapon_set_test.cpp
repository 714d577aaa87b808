/*
 * Checks weapon lookup, stage marking, attachment and drawing against made-up media files and
 * tables. The fixture installs the files and runs InitWeaponSet; tests that need models then queue
 * slots, finish the reads and instantiate, in that order. Slot, row and entry numbers are chosen
 * so that a wrong hand, weapon or row shows up as a different value.
 */
#include "render/weapon_set.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/draw/model_shaders.h"
#include "platform/testing/debug_output_capture.h"
#include "render/battle_model_test_fixture.h"
#include "render/draw_nodes.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"

namespace {

using battle_model_testing::BattleModelTest;
using battle_model_testing::Bytes;
using battle_model_testing::PlacedUnit;

constexpr std::uint32_t kFirstWeaponFile = 1000;  // weapon slot s reads file 1000 + s

// Weapon rows: appearance -> (second hand, first hand, hand kind); others none.
struct RowSpec {
  int appearance;
  std::uint8_t second, first, handKind;
};

// Both hand bytes start at 255 because a zero there would name weapon 0. A smaller count makes a
// short file, and each appearance given must then be below it.
Bytes WeaponRows(const std::vector<RowSpec>& rows, std::size_t count = kWeaponDataRows) {
  Bytes b(count * kWeaponRowBytes, 0);
  for (std::size_t r = 0; r < count; ++r)
    b[r * kWeaponRowBytes] = b[r * kWeaponRowBytes + 1] = kNoWeapon;
  for (const RowSpec& r : rows) {
    std::uint8_t* row = b.data() + static_cast<std::size_t>(r.appearance) * kWeaponRowBytes;
    row[0] = r.second;
    row[1] = r.first;
    row[3] = r.handKind;
  }
  return b;
}

// Range entry e's first byte is e's low byte, so a test can tell entries apart.
Bytes Ranges(std::size_t entries) {
  Bytes b(entries * kWeaponRangeBytes, 0);
  for (std::size_t e = 0; e < entries; ++e) b[e * kWeaponRangeBytes] = static_cast<std::uint8_t>(e);
  return b;
}

std::string WeaponFiles() {
  std::string text = "[weapon_model_files]\n";
  // One line per slot, in slot order, so slot 0 reads file 1000 and slot 204 reads file 1204.
  // QueuedSlots relies on this to turn a file number back into a slot.
  for (int s = 0; s < kWeaponSlotCount; ++s) text += std::to_string(kFirstWeaponFile + s) + "\n";
  return text;
}

// Gives each test two blank draw nodes, already hooked to the two hands of an empty attachment, so
// whatever is found in them later came from the code under test.
class Weapons : public BattleModelTest {
 protected:
  void SetUp() override {
    BattleModelTest::SetUp();
    for (auto& n : nodes_) n = {};
    attachment_ = {};
    attachment_.nodes[0] = &nodes_[0];
    attachment_.nodes[1] = &nodes_[1];
  }

  // Every weapon model file exists; the weapon files hold these rows.
  void Install(const Bytes& rows, const Bytes& ranges, std::string tables = "") {
    const Bytes model = model_test_files::WriteModelFile(model_test_files::SampleModel());
    for (int s = 0; s < kWeaponSlotCount; ++s) File(kFirstWeaponFile + s, model);
    File(kWeaponTextureFile, battle_model_testing::TextureGroup());
    File(kWeaponDataFile, rows);
    File(kWeaponRangeFile, ranges);
    // The tables and files are registered before the base Install, and InitWeaponSet runs last
    // because it reads them. Text passed in tables is appended after the weapon section.
    Tables(WeaponFiles() + tables);
    BattleModelTest::Install();
    InitWeaponSet();
  }

  // Slots whose model file is queued.
  static std::set<int> QueuedSlots() {
    std::set<int> out;
    for (std::uint32_t i = 0; i < g_MediaReadList.count; ++i)
      out.insert(static_cast<int>(g_MediaReadList.requests[i].fileIndex - kFirstWeaponFile));
    return out;
  }

  DrawNode nodes_[2];
  UnitWeaponAttachment attachment_;
};

TEST_F(Weapons, HandKindsChooseBonesAndRangeEntries) {
  struct Case {
    std::uint8_t kind;
    std::uint16_t bone0, bone1;
    int range0, range1;  // entry numbers; -1 none
  } cases[] = {{0, 32, 33, 20, 21},
               {1, 33, 33, 6, 7},
               {2, 32, 32, 20, 21},
               {3, 32, 33, 20, 6},
               {7, 32, 33, 20, 21}};
  std::vector<RowSpec> rows;
  for (int i = 0; i < 5; ++i) rows.push_back({i, 3, 10, cases[i].kind});
  // Two entries for each of the 205 weapons, so no lookup here fails for lack of data. The numbers
  // checked stay below 256 and fit the marker byte.
  Install(WeaponRows(rows), Ranges(kWeaponSlotCount * 2));
  for (int i = 0; i < 5; ++i) {
    const Case& c = cases[i];
    AttachUnitWeaponModels(i, &attachment_);
    EXPECT_EQ(attachment_.bones[0], c.bone0) << "kind " << int{c.kind};
    EXPECT_EQ(attachment_.bones[1], c.bone1) << "kind " << int{c.kind};
    ASSERT_NE(attachment_.ranges[0], nullptr);
    ASSERT_NE(attachment_.ranges[1], nullptr);
    EXPECT_EQ(attachment_.ranges[0][0], c.range0) << "kind " << int{c.kind};
    EXPECT_EQ(attachment_.ranges[1][0], c.range1) << "kind " << int{c.kind};
    // The weapon pointers follow the hand bytes and do not change with the kind; the kind affects
    // bones and range entries alone.
    EXPECT_EQ(attachment_.weapons[0], &g_WeaponSet[10]);
    EXPECT_EQ(attachment_.weapons[1], &g_WeaponSet[3]);
    EXPECT_EQ(attachment_.slotNumbers[0], 10);
    EXPECT_EQ(attachment_.slotNumbers[1], 3);
  }
  EXPECT_EQ(GetWeaponHandKind(1), 1);
  EXPECT_EQ(GetWeaponHandKind(4), 0) << "kinds above 3 act as 0";
  EXPECT_EQ(GetWeaponHandKind(-1), 0);
  EXPECT_EQ(GetWeaponHandKind(kWeaponDataRows), 0);
}

TEST_F(Weapons, MissingWeaponsAndShortFilesGiveNone) {
  // Rows 0 and 1 differ in kind, so the same missing second hand costs no range entry in one and
  // both in the other. Row 2 names slots past 204, and rows 3 and 4 name weapons with their own
  // texture columns.
  Install(WeaponRows({{0, kNoWeapon, 10, 0},
                      {1, kNoWeapon, 10, 1},
                      {2, 230, 210, 0},
                      {3, 3, 96, 0},
                      {4, 4, 95, 0},
                      {kSpecialAppearance, 7, 8, 0}}),
          Ranges(96 * 2 + 1));  // weapon 96's entries: only the first fits
  AttachUnitWeaponModels(0, &attachment_);
  EXPECT_EQ(attachment_.weapons[1], nullptr);
  EXPECT_NE(attachment_.ranges[1], nullptr) << "kind 0 ranges come from the first hand";
  AttachUnitWeaponModels(1, &attachment_);
  EXPECT_EQ(attachment_.weapons[1], nullptr);
  // Kind 1 takes both entries from the second-hand weapon, which is 255 here, although the first
  // hand holds weapon 10.
  EXPECT_EQ(attachment_.ranges[0], nullptr);
  EXPECT_EQ(attachment_.ranges[1], nullptr);
  // Slots past the set are neither weapons nor range entries.
  AttachUnitWeaponModels(2, &attachment_);
  EXPECT_EQ(attachment_.weapons[0], nullptr);
  EXPECT_EQ(attachment_.weapons[1], nullptr);
  EXPECT_EQ(attachment_.ranges[0], nullptr);
  EXPECT_NE(GetWeaponRangeEntry(3, 0), nullptr);
  // Weapon 96 needs entries 192 and 193, and the file holds 193 entries, numbered 0 to 192.
  EXPECT_EQ(GetWeaponRangeEntry(3, 1), nullptr) << "past the range file";

  // Weapon 96 draws from column 2 of the weapon texture group; 95 from column 1.
  QueueWeaponModelLoad(96);
  QueueWeaponModelLoad(95);
  // The buffers hold no model until the reads finish, so this must come before
  // InstantiateWeaponModels.
  ASSERT_EQ(battle_model_testing::FinishQueuedReads(), S_OK);
  InstantiateWeaponModels();
  ASSERT_NE(g_WeaponSet[96].instance, nullptr);
  EXPECT_NE(g_WeaponSet[96].modelFile.data, nullptr) << "the file stays loaded";
  EXPECT_EQ(g_WeaponSet[96].textureId, g_WeaponTextureId);
  AttachUnitWeaponModels(3, &attachment_);
  EXPECT_EQ(nodes_[0].instance, g_WeaponSet[96].instance);
  EXPECT_EQ(nodes_[0].textureColumn, 2);
  AttachUnitWeaponModels(4, &attachment_);
  EXPECT_EQ(nodes_[0].textureColumn, 1);
  // Weapon 4 was never queued and has no instance, but its column, 0, is still copied to the node.
  EXPECT_EQ(nodes_[1].textureColumn, 0);

  // Appearance 490 leaves the slot numbers as they were.
  AttachUnitWeaponModels(kSpecialAppearance, &attachment_);
  EXPECT_EQ(attachment_.weapons[0], &g_WeaponSet[8]);
  // 95 and 4 come from the previous attachment, row 4; this row's own weapons are 8 and 7.
  EXPECT_EQ(attachment_.slotNumbers[0], 95);
  EXPECT_EQ(attachment_.slotNumbers[1], 4);

  // A weapon data file of three rows: the rest are none.
  ShutdownWeaponSet();
  const Bytes three = WeaponRows({{2, 5, 6, 1}}, 3);
  // Three rows make 48 bytes, so row 2 just fits and row 3 starts at the end. With no range table,
  // row 2 has no entry although it names weapons.
  SetWeaponTables(three.data(), three.size(), nullptr, 0);
  EXPECT_NE(GetWeaponRow(2), nullptr);
  EXPECT_EQ(GetWeaponRow(3), nullptr);
  EXPECT_EQ(GetWeaponRangeEntry(2, 0), nullptr);
  AttachUnitWeaponModels(100, &attachment_);
  EXPECT_EQ(attachment_.weapons[0], nullptr);
  // An appearance without a row counts as 255 in each hand, and unlike 490 it does overwrite the
  // slot numbers.
  EXPECT_EQ(attachment_.slotNumbers[0], kNoWeapon);
}

TEST_F(Weapons, TheStageMarksEachPlacedUnitsWeaponsOnce) {
  std::vector<RowSpec> rows;
  int next = 0;
  std::map<int, int> slotOfRow;
  // Rows the stage should mark get their own first-hand slot; their second hand is 150.
  auto mark = [&](int row) {
    // Different units can lead to the same row, as when two leaders with soldier type 10 have the
    // same costume. The row must then keep its first slot, or the expected set would contain a
    // slot that no row names.
    if (slotOfRow.count(row)) return;
    slotOfRow[row] = next;
    rows.push_back({row, 150, static_cast<std::uint8_t>(next++), 0});
  };
  // The officer level and stage offset depend on the save data, so it is reset before they are
  // read, and again at the end for later tests.
  ResetSaveData();
  const int officerLevel = GetOfficerLevel(3);
  const int offset = GetStageLevelOffset();
  Install(Bytes{}, Bytes{});  // the tables come below, once the rows are known
  ShutdownWeaponSet();

  std::vector<UnitTypeRecord> units = Rows(60);
  units[1].officerNo = 3;   // a unique officer (class 0): the officer's level
  units[2].officerNo = 5;   // a leader of class 2: its level's costume
  units[2].baseLevel = 12;  // level 12 + the offset: costume 2
  units[3].officerNo = 49;  // officer 49: row 490
  units[10].modelId = 20;   // soldiers
  units[11].modelId = 21;
  // Leader, soldier type and class for each placement: two units on side 0, one on side 1. Soldier
  // type 10 appears on both sides, so the same weapon group is reached twice.
  Units(units, {{1, 10, 0}, {2, 11, 2}}, {{3, 10, 1}});
  const int level1 = GetPlacementLeaderLevel(0, 0);
  const int level2 = GetPlacementLeaderLevel(0, 1);
  const int level3 = GetPlacementLeaderLevel(1, 0);
  ASSERT_EQ(level2, 12 + offset);
  EXPECT_EQ(ComputeCostumeFromLevel(level2), 2);
  // The edges of the range: 9 and 10 above the offset both give costume 0, and 19 gives 9, the
  // highest.
  EXPECT_EQ(ComputeCostumeFromLevel(offset + 9), 0);
  EXPECT_EQ(ComputeCostumeFromLevel(offset + 10), 0);
  EXPECT_EQ(ComputeCostumeFromLevel(offset + 19), 9);
  mark(30 + officerLevel);
  mark(7 * 10 + ComputeCostumeFromLevel(level1));  // soldier type 10: weapon group 7
  // Officer 5 with costume 2 is row 5 * 10 + 2.
  mark(52);
  mark(8 * 10 + ComputeCostumeFromLevel(level2));  // soldier type 11: weapon group 8
  mark(kSpecialAppearance);
  mark(7 * 10 + ComputeCostumeFromLevel(level3));
  for (int g : {11, 12, 13, 14})  // model types 48, 51, 53, 44 (45 shares 14)
    for (int v : {0, 3, 6}) mark(g * 10 + v);
  // The marked rows hold slots 0 to unmarked - 1, so this is the first slot that must stay out of
  // the queue.
  const int unmarked = next;
  rows.push_back({79, 150, static_cast<std::uint8_t>(unmarked), 0});  // a row nobody uses
  const Bytes data = WeaponRows(rows);
  std::map<int, std::string> kinds = {{20, "7"},  {21, "8"},  {48, "11"}, {51, "12"},
                                      {53, "13"}, {44, "14"}, {45, "14"}};
  std::string kindText = "[model_kind_rows]\n";
  // The first column is the weapon group. Model types outside the map get group 0, whose rows hold
  // no weapons here, so following a wrong type would lose an expected slot.
  for (int m = 0; m < kModelTypeCount; ++m)
    kindText +=
        (kinds.count(m) ? kinds[m] : "0") + "|0|0|0|0|0|0|0|2372|2372|2372|2372|2372|2372\n";
  ASSERT_TRUE(LoadGameTablesFromText(WeaponFiles() + kindText));
  platform::testing::CaptureDebugOutput();
  LoadModelFileTables();
  // Install already filled the slot-to-file map, and it is not refreshed by itself, so it is read
  // again from the new text. The output of both loaders is captured and discarded.
  LoadWeaponModelFileTable();
  platform::testing::GetCapturedDebugOutput();
  SetWeaponTables(data.data(), data.size(), nullptr, 0);

  BuildStageWeaponSet();
  std::set<int> expected;
  for (int s = 0; s < unmarked; ++s) expected.insert(s);
  // 150 is the second hand of each marked row; the other four are queued in every stage by slot
  // number, without a row.
  expected.insert({150, 164, 202, 203, 204});
  EXPECT_EQ(QueuedSlots(), expected);
  // Slot 150 is named by every marked row, so equal counts show that repeated marks do not queue a
  // second read.
  EXPECT_EQ(g_MediaReadList.count, expected.size()) << "each weapon read once";
  ASSERT_EQ(battle_model_testing::FinishQueuedReads(), S_OK);
  InstantiateWeaponModels();
  EXPECT_NE(g_WeaponSet[164].instance, nullptr);
  // Without a model file the slot is passed over, so its instance stays null.
  EXPECT_EQ(g_WeaponSet[unmarked].instance, nullptr);
  FreeWeaponModels();
  EXPECT_EQ(g_WeaponSet[164].instance, nullptr);
  EXPECT_EQ(g_WeaponSet[164].modelFile.data, nullptr);
  ResetSaveData();
}

TEST_F(Weapons, ASingleWeaponDrawsMirroredWithTheWeaponStates) {
  Install(WeaponRows({}), Ranges(2));
  QueueWeaponModelLoad(202);
  ASSERT_EQ(battle_model_testing::FinishQueuedReads(), S_OK);
  InstantiateWeaponModels();
  Mat4 m{};
  // Fills the matrix with 1 to 16, so no two cells are equal and a swapped or unsigned row is
  // noticed: m[1][0] is 5 and must arrive as -5.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = static_cast<float>(r * 4 + c + 1);
  // These three states start with values other than the expected ones, so the checks pass only if
  // the draw sets them itself.
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ALPHAREF, 77);
  DrawWeaponModel(202, m, &nodes_[0]);
  EXPECT_EQ(nodes_[0].instance, g_WeaponSet[202].instance);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(nodes_[0].world.m[0][c], m.m[0][c]);
    EXPECT_EQ(nodes_[0].world.m[1][c], -m.m[1][c]);
    EXPECT_EQ(nodes_[0].world.m[2][c], -m.m[2][c]);
    EXPECT_EQ(nodes_[0].world.m[3][c], m.m[3][c]);
  }
  DWORD v = 0;
  for (auto [state, want] : {std::pair{D3DRS_ZENABLE, DWORD{TRUE}},
                             {D3DRS_ZWRITEENABLE, TRUE},
                             {D3DRS_LIGHTING, TRUE},
                             {D3DRS_ALPHATESTENABLE, TRUE},
                             {D3DRS_ALPHAREF, 0}}) {
    device->GetRenderState(state, &v);
    EXPECT_EQ(v, want) << "state " << state;
  }
  EXPECT_EQ(g_ModelTextureList.boundGroup, -1);
  EXPECT_EQ(GetBlendPreset(), 5);
  InvalidateShaderPresetCache(0xFFFFFFFFu);

  // The draw worked on a copy, so m still holds 1 to 16. Column 1 is multiplied by 3, turning
  // m[1][1] from 6 into 18, while m[3][3] stays 16.
  ScaleWeaponMatrixAxes(&m, 2, 3, 4);
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(m.m[r][0], 2.0f * static_cast<float>(r * 4 + 1));
    EXPECT_EQ(m.m[r][1], 3.0f * static_cast<float>(r * 4 + 2));
    EXPECT_EQ(m.m[r][2], 4.0f * static_cast<float>(r * 4 + 3));
    EXPECT_EQ(m.m[r][3], static_cast<float>(r * 4 + 4));
  }
}

}  // namespace
