/*
 * Drives the kingdom campaigns as a state machine over one global record, g_CampaignRecord.
 * BeginCampaignRecord resets it and places chapter 0. After a battle the caller builds a
 * StageResultRecord and passes it to RecordCampaignStageClear, which marks the stage, stores the
 * result and, once the chapter's requirement is met, asks NextChapterBattle for the next row and
 * grants unlocks. The route rules read the stored results and event bits, so both must be in the
 * record before a clear is processed. Kingdom progress and the stage and officer unlocks are kept
 * outside the record and reached through accessors.
 */
#include "battle/state/campaign_progress.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "battle/state/battle_session.h"
#include "core/byte_fields.h"
#include "core/game_tables.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"

CampaignRecord g_CampaignRecord;

namespace {

// The second byte is a mask over the four stage slots, and clearing one of its slots is enough.
// Row 0 has mask 4, bit 2, so stage 32 ends the chapter while 54 and 29 are optional. The
// four-stage rows have mask 12, so slot 2 or slot 3 counts. 97 fills the slots beyond the stage
// count.
constexpr std::uint8_t kBattleTable[kBattleRows][6] = {
    {3, 4, 54, 29, 32, 97},  {2, 2, 40, 48, 97, 97}, {3, 4, 52, 78, 24, 97}, {3, 4, 75, 85, 67, 97},
    {4, 12, 71, 11, 9, 42},  {4, 12, 18, 4, 6, 62},  {1, 1, 21, 97, 97, 97}, {1, 1, 31, 97, 97, 97},
    {1, 1, 35, 97, 97, 97},  {1, 1, 50, 97, 97, 97}, {1, 1, 60, 97, 97, 97}, {1, 1, 34, 97, 97, 97},
    {3, 4, 54, 29, 32, 97},  {2, 2, 40, 48, 97, 97}, {3, 4, 74, 46, 45, 97}, {3, 4, 66, 84, 68, 97},
    {4, 12, 72, 12, 10, 37}, {4, 12, 87, 81, 0, 63}, {1, 1, 22, 97, 97, 97}, {1, 1, 17, 97, 97, 97},
    {1, 1, 47, 97, 97, 97},  {1, 1, 3, 97, 97, 97},  {1, 1, 70, 97, 97, 97}, {1, 1, 88, 97, 97, 97},
    {3, 4, 54, 29, 32, 97},  {2, 2, 40, 48, 97, 97}, {3, 4, 76, 86, 69, 97}, {3, 4, 65, 2, 61, 97},
    {4, 12, 19, 5, 7, 38},   {4, 12, 73, 82, 1, 43}, {1, 1, 23, 97, 97, 97}, {1, 1, 77, 97, 97, 97},
    {1, 1, 36, 97, 97, 97},  {1, 1, 51, 97, 97, 97}, {1, 1, 20, 97, 97, 97}, {1, 1, 8, 97, 97, 97},
    {2, 2, 41, 49, 97, 97},  {1, 1, 13, 97, 97, 97}, {2, 2, 56, 26, 97, 97}, {1, 1, 79, 97, 97, 97},
    {2, 2, 41, 49, 97, 97},  {1, 1, 80, 97, 97, 97}, {2, 2, 53, 27, 97, 97}, {2, 2, 14, 57, 97, 97},
    {3, 4, 54, 29, 32, 97},  {2, 2, 40, 48, 97, 97}, {1, 1, 25, 97, 97, 97}, {2, 2, 58, 15, 97, 97},
    {2, 2, 30, 59, 97, 97},  {1, 1, 16, 97, 97, 97}, {2, 2, 55, 28, 97, 97}, {1, 1, 33, 97, 97, 97},
    {1, 1, 83, 97, 97, 97},  {1, 1, 44, 97, 97, 97}, {1, 1, 39, 97, 97, 97}, {1, 1, 64, 97, 97, 97},
};

constexpr std::uint8_t kChapterLevels[4][kCampaignChapters] = {
    {0, 1, 1, 2, 2, 3, 3, 4, 4, 5},
    {0, 0, 1, 1, 2, 2, 3, 4, 4, 5},
    {0, 0, 1, 1, 2, 3, 3, 4, 4, 5},
    {1, 2, 3, 4, 0, 0, 0, 0, 0, 0},  // kingdoms 3..7
};

// Indexed by stage number. The initializer stops after stage 88, so the entries after it are zero.
constexpr std::uint8_t kStageLevels[kStages] = {
    5, 5, 3, 2, 5, 5, 5, 5, 4, 5, 5, 5, 5, 2, 4, 4, 2, 0, 5, 5, 4, 1, 0, 0, 2, 3, 3, 3, 3, 0,
    1, 2, 0, 4, 4, 2, 1, 5, 5, 3, 1, 1, 5, 5, 2, 2, 2, 1, 1, 1, 3, 3, 2, 3, 0, 3, 3, 4, 4, 1,
    3, 3, 5, 5, 4, 3, 3, 3, 3, 2, 4, 5, 5, 5, 2, 3, 2, 1, 2, 4, 2, 5, 5, 1, 3, 3, 2, 5, 4,
    // 89..96: versus and challenge
};

// Just the rows 4, 5, 16, 17, 28 and 29 carry a second value. Both rows of a pair hold the same
// two values, because a route plays one of them in chapter 7 and the other in chapter 9.
constexpr std::uint8_t kSummaryA[kBattleRows][2] = {
    {0, 0},  {1, 0},  {2, 0},  {3, 0},  {4, 5},  {4, 5},  {6, 0},   {6, 0},   {6, 0},   {6, 0},
    {6, 0},  {6, 0},  {7, 0},  {8, 0},  {9, 0},  {10, 0}, {11, 12}, {11, 12}, {13, 0},  {13, 0},
    {13, 0}, {13, 0}, {13, 0}, {13, 0}, {14, 0}, {15, 0}, {16, 0},  {17, 0},  {18, 19}, {18, 19},
    {20, 0}, {20, 0}, {20, 0}, {20, 0}, {20, 0}, {20, 0}, {21, 0},  {22, 0},  {23, 0},  {24, 0},
    {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0},  {32, 0},  {33, 0},  {34, 0},
    {35, 0}, {36, 0}, {37, 0}, {38, 0}, {39, 0}, {40, 0},
};

// Officers each kingdom's campaign opens with, and again at every chapter.
const std::initializer_list<int> kKingdomOfficers[8] = {
    {3, 11, 21}, {13, 15, 31}, {1, 2, 14}, {9, 17}, {12, 22}, {18, 29}, {2, 27}, {35, 36}};

CampaignRecord& R() { return g_CampaignRecord; }

void Unlock(std::initializer_list<int> officers) {
  for (int o : officers) SetOfficerUnlocked(o, 1);
}

bool Played(int stage) { return HasStageResult(stage); }
bool Ev(int n) { return TestStoryEventBit(n); }
// True once the kingdom has been completed at least once. The count is kept outside the campaign
// record, so it survives a reset and opens extra chapters on later runs.
bool Done(int kingdom) { return GetKingdomProgress(kingdom) > 0; }

}  // namespace

