// The main menu: a turning wheel of the game's modes over the title movie, with a panel that
// chooses between a new story and a story file, yes/no questions in the message window, and a
// panel that describes a stored suspended battle. It runs inside the title screen and borrows
// its pictures and movie; it returns the next mode of the dispatcher.
#pragma once
#include <cstdint>

// Items, and the modes they select (quit has none; continue resolves to 12 or 13).
inline constexpr int kMenuStory = 0, kMenuFree = 1, kMenuVersus = 2, kMenuChallenge = 3,
                     kMenuEditor = 4, kMenuEncyclopedia = 5, kMenuSettings = 6, kMenuQuit = 7,
                     kMenuContinue = 8;
inline constexpr int kMenuMaxItems = 9;
inline constexpr int kMenuIdleLimit = 1800;  // held-free frames the menu allows
inline constexpr int kMenuNewStoryMode = 4;
inline constexpr int kMenuStoryFileMode = 11;
inline constexpr int kMenuIntroFrames = 85;   // the wheel spinning in
inline constexpr int kMenuChosenFrames = 48;  // the highlight blinking after a choice

// Wheel slots on screen: x, y of the centre, scale and alpha in percent. Slot 6 holds the
// cursor's item.
struct MenuWheelSlot {
  std::int32_t x, y, scale, alpha;
};
inline constexpr int kMenuWheelSlots = 10;
inline constexpr int kMenuCursorSlot = 6;
inline constexpr MenuWheelSlot kMenuWheel[kMenuWheelSlots] = {
    {272, 0, 0, 0},     {356, 32, 30, 10},  {406, 60, 40, 20},    {450, 96, 50, 30},
    {480, 140, 60, 40}, {468, 196, 80, 50}, {386, 268, 100, 100}, {314, 340, 80, 50},
    {176, 396, 60, 30}, {48, 448, 0, 0}};
// An item's band of the item strip (menu picture 3): band = item number.
inline constexpr std::int32_t kMenuItemWidth = 384, kMenuItemHeight = 80;
// The parts picture (menu picture 2): the highlight (576 x 80) at the top, the two banners
// (512 x 64) under it, then the story panel's two choices side by side.
inline constexpr std::int32_t kMenuPartsWidth = 576, kMenuPartsHeight = 256;
inline constexpr std::int32_t kMenuChoiceTop = 208, kMenuChoiceWidth = 288, kMenuChoiceHeight = 48;

// Messages of the questions.
inline constexpr int kMsgResumeStory = 392, kMsgResumeFree = 393, kMsgStoryLosesSuspend = 394,
                     kMsgFreeLosesSuspend = 395, kMsgFreeModeLabel = 396, kMsgValdoModeLabel = 397;

// 4..10, 11, 12, 13, or 3 after the idle limit.
int RunMainMenu(int previousMode);

// --- the pieces of RunMainMenu, for the tests
// Work area, item list and cursor, the prebuilt blocks. The title must be set up.
void SetupMainMenu(int previousMode);
void ReleaseMainMenu();
// One frame of the animations (wheel, highlight, banners, panels), no input.
void StepMainMenu();
// Appends the movie and the menu to the current packet list.
void DrawMainMenu();

int GetMainMenuItemCount();
int GetMainMenuItem(int i);  // -1 outside the list
int GetMainMenuCursor();
int GetMainMenuContinueMode();  // 12, 13, or -1 without a stored suspend
// The stored suspend as the continue panel shows it: battle (58 none), the players' officers
// (46 none) and the time left in frames.
struct MenuContinueInfo {
  int battle;
  int officers[2];
  int timeLeft;
};
MenuContinueInfo GetMainMenuContinueInfo();
// The time as the continue panel writes it.
void FormatSuspendTime(int frames, char out[16]);

// Test hook, null in the game: told the message of each question the menu asks.
extern void (*g_MainMenuQuestionHook)(int message);
