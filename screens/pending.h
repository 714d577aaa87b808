// Stand-ins for the mode screens.
#pragma once
void ReleaseModeScreenModel();
void FreeBattlefieldMap();
