// Stand-ins until the battle flow is built: every mode runner returns at once.
#include "battle/flow/pending.h"

#include <cstring>
#include <string>

#include "audio/sound_emitters.h"
#include "battle/combat/pending.h"
#include "battle/units/character_table.h"
#include "battle/units/field_grid.h"
#include "battle/units/pending.h"
#include "battle/units/player_records.h"
#include "battle/units/unit_table.h"
#include "battle/units/unit_types.h"
#include "core/app_view.h"
#include "core/stand_in_calls.h"
#include "render/cameras.h"
#include "render/model_roster.h"
#include "render/pending.h"
#include "save/save_record.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_texture_sets.h"

std::uint32_t g_BattleFlags;
SaveRecord g_BattleEndSaveImage;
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
namespace {
constexpr std::size_t kDeferredNodes = 256;
std::vector<PendingDeferredCall> g_deferredCalls;
}  // namespace

void ResetDeferredCallbacks() {
  NoteStandInCall("ResetDeferredCallbacks");
  g_deferredCalls.clear();
}

void* AddDeferredCallback(DeferredCallback callback, std::uint32_t a, std::uint32_t b,
                          std::uint32_t c, std::uint32_t d) {
  if (g_deferredCalls.size() >= kDeferredNodes) return nullptr;
  if (g_deferredCalls.capacity() < kDeferredNodes) g_deferredCalls.reserve(kDeferredNodes);
  g_deferredCalls.push_back({callback, {a, b, c, d}});
  return &g_deferredCalls.back();
}

void RunDeferredCallbacks() {
  for (std::size_t i = 0; i < g_deferredCalls.size(); ++i) {
    const PendingDeferredCall call = g_deferredCalls[i];
    if (call.callback) call.callback(call.words[0], call.words[1], call.words[2], call.words[3]);
  }
  g_deferredCalls.clear();
}

const std::vector<PendingDeferredCall>& GetPendingDeferredCalls() { return g_deferredCalls; }

int GetSelectedStage() { return StandInResult("GetSelectedStage"); }

namespace {
std::uint8_t g_campaign[408];
constexpr int kPlayerSlots[2] = {392, 400};
}  // namespace

