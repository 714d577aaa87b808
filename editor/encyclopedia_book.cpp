/*
 * Holds the rules behind the encyclopedia's pages: it unpacks the text member into fixed records,
 * then moves cursors, tags, pages and fades over them one step per call. State lives in the
 * caller's EncyclopediaBook or in a section struct, and nothing here draws. The texts must be
 * loaded before an officer list is built, because the list takes its indices from the records. The
 * save state must be taken before weapons, faces or item texts are asked for. Cursor, tag and page
 * moves that are refused return false and change nothing.
 */
#include "editor/encyclopedia_book.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "battle/state/name_tables.h"
#include "core/byte_fields.h"
#include "core/media_files.h"
#include "render/weapon_set.h"
#include "save/save_record_accessors.h"
#include "ui/kit/ui_messages.h"

namespace {

// The two ranges in which a byte opens a double-byte Shift-JIS character.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Stops at the first zero, at srcBytes or one byte short of dstBytes. Zeroing the whole tail ends
// the string and clears what an earlier text left there.
void CutCopy(char* dst, std::size_t dstBytes, const char* src, std::size_t srcBytes) {
  std::size_t n = 0;
  while (n < srcBytes && n + 1 < dstBytes && src[n] != 0) ++n;
  std::memcpy(dst, src, n);
  std::memset(dst + n, 0, dstBytes - n);
}

struct TagRun {
  int start, count;
};
// Each run starts where the one before it ends (89 + 55 = 144), so the bios must stay sorted in
// this order. A tag without officers has count 0.
constexpr TagRun kKanaRuns[kKanaTags] = {{0, 16},   {16, 73},  {89, 55}, {144, 48}, {192, 0},
                                         {192, 23}, {215, 5},  {220, 7}, {227, 38}, {265, 0}};
// The faction tags' counts are fixed whatever the data holds, as the game had them; rows past
// the records a faction really has show record 0.
constexpr int kFactionCounts[kFactionTags] = {63, 31, 42, 129};

// Ids 0 to 31 each appear once across the three types. Short rows are padded with 0, which is also
// a real id, so kItemCounts must match the ids written here.
constexpr int kItemIds[3][21] = {
    {19, 20, 21, 22, 23},
    {13, 14, 15, 16, 17, 18},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 24, 25, 26, 27, 28, 29, 30, 31}};
constexpr int kItemCounts[3] = {5, 6, 21};

// Rederives what depends on category; it must run after category changes and before pageCount is
// used.
void FollowCategory(ArticleState* a) {
  a->group = ArticleGroupOf(a->category);
  a->entry = a->category - ArticleGroupBase(a->group);
  a->pageCount = ArticlePageCount(a->category);
}

}  // namespace

// --- texts

void ExpandLineBreaks(char* dst, std::size_t dstBytes, const char* src, std::size_t srcBytes) {
  if (dstBytes == 0) return;
  std::size_t in = 0, out = 0;
  while (in < srcBytes && src[in] != 0 && out + 1 < dstBytes) {
    const auto c = static_cast<unsigned char>(src[in]);
    if (IsLeadByte(c)) {
      // A pair is copied whole or not at all, with a byte kept for the terminator. Taking both
      // bytes together also keeps a second byte of 0x5C, the backslash code, from being read as
      // the start of a line break.
      if (in + 1 >= srcBytes || src[in + 1] == 0 || out + 2 >= dstBytes) break;
      dst[out++] = src[in++];
      dst[out++] = src[in++];
    } else if (c == '\\' && in + 1 < srcBytes && src[in + 1] == 'n') {
      dst[out++] = '\n';
      in += 2;
    } else {
      dst[out++] = src[in++];
    }
  }
  std::memset(dst + out, 0, dstBytes - out);
}

