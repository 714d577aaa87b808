// Two different battles in one process: the second leaves the same state as it does in a fresh
// process. Battle A (a free battle on one stage, with mounts, its opening event, a duel, a
// suspend save, and HUD markers, a spoken line, switched gimmicks and its end sequence still
// live at its end) runs first; then battle B (a story battle on another map).
// The same battle B runs alone in a fresh process, a child of this test program.
#include "battle/flow/runner/battle_lifetime.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

#include "battle/combat/hits/field_items.h"
#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/event_test_files.h"
#include "battle/flow/events/system_messages_test_files.h"
#include "battle/flow/hud/voice_messages.h"
#include "battle/flow/hud/world_hud.h"
#include "battle/flow/runner/battle_end.h"
#include "battle/flow/runner/game_modes.h"
#include "battle/flow/runner/synthetic_stage_fixture.h"
#include "battle/flow/runner/whole_run_test_media.h"
#include "battle/stage/gimmick_state.h"
#include "battle/stage/stage_event_file.h"
#include "battle/stage/stage_objects.h"
#include "battle/state/character_table.h"
#include "battle/units/duel.h"
#include "core/battle_digest.h"
#include "core/delayed_callbacks.h"
#include "core/random_numbers.h"
#include "platform/testing/debug_output_capture.h"
#include "platform/testing/program_run.h"
#include "render/cameras.h"
#include "render/model_roster.h"
#include "render/stage_draw_passes.h"

namespace synthetic_stage {
namespace {

constexpr char kDigestFileVariable[] = "VL3_BATTLE_DIGEST_FILE";
constexpr int kStageA = kStage, kStageB = 8;  // two maps

struct BattlePlan {
  int stage = kStage;
  int kind = 5;
  int ticks = 200;
  int duelAt = -1;     // the tick the duel is armed
  int suspendAt = -1;  // the tick the battle is saved for a later resume
  int hudAt = -1;  // the tick a pick-up marker, an action icon, a spoken line and gimmicks start
  int endAt = -1;  // the tick the battle is decided and its end sequence starts
};

struct Played {
  int ticks = 0;
  bool duelRan = false;
  int mounted = 0;
  bool suspended = false;
  bool hudLive = false;  // a marker, an icon, a spoken line and the gimmicks at the last tick
  bool endSequenceRan = false;  // the result track chosen by the last tick
  std::uint32_t endFlags = 0;
  std::string digest;  // at the battle's last tick
  std::string bytes;   // the digest's records, to say where two runs part
};

const BattlePlan* g_plan;
Played* g_played;

class BattleLifetimeTest : public SyntheticStageFixture {
 protected:
  // What a battle reads of the session and the mode (the options' difficulty, the campaign,
  // the mode's choices) as a fresh start has it, whatever ran before in this process.
  void SetUp() override {
    SyntheticStageFixture::SetUp();
    savedSave_ = std::make_unique<SaveRecord>(g_SaveData);
    savedCampaign_ = g_CampaignRecord;
    ResetSaveData();
    g_CampaignRecord = CampaignRecord{};
    ResetGameModes();
    // The player slots live in the campaign record: player 1 alone, as the fixture has it.
    SetPlayerSlot(0, 0, 0);
    SetPlayerSlot(1, kNoSlotOfficer, 0);
  }
  void TearDown() override {
    g_SaveData = *savedSave_;
    g_CampaignRecord = savedCampaign_;
    ResetGameModes();
    ShutdownBattleModelSystem();
    SyntheticStageFixture::TearDown();
  }

