#include "battle/flow/runner/battle_loop.h"

#include "audio/bgm_requests.h"
#include "audio/sound_emitters.h"
#include "audio/sound_front_end.h"
#include "battle/combat/hits/mount_motion.h"
#include "battle/combat/objects/ambient_objects.h"
#include "battle/combat/objects/gimmick_animations.h"
#include "battle/combat/objects/stage_objects.h"
#include "battle/combat/hits/attack_hits.h"
#include "battle/combat/hits/field_items.h"
#include "battle/combat/hits/projectiles.h"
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
#include "battle/flow/runner/battle_end.h"
#include "battle/flow/runner/battle_pause.h"
#include "battle/flow/runner/battle_session.h"
#include "battle/flow/runner/deferred_callbacks.h"
#include "battle/flow/runner/joint_valdo.h"
#include "battle/flow/runner/resume_marker.h"
#include "battle/flow/runner/scenario_program.h"
#include "battle/flow/runner/voice_messages.h"
#include "battle/units/army_groups.h"
#include "battle/units/character_movement.h"
#include "battle/units/duel.h"
#include "battle/units/encounters.h"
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
#include "render/lights.h"
#include "render/views.h"
#include "save/save_options.h"

int g_StageBgmTrack = kNoStageBgmTrack;
int g_ValdoTickCount;
std::uint8_t g_ValdoFreezeFrame;
std::uint8_t g_BattlePauseActive;

namespace {

BattleRunnerTap g_tap = nullptr;

constexpr std::uint32_t kPlayer1Pause = 0x10, kPlayer2Pause = 0x100000;

void ApplyPendingFlags() {
  g_BattleFlags = (g_BattleFlags | g_BattleFlagsSetNext) & ~g_BattleFlagsClearNext;
  g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
}

// The updates every tick kind shares, by the name the tap sees.
void ClearExtraDraw() {
  CallUnlessTapped("ClearStageExtraDraw", [] { ClearStageExtraDraw(); });
}
void AttackHits() {
  CallUnlessTapped("UpdateAttackHits", [] { UpdateAttackHits(); });
}
void PlayerControls() {
  CallUnlessTapped("UpdatePlayerControls", [] { UpdatePlayerControls(); });
}
void Projectiles() {
  CallUnlessTapped("UpdateProjectiles", [] { UpdateProjectiles(); });
}
void EndSequence() {
  CallUnlessTapped("RunBattleEndSequence", [] { RunBattleEndSequence(); });
}
void UnitAnimation() {
  CallUnlessTapped("UpdateUnitAnimationAndListener", [] { UpdateUnitAnimationAndListener(); });
}
void ModelPoses() {
  CallUnlessTapped("UpdateUnitModelPoses", [] { UpdateUnitModelPoses(); });
}
void WeaponTrails() {
  CallUnlessTapped("UpdateWeaponTrails", [] { UpdateWeaponTrails(); });
}
void ActionVisuals() {
  CallUnlessTapped("UpdateActionVisuals", [] { UpdateActionVisuals(); });
}
void EffectObjects() {
  CallUnlessTapped("UpdateEffectObjects", [] { UpdateEffectObjects(); });
}
void SeeThroughWalls() {
  CallUnlessTapped("RestoreSeeThroughWalls", [] { RestoreSeeThroughWalls(); });
}
void ViewOverlays() {
  CallUnlessTapped("UpdateViewOverlays", [] { UpdateViewOverlays(); });
}
void SwayMotion() {
  CallUnlessTapped("UpdateStageSwayMotion", [] { UpdateStageSwayMotion(); });
}
void ObjectAnimations() {
  CallUnlessTapped("UpdateStageObjectAnimations", [] { UpdateStageObjectAnimations(); });
}
void StageObjects() {
  CallUnlessTapped("UpdateStageObjects", [] { UpdateStageObjects(); });
}
void StageAmbience() {
  CallUnlessTapped("UpdateStageAmbience", [] { UpdateStageAmbience(); });
}
void DeferredCallbacks() {
  CallUnlessTapped("RunDeferredCallbacks", [] { RunDeferredCallbacks(); });
}
void SurfacesAndLights() {
  CallUnlessTapped("UpdateStageSurfacesAndLights", [] { UpdateStageSurfacesAndLights(); });
}
void SlotMatrices() {
  CallUnlessTapped("PrepareBattleModelSlotMatrices", [] { PrepareBattleModelSlotMatrices(); });
}
void DemoLabel() {
  CallUnlessTapped("UpdateDemoLabel", [] { UpdateDemoLabel(); });
}
void StepFade() {
  CallUnlessTapped("StepScreenFade", [] { StepScreenFade(); });
}
void StageMusic() {
  CallUnlessTapped("UpdateStageMusic", [] { UpdateStageMusic(); });
}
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
  CallUnlessTapped("ClearScreenAndFlip", [] { AppClearScreenAndFlip(); });
  CallUnlessTapped("FlipFrame", [] { FlipAppFrame(); });
  CallUnlessTapped("FlipFrame", [] { FlipAppFrame(); });
  CallUnlessTapped("StopAllSound", [] { StopAllSound(); });
  CallUnlessTapped("UpdateSoundFrame", 1, [] { UpdateSoundFrame(1); });
  CallUnlessTapped("ApplySaveOptions", [] { ApplySaveOptions(); });
  g_BattleFlags &= ~BATTLE_STAGE_RUNNING;
  if (g_BattleFlags & BATTLE_DEMO) g_BattleFlags &= ~BATTLE_DEMO;
  return g_BattleFlags & BATTLE_QUIT ? 1 : lastPauseResult;
}

