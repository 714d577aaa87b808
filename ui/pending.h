// Stand-ins for the title and menu screens.
#pragma once
#include <cstdint>

extern std::int32_t g_LastTypedChar;
