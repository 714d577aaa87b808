// Stand-ins for the battle flow: the mode runners, the campaign record, the loading screen
// mode, system messages, and the flags the end of frame reads.
#pragma once
#include <cstdint>
extern std::uint32_t g_BattleFlags;         // 0x100: split screen
extern std::uint8_t g_BattleParityHold;     // the frame parity stays
extern std::uint8_t g_BattleLimiterPermit;  // the frame limiter runs inside the battle loop
extern std::int32_t g_BattleFlowModeCounters[2];
void BeginCampaignRecord(int slots);
void SetLoadingScreenMode(int mode);
void InitMessageWindowTextures();
void LoadSystemMessages();
void ApplyFullProgressPreset();
int RunDemoBattle(int selector);
int RunValdoMode(int mode);
int RunFreeMode(int mode);
int RunVersusMode();
int RunChallengeMode();
void ReleaseBattleStage();
