/*
 * Checks the battle commentary from posting to display against a world table whose answers each
 * test sets. Posters are called directly and their codes read back from the message ring;
 * composers run through Compose, which returns the display list they made; display handlers are
 * either stepped from that list or called through the handler table. The stub functions read one
 * shared Fake and write their effects to its list or to the record of calls, where the checks look
 * for them. The fixture resets Fake, ring and battle state around each test, so a test need set
 * just the answers it cares about.
 */
#include "battle/flow/events/battle_message_posters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "battle/flow/events/battle_log.h"
#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/events/scenario_test_sound.h"
#include "battle/flow/events/system_messages_test_files.h"
#include "battle/flow/hud/voice_messages.h"
#include "battle/flow/runner/battle_lifetime.h"
#include "battle/state/battle_session.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"

namespace {

using Codes = std::vector<std::uint32_t>;

// What the stub world answers and what it was told.
struct Fake {
  // Mode 4 lets the ordinary messages through; tests switch to 7 for a challenge battle and to 6
  // for versus.
  int mode = 4;
  bool inPlay = true, onField = true, excluded = false, deployed = true;
  int firstOfficer = kNoUnit;
  int other = -1, otherBeyond = -1;  // -1: the group itself
  // Keep this to ten groups at most: the stub copies it unchecked into the caller's int[10].
  std::vector<int> engaging;
  int koCount = 0;
  int placementKind = 1;
  bool isOfficer = true, commander = false;
  // Root leader of group 0 alone; the stub answers 100 + g for the other groups.
  int groupLeader = 0;
  int playerUnit = 0;
  int merit = 0, meritRank = 0, growth = 0;
  int row = 50;
  // These defaults already meet the volunteer's conditions (40000 frames, balance 30, life 50 of
  // 200). A test that runs the per-tick pass and does not want that message must change one of
  // them.
  int elapsed = 40000, balance = 30, life = 50, maxLife = 200, playerKo = 0, difficulty = 0;
  bool surrounded = true;
  bool volunteerUsed = true, rivalUsed = true;
  // Effects in the order they happened, so a test can compare the whole list as well as look for
  // one entry.
  std::vector<std::string> did;
};
// The table holds plain function pointers, so its lambdas cannot capture anything; they reach the
// test's answers through this static instead.
Fake& F() {
  static Fake f;
  return f;
}
void Did(const std::string& s) { F().did.push_back(s); }

// Starts from the game's own table, so members not replaced below, such as setEndFlagBit, keep
// their real functions. The lambdas read F() when called, so a test may change an answer after the
// table is installed.
BattleMessageWorld StubWorld() {
  BattleMessageWorld w = DefaultBattleMessageWorld();
  w.modeKind = [] { return F().mode; };
  w.requestStageEvent = [](const std::uint8_t request[8], int fade) {
    std::string call = "RequestStageEvent";
    for (int k = 0; k < 8; ++k) call += " " + std::to_string(request[k]);
    NoteStandInCall(call + " " + std::to_string(fade));
  };
  w.elapsedFrames = [] { return F().elapsed; };
  w.balancePercent = [] { return F().balance; };
  w.difficulty = [] { return F().difficulty; };
  // One active player, so a check that goes over the players posts once and not twice.
  w.activePlayer = [](int p) { return p == 0; };
  w.inPlay = [](int, int) { return F().inPlay; };
  w.deployed = [](int, int) { return F().deployed; };
  w.groupOf = [](int, int u) { return u / 10; };  // units 0..9 form group 0, 10..19 group 1
  // The voice set number equals the unit index, so a test that wants unit 6 to speak must enter
  // set 6.
  w.voiceSet = [](int, int u) { return u; };
  // The shown texts are read back from the record of calls.
  w.showText = [](const char* text, int kind) {
    NoteStandInCall("ShowBattleMessageText " + std::to_string(kind) + " " + text);
  };
  w.addRadarAlert = [](float x, float z) {
    NoteStandInCall("AddRadarAlert " + std::to_string(static_cast<int>(x)) + " " +
                    std::to_string(static_cast<int>(z)));
  };
  w.unitTypeRow = [](int, int) { return F().row; };
  w.koCount = [](int, int) { return F().koCount; };
  w.isArmyCommander = [](int, int) { return F().commander; };
  w.isOfficerUnit = [](int, int) { return F().isOfficer; };
  // The side alone decides: side 0 answers for the volunteer's slot and side 1 for the rival's,
  // whatever unit is asked about.
  w.isUsed = [](int s, int) { return s == 0 ? F().volunteerUsed : F().rivalUsed; };
  w.placementKind = [](int, int) { return F().placementKind; };
  w.officerUnitOf = [](int, int u) { return u; };
  w.firstOfficer = [](int) { return F().firstOfficer; };
  w.volunteerSlot = [] { return 39; };
  w.rivalSlot = [] { return 38; };
  w.officersDefeatedBy = [](int, int) { return 5; };
  w.groupOnField = [](int, int) { return F().onField; };
  w.groupInUse = [](int, int g) { return g < 3; };
  w.groupExcluded = [](int, int) { return F().excluded; };
  w.groupLeader = [](int, int g) { return g == 0 ? F().groupLeader : 100 + g; };
  // Commanders are numbered apart from the root leaders, so an expected code shows which of the
  // two was asked for: group 3 gives 53 here and 103 above.
  w.groupCommander = [](int, int g) { return 50 + g; };
  w.otherGroup = [](int, int g) { return F().other < 0 ? g : F().other; };
  w.otherGroupBeyondFirst = [](int, int g) { return F().otherBeyond < 0 ? g : F().otherBeyond; };
  w.engagingGroups = [](int, int, int out[10]) {
    std::copy(F().engaging.begin(), F().engaging.end(), out);
    return static_cast<int>(F().engaging.size());
  };
  w.playerUnit = [](int) { return F().playerUnit; };
  w.playerSide = [](int) { return 0; };
  // The side is ignored, so the same unit index on either side counts as player 0's. Tests set
  // playerUnit to 99 to keep the player out of it.
  w.playerOfUnit = [](int, int u) { return u == F().playerUnit ? 0 : 2; };
  w.playerGuardUnit = [](int) { return 30; };
  w.pickGuardMember = [](int) { return 2; };
  w.playerOfficerId = [](int) { return 7; };
  w.playerKoCount = [](int) { return F().playerKo; };
  w.playerLife = [](int) { return F().life; };
  w.playerMaxLife = [](int) { return F().maxLife; };
  w.playerSurrounded = [](int) { return F().surrounded; };
  w.growthLevel = [](int, int) { return F().growth; };
  w.addGrowthLevel = [](int p, int o, int d) {
    Did("growth " + std::to_string(p) + " " + std::to_string(o) + " " + std::to_string(d));
  };
  w.addScoreTerm = [](int p, int d) { Did("score " + std::to_string(p) + " " + std::to_string(d)); };
  w.recordKnockedOut = [](int, int, int) {};
  w.officerMerit = [](int) { return F().merit; };
  w.officerMeritRank = [](int) { return F().meritRank; };
  w.officerFlagB = [](int) { return false; };
  w.beatenInDuel = [](int) { return false; };
  w.stageKeyOfficer = [](int) { return false; };
  w.checkCommanderFall = [](int, int) {};
  w.checkChallengeKo = [](int, int n) { Did("challenge " + std::to_string(n)); };
  w.armDuel = [](int p, int u) { Did("duel " + std::to_string(p) + " " + std::to_string(u)); };
  // The x coordinate carries the unit index, so a radar alert at 200 7 can be traced back to unit
  // 2.
  w.unitPosition = [](int, int u, float out[2]) {
    out[0] = 100.0f * u;
    out[1] = 7.0f;
  };
  w.unitCoarseCell = [](int, int u, int* x, int* z) {
    *x = u;
    *z = 3;
  };
  w.mountKind = [](int, int) { return 15; };
  w.addGroupMorale = [](int s, int g, int d) {
    Did("morale " + std::to_string(s) + " " + std::to_string(g) + " " + std::to_string(d));
  };
  w.placeNearPlayer = [](int s, int u) { Did("place " + std::to_string(s) + " " + std::to_string(u)); };
  w.activateGroup = [](int s, int g) { Did("activate " + std::to_string(s) + " " + std::to_string(g)); };
  w.setPowerLevel = [](int s, int u, int l) {
    Did("power " + std::to_string(s) + " " + std::to_string(u) + " " + std::to_string(l));
  };
  // The caller gets a bare pointer, so the strings are static, one for each side and unit. Two
  // names in one text, such as A4 and E9, therefore do not overwrite each other.
  w.leaderName = [](int s, int u) {
    static std::string names[2][256];
    std::string& n = names[s & 1][u & 0xFF];
    n = (s ? "E" : "A") + std::to_string(u);
    return n.c_str();
  };
  w.leaderWeapon = [](int, int u) { return 100 + u; };
  w.guardOwner = [](int) { return 0; };
  w.guardMemberName = [](int, int m) { return m == 2 ? "Guard2" : "Guard"; };
  w.armyName = [](int s) { return s ? "Foes" : "Friends"; };
  w.weaponName = [](int, int) { return "Blade"; };
  return w;
}

// Display codes in their short forms.
std::uint32_t Sit(int t, int sA, int uA, int sB = kNoSide, int uB = kNoUnit) {
  // Leaving out the second party gives side 2 and unit 255, the values for nobody.
  return DisplayCode(0, sA, sB, t, uA, uB);
}
std::uint32_t Army(int t, int s) { return DisplayCode(1, s, kNoSide, t, 0, kNoUnit); }
// The count n is in fifties so that it fits a byte: 1000 knock-outs travel as 20, and 3 is shown
// as 150.
std::uint32_t CountText(int t, int s, int u, int n) { return DisplayBytes(2, s, t, u, n); }
std::uint32_t Line(int t, int u, int a = kNoUnit) { return DisplayCode(5, 0, 0, t, u, a); }
std::uint32_t Alert(int s, int u) { return DisplayBytes(12, s, u, 0, 0); }
// The change is a signed 16-bit number split over the two upper bytes, low byte first: -300 is
// 0xFED4, so 0xD4 and then 0xFE. Unit 255 means the whole side.
std::uint32_t Morale(int s, int u, int d) { return DisplayBytes(15, s, u, d & 0xFF, (d >> 8) & 0xFF); }
// The player number sits in the two-bit side field and the event number in the byte after it, so
// the arguments are not in the order of the code.
std::uint32_t Event(int e, int p, int s, int u) { return DisplayBytes(10, p, e, s, u); }

class MessagePostersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    F() = Fake{};
    // The table is handed over by address; keeping it in a member makes that address good until
    // TearDown passes null.
    world_ = StubWorld();
    SetBattleMessageWorld(&world_);
    ResetBattleState();
    ShutdownBattleMessages();
    RecordStandInCalls(true);
    ClearStandIns();
  }
  void TearDown() override {
    SetBattleMessageWorld(nullptr);
    ShutdownBattleMessages();
    ResetBattleState();
    ResetStageMusic();
    ClearStandIns();
    RecordStandInCalls(false);
  }
  // The codes posted so far, oldest first.
  static std::vector<std::int32_t> Posted() {
    // Slots are read by index and -1 marks an empty one. Index order is posting order just as long
    // as the ring has not wrapped, so tests post few codes between resets.
    std::vector<std::int32_t> out;
    for (int s = 0; s < kMessageRingSlots; ++s)
      if (GetMessageRingEntry(s) != -1) out.push_back(GetMessageRingEntry(s));
    return out;
  }
  // Composes a code; the display list it made.
  static Codes Compose(std::uint32_t code) {
    // Registers the code, runs its composer at once and reads the display list up to the closing
    // -1. A composer that yields nothing gives an empty result.
    Codes out;
    const int slot = RegisterSystemMessage(static_cast<std::int32_t>(code));
    if (!RunSystemMessage(slot)) return out;
    for (int i = 0; GetDisplayListEntry(i) != -1; ++i)
      out.push_back(static_cast<std::uint32_t>(GetDisplayListEntry(i)));
    return out;
  }
  static std::uint32_t Msg(int kind, int b1 = 0, int b2 = 0, int b3 = 0) {
    // The last byte is cast before its shift because a value of 128 or more shifted by 24 would
    // not fit an int. A 16-bit count takes the two upper bytes, low byte first: 1000 goes in as
    // 232 and 3.
    return static_cast<std::uint32_t>(kind | b1 << 8 | b2 << 16) | static_cast<std::uint32_t>(b3) << 24;
  }
  static bool Contains(const Codes& codes, std::uint32_t c) {
    return std::find(codes.begin(), codes.end(), c) != codes.end();
  }
  static bool DidThat(const std::string& s) {
    return std::find(F().did.begin(), F().did.end(), s) != F().did.end();
  }
  // The first roll a seed gives.
  static int FirstRoll(std::uint32_t seed) {
    // Scales the draw to 0..99, then seeds again so that the code under test draws the very same
    // number. Nothing else may draw in between.
    GameSrand(seed);
    const int r = GameRand() * 100 / 32768;
    GameSrand(seed);
    return r;
  }
  // Tries seeds from 1 upwards until the first roll falls on the wanted side of 50, and leaves the
  // generator seeded so that this roll comes next.
  static std::uint32_t SeedWithFirstRoll(bool below50) {
    std::uint32_t seed = 1;
    while ((FirstRoll(seed) < 50) != below50) ++seed;
    FirstRoll(seed);
    return seed;
  }
  BattleMessageWorld world_{};
};

