// libFuzzer target: the saved parts of a suspended battle taken as they come from a save file.
// The input is the stored session (1064 bytes), the battle log (195 bytes) and the campaign
// record (408 bytes), zero-padded when short; anything after them is a message format. They go
// through the resume, a few clock ticks, the formatting of every log entry and a stage clear.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "battle/flow/events/battle_log.h"
#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/scenario_file.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/events/scenario_test_files.h"
#include "battle/flow/events/system_messages_test_files.h"
#include "battle/flow/runner/battle_lifetime.h"
#include "battle/flow/runner/session_start.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/player_records.h"
#include "battle/state/resume_marker.h"
#include "battle/units/battle_clock.h"
#include "core/game_memory.h"
#include "core/stand_in_calls.h"
#include "save/save_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool heaps = CreateGameHeaps() == S_OK;
  if (!heaps) return 0;
  constexpr std::size_t kSession = sizeof(BattleSession), kLog = kBattleLogSaveBytes, kCampaign = 408;
  std::uint8_t parts[kSession + kLog + kCampaign] = {};
  std::memcpy(parts, data, std::min(size, sizeof parts));
  const std::string format = size > sizeof parts
                                 ? std::string(reinterpret_cast<const char*>(data) + sizeof parts,
                                               size - sizeof parts)
                                 : std::string("%s %d %s");
  static auto saved = std::make_unique<SaveRecord>();
  *saved = g_SaveData;

  std::uint8_t* block = GetSuspendSessionBlock();
  std::memcpy(block + kSuspendSessionAt, parts, kSession);
  std::memcpy(block + kSuspendBattleLogAt, parts + kSession, kLog);
  RestoreCampaignFromSuspend(parts + kSession + kLog);
  // Every situation text and the scenario's situation texts up to parts[0] are the format.
  message_testing::SystemMessages texts;
  texts.situations.assign(40, "00" + format);
  const message_testing::Bytes sysmes = message_testing::SystemMessageFile(texts);
  LoadSystemMessagesFromImage(sysmes.data(), sysmes.size());
  ResetBattleMessagesFromImage(sysmes.data(), sysmes.size());
  const scenario_testing::Bytes scenario = scenario_testing::ScenarioFileBytes(
      {}, {},
      {.situations =
           message_testing::StringTable(message_testing::Texts(parts[0] + 1u, "00" + format))});
  LoadScenarioFileFromMemory(scenario.data(), scenario.size(), 5);

  SetBattleResumePending(true);
  BeginBattleSession(parts[1034] >= 4 && parts[1034] <= 7 ? parts[1034] : 1);
  for (int t = 0; t < 3; ++t) {
    UpdateBattleClock();
    ApplyPendingBattleFlags();
  }
  char out[24];
  for (int n = 0; n < kBattleLogEntries; ++n) {
    out[0] = '\0';
    FormatBattleLogEntry(n, out, sizeof out);
  }
  (void)GetCurrentLayoutVariant();
  (void)CountOfficerDuelResults();
  (void)CanOfferDuel();
  StageResultRecord result;
  InitStageResult(&result);
  RecordCampaignStageClear(GetSelectedStage(), &result);
  (void)ChooseEndingKind(GetCampaignKingdom());
  (void)GetLastDuelOutcome(parts[1], parts[2]);
  (void)IsFinalChapterRequiredStage();

  SetBattleResumePending(false);
  BeginCampaignRecord(8);
  ShutdownBattleMessages();
  FreeScenarioFile();
  ResetBattleState();
  ClearStandIns();
  g_SaveData = *saved;
  return 0;
}
