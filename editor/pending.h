// Stand-ins for the edit mode's 3D preview; the screens' stand-ins are the specs of
// edit_screens.h, defined in pending.cpp.
#pragma once

// Takes the preview area and queues the preview models' files: true (noted "InitEditPreview").
bool InitEditPreview();
// Noted "InitEditModelPreview", "ResetPreviewTransforms" and "FreeEditPreview".
void InitEditModelPreview();
void ResetPreviewTransforms();
void FreeEditPreview();
