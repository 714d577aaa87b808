// The game's log lines (file reads, overflow notices, refused data): onto the platform's debug
// channel, which no player sees (silent unless VL3_DEBUG_LOG=1). What a user must know goes to
// standard error instead.
#pragma once
#include <cstdarg>

// printf-style; the text is Shift-JIS like every text of the game.
void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugLogV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
