/*
 * Builds scenario file images in memory, loads them and checks what the accessors give back, or
 * that a damaged image is refused with the right reason. Most tests start from the same two
 * entries and overwrite single words, so the offsets they use follow from the layout: a 36-byte
 * header, the entry count, one offset per entry, then the entries. One test goes through the media
 * table and the game heap instead. The last builds seeds for the fuzz target and loads each of
 * them.
 */
#include "battle/flow/events/scenario_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "battle/flow/events/scenario_test_files.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/unit_placement.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "core/testing/media_root_scope.h"
#include "platform/testing/debug_output_capture.h"
#include "platform/testing/temp_folder.h"

namespace scenario_testing {
namespace {

class ScenarioFileTest : public ::testing::Test {
 protected:
  // The loaded file is global and would otherwise stay in place for the next test.
  void TearDown() override { FreeScenarioFile(); }
};

// Entry 0 takes 4 + 2 * 20 + 16 = 60 bytes and entry 1 takes 4 + 20 + 2 * 16 = 56. The offsets
// computed further down depend on these sizes.
std::vector<Entry> TwoEntries() {
  return {{3, {Or(1), FlagSet(0)}, {Act(4, {1})}}, {6, {FlagSet(1)}, {Act(8, {2}), Act(9)}}};
}

TEST_F(ScenarioFileTest, AWellFormedFileGivesItsSectionsAndEntries) {
  const Bytes units = {1, 2, 3, 4, 5};
  const Bytes rows = {9, 9, 9, 9, 9, 9, 9};
  const Bytes file = ScenarioFileBytes(TwoEntries(), units, {.gimmickRows = rows});
  ASSERT_TRUE(LoadScenarioFileFromMemory(file.data(), file.size(), 12));
  std::size_t bytes = 0;
  EXPECT_EQ(GetScenarioSection(1, &bytes)[4], 5);
  // Section 1 starts right behind the header, and its length runs to the end of the file rather
  // than to section 2.
  EXPECT_EQ(bytes, file.size() - 36);
  EXPECT_EQ(GetScenarioUnitSection(), GetScenarioUnitPlacementSection());
  EXPECT_EQ(GetScenarioSection(6, &bytes)[0], 9);
  EXPECT_EQ(bytes, rows.size() + 32 + 4) << "sections 7 and 8 follow";
  EXPECT_EQ(GetScenarioSection(8, &bytes)[0], 0);
  EXPECT_EQ(bytes, 4u);
  EXPECT_EQ(GetScenarioSection(9), nullptr);
  ASSERT_EQ(GetScenarioEntryCount(), 2);
  const std::uint8_t* e = GetScenarioEntry(1);
  EXPECT_EQ(EntryPriority(e), 6);
  EXPECT_EQ(EntryNodeCount(e), 1);
  EXPECT_EQ(EntryActionCount(e), 2);
  EXPECT_EQ(EntryAction(e, 1)[0], 9);
  EXPECT_EQ(GetScenarioEntry(2), nullptr);
  FreeScenarioFile();
  EXPECT_EQ(GetScenarioEntryCount(), 0);
  EXPECT_EQ(GetScenarioUnitSection(), nullptr);
}

// The placement's lists lie in the file's unit section: releasing the file drops them, so no
// later reader follows them into freed memory.
TEST_F(ScenarioFileTest, ReleasingTheFileDropsThePlacementThatPointsIntoIt) {
  placement_testing::Side s0, s1;
  for (int i = 0; i < 8; ++i) s0.Add(-1, 10 + i);
  s1.Add(-1, 30);
  const Bytes file = ScenarioFileBytes(TwoEntries(), placement_testing::SectionBytes(s0, s1));
  ASSERT_TRUE(LoadScenarioFileFromMemory(file.data(), file.size(), 12));
  // Reads the unit section that the load has just registered, so it has to come after it.
  ASSERT_TRUE(InitPlacement());
  EXPECT_EQ(GetPlacementUnitCount(0), 8);
  EXPECT_TRUE(IsPlacementUsed(0, 7));
  FreeScenarioFile();
  EXPECT_EQ(GetPlacementUnitCount(0), 0);
  EXPECT_FALSE(IsPlacementUsed(0, 7));
  FreePlacementBackups();
}

TEST_F(ScenarioFileTest, AMalformedFileIsRefusedWithALineNamingTheStage) {
  const Bytes good = ScenarioFileBytes(TwoEntries());
  const std::uint32_t program = 36;
  // Count word, two offset words, then entry 0's 60 bytes: 36 + 12 + 60 = 108. Byte 3 from there
  // is entry 1's action count.
  const std::uint32_t entry1 = program + 4 + 8 + 4 + 40 + 16;  // after entry 0
  struct Case {
    const char* name;
    std::function<void(Bytes&)> spoil;
    const char* why;
  };
  // Each case passes the checks before the one it names. Word 32 is the eighth section offset and
  // word 8 the second; a program at size - 2 is a valid section offset but leaves no room for its
  // count.
  const std::vector<Case> cases = {
      {"short header", [](Bytes& b) { b.resize(35); }, "header"},
      {"section past the end",
       [](Bytes& b) { PutU32(b, 32, static_cast<std::uint32_t>(b.size() + 1)); }, "section offset"},
      {"program at the end",
       [](Bytes& b) { PutU32(b, 8, static_cast<std::uint32_t>(b.size() - 2)); },
       "event program count"},
      {"count too large", [&](Bytes& b) { PutU32(b, program, 0x40000000); },
       "event program offsets"},
      {"entry outside", [&](Bytes& b) { PutU32(b, program + 8, 0xFFFFFFF0); },
       "event entry offset"},
      {"entry longer than the file", [&](Bytes& b) { b[entry1 + 3] = 200; }, "event entry size"},
      {"a state byte on another entry's action count",
       [&](Bytes& b) {
         b = ScenarioFileBytes({{3, {FlagSet(0)}, {}}, {1, {}, {}}});
         // Puts entry 1 at 15, on the action count of entry 0 at 12. Read from there its own
         // counts are 0, so it fits in the file and only the shared-count check can refuse it.
         PutU32(b, program + 8, 4 + 8 + 3);  // entry 0 starts at 4 + 8
       },
       "event entry whose state byte is another's count"},
      {"cut inside the last action",
       [](Bytes& b) {
         std::uint32_t programEnd;
         std::memcpy(&programEnd, b.data() + 12, 4);
         // Points sections 3 to 8 at the header's end, so that after the cut their offsets are
         // still inside the file and the entry size check is the one reached.
         for (std::size_t n = 3; n <= 8; ++n) PutU32(b, 4 * n, 36);
         b.resize(programEnd - 1);
       },
       "event entry size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = good;
    c.spoil(file);
    const char* why = nullptr;
    platform::testing::CaptureDebugOutput();
    EXPECT_FALSE(LoadScenarioFileFromMemory(file.data(), file.size(), 17, &why));
    const std::string out = platform::testing::GetCapturedDebugOutput();
    EXPECT_STREQ(why, c.why);
    EXPECT_NE(out.find("stage 17"), std::string::npos) << out;
    EXPECT_EQ(GetScenarioEntryCount(), 0);
    EXPECT_FALSE(IsScenarioFileLoaded());
  }
}

TEST_F(ScenarioFileTest, EntriesMayShareBytes) {
  // Entry 1 starts at entry 0's second node (id 3, operand 0 = 0): an entry of no node and no
  // action inside the other.
  Bytes file = ScenarioFileBytes(TwoEntries());
  // The new offset is 36 from the program's start, 24 past entry 0 at 12: its head and one node.
  // The bytes there are 3, 0, 0, 0, which read as an entry have zero nodes and zero actions. The
  // load accepts it because 24 is neither 2 nor 3 bytes behind another entry.
  PutU32(file, 36 + 8, 4 + 8 + 4 + 20);
  ASSERT_TRUE(LoadScenarioFileFromMemory(file.data(), file.size(), 12));
  ASSERT_EQ(GetScenarioEntryCount(), 2);
  EXPECT_EQ(GetScenarioEntry(1), GetScenarioEntry(0) + 24);
  EXPECT_EQ(EntryNodeCount(GetScenarioEntry(1)), 0);
  EXPECT_EQ(EntryActionCount(GetScenarioEntry(1)), 0);
}

TEST_F(ScenarioFileTest, EntriesFrom256OnCannotBeQueuedAndAreLeftOutWithANotice) {
  const std::vector<Entry> entries(300, Entry{1, {FlagSet(0)}, {}});
  const Bytes file = ScenarioFileBytes(entries);
  platform::testing::CaptureDebugOutput();
  ASSERT_TRUE(LoadScenarioFileFromMemory(file.data(), file.size(), 3));
  EXPECT_NE(platform::testing::GetCapturedDebugOutput().find("300 event entries"),
            std::string::npos);
  EXPECT_EQ(GetScenarioEntryCount(), 256);
  EXPECT_EQ(GetScenarioEntry(256), nullptr);
}

TEST_F(ScenarioFileTest, TheStageFileIsReadFromTheMedia) {
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  // Taken before any load, to compare at the end: the file kept by the loader is its own copy, so
  // the heap must be back at this level.
  const std::uint64_t heapFree = CountPoolFreeBytes(&GetMainHeap()->pool);
  screen_testing::MediaRootScope rootScope;
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < GetMediaFileCount(); ++i) names.push_back(GetMediaFileName(i));
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder.path() + "/media/data/scenario/japanese");
  // Only stage 4 gets a name, so stage 5 is the missing file. The table's spelling has capitals
  // while the file on disk is all lower case, so the lookup has to bridge that.
  std::vector<std::string> ours(kScenarioFileFirst + 97);
  ours[kScenarioFileFirst + 4] = "data/scenario/Japanese/N04_SN.BIN";
  SetMediaFileTable(ours);
  SetMediaRoot(folder.path());
  const Bytes file = ScenarioFileBytes(TwoEntries());
  if (std::FILE* f =
          std::fopen((folder.path() + "/media/data/scenario/japanese/n04_sn.bin").c_str(), "wb")) {
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }
  // Runs after the file is written, because the loader takes the image's length from the recorded
  // sizes.
  InitMediaFileSizes();
  platform::testing::CaptureDebugOutput();
  // The missing stage goes first: a failed load empties the program and would wipe out stage 4's
  // entries.
  const bool missing = LoadScenarioFile(5);
  const bool loaded = LoadScenarioFile(4);
  const int entries = GetScenarioEntryCount();
  const std::string out = platform::testing::GetCapturedDebugOutput();
  // The original table is put back before the checks, with its sizes read again.
  SetMediaFileTable(names);
  InitMediaFileSizes();
  EXPECT_FALSE(missing);
  EXPECT_NE(out.find("stage 5"), std::string::npos);
  EXPECT_TRUE(loaded) << out;
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(CountPoolFreeBytes(&GetMainHeap()->pool), heapFree) << "the image is given back";
}

}  // namespace
}  // namespace scenario_testing

