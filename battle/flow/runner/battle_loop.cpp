#include "battle/flow/runner/battle_loop.h"

#include "audio/bgm_requests.h"
#include "audio/sound_emitters.h"
#include "audio/sound_front_end.h"
#include "battle/combat/objects/ambient_objects.h"
#include "battle/combat/objects/gimmick_animations.h"
#include "battle/combat/objects/stage_objects.h"
#include "battle/combat/hits/attack_hits.h"
#include "battle/combat/hits/field_items.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/combat/pending.h"
#include "battle/combat/stage/collision_queries.h"
#include "battle/combat/stage/stage_draw_passes.h"
#include "battle/combat/stage/stage_surfaces.h"
#include "battle/combat/stage/stage_sway.h"
#include "battle/flow/events/battle_message_posters.h"
#include "battle/flow/events/camera_shots.h"
#include "battle/flow/events/stage_events.h"
#include "battle/flow/hud/battle_hud.h"
#include "battle/flow/hud/event_overlays.h"
#include "battle/flow/hud/radar.h"
#include "battle/flow/pending.h"
#include "battle/flow/runner/battle_end.h"
#include "battle/flow/runner/battle_pause.h"
#include "battle/flow/runner/battle_session.h"
#include "battle/flow/runner/deferred_callbacks.h"
#include "battle/flow/runner/scenario_program.h"
#include "battle/flow/runner/voice_messages.h"
#include "battle/units/army_groups.h"
#include "battle/units/character_movement.h"
#include "battle/units/duel.h"
#include "battle/units/encounters.h"
#include "battle/units/pending.h"
#include "battle/units/player_control.h"
#include "battle/units/player_records.h"
#include "battle/units/unit_ai.h"
#include "core/app_view.h"
#include "core/input_devices.h"
#include "core/stand_in_calls.h"
#include "effects/core/effect_pools.h"
#include "effects/core/screen_fade.h"
#include "effects/core/view_overlays.h"
#include "effects/trails/weapon_trails.h"
#include "render/action_visuals.h"
#include "render/camera_controllers.h"
#include "render/character_models.h"
#include "render/pending.h"
#include "save/save_options.h"

int g_StageBgmTrack = kNoStageBgmTrack;
int g_ValdoTickCount;
std::uint8_t g_ValdoFreezeFrame;
std::uint8_t g_BattlePauseActive;

