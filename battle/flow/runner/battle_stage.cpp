/*
 * Carries one battle's resources from loading to release, with nearly all of the work reached
 * through a table of replaceable calls, so what this code itself keeps is their order and
 * conditions. Set-up queues files and reads them in one batch, then makes the shadow targets, the
 * stage, the units, the views and the HUD. Mode kind, battle flags, player mask and the resume
 * mark steer it, so they must be set beforehand. A failed read undoes its own work; the full
 * release follows only a set-up that returned 0.
 */
#include "battle/flow/runner/battle_stage.h"

#include "battle/flow/hud/voice_messages.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/runner_calls.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/resume_marker.h"
#include "battle/state/split_screen_layout.h"
#include "battle/units/character_update.h"
#include "battle/units/player_control.h"
#include "core/app_view.h"
#include "core/draw/render_targets.h"

Vec4 g_ShadowFilterOffsets[kShadowFilterVectors];
Vec4 g_ShadowFilterSize;
Vec4 g_ShadowCameraAim[2];

namespace {

constexpr std::uint32_t kVersusKind = 6, kChallengeKind = 7, kStoryKind = 4, kFreeKind = 5;
// Texture-registry ids of the stage's own textures, released with it.
constexpr std::uint32_t kStageTextureIds[2][2] = {{5760, 8832}, {10880, 11008}};

// Returns a reference to the table, so an entry replaced at run time takes effect on its next
// call.
BattleRunnerCalls& Calls() { return g_BattleRunnerCalls; }

bool VersusOrChallenge() {
  const int kind = GetBattleModeKind();
  return kind == static_cast<int>(kVersusKind) || kind == static_cast<int>(kChallengeKind);
}
bool StoryOrFree() {
  const int kind = GetBattleModeKind();
  return kind == static_cast<int>(kStoryKind) || kind == static_cast<int>(kFreeKind);
}

// Shared by the full release and by a set-up whose reads failed, which gets here before loadStage
// has run.
void ReleaseStageModelsAndData() {
  Calls().releaseBattleModelPool();
  Calls().releaseStageModels();
  Calls().freeVehicleModels();
  Calls().freeStageData();
}

// The detail mask is both the on/off switch and the argument for making the targets. With no
// detail it returns early and leaves the filter and the camera aims as they were.
void SetUpShadows() {
  const std::uint32_t mask = AppShadowDetail();
  if (!mask) {
    SetShadowPass(false);
    return;
  }
  SetShadowPass(true);
  const std::uint32_t split = g_BattleFlags & BATTLE_SPLIT_SCREEN ? 1 : 0;
  if (!Calls().createRenderTargets(mask, split)) {
    // Zeroing the setting also tells ReleaseBattleStage that there are no targets to release.
    SetAppShadowDetail(0);
    SetShadowPass(false);
  } else if (AppRenderTargetMode() == 1) {
    const RenderTarget* target = GetRenderTargetByIndex(0);
    // The size becomes a divisor in the fill, so a missing or empty target leaves the earlier
    // offsets in place.
    if (target && target->width > 0 && target->height > 0)
      FillShadowFilterOffsets(static_cast<float>(target->width),
                              static_cast<float>(target->height));
  }
  g_ShadowCameraAim[0] = g_ShadowCameraAim[1] = Vec4{};
}

}  // namespace

void FillShadowFilterOffsets(float w, float h) {
  const float x = 1.0f / w, y = 1.0f / h;
  // For a 1024 x 512 target, row 0 and column 2 give entry 2, which is (1/1024, -1/512, 0, 0).
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      g_ShadowFilterOffsets[row * 3 + column] = {(column - 1) * x, (row - 1) * y, 0, 0};
  g_ShadowFilterSize = {w, h, 0, 0};
}