TEST_F(MessagePostersTest, KoMilestonesPickTheirKindBySideAndThousand) {
  // Full thousands give kind 12 for side 0 and 13 for side 1; other counts give 10 and 11.
  struct Case {
    int side, ko, kind;
  } cases[] = {{0, 1000, 12}, {1, 2000, 13}, {0, 1050, 10}, {1, 1050, 11}, {0, 1099, 10}};
  for (const Case& c : cases) {
    ShutdownBattleMessages();
    F().koCount = c.ko;
    PostKoMilestoneMessage(c.side, 5);
    ASSERT_EQ(Posted().size(), 1u);
    const auto code = static_cast<std::uint32_t>(Posted()[0]);
    EXPECT_EQ(code & 0xFF, static_cast<std::uint32_t>(c.kind)) << c.side << " " << c.ko;
    // The upper half of the code holds the count rounded down to a multiple of 50: 1099 / 50 * 50
    // = 1050.
    EXPECT_EQ(code >> 16, static_cast<std::uint32_t>(c.ko / 50 * 50));
  }
  // Side 0 at a thousand: every side-0 group +899 and army text 11.
  F().firstOfficer = kNoUnit;
  const Codes k12 = Compose(Msg(12, 5, 1000 & 0xFF, 1000 >> 8));
  EXPECT_EQ(k12, (Codes{Alert(0, 5), CountText(14, 0, 5, 20), Line(11, 5), Morale(0, 255, 899),
                        Army(11, 0)}));
  const Codes k13 = Compose(Msg(13, 15, 2000 & 0xFF, 2000 >> 8));
  EXPECT_TRUE(Contains(k13, Morale(1, 255, 899)) && Contains(k13, Army(21, 1)));

  // Nothing for a group kept out of events or a leader who is no officer.
  ShutdownBattleMessages();
  // Each bar is tried alone: the exclusion is lifted before the officer answer is changed, so
  // neither post can be stopped by the other's reason.
  F().excluded = true;
  PostKoMilestoneMessage(0, 5);
  F().excluded = false;
  F().isOfficer = false;
  PostKoMilestoneMessage(0, 5);
  EXPECT_TRUE(Posted().empty());
}

