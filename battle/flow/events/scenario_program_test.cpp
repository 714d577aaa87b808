/*
 * Runs small scenario programs through the passes of the runtime and checks the order, timing and
 * saved form of what happens. Most tests follow one path: Load installs a list of entries,
 * SetScenarioFlag makes their conditions true, the condition pass or UpdateScenarioEvents moves
 * them into the queue, and TakeActions returns the opcodes that ran as text such as "4 2" (opcode
 * 4, operand 2). Other tests put requests straight into the queue with EnqueueMessageRequest, or
 * pass a byte block to the restore. The runtime, g_BattleFlags, the unit table, the army groups
 * and the game tables are shared global state, so a flag has to be set after Load or a reset, and
 * several tests put tables back at their end. The last tests cover the helpers for voice sets,
 * stage officers, groups, surrounded players and mounts, which need units or tables but no running
 * program.
 */
#include "battle/flow/events/scenario_program.h"
#include "battle/state/campaign_progress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/flow/events/battle_message_test_handlers.h"
#include "battle/flow/events/scenario_test_fixture.h"
#include "battle/state/army_groups.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/units/character_spawn.h"
#include "battle/units/field_grid.h"
#include "battle/units/field_grid_test_files.h"
#include "battle/units/unit_ai.h"
#include "battle/units/units_battle_state.h"
#include "core/game_memory.h"
#include "core/game_tables.h"
#include "core/random_numbers.h"
#include "platform/testing/debug_output_capture.h"
#include "save/save_options.h"

namespace scenario_testing {
namespace {

using ScenarioProgramTest = ScenarioFixture;

// Opcode 4 does nothing; its op0 names the entry in the noted calls.
Action Mark(std::uint16_t n) { return Act(4, {n}); }
// A queue word holds the index in bits 0 to 7, the message bit in bit 8, the side mask in bits 9
// and 10 and the priority from bit 11 up. An empty slot is -1, so its index reads as 255; check
// the count before trusting a slot.
int SlotIndex(int n) { return GetScenarioQueueSlot(n) & 0xFF; }
// The cast to int8_t brings back the sign: a stored byte of 200 reads as -56. Without it negative
// priorities would look like the highest ones.
int SlotPriority(int n) { return static_cast<std::int8_t>((GetScenarioQueueSlot(n) >> 11) & 0xFF); }

// Entries 0 and 1 share priority 2 and entry 2 has 5, so the queue must read 2, 0, 1. A new
// request therefore goes behind those of equal priority, not in front of them.
TEST_F(ScenarioProgramTest, EqualPrioritiesRunInProgramOrderAndAHigherOneFirst) {
  Load({{2, {FlagSet(0)}, {Mark(0)}}, {2, {FlagSet(0)}, {Mark(1)}}, {5, {FlagSet(1)}, {Mark(2)}}});
  SetScenarioFlag(0);
  SetScenarioFlag(1);
  RunScenarioConditionPass();
  ASSERT_EQ(CountScenarioQueue(), 3);
  EXPECT_EQ(SlotIndex(0), 2);
  EXPECT_EQ(SlotIndex(1), 0);
  EXPECT_EQ(SlotIndex(2), 1);
  std::vector<std::string> ran;
  // Five ticks are more than the three single actions need, so an entry that ran twice would show
  // up as an extra string.
  for (int t = 0; t < 5; ++t) {
    UpdateScenarioEvents();
    for (const auto& a : TakeActions()) ran.push_back(a);
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"4 2", "4 0", "4 1"}));
  EXPECT_TRUE(IsScenarioEntryExecuted(0) && IsScenarioEntryExecuted(1) &&
              IsScenarioEntryExecuted(2));
}

// The priority is signed, and an empty slot is the word -1, whose priority bits also read as -1.
// The insertion must still tell a real request of priority -1 from a free slot, or the entry would
// be lost or reported as an overflow.
TEST_F(ScenarioProgramTest, NegativePrioritiesTakeEmptySlotsAndRunAfterHigherOnes) {
  // Priority bytes 255 and 200 are -1 and -56: below 3, above an empty slot.
  Load({{255, {FlagSet(0)}, {Mark(0)}},
        {200, {FlagSet(0)}, {Mark(1)}},
        {3, {FlagSet(0)}, {Mark(2)}}});
  SetScenarioFlag(0);
  platform::testing::CaptureDebugOutput();
  RunScenarioConditionPass();
  // Empty output shows that no request was refused: the queue prints a line when it overflows.
  EXPECT_EQ(platform::testing::GetCapturedDebugOutput(), "");
  ASSERT_EQ(CountScenarioQueue(), 3);
  EXPECT_EQ(SlotIndex(0), 2);
  EXPECT_EQ(SlotIndex(1), 0);
  EXPECT_EQ(SlotPriority(1), -1);
  EXPECT_EQ(SlotIndex(2), 1);
  EXPECT_EQ(SlotPriority(2), -56);
  std::vector<std::string> ran;
  for (int t = 0; t < 5; ++t)
    for (const auto& a : (UpdateScenarioEvents(), TakeActions())) ran.push_back(a);
  EXPECT_EQ(ran, (std::vector<std::string>{"4 2", "4 0", "4 1"}));
}

// An entry of priority 6 does not wait for its turn in the queue: all its actions run in the tick
// in which it fires. A queued entry is spread over ticks, one action each.
TEST_F(ScenarioProgramTest, PrioritySixRunsAtOnceAndAQueuedEntryOneActionPerTick) {
  Load({{6, {FlagSet(0)}, {Mark(0), Mark(1), Mark(2)}},
        {1, {FlagSet(0)}, {Mark(3), Mark(4), Mark(5)}}});
  SetScenarioFlag(0);
  std::vector<std::size_t> perTick;
  for (int t = 0; t < 4; ++t) {
    UpdateScenarioEvents();
    perTick.push_back(TakeActions().size());
  }
  // Tick 1 notes the three actions of entry 0 and the first of entry 1, which makes 4. Ticks 2 and
  // 3 run the other two actions of entry 1, and tick 4 has nothing left.
  EXPECT_EQ(perTick, (std::vector<std::size_t>{4, 1, 1, 0}));
  EXPECT_EQ(GetScenarioItemState(), 0);
}

