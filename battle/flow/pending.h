// Stand-ins for the battle flow: the mode runners, the campaign record, the loading screen
// mode, system messages, and the flags the end of frame reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
extern std::uint32_t g_BattleFlags;         // 0x100: split screen
extern std::uint8_t g_BattleParityHold;     // the frame parity stays
extern std::uint8_t g_BattleLimiterPermit;  // the frame limiter runs inside the battle loop
extern std::int32_t g_BattleFlowModeCounters[2];
void BeginCampaignRecord(int slots);
void SetLoadingScreenMode(int mode);
void InitMessageWindowTextures();
void LoadSystemMessages();
void ApplyFullProgressPreset();
// The deferred callbacks of the battle ticks, reset at every stage load (noted, and the
// recorded calls forgotten). AddDeferredCallback records the callback and its four words (at
// most 256 until the next run or reset; null past them); RunDeferredCallbacks calls the
// recorded ones in order and forgets them.
using DeferredCallback = void (*)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
struct PendingDeferredCall {
  DeferredCallback callback;
  std::uint32_t words[4];
};
void ResetDeferredCallbacks();
void* AddDeferredCallback(DeferredCallback callback, std::uint32_t a, std::uint32_t b,
                          std::uint32_t c, std::uint32_t d);
void RunDeferredCallbacks();
const std::vector<PendingDeferredCall>& GetPendingDeferredCalls();
// The stage chosen for the battle: StandInResult "GetSelectedStage".
int GetSelectedStage();
// The save image the battle's end builds for the stage record's upload to save as it stands.
struct SaveRecord;
extern SaveRecord g_BattleEndSaveImage;
// The working campaign record (408 bytes) and the queries the save record makes of any record
// of that layout: byte 0 is 8 in an unused one, the player slots are at 392 and 400.
std::uint8_t* GetCampaignProgress();
void ResetCampaignRecord(std::uint8_t* record);
bool IsCampaignRecordSlotUsed(const std::uint8_t* record);
void ClearPlayerSlotTeam(std::uint8_t* record, int team);
// Map of the current stage, 0..57: what a test chose (StandInResult "GetCurrentMapId").
int GetCurrentMapId();
// The menus' music and what they read of the stages and story files. The track request is
// noted as "RequestMenuBgm <track>" and the story file load as "LoadCampaignFromStoryFile
// <n>" (the working campaign stays as it is). The bytes of the two stage summary tables
// answer what a test chose, 0 unless set: StandInResult "GetStageSummaryValueA <stage>
// <variant>" and "GetStageSummaryValueB <stage> <variant>".
void RequestMenuBgm(int track);
std::uint8_t GetStageSummaryValueA(int stage, int variant);
std::uint8_t GetStageSummaryValueB(int stage, int variant);
void LoadCampaignFromStoryFile(int n);
// Mode kind of the running battle: 4 story, 5 free, 6 versus, 7 challenge.
int GetBattleModeKind();
int RunDemoBattle(int selector);
int RunValdoMode(int mode);
int RunFreeMode(int mode);
int RunVersusMode();
int RunChallengeMode();
void ReleaseBattleStage();
// The loading panel's picture: an image file in memory and its size in bytes.
void SetLoadingScreenPicture(const void* image, std::size_t size);
void ReleaseLoadingScreenPicture();
// The loading-screen thread: each ends two frames (noted "StartLoadingScreenThread",
// "StopLoadingScreenThread"); no thread runs.
void StartLoadingScreenThread();
void StopLoadingScreenThread();
// --- what the unit placement reads of the battle session. Section 1 of the loaded scenario
// file: what a test installed with SetPendingScenarioUnitSection (null, 0 bytes until then).
std::uint8_t* GetScenarioUnitSection();
std::size_t GetScenarioUnitSectionSize();
void SetPendingScenarioUnitSection(std::uint8_t* section, std::size_t size);
// StandInResult "IsBattleResumePending", "GetSideKingdom <side>", "GetBattleDifficulty",
// "GetStageLevel" and "GetCurrentStageId".
bool IsBattleResumePending();
int GetSideKingdom(int side);
int GetBattleDifficulty();
int GetStageLevel();
int GetCurrentStageId();
// The session's saved choices (officer ids, 42 = none; substitutes 0..31 are unit-type rows),
// kept as stored; ResetPendingSavedChoices sets none and zero.
int GetSavedVolunteerId();
void SetSavedVolunteerId(int id);
int GetSavedRivalId();
void SetSavedRivalId(int id);
int GetSavedSubstitute(int k);
void SetSavedSubstitute(int k, int row);
void ResetPendingSavedChoices();
// --- the radar's side of the units: its flag word (bits 0 and 1 the players' radar flags),
// the unit markers, noted "UpdateRadarUnitMarker <side> <index>", and the layout layer,
// noted "NotifyRadarLayoutVariant <v>".
struct UnitRecord;
extern std::uint32_t g_RadarFlags;
void UpdateRadarUnitMarker(UnitRecord* unit);
void NotifyRadarLayoutVariant(int variant);
// --- what the players' battle records read of the campaign and the battle clock:
// StandInResult "GetCampaignPlayerOfficer <p>" (officer id, above 45 none),
// "GetBattleElapsedFrames" and "GetBattleTimeLimit" (frames).
int GetCampaignPlayerOfficer(int p);
int GetBattleElapsedFrames();
int GetBattleTimeLimit();
// The rest of a player's campaign slot, what the bodyguard set-up reads: StandInResult
// "GetCampaignPlayerGuardTeam <p>", "...GuardCount <p>", "...GuardType <p>" and
// "...GuardColour <p>", each as stored.
int GetCampaignPlayerGuardTeam(int p);
int GetCampaignPlayerGuardCount(int p);
int GetCampaignPlayerGuardType(int p);
int GetCampaignPlayerGuardColour(int p);
// --- the situation messages the army groups post, noted with their arguments:
// "PostGroupCommanderFallenMessage <side> <group>", "PostGroupHelpMessage <side> <unit>",
// "PostGroupMoraleMessage <side> <group> <rising>" and "PostGroupContactMessage <side-0 group>
// <side-1 group>".
void PostGroupCommanderFallenMessage(int side, int group);
void PostGroupHelpMessage(int side, int unit);
void PostGroupMoraleMessage(int side, int group, bool rising);
void PostGroupContactMessage(int group0, int group1);
// The player slots' choices: StandInResult "GetPlayerSlotCostume <p>" (0..5) and
// "GetPlayerSlotOfficer <p>" (officer id, 46 none).
int GetPlayerSlotCostume(int p);
int GetPlayerSlotOfficer(int p);
// The event models' records (model types 66 and 67) until the event models are built: empty
// records a test may fill; null for any other n.
struct ModelTypeRecord;
ModelTypeRecord* GetEventModelSlot(int n);

// The pad control of a character cleared: command word 0, sticks 0, stick angle 2π.
struct PadControl;
void InitPadControl(PadControl* pad);
// The force id of a side on the current stage: StandInResult "GetStageSideForce <side>".
int GetStageSideForce(int side);
