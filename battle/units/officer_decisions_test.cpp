#include "battle/units/guard_orders.h"
#include "battle/units/officer_decisions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "battle/combat/hits/special_actions.h"
#include "battle/stage/stage_test_files.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/units/brain_views.h"
#include "battle/units/brains_membership.h"
#include "battle/units/character_test_fixture.h"
#include "battle/units/field_grid.h"
#include "battle/units/officer_movement.h"
#include "battle/units/player_control.h"
#include "battle/units/unit_ai.h"
#include "battle/units/units_battle_state.h"
#include "core/app_view.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"
#include "save/settings_files.h"

namespace {

using enum OfficerAiState;

constexpr int kTarget = 6;
constexpr int kPlayerChar = 7;
// Unit-type rows: row k has behaviour kind k (0..13); row 20 carries every ability bit 0x10 only.
constexpr int kAbilityRow = 20;

std::vector<UnitTypeRecord> OfficerRows() {
  auto rows = unit_type_testing::PlainRows(50);
  for (int k = 0; k < 14; ++k) rows[k].behaviour = static_cast<std::uint8_t>(k);
  rows[kAbilityRow].behaviour = 5;
  rows[kAbilityRow].abilityBits = 0x10;
  return rows;
}

// The fighter (character 5) of unit (0, 1) faces its target (character 6, unit (1, 2)) across
// open ground; both share the fixture's action and command tables.
class OfficerDecisions : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    std::memset(cells_, 0, sizeof cells_);
    for (int k = 0; k < kFieldGridSize * kFieldGridSize; ++k) g_FieldGrid[k] = &cells_[k];
    savedMap_ = GetCurrentMapId();
    SetCurrentMapId(3);
    own_ = GetUnitRecord(0, 1);
    enemy_ = GetUnitRecord(1, 2);
    own_->side = 0;
    own_->index = 1;
    enemy_->side = 1;
    enemy_->index = 2;
    own_->target = enemy_;
    own_->aiState = 7;
    brain_ = GetCharacterBrain(kChar);
    target_ = GetCharacterBrain(kTarget);
    Fighter(brain_, own_, kChar, 0);
    Fighter(target_, enemy_, kTarget, 0);
    enemy_->leaderBrain = target_;
    brain_->target = target_;
    Put(kChar, 10000, 10000);
    Put(kTarget, 10000, 10100);  // straight ahead (facing 0 looks along +z)
    GameSrand(1);
  }
  void TearDown() override {
    for (FieldCell*& c : g_FieldGrid) c = nullptr;
    SetCurrentMapId(savedMap_);
    ResetUnitsBattleState();
    g_PlayerControls[0].character = g_PlayerControls[1].character = 255;
    GameSrand(1);
    CharacterFixture::TearDown();
  }

  void Fighter(CharacterBrain* b, UnitRecord* u, int i, int row) {
    CharacterRecord* c = GetCharacterRecord(i);
    c->selfIndex = static_cast<std::uint8_t>(i);
    c->speed = c->nextSpeed = 1;
    c->actionTable = c_->actionTable;
    c->actionCount = c_->actionCount;
    c->commandTable = c_->commandTable;
    c->commandCount = c_->commandCount;
    c->lifeMax = 100;
    c->life = 100 * 16;
    c->valdoMax = 500;
    c->pad.stickAngle = kNoDirection;
    b->unit = u;
    b->unitType = static_cast<std::int16_t>(row);
    b->level = 15;
  }
  void Put(int i, float x, float z, float y = 0) {
    SetCharacterPosition(i, Vec4{x, y, z, 1});
    CharacterBrain* b = GetCharacterBrain(i);
    b->position[0] = x;
    b->position[1] = z;
    RefreshBrainCells(b);
  }
  // Action a for character i, with entry flags and (command actions) the row's flags and frames.
  void Act(int i, int a, std::uint32_t entry = 0, std::uint32_t row = 0, int start = 0, int end = 0,
           int cancel = 255, float frame = 0) {
    SetEntry(a, entry, -1, 0);
    CharacterRecord* c = GetCharacterRecord(i);
    c->action = static_cast<std::int16_t>(a);
    c->actionEntry = Entry(a);
    c->frame = frame;
    if (a >= 150) {
      SetRow(a, row, start, end);
      Row(a)[9] = static_cast<std::uint8_t>(cancel);
      c->commandRow = Row(a);
    } else {
      c->commandRow = nullptr;
    }
  }
  std::uint32_t Word(int i = kChar) { return GetCharacterCommandWord(i); }
  bool StickCentred(int i = kChar) { return GetCharacterStickAngle(i) == kNoDirection; }
  // The first seed from which the percent draws (x 100 / 32768) fall in the given ranges.
  static std::uint32_t SeedFor(std::vector<std::pair<int, int>> ranges) {
    for (std::uint32_t seed = 1; seed < 100000; ++seed) {
      GameSrand(seed);
      bool ok = true;
      for (auto [lo, hi] : ranges) {
        const int p = GameRand() * 100 / 32768;
        if (p < lo || p >= hi) {
          ok = false;
          break;
        }
      }
      if (ok) {
        GameSrand(seed);
        return seed;
      }
    }
    ADD_FAILURE() << "no seed";
    return 1;
  }
  void MakePlayer(int p, CharacterBrain* b) {
    SetPlayerBrain(p, b);
    SetPlayerUnit(p, b->unit);
    SetBrainPlayer1(b, p == 0);
    SetBrainPlayer2(b, p == 1);
  }

  unit_type_testing::TestUnitTypeTable types_{OfficerRows()};
  // Open ground: 40 x 40 tiles of 500 with no walls.
  stage_testing::PlacedTerrain terrain_{stage_testing::FlatTerrain(40, 40, -300.0f)};
  FieldCell cells_[kFieldGridSize * kFieldGridSize];
  UnitRecord* own_ = nullptr;
  UnitRecord* enemy_ = nullptr;
  CharacterBrain* brain_ = nullptr;
  CharacterBrain* target_ = nullptr;
  int savedMap_ = 0;
};

