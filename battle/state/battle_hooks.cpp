/*
 * Passes battle calls on to the radar, markers, HUD, message posters, scenario and stage events
 * through function pointers, so the callers depend only on this layer. Each setter stores what it
 * is given in a file-local variable, and the calls below it read that variable. A call whose
 * pointer is null does nothing, or answers false or 0, so the battle can run with any part left
 * out.
 */
#include "battle/state/battle_hooks.h"

namespace {

RadarHooks g_radar;
OfficerMarkerHooks g_officerMarkers;
WorldHudHooks g_worldHud;
HudCounterHooks g_hudCounters;
MessagePosterHooks g_posters;
ScenarioHooks g_scenario;
// A single pointer instead of a table; null until SetStageEventRequester is given one.
StageEventRequester g_stageEventRequester = nullptr;

}  // namespace

// The table is copied, so the caller's object need not outlive the call. It replaces the old one
// whole: an entry left null turns that call off even if an earlier table had filled it.
void SetRadarHooks(const RadarHooks& hooks) { g_radar = hooks; }
void InitRadarProjection() {
  if (g_radar.initProjection) g_radar.initProjection();
}
void InitRadar() {
  if (g_radar.init) g_radar.init();
}
void ReleaseRadar() {
  if (g_radar.release) g_radar.release();
}
void SetRadarLayoutVariant(int variant) {
  if (g_radar.setLayoutVariant) g_radar.setLayoutVariant(variant);
}
// Only the hook is tested. The unit goes on as given, so a null unit is left to the installed
// function.
void UpdateRadarUnitMarker(UnitRecord* unit) {
  if (g_radar.updateUnitMarker) g_radar.updateUnitMarker(unit);
}
void PlaceRadarUnitMarker(UnitRecord* unit) {
  if (g_radar.placeUnitMarker) g_radar.placeUnitMarker(unit);
}
void RemoveRadarUnitMarker(UnitRecord* unit) {
  if (g_radar.removeUnitMarker) g_radar.removeUnitMarker(unit);
}
void StartRadarUnitPulse(UnitRecord* unit) {
  if (g_radar.startUnitPulse) g_radar.startUnitPulse(unit);
}
void StopRadarUnitPulse(UnitRecord* unit) {
  if (g_radar.stopUnitPulse) g_radar.stopUnitPulse(unit);
}

// Kept apart from the radar table, so replacing one leaves the other in place. These calls pass a
// character's brain, not a unit.
void SetOfficerMarkerHooks(const OfficerMarkerHooks& hooks) { g_officerMarkers = hooks; }
void UpdateRadarOfficerMarker(CharacterBrain* brain) {
  if (g_officerMarkers.update) g_officerMarkers.update(brain);
}
void RemoveRadarOfficerMarker(CharacterBrain* brain) {
  if (g_officerMarkers.remove) g_officerMarkers.remove(brain);
}
void HideRadarOfficerMarker(CharacterBrain* brain) {
  if (g_officerMarkers.hide) g_officerMarkers.hide(brain);
}

// To change one entry the caller must pass the others again, since no setter edits a single
// pointer.
void SetWorldHudHooks(const WorldHudHooks& hooks) { g_worldHud = hooks; }
void ClearWorldMarkers() {
  if (g_worldHud.clearMarkers) g_worldHud.clearMarkers();
}
void AddWorldMarker(int kind, int character) {
  if (g_worldHud.addMarker) g_worldHud.addMarker(kind, character);
}
void ShowActionIcon(int player, int icon, const Vec4& position) {
  if (g_worldHud.showActionIcon) g_worldHud.showActionIcon(player, icon, position);
}
void OpenCentreRing(int player) {
  if (g_worldHud.openCentreRing) g_worldHud.openCentreRing(player);
}

void SetHudCounterHooks(const HudCounterHooks& hooks) { g_hudCounters = hooks; }
void ShowCombo(int player, int hits) {
  if (g_hudCounters.showCombo) g_hudCounters.showCombo(player, hits);
}
void ShowMeritPopup(int player, int points) {
  if (g_hudCounters.showMeritPopup) g_hudCounters.showMeritPopup(player, points);
}

// With no poster installed a message is dropped, not held back: a poster set later does not
// receive it.
void SetMessagePosterHooks(const MessagePosterHooks& hooks) { g_posters = hooks; }
void PostOfficerDefeatMessage(int victorSide, int victorUnit, int defeatedUnit) {
  if (g_posters.officerDefeat) g_posters.officerDefeat(victorSide, victorUnit, defeatedUnit);
}
void PostUnitSituationMessage(int unit, int member) {
  if (g_posters.unitSituation) g_posters.unitSituation(unit, member);
}
void PostKoMilestoneMessage(int side, int unit) {
  if (g_posters.koMilestone) g_posters.koMilestone(side, unit);
}
void PostUnitEngagedMessage(int unit) {
  if (g_posters.unitEngaged) g_posters.unitEngaged(unit);
}
void PostGroupMoraleMessage(int side, int group, bool rising) {
  if (g_posters.groupMorale) g_posters.groupMorale(side, group, rising);
}
void PostGroupClashMessage(int group0, int group1, int unit0) {
  if (g_posters.groupClash) g_posters.groupClash(group0, group1, unit0);
}
void PostAllyToPlayerMessage(int player, int unit, int situation) {
  if (g_posters.allyToPlayer) g_posters.allyToPlayer(player, unit, situation);
}
void PostEnemyToPlayerMessage(int player, int unit, int situation) {
  if (g_posters.enemyToPlayer) g_posters.enemyToPlayer(player, unit, situation);
}
void PostDuelOutcomeMessage(int player, int unit, int outcome) {
  if (g_posters.duelOutcome) g_posters.duelOutcome(player, unit, outcome);
}
void PostDuelChallengeMessage(int player, int unit) {
  if (g_posters.duelChallenge) g_posters.duelChallenge(player, unit);
}
void PostLeaderFallenMessage(int side, int unit) {
  if (g_posters.leaderFallen) g_posters.leaderFallen(side, unit);
}

void SetScenarioHooks(const ScenarioHooks& hooks) { g_scenario = hooks; }
void SetScenarioVariable(int v, int value) {
  if (g_scenario.setVariable) g_scenario.setVariable(v, value);
}
void CountScenarioObject() {
  if (g_scenario.countObject) g_scenario.countObject();
}
void SetScenarioMountFlag(int on) {
  if (g_scenario.setMountFlag) g_scenario.setMountFlag(on);
}
// The pointer is tested first, so a missing hook is never called and no unit counts as exempt.
bool IsMeritExemptUnit(int unit) {
  return g_scenario.isMeritExemptUnit && g_scenario.isMeritExemptUnit(unit);
}
// A missing hook gives 0, which a caller cannot tell from a battle without duels.
int GetScenarioDuelCount() { return g_scenario.duelCount ? g_scenario.duelCount() : 0; }
void RestoreStageBgm() {
  if (g_scenario.restoreStageBgm) g_scenario.restoreStageBgm();
}

void SetStageEventRequester(StageEventRequester requester) { g_stageEventRequester = requester; }
// The parameter is really a pointer: the compiler does not check the 8, and the bytes are handed
// on without a copy, so they must stay valid for as long as the requester reads them.
void RequestStageEvent(const std::uint8_t request[8], int fade) {
  if (g_stageEventRequester) g_stageEventRequester(request, fade);
}
