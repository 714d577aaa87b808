// The edit mode's top menu (screen 1), the leave screen (0) and the six screens that rebuild a
// bodyguard team (9 team list, 10 soldier type, 11 team name, 12 member names, 13 save,
// 14 review), with their work areas and what the team's save reads of them.
#pragma once
#include <cstdint>

#include "editor/edit_widgets.h"
#include "ui/menu_sprites.h"

// Screen 1.
struct alignas(16) TopMenuWork {
  std::int32_t choice;  // 0 officer, 1 bodyguard team
  std::int32_t swap;    // 8 .. 0 while the cards change places
  std::int32_t delay;   // frames left before the decided screen comes
  std::int32_t decided;
  // Per parity: the back card, the front card, two captions, and the box over the chosen one
  // with its flash.
  MenuSpriteBlock<1> cards[2][2];
  MenuSpriteBlock<2> captions[2];
  EditFrameBlock box[2];
  MenuSpriteBlock<1> flash[2];
};

// Screen 9.
struct alignas(16) TeamListWork {
  std::uint8_t slide[4];  // 0..4
  std::int32_t editable;  // bit t: team t is not used by the stored suspended game
  std::int32_t cursor;    // 0..3; 4 while none is selected
  std::int32_t alpha;
  std::int32_t cursorType;
  // Per parity: the cards' back layers (image 18) and front layers (image 17).
  MenuSpriteBlock<4> backs[2];
  MenuSpriteBlock<4> fronts[2];
  MenuSpriteBlock<4> numbers[2];  // cell k of image 11 on card k
  EditStatBars bars;  // the cursor team's stats 1..4
  // The info panel's texts: team name, eight members, size, experience and two titles.
  MenuSpriteBlock<64> texts[2];
};
// The team cards: 128 x 136 at x 0 (the cursor's slid out by 50 over 4 frames), y 50 + 80 k;
// during fades they fly in from the left, each 30 pixels behind the one above.
inline constexpr std::int32_t kTeamCardTop = 50, kTeamCardPitch = 80, kTeamCardSlide = 50;

// Screen 10.
struct alignas(16) SoldierTypeWork {
  std::uint8_t cursor, backup;
  std::int32_t row;  // 0 type, 1 decide
  std::int32_t alpha;
  std::uint8_t flags;  // bit 7: entered from the team list; low bits: turn counter 18 .. 0
  std::int32_t count;
  std::uint8_t types[5];
  float angle, angleStart, angleEnd;
  std::int32_t steps;
  EditScreenTitle title;
  MenuSpriteBlock<1> typeName[2];  // row t of image 10, the step row's value
};

// Screen 11.
// The step rows' texts of a screen (team name and member names).
using TeamRowTexts = MenuSpriteBlock<40>;

struct alignas(16) TeamNameWork {
  std::int32_t cursor;
  char name[9];
  char backup[9];
  EditScreenTitle title;
  TeamRowTexts values[2];
};

// Screen 12.
struct alignas(16) MemberNamesWork {
  char names[8][9];
  char saved[9];
  std::int32_t load;  // the team's member names still have to be loaded
  std::int32_t mode;  // 0 list, 1 keyboard
  std::int32_t row;   // 0..7 members, 8 decide
  std::int32_t panelState;  // 0 fading in, 1 fading out, 2 hidden
  std::int32_t panelAlpha;  // 0..128
  EditScreenTitle title;
  TeamRowTexts values[2];
};

// Screens 13 and 14.
struct alignas(16) BodyguardSaveWork {
  std::int32_t asked;
  std::int32_t done;  // answered yes, or aborted
  std::int32_t alpha;
  std::int32_t cursor;  // the review's, 0..3
  EditScreenTitle title;
  TeamRowTexts values[2];
};

// Draws the team list's info panel texts for the cursor team at `alpha`.
void DrawTeamInfoTexts(TeamListWork* w, int alpha);

// What the team's save reads.
int GetTeamListCursor();
int GetChosenSoldierType();
const char* GetEnteredTeamName();
const char* GetEnteredMemberName(int i);

// 3 when another team than `team` already has exactly this name, else 0.
int CheckTeamName(const char* name, int team);
// The soldier types the type screen lists, in order: 0 and 1, 2 and 3 with kingdom 7 open,
// 4 with kingdom 6 open. The count.
int ListSoldierTypes(std::uint8_t out[5]);
// The top menu's cards: where card c (0 officer, 1 team) is centred and how big and grey it is
// at step 0..8.
struct TopMenuCard {
  float x, y, w, h;
  int grey;
};
TopMenuCard GetTopMenuCard(int card, int step);
// The flash over the chosen caption while the decide delay runs: a triangle of 16 frames,
// 0..100 (0 outside the delay).
int GetTopMenuFlash(int delay, int decided);
// The top menu's cards, captions and the box over the chosen caption, at the screen's alpha.
void DrawTopMenu(TopMenuWork* w, int alpha);
