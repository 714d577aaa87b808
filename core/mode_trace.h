// The trace for whoever drives the program from outside (its tests, a user reporting where a
// run stopped): with VL3_TRACE_MODES=1 in the environment, the steps the game modes take and
// the changes of the screens that run on their own (the editor's screens, the replay's play
// state), one a line on standard error.
#pragma once

bool TracingModes();
// printf-style, one whole line; nothing unless tracing.
void TraceMode(const char* format, ...) __attribute__((format(printf, 1, 2)));
