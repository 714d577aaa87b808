/*
 * Holds the running battle's session record, its flag word and the challenge score, and gives the
 * rest of the battle small functions to read and write them. Flag changes gather in two pending
 * words and take effect together when ApplyPendingBattleFlags runs. Values are cut to the width of
 * their field, while the indexed functions ignore a bad index on a write and answer 0, false or a
 * "none" marker on a read. The pickup, duel and layout logs are fixed arrays whose free entries
 * carry a marker, so zeroing the record does not empty them. The record's memory layout is also
 * its stored form.
 */
#include "battle/state/battle_session.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "battle/state/player_records.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_types.h"
#include "core/debug_log.h"
#include "save/save_record_accessors.h"

std::uint32_t g_BattleFlags;
std::uint32_t g_BattleFlagsSetNext;
std::uint32_t g_BattleFlagsClearNext;
int g_StageBgmTrack = kNoStageBgmTrack;

namespace {

BattleSession g_session;
int g_challengeScore;
// The process starts with empty logs and no officers chosen, as after a reset.
[[maybe_unused]] const bool g_sessionReset = (ResetBattleSession(), true);

constexpr int kLastStage = 96;
constexpr int kLastMap = 57;

}  // namespace

void ApplyPendingBattleFlags() {
  // The set word goes in before the clear word comes out, so a bit in both ends cleared: flags
  // 0x1, set 0x6 and clear 0x3 give 0x4.
  g_BattleFlags = (g_BattleFlags | g_BattleFlagsSetNext) & ~g_BattleFlagsClearNext;
  // Each request acts once; a set bit left here would come back at the next apply.
  g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
}

// Hands out the live record, so a write through it bypasses the index checks and width casts of
// the setters below.
BattleSession& GetBattleSession() { return g_session; }

void ResetBattleSession() {
  // Zeroing has to come first, since the markers written after it for empty logs, no music and no
  // officers are not zero. g_StageBgmTrack lies outside the record and keeps its value.
  std::memset(&g_session, 0, sizeof g_session);
  ClearBattleSessionLogs();
  g_session.musicTrack = kNoMusicTrack;
  g_session.volunteer = g_session.rival = kNoSessionOfficer;
  g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
  g_challengeScore = 0;
}

// Zero cannot mean "free" here: item 0, duel outcome 0 and layout frame 0 are real entries, so a
// merely zeroed log would read as full.
void ClearBattleSessionLogs() {
  for (auto& e : g_session.itemPickups) e = {kNoPickupItem, kNoPickupItem};
  for (auto& d : g_session.duels) d = {kNoDuelOutcome, 0, kNoDuelOfficer};
  for (auto& l : g_session.layoutChanges) l = {kNoLayoutFrame, kNoLayoutVariant};
}

bool IsStoredBattleSessionValid(const std::uint8_t* block, const char** why) {
  // Reads the stored bytes in place as a record, so the block must hold a whole BattleSession from
  // kSuspendSessionAt on.
  const auto* s = reinterpret_cast<const BattleSession*>(block + kSuspendSessionAt);
  const char* fault = nullptr;
  // The first bad field decides the answer: stage 97 together with map 58 reports "stage". Stage
  // 96 and map 57 still pass.
  if (s->stageId > kLastStage)
    fault = "stage";
  else if (s->mapId > kLastMap)
    fault = "map";
  else if (s->modeKind < 4 || s->modeKind > 7)
    fault = "mode kind";
  // The caller may pass null for why; otherwise a valid record sets it to null.
  if (why) *why = fault;
  return fault == nullptr;
}

void CopyBattleSession(std::uint8_t* dest) { std::memcpy(dest, &g_session, sizeof g_session); }