  // Both stages' files, each with its opening event; stage A's leaders ride.
  void WriteBothStages() {
    for (int stage : {kStageA, kStageB}) {
      StageShape shape;
      shape.stage = stage;
      shape.mounts = stage == kStageA ? 2 : 0;
      ASSERT_TRUE(WriteStageMediaFiles(folder_.path(), whole_run_media::ScenarioEntries(), shape));
      event_testing::Part part;
      part.lists = {event_testing::List({event_testing::End()})};
      WriteMediaFile(kStageEventFileFirstId + static_cast<std::uint32_t>(stage),
                     event_testing::EventFile(part, part));
    }
    message_testing::SystemMessages messages;
    messages.situations = {"Battle", "The enemy commander is down"};
    WriteMediaFile(kSystemMessageFileId, message_testing::SystemMessageFile(messages));
    InitMediaFileSizes();
    // As the program's start-up measures them: else the texts measured by whatever ran before
    // in this process would be the battles' texts.
    ASSERT_TRUE(LoadSystemMessages());
    ASSERT_TRUE(InitGameTables());
    // The model system's start-up: its tables, the common motions that every action table
    // may resolve into, the model parameters.
    platform::testing::CaptureDebugOutput();
    InitBattleModelSystem();
    platform::testing::GetCapturedDebugOutput();
    LoadUnitTypeTable();
  }

  Played Play(const BattlePlan& plan) {
    Played played;
    g_plan = &plan;
    g_played = &played;
    // As each change of mode does: the same numbers whatever ran before.
    GameSrand(1);
    SeedRandom(1);
    SetSelectedStage(plan.stage);
    BeginBattleSession(plan.kind);
    g_BattleRunnerCalls.updateBattleTickTimer = [] {
      const int tick = g_played->ticks++;
      if (tick == g_plan->duelAt) {
        ArmDuel(0, whole_run_media::kCommanderUnit, 0);
        g_BattleFlagsSetNext |= BATTLE_DUEL_STARTING;
      }
      g_played->duelRan = g_played->duelRan || (g_BattleFlags & BATTLE_DUEL_MASK) != 0;
      int mounted = 0;
      for (int i = 0; i < GetCharacterTableCount(); ++i)
        mounted += GetCharacterRecord(i)->mountLink != kNoMount;
      g_played->mounted = std::max(g_played->mounted, mounted);
      if (tick == g_plan->hudAt) {
        AddWorldMarker(3, 0);
        ShowActionIcon(0, 1, Vec4{1.0f, 2.0f, 3.0f, 1.0f});
        StartVoiceMessage(9);
        SetGimmickState(0x18);  // the water raised, switch A on
      }
      if (tick == g_plan->endAt) g_BattleFlags |= BATTLE_ENDING;
      if (tick == g_plan->suspendAt) {
        auto image = std::make_unique<SaveRecord>();
        BuildSaveImage(kSaveImageSuspend, image.get(), 0);
        g_played->suspended = image->suspend.present == 1;
      }
      if (tick == g_plan->ticks) {
        g_played->endSequenceRan = g_ResultBgmTrack != kNoStageBgmTrack;
        g_played->hudLive = GetWorldMarker(GetLastWorldMarkerSlot()).active &&
                            GetActionIcon(0).active && GetVoiceSequencer().loaded == 9 &&
                            GetGimmickState() == 0x18;
        BattleDigest digest;
        DigestBattleState(digest);
        g_played->digest = digest.Text();
        g_played->bytes = digest.BytesText();
        g_BattleFlags |= BATTLE_QUIT;
      }
      return 1;
    };
    PublishAppView(&view_);
    RunBattle();
    played.endFlags = GetBattleEndFlags();
    EndBattleSession();
    g_plan = nullptr;
    g_played = nullptr;
    return played;
  }

  // A free battle with mounts, its opening event, a duel, a suspend save, and HUD markers, a
  // spoken line, switched gimmicks and its end sequence still live at its end; a story battle
  // on another map.
  static constexpr BattlePlan kPlanA{.stage = kStageA,
                                     .kind = 5,
                                     .ticks = 240,
                                     .duelAt = 40,
                                     .suspendAt = 120,
                                     .hudAt = 236,
                                     .endAt = 237};
  static constexpr BattlePlan kPlanB{.stage = kStageB, .kind = 4, .ticks = 150};

