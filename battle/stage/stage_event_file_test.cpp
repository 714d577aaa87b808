/*
 * Tests the event file loader and the key tracks, officer tables and event motion sets that work
 * with it. Most tests build an image from a Part description, copy it into game memory and hand it
 * to AdoptStageEventImage, then compare lookups with the values put in. Malformed images are made
 * by changing single words of a good one or by appending hand-built tables. The motion file test
 * goes through EventMedia and LoadStageEventFile instead.
 */
#include "battle/stage/stage_event_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "battle/flow/events/event_motion_sets.h"
#include "battle/flow/events/event_officer_tables.h"
#include "battle/flow/events/event_test_files.h"
#include "battle/stage/event_key_tracks.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "core/angles.h"
#include "core/byte_fields.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "platform/testing/debug_output_capture.h"
#include "render/model_roster.h"

namespace event_testing {
namespace {

// Allocates at least one byte even for an empty image. The buffer is not freed by the tests, as
// AdoptStageEventImage takes it over whether it accepts the image or not.
std::uint8_t* InGameMemory(const Bytes& b) {
  auto* p = static_cast<std::uint8_t*>(AllocGameMemory(64, b.size() ? b.size() : 1));
  if (p && !b.empty()) std::memcpy(p, b.data(), b.size());
  return p;
}

// Gives each kind of table content that the lookups can be told apart by. The tests depend on
// these exact values, down to the order of lists, regions and motion entries.
Part SampleA() {
  Part a;
  a.lists = {List({Command(83, {5}), End()}), List({Command(1), End()})};
  a.cameraTracks = {Track(10, {Constant(kKeyEyeX, 7)})};
  a.lightTracks = {Track(4, {Constant(kKeyLightR, 0.5f)})};
  // With z negated, the first region covers 0..1000 on both axes and the second 2000..3000, so a
  // point can lie in either one or in none.
  a.regions = {EventRegion{0, 0, 1000, -1000, 100, -200, -300, -100},
               EventRegion{2000, -2000, 3000, -3000, 400, -500, -600, 80}};
  a.texts = {"first", "second"};
  a.faces = {FaceRecord({{1, 2}, {94, 1}, {127, 3}})};
  a.voiceSets = {{{"set0"}, {FaceRecord({})}}, {{"set1 line0", "set1 line1"}, {}}};
  // Key 300 does not fit in one byte, so finding it proves that both bytes of the key are
  // compared.
  a.captions = {{7, "seven"}, {300, "three hundred"}};
  // Sizes 16, 13 and 16 make the rounding of an entry's size visible in where the third entry
  // starts. Among the records, 9 names an entry that does not exist.
  a.motionEntries = {MotionEntry(16, 1), MotionEntry(13, 0), MotionEntry(16, 5)};
  a.motionRecords = {2, 1, 0, 9};
  return a;
}

class StageEventFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    ResetBattleSession();
  }
  // The battle state is global, so the session, the player records and the flags are put back for
  // the next test; the motion file test, for one, sets the split-screen flag.
  void TearDown() override {
    ReleaseEventMotionFiles();
    ResetBattleSession();
    ResetPlayerBattleRecords();
    g_BattleFlags = 0;
  }
  bool Adopt(const Bytes& b) { return AdoptStageEventImage(InGameMemory(b), b.size()); }
};