std::uint8_t* GetCampaignProgress() { return g_campaign; }
// Unused, with both player slots empty; the rest of the record stays zero.
void ResetCampaignRecord(std::uint8_t* record) {
  std::memset(record, 0, sizeof g_campaign);
  record[0] = 8;
  for (int at : kPlayerSlots) {
    const std::uint8_t empty[6] = {46, 0, 4, 2, 0, 0};
    std::memcpy(record + at, empty, sizeof empty);
  }
}
bool IsCampaignRecordSlotUsed(const std::uint8_t* record) { return record[0] != 8; }
void ClearPlayerSlotTeam(std::uint8_t* record, int team) {
  for (int at : kPlayerSlots) {
    if (record[at + 2] != team) continue;
    record[at + 3] = 2;
    record[at + 4] = 0;
    record[at + 5] = 0;
  }
}
int GetCurrentMapId() { return StandInResult("GetCurrentMapId"); }
int GetBattleModeKind() { return StandInResult("GetBattleModeKind"); }
void RequestMenuBgm(int track) { NoteStandInCall("RequestMenuBgm " + std::to_string(track)); }
std::uint8_t GetStageSummaryValueA(int stage, int variant) {
  return static_cast<std::uint8_t>(StandInResult("GetStageSummaryValueA " + std::to_string(stage) +
                                                 " " + std::to_string(variant)));
}
std::uint8_t GetStageSummaryValueB(int stage, int variant) {
  return static_cast<std::uint8_t>(StandInResult("GetStageSummaryValueB " + std::to_string(stage) +
                                                 " " + std::to_string(variant)));
}
void LoadCampaignFromStoryFile(int n) {
  NoteStandInCall("LoadCampaignFromStoryFile " + std::to_string(n));
}
int RunDemoBattle(int selector) {
  NoteStandInCall("RunDemoBattle " + std::to_string(selector));
  // Every mode ends its frames; the demo shows one black frame.
  AppClearScreenAndFlip();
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
void SetLoadingScreenPicture(const void*, std::size_t size) {
  NoteStandInCall("SetLoadingScreenPicture " + std::to_string(size));
}
void ReleaseLoadingScreenPicture() { NoteStandInCall("ReleaseLoadingScreenPicture"); }

namespace {
std::uint8_t* g_unitSection;
std::size_t g_unitSectionSize;
int g_savedVolunteer = 42;
int g_savedRival = 42;
std::uint8_t g_savedSubstitutes[32];
}  // namespace

std::uint8_t* GetScenarioUnitSection() { return g_unitSection; }
std::size_t GetScenarioUnitSectionSize() { return g_unitSectionSize; }
void SetPendingScenarioUnitSection(std::uint8_t* section, std::size_t size) {
  g_unitSection = section;
  g_unitSectionSize = section ? size : 0;
}
bool IsBattleResumePending() { return StandInResult("IsBattleResumePending") != 0; }
int GetSideKingdom(int side) { return StandInResult("GetSideKingdom " + std::to_string(side)); }
int GetBattleDifficulty() { return StandInResult("GetBattleDifficulty"); }
int GetStageLevel() { return StandInResult("GetStageLevel"); }
int GetCurrentStageId() { return StandInResult("GetCurrentStageId"); }
int GetSavedVolunteerId() { return g_savedVolunteer; }
void SetSavedVolunteerId(int id) { g_savedVolunteer = static_cast<std::uint8_t>(id); }
int GetSavedRivalId() { return g_savedRival; }
void SetSavedRivalId(int id) { g_savedRival = static_cast<std::uint8_t>(id); }
int GetSavedSubstitute(int k) { return k >= 0 && k < 32 ? g_savedSubstitutes[k] : 0; }
void SetSavedSubstitute(int k, int row) {
  if (k >= 0 && k < 32) g_savedSubstitutes[k] = static_cast<std::uint8_t>(row);
}
void ResetPendingSavedChoices() {
  g_savedVolunteer = g_savedRival = 42;
  for (std::uint8_t& s : g_savedSubstitutes) s = 0;
}
void StartLoadingScreenThread() {
  NoteStandInCall("StartLoadingScreenThread");
  FlipAppFrame();
  FlipAppFrame();
}
void StopLoadingScreenThread() {
  NoteStandInCall("StopLoadingScreenThread");
  FlipAppFrame();
  FlipAppFrame();
}

std::uint32_t g_RadarFlags;
void UpdateRadarUnitMarker(UnitRecord* unit) {
  NoteStandInCall("UpdateRadarUnitMarker " + std::to_string(unit->side) + " " +
                  std::to_string(unit->index));
}
void NotifyRadarLayoutVariant(int variant) {
  NoteStandInCall("NotifyRadarLayoutVariant " + std::to_string(variant));
}
int GetCampaignPlayerOfficer(int p) {
  return StandInResult("GetCampaignPlayerOfficer " + std::to_string(p));
}
int GetBattleElapsedFrames() { return StandInResult("GetBattleElapsedFrames"); }
int GetBattleTimeLimit() { return StandInResult("GetBattleTimeLimit"); }
int GetCampaignPlayerGuardTeam(int p) {
  return StandInResult("GetCampaignPlayerGuardTeam " + std::to_string(p));
}
int GetCampaignPlayerGuardCount(int p) {
  return StandInResult("GetCampaignPlayerGuardCount " + std::to_string(p));
}
int GetCampaignPlayerGuardType(int p) {
  return StandInResult("GetCampaignPlayerGuardType " + std::to_string(p));
}
int GetCampaignPlayerGuardColour(int p) {
  return StandInResult("GetCampaignPlayerGuardColour " + std::to_string(p));
}
void PostGroupCommanderFallenMessage(int side, int group) {
  NoteStandInCall("PostGroupCommanderFallenMessage " + std::to_string(side) + " " +
                  std::to_string(group));
}
void PostGroupHelpMessage(int side, int unit) {
  NoteStandInCall("PostGroupHelpMessage " + std::to_string(side) + " " + std::to_string(unit));
}
void PostGroupMoraleMessage(int side, int group, bool rising) {
  NoteStandInCall("PostGroupMoraleMessage " + std::to_string(side) + " " + std::to_string(group) +
                  " " + std::to_string(rising ? 1 : 0));
}
void PostGroupContactMessage(int group0, int group1) {
  NoteStandInCall("PostGroupContactMessage " + std::to_string(group0) + " " +
                  std::to_string(group1));
}

namespace {

// The save record's hooks: the campaign record and the suspend writers of the stand-ins, and
// the edit officers' looks with their name glyphs.
[[maybe_unused]] const bool g_saveRecordHooksSet = [] {
  SaveRecordHooks hooks;
  hooks.battleModeKind = GetBattleModeKind;
  hooks.campaignProgress = GetCampaignProgress;
  hooks.resetCampaignRecord = ResetCampaignRecord;
  hooks.isCampaignRecordSlotUsed = IsCampaignRecordSlotUsed;
  hooks.clearPlayerSlotTeam = ClearPlayerSlotTeam;
  hooks.writeSuspendState = [](SuspendBlock* block) {
    SaveBattleSessionState(block->session);
    SaveUnitState(block->units);
    SaveVehicleState(block->vehicles);
    SaveFieldItemState(block->fieldItems);
    SavePlayerControlState(block->playerControl);
    SaveStageObjectState(block->stageObjects);
  };
  hooks.editOfficersChanged = [] {
    for (int n = 0; n < kEditOfficers; ++n)
      SetEditOfficerUnitTypeRow(
          n, reinterpret_cast<const std::uint8_t*>(&g_SaveData.editOfficers[n].identity));
    RefreshNameGlyphCache(0, 1);
  };
  SetSaveRecordHooks(hooks);
  return true;
}();

// What sound reads of the battle: the flags, the stand-ins' players and stage objects, and the
// cameras.
[[maybe_unused]] const bool g_battleSoundHooksSet = [] {
  BattleSoundHooks hooks;
  hooks.battleFlags = [] { return g_BattleFlags; };
  hooks.playerPosition = GetPlayerCharacterPosition;
  hooks.playerSoundArea = GetGroundKindAtPlayer;
  hooks.playerVoiceSet = [](int player) {
    return GetUnitTypeVoiceSet(GetPlayerActiveUnitTypeRow(player));
  };
  hooks.eventCameraSoundArea = GetGroundKindAtCamera;
  hooks.stageObjectPosition = GetStageObjectPosition;
  hooks.cameraEye = GetCameraEye;
  hooks.cameraForward = GetCameraForward;
  hooks.cameraUp = GetCameraUp;
  SetBattleSoundHooks(hooks);
  return true;
}();

// The stage pictures hand the loading picture to the loading screen.
[[maybe_unused]] const bool g_loadingPictureHooksSet = [] {
  LoadingPictureHooks hooks;
  hooks.set = SetLoadingScreenPicture;
  hooks.release = ReleaseLoadingScreenPicture;
  SetLoadingPictureHooks(hooks);
  return true;
}();

}  // namespace

int GetPlayerSlotCostume(int p) {
  return StandInResult("GetPlayerSlotCostume " + std::to_string(p));
}
int GetPlayerSlotOfficer(int p) {
  return StandInResult("GetPlayerSlotOfficer " + std::to_string(p));
}

namespace {
ModelTypeRecord g_eventModelSlots[2];
}  // namespace
ModelTypeRecord* GetEventModelSlot(int n) {
  return n == 0 || n == 1 ? &g_eventModelSlots[n] : nullptr;
}

void InitPadControl(PadControl* pad) {
  *pad = PadControl{};
  pad->stickAngle = kNoDirection;
}

int GetStageSideForce(int side) {
  return StandInResult("GetStageSideForce " + std::to_string(side));
}
