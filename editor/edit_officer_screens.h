// The screens that create an edit officer (2 slot list, 3 name, 4 gender, 5 looks, 6 fighting
// type, 7 save, 8 review), their work areas, the fighting-type table, and what the officer's
// save reads of them. Officer preview entry g is the model of gender g.
#pragma once
#include <cstdint>

#include "editor/edit_widgets.h"
#include "ui/menu_sprites.h"

inline constexpr int kTypeChoices = 17;
inline constexpr int kNoTypeChoice = 17;  // an officer outside the fighting-type table
inline constexpr std::uint32_t kTypeMask[2] = {0xFFFF, 0x17FDF};  // male, female

// The slot cards, each its pictures' own size, at x 0 (the cursor's slid out by 40 over 4
// frames), y 38 + 70 k.
inline constexpr std::int32_t kSlotCardTop = 38, kSlotCardPitch = 70, kSlotCardSlide = 40;

// Screen 2.
struct alignas(16) SlotListWork {
  std::uint8_t cursorAndMask;  // bits 0..1 the cursor slot, bits 2..5 the editable slots
  std::uint8_t slide[4];       // 0..4
  std::int32_t alpha;
  std::int32_t shownGender;  // the model standing for the cursor slot's officer; -1 none
  EditStatBars bars;
  EditLevelBadge badge;
  MenuSpriteBlock<4> backs[2];
  MenuSpriteBlock<4> fronts[2];
  MenuSpriteBlock<4> numbers[2];
  MenuSpriteBlock<2> panel[2];  // the type name and the empty-slot plate
  EditFrameBlock box[2];
  MenuSpriteBlock<40> texts[2];  // name, merit, ranks to climb, title
};

// The name as a step row's value: outlined in four directions, then itself.
inline constexpr int kNameValueGlyphs = 5 * 8;

// Screen 3.
struct alignas(16) OfficerNameWork {
  std::int32_t cursor;  // always 0
  char name[9];
  char backup[9];
  std::int32_t alpha;
  std::int32_t sidePicture;
  EditScreenTitle title;
  MenuSpriteBlock<kNameValueGlyphs> nameValue[2];
};

// Screen 4.
struct alignas(16) GenderWork {
  std::int32_t row;  // 0 gender, 1 decide
  std::int32_t gender, backup;
  std::int32_t alpha;
  std::int32_t turn;  // 18 .. 0
  float angle, angleStart, angleEnd;
  EditScreenTitle title;
  MenuSpriteBlock<1> icon[2];
};

// Screen 5.
struct alignas(16) LooksWork {
  std::int32_t row;  // 0 colour, 1..4 parts, 5 decide
  std::uint8_t colour;
  std::uint8_t parts[4];
  std::uint8_t backup[5];
  std::int32_t alpha;
  EditScreenTitle title;
  MenuSpriteBlock<5> values[2];
};

// Screen 6.
struct alignas(16) FightingTypeWork {
  std::int32_t row;  // 0 type, 1 decide
  std::int32_t backup, type;
  std::int32_t alpha;
  std::int32_t demo;  // 0..299
  std::int32_t cameFrom;
  EditScreenTitle title;
  MenuSpriteBlock<1> name[2];
};

// Screens 7 and 8.
struct alignas(16) OfficerSaveWork {
  std::int32_t asked;
  std::int32_t done;  // 7: answered yes; 8: aborted (the side picture fades)
  std::int32_t bonusMask;
  std::int32_t zeroByte;
  std::int32_t extraValue;
  std::int32_t alpha;
  std::int32_t cursor;  // the review's, 0..4
  EditScreenTitle title;
  EditStatBars bars;
  EditLevelBadge badge;
  MenuSpriteBlock<kNameValueGlyphs> nameValue[2];
};

// What the officer's save reads.
int GetEditSlot();
const char* GetEnteredOfficerName();
int GetEditGender();
int GetEditColour();
int GetEditPart(int part);
int GetEditTypeOfficer();
int GetEditTypeClass();
int GetEditBonusMask();
int GetEditZeroByte();
int GetEditExtraValue();

// The fighting types: choice 0..16 -> officer and stat class (0 outside); officer -> choice
// (kNoTypeChoice outside the table).
int TypeChoiceToOfficer(int choice);
int TypeChoiceClass(int choice);
int OfficerToTypeChoice(int officer);
// The choice's officer is an edit style (42 or more) or unlocked, and the gender's mask has it.
bool IsTypeAllowed(int choice, int gender);
// The width of the name strip of part 0..3 with code 0..2 for gender 0..1 (0 outside).
int PartNameWidth(int part, int code, int gender);
// The width of the fighting-type name of a choice.
int TypeNameWidth(int choice);
// The four slot cards (back layer, front layer, number) at `alpha`; `active` while the screen
// is the active one (the slides run), else the fly-in of the fades.
void DrawSlotCards(SlotListWork* w, int alpha, bool active);
