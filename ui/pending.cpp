// Stand-in for the UI message table until the UI toolkit lands: no texts yet.
extern const char* const g_UiMessages[557];
const char* const g_UiMessages[557] = {};