TEST_F(StageEventFileTest, ALoadedFileAnswersEveryTableAndIsRelocatedIntoGameAddresses) {
  Part b;
  b.lists = {List({End()})};
  const Bytes file = EventFile(SampleA(), b);
  // The raw pointer is kept to look at the rewritten words later, while the file vector keeps the
  // original offsets to compare with. The module owns the image once it is adopted.
  std::uint8_t* image = InGameMemory(file);
  ASSERT_TRUE(AdoptStageEventImage(image, file.size()));
  const std::uint8_t* list = GetEventCommandList(kEventPartA, 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(GetEventOpcode(list), 1);
  EXPECT_EQ(GetEventOpcode(GetEventCommandList(kEventPartB, 0)), kEventListEnd);
  // Part A has two lists, so index 2 is the first one missing. The next line asks for a part that
  // does not exist.
  EXPECT_EQ(GetEventCommandList(kEventPartA, 2), nullptr);
  EXPECT_EQ(GetEventCommandList(2, 0), nullptr);
  EXPECT_STREQ(GetEventMessageText(kEventPartA, 1), "second");
  EXPECT_STREQ(GetEventVoiceSetMessageText(kEventPartA, 1, 1), "set1 line1");
  EXPECT_STREQ(GetEventVoiceSetMessageText(kEventPartA, 0, 0), "set0");
  EXPECT_NE(GetEventVoiceSetMessageFaces(kEventPartA, 0, 0), nullptr);
  EXPECT_STREQ(FindEventKeyedCaption(kEventPartA, 300), "three hundred");
  EXPECT_STREQ(FindEventKeyedCaption(kEventPartA, 7), "seven");
  EXPECT_EQ(FindEventKeyedCaption(kEventPartA, 8), nullptr);
  std::size_t bytes = 0;
  const std::uint8_t* stream = GetTalkFaceStream(GetEventMessageFaces(kEventPartA, 0), 1, &bytes);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream[0], 94);
  EXPECT_EQ(GetEventRegionCount(kEventPartA), 2);

  // The part header's section words and the list offsets now hold game addresses.
  const std::uint32_t partAt = ReadLe32(file.data());
  // Computed from the untouched copy, since the same word in the image is an address by now.
  const std::uint32_t listsAt = partAt + ReadLe32(file.data() + partAt + 4);
  EXPECT_EQ(ReadLe32(image + partAt + 4), GameAddress(image + listsAt));
  // The table's count is at +0 and entry 0 at +4, so +8 is the word of list 1, the list fetched
  // above.
  EXPECT_EQ(ReadLe32(image + listsAt + 8),
            GameAddress(image + listsAt + ReadLe32(file.data() + listsAt + 8)));
  EXPECT_EQ(ReadLe32(image + listsAt + 8), GameAddress(list));
}

TEST_F(StageEventFileTest, MalformedFilesAreRefusedWithALine) {
  const Bytes good = EventFile(SampleA(), Part{});
  const std::uint32_t partA = ReadLe32(good.data());
  // Reads the good image, not the one being spoiled, so a case may overwrite a section word and
  // still find its sections.
  auto section = [&](int k) { return partA + ReadLe32(good.data() + partA + 4 + 8 * k); };
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
  };
  // Several counts are picked to overflow 32 bits: 0x40000000 list offsets of 4 bytes, or 1 << 28
  // regions of 32 bytes, come to 0 in a 32-bit product and would pass a check that did not
  // multiply in a wider type.
  const Case cases[] = {
      {"short file", [](Bytes& b) { b.resize(6); }},
      {"part outside", [](Bytes& b) { PutU32(b, 4, static_cast<std::uint32_t>(b.size()) - 8); }},
      {"section outside", [&](Bytes& b) { PutU32(b, partA + 4 + 8 * 6, 0x7FFFFFF0); }},
      {"list count", [&](Bytes& b) { PutU32(b, section(0), 0x40000000); }},
      {"list offset", [&](Bytes& b) { PutU32(b, section(0) + 4, 0xFFFFFF00); }},
      {"track floats",
       [&](Bytes& b) {
         // The track's 12-byte header is followed by the first channel's header, whose byte 3 is
         // changed. The channel then asks for 255 x 4 = 1020 bytes, so the sample has to stay
         // short enough for that to leave the file.
         const std::uint32_t track = section(1) + ReadLe32(b.data() + section(1) + 4);
         b[track + 12 + 3] = 255;  // 255 keys of one float
       }},
      {"track channels",
       [&](Bytes& b) {
         // The channel count is the word at +4 of the track. The check must stop at the first
         // channel that leaves the file instead of counting to 2^30.
         PutU32(b, section(2) + ReadLe32(b.data() + section(2) + 4) + 4, 1u << 30);
       }},
      {"regions", [&](Bytes& b) { PutU32(b, section(3), 1u << 28); }},
      {"message tables", [&](Bytes& b) { PutU32(b, section(4) + 4, 1u << 30); }},
      {"motion table size", [&](Bytes& b) { PutU32(b, partA + 8 + 8 * 8, 1u << 30); }},
      {"shared offset tables",
       [&](Bytes& b) {
         const std::uint32_t partB = ReadLe32(b.data() + 4);
         PutU32(b, partB + 4, section(0) - partB);  // part B's lists are part A's
       }},
      {"a count among the rewritten words",
       [&](Bytes& b) {
         // Part A's one list offset (8) doubles as the count of part B's list table, whose
         // eight words are part A's list: once A is relocated, B's count is an address.
         while (b.size() % 4) b.push_back(0);
         // Part A's table starts at `at`, with count 1 and offset 8, so its list is at at + 8.
         // Part B's table starts at at + 4, reads that 8 as its count and takes the 32 bytes from
         // at + 8, the first command, as its offsets. The two offset ranges only touch, so the
         // overlap test passes and only the separate test of the counts can refuse the file.
         const auto at = static_cast<std::uint32_t>(b.size());
         AddU32(b, 1);
         AddU32(b, 8);
         const Bytes list = List({Command(0, {0}), End()});
         b.insert(b.end(), list.begin(), list.end());
         const std::uint32_t partB = ReadLe32(b.data() + 4);
         PutU32(b, partA + 4, at - partA);
         PutU32(b, partB + 4, at + 4 - partB);
       }},
  };
  // Each case starts from a fresh copy of the good image. Besides the log line, a refusal must
  // leave no file loaded and the lookups answering null.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    c.spoil(bad);
    platform::testing::CaptureDebugOutput();
    EXPECT_FALSE(Adopt(bad));
    EXPECT_NE(platform::testing::GetCapturedDebugOutput().find("event file refused"),
              std::string::npos);
    EXPECT_FALSE(IsStageEventFileLoaded());
    EXPECT_EQ(GetEventCommandList(kEventPartA, 0), nullptr);
  }
  // The unspoiled image is accepted, which shows that the refusals come from the changes made
  // above.
  EXPECT_TRUE(Adopt(good));
}

