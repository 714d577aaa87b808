// The runner's calls of the rooms below it, as two tables of typed entries: the battle's (set-up,
// ticks, frame, pause, end and release) and the mode runners' (screens, sessions, battles). The
// runner calls through the tables; each entry holds the real function, tests put their own in
// its place and ResetRunnerCalls puts the real ones back.
//
// Each list entry is X(field, Function, Type): the table's field `field` of type Type* whose
// real value is `Function`.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "audio/full_screen_movie.h"
#include "battle/units/abstract_combat.h"
#include "core/math3d.h"
#include "platform/d3d9/d3d9.h"

// Just pointers to these three types appear in the lists below, so their names are enough here:
// OfficerChoice as enterOfficerSelect's last argument, ProjectileRecord as fireProjectileOfKind's
// result and UnitDrawRecord as attachUnitDrawRecordByRow's. A file that looks inside one of them
// needs the header with its definition as well.
struct OfficerChoice;
struct ProjectileRecord;
struct UnitDrawRecord;

// The backslashes make the list one logical line; an entry added at the end needs one on the line
// before it. Notes inside must be block comments, since a line comment would swallow the entries
// joined after it. The commas in int(int, int, int) do not split the macro's arguments because
// parentheses shield them; a type with a comma in angle brackets would be split and needs an alias
// first. The order sets the order of the fields and says nothing about the order of the calls.
#define VL3_BATTLE_RUNNER_CALLS(X)                                                      \
  /* the loop's start, its frames and its quit steps */                                 \
  X(startScreenFade, StartScreenFade, int(int, int, int))                               \
  X(drawScreenFade, DrawScreenFade, void())                                             \
  X(requestBgmTrack, RequestBgmTrack, int(int, int))                                    \
  X(applyBgmVolume, ApplyBgmVolume, void(int))                                          \
  X(resetBattleEndSequence, ResetBattleEndSequence, void())                             \
  X(updateSoundFrame, UpdateSoundFrame, void(int))                                      \
  X(startScenarioAtLoopStart, StartScenarioAtLoopStart, void())                         \
  X(updateBattleTickTimer, UpdateBattleTickTimer, int())                                \
  X(restartBattleTickTimer, RestartBattleTickTimer, void())                             \
  X(flipAppFrame, FlipAppFrame, std::uint32_t())                                        \
  X(pumpAppMessages, PumpAppMessages, void())                                           \
  X(appClearScreenAndFlip, AppClearScreenAndFlip, void())                               \
  X(stopAllSound, StopAllSound, void())                                                 \
  X(stopAllSoundEffects, StopAllSoundEffects, void())                                   \
  X(applySaveOptions, ApplySaveOptions, void())                                         \
  X(updateAreaAmbientSound, UpdateAreaAmbientSound, void(int))                          \
  X(updateInput, UpdateInput, void())                                                   \
  X(syncInputStates, SyncInputStates, void())                                           \
  X(tickFlashLight, TickFlashLight, void())                                             \
  X(updateCameraShake, UpdateCameraShake, void())                                       \
  X(drawProjectiles, DrawProjectiles, void(int, int))                                   \
  X(endProjectileDrawPass, EndProjectileDrawPass, void())                               \
  X(renderBattleFrame, RenderBattleFrame, void(int))                                    \
  X(runBattlePause, RunBattlePause, int())                                              \
  /* the tick kinds' updates */                                                         \
  X(clearStageExtraDraw, ClearStageExtraDraw, void())                                   \
  X(updateAttackHits, UpdateAttackHits, void())                                         \
  X(updateArmyAI, UpdateArmyAI, void())                                                 \
  X(updatePlayerControls, UpdatePlayerControls, void())                                 \
  X(updateVehicles, UpdateVehicles, void())                                             \
  X(updateFieldItems, UpdateFieldItems, void())                                         \
  X(updateProjectiles, UpdateProjectiles, void())                                       \
  X(runBattleEndSequence, RunBattleEndSequence, void())                                 \
  X(updateUnitAnimationAndListener, UpdateUnitAnimationAndListener, void())             \
  X(updateUnitModelPoses, UpdateUnitModelPoses, void())                                 \
  X(updateWeaponTrails, UpdateWeaponTrails, void())                                     \
  X(updateActionVisuals, UpdateActionVisuals, void())                                   \
  X(updateEffectObjects, UpdateEffectObjects, void())                                   \
  X(restoreSeeThroughWalls, RestoreSeeThroughWalls, void())                             \
  X(updateViewOverlays, UpdateViewOverlays, void())                                     \
  X(updateScenarioEvents, UpdateScenarioEvents, void())                                 \
  X(updateEncounters, UpdateEncounters, void())                                         \
  X(updateBattleMessages, UpdateBattleMessages, void())                                 \
  X(updateArmyGroupCommand, UpdateArmyGroupCommand, void())                             \
  X(updateBattleClock, UpdateBattleClock, void())                                       \
  X(updateStageMusic, UpdateStageMusic, void())                                         \
  X(updateStageSwayMotion, UpdateStageSwayMotion, void())                               \
  X(updateStageObjectAnimations, UpdateStageObjectAnimations, void())                   \
  X(updateStageObjects, UpdateStageObjects, void())                                     \
  X(updateStageAmbience, UpdateStageAmbience, void())                                   \
  X(runDeferredCallbacks, RunDeferredCallbacks, void())                                 \
  X(updateStageSurfacesAndLights, UpdateStageSurfacesAndLights, void())                 \
  X(prepareBattleModelSlotMatrices, PrepareBattleModelSlotMatrices, void())             \
  X(updateCameraShot, UpdateCameraShot, void())                                         \
  X(updateRadar, UpdateRadar, void())                                                   \
  X(updateBattleHud, UpdateBattleHud, void())                                           \
  X(updateDemoLabel, UpdateDemoLabel, void())                                           \
  X(stepScreenFade, StepScreenFade, void())                                             \
  X(updateStageEvent, UpdateStageEvent, void())                                         \
  X(updateEventViewFog, UpdateEventViewFog, void())                                     \
  X(updateEventCaptions, UpdateEventCaptions, void())                                   \
  X(applyPlayerAreaEnvironments, ApplyPlayerAreaEnvironments, void())                   \
  X(updateDuelTick, UpdateDuelTick, void())                                             \
  X(updateDuelTickHud, UpdateDuelTickHud, void())                                       \
  X(updateSpecialTickCameras, UpdateSpecialTickCameras, void())                         \
  X(darkenViewsForSpecialTick, DarkenViewsForSpecialTick, void())                       \
  /* the Valdo freezes */                                                               \
  X(setPlayerForceFeedback, SetPlayerForceFeedback, void(int, int, int, int, int))      \
  X(setCharacterMotion, SetCharacterMotion, void(float, int, int))                      \
  X(spawnGroundBlast, SpawnGroundBlast, void(const Vec4&))                              \
  X(fireProjectileOfKind, FireProjectileOfKind,                                         \
    ProjectileRecord*(const Vec4&, const float*, int, int, int))                        \
  /* the stage's set-up */                                                              \
  X(startLoadingScreenThread, StartLoadingScreenThread, void())                         \
  X(queueStageSectionFile, QueueStageSectionFile, void(int))                            \
  X(clearUnitDrawRecordTables, ClearUnitDrawRecordTables, void())                       \
  X(loadPlayerModelTypes, LoadPlayerModelTypes, void())                                 \
  X(loadRosterOfficerModels, LoadRosterOfficerModels, void())                           \
  X(loadPlayerEditOfficerModels, LoadPlayerEditOfficerModels, void())                   \
  X(loadVehicleModels, LoadVehicleModels, void())                                       \
  X(buildStageWeaponSet, BuildStageWeaponSet, void())                                   \
  X(buildQueuedReadList, BuildQueuedReadList, void())                                   \
  X(runQueuedReads, RunQueuedReads, HRESULT())                                          \
  X(waitQueuedReads, WaitQueuedReads, HRESULT())                                        \
  X(createRenderTargets, CreateRenderTargets, int(std::uint32_t, std::uint32_t))        \
  X(loadStage, LoadStage, bool(int))                                                    \
  X(prepareStageTextures, PrepareStageTextures, void())                                 \
  X(stopLoadingScreenThread, StopLoadingScreenThread, void())                           \
  X(initBattleSoundState, InitBattleSoundState, void())                                 \
  X(refreshAllPlayerGuards, RefreshAllPlayerGuards, void())                             \
  X(addPlayerGuardModelsToRoster, AddPlayerGuardModelsToRoster, void())                 \
  X(initBattleUnitModels, InitBattleUnitModels, void())                                 \
  X(setUpUnitsAtStage, SetUpUnitsAtStage, void())                                       \
  X(initVehicles, InitVehicles, void())                                                 \
  X(initCameras, InitCameras, void())                                                   \
  X(resetCameraStateStacks, ResetCameraStateStacks, void())                             \
  X(initCameraControllers, InitCameraControllers, void())                               \
  X(resetViewFog, ResetViewFog, void())                                                 \
  X(applyStageLighting, ApplyStageLighting, void())                                     \
  X(initBattleEffects, InitBattleEffects, void())                                       \
  X(createParticleStripVertexBuffer, CreateParticleStripVertexBuffer, void())           \
  X(loadStageEffectTextures, LoadStageEffectTextures, void(int))                        \
  X(initViewOverlays, InitViewOverlays, void())                                         \
  X(initStageLensFlare, InitStageLensFlare, void())                                     \
  X(resetScreenCopyState, ResetScreenCopyState, void())                                 \
  X(setUpViewRects, SetUpViewRects, void())                                             \
  X(cacheStageEffectEmitters, CacheStageEffectEmitters, void())                         \
  X(initAreaMapLayers, InitAreaMapLayers, int(int))                                     \
  X(spawnAreaEnvironmentWatchers, SpawnAreaEnvironmentWatchers, void())                 \
  X(loadCameraAnimations, LoadCameraAnimations, void())                                 \
  X(initStageGimmicks, InitStageGimmicks, void())                                       \
  X(initPlayerControl, InitPlayerControl, void(int, bool, bool))                        \
  X(markGroundDamageSides, MarkGroundDamageSides, void())                               \
  X(initFieldItems, InitFieldItems, void())                                             \
  X(initRadarViews, InitRadarViews, void())                                             \
  X(resetProjectilesForBattle, ResetProjectilesForBattle, void())                       \
  X(powerUpEnemyCommanders, PowerUpEnemyCommanders, void())                             \
  X(loadSoundSet, LoadSoundSet, void(int))                                              \
  X(createEffectPoolVertexBuffers, CreateEffectPoolVertexBuffers, void())               \
  X(initBattleHud, InitBattleHud, void())                                               \
  X(initVersusPauseScreen, InitVersusPauseScreen, void())                               \
  X(resetStageMusic, ResetStageMusic, void())                                           \
  X(resetCameraShot, ResetCameraShot, void())                                           \
  X(loadEventScript, LoadEventScript, void())                                           \
  X(startScenarioGimmicks, StartScenarioGimmicks, void())                               \
  X(clearQueuedReadList, ClearQueuedReadList, void())                                   \
  /* the stage's release */                                                             \
  X(releaseEffectPoolVertexBuffers, ReleaseEffectPoolVertexBuffers, void())             \
  X(freeStageEffectTextures, FreeStageEffectTextures, void())                           \
  X(releaseEffectSubTextures, ReleaseEffectSubTextures, void())                         \
  X(freeEffectAtlasTextures, FreeEffectAtlasTextures, void())                           \
  X(releaseStageTextures, ReleaseStageTextures, void())                                 \
  X(freeTextureIds, FreeTextureIds, void(std::uint32_t, std::uint32_t))                 \
  X(releaseStageModelBuffers, ReleaseStageModelBuffers, void())                         \
  X(releaseWeaponPictureTextures, ReleaseWeaponPictureTextures, void())                 \
  X(releaseFieldGridAtEnd, ReleaseFieldGridAtEnd, void())                               \
  X(releaseUnitRadar, ReleaseUnitRadar, void())                                         \
  X(releaseBattleModelPool, ReleaseBattleModelPool, void())                             \
  X(releaseStageModels, ReleaseStageModels, void())                                     \
  X(freeVehicleModels, FreeVehicleModels, void())                                       \
  X(freeStageData, FreeStageData, void())                                               \
  X(freeCollisionGrid, FreeCollisionGrid, void())                                       \
  X(freeEffectPools, FreeEffectPools, void())                                           \
  X(clearStageObjectAnimations, ClearStageObjectAnimations, void())                     \
  X(freeCameraAnimations, FreeCameraAnimations, void())                                 \
  X(releaseFlareOcclusionQueries, ReleaseFlareOcclusionQueries, void())                 \
  X(releaseParticleStripVertexBuffer, ReleaseParticleStripVertexBuffer, void())         \
  X(releaseEffectVertexBuffers, ReleaseEffectVertexBuffers, void())                     \
  X(releaseRenderTargets, ReleaseRenderTargets, void())                                 \
  X(releaseBattleHud, ReleaseBattleHud, void())                                         \
  X(freeVersusPauseScreen, FreeVersusPauseScreen, void())                               \
  X(releaseBattleEndBanner, ReleaseBattleEndBanner, void())                             \
  X(releaseEventScript, ReleaseEventScript, void())                                     \
  /* the pause */                                                                       \
  X(stopBattleDin, StopBattleDin, void())                                               \
  X(startBattleDin, StartBattleDin, void())                                             \
  X(stopPlayerAreaAmbient, StopPlayerAreaAmbient, void(int))                            \
  X(requestBgmVolume, RequestBgmVolume, int(int))                                       \
  X(restartValdoChargeSounds, RestartValdoChargeSounds, void())                         \
  X(copySlotMatricesToOtherParity, CopySlotMatricesToOtherParity, void())               \
  X(copyStageObjectMatricesToOtherParity, CopyStageObjectMatricesToOtherParity, void()) \
  X(stepPauseBlink, StepPauseBlink, void())                                             \
  X(saveBattleViewState, SaveBattleViewState, void(int))                                \
  X(runVersusPauseScreen, RunVersusPauseScreen, int(int))                               \
  X(runPreBattleScreen, RunPreBattleScreen, int(int))                                   \
  X(restorePlayerViews, RestorePlayerViews, void())                                     \
  /* the end sequence and the result poses */                                           \
  X(startBgmCrossfade, StartBgmCrossfade, void(int, int))                               \
  X(placeResultPoses, PlaceResultPoses, void())                                         \
  X(buildBattleEndSuspendImage, BuildBattleEndSuspendImage, void())                     \
  X(setupBattleEndBanner, SetupBattleEndBanner, void())                                 \
  X(stepBattleEndBanner, StepBattleEndBanner, bool(bool))                               \
  X(releaseAllUnitDrawRecords, ReleaseAllUnitDrawRecords, void())                       \
  X(resetProjectilesForScene, ResetProjectilesForScene, void())                         \
  X(releaseUnitDrawRecordsOfUnit, ReleaseUnitDrawRecordsOfUnit, void(int))              \
  X(placeCameraAnchor, PlaceCameraAnchor, void(int, Vec4*, float))                      \
  X(attachUnitDrawRecordByRow, AttachUnitDrawRecordByRow, UnitDrawRecord*(int, int))    \
  /* the frame's drawing */                                                             \
  X(renderBattleView, RenderBattleView, void(int, int))                                 \
  X(renderCameraShotInset, RenderCameraShotInset, void())                               \
  X(copyBattleFrameToScreenCopy, CopyBattleFrameToScreenCopy, void())                   \
  X(renderBattle2D, RenderBattle2D, void())                                             \
  X(renderShadowMapForView, RenderShadowMapForView, void(int))                          \
  X(beginRenderTargetPass, BeginRenderTargetPass, void(int))                            \
  X(endRenderTargetPass, EndRenderTargetPass, void())                                   \
  X(applyCameraViewport, ApplyCameraViewport, void(int))                                \
  X(applyViewFog, ApplyViewFog, void(int))                                              \
  X(setEffectBillboardMatrix, SetEffectBillboardMatrix, void(int))                      \
  X(drawUnitShadowCasters, DrawUnitShadowCasters, void(int))                            \
  X(drawStageShadowPass, DrawStageShadowPass, void(int, int, int))                      \
  X(drawViewOverlays, DrawViewOverlays, void(int))                                      \
  X(drawStageMainPass, DrawStageMainPass, void(int))                                    \
  X(drawStageBaseForView, DrawStageBaseForView, void(int))                              \
  X(drawUnitModelsForView, DrawUnitModelsForView, void(int))                            \
  X(drawStageDetailForView, DrawStageDetailForView, void(int))                          \
  X(drawStageBlendedPass, DrawStageBlendedPass, void(int))                              \
  X(drawWeaponTrailsForView, DrawWeaponTrailsForView, void(int))                        \
  X(drawViewLensFlare, DrawViewLensFlare, void(int))                                    \
  X(emitVisiblePropEffects, EmitVisiblePropEffects, void(int))                          \
  X(drawEffectObjects, DrawEffectObjects, void(int, std::uint32_t))                     \
  X(drawWorldHud, DrawWorldHud, void(int))                                              \
  X(drawStageGimmickObjects, DrawStageGimmickObjects, void(int))                        \
  X(drawStageTwoSidedForView, DrawStageTwoSidedForView, void(int))                      \
  X(drawViewBackdropQuad, DrawViewBackdropQuad, void(int))                              \
  X(drawScreenCopyPass, DrawScreenCopyPass, void(int, std::uint32_t, int))              \
  X(updateCameraShotClip, UpdateCameraShotClip, void())                                 \
  X(clearInsetView, ClearInsetView, void())                                             \
  X(drawEventOverlays, DrawEventOverlays, void())                                       \
  X(drawBattleMessageWindow, DrawBattleMessageWindow, void())                           \
  X(drawDuelHud, DrawDuelHud, void())                                                   \
  X(drawPauseLabel, DrawPauseLabel, void())                                             \
  X(drawScreenRect, DrawScreenRect, void(int, int, int, int, int, int, int, int, int))  \
  X(drawRadar, DrawRadar, void())                                                       \
  X(drawBattleHud, DrawBattleHud, void())                                               \
  X(drawDemoLabel, DrawDemoLabel, void())                                               \
  X(drawBattleEndBanner, DrawBattleEndBanner, void())

