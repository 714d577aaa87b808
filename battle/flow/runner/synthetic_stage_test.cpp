#include "battle/flow/runner/synthetic_stage_fixture.h"

#include "battle/combat/stage/stage_files.h"
#include "battle/flow/runner/battle_stage.h"
#include "battle/units/unit_table.h"

namespace synthetic_stage {
namespace {

using scenario_testing::Act;
using scenario_testing::Entry;
using scenario_testing::Leaf;

// Before the stage runs (condition 31) the scenario sets a one-minute limit (action 42).
const std::vector<Entry> kOneMinute = {{1, {Leaf(31)}, {Act(42, {1})}}};

class SyntheticStageTest : public SyntheticStageFixture {};

TEST_F(SyntheticStageTest, RunsTicksOnTheRealSubsystemsAndReleases) {
  WriteMedia(kOneMinute);
  BeginBattle();
  EXPECT_EQ(GetBattleTimeLimit(), 3600);
  ASSERT_TRUE(IsPlacementUsed(0, 0));
  ASSERT_TRUE(IsPlacementUsed(1, 0));
  g_timer.quitAfter = 30;
  const int result = RunBattle();
  std::printf("result %d elapsed %d end flags 0x%x calls %d\n", result, GetBattleElapsedFrames(),
              GetBattleEndFlags(), g_timer.calls);
  EXPECT_EQ(g_StageHeader, nullptr);
}

}  // namespace
}  // namespace synthetic_stage