// --- busy fighters and the think step's first steps

TEST_F(OfficerDecisions, BusyFightersGetAnEmptyInputWhateverTheirState) {
  struct Case {
    int action;
    bool busy;
  } cases[] = {{20, true},  {13, true},  {12, false}, {21, false}, {23, true},   {34, true},
               {35, false}, {79, true},  {93, true},  {101, true}, {108, true},  {109, false},
               {140, true}, {165, true}, {172, true}, {214, true}, {213, false}, {0, false}};
  for (const Case& c : cases) {
    Act(kChar, c.action);
    EXPECT_EQ(IsBrainBusy(brain_), c.busy) << c.action;
  }
  Act(kChar, 20);
  for (OfficerAiState state : {kIdle, kGuarding, kClose, kCombo, kAmbush}) {
    brain_->state = state;
    SetCharacterCommandWord(kChar, 0x11);
    SetCharacterStickAngle(kChar, 1.0f);
    ThinkBrain(brain_);
    EXPECT_EQ(Word(), 0u) << static_cast<int>(state);
    EXPECT_TRUE(StickCentred()) << static_cast<int>(state);
  }
  // Command flag 0x80 makes any command action busy.
  Act(kChar, 200, 0, 0x80);
  EXPECT_TRUE(IsBrainBusy(brain_));
  Act(kChar, 200, 0, 0x1);
  EXPECT_FALSE(IsBrainBusy(brain_));
  // A role-4 unit's fighters are busy unless of kind 4 or 13.
  own_->role = 4;
  Act(kChar, 0);
  for (int kind : {0, 3, 4, 5, 13}) {
    brain_->unitType = static_cast<std::int16_t>(kind);
    EXPECT_EQ(IsBrainBusy(brain_), kind != 4 && kind != 13) << kind;
  }
  own_->role = 0;
  // A player's own fighter is busy outside a demo battle.
  brain_->unitType = 0;
  SetBrainPlayer1(brain_, true);
  EXPECT_TRUE(IsBrainBusy(brain_));
  g_BattleFlags = BATTLE_DEMO;
  EXPECT_FALSE(IsBrainBusy(brain_));
}

TEST_F(OfficerDecisions, ThinkStepsTimersGridAndBodyguards) {
  // One fighter in eight thinks a tick: the pass hands the others to the act step, which leaves
  // the timer alone.
  own_->aiState = 0;
  brain_->timer = 1;
  SetBrainGuardWait(brain_, true);
  ThinkBrain(brain_);
  EXPECT_EQ(brain_->timer, 0);
  EXPECT_FALSE(IsBrainGuardWait(brain_)) << "a timer at 1 clears flag 0x400";
  brain_->timer = 3;
  SetBrainGuardWait(brain_, true);
  ThinkBrain(brain_);
  EXPECT_EQ(brain_->timer, 2);
  EXPECT_TRUE(IsBrainGuardWait(brain_));
  ActBrain(brain_);
  EXPECT_EQ(brain_->timer, 2);

  // Off the grid it wanders with the counter.
  g_FieldGrid[2 * kFieldGridSize + 2] = nullptr;
  g_BrainModeCounters[1] = 90;
  SetCharacterCommandWord(kChar, 0x11);
  ThinkBrain(brain_);
  EXPECT_EQ(Word(), 0u);
  EXPECT_NEAR(GetCharacterStickAngle(kChar), 90 * 0.017453294f, 0.02);
  g_FieldGrid[2 * kFieldGridSize + 2] = &cells_[2 * kFieldGridSize + 2];
  g_BrainModeCounters[1] = 0;

  // A bodyguard waits while its player's order countdown runs, and follows the guard formation
  // while recalled.
  SetPlayerGuardUnit(0, own_);
  own_->aiState = 7;
  brain_->memberNo = 3;
  g_GuardAi.orderCountdown = 5;
  SetCharacterCommandWord(kChar, 0x11);
  ThinkBrain(brain_);
  EXPECT_EQ(Word(), 0x11u) << "nothing decided";
  g_GuardAi.orderCountdown = 0;
  g_GuardAi.recall[0] = 1;
  own_->position[0] = 20000;
  own_->position[1] = 20000;
  ThinkBrain(brain_);
  EXPECT_NEAR(brain_->destination[0], 20125, 1e-3) << "slot 3 of the wedge";
  EXPECT_NEAR(brain_->destination[1], 20050, 1e-3);
  EXPECT_FALSE(StickCentred());
}

// --- targets

