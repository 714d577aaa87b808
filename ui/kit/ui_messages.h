// The fixed texts of the menus, dialogs, settings pages, online screens and the help bar:
// zero-terminated Shift-JIS strings by number, with line breaks and the text drawer's escapes
// (ESC "C" digit, ESC "R", the help bar's ESC "M" letter). A null entry has no text and must
// not be drawn; many entries are empty.
#pragma once

inline constexpr int kUiMessageCount = 557;
inline constexpr int kHelpLineCount = 96;
inline constexpr int kSaveMessageCount = 37;

// 0..255 key names by DirectInput key code, then the settings, stage goal, editor, viewer,
// network, update and online error texts. 499 and 500: the FAQ page address, plain and in
// full-width characters for display.
extern const char* const g_UiMessages[kUiMessageCount];
// 0..81 help-bar lines of icon escapes and labels; 82..95 save and disk status texts.
extern const char* const g_HelpLines[kHelpLineCount];
// The save and load texts, filter and anti-aliasing names, player-2 prompts and input kinds;
// one null entry after the last.
extern const char* const g_SaveMessages[kSaveMessageCount + 1];