namespace {

BattleRunnerTap g_tap = nullptr;

template <class F>
void Call(const char* name, F f) {
  if (!TapBattleRunnerCall(name)) f();
}
template <class F>
void Call(const char* name, int a, F f) {
  if (!TapBattleRunnerCall(name, a)) f();
}
template <class F>
void Call(const char* name, int a, int b, F f) {
  if (!TapBattleRunnerCall(name, a, b)) f();
}

constexpr std::uint32_t kPlayer1Pause = 0x10, kPlayer2Pause = 0x100000;
constexpr std::uint32_t kPlayer1Finish = 0x10000;

void ApplyPendingFlags() {
  g_BattleFlags = (g_BattleFlags | g_BattleFlagsSetNext) & ~g_BattleFlagsClearNext;
  g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
}

// The updates every tick kind shares, by the name the tap sees.
void ClearExtraDraw() { Call("ClearStageExtraDraw", [] { ClearStageExtraDraw(); }); }
void AttackHits() { Call("UpdateAttackHits", [] { UpdateAttackHits(); }); }
void PlayerControls() { Call("UpdatePlayerControls", [] { UpdatePlayerControls(); }); }
void Projectiles() { Call("UpdateProjectiles", [] { UpdateProjectiles(); }); }
void EndSequence() { Call("RunBattleEndSequence", [] { RunBattleEndSequence(); }); }
void UnitAnimation() {
  Call("UpdateUnitAnimationAndListener", [] { UpdateUnitAnimationAndListener(); });
}
void ModelPoses() { Call("UpdateUnitModelPoses", [] { UpdateUnitModelPoses(); }); }
void WeaponTrails() { Call("UpdateWeaponTrails", [] { UpdateWeaponTrails(); }); }
void ActionVisuals() { Call("UpdateActionVisuals", [] { UpdateActionVisuals(); }); }
void EffectObjects() { Call("UpdateEffectObjects", [] { UpdateEffectObjects(); }); }
void SeeThroughWalls() { Call("RestoreSeeThroughWalls", [] { RestoreSeeThroughWalls(); }); }
void ViewOverlays() { Call("UpdateViewOverlays", [] { UpdateViewOverlays(); }); }
void SwayMotion() { Call("UpdateStageSwayMotion", [] { UpdateStageSwayMotion(); }); }
void ObjectAnimations() {
  Call("UpdateStageObjectAnimations", [] { UpdateStageObjectAnimations(); });
}
void StageObjects() { Call("UpdateStageObjects", [] { UpdateStageObjects(); }); }
void StageAmbience() { Call("UpdateStageAmbience", [] { UpdateStageAmbience(); }); }
void DeferredCallbacks() { Call("RunDeferredCallbacks", [] { RunDeferredCallbacks(); }); }
void SurfacesAndLights() {
  Call("UpdateStageSurfacesAndLights", [] { UpdateStageSurfacesAndLights(); });
}
void SlotMatrices() {
  Call("PrepareBattleModelSlotMatrices", [] { PrepareBattleModelSlotMatrices(); });
}
void DemoLabel() { Call("UpdateDemoLabel", [] { UpdateDemoLabel(); }); }
void StepFade() { Call("StepScreenFade", [] { StepScreenFade(); }); }
void StageMusic() { Call("UpdateStageMusic", [] { UpdateStageMusic(); }); }
void StartFade(int direction, int frames) {
  if (!TapBattleRunnerCall("StartScreenFade", direction, frames))
    StartScreenFade(direction, frames, 0);
}
void SetInputMode(std::uint8_t on) { SetAppBattleInputMode(on); }

// The Valdo finish and the joint attack shake the pad of a player character.
void ForceFeedback(int character) {
  constexpr int kTime1 = 60, kStrength1 = 1, kTime2 = 40, kStrength2 = 255;
  if (g_tap && g_tap("SetPlayerForceFeedback " + std::to_string(character) + " 60 1 40 255"))
    return;
  SetPlayerForceFeedback(character, kTime1, kStrength1, kTime2, kStrength2);
}

// The quit steps; the sound effects stop first unless the pause screen was left.
int Quit(int lastPauseResult) {
  SetInputMode(0);
  SetAppClearColour(0, 0, 0);
  Call("ClearScreenAndFlip", [] { AppClearScreenAndFlip(); });
  Call("FlipFrame", [] { FlipAppFrame(); });
  Call("FlipFrame", [] { FlipAppFrame(); });
  Call("StopAllSound", [] { StopAllSound(); });
  Call("UpdateSoundFrame", 1, [] { UpdateSoundFrame(1); });
  Call("ApplySaveOptions", [] { ApplySaveOptions(); });
  g_BattleFlags &= ~kFlagStageRunning;
  if (g_BattleFlags & kFlagDemo) g_BattleFlags &= ~kFlagDemo;
  return g_BattleFlags & kFlagQuit ? 1 : lastPauseResult;
}

void DrawProjectilePasses(std::uint32_t flags) {
  auto pass = [](int view) {
    Call("DrawProjectiles", view, 0, [view] { DrawProjectiles(view, 0); });
    Call("EndProjectileDrawPass", [] { EndProjectileDrawPass(); });
  };
  if (flags & kFlagEventScene) {
    pass(4);
  } else if ((flags & (kFlagDuel | kFlagJointAttack)) || !(flags & kFlagSplitScreen)) {
    pass(0);
  } else {
    pass(1);
    pass(2);
  }
}

}  // namespace

void SetStageBgmTrack(int track) { g_StageBgmTrack = track; }

void SetBattleRunnerTap(BattleRunnerTap tap) { g_tap = tap; }

int TappedCallAnswer(const char* name) { return StandInResult(name); }

bool TapBattleRunnerCall(const char* name) { return g_tap && g_tap(name); }
bool TapBattleRunnerCall(const char* name, int a) {
  return g_tap && g_tap(std::string(name) + " " + std::to_string(a));
}
bool TapBattleRunnerCall(const char* name, int a, int b) {
  return g_tap && g_tap(std::string(name) + " " + std::to_string(a) + " " + std::to_string(b));
}