// The member's size is checked before any record is read, since all offsets are fixed. A false
// return from the record check leaves the records read so far in the book.
bool LoadEncyclopediaTexts(EncyclopediaBook* book, const void* pack, std::size_t packBytes) {
  if (!book || !pack) return false;
  const auto* texts = static_cast<const char*>(GetPackMemberData(pack, packBytes, kTextsMember));
  const std::size_t bytes = std::size_t{GetPackMemberBlocks(pack, packBytes, kTextsMember)} * 16;
  if (!texts || bytes < kTextsMemberBytes) return false;
  for (int i = 0; i < kArticleCount; ++i) {
    const char* r = texts + kArticlesAt + i * kArticleBytes;
    ArticleRecord& a = book->articles[i];
    std::memcpy(a.unread, r, sizeof a.unread);
    ExpandLineBreaks(a.title, sizeof a.title, r + 3, sizeof a.title);
    ExpandLineBreaks(a.body, sizeof a.body, r + 35, sizeof a.body);
  }
  for (int i = 0; i < kOfficerBioCount; ++i) {
    const char* r = texts + kBiosAt + i * kOfficerBioBytes;
    OfficerBioRecord& b = book->bios[i];
    b.listEntry = ReadLeField<std::uint16_t>(r, 0);
    CutCopy(b.name, sizeof b.name, r + 2, sizeof b.name);
    CutCopy(b.reading, sizeof b.reading, r + 11, sizeof b.reading);
    b.officer = static_cast<std::uint8_t>(r[28]);
    b.unread = static_cast<std::uint8_t>(r[29]);
    b.faction = static_cast<std::uint8_t>(r[30]);
    // Three raw bytes with no terminator added, so the years can't be handled as C strings without
    // a length.
    std::memcpy(b.birth, r + 31, 3);
    std::memcpy(b.death, r + 34, 3);
    ExpandLineBreaks(b.bio, sizeof b.bio, r + 37, sizeof b.bio);
    b.unread2 = static_cast<std::uint8_t>(r[317]);
    // listEntry later indexes bios and faction is matched against a tag, so one value out of range
    // rejects the pack.
    if (b.listEntry >= kOfficerBioCount || b.faction > 3) return false;
  }
  return true;
}

// --- articles

int ArticlePageCount(int category) { return category == 10 ? 15 : 10; }
int ArticleGroupOf(int category) {
  return category < 3 ? 0 : category < 6 ? 1 : category < 10 ? 2 : 3;
}
int ArticleGroupBase(int group) {
  static constexpr int kBase[4] = {0, 3, 6, 10};
  return kBase[std::clamp(group, 0, 3)];
}
int ArticleGroupEntries(int group) { return group >= 2 ? 4 : 3; }

// Rises by 2 a frame, holds at 128 from 60 to 239, then falls by 2: counter 30 gives 60 and 250
// gives 108.
int ArticleTitleAlpha(int c) {
  if (c < 60) return 2 * std::max(c, 0);
  if (c < 240) return 128;
  if (c < kTitleFadeEnd) return 128 - 2 * (c - 240);
  return 0;
}

void OpenArticleCategory(ArticleState* a, int group, int entry) {
  // The group is clamped first because the entry's limit depends on it. The title and text fades
  // keep their values.
  a->group = std::clamp(group, 0, 3);
  a->entry = std::clamp(entry, 0, ArticleGroupEntries(a->group) - 1);
  a->category = ArticleGroupBase(a->group) + a->entry;
  a->pageCount = ArticlePageCount(a->category);
  a->page = 0;
  a->pictureX = kPictureRestX;
  a->previousCategory = a->category;
  a->turn = 0;
}

// Refused while a turn is still running or on the last page of the last category. Past a
// category's last page it goes to the next one: category 2, page 9 becomes category 3, page 0.
bool TurnArticleForward(ArticleState* a) {
  if (a->turn > 0) return false;
  if (a->category >= kArticleCategories - 1 && a->page >= a->pageCount - 1) return false;
  a->turn = kPageTurnFrames;
  if (++a->page < a->pageCount) return true;
  a->previousCategory = a->category++;
  FollowCategory(a);
  a->page = 0;
  // These are the first categories of groups 1 to 3, so the title fade restarts only when the
  // group changes.
  if (a->category == 3 || a->category == 6 || a->category == 10) a->titleFade = 0;
  a->pictureX = kPictureEnterRightX;
  return true;
}

bool TurnArticleBack(ArticleState* a) {
  if (a->turn > 0) return false;
  if (a->category <= 0 && a->page <= 0) return false;
  a->turn = kPageTurnFrames;
  if (--a->page >= 0) return true;
  a->previousCategory = a->category--;
  FollowCategory(a);
  // Uses the page count FollowCategory has just set: going back from category 11 lands on page 14
  // of category 10, not page 9.
  a->page = a->pageCount - 1;
  if (a->category == 2 || a->category == 5 || a->category == 9) a->titleFade = 0;
  // The entry point mirrored about the rest position, so the picture comes in from the left over
  // the same distance.
  a->pictureX = 2 * kPictureRestX - kPictureEnterRightX;
  return true;
}

