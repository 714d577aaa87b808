#include "battle/flow/runner/synthetic_stage_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "battle/flow/hud/battle_end_banner.h"
#include "battle/flow/runner/battle_stage.h"
#include "battle/stage/stage_files.h"
#include "battle/state/attack_record.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/hit_shapes.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_actions.h"
#include "battle/units/character_motion.h"
#include "battle/units/player_control.h"
#include "core/angles.h"
#include "core/draw/gs_textures.h"
#include "core/draw/texture_test_fixture.h"
#include "core/game_address_space.h"
#include "core/input_devices.h"
#include "core/random_numbers.h"
#include "render/battle_motion.h"
#include "render/unit_model_pool.h"

namespace synthetic_stage {
namespace {

using scenario_testing::Act;
using scenario_testing::Entry;
using scenario_testing::Leaf;

// Before the stage runs (condition 31) the scenario sets a one-minute limit (action 42).
const std::vector<Entry> kOneMinute = {{1, {Leaf(31)}, {Act(42, {1})}}};

// What one run showed.
struct RunSeen {
  int result = -1;
  int elapsed = -1;
  std::uint32_t endFlags = 0;
  int deployed[2] = {0, 0};  // the most units deployed per side at once
  int mounted = 0;           // the most fighters on mounts at once
  bool stageLoadedInLoop = false;
  bool stageLoadedAfter = true;
  std::uint64_t mainFreeBefore = 0, mainFreeAfter = 0;
  ULONG deviceRefsBefore = 0, deviceRefsAfter = 0;
};
RunSeen* g_run;

class SyntheticStageTest : public SyntheticStageFixture {
 protected:
  ULONG DeviceRefs() {
    device_->AddRef();
    return device_->Release();
  }
  RunSeen RunOnce() {
    RunSeen run;
    g_run = &run;
    run.mainFreeBefore = CountPoolFreeBytes(&GetMainHeap()->pool);
    run.deviceRefsBefore = DeviceRefs();
    // As each change of mode does: two runs then draw the same numbers whatever ran before.
    GameSrand(1);
    SeedRandom(1);
    BeginBattle();
    g_BattleRunnerCalls.updateBattleTickTimer = [] {
      if (g_timer.calls++ == 0) g_run->stageLoadedInLoop = g_StageHeader != nullptr;
      for (int side = 0; side < 2; ++side) {
        int deployed = 0;
        for (int i = 0; i < kUnitsPerSide; ++i)
          if (IsUnitDeployed(GetUnitRecord(side, i))) ++deployed;
        g_run->deployed[side] = std::max(g_run->deployed[side], deployed);
      }
      int mounted = 0;
      for (int i = 0; i < kFighterCount; ++i)
        if (const CharacterRecord* c = GetCharacterRecord(i)) mounted += c->mountLink != kNoMount;
      g_run->mounted = std::max(g_run->mounted, mounted);
      if (g_timer.handedOut >= g_timer.quitAfter) g_BattleFlags |= BATTLE_QUIT;
      g_timer.handedOut += g_timer.ticksPerCall;
      return g_timer.ticksPerCall;
    };
    PublishAppView(&view_);
    run.result = RunBattle();
    run.elapsed = GetBattleElapsedFrames();
    run.endFlags = GetBattleEndFlags();
    run.stageLoadedAfter = g_StageHeader != nullptr;
    run.mainFreeAfter = CountPoolFreeBytes(&GetMainHeap()->pool);
    run.deviceRefsAfter = DeviceRefs();
    g_run = nullptr;
    return run;
  }
  // The pad tests' battle: 160 ticks from the same numbers every run.
  void StartPadBattle() {
    g_timer.quitAfter = 160;
    GameSrand(1);
    SeedRandom(1);
    BeginBattle();
  }
  void RunPadBattle() {
    PublishAppView(&view_);
    RunBattle();
    g_StickAxes[0] = 0;
    g_InputHeld = g_InputPressed = 0;
  }
};

TEST_F(SyntheticStageTest, TicksAdvanceTheClockUntilAQuit) {
  WriteMedia(kOneMinute);
  g_timer.quitAfter = 30;
  const RunSeen run = RunOnce();
  EXPECT_EQ(GetBattleTimeLimit(), 3600) << "the scenario's start entry ran";
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.elapsed, 30);
  EXPECT_EQ(run.endFlags, 0u);
  EXPECT_TRUE(run.stageLoadedInLoop);
  EXPECT_GT(run.deployed[0], 0);
  EXPECT_GT(run.deployed[1], 0);
  EXPECT_FALSE(run.stageLoadedAfter);
}

TEST_F(SyntheticStageTest, TheTimeLimitEndsTheBattleWithItsFlag) {
  WriteMedia(kOneMinute);
  g_timer.ticksPerCall = 600;
  g_timer.quitAfter = 60000;
  const RunSeen run = RunOnce();
  EXPECT_EQ(run.result, 0) << "ended by its end sequence, not by the quit";
  EXPECT_EQ(run.elapsed, 3600);
  EXPECT_TRUE(IsTimeLimitEnd()) << "end flags 0x" << std::hex << run.endFlags;
  EXPECT_LT(g_timer.handedOut, g_timer.quitAfter);
}

// The result pictures the game tables name come with the stage, show on the banner at the
// battle's end and go with the stage.
TEST_F(SyntheticStageTest, TheEndBannerShowsTheResultPicturesTheTablesName) {
  WriteMedia(kOneMinute);
  constexpr std::uint32_t kPictures = 3000;
  WriteMediaFile(kPictures, texture_testing::MakePack(
                                std::vector<Bytes>(8, texture_testing::Png(256, 64, 0xFF808080u))));
  std::ofstream(folder_.path() + "/game_tables.txt", std::ios::app)
      << "[battle_end_banner_pictures]\n"
      << kPictures << " | 0\n";
  InitMediaFileSizes();
  ASSERT_TRUE(InitGameTables());
  static std::uint64_t shown;
  shown = 0;
  // Ten seconds' ticks a frame for the first 50 seconds, then one: the banner gets its frames.
  g_BattleRunnerCalls.updateBattleTickTimer = [] {
    if (GetBattleEndBannerState() >= kBannerOpening) shown = GetBattleEndBannerTexture(3);
    if (g_timer.handedOut >= 60000) g_BattleFlags |= BATTLE_QUIT;
    const int ticks = g_timer.handedOut < 3000 ? 600 : 1;
    g_timer.handedOut += ticks;
    return ticks;
  };
  PublishAppView(&view_);
  BeginBattle();
  EXPECT_EQ(RunBattle(), 0) << "ended by its end sequence";
  EXPECT_TRUE(IsTimeLimitEnd());
  EXPECT_EQ(shown,
            SetTex0ClutBase(MakeTextureWord(kBattleEndBannerTextureId, kTex0HighAlphaBit), 3))
      << "kind 1's picture";
  EXPECT_EQ(GetBattleEndBannerTexture(3), 0u) << "released with the stage";
}

TEST_F(SyntheticStageTest, ReleaseLeavesNothingLoadedAndASecondRunStartsClean) {
  WriteMedia(kOneMinute);
  g_timer.quitAfter = 30;
  const RunSeen first = RunOnce();
  g_timer = FakeTimer{};
  g_timer.quitAfter = 30;
  const RunSeen second = RunOnce();
  for (const RunSeen* run : {&first, &second}) {
    EXPECT_FALSE(run->stageLoadedAfter);
    EXPECT_EQ(run->deviceRefsAfter, run->deviceRefsBefore) << "device objects left";
  }
  // The first release may also free what an earlier battle of the program left; from then on
  // a run gives back all it takes.
  EXPECT_EQ(second.mainFreeBefore, first.mainFreeAfter);
  EXPECT_EQ(second.mainFreeAfter, second.mainFreeBefore) << "main heap not given back";
  EXPECT_EQ(second.result, first.result);
  EXPECT_EQ(second.elapsed, first.elapsed);
  EXPECT_EQ(second.deployed[0], first.deployed[0]);
  EXPECT_EQ(second.deployed[1], first.deployed[1]);
}

TEST_F(SyntheticStageTest, TheMediaHoldTheShapesUnitsAndMountedLeaders) {
  struct Case {
    StageShape shape;
    int mounted[2];
  };
  for (const Case& k : {Case{{}, {0, 0}}, Case{{8, 2, 3}, {1, 2}}, Case{{255, 255, 40}, {0, 40}},
                        Case{{10, 1, 11}, {10, 1}}}) {
    WriteMedia(kOneMinute, k.shape);
    ASSERT_TRUE(LoadScenarioFile(kStage));
    ASSERT_TRUE(InitPlacement());
    const int units[2] = {k.shape.side0Units, k.shape.side1Units};
    for (int side = 0; side < 2; ++side) {
      EXPECT_EQ(GetPlacementUnitCount(side), units[side]) << side;
      int mounted = 0;
      for (int i = 0; i < units[side]; ++i) mounted += GetPlacementKind(side, i) == 4;
      EXPECT_EQ(mounted, k.mounted[side]) << side << " of " << k.shape.mounts;
    }
    EXPECT_EQ(GetScenarioEntryCount(), 1);
    ResetPlacement();
    FreeScenarioFile();
    FreeUnitTypeTable();
  }
}

TEST_F(SyntheticStageTest, TheMediaWriterRefusesShapesThatDoNotFitAndStopsAtARefusedFile) {
  int files = 0;
  const MediaFileSink count = [&files](std::uint32_t, const Bytes&) { return ++files > 0; };
  for (const StageShape& bad :
       {StageShape{256, 2, 0}, StageShape{8, -1, 0}, StageShape{1, 1, 3}, StageShape{8, 2, -1},
        StageShape{6, 2, 0, kStage, false, true}, StageShape{8, 0, 0, kStage, false, true}}) {
    EXPECT_FALSE(WriteStageMedia(count, kOneMinute, bad)) << bad.side0Units << " " << bad.mounts;
    EXPECT_EQ(files, 0) << "nothing written for a refused shape";
  }
  EXPECT_TRUE(WriteStageMedia(count, kOneMinute));
  const int all = files;
  EXPECT_EQ(all, 6 + static_cast<int>(kFighterMediaFiles));
  files = 0;
  const MediaFileSink refuseThird = [&files](std::uint32_t, const Bytes&) { return ++files < 3; };
  EXPECT_FALSE(WriteStageMedia(refuseThird, kOneMinute));
  EXPECT_EQ(files, 3);
}

// What a battle showed of the commander ahead of player 1's officer.
struct CommanderSeen {
  int ticks = 0;  // ticks with both on the field
  float playerStart[2] = {}, playerYaw = 0;
  float post[2] = {}, moved = 0;  // where he first stood, and the farthest from there
  float yaw = 0;
  int type = -1, weapon = -1;
  int guards = 0, guardsOfSidesFirstType = 0;
};
CommanderSeen* g_commander;

// A commanderAhead stage: side 1's first unit is led by the commander's own type (his weapon
// type and name) over guards of side 1's first type; he stands kCommanderAhead straight ahead
// of player 1's officer, facing him, and holds his post while the battle runs (600 ticks), the
// officer standing still.
TEST_F(SyntheticStageTest, TheCommanderStandsAtHisPostStraightAheadOfThePlayersOfficer) {
  StageShape shape;
  shape.commanderAhead = true;
  WriteMedia(kOneMinute, shape);
  EXPECT_EQ(GetUnitTypeWeapon(kCommanderType), kCommanderWeapon);
  EXPECT_EQ(GetUnitTypeNameId(kCommanderType), kCommanderNameId);
  CommanderSeen seen;
  g_commander = &seen;
  g_timer.quitAfter = 600;
  GameSrand(1);
  SeedRandom(1);
  BeginBattle();
  g_BattleRunnerCalls.updateBattleTickTimer = [] {
    CommanderSeen& s = *g_commander;
    const CharacterRecord* me = GetCharacterRecord(GetPlayerCharacter(0));
    const CharacterBrain* leader = GetUnitLeaderBrain(GetUnitRecord(1, 0));
    const CharacterRecord* him =
        leader ? GetCharacterRecord(GetBrainCharacterIndex(leader)) : nullptr;
    if (me && him) {
      const float* at = him->root.translation;
      if (s.ticks++ == 0) {
        s.playerStart[0] = me->root.translation[0];
        s.playerStart[1] = me->root.translation[2];
        s.playerYaw = me->root.rotation[1];
        s.post[0] = at[0];
        s.post[1] = at[2];
        s.type = him->unitTypeRow;
        s.weapon = him->weaponType;
        s.guards = s.guardsOfSidesFirstType = 0;
        for (int b = 0; b < kCharacterBrainCount; ++b) {
          const CharacterBrain* guard = GetCharacterBrain(b);
          const CharacterRecord* c = GetCharacterRecord(GetBrainCharacterIndex(guard));
          if (guard == leader || GetBrainUnit(guard) != GetUnitRecord(1, 0) || !c) continue;
          ++s.guards;
          s.guardsOfSidesFirstType += c->unitTypeRow == 20;
        }
      }
      s.moved = std::max(s.moved, std::hypot(at[0] - s.post[0], at[2] - s.post[1]));
      s.yaw = him->root.rotation[1];
    }
    if (g_timer.handedOut >= g_timer.quitAfter) g_BattleFlags |= BATTLE_QUIT;
    g_timer.handedOut += g_timer.ticksPerCall;
    return g_timer.ticksPerCall;
  };
  PublishAppView(&view_);
  RunBattle();
  g_commander = nullptr;

  ASSERT_GT(seen.ticks, 400) << "the officer and the commander never stood on the field";
  EXPECT_EQ(seen.type, kCommanderType);
  EXPECT_EQ(seen.weapon, kCommanderWeapon);
  EXPECT_EQ(seen.guards, 4);
  EXPECT_EQ(seen.guardsOfSidesFirstType, 4);
  // Straight ahead of the officer, facing him.
  const float dx = seen.post[0] - seen.playerStart[0], dz = seen.post[1] - seen.playerStart[1];
  EXPECT_NEAR(std::hypot(dx, dz), static_cast<float>(kCommanderAhead), 1.0f);
  EXPECT_NEAR(WrapToHalfTurn(std::atan2(dx, dz) - seen.playerYaw), 0.0f, 0.01f);
  EXPECT_NEAR(std::fabs(WrapToHalfTurn(seen.yaw - seen.playerYaw)), kPi, 0.01f);
  // Fighters that come too near push him aside a step or two; he walks nowhere (a walk of the
  // battle's 600 ticks would take him thousands of units off).
  EXPECT_LT(seen.moved, 200.0f) << "he left his post";
}

TEST_F(SyntheticStageTest, TheDemoSizedStageRunsWithBothSidesDeployedAndLeadersMounted) {
  WriteMedia(kOneMinute, {255, 255, 40});
  // The unit AI visits one unit a tick, side 0's first.
  g_timer.quitAfter = 2 * kUnitsPerSide + 30;
  const RunSeen run = RunOnce();
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.elapsed, g_timer.quitAfter);
  EXPECT_GT(run.deployed[0], 0);
  EXPECT_GT(run.deployed[1], 0);
  EXPECT_GT(run.mounted, 0) << "the mounted leaders by the player deploy on their mounts";
}