  std::unique_ptr<SaveRecord> savedSave_;
  CampaignRecord savedCampaign_{};
};

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Battle B alone. In the child the two-battle test starts, it is the process's only battle and
// its digest goes to the file the variable names.
TEST_F(BattleLifetimeTest, BattleBPlaysAlone) {
  ASSERT_NO_FATAL_FAILURE(WriteBothStages());
  const Played b = Play(kPlanB);
  EXPECT_EQ(b.ticks, kPlanB.ticks + 1) << std::hex << b.endFlags;
  ASSERT_FALSE(b.digest.empty());
  if (const char* path = std::getenv(kDigestFileVariable)) {
    std::ofstream(path) << b.digest;
    std::ofstream(std::string(path) + ".bytes") << b.bytes;
  }
}

TEST_F(BattleLifetimeTest, BattleBAfterBattleALeavesWhatAFreshProcessLeaves) {
  ASSERT_NO_FATAL_FAILURE(WriteBothStages());
  const Played a = Play(kPlanA);
  EXPECT_TRUE(a.hudLive);
  EXPECT_TRUE(a.endSequenceRan);
  EXPECT_TRUE(a.duelRan);
  EXPECT_GT(a.mounted, 0);
  EXPECT_TRUE(a.suspended);
  const Played b = Play(kPlanB);
  ASSERT_FALSE(b.digest.empty());

  std::vector<std::string> env;
  for (const std::string& v : platform::testing::EnvironmentWithout({kDigestFileVariable}))
    if (v.rfind("GTEST_", 0) != 0) env.push_back(v);
  const std::string out = folder_.path() + "/fresh.txt";
  env.push_back(std::string(kDigestFileVariable) + "=" + out);
  env.push_back("GTEST_FILTER=BattleLifetimeTest.BattleBPlaysAlone");
  const int pid = platform::testing::StartProgram(std::filesystem::read_symlink("/proc/self/exe"),
                                                  folder_.path(), env, folder_.path() + "/err.txt");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(platform::testing::WaitForProgram(pid, std::chrono::minutes(2)), 0)
      << ReadWhole(folder_.path() + "/err.txt");
  const std::string fresh = ReadWhole(out);
  ASSERT_FALSE(fresh.empty());
  const std::vector<std::string> names = DifferingDigestEntries(b.digest, fresh);
  std::string differing;
  for (const std::string& name : names) differing += " " + name;
  EXPECT_EQ(differing, "") << "battle B's state differs from a fresh process's in these records:\n"
                           << DescribeDifferingBytes(b.bytes, ReadWhole(out + ".bytes"), names);
}

int g_lateCalls = 0;
void CountLateCall(std::uint32_t, std::uint32_t, std::uint32_t) { ++g_lateCalls; }
int StayingJob(StageJob*) { return 1; }

// What the last stage left between its release and the next load: its object slots (in its
// file, gone), a job, a delayed call, an item, a pushed camera and a noted part.
TEST(BattleStart, KeepsNothingTheLastStageLeft) {
  ResetBattleState();
  std::vector<std::uint8_t> slots(std::size_t{kStageObjectBytes} * 8);
  BindStageObjectArray(slots.data(), 8);
  int key = 0;
  ASSERT_NE(CreateStageJob(StayingJob, &key, nullptr, 0), nullptr);
  g_lateCalls = 0;
  QueueDelayedCallback(2, CountLateCall, 0);
  GetMutableFieldItem(3)->kind = 7;
  PushCameraState(1);
  QueueStageExtraDraw(&key, 0);

  ResetBattleState();
  EXPECT_EQ(GetStageObjectPool()->slotCount, 0u) << "the freed file's slots are let go";
  EXPECT_EQ(FirstStageJob(), nullptr);
  for (int t = 0; t < 4; ++t) RunDelayedCallbacks();
  EXPECT_EQ(g_lateCalls, 0);
  EXPECT_EQ(GetFieldItem(3)->kind, kNoFieldItemKind);
  EXPECT_EQ(GetCameraStateDepth(1), 0);
  EXPECT_EQ(GetStageExtraDrawCount(), 0);
}

}  // namespace
}  // namespace synthetic_stage
