/*
 * Keeps one battle record for each of the two players: it is filled from the chosen officer at
 * battle start, changed by play through small clamped accessors, and turned into score terms on
 * request. InitPlayerBattleRecords drives the start: it fills the records, assigns unit slots,
 * writes unit-type rows and placements, and finally sets up the bodyguards, each step relying on
 * the ones before. The records are global and copied byte for byte into the suspend block, so
 * their layout and value ranges are also the saved format. g_ActivePlayerMask tells which records
 * count; the accessors themselves do not check it.
 */
#include "battle/state/player_records.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/player_guards.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_types.h"
#include "core/byte_fields.h"
#include "core/debug_log.h"
#include "save/save_record_accessors.h"

std::uint32_t g_ActivePlayerMask;
// Counted afresh by InitPlayerBattleRecords; restoring a suspend block changes neither this nor
// the mask.
int g_PlayerCount;

namespace {

// 964 bytes in all. Saved at offset 1064, they end at 2028, where the bodyguard pair begins.
PlayerBattleRecord g_Records[2];

constexpr int kModeVersus = 6;
constexpr int kModeChallenge = 7;
// Adds a tenth to the score terms, but just when carried in item slot 0.
constexpr int kScoreItem = 21;
// The code of a space, 32, so an item numbered 32 could not be told from an empty slot.
constexpr std::uint8_t kEmptyItem = ' ';

// Any p other than 1 selects the first record, so even the "no player" result 2 stays inside the
// array and reads player 0. Callers must test for 2 themselves.
PlayerBattleRecord& Rec(int p) { return g_Records[p == 1 ? 1 : 0]; }

int Clamp(int v, int lo, int hi) { return std::clamp(v, lo, hi); }

// Adds d to a stat kept in 0..cap; the change actually made.
int AddStat(std::uint8_t& stat, int d, int cap) {
  const int before = stat;
  // The sum is limited as an int before it is narrowed: 235 + 30 is 265, which would wrap to 9 in
  // a byte. With cap 240 the stat becomes 240 and the caller gets 5.
  stat = static_cast<std::uint8_t>(Clamp(before + d, 0, cap));
  return stat - before;
}

bool HasScoreItem(int p) { return Rec(p).items[0] == kScoreItem; }

}  // namespace

PlayerBattleRecord& GetPlayerBattleRecord(int p) { return Rec(p); }

void ResetPlayerBattleRecords() {
  std::memset(g_Records, 0, sizeof g_Records);
  // Zero is a valid unit-type row, so after the memset the empty lists need 512 written into them.
  for (PlayerBattleRecord& r : g_Records)
    std::fill(std::begin(r.knockedOut), std::end(r.knockedOut), kNoKnockedOut);
  g_ActivePlayerMask = 0;
  g_PlayerCount = 0;
}

