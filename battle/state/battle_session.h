// The running battle's state: the flag word (battle_flags.h), the session record that a
// suspend save keeps of a battle (clock, time limit, end flags, army values, stage
// identity, logs and histories, one-time bits, the placement's random choices) with its plain
// reads and writes. The clock that decides a battle is battle_clock's; the start, resume and
// end of a session are session_start's.
#pragma once
#include <cstddef>
#include <cstdint>

#include "battle/state/battle_flags.h"

inline constexpr int kSessionItemPickups = 5;
inline constexpr int kSessionDuels = 3;
inline constexpr int kSessionLayoutChanges = 10;
inline constexpr int kHistorySamples = 181;  // 0..180, one per 1800 frames
inline constexpr int kHistoryInterval = 1800;
inline constexpr std::uint8_t kNoPickupItem = 32;
inline constexpr std::uint8_t kNoDuelOutcome = 4;
inline constexpr std::uint16_t kNoDuelOfficer = 512;
inline constexpr std::uint32_t kNoLayoutFrame = 324000;
inline constexpr std::uint32_t kNoLayoutVariant = 16;
inline constexpr int kNoSessionOfficer = 42;
inline constexpr int kNoMusicTrack = 42;

struct BattleSession {
  struct ItemPickup {
    std::uint8_t item;  // 32: free
    std::uint8_t level;
  };
  struct Duel {
    std::uint8_t outcome;  // 4: free; 0 and 2 were won by a player
    std::uint8_t unused;
    std::uint16_t officer;  // 512: none
  };
  struct LayoutChange {
    std::uint32_t frame;    // 324000: free
    std::uint32_t variant;  // 16: none
  };
  ItemPickup itemPickups[kSessionItemPickups];
  Duel duels[kSessionDuels];
  std::uint8_t unused22[2];
  LayoutChange layoutChanges[kSessionLayoutChanges];
  std::uint8_t balanceHistory[184];            // side 0's share in percent
  std::uint32_t baseHistory[kHistorySamples];  // owner of base i at bits 2i, 2i + 1
  std::uint32_t elapsedFrames;
  std::uint32_t timeLimit;
  std::uint32_t endFlags;
  std::uint16_t armyValue[2];  // 1..899
  std::uint8_t musicTrack;
  std::uint8_t mapId;
  std::uint8_t stageId;
  std::uint8_t kingdom[2];
  std::uint8_t stageLevel;
  std::uint8_t modeKind;  // 4 story, 5 free (the demo too), 6 versus, 7 challenge
  std::uint8_t difficulty;
  std::uint8_t duelBudget;
  std::uint8_t messageBits;  // 0x1 disadvantage posted, 0x2 advantage posted
  std::uint8_t volunteer;    // 42: none
  std::uint8_t rival;        // 42: none
  std::uint64_t officerFlagsA;
  std::uint64_t officerFlagsB;
  std::uint8_t placementChoices[8];
};
static_assert(sizeof(BattleSession) == 1064);
static_assert(
    offsetof(BattleSession, duels) == 10 && offsetof(BattleSession, unused22) == 22 &&
    offsetof(BattleSession, layoutChanges) == 24 &&
    offsetof(BattleSession, balanceHistory) == 104 && offsetof(BattleSession, baseHistory) == 288 &&
    offsetof(BattleSession, elapsedFrames) == 1012 && offsetof(BattleSession, timeLimit) == 1016 &&
    offsetof(BattleSession, endFlags) == 1020 && offsetof(BattleSession, armyValue) == 1024 &&
    offsetof(BattleSession, musicTrack) == 1028 && offsetof(BattleSession, mapId) == 1029 &&
    offsetof(BattleSession, stageId) == 1030 && offsetof(BattleSession, kingdom) == 1031 &&
    offsetof(BattleSession, stageLevel) == 1033 && offsetof(BattleSession, modeKind) == 1034 &&
    offsetof(BattleSession, difficulty) == 1035 && offsetof(BattleSession, duelBudget) == 1036 &&
    offsetof(BattleSession, messageBits) == 1037 && offsetof(BattleSession, volunteer) == 1038 &&
    offsetof(BattleSession, rival) == 1039 && offsetof(BattleSession, officerFlagsA) == 1040 &&
    offsetof(BattleSession, officerFlagsB) == 1048 &&
    offsetof(BattleSession, placementChoices) == 1056);