void SetDuelBudget() {
  if (g_BattleFlags & BATTLE_DEMO) {
    g_session.duelBudget = 0;
    return;
  }
  // The best rank among the active players counts, not the sum: ranks 3 and 9 give a budget of 2.
  // With no active player the rank stays 0 and so does the budget.
  int rank = 0;
  for (int p = 0; p < 2; ++p)
    if ((g_ActivePlayerMask >> p) & 1)
      rank = std::max(rank, GetOfficerMeritRank(GetPlayerOfficerId(p)));
  g_session.duelBudget = static_cast<std::uint8_t>(rank >= 16  ? 3
                                                   : rank >= 9 ? 2
                                                   : rank >= 4 ? 1
                                                               : 0);
}

// --- clock

void SetBattleTimeLimit(int frames) { g_session.timeLimit = static_cast<std::uint32_t>(frames); }
int GetBattleElapsedFrames() { return static_cast<int>(g_session.elapsedFrames); }
void SetBattleElapsedFrames(int frames) {
  g_session.elapsedFrames = static_cast<std::uint32_t>(frames);
}
int GetBattleTimeLimit() { return static_cast<int>(g_session.timeLimit); }

void SetBattleEndFlagBit(int n) {
  // A shift by 32 or more, or by a negative count, is undefined in C++, hence the range check.
  // Bits add up, so several reasons for the end can stand together.
  if (n >= 0 && n < 32) g_session.endFlags |= 1u << n;
}
void SetPlayer1Fallen() { g_session.endFlags |= 0x1; }
void SetPlayer2Fallen() { g_session.endFlags |= 0x2; }
void SetBattleEndTimeUp() { g_session.endFlags |= 0x10; }
std::uint32_t GetBattleEndFlags() { return g_session.endFlags; }
bool IsPlayer1Fallen() { return g_session.endFlags & 0x1; }
bool IsPlayer2Fallen() { return g_session.endFlags & 0x2; }
bool IsStageClearEnd() { return g_session.endFlags & 0x4; }
bool IsTimeLimitEnd() { return g_session.endFlags & 0x8; }
bool IsBattleTimeUp() { return g_session.endFlags & 0x10; }
// Any end bit counts, including those that have no named query above.
bool IsBattleEnded() { return g_session.endFlags != 0; }

// --- plain fields