int InitBattleStage() {
  const int map = GetCurrentMapId();
  SetSplitScreenLayout(false);
  Calls().startLoadingScreenThread();
  Calls().queueStageSectionFile(map);
  Calls().clearUnitDrawRecordTables();
  Calls().loadPlayerModelTypes();
  Calls().loadRosterOfficerModels();
  Calls().loadPlayerEditOfficerModels();
  Calls().loadVehicleModels();
  Calls().buildStageWeaponSet();
  Calls().buildQueuedReadList();
  Calls().runQueuedReads();
  // The wait must come before loadStage. On failure only the models and stage data are released,
  // since none of the later steps have run.
  if (FAILED(Calls().waitQueuedReads())) {
    ReleaseStageModelsAndData();
    Calls().stopLoadingScreenThread();
    SetSplitScreenLayout(false);
    return 1;
  }
  SetUpShadows();
  Calls().loadStage(map);
  Calls().prepareStageTextures();
  Calls().stopLoadingScreenThread();
  Calls().initBattleSoundState();
  // Kinds 6 and 7 go without player guards. For the others, the guard models join the roster
  // before the unit models are initialised.
  if (!VersusOrChallenge()) {
    Calls().refreshAllPlayerGuards();
    Calls().addPlayerGuardModelsToRoster();
  }
  Calls().initBattleUnitModels();
  Calls().setUpUnitsAtStage();
  Calls().initVehicles();
  Calls().initCameras();
  Calls().resetCameraStateStacks();
  Calls().initCameraControllers();
  Calls().resetViewFog();
  Calls().applyStageLighting();
  Calls().initBattleEffects();
  Calls().createParticleStripVertexBuffer();
  Calls().loadStageEffectTextures(map);
  Calls().initViewOverlays();
  Calls().initStageLensFlare();
  Calls().resetScreenCopyState();
  Calls().setUpViewRects();
  Calls().cacheStageEffectEmitters();
  Calls().initAreaMapLayers(map);
  Calls().spawnAreaEnvironmentWatchers();
  Calls().loadCameraAnimations();
  Calls().initStageGimmicks();
  // Read once, so both players and the commander choice below act on the same answer.
  const bool resuming = IsBattleResumePending();
  // Both players get the call, active or not: mask 1 gives player 0 active and player 1 inactive,
  // mask 3 gives both active.
  for (int p = 0; p < 2; ++p)
    Calls().initPlayerControl(p, (g_ActivePlayerMask >> p & 1) != 0, resuming);
  Calls().markGroundDamageSides();
  Calls().initFieldItems();
  Calls().initRadarViews();
  Calls().resetProjectilesForBattle();
  // Only a fresh battle of kind 4 or 5 powers them up; a resumed one keeps its commanders as they
  // were saved.
  if (StoryOrFree() && !resuming) Calls().powerUpEnemyCommanders();
  // Goes by the battle flag, not by the screen layout, which was switched off at the start.
  Calls().loadSoundSet(g_BattleFlags & BATTLE_SPLIT_SCREEN ? 4 : 3);
  Calls().createEffectPoolVertexBuffers();
  Calls().applyPlayerAreaEnvironments();
  Calls().initBattleHud();
  Calls().initVersusPauseScreen();
  Calls().resetStageMusic();
  Calls().resetCameraShot();
  Calls().loadEventScript();
  Calls().startScenarioGimmicks();
  Calls().clearQueuedReadList();
  return 0;
}

void ReleaseBattleStage() {
  Calls().releaseEffectPoolVertexBuffers();
  Calls().freeStageEffectTextures();
  Calls().releaseEffectSubTextures();
  Calls().freeEffectAtlasTextures();
  Calls().releaseStageTextures();
  for (const auto& range : kStageTextureIds) Calls().freeTextureIds(range[0], range[1]);
  Calls().releaseStageModelBuffers();
  Calls().releaseWeaponPictureTextures();
  Calls().releaseFieldGridAtEnd();
  Calls().releaseUnitRadar();
  ReleaseStageModelsAndData();
  Calls().freeCollisionGrid();
  Calls().freeEffectPools();
  Calls().clearStageObjectAnimations();
  Calls().freeCameraAnimations();
  Calls().releaseFlareOcclusionQueries();
  Calls().releaseParticleStripVertexBuffer();
  Calls().releaseEffectVertexBuffers();
  // Relies on the detail setting being unchanged since set-up, where non-zero meant that the
  // targets were made.
  if (AppShadowDetail()) Calls().releaseRenderTargets();
  Calls().releaseBattleHud();
  Calls().freeVersusPauseScreen();
  Calls().releaseBattleEndBanner();
  Calls().releaseEventScript();
  SetSplitScreenLayout(false);
}

// The active flag stays set until the release has finished, and a failed set-up never sets it.
int RunBattle() {
  if (InitBattleStage() != 0) return 1;
  SetBattleLoopActive(true);
  const int result = RunBattleLoop();
  ReleaseBattleStage();
  SetBattleLoopActive(false);
  Calls().restartBattleTickTimer();
  return result;
}
