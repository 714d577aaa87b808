// The unit table: one record per unit (squad) of both armies, indexed by (side, unit index),
// the index being the unit's slot in its side's placement. A unit far from the players lives
// only here; a deployed one follows its leader's brain. This holds the record and its
// accessors; the life, attack and defence of a unit and the table's set-up at the start of a
// battle are unit_setup's.
//
// Records are reached through GetUnitRecord; operations on a record trust their caller. The
// queries by (side, index) that scenario actions and screens make answer "out" (or 255, or 0)
// for a side above 1 or an index past the side's placement.
#pragma once
#include <cstdint>

struct CharacterBrain;
struct SaveRecord;

inline constexpr int kUnitSides = 2;
inline constexpr int kUnitsPerSide = 255;
inline constexpr int kNoUnitGroup = 99;
inline constexpr int kNoDefeater = 255;

struct UnitRecord {
  UnitRecord* target;
  UnitRecord* assignedTarget;  // given by orders; the AI falls back to it
  UnitRecord* attackers[2];    // the enemies engaging it in abstract combat
  float position[2];           // x, z
  float movePoint[2];
  float destination[2];
  float home[2];
  float heading;
  std::int16_t pressure;  // 0..6000
  std::int16_t leaderLife;
  std::int16_t leaderMaxLife;
  std::int16_t totalLife;
  std::int16_t totalMaxLife;
  std::int16_t koCount;
  std::uint8_t cell[2];  // position x 0.0002 (5000-unit cells)
  std::uint8_t nextRouteCell[2];
  std::uint8_t routeGoalCell[2];
  std::uint8_t goalCell[2];
  std::uint8_t coarseCell[2];    // position x 0.001
  std::uint8_t fineGoalCell[2];  // (0, 0): none
  std::uint8_t side;
  std::uint8_t index;
  std::uint8_t memberCount;  // on the field, leader included; 0 before it appears
  std::uint8_t attack;       // 0..150
  std::uint8_t defence;      // 0..210
  std::uint8_t role;
  std::uint8_t leaderClass;  // 1 the army's commander, 7 captains of common soldiers
  std::uint8_t group;        // 0..9, 99 none
  std::uint8_t defeatedBy;   // 255 none
  std::uint8_t power;        // 0 none, else item power level + 1
  std::uint8_t combatTicks;
  std::uint32_t flags;
  CharacterBrain* leaderBrain;
  std::uint8_t aiState;
};

// The unit AI's states, held in UnitRecord::aiState.
enum UnitAiState : int {
  kUnitDecide = 0,
  kUnitSetOut = 1,
  kUnitTravel = 2,
  kUnitApproach = 3,
  kUnitHold = 4,
  // No meaning in the state table; the officer AI counts it among the moving states, though
  // the unit AI never enters it.
  kUnitUnusedMoving = 5,
  kUnitEngageStart = 6,
  kUnitEngage = 7,
  kUnitFallBack = 8,
  kUnitRegroup = 9,
  kUnitRetreatStart = 10,
  kUnitRetreat = 11,
  kUnitPlayerLed = 12,
  kUnitAmbush = 13,
  kUnitApproachTarget = 14,
};

inline constexpr std::uint32_t kUnitDeployed = 0x1;
inline constexpr std::uint32_t kUnitLeaderDefeated = 0x2;
inline constexpr std::uint32_t kUnitHolding = 0x4;
inline constexpr std::uint32_t kUnitAwaitingReentry = 0x8;
inline constexpr std::uint32_t kUnitFacingPlayer = 0x10;
inline constexpr std::uint32_t kUnitRemoved = 0x20;
inline constexpr std::uint32_t kUnitHalted = 0x40;
inline constexpr std::uint32_t kUnitUntargetable = 0x80;
inline constexpr std::uint32_t kUnitAwayFromPost = 0x100;
inline constexpr std::uint32_t kUnitOrderedMove = 0x200;
inline constexpr std::uint32_t kUnitDestinationMarked = 0x400;
inline constexpr std::uint32_t kUnitEscortReleased = 0x800;

extern UnitRecord g_UnitTable[kUnitSides][kUnitsPerSide];

// Record (side, index); null outside 0..1 x 0..254.
UnitRecord* GetUnitRecord(int side, int index);
// Zeroes all 510 records and writes each one's side and index.
void ClearUnitTable();