// Answers from the record as it stands now, so the same chapter can give another row after a new
// result or event bit. Kingdoms 0 to 2 use the switch, keyed kingdom * 10 + chapter: 27 is kingdom
// 2, chapter 7. Kingdoms 3 to 7 have four fixed rows each from 36 on: kingdom 5, chapter 2 gives
// 36 + 8 + 2 = 46.
int NextChapterBattle(int k, int c) {
  constexpr int none = kNoBattleRow;
  if (k < 0 || k > 7 || c < 0 || c >= kCampaignChapters) return none;
  if (k >= 3) return c <= 3 ? 36 + 4 * (k - 3) + c : none;
  // Chapter 9 takes the row of the pair that chapter 7 did not use, so chapter 7 must be stored
  // before chapter 9 is asked for. Kingdoms 0 to 2 never skip chapter 7, which makes this hold on
  // a normal route.
  const int ch7 = R().chapters[7].battle;
  switch (k * 10 + c) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return !Played(54) && Ev(2) ? 6 : none;
    case 3:
      return 2;
    case 4:
      // Row 7 needs stage 40 unplayed and event 6 set. Row 8 needs stage 40 played and stage 29
      // unplayed. In the remaining cases the chapter is skipped.
      return !Played(40) && Ev(6) ? 7 : Played(29) || !Played(40) ? none : 8;
    case 5:
      return 3;
    case 6:
      return !Played(85) ? 9 : !Played(52) && Ev(4) ? 10 : none;
    case 7:
      return Ev(7) ? 4 : 5;
    case 8:
      return Played(78) || !Ev(5) || !Done(0) ? none : 11;
    case 9:
      return ch7 == 4 ? 5 : 4;
    case 10:
      return 12;
    case 11:
      return !Played(29) && Ev(2) ? 18 : Played(29) && !Played(54) && Done(1) ? 19 : none;
    case 12:
      return 13;
    case 13:
      return Played(40) ? none : 20;
    case 14:
      return 14;
    case 15:
      return Played(46) || Played(74) ? none : 21;
    case 16:
      return 15;
    case 17:
      return Ev(8) ? 17 : 16;
    case 18:
      if (Played(10) && !Played(84) && Done(1)) return 22;
      return !Played(0) || Played(66) || Ev(10) || !Done(1) ? none : 23;
    case 19:
      return ch7 == 16 ? 17 : 16;
    case 20:
      return 24;
    case 21:
      return !Played(29) && Done(2) ? 30 : none;
    case 22:
      return 25;
    case 23:
      if (!Played(40) && !Ev(4) && Done(2)) return 31;
      return Played(54) || !Ev(3) ? none : 32;
    case 24:
      return 26;
    case 25:
      return 27;
    case 26:
      return Played(65) || !Ev(9) ? none : 33;
    case 27:
      return Ev(8) ? 28 : 29;
    case 28:
      if (Played(7) && !Played(19) && Ev(5)) return 34;
      return !Played(1) || Played(76) ? none : 35;
    case 29:
      return ch7 == 28 ? 29 : 28;
    default:
      return none;
  }
}

