#include "battle/flow/runner/synthetic_stage_fixture.h"

#include <algorithm>

#include "battle/combat/stage/stage_files.h"
#include "battle/flow/runner/battle_stage.h"
#include "battle/units/unit_table.h"
#include "core/random_numbers.h"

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
    view_.updateBattleTimer = [] {
      if (g_timer.calls++ == 0) g_run->stageLoadedInLoop = g_StageHeader != nullptr;
      for (int side = 0; side < 2; ++side) {
        int deployed = 0;
        for (int i = 0; i < kUnitsPerSide; ++i)
          if (IsUnitDeployed(GetUnitRecord(side, i))) ++deployed;
        g_run->deployed[side] = std::max(g_run->deployed[side], deployed);
      }
      if (g_timer.handedOut >= g_timer.quitAfter) g_BattleFlags |= kBattleFlagQuit;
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

}  // namespace
}  // namespace synthetic_stage
