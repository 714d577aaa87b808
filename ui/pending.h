// Stand-ins for the title and menu screens.
#pragma once
#include <cstdint>

extern std::int32_t g_LastTypedChar;

// The file select's list after a new story file was saved.
void RefreshFileSelectAfterSave();
int RunEditModeEntry();
int RunEncyclopediaEntry();
int RunSettingsMenuEntry();
