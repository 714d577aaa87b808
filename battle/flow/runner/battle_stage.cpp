#include "battle/flow/runner/battle_stage.h"

#include "audio/sound_banks.h"
#include "audio/sound_emitters.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/combat/objects/area_environment.h"
#include "battle/combat/objects/gimmick_animations.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/combat/objects/stage_models.h"
#include "battle/combat/hits/field_items.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/combat/stage/collision_tables.h"
#include "battle/combat/stage/stage_files.h"
#include "battle/flow/events/camera_shots.h"
#include "battle/flow/events/stage_events.h"
#include "battle/flow/hud/battle_end_banner.h"
#include "battle/flow/hud/battle_hud.h"
#include "battle/flow/hud/radar.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/battle_session.h"
#include "battle/flow/runner/loading_screen_thread.h"
#include "battle/flow/runner/resume_marker.h"
#include "battle/flow/runner/voice_messages.h"
#include "battle/units/character_table.h"
#include "battle/units/player_control.h"
#include "battle/units/player_guards.h"
#include "battle/units/player_records.h"
#include "battle/units/unit_ai.h"
#include "battle/units/unit_placement.h"
#include "core/app_view.h"
#include "core/draw/render_targets.h"
#include "core/draw/stage_mesh_build.h"
#include "core/draw/texture_registry.h"
#include "core/media_files.h"
#include "effects/catalogue/ground_dust.h"
#include "effects/core/effect_atlas.h"
#include "effects/core/effect_particles.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_sprites.h"
#include "effects/core/view_overlays.h"
#include "effects/trails/screen_copy.h"
#include "render/camera_controllers.h"
#include "render/cameras.h"
#include "render/lens_flare.h"
#include "render/lights.h"
#include "render/model_roster.h"
#include "render/unit_model_pool.h"
#include "render/views.h"
#include "render/weapon_set.h"
#include "screens/pause_screen.h"
#include "ui/kit/ui_texture_sets.h"

Vec4 g_ShadowFilterOffsets[kShadowFilterVectors];
Vec4 g_ShadowFilterSize;
Vec4 g_ShadowCameraAim[2];

namespace {

constexpr std::uint32_t kVersusKind = 6, kChallengeKind = 7, kStoryKind = 4, kFreeKind = 5;
// Texture-registry ids of the stage's own textures, released with it.
constexpr std::uint32_t kStageTextureIds[2][2] = {{5760, 8832}, {10880, 11008}};

// A call the tests took answers failure when they set StandInResult of its name.
bool TappedCallFailed(const char* name) { return TappedCallAnswer(name) != 0; }

bool VersusOrChallenge() {
  const int kind = GetBattleModeKind();
  return kind == static_cast<int>(kVersusKind) || kind == static_cast<int>(kChallengeKind);
}
bool StoryOrFree() {
  const int kind = GetBattleModeKind();
  return kind == static_cast<int>(kStoryKind) || kind == static_cast<int>(kFreeKind);
}

void ReleaseStageModelsAndData() {
  CallUnlessTapped("ReleaseBattleModelPool", [] { ReleaseBattleModelPool(); });
  CallUnlessTapped("ReleaseStageModels", [] { ReleaseStageModels(); });
  CallUnlessTapped("FreeVehicleModels", [] { FreeVehicleModels(); });
  CallUnlessTapped("FreeStageData", [] { FreeStageData(); });
}

void SetUpShadows() {
  const std::uint32_t mask = AppShadowDetail();
  if (!mask) {
    SetAppShadowPass(0);
    return;
  }
  SetAppShadowPass(1);
  const std::uint32_t split = g_BattleFlags & BATTLE_SPLIT_SCREEN ? 1 : 0;
  int created = 0;
  if (!TapBattleRunnerCall("CreateRenderTargets", static_cast<int>(mask), static_cast<int>(split)))
    created = CreateRenderTargets(mask, split);
  else
    created = TappedCallFailed("CreateRenderTargets") ? 0 : 1;
  if (!created) {
    SetAppShadowDetail(0);
    SetAppShadowPass(0);
  } else if (AppRenderTargetMode() == 1) {
    const RenderTarget* target = GetRenderTargetByIndex(0);
    if (target && target->width > 0 && target->height > 0)
      FillShadowFilterOffsets(static_cast<float>(target->width),
                              static_cast<float>(target->height));
  }
  g_ShadowCameraAim[0] = g_ShadowCameraAim[1] = Vec4{};
}

}  // namespace

void FillShadowFilterOffsets(float w, float h) {
  const float x = 1.0f / w, y = 1.0f / h;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      g_ShadowFilterOffsets[row * 3 + column] = {(column - 1) * x, (row - 1) * y, 0, 0};
  g_ShadowFilterSize = {w, h, 0, 0};
}