namespace {

// Opens at most three stages, so the fourth stage of a four-stage row stays held back; in chapter
// 9 RecordCampaignStageClear opens it later. A row without a table entry opens nothing.
void UnlockChapterStages(int row) {
  const std::uint8_t* b = GetBattleTableRow(row);
  if (!b) return;
  for (int i = 0; i < std::min<int>(b[0], 3); ++i) UnlockStage(b[2 + i]);
}

// The key is the chapter being entered, not the one just cleared. A chapter the route skips
// therefore grants nothing, and chapter 0 gets its officers from BeginCampaignRecord instead.
void GrantChapterUnlocks(int k, int c) {
  Unlock(kKingdomOfficers[k]);
  switch (k * 10 + c) {
    case 1:
      Unlock({4, 28});
      break;
    case 3:
      Unlock({5});
      break;
    case 5:
      Unlock({30, 39});
      break;
    case 7:
      Unlock({22, 23, 29});
      break;
    case 12:
      Unlock({24});
      break;
    case 14:
      Unlock({6, 32});
      break;
    case 16:
      Unlock({16, 40});
      break;
    case 17:
      Unlock({7, 25});
      break;
    case 24:
      Unlock({0, 10, 34});
      break;
    case 26:
      Unlock({19});
      break;
    case 27:
      Unlock({20, 33, 41});
      break;
    case 41:
      Unlock({9});
      break;
    case 61:
      Unlock({22});
      break;
    case 62:
      Unlock({29});
      break;
    default:
      break;
  }
}

void OpenKingdom(int k) {
  SetKingdomOpen(k, 1);
  Unlock(kKingdomOfficers[k]);
}

// Call this after the kingdom's progress has been raised, since the Done tests below must count
// the run that just ended.
void GrantCompletionUnlocks(int k) {
  OpenKingdom(0);
  OpenKingdom(1);
  OpenKingdom(2);
  if (k <= 2) OpenKingdom(4);
  if (k == 0) {
    OpenKingdom(5);
    return;
  }
  if (k == 4) OpenKingdom(3);
  // Kingdom 6 opens when the last of 3, 4, 5 and 7 is completed, in whichever order they were
  // played.
  if ((k == 3 || k == 4 || k == 5 || k == 7) && Done(3) && Done(4) && Done(5) && Done(7))
    OpenKingdom(6);
  if ((k == 1 || k == 2) && (Ev(11) || Ev(12))) OpenKingdom(7);
}

// The event bits are tested at the moment the clear is recorded, so a scenario must set its bit
// before that. Clearing stage 8 unlocks officer 26 if event 17 is already set.
void GrantStageUnlocks(int stage) {
  switch (stage) {
    case 2:
      Unlock({20, 33});
      break;
    case 17:
      Unlock({37, 38});
      break;
    case 8:
      if (Ev(17)) Unlock({26});
      break;
    case 24:
      if (Ev(18)) Unlock({29});
      break;
    case 46:
      if (Ev(13)) Unlock({8});
      break;
    case 52:
      if (Ev(15)) Unlock({22});
      break;
    case 61:
      if (Ev(9)) Unlock({19});
      break;
    case 66:
      if (Ev(16)) Unlock({25});
      break;
    default:
      break;
  }
}

}  // namespace