// stopAllSoundEffects and runPreBattleScreen stand in this list and in the battle's, which works
// because each list fills a struct of its own. They are separate pointers: a test that replaces
// runPreBattleScreen here leaves the battle table's entry calling what it called before, so a test
// that covers both paths must replace both. Within one list a field name may stand once, as a
// second entry would declare the same member twice.
#define VL3_MODE_RUNNER_CALLS(X)                                                       \
  X(stopModeMusic, StopModeMusic, void())                                              \
  X(stopMenuMusic, StopMenuMusic, void())                                              \
  X(revertSaveData, RevertSaveData, void())                                            \
  X(stopAllSoundEffects, StopAllSoundEffects, void())                                  \
  X(playMovie, PlayMovie, int(int, int, MovieFrameCallback))                           \
  X(beginCampaignRecord, BeginCampaignRecord, void(int))                               \
  X(restoreCampaignFromSuspend, RestoreCampaignFromSuspend, void(const std::uint8_t*)) \
  X(restoreVehicleMarkers, RestoreVehicleMarkers, void(const std::uint8_t*))           \
  X(restorePlayerControlState, RestorePlayerControlState, void(const std::uint8_t*))   \
  X(runKingdomSelect, RunKingdomSelect, int(int*))                                     \
  X(runFreeStageSelect, RunFreeStageSelect, int(std::int32_t*))                        \
  X(runVersusSelect, RunVersusSelect, int(std::int32_t*))                              \
  X(runChallengeCourseSelect, RunChallengeCourseSelect, int(std::int32_t*))            \
  X(runFileSelectScreen, RunFileSelectScreen, int(int))                                \
  X(configureJoinPrompt, ConfigureJoinPrompt, void(int, int, int))                     \
  X(enterOfficerSelect, EnterOfficerSelect, int(int, int, int, int, OfficerChoice*))   \
  X(runCampaignChapters, RunCampaignChapters, bool(int))                               \
  X(runChapterTitleCard, RunChapterTitleCard, int(int, int))                           \
  X(runCampaignStageSelect, RunCampaignStageSelect, int(std::int32_t*))                \
  X(loadStageScreenTextures, LoadStageScreenTextures, void(int))                       \
  X(releaseStageScreenTextures, ReleaseStageScreenTextures, void())                    \
  X(loadBattlefieldMap, LoadBattlefieldMap, void(int))                                 \
  X(freeBattlefieldMap, FreeBattlefieldMap, void())                                    \
  X(loadVersusNamePlates, LoadVersusNamePlates, void(int, int))                        \
  X(releaseVersusNamePlates, ReleaseVersusNamePlates, void())                          \
  X(beginBattleSession, BeginBattleSession, void(int))                                 \
  X(endBattleSession, EndBattleSession, void())                                        \
  X(runPreBattleScreen, RunPreBattleScreen, int(int))                                  \
  X(releaseWeaponPictures, ReleaseWeaponPictures, void())                              \
  X(releaseStageLeftovers, ReleaseStageLeftovers, void())                              \
  X(runVersusTitle, RunVersusTitle, int())                                             \
  X(runBattle, RunBattle, int())                                                       \
  X(runReplayMap, RunReplayMap, int(int))                                              \
  X(runStageResultScreen, RunStageResultScreen, int(int))                              \
  X(runChallengeResult, RunChallengeResult, int())                                     \
  X(runGameOver, RunGameOver, int())                                                   \
  X(playEndingWithOverlay, PlayEndingWithOverlay, void())                              \
  X(runCampaignRecordScreen, RunCampaignRecordScreen, int())                           \
  X(playStoryEndScene, PlayStoryEndScene, int(int, int))