// Conditions are still evaluated while the screen is busy, so the entry fires and waits in the
// queue with a count of 1. Once the blocking state is gone, the next single tick must start it.
TEST_F(ScenarioProgramTest, NothingIsTakenDuringAnEventSceneACameraShotOrAFade) {
  struct Case {
    const char* name;
    void (*block)();
  };
  const Case cases[] = {
      {"event scene", [] { g_BattleFlags |= BATTLE_EVENT_SCENE; }},
      {"camera shot", [] { g_BattleFlags |= BATTLE_CAMERA_SHOT; }},
      {"fade", [] { StartScreenFade(1, 24, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load({{1, {FlagSet(0)}, {Mark(0)}}});
    SetScenarioFlag(0);
    c.block();
    for (int t = 0; t < 3; ++t) UpdateScenarioEvents();
    EXPECT_TRUE(TakeActions().empty());
    EXPECT_EQ(CountScenarioQueue(), 1);
    // Both kinds of blocking state are cleared whatever the case was, since the fade is not held
    // in g_BattleFlags.
    g_BattleFlags = 0;
    ResetScreenFade();
    UpdateScenarioEvents();
    EXPECT_EQ(TakeActions(), std::vector<std::string>{"4 0"});
  }
}

// Both entries fire in the same pass, because entry 1 has not run yet. Entry 1 (priority 9) runs
// first, which makes condition 33 of entry 0 false by the time entry 0 reaches the head.
TEST_F(ScenarioProgramTest, AFailedRecheckDropsTheEntryAndItFiresAgainLater) {
  // Entry 0 needs entry 1 not to have run (condition 33, re-checked at the head); entry 1 has
  // the higher priority and runs first.
  Load({{5, {And(2), FlagSet(0), Leaf(33, {1, 0})}, {Mark(0)}}, {9, {FlagSet(1)}, {Mark(1)}}});
  SetScenarioFlag(0);
  SetScenarioFlag(1);
  for (int t = 0; t < 4; ++t) UpdateScenarioEvents();
  EXPECT_EQ(TakeActions(), std::vector<std::string>{"4 1"});
  EXPECT_FALSE(IsScenarioEntryExecuted(0));
  // Dropping an entry also takes back its fired bit. Were the bit left set, the entry would count
  // as fired and could not come back when its condition holds again.
  EXPECT_EQ(GetScenarioEntry(0)[0] & kEntryFired, 0);
  EXPECT_EQ(CountScenarioQueue(), 0);

  // Clearing the executed bit of entry 1 makes condition 33 true for entry 0 again. Flag 1 is
  // cleared as well, so that entry 1, whose fired bit is now gone, does not fire a second time and
  // block entry 0 again.
  ClearScenarioEntryExecuted(1);
  ClearScenarioEntryFired(1);
  ClearScenarioFlag(1);
  for (int t = 0; t < 3; ++t) UpdateScenarioEvents();
  EXPECT_EQ(TakeActions(), std::vector<std::string>{"4 0"});
}

// Once BATTLE_END_PROCESSING is set, a message request of priority 3 is thrown away without being
// composed, while one of priority 9 still runs. This holds for waiting requests and, in the second
// half, for the item that is already running.
TEST_F(ScenarioProgramTest, AfterBattleEndIsAnnouncedOnlyPriorityNineMessagesRun) {
  Load({});
  message_testing::MessageHandlerScope messages(2);
  using Scope = message_testing::MessageHandlerScope;
  g_BattleFlags |= BATTLE_END_PROCESSING;
  EnqueueMessageRequest(RegisterSystemMessage(0), 1, 3, 3);
  EnqueueMessageRequest(RegisterSystemMessage(0), 1, 3, 9);
  UpdateScenarioEvents();
  EXPECT_EQ(Scope::Composed(), 1);
  EXPECT_EQ(GetScenarioItemState(), kItemRunning | kItemMessage | kItemBanner);
  EXPECT_EQ(Scope::Shown().size(), 1u);  // a banner keeps stepping
  for (int t = 0; t < 3; ++t) UpdateScenarioEvents();
  EXPECT_EQ(Scope::Shown().size(), 2u);
  EXPECT_EQ(Scope::Composed(), 1) << "the other priority is dropped";
  EXPECT_EQ(CountScenarioQueue(), 0);

  // A message of another priority that was running stops when the end is announced.
  ResetScenarioRuntime();
  // With the flag cleared, a priority 3 message can start normally. It must be running before the
  // end is announced, otherwise the check below would only repeat the case of the waiting request.
  g_BattleFlags = 0;
  EnqueueMessageRequest(RegisterSystemMessage(0), 1, 1, 3);
  UpdateScenarioEvents();
  ASSERT_EQ(GetScenarioItemState(), kItemRunning | kItemMessage);
  // The list is emptied so that a step shown in the tick of the announcement would be visible: the
  // message has to stop before it is stepped, not after.
  Scope::Shown().clear();
  g_BattleFlags |= BATTLE_END_PROCESSING;
  UpdateScenarioEvents();
  EXPECT_EQ(GetScenarioItemState(), 0);
  EXPECT_TRUE(Scope::Shown().empty());
}

// A message whose composer writes nothing frees the current item in the same tick, so it cannot
// hold up the queue. A message that does start keeps the item for a second tick and then clears
// it.
TEST_F(ScenarioProgramTest, AMessageThatCannotStartEndsAtOnceAndADoneOneEnds) {
  Load({});
  message_testing::MessageHandlerScope messages(2);
  using Scope = message_testing::MessageHandlerScope;
  EnqueueMessageRequest(RegisterSystemMessage(1), 1, 1, 2);  // its composer writes nothing
  UpdateScenarioEvents();
  EXPECT_EQ(GetScenarioItemState(), 0);
  EnqueueMessageRequest(RegisterSystemMessage(0), 1, 1, 2);
  UpdateScenarioEvents();
  EXPECT_EQ(GetScenarioItemState(), kItemRunning | kItemMessage);
  UpdateScenarioEvents();
  EXPECT_EQ(GetScenarioItemState(), 0);
  // The step number is in the upper half of the value: 0 is step 0 and 1 << 16 is step 1.
  EXPECT_EQ(Scope::Shown(), (std::vector<std::uint32_t>{0u, 1u << 16})) << "stepped in order";
}

// The queue takes 63 requests; slot 63 stays at -1 as the end mark. In a full queue a newcomer
// must beat the last request strictly: priorities 5 and 4 against a tail of 5 are both refused,
// and 6 gets in.
TEST_F(ScenarioProgramTest, AFullQueueDropsANonHigherRequestAndAHigherOneEvictsTheLast) {
  Load({});
  for (int i = 0; i < 63; ++i) EnqueueMessageRequest(i, 1, 1, 5);
  ASSERT_EQ(CountScenarioQueue(), 63);
  for (int prio : {5, 4}) {
    platform::testing::CaptureDebugOutput();
    EnqueueMessageRequest(100, 1, 1, prio);
    EXPECT_EQ(platform::testing::GetCapturedDebugOutput(), "実行待ち行列オーバー\n");
    EXPECT_EQ(SlotIndex(62), 62);
  }
  platform::testing::CaptureDebugOutput();
  // The request goes to the head, the others move down one slot and request 62 falls out, which
  // leaves 61 at the tail. The overflow line is printed here too, because a request was lost. The
  // head word is 200 + 0x100 + (2 << 9) + (6 << 11) = 0x35C8.
  EnqueueMessageRequest(200, 1, 2, 6);
  EXPECT_EQ(platform::testing::GetCapturedDebugOutput(), "実行待ち行列オーバー\n");
  EXPECT_EQ(SlotIndex(0), 200);
  EXPECT_EQ(SlotPriority(0), 6);
  EXPECT_EQ((GetScenarioQueueSlot(0) >> 9) & 3, 2);
  EXPECT_EQ((GetScenarioQueueSlot(0) >> 8) & 1, 1);
  EXPECT_EQ(SlotIndex(62), 61);
  // The shift must not spill into the last slot, or the queue would have no empty slot left to end
  // it.
  EXPECT_EQ(GetScenarioQueueSlot(63), -1);
}

// Trees are stored as a flat node list with each group before its children, so a skipped child
// must still be counted or the caller would go on at the wrong node. A result of 3 has both mask
// bits set and stands for true, 0 for false.
TEST_F(ScenarioProgramTest, ConditionTreesGroupAndSkipAndNeverReadPastTheirNodes) {
  Load({});
  SetScenarioFlag(0);
  struct Case {
    const char* name;
    std::vector<Node> nodes;
    int mask;
    int consumed;
    bool startConditionCalled;  // condition 31 marks the evaluation flags when it is called
  };
  // Condition 31 leaves a mark when it is called, which makes it a probe: placed last in a group,
  // it shows whether the evaluator really skipped it or called it and ignored the result.
  const Node start = Leaf(31);
  // In "or decided skips the rest" flag 0 settles the group at its first child, yet consumed is 4:
  // the Or, the flag, and the skipped And with its own child. In "group past its nodes" the Or
  // asks for three children and has two, so it is false although flag 0 is set. Id 38 is the first
  // past the 38 known conditions.
  const std::vector<Case> cases = {
      {"or of none", {Or(0)}, 0, 1, false},
      {"and of none", {And(0)}, 3, 1, false},
      {"or decided skips the rest", {Or(2), FlagSet(0), And(1), start}, 3, 4, false},
      {"and decided skips the rest", {And(2), FlagSet(1), start}, 0, 3, false},
      {"and open calls the next", {And(2), FlagSet(0), start}, 3, 3, true},
      {"nested", {Or(2), And(2), FlagSet(0), FlagSet(1), FlagSet(0)}, 3, 5, false},
      {"group past its nodes", {Or(3), FlagSet(1), FlagSet(0)}, 0, 3, false},
      {"unknown id", {Leaf(38)}, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes entry = EntryBytes({1, c.nodes, {}});
    g_BattleFlags = 0;
    int consumed = -1;
    const int before = GetScenarioEvaluationFlags() & 1;
    ASSERT_EQ(before, 0);
    EXPECT_EQ(
        EvaluateConditionTree(EntryNodes(entry.data()), EntryNodeCount(entry.data()), &consumed),
        c.mask);
    EXPECT_EQ(consumed, c.consumed);
    EXPECT_EQ((GetScenarioEvaluationFlags() & 1) != 0, c.startConditionCalled);
    // The reset wipes the evaluation mark, which the next case expects to be clear, but it wipes
    // the scenario flags too, so flag 0 has to be set again after it.
    ResetScenarioRuntime();
    SetScenarioFlag(0);
  }
}

// The three evaluators read the same nodes but treat a condition they have no handler for
// differently: the recheck takes it as true, so that it cannot drop an entry for it, while the
// start evaluation takes it as false.
TEST_F(ScenarioProgramTest, RecheckAndStartEvaluationsUseTheirOwnTables) {
  Load({});
  SetScenarioFlag(0);
  const Bytes recheck = EntryBytes({1, {And(2), FlagSet(1), Leaf(33, {0, 1})}, {}});
  // Flag 1 is clear but is no re-checkable condition: it counts as true; 33 fails.
  EXPECT_EQ(RecheckConditionTree(EntryNodes(recheck.data()), 3), 0);
  // Bit 2 is raised because condition 33 was met during the walk, even though that condition
  // failed.
  EXPECT_TRUE(GetScenarioEvaluationFlags() & 2);
  const Bytes plain = EntryBytes({1, {And(1), FlagSet(1)}, {}});
  EXPECT_EQ(RecheckConditionTree(EntryNodes(plain.data()), 2), 3);

  // Start evaluation: 3 has a start handler, 12 (unit state) counts as false.
  const Bytes startOk = EntryBytes({1, {FlagSet(0)}, {}});
  EXPECT_EQ(EvaluateStartConditionTree(EntryNodes(startOk.data()), 1), 3);
  const Bytes unitState = EntryBytes({1, {Leaf(12, {0, 0, 3, 1})}, {}});
  EXPECT_EQ(EvaluateConditionTree(EntryNodes(unitState.data()), 1), 3);  // gone: unplaced
  EXPECT_EQ(EvaluateStartConditionTree(EntryNodes(unitState.data()), 1), 0);
}

// The start pass runs an entry to its end within the one call, with no ticks and no queue. Entry 1
// stays untouched although flag 0 is set, since it does not contain condition 31; entry 2 does,
// but its condition 12 counts as false at the start.
TEST_F(ScenarioProgramTest, TheStartPassRunsEntriesThatNameTheBattleStart) {
  Load({{1, {And(2), Leaf(31), FlagSet(0)}, {Mark(0), Mark(1)}},
        {1, {FlagSet(0)}, {Mark(2)}},
        {1, {And(2), Leaf(31), Leaf(12, {0, 0, 3, 1})}, {Mark(3)}}});
  SetScenarioFlag(0);
  RunScenarioStartEntries();
  EXPECT_EQ(TakeActions(), (std::vector<std::string>{"4 0", "4 1"}));
  EXPECT_EQ(GetScenarioEntry(0)[0], kEntryFired | kEntryExecuted);
  EXPECT_EQ(GetScenarioEntry(1)[0], 0);

  g_BattleFlags |= BATTLE_STAGE_RUNNING;  // in the loop the battle start no longer holds
  // With the fired bit taken away, a set bit after the pass could only come from a new firing.
  // None comes, as condition 31 fails while BATTLE_STAGE_RUNNING is set, even though flag 0 still
  // holds.
  ClearScenarioEntryFired(0);
  RunScenarioConditionPass();
  EXPECT_EQ(GetScenarioEntry(0)[0] & kEntryFired, 0);
}

// Priorities 7 and 8 are more than an order in the queue: firing such an entry starts the end of
// the battle inside the condition pass, before the entry's own actions have run.
TEST_F(ScenarioProgramTest, PrioritiesSevenAndEightStartTheBattleEndProcessings) {
  placement_testing::Side s0, s1;
  for (int i = 0; i < 7; ++i) s0.Add(-1, 50 + i);
  for (int i = 0; i < 2; ++i) s1.Add(-1, 60 + i);
  const Bytes units = placement_testing::SectionBytes(s0, s1);
  for (int prio : {7, 8}) {
    SCOPED_TRACE(prio);
    // The placement is read from the scenario file's own section 1.
    Load({{static_cast<std::uint8_t>(prio), {FlagSet(0)}, {Mark(0)}}}, units);
    ASSERT_TRUE(InitPlacement());
    ClearUnitTable();
    // Two units per side get members and so count as being on the field. Role 5 goes to (0, 1) and
    // (1, 0), which lets the retreat check tell units with that role from units without it.
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < 2; ++i) SetUnitMemberCount(GetUnitRecord(side, i), 5);
    SetUnitRole(GetUnitRecord(0, 1), 5);
    SetUnitRole(GetUnitRecord(1, 0), 5);  // units (0, 2..6) have not appeared yet
    SetScenarioFlag(0);
    RunScenarioConditionPass();
    EXPECT_TRUE(g_BattleFlags & BATTLE_END_PROCESSING);
    EXPECT_TRUE(g_BattleFlagsClearNext & BATTLE_CAMERA_SHOT);
    // The entry of priority 7 is queued with priority 1, the one of priority 8 keeps its 8.
    EXPECT_EQ(SlotPriority(0), prio == 7 ? 1 : 8);
    EXPECT_EQ(GetScenarioMusicTarget(), GetBgmVolumeScaled(1) / 2);
    EXPECT_EQ(Fake().ducks, 1);
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < 2; ++i) EXPECT_TRUE(IsUnitHalted(GetUnitRecord(side, i)));
    // A unit that has not appeared yet must be left alone by the halt.
    EXPECT_FALSE(IsUnitHalted(GetUnitRecord(0, 2)));
    std::vector<std::string> retreats;
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < 2; ++i)
        if (GetUnitRecord(side, i)->aiState == 10)
          retreats.push_back(std::to_string(side) + " " + std::to_string(i));
    // Priority 7 sends off the side 1 unit that has role 5 and leaves (1, 1). Priority 8 picks the
    // other way round on side 0: (0, 0) without the role goes and (0, 1) with it stays.
    EXPECT_EQ(retreats, std::vector<std::string>{prio == 7 ? "1 0" : "0 0"});
    // The entry itself still runs after the end is announced.
    UpdateScenarioEvents();
    // The end announcement drops messages below priority 9 but not program entries, so actions
    // tied to the end of the battle still take place.
    EXPECT_EQ(TakeActions(), std::vector<std::string>{"4 0"});
    // The duck count and both flag words would carry over into the turn for priority 8 and spoil
    // its checks.
    Fake().ducks = 0;
    g_BattleFlags = g_BattleFlagsClearNext = 0;
  }
  ClearUnitTable();
  FreePlacementBackups();
  ResetPlacement();

  // Nothing of it in a demo battle.
  Load({{7, {FlagSet(0)}, {Mark(0)}}});
  g_BattleFlags = BATTLE_DEMO;
  SetScenarioFlag(0);
  RunScenarioConditionPass();
  EXPECT_FALSE(g_BattleFlags & BATTLE_END_PROCESSING);
}

// A pending voiced message goes through several steps, spread over ticks: duck the sound, lower
// the music to half, request the voice, then open the window. The pending bit falls when the
// window opens and the window bit takes its place.
TEST_F(ScenarioProgramTest, TheVoicedStepDucksHalvesTheMusicAndOpensTheWindow) {
  Load({});
  std::strcpy(GetScenarioMessageBuffer(), "line");
  SetScenarioVoiceId(12);
  SetScenarioSpeaker(3);
  OrScenarioStateBits(kStateVoicePending);
  int ticks = 0;
  // The music is updated between steps because the step and the ramp work in turns. The limit of
  // 20 makes a sequence that gets stuck fail instead of looping for ever.
  while ((GetScenarioStateBits() & kStateVoicePending) && ticks < 20) {
    RunVoicedMessageStep();
    UpdateStageMusic();
    ++ticks;
  }
  ASSERT_LT(ticks, 20);
  EXPECT_EQ(Fake().requested, std::vector<int>{12});
  EXPECT_EQ(Fake().ducks, 1);
  EXPECT_EQ(GetScenarioMusicTarget(), GetBgmVolumeScaled(1) / 2);
  EXPECT_EQ(Fake().stops, 0);
  EXPECT_EQ(GetBattleMessageWindowState(), kBattleWindowOpening);
  EXPECT_EQ(GetBattleMessageWindow().faceLayout, 1);
  EXPECT_EQ(GetBattleMessageWindow().face, 3);
  EXPECT_TRUE(GetScenarioStateBits() & kStateWindowOpen);

  // The window closing lifts the ducking; the queue waited while it was open.
  EnqueueMessageRequest(1, 1, 1, 2);
  UpdateScenarioEvents();
  EXPECT_EQ(Fake().unducks, 0) << "still open";
  // The window waits for the voice to finish, so the query is replaced by one that reports no
  // voice. It is set back to nullptr right after the loop, because it is global.
  SetBattleMessageVoiceQuery([] { return false; });
  for (int t = 0; t < 400 && GetBattleMessageWindowState() != kBattleWindowClosed; ++t)
    UpdateBattleMessageWindow();
  SetBattleMessageVoiceQuery(nullptr);
  ASSERT_EQ(GetBattleMessageWindowState(), kBattleWindowClosed);
  // Closing the window does not lift the ducking by itself. The next scenario tick notices the
  // closed window, clears the window bit and unducks exactly once.
  UpdateScenarioEvents();
  EXPECT_EQ(GetScenarioItemState(), 0);
  EXPECT_EQ(Fake().unducks, 1);
  EXPECT_FALSE(GetScenarioStateBits() & kStateWindowOpen);
}

// A load that never finishes must not hold the scenario for ever. Step 180 gives up: it stops the
// voice and shows the text anyway, without ducking since there is nothing to hear.
TEST_F(ScenarioProgramTest, AVoiceThatDoesNotStartIsStoppedAfter180Ticks) {
  Load({});
  Fake().idle = false;  // the load never finishes
  SetScenarioSpeaker(1);
  OrScenarioStateBits(kStateVoicePending);
  for (int t = 0; t < 179; ++t) RunVoicedMessageStep();
  EXPECT_EQ(Fake().stops, 0);
  EXPECT_EQ(GetBattleMessageWindowState(), kBattleWindowClosed);
  RunVoicedMessageStep();
  EXPECT_EQ(Fake().stops, 1);
  EXPECT_EQ(Fake().ducks, 0);
  EXPECT_EQ(GetBattleMessageWindowState(), kBattleWindowOpening);
  EXPECT_EQ(GetBattleMessageWindow().face, 1);
  // The whole word is compared, so this also shows that the pending bit is gone; left set, the
  // next step would begin the same message again.
  EXPECT_EQ(GetScenarioStateBits(), kStateWindowOpen);
}

// Holding the music sets the target to 0, and the volume walks there by 546 a tick. Stream status
// 0x8 or 0x40, or a voice that is still loading, makes the ramp stand still for that tick.
TEST_F(ScenarioProgramTest, TheRampMovesAtMost546ATickAndWaitsOnTheStream) {
  Load({});
  const int start = GetScenarioMusicVolume();
  // The start must lie above 546, or the first step would be cut short at 0 and the check for
  // start - 546 would fail.
  ASSERT_GT(start, 546);
  HoldStageBgm(0);
  ShowBattleMessageText(0, "");  // the window is open
  for (int status : {0x8, 0x40}) {
    Fake().streamStatus = status;
    UpdateScenarioEvents();
    EXPECT_EQ(GetScenarioMusicVolume(), start) << status;
  }
  Fake().streamStatus = 0x20;
  Fake().idle = false;  // a voice message is loading
  UpdateScenarioEvents();
  EXPECT_EQ(GetScenarioMusicVolume(), start);
  Fake().idle = true;
  UpdateScenarioEvents();
  EXPECT_EQ(GetScenarioMusicVolume(), start - 546);
  EXPECT_EQ(Fake().volumes, std::vector<int>{start - 546});
  // These ticks reach the target and then go on past it: the volume has to stop at exactly 0 and
  // not turn negative.
  for (int t = 0; t < 40; ++t) UpdateScenarioEvents();
  EXPECT_EQ(GetScenarioMusicVolume(), 0);
  EXPECT_EQ(Fake().volumes.back(), 0);
}

// The loop start has three ways to go: mode 4 runs the passes at once without a tick, mode 6 does
// nothing, and a restored battle runs no entry but sets the music directly.
TEST_F(ScenarioProgramTest, TheLoopStartRunsAFreshStoryBattleAndSilencesAResumedOne) {
  const std::vector<Entry> program = {{1, {FlagSet(0)}, {Mark(0)}}};
  SetBattleModeKind(4);
  Load(program);
  SetScenarioFlag(0);
  StartScenarioAtLoopStart();
  EXPECT_EQ(TakeActions(), std::vector<std::string>{"4 0"});

  SetBattleModeKind(6);  // versus: no passes
  Load(program);
  SetScenarioFlag(0);
  StartScenarioAtLoopStart();
  EXPECT_TRUE(TakeActions().empty());
  EXPECT_TRUE(Fake().volumes.empty());

  // Resumed with the music silenced by the program: silent at once, event music on.
  SetBattleModeKind(4);
  Load(program);
  std::uint8_t block[kScenarioBlockBytes] = {};
  // The 64 queue words begin at offset 32, and 0xFF bytes make each of them -1, which is empty.
  // Left at zero they would read as requests for entry 0 with priority 0.
  std::memset(block + 32, 0xFF, 256);
  // Offset 560 keeps the event music flag. With it set the volume goes to 0 in a single call; a
  // ramp would have left a series of volumes.
  block[560] = 1;
  RestoreScenarioRuntime(block);
  SetScenarioFlag(0);
  StartScenarioAtLoopStart();
  EXPECT_TRUE(TakeActions().empty());
  EXPECT_EQ(GetScenarioMusicVolume(), 0);
  EXPECT_EQ(Fake().volumes, std::vector<int>{0});
  EXPECT_EQ(GetEventBgmFlag(), 1);
}

// The offsets are a saved format, so a field that moves breaks existing suspend records. Flag 31
// is never set, so none of the 130 entries fires by itself, and three actions each leave entry 40
// half done after one tick.
TEST_F(ScenarioProgramTest, TheSuspendBlockRoundTripsAtItsOffsets) {
  std::vector<Entry> program(130, Entry{1, {FlagSet(31)}, {Mark(0), Mark(1), Mark(2)}});
  Load(program);
  GetScenarioEntry(0)[0] = kEntryFired;
  GetScenarioEntry(33)[0] = kEntryFired | kEntryExecuted;
  GetScenarioEntry(129)[0] = kEntryFired | kEntryExecuted;
  EnqueueMessageRequest(40, 0, 3, 4);
  EnqueueMessageRequest(7, 1, 1, 2);
  SetScenarioFlag(5);
  SetScenarioVariable(2, -3);
  SetScenarioStoryFlag(60);
  StartScenarioTimer(3);
  UpdateScenarioEvents();  // entry 40 starts; the timers run
  ClearStandIns();
  SetObjectiveText(0, 9);
  SetObjectiveText(1, 4);
  CountScenarioObject();
  SetScenarioMountFlag(1);
  const std::uint8_t area[4] = {1, 2, 3, 4}, exempt[3] = {7, 255, 9};
  SetEventAreaRequest(area);
  SetMeritExemptUnits(exempt);
  SetEventBgmFlag(1);

  std::uint8_t block[kScenarioBlockBytes];
  // The block is filled with 0xAB first, so a field that the save forgets cannot pass as a zero.
  std::memset(block, 0xAB, sizeof block);
  SaveScenarioRuntime(block);
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, block + at, 4);
    return v;
  };
  EXPECT_EQ(u32(0), 0x1u);  // fired: entry 0
  // Bits are packed 32 to a word: entry 33 is bit 1 of the second word. Entry 40 is missing here,
  // since it was put into the queue by hand and never fired from its condition.
  EXPECT_EQ(u32(4), 0x2u);  // and 33
  EXPECT_EQ(u32(16), 0u);   // executed: 33 and 40
  // The executed bits follow the 128 fired bits at offset 16. In their second word 0x102 is bit 1
  // for entry 33 and bit 8 for entry 40, which counts as executed as soon as it has started.
  EXPECT_EQ(u32(20), 0x102u);
  EXPECT_EQ(u32(32) & 0x1FF, 0x107u);  // the message request waits at the head
  EXPECT_EQ(u32(32 + 4), 0xFFFFFFFFu);
  EXPECT_EQ(block[288], kItemRunning);  // entry 40's actions run
  EXPECT_EQ(block[289], 3);
  EXPECT_EQ(block[290], 40);
  EXPECT_EQ(block[291], 1);
  // Each timer takes 8 bytes, so timer 3 is at 292 + 24 = 316. All 24 end at 484, where the flag
  // word begins.
  EXPECT_EQ(u32(292 + 8 * 3), 1u);
  EXPECT_EQ(u32(292 + 8 * 3 + 4), 1u);
  EXPECT_EQ(u32(484), 1u << 5);
  std::int16_t v2;
  std::memcpy(&v2, block + 488 + 4, 2);
  EXPECT_EQ(v2, -3);
  // Story flag 60 is in byte 60 / 8 = 7, at bit 60 % 8 = 4, which is 0x10.
  EXPECT_EQ(block[504 + 7], 0x10);
  EXPECT_EQ(u32(560), 1u);
  EXPECT_EQ(block[564], 9);
  EXPECT_EQ(block[565], 4);
  EXPECT_EQ(u32(568), 1u);
  EXPECT_EQ(u32(572), 1u);
  EXPECT_EQ(block[576 + 2], 3);
  EXPECT_EQ(block[580 + 2], 9);

  // The music flag is turned off and the program loaded afresh, so that the values checked below
  // can come from the block alone.
  SetEventBgmFlag(0);
  Load(program);
  RestoreScenarioRuntime(block);
  EXPECT_EQ(GetScenarioEntry(0)[0], kEntryFired);
  EXPECT_EQ(GetScenarioEntry(33)[0], kEntryFired | kEntryExecuted);
  // Only entries 0..127 are kept: later ones come back unfired.
  EXPECT_EQ(GetScenarioEntry(129)[0], 0);
  EXPECT_EQ(CountScenarioQueue(), 1);
  EXPECT_EQ(GetScenarioItemState(), kItemRunning);
  EXPECT_EQ(GetScenarioItemIndex(), 40);
  EXPECT_TRUE(TestScenarioFlag(5));
  EXPECT_EQ(GetScenarioVariable(2), -3);
  EXPECT_TRUE(TestScenarioStoryFlag(60));
  // The timer had counted a single tick, which is still less than a second.
  EXPECT_EQ(GetScenarioTimerSeconds(3), 0);
  EXPECT_EQ(GetObjectiveText(0), 9);
  EXPECT_EQ(GetScenarioObjectCount(), 1);
  EXPECT_EQ(GetScenarioMountFlag(), 1);
  EXPECT_EQ(GetEventAreaRequest()[3], 4);
  EXPECT_TRUE(IsMeritExemptUnit(9));
  // The saved list does contain 255, but there it marks an unused place and must not match a unit.
  EXPECT_FALSE(IsMeritExemptUnit(255));
  EXPECT_EQ(GetEventBgmFlag(), 1);
  // The target is not read as a volume of its own here: with the event music flag restored, the
  // stage music has to stay silent.
  EXPECT_EQ(GetScenarioMusicTarget(), 0);
  // The rest of entry 40 runs where it stopped.
  UpdateScenarioEvents();
  // Step 1 was saved, so the action after the first one runs next; the first is not repeated.
  EXPECT_EQ(TakeActions(), std::vector<std::string>{"4 1"});
}

