// The encyclopedia's book (mode 9): the work area, the records of its data pack and the rules
// of its four sections (articles, officer biographies, weapons, items): cursors, page turns,
// lists and fades. The frames and drawing that run them are in encyclopedia.h.
//
// The data pack is outside input: the texts member is checked for its size, every text is cut
// at its field's end and a biography's list entry and faction are checked before any use.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kEncyclopediaWorkBytes = 452856;
inline constexpr int kArticleCategories = 14;
inline constexpr int kArticleSlots = 15;  // page slots per category
inline constexpr int kArticleCount = kArticleCategories * kArticleSlots;
inline constexpr int kOfficerBioCount = 265;
inline constexpr int kBookOfficers = 47;  // 0..41 playable, 42..46 edit officers
inline constexpr int kBookItems = 32;
inline constexpr std::uint32_t kTextsMember = 19;
inline constexpr std::size_t kArticlesAt = 6, kBiosAt = 45160;
inline constexpr std::size_t kArticleBytes = 215, kOfficerBioBytes = 318;
inline constexpr std::size_t kTextsMemberBytes = kBiosAt + kOfficerBioCount * kOfficerBioBytes;

struct ArticleRecord {
  char unread[3];
  char title[32];
  char body[180];
};
static_assert(sizeof(ArticleRecord) == kArticleBytes);

struct OfficerBioRecord {
  std::uint16_t listEntry;  // record shown at this position of the stored order
  char name[9];
  char reading[17];
  std::uint8_t officer;
  std::uint8_t unread;
  std::uint8_t faction;  // 0..3
  char birth[3];         // ASCII digits; "0": not given
  char death[3];
  char bio[280];
  std::uint8_t unread2;
};
static_assert(sizeof(OfficerBioRecord) == kOfficerBioBytes);

struct WeaponStatsRecord {
  std::int32_t officer, experience, toNext, level, tier, valueA, valueB;
  const char* name;
  const char* reading;
  char expText[8], toNextText[8], valueAText[8], valueBText[8];
};

// Article section states.
inline constexpr int kArticleLeave = 0, kArticleGroups = 1, kArticleCategoryMenu = 2,
                     kArticlePages = 3;
inline constexpr int kPageTurnFrames = 12, kPageTurnBarStep = 9, kPageTurnBarBottom = 368;
inline constexpr int kPictureRestX = 172, kPictureEnterRightX = 468, kPictureSlideStep = 16;
inline constexpr int kTitleFadeEnd = 290;

struct ArticleState {
  std::int32_t state, group, entry, category, page, pageCount;
  std::int32_t pictureX;       // the current category's picture (kPictureRestX at rest)
  std::int32_t previousCategory;  // the neighbour shown while the picture slides
  std::int32_t titleFade;      // 0..290
  std::int32_t turn;           // frames of the page turn left (0: none)
  std::int32_t textAlpha;
  std::int32_t textDelay;  // frames before the page text starts rising
};

struct OfficerSectionState {
  std::int32_t mode;  // 0 kana, 1 faction
  std::int32_t tag, firstTag;
  std::int32_t list[kOfficerBioCount];
  std::int32_t count, cursor, firstRow, scrollBar, blink;
};

struct WeaponSectionState {
  std::int32_t count, cursor, first, row;
  WeaponStatsRecord records[kBookOfficers];
};

struct ItemSectionState {
  std::int32_t type, cursor, count;
  std::int32_t ids[21];
  std::uint8_t owned[kBookItems];
};

struct alignas(16) EncyclopediaBook {
  ArticleRecord articles[kArticleCount];
  OfficerBioRecord bios[kOfficerBioCount];
  std::uint8_t unlocked[kBookOfficers];
  ArticleState article;
  OfficerSectionState officers;
  WeaponSectionState weapons;
  ItemSectionState items;
};

// --- the texts
// Copies src (srcBytes, cut at its first zero) to dst of dstBytes, each backslash-n pair
// (outside a two-byte character) becoming one line break; always zero-terminated.
void ExpandLineBreaks(char* dst, std::size_t dstBytes, const char* src, std::size_t srcBytes);
// Fills the articles and biographies from the data pack (packBytes valid). False when member
// 19 is missing or short, or a biography's list entry or faction is out of range.
bool LoadEncyclopediaTexts(EncyclopediaBook* book, const void* pack, std::size_t packBytes);