// Fills one record for a new battle but assigns no unit slot; InitPlayerBattleRecords does that
// once both records are ready. The officer is expected to be 0 to 45, which that caller checks.
void InitPlayerBattleRecord(int p, int officer) {
  PlayerBattleRecord& r = Rec(p);
  const int mode = GetBattleModeKind();
  r.koCount = 0;
  std::fill(std::begin(r.knockedOut), std::end(r.knockedOut), kNoKnockedOut);
  // The track is not emptied: the top two bits of each entry carry over from the previous contents
  // and the lower 14 are cleared, so 0xC123 becomes 0xC000.
  for (std::uint16_t& t : r.track) t &= 0xC000;
  r.unitIndex = 0;
  r.officerId = static_cast<std::uint8_t>(officer);
  r.officerRow = static_cast<std::uint16_t>(MapOfficerIdToUnitTypeRow(officer));
  r.activeRow = static_cast<std::uint16_t>(GetPlayerUnitTypeRow(p));
  // Both players fight on side 0 except in versus, where the second one gets side 1.
  r.side = (p == 1 && mode == kModeVersus) ? 1 : 0;
  r.kingdom = static_cast<std::uint8_t>(Clamp(GetOfficerKingdom(officer), 0, 8));
  // Versus and challenge take the versus stats, with a defence bonus of 10 or 16, and give every
  // player empty items and a level of 8 with each officer. The other modes read the officer's own
  // stats, items and affinities.
  if (mode == kModeVersus || mode == kModeChallenge) {
    r.lifeStat = static_cast<std::uint8_t>(Clamp(GetVersusOfficerStat1(officer), 0, 240));
    r.valdoStat = static_cast<std::uint8_t>(Clamp(GetVersusOfficerStat2(officer), 0, 240));
    r.attackStat = static_cast<std::uint8_t>(Clamp(GetVersusOfficerStat3(officer), 0, 150));
    r.defenceStat = static_cast<std::uint8_t>(
        Clamp(GetVersusOfficerStat4(officer) + (mode == kModeChallenge ? 16 : 10), 0, 255));
    r.title = static_cast<std::uint8_t>(GetVersusOfficerStat7(officer));
    r.eventMotionSet = static_cast<std::uint8_t>(GetVersusOfficerStat5(officer));
    std::fill(std::begin(r.items), std::end(r.items), kEmptyItem);
    std::fill(std::begin(r.affinity), std::end(r.affinity), std::uint8_t{8});
  } else {
    r.lifeStat = static_cast<std::uint8_t>(Clamp(GetOfficerStat1(officer), 0, 240));
    r.valdoStat = static_cast<std::uint8_t>(Clamp(GetOfficerStat2(officer), 0, 240));
    r.attackStat = static_cast<std::uint8_t>(Clamp(GetOfficerStat3(officer), 0, 150));
    r.defenceStat = static_cast<std::uint8_t>(Clamp(GetOfficerStat4(officer), 0, 210));
    r.title = static_cast<std::uint8_t>(GetOfficerStat7(officer));
    r.eventMotionSet = static_cast<std::uint8_t>(GetOfficerStat5(officer));
    for (int i = 0; i < 8; ++i)
      r.items[i] = static_cast<std::uint8_t>(GetOfficerItemSlot(officer, i));
    GetOfficerAffinityRow(officer, r.affinity);
  }
  r.koScore = r.bonusScore = 0;
  r.battleExp = 0;
  r.scenarioFlag = 0;
  // Clears bit 0, switches the radar on and leaves the other six bits as they were.
  r.flags = static_cast<std::uint8_t>((r.flags & ~1u) | 2u);
}

// Works in separate passes so that each step finds the previous one finished for both players. The
// mask and the count are rebuilt here.
void InitPlayerBattleRecords() {
  g_PlayerCount = 0;
  for (int p = 0; p < 2; ++p) {
    const int officer = GetPlayerSlotOfficer(p);
    // An officer outside 0 to 45 means the player does not take part. The old record stays as it
    // is, and the cleared mask bit is what keeps it out of later passes.
    if (officer < 0 || officer > 45) {
      g_ActivePlayerMask &= ~(1u << p);
      continue;
    }
    g_ActivePlayerMask |= 1u << p;
    ++g_PlayerCount;
    InitPlayerBattleRecord(p, officer);
  }
  // Has to follow the first pass, which overwrites the affinities and supplies the second officer.
  // One call raises both players, as AddPlayerGrowthLevel mirrors the change in split screen.
  if ((g_BattleFlags & BATTLE_SPLIT_SCREEN) && (g_ActivePlayerMask & 2))
    AddPlayerGrowthLevel(0, Rec(1).officerId, 1);
  for (int p = 0; p < 2; ++p) {
    if (!((g_ActivePlayerMask >> p) & 1)) continue;
    Rec(p).unitIndex = static_cast<std::uint8_t>(AssignPlayerSlot(p));
  }
  for (int p = 0; p < 2; ++p) {
    if (!((g_ActivePlayerMask >> p) & 1)) continue;
    SetUpPlayerUnitTypeRow(p);
    WritePlayerPlacement(p);
  }
  // Comes last because a bodyguard unit is placed under its player's unit, whose slot and
  // placement are set just above.
  InitPlayerGuardSetups();
}