int RunBattleLoop() {
  StartFade(1, 0);
  g_BattleFlags |= kFlagStageRunning;
  if (g_StageBgmTrack != kNoStageBgmTrack)
    Call("RequestBgmTrack", g_StageBgmTrack, -1, [] { RequestBgmTrack(g_StageBgmTrack, -1); });
  Call("ApplyBgmVolume", 1, [] { ApplyBgmVolume(1); });
  g_ValdoTickCount = 0;
  Call("ResetBattleEndSequence", [] { ResetBattleEndSequence(); });
  Call("UpdateSoundFrame", 1, [] { UpdateSoundFrame(1); });
  Call("StartScenarioAtLoopStart", [] { StartScenarioAtLoopStart(); });
  ApplyPendingFlags();
  SetBattleResumePending(false);
  Call("DrawScreenFade", [] {
    IDirect3DDevice9* device = g_Device;
    if (device) device->BeginScene();
    DrawScreenFade();
    if (device) device->EndScene();
  });
  Call("FlipFrame", [] { FlipAppFrame(); });
  RestartAppBattleTimer();

  int lastPauseResult = 0;
  for (;;) {
    const int n = UpdateAppBattleTimer();
    if (n < 1) {
      Call("PumpMessages", [] { PumpAppMessages(); });
      continue;
    }
    bool pauseAsked = false;
    for (int i = 0; i < n; ++i) {
      std::uint32_t flags = g_BattleFlags;
      if (flags & (kFlagEnded | kFlagQuit)) {
        Call("StopAllSoundEffects", [] { StopAllSoundEffects(); });
        return Quit(lastPauseResult);
      }
      if (flags & kFlagDemo) {
        UpdateDemoTimeout();
        flags = g_BattleFlags;
      }
      if (!(flags & kFlagNoPause)) {
        if ((g_ActivePlayerMask & 1) && (g_InputPressed & kPlayer1Pause))
          g_BattleFlags |= kFlagPauseP1;
        else if ((g_ActivePlayerMask & 2) && (g_InputPressed & kPlayer2Pause))
          g_BattleFlags |= kFlagPauseP2;
        if (g_BattleFlags & (kFlagPauseP1 | kFlagPauseP2)) pauseAsked = true;
      }
      flags = g_BattleFlags;
      g_ValdoFreezeFrame = 0;
      if (flags & kFlagEventScene) {
        UpdateEventSceneTick();
      } else if (flags & kFlagValdo) {
        SetInputMode(1);
        UpdateValdoTick();
        g_ValdoFreezeFrame = 1;
      } else if (flags & kFlagDuel) {
        SetInputMode(1);
        UpdateDuelBattleTick();
      } else {
        SetAppFrameLimiterOn(0);
        SetInputMode(1);
        UpdateBattleTick();
      }
      Call("UpdateAreaAmbientSound", 0, [] { UpdateAreaAmbientSound(0); });
      if (g_BattleFlags & kFlagSplitScreen)
        Call("UpdateAreaAmbientSound", 1, [] { UpdateAreaAmbientSound(1); });
      if (i < n - 1) {
        Call("UpdateInput", [] { UpdateInput(); });
        if (TakeAppInputResync()) Call("SyncInputStates", [] { SyncInputStates(); });
      }
      Call("UpdateDynamicLights", [] { UpdateDynamicLights(); });
      Call("UpdateCameraShake", [] { UpdateCameraShake(); });
      DrawProjectilePasses(g_BattleFlags);
      ApplyPendingFlags();
    }
    if (g_BattleFlags & kFlagEventScene) SlotMatrices();
    Call("RenderBattleFrame", n - 1, [n] { RenderBattleFrame(n - 1); });
    if (pauseAsked) {
      const std::uint8_t mode = CurrentAppView().battleInputMode;
      SetInputMode(0);
      int r = 0;
      r = TapBattleRunnerCall("RunBattlePause") ? TappedCallAnswer("RunBattlePause")
                                                  : RunBattlePause();
      SetInputMode(mode);
      lastPauseResult = r;
      RestartAppBattleTimer();
      if (r != 0) return Quit(lastPauseResult);
    } else {
      Call("FlipFrame", [] { FlipAppFrame(); });
      SetInputMode(0);
    }
  }
}