// Action and command tables for one fighter, as a model type's files hold them once resolved:
// every action a 30-frame motion that loops into itself, the idles and walks open to commands,
// the walks steered by the stick, and command row 0 (action 150) a swing on the attack button
// from those actions, ending in the idle.
struct FighterTables {
  static constexpr int kActionBytes = kActionIdCount * kActionEntryBytes;
  static constexpr int kRowBytes = 97 * kCommandRowBytes;
  static constexpr int kMotionBytes = 8;
  std::uint8_t* block = nullptr;

  bool Make() {
    static std::uint8_t* space =
        static_cast<std::uint8_t*>(AllocGameSpace(kActionBytes + kRowBytes + kMotionBytes));
    if (!space) return false;
    block = space;
    std::memset(block, 0, kActionBytes + kRowBytes + kMotionBytes);
    std::uint8_t* motion = block + kActionBytes + kRowBytes;
    const std::uint32_t frames = 30;
    std::memcpy(motion + 4, &frames, 4);
    if (!RegisterBattleMotionBlock(motion, kMotionBytes)) return false;
    const std::uint32_t address = GameAddress(motion);
    for (int a = 0; a < kActionIdCount; ++a) {
      std::uint8_t* e = block + a * kActionEntryBytes;
      std::uint32_t flags = 0;
      if (a == 0 || (a >= 134 && a <= 136)) flags = kEntryCommandWindow;
      if (a >= 1 && a <= 4) flags = kEntryCommandWindow | kEntrySteerable;
      std::memcpy(e, &flags, 4);
      std::memcpy(e + 4, &address, 4);
      e[8] = static_cast<std::uint8_t>(a == kFirstCommandAction ? 0 : a);
    }
    std::uint8_t* row = block + kActionBytes;
    const std::int32_t pressedAttack = 0x1;
    std::memcpy(row, &pressedAttack, 4);
    row[9] = 255;   // no cancel frame
    row[10] = 0x8;  // a body shape
    row[11] = 30;   // power
    row[12] = 5;
    row[13] = 15;
    return true;
  }
  void Give(int character) const {
    CharacterRecord* c = GetCharacterRecord(character);
    c->actionTable = block;
    c->actionCount = kActionIdCount;
    c->commandTable = block + kActionBytes;
    c->commandCount = 97;
    SetCharacterMotion(0, 0, character);
  }
  const AttackRecord* Swing() const {
    return reinterpret_cast<const AttackRecord*>(block + kActionBytes);
  }
  ~FighterTables() {
    if (block) ForgetBattleMotionBlock(block + kActionBytes + kRowBytes);
  }
};

