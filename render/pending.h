// Stand-ins of the renderer for the battle loop: the event scene's fog, the
// Valdo backdrops and the dynamic lights; each noted by name until it is built.
#pragma once

void UpdateEventViewFog();
void SetValdoBackdrops();
void UpdateDynamicLights();
// The battle's set-up and release: the guards' weapon models, the camera controllers, the view
// rectangles and the battle camera data.
void AddGuardWeaponModels();
void InitCameraControllers();
void SetUpViewRects();
void LoadBattleCameraData();
void FreeBattleCameraData();
// The duel pause's frozen frame: the battle model slots' last bone matrices and the stage
// objects' matrices copied from the other frame parity into the current one.
void CopyFrozenFrameMatrices();