TEST_F(MessagePostersTest, AChallengeMilestoneShowsOnlyTheAlertAndTheCount) {
  F().mode = 7;
  F().koCount = 1000;
  // Unit 5 is made the player's own, so the milestone also reaches the challenge check with the
  // full count.
  F().playerUnit = 5;
  PostKoMilestoneMessage(0, 5);
  EXPECT_TRUE(DidThat("challenge 1000"));
  // Compared whole, so a spoken line, a morale change or an army text creeping into a challenge
  // battle fails the test.
  EXPECT_EQ(Compose(Msg(12, 5, 1000 & 0xFF, 1000 >> 8)),
            (Codes{Alert(0, 5), CountText(14, 0, 5, 20)}));
  EXPECT_EQ(Compose(Msg(10, 5, 50, 0)), (Codes{Alert(0, 5), CountText(14, 0, 5, 1)}));
  F().mode = 6;
  EXPECT_TRUE(Compose(Msg(12, 5, 1000 & 0xFF, 1000 >> 8)).empty()) << "not in versus";
}

TEST_F(MessagePostersTest, ALeaderFallenWithoutVictorHeartensEveryEngagingGroup) {
  F().groupLeader = 3;
  PostLeaderFallenMessage(0, 3);
  // The 255 in the victor's byte says that nobody gets the credit.
  ASSERT_EQ(Posted(), (std::vector<std::int32_t>{static_cast<std::int32_t>(Msg(6, 3, 255))}));
  PostLeaderFallenMessage(0, 4);  // not its group's root leader
  EXPECT_EQ(Posted().size(), 1u);

  // Groups 1 and 3 are engaged, and their commanders are units 51 and 53 by the stub. The fallen
  // leader's side loses 100 morale, and each engaging group gains 50 with its own alert and
  // situation text.
  F().engaging = {1, 3};
  const Codes got = Compose(Msg(6, 3, 255));
  EXPECT_EQ(got, (Codes{Alert(0, 3), Morale(0, 3, -100), Sit(7, 0, 3),  //
                        Alert(1, 51), Morale(1, 51, 50), Sit(19, 1, 51),  //
                        Alert(1, 53), Morale(1, 53, 50), Sit(19, 1, 53)}));
}