namespace {
// The process starts with no campaign, as after BeginCampaignRecord(8).
[[maybe_unused]] const bool g_campaignReset = (ResetCampaignRecord(GetCampaignProgress()), true);
}  // namespace

// Builds the blank record locally and copies it out as bytes, so the target needs room for a whole
// CampaignRecord but no particular alignment. The memset also gives the unused bytes a fixed
// value.
void ResetCampaignRecord(std::uint8_t* record) {
  CampaignRecord r;
  std::memset(&r, 0, sizeof r);
  r.kingdom = kNoCampaign;
  for (auto& c : r.chapters) c = {kNoBattleRow, 0};
  for (auto& res : r.results) InitStageResult(&res);
  r.selectedStage = kNoStage;
  for (auto& p : r.players) p = {kNoOfficer, 0, 4, {2, 0, 0}, {0, 0}};
  std::memcpy(record, &r, sizeof r);
}

// The reset also wipes the event bits, the selected stage and both player slots, so selections
// have to be made after this call. It must come before NextChapterBattle, whose rules would
// otherwise read the previous campaign.
void BeginCampaignRecord(int k) {
  ResetCampaignRecord(GetCampaignProgress());
  if (k < 0 || k > 7) return;
  R().kingdom = static_cast<std::uint8_t>(k);
  R().chapter = 0;
  const int row = NextChapterBattle(k, 0);
  R().chapters[0].battle = static_cast<std::uint8_t>(row);
  UnlockChapterStages(row);
  Unlock(kKingdomOfficers[k]);
}

std::uint8_t* GetCampaignProgress() { return reinterpret_cast<std::uint8_t*>(&g_CampaignRecord); }
bool IsCampaignRecordSlotUsed(const std::uint8_t* record) { return record[0] != kNoCampaign; }

// Works on raw bytes through offsets, so it serves saved records as well as the working one. Only
// slots whose guardColour matches are changed, and guardColour itself is kept.
void ResetGuardSlotParams(std::uint8_t* record, int colour) {
  for (int i = 0; i < 2; ++i) {
    std::uint8_t* slot = record + offsetof(CampaignRecord, players) + i * sizeof(PlayerSlot);
    if (slot[offsetof(PlayerSlot, guardColour)] != colour) continue;
    const std::uint8_t params[3] = {2, 0, 0};
    std::memcpy(slot + offsetof(PlayerSlot, guardParams), params, sizeof params);
  }
}

// Replaces the whole working record, including event bits and player selections, not just the
// route.
void RestoreCampaignFromSuspend(const std::uint8_t* block) {
  g_CampaignRecord = ReadLeField<CampaignRecord>(block);
}
void LoadCampaignFromStoryFile(int n) {
  if (n < 0 || n >= kStoryFiles) return;
  g_CampaignRecord = ReadLeField<CampaignRecord>(GetStoryFile(n));
}

