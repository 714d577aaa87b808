// Stand-ins for the battle flow: the mode runners, the loading screen, the scenario program,
// the battle messages, and the flags the end of frame reads.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/math3d.h"
// The save image the battle's end builds for the stage record's upload to save as it stands.
struct SaveRecord;
extern SaveRecord g_BattleEndSaveImage;
// --- what the unit placement reads of the battle session. Section 1 of the loaded scenario
// file: what a test installed with SetPendingScenarioUnitSection (null, 0 bytes until then).
std::uint8_t* GetScenarioUnitSection();
std::size_t GetScenarioUnitSectionSize();
void SetPendingScenarioUnitSection(std::uint8_t* section, std::size_t size);
// The rest of a player's campaign slot, what the bodyguard set-up reads: StandInResult
// "GetCampaignPlayerGuardTeam <p>", "...GuardCount <p>", "...GuardType <p>" and
// "...GuardColour <p>", each as stored.
int GetCampaignPlayerGuardTeam(int p);
int GetCampaignPlayerGuardCount(int p);
int GetCampaignPlayerGuardType(int p);
int GetCampaignPlayerGuardColour(int p);
// The force id of a side on the current stage: StandInResult "GetStageSideForce <side>".
int GetStageSideForce(int side);


// What the event scene asks of the units, projectiles, views and sound until they are built,
// each noted with its arguments: "UseEventProjectileTable <on>", "ResetViewSunPosition <view>",
// "RestorePlayersAfterEvent".
void UseEventProjectileTable(bool on);
void ResetViewSunPosition(int view);
void RestorePlayersAfterEvent();

// Whether the losing-battle message was shown this battle: StandInResult
// "WasDisadvantageMessageShown".
bool WasDisadvantageMessageShown();
// --- what player control calls of the HUD until it is built: the combo counter is noted
// "ShowComboCount <p> <n>".
void ShowComboCount(int p, int n);
// --- the battle log's places: two position bytes (x, z) per entry n back, settable with
// SetPendingBattleLogPosition (0, 0 until set; entries outside 0..15 read 0, 0).
void GetBattleLogPosition(int n, std::uint8_t out[2]);
void SetPendingBattleLogPosition(int n, int x, int z);
void ResetPendingBattleLogPositions();
// --- a player's wall contact for the HUD until it is built: noted "ReportWallContact <p>
// <kind> <x> <y> <z>" (whole units).
void ReportWallContact(int p, int kind, const Vec4& point);

// --- what the duel asks of the battle flow until it is built: noted "ClearSceneLists",
// "UpdateBattleHistoryNow", "RestoreStageMusic" and "RequestOfficerDefeatCutIn" (whose 8-byte
// record stays in g_PendingOfficerDefeatCutIn); whether the scenario keeps an officer out of the
// defeat cut-in: StandInResult "IsOfficerCutInExcluded <officer>".
void ClearSceneLists();
void UpdateBattleHistoryNow();
void RestoreStageMusic();
extern std::uint8_t g_PendingOfficerDefeatCutIn[8];
void RequestOfficerDefeatCutIn(const std::uint8_t record[8]);
bool IsOfficerCutInExcluded(int officer);

// --- the suspend image's session writers (the session part of a suspend block): noted
// "SaveBattleSession" (the 1064-byte session) and "SaveScenarioState" (the battle log, the
// scenario runtime and the battle messages).
void SaveBattleSession(std::uint8_t* session);
void SaveScenarioState(std::uint8_t* session);
// --- the pickup marker of the HUD until it is built: noted "RaisePickupMarker <kind>".
void RaisePickupMarker(int kind);

// The media layer's back-read list until it has one: noted "ClearBackReadList".
void ClearBackReadList();