TEST_F(MessagePostersTest, MutedDialogueStillAlertsMovesMoraleAndShowsTheSituation) {
  message_testing::SystemMessageMedia media;
  message_testing::SystemMessages m;
  m.situations.resize(16, "00-");
  // The first two digits are settings and not text: 2 is the chime and 0 the window kind, as the
  // checks at the end show.
  m.situations[15] = "20%s fell to %s";
  message_testing::SetCell(m.officer[4], 19, 0, 14, "00warning");
  media.Write(message_testing::SystemMessageFile(m));
  ASSERT_TRUE(LoadSystemMessages());
  // The first officer is unit 4, whose voice set is also 4, so this set must be entered for the
  // warning line to be found.
  SetVoiceSetEntry(0, 0, 4);
  ResetBattleMessages();
  F().firstOfficer = 4;
  F().onField = true;
  SeedWithFirstRoll(true);  // the warning is drawn
  const Codes codes = Compose(Msg(4, 2, 12));
  ASSERT_TRUE(Contains(codes, Line(14, 4))) << "the warning line is composed";

  // Muting comes after composing, so the spoken line is already in the display list and the test
  // shows that it is dropped when stepped.
  MuteDialogueMessages();
  // The work is done in the condition: each call steps one display code until none is left.
  for (int i = 0; StepSystemMessage(i); ++i) {
  }
  // Unit 12 belongs to group 1 and unit 2 to group 0, so the victor's group gains what the loser's
  // group loses.
  EXPECT_TRUE(DidThat("morale 1 1 100"));
  EXPECT_TRUE(DidThat("morale 0 0 -100"));
  const auto& calls = StandInCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "AddRadarAlert 200 7"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ShowBattleMessageText 0 A2 fell to E12"),
            calls.end());
  EXPECT_EQ(GetScenarioStateBits() & kStateVoicePending, 0) << "no line is spoken";
  EXPECT_EQ(GetScenarioChime(), 2);
}