// Turns one entry into a data member and ignores the real function's name, so a file that includes
// this header needs no declarations of those functions. The type goes through std::add_pointer_t
// because a star cannot simply follow a function type: int(int, int, int)* does not parse. The
// startScreenFade entry thus becomes std::add_pointer_t<int(int, int, int)> startScreenFade, which
// is the same as int (*startScreenFade)(int, int, int). The macro is undefined after the two
// structs, so its name does not leak into the including files.
#define VL3_RUNNER_CALL_FIELD(field, function, type) std::add_pointer_t<type> field;
// A plain struct of function pointers, so one assignment copies a whole table. The pointers have
// no default: a local table declared without an initialiser holds garbage, and one made with empty
// braces holds nulls, which must not be called; start from a copy of the real table instead. A
// function pointer carries no state, so a replacement has to be a free function, a static member
// function or a lambda without captures, and whatever it records has to live in a global or a
// static.
struct BattleRunnerCalls {
  // Function pointers keep no default arguments, so a call through the table spells out each
  // argument even where the function's own declaration gives defaults. The result types differ
  // too: runQueuedReads and waitQueuedReads give an HRESULT, where 0 is success and a negative
  // value is failure, while loadStage gives a bool. A bare if on the result therefore does not
  // mean the same for both: an HRESULT of 0 skips the branch although the call succeeded, so test
  // it with SUCCEEDED or FAILED.
  VL3_BATTLE_RUNNER_CALLS(VL3_RUNNER_CALL_FIELD)
};
// Being a type of its own, this table cannot be mixed up with the battle's in an assignment, and
// replacing its entries leaves the calls made through the battle's table alone. runBattle is one
// of the entries: a function put there that just returns a chosen int takes the place of a whole
// battle, so the steps around a battle can be tried without its set-up, frames and release.
struct ModeRunnerCalls {
  // The types in the list must match the real functions exactly. A pointer accepts no function
  // whose parameters or result differ, so a changed signature stops the build where the function
  // is put into its field instead of going wrong at run time. Change the list entry together with
  // the function; the tests' replacements for that field have to follow. Where a function name is
  // overloaded, the field's type picks the overload.
  VL3_MODE_RUNNER_CALLS(VL3_RUNNER_CALL_FIELD)
};
#undef VL3_RUNNER_CALL_FIELD