namespace scenario_testing {
namespace {

// Seeds for the scenario file fuzz target, written when VL3_SCENARIO_FUZZ_SEEDS names a folder:
// programs of groups, re-checked and battle-start conditions, entries of every kind of
// priority (6 at once, 7 and 8 the battle end, queued ones) and actions with operands out of
// range, and every action once; their first word (never read by the game) is the target's
// scenario flags.
TEST_F(ScenarioFileTest, FuzzSeedsLoadAndAreWrittenWhenAFolderIsGiven) {
  std::vector<std::pair<const char*, std::vector<Entry>>> seeds = {
      {"seed-queue",
       {{2, {Or(2), FlagSet(0), And(2), FlagSet(1), Leaf(0, {0, 0, 3})}, {Act(4), Act(37, {30})}},
        {5, {FlagSet(2)}, {Act(41, {9, 1})}},
        {6, {And(0)}, {Act(27, {40, 1}), Act(50, {300})}},
        {9, {Leaf(33, {0, 1})}, {Act(4)}}}},
      {"seed-start-and-end",
       {{1, {And(2), Leaf(31), Leaf(22, {0})}, {Act(43, {1, 2})}},
        {7, {Leaf(34, {0, 3, 3, 1})}, {Act(44, {2})}},
        {8, {Leaf(35, {2, 2, 0, 0, 0, 255, 255, 1})}, {Act(7)}},
        {0xFF, {FlagSet(3)}, {Act(60)}}}},
      {"seed-conditions",
       {{3,
         {Or(5), Leaf(17, {2, 0, 1, 0, 5, 3}), Leaf(15, {2, 0, 100, 0}), Leaf(24, {3, 2}),
          Leaf(30, {2, 1, 2, 3, 1}), Leaf(23, {0, 2, 0, 0, 1, 0})},
         {Act(38, {99})}}}},
  };
  // Every action once, at once, with small operands.
  Entry every{1, {FlagSet(0)}, {}};
  // Puts the 58 actions 0 to 57 into a single entry, with a first operand that cycles through 0, 1
  // and 2.
  for (std::uint16_t op = 0; op < 58; ++op)
    every.actions.push_back(Act(op, {static_cast<std::uint16_t>(op % 3), 1, 2, 3, 4, 5, 6}));
  seeds.push_back({"seed-every-action", {every}});
  const char* folder = std::getenv("VL3_SCENARIO_FUZZ_SEEDS");
  for (const auto& [name, entries] : seeds) {
    Bytes file = ScenarioFileBytes(entries);
    // 0x5 has bits 0 and 2 set, so the fuzz target starts with scenario flags 0 and 2 on and 1 and
    // 3 off.
    PutU32(file, 0, 0x5u);
    EXPECT_TRUE(LoadScenarioFileFromMemory(file.data(), file.size(), 0)) << name;
    EXPECT_EQ(GetScenarioEntryCount(), static_cast<int>(entries.size()));
    // Without a folder the seeds are still built and loaded, so an ordinary test run notices when
    // one is no longer accepted.
    if (!folder) continue;
    if (std::FILE* f = std::fopen((std::string(folder) + "/" + name).c_str(), "wb")) {
      std::fwrite(file.data(), 1, file.size(), f);
      std::fclose(f);
    }
  }
}

}  // namespace
}  // namespace scenario_testing
