/*
 * Clears the battle flow's state for a new battle and feeds that state to a digest. The reset goes
 * through the subsystems one after another and then clears the shadow settings itself. The digest
 * reads live state first, each part under its own name, so that a difference can be traced to the
 * part that caused it. It then builds a suspend image of the same battle and adds that section by
 * section.
 */
#include "battle/flow/runner/flow_battle_state.h"

#include <memory>
#include <string>

#include "battle/combat/hits/field_items.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/flow/events/battle_log.h"
#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/camera_shots.h"
#include "battle/flow/events/event_cast.h"
#include "battle/flow/events/event_timers.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/events/stage_events.h"
#include "battle/flow/hud/battle_end_banner.h"
#include "battle/flow/hud/battle_message_window.h"
#include "battle/flow/hud/battle_timer.h"
#include "battle/flow/hud/event_overlays.h"
#include "battle/flow/hud/radar.h"
#include "battle/flow/hud/voice_messages.h"
#include "battle/flow/hud/world_hud.h"
#include "battle/flow/runner/battle_end.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/battle_stage.h"
#include "battle/flow/runner/session_start.h"
#include "battle/state/battle_session.h"
#include "battle/state/deferred_callbacks.h"
#include "battle/units/battle_snapshot.h"
#include "battle/units/player_control.h"
#include "core/battle_digest.h"
#include "save/save_record.h"

void ResetFlowBattleState() {
  ResetBattleSession();
  RestartMessageRingCursor();
  ResetScenarioRuntime();
  ResetBattleLog();
  ResetStageEvents();
  ResetEventTimers();
  ResetEventCast();
  ResetCameraShot();
  ResetRadar();
  ResetBattleEndBanner();
  ResetBattleMessageWindow();
  // Set up with the shadows; a battle without them keeps none of the last one's.
  g_ShadowCameraAim[0] = g_ShadowCameraAim[1] = Vec4{};
  for (Vec4& v : g_ShadowFilterOffsets) v = Vec4{};
  g_ShadowFilterSize = Vec4{};
}

