/*
 * Checks which sounds and effects a character's frame sets off, by placing one character on a
 * chosen action and frame and reading back what came out. Tests first write action entries and
 * command rows, then call At, which runs PlayCharacterFrameEvents, then collect the result with
 * TakeSounds or TakeImpactPoints. Both collectors remove what they return, so a check sees just
 * the events since the previous one. Sound goes to a headless driver; tests that look at effects
 * create the heaps and effect pools themselves and free the pools at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/sound_emitters.h"
#include "audio/testing/headless_sound.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_events.h"
#include "battle/units/character_test_fixture.h"
#include "core/game_memory.h"
#include "core/game_tables.h"
#include "core/random_numbers.h"
#include "effects/catalogue/burst_emitters.h"
#include "effects/catalogue/ground_dust.h"
#include "effects/core/effect_pools.h"
#include "render/model_roster.h"
#include "render/posed_test_character.h"

namespace {

// Models 10 and 11 differ from the others in foot kind; 66 is the first model given the event
// class in SetUp.
constexpr int kFootKind1Model = 10, kNoFootModel = 11, kEventModel = 66;

using Sounds = std::vector<std::pair<int, int>>;  // bank, sound id

// Adds unit types, model kind rows and a silent sound driver to the shared character fixture, and
// starts with a visible soldier in a running stage.
class CharacterEvents : public CharacterFixture {
 protected:
  // The order matters: the base fixture comes first because c_ is used below, and the headless
  // driver exists before the battle sound state is set up on it.
  void SetUp() override {
    CharacterFixture::SetUp();
    units_ = std::make_unique<unit_type_testing::TestUnitTypeTable>(
        unit_type_testing::PlainRows(kRows));
    // Model kind rows: class 3, foot kind (byte 6) 1 for model 10 and 3 for model 11; the
    // event models class 5.
    std::string text = "[model_kind_rows]\n";
    // Fields are counted from 0, so the class is field 1 and the foot kind is field 6, the byte
    // that action 5 reads.
    for (int m = 0; m < kModelTypeCount; ++m) {
      const char* foot = m == kFootKind1Model ? "1" : m == kNoFootModel ? "3" : "0";
      text += std::string("0|") + (m >= 66 ? "5" : "3") + "|0|0|0|0|" + foot +
              "|0|2372|2372|2372|2372|2372|2372\n";
    }
    ASSERT_TRUE(LoadGameTablesFromText(text));
    // Follows the table load here and in TearDown, so the model tables match the rows just loaded.
    LoadModelFileTables();
    sound_ = std::make_unique<audio_testing::HeadlessSound>();
    InitBattleSoundState();  // the emitter lists of positioned sounds
    g_BattleFlags = BATTLE_STAGE_RUNNING;
    // With no view bits PlayCharacterFrameEvents returns at once, and every test would find
    // silence.
    c_->viewBits = 1;
    c_->unitTypeRow = kSoldierRow;
    c_->root.translation[0] = 100;
    c_->root.translation[1] = -50;
    c_->root.translation[2] = 200;
    c_->centre = {100, -80, 200, 1};
    // Throws away anything queued during set-up, so the first check starts from an empty queue.
    TakeSounds();
  }
  // Takes down the sound first, then the tables and unit types, and leaves the base fixture for
  // last, as it was set up first.
  void TearDown() override {
    sound_.reset();
    LoadGameTablesFromText("");
    LoadModelFileTables();
    units_.reset();
    CharacterFixture::TearDown();
  }

  // What was keyed on since the last call, positioned sounds included.
  Sounds TakeSounds() {
    // Must run before the queue is read, so that positioned sounds have their key-on packets in
    // it.
    UpdateSoundEmitters();
    Sounds out;
    for (const audio_testing::Packet& p : audio_testing::QueuedPackets())
      if (p[0] == kSoundCmdKeyOn) out.emplace_back(p[2], p[4]);
    // Without this the next call would report the same sounds again.
    g_SoundDriver.ClearCommands();
    return out;
  }
  // Action a started, then the events of frame f.
  void At(int a, float f) {
    // The action is started just when it differs from the current one, so repeated calls move the
    // frame within one motion. A test that needs a fresh start sets the action to -1 first. The
    // frame is written by hand afterwards, which lets a test jump to any moment.
    if (c_->action != a) SetCharacterMotion(0, a, kChar);
    c_->frame = f;
    PlayCharacterFrameEvents(kChar);
  }
  // The skeleton points of the dust puffs spawned since the last call, in spawn order (the
  // test sets point 8 at x 1000 and point 9 at x -1000); the puffs are taken away.
  static std::vector<int> TakeImpactPoints() {
    std::vector<int> points;
    // The walk goes on through h->next after a kill, so it relies on the killed record staying
    // linked until UpdateEffectObjects below.
    for (EffectRecordHeader* h = GetEffectListHead(1); h; h = h->next) {
      const auto* o = reinterpret_cast<const EffectObject*>(h);
      if (o->update != UpdateDustPuff || h->state == kEffectFinished) continue;
      // The side is told from the sign of x alone, which is why the test places the two points far
      // apart on either side of 0.
      points.push_back(o->centre.x > 0 ? 8 : 9);
      KillEffectRecord(h);
    }
    UpdateEffectObjects();
    return points;
  }
  // Id and frame are 16-bit little-endian fields; the high bytes are cleared, so values up to 255
  // can be set.
  void SetEntrySound(int a, int id, int frame) {
    std::uint8_t* e = Entry(a);
    e[10] = static_cast<std::uint8_t>(id);
    e[11] = 0;
    e[12] = static_cast<std::uint8_t>(frame);
    e[13] = 0;
  }

  std::unique_ptr<unit_type_testing::TestUnitTypeTable> units_;
  std::unique_ptr<audio_testing::HeadlessSound> sound_;
};

// Covers both player banks and both ends of the voiceless row range, then the random choice. Frame
// 4 is tried first to show that the voice waits for its exact frame.
TEST_F(CharacterEvents, ActionVoicesFixedRandomAndSilent) {
  SetEntry(150, 0, 0, 60);
  SetEntry(151, 0, 0, 60);
  SetRow(150, 0, 0, 0);
  Row(150)[22] = 3;  // fixed voice 3 at frame 5
  Row(150)[23] = 5;
  Row(151)[22] = 1;  // random: voice (1 + r) mod 3, 2 silent
  Row(151)[23] = 5;
  struct Case {
    int row, bank;  // -1: none
  } cases[] = {{kPlayer0Row, 10}, {kPlayer1Row, 15}, {290, -1}, {297, -1}};
  for (const Case& k : cases) {
    c_->unitTypeRow = k.row;
    At(150, 4);
    EXPECT_TRUE(TakeSounds().empty());
    At(150, 5);
    const Sounds s = TakeSounds();
    if (k.bank < 0) {
      EXPECT_TRUE(s.empty()) << k.row;
    } else {
      EXPECT_EQ(s, (Sounds{{k.bank, 3}})) << k.row;
    }
  }
  c_->unitTypeRow = kPlayer0Row;
  GameSrand(3);
  bool seen[3] = {};
  for (int n = 0; n < 60; ++n) {
    // 9 is no possible result, so a variant that was not written fails the range check below.
    c_->voiceVariant = 9;
    // The action is already running after the first round; putting the frame back to 5 sets the
    // voice off again each time.
    At(151, 5);
    const int v = c_->voiceVariant;
    ASSERT_LT(v, 3);
    seen[v] = true;
    const Sounds s = TakeSounds();
    if (v == 2)
      EXPECT_TRUE(s.empty());
    else
      EXPECT_EQ(s, (Sounds{{10, v}}));
  }
  for (bool s : seen) EXPECT_TRUE(s);
}

// Action 150 has the row flag and an entry sound, action 20 just an entry sound, so the two
// sources can be told apart by id and frame.
TEST_F(CharacterEvents, EntrySoundsAndTheFirstFrameSoundOfRowsWithFlag1) {
  SetEntry(150, 0, 0, 60);
  SetRow(150, 0x1, 0, 0);
  Row(150)[23] = 200;  // no voice
  SetEntrySound(150, 40, 3);
  SetEntry(20, 0, 0, 60);
  SetEntrySound(20, 41, 3);
  // Others on bank 3, the players on 2 and 13.
  for (auto [row, bank] : {std::pair{kSoldierRow, 3}, {kPlayer0Row, 2}, {kPlayer1Row, 13}}) {
    c_->unitTypeRow = row;
    At(150, 1);  // the first advanced frame at speed 1
    EXPECT_EQ(TakeSounds(), (Sounds{{bank, 21}})) << row;
    // 3.5 counts as frame 3, since the entry sound compares the whole part.
    At(150, 3.5f);
    EXPECT_EQ(TakeSounds(), (Sounds{{bank, 40}})) << row;
    // Its sounds are not taken here; the empty check after the next call covers both frames.
    At(150, 4);
    At(20, 1);  // a basic action: no sound 21
    EXPECT_TRUE(TakeSounds().empty()) << row;
    At(20, 3);
    EXPECT_EQ(TakeSounds(), (Sounds{{bank, 41}})) << row;
  }
}

// Player 0 uses bank 2 and player 1 bank 13, with a position or without one.
TEST_F(CharacterEvents, ValdoChargeSoundsOnThePlayersBanks) {
  const Vec4 at{0, 0, 0, 1};
  StartValdoChargeSound(0, &at);
  PlayValdoFullSound(1, &at);
  StartValdoChargeSound(1, nullptr);
  EXPECT_EQ(TakeSounds(), (Sounds{{2, 28}, {13, 29}, {13, 28}}));
}

// The first call proves that the set-up does make a sound. After that one condition at a time is
// broken and the earlier one restored, so each silence has a single cause.
TEST_F(CharacterEvents, NothingWithoutARunningStageAModelOrForEventModels) {
  SetEntry(20, 0, 0, 60);
  SetEntrySound(20, 41, 3);
  At(20, 3);
  ASSERT_EQ(TakeSounds().size(), 1u);
  g_BattleFlags = 0;
  At(20, 3);
  EXPECT_TRUE(TakeSounds().empty());
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  c_->viewBits = 0;
  At(20, 3);
  EXPECT_TRUE(TakeSounds().empty());
  c_->viewBits = 1;
  c_->modelId = kEventModel;
  At(20, 3);
  EXPECT_TRUE(TakeSounds().empty());
}

// Expected ids are the ground's offset plus the step: ground 2 has offset 6, so frame 1 gives 6
// and frame 21 gives 7. Engine rows ignore the ground.
TEST_F(CharacterEvents, StepSoundsByBankGroundAndEngine) {
  for (int a : {5, 7, 8, 9, 10, 14, 15, 168}) SetEntry(a, 0, 0, 60);
  struct Case {
    int row, action;
    float frame;
    int ground;
    Sounds sounds;
  } cases[] = {
      {kPlayer0Row, 7, 1, 2, {{4, 6}}},
      {kPlayer0Row, 8, 21, 2, {{4, 7}}},
      {kPlayer1Row, 9, 1, 6, {{14, 16}}},
      {kSoldierRow, 10, 21, 13, {{5, 15}}},
      {kSoldierRow, 7, 1, 14, {{5, 2}}},  // past the table: attribute 0's step
      {kSoldierRow, 7, 1, 4, {{5, 0}}},
      {295, 7, 1, 2, {{5, 35}}},
      {297, 8, 21, 2, {{5, 35}}},
      {291, 9, 1, 2, {{5, 34}}},
      {kSoldierRow, 7, 2, 2, {}},
      {kSoldierRow, 14, 1, 3, {{5, 9}}},  // step 1 on the first advanced frame
      {kSoldierRow, 168, 1, 0, {{5, 3}}},
      {kSoldierRow, 15, 2, 0, {}},
      {kSoldierRow, 5, 1, 1, {{5, 4}}},  // foot kind 0: frames 1 and 18
      {kSoldierRow, 5, 18, 1, {{5, 5}}},
      {kSoldierRow, 5, 21, 1, {}},
  };
  for (const Case& k : cases) {
    c_->unitTypeRow = k.row;
    c_->groundAttribute = k.ground;
    // Makes At start the action anew even when the previous case used the same one.
    c_->action = -1;
    At(k.action, k.frame);
    EXPECT_EQ(TakeSounds(), k.sounds) << k.row << " action " << k.action << " frame " << k.frame;
  }
}

TEST_F(CharacterEvents, ImpactsAtTheFeetPoints) {
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  AllocateEffectPools();
  posed_test_character::PosedCharacter body(kChar, 0);
  // The positions are written to both sets of world matrices, so the result does not depend on
  // which one is read.
  for (int parity : {0, 1}) {
    body.slot().worldBlocks[parity][8].m[3][0] = 1000;
    body.slot().worldBlocks[parity][9].m[3][0] = -1000;
  }
  c_->groundAttribute = 0;  // plain dust
  for (int a : {5, 14, 165}) SetEntry(a, 0, 0, 60);
  // Point 9 comes first because the right impact is spawned before the left.
  const std::vector<int> both = {9, 8};
  At(14, 1);
  EXPECT_EQ(TakeImpactPoints(), both);
  At(14, 2);
  EXPECT_TRUE(TakeImpactPoints().empty());
  // Running: one impact per step; foot kind 1 steps with the second foot at frame 21.
  c_->modelId = kFootKind1Model;
  c_->action = -1;
  At(5, 1);
  EXPECT_EQ(TakeImpactPoints(), std::vector<int>{9});
  At(5, 18);
  EXPECT_TRUE(TakeImpactPoints().empty());
  At(5, 21);
  EXPECT_EQ(TakeImpactPoints(), std::vector<int>{8});
  c_->modelId = kNoFootModel;
  At(5, 1);
  EXPECT_TRUE(TakeImpactPoints().empty());

  // Action 165: heavy impacts by chance only inside the 20 frames from the sound frame.
  SetEntrySound(165, 0, 10);
  // A fixed seed makes the count repeatable. Forty rounds over the 20 window frames should give
  // about 100 hits, well inside the limits checked below.
  GameSrand(11);
  int inside = 0;
  for (int round = 0; round < 40; ++round)
    for (int f = 0; f < 40; ++f) {
      At(165, static_cast<float>(f));
      const std::vector<int> points = TakeImpactPoints();
      if (points.empty()) continue;
      ASSERT_EQ(points, both) << f;
      ASSERT_TRUE(f >= 10 && f < 30) << f;
      ++inside;
    }
  // 800 chances of one in eight.
  EXPECT_GT(inside, 50);
  EXPECT_LT(inside, 160);
  FreeEffectPools();
}

// The quarter turn carries the offset of -64 from z to x: 100 - 64 = 36, with z left at 200, and y
// is -50 - 120 = -170. A missing or reversed rotation would show in x and z.
TEST_F(CharacterEvents, Action111EffectInFrontOfTheModel) {
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  AllocateEffectPools();
  SetEntry(111, 0, 0, 60);
  c_->root.rotation[1] = kPi / 2;
  At(111, 1);
  const auto* flash = reinterpret_cast<const EffectObject*>(GetEffectListHead(2));
  EXPECT_EQ(CountEffectRecords(2), 1u);
  if (flash) {
    EXPECT_EQ(flash->update, UpdateShardFlash);
    EXPECT_NEAR(flash->centre.x, 36, 0.5f);
    EXPECT_NEAR(flash->centre.y, -170, 0.5f);
    EXPECT_NEAR(flash->centre.z, 200, 0.5f);
  }
  EXPECT_TRUE(TakeSounds().empty());
  At(111, 2);
  EXPECT_EQ(CountEffectRecords(2), 1u) << "the first advanced frame only";
  FreeEffectPools();
}

}  // namespace
