/*
 * Gives g_App a default-built GameApp to point at from start-up.
 */
#include "core/game_app_pending.h"

namespace {
GameApp g_appStandIn;
}
GameApp* g_App = &g_appStandIn;