void DigestFlowBattleState(BattleDigest& digest) {
  digest.Add("flow.session", GetBattleSession());
  digest.AddValue("flow.flags", g_BattleFlags);
  digest.AddValue("flow.flagsSetNext", g_BattleFlagsSetNext);
  digest.AddValue("flow.flagsClearNext", g_BattleFlagsClearNext);
  // The buffer starts zeroed, so bytes the saver leaves alone count as 0 rather than as whatever
  // the stack held. The battle log's buffer below follows the same rule.
  std::uint8_t scenario[kScenarioBlockBytes] = {};
  SaveScenarioRuntime(scenario);
  digest.Add("flow.scenario", scenario);
  std::uint8_t log[kBattleLogSaveBytes] = {};
  SaveBattleLog(log);
  digest.Add("flow.battleLog", log);
  digest.Add("flow.stageEvents", GetStageEventState());
  digest.Add("flow.stageEventQueue", GetStageEventQueue());
  digest.Add("flow.eventTimers", GetEventTimers());
  digest.Add("flow.battleTimer", GetBattleTimer());
  digest.Add("flow.messageWindow", GetBattleMessageWindow());
  digest.AddValue("flow.radarFlags", g_RadarFlags);
  digest.Add("flow.radarMap", GetRadarMap());
  digest.Add("flow.eventPrompt", GetEventPrompt());
  // Field by field: the choice's padding holds whatever the stack left there.
  const BannerChoice& choice = GetBattleEndBannerChoice();
  digest.AddValue("flow.endBannerKind", choice.kind);
  digest.AddValue("flow.endBannerTint", choice.tint);
  digest.AddValue("flow.endBannerWait", choice.wait);
  digest.Add("flow.endBannerElements", GetBattleEndBannerElements());
  digest.AddValue("flow.endBannerState", GetBattleEndBannerState());
  digest.AddValue("flow.endBannerCounter", GetBattleEndBannerCounter());
  const BattleEndSequenceState& end = GetBattleEndSequenceState();
  // Copying the fields into an int array gives the digest contiguous values with no padding
  // between them. The markers, icons and rings below are taken the same way.
  const int endFields[] = {end.streamStatus, end.posesPlaced, end.loopWait};
  digest.Add("flow.endSequence", endFields);
  digest.Add("flow.voiceSequencer", GetVoiceSequencer());
  // Field by field: the records' padding holds whatever was there.
  for (int slot = 0; slot < kWorldMarkers; ++slot) {
    const WorldMarker& m = GetWorldMarker(slot);
    const int fields[] = {m.active, m.character, m.kind, m.timer};
    // The slot number is part of the name, so marker 3 goes in as flow.worldMarker3 and a
    // difference names its slot.
    digest.Add("flow.worldMarker" + std::to_string(slot), fields);
  }
  digest.AddValue("flow.lastWorldMarker", GetLastWorldMarkerSlot());
  for (int p = 0; p < 2; ++p) {
    const std::string player = std::to_string(p);
    digest.AddValue("flow.labelsOn" + player, AreLabelsOn(p));
    const ActionIcon& icon = GetActionIcon(p);
    const int iconFields[] = {icon.active, icon.icon, icon.timer};
    digest.Add("flow.actionIcon" + player, iconFields);
    // The anchor is added under a name of its own because it does not fit the int array of the
    // other icon fields.
    digest.Add("flow.actionIconAnchor" + player, icon.anchor);
    const CentreRing& ring = GetCentreRing(p);
    const int ringFields[] = {ring.active, ring.ticks, ring.timer};
    digest.Add("flow.centreRing" + player, ringFields);
  }
  digest.AddValue("flow.valdoTicks", g_ValdoTickCount);
  digest.AddValue("flow.valdoFreeze", g_ValdoFreezeFrame);
  digest.AddValue("flow.pauseActive", g_BattlePauseActive);
  digest.AddValue("flow.stageBgm", g_StageBgmTrack);
  digest.AddValue("flow.resultBgm", g_ResultBgmTrack);
  digest.Add("flow.shadowAim", g_ShadowCameraAim);
  digest.Add("flow.shadowFilter", g_ShadowFilterOffsets);
  digest.Add("flow.shadowFilterSize", g_ShadowFilterSize);
  int deferred = 0;
  // The walk stops at the end of the list or after kDeferredNodes nodes, so even a list linked
  // back on itself ends. Nodes are named by position, not by address: three pending calls give
  // flow.deferred0 to flow.deferred2 and a count of 3, and the same calls in another order give a
  // different digest.
  for (const DeferredNode* n = GetFirstDeferredCallback(); n && deferred < kDeferredNodes;
       n = n->next, ++deferred)
    digest.Add("flow.deferred" + std::to_string(deferred), *n);
  digest.AddValue("flow.deferredCount", deferred);

  // The battle as a suspend save would keep it: the session with its logs, the units'
  // snapshot, the mounts, the field items, the players' controls and the stage objects.
  auto image = std::make_unique<SuspendBlock>();
  // The session and vehicle sections have no saver of their own below; they come from this call.
  // The other four sections are filled by their subsystems before any section is digested.
  CaptureBattleSuspendState(image.get());
  SaveBattleSnapshot(image->units);
  SaveFieldItemState(image->fieldItems);
  SavePlayerControlState(image->playerControl);
  SaveStageObjectState(image->stageObjects);
  digest.Add("flow.suspendSession", image->session);
  digest.Add("flow.suspendUnits", image->units);
  digest.Add("flow.suspendVehicles", image->vehicles);
  digest.Add("flow.suspendFieldItems", image->fieldItems);
  digest.Add("flow.suspendPlayerControl", image->playerControl);
  digest.Add("flow.suspendStageObjects", image->stageObjects);
}