int GetPlayerOfficerUnitTypeRow(int p) { return Rec(p).officerRow; }
int GetPlayerActiveUnitTypeRow(int p) { return Rec(p).activeRow; }
int GetPlayerOfficerId(int p) { return Rec(p).officerId; }
int GetPlayerKingdom(int p) { return Rec(p).kingdom; }
int GetPlayerSide(int p) { return Rec(p).side; }
int GetPlayerUnitIndex(int p) { return Rec(p).unitIndex; }
void SetPlayerUnitIndex(int p, int unit) { Rec(p).unitIndex = static_cast<std::uint8_t>(unit); }
int GetPlayerLifeStat(int p) { return Rec(p).lifeStat; }
int GetPlayerValdoStat(int p) { return Rec(p).valdoStat; }
int GetPlayerAttackStat(int p) { return Rec(p).attackStat; }
int GetPlayerDefenceStat(int p) { return Rec(p).defenceStat; }
int GetPlayerEventMotionSet(int p) { return Rec(p).eventMotionSet; }
int AddPlayerLifeStat(int p, int d) { return AddStat(Rec(p).lifeStat, d, 240); }
int AddPlayerValdoStat(int p, int d) { return AddStat(Rec(p).valdoStat, d, 240); }
// The active unit-type row holds its own copy of the attack, so it is rewritten with the limited
// value. The defence works the same way; life and valdo have no such copy to update here.
int AddPlayerAttackStat(int p, int d) {
  const int change = AddStat(Rec(p).attackStat, d, 150);
  SetUnitTypeAttack(Rec(p).activeRow, Rec(p).attackStat);
  return change;
}
int AddPlayerDefenceStat(int p, int d) {
  const int change = AddStat(Rec(p).defenceStat, d, 210);
  SetUnitTypeDefence(Rec(p).activeRow, Rec(p).defenceStat);
  return change;
}
// Measured against the versus stat in every mode. The defence counterpart therefore starts at 10
// in versus and 16 in challenge, the bonus given at the start, unless the limit of 255 cut it.
int GetPlayerAttackGrowth(int p) {
  return Rec(p).attackStat - GetVersusOfficerStat3(Rec(p).officerId);
}
int GetPlayerDefenceGrowth(int p) {
  return Rec(p).defenceStat - GetVersusOfficerStat4(Rec(p).officerId);
}
// A slot outside 0 to 7 reads as empty, and the setter ignores it.
int GetPlayerItemSlot(int p, int i) { return i >= 0 && i < 8 ? Rec(p).items[i] : kEmptyItem; }
void SetPlayerItemSlot(int p, int i, int item) {
  if (i >= 0 && i < 8) Rec(p).items[i] = static_cast<std::uint8_t>(item);
}
int CountPlayerItems(int p) {
  return static_cast<int>(std::count_if(std::begin(Rec(p).items), std::end(Rec(p).items),
                                        [](std::uint8_t v) { return v != kEmptyItem; }));
}
int GetPlayerKoCount(int p) { return Rec(p).koCount; }
void AddPlayerKo(int p) {
  if (Rec(p).koCount < 9999) ++Rec(p).koCount;
}
int GetPlayerKnockedOutOfficer(int p, int i) {
  return i >= 0 && i < 20 ? Rec(p).knockedOut[i] : kNoKnockedOut;
}
// RecordKnockedOutOfficer uses this count as the next free index, so the entries must stay packed
// at the front of the list.
int CountPlayerKnockedOutOfficers(int p) {
  return static_cast<int>(std::count_if(std::begin(Rec(p).knockedOut), std::end(Rec(p).knockedOut),
                                        [](std::uint16_t v) { return v != kNoKnockedOut; }));
}
void AddPlayerScoreTerm(int p, int d) {
  // Limited after each term, so a penalty is lost once the total reaches 0: 30 with -50 gives 0,
  // and a following +50 gives 50, not 30.
  Rec(p).bonusScore = static_cast<std::int16_t>(Clamp(Rec(p).bonusScore + d, 0, 9999));
}
// The item's tenth is added on reading and never stored, so repeated calls do not compound it: 305
// gives 335. The limit comes afterwards, so 9500 gives 9999 instead of 10450.
int GetPlayerKoScore(int p) {
  const int s = Rec(p).koScore;
  return Clamp(HasScoreItem(p) ? s + s / 10 : s, 0, 9999);
}
int GetPlayerBonusScore(int p) {
  const int s = Rec(p).bonusScore;
  return Clamp(HasScoreItem(p) ? s + s / 10 : s, 0, 9999);
}
// Grows with the square: 1000 knock-outs give 5000, or 5500 with the item. Without it the limit of
// 9999 is reached at 1415. With k at most 9999 the square fits an int.
int GetPlayerKoCountScore(int p) {
  const int k = Rec(p).koCount;
  return Clamp(k * k / 200 + (HasScoreItem(p) ? k * k / 2000 : 0), 0, 9999);
}
// Frames are counted at 3600 to the minute, so tens is the limit in whole tens of minutes. A limit
// of 108000 frames gives tens 3: 800 points up to minute 4, then 40 less per minute, 760 at minute
// 5 and 0 at minute 24. The two formulas meet at minute 4, so there is no jump.
int ComputePlayerTimeScore(int p) {
  const int tens = GetBattleTimeLimit() / 36000;
  const int minutes = GetBattleElapsedFrames() / 3600;
  int s = minutes > tens + 1 ? 240 * (tens + 1) - 40 * minutes : 200 * (tens + 1);
  // A negative result is left alone, so the item never makes a penalty larger.
  if (s >= 0 && HasScoreItem(p)) s += s / 10;
  return Clamp(s, -1200, 2000);
}
int GetPlayerBattleExp(int p) { return Rec(p).battleExp; }
void AddPlayerBattleExp(int p, int d) {
  Rec(p).battleExp = static_cast<std::uint16_t>(Clamp(Rec(p).battleExp + d, 0, 36000));
}
int GetPlayerScenarioFlag(int p) { return Rec(p).scenarioFlag; }
void SetPlayerScenarioFlag(int p, int v) { Rec(p).scenarioFlag = static_cast<std::uint8_t>(v); }
bool GetPlayerRecordFlag0(int p) { return Rec(p).flags & 1; }
void SetPlayerRecordFlag0(int p, bool on) {
  Rec(p).flags = static_cast<std::uint8_t>(on ? Rec(p).flags | 1 : Rec(p).flags & ~1);
}
bool GetPlayerRadarFlag(int p) { return Rec(p).flags & 2; }
void SetPlayerRadarFlag(int p, bool on) {
  Rec(p).flags = static_cast<std::uint8_t>(on ? Rec(p).flags | 2 : Rec(p).flags & ~2);
}
int GetPlayerGrowthLevel(int p, int officer) {
  return officer >= 0 && officer < 46 ? Rec(p).affinity[officer] : 0;
}
// Takes the value first and the player second, unlike the other setters. Levels are held within 0
// to 15, and an unknown officer is ignored.
void SetPlayerGrowthLevel(int v, int p, int officer) {
  if (officer >= 0 && officer < 46)
    Rec(p).affinity[officer] = static_cast<std::uint8_t>(Clamp(v, 0, 15));
}
// A player has no growth with his own officer, which also covers two players who chose the same
// one.
void AddPlayerGrowthLevel(int p, int officer, int d) {
  if (officer < 0 || officer >= 46 || officer == Rec(p).officerId) return;
  SetPlayerGrowthLevel(Rec(p).affinity[officer] + d, p, officer);
  const int other = p == 1 ? 0 : 1;
  // In split screen the bond is mutual, so the partner's level with this player's officer moves by
  // the same d. Each side is limited separately: levels 15 and 8 with +1 become 15 and 9. Calling
  // the setter rather than this function keeps the change from bouncing back.
  if ((g_BattleFlags & BATTLE_SPLIT_SCREEN) && officer == Rec(other).officerId) {
    const int mine = Rec(p).officerId;
    SetPlayerGrowthLevel(GetPlayerGrowthLevel(other, mine) + d, other, mine);
  }
}
// Points into the live record, so a write through it also reaches the next suspend block.
std::uint16_t* GetPlayerTrackEntry(int p, int n) {
  return n >= 0 && n < 181 ? &Rec(p).track[n] : nullptr;
}
// The mask check matters: a reset record reads as side 0, unit 0 and would otherwise claim that
// unit for a player who is not there. 2 means none.
int FindPlayerByUnit(int side, int unit) {
  for (int p = 0; p < 2; ++p)
    if (((g_ActivePlayerMask >> p) & 1) && Rec(p).side == side && Rec(p).unitIndex == unit)
      return p;
  return 2;
}
int FindPlayerOfFirstOfficerUnit() {
  const int unit = FindFirstActiveOfficerUnit(0);
  return unit < 0 ? 2 : FindPlayerByUnit(0, unit);
}

