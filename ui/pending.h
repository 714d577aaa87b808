// Stand-ins for the title and menu screens.
#pragma once
#include <cstdint>

extern std::int32_t g_LastTypedChar;

// The file select's list after a new story file was saved.
void RefreshFileSelectAfterSave();
int RunTitleScreen(int previousMode, int runnerResult);
// Noted as "RunMainMenu <previousMode>"; returns what a test chose (StandInResult
// "RunMainMenu").
int RunMainMenu(int previousMode);
int RunEditModeEntry();
int RunEncyclopediaEntry();
int RunSettingsMenuEntry();
