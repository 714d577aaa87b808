// Stand-ins until the battle flow is built: every mode runner returns at once.
#include "battle/flow/pending.h"

#include <string>

#include "core/app/game_app.h"
#include "core/stand_in_calls.h"

std::uint32_t g_BattleFlags;
std::uint8_t g_BattleParityHold;
std::uint8_t g_BattleLimiterPermit;
std::int32_t g_BattleFlowModeCounters[2];

void BeginCampaignRecord(int slots) {
  NoteStandInCall("BeginCampaignRecord " + std::to_string(slots));
}
void SetLoadingScreenMode(int mode) {
  NoteStandInCall("SetLoadingScreenMode " + std::to_string(mode));
}
void InitMessageWindowTextures() { NoteStandInCall("InitMessageWindowTextures"); }
void LoadSystemMessages() { NoteStandInCall("LoadSystemMessages"); }
void ApplyFullProgressPreset() { NoteStandInCall("ApplyFullProgressPreset"); }
int RunDemoBattle(int selector) {
  NoteStandInCall("RunDemoBattle " + std::to_string(selector));
  // Every mode ends its frames; the demo shows one black frame.
  if (g_App && g_App->m_pd3dDevice) g_App->ClearScreenAndFlip();
  return StandInResult("RunDemoBattle");
}
int RunValdoMode(int mode) {
  NoteStandInCall("RunValdoMode " + std::to_string(mode));
  return StandInResult("RunValdoMode");
}
int RunFreeMode(int mode) {
  NoteStandInCall("RunFreeMode " + std::to_string(mode));
  return 0;
}
int RunVersusMode() {
  NoteStandInCall("RunVersusMode");
  return 0;
}
int RunChallengeMode() {
  NoteStandInCall("RunChallengeMode");
  return 0;
}
void ReleaseBattleStage() { NoteStandInCall("ReleaseBattleStage"); }