void DrawProjectilePasses(std::uint32_t flags) {
  auto pass = [](int view) {
    CallUnlessTapped("DrawProjectiles", view, 0, [view] { DrawProjectiles(view, 0); });
    CallUnlessTapped("EndProjectileDrawPass", [] { EndProjectileDrawPass(); });
  };
  if (flags & BATTLE_EVENT_SCENE) {
    pass(4);
  } else if ((flags & BATTLE_ONE_VIEW_MASK) || !(flags & BATTLE_SPLIT_SCREEN)) {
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
  g_BattleFlags |= BATTLE_STAGE_RUNNING;
  if (g_StageBgmTrack != kNoStageBgmTrack)
    CallUnlessTapped("RequestBgmTrack", g_StageBgmTrack, -1,
                     [] { RequestBgmTrack(g_StageBgmTrack, -1); });
  CallUnlessTapped("ApplyBgmVolume", 1, [] { ApplyBgmVolume(1); });
  g_ValdoTickCount = 0;
  CallUnlessTapped("ResetBattleEndSequence", [] { ResetBattleEndSequence(); });
  CallUnlessTapped("UpdateSoundFrame", 1, [] { UpdateSoundFrame(1); });
  CallUnlessTapped("StartScenarioAtLoopStart", [] { StartScenarioAtLoopStart(); });
  ApplyPendingFlags();
  SetBattleResumePending(false);
  CallUnlessTapped("DrawScreenFade", [] {
    IDirect3DDevice9* device = g_Device;
    if (device) device->BeginScene();
    DrawScreenFade();
    if (device) device->EndScene();
  });
  CallUnlessTapped("FlipFrame", [] { FlipAppFrame(); });
  RestartAppBattleTimer();

  int lastPauseResult = 0;
  for (;;) {
    const int n = UpdateAppBattleTimer();
    if (n < 1) {
      CallUnlessTapped("PumpMessages", [] { PumpAppMessages(); });
      continue;
    }
    bool pauseAsked = false;
    for (int i = 0; i < n; ++i) {
      std::uint32_t flags = g_BattleFlags;
      if (flags & BATTLE_QUIT_MASK) {
        CallUnlessTapped("StopAllSoundEffects", [] { StopAllSoundEffects(); });
        return Quit(lastPauseResult);
      }
      if (flags & BATTLE_DEMO) {
        UpdateDemoTimeout();
        flags = g_BattleFlags;
      }
      if (!(flags & kFlagNoPause)) {
        if ((g_ActivePlayerMask & 1) && (g_InputPressed & kPlayer1Pause))
          g_BattleFlags |= BATTLE_PAUSE_P1;
        else if ((g_ActivePlayerMask & 2) && (g_InputPressed & kPlayer2Pause))
          g_BattleFlags |= BATTLE_PAUSE_P2;
        if (g_BattleFlags & BATTLE_PAUSE_MASK) pauseAsked = true;
      }
      flags = g_BattleFlags;
      g_ValdoFreezeFrame = 0;
      if (flags & BATTLE_EVENT_SCENE) {
        UpdateEventSceneTick();
      } else if (flags & BATTLE_VALDO_FREEZE_MASK) {
        SetInputMode(1);
        UpdateValdoTick();
        g_ValdoFreezeFrame = 1;
      } else if (flags & BATTLE_DUEL_MASK) {
        SetInputMode(1);
        UpdateDuelBattleTick();
      } else {
        SetAppFrameLimiterOn(0);
        SetInputMode(1);
        UpdateBattleTick();
      }
      CallUnlessTapped("UpdateAreaAmbientSound", 0, [] { UpdateAreaAmbientSound(0); });
      if (g_BattleFlags & BATTLE_SPLIT_SCREEN)
        CallUnlessTapped("UpdateAreaAmbientSound", 1, [] { UpdateAreaAmbientSound(1); });
      if (i < n - 1) {
        CallUnlessTapped("UpdateInput", [] { UpdateInput(); });
        if (TakeAppInputResync()) CallUnlessTapped("SyncInputStates", [] { SyncInputStates(); });
      }
      CallUnlessTapped("TickFlashLight", [] { TickFlashLight(); });
      CallUnlessTapped("UpdateCameraShake", [] { UpdateCameraShake(); });
      DrawProjectilePasses(g_BattleFlags);
      ApplyPendingFlags();
    }
    if (g_BattleFlags & BATTLE_EVENT_SCENE) SlotMatrices();
    CallUnlessTapped("RenderBattleFrame", n - 1, [n] { RenderBattleFrame(n - 1); });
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
      CallUnlessTapped("FlipFrame", [] { FlipAppFrame(); });
      SetInputMode(0);
    }
  }
}