void UpdateBattleTick() {
  ClearExtraDraw();
  AttackHits();
  Call("UpdateArmyAI", [] { UpdateArmyAI(); });
  PlayerControls();
  Call("UpdateVehicles", [] { UpdateVehicles(); });
  Call("UpdateFieldItems", [] { UpdateFieldItems(); });
  Projectiles();
  EndSequence();
  UnitAnimation();
  ModelPoses();
  WeaponTrails();
  ActionVisuals();
  EffectObjects();
  SeeThroughWalls();
  ViewOverlays();
  Call("UpdateScenarioEvents", [] { UpdateScenarioEvents(); });
  Call("UpdateEncounters", [] { UpdateEncounters(); });
  Call("UpdateBattleMessages", [] { UpdateBattleMessages(); });
  Call("UpdateArmyGroupCommand", [] { UpdateArmyGroupCommand(); });
  Call("UpdateBattleClock", [] { UpdateBattleClock(); });
  StageMusic();
  SwayMotion();
  ObjectAnimations();
  StageObjects();
  StageAmbience();
  DeferredCallbacks();
  SurfacesAndLights();
  SlotMatrices();
  Call("UpdateCameraShot", [] { UpdateCameraShot(); });
  Call("UpdateRadar", [] { UpdateRadar(); });
  Call("UpdateBattleHud", [] { UpdateBattleHud(); });
  DemoLabel();
  StepFade();
  if ((g_BattleFlags & kFlagAwaitEventFade) && IsScreenFadeDone()) {
    g_BattleFlagsSetNext |= kFlagEventScene;
    g_BattleFlagsClearNext |= kFlagAwaitEventFade;
  }
}

void UpdateEventSceneTick() {
  ClearExtraDraw();
  Call("UpdateStageEvent", [] { UpdateStageEvent(); });
  Projectiles();
  Call("UpdateEventViewFog", [] { UpdateEventViewFog(); });
  EffectObjects();
  ViewOverlays();
  SwayMotion();
  ObjectAnimations();
  StageObjects();
  StageAmbience();
  DeferredCallbacks();
  SurfacesAndLights();
  Call("UpdateEventCaptions", [] { UpdateEventCaptions(); });
  DemoLabel();
  StepFade();
  StageMusic();
  if (g_BattleFlagsClearNext & kFlagEventScene) {
    Call("ApplyPlayerAreaEnvironments", [] { ApplyPlayerAreaEnvironments(); });
  } else {
    UnitAnimation();
    ModelPoses();
  }
}

void UpdateDuelBattleTick() {
  ClearExtraDraw();
  AttackHits();
  Call("UpdateDuelTick", [] { UpdateDuelTick(); });
  PlayerControls();
  Projectiles();
  EndSequence();
  UnitAnimation();
  ModelPoses();
  WeaponTrails();
  ActionVisuals();
  EffectObjects();
  SeeThroughWalls();
  ViewOverlays();
  SwayMotion();
  ObjectAnimations();
  StageObjects();
  StageAmbience();
  DeferredCallbacks();
  SurfacesAndLights();
  SlotMatrices();
  Call("UpdateDuelTickHud", [] { UpdateDuelTickHud(); });
  DemoLabel();
  StepFade();
  StageMusic();
}

bool UpdateValdoFinishPause(int c) {
  if (c < kValdoFinishTicks) return false;
  const int player = g_BattleFlags & kPlayer1Finish ? 0 : 1;
  ForceFeedback(GetPlayerCharacter(player));
  g_BattleFlagsClearNext |= kFlagValdoFinish;
  return true;
}

bool UpdateValdoBurst(int c) {
  if (c <= kValdoBurstTicks) return false;
  g_BattleFlagsClearNext |= kFlagValdoBurst;
  return true;
}

void UpdateValdoTick() {
  ClearExtraDraw();
  ModelPoses();
  Call("UpdateJointValdoCamera", [] { UpdateJointValdoCamera(); });
  SeeThroughWalls();
  SlotMatrices();
  Call("SetValdoBackdrops", [] { SetValdoBackdrops(); });
  const std::uint32_t flags = g_BattleFlags;
  const int c = g_ValdoTickCount;
  bool ended = false;
  if (flags & kFlagJointInvite) {
    ended = UpdateJointValdoInvite(c);
  } else if (flags & kFlagJointAttack) {
    ended = UpdateJointValdoAttack(c);
  } else if (flags & kFlagValdoFinish) {
    ended = UpdateValdoFinishPause(c);
  } else if (flags & kFlagValdoBurst) {
    ended = UpdateValdoBurst(c);
  }
  g_ValdoTickCount = ended ? 0 : g_ValdoTickCount + 1;
}

void UpdateDemoTimeout() {
  if (!(g_BattleFlags & kFlagDecided)) {
    ControlDescriptor pressed{};
    if (!FindPressedControl(&pressed, false) && GetBattleElapsedFrames() >= kDemoIdleFrames) {
      g_BattleFlagsSetNext |= kFlagDecided;
      SetBattleEndTimeUp();
      StartFade(1, kDemoEndFadeFrames);
    }
  } else if (IsScreenFadeDone()) {
    g_BattleFlagsSetNext |= kFlagEnded;
  }
}
