// The fixed display parts of the pre-battle screen: the tab menu on the left (tabs appear,
// leave, rise to the top and carry a mark per player), the stage header at the top (title,
// the sides' commanders, the remaining time) and the dark backdrop behind the map view. The
// screen decides the states and marks; this keeps the records, runs the 12-frame
// transitions and draws. The battle replay appends the backdrop as well.
#pragma once
#include <cstdint>

inline constexpr int kTabAppearing = 0, kTabIdle = 1, kTabLeaving = 2, kTabRising = 3,
                     kTabOpen = 4, kTabReturning = 5, kTabHidden = 6;
inline constexpr int kTabMarkActive = 1, kTabMarkReady = 3, kTabMarkWaiting = 4,
                     kTabMarkNone = 5;
inline constexpr int kTabTransitionFrames = 12;
inline constexpr int kHeaderFadingIn = 0, kHeaderShown = 1, kHeaderFadingOut = 2,
                     kHeaderHidden = 6;

struct PreBattleTab {
  std::int32_t state;
  std::int32_t timer;
  std::int32_t marks[2];
};

// --- tabs (the count and kinds come from the screen's control record)
void InitPreBattleTabs();
int GetPreBattleTabState(int tab);
void SetPreBattleTabState(int tab, int state);  // the timer starts again
void SetPreBattleTabMark(int player, int tab, int mark);
const PreBattleTab* GetPreBattleTab(int tab);  // null outside the list
void StepPreBattleTabs();
void DrawPreBattleTabs();
// Where a tab lies now (design coordinates): the label's x and the row's y.
int GetPreBattleTabX(int tab);
int GetPreBattleTabY(int tab);

// --- stage header
void InitStageHeader();
void SetStageHeaderShown(int show);
void StepStageHeader();
void DrawStageHeader();
int GetStageHeaderState();
int GetStageHeaderAlpha();
// The remaining time as the header prints it.
void FormatStageHeaderTime(int limit, int elapsed, char* out, int size);

// --- backdrop
void InitPreBattleBackdrop();
void AppendPreBattleBackdrop();

// The display blocks (game heap) go; the records stay. The next Init builds them again.
void FreePreBattleDisplay();
