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

#include "battle/flow/hud/battle_log.h"
#include "battle/flow/pending.h"
#include "battle/flow/runner/battle_session.h"
#include "battle/flow/runner/campaign_progress.h"
#include "battle/units/player_records.h"
#include "core/stand_in_calls.h"
#include "save/save_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
  for (int kind = 0; kind < 40; ++kind) SetPendingSystemMessageText(kind, format.c_str());
  SetPendingScenarioMessageText(parts[0], format.c_str());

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
  ResetBattleSession();
  ResetBattleLog();
  BeginCampaignRecord(8);
  ResetPendingMessageTexts();
  ResetPlayerBattleRecords();
  ClearStandIns();
  g_SaveData = *saved;
  return 0;
}
