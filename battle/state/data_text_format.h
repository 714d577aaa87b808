// Texts from data files used as formats (messages, HUD lines): only %s, %d with a width and
// the zero flag, and %% are understood; any other sequence is copied as it stands. A
// conversion with no argument left writes nothing. The output always ends with a NUL inside
// the buffer and never stops between the two bytes of a Shift-JIS character.
#pragma once
#include <cstddef>

struct DataTextArg {
  const char* text;  // null for a number
  long number;
};
inline DataTextArg TextArg(const char* text) { return {text ? text : "", 0}; }
inline DataTextArg NumberArg(long number) { return {nullptr, number}; }

// Returns the bytes written before the NUL; size 0 writes nothing.
std::size_t FormatDataText(char* out, std::size_t size, const char* format, const DataTextArg* args,
                           std::size_t count);
bool IsShiftJisLeadByte(unsigned char c);
