// Stand-ins for the title and menu screens and the save task.
#pragma once
#include <cstdint>

extern std::int32_t g_LastTypedChar;

void InitSaveDataTask();
void LockSaveFile(int lock);
int RunTitleScreen(int previousMode, int runnerResult);
int RunEditModeEntry();
int RunEncyclopediaEntry();
int RunSettingsMenuEntry();
