// Stand-ins for the UI toolkit, the title and menu screens, save data and options.
#pragma once
#include <cstdint>

extern const char* const g_UiMessages[557];
extern std::int32_t g_LastTypedChar;

void InitSaveDataTask();
void ResetSaveData();
void LockSaveFile(int lock);
void LoadUiTextureSets();
void ReleaseUiTextureSets();
void InitFontGlyphs();
void InitMessageWindow();
void InitPopupWindow();
void InitHelpBar();
void ResetSoundConfig();
void ApplySeVolume();
int RunTitleScreen(int previousMode, int runnerResult);
int RunEditModeEntry();
int RunEncyclopediaEntry();
int RunSettingsMenuEntry();
[[noreturn]] void RunOnlineErrorHalt();
void SetOptionsDisplayIndex(int slot);
void SetOptionsFlag144(int on);
void SetPlayerOptionByte(int player, int value);
// Lays a text out into a display-packet block: glyph size, position, depth, box, colour.
void LayoutLabelText(void* block, int glyph, int x, int y, std::uint32_t depth, int width,
                     int height, int colour, const char* text);