int GetSelectedStage() { return R().selectedStage; }
void SetSelectedStage(int stage) { R().selectedStage = static_cast<std::uint8_t>(stage); }
void SetPlayerSlot(int slot, int officer, int costume) {
  if (slot != 0 && slot != 1) return;
  R().players[slot].officer = static_cast<std::uint8_t>(officer);
  R().players[slot].costume = static_cast<std::uint8_t>(costume);
}
int GetPlayerSlotOfficer(int slot) {
  return slot == 0 || slot == 1 ? R().players[slot].officer : kNoOfficer;
}
int GetPlayerSlotCostume(int slot) {
  return slot == 0 || slot == 1 ? R().players[slot].costume : 0;
}
// The team is the guardColour field; GetPlayerSlotGuardColour reads guardParams[2], a different
// byte.
int GetPlayerSlotGuardTeam(int slot) {
  return slot == 0 || slot == 1 ? R().players[slot].guardColour : 4;
}
int GetPlayerSlotGuardCount(int slot) {
  return slot == 0 || slot == 1 ? R().players[slot].guardParams[0] : 2;
}
int GetPlayerSlotGuardType(int slot) {
  return slot == 0 || slot == 1 ? R().players[slot].guardParams[1] : 0;
}
int GetPlayerSlotGuardColour(int slot) {
  return slot == 0 || slot == 1 ? R().players[slot].guardParams[2] : 0;
}

int GetCampaignKingdom() { return R().kingdom; }
int GetCampaignChapter() { return R().chapter; }
bool IsCampaignComplete() { return R().chapter == kCampaignComplete; }
int GetChapterBattle(int chapter) {
  return chapter >= 0 && chapter < kCampaignChapters ? R().chapters[chapter].battle : kNoBattleRow;
}
int GetChapterClearedBits(int chapter) {
  return chapter >= 0 && chapter < kCampaignChapters ? R().chapters[chapter].cleared : 0;
}
bool IsChapterStageCleared(int chapter, int slot) {
  return slot >= 0 && slot < 8 && ((GetChapterClearedBits(chapter) >> slot) & 1);
}
// The clamp keeps the loops over results inside the array even when a loaded record holds a larger
// count.
int GetCampaignResultCount() { return std::min<int>(R().resultCount, kCampaignResults); }
// The pointer leads into the working record, so its contents change when a campaign is reset or
// loaded.
const StageResultRecord* GetCampaignResult(int i) {
  return i >= 0 && i < GetCampaignResultCount() ? &R().results[i] : nullptr;
}

// Stage 0 and officer 0 are real values, so the empty markers have to be written after the zero
// fill.
void InitStageResult(StageResultRecord* r) {
  std::memset(r, 0, sizeof *r);
  r->stage = kNoStage;
  r->officer1 = r->officer2 = kNoOfficer;
  for (auto& d : r->duels) d = {4, kNoOfficer};
}
void SetStageResultStage(StageResultRecord* r, int stage) {
  r->stage = static_cast<std::uint8_t>(stage);
}
void SetStageResultOfficer(StageResultRecord* r, int player, int officer) {
  (player == 1 ? r->officer2 : r->officer1) = static_cast<std::uint8_t>(officer);
}
void SetStageResultDuel(StageResultRecord* r, int i, int outcome, int officer) {
  if (i < 0 || i > 2) return;
  r->duels[i] = {static_cast<std::uint8_t>(outcome), static_cast<std::uint8_t>(officer)};
}
void SetStageResultKoCount(StageResultRecord* r, int count) {
  r->koCount = static_cast<std::uint16_t>(count);
}
void SetStageResultTime(StageResultRecord* r, std::uint32_t frames) { r->clearFrames = frames; }
void SetStageResultPoints(StageResultRecord* r, std::uint32_t points) {
  r->points = points > 99998 ? 99999 : points;
}

