// The soak's battles: seeded battles under every tick's checks, the checks themselves caught on
// faults made on purpose, and the sample's story and free stages won by the README's words as a
// newcomer times them. VL3_SOAK_BATTLES=n plays n more seeded battles (VL3_SOAK_SEED the first
// seed, VL3_SOAK_STAGE the one stage of SoakStages they are all played on), printing each, for
// a long soak by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/testing/media_root_scope.h"
#include "sample/soak/battle_soak.h"

namespace soak {
namespace {

using Stream = std::vector<std::uint8_t>;

std::string Describe(const BattleReport& r) {
  return SoakStageName(r.stage.stage) + " (stage " + std::to_string(r.stage.stage) + ", mode " +
         std::to_string(r.stage.modeKind) + "): " + std::to_string(r.ticks) + " ticks, clock " +
         std::to_string(r.elapsed) + (r.won ? ", won" : ", not won") + ", " +
         std::to_string(r.felled) + " felled, " + std::to_string(r.officersFelled) + " officers" +
         (r.failure.empty() ? "" : "; " + r.failure);
}

std::string Hex(const Stream& stream) {
  std::string hex;
  for (std::uint8_t byte : stream) {
    hex += "0123456789abcdef"[byte >> 4];
    hex += "0123456789abcdef"[byte & 15];
  }
  return hex;
}

// A seeded stream: the header's four bytes and up to 300 moves.
Stream SeededStream(std::uint32_t seed) {
  std::mt19937 random(seed);
  Stream stream(4 + 2 * (random() % 300));
  for (std::uint8_t& byte : stream) byte = static_cast<std::uint8_t>(random());
  return stream;
}

// One world for the whole program: writing the sample and starting the application take
// seconds. Each test puts back the media root it found.
class SoakTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { world_ = new SoakWorld(); }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(world_->Ready()) << world_->Error(); }
  void TearDown() override { world_->InjectFault(SoakWorld::Fault::kNone, 0); }
  SoakWorld& World() { return *world_; }

  static SoakWorld* world_;
};
SoakWorld* SoakTest::world_ = nullptr;

TEST_F(SoakTest, SeededBattlesKeepEveryTicksChecks) {
  // Streams that ask for what comes before a battle, as a player meets it in one run of the
  // program: an attract demo, a versus battle, a challenge battle.
  for (const Stream& before :
       {Stream{0, 3, 0x10, 0}, Stream{0, 3, 0x45, 4}, Stream{1, 3, 0x49, 8}}) {
    const BattleReport r = World().PlayStream(before.data(), before.size(), {});
    EXPECT_EQ(r.before, 1) << Hex(before);
    EXPECT_TRUE(r.failure.empty() && r.ended) << Hex(before) << ": " << Describe(r) << "\n"
                                              << r.log;
  }
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    const Stream stream = SeededStream(seed);
    const BattleReport r = World().PlayStream(stream.data(), stream.size(), {});
    EXPECT_TRUE(r.failure.empty()) << "seed " << seed << ": " << Describe(r) << "\n"
                                   << Hex(stream) << "\n"
                                   << r.log;
    EXPECT_TRUE(r.ended) << "seed " << seed << ": " << Describe(r);
  }
  const char* more = std::getenv("VL3_SOAK_BATTLES");
  const char* from = std::getenv("VL3_SOAK_SEED");
  const int count = more ? std::atoi(more) : 0;
  const char* stage = std::getenv("VL3_SOAK_STAGE");
  const std::uint32_t first = from ? static_cast<std::uint32_t>(std::atoll(from)) : 1000;
  for (int k = 0; k < count; ++k) {
    Stream stream = SeededStream(first + static_cast<std::uint32_t>(k));
    if (stage) stream[0] = static_cast<std::uint8_t>(std::atoi(stage));
    const BattleReport r = World().PlayStream(stream.data(), stream.size(), {});
    std::printf("seed %u: %s\n", first + k, Describe(r).c_str());
    std::fflush(stdout);
    EXPECT_TRUE(r.failure.empty()) << Hex(stream) << "\n" << r.log;
  }
}

// The checks see what a stuck game shows: fighters drawn where they stood while the battle goes
// on, fighters that stop, and attacks nobody can start.
TEST_F(SoakTest, TheChecksCatchABattleThatStopsMoving) {
  const struct {
    SoakWorld::Fault fault;
    const char* seen;
  } cases[] = {
      {SoakWorld::Fault::kPosesStop, "drawn"},
      {SoakWorld::Fault::kBrainsStop, "was not stepped"},
      {SoakWorld::Fault::kCommandsBlocked, "started no swing"},
  };
  const SoakStage& first = SoakStages().front();
  for (const auto& c : cases) {
    World().InjectFault(c.fault, 400);
    ReadmeTiming timing;
    timing.openingWait = 120;
    const BattleReport r = World().PlayReadme(first, timing);
    EXPECT_NE(r.failure.find(c.seen), std::string::npos) << Describe(r);
    World().InjectFault(SoakWorld::Fault::kNone, 0);
  }
  // And without a fault the same battle holds.
  ReadmeTiming timing;
  timing.openingWait = 120;
  const BattleReport r = World().PlayReadme(first, timing);
  EXPECT_TRUE(r.failure.empty()) << Describe(r);
  EXPECT_TRUE(r.won) << Describe(r);
}

// The story battle a player saw stand still: the README's words after a look of 22 s at the
// field, two ticks a frame, and after each fall a long look at the field. Once the enemy's other
// unit had fallen, the commander's unit held its post and the allies waited beside it, every
// figure drawn in one pose, and his swings at no one showed nothing.
TEST_F(SoakTest, TheStoryBattleALongLookFoundStillIsDrawnAliveToItsEnd) {
  ReadmeTiming timing{60, 15, 10, 6, 1320, 2};
  timing.watchAfterFall = 900;
  const BattleReport r = World().PlayReadme(SoakStages().front(), timing);
  EXPECT_TRUE(r.failure.empty()) << Describe(r) << "\n" << r.log;
  EXPECT_TRUE(r.won) << Describe(r);
}

// Every stage the story's chapters offer and the free battles the README names are won by its
// battle words, taken as a newcomer takes them: Up held a little more or less than a second, a
// slow machine's frames, a look at the field first.
TEST_F(SoakTest, EveryStoryStageAndTheReadmesFreeBattlesAreWonByItsWords) {
  const ReadmeTiming kNewcomers[] = {
      {60, 15, 10, 6, 0, 1},    {45, 12, 10, 6, 0, 2},    {90, 18, 10, 6, 0, 3},
      {75, 15, 12, 5, 1320, 1}, {100, 20, 10, 8, 300, 4}, {50, 10, 8, 6, 60, 2},
      {120, 24, 10, 6, 600, 1},
  };
  int k = 0;
  for (const SoakStage& stage : SoakStages()) {
    const ReadmeTiming& timing = kNewcomers[k++ % std::size(kNewcomers)];
    const BattleReport r = World().PlayReadme(stage, timing);
    EXPECT_TRUE(r.won && r.failure.empty())
        << Describe(r) << " (Up " << timing.firstWalk << " ticks, " << timing.ticksPerFrame
        << " ticks a frame)\n"
        << r.log;
  }
}

}  // namespace
}  // namespace soak
