/*
 * Checks the model roster from the choice of weapon types and model types to the release of what
 * was loaded. Each test sets up unit rows or file tables with a few small files, runs the roster's
 * steps in the order a stage needs them, and compares the global lists, slots and records. For
 * files that order is: fill the roster, queue the reads, finish them, then build instances or
 * resolve motions. The roster, slots, player settings and battle flags are globals, so a test that
 * changes them midway also changes what its later calls see.
 */
#include "render/model_roster.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/stage/stage_test_files.h"
#include "battle/units/player_control.h"
#include "core/app_view.h"
#include "core/game_address_space.h"
#include "render/battle_model_test_fixture.h"
#include "render/edit_officer_model.h"
#include "render/model_params.h"
#include "save/save_record.h"
#include "save/settings_files.h"

namespace {

using battle_model_testing::BattleModelTest;
using battle_model_testing::Bytes;
using battle_model_testing::EmptyMotion;
using battle_model_testing::Motion;
using battle_model_testing::MotionSet;
using battle_model_testing::PlacedUnit;
using battle_model_testing::PutAction;

// The number of kNoMediaFile as text, because the table rows are put together as strings.
constexpr const char* kNone = "2372";

// [model_kind_rows] with the given rows; the others all "none".
std::string KindRows(const std::map<int, std::string>& rows) {
  // A row has no key: its position gives the model type, so all 68 are written in order, the
  // unused ones too. Keys outside 0..67 are ignored.
  std::string text = "[model_kind_rows]\n";
  for (int m = 0; m < kModelTypeCount; ++m) {
    const auto it = rows.find(m);
    // A given row is copied as it stands and must hold all 14 fields: eight byte fields, then the
    // six file indexes in the order of ModelKindRow.
    text += it != rows.end() ? it->second
                             : std::string("0|0|0|0|0|0|0|0|2372|2372|2372|2372|2372|2372");
    text += "\n";
  }
  return text;
}

// [officer_model_files]: every field of a row "none" but those given (field index -> file).
std::string OfficerFiles(const std::map<int, std::map<int, int>>& rows) {
  std::string text = "[officer_model_files]\n";
  for (int w = 0; w < kWeaponTypeCount; ++w) {
    // 28 fields in the order of OfficerFileRow: 9 of the pairs, 18 of the costumes and the face
    // motions at index 27.
    for (int f = 0; f < 28; ++f) {
      const auto row = rows.find(w);
      // Without a row the iterator is only a placeholder; the condition below tests the row first,
      // so it is never compared or read.
      const auto field =
          row != rows.end() ? row->second.find(f) : std::map<int, int>::const_iterator{};
      text +=
          row != rows.end() && field != row->second.end() ? std::to_string(field->second) : kNone;
      text += f < 27 ? "|" : "\n";
    }
  }
  return text;
}

// Field of the costume part of an officer file row: costume c, k 0 texture, 1 split screen, 2
// parts.
constexpr int CostumeField(int c, int k) { return 9 + 3 * c + k; }
// Field of the pair part, which comes first in the row: k is 0 for the body model, 1 for the parts
// model, 2 for the pose data. Two costumes share a pair, so costume 2 uses pair 1, fields 3 to 5.
constexpr int PairField(int pair, int k) { return 3 * pair + k; }

using Roster = BattleModelTest;

// The stage offers more weapon types than the 35 entries hold. Player 1's own type must come
// first, then the soldiers' type, then the officers in placement order until the list is full.
TEST_F(Roster, AStageOfFortyWeaponTypesKeepsTheFirstThirtyFivePlayersFirst) {
  std::vector<UnitTypeRecord> rows = Rows(60);
  for (int r = 0; r < 40; ++r) {
    rows[r].weapon = static_cast<std::uint8_t>(r);
    rows[r].modelId = static_cast<std::uint8_t>(r % 5);
  }
  rows[50].weapon = 45;  // the soldiers
  rows[50].modelId = 10;
  rows[56].weapon = 60;  // player 1's own row (N - 4)
  std::vector<PlacedUnit> side0, side1;
  // The third field is 0 for row 0 alone; that officer is the one whose weapon type 0 is absent
  // from the expected list.
  for (int r = 0; r < 20; ++r) side0.push_back({r, 50, r == 0 ? 0 : 1});
  for (int r = 20; r < 40; ++r) side1.push_back({r, 50});
  Units(rows, side0, side1);
  g_ActivePlayerMask = 1;

  BuildStageModelRoster();
  // The unique officer of slot 0 adds its model type only; the soldiers' weapon comes next.
  std::vector<std::uint8_t> expected = {60, 45};
  // Two entries and the types 1 to 33 make exactly 35, so the officers with types 34 to 39 find no
  // room.
  for (int w = 1; w <= 33; ++w) expected.push_back(static_cast<std::uint8_t>(w));
  EXPECT_EQ(OfficerRoster(), expected);
  // The forty officers share five model types, so after repeats are dropped only those five and
  // the soldiers' type 10 remain, in order of first use.
  const std::vector<std::uint8_t> types(GetModelTypeRoster(), GetModelTypeRoster() + 6);
  EXPECT_EQ(types, (std::vector<std::uint8_t>{0, 10, 1, 2, 3, 4}));
  EXPECT_EQ(GetModelTypeRoster()[6], kModelTypeRosterEnd);

  // A full list drops new entries; one already there is not added twice; 'D' is never one.
  EXPECT_EQ(AddOfficerModelToRoster(70), 0);
  // The list has to be emptied first: while it is full every add returns 0, and the refusal of a
  // repeat could not be told from a lack of room.
  ClearModelRosters();
  EXPECT_EQ(AddOfficerModelToRoster(7), 1);
  EXPECT_EQ(AddOfficerModelToRoster(7), 0);
  EXPECT_EQ(AddModelTypeToRoster(kModelTypeRosterEnd), 0);
  EXPECT_EQ(GetModelTypeRoster()[0], kModelTypeRosterEnd);
}

// A player's entry takes the player's costume, and a weapon type a player also has gets a second
// entry for the other officers. For type 12 that entry takes costume 4 when the player wears 0,
// and costume 0 when the player wears 3.
TEST_F(Roster, APlayersWeaponTypeLoadsInTheOtherCostumeForItsNonPlayerOfficer) {
  std::vector<UnitTypeRecord> rows = Rows(60);
  rows[1].weapon = 12;  // an officer with player 1's weapon type
  rows[2].weapon = 30;
  rows[3].weapon = 50;  // above 43: always costume 0
  rows[56].weapon = 12;
  rows[57].weapon = 50;
  Units(rows, {{1, 2}, {3, 2}}, {});
  g_ActivePlayerMask = 3;
  // The costume set for player 1 and the costumes expected for the five entries. The value 9 lies
  // outside 0..5 and has to give the same result as 0.
  struct Case {
    int costume;
    std::vector<int> costumes;  // of entries 0..4
  };
  // Entries: player 1 (12), player 2 (50), 12 again, 30, 50 again.
  for (const Case& c :
       std::vector<Case>{{0, {0, 5, 4, 0, 0}}, {3, {3, 5, 0, 0, 0}}, {9, {0, 5, 4, 0, 0}}}) {
    SetPlayerSlot(0, GetPlayerSlotOfficer(0), c.costume);
    SetPlayerSlot(1, GetPlayerSlotOfficer(1), 5);
    // The roster is built again for each case and must come out with the same five entries, which
    // shows that a build starts over and does not add to the last list.
    BuildStageModelRoster();
    ASSERT_EQ(OfficerRoster(), (std::vector<std::uint8_t>{12, 50, 12, 30, 50}));
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(GetOfficerRosterCostume(i), c.costumes[i])
          << "costume " << c.costume << " entry " << i;
  }
  // The answer is the player whose weapon type it is; type 30 is in the roster but belongs to an
  // officer, hence 2.
  EXPECT_EQ(FindPlayerSlotOfOfficerModel(12), 0);
  EXPECT_EQ(FindPlayerSlotOfOfficerModel(50), 1);
  EXPECT_EQ(FindPlayerSlotOfOfficerModel(30), 2);
}

// Follows weapon type 10 in costume 2, with all its files, and weapon type 64, with a body model
// only, through loading, building, release and a second load for split screen.
TEST_F(Roster, OfficerModelsLoadThroughTheQueuedReadsAndBuildTheirInstances) {
  const Bytes model = model_test_files::WriteModelFile(model_test_files::SampleModel());
  File(100, model);
  File(101, model);
  File(102, Bytes(48, 7));  // pose data
  File(103, battle_model_testing::TextureGroup());
  // The group is 1152 bytes, so this one becomes 1168; the byte count in the slot then tells which
  // of the two files was read.
  Bytes low = battle_model_testing::TextureGroup();
  low.resize(low.size() + 16);  // told apart by its size
  File(104, low);
  File(105, battle_model_testing::TextureGroup());
  File(106, Motion(3));  // face motions
  File(110, model);
  // Costume 2 selects pair 1 (files 100 to 102) and its own three textures (103 to 105). Weapon
  // type 64 loads in costume 0 and so needs pair 0.
  Tables(OfficerFiles({{10,
                        {{PairField(1, 0), 100},
                         {PairField(1, 1), 101},
                         {PairField(1, 2), 102},
                         {CostumeField(2, 0), 103},
                         {CostumeField(2, 1), 104},
                         {CostumeField(2, 2), 105},
                         {27, 106}}},
                       {64, {{PairField(0, 0), 110}}}}));
  Install();
  GraphicsSettings settings{};
  settings.textureFilter = 1;
  AppView view{};
  // The view holds a pointer to the settings, so the later change to filter 2 takes effect without
  // publishing the view again. Both locals must outlive the loads.
  view.graphicsSettings = &settings;
  view.running = [] { return true; };
  PublishAppView(&view);
  // The list must reach past index 152, the highest one used below.
  std::vector<ModelParamRecord> params(200);
  g_ModelParams = params.data();
  g_ModelParamCount = 200;
  // The stage's engine node list 1 (a keyed block of one record) serves weapon type 64.
  stage_testing::CollisionSpec stage;
  stage.blocks = {{1, {0}}};
  stage_testing::BoundCollision nodes(stage);
  ASSERT_TRUE(nodes.bound());

  // Without DXT5 the indexed images keep their mip chains, which shows the mip flag.
  state->Config().Refuse(D3DFMT_DXT5, 0, D3DRTYPE_TEXTURE);
  // A menu texture before the first stage stays across the stage.
  const Bytes menu = battle_model_testing::TextureGroup();
  // A null file returns 0 without taking an entry, so the real texture after it is also entry 0.
  // Only the count of 1 checked below tells the two answers apart.
  EXPECT_EQ(RegisterModelTexture(nullptr, 0), 0);
  model_test_files::HeapFile menuCopy(menu);
  EXPECT_EQ(RegisterModelTexture(menuCopy.data(), menu.size()), 0);
  // Sets the mark at one entry; the release further down must bring the list back to this count,
  // not to zero.
  MarkModelTextureBase();
  ASSERT_EQ(g_ModelTextureList.entriesUsed, 1);
  EXPECT_GT(g_ModelTextureList.entries[0].frames[0]->GetLevelCount(), 1u) << "mip at setting 1";

  g_ActivePlayerMask = 1;
  SetPlayerSlot(0, GetPlayerSlotOfficer(0), 2);
  // The array is a temporary that is gone after this statement. A null second list adds no model
  // types.
  MergeModelRosterLists(std::array<std::uint8_t, 3>{10, 64, 'G'}.data(), nullptr);
  LoadRosterOfficerModels();
  OfficerModelSlot& slot = g_OfficerModelSlots[0];
  OfficerModelSlot& parts = g_OfficerPartsSlots[0];
  // The size and the waiting state are already set while the read is still queued. The contents
  // may be looked at only after the reads are finished, except for the pose data.
  EXPECT_EQ(slot.textureBlock.bytes, 128u + 1024u) << "the full-screen texture";
  EXPECT_EQ(slot.state[1], 1);
  ASSERT_NE(slot.poseData.data, nullptr) << "read at once";
  EXPECT_EQ(slot.poseData.data[0], 7);
  ASSERT_EQ(battle_model_testing::FinishQueuedReads(), S_OK);
  EXPECT_GT(BattleMotionBytes(slot.faceMotions.data + 4), 0u) << "face motions registered";

  // Building needs the finished files. It takes the model file out of the slot, clears the waiting
  // state and registers the textures: the menu holds entry 0, so the body gets 1 and the parts get
  // 2.
  BuildRosterModelInstances();
  EXPECT_NE(slot.instance, nullptr);
  EXPECT_EQ(slot.modelFile.data, nullptr);
  EXPECT_EQ(slot.state[1], 0);
  EXPECT_EQ(slot.textureId, 1);
  EXPECT_EQ(slot.modelParams, &params[31]);  // 3 × 10 + 2 / 2
  EXPECT_EQ(slot.objectData, nullptr);
  EXPECT_NE(parts.instance, nullptr);
  EXPECT_EQ(parts.textureId, 2);
  OfficerModelSlot& engine = g_OfficerModelSlots[1];
  EXPECT_NE(engine.instance, nullptr);
  // The 0 is the answer for a null file, although entry 0 is also the menu's texture. No entry was
  // taken, so the list ends at three.
  EXPECT_EQ(engine.textureId, 0) << "no texture file";
  EXPECT_EQ(engine.modelParams, &params[152]);  // 64 + 88
  EXPECT_EQ(engine.objectData, nodes.Section(8));
  EXPECT_EQ(g_OfficerPartsSlots[1].textureId, 0);
  EXPECT_EQ(g_ModelTextureList.entriesUsed, 3);

  // Taken before the release, so that the same address can be looked up once the slot has let go
  // of the block.
  const std::uint8_t* face = slot.faceMotions.data;
  FreeStageModels();
  EXPECT_EQ(g_ModelTextureList.entriesUsed, 1) << "back to the base mark";
  EXPECT_EQ(slot.instance, nullptr);
  EXPECT_EQ(BattleMotionBytes(face + 4), 0u) << "forgotten before it was freed";

  // Split screen reads the low-detail texture; without mip at another filter setting.
  settings.textureFilter = 2;
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  // No list is merged again: the roster itself outlasts FreeStageModels, which gave up only the
  // loaded models.
  LoadRosterOfficerModels();
  ASSERT_EQ(battle_model_testing::FinishQueuedReads(), S_OK);
  EXPECT_EQ(slot.textureBlock.bytes, low.size());
  BuildRosterModelInstances();
  // The same texture now has a single level, where filter 1 gave the menu texture a mip chain.
  EXPECT_EQ(g_ModelTextureList.entries[slot.textureId].frames[0]->GetLevelCount(), 1u);
}

// Motion sets whose frame counts serve as tags: the hundreds name the set (1 normal, 2 first
// attack, 3 second attack, 4 player, 5 common) and the rest is the motion's number. A tag read
// through a resolved address thus shows which motion was chosen.
class MotionTables : public BattleModelTest {
 protected:
  static constexpr std::uint32_t kNormal = 200, kFirstAttack = 201, kActions = 202, kSecond = 203,
                                 kPlayer = 204, kCommon = 210, kOwnActions = 205, kNoMotions = 211;