// Adds an officer to the player's list and scores him once. Repeats, unplaced units and anything
// after the twentieth entry return early, before the score is touched.
void RecordKnockedOutOfficer(int p, int side, int unit) {
  // Without a placed leader there is no officer to name (an unused or unknown slot would read
  // as row 0, a playable officer).
  if (!IsPlacementUsed(side, unit)) return;
  PlayerBattleRecord& r = Rec(p);
  const int row = GetPlacementLeaderUnitType(side, unit);
  const int n = CountPlayerKnockedOutOfficers(p);
  for (int i = 0; i < n; ++i)
    if (r.knockedOut[i] == row) return;
  if (n >= 20) {
    // The list is full: the original only told the console.
    DebugLog("K.O.武将オーバー\n");
    return;
  }
  r.knockedOut[n] = static_cast<std::uint16_t>(row);
  // Weapon types up to 41 are worth 300 and the rest 200. The unit's bonus row then adjusts that:
  // row 4 takes off 100, so a first knock-out worth 300 leaves 200.
  int score = r.koScore + (GetUnitTypeWeapon(row) <= 41 ? 300 : 200);
  score = Clamp(score, 0, 9999);
  static constexpr int kBonus[8] = {0, 50, 100, -50, -100, 0, 0, 0};
  const int bonusRow = GetPlacementBonusRow(side, unit);
  // A bonus row outside the table changes nothing. The second limit is needed because the bonus
  // can push the score past either end again.
  if (bonusRow >= 0 && bonusRow < 8) score = Clamp(score + kBonus[bonusRow], 0, 9999);
  r.koScore = static_cast<std::int16_t>(score);
}