// What the pad did to player 1's officer.
struct PadSeen {
  int character = -1;
  int walked = 0;            // ticks in a walk (actions 1..4)
  float turnLeft = 10;       // |stick angle − facing| at the stick's last tick
  int swung = 0;             // ticks in the swing
  bool swingRecord = false;  // the swing's row was its attack record throughout
  bool attackWordRead = false;
};
FighterTables* g_tables;
PadSeen* g_pad;

// The script both pad tests play: the stick held right for 40 ticks, then the attack button.
void PlayPadScript(int* since) {
  ++*since;
  g_StickAxes[0] = *since <= 40 ? 100 : 0;
  g_InputHeld = g_InputPressed = *since > 40 ? 0x400 : 0;
}
// Each pad tick hands out one tick and quits the battle after 160.
int EndPadTick() {
  if (g_timer.handedOut >= g_timer.quitAfter) g_BattleFlags |= BATTLE_QUIT;
  g_timer.handedOut += 1;
  return 1;
}

TEST_F(SyntheticStageTest, ThePadTurnsThePlayersOfficerAndSwingsHisAttack) {
  WriteMedia(kOneMinute);
  FighterTables tables;
  ASSERT_TRUE(tables.Make());
  PadSeen seen;
  g_tables = &tables;
  g_pad = &seen;
  StartPadBattle();
  // The synthetic media give the officer no model type files: the tables are handed to him once
  // he stands in his slot. For 40 ticks the stick points to the right, then the attack button is
  // pressed every tick.
  g_BattleRunnerCalls.updateBattleTickTimer = [] {
    static int since = 0;
    PadSeen& s = *g_pad;
    CharacterRecord* c = GetCharacterRecord(GetPlayerCharacter(0));
    if (c && s.character < 0) {
      s.character = GetPlayerCharacter(0);
      g_tables->Give(s.character);
      since = 0;
    }
    if (c && s.character >= 0) {
      if (since > 0 && since <= 40 && c->action >= 1 && c->action <= 4) ++s.walked;
      if (since <= 40 && c->pad.stickAngle != kNoDirection)
        s.turnLeft = std::fabs(WrapToHalfTurnClosedBelow(c->pad.stickAngle - c->root.rotation[1]));
      if (since > 41 && c->pad.commandWord & 0x1) s.attackWordRead = true;
      if (c->action == kFirstCommandAction) {
        s.swingRecord = (s.swung == 0 || s.swingRecord) && c->attack == g_tables->Swing();
        ++s.swung;
      }
      PlayPadScript(&since);
    }
    return EndPadTick();
  };
  RunPadBattle();
  g_tables = nullptr;
  g_pad = nullptr;

  ASSERT_GE(seen.character, 0) << "player 1's officer never stood in his slot";
  EXPECT_GT(seen.walked, 30) << "the stick walked him";
  EXPECT_LT(seen.turnLeft, 0.05f) << "he turned to the stick";
  EXPECT_TRUE(seen.attackWordRead);
  EXPECT_GT(seen.swung, 10) << "the attack button started the swing";
  EXPECT_TRUE(seen.swingRecord) << "the swing's row is its attack record";
}