  void SetUp() override {
    BattleModelTest::SetUp();
    // Normal set: 0, 1, 2, an empty motion 3, a motion 4 that is not a channel clip, and a
    // well-formed clip 5 without channels.
    Bytes bad = Motion(0);
    // Changes the first word from 81, the channel clip's word, to 80.
    bad[0] = 80;
    File(kNormal,
         MotionSet({Motion(100), Motion(101), Motion(102), Bytes{}, bad, EmptyMotion(105)}));
    File(kFirstAttack, MotionSet({Motion(200), Motion(201), EmptyMotion(202)}));
    File(kSecond, MotionSet({Motion(300), Motion(301)}));
    File(kPlayer, MotionSet({Motion(400), Motion(401)}));
    File(kCommon, MotionSet({Motion(500), Motion(501), EmptyMotion(502)}));
    File(kNoMotions, MotionSet({}));
    Bytes actions;
    // After the buffer come the entry, the fall-back flag, the motion number and the set: 0 for
    // normal or first attack, 1 second attack, 2 common, 4 player. In set 0 the numbers 130 and
    // 131 mean motions 1 and 2 of the first attack set, that is the number less 129.
    PutAction(actions, 0, 0, 2, 0);
    PutAction(actions, 1, 0, 130, 0);   // first attack set, motion 1
    PutAction(actions, 2, 1, 3, 0);     // empty motion with the fall-back flag
    PutAction(actions, 3, 0, 1, 2);     // common motions
    PutAction(actions, 4, 0, 1, 1);     // second attack set
    PutAction(actions, 5, 0, 1, 4);     // player set, missing for this type
    PutAction(actions, 6, 0, 9, 0);     // past the set's count
    PutAction(actions, 7, 0, 4, 0);     // not a channel clip
    PutAction(actions, 8, 0, 5, 0);     // no channels
    PutAction(actions, 9, 1, 5, 0);     // no channels, with the fall-back flag
    PutAction(actions, 10, 0, 131, 0);  // no channels in the first attack set
    PutAction(actions, 11, 0, 2, 2);    // no channels in the common motions
    File(kActions, actions);
    Bytes own;
    PutAction(own, 0, 0, 1, 4);
    PutAction(own, 1, 0, 1, 1);  // a second attack set without motions
    File(kOwnActions, own);
    const std::string n = std::to_string(kNormal), f = std::to_string(kFirstAttack),
                      a = std::to_string(kActions), s = std::to_string(kSecond),
                      p = std::to_string(kPlayer);
    // Exactly 97 rows of 32 bytes, 3104 in all, the size a command table must have to be accepted.
    File(206, Bytes(kCommandTableBytes, 1));
    File(207, Bytes(kCommandTableBytes - 1, 1));  // a row short
    // Types 0 and 1 name the same normal and first attack files with owner 0, so type 1 borrows
    // both sets from type 0. Type 44 has class 3 and keeps its own normal set in spite of the 0 in
    // its owner field. Type 65 supplies the common motions.
    Tables(KindRows(
        {{0, "0|0|0|0|0|0|0|0|" + n + "|" + f + "|2372|206|2372|" + p},
         {1, "0|1|0|0|0|0|0|0|" + n + "|" + f + "|" + a + "|207|" + s + "|" + p},
         {44, "0|3|0|0|0|0|0|0|" + n + "|2372|" + std::to_string(kOwnActions) + "|2372|" +
                  std::to_string(kNoMotions) + "|" + p},
         {65, "0|4|0|0|0|0|0|0|" + std::to_string(kCommon) + "|2372|2372|2372|2372|2372"}}));
    Install();
    // Loads the common motions of type 65 into g_GenericModelType, so the tables and files must be
    // installed before it.
    InitBattleModelSystem();
  }
  void TearDown() override {
    // The reverse of SetUp: the model system gives back its motions before the base fixture is
    // taken down.
    ShutdownBattleModelSystem();
    BattleModelTest::TearDown();
  }