TEST_F(MessagePostersTest, DuelOutcomesMoveMoraleByMeritAndMayLowerGrowth) {
  // Outcomes 0, 1 and 2 show situation texts 25, 26 and 27. The morale change goes to the whole of
  // side 0.
  F().merit = 20000;
  F().row = 60;  // no table officer: no growth draw
  EXPECT_EQ(Compose(Msg(19, 0, 12, 2)),
            (Codes{Sit(27, 0, 0), Morale(0, 255, -60), Army(12, 0)}));
  F().merit = 70000;
  EXPECT_EQ(Compose(Msg(19, 0, 12, 0)), (Codes{Sit(25, 0, 0), Morale(0, 255, 20)}));
  F().merit = 100;
  EXPECT_EQ(Compose(Msg(19, 0, 12, 1)),
            (Codes{Sit(26, 0, 0), Morale(0, 255, 40), Army(11, 0)}));

  // The growth chance by outcome and growth level, against the seeded roll.
  struct Case {
    // The levels sit on both sides of the steps: for outcome 0 the chance is 100 at level 7 but 50
    // at level 8, and for outcome 1 it falls from 20 at level 11 to 0 at level 12.
    int outcome, level, chance;
  } cases[] = {{0, 12, 20}, {0, 8, 50}, {0, 7, 100}, {1, 12, 0}, {1, 11, 20},
               {1, 0, 50},  {2, 20, 0}, {2, 9, 10},  {2, 3, 20}};
  // Row 5 is an officer whose growth can drop, unlike row 60 above. The expected entry names
  // officer 5, the row, and not the 7 that playerOfficerId answers.
  F().row = 5;
  for (const Case& c : cases) {
    for (std::uint32_t seed : {3u, 11u, 12345u}) {
      F().did.clear();
      F().growth = c.level;
      const int roll = FirstRoll(seed);
      Compose(Msg(19, 0, 12, c.outcome));
      // Checks both directions: growth drops by one exactly when the roll is below the chance, so
      // 0 can never succeed and 100 cannot fail.
      EXPECT_EQ(DidThat("growth 0 5 -1"), roll < c.chance)
          << c.outcome << " " << c.level << " roll " << roll;
    }
  }
}