int GetSideArmyValue(int side) { return side == 0 || side == 1 ? g_session.armyValue[side] : 0; }
void SetSideArmyValue(int side, int value) {
  // Nothing holds the value to 1..899 here; the caller must do that before the cast to 16 bits.
  if (side == 0 || side == 1) g_session.armyValue[side] = static_cast<std::uint16_t>(value);
}
int GetArmyBalancePercent() {
  const int a = g_session.armyValue[0], b = g_session.armyValue[1];
  const int sum = a + b;
  // The division drops the fraction, so 1 against 899 gives 100 / 900 = 0. A sum of 0 divides by 1
  // and gives 0 instead of failing.
  return a * 100 / (sum < 2 ? 1 : sum);
}
int GetCurrentMapId() { return g_session.mapId; }
void SetCurrentMapId(int map) { g_session.mapId = static_cast<std::uint8_t>(map); }
int GetCurrentStageId() { return g_session.stageId; }
void SetCurrentStageId(int stage) { g_session.stageId = static_cast<std::uint8_t>(stage); }
int GetSideKingdom(int side) { return side == 0 || side == 1 ? g_session.kingdom[side] : 0; }
void SetSideKingdom(int side, int kingdom) {
  if (side == 0 || side == 1) g_session.kingdom[side] = static_cast<std::uint8_t>(kingdom);
}
int GetStageLevel() { return g_session.stageLevel; }
void SetStageLevel(int level) { g_session.stageLevel = static_cast<std::uint8_t>(level); }
int GetBattleModeKind() { return g_session.modeKind; }
void SetBattleModeKind(int kind) { g_session.modeKind = static_cast<std::uint8_t>(kind); }
int GetBattleDifficulty() { return g_session.difficulty; }
void SetBattleDifficulty(int difficulty) {
  g_session.difficulty = static_cast<std::uint8_t>(difficulty);
}
int GetCombinedBattleLevel() { return g_session.difficulty + g_session.stageLevel; }
int GetStageBgmTrackOfSession() { return g_session.musicTrack; }
// Changes the requested track alone; the copy that a suspend keeps is set by
// SetStageBgmTrackOfSession.
void SetStageBgmTrack(int track) { g_StageBgmTrack = track; }
void SetStageBgmTrackOfSession(int track) {
  g_session.musicTrack = static_cast<std::uint8_t>(track);
}
int GetDuelBudget() { return g_session.duelBudget; }
void DecrementDuelBudget() {
  // The field is an unsigned byte, so going below 0 would wrap to 255 duels.
  if (g_session.duelBudget > 0) --g_session.duelBudget;
}
bool IsDisadvantageMessagePosted() { return g_session.messageBits & 0x1; }
void SetDisadvantageMessagePosted() { g_session.messageBits |= 0x1; }
bool IsAdvantageMessagePosted() { return g_session.messageBits & 0x2; }
void SetAdvantageMessagePosted() { g_session.messageBits |= 0x2; }
int GetSavedVolunteerId() { return g_session.volunteer; }
void SetSavedVolunteerId(int id) { g_session.volunteer = static_cast<std::uint8_t>(id); }
int GetSavedRivalId() { return g_session.rival; }
void SetSavedRivalId(int id) { g_session.rival = static_cast<std::uint8_t>(id); }
int GetSavedSubstitute(int k) {
  return k >= 0 && k < 8 ? g_session.placementChoices[k] : kNoSubstitute;
}
void SetSavedSubstitute(int k, int row) {
  if (k >= 0 && k < 8) g_session.placementChoices[k] = static_cast<std::uint8_t>(row);
}
void SetOfficerFlagA(int n) {
  // The 64-bit 1 matters: shifting a plain int would be undefined for officers from 32 up.
  if (n >= 0 && n < 64) g_session.officerFlagsA |= std::uint64_t{1} << n;
}
bool TestOfficerFlagA(int n) { return n >= 0 && n < 64 && ((g_session.officerFlagsA >> n) & 1); }
void SetOfficerFlagB(int n) {
  if (n >= 0 && n < 64) g_session.officerFlagsB |= std::uint64_t{1} << n;
}
bool TestOfficerFlagB(int n) { return n >= 0 && n < 42 && ((g_session.officerFlagsB >> n) & 1); }

// --- logs

void AddItemPickup(int item, int level) {
  for (auto& e : g_session.itemPickups) {
    // The item marker alone tells a free entry, so the first one is filled and entries stay in the
    // order of pickup. A full log keeps its five and drops the newcomer.
    if (e.item != kNoPickupItem) continue;
    e.item = static_cast<std::uint8_t>(item);
    e.level = static_cast<std::uint8_t>(level);
    return;
  }
  DebugLog("取得アイテム数オーバー\n");
}
int GetItemPickupCount() {
  return static_cast<int>(std::count_if(std::begin(g_session.itemPickups),
                                        std::end(g_session.itemPickups),
                                        [](const auto& e) { return e.item != kNoPickupItem; }));
}
int GetItemPickupItem(int i) {
  return i >= 0 && i < kSessionItemPickups ? g_session.itemPickups[i].item : kNoPickupItem;
}
int GetItemPickupLevel(int i) {
  return i >= 0 && i < kSessionItemPickups ? g_session.itemPickups[i].level : 0;
}

void AddDuelResult(int outcome, int officer) {
  for (auto& d : g_session.duels) {
    // Same scheme as the pickups, with the outcome as the marker: an outcome of 4 passed in would
    // leave the entry free.
    if (d.outcome != kNoDuelOutcome) continue;
    d.outcome = static_cast<std::uint8_t>(outcome);
    d.officer = static_cast<std::uint16_t>(officer);
    return;
  }
  DebugLog("一騎討ち回数オーバー\n");
}
int GetDuelResultCount() {
  return static_cast<int>(std::count_if(std::begin(g_session.duels), std::end(g_session.duels),
                                        [](const auto& d) { return d.outcome != kNoDuelOutcome; }));
}
int GetDuelResultOutcome(int i) {
  return i >= 0 && i < kSessionDuels ? g_session.duels[i].outcome : kNoDuelOutcome;
}
int GetDuelResultOfficer(int i) {
  return i >= 0 && i < kSessionDuels ? g_session.duels[i].officer : kNoDuelOfficer;
}

