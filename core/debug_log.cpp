/*
 * Formats a log line in two passes, measuring first and then writing, and passes it to the
 * platform's debug output if that is wanted.
 */
#include "core/debug_log.h"

#include <cstdio>
#include <string>

#include "platform/base/debug_output.h"

void DebugLogV(const char* format, va_list args) {
  if (!platform::DebugOutputWanted()) return;
  va_list again;
  // The measuring pass uses up args, so the second pass needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  if (n > 0) {
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(n));
    platform::WriteDebugOutput(text);
  }
  va_end(again);
}

void DebugLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  DebugLogV(format, args);
  va_end(args);
}
