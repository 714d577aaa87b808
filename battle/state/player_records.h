// The players' battle records: chosen officer, side and unit, battle stats, items, knock-outs,
// score terms, experience and affinities. The pair is also the suspend block's layout.
#pragma once
#include <cstddef>
#include <cstdint>

struct PlayerBattleRecord {
  std::uint16_t knockedOut[20];  // unit-type rows; 512 = empty
  std::uint16_t koCount;
  std::uint16_t reserved;
  std::uint16_t track[181];
  std::uint16_t officerRow;
  std::uint16_t activeRow;
  std::uint8_t officerId;
  std::uint8_t kingdom;
  std::uint8_t side;
  std::uint8_t unitIndex;
  std::uint8_t lifeStat;
  std::uint8_t valdoStat;
  std::uint8_t attackStat;
  std::uint8_t defenceStat;
  std::uint8_t title;
  std::uint8_t eventMotionSet;
  std::uint8_t scenarioFlag;
  std::uint8_t items[8];  // ' ' = empty
  std::uint8_t flags;     // bit 0 the flow's, bit 1 radar
  std::int16_t koScore;
  std::int16_t bonusScore;
  std::uint16_t battleExp;
  std::uint8_t affinity[46];
};
static_assert(sizeof(PlayerBattleRecord) == 482);
static_assert(offsetof(PlayerBattleRecord, koCount) == 40 &&
              offsetof(PlayerBattleRecord, reserved) == 42);
static_assert(offsetof(PlayerBattleRecord, track) == 44 &&
              offsetof(PlayerBattleRecord, officerRow) == 406);
static_assert(offsetof(PlayerBattleRecord, activeRow) == 408 &&
              offsetof(PlayerBattleRecord, officerId) == 410);
static_assert(offsetof(PlayerBattleRecord, kingdom) == 411 &&
              offsetof(PlayerBattleRecord, side) == 412);
static_assert(offsetof(PlayerBattleRecord, unitIndex) == 413 &&
              offsetof(PlayerBattleRecord, lifeStat) == 414);
static_assert(offsetof(PlayerBattleRecord, valdoStat) == 415 &&
              offsetof(PlayerBattleRecord, attackStat) == 416);
static_assert(offsetof(PlayerBattleRecord, defenceStat) == 417 &&
              offsetof(PlayerBattleRecord, title) == 418);
static_assert(offsetof(PlayerBattleRecord, eventMotionSet) == 419 &&
              offsetof(PlayerBattleRecord, scenarioFlag) == 420);
static_assert(offsetof(PlayerBattleRecord, items) == 421 &&
              offsetof(PlayerBattleRecord, flags) == 429);
static_assert(offsetof(PlayerBattleRecord, koScore) == 430 &&
              offsetof(PlayerBattleRecord, bonusScore) == 432);
static_assert(offsetof(PlayerBattleRecord, battleExp) == 434 &&
              offsetof(PlayerBattleRecord, affinity) == 436);

inline constexpr int kPlayerRecordsSaveOffset = 1064;  // in the suspend block, 964 bytes
inline constexpr std::uint16_t kNoKnockedOut = 512;

extern std::uint32_t g_ActivePlayerMask;  // bit p: player p takes part
extern int g_PlayerCount;
// The record of player p (1 gives the second, anything else the first); tests fill it.
PlayerBattleRecord& GetPlayerBattleRecord(int p);
// Both records zero with empty knock-out lists, no player active.
void ResetPlayerBattleRecords();

void InitPlayerBattleRecords();
void InitPlayerBattleRecord(int p, int officer);

int GetPlayerOfficerUnitTypeRow(int p);
int GetPlayerActiveUnitTypeRow(int p);
int GetPlayerOfficerId(int p);
int GetPlayerKingdom(int p);
int GetPlayerSide(int p);
int GetPlayerUnitIndex(int p);
void SetPlayerUnitIndex(int p, int unit);
int GetPlayerLifeStat(int p);
int GetPlayerValdoStat(int p);
int GetPlayerAttackStat(int p);
int GetPlayerDefenceStat(int p);
int GetPlayerEventMotionSet(int p);
int AddPlayerLifeStat(int p, int d);
int AddPlayerValdoStat(int p, int d);
int AddPlayerAttackStat(int p, int d);
int AddPlayerDefenceStat(int p, int d);
int GetPlayerAttackGrowth(int p);
int GetPlayerDefenceGrowth(int p);
int GetPlayerItemSlot(int p, int i);
void SetPlayerItemSlot(int p, int i, int item);
int CountPlayerItems(int p);
int GetPlayerKoCount(int p);
void AddPlayerKo(int p);
int GetPlayerKnockedOutOfficer(int p, int i);
int CountPlayerKnockedOutOfficers(int p);
void AddPlayerScoreTerm(int p, int d);
int GetPlayerKoScore(int p);
int GetPlayerBonusScore(int p);
int GetPlayerKoCountScore(int p);
int ComputePlayerTimeScore(int p);
int GetPlayerBattleExp(int p);
void AddPlayerBattleExp(int p, int d);
int GetPlayerScenarioFlag(int p);
void SetPlayerScenarioFlag(int p, int v);
bool GetPlayerRecordFlag0(int p);
void SetPlayerRecordFlag0(int p, bool on);
bool GetPlayerRadarFlag(int p);
void SetPlayerRadarFlag(int p, bool on);
int GetPlayerGrowthLevel(int p, int officer);
void SetPlayerGrowthLevel(int v, int p, int officer);
void AddPlayerGrowthLevel(int p, int officer, int d);
std::uint16_t* GetPlayerTrackEntry(int p, int n);  // null past the track
int FindPlayerByUnit(int side, int unit);
int FindPlayerOfFirstOfficerUnit();
void RecordKnockedOutOfficer(int p, int side, int unit);
// block: the session part of a suspend block; the pair sits at kPlayerRecordsSaveOffset.
void SavePlayerBattleRecords(std::uint8_t* block);
void RestorePlayerBattleRecords(const std::uint8_t* block);