  // The motion whose frame count is `tag`, by the address an entry holds.
  static std::uint32_t TagAt(const ModelTypeRecord* r, int entry) {
    // An action entry is 16 bytes with a 32-bit address at offset 4. The address points 4 bytes
    // into the motion, at its battle data, and the frame count is 4 bytes further on, so 8 bytes
    // must be readable there. An address of 0 gives tag 0.
    std::uint32_t address;
    std::memcpy(&address, r->actionTable.data + 16 * entry + 4, 4);
    if (address == 0) return 0;
    const auto* motion = static_cast<const std::uint8_t*>(GameAddressToPointer(address, 8));
    std::uint32_t frames;
    std::memcpy(&frames, motion + 4, 4);
    return frames;
  }
};

TEST_F(MotionTables, ActionTablesResolveIntoTheMotionsOfTheirSets) {
  EXPECT_EQ(g_GenericModelType.ownerKeyA, 65);
  ASSERT_NE(g_GenericModelType.normalSet.data, nullptr);
  MergeModelRosterLists(nullptr, std::array<std::uint8_t, 4>{0, 1, 44, 'D'}.data());
  // Type 1 is the first player's and 68 stands for no second player, so type 1 gets a player set
  // and type 0 does not, although both rows name one.
  LoadRosterModelTypeFiles(1, kModelTypeRosterEnd);
  ASSERT_EQ(battle_model_testing::FinishQueuedReads(), S_OK);
  ModelTypeRecord* owner = GetModelTypeRecord(0);
  ModelTypeRecord* borrower = GetModelTypeRecord(1);
  ModelTypeRecord* own = GetModelTypeRecord(44);
  ASSERT_TRUE(owner && borrower && own);
  EXPECT_EQ(GetModelTypeRecord(2), nullptr);
  // Until the motions are resolved a borrower has only the end mark as its key and an empty set;
  // the owner's pointer is filled in by the resolve step.
  EXPECT_EQ(borrower->ownerKeyA, kModelTypeRosterEnd);
  EXPECT_EQ(borrower->normalSet.data, nullptr);
  EXPECT_EQ(borrower->actionCount, 256);
  EXPECT_EQ(owner->commandTable.bytes, kCommandTableBytes);
  EXPECT_EQ(borrower->commandTable.data, nullptr) << "a short command table is refused";
  // Player sets for 44, 45, 63 and the players' types only.
  EXPECT_EQ(owner->playerSet.data, nullptr);
  EXPECT_NE(borrower->playerSet.data, nullptr);
  EXPECT_NE(own->playerSet.data, nullptr);
  EXPECT_EQ(own->ownerKeyA, 44);
  EXPECT_EQ(own->ownerKeyB, kModelTypeRosterEnd);

  // Without its player set an entry of that set falls back to the normal set's motion 0.
  ForgetBattleMotionBlock(borrower->playerSet.data);
  // Freed only after its motions were forgotten, or the register would keep addresses into freed
  // memory. The record is then cleared so that neither the resolve nor the later release meets the
  // block again.
  FreeGameMemory(borrower->playerSet.data);
  borrower->playerSet = {};
  // Needs every owner's set loaded, since type 1 has no normal or first attack motions of its own.
  // It writes the motion addresses into the action table in place.
  ResolveRosterModelTypeMotions();
  EXPECT_EQ(borrower->normalSet.data, owner->normalSet.data);
  EXPECT_EQ(borrower->firstAttackSet.data, owner->firstAttackSet.data);
  // A motion missing, malformed or without channels gives way to its set's first motion.
  const std::uint32_t expected[12] = {102, 201, 100, 501, 301, 100, 100, 100, 100, 100, 200, 500};
  // For example, entry 1 holds 130 and gives motion 1 of the first attack set, tag 201. Entry 10
  // holds 131, whose motion 2 has no channels, so it gives that set's motion 0, tag 200, and not
  // the normal set's.
  for (int e = 0; e < 12; ++e) EXPECT_EQ(TagAt(borrower, e), expected[e]) << "entry " << e;
  EXPECT_EQ(TagAt(own, 0), 401) << "own player set";
  EXPECT_EQ(TagAt(own, 1), 100) << "a set without motions counts as missing";

  // A borrowed set survives its borrower's release.
  FreeModelTypeRecord(borrower);
  // The owner's set must still be registered and its bytes intact, since other records may use it.
  // Byte 32 is the start of a motion, the clip word 81.
  EXPECT_GT(BattleMotionBytes(owner->normalSet.data + 20), 0u);
  EXPECT_EQ(owner->normalSet.data[32], 81);
}

TEST_F(MotionTables, AMotionThatDoesNotFitOrHasNoChannelsGivesWayToTheSetsFirst) {
  auto set = [](const Bytes& b) {
    // The 16 spare bytes are not counted in the size handed over, so the checks have to go by that
    // size and not by the block.
    auto* data = static_cast<std::uint8_t*>(AllocGameMemory(16, b.size() + 16));
    std::memcpy(data, b.data(), b.size());
    return LoadedFile{data, static_cast<std::uint32_t>(b.size())};
  };
  Bytes good = MotionSet({Motion(7), Motion(8)});
  Bytes longCount = good;
  longCount[0] = 200;  // header past the file
  Bytes longMotion = good;
  longMotion[8] = 0xF0;  // motion 1 runs past the file
  // Three bytes cannot hold even the 32-bit count.
  Bytes short3 = Bytes(good.begin(), good.begin() + 3);
  // A set, the motion asked for and the tag expected. A bad motion gives way to motion 0, but a
  // motion 0 without channels is returned as it is, because nothing is left to fall back on. With
  // an unusable header there is no first motion either, and the result is null.
  struct Case {
    const char* what;
    Bytes bytes;
    std::uint32_t n;
    std::uint32_t tag;  // 0: null
  } cases[] = {{"good", good, 1, 8},
               {"past the count", good, 2, 7},
               {"no channels", MotionSet({Motion(7), EmptyMotion(8)}), 1, 7},
               {"a first motion without channels", MotionSet({EmptyMotion(7), Motion(8)}), 0, 7},
               {"header past the file", longCount, 0, 0},
               {"motion past the file", longMotion, 1, 7},
               {"shorter than the count", short3, 0, 0}};
  for (const Case& c : cases) {
    LoadedFile f = set(c.bytes);
    const std::uint8_t* m = GetMotionSetMotion(f, c.n);
    if (c.tag == 0) {
      EXPECT_EQ(m, nullptr) << c.what;
    } else {
      // Ends the test on null, before the frame count is read through the pointer.
      ASSERT_NE(m, nullptr) << c.what;
      std::uint32_t frames;
      std::memcpy(&frames, m + 4, 4);
      EXPECT_EQ(frames, c.tag) << c.what;
    }
    FreeGameMemory(f.data);
  }
}

// The search goes by weapon type over the roster. Its start depends on the battle flags, a miss
// gives slot 1 with its parts, and mount characters are answered from the vehicle models.
TEST_F(Roster, UnitModelSourcesFollowTheRosterAndTheMounts) {
  MergeModelRosterLists(std::array<std::uint8_t, 5>{5, 7, 9, 11, 'G'}.data(), nullptr);
  // Any non-null address will do: it marks entry 2 as having parts and is never used as an
  // instance. It has to be taken out again before anything could release it.
  ModelInstance* fake = reinterpret_cast<ModelInstance*>(&g_OfficerPartsSlots[2]);
  g_OfficerPartsSlots[2].instance = fake;
  // Makes character 0 the first player's, so character 3 below counts as a non-player.
  g_PlayerControls[0].character = 0;
  auto source = [](int character, int weapon) {
    GetCharacterRecord(character)->weaponType = static_cast<std::uint8_t>(weapon);
    OfficerModelSlot* slot = nullptr;
    OfficerModelSlot* parts = nullptr;
    GetUnitModelSource(character, &slot, &parts);
    return std::pair{slot, parts};
  };
  // A matching entry whose parts slot has no instance yields null for the parts.
  EXPECT_EQ(source(0, 5),
            std::pair(&g_OfficerModelSlots[0], static_cast<OfficerModelSlot*>(nullptr)));
  EXPECT_EQ(source(3, 5).first, &g_OfficerModelSlots[0]);
  EXPECT_EQ(source(3, 9), std::pair(&g_OfficerModelSlots[2], &g_OfficerPartsSlots[2]));
  // Type 30 is not in the roster. The fallback hands out the parts slot even without an instance,
  // which is how it differs from a match on entry 1.
  EXPECT_EQ(source(3, 30), std::pair(&g_OfficerModelSlots[1], &g_OfficerPartsSlots[1]));
  // While the stage runs non-players search past the players' entries.
  const auto fallback = std::pair(&g_OfficerModelSlots[1], &g_OfficerPartsSlots[1]);
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  EXPECT_EQ(source(3, 5), fallback);
  EXPECT_EQ(source(0, 5).first, &g_OfficerModelSlots[0]);
  // Entry 1 is the first one searched with a single player. The null parts show a real match and
  // not the fallback, which has the same body slot.
  EXPECT_EQ(source(3, 7),
            std::pair(&g_OfficerModelSlots[1], static_cast<OfficerModelSlot*>(nullptr)));
  // Split screen counts two player entries, so the search starts at entry 2: type 7 in entry 1 is
  // no longer found, type 9 in entry 2 still is.
  g_BattleFlags = BATTLE_STAGE_RUNNING | BATTLE_SPLIT_SCREEN;
  EXPECT_EQ(source(3, 7), fallback);
  EXPECT_EQ(source(3, 9), std::pair(&g_OfficerModelSlots[2], &g_OfficerPartsSlots[2]));
  g_OfficerPartsSlots[2].instance = nullptr;
  // A shorter roster over the old one: the entries past its end are not searched.
  ClearModelRosters();
  AddOfficerModelToRoster(5);
  EXPECT_EQ(source(3, 9), fallback);
  InitCharacterTable();

  InitVehicles();
  // A vehicle kind, its mount kind and the body and parts models expected for it.
  struct Mount {
    int kind, mountKind;
    OfficerModelSlot* slot;
    OfficerModelSlot* parts;
  } mounts[] = {{2, 0, &g_VehicleModelRecords.models[0], nullptr},
                {5, 0, &g_VehicleModelRecords.models[1], &g_VehicleModelRecords.models[4]},
                {14, 1, &g_VehicleModelRecords.models[2], &g_VehicleModelRecords.models[11]}};
  for (const Mount& m : mounts) {
    // Vehicle slot 3 belongs to character kFirstMountCharacter + 3; its kind decides the models,
    // whatever the weapon type.
    GetVehicleSlot(3)->kind = static_cast<std::uint16_t>(m.kind);
    ASSERT_EQ(GetVehicleMountKind(3), m.mountKind);
    EXPECT_EQ(source(kFirstMountCharacter + 3, 0), std::pair(m.slot, m.parts)) << "kind " << m.kind;
  }
  InitCharacterTable();
}

TEST_F(Roster, EditOfficerModelsAreMadeOnlyForPlayersOfWeaponTypes42And43) {
  std::vector<UnitTypeRecord> rows = Rows(60);
  rows[20].weapon = 43;
  rows[21].weapon = 20;
  Units(rows, {}, {});
  ResetSaveData();
  // Both codes are above 2 and must be read as 0 when the model is made.
  GetEditOfficer(1)->parts[0] = 9;
  GetEditOfficer(1)->parts[3] = 4;
  g_ActivePlayerMask = 3;
  // The active row gives the weapon type: row 20 has 43 and gets a model, row 21 has 20 and gets
  // none.
  GetPlayerBattleRecord(0).activeRow = 20;
  GetPlayerBattleRecord(1).activeRow = 21;
  SetPlayerSlot(0, 43, GetPlayerSlotCostume(0));
  // A model left over from earlier; loading must clear the mark, since player 2's weapon type asks
  // for none.
  g_PlayerEditOfficerModels[1].inUse = 1;
  LoadPlayerEditOfficerModels();
  BuildPlayerEditOfficerModels();
  // Player 0 plays the female edit officer of slot 1; codes past 2 read as 0.
  const EditOfficerModel& made = g_PlayerEditOfficerModels[0];
  EXPECT_EQ(made.inUse, 1);
  EXPECT_EQ(made.bodyType, 1);
  EXPECT_EQ(made.partCodes[0], 0);
  EXPECT_EQ(made.partCodes[3], 0);
  EXPECT_EQ(g_PlayerEditOfficerModels[1].inUse, 0);
  ReleasePlayerEditOfficerModels();
  EXPECT_EQ(made.inUse, 0);
  // The edit officers belong to the global save data, so the changed codes are taken out again.
  ResetSaveData();
}

}  // namespace

