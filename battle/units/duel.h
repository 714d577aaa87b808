// The duel: one player's officer against one enemy officer, set apart from the battle. The
// battle-message system arms it; the battle loop runs UpdateDuelTick instead of its own tick
// while any of its phase flags is set (BATTLE_DUEL_MASK: starting, running, ending). The scene
// hides every other fighter, puts the two duellists face to face at the arena point, saves and
// replaces the cameras and fog, and puts everything back at the outro's end. A lost duel
// decides the battle and has no outro. Main thread only.
#pragma once
#include <cstdint>

#include "battle/state/character_brains.h"

inline constexpr int kDuelIntroTicks = 180;
inline constexpr int kDuelFightTicks = 2700;
inline constexpr int kDuelOutroFadeTick = 209;
inline constexpr int kDuelOutroEndTick = 239;
inline constexpr int kNoDuelRewardItem = 55;
inline constexpr int kDuelResultNone = 4;
inline constexpr int kDuelUndecided = 6;
inline constexpr float kDuelArenaSpacing = 300;

// Duellist states.
inline constexpr int kDuellistFighting = 0;
inline constexpr int kDuellistDown = 1;
inline constexpr int kDuellistRemoved = 2;

struct DuelRecord {
  int player;
  int rewardItem;
  int opponentUnit;  // on the enemy side
  int resultState;   // kDuelResultNone, 0 won, 1 drawn (2 and 3 for player 2)
  int armFlag;       // set: the caller keeps the duel allowance
  int fightTimer;
  int elapsedSeconds;  // of a won duel, -1 until then
  int frameCounter;    // ticks within the current phase
  float arenaX, arenaZ;
};

struct DuelCore {
  CharacterBrain* player;
  CharacterBrain* opponent;
  CharacterBrain playerCopy;  // whole records: they hold pointers
  CharacterBrain opponentCopy;
  int playerState, opponentState;
  bool fightRunning;
  int thinkCounter;  // 0..7
  int savedLifeMax, savedLife, savedValdoMax, savedValdo;  // valdo x 16
  float savedHeight, savedFacing;
  int savedOpponentLife;
  float savedOpponentHeight, savedOpponentFacing;
};

// Both records cleared (no duellists, no result); process start and tests.
void ResetDuel();
const DuelRecord& GetDuelRecord();
const DuelCore& GetDuelCore();

// --- the record
void ArmDuel(int player, int unit, int flag);
int GetDuelPlayer();
int GetDuelOpponentUnit();
void SetDuelArenaPosition(float x, float z);
void GetDuelArenaPosition(float* x, float* z);
int GetDuelTimeSeconds();
int GetDuelResultState();
int GetDuelElapsedSeconds();
int GetDuelFrameCounter();
int GetDuelRewardItem();

// --- the phases
void UpdateDuelTick();
void StartDuelScene();
void EndDuelScene();
void LoseDuel();

// --- the duel core
void ResetDuelCore();
void DuelBegin(int player, int opponentUnit);
void DuelEnd();
int DuelStep();  // the outcome, or kDuelUndecided
int GetDuelOutcome();
void StartDuelFight();
int StopDuelFight();
int GetDuelPlayerLife();
int GetDuelOpponentLife();
int GetDuelPlayerValdo();
int GetDuelOpponentValdo();
int GetDuelPlayerUnitType();
int GetDuelOpponentUnitType();

// Tests watch the sound and gimmick calls of the phases through this hook ("PlayBank8Sound"
// with the sound id, "TriggerGimmickGroup" with the group). Null in the program.
extern void (*g_DuelCallHook)(const char* call, int value);

// Tests script the duellists: with no brain (null) a duellist only has the state set here.
void SetDuellistStatesForTests(int playerState, int opponentState);