void UpdateBattleTick() {
  ClearExtraDraw();
  AttackHits();
  CallUnlessTapped("UpdateArmyAI", [] { UpdateArmyAI(); });
  PlayerControls();
  CallUnlessTapped("UpdateVehicles", [] { UpdateVehicles(); });
  CallUnlessTapped("UpdateFieldItems", [] { UpdateFieldItems(); });
  Projectiles();
  EndSequence();
  UnitAnimation();
  ModelPoses();
  WeaponTrails();
  ActionVisuals();
  EffectObjects();
  SeeThroughWalls();
  ViewOverlays();
  CallUnlessTapped("UpdateScenarioEvents", [] { UpdateScenarioEvents(); });
  CallUnlessTapped("UpdateEncounters", [] { UpdateEncounters(); });
  CallUnlessTapped("UpdateBattleMessages", [] { UpdateBattleMessages(); });
  CallUnlessTapped("UpdateArmyGroupCommand", [] { UpdateArmyGroupCommand(); });
  CallUnlessTapped("UpdateBattleClock", [] { UpdateBattleClock(); });
  StageMusic();
  SwayMotion();
  ObjectAnimations();
  StageObjects();
  StageAmbience();
  DeferredCallbacks();
  SurfacesAndLights();
  SlotMatrices();
  CallUnlessTapped("UpdateCameraShot", [] { UpdateCameraShot(); });
  CallUnlessTapped("UpdateRadar", [] { UpdateRadar(); });
  CallUnlessTapped("UpdateBattleHud", [] { UpdateBattleHud(); });
  DemoLabel();
  StepFade();
  if ((g_BattleFlags & BATTLE_EVENT_FADE_WAIT) && IsScreenFadeDone()) {
    g_BattleFlagsSetNext |= BATTLE_EVENT_SCENE;
    g_BattleFlagsClearNext |= BATTLE_EVENT_FADE_WAIT;
  }
}