TEST_F(StageEventFileTest, ListsAndTextsThatRunOffTheFileEndThere) {
  Part b;
  b.texts = {"kept"};
  Bytes file = EventFile(Part{}, b);
  const std::uint32_t partA = ReadLe32(file.data()), partB = ReadLe32(file.data() + 4);
  while (file.size() % 4) file.push_back(0);
  // A list of two commands without its end, and part A's list table pointing at it.
  const auto tableAt = static_cast<std::uint32_t>(file.size());
  // Count 1 and offset 8 put the only list directly behind its table.
  AddU32(file, 1);
  AddU32(file, 8);
  const Bytes commands = List({Command(81, {1000}), Command(5)});
  file.insert(file.end(), commands.begin(), commands.end());
  PutU32(file, partA + 4, tableAt - partA);
  // Part B's text 0 moves to the file's last bytes, without its NUL.
  const std::uint32_t messages = partB + ReadLe32(file.data() + partB + 4 + 8 * 4);
  const std::uint32_t texts = messages + ReadLe32(file.data() + messages);
  // The offset is the file's size before the 'x' is added, so the text starts at the very last
  // byte. The order of these two lines matters.
  PutU32(file, texts, static_cast<std::uint32_t>(file.size()) - texts);
  file.push_back('x');
  ASSERT_TRUE(Adopt(file));
  EXPECT_EQ(GetEventMessageText(kEventPartB, 0), nullptr) << "no NUL inside the file";
  EXPECT_EQ(GetEventMessageText(kEventPartB, 1 << 28), nullptr)
      << "its offset word lies past the end";
  const std::uint8_t* list = GetEventCommandList(kEventPartA, 0);
  ASSERT_NE(list, nullptr);
  // Skipping 1000 commands would take 32 x 1001 = 32032 bytes, far beyond the file.
  EXPECT_EQ(SkipEventCommands(list, 1000), nullptr) << "no skip passes the file's end";
  EXPECT_EQ(SkipEventCommands(list, -1), nullptr);
  const std::uint8_t* second = SkipEventCommands(list, 0);
  EXPECT_EQ(GetEventOpcode(second), 5);
  // After the second command only the 'x' is left, less than a whole command, so the skip gives
  // null and the opcode reads as the end of the list.
  EXPECT_EQ(GetEventOpcode(SkipEventCommands(second, 0)), kEventListEnd);
}

