// Officer encounters: allied officers that come near a player may show a situation message
// (a call for help, cheering an advantage, warning of a crisis); an enemy officer whose unit
// starts fighting a player's unit may challenge the player to a duel or show an encounter
// message chosen by the battle's situation. This keeps the officer lists, the cooldowns and
// masks and rolls the chances; the battle messages show the requests. The 112-byte state is
// copied whole into and out of the suspend block. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct UnitRecord;

inline constexpr int kEncounterOfficers = 32;
inline constexpr std::size_t kEncounterSaveOffset = 10412;  // in the session part, 112 bytes
inline constexpr int kEncounterCooldownSeconds = 90;
inline constexpr int kEncounterMessageSeconds = 60;

struct EncounterState {
  std::uint8_t officers[2][kEncounterOfficers];  // unit indices, 255 after the last
  std::uint8_t officerCount[2];
  std::uint8_t advantageTimer;  // seconds
  std::uint8_t crisisTimer;
  std::uint8_t cooldown[kEncounterOfficers];  // side 0's officers, seconds
  std::uint32_t cooldownMask;
  std::uint32_t enemyMask;  // side 1's officers that rolled their encounter
  std::uint32_t nearMask;   // side 0's officers near a player
};
static_assert(sizeof(EncounterState) == 112);
static_assert(offsetof(EncounterState, officerCount) == 64 &&
              offsetof(EncounterState, advantageTimer) == 66 &&
              offsetof(EncounterState, cooldown) == 68 &&
              offsetof(EncounterState, cooldownMask) == 100 &&
              offsetof(EncounterState, enemyMask) == 104 && offsetof(EncounterState, nearMask) == 108);

EncounterState& GetEncounterState();

// The message requests; tests put their own, null puts the battle messages' back.
struct EncounterPosters {
  void (*ally)(int player, int unit, int kind) = nullptr;   // kind 0..2
  void (*enemy)(int player, int unit, int kind) = nullptr;  // kind 0..6
  void (*duelChallenge)(int player, int unit) = nullptr;
};
void SetEncounterPosters(const EncounterPosters* posters);

// --- life
// The officer lists from the army groups in use; masks and timers cleared.
void InitEncounters();
// Per normal battle tick; nothing once the battle is decided (flags 0x20, 0x4000).
void UpdateEncounters();
void UpdateAllyEncounters();
void TickEncounterTimers();
void UpdateEnemyEncounters();
// block: the session part of a suspend block. A restored state with a list count above 32 is
// cleared; every list entry past its count reads 255.
void SaveEncounterState(std::uint8_t* block);
void RestoreEncounterState(const std::uint8_t* block);

// --- the rolls
// Challenge stages 93 (every 500) and 95 (every 100) clear the enemy mask at a KO milestone;
// answers count / 500 or / 100 there, else stage - 95.
int ClearEnemyEncountersAtKoMilestone(int koCount);
void PickEnemyEncounter(int player, UnitRecord* unit);
bool RollDuelChallenge(const UnitRecord* unit, int player);

// --- the tables
int ArmyDifferenceBand(int d);  // d = side 1's army value - side 0's
int DuelChallengeChance(int aiKind, int band, int growthLevel);  // 0..100; 0 for a kind above 4
int EnemyEncounterChance(int growthLevel);
int AllyEncounterChance(int growthLevel);
bool RollPercent(int chance);  // one draw of the common generator
// max(|dx|, |dz|) + min(|dx|, |dz|) / 2, truncated.
int EncounterDistance(const UnitRecord* a, const UnitRecord* b);
