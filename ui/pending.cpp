// Stand-ins until the menus are built: every screen returns at once.
#include "ui/pending.h"


std::int32_t g_LastTypedChar;

