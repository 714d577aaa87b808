// Stand-ins of the renderer for the battle loop: the action visuals, the event scene's fog, the
// Valdo backdrops and the dynamic lights; each noted by name until it is built.
#pragma once

void UpdateActionVisuals();
void UpdateEventViewFog();
void SetValdoBackdrops();
void UpdateDynamicLights();