// What the pad did to player 1's officer with the media's own fighter tables.
struct WalkSeen {
  int character = -1;
  bool tables = false;
  float start[2] = {}, walkedTo[2] = {};
  int swung = 0;
  int swingPower = -1;
  int enemiesWithTables = 0;  // the most side-1 fighters with action and command tables at once
  // Where his posed model put the swing's body shape, seen from his feet and facing: its far
  // end ahead and to the side of him, its near end ahead, and the height of both.
  bool posed = false;
  float farAhead = 0, farSide = 0, nearAhead = 0, farHeight = 0, nearHeight = 0;
};
WalkSeen* g_walk;

TEST_F(SyntheticStageTest, TheMediasFighterWalksUnderTheStickAndSwingsHisOwnRow) {
  WriteMedia(kOneMinute);
  WalkSeen seen;
  g_walk = &seen;
  StartPadBattle();
  // Once he stands in his slot: 40 ticks of the stick to the right, then the attack button.
  g_BattleRunnerCalls.updateBattleTickTimer = [] {
    static int since = 0;
    WalkSeen& s = *g_walk;
    const CharacterRecord* c = GetCharacterRecord(GetPlayerCharacter(0));
    if (c && s.character < 0) {
      s.character = GetPlayerCharacter(0);
      s.tables = c->actionTable && c->commandTable;
      s.start[0] = c->root.translation[0];
      s.start[1] = c->root.translation[2];
      since = 0;
    }
    int enemies = 0;
    for (int i = 0; i < kFighterCount; ++i)
      if (const CharacterRecord* e = GetCharacterRecord(i))
        enemies += GetCharacterSide(i) == 1 && e->actionTable && e->commandTable;
    s.enemiesWithTables = std::max(s.enemiesWithTables, enemies);
    // Standing he breathes, leaning a little to and fro: the pose taken is the most upright
    // of those he stands in, his blade's near end least ahead of his feet.
    if (c && c->action == 0 && c->modelSlot < kBattleModelSlotCount) {
      const BattleModelSlot& slot = g_BattleModelSlots[c->modelSlot];
      const int p = slot.lastPosedParity & 1;
      const HitShape* shape = GetBodyHitShape(kSwingShape);
      if (slot.posed[p] && slot.worldBlocks[p] && shape) {
        const Mat4& bone = slot.worldBlocks[p][GetBodyShapeBaseBone(kSwingShape)];
        const Vec4 ends[2] = {Vec4Transform({shape->p[0], shape->p[1], shape->p[2], 1}, bone),
                              Vec4Transform({shape->p[0] + shape->d[0], shape->p[1] + shape->d[1],
                                             shape->p[2] + shape->d[2], 1},
                                            bone)};
        const float f = c->root.rotation[1];
        const float* feet = c->root.translation;
        auto ahead = [&](const Vec4& e) {
          return (e.x - feet[0]) * std::sin(f) + (e.z - feet[2]) * std::cos(f);
        };
        if (!s.posed || std::fabs(ahead(ends[1])) < std::fabs(s.nearAhead)) {
          s.posed = true;
          s.farAhead = ahead(ends[0]);
          s.farSide = (ends[0].x - feet[0]) * std::cos(f) - (ends[0].z - feet[2]) * std::sin(f);
          s.nearAhead = ahead(ends[1]);
          s.farHeight = feet[1] - ends[0].y;
          s.nearHeight = feet[1] - ends[1].y;
        }
      }
    }
    if (c && s.character >= 0) {
      if (since == 41)
        s.walkedTo[0] = c->root.translation[0], s.walkedTo[1] = c->root.translation[2];
      if (c->action == kFirstCommandAction) {
        ++s.swung;
        if (c->attack) s.swingPower = c->attack->power;
      }
      PlayPadScript(&since);
    }
    return EndPadTick();
  };
  RunPadBattle();
  g_walk = nullptr;

  ASSERT_GE(seen.character, 0) << "player 1's officer never stood in his slot";
  EXPECT_TRUE(seen.tables) << "the roster gave him no tables";
  const float walked =
      std::hypot(seen.walkedTo[0] - seen.start[0], seen.walkedTo[1] - seen.start[1]);
  // About his walk's speed a tick over the 40 ticks; the others he brushes push him too.
  EXPECT_GT(walked, 30 * kWalkSpeed) << "the walk carried him";
  EXPECT_LT(walked, 80 * kWalkSpeed);
  EXPECT_GT(seen.swung, 10) << "the attack button started the swing";
  EXPECT_EQ(seen.swingPower, kSwingPower) << "the swing's row comes from the command table file";
  EXPECT_GT(seen.enemiesWithTables, 0) << "the enemy's fighters can act and attack too";
  // The pose file and parameter rows give him a posed model whose swing shape runs straight
  // ahead of him, at the height of a body.
  ASSERT_TRUE(seen.posed) << "he never had a posed model";
  EXPECT_NEAR(seen.farAhead, -GetBodyHitShape(kSwingShape)->p[0], 1.0f);
  EXPECT_NEAR(seen.farSide, 0, 1.0f);
  EXPECT_NEAR(seen.nearAhead, 0, 1.0f);
  EXPECT_NEAR(seen.farHeight, kSwingHeight, 1.0f);
  EXPECT_NEAR(seen.nearHeight, kSwingHeight, 1.0f);
}

}  // namespace
}  // namespace synthetic_stage