TEST_F(StageEventFileTest, ResultPoseSpotsComeFromTheContainingRegionOrTheStagesFixedSpot) {
  ASSERT_TRUE(Adopt(EventFile(SampleA(), Part{})));
  Vec4 o{};
  // Starts at a value no case expects, so a yaw that was not written would show.
  float yaw = 1;
  // The point lies in the second region, whose stored -500 and -600 come back as y 500 and z 600
  // and whose yaw of 80 becomes -(80 + 100) degrees.
  ASSERT_TRUE(FindResultPoseSpot(2500, 2500, &o, &yaw));
  EXPECT_FLOAT_EQ(o.x, 400);
  EXPECT_FLOAT_EQ(o.y, 500);
  EXPECT_FLOAT_EQ(o.z, 600);
  EXPECT_NEAR(yaw, WrapToHalfTurn(-180 * 0.017453294f), 1e-5);
  ASSERT_TRUE(FindResultPoseSpot(500, 500, &o, &yaw));
  EXPECT_FLOAT_EQ(o.x, 100);
  EXPECT_NEAR(yaw, 0, 1e-6) << "-(-100 + 100) degrees";
  ASSERT_TRUE(FindResultPoseSpot(-5, 99999, &o, &yaw));
  EXPECT_FLOAT_EQ(o.x, 400) << "the last region when none holds the point";
  SetBattleModeKind(6);
  SetCurrentStageId(91);
  // The point still lies in the first region, so this shows that the fixed spot goes first in mode
  // 6.
  ASSERT_TRUE(FindResultPoseSpot(500, 500, &o, &yaw));
  EXPECT_FLOAT_EQ(o.x, 72000);
  EXPECT_FLOAT_EQ(o.y, -3500);
  EXPECT_FLOAT_EQ(o.z, 57000);
  EXPECT_EQ(yaw, 0);
  ReleaseStageEventFile();
  // The mode has to change back because the fixed spots need no file: in mode 6 on stage 91 the
  // call would still succeed.
  SetBattleModeKind(4);
  EXPECT_FALSE(FindResultPoseSpot(500, 500, &o, &yaw)) << "no regions without a file";
  float x = 0, z = 0;
  GetRequestCellPosition(3, 7, &x, &z);
  EXPECT_EQ(x, 3500);
  EXPECT_EQ(z, 7500);
}

TEST(EventKeyTracksTest, ChannelsAreConstantOrCubicAndTimeIsHeldInsideTheTrack) {
  // Key 1 covers frames 0..10 (a constant 5); key 2 frames 10..20: u^3 + 2u^2 + 3u + 4.
  const Channel animated{kKeyEyeX, 5, {10, 0, 0, 0, 5, 20, 1, 2, 3, 4}};
  // Six floats per key instead of five. The first key ends at frame 0 and so covers no frame; at t
  // = 0 the result has to be the second key's constant 1, not the first one's 9.
  const Channel wide{kKeyEyeX + 1, 6, {0, 0, 0, 0, 9, 0, 30, 0, 0, 2, 1, 0}};  // extra float
  const Bytes track = Track(16, {Constant(kKeyFov, 0.5f), animated, wide, Constant(200, 3)});
  struct Case {
    std::uint32_t t;
    float eyeX;
  };
  // Frame 10 already belongs to the second key, at u = 0, giving 4. Frame 15 gives u = (15 - 10) /
  // (20 - 10) = 0.5 and 0.125 + 0.5 + 1.5 + 4 = 6.125. The track is 16 frames long, so 115 is read
  // as frame 15.
  const Case cases[] = {{0, 5},
                        {9, 5},
                        {10, 4},
                        {15, 4 + 1.5f + 0.5f + 0.125f},
                        {15 + 100, 4 + 1.5f + 0.5f + 0.125f}};  // held at length - 1
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    float v[kKeyChannelIds] = {};
    v[kKeyTargetX] = -1;
    EvaluateKeyTrack(track.data(), track.size(), c.t, v);
    EXPECT_FLOAT_EQ(v[kKeyFov], 0.5f) << "constant whatever t";
    EXPECT_FLOAT_EQ(v[200], 3);
    EXPECT_FLOAT_EQ(v[kKeyTargetX], -1) << "channels the track lacks keep the caller's value";
    EXPECT_NEAR(v[kKeyEyeX], c.eyeX, 1e-4);
  }
  // A key of zero length gives u = 0; an empty track is read at frame 0.
  float v[kKeyChannelIds] = {};
  EvaluateKeyTrack(track.data(), track.size(), 0, v);
  EXPECT_FLOAT_EQ(v[kKeyEyeX + 1], 1);
  // Reading at frame 0 leaves just the constant 2. Had the requested frame 7 been used, u = 0.7
  // would give about 3.53.
  const Bytes empty = Track(0, {{kKeyEyeX, 5, {10, 1, 1, 1, 2}}});
  EvaluateKeyTrack(empty.data(), empty.size(), 7, v);
  EXPECT_FLOAT_EQ(v[kKeyEyeX], 2);
  // Reads stay inside the bytes given.
  v[kKeyFov] = 9;
  // 14 bytes hold the 12-byte header and half of the first channel's header, so the field of view
  // must keep its 9.
  EvaluateKeyTrack(track.data(), 14, 0, v);
  EXPECT_FLOAT_EQ(v[kKeyFov], 9);

  EventCameraSample s{};
  const Bytes camera =
      Track(5, {Constant(kKeyFov, 0.5f), Constant(kKeyRoll, 90), Constant(kKeyTargetX + 2, -8)});
  // The field of view is scaled, and roll goes from degrees to radians with its sign flipped, so
  // 90 becomes about -1.5708.
  ASSERT_TRUE(SampleEventCamera(2, camera.data(), camera.size(), &s));
  EXPECT_FLOAT_EQ(s.fov, 0.5f * 76.20339f);
  EXPECT_NEAR(s.roll, 90 * -0.017453294f, 1e-6);
  EXPECT_FLOAT_EQ(s.target.z, -8);
  // Eight bytes are less than a track header, so sampling fails.
  EXPECT_FALSE(SampleEventCamera(0, camera.data(), 8, &s));
}