TEST_F(MessagePostersTest, TheVolunteerComesOnceLateAndOnlyWhenLosing) {
  // Each failing case breaks one condition and keeps the others. The limits themselves still pass:
  // 36000 frames, balance 40, life 100. Life must also be no more than half the maximum, so 51 of
  // 100 fails although it is below 100.
  struct Case {
    const char* what;
    int elapsed, balance, life, maxLife;
    bool used, posts;
  } cases[] = {
      {"all met", 36000, 40, 100, 300, true, true},
      {"too early", 35999, 40, 100, 300, true, false},
      {"balance 41", 36000, 41, 100, 300, true, false},
      {"life above 100", 36000, 40, 101, 300, true, false},
      {"life above half", 36000, 40, 51, 100, true, false},
      {"no volunteer", 36000, 10, 10, 300, false, false},
  };
  for (const Case& c : cases) {
    // Session and ring start afresh for each case; otherwise a post made by an earlier case could
    // decide this one.
    ResetBattleSession();
    ShutdownBattleMessages();
    F().elapsed = c.elapsed;
    F().balance = c.balance;
    F().life = c.life;
    F().maxLife = c.maxLife;
    F().volunteerUsed = c.used;
    PostVolunteerMessage();
    EXPECT_EQ(Posted().size(), c.posts ? 1u : 0u) << c.what;
    PostVolunteerMessage();
    EXPECT_EQ(Posted().size(), c.posts ? 1u : 0u) << c.what << ": only once";
  }
  // The message carries no unit; the 39 in these codes is what volunteerSlot answers.
  EXPECT_EQ(Compose(Msg(20)), (Codes{DisplayBytes(16, 0, 39, 0, 0), Alert(0, 39), Sit(28, 0, 39),
                                     DisplayCode(9, 0, kNoSide, 0, 39, kNoUnit)}));
}

TEST_F(MessagePostersTest, TheRivalNeedsTheLeadAndEnoughKnockOuts) {
  // The balance must reach 60 and the knock-outs a number that depends on difficulty: 200 at 0 and
  // 300 at 2. With balance 59 even 999 knock-outs post nothing.
  struct Case {
    int balance, ko, difficulty;
    bool posts;
  } cases[] = {{60, 200, 0, true}, {59, 999, 0, false}, {60, 199, 0, false},
               {60, 299, 2, false}, {60, 300, 2, true}};
  for (const Case& c : cases) {
    ResetBattleSession();
    ShutdownBattleMessages();
    F().balance = c.balance;
    F().playerKo = c.ko;
    F().difficulty = c.difficulty;
    PostRivalMessage();
    EXPECT_EQ(Posted().size(), c.posts ? 1u : 0u) << c.balance << " " << c.ko;
  }
}