void StepArticleAnimation(ArticleState* a) {
  if (a->turn > 0) --a->turn;
  // The max and min stop the picture exactly at rest; an overshoot would make it swing back on the
  // next frame.
  if (a->pictureX > kPictureRestX)
    a->pictureX = std::max(kPictureRestX, a->pictureX - kPictureSlideStep);
  else if (a->pictureX < kPictureRestX)
    a->pictureX = std::min(kPictureRestX, a->pictureX + kPictureSlideStep);
  if (a->titleFade < kTitleFadeEnd) ++a->titleFade;
}

void StartArticleTextFade(ArticleState* a) {
  a->textAlpha = 0;
  a->textDelay = kPageTextDelay;
}

// Alpha stays put until the delay has run out, and also on the call that brings the delay to 0.
void StepArticleTextFade(ArticleState* a) {
  if (a->textDelay > 0) --a->textDelay;
  else a->textAlpha = std::min(128, a->textAlpha + kPageTextStep);
}

// Entries spread from their group's own row to the list rows. Group 2, entry 1 goes from 249 to
// 216; at unfold 6 it is at 249 - 16 = 233. Multiplying before dividing keeps the steps in
// between.
int CategoryEntryY(int group, int entry, int unfold) {
  const int from = 149 + 50 * std::clamp(group, 0, 3), to = 166 + 50 * entry;
  return from + (to - from) * std::clamp(unfold, 0, 12) / 12;
}

int PageTurnBarHeight(const ArticleState* a) {
  return a->turn > 0 ? (kPageTurnFrames - a->turn) * kPageTurnBarStep : 0;
}

// Every category owns kArticleSlots records however many pages it shows, so the page is checked
// against the slots, not against pageCount.
const ArticleRecord* GetArticle(const EncyclopediaBook* book, int category, int page) {
  if (category < 0 || category >= kArticleCategories || page < 0 || page >= kArticleSlots)
    return nullptr;
  return &book->articles[category * kArticleSlots + page];
}

// --- menu labels

int MenuLabelX(int counter) {
  // Slides from 300 to 36 over counters 0 to 20, then on to 0 at 40: counter 10 gives 168 and 30
  // gives 18.
  if (counter <= 20) return 300 - 264 * std::max(counter, 0) / 20;
  return 36 - 36 * (std::min(counter, 40) - 20) / 20;
}
int MenuLabelAlpha(int counter) {
  if (counter <= 20) return counter >= 20 ? 128 : 6 * std::max(counter, 0);
  return std::max(0, 248 - 6 * std::min(counter, 40));
}
// A label starts once the one above it has passed 4. The loop sees the value just stepped, so from
// all zeros the labels start on calls 1, 5, 9 and 13, and the last reaches 20 on call 32.
void StepMenuLabelsIn(std::int32_t counters[4]) {
  for (int i = 0; i < 4; ++i)
    if (counters[i] < 20 && (i == 0 || counters[i - 1] > 4)) ++counters[i];
}
// A triangle wave: 64 at blink 0, 128 at 64 and 65 at 127.
int PulseAlpha(int blink) { return blink < 64 ? blink + 64 : 128 - blink + 64; }

// From 0 the level reaches 20 in four calls, which clears the flash by itself, then falls back to
// 0 in ten.
void StepConfirmFlash(std::int32_t* flash, std::int32_t* level) {
  if (*flash) {
    *level = std::min(20, *level + 5);
    if (*level >= 20) *flash = 0;
  } else {
    *level = std::max(0, *level - 2);
  }
}
int ConfirmFlashAlpha(int level) { return 6 * std::clamp(level, 0, 20); }

// --- officers

void BuildOfficerList(EncyclopediaBook* book, int tag, int mode) {
  // Clearing the list first matters for factions: their fixed count may exceed the rows filled,
  // and the rest must point to record 0. Rows hold each record's listEntry, not its position in
  // bios.
  OfficerSectionState& s = book->officers;
  std::fill(std::begin(s.list), std::end(s.list), 0);
  if (mode == 0) {
    const TagRun run = kKanaRuns[std::clamp(tag, 0, kKanaTags - 1)];
    for (int k = 0; k < run.count; ++k) s.list[k] = book->bios[run.start + k].listEntry;
    s.count = run.count;
  } else {
    const int t = std::clamp(tag, 0, kFactionTags - 1);
    int n = 0;
    for (const OfficerBioRecord& r : book->bios)
      if (r.faction == t && n < kOfficerBioCount) s.list[n++] = r.listEntry;
    s.count = kFactionCounts[t];
  }
  s.scrollBar = s.count > 10 ? 1 : 0;
}

