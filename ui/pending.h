// Stand-ins for the UI toolkit, the title and menu screens and the save task.
#pragma once
#include <cstdint>

extern const char* const g_UiMessages[557];
extern std::int32_t g_LastTypedChar;

void InitSaveDataTask();
void LockSaveFile(int lock);
void LoadUiTextureSets();
void ReleaseUiTextureSets();
void InitFontGlyphs();
void InitMessageWindow();
void InitPopupWindow();
void InitHelpBar();
int RunTitleScreen(int previousMode, int runnerResult);
int RunEditModeEntry();
int RunEncyclopediaEntry();
int RunSettingsMenuEntry();
[[noreturn]] void RunOnlineErrorHalt();
// Caches the glyphs of the fixed officer names (0..351) and of the names kept in the save data
// (352..387), each set when its flag is non-zero.
void RefreshNameGlyphCache(int fixedNames, int editNames);
// Lays a text out into a display-packet block: glyph size, position, depth, box, colour.
void LayoutLabelText(void* block, int glyph, int x, int y, std::uint32_t depth, int width,
                     int height, int colour, const char* text);