void UpdateEventSceneTick() {
  ClearExtraDraw();
  CallUnlessTapped("UpdateStageEvent", [] { UpdateStageEvent(); });
  Projectiles();
  CallUnlessTapped("UpdateEventViewFog", [] { UpdateEventViewFog(); });
  EffectObjects();
  ViewOverlays();
  SwayMotion();
  ObjectAnimations();
  StageObjects();
  StageAmbience();
  DeferredCallbacks();
  SurfacesAndLights();
  CallUnlessTapped("UpdateEventCaptions", [] { UpdateEventCaptions(); });
  DemoLabel();
  StepFade();
  StageMusic();
  if (g_BattleFlagsClearNext & BATTLE_EVENT_SCENE) {
    CallUnlessTapped("ApplyPlayerAreaEnvironments", [] { ApplyPlayerAreaEnvironments(); });
  } else {
    UnitAnimation();
    ModelPoses();
  }
}

void UpdateDuelBattleTick() {
  ClearExtraDraw();
  AttackHits();
  CallUnlessTapped("UpdateDuelTick", [] { UpdateDuelTick(); });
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
  CallUnlessTapped("UpdateDuelTickHud", [] { UpdateDuelTickHud(); });
  DemoLabel();
  StepFade();
  StageMusic();
}

bool UpdateValdoFinishPause(int c) {
  if (c < kValdoFinishTicks) return false;
  const int player = g_BattleFlags & BATTLE_VALDO_FINISH_P1 ? 0 : 1;
  ForceFeedback(GetPlayerCharacter(player));
  g_BattleFlagsClearNext |= BATTLE_VALDO_FINISH_MASK;
  return true;
}

bool UpdateValdoBurst(int c) {
  if (c <= kValdoBurstTicks) return false;
  g_BattleFlagsClearNext |= BATTLE_VALDO_BURST_MASK;
  return true;
}

void UpdateValdoTick() {
  ClearExtraDraw();
  ModelPoses();
  CallUnlessTapped("UpdateSpecialTickCameras", [] { UpdateSpecialTickCameras(); });
  SeeThroughWalls();
  SlotMatrices();
  CallUnlessTapped("SetValdoBackdrops", [] { DarkenViewsForSpecialTick(); });
  const std::uint32_t flags = g_BattleFlags;
  const int c = g_ValdoTickCount;
  bool ended = false;
  if (flags & BATTLE_JOINT_VALDO_INVITE) {
    ended = UpdateJointValdoInvite(c);
  } else if (flags & BATTLE_JOINT_VALDO) {
    ended = UpdateJointValdoAttack(c);
  } else if (flags & BATTLE_VALDO_FINISH_MASK) {
    ended = UpdateValdoFinishPause(c);
  } else if (flags & BATTLE_VALDO_BURST_MASK) {
    ended = UpdateValdoBurst(c);
  }
  g_ValdoTickCount = ended ? 0 : g_ValdoTickCount + 1;
}

void UpdateDemoTimeout() {
  if (!(g_BattleFlags & BATTLE_ENDING)) {
    ControlDescriptor pressed{};
    if (!FindPressedControl(&pressed, false) && GetBattleElapsedFrames() >= kDemoIdleFrames) {
      g_BattleFlagsSetNext |= BATTLE_ENDING;
      SetBattleEndTimeUp();
      StartFade(1, kDemoEndFadeFrames);
    }
  } else if (IsScreenFadeDone()) {
    g_BattleFlagsSetNext |= BATTLE_END_FADE_DONE;
  }
}