// HasStageResult later looks at result->stage, not at the stage argument, so the two must agree.
// With no campaign running, or one already complete, the call changes nothing.
void RecordCampaignStageClear(int stage, const StageResultRecord* result) {
  const int k = R().kingdom;
  const int c = R().chapter;
  if (k > 7 || c >= kCampaignChapters) return;
  const int row = R().chapters[c].battle;
  const std::uint8_t* b = GetBattleTableRow(row);
  if (!b) return;
  for (int slot = 0; slot < 4; ++slot) {
    if (b[2 + slot] != stage) continue;
    R().chapters[c].cleared |= static_cast<std::uint8_t>(1u << slot);
    // The record holds eighteen results; a later one is not kept, the chapter rules still run.
    if (R().resultCount < kCampaignResults) R().results[R().resultCount++] = *result;
    // The result is stored and the stage's officers are granted before the route is evaluated,
    // because NextChapterBattle must already see this stage as played.
    GrantStageUnlocks(stage);
    break;
  }
  const int cleared = R().chapters[c].cleared;
  // One required slot is enough. In row 0, clearing stage 54 gives bits 1, and 1 & 4 is 0, so the
  // chapter stays; clearing 32 adds 4 and the route moves on.
  if (!(cleared & b[1])) return;
  // In chapter 9 slot 2 does not finish a four-stage row; it opens the fourth stage. In row 4,
  // clearing 9 unlocks 42, and clearing 42 sets bit 8 and completes the campaign. The same row in
  // chapter 7 is left after slot 2.
  if (b[0] == 4 && c == 9 && !(cleared & 0x8)) {
    UnlockStage(b[5]);
    return;
  }
  int next = kCampaignComplete;
  int nextRow = kNoBattleRow;
  // Skipped chapters are passed over and keep kNoBattleRow. If no later chapter has a row, next
  // stays at kCampaignComplete, which is how kingdoms 3 to 7 end after chapter 3.
  for (int n = c + 1; n < kCampaignChapters; ++n) {
    nextRow = NextChapterBattle(k, n);
    if (nextRow != kNoBattleRow) {
      next = n;
      break;
    }
  }
  R().chapter = static_cast<std::uint8_t>(next);
  if (next == kCampaignComplete) {
    SetKingdomProgress(k, GetKingdomProgress(k) + 1);
    GrantCompletionUnlocks(k);
    return;
  }
  R().chapters[next].battle = static_cast<std::uint8_t>(nextRow);
  UnlockChapterStages(nextRow);
  GrantChapterUnlocks(k, next);
}

// Bit 37 is bit 5 of the second word. Numbers outside 0..63 read as unset, and setting them does
// nothing.
bool TestStoryEventBit(int n) {
  return n >= 0 && n < 64 && ((R().eventBits[n >> 5] >> (n & 31)) & 1);
}
void SetStoryEventBit(int n) {
  if (n >= 0 && n < 64) R().eventBits[n >> 5] |= 1u << (n & 31);
}
std::uint64_t GetStoryEventBits() {
  return R().eventBits[0] | std::uint64_t{R().eventBits[1]} << 32;
}

bool HasStageResult(int stage) {
  for (int i = 0; i < GetCampaignResultCount(); ++i)
    if (R().results[i].stage == stage) return true;
  return false;
}

// Searches from the newest result back and returns the first match, or 4 if there is none.
// Outcomes 0 and 1 belong to player 1, 2 and 3 to player 2, so outcome / 2 must equal the side
// that used the officer: outcome 3 counts only for officer2.
int GetLastDuelOutcome(int officer, int duelOfficer) {
  if (officer < 0 || officer >= kFixedOfficers) return 4;
  for (int i = GetCampaignResultCount() - 1; i >= 0; --i) {
    const StageResultRecord& r = R().results[i];
    for (int player = 0; player < 2; ++player) {
      if ((player == 0 ? r.officer1 : r.officer2) != officer) continue;
      for (const auto& d : r.duels)
        if (d.officer == duelOfficer && d.outcome / 2 == player && d.outcome < 4) return d.outcome;
    }
  }
  return 4;
}

