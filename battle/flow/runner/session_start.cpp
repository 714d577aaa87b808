/*
 * Builds the state a battle starts from, either fresh or from a suspended battle, and copies that
 * state out again for the next suspend. BeginBattleSession sets the mode, stage and flags, then
 * hands over to ResumeBattleSession if a valid stored session is pending, or goes on with the
 * fresh set-up. Both paths load the scenario file, place the units and run the scenario's start
 * entries before the battle units are initialised. They share the one BattleSession, the battle
 * flags and the resume marker; EndBattleSession frees what the set-up loaded.
 */
#include "battle/flow/runner/session_start.h"

#include <algorithm>
#include <cstring>

#include "battle/combat/hits/field_items.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/flow/events/battle_log.h"
#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/scenario_file.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/runner/battle_lifetime.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/resume_marker.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/battle_clock.h"
#include "battle/units/battle_snapshot.h"
#include "battle/units/encounters.h"
#include "battle/units/field_grid.h"
#include "battle/units/player_control.h"
#include "battle/units/unit_ai.h"
#include "core/byte_fields.h"
#include "core/debug_log.h"
#include "core/game_tables.h"
#include "render/model_roster.h"
#include "save/save_options.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "ui/kit/text_renderer.h"

namespace {

BattleSession& Session() { return GetBattleSession(); }

// A demo counts here too, since BeginBattleSession stores kind 1 as mode 5.
bool IsStoryOrFree() { return Session().modeKind == 4 || Session().modeKind == 5; }

// The fixed difficulty of the versus and challenge stages (the other stages take the option):
// game_tables.txt [stage_difficulty], one row per stage.
int FixedStageDifficulty(int stage) {
  return static_cast<int>(
      GetGameTableInt("stage_difficulty", static_cast<std::size_t>(stage), 0, 0));
}

// Kept apart from PlacePlayersAndOfficers because a fresh battle calls SetDuelBudget between the
// two. A resumed one runs them back to back, as the session it read already holds duelBudget.
void PlaceSetUp() {
  InitPlacement();
  SubstituteRandomOfficers();
  InitPlayerBattleRecords();
}

void PlacePlayersAndOfficers() {
  ApplyStageSpecificSetUp();
  ClearUnusedReservedSlots();
  RetargetPlayerSlots();
  InsertVolunteerOrRival();
  FreePlacementBackups();
}

// What the save record asks of the battle: its mode kind, the campaign record, the suspend
// state's writers, and the edit officers' looks with their name glyphs.
[[maybe_unused]] const bool g_saveRecordHooksSet = [] {
  // Runs while this file's globals are initialised, so no set-up call is needed; the bool exists
  // just to run the lambda.
  SaveRecordHooks hooks;
  hooks.battleModeKind = GetBattleModeKind;
  hooks.campaignProgress = GetCampaignProgress;
  hooks.resetCampaignRecord = ResetCampaignRecord;
  hooks.isCampaignRecordSlotUsed = IsCampaignRecordSlotUsed;
  hooks.clearPlayerSlotTeam = ResetGuardSlotParams;
  hooks.writeSuspendState = [](SuspendBlock* block) {
    CaptureBattleSuspendState(block);
    SaveBattleSnapshot(block->units);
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

}  // namespace

void BeginBattleSession(int kind) {
  // A resumed battle's state was put back to its start before its stored parts came back.
  if (!IsBattleResumePending()) ResetBattleState();
  SetStageBgmTrack(kNoMusicTrack);
  Session().elapsedFrames = 0;
  Session().modeKind = static_cast<std::uint8_t>(kind);
  const int stage = GetSelectedStage();
  Session().stageId = static_cast<std::uint8_t>(stage);
  Session().mapId = static_cast<std::uint8_t>(FindBattleOfStage(stage));
  g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
  if (kind == 1) {
    g_BattleFlags = BATTLE_DEMO;
    Session().modeKind = 5;
  } else if (kind == 6) {
    g_BattleFlags = BATTLE_SPLIT_SCREEN;
    if (stage == 89) g_BattleFlags |= BATTLE_VERSUS_STAGE_89;
    if (stage == 90) g_BattleFlags |= BATTLE_VERSUS_STAGE_90;
    if (stage == 91) g_BattleFlags |= BATTLE_VERSUS_STAGE_91;
  } else if (kind == 7) {
    if (stage == 95) g_BattleFlags = BATTLE_CHALLENGE_STAGE_95;
    if (stage == 96) g_BattleFlags = BATTLE_CHALLENGE_STAGE_96;
  }
  // Must follow the mode branches, whose plain assignments would wipe the bit. It adds the split
  // screen to other modes when player slot 1 holds an officer.
  if (GetPlayerSlotOfficer(1) < kNoOfficer) g_BattleFlags |= BATTLE_SPLIT_SCREEN;

  if (IsBattleResumePending()) {
    // A stored session that names no stage, map or mode a battle can have starts fresh, and
    // no set-up step may read the marker before it is cleared.
    const char* why = nullptr;
    if (IsStoredBattleSessionValid(GetSuspendSessionBlock(), &why)) {
      ResumeBattleSession();
      return;
    }
    DebugLog("suspended battle not resumed: bad %s\n", why);
    SetBattleResumePending(false);
  }

  const bool versusOrChallenge = Session().modeKind >= 6;
  for (int side = 0; side < 2; ++side)
    Session().kingdom[side] =
        static_cast<std::uint8_t>(versusOrChallenge ? 0 : GetStageForceId(stage, side));
  // Tests kind, not modeKind: a demo is already stored as mode 5 and would otherwise take the
  // stage's own level instead of 0.
  if (kind == 1)
    Session().stageLevel = 0;
  else if (Session().modeKind == 4)
    Session().stageLevel = static_cast<std::uint8_t>(GetCampaignChapterLevel());
  else
    Session().stageLevel = static_cast<std::uint8_t>(GetStageLevelOfStage(stage));
  Session().difficulty = static_cast<std::uint8_t>(
      versusOrChallenge ? FixedStageDifficulty(stage) : GetSaveOptions()->difficulty);

  ClearBattleSessionLogs();
  Session().messageBits = 0;
  Session().duelBudget = 3;
  Session().officerFlagsA = Session().officerFlagsB = 0;
  Session().endFlags = 0;

  LoadScenarioFile(stage);

  PlaceSetUp();
  SetDuelBudget();
  PlacePlayersAndOfficers();
  // The reset comes before the start entries run; after them it would throw away the runtime state
  // they leave.
  ResetScenarioRuntime();
  RunScenarioStartEntries();
  ResetArmyGroups();
  BuildArmyGroups();
  BuildGroupMemberLists();
  UpdateArmyValues();
  InitEncounters();
  InitBattleUnits();
  // Bit p of the mask stands for player p: a mask of 2 skips player 0 and refreshes player 1.
  if (IsStoryOrFree())
    for (int p = 0; p < 2; ++p)
      if ((g_ActivePlayerMask >> p) & 1) RefreshPlayerGuard(p);
  BuildStageModelRoster();
  LogFieldLayoutChange();
  ResetBattleLog();
  BuildVoiceSetLists();
  ResetBattleMessages();

  ResetChallengeScore();
}

void ResumeBattleSession() {
  // Replaces the whole session, so the mode, stage and map that BeginBattleSession has just set
  // give way to the stored ones, and the stored stage picks the scenario file below.
  Session() = ReadLeField<BattleSession>(GetSuspendSessionBlock() + kSuspendSessionAt);
  // Save data: the counts and indices the logs give are brought back into their ranges.
  for (auto& e : Session().itemPickups)
    if (e.item > kNoPickupItem) e.item = kNoPickupItem;
  for (auto& d : Session().duels)
    if (d.outcome > kNoDuelOutcome) d.outcome = kNoDuelOutcome;
  for (auto& l : Session().layoutChanges)
    if (l.variant > kNoLayoutVariant) l.variant = kNoLayoutVariant;
  for (auto& k : Session().kingdom) k = std::min<std::uint8_t>(k, kNoForce);
  Session().musicTrack = std::min<std::uint8_t>(Session().musicTrack, kNoMusicTrack);

  LoadScenarioFile(Session().stageId);
  PlaceSetUp();
  PlacePlayersAndOfficers();
  ResetScenarioRuntime();
  RunScenarioStartEntries();
  // The stored parts go in after the start entries have run, so the stored values win over
  // anything those entries set in them.
  RestorePlayerBattleRecords(GetSuspendSessionBlock());
  RestorePlayerGuardSetup(GetSuspendSessionBlock());
  RestoreArmyGroupHistory(GetSuspendSessionBlock());
  RestoreEncounterState(GetSuspendSessionBlock());
  BuildGroupMemberLists();
  for (int p = 0; p < 2; ++p)
    if ((g_ActivePlayerMask >> p) & 1) WritePlayerPlacement(p);
  InitBattleUnits();
  for (int p = 0; p < 2; ++p) {
    if (!((g_ActivePlayerMask >> p) & 1)) continue;
    SetUpPlayerUnitTypeRow(p);
    RefreshPlayerGuard(p);
  }
  BuildStageModelRoster();
  BuildVoiceSetLists();
  // Has to come before RestoreBattleMessages, or it would clear the messages just brought back.
  ResetBattleMessages();
  RestoreBattleLog(GetSuspendSessionBlock() + kSuspendBattleLogAt);
  RestoreScenarioRuntime(GetSuspendSessionBlock() + kSuspendScenarioAt);
  RestoreBattleMessages(GetSuspendSessionBlock() + kSuspendScenarioAt);
  SetStageBgmTrack(Session().musicTrack);
}

void EndBattleSession() {
  FreeGroupMemberLists();
  FreeScenarioFile();
  FreeBattleMessageText();
}

// Fills the session and vehicle parts of the image. The units, field items, player control and
// stage objects are written by the writeSuspendState hook above, which calls this first, so
// calling this alone leaves the image incomplete.
void CaptureBattleSuspendState(SuspendBlock* image) {
  CopyBattleSession(image->session + kSuspendSessionAt);
  SavePlayerBattleRecords(image->session);
  SavePlayerGuardSetup(image->session);
  SaveArmyGroups(image->session);
  SaveEncounterState(image->session);
  SaveVehicleSuspend(image->vehicles);
  SaveScenarioState(image->session);
}