bool OfficerCursorUp(OfficerSectionState* s) {
  if (s->count <= 0 || s->cursor <= 0) return false;
  if (--s->cursor < s->firstRow) s->firstRow = s->cursor;
  return true;
}
// Keeps the cursor within the ten rows from firstRow. An empty tag has count 0, so the test
// against -1 refuses the move.
bool OfficerCursorDown(OfficerSectionState* s) {
  if (s->cursor >= s->count - 1) return false;
  if (++s->cursor - s->firstRow > 9) ++s->firstRow;
  return true;
}
bool OfficerTagLeft(EncyclopediaBook* book) {
  OfficerSectionState& s = book->officers;
  if (s.tag <= 0) return false;
  --s.tag;
  s.cursor = s.firstRow = 0;
  if (s.mode == 0 && s.tag < s.firstTag) s.firstTag = s.tag;
  BuildOfficerList(book, s.tag, s.mode);
  return true;
}
bool OfficerTagRight(EncyclopediaBook* book) {
  OfficerSectionState& s = book->officers;
  if (s.tag >= (s.mode == 0 ? kKanaTags : kFactionTags) - 1) return false;
  ++s.tag;
  s.cursor = s.firstRow = 0;
  // Keeps the tag inside a window of four: moving from tag 3 to 4 with firstTag 0 sets firstTag to
  // 1.
  if (s.mode == 0 && s.tag > s.firstTag + 3) s.firstTag = s.tag - 3;
  BuildOfficerList(book, s.tag, s.mode);
  return true;
}
void ToggleOfficerSearch(EncyclopediaBook* book) {
  OfficerSectionState& s = book->officers;
  s.mode ^= 1;
  // Tags above 3 don't exist in the faction search, so kana tag 7 becomes 3. The cap also fits the
  // four-tag window, which goes back to 0.
  if (s.tag > 2) s.tag = 3;
  s.cursor = s.firstRow = s.firstTag = 0;
  BuildOfficerList(book, s.tag, s.mode);
}

const OfficerBioRecord* OfficerAtRow(const EncyclopediaBook* book, int row) {
  const OfficerSectionState& s = book->officers;
  if (row < 0 || row >= s.count || row >= kOfficerBioCount) return nullptr;
  const int index = s.list[row];
  return index >= 0 && index < kOfficerBioCount ? &book->bios[index] : nullptr;
}

// Gives -1 for no record, an officer above 41 or one still locked, so unlocked must have been
// filled by TakeBookSaveState.
int OfficerFaceOf(const EncyclopediaBook* book, const OfficerBioRecord* r) {
  if (!r || r->officer > 41 || !book->unlocked[r->officer]) return -1;
  return r->officer;
}

// A lone 0, ended by a zero byte or a space, stands for an unknown year.
bool YearGiven(const char year[3]) { return !(year[0] == '0' && (year[1] == 0 || year[1] == ' ')); }

const char* YearRangeMark(const OfficerBioRecord* r) {
  const bool birth = YearGiven(r->birth), death = YearGiven(r->death);
  if (birth && death) return "　～　";
  if (!birth && death) return "？～　";
  if (birth) return "　～？";
  return "？～？";
}

// --- weapons

void AddWeaponRecord(EncyclopediaBook* book, int officer) {
  WeaponSectionState& s = book->weapons;
  if (s.count >= kBookOfficers || officer < 0 || officer >= kBookOfficers) return;
  WeaponStatsRecord& r = s.records[s.count++];
  r = {};
  r.officer = officer;
  r.experience = GetOfficerExp(officer);
  r.toNext = GetOfficerExpToNextLevel(officer);
  r.level = GetOfficerLevel(officer);
  r.tier = GetOfficerLevelTier(officer);
  // Ten rows per officer: officer 3 at level 2 reads row 32. The row goes by level, while the
  // names below go by tier.
  const std::uint8_t* row = GetWeaponRow(officer * 10 + r.level);
  r.valueA = row ? row[4] : 0;
  r.valueB = row ? row[2] : 0;
  r.name = GetWeaponName(officer, r.tier);
  r.reading = GetWeaponNameReading(officer, r.tier);
  // The top of the experience scale is shown as 36000 even one point past it.
  std::snprintf(r.expText, sizeof r.expText, "%5d", std::clamp(r.experience, 0, 36000));
  if (r.toNext == -1)
    std::snprintf(r.toNextText, sizeof r.toNextText, "    -");
  else
    std::snprintf(r.toNextText, sizeof r.toNextText, "%5d", std::clamp(r.toNext, 0, 99999));
  std::snprintf(r.valueAText, sizeof r.valueAText, "+%2d", r.valueA);
  std::snprintf(r.valueBText, sizeof r.valueBText, "%d", r.valueB);
}