TEST_F(OfficerDecisions, TargetsAreKeptReplacedOrGivenUp) {
  // A close bodyguard (orders 1) takes the opponent unit's leader.
  SetPlayerGuardUnit(0, own_);
  SetPlayerGuardOrders(0, 1);
  UnitRecord* third = GetUnitRecord(1, 5);
  third->side = 1;
  CharacterBrain* other = GetCharacterBrain(kPlayerChar);
  Fighter(other, third, kPlayerChar, 0);
  Put(kPlayerChar, 10000, 10200);
  struct Case {
    const char* what;
    void (*spoil)(CharacterBrain* t, UnitRecord* own);
    bool kept;
  } cases[] = {
      {"usable", [](CharacterBrain*, UnitRecord*) {}, true},
      {"own side", [](CharacterBrain* t, UnitRecord* own) { t->unit = own; }, false},
      {"defeated", [](CharacterBrain* t, UnitRecord*) { SetBrainDefeated(t, true); }, false},
      {"released", [](CharacterBrain* t, UnitRecord*) { SetBrainToRelease(t, true); }, false},
      {"untargetable", [](CharacterBrain* t, UnitRecord*) { SetUnitUntargetable(t->unit, true); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    other->unit = third;
    other->flags = 0;
    SetUnitUntargetable(third, false);
    c.spoil(other, own_);
    brain_->target = other;
    brain_->state = kInRange;
    ASSERT_TRUE(EnsureTarget(brain_));
    EXPECT_EQ(brain_->target, c.kept ? other : target_);
    EXPECT_EQ(brain_->state, c.kept ? kInRange : kApproaching);
  }
  other->unit = third;
  other->flags = 0;
  SetUnitUntargetable(third, false);
  // A target of another unit counts only within 1000 beyond the aimed unit's position.
  enemy_->position[0] = 10000;
  enemy_->position[1] = 10150;
  brain_->target = other;
  EXPECT_TRUE(EnsureTarget(brain_));
  EXPECT_EQ(brain_->target, other) << "200 against 150";
  Put(kPlayerChar, 10000, 11151);
  EXPECT_TRUE(EnsureTarget(brain_));
  EXPECT_EQ(brain_->target, target_);
  // Without an opponent unit to pick from, it gives up.
  own_->target = nullptr;
  brain_->target = nullptr;
  EXPECT_FALSE(EnsureTarget(brain_));
  EXPECT_EQ(brain_->target, nullptr);
  own_->target = enemy_;

  // A plain attacker within 10000 of its target unit waits its turn with an empty input.
  enemy_->position[0] = 20000;
  own_->position[0] = 10000;
  own_->position[1] = 10150;
  SetPlayerGuardUnit(0, nullptr);
  own_->leaderClass = 7;  // a plain attacker: captain of common soldiers
  EXPECT_TRUE(HoldForTurn(brain_));
  enemy_->position[0] = 20001;
  EXPECT_FALSE(HoldForTurn(brain_));
  own_->leaderClass = 0;
  enemy_->position[0] = 10000;
  EXPECT_FALSE(HoldForTurn(brain_));
}

TEST_F(OfficerDecisions, AnEngagingFighterDecidesThenApproaches) {
  // Unit AI state 7: state 0 picks the nearest enemy player and waits the think delay.
  own_->position[0] = own_->position[1] = 10000;
  Put(kTarget, 10000, 12000);
  brain_->level = 0;  // its guard chance never holds
  brain_->state = kIdle;
  ThinkBrain(brain_);
  EXPECT_EQ(brain_->state, kDeciding);
  const int delay = brain_->timer;
  EXPECT_GT(delay, 0);
  for (int k = 1; k < delay; ++k) ThinkBrain(brain_);
  EXPECT_EQ(brain_->state, kDeciding) << "the timer is at 1";
  ThinkBrain(brain_);
  EXPECT_EQ(brain_->state, kApproaching) << "the step that counts it to 0 goes on";
  // 2000 away: it walks toward the target.
  ThinkBrain(brain_);
  EXPECT_EQ(brain_->state, kApproaching);
  EXPECT_NEAR(GetCharacterStickAngle(kChar), 0, 0.02);
  EXPECT_EQ(brain_->destination[1], 12000);
  // A plain attacker waits instead.
  own_->leaderClass = 7;  // a plain attacker: captain of common soldiers
  enemy_->position[0] = 10000;
  enemy_->position[1] = 12000;
  ThinkBrain(brain_);
  EXPECT_EQ(Word(), 0u);
  EXPECT_TRUE(StickCentred());
}

// --- range bands

TEST_F(OfficerDecisions, RangeBandsByKind) {
  struct Case {
    int kind;
    OfficerAiState from;
    float distance;
    OfficerAiState to;
  } cases[] = {
      {3, kApproaching, 1170, kApproaching},
      {3, kApproaching, 1159, kInRange},
      {3, kInRange, 1190, kInRange},
      {3, kInRange, 1201, kApproaching},
      {3, kInRange, 149, kClose},
      {3, kClose, 400, kClose},
      {3, kChargeAttack, 401, kInRange},
      {3, kWalking, 1170, kApproaching},
      {3, kWalking, 100, kClose},
      {0, kApproaching, 559, kInRange},
      {0, kInRange, 601, kApproaching},
      {0, kValdoAttack, 501, kInRange},
      {7, kApproaching, 1159, kInRange},
      {8, kApproaching, 599, kInRange},
      {8, kInRange, 199, kClose},
      {9, kApproaching, 959, kInRange},
      {12, kApproaching, 959, kClose},
      {12, kClose, 1001, kInRange},
      {4, kApproaching, 2749, kInRange},
      {4, kApproaching, 2751, kApproaching},
      {13, kApproaching, 9000, kInRange},
      {13, kWalking, 0, kInRange},
      {3, kFollowingRoute, 10, kFollowingRoute},
      {13, kFollowingRoute, 10, kFollowingRoute},
  };
  for (const Case& c : cases) {
    brain_->unitType = static_cast<std::int16_t>(c.kind);
    brain_->state = c.from;
    UpdateRangeBand(brain_, c.distance);
    EXPECT_EQ(brain_->state, c.to)
        << c.kind << " " << static_cast<int>(c.from) << " " << c.distance;
  }
  // A kind-3 fighter walking in from 1170: range only within 1160, back out beyond 1200.
  brain_->unitType = 3;
  brain_->state = kApproaching;
  for (float d : {1170.0f, 1165.0f, 1160.0f}) {
    UpdateRangeBand(brain_, d);
    EXPECT_EQ(brain_->state, kApproaching) << d;
  }
  UpdateRangeBand(brain_, 1159);
  EXPECT_EQ(brain_->state, kInRange);
  UpdateRangeBand(brain_, 1200);
  EXPECT_EQ(brain_->state, kInRange);
  UpdateRangeBand(brain_, 1201);
  EXPECT_EQ(brain_->state, kApproaching);
}

TEST_F(OfficerDecisions, KindFourBandsFollowThePlacementKind) {
  placement_testing::Side s0, s1;
  for (int k = 0; k < 7; ++k) s0.Add(-1, 4);
  s1.Add(-1, 0);
  brain_->unitType = 4;
  for (auto [kind, d, to] : {std::tuple{3, 3700.0f, kInRange},
                             {0, 3700.0f, kApproaching},
                             {3, 3760.0f, kApproaching},
                             {0, 2700.0f, kInRange}}) {
    s0.leaders[1].kind = static_cast<std::uint8_t>(kind);
    placement_testing::Section again;
    ASSERT_TRUE(again.Install(s0, s1));
    brain_->state = kApproaching;
    UpdateRangeBand(brain_, d);
    EXPECT_EQ(brain_->state, to) << kind << " " << d;
  }
}

// --- decisions

TEST_F(OfficerDecisions, CloseRollsByKindAndBattle) {
  // Level 15: the chance (60) fails at 60 and up; the decision roll is 2 for 67..71, 3 for
  // 72..93. The fighter faces its target 100 away, inside its reach.
  struct Case {
    int kind;
    bool demo;
    int rollLo, rollHi;
    OfficerAiState state;
    std::uint32_t input;
  } cases[] = {
      {0, true, 67, 72, kCombo, kInputAttack},          // the demo's close roll 2: a normal attack
      {0, false, 67, 72, kValdoIssued, kInputValdo},    // elsewhere the valdo attack
      {0, false, 0, 50, kCombo, kInputAttack},          // roll 0
      {0, false, 50, 67, kCombo, kInputCharge},         // roll 1
      {2, false, 72, 94, kJumpAttack, kInputJumpHeld},  // jump attack
      {5, false, 72, 94, kCombo, kInputCharge},         // charge
      {6, false, 72, 94, kCombo, kInputCharge},
      {7, false, 72, 94, kGuardAndWait, 0},  // backing off
      {0, false, 72, 94, kSideStepDir2, kInputSideStepRun},
      {1, false, 94, 100, kSideStepDir2, kInputSideStepRun},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.rollLo);
    g_BattleFlags = c.demo ? BATTLE_DEMO : 0;
    brain_->unitType = static_cast<std::int16_t>(c.kind);
    brain_->state = kClose;
    brain_->timer = 0;
    GetCharacterRecord(kChar)->valdo = 0;
    SetCharacterCommandWord(kChar, 0);
    // The guard or counter chance fails, then the decision roll; a sidestep draws its side.
    SeedFor({{60, 100}, {c.rollLo, c.rollHi}, {50, 100}});
    EngageDefault(brain_);
    const OfficerAiState state = brain_->state;
    EXPECT_TRUE(state == c.state || (c.state == kSideStepDir2 && state == kSideStepDir6))
        << static_cast<int>(state);
    EXPECT_EQ(Word(), c.input);
    if (c.state == kValdoIssued) {
      EXPECT_EQ(GetCharacterRecord(kChar)->valdo, 400 * 16) << "at most 400";
    }
    if (c.state == kGuardAndWait) {
      EXPECT_EQ(brain_->timer, 8);
    }
    if (c.state == kSideStepDir2) {
      EXPECT_EQ(brain_->timer, 10);
    }
  }
  // Kind 7 backs off only outside map 56.
  SetCurrentMapId(56);
  g_BattleFlags = 0;
  brain_->unitType = 7;
  brain_->state = kClose;
  SeedFor({{60, 100}, {72, 94}});
  EngageDefault(brain_);
  EXPECT_EQ(brain_->state, kClose);
}

TEST_F(OfficerDecisions, CombosEndAtTheLimitTheTurnTheDistanceOrFlag0x2000) {
  // Level 15's combo limit is 4; stage 3 (action 152) chained last time goes on pressing.
  struct Case {
    int action;
    float tx, tz;
    std::uint32_t targetEntry;
    bool ended;
  } cases[] = {
      {152, 10000, 10100, 0, false}, {153, 10000, 10100, 0, true},
      {157, 10000, 10100, 0, true},  {152, 10100, 10050, 0, true},  // beyond pi/4
      {152, 10000, 10401, 0, true},  {152, 10000, 10100, 0x2000, true},
      {200, 10000, 10100, 0, false}, {5, 10000, 10100, 0, true},  // no command action
  };
  for (const Case& c : cases) {
    Act(kChar, c.action);
    brain_->lastMove = 152;
    Put(kTarget, c.tx, c.tz);
    Act(kTarget, 0, c.targetEntry);
    SetCharacterCommandWord(kChar, 0);
    EXPECT_EQ(ContinueCombo(brain_), c.ended) << c.action << " " << c.tx << " " << c.tz;
    if (!c.ended) {
      EXPECT_EQ(Word(), kInputAttack);
    }
  }
  // The combo roll picks the next link: 0 goes on and remembers the action.
  Put(kTarget, 10000, 10100);
  Act(kTarget, 0);
  Act(kChar, 151);
  brain_->lastMove = 0;
  brain_->timer = 0;
  SeedFor({{0, 50}});
  EXPECT_FALSE(ContinueCombo(brain_));
  EXPECT_EQ(brain_->lastMove, 151);
  EXPECT_EQ(brain_->timer, 1);
  brain_->lastMove = 0;
  SeedFor({{50, 70}});
  EXPECT_TRUE(ContinueCombo(brain_));
  EXPECT_EQ(Word(), kInputCharge);
}

TEST_F(OfficerDecisions, EngageRowsOfTheOtherKinds) {
  // Kind 8, close, roll 2: the guarded valdo attack.
  brain_->unitType = 8;
  brain_->state = kClose;
  Put(kTarget, 10000, 10150);
  SeedFor({{67, 72}});
  EngageKind8(brain_);
  EXPECT_EQ(brain_->state, kValdoIssued);
  EXPECT_EQ(Word(), kInputGuardValdo);
  EXPECT_EQ(GetCharacterRecord(kChar)->valdo, 400 * 16);

  // Kind 9, in range with the target off to the side: the charge run along the facing.
  brain_->unitType = 9;
  brain_->state = kInRange;
  Put(kTarget, 10700, 10300);
  EngageKind9(brain_);
  EXPECT_EQ(brain_->state, kChargeRun);
  EXPECT_EQ(Word(), 0u);
  EXPECT_NEAR(GetCharacterStickAngle(kChar), 0, 0.02);

  // Kind 12 in range, timer out, roll 1: a charge attack and the think delay.
  brain_->unitType = 12;
  brain_->state = kInRange;
  brain_->timer = 0;
  Put(kTarget, 10000, 10500);
  SeedFor({{50, 67}});
  EngageKind12(brain_);
  EXPECT_EQ(Word(), kInputCharge);
  EXPECT_GT(brain_->timer, 0);

  // Kinds 4 and 3 close without flag 0x400: back off for 15 think steps.
  for (int kind : {4, 3}) {
    brain_->unitType = static_cast<std::int16_t>(kind);
    brain_->state = kClose;
    brain_->timer = 0;
    Put(kTarget, 10000, 10100);
    if (kind == 4)
      EngageKind4(brain_);
    else
      EngageKind3(brain_);
    EXPECT_EQ(brain_->state, kGuardAndWait) << kind;
    EXPECT_EQ(brain_->timer, 15) << kind;
  }
  // Kind 3 in range, facing the target, roll 0: a normal attack.
  brain_->unitType = 3;
  brain_->state = kInRange;
  brain_->timer = 0;
  Put(kTarget, 10000, 11000);
  SeedFor({{0, 50}});
  EngageKind3(brain_);
  EXPECT_EQ(Word(), kInputAttack);
  EXPECT_GT(brain_->timer, 0);

  // Kind 13 shoots when its timer is out, its aim written.
  brain_->unitType = 13;
  brain_->timer = 0;
  EngageKind13(brain_);
  EXPECT_EQ(Word(), kInputBowShot);
  EXPECT_NEAR(GetCharacterRecord(kChar)->aimYaw, 0, 1e-4);
  EXPECT_GT(brain_->timer, 0);
  brain_->timer = 2;
  EngageKind13(brain_);
  EXPECT_EQ(Word(), kInputBowHeld);
}

TEST_F(OfficerDecisions, PressTowardTargetTurnsByEightDirections) {
  Put(kTarget, 10000, 10100);  // (a, b) = (0, 100)
  const float expected[8] = {
      0,   std::atan2(100.0f, 200.0f),   std::atan2(100.0f, 0.0f),  std::atan2(200.0f, -100.0f),
      kPi, std::atan2(-200.0f, -100.0f), std::atan2(-100.0f, 0.0f), std::atan2(-100.0f, 200.0f)};
  for (int d = 0; d < 8; ++d) {
    PressTowardTarget(brain_, 0x10, d);
    EXPECT_EQ(Word(), 0x10u);
    EXPECT_NEAR(std::fabs(WrapToPi(GetCharacterStickAngle(kChar) - expected[d])), 0, 0.02) << d;
  }
  brain_->target = nullptr;
  PressTowardTarget(brain_, 0x10, 0);
  EXPECT_EQ(Word(), 0u);
  EXPECT_TRUE(StickCentred());
}

TEST_F(OfficerDecisions, AimPitchAndTheAimedTest) {
  Put(kTarget, 10000, 10400, -300);  // 300 higher
  Act(kChar, 0, 0x4000000);
  brain_->unitType = 0;
  EXPECT_FALSE(AimAtTarget(brain_)) << "pitch atan(300/400) is above pi/6";
  EXPECT_NEAR(GetCharacterRecord(kChar)->aimPitch, std::atan2(300.0f, 400.0f), 1e-4);
  brain_->unitType = 13;
  EXPECT_TRUE(AimAtTarget(brain_)) << "kind 13 aims 200 lower";
  EXPECT_NEAR(GetCharacterRecord(kChar)->aimPitch, std::atan2(100.0f, 400.0f), 1e-4);
  Put(kTarget, 10100, 10400, 0);
  EXPECT_TRUE(AimAtTarget(brain_)) << "kind 13 ignores the facing";
  EXPECT_NEAR(GetCharacterRecord(kChar)->aimYaw, std::atan2(100.0f, 400.0f), 1e-4);
  brain_->unitType = 0;
  EXPECT_FALSE(AimAtTarget(brain_)) << "14 degrees off the facing";
  Put(kTarget, 10000, 10400, 0);
  EXPECT_TRUE(AimAtTarget(brain_));
  Act(kChar, 0, 0);
  EXPECT_FALSE(AimAtTarget(brain_)) << "not in a bow stance";
}

// --- reactions

TEST_F(OfficerDecisions, GuardCounterRushDodgeAndEvade) {
  brain_->level = 19;  // every chance holds
  // Guard: the target attacks in a command action in front.
  Act(kTarget, 160, 0, 0, 10, 20);
  EXPECT_TRUE(TryGuardReaction(brain_, 100));
  EXPECT_EQ(brain_->state, kGuarding);
  EXPECT_EQ(Word(), kInputGuardHeld);
  EXPECT_FALSE(TryGuardReaction(brain_, 601));
  Act(kTarget, 0);
  EXPECT_FALSE(TryGuardReaction(brain_, 100)) << "no command action";
  SetBrainFacing(brain_, kPi);
  EXPECT_TRUE(TryGuardReaction(brain_, 100)) << "behind: it turns";
  EXPECT_EQ(Word(), 0u);
  SetBrainFacing(brain_, 0);

  // Counter: the target faces the fighter mid-attack; past its end without a cancel frame the
  // guard ends.
  SetBrainFacing(target_, kPi);
  Act(kTarget, 160, 0, 0, 10, 20, 255, 5);
  brain_->state = kIdle;
  EXPECT_TRUE(TryCounterAction(brain_, 100));
  EXPECT_EQ(brain_->state, kGuarding);
  EXPECT_EQ(Word(), kInputGuardHeld);
  Act(kTarget, 160, 0, 0, 10, 20, 255, 21);
  EXPECT_FALSE(TryCounterAction(brain_, 100));
  EXPECT_EQ(brain_->state, kApproaching);
  SetBrainFacing(target_, 0);
  Act(kTarget, 160, 0, 0, 10, 20, 255, 5);
  EXPECT_FALSE(TryCounterAction(brain_, 100)) << "the target looks away";

  // Rush: a player's bow-ready fighter 1000 away.
  MakePlayer(0, target_);
  Put(kTarget, 10000, 11000);
  Act(kTarget, 0, 0x4000000);
  EXPECT_TRUE(TryRushPlayer(brain_, 1000));
  EXPECT_TRUE(brain_->state == kStrafeDir1 || brain_->state == kStrafeDir7);
  EXPECT_EQ(brain_->timer, 10);
  EXPECT_EQ(Word(), kInputGuardHeld);
  EXPECT_FALSE(TryRushPlayer(brain_, 600));
  SetCurrentMapId(56);
  EXPECT_FALSE(TryRushPlayer(brain_, 1000));
  SetCurrentMapId(3);

  // Dodge: the player's dodge timer runs while early in a dodgeable command action.
  Put(kTarget, 10000, 10500);
  Act(kTarget, 170, 0, 0x40000, 10, 20, 255, 3);
  EXPECT_FALSE(DodgePlayerAttack(brain_));
  UpdatePlayerThreats();
  EXPECT_EQ(GetPlayerDodgeTimer(0), 16);
  EXPECT_TRUE(DodgePlayerAttack(brain_));
  EXPECT_EQ(Word(), kInputGuardHeld);
  SetBrainFacing(brain_, kPi);
  EXPECT_TRUE(DodgePlayerAttack(brain_));
  EXPECT_EQ(Word(), 0u);
  EXPECT_NEAR(GetCharacterStickAngle(kChar), 0, 0.02) << "stick toward the player";
  SetBrainFacing(brain_, 0);

  // Evade: at half life, stick free, the player threatening within 5500.
  Act(kTarget, 72);
  UpdatePlayerThreats();
  EXPECT_EQ(GetPlayerThreatTimer(0), 175);
  SetBrainInput(brain_, 0, 0, 0);
  EvadePlayers(brain_);
  EXPECT_EQ(Word(), 0u) << "full life";
  GetCharacterRecord(kChar)->life = 50 * 16;
  EvadePlayers(brain_);
  EXPECT_EQ(Word(), kInputGuardHeld);
}

TEST_F(OfficerDecisions, PlayerTimersCountDownAndPlayerTwoRunsOnlyInSplitScreen) {
  MakePlayer(0, target_);
  CharacterBrain* p2 = GetCharacterBrain(kPlayerChar);
  Fighter(p2, own_, kPlayerChar, 0);
  MakePlayer(1, p2);
  Act(kTarget, 71);
  Act(kPlayerChar, 73);
  UpdatePlayerThreats();
  EXPECT_EQ(GetPlayerThreatTimer(0), 175);
  EXPECT_EQ(GetPlayerThreatTimer(1), 0);
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  UpdatePlayerThreats();
  EXPECT_EQ(GetPlayerThreatTimer(1), 175);
  Act(kTarget, 0);
  for (int k = 0; k < 3; ++k) UpdatePlayerThreats();
  EXPECT_EQ(GetPlayerThreatTimer(0), 172);
  // Past its start frame the command action no longer sets the dodge timer.
  Act(kTarget, 170, 0, 0x4000000, 4, 20, 255, 5);
  UpdatePlayerThreats();
  EXPECT_EQ(GetPlayerDodgeTimer(0), 0);
  Act(kTarget, 170, 0, 0x4000000, 4, 20, 255, 4);
  UpdatePlayerThreats();
  EXPECT_EQ(GetPlayerDodgeTimer(0), 16);
  Act(kTarget, 0);
  UpdatePlayerThreats();
  EXPECT_EQ(GetPlayerDodgeTimer(0), 15);
  ClearPlayerThreatTimers();
  EXPECT_EQ(GetPlayerThreatTimer(1), 0);
  EXPECT_EQ(GetPlayerDodgeTimer(0), 0);
}

TEST_F(OfficerDecisions, AbilityOnceThenFallsThroughAndSpecialStatesNeedAFullGauge) {
  brain_->unitType = kAbilityRow;
  const int difficulty = GetBattleDifficulty(), stageLevel = GetStageLevel();
  SetBattleDifficulty(1);
  SetStageLevel(2);
  GetCharacterRecord(kChar)->life = 50 * 16;
  Put(kTarget, 10000, 10300);
  Act(kTarget, 0, 0x820);  // an opening in the air
  EXPECT_TRUE(TrySpecialAction(brain_));
  EXPECT_EQ(brain_->state, kSpecialAction1);
  EXPECT_TRUE(IsBrainSpecial23Used(brain_));
  EXPECT_EQ(Word(), kInputValdo);
  EXPECT_EQ(GetCharacterRecord(kChar)->valdo, (500 + 2 * 3 - 24) * 16);
  // Issued: nothing more until the target's opening ends.
  EXPECT_FALSE(TrySpecialAction(brain_));
  Act(kTarget, 0, 0);
  EXPECT_FALSE(TrySpecialAction(brain_));
  EXPECT_FALSE(IsBrainSpecialIssued(brain_));
  // The next opening finds 0x10 spent and no other ability.
  Act(kTarget, 0, 0x820);
  EXPECT_FALSE(TrySpecialAction(brain_));
  Put(kTarget, 10000, 10299);
  GetUnitTypeRecord(kAbilityRow)->abilityBits = 0x14;
  SeedFor({{0, 20}});
  EXPECT_FALSE(TrySpecialAction(brain_)) << "299 away is too close";
  Put(kTarget, 10000, 10300);
  SeedFor({{0, 20}});
  EXPECT_TRUE(TrySpecialAction(brain_));
  EXPECT_EQ(brain_->state, kSpecialAction0) << "0x10 is spent: 0x04 at its 20 %";
  g_BattleFlags = BATTLE_DEMO;
  SetBrainSpecialIssued(brain_, false);
  EXPECT_FALSE(TrySpecialAction(brain_)) << "never in a demo battle";
  g_BattleFlags = 0;
  SetBattleDifficulty(difficulty);
  SetStageLevel(stageLevel);

  // States 22..27 start special actions 0, 1, 2, 3, 17 and 18 with a full gauge only: each
  // round only the expected number's entry is filled.
  static std::vector<int> started;
  CharacterRecord* c = GetCharacterRecord(kChar);
  for (auto [state, number] : {std::pair{kSpecialAction0, 0},
                               {kSpecialAction1, 1},
                               {kSpecialAction2, 2},
                               {kSpecialAction3, 3},
                               {kSpecialAction17, 17},
                               {kSpecialAction18, 18}}) {
    started.clear();
    ResetSpecialActionEntries();
    SetSpecialActionEntry(number, {[](int i) { started.push_back(i); }, nullptr});
    brain_->state = state;
    c->valdo = static_cast<std::int16_t>((c->valdoMax - 1) * 16);
    EXPECT_TRUE(StepSpecialActionState(brain_));
    EXPECT_EQ(Word(), kInputValdo);
    EXPECT_TRUE(started.empty());
    c->valdo = static_cast<std::int16_t>(c->valdoMax * 16);
    EXPECT_TRUE(StepSpecialActionState(brain_));
    EXPECT_EQ(started, std::vector<int>{kChar});
    EXPECT_EQ(brain_->state, kApproaching);
  }
  ResetSpecialActionEntries();
  brain_->state = kChargeRun;
  EXPECT_FALSE(StepSpecialActionState(brain_));
}

TEST_F(OfficerDecisions, TimedStates) {
  struct Case {
    OfficerAiState state;
    int timer;
    int targetAction;
    float frame;
    bool acted;
    OfficerAiState after;
    std::uint32_t input;
  } cases[] = {
      {kGuarding, 0, 160, 5, true, kGuarding, kInputGuardHeld},  // the attack goes on: guard
      {kGuarding, 0, 160, 25, false, kIdle, 0},                  // past its end: open
      {kGuarding, 0, 0, 0, false, kIdle, 0},                     // no command action: open
      {kValdoIssued, 0, 0, 0, true, kIdle, 0},
      {kSideStepDir2, 3, 0, 0, true, kSideStepDir2, kInputSideStepRun},
      {kSideStepDir6, 3, 0, 0, true, kSideStepDir6, kInputSideStepRun},
      {kSideStepDir2, 0, 0, 0, false, kIdle, 0},
      {kGuardAndWait, 2, 0, 0, true, kGuardAndWait, 0},
      {kGuardAndWait, 0, 0, 0, true, kApproaching, 0},
      {kStrafeDir1, 2, 0, 0, true, kStrafeDir1, kInputGuardHeld},
      {kStrafeDir7, 0, 0, 0, false, kApproaching, 0},
      {kClose, 0, 0, 0, false, kClose, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(c.state) << " " << c.timer << " " << c.frame);
    Act(kTarget, c.targetAction, 0, 0, 10, 20, 255, c.frame);
    brain_->state = c.state;
    brain_->timer = static_cast<std::int16_t>(c.timer);
    SetBrainGuardWait(brain_, false);
    SetCharacterCommandWord(kChar, 0);
    EXPECT_EQ(StepTimedStates(brain_), c.acted);
    EXPECT_EQ(brain_->state, c.after);
    EXPECT_EQ(Word(), c.input);
    if (c.state == kGuardAndWait && c.timer == 0) {
      EXPECT_TRUE(IsBrainGuardWait(brain_));
      EXPECT_GE(brain_->timer, 15);
      EXPECT_LE(brain_->timer, 22);
    }
  }
}

// --- situations

TEST_F(OfficerDecisions, SituationsStruggleJumpAndRecover) {
  // Level 0 in situation 3: delay 0, a press on every think step.
  brain_->level = 0;
  Act(kChar, 109);
  for (int k = 0; k < 3; ++k) {
    SetCharacterCommandWord(kChar, 0);
    EXPECT_TRUE(ReactToSituation(brain_));
    EXPECT_EQ(brain_->state, kStruggle3);
    EXPECT_EQ(Word(), kInputAttack) << k;
    EXPECT_EQ(brain_->timer, 0);
  }
  // Level 2, frame-based timing: 2520 / 4 = 630 ticks, 78 think steps.
  brain_->level = 2;
  brain_->state = kIdle;
  SetCharacterCommandWord(kChar, 0);
  ReactToSituation(brain_);
  EXPECT_EQ(brain_->timer, 78);
  EXPECT_EQ(Word(), 0u);
  // Time-based timing follows the measured frame rate: (50 + 10) x 36 / 4 = 540, 67 steps.
  GraphicsSettings settings;
  settings.timing = 1;
  AppView view;
  view.graphicsSettings = &settings;
  view.frameRate = [] { return 50.0f; };
  PublishAppView(&view);
  brain_->state = kIdle;
  ReactToSituation(brain_);
  PublishAppView(nullptr);
  EXPECT_EQ(brain_->timer, 67);

  // Situations 1 and 2 by their formulas.
  brain_->level = 3;
  Act(kChar, 5, 0x40);
  brain_->state = kIdle;
  GameSrand(9);
  int r = GameRand();
  GameSrand(9);
  ReactToSituation(brain_);
  EXPECT_EQ(brain_->state, kStruggle1);
  EXPECT_EQ(brain_->timer, (110 + r * 40 / 32768) / 4 / 8);
  Act(kChar, 51);
  brain_->state = kIdle;
  GameSrand(9);
  ReactToSituation(brain_);
  EXPECT_EQ(brain_->state, kStruggle2);
  EXPECT_EQ(brain_->timer, (8 + r * 20 / 32768) * 5 / 4 / 8);

  // 4: with the chance, a random stick and input 16 (never for kind 4).
  brain_->level = 19;
  Act(kChar, 5, 0x1000);
  SetCharacterCommandWord(kChar, 0);
  EXPECT_TRUE(ReactToSituation(brain_));
  EXPECT_EQ(Word(), kInputGuard);
  brain_->unitType = 4;
  SetCharacterCommandWord(kChar, 0);
  EXPECT_TRUE(ReactToSituation(brain_));
  EXPECT_EQ(Word(), 0u);
  brain_->unitType = 0;
  // 5: a jump toward the target; 6: an attack (a charge in state 20) and state 12.
  Act(kChar, 11);
  EXPECT_TRUE(ReactToSituation(brain_));
  EXPECT_EQ(Word(), kInputJumpHeld);
  Act(kChar, 12);
  brain_->state = kJumpAttack;
  EXPECT_TRUE(ReactToSituation(brain_));
  EXPECT_EQ(Word(), kInputCharge);
  EXPECT_EQ(brain_->state, kApproaching);
  EXPECT_TRUE(ReactToSituation(brain_));
  EXPECT_EQ(Word(), kInputAttack);
  // 0: nothing, unless in a charge command.
  Act(kChar, 0);
  EXPECT_FALSE(ReactToSituation(brain_));
  Act(kChar, 160, 0, 0x1);
  EXPECT_TRUE(ReactToSituation(brain_));
  EXPECT_EQ(Word(), kInputCharge);
}

// --- the duel's steps

TEST_F(OfficerDecisions, DuelSteps) {
  // Low on life in an opening against a healthy target: the valdo attack. Waiting for the
  // think delay (state 1) keeps the rest of the step from pressing anything else.
  Put(kTarget, 10000, 11000);
  Act(kChar, 0, 0x800);
  GetCharacterRecord(kChar)->life = 39 * 16;
  brain_->state = kDeciding;
  brain_->timer = 5;
  DuelThinkStep(brain_);
  EXPECT_EQ(Word(), kInputValdo);
  EXPECT_EQ(GetCharacterRecord(kChar)->valdo, 400 * 16);
  EXPECT_EQ(brain_->timer, 4);
  GetCharacterRecord(kChar)->life = 40 * 16;
  GetCharacterRecord(kChar)->valdo = 0;
  DuelThinkStep(brain_);
  EXPECT_EQ(Word(), 0u) << "not below 0.4";

  // The act step counters only while behind in life.
  brain_->level = 19;
  Act(kChar, 0);
  Put(kTarget, 10000, 10100);
  SetBrainFacing(target_, kPi);
  Act(kTarget, 160, 0, 0, 10, 20, 255, 5);
  brain_->state = kIdle;
  GetCharacterRecord(kChar)->life = 100 * 16;
  DuelActStep(brain_);
  EXPECT_EQ(brain_->state, kIdle) << "level in life: no counter";
  GetCharacterRecord(kChar)->life = 99 * 16;
  DuelActStep(brain_);
  EXPECT_EQ(brain_->state, kGuarding);
  EXPECT_EQ(Word(), kInputGuardHeld);
}

}  // namespace