TEST(EventOfficerTablesTest, SelectorsPickTheirRows) {
  EXPECT_EQ(SelectOfficerMotion(3, 1, 0), 2);
  EXPECT_EQ(SelectOfficerMotion(3, 13, 1), 46);
  EXPECT_EQ(SelectOfficerTrack(0, 5, 2), 70);
  EXPECT_EQ(SelectOfficerTrack(1, 9, 0), 62);
  EXPECT_EQ(SelectOfficerTrack(2, 11, 0), 68);
  // A track of 7 comes back unchanged, unlike tracks 0 to 2 above.
  EXPECT_EQ(SelectOfficerTrack(7, 11, 0), 7);
  EXPECT_EQ(SelectOfficerMotion(3, 47, 0), 0);
  EXPECT_EQ(SelectOfficerMotion(3, 400, 1), 0);
}

class EventMotionSetTest : public StageEventFileTest {
 protected:
  void TearDown() override { StageEventFileTest::TearDown(); }
  // Records are 16 bytes, with the motion's game address in the word at +4.
  static std::uint32_t RecordWord(int set, int i) {
    return ReadLe32(GetEventModelSlot(set)->actionTable.data + 16 * i + 4);
  }
  static const std::uint8_t* Block(int set) { return GetEventModelSlot(set)->normalSet.data; }
};

TEST_F(EventMotionSetTest, RecordsPointAtTheirEntriesAndEmptyOnesAtEntryZero) {
  ASSERT_TRUE(Adopt(EventFile(SampleA(), Part{})));
  BuildEventMotionSet(0);
  ModelTypeRecord* set = GetEventModelSlot(0);
  ASSERT_EQ(set->actionCount, 4);
  EXPECT_EQ(set->modelType, 66);
  // Three entries: the header is padded to (3 + 4) / 4 x 16 = 16 bytes; entry sizes 16, 13, 16.
  const std::uint8_t* b = Block(0);
  // Record 0 names entry 2. Entry 0 starts at 16 and takes 16 bytes, entry 1 starts at 32 and
  // takes 12, so entry 2 starts at 44; the address is 4 bytes into it, at 48.
  EXPECT_EQ(RecordWord(0, 0), GameAddress(b + 16 + 16 + 12 + 4)) << "a size of 13 takes 12 bytes";
  EXPECT_EQ(RecordWord(0, 1), GameAddress(b + 16 + 4)) << "entry 1 is empty: entry 0";
  EXPECT_EQ(RecordWord(0, 2), GameAddress(b + 16 + 4));
  EXPECT_EQ(RecordWord(0, 3), GameAddress(b + 16 + 4)) << "entry 9 does not exist";
  EXPECT_EQ(GetEventModelSlot(2), nullptr);
}