// A block may not fit the program that is loaded, so the restore checks each queue word and the
// current item before use. A bad index would otherwise lead past the end of the entries.
TEST_F(ScenarioProgramTest, RestoringDropsQueueWordsAndAnItemThatNameNoEntry) {
  Load({{1, {FlagSet(0)}, {Mark(0)}}});
  std::uint8_t block[kScenarioBlockBytes] = {};
  std::int32_t queue[kScenarioQueueSlots];
  std::fill(std::begin(queue), std::end(queue), 0x12345678);  // bits above the priority
  queue[0] = 0 | (3 << 11);                                   // entry 0: kept
  queue[1] = 9 | (3 << 11);                                   // entry 9: none
  queue[2] = 9 | 0x100 | (3 << 11);                           // message 9: kept
  std::memcpy(block + 32, queue, sizeof queue);
  block[288] = kItemRunning;
  block[290] = 200;
  RestoreScenarioRuntime(block);
  EXPECT_EQ(CountScenarioQueue(), 2);
  // The refused word leaves no hole: message 9 moves up from slot 2 to slot 1. A gap would read as
  // the end of the queue and hide what follows. Its index needs no entry, because the message bit
  // 0x100 is set.
  EXPECT_EQ(GetScenarioQueueSlot(1) & 0x1FF, 0x109);
  // The saved item names entry 200 in a program of one entry, so it is dropped whole and the queue
  // can go on.
  EXPECT_EQ(GetScenarioItemState(), 0);
  for (int t = 0; t < 3; ++t) UpdateScenarioEvents();
  EXPECT_EQ(TakeActions(), std::vector<std::string>{"4 0"});
}