// True for the stage that opens the fourth one in chapter 9. With mask 12 only slot 2 passes, so
// in row 4 this is stage 9, not 42.
bool IsFinalChapterRequiredStage() {
  if (R().chapter != 9) return false;
  const std::uint8_t* b = GetBattleTableRow(R().chapters[9].battle);
  if (!b || b[0] != 4) return false;
  for (int slot = 0; slot < 3; ++slot)
    if (b[2 + slot] == R().selectedStage && ((b[1] >> slot) & 1)) return true;
  return false;
}

// Kinds 0 and 1 are for slow campaigns, 2 and 3 for fast ones; the higher of each pair needs many
// KOs. Kind 3 also needs an average of 4000 points and the kingdom's own event bit, 56 to 63.
int ChooseEndingKind(int kingdom) {
  const std::int64_t n = GetCampaignResultCount();
  std::int64_t kos = 0, time = 0, points = 0;
  for (int i = 0; i < n; ++i) {
    kos += R().results[i].koCount;
    time += R().results[i].clearFrames;
    points += R().results[i].points;
  }
  bool manyKos;
  if (kingdom <= 2)
    manyKos = n >= 15 && kos >= 3000;
  else if (kingdom == 7)
    manyKos = n >= 4 && kos >= 800;
  else
    manyKos = n >= 6 && kos >= 1200;
  // Comparing the sum with n times the limit tests the average without dividing, so zero results
  // are harmless and give kind 2. With 15 results the limit is 1080000 frames in total.
  if (time > n * 72000) return manyKos ? 1 : 0;
  return manyKos && points >= n * 4000 && TestStoryEventBit(56 + kingdom) ? 3 : 2;
}

// kNoBattleRow equals the row count and so gives null, which lets callers handle a chapter without
// a battle by one null test.
const std::uint8_t* GetBattleTableRow(int row) {
  return row >= 0 && row < kBattleRows ? kBattleTable[row] : nullptr;
}
int GetCampaignChapterLevel() {
  const int k = R().kingdom, c = R().chapter;
  if (k > 7 || c >= kCampaignChapters) return 0;
  return kChapterLevels[std::min(k, 3)][c];
}
int GetStageLevelOfStage(int stage) {
  return stage >= 0 && stage < kStages ? kStageLevels[stage] : 0;
}

std::uint8_t GetStageSummaryValueA(int row, int variant) {
  if (row < 0 || row >= kBattleRows || variant < 0 || variant > 1) return 0;
  return kSummaryA[row][variant];
}
// Variant 0 is the row number itself. Variant 1 is 56 for the six paired rows and 0 for the
// others.
std::uint8_t GetStageSummaryValueB(int row, int variant) {
  if (row < 0 || row >= kBattleRows || variant < 0 || variant > 1) return 0;
  if (variant == 0) return static_cast<std::uint8_t>(row);
  const bool pairedRow = row == 4 || row == 5 || row == 16 || row == 17 || row == 28 || row == 29;
  return pairedRow ? 56 : 0;
}

bool IsStageKeyOfficer(int officer) {
  if (GetBattleModeKind() == 5) return false;
  const int stage = GetCurrentStageId();
  const auto row = static_cast<std::size_t>(stage);
  if (officer >= 0 && officer < 89) {
    for (int i = 0; i < GetCampaignResultCount(); ++i) {
      const StageResultRecord* r = GetCampaignResult(i);
      if (r && r->stage == stage && (r->officer1 == officer || r->officer2 == officer)) return true;
    }
    // Officers 64 to 88 have no mask bit, so they count only through a stored result of this
    // stage.
    if (officer >= 64) return false;
    // Two columns hold 32 officers each: officer 40 is bit 8 of column 1. The word is made
    // unsigned before the shift so that a set top bit does not turn it into a negative number.
    const long word = GetGameTableInt("stage_key_officers", row, officer < 32 ? 0 : 1, 0);
    return (static_cast<unsigned long>(word) >> (officer % 32)) & 1;
  }
  if (officer < 89 || officer > 254) return false;
  // The 255 passed here lies outside the officers accepted above, 89 to 254, so that value can
  // never match.
  return GetGameTableInt("stage_key_officers", row, 2, 255) == officer ||
         GetGameTableInt("stage_key_officers", row, 3, 255) == officer;
}