// The tables the runner calls through, and the real functions.
extern BattleRunnerCalls g_BattleRunnerCalls;
// Both working tables can be written to and are shared by the whole program: an entry replaced in
// one test stays replaced in the next one until something puts the old one back. A replacement
// takes effect because the entry is read at the moment of the call; code that copies a pointer out
// of the table and keeps it goes on calling the function it copied.
extern ModeRunnerCalls g_ModeRunnerCalls;
// A const at namespace scope is visible just in its own file by default; the extern gives this one
// external linkage, so the program shares one object, provided the defining file sees this
// declaration. Its entries cannot be assigned to, so the real functions stay at hand while the
// working table holds others. A replacement that also wants the real behaviour must call on
// through this table: through g_BattleRunnerCalls it would reach itself again and recurse without
// end.
extern const BattleRunnerCalls kRealBattleRunnerCalls;
// Having the same fields as g_ModeRunnerCalls, it lets one entry be put back alone while the other
// replacements stay: g_ModeRunnerCalls.playMovie = kRealModeRunnerCalls.playMovie.
extern const ModeRunnerCalls kRealModeRunnerCalls;
// There is no argument to pick out a table or a field, so a call in the middle of a test also
// drops replacements the test still wants. It belongs in a test's clean-up step, such as a
// fixture's TearDown, rather than on the last line of the test's body, where a failed assertion
// that returns early would skip it and leave the replacements to the next test.
void ResetRunnerCalls();