TEST_F(MessagePostersTest, TheLowLifeReminderComesAtMostOnceIn7200Ticks) {
  // Exactly half of the maximum still counts as low; 101 of 200, tried below, does not.
  F().life = 100;
  F().maxLife = 200;
  PostLowLifeMessages();
  EXPECT_EQ(Posted().size(), 1u);
  int ticks = 0;
  // The first post starts the counter, and 7201 more calls bring it back to 0 without posting, so
  // the next reminder comes with the call after that. The bound of 10000 keeps a counter that
  // never returns from hanging the test.
  while (LowLifeCounter(0) != 0 && ticks < 10000) {
    PostLowLifeMessages();
    ++ticks;
  }
  EXPECT_EQ(ticks, 7201);
  EXPECT_EQ(Posted().size(), 1u);
  PostLowLifeMessages();
  EXPECT_EQ(Posted().size(), 2u);
  ShutdownBattleMessages();
  F().life = 101;
  PostLowLifeMessages();
  EXPECT_TRUE(Posted().empty()) << "above half its life";

  // The per-tick pass stays quiet in versus and challenge battles and while the battle holds.
  F().life = 10;
  F().elapsed = 0;  // no volunteer or rival yet
  F().mode = 7;
  UpdateBattleMessages();
  F().mode = 4;
  g_BattleFlags = BATTLE_ENDING;
  UpdateBattleMessages();
  EXPECT_TRUE(Posted().empty());
  g_BattleFlags = 0;
  UpdateBattleMessages();
  // One post proves that the earlier silence came from the mode and the ending flag: life is still
  // 10, and nothing else changed.
  EXPECT_EQ(Posted().size(), 1u);
}

TEST_F(MessagePostersTest, SituationsAreLoggedExceptTheirQuietTextNumbers) {
  // Runs over the whole six-bit text field. The quiet numbers repeat after 32, so 4 and 36 both
  // stay out of the log.
  for (int t = 0; t < 64; ++t) {
    ResetBattleLog();
    // A situation is logged for a pending speaker, so one is set in each round; the end of the
    // test shows that without one nothing is logged.
    SetBattleLogSpeaker(1, 2);
    g_BattleMessageHandlers[kComposerKinds](Sit(t, 0, 1));
    const int r = t % 32;
    const bool quiet = r == 4 || r == 7 || r == 17 || r == 25 || r == 26 || r == 27 || r == 31;
    EXPECT_EQ(IsBattleLogEntryUsed(0), !quiet) << t;
  }
  ResetBattleLog();
  ClearBattleLogSpeaker();
  g_BattleMessageHandlers[kComposerKinds](Sit(3, 0, 1));
  EXPECT_FALSE(IsBattleLogEntryUsed(0)) << "no speaker pending";
}