namespace {
// Finds the n-th duel against an officer with a table id below 42. The countdown comes last in the
// condition, so skipped entries do not use up n: with officers 50, 12 and 30 logged, n = 0 finds
// 12 and n = 1 finds 30. A negative n finds nothing.
const BattleSession::Duel* OfficerDuel(int n) {
  for (const auto& d : g_session.duels)
    if (d.outcome != kNoDuelOutcome && ClampOfficerIdForTables(d.officer) < kNoSessionOfficer &&
        n-- == 0)
      return &d;
  return nullptr;
}
}  // namespace

int CountOfficerDuelResults() {
  // Ends after three steps at most, as OfficerDuel returns null once n passes the last match.
  int n = 0;
  while (OfficerDuel(n)) ++n;
  return n;
}
int GetOfficerDuelOutcome(int n) {
  const auto* d = OfficerDuel(n);
  return d ? d->outcome : kNoDuelOutcome;
}
int GetOfficerDuelOfficer(int n) {
  const auto* d = OfficerDuel(n);
  // Gives the officer as logged, not the clamped id; the "none" answer is 42 here, but 512 in
  // GetDuelResultOfficer.
  return d ? d->officer : kNoSessionOfficer;
}
bool WasOfficerBeatenInDuel(int officer) {
  return std::any_of(std::begin(g_session.duels), std::end(g_session.duels), [&](const auto& d) {
    // A free entry has outcome 4 and so cannot match, whatever its officer field holds.
    return d.officer == officer && (d.outcome == 0 || d.outcome == 2);
  });
}

int GetFieldLayoutChangeCount() {
  // Counts the unbroken run from the start, so an entry after a free one would not be seen; the
  // log must be filled without gaps.
  int n = 0;
  while (n < kSessionLayoutChanges && g_session.layoutChanges[n].frame != kNoLayoutFrame) ++n;
  return n;
}
int GetFieldLayoutChangeFrame(int i) {
  return i >= 0 && i < kSessionLayoutChanges ? static_cast<int>(g_session.layoutChanges[i].frame)
                                             : static_cast<int>(kNoLayoutFrame);
}
int GetFieldLayoutChangeVariant(int i) {
  // A stored variant above 16 reads as 16, "none", so callers never get a number past the marker.
  return i >= 0 && i < kSessionLayoutChanges
             ? static_cast<int>(std::min(g_session.layoutChanges[i].variant, kNoLayoutVariant))
             : static_cast<int>(kNoLayoutVariant);
}
int GetCurrentLayoutVariant() {
  // Changes are logged in order of time, so the last used entry is the layout in force.
  const int n = GetFieldLayoutChangeCount();
  return n ? GetFieldLayoutChangeVariant(n - 1) : static_cast<int>(kNoLayoutVariant);
}

int GetArmyBalanceSample(int i) {
  // The bound is the 181 samples, not the array's 184 bytes; the last three are filler before the
  // 32-bit base history.
  return i >= 0 && i < kHistorySamples ? g_session.balanceHistory[i] : 0;
}
std::uint32_t GetBaseOwnershipSample(int i) {
  return i >= 0 && i < kHistorySamples ? g_session.baseHistory[i] : 0;
}
int GetChallengeScore() { return g_challengeScore; }
void ResetChallengeScore() { g_challengeScore = 0; }
void AddChallengeScore(int points) { g_challengeScore += points; }
// Bits 14 and 15 survive and the rest of the sample is emptied, so 0xFFFF becomes 0xC000.
std::uint16_t ClearHistorySample(std::uint16_t sample) { return sample & 0xC000; }
