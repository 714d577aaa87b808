/*
 * Runs a battle from its first fade to its quit, rendering one frame after each batch of ticks.
 * RunBattleLoop asks the tick timer how many ticks are due and sends each one to the event scene,
 * Valdo freeze, duel or normal update, as the battle flags say. The work itself is mostly reached
 * through the g_BattleRunnerCalls table, so what this code settles is the order of the calls. Flag
 * changes left in g_BattleFlagsSetNext and g_BattleFlagsClearNext take effect together at the end
 * of a tick.
 */
#include "battle/flow/runner/battle_loop.h"

#include <cstdio>

#include "audio/bgm_requests.h"
#include "audio/sound_emitters.h"
#include "audio/sound_front_end.h"
#include "battle/combat/hits/attack_hits.h"
#include "battle/combat/hits/field_items.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/combat/objects/ambient_objects.h"
#include "battle/combat/objects/gimmick_animations.h"
#include "battle/flow/events/battle_message_posters.h"
#include "battle/flow/events/camera_shots.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/events/stage_events.h"
#include "battle/flow/hud/battle_hud.h"
#include "battle/flow/hud/event_overlays.h"
#include "battle/flow/hud/radar.h"
#include "battle/flow/hud/voice_messages.h"
#include "battle/flow/runner/battle_checks.h"
#include "battle/flow/runner/battle_end.h"
#include "battle/flow/runner/battle_pause.h"
#include "battle/flow/runner/joint_valdo.h"
#include "battle/flow/runner/runner_calls.h"
#include "battle/stage/collision_queries.h"
#include "battle/stage/stage_objects.h"
#include "battle/stage/stage_surfaces.h"
#include "battle/stage/stage_sway.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/deferred_callbacks.h"
#include "battle/state/player_records.h"
#include "battle/state/resume_marker.h"
#include "battle/units/action_visuals.h"
#include "battle/units/battle_clock.h"
#include "battle/units/character_movement.h"
#include "battle/units/duel.h"
#include "battle/units/encounters.h"
#include "battle/units/player_control.h"
#include "battle/units/unit_ai.h"
#include "core/app_view.h"
#include "core/input_devices.h"
#include "core/stand_in_calls.h"
#include "effects/core/effect_pools.h"
#include "effects/core/screen_fade.h"
#include "effects/core/view_overlays.h"
#include "render/camera_controllers.h"
#include "render/character_models.h"
#include "render/lights.h"
#include "render/stage_draw_passes.h"
#include "render/views.h"
#include "render/weapon_trails.h"
#include "save/save_options.h"
#include "save/settings_files.h"

// Ticks the current Valdo step has run. It goes back to 0 at the loop's start and when a step
// reports its end, so the next step counts from 0.
int g_ValdoTickCount;
// Cleared before each tick's update and set after a Valdo one, so during the render it tells
// whether the batch's last tick was frozen.
std::uint8_t g_ValdoFreezeFrame;
std::uint8_t g_BattlePauseActive;