// The state byte is part of the loaded file data and is written during play, so it can come in
// already set. The reset has to clear it, or the entry would count as fired and never run.
TEST_F(ScenarioProgramTest, AResetStartsWithNothingFired) {
  Bytes file = ScenarioFileBytes({{1, {FlagSet(0)}, {Mark(0)}}});
  file[36 + 4 + 4] = kEntryFired | kEntryExecuted;  // state byte of entry 0, set in the file
  ASSERT_TRUE(LoadScenarioFileFromMemory(file.data(), file.size(), 1));
  ResetScenarioRuntime();
  EXPECT_EQ(GetScenarioEntry(0)[0], 0);
  SetScenarioFlag(0);
  UpdateScenarioEvents();
  EXPECT_EQ(TakeActions(), std::vector<std::string>{"4 0"});
}

// The count comes from reading the actions of the loaded program: no tick runs here and no flag is
// set. The second program holds four opcode 7 actions, which is already above the cap of 3.
TEST_F(ScenarioProgramTest, TheScriptedDuelCountIsCappedAtThree) {
  Load({{1, {FlagSet(0)}, {Act(7), Act(7)}}});
  EXPECT_EQ(GetScenarioDuelCount(), 2);
  Load({{1, {FlagSet(0)}, {Act(7), Act(7)}}, {1, {}, {Act(7), Act(8), Act(7)}}});
  EXPECT_EQ(GetScenarioDuelCount(), 3);
}

