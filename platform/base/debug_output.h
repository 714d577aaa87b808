// The debug channel: what the program logs for its developers (the texts of OutputDebugStringA
// and the game's log lines). No player sees it: it is silent unless VL3_DEBUG_LOG=1 is in the
// environment, and then goes to standard error, the game's Shift-JIS converted to UTF-8.
#pragma once
#include <string_view>

namespace platform {

// True when VL3_DEBUG_LOG=1 or a receiver is set: texts are then worth making.
bool DebugOutputWanted();
// A text onto the channel: the game's Shift-JIS, or UTF-8 (the platform's own texts, paths).
void WriteDebugOutput(std::string_view text, bool shiftJis = true);

// Tests: a receiver of every text written, as it was given, whether the channel is on or not;
// null removes it.
using DebugOutputReceiver = void (*)(void* context, std::string_view text);
void SetDebugOutputReceiver(DebugOutputReceiver receiver, void* context);

}  // namespace platform