// An entry's name as a template argument (the traces of the mode steps, the tests' records).
template <std::size_t N>
struct CallName {
  // The literal comes in as a reference to an array so that N is deduced, terminator included:
  // "runBattle" gives N = 10, nine letters and the zero. copy_n copies the zero too, so text can
  // be read as a C string. A const char* parameter would lose the length, and a pointer to a
  // string literal is not allowed as a template argument. The constructor is not explicit, so a
  // literal written where a template has a CallName parameter converts by itself, and it is
  // constexpr because that happens at compile time.
  constexpr CallName(const char (&name)[N]) { std::copy_n(name, N, text); }
  // This must stay public, and private or mutable members must not be added beside it: C++20
  // accepts a class as a template argument on that condition. The characters themselves are held,
  // not their address, so the same name written in two files gives the same template argument and
  // thus the same instantiation. Names of different length already differ in N.
  char text[N];
};

// "Name 1 2": a call with its whole-number arguments (flags, ids, counts, switches); pointers,
// vectors and fractions are left out.
template <class... A>
std::string DescribeCall(const char* name, const A&... arguments) {
  // The name is copied, so the result does not depend on the caller's buffer, and it must not be
  // null, because a std::string cannot be built from a null pointer. With no whole-number argument
  // the result is the bare name with no space after it, which matters when texts are compared
  // exactly.
  std::string text = name;
  // The comma fold below calls this once per argument from left to right, so the numbers stand in
  // the order of the call. maybe_unused covers a call without arguments, where the fold is empty
  // and nothing uses add. The decay is needed because a is a reference to const:
  // std::is_integral_v<const int&> is false, so without it even a plain int would be left out.
  [[maybe_unused]] auto add = [&text](const auto& a) {
    using T = std::decay_t<decltype(a)>;
    // A skipped argument leaves no mark, so a number's place in the text is not its place in the
    // call: setCharacterMotion with 0.5f, 3 and 1 gives "setCharacterMotion 3 1". The choice is
    // made at compile time, since the cast would not compile for a Vec4 even in a branch that is
    // not taken. A bool comes out as 0 or 1, an enum as its number and a char as its code. long
    // long holds both int and 32-bit unsigned values unchanged, so -1 stays -1 and 0xFFFFFFFF
    // gives 4294967295.
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
      text += ' ' + std::to_string(static_cast<long long>(a));
  };
  (add(arguments), ...);
  return text;
}