// An entry of size 0 holds no motion: its record points at entry 0, not at the entry after it.
TEST_F(EventMotionSetTest, AnEntryOfSizeZeroIsEmpty) {
  Part a;
  a.motionEntries = {MotionEntry(16, 1), Bytes{}, MotionEntry(16, 5)};
  a.motionRecords = {1, 2};
  ASSERT_TRUE(Adopt(EventFile(a, Part{})));
  BuildEventMotionSet(0);
  // The header is padded to 16 bytes; entry 1 has no bytes, entry 2 starts where it would.
  const std::uint8_t* b = Block(0);
  EXPECT_EQ(RecordWord(0, 0), GameAddress(b + 16 + 4));
  // Entry 1 takes no room, so entry 2 starts at 16 + 16 = 32 and its address is 36.
  EXPECT_EQ(RecordWord(0, 1), GameAddress(b + 16 + 16 + 4));
}

TEST_F(EventMotionSetTest, PlayersWhoseEventMotionPartBLacksLoadTheirMotionFile) {
  EventMedia media;
  // Player 1's set 1: motions 2 (flag 0) and 42 (flag 1); player 2's set 0: motion 0 and 42.
  Part b;
  b.motionEntries = {MotionEntry(16, 1), MotionEntry(16, 0), MotionEntry(16, 3)};
  // 44 records reach index 43, the last one checked below. All of them name entry 1, the empty
  // one, until record 0 is changed.
  b.motionRecords = std::vector<std::uint32_t>(44, 1);
  b.motionRecords[0] = 2;  // player 2's required motion is in part B
  media.WriteEventFile(3, EventFile(Part{}, b));
  media.WriteMotionFile(1, MotionFile());
  media.WriteMotionFile(0, MotionFile());
  // Set before the load so that both players take part.
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  GetPlayerBattleRecord(0).eventMotionSet = 1;
  GetPlayerBattleRecord(1).eventMotionSet = 0;
  platform::testing::CaptureDebugOutput();
  ASSERT_TRUE(LoadStageEventFile(3));
  BuildEventMotionSet(0);
  BuildEventMotionSet(1);
  platform::testing::GetCapturedDebugOutput();
  EXPECT_TRUE(HasPlayerEventMotion(0));
  EXPECT_FALSE(HasPlayerEventMotion(1));
  // Records 2, 3 take the file's entries 0, 1 and records 42, 43 its entries 2, 3.
  const int records[4] = {2, 3, 42, 43};
  for (int e = 0; e < 4; ++e) {
    // The first byte of each motion in the file is 0xA0 plus its entry number, which tells which
    // entry a record was given.
    const auto* data = GamePointer<const std::uint8_t>(RecordWord(1, records[e]));
    ASSERT_NE(data, nullptr) << e;
    EXPECT_EQ(data[0], 0xA0 + e);
  }
  // Record 0 names part B's entry 2, and the motion file must not replace it: 16 + 16 + 16 + 4 =
  // 52.
  EXPECT_EQ(RecordWord(1, 0), GameAddress(Block(1) + 16 + 16 + 16 + 4));
  EXPECT_EQ(RecordWord(1, 4), GameAddress(Block(1) + 16 + 4)) << "an empty entry: entry 0";

  // A motion file whose entries leave it is refused; part B's records stay.
  Bytes cut = MotionFile(4, 12);
  PutU32(cut, 16, 4000);
  // Overwrites set 1's file, the one player 1 has already loaded. The failed reload must also drop
  // the motion held from before, as the last check shows.
  media.WriteMotionFile(1, cut);
  platform::testing::CaptureDebugOutput();
  EXPECT_FALSE(LoadPlayerEventMotion(0));
  EXPECT_NE(platform::testing::GetCapturedDebugOutput().find("refused"), std::string::npos);
  EXPECT_FALSE(HasPlayerEventMotion(0));
}

}  // namespace
}  // namespace event_testing