// Each index is the first one past its range: 8 variables, 24 timers, 32 flags, 64 story flags.
// Setters must ignore it and getters return 0 or false, since a program's operands can hold such
// values.
TEST_F(ScenarioProgramTest, AccessorsRefuseIndexesOutOfRange) {
  Load({});
  SetScenarioVariable(8, 5);
  StartScenarioTimer(24);
  SetScenarioFlag(32);
  SetScenarioStoryFlag(64);
  EXPECT_EQ(GetScenarioVariable(8), 0);
  EXPECT_EQ(GetScenarioTimerSeconds(24), 0);
  EXPECT_FALSE(TestScenarioFlag(32));
  EXPECT_FALSE(TestScenarioStoryFlag(64));
  EXPECT_FALSE(IsScenarioEntryExecuted(0));
  ClearScenarioEntryFired(3);  // no entry: nothing happens
  // Opcodes from 58 on do nothing.
  const std::uint16_t ops[7] = {};
  RunScenarioAction(58, 3, ops);
  EXPECT_TRUE(TakeActions().empty());
  // Opcode 57 is the last of the 58 and still runs, which shows that the limit is not one too low.
  // The mask given with an action becomes the subject mask.
  RunScenarioAction(57, 2, ops);
  EXPECT_EQ(TakeActions(), std::vector<std::string>{"57 0"});
  EXPECT_EQ(GetScenarioSubjectMask(), 2);
}

}  // namespace
}  // namespace scenario_testing

