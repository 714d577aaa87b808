// Stand-ins of the renderer for the battle loop: the event scene's fog; each noted by name
// until it is built.
#pragma once

void UpdateEventViewFog();
// The battle's set-up: the camera controllers.
void InitCameraControllers();