TEST_F(MessagePostersTest, DisplayKindsDoWhatTheirCodesSay) {
  message_testing::SystemMessageMedia media;
  message_testing::SystemMessages m;
  // The leading digits differ here so that they can be told apart: 31 means chime 3 and window
  // kind 1.
  m.situations = {"31%s meets %s", "00%s brings %d"};
  // The number after the @ is the voice to request and is cut from the shown text, which becomes
  // "A6: onward!".
  message_testing::SetCell(m.officer[6], 19, 0, 2, "00%s: onward!@812");
  media.Write(message_testing::SystemMessageFile(m));
  ASSERT_TRUE(LoadSystemMessages());
  SetVoiceSetEntry(0, 0, 6);
  ResetBattleMessages();
  scenario_testing::FakeSoundScope sound;
  // Calls the handler straight from the table, past ring and display list. Display handlers lie
  // behind the composers, so the kind in the low six bits is added to kComposerKinds.
  auto show = [](std::uint32_t code) { g_BattleMessageHandlers[kComposerKinds + (code & 0x3F)](code); };
  auto noted = [](const std::string& s) {
    const auto& c = StandInCalls();
    return std::find(c.begin(), c.end(), s) != c.end();
  };

  show(Sit(0, 0, 4, 1, 9));
  EXPECT_TRUE(noted("ShowBattleMessageText 1 A4 meets E9"));
  EXPECT_TRUE(GetScenarioStateBits() & kStateWindowOpen);
  EXPECT_EQ(GetScenarioChime(), 3);
  show(Sit(0, 0, 4));
  EXPECT_TRUE(noted("ShowBattleMessageText 1 A4 meets ")) << "side 2 gives no name";
  show(CountText(1, 0, 4, 3));
  EXPECT_TRUE(noted("ShowBattleMessageText 0 A4 brings 150"));

  SetBattleLogSpeaker(1, 1);
  show(Line(2, 6));
  EXPECT_STREQ(GetScenarioMessageBuffer(), "A6: onward!");
  EXPECT_EQ(GetScenarioSpeaker(), 106) << "the leader's weapon";
  EXPECT_TRUE(GetScenarioStateBits() & kStateVoicePending);
  EXPECT_EQ(scenario_testing::Fake().requested, std::vector<int>{812});
  EXPECT_FALSE(HasBattleLogSpeaker());
  show(Line(2, 7));  // voice set 7 is not of this battle: the line is empty
  EXPECT_STREQ(GetScenarioMessageBuffer(), "");

  show(Alert(1, 3));
  EXPECT_TRUE(noted("AddRadarAlert 300 7"));
  std::uint8_t cell[2];
  // The alert goes to the middle of a cell. Kind 13 uses cells 5000 wide, so cell 2 gives 2 * 5000
  // + 2500 = 12500; kind 14 uses cells 1000 wide, so the same cell gives 2500.
  show(DisplayBytes(13, 0, 2, 4, 0));
  EXPECT_TRUE(noted("AddRadarAlert 12500 22500"));
  GetBattleLogSpeaker(-1, cell);
  show(DisplayBytes(14, 0, 2, 4, 0));
  EXPECT_TRUE(noted("AddRadarAlert 2500 4500"));

  // Unit 255 reaches groups 0 to 9, and -300 needs both bytes of the change to arrive intact.
  show(Morale(1, 255, -300));
  for (int g = 0; g < 10; ++g) EXPECT_TRUE(DidThat("morale 1 " + std::to_string(g) + " -300"));
  F().did.clear();
  // With a real unit the change goes to its group alone: unit 14 is in group 1.
  show(Morale(0, 14, 50));
  EXPECT_EQ(F().did, std::vector<std::string>{"morale 0 1 50"});
  F().onField = false;
  show(Morale(0, 14, 50));
  EXPECT_EQ(F().did.size(), 1u) << "a group off the field";

  F().playerUnit = 2;
  // The request reads: event 1, the player's unit 2 with mount kind 15, then side 1, unit 17 and
  // its mount kind, then the coarse cell 17, 3. The final 1 is the fade argument.
  show(Event(1, 0, 1, 17));
  // The second speaker's side comes before its unit and mount kind.
  EXPECT_TRUE(noted("RequestStageEvent 1 2 15 1 17 15 17 3 1"));
  // The byte is a bit number, so 3 sets 0x8.
  show(DisplayBytes(11, 0, 3, 0, 0));
  EXPECT_EQ(GetBattleEndFlags() & 0x8, 0x8u);

  F().did.clear();
  F().difficulty = 1;
  show(DisplayBytes(16, 1, 38, 0, 0));
  // The whole list is compared, so the order counts: the unit is placed, then its group is
  // activated (38 / 10 = 3), then its power level is set.
  EXPECT_EQ(F().did, (std::vector<std::string>{"place 1 38", "activate 1 3", "power 1 38 1"}));
}

TEST_F(MessagePostersTest, OfficerDefeatsChooseTheirKind) {
  // vs is the victor's side. The victor is unit 2 and the fallen unit 4, so groupLeader 4 makes
  // the fallen a root leader and playerUnit 2 makes the victor the player's.
  struct Case {
    const char* what;
    int vs, kind, groupLeader;
    bool commander, officer;
    int playerUnit;
    std::vector<int> kinds;
  } cases[] = {
      {"a guard", 0, 5, 0, false, true, 99, {3}},
      {"side 0's commander", 1, 1, 0, true, true, 99, {8}},
      {"no officer", 0, 1, 0, false, false, 99, {}},
      {"a group's root", 0, 1, 4, false, true, 99, {7}},
      {"a root to a player", 0, 1, 4, false, true, 2, {2, 7}},
      {"side 1 wins", 1, 1, 0, false, true, 99, {4}},
  };
  for (const Case& c : cases) {
    ShutdownBattleMessages();
    F().placementKind = c.kind;
    F().groupLeader = c.groupLeader;
    F().commander = c.commander;
    F().isOfficer = c.officer;
    F().playerUnit = c.playerUnit;
    PostOfficerDefeatMessage(c.vs, 2, 4);
    std::vector<int> kinds;
    // The low byte is the kind. Order matters too: a root leader beaten by a player posts kind 2
    // before kind 7.
    for (std::int32_t code : Posted()) kinds.push_back(code & 0xFF);
    EXPECT_EQ(kinds, c.kinds) << c.what;
  }
}

}  // namespace