namespace scenario_testing {
namespace {

// The lists are filled from the members of the army groups in use, in group order, and each
// distinct voice set is kept once. A set that finds no room is reported and left out.
TEST_F(ScenarioProgramTest, VoiceSetListsKeepSixteenDistinctSetsAndTellOfMore) {
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  std::vector<UnitTypeRecord> rows = unit_type_testing::PlainRows(100);
  // Type 50 gets voice set 0, type 60 gets 10 and so on, so a unit's set follows from its place in
  // the list.
  for (int r = 50; r < 100; ++r) rows[r].voiceSet = static_cast<std::uint8_t>(r - 50);
  unit_type_testing::TestUnitTypeTable table(rows);
  placement_testing::Side s0, s1;
  for (int i = 0; i < 7; ++i) s0.Add(-1, 50 + i);
  for (int i = 0; i < 19; ++i) s1.Add(-1, i < 18 ? 60 + i : 60);  // the last repeats the first
  placement_testing::Section section;
  ASSERT_TRUE(section.Install(s0, s1));
  ResetArmyGroups();
  auto group = [](int side, int g, std::vector<int> members) {
    ArmyGroup* a = GetArmyGroup(side, g);
    a->flags |= kGroupInUse;
    std::fill(std::begin(a->members), std::end(a->members), 255);
    for (std::size_t k = 0; k < members.size(); ++k)
      a->members[k] = static_cast<std::uint8_t>(members[k]);
  };
  group(0, 0, {0, 1, 0});
  group(1, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  group(1, 3, {10, 11, 12, 13, 14, 15, 16, 17, 18});
  platform::testing::CaptureDebugOutput();
  BuildVoiceSetLists();
  const std::string out = platform::testing::GetCapturedDebugOutput();
  ResetArmyGroups();
  // Side 1 has 18 distinct sets, 10 to 27. The first 16 fill the list and 26 and 27 print a line
  // each; the last unit repeats set 10 and prints none.
  EXPECT_EQ(out, "音声登録数オーバー\n音声登録数オーバー\n");
  EXPECT_EQ(GetVoiceSetCount(0), 2);
  EXPECT_EQ(FindVoiceSetIndex(0, 1), 1);
  // Unit 5 of side 0 has this voice set but is in no group, so it is not listed. The returned 16
  // is one past the last valid index and must not be used to read the list.
  EXPECT_EQ(FindVoiceSetIndex(0, 5), kVoiceSetsPerSide);
  EXPECT_EQ(GetVoiceSetCount(1), 16);
  EXPECT_EQ(GetVoiceSetEntry(1, 15), 25);
  EXPECT_EQ(FindVoiceSetIndex(1, 26), kVoiceSetsPerSide);
}

}  // namespace
}  // namespace scenario_testing

namespace scenario_testing {
namespace {

// A row has two 32-bit masks for officers 0 to 63 and two single numbers for others. Here 0x20
// names officer 5, 0x2 in the second mask names 32 + 1 = 33, and 120 is named directly. 255 stands
// for an unused place, so asking for officer 255 is false although the row contains it.
TEST_F(ScenarioProgramTest, StageKeyOfficersComeFromTheStageTable) {
  ASSERT_TRUE(LoadGameTablesFromText(
      "[stage_key_officers]\n0|0|255|255\n0|0|255|255\n0x20 | 0x2 | 120 | 255\n"));
  SetCurrentStageId(2);
  SetBattleModeKind(4);
  struct Case {
    int officer;
    bool key;
  } const cases[] = {{5, true},   {6, false},   {33, true},   {32, false}, {70, false},
                     {120, true}, {121, false}, {255, false}, {-1, false}};
  for (const Case& c : cases) EXPECT_EQ(IsStageKeyOfficer(c.officer), c.key) << c.officer;
  SetBattleModeKind(5);  // never in free battles
  EXPECT_FALSE(IsStageKeyOfficer(5));
  SetBattleModeKind(4);
  SetCurrentStageId(3);  // no row: nobody
  EXPECT_FALSE(IsStageKeyOfficer(5));
  EXPECT_FALSE(IsStageKeyOfficer(120));
  LoadGameTablesFromText("");
}

// A pick draws among the groups that pass all the filters. Of groups 0 to 4 on side 1, group 1 is
// the given one, 2 is excluded and 4 is not on the field, which leaves 0 and 3.
TEST_F(ScenarioProgramTest, EventGroupPicksLeaveOutTheGivenExcludedAndPlayersGroups) {
  placement_testing::Side s0, s1;
  for (int i = 0; i < 7; ++i) s0.Add(-1, 50 + i);
  for (int i = 0; i < 4; ++i) s1.Add(-1, 60 + i, i == 0 ? 1 : 2);
  placement_testing::Section section;
  ASSERT_TRUE(section.Install(s0, s1));
  ResetUnitsBattleState();
  for (int g = 0; g < 4; ++g) GetArmyGroup(1, g)->flags = kGroupInUse | kGroupOnField;
  GetArmyGroup(1, 2)->flags |= kGroupExcluded;
  GetArmyGroup(1, 4)->flags = kGroupInUse;  // not on the field
  for (int i = 0; i < 4; ++i) {
    SetUnitGroup(GetUnitRecord(1, i), i);
    SetUnitMemberCount(GetUnitRecord(1, i), 3);
  }
  // The fixed seed makes the 60 draws the same in each run, so finding both groups does not depend
  // on luck.
  GameSrand(3);
  bool seen[kArmyGroupsPerSide] = {};
  for (int k = 0; k < 60; ++k) seen[PickRandomEventGroup(1, 1)] = true;
  EXPECT_TRUE(seen[0] && seen[3]);
  EXPECT_FALSE(seen[1] || seen[2] || seen[4]);
  // Unit 0 is side 1's first active officer unit: its group 0 is left out too.
  SetCurrentStageId(0);
  ASSERT_TRUE(LoadGameTablesFromText("[listed_officer_slots]\n0 | 0x14\n"));
  // With group 0 out as well, one candidate is left for each call: 3 when 1 is given and 1 when 3
  // is given. No draw can change that.
  for (int k = 0; k < 20; ++k) EXPECT_EQ(PickRandomEventGroupBesidesCommander(1, 1), 3);
  EXPECT_EQ(PickRandomEventGroupBesidesCommander(1, 3), 1);
  // With no candidate the given group comes back, so a caller that needs a different group has to
  // compare the result.
  EXPECT_EQ(PickRandomEventGroup(0, 5), 5);  // none on the field: the given one
  LoadGameTablesFromText("");
  ResetArmyGroups();

  // Officers of side 1 that fell to side-0 unit 4.
  for (int i = 0; i < 3; ++i) {
    SetUnitLeaderDefeated(GetUnitRecord(1, i), true);
    SetUnitDefeatedBy(GetUnitRecord(1, i), i < 2 ? 4 : 5);
  }
  EXPECT_EQ(CountOfficersDefeatedByUnit(1, 4), 2);
  EXPECT_EQ(CountOfficersDefeatedByUnit(1, 5), 1);
  // A side out of range gives 0 and reads no unit record.
  EXPECT_EQ(CountOfficersDefeatedByUnit(2, 4), 0);
  ClearUnitTable();
}

}  // namespace
}  // namespace scenario_testing

namespace scenario_testing {
namespace {

// The two counts cover different areas: enemies have to stand in the player's own cell, while
// allies are counted over the 3 x 3 cells around it. Three enemies and exactly one ally make the
// player surrounded; none or two allies do not.
TEST_F(ScenarioProgramTest, APlayerIsSurroundedByThreeEnemiesWithOneAllyNear) {
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  std::vector<field_grid_testing::TestCell> cells;
  for (int cx = 2; cx <= 4; ++cx)
    for (int cz = 2; cz <= 4; ++cz) {
      field_grid_testing::TestCell c;
      c.cx = cx;
      c.cz = cz;
      cells.push_back(c);
    }
  field_grid_testing::TestFieldGridFiles files(0);
  files.Write(field_grid_testing::PlainMap(cells, GetFieldLayoutVariantMask(0)));
  ASSERT_TRUE(LoadFieldGrid(0));
  ClearUnitTable();
  const std::uint8_t centre[2] = {3, 3}, corner[2] = {2, 2}, other[2] = {4, 4};
  UnitRecord* mine = GetUnitRecord(0, 0);
  SetUnitSide(mine, 0);
  SetUnitMemberCount(mine, 3);
  SetUnitCell(mine, centre);
  SetPlayerUnit(0, mine);
  // The player's unit is entered in the cell counts like any other, so the check has to take it
  // out again. Otherwise it would pass as the one ally by itself.
  AddUnitToCellCounts(mine, centre);  // left out of the counts
  auto place = [](int side, int i, const std::uint8_t* cell) {
    UnitRecord* u = GetUnitRecord(side, i);
    SetUnitSide(u, side);
    SetUnitMemberCount(u, 3);
    AddUnitToCellCounts(u, cell);
    return u;
  };
  for (int i = 0; i < 3; ++i) place(1, i, centre);
  EXPECT_FALSE(IsPlayerUnitSurrounded(0));  // no ally near
  // Cell (2, 2) touches (3, 3) only at a corner, which shows that the diagonal cells belong to the
  // area.
  place(0, 3, corner);
  EXPECT_TRUE(IsPlayerUnitSurrounded(0));
  EXPECT_FALSE(IsPlayerUnitSurrounded(1));  // player 2 has no unit
  place(0, 4, other);
  EXPECT_FALSE(IsPlayerUnitSurrounded(0));  // two allies
  // The second ally goes first, which brings the ally count back to one. The false result below is
  // then due to the enemies alone: two are not more than 2.
  RemoveUnitFromCellCounts(GetUnitRecord(0, 4), other);
  RemoveUnitFromCellCounts(GetUnitRecord(1, 2), centre);
  EXPECT_FALSE(IsPlayerUnitSurrounded(0));  // two enemies
  // The player's pointer is dropped before the unit table is cleared, so that later tests do not
  // find a unit behind it.
  SetPlayerUnit(0, nullptr);
  FreeFieldGrid();
  ClearUnitTable();
}

}  // namespace
}  // namespace scenario_testing

namespace scenario_testing {
namespace {

// The kind comes from one of two sources: the placed leader's type (4 here) until the unit is
// deployed with a leader's brain, and after that what the leader really rides.
TEST_F(ScenarioProgramTest, AUnitsMountIsItsLeadersVehicleOnceDeployed) {
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  std::vector<UnitTypeRecord> rows = unit_type_testing::PlainRows(70);
  rows[50].mountType = 4;
  unit_type_testing::TestUnitTypeTable table(rows);
  placement_testing::Side s0, s1;
  for (int i = 0; i < 7; ++i) s0.Add(-1, 50 + i);
  s1.Add(-1, 60);
  placement_testing::Section section;
  ASSERT_TRUE(section.Install(s0, s1));
  ClearUnitTable();
  EXPECT_EQ(GetUnitMountKind(0, 0), 4) << "before it is deployed: its leader type's";

  const std::uint32_t flags = g_BattleFlags;
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  ResetUnitsBattleState();
  InitVehicles();
  SpawnCharacter(3, 50, {0, -100, 0, 1});
  UnitRecord* u = GetUnitRecord(0, 0);
  u->leaderBrain = GetCharacterBrain(3);
  SetUnitDeployed(u, true);
  // The type still says 4, but a deployed leader on foot has no mount, so the type must not be
  // used as a fallback here.
  EXPECT_EQ(GetUnitMountKind(0, 0), kNoUnitMount) << "its leader on foot";
  // Kind 9 differs from the type's 4, so the result below can only come from the vehicle itself.
  ASSERT_EQ(MountUnitOnVehicle(3, kNoVehicle, 9), 1);
  EXPECT_EQ(GetUnitMountKind(0, 0), 9);
  u->leaderBrain = nullptr;
  EXPECT_EQ(GetUnitMountKind(0, 0), 4) << "no leader brain: its leader type's again";

  // The battle state and the vehicles are reset before the saved flags come back, so neither the
  // mounted leader nor the running-stage flag reaches the next test.
  ResetUnitsBattleState();
  InitVehicles();
  g_BattleFlags = flags;
}

}  // namespace
}  // namespace scenario_testing
