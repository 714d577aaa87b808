// Stand-ins until the renderer's battle-loop steps are built.
#include "render/pending.h"

#include "core/stand_in_calls.h"

void UpdateEventViewFog() { NoteStandInCall("UpdateEventViewFog"); }
void SetValdoBackdrops() { NoteStandInCall("SetValdoBackdrops"); }
void UpdateDynamicLights() { NoteStandInCall("UpdateDynamicLights"); }
void AddGuardWeaponModels() { NoteStandInCall("AddGuardWeaponModels"); }
void InitCameraControllers() { NoteStandInCall("InitCameraControllers"); }
void SetUpViewRects() { NoteStandInCall("SetUpViewRects"); }
void LoadBattleCameraData() { NoteStandInCall("LoadBattleCameraData"); }
void FreeBattleCameraData() { NoteStandInCall("FreeBattleCameraData"); }
void CopyFrozenFrameMatrices() { NoteStandInCall("CopyFrozenFrameMatrices"); }