namespace {

TEST_F(Roster, PlayersBodyguardModelsJoinTheRosterOutsideVersusAndChallenge) {
  std::vector<UnitTypeRecord> rows = Rows(60);
  rows[58].weapon = 33;  // player 1's bodyguard row (N - 2)
  rows[58].modelId = 44;
  rows[1].weapon = 20;
  // Side 0 of seven slots: the bodyguard's is slot 4 (count − 3).
  Units(rows, {{1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2}}, {});
  Tables(OfficerFiles({}) + KindRows({}));
  Install();
  g_ActivePlayerMask = 1;
  // Mode 4 comes last because the checks after the loop use the roster it leaves behind; modes 6
  // and 7 must leave the list with type 20 alone.
  for (int mode : {6, 7, 4}) {
    SetBattleModeKind(mode);
    ClearModelRosters();
    AddOfficerModelToRoster(20);
    AddPlayerGuardModelsToRoster();
    if (mode != 4) {
      EXPECT_EQ(OfficerRoster(), std::vector<std::uint8_t>{20}) << "mode " << mode;
      EXPECT_EQ(GetModelTypeRoster()[0], kModelTypeRosterEnd);
    }
  }
  EXPECT_EQ(OfficerRoster(), (std::vector<std::uint8_t>{20, 33}));
  EXPECT_EQ(GetModelTypeRoster()[0], 44);
  // No load of the roster's model types is called here, so adding the bodyguard must itself have
  // made the record. Its count is 256 although its row names no action table.
  ASSERT_NE(GetModelTypeRecord(44), nullptr);
  EXPECT_EQ(GetModelTypeRecord(44)->actionCount, 256);
  EXPECT_EQ(GetModelTypeRecord(44)->modelType, 44);
  // Without a placed bodyguard nothing is added.
  ClearPlacementEntry(0, 4);
  // The mode is still 4, so the removed placement alone keeps the roster empty.
  ClearModelRosters();
  AddPlayerGuardModelsToRoster();
  EXPECT_TRUE(OfficerRoster().empty());
}

}  // namespace
