// Stand-ins for the mode screens.
#pragma once
bool HasModeScreenTexture();
void CreateModeScreenTexture();
void ReleaseModeScreenTexture();
void ReleaseModeScreenModel();
void FreeBattlefieldMap();