// --- articles
int ArticlePageCount(int category);  // 15 for category 10, else 10
int ArticleGroupOf(int category);
int ArticleGroupBase(int group);    // 0, 3, 6, 10
int ArticleGroupEntries(int group); // 3, 3, 4, 4
// Alpha of the group title for its fade counter.
int ArticleTitleAlpha(int counter);
// Opens page 0 of the group's entry (state 3 starts here).
void OpenArticleCategory(ArticleState* a, int group, int entry);
// The page turns: false (and nothing changed) at the book's ends or while a turn runs;
// the caller plays the page sound on true.
bool TurnArticleForward(ArticleState* a);
bool TurnArticleBack(ArticleState* a);
// One frame: the turn, the picture slide and the title fade advance.
void StepArticleAnimation(ArticleState* a);
// The page text fades in when the pages open: 12 frames hidden, then +16 a frame to 128.
inline constexpr int kPageTextDelay = 12, kPageTextStep = 16;
void StartArticleTextFade(ArticleState* a);
void StepArticleTextFade(ArticleState* a);
// The category entries unfold out of their group's row: y of entry e at unfold 0..12.
int CategoryEntryY(int group, int entry, int unfold);
// Height of the page-turn bar above y 368 (0 when no turn runs).
int PageTurnBarHeight(const ArticleState* a);
const ArticleRecord* GetArticle(const EncyclopediaBook* book, int category, int page);

// --- top menu labels: x and alpha for a label counter 0..40 (0..20 in, 20..40 out)
int MenuLabelX(int counter);
int MenuLabelAlpha(int counter);
// One frame of the slide-in: label i counts once label i-1 passed 4.
void StepMenuLabelsIn(std::int32_t counters[4]);
// The highlight's pulse for the blink counter 0..127.
int PulseAlpha(int blink);
// The confirm flash, stepped every second frame: while `flash` is set the level rises by 5 to
// 20 (then the flag clears), otherwise it falls by 2 to 0. Its overlay's alpha is 6 x level.
void StepConfirmFlash(std::int32_t* flash, std::int32_t* level);
int ConfirmFlashAlpha(int level);

// --- officers
inline constexpr int kKanaTags = 10, kFactionTags = 4;
void BuildOfficerList(EncyclopediaBook* book, int tag, int mode);
// Cursor moves and the search button; true when the move happened (sound 0, or 3 for search).
bool OfficerCursorUp(OfficerSectionState* s);
bool OfficerCursorDown(OfficerSectionState* s);
bool OfficerTagLeft(EncyclopediaBook* book);
bool OfficerTagRight(EncyclopediaBook* book);
void ToggleOfficerSearch(EncyclopediaBook* book);
// The record at list row (null for an empty list or a row past it).
const OfficerBioRecord* OfficerAtRow(const EncyclopediaBook* book, int row);
// Face id to show for a record, -1 for none.
int OfficerFaceOf(const EncyclopediaBook* book, const OfficerBioRecord* r);
// "0" in a year field: not given.
bool YearGiven(const char year[3]);
// The range mark between the years ("　～　", "？～　", "　～？", "？～？"), Shift-JIS.
const char* YearRangeMark(const OfficerBioRecord* r);

// --- weapons
void AddWeaponRecord(EncyclopediaBook* book, int officer);
bool WeaponCursorUp(WeaponSectionState* s);
bool WeaponCursorDown(WeaponSectionState* s);
int WeaponPictureCell(const WeaponStatsRecord* r);  // (officer x 4 + tier) mod 188

// --- items
void SetItemType(ItemSectionState* s, int type);
// Moves: dir 0 up, 1 down, 2 left, 3 right.
void MoveItemCursor(ItemSectionState* s, int dir);
int ItemIconOf(const ItemSectionState* s, int item);  // 32 for an unowned item

// --- texts the pages show
// The biography box: the cursor record's biography, or message 372 for an empty list.
const char* OfficerBioText(const EncyclopediaBook* book);
// The weapon's owner: the officer's name, or message 374 for the edit officers (above 41).
const char* WeaponOwnerName(const WeaponStatsRecord* r);
// An item's name, reading and effect, or message 373 and empty texts when it is not owned.
const char* ItemNameText(const ItemSectionState* s, int item);
const char* ItemReadingText(const ItemSectionState* s, int item);
const char* ItemEffectTextOf(const ItemSectionState* s, int item);

// Fills the unlock flags, the weapon records and the ownership flags from the save data.
void TakeBookSaveState(EncyclopediaBook* book);