int InitBattleStage() {
  const int map = GetCurrentMapId();
  SetAppSplitScreenLayout(false);
  CallUnlessTapped("StartLoadingScreenThread", [] { StartLoadingScreenThread(); });
  CallUnlessTapped("QueueStageSectionFile", map, [map] { QueueStageSectionFile(map); });
  CallUnlessTapped("ClearUnitDrawRecordTables", [] { ClearUnitDrawRecordTables(); });
  CallUnlessTapped("LoadPlayerModelTypes", [] { LoadPlayerModelTypes(); });
  CallUnlessTapped("LoadRosterOfficerModels", [] { LoadRosterOfficerModels(); });
  CallUnlessTapped("LoadPlayerEditOfficerModels", [] { LoadPlayerEditOfficerModels(); });
  CallUnlessTapped("LoadVehicleModels", [] { LoadVehicleModels(); });
  CallUnlessTapped("BuildStageWeaponSet", [] { BuildStageWeaponSet(); });
  HRESULT reads = S_OK;
  CallUnlessTapped("BuildQueuedReadList", [] { BuildQueuedReadList(); });
  CallUnlessTapped("RunQueuedReads", [] { RunQueuedReads(); });
  if (!TapBattleRunnerCall("WaitQueuedReads")) reads = WaitQueuedReads();
  else if (TappedCallFailed("WaitQueuedReads")) reads = E_FAIL;
  if (FAILED(reads)) {
    ReleaseStageModelsAndData();
    CallUnlessTapped("StopLoadingScreenThread", [] { StopLoadingScreenThread(); });
    SetAppSplitScreenLayout(false);
    return 1;
  }
  SetUpShadows();
  CallUnlessTapped("LoadStage", map, [map] { LoadStage(map); });
  CallUnlessTapped("CreateStageTextures", [] { PrepareStageTextures(); });
  CallUnlessTapped("StopLoadingScreenThread", [] { StopLoadingScreenThread(); });
  CallUnlessTapped("InitBattleSoundState", [] { InitBattleSoundState(); });
  if (!VersusOrChallenge()) {
    CallUnlessTapped("RefreshAllPlayerGuards", [] { RefreshAllPlayerGuards(); });
    CallUnlessTapped("AddGuardWeaponModels", [] { AddPlayerGuardModelsToRoster(); });
  }
  CallUnlessTapped("InitBattleUnitModels", [] { InitBattleUnitModels(); });
  CallUnlessTapped("InitUnitAiState", [] { SetUpUnitsAtStage(); });
  CallUnlessTapped("InitVehicles", [] { InitVehicles(); });
  CallUnlessTapped("InitCameras", [] { InitCameras(); });
  CallUnlessTapped("ResetCameraStateStacks", [] { ResetCameraStateStacks(); });
  CallUnlessTapped("InitCameraControllers", [] { InitCameraControllers(); });
  CallUnlessTapped("ResetViewFog", [] { ResetViewFog(); });
  CallUnlessTapped("ApplyStageLighting", [] { ApplyStageLighting(); });
  CallUnlessTapped("InitBattleEffects", [] { InitBattleEffects(); });
  CallUnlessTapped("CreateParticleStripVertexBuffer", [] { CreateParticleStripVertexBuffer(); });
  CallUnlessTapped("LoadStageEffectTextures", map, [map] { LoadStageEffectTextures(map); });
  CallUnlessTapped("InitViewOverlays", [] { InitViewOverlays(); });
  CallUnlessTapped("InitStageLensFlare", [] { InitStageLensFlare(); });
  CallUnlessTapped("ResetScreenCopyState", [] { ResetScreenCopyState(); });
  CallUnlessTapped("SetUpViewRects", [] { SetUpViewRects(); });
  CallUnlessTapped("CacheStageEffectEmitters", [] { CacheStageEffectEmitters(); });
  CallUnlessTapped("InitAreaMapLayers", map, [map] { InitAreaMapLayers(map); });
  CallUnlessTapped("SpawnAreaEnvironmentWatchers", [] { SpawnAreaEnvironmentWatchers(); });
  CallUnlessTapped("LoadBattleCameraData", [] { LoadCameraAnimations(); });
  CallUnlessTapped("InitStageGimmicks", [] { InitStageGimmicks(); });
  const bool resuming = IsBattleResumePending();
  for (int p = 0; p < 2; ++p) {
    const bool active = (g_ActivePlayerMask >> p & 1) != 0;
    CallUnlessTapped("InitPlayerControl", p,
                     [p, active, resuming] { InitPlayerControl(p, active, resuming); });
  }
  const int stage = GetCurrentStageId();
  CallUnlessTapped("SetStageSideForces", stage, [] { MarkGroundDamageSides(); });
  CallUnlessTapped("InitFieldItems", [] { InitFieldItems(); });
  CallUnlessTapped("InitRadarViews", [] { InitRadarViews(); });
  CallUnlessTapped("ResetProjectilesForBattle", [] { ResetProjectilesForBattle(); });
  if (StoryOrFree() && !resuming)
    CallUnlessTapped("BoostEnemyCommanders", [] { PowerUpEnemyCommanders(); });
  const int soundSet = g_BattleFlags & BATTLE_SPLIT_SCREEN ? 4 : 3;
  CallUnlessTapped("LoadSoundSet", soundSet, [soundSet] { LoadSoundSet(soundSet); });
  CallUnlessTapped("CreateEffectPoolVertexBuffers", [] { CreateEffectPoolVertexBuffers(); });
  CallUnlessTapped("ApplyPlayerAreaEnvironments", [] { ApplyPlayerAreaEnvironments(); });
  CallUnlessTapped("InitBattleHud", [] { InitBattleHud(); });
  CallUnlessTapped("InitVersusPauseScreen", [] { InitVersusPauseScreen(); });
  CallUnlessTapped("ResetStageMusic", [] { ResetStageMusic(); });
  CallUnlessTapped("ResetCameraShot", [] { ResetCameraShot(); });
  CallUnlessTapped("LoadEventScript", [] { LoadEventScript(); });
  CallUnlessTapped("StartScenarioGimmicks", [] { StartScenarioGimmicks(); });
  CallUnlessTapped("ClearBackReadList", [] { ClearQueuedReadList(); });
  return 0;
}

