// Stand-in for the online screens: the login flow.
#pragma once

// Noted as "RunOnlineFlow <previousMode>"; goes on as after a login, to the main menu, and
// returns its result. The online session is left as it is.
int RunOnlineFlow(int previousMode);
