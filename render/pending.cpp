// Stand-ins until the renderer's battle-loop steps are built.
#include "render/pending.h"

#include "core/stand_in_calls.h"

void UpdateEventViewFog() { NoteStandInCall("UpdateEventViewFog"); }
void InitCameraControllers() { NoteStandInCall("InitCameraControllers"); }
