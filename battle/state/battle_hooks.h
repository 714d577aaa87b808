// What the battle's records and its simulation ask of the rooms above them: the radar's markers,
// the HUD's pop-ups, the battle messages, the scenario program and the stage events. Each table
// is set at start-up by the module that answers it (named at each table); the functions below
// forward to it, and without it a call does nothing and a question answers 0 or false.
#pragma once
#include <cstdint>

#include "core/math3d.h"

struct CharacterBrain;
struct UnitRecord;

// --- the radar's unit markers (battle/flow/hud/radar.cpp)
struct RadarHooks {
  void (*initProjection)() = nullptr;
  void (*init)() = nullptr;
  void (*release)() = nullptr;
  void (*setLayoutVariant)(int variant) = nullptr;
  void (*updateUnitMarker)(UnitRecord* unit) = nullptr;
  void (*placeUnitMarker)(UnitRecord* unit) = nullptr;
  void (*removeUnitMarker)(UnitRecord* unit) = nullptr;
  void (*startUnitPulse)(UnitRecord* unit) = nullptr;
  void (*stopUnitPulse)(UnitRecord* unit) = nullptr;
};
void SetRadarHooks(const RadarHooks& hooks);
void InitRadarProjection();
void InitRadar();
void ReleaseRadar();
void SetRadarLayoutVariant(int variant);
void UpdateRadarUnitMarker(UnitRecord* unit);
void PlaceRadarUnitMarker(UnitRecord* unit);
void RemoveRadarUnitMarker(UnitRecord* unit);
void StartRadarUnitPulse(UnitRecord* unit);
void StopRadarUnitPulse(UnitRecord* unit);

// --- the local radar's officer markers (battle/flow/hud/local_radar.cpp)
struct OfficerMarkerHooks {
  void (*update)(CharacterBrain* brain) = nullptr;
  void (*remove)(CharacterBrain* brain) = nullptr;
  void (*hide)(CharacterBrain* brain) = nullptr;
};
void SetOfficerMarkerHooks(const OfficerMarkerHooks& hooks);
void UpdateRadarOfficerMarker(CharacterBrain* brain);
void RemoveRadarOfficerMarker(CharacterBrain* brain);
void HideRadarOfficerMarker(CharacterBrain* brain);

// --- the world HUD's markers, icon and ring (battle/flow/hud/world_hud.cpp)
struct WorldHudHooks {
  void (*clearMarkers)() = nullptr;
  void (*addMarker)(int kind, int character) = nullptr;
  void (*showActionIcon)(int player, int icon, const Vec4& position) = nullptr;
  void (*openCentreRing)(int player) = nullptr;
};
void SetWorldHudHooks(const WorldHudHooks& hooks);
// Also ends the other short timers of the family (the action icons and the centre rings).
void ClearWorldMarkers();
void AddWorldMarker(int kind, int character);
void ShowActionIcon(int player, int icon, const Vec4& position);
void OpenCentreRing(int player);

// --- the combo counter and the merit pop-up (battle/flow/hud/hud_counters.cpp)
struct HudCounterHooks {
  void (*showCombo)(int player, int hits) = nullptr;
  void (*showMeritPopup)(int player, int points) = nullptr;
};
void SetHudCounterHooks(const HudCounterHooks& hooks);
void ShowCombo(int player, int hits);
void ShowMeritPopup(int player, int points);

// --- the battle messages' posters (battle/flow/events/battle_message_posters.cpp)
struct MessagePosterHooks {
  void (*officerDefeat)(int victorSide, int victorUnit, int defeatedUnit) = nullptr;
  void (*unitSituation)(int unit, int member) = nullptr;
  void (*koMilestone)(int side, int unit) = nullptr;
  void (*unitEngaged)(int unit) = nullptr;
  void (*groupMorale)(int side, int group, bool rising) = nullptr;
  void (*groupClash)(int group0, int group1, int unit0) = nullptr;
  void (*allyToPlayer)(int player, int unit, int situation) = nullptr;
  void (*enemyToPlayer)(int player, int unit, int situation) = nullptr;
  void (*duelOutcome)(int player, int unit, int outcome) = nullptr;
  void (*duelChallenge)(int player, int unit) = nullptr;
  void (*leaderFallen)(int side, int unit) = nullptr;
};
void SetMessagePosterHooks(const MessagePosterHooks& hooks);
void PostOfficerDefeatMessage(int victorSide, int victorUnit, int defeatedUnit);
void PostUnitSituationMessage(int unit, int member);
void PostKoMilestoneMessage(int side, int unit);
void PostUnitEngagedMessage(int unit);
void PostGroupMoraleMessage(int side, int group, bool rising);
void PostGroupClashMessage(int group0, int group1, int unit0);
void PostAllyToPlayerMessage(int player, int unit, int situation);
void PostEnemyToPlayerMessage(int player, int unit, int situation);
void PostDuelOutcomeMessage(int player, int unit, int outcome);
void PostDuelChallengeMessage(int player, int unit);
void PostLeaderFallenMessage(int side, int unit);

// --- the scenario program's state (battle/flow/events/scenario_program.cpp)
struct ScenarioHooks {
  void (*setVariable)(int v, int value) = nullptr;
  void (*countObject)() = nullptr;
  void (*setMountFlag)(int on) = nullptr;
  bool (*isMeritExemptUnit)(int unit) = nullptr;
  int (*duelCount)() = nullptr;
  void (*restoreStageBgm)() = nullptr;
};
void SetScenarioHooks(const ScenarioHooks& hooks);
void SetScenarioVariable(int v, int value);
void CountScenarioObject();
void SetScenarioMountFlag(int on);
bool IsMeritExemptUnit(int unit);
int GetScenarioDuelCount();
// The stage's music back at the scenario's volume.
void RestoreStageBgm();

// --- the stage events' request queue (battle/flow/events/stage_events.cpp)
using StageEventRequester = void (*)(const std::uint8_t request[8], int fade);
void SetStageEventRequester(StageEventRequester requester);
// request: the caller's 8 bytes (event number, first speaker unit and mount kind, second
// speaker side, unit and mount kind, cell x, cell z); fade nonzero opens behind a screen wipe.
void RequestStageEvent(const std::uint8_t request[8], int fade);
