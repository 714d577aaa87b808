// The synthetic fighters' falls: a killed fighter goes down, lies, fades and leaves the field; a
// struck or felled one who lives stands again.
#include "battle/flow/runner/synthetic_stage_fixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/unit_table.h"
#include "battle/units/character_motion.h"
#include "battle/units/character_setup.h"
#include "battle/units/player_control.h"
#include "core/angles.h"
#include "core/input_devices.h"
#include "core/random_numbers.h"
#include "render/battle_motion.h"
#include "render/unit_model_pool.h"

namespace synthetic_stage {
namespace {

bool IsDeath(int action) {
  return action == 37 || action == 38 || (action >= 116 && action <= 119);
}
bool IsLying(int action) { return action == kLyingOnBack || action == kLyingOnFace; }

// How far the pose bone of character i is laid down: the height of its up axis over the ground,
// 1 standing, 0 lying flat; 2 when his model is not posed.
float Upright(int i) {
  const CharacterRecord* c = GetCharacterRecord(i);
  if (!c || c->modelSlot >= kBattleModelSlotCount) return 2;
  const BattleModelSlot& slot = g_BattleModelSlots[c->modelSlot];
  const int p = slot.lastPosedParity & 1;
  if (!slot.posed[p] || !slot.worldBlocks[p]) return 2;
  const Mat4& m = slot.worldBlocks[p][kPoseBone];
  const float length = std::hypot(m.m[1][0], m.m[1][1], m.m[1][2]);
  return length > 0 ? -m.m[1][1] / length : 2;  // y points down
}

// The most ticks the Parts leave a felled fighter before he lies: the reaction starts on the
// tick after the blow, and its motion runs at no less than length / (length + 25) of its speed.
constexpr int kMostFallTicks = 1 + kFallFrames + 25 + 1;
// From lying to leaving: his drawing fades by 8 of its 128 six times a frame until it is 8 or
// less (three frames), and the next tick lets him go.
constexpr int kMostFadeTicks = (128 - 8 + 47) / 48 + 2;

// What the commander's fall showed, tick by tick from the blow that killed him.
struct FallSeen {
  int commander = -1;       // his character
  int killedAt = -1;        // the tick his brain was defeated
  int lyingAt = -1;         // the first tick he lay
  int goneAt = -1;          // the first tick he was let go
  int deathStarts = 0;      // times a death action began
  int swingsAfterKill = 0;  // ticks the officer swung at him while he fell
  float leastUpright = 2;   // the lowest his pose bone lay while lying
  float uprightAtKill = 2;  // and standing when struck
  bool lyingBeforeGone = false;
  int previousAction = -1;
  int tick = 0;
  bool keepSwinging = false;
  AppView* view = nullptr;  // whose frame parity turns each frame, as the program's flip turns it
};
FallSeen* g_fall;

// Player 1's officer just before the enemy commander, facing him: his swing reaches him, and
// fells him with one blow (the free battle's officer has a save's stats of nothing).
void StandBefore(int officer, int commander) {
  SetCharacterAttackDefence(officer, 150, 100, false);
  CharacterRecord* me = GetCharacterRecord(officer);
  const CharacterRecord* him = GetCharacterRecord(commander);
  const float* at = him->root.translation;
  const float facing = him->root.rotation[1];
  const Vec4 before{at[0] + 150 * std::sin(facing), at[1], at[2] + 150 * std::cos(facing), 1};
  SetCharacterPosition(officer, before);
  me->root.rotation[1] = WrapToHalfTurn(facing + kPi);
}

class FallTest : public SyntheticStageFixture, public ::testing::WithParamInterface<bool> {};

// The officer fells the commander with his swing (one blow kills him); with the parameter set he
// swings on at him while he falls and lies, through the game's own hit detection.
TEST_P(FallTest, AKilledFighterFallsLiesFadesAndLeaves) {
  StageShape shape;
  shape.commanderAhead = true;
  WriteMedia({{1, {scenario_testing::Leaf(31)}, {scenario_testing::Act(42, {1})}}}, shape);
  FallSeen seen;
  seen.keepSwinging = GetParam();
  seen.view = &view_;
  g_fall = &seen;
  g_timer.quitAfter = 400;
  GameSrand(1);
  SeedRandom(1);
  BeginBattle();
  g_BattleRunnerCalls.updateBattleTickTimer = [] {
    FallSeen& s = *g_fall;
    ++s.tick;
    // Swings strike only models posed in the frame before.
    s.view->frameParity ^= 1;
    const int me = GetPlayerCharacter(0);
    if (s.commander < 0) {
      const CharacterBrain* leader = GetUnitLeaderBrain(GetUnitRecord(1, 0));
      if (leader && GetCharacterRecord(me)) {
        s.commander = GetBrainCharacterIndex(leader);
        StandBefore(me, s.commander);
      }
    }
    g_InputHeld = g_InputPressed = 0;
    if (s.commander >= 0 && s.goneAt < 0) {
      const CharacterRecord* him = GetCharacterRecord(s.commander);
      const CharacterBrain* brain = GetCharacterBrain(s.commander);
      const bool gone = !him || IsBrainToRelease(brain);
      if (gone) {
        s.goneAt = s.tick;
      } else {
        if (s.killedAt < 0 && IsBrainDefeated(brain)) s.killedAt = s.tick;
        if (s.killedAt < 0) s.uprightAtKill = Upright(s.commander);
        if (IsDeath(him->action) && !IsDeath(s.previousAction)) ++s.deathStarts;
        if (IsLying(him->action)) {
          if (s.lyingAt < 0) s.lyingAt = s.tick;
          s.lyingBeforeGone = true;
          s.leastUpright = std::min(s.leastUpright, std::fabs(Upright(s.commander)));
        }
        s.previousAction = him->action;
        // Until he is down, or on as long as he is there; the officer's swing starts on a
        // press.
        if (s.killedAt < 0 || s.keepSwinging) {
          g_InputHeld = g_InputPressed = 0x400;
          if (s.killedAt >= 0) ++s.swingsAfterKill;
        }
      }
    }
    if (g_timer.handedOut >= g_timer.quitAfter) g_BattleFlags |= BATTLE_QUIT;
    g_timer.handedOut += 1;
    return 1;
  };
  PublishAppView(&view_);
  RunBattle();
  g_InputHeld = g_InputPressed = 0;
  g_fall = nullptr;

  ASSERT_GE(seen.commander, 0) << "the commander never stood on the field";
  ASSERT_GE(seen.killedAt, 0) << "the officer's swing never felled him";
  EXPECT_NEAR(seen.uprightAtKill, 1.0f, 0.01f) << "he stood until the blow";
  EXPECT_EQ(seen.deathStarts, 1) << "his fall began again";
  ASSERT_GE(seen.lyingAt, 0) << "he never lay down";
  EXPECT_LE(seen.lyingAt - seen.killedAt, kMostFallTicks);
  EXPECT_LT(seen.leastUpright, 0.05f) << "lying, he was not down on the ground";
  ASSERT_GE(seen.goneAt, 0) << "he never left the field";
  EXPECT_TRUE(seen.lyingBeforeGone);
  EXPECT_LE(seen.goneAt - seen.lyingAt, kMostFadeTicks);
  if (seen.keepSwinging) {
    EXPECT_GT(seen.swingsAfterKill, 10) << "he was not struck at as he fell";
  }
}

INSTANTIATE_TEST_SUITE_P(StruckAgain, FallTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("WhileHeFalls") : std::string("Never");
                         });

// A living fighter put into a reaction: which, and where he stands again.
struct Reaction {
  int action;
  int standsAs;  // the action he stands in once it is over
  int within;    // ticks
};
// The stagger and the reels stand him again; a knock-down lays him down and, with nobody at
// the pad, he rises once he has lain 300 ticks.
const Reaction kReactions[] = {
    {17, 0, kReelFrames + 2},
    {18, 0, kReelFrames + 2},
    {16, 6, kReelFrames + 2},
    {35, 0, kFallFrames + 300 + kRiseFrames + 4},
    {118, 0, kFallFrames + 300 + kRiseFrames + 4},
};

struct StandSeen {
  Reaction reaction;
  int character = -1;
  int startedAt = -1;
  int stoodAt = -1;
  std::vector<int> actions;  // each action as it began
  int tick = 0;
};
StandSeen* g_stand;

class StandAgainTest : public SyntheticStageFixture,
                       public ::testing::WithParamInterface<Reaction> {};

TEST_P(StandAgainTest, ALivingFighterStandsAgain) {
  WriteMedia({{1, {scenario_testing::Leaf(31)}, {scenario_testing::Act(42, {1})}}});
  StandSeen seen;
  seen.reaction = GetParam();
  g_stand = &seen;
  g_timer.quitAfter = seen.reaction.within + 60;
  GameSrand(1);
  SeedRandom(1);
  BeginBattle();
  // Player 1's officer, with nobody at the pad, is put into the reaction once he stands.
  g_BattleRunnerCalls.updateBattleTickTimer = [] {
    StandSeen& s = *g_stand;
    ++s.tick;
    const int me = GetPlayerCharacter(0);
    if (const CharacterRecord* c = GetCharacterRecord(me); c && s.stoodAt < 0) {
      if (s.startedAt < 0) {
        s.character = me;
        s.startedAt = s.tick;
        SetCharacterMotion(0, s.reaction.action, me);
      }
      if (s.actions.empty() || s.actions.back() != c->action) s.actions.push_back(c->action);
      if (c->action == s.reaction.standsAs && s.tick > s.startedAt) s.stoodAt = s.tick;
    }
    if (g_timer.handedOut >= g_timer.quitAfter) g_BattleFlags |= BATTLE_QUIT;
    g_timer.handedOut += 1;
    return 1;
  };
  PublishAppView(&view_);
  RunBattle();
  g_stand = nullptr;

  ASSERT_GE(seen.startedAt, 0) << "player 1's officer never stood on the field";
  std::string path;
  for (int a : seen.actions) path += " " + std::to_string(a);
  ASSERT_GE(seen.stoodAt, 0) << "he never stood again:" << path;
  EXPECT_LE(seen.stoodAt - seen.startedAt, seen.reaction.within) << path;
}

INSTANTIATE_TEST_SUITE_P(Reactions, StandAgainTest, ::testing::ValuesIn(kReactions),
                         [](const ::testing::TestParamInfo<Reaction>& info) {
                           return "Action" + std::to_string(info.param.action);
                         });

}  // namespace
}  // namespace synthetic_stage