// Where the session's writer puts its parts in the suspend block's session part.
inline constexpr std::size_t kSuspendSessionAt = 0;
inline constexpr std::size_t kSuspendBattleLogAt = 10524;

BattleSession& GetBattleSession();
// Empty logs, no officers chosen, all flags and the challenge score zero (process start and
// tests).
void ResetBattleSession();

// The item pickups, duels and layout changes logged empty.
void ClearBattleSessionLogs();
void CopyBattleSession(std::uint8_t* dest);  // 1064 bytes
// Whether a stored session names a stage, map and mode kind a battle can start with.
bool IsStoredBattleSessionValid(const std::uint8_t* block, const char** why);
void SetDuelBudget();

// --- clock and end
void SetBattleTimeLimit(int frames);
int GetBattleElapsedFrames();
void SetBattleElapsedFrames(int frames);
int GetBattleTimeLimit();

void SetBattleEndFlagBit(int n);
void SetPlayer1Fallen();
void SetPlayer2Fallen();
void SetBattleEndTimeUp();  // 0x10
std::uint32_t GetBattleEndFlags();
bool IsPlayer1Fallen();
bool IsPlayer2Fallen();
bool IsStageClearEnd();  // 0x4
bool IsTimeLimitEnd();   // 0x8
bool IsBattleTimeUp();   // 0x10
bool IsBattleEnded();

// --- plain reads and writes of the session
int GetSideArmyValue(int side);
void SetSideArmyValue(int side, int value);
int GetArmyBalancePercent();
int GetCurrentMapId();
void SetCurrentMapId(int map);
int GetCurrentStageId();
void SetCurrentStageId(int stage);
int GetSideKingdom(int side);
void SetSideKingdom(int side, int kingdom);
int GetStageLevel();
void SetStageLevel(int level);
int GetBattleModeKind();
void SetBattleModeKind(int kind);
int GetBattleDifficulty();
void SetBattleDifficulty(int difficulty);
// Difficulty + stage level (0..7 in the game's data), the row of every level table; the stage
// level alone is GetStageLevel.
int GetCombinedBattleLevel();
int GetStageBgmTrackOfSession();
// The stage music track the battle loop requests when it starts (kNoStageBgmTrack: none), set
// by the session's start and resume and by the scenario's music action.
inline constexpr int kNoStageBgmTrack = 42;
extern int g_StageBgmTrack;
void SetStageBgmTrack(int track);
void SetStageBgmTrackOfSession(int track);
int GetDuelBudget();
void DecrementDuelBudget();
bool IsDisadvantageMessagePosted();
void SetDisadvantageMessagePosted();
bool IsAdvantageMessagePosted();
void SetAdvantageMessagePosted();
int GetSavedVolunteerId();
void SetSavedVolunteerId(int id);
int GetSavedRivalId();
void SetSavedRivalId(int id);
// The placement's random choices, k 0..7 (255 outside).
int GetSavedSubstitute(int k);
void SetSavedSubstitute(int k, int row);
void SetOfficerFlagA(int n);
bool TestOfficerFlagA(int n);
void SetOfficerFlagB(int n);
bool TestOfficerFlagB(int n);  // false for n >= 42

void AddItemPickup(int item, int level);
int GetItemPickupCount();
int GetItemPickupItem(int i);
int GetItemPickupLevel(int i);

void AddDuelResult(int outcome, int officer);
int GetDuelResultCount();
int GetDuelResultOutcome(int i);
int GetDuelResultOfficer(int i);
int CountOfficerDuelResults();
// The n-th entry whose officer is below 42: outcome and officer (4 and 42 when none).
int GetOfficerDuelOutcome(int n);
int GetOfficerDuelOfficer(int n);
bool WasOfficerBeatenInDuel(int officer);

int GetFieldLayoutChangeCount();
int GetFieldLayoutChangeFrame(int i);
int GetFieldLayoutChangeVariant(int i);
int GetCurrentLayoutVariant();  // 16 when none is logged

int GetArmyBalanceSample(int i);
std::uint32_t GetBaseOwnershipSample(int i);
int GetChallengeScore();
void ResetChallengeScore();
void AddChallengeScore(int points);
std::uint16_t ClearHistorySample(std::uint16_t sample);
