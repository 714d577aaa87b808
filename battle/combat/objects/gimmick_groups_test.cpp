/*
 * Drives the gimmick tables through sections built by the shared fixture, then checks the prop
 * flags, parts, sounds, jobs and suspend record that result. Most tests bind a small stage, run a
 * group or a single command, and compare state; commands and prop-list offsets follow the data
 * format, so command numbers start at 1. The resume tests save a block, bind the stage afresh and
 * start it again from that block. Since the code under test keeps its state in globals, tests
 * switch off the restoring and resume flags they set.
 */
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/combat/objects/area_environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "battle/combat/objects/gimmick_test_fixture.h"
#include "battle/stage/stage_surfaces.h"
#include "battle/state/resume_marker.h"
#include "save/save_record.h"

namespace {

using namespace gimmick_testing;

class GimmickGroups : public GimmickTest {
 protected:
  // Copies the ids out, so a result already taken does not change with later triggers.
  std::vector<std::uint8_t> Started() const {
    const GimmickSuspendRecord& r = GetGimmickRecord();
    return {r.started, r.started + r.startedCount};
  }
};

// Commands whose pairs change nothing but the started list.
const Command kNoOp = StageOp(0, 0);

TEST_F(GimmickGroups, TheStartedListKeepsEachIdOnceInTheOrderLastStarted) {
  // Three groups run the same no-op, so what differs between triggers is just the id. Start group
  // A resolves to group 2, while 0xffff leaves the stage without a group B.
  Bind({{1, {0}}}, {kNoOp}, {{{kStage, 1}}, {{kStage, 1}}, {{kStage, 1}}}, {}, 2, 0xffff);
  TriggerGimmickGroup(0);
  TriggerGimmickGroup(1);
  TriggerGimmickGroup(0);
  EXPECT_EQ(Started(), (std::vector<std::uint8_t>{1, 0}));
  TriggerGimmickGroup(kStartGroupA);  // group 2, recorded as 254
  TriggerGimmickGroup(kStartGroupB);  // none
  TriggerGimmickGroup(3);             // no such group
  EXPECT_EQ(Started(), (std::vector<std::uint8_t>{1, 0, 254}));
  SetRestoringGimmicks(true);
  // Recorded normally, this would move 1 to the end and give 0, 254, 1; with the restoring flag
  // on, the order stays.
  TriggerGimmickGroup(1);
  SetRestoringGimmicks(false);
  EXPECT_EQ(Started(), (std::vector<std::uint8_t>{1, 0, 254}));
}

TEST_F(GimmickGroups, StageOperationsSetTheLayerTheWaterAndTheSwitches) {
  std::vector<std::uint8_t> records(12, 0);
  InitAnimatedSurfaces(records.data(), 0b0100);  // surface 3 only
  Bind({{1, {0}}},
       {StageOp(1, 13), StageOp(2, 1), StageOp(2, 0), StageOp(3, 1), StageOp(3, 2), StageOp(4, 1),
        StageOp(9, 1)},
       {{{kStage, 1}}});
  // Commands are numbered from 1 in the order bound, so 1 sets layer 13, binary 1101, whose low
  // three bits are 5.
  RunGimmickCommand(kStageTarget, 1);
  EXPECT_EQ(GetCurrentAreaLayer(), 13);
  EXPECT_EQ(GetGimmickState(), 5);  // the layer's low 3 bits
  // The water command with argument 0 goes first, to show that it raises nothing while the water
  // is still down.
  RunGimmickCommand(kStageTarget, 3);
  EXPECT_FALSE(IsStageWaterRaised());
  RunGimmickCommand(kStageTarget, 2);
  EXPECT_TRUE(IsStageWaterRaised());
  EXPECT_EQ(GetStageSurfaceRow(3)->level, 0.0f);  // it rises over the ticks
  EXPECT_NE(GetStageSurfaceRow(3)->flags & kSurfaceRising, 0u);
  // The same command during a restore puts the surface at its raised level at once instead of
  // letting it climb.
  SetRestoringGimmicks(true);
  RunGimmickCommand(kStageTarget, 2);
  SetRestoringGimmicks(false);
  EXPECT_EQ(GetStageSurfaceRow(3)->level, kSurfaceRaisedLevel);
  RunGimmickCommand(kStageTarget, 4);
  EXPECT_TRUE(IsGimmickSwitchA());
  RunGimmickCommand(kStageTarget, 5);  // argument 2: only bit 0 counts
  EXPECT_FALSE(IsGimmickSwitchA());
  RunGimmickCommand(kStageTarget, 6);
  EXPECT_TRUE(IsGimmickSwitchB());
  const std::uint8_t before = GetGimmickState();
  // Operation 9 has no case, so the state byte must come through unchanged.
  RunGimmickCommand(kStageTarget, 7);
  EXPECT_EQ(GetGimmickState(), before);
  InitAnimatedSurfaces(nullptr, 0);
}

TEST_F(GimmickGroups, ACommandWritesItsFieldAfterItsAnimations) {
  // The props start with bit 63 set, which shows whether bits outside the field survive. In the
  // first case 0x1f is cut to four bits and lands as 0xf at bit 40; in the third, just two of the
  // sixteen bits fit above shift 62; the last one clears the preset bit.
  struct Case {
    std::uint8_t shift, width;
    std::uint16_t value;
    std::uint64_t expected;
  } cases[] = {
      {40, 4, 0x1f, 0xf0000000000ull | 0x8000000000000000ull},  // cut to the width
      {0, 0, 1, 0x8000000000000000ull},                          // width 0 writes nothing
      {62, 16, 0x3, 0xc000000000000000ull},                      // at the top of the word
      {63, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shift);
    // Type 1 parts take an unconditional animation that closes them.
    Bind({{2, {1, 1}, 0x8000000000000000ull}},
         {{c.shift, c.width, c.value, {{1, 17, 0, 0, 0, 1}}}}, {{{PropTarget(0), 1}}});
    RunGimmickCommand(0, 1);
    EXPECT_EQ(GetStagePropFlagBits(GetStageProp(0)), c.expected);
    // Checked for each case, width 0 included: the animation runs even when no field is written.
    for (int p = 0; p < 2; ++p)
      EXPECT_EQ(Part(0, p)->flags & (kPartCollides | kPartHidden), kPartHidden);
  }
}

TEST_F(GimmickGroups, GatesPlayTheirOpeningSoundAndMarkTheShot) {
  // Kinds 8, 9 and 40 open on shift 0 and kinds 34 and 36 on shift 1, so the two zero-sound rows
  // use the other kind's shift. The last row sets the top bit of the kind word, which has to be
  // ignored.
  struct Case {
    std::uint32_t kind;
    std::uint8_t shift;
    int sound;  // 0: none
  } cases[] = {{8, 0, 39},  {9, 0, 42},  {40, 0, 42}, {34, 1, 41},
               {36, 1, 41}, {34, 0, 0},   {8, 1, 0},   {0x80000008u, 0, 39}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    g_sounds.clear();
    ClearGimmickOpened();
    Bind({{c.kind, {2}}}, {{c.shift, 1, 1, {{2, c.shift, 1, 1, 0, 30}}}}, {{{PropTarget(0), 1}}});
    TriggerGimmickGroup(0);
    if (c.sound) {
      EXPECT_EQ(CountPropSounds(c.sound), 1);
      EXPECT_EQ(GetGimmickOpened(), 1u);
    } else {
      EXPECT_EQ(GetGimmickOpened(), 0u);
    }
    EXPECT_EQ(CountAnimations(), 1);  // the gate swings either way
  }
}

TEST_F(GimmickGroups, LongMovesNearAPlayerRumble) {
  // The first two rows rumble, at one cell with the shortest duration that counts and at zero
  // cells. Each of the others breaks one condition: duration 1, two cells away, command 6, or a
  // restore in progress.
  struct Case {
    std::uint32_t command;
    std::uint16_t duration;
    int distance;
    bool restoring;
    bool rumbles;
  } cases[] = {{7, 2, 1, false, true},  {8, 60, 0, false, true}, {7, 1, 0, false, false},
               {8, 60, 2, false, false}, {6, 60, 0, false, false}, {7, 60, 0, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    g_sounds.clear();
    // Eight commands are bound so that numbers 7 and 8 exist; the one under test sits at its
    // number minus one.
    std::vector<Command> commands(8, Command{0, 0, 0, {{1, 17, 0, 1, 0, 1}}});
    commands[c.command - 1].anims = {{1, 17, 0, 1, 0, c.duration}};
    Bind({{2, {1}}}, commands, {{{PropTarget(0), 1}}});
    // One cell is 5000 units here, and the extra 10 keeps the player clear of the cell's edge.
    SetAmbientPlayerPosition(0, {c.distance * 5000.0f + 10.0f, 0, 0, 1});
    SetRestoringGimmicks(c.restoring);
    RunGimmickCommand(0, c.command);
    SetRestoringGimmicks(false);
    ASSERT_EQ(g_sounds.size(), c.rumbles ? 1u : 0u);
    if (c.rumbles) {
      EXPECT_TRUE(g_sounds[0].positioned);
      EXPECT_EQ(g_sounds[0].bank, 7);
      EXPECT_EQ(g_sounds[0].id, 18);
      EXPECT_EQ(g_sounds[0].pitch, -6826);
    }
  }
}

TEST_F(GimmickGroups, ABarricadeBreaksAtOnceAndABrokenOneIgnoresTheCommand) {
  Bind({{19, {0, 41}, 0, kModel}}, {{0, 1, 1, {{41, 17, 0, 1, 0, 30}}}}, {{{PropTarget(0), 1}}});
  StageProp* prop = GetStageProp(0);
  RunGimmickCommand(0, 1);
  EXPECT_EQ(GetStagePropDamage(prop), 255);
  // Broken (bit 1), then promoted as a set of one (bit 0).
  EXPECT_EQ(GetStagePropFlagBits(prop) & 3, 3u);
  EXPECT_EQ(Part(0, 1)->flags & kPartCollides, 0u);
  // The command's list holds a motion, but breaking replaces it, so no animation may be left.
  EXPECT_EQ(CountAnimations(), 0);
  const int groups = CountGroups();
  // The flags set by the first run make the second skip the hits, so the number of debris groups
  // must not grow.
  RunGimmickCommand(0, 1);
  EXPECT_EQ(CountGroups(), groups);
  EXPECT_EQ(CountAnimations(), 0);
}

TEST_F(GimmickGroups, ASlidingPropStartsStopsAndBreaks) {
  // Facing z (y angle 0): the target is the first part's z. The rule runs once for each
  // animation record (one here, for parts of type 1).
  const std::vector<Anim> one = {{1, 17, 0, 1, 0, 1}};
  Bind({{29, {0, 0}, 0, kModel}}, {{9, 1, 0, one}, {9, 1, 1, one}, {0, 1, 1, one}},
       {{{PropTarget(0), 1}}});
  StageProp* prop = GetStageProp(0);
  Part(0, 0)->position[2] = 700.0f;
  RunGimmickCommand(0, 1);
  StageJob* job = FindStageJobByKey(prop);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->tick, SlideJob);
  EXPECT_EQ(StageJobArgumentFloat(job), 700.0f);
  EXPECT_NE(Part(0, 1)->flags & kPartMoving, 0u);
  RunGimmickCommand(0, 1);  // already sliding
  EXPECT_EQ(CountJobs(SlideJob), 1);
  // Moves the parts off by hand, as a slide would. The stop adds 700 - 300 = 400 to both, which
  // takes the second part from 250 to 650.
  Part(0, 0)->position[2] = 300.0f;
  Part(0, 1)->position[2] = 250.0f;
  RunGimmickCommand(0, 2);
  EXPECT_EQ(Part(0, 0)->position[2], 700.0f);
  EXPECT_EQ(Part(0, 1)->position[2], 650.0f);
  EXPECT_EQ(CountJobs(SlideJob), 0);
  EXPECT_EQ(Part(0, 0)->flags & (kPartCollides | kPartHidden), kPartHidden);
  // Facing x: the target is x.
  Part(0, 0)->rotation[1] = kPi / 2;
  Part(0, 0)->position[0] = -40.0f;
  // Sliding can start again after a stop because the job was released; with the angle at pi / 2
  // the stored coordinate is now x.
  RunGimmickCommand(0, 1);
  EXPECT_EQ(StageJobArgumentFloat(FindStageJobByKey(prop)), -40.0f);
  RunGimmickCommand(0, 3);
  EXPECT_EQ(CountPropSounds(45), 1);
  EXPECT_EQ(CountJobs(SlideJob), 0);
  EXPECT_EQ(CountGroups(), 2);  // one debris group a part
}

// Group 0 swings a gate, group 1 rises a wall; start group B switches B on.
class GimmickResume : public GimmickGroups {
 protected:
  void BindStage() {
    // Five props, of which kind 50 is not counted, so the record's bits 0 to 3 stand for props 0,
    // 2, 3 and 4.
    Bind({{1, {0}, 0, kModel},
          {50, {2, 7}},
          {19, {41}, 0, kModel},
          {16, {0}, 0, kModel},
          {24, {0}, 0, kModel}},
         {{0, 1, 1, {{2, 0, 1, 1, 0, 60}}}, {0, 0, 0, {{7, 17, 0, 1, 5, 60}}}, StageOp(4, 1)},
         {{{PropTarget(1), 1}}, {{PropTarget(1), 2}}, {{kStage, 3}}}, {}, 0xffff, 2);
  }
  void TearDown() override {
    // The resume flag and the suspend block outlive the fixture; left set, they would make a later
    // InitStageGimmicks replay this test's groups.
    SetBattleResumePending(false);
    std::memset(GetSuspendStageObjectBlock(), 0, 164);
    GimmickGroups::TearDown();
  }
};

TEST_F(GimmickResume, ResumingReplaysTheGroupsAtOnceThenStartsGroupB) {
  BindStage();
  InitStageGimmicks();
  EXPECT_TRUE(IsGimmickSwitchB());
  EXPECT_EQ(Started(), (std::vector<std::uint8_t>{255}));
  // The started list is now 255, 0. The resume replays it in that order, then starts B again,
  // which moves 255 behind 0.
  TriggerGimmickGroup(0);
  SetStagePropFlagBits(GetStageProp(0), kPropDone);       // counted kind 1, bit 0
  SetStagePropFlagBits(GetStageProp(3), kPropDestroyed);  // kind 16 needs bit 0
  SetStagePropFlagBits(GetStageProp(4), kPropDestroyed);  // kind 24, bit 1
  SaveStageObjectState(GetSuspendStageObjectBlock());
  std::uint8_t saved[164];
  std::memcpy(saved, GetSuspendStageObjectBlock(), 164);
  // Byte 0 of the record is unused, so the broken bits start at byte 1.
  EXPECT_EQ(saved[1], 0b1001);  // counted props 0 (kind 1) and 3 (kind 24); kind 16 is clear

  // A fresh stage, resumed.
  BindStage();
  SetBattleResumePending(true);
  InitStageGimmicks();
  EXPECT_FLOAT_EQ(Part(1, 0)->rotation[1], kPi / 2);  // the gate at its end at once
  EXPECT_EQ(CountAnimations(), 0);
  // Kind 1 gets back just the flag it is counted by, whereas kind 24 below has bit 1 restored and
  // then promoted to bit 0.
  EXPECT_EQ(GetStagePropFlagBits(GetStageProp(0)) & 3, 1u);
  EXPECT_EQ(Part(0, 0)->flags & (kPartCollides | kPartHidden), kPartHidden);
  EXPECT_EQ(GetStagePropFlagBits(GetStageProp(4)) & 3, 3u);  // promoted alone
  EXPECT_EQ(GetStagePropFlagBits(GetStageProp(3)) & 3, 0u);
  EXPECT_EQ(Started(), (std::vector<std::uint8_t>{0, 255}));
  EXPECT_EQ(GetGimmickOpened(), 0u);

  // Group B again, with its own timing: the wall waits 5 ticks.
  TriggerGimmickGroup(1);
  ASSERT_EQ(CountAnimations(), 1);
  EXPECT_EQ(FirstAnimation()->delay, 5);
  EXPECT_EQ(FirstAnimation()->remaining, 60);

  // Built again, the record is the one it was resumed from, with group 1 added.
  std::uint8_t again[164];
  SaveStageObjectState(again);
  // The first 49 bytes are the unused one and the 48 broken ones. The count follows at 49 and the
  // ids from 50 on: 0, 255 and the new 1.
  EXPECT_EQ(std::memcmp(again, saved, 49), 0);
  EXPECT_EQ(again[49], 3);
  EXPECT_EQ(again[50], 0);
  EXPECT_EQ(again[51], 255);
  EXPECT_EQ(again[52], 1);
}

TEST_F(GimmickResume, ARecordFromTheSaveIsCutToWhatTheStageCanName) {
  BindStage();
  auto* record = reinterpret_cast<GimmickSuspendRecord*>(GetSuspendStageObjectBlock());
  std::memset(record, 0, sizeof *record);
  record->startedCount = 200;               // cut to 109
  std::memset(record->started, 77, 109);    // no group 77 on this stage
  // The last id that survives the cut is a real group, so the gate's turn below proves that the
  // replay reaches entry 108 and passes over the unknown ids before it.
  record->started[108] = 0;
  std::memset(record->broken, 0xff, 48);    // only five props are counted
  SetBattleResumePending(true);
  InitStageGimmicks();
  EXPECT_FLOAT_EQ(Part(1, 0)->rotation[1], kPi / 2);
  // 255 is not among the 109 entries, so there is nothing to remove and no room to add it.
  EXPECT_EQ(GetGimmickRecord().startedCount, 109);  // full: group B is not recorded
  EXPECT_EQ(GetStagePropFlagBits(GetStageProp(3)) & 1, 1u);
}

TEST_F(GimmickGroups, ThePlatformLevelIsSavedAndRestored) {
  // Group 8 raises the platform (kind 104) by 25000 over 10800 ticks; group 39 switches A on.
  std::vector<std::vector<Pair>> groups(40, std::vector<Pair>{{kStage, 2}});
  // Groups 8 and 39 get their meaning from their numbers, which is why forty groups are bound with
  // the rest as no-ops.
  groups[8] = {{PropTarget(0), 1}};
  groups[39] = {{kStage, 3}};
  const std::vector<Command> commands = {
      {0, 2, 1, {{0xff, 0, 0, 0, 0, 10800}}}, StageOp(0, 0), StageOp(3, 1)};
  Bind({{104, {0, 26}}}, commands, groups);
  Part(0, 0)->position[2] = 50000.0f;
  Part(0, 1)->position[2] = 50000.0f;
  TriggerGimmickGroup(8);
  ASSERT_NE(FindWholePropMotion(GetStageProp(0)), nullptr);
  Ticks(100);
  const float z = Part(0, 0)->position[2];
  // Repeats the saving formula with the target for group 8, 42000 + 2 * 10000 = 62000. From a
  // start at 50000 at most 12000 remain, so the level is at most 121 and fits its byte.
  const auto level = static_cast<std::uint8_t>(
      static_cast<int>(1.0 - std::trunc((62000.0 - static_cast<double>(z)) * -0.01)));
  std::uint8_t block[164];
  SaveStageObjectState(block);
  // The level is the last byte of the 160-byte record.
  EXPECT_EQ(block[159], level);
  ASSERT_NE(level, 0);

  // Binding again gives a stage whose platform has not moved, so the height checked below has to
  // come from the block.
  Bind({{104, {0, 26}}}, commands, groups);
  std::memcpy(GetSuspendStageObjectBlock(), block, 164);
  SetBattleResumePending(true);
  InitStageGimmicks();
  SetBattleResumePending(false);
  std::memset(GetSuspendStageObjectBlock(), 0, 164);
  const GimmickAnimation* motion = FindWholePropMotion(GetStageProp(0));
  ASSERT_NE(motion, nullptr);
  // The platform returns to a multiple of 100 below its target, not to the exact height it was
  // saved at.
  EXPECT_EQ(Part(0, 0)->position[2], 62000.0f - level * 100.0f);
  EXPECT_EQ(Part(0, 1)->position[2], Part(0, 0)->position[2]);
  EXPECT_EQ(motion->remaining, static_cast<int>(std::trunc((1.0 - (level - 1) * 0.004) * 10800)));
  EXPECT_TRUE(IsGimmickSwitchA());  // group 39
}

TEST_F(GimmickGroups, TheStartedListNeverRunsPastItsRoom) {
  std::vector<std::vector<Pair>> groups(301, std::vector<Pair>{{kStage, 1}});
  Bind({{1, {0}}}, {kNoOp}, groups);
  for (std::uint32_t g = 0; g < 120; ++g) TriggerGimmickGroup(g);
  EXPECT_EQ(GetGimmickRecord().startedCount, kMaxStartedGroups);
  EXPECT_EQ(GetGimmickRecord().started[108], 108);  // 109 and later were not recorded
  EXPECT_EQ(GetGimmickRecord().platformLevel, 0);
  TriggerGimmickGroup(5);  // known ids still move to the end
  // Removing the old 5 leaves 108 entries, so it goes back in at index 108 although the list was
  // full.
  EXPECT_EQ(GetGimmickRecord().started[108], 5);
  Bind({{1, {0}}}, {kNoOp}, groups);
  // Groups 300 and 254 both exist here and run, but neither is recorded: 300 does not fit a byte,
  // and 254 already stands for start group A.
  TriggerGimmickGroup(300);  // a byte cannot name it
  TriggerGimmickGroup(254);
  EXPECT_EQ(GetGimmickRecord().startedCount, 0);
}

TEST_F(GimmickGroups, WhatTheSectionsCannotNameDoesNothing) {
  const std::vector<std::vector<std::uint16_t>> lists = {{0, 7}};
  // Of the four pairs, the first names a missing prop, the second a command past the table, and
  // the third is odd and so an offset far beyond the lists. The fourth is the valid list, so its
  // entry 0 alone can set the flag.
  Bind({{2, {1}}, {2, {1}}}, {{0, 1, 1, {{1, 17, 0, 0, 0, 1}}}},
       {{{PropTarget(5), 1}, {PropTarget(0), 2}, {0x7ff1, 1}, {ListTarget(lists, 0), 1}}}, lists);
  TriggerGimmickGroup(0);
  EXPECT_EQ(GetStagePropFlagBits(GetStageProp(0)), 1u);  // from the list; 7 is no prop
  EXPECT_EQ(GetStagePropFlagBits(GetStageProp(1)), 0u);
  RunGimmickCommand(kStageTarget, 0);
  RunGimmickCommand(kStageTarget, 2);

  // A command table cut inside its last animation list: that command does nothing.
  Bytes commands = CommandSection({{0, 1, 1, {}}, {1, 1, 1, {{1, 17, 0, 0, 0, 1}}}});
  // The cut takes away the end of command 2's list, while command 1, whose list is empty, stays
  // whole and must still write its field.
  commands.resize(commands.size() - 10);
  BoundGimmicks cut(PropSection({{2, {1}}}), commands, GroupSection({{{PropTarget(0), 2}}}));
  RunGimmickCommand(0, 2);
  EXPECT_EQ(GetStagePropFlagBits(GetStageProp(0)), 0u);
  RunGimmickCommand(0, 1);
  EXPECT_EQ(GetStagePropFlagBits(GetStageProp(0)), 1u);

  // Truncated headers bind as empty tables.
  BindGimmickCommands(commands.data(), 11);
  BindGimmickGroups(commands.data(), 17);
  TriggerGimmickGroup(0);
  RunGimmickCommand(0, 1);
}

TEST_F(GimmickGroups, LinkedPropsAreTheListOfAGroupsFirstPair) {
  const std::vector<std::vector<std::uint16_t>> lists = {{0, 1, 2}, {3}};
  Bind({{19, {0}}, {19, {0}}, {19, {0}}, {19, {0}}},
       {kNoOp}, {{{ListTarget(lists, 0), 1}}, {{ListTarget(lists, 1), 1}}}, lists);
  // Only groups 0 to N - 2 link: prop 3 stands alone.
  EXPECT_NE(FindPropLinkList(GetStageProp(2)), nullptr);
  EXPECT_EQ(FindPropLinkList(GetStageProp(3)), nullptr);
  SetStagePropFlagBits(GetStageProp(0), kPropDestroyed);
  SetStagePropFlagBits(GetStageProp(2), kPropDestroyed);
  bool all = true;
  // Props 0 and 2 have the bit and prop 1 does not: the full count is 2 of 3, and stopping at the
  // miss gives 1 of 2.
  EXPECT_EQ(CountLinkedPropsWithFlag(GetStageProp(0), 1, false, &all), 2u << 16 | 3u);
  EXPECT_FALSE(all);
  EXPECT_EQ(CountLinkedPropsWithFlag(GetStageProp(0), 1, true, &all), 1u << 16 | 2u);
  PromoteLinkedPropsFlag(GetStageProp(0), 1, 0, true);
  EXPECT_EQ(GetStagePropFlagBits(GetStageProp(0)) & 1, 0u);
  // With the last of the three destroyed, promoting through any member sets bit 0 on the whole
  // list.
  SetStagePropFlagBits(GetStageProp(1), kPropDestroyed);
  PromoteLinkedPropsFlag(GetStageProp(1), 1, 0, true);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(GetStagePropFlagBits(GetStageProp(p)), 3u);
  // The scenario's view of a group's first target.
  EXPECT_EQ(GetGimmickTargetProp(0), GetStageProp(0));
  EXPECT_EQ(IsGimmickTargetDone(0), 1);
  EXPECT_EQ(IsGimmickTargetDone(1), 0);
  // Group 0 now targets the stage, which is no prop, so the lookup gives null; group 1 names its
  // prop directly instead of through a list.
  Bind({{19, {0}}}, {kNoOp}, {{{kStage, 1}}, {{PropTarget(0), 1}}});
  EXPECT_EQ(GetGimmickTargetProp(0), nullptr);
  EXPECT_EQ(GetGimmickTargetProp(1), GetStageProp(0));
}

}  // namespace
