// Stand-in for the application object until it lands: only what input reads of it.
#pragma once
#include <cstdint>

struct GameApp {
  uint8_t battleInputMode = 0;  // battle maps per player instead of the menu map
};

extern GameApp* g_App;