// Relies on cursor == first + row with row in 0 to 9. The window scrolls only when row is at its
// edge, and a cursor above 0 keeps first from going negative.
bool WeaponCursorUp(WeaponSectionState* s) {
  if (s->cursor <= 0) return false;
  --s->cursor;
  if (s->row > 0) --s->row; else --s->first;
  return true;
}
bool WeaponCursorDown(WeaponSectionState* s) {
  if (s->cursor >= s->count - 1) return false;
  ++s->cursor;
  if (s->row < 9) ++s->row; else ++s->first;
  return true;
}
// Four cells per officer: officer 5, tier 2 is cell 22. 188 cells cover 47 officers, after which
// the numbers wrap round to 0.
int WeaponPictureCell(const WeaponStatsRecord* r) { return (r->officer * 4 + r->tier) % 188; }

// --- items

void SetItemType(ItemSectionState* s, int type) {
  // The double remainder wraps negative types as well: -1 becomes 2 and 3 becomes 0.
  s->type = ((type % 3) + 3) % 3;
  s->cursor = 0;
  s->count = kItemCounts[s->type];
  std::fill(std::begin(s->ids), std::end(s->ids), 0);
  std::copy_n(kItemIds[s->type], s->count, s->ids);
}

void MoveItemCursor(ItemSectionState* s, int dir) {
  int& c = s->cursor;
  // Type 2 is a grid of three rows of seven. Adding 14 modulo 21 goes one row back, so cursor 3
  // wraps to 17; sideways moves wrap within the row, 13 to 7.
  if (s->type == 2) {
    switch (dir) {
      case 0: c = (c + 14) % 21; break;
      case 1: c = (c + 7) % 21; break;
      case 2: c = c % 7 == 0 ? c + 6 : c - 1; break;
      case 3: c = c % 7 == 6 ? c - 6 : c + 1; break;
      default: break;
    }
    return;
  }
  // The other types are one row that ignores dir 0 and 1. n is a divisor, so SetItemType must have
  // run first.
  const int n = s->count;
  if (dir == 2) c = (c + n - 1) % n;
  if (dir == 3) c = (c + 1) % n;
}

// 32 is one past the last item id and marks an item not owned or out of range. The text functions
// below test for it before they look up an item.
int ItemIconOf(const ItemSectionState* s, int item) {
  if (item < 0 || item >= kBookItems) return 32;
  return s->owned[item] ? item : 32;
}

void TakeBookSaveState(EncyclopediaBook* book) {
  // AddWeaponRecord appends, so without this reset a second call would add to the old list. Locked
  // officers are left out, so a record's index is not its officer number.
  book->weapons.count = 0;
  for (int i = 0; i < 42; ++i) {
    book->unlocked[i] = IsOfficerUnlocked(i) ? 1 : 0;
    if (book->unlocked[i]) AddWeaponRecord(book, i);
  }
  // The edit officers are always listed, after every playable one.
  for (int i = 42; i < kBookOfficers; ++i) {
    book->unlocked[i] = 1;
    AddWeaponRecord(book, i);
  }
  for (int i = 0; i < kBookItems; ++i) book->items.owned[i] = IsItemOwned(i) ? 1 : 0;
}

// --- texts the pages show

const char* OfficerBioText(const EncyclopediaBook* book) {
  const OfficerBioRecord* r = OfficerAtRow(book, book->officers.cursor);
  return book->officers.count > 0 && r ? r->bio : g_UiMessages[372];
}
// Officers above 41 all share one message in place of a name.
const char* WeaponOwnerName(const WeaponStatsRecord* r) {
  return r->officer > 41 ? g_UiMessages[374] : GetOfficerName(r->officer);
}
const char* ItemNameText(const ItemSectionState* s, int item) {
  return ItemIconOf(s, item) == 32 ? g_UiMessages[373] : GetItemName(item);
}
const char* ItemReadingText(const ItemSectionState* s, int item) {
  return ItemIconOf(s, item) == 32 ? "" : GetItemNameReading(item);
}
const char* ItemEffectTextOf(const ItemSectionState* s, int item) {
  return ItemIconOf(s, item) == 32 ? "" : GetItemEffectText(item);
}
