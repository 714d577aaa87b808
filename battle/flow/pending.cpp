// Stand-ins until the battle flow is built: every mode runner returns at once.
#include "battle/flow/pending.h"

#include <string>

#include "audio/sound_emitters.h"
#include "audio/sound_front_end.h"
#include "battle/combat/hits/field_items.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/combat/objects/stage_props.h"
#include "battle/combat/pending.h"
#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/stage_event_file.h"
#include "battle/flow/events/stage_events.h"
#include "battle/flow/hud/battle_log.h"
#include "battle/flow/runner/battle_session.h"
#include "battle/flow/runner/campaign_progress.h"
#include "battle/flow/runner/scenario_program.h"
#include "battle/units/battle_snapshot.h"
#include "battle/units/character_brains.h"
#include "battle/units/character_table.h"
#include "battle/units/field_grid.h"
#include "battle/units/pending.h"
#include "battle/units/player_control.h"
#include "battle/units/player_records.h"
#include "battle/units/unit_table.h"
#include "battle/units/unit_types.h"
#include "core/app_view.h"
#include "core/input_devices.h"
#include "core/stand_in_calls.h"
#include "render/cameras.h"
#include "render/model_roster.h"
#include "save/save_record.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_texture_sets.h"

// Defined here because the header only forward-declares SaveRecord; the definition needs the full
// type from save/save_record.h.
SaveRecord g_BattleEndSaveImage;

namespace {
// Borrowed, not owned: the pointer is stored as given and nothing here copies or frees the bytes,
// so whoever installs a section must keep it alive while callers of the getters may read it.
std::uint8_t* g_unitSection;
std::size_t g_unitSectionSize;
}  // namespace

std::uint8_t* GetScenarioUnitSection() { return g_unitSection; }
std::size_t GetScenarioUnitSectionSize() { return g_unitSectionSize; }
void SetPendingScenarioUnitSection(std::uint8_t* section, std::size_t size) {
  g_unitSection = section;
  // A null section forces the size to 0, whatever size was passed, so the pair never claims bytes
  // behind a null pointer.
  g_unitSectionSize = section ? size : 0;
}

namespace {

// The save record's hooks: the campaign record and the suspend writers of the stand-ins, and
// the edit officers' looks with their name glyphs.
[[maybe_unused]] const bool g_saveRecordHooksSet = [] {
  // The hooks are installed by the initializer of a namespace-scope constant, whose value nobody
  // reads. Its order against such initializers in other source files is not fixed, so none of them
  // may count on the hooks being set.
  SaveRecordHooks hooks;
  hooks.battleModeKind = GetBattleModeKind;
  hooks.campaignProgress = GetCampaignProgress;
  hooks.resetCampaignRecord = ResetCampaignRecord;
  hooks.isCampaignRecordSlotUsed = IsCampaignRecordSlotUsed;
  hooks.clearPlayerSlotTeam = ResetGuardSlotParams;
  // The battle state writer receives the whole block, the other four only their own section of it.
  hooks.writeSuspendState = [](SuspendBlock* block) {
    CaptureBattleSuspendState(block);
    SaveBattleSnapshot(block->units);
    SaveFieldItemState(block->fieldItems);
    SavePlayerControlState(block->playerControl);
    SaveStageObjectState(block->stageObjects);
  };
  hooks.editOfficersChanged = [] {
    // Each officer's identity is handed over as raw bytes, so its memory layout must stay what
    // SetEditOfficerUnitTypeRow reads.
    for (int n = 0; n < kEditOfficers; ++n)
      SetEditOfficerUnitTypeRow(
          n, reinterpret_cast<const std::uint8_t*>(&g_SaveData.editOfficers[n].identity));
    // Comes after the loop, so the refresh runs once, with every officer's row already updated.
    RefreshNameGlyphCache(0, 1);
  };
  SetSaveRecordHooks(hooks);
  return true;
}();

// What sound reads of the battle: the flags, the stand-ins' players and stage objects, and the
// cameras.
[[maybe_unused]] const bool g_battleSoundHooksSet = [] {
  BattleSoundHooks hooks;
  // Wrapped in a function so that sound reads the flags as they are at each call, not a copy from
  // start-up.
  hooks.battleFlags = [] { return g_BattleFlags; };
  hooks.playerPosition = GetPlayerCharacterPosition;
  hooks.playerSoundArea = GetGroundKindAtPlayer;
  hooks.playerVoiceSet = [](int player) {
    // Goes by the unit type the player has active at the time of the call, so the voice set can
    // change during a battle.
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

}  // namespace

void ClearSceneLists() { NoteStandInCall("ClearSceneLists"); }

bool UpdateJointValdoInvite(int c) {
  NoteStandInCall("UpdateJointValdoInvite " + std::to_string(c));
  return StandInResult("UpdateJointValdoInvite") != 0;
}

