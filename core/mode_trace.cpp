#include "core/mode_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

bool TracingModes() {
  static const bool trace = std::getenv("VL3_TRACE_MODES") != nullptr;
  return trace;
}

void TraceMode(const char* format, ...) {
  if (!TracingModes()) return;
  // Written in one piece: a driver reading the file while it grows sees no half line of ours.
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fputs(line, stderr);
}
