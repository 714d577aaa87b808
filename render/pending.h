// Stand-ins of the renderer for the battle loop: the event scene's fog and the dynamic
// lights; each noted by name until it is built.
#pragma once

void UpdateEventViewFog();
void UpdateDynamicLights();
// The battle's set-up: the camera controllers and the view rectangles.
void InitCameraControllers();
void SetUpViewRects();