void ReleaseBattleStage() {
  CallUnlessTapped("ReleaseEffectPoolVertexBuffers", [] { ReleaseEffectPoolVertexBuffers(); });
  CallUnlessTapped("FreeStageEffectTextures", [] { FreeStageEffectTextures(); });
  CallUnlessTapped("ReleaseEffectSubTextures", [] { ReleaseEffectSubTextures(); });
  CallUnlessTapped("FreeEffectAtlasTextures", [] { FreeEffectAtlasTextures(); });
  CallUnlessTapped("ReleaseStageTextures", [] { ReleaseStageTextures(); });
  for (const auto& range : kStageTextureIds) {
    CallUnlessTapped("FreeTextureIds", static_cast<int>(range[0]),
                     [&range] { g_TextureRegistry.FreeIdRange(range[0], range[1]); });
  }
  CallUnlessTapped("ReleaseStageModelBuffers", [] { ReleaseStageModelBuffers(); });
  CallUnlessTapped("ReleaseWeaponPictureTextures", [] { ReleaseWeaponPictureTextures(); });
  CallUnlessTapped("ReleaseUnitAiState", [] {
    ReleaseFieldGridAtEnd();
    ReleaseUnitRadar();
  });
  ReleaseStageModelsAndData();
  CallUnlessTapped("FreeCollisionGrid", [] { FreeCollisionGrid(); });
  CallUnlessTapped("FreeEffectPools", [] { FreeEffectPools(); });
  CallUnlessTapped("ClearStageObjectAnimations", [] { ClearStageObjectAnimations(); });
  CallUnlessTapped("FreeBattleCameraData", [] { FreeCameraAnimations(); });
  CallUnlessTapped("ReleaseFlareOcclusionQueries", [] { ReleaseFlareOcclusionQueries(); });
  CallUnlessTapped("ReleaseParticleStripVertexBuffer", [] { ReleaseParticleStripVertexBuffer(); });
  CallUnlessTapped("ReleaseEffectVertexBuffers", [] { ReleaseEffectVertexBuffers(); });
  if (AppShadowDetail()) CallUnlessTapped("ReleaseRenderTargets", [] { ReleaseRenderTargets(); });
  CallUnlessTapped("ReleaseBattleHud", [] { ReleaseBattleHud(); });
  CallUnlessTapped("FreeVersusPauseScreen", [] { FreeVersusPauseScreen(); });
  CallUnlessTapped("ReleaseBattleEndBanner", [] { ReleaseBattleEndBanner(); });
  CallUnlessTapped("ReleaseEventScript", [] { ReleaseEventScript(); });
  SetAppSplitScreenLayout(false);
}

int RunBattle() {
  if (InitBattleStage() != 0) return 1;
  SetAppBattleLoopActive(1);
  const int result = RunBattleLoop();
  ReleaseBattleStage();
  SetAppBattleLoopActive(0);
  RestartAppBattleTimer();  // the application's RestartFrameLimiter restarts the battle timer
  return result;
}