void SavePlayerBattleRecords(std::uint8_t* block) {
  std::memcpy(block + kPlayerRecordsSaveOffset, g_Records, sizeof g_Records);
}

void RestorePlayerBattleRecords(const std::uint8_t* block) {
  // Runs before the range checks, which work on the live records and leave the block itself
  // unchanged.
  ReadLeFields(g_Records, block + kPlayerRecordsSaveOffset, 2);
  // A save file is outside input: everything that indexes a table is brought into range.
  for (int p = 0; p < 2; ++p) {
    PlayerBattleRecord& r = g_Records[p];
    for (std::uint16_t& k : r.knockedOut)
      if (k > kNoKnockedOut) k = kNoKnockedOut;
    r.koCount = static_cast<std::uint16_t>(std::min<int>(r.koCount, 9999));
    // Must precede the row lookup below, which takes the officer as its index. Both rows are
    // worked out again instead of being kept from the block.
    if (r.officerId > 45) r.officerId = 0;
    r.officerRow = static_cast<std::uint16_t>(MapOfficerIdToUnitTypeRow(r.officerId));
    r.activeRow = static_cast<std::uint16_t>(GetPlayerUnitTypeRow(p));
    r.kingdom = static_cast<std::uint8_t>(std::min<int>(r.kingdom, 8));
    r.side = r.side ? 1 : 0;
    // Needs the side reduced to 0 or 1 just above, and the placement already in place, as its unit
    // count decides. 255 then stands for no unit.
    if (r.unitIndex >= GetPlacementUnitCount(r.side)) r.unitIndex = 255;
    r.lifeStat = static_cast<std::uint8_t>(std::min<int>(r.lifeStat, 240));
    r.valdoStat = static_cast<std::uint8_t>(std::min<int>(r.valdoStat, 240));
    r.attackStat = static_cast<std::uint8_t>(std::min<int>(r.attackStat, 150));
    r.defenceStat = static_cast<std::uint8_t>(std::min<int>(r.defenceStat, 210));
    r.title = static_cast<std::uint8_t>(std::min<int>(r.title, 46));
    // The scores are signed, so unlike the unsigned fields they need a lower limit as well.
    r.koScore = static_cast<std::int16_t>(Clamp(r.koScore, 0, 9999));
    r.bonusScore = static_cast<std::int16_t>(Clamp(r.bonusScore, 0, 9999));
    r.battleExp = static_cast<std::uint16_t>(std::min<int>(r.battleExp, 36000));
    for (std::uint8_t& a : r.affinity) a = static_cast<std::uint8_t>(std::min<int>(a, 15));
  }
}