// --- plain fields
void SetUnitAiState(UnitRecord* u, int state);
int GetUnitAiState(const UnitRecord* u);
void SetUnitIndex(UnitRecord* u, int index);
int GetUnitIndex(const UnitRecord* u);
void SetUnitDefeatedBy(UnitRecord* u, int index);
int GetUnitDefeatedBy(const UnitRecord* u);
void SetUnitSide(UnitRecord* u, int side);
int GetUnitSide(const UnitRecord* u);
void SetUnitPosition(UnitRecord* u, const float xz[2]);
void GetUnitPosition(const UnitRecord* u, float out[2]);
float* GetUnitPositionPtr(UnitRecord* u);
void SetUnitDestination(UnitRecord* u, const float xz[2]);
float* GetUnitDestinationPtr(UnitRecord* u);
void SetUnitMovePoint(UnitRecord* u, const float xz[2]);
float* GetUnitMovePointPtr(UnitRecord* u);
void SetUnitHomePosition(UnitRecord* u, const float xz[2]);
float* GetUnitHomePositionPtr(UnitRecord* u);
void SetUnitHeading(UnitRecord* u, float heading);
float GetUnitHeading(const UnitRecord* u);
void SetUnitMemberCount(UnitRecord* u, int count);
int GetUnitMemberCount(const UnitRecord* u);
void DecrementUnitMemberCount(UnitRecord* u);
void SetUnitTotalMaxLife(UnitRecord* u, int life);
int GetUnitTotalMaxLife(const UnitRecord* u);
void SetUnitTotalLife(UnitRecord* u, int life);
int GetUnitTotalLife(const UnitRecord* u);
void SetUnitLeaderLife(UnitRecord* u, int life);
int GetUnitLeaderLife(const UnitRecord* u);
void SetUnitLeaderMaxLife(UnitRecord* u, int life);
int GetUnitLeaderMaxLife(const UnitRecord* u);
void SetUnitCell(UnitRecord* u, const std::uint8_t cell[2]);
std::uint8_t* GetUnitCellPtr(UnitRecord* u);
void SetUnitNextRouteCell(UnitRecord* u, const std::uint8_t cell[2]);
std::uint8_t* GetUnitNextRouteCellPtr(UnitRecord* u);
void SetUnitRouteGoalCell(UnitRecord* u, const std::uint8_t cell[2]);
std::uint8_t* GetUnitRouteGoalCellPtr(UnitRecord* u);
void SetUnitGoalCell(UnitRecord* u, const std::uint8_t cell[2]);
std::uint8_t* GetUnitGoalCellPtr(UnitRecord* u);
void SetUnitCoarseCell(UnitRecord* u, int x, int z);
void SetUnitCoarseCellPair(UnitRecord* u, const std::uint8_t cell[2]);
std::uint8_t* GetUnitCoarseCellPtr(UnitRecord* u);
void SetUnitFineGoalCell(UnitRecord* u, const std::uint8_t cell[2]);
std::uint8_t* GetUnitFineGoalCellPtr(UnitRecord* u);
void SetUnitAttack(UnitRecord* u, int attack);
int GetUnitAttack(const UnitRecord* u);
void SetUnitDefence(UnitRecord* u, int defence);
int GetUnitDefence(const UnitRecord* u);
void SetUnitKoCount(UnitRecord* u, int count);
int GetUnitKoCount(const UnitRecord* u);
void SetUnitPressure(UnitRecord* u, int pressure);
int GetUnitPressure(const UnitRecord* u);
void SetUnitGroup(UnitRecord* u, int group);
int GetUnitGroup(const UnitRecord* u);
void SetUnitRole(UnitRecord* u, int role);
int GetUnitRole(const UnitRecord* u);
void SetUnitTarget(UnitRecord* u, UnitRecord* target);
void SetUnitAssignedTarget(UnitRecord* u, UnitRecord* target);
UnitRecord** GetUnitAttackerSlots(UnitRecord* u);
void SetUnitLeaderClass(UnitRecord* u, int leaderClass);
int GetUnitLeaderClass(const UnitRecord* u);
void SetUnitPower(UnitRecord* u, int power);
int GetUnitPower(const UnitRecord* u);
CharacterBrain* GetUnitLeaderBrain(const UnitRecord* u);
void SetUnitCombatTicks(UnitRecord* u, int ticks);
int GetUnitCombatTicks(const UnitRecord* u);
void IncrementUnitCombatTicks(UnitRecord* u);

// --- flags: a setter (on/off) and a test (the masked bit) per bit
void ClearUnitFlags(UnitRecord* u);
void SetUnitDeployed(UnitRecord* u, bool on);
std::uint32_t IsUnitDeployed(const UnitRecord* u);
void SetUnitLeaderDefeated(UnitRecord* u, bool on);
std::uint32_t IsUnitLeaderDefeated(const UnitRecord* u);
void SetUnitHolding(UnitRecord* u, bool on);
std::uint32_t IsUnitHolding(const UnitRecord* u);
void SetUnitAwaitingReentry(UnitRecord* u, bool on);
std::uint32_t IsUnitAwaitingReentry(const UnitRecord* u);
void SetUnitFacingPlayer(UnitRecord* u, bool on);
std::uint32_t IsUnitFacingPlayer(const UnitRecord* u);
void SetUnitRemoved(UnitRecord* u, bool on);
std::uint32_t IsUnitRemoved(const UnitRecord* u);
void SetUnitHalted(UnitRecord* u, bool on);
std::uint32_t IsUnitHalted(const UnitRecord* u);
void SetUnitUntargetable(UnitRecord* u, bool on);
std::uint32_t IsUnitUntargetable(const UnitRecord* u);
void SetUnitAwayFromPost(UnitRecord* u, bool on);
std::uint32_t IsUnitAwayFromPost(const UnitRecord* u);
void SetUnitOrderedMove(UnitRecord* u, bool on);
std::uint32_t IsUnitOrderedMove(const UnitRecord* u);
void SetUnitDestinationMarked(UnitRecord* u, bool on);
std::uint32_t IsUnitDestinationMarked(const UnitRecord* u);
void SetUnitEscortReleased(UnitRecord* u, bool on);
std::uint32_t IsUnitEscortReleased(const UnitRecord* u);

// Not removed, and no member on the field yet.
bool IsUnitPending(const UnitRecord* u);

// --- queries by (side, index)
bool IsUnitInPlay(int side, int index);
bool IsUnitOnField(int side, int index);
bool IsUnitPendingInPlay(int side, int index);
bool IsUnitOut(int side, int index);
bool IsUnitGone(int side, int index);
bool IsCommanderUnit(int side, int index);
int GetUnitGroupAt(int side, int index);
void GetUnitCellAt(int side, int index, std::uint8_t* x, std::uint8_t* z);
void GetUnitPositionAt(int side, int index, float* x, float* z);
int GetEngagedEnemyIndex(int side, int index);

// --- beside the queries
// The suspend save's image (kind 5) into the save image buffer.
void SaveSuspendImage();
SaveRecord* GetSaveImageBuffer();