namespace {

TickTimer g_battleTickTimer;
// The loop neither sets nor reads this; it is kept for callers of the two accessors.
bool g_battleLoopActive;

constexpr std::uint32_t kPlayer1Pause = 0x10, kPlayer2Pause = 0x100000;

void ApplyPendingFlags() {
  // Clearing wins over setting: with flags 0x1, set 0x6 and clear 0x3 the result is 0x4. Both
  // requests are then emptied so that they apply once.
  g_BattleFlags = (g_BattleFlags | g_BattleFlagsSetNext) & ~g_BattleFlagsClearNext;
  g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
}

BattleRunnerCalls& Calls() { return g_BattleRunnerCalls; }

void StartFade(int direction, int frames) { Calls().startScreenFade(direction, frames, 0); }
void SetInputMode(std::uint8_t on) { SetAppBattleInputMode(on); }

// The fade drawn alone, as its own scene.
void DrawFadeScene() {
  // Without a device the scene calls are skipped, but the fade call is still made.
  IDirect3DDevice9* device = g_Device;
  if (device) device->BeginScene();
  Calls().drawScreenFade();
  if (device) device->EndScene();
}

// The Valdo finish and the joint attack shake the pad of a player character.
void ForceFeedback(int character) {
  constexpr int kTime1 = 60, kStrength1 = 1, kTime2 = 40, kStrength2 = 255;
  Calls().setPlayerForceFeedback(character, kTime1, kStrength1, kTime2, kStrength2);
}

// The quit steps; the sound effects stop first unless the pause screen was left.
int Quit(int lastPauseResult) {
  SetInputMode(0);
  SetAppClearColour(0, 0, 0);
  Calls().appClearScreenAndFlip();
  Calls().flipAppFrame();
  Calls().flipAppFrame();
  Calls().stopAllSound();
  Calls().updateSoundFrame(1);
  Calls().applySaveOptions();
  g_BattleFlags &= ~BATTLE_STAGE_RUNNING;
  if (g_BattleFlags & BATTLE_DEMO) g_BattleFlags &= ~BATTLE_DEMO;
  // BATTLE_QUIT gives 1. Otherwise the pause result is passed on; it is 0 when a flag ended the
  // loop, since a nonzero one leaves the loop at once.
  return g_BattleFlags & BATTLE_QUIT ? 1 : lastPauseResult;
}

// The battle's own checks, when they are on: the first that breaks is said once.
void CheckTick(std::uint32_t flagsBefore) {
  BattleChecks& checks = ProgramBattleChecks();
  // Remembers whether the checks still held before this tick, so a failure that persists is not
  // printed again every tick.
  const bool held = checks.Failure().empty();
  checks.AfterTick(flagsBefore);
  if (held && !checks.Failure().empty())
    std::fprintf(stderr, "battle check: %s\n", checks.Failure().c_str());
}

// The updates the normal and the duel tick share, from the end sequence to the view overlays.
void UpdateActorsAndEffects() {
  // Comes first so that result poses it places are there for this tick's animation and pose
  // updates.
  Calls().runBattleEndSequence();
  Calls().updateUnitAnimationAndListener();
  Calls().updateUnitModelPoses();
  Calls().updateWeaponTrails();
  Calls().updateActionVisuals();
  Calls().updateEffectObjects();
  Calls().restoreSeeThroughWalls();
  Calls().updateViewOverlays();
}

// The stage's moving parts, which every tick but the Valdo freeze updates alike.
void UpdateStageParts() {
  Calls().updateStageSwayMotion();
  Calls().updateStageObjectAnimations();
  Calls().updateStageObjects();
  Calls().updateStageAmbience();
  Calls().runDeferredCallbacks();
  Calls().updateStageSurfacesAndLights();
}

// An event scene has its own view 4 and goes before the rest. The one-view flags override a split
// screen; only without them are views 1 and 2 both drawn. Each view's pass is closed before the
// next one starts.
void DrawProjectilePasses(std::uint32_t flags) {
  auto pass = [](int view) {
    Calls().drawProjectiles(view, 0);
    Calls().endProjectileDrawPass();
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

int UpdateBattleTickTimer() {
  const GraphicsSettings* graphics = AppGraphicsSettings();
  // With no graphics settings the timer is updated as if their timing were 0.
  g_battleTickTimer.Update(graphics ? graphics->timing == 0 : true);
  return g_battleTickTimer.ticks;
}
void RestartBattleTickTimer() { g_battleTickTimer.Restart(); }
void PauseBattleTickTimer(bool paused) { g_battleTickTimer.SetPaused(paused ? 1 : 0); }
void InitBattleTickTimer() { g_battleTickTimer.Init(); }
const TickTimer& GetBattleTickTimer() { return g_battleTickTimer; }

bool IsBattleLoopActive() { return g_battleLoopActive; }
void SetBattleLoopActive(bool active) { g_battleLoopActive = active; }

// Returns when a quit flag is found before a tick or when the pause screen gives a nonzero result.
// The stage must be set up beforehand, as its music and scenario are started here.
int RunBattleLoop() {
  StartFade(1, 0);
  g_BattleFlags |= BATTLE_STAGE_RUNNING;
  if (g_StageBgmTrack != kNoStageBgmTrack) Calls().requestBgmTrack(g_StageBgmTrack, -1);
  Calls().applyBgmVolume(1);
  g_ValdoTickCount = 0;
  Calls().resetBattleEndSequence();
  Calls().updateSoundFrame(1);
  Calls().startScenarioAtLoopStart();
  // What the scenario's start asked for must be in the flags before the first tick chooses its
  // update.
  ApplyPendingFlags();
  SetBattleResumePending(false);
  DrawFadeScene();
  Calls().flipAppFrame();
  // Restarted last, so that the time spent on the steps above is not made up in ticks.
  Calls().restartBattleTickTimer();
  const bool checking = BattleChecksOn();
  if (checking) ProgramBattleChecks().Reset();

  int lastPauseResult = 0;
  for (;;) {
    const int n = Calls().updateBattleTickTimer();
    // No tick is due yet: messages are still handled, but nothing is updated or drawn.
    if (n < 1) {
      Calls().pumpAppMessages();
      continue;
    }
    // Kept for the whole batch: the remaining ticks still run and the frame is rendered before the
    // pause screen opens.
    bool pauseAsked = false;
    for (int i = 0; i < n; ++i) {
      std::uint32_t flags = g_BattleFlags;
      // Tested before every tick, so a quit flag applied after the first of three ticks drops the
      // other two and their frame.
      if (flags & BATTLE_QUIT_MASK) {
        Calls().stopAllSoundEffects();
        return Quit(lastPauseResult);
      }
      if (flags & BATTLE_DEMO) {
        UpdateDemoTimeout();
        flags = g_BattleFlags;
      }
      if (!(flags & kFlagNoPause)) {
        // A press counts only for an active player. If both press in the same tick, player 1 gets
        // the pause.
        if ((g_ActivePlayerMask & 1) && (g_InputPressed & kPlayer1Pause))
          g_BattleFlags |= BATTLE_PAUSE_P1;
        else if ((g_ActivePlayerMask & 2) && (g_InputPressed & kPlayer2Pause))
          g_BattleFlags |= BATTLE_PAUSE_P2;
        if (g_BattleFlags & BATTLE_PAUSE_MASK) pauseAsked = true;
      }
      // Read again to include a pause just asked for. This copy chooses the update and is later
      // given to the checks as the flags before the tick.
      flags = g_BattleFlags;
      if (checking) ProgramBattleChecks().BeforeTick();
      g_ValdoFreezeFrame = 0;
      // The order is the priority: an event scene hides a Valdo freeze, which hides a duel.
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
      Calls().updateAreaAmbientSound(0);
      if (g_BattleFlags & BATTLE_SPLIT_SCREEN) Calls().updateAreaAmbientSound(1);
      // With n = 3 the input is read again after ticks 0 and 1 but not after tick 2. Without this,
      // one press would count in every tick of the batch.
      if (i < n - 1) {
        Calls().updateInput();
        if (TakeAppInputResync()) Calls().syncInputStates();
      }
      Calls().tickFlashLight();
      Calls().updateCameraShake();
      // Drawn before the pending flags are applied, so a view change asked for in this tick does
      // not affect its passes.
      DrawProjectilePasses(g_BattleFlags);
      ApplyPendingFlags();
      if (checking) CheckTick(flags);
    }
    // The event update does not prepare the matrices itself, as the other three do, so they are
    // made ready once here for the render.
    if (g_BattleFlags & BATTLE_EVENT_SCENE) Calls().prepareBattleModelSlotMatrices();
    if (checking) ProgramBattleChecks().BeforeRender();
    // Passes the number of ticks beyond the first, 0 when the battle keeps pace.
    Calls().renderBattleFrame(n - 1);
    if (pauseAsked) {
      // The pause screen runs with battle input off and gets the earlier mode put back afterwards.
      // The timer restart keeps the paused time from being made up in ticks.
      const std::uint8_t mode = CurrentAppView().battleInputMode;
      SetInputMode(0);
      const int r = Calls().runBattlePause();
      SetInputMode(mode);
      lastPauseResult = r;
      Calls().restartBattleTickTimer();
      if (r != 0) return Quit(lastPauseResult);
    } else {
      Calls().flipAppFrame();
      SetInputMode(0);
    }
  }
}

void UpdateBattleTick() {
  // Each of the four updates empties this list first, so that draws noted in an earlier tick do
  // not pile up.
  Calls().clearStageExtraDraw();
  Calls().updateAttackHits();
  Calls().updateArmyAI();
  Calls().updatePlayerControls();
  Calls().updateVehicles();
  Calls().updateFieldItems();
  Calls().updateProjectiles();
  UpdateActorsAndEffects();
  Calls().updateScenarioEvents();
  Calls().updateEncounters();
  Calls().updateBattleMessages();
  Calls().updateArmyGroupCommand();
  Calls().updateBattleClock();
  Calls().updateStageMusic();
  UpdateStageParts();
  Calls().prepareBattleModelSlotMatrices();
  Calls().updateCameraShot();
  Calls().updateRadar();
  Calls().updateBattleHud();
  Calls().updateDemoLabel();
  Calls().stepScreenFade();
  // Tested after the fade's step, so a fade that ends in this tick counts at once. Both flags
  // change together at the tick's end, and the next tick runs the event scene.
  if ((g_BattleFlags & BATTLE_EVENT_FADE_WAIT) && IsScreenFadeDone()) {
    g_BattleFlagsSetNext |= BATTLE_EVENT_SCENE;
    g_BattleFlagsClearNext |= BATTLE_EVENT_FADE_WAIT;
  }
}

void UpdateEventSceneTick() {
  Calls().clearStageExtraDraw();
  Calls().updateStageEvent();
  Calls().updateProjectiles();
  Calls().updateEventViewFog();
  Calls().updateEffectObjects();
  Calls().updateViewOverlays();
  UpdateStageParts();
  Calls().updateEventCaptions();
  Calls().updateDemoLabel();
  Calls().stepScreenFade();
  Calls().updateStageMusic();
  // Once the scene's end has been asked for, the players' area environments are applied instead of
  // updating the units.
  if (g_BattleFlagsClearNext & BATTLE_EVENT_SCENE) {
    Calls().applyPlayerAreaEnvironments();
  } else {
    Calls().updateUnitAnimationAndListener();
    Calls().updateUnitModelPoses();
  }
}

// Leaves out the army AI, vehicles, field items, scenario, encounters and battle clock, so the
// battle around the duel stands still while the fighters, projectiles, effects and stage go on.
void UpdateDuelBattleTick() {
  Calls().clearStageExtraDraw();
  Calls().updateAttackHits();
  Calls().updateDuelTick();
  Calls().updatePlayerControls();
  Calls().updateProjectiles();
  UpdateActorsAndEffects();
  UpdateStageParts();
  Calls().prepareBattleModelSlotMatrices();
  Calls().updateDuelTickHud();
  Calls().updateDemoLabel();
  Calls().stepScreenFade();
  Calls().updateStageMusic();
}

bool UpdateValdoFinishPause(int c) {
  // The count starts at 0, so a limit of 10 ends the pause on its eleventh tick. The pad shakes
  // only then.
  if (c < kValdoFinishTicks) return false;
  // Without the player 1 flag this means player 2, so one of the finish flags must be set.
  const int player = g_BattleFlags & BATTLE_VALDO_FINISH_P1 ? 0 : 1;
  ForceFeedback(GetPlayerCharacter(player));
  g_BattleFlagsClearNext |= BATTLE_VALDO_FINISH_MASK;
  return true;
}

bool UpdateValdoBurst(int c) {
  // Unlike the finish pause, the tick at the limit still runs: a limit of 10 ends the burst on its
  // twelfth tick.
  if (c <= kValdoBurstTicks) return false;
  g_BattleFlagsClearNext |= BATTLE_VALDO_BURST_MASK;
  return true;
}

void UpdateValdoTick() {
  Calls().clearStageExtraDraw();
  Calls().updateUnitModelPoses();
  Calls().updateSpecialTickCameras();
  Calls().restoreSeeThroughWalls();
  Calls().prepareBattleModelSlotMatrices();
  Calls().darkenViewsForSpecialTick();
  const std::uint32_t flags = g_BattleFlags;
  const int c = g_ValdoTickCount;
  bool ended = false;
  // One step runs per tick, the first whose flag is set, and it alone decides whether the count
  // starts over.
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

// Works in two phases. Until the battle is ending it waits for the idle time to pass, then starts
// the fade; after that it waits for the fade to finish.
void UpdateDemoTimeout() {
  if (!(g_BattleFlags & BATTLE_ENDING)) {
    ControlDescriptor pressed{};
    // A press does not set the elapsed time back. Past the limit it only holds off the end for the
    // ticks in which a control is found pressed.
    if (!FindPressedControl(&pressed, false) && GetBattleElapsedFrames() >= kDemoIdleFrames) {
      // Takes effect at the end of the tick, when the fade below has already started, so the
      // second phase does not mistake an earlier finished fade for this one.
      g_BattleFlagsSetNext |= BATTLE_ENDING;
      SetBattleEndTimeUp();
      StartFade(1, kDemoEndFadeFrames);
    }
  } else if (IsScreenFadeDone()) {
    g_BattleFlagsSetNext |= BATTLE_END_FADE_DONE;
  }
}
