// The unit AI: where every unit of both armies goes and whom it fights. A unit far from the
// players exists only as its record: it steps from grid cell to grid cell along the area routes
// at its role's speed and fights in abstract form. Near a player it is deployed and follows its
// leader's brain, while its state, target and route keep being decided here. Each battle tick
// runs one unit in eight, two units of the target pass, the officer AI and the battle din.
//
// Determinism: the tick walks units and slots in fixed index order and draws only from
// GameRand; it reads no clock. Main thread only.
#pragma once
#include <cstdint>

#include "battle/state/unit_table.h"  // the AI states (UnitAiState)

// --- state
// The flag word: 0x8 hazards on, 0x20 and 0x40 the terrain variant's bits, 0x80 a duel is
// being armed.
inline constexpr std::uint32_t kUnitAiHazards = 0x8;
inline constexpr std::uint32_t kUnitAiTerrainBit0 = 0x20;
inline constexpr std::uint32_t kUnitAiTerrainBit1 = 0x40;
inline constexpr std::uint32_t kUnitAiDuelPending = 0x80;
extern std::uint32_t g_UnitAiFlags;
extern std::int32_t g_RouteRefreshCountdown;
// [0] the round-robin phase (0..7), [1] and [2] the target pass's side and unit index; the
// mode start zeroes them.
extern std::int32_t g_UnitAiModeCounters[3];
void ResetTargetPassCursor();
// Flag word, countdown, counters and commander lists back to their start.
void ResetUnitAi();

// --- the tick and the battle's set-up
void UpdateArmyAI();
void RunUnitAiRoundRobin();
void UpdateTargetPass();
void InitBattleUnits();
void SetUpUnitsAtStage();
void ReleaseFieldGridAtEnd();
void ReleaseUnitRadar();
void StartRouteRefresh();
void SetDuelPendingFlag(int flag);
bool IsDuelPending();

// --- one unit's update
void UpdateUnit(UnitRecord* u);
void UpdateUnitAi(UnitRecord* u);
void FollowLeaderBrain(UnitRecord* u);
void AdvanceUnitMovePoint(UnitRecord* u);
// Moves point toward dest by step (octagonal); true when it arrived.
bool MoveTowardPoint(float point[2], const float dest[2], float step);
void TryDeployUnit(UnitRecord* u);
void SnapToFreeSubCell(float p[2]);
bool IsReadyToReenter(UnitRecord* u);
bool UpdateUnitCells(UnitRecord* u);
int GetRouteProgress(const UnitRecord* u);
void StepUnitRoute(UnitRecord* u, bool useRally);
bool HasRoomInNextCell(const UnitRecord* u);
void PursueTarget(UnitRecord* u);
int GetRoleSpeed(int role);
int GetUnitReach(const UnitRecord* u);

// --- targets
bool IsValidTarget(const UnitRecord* candidate, const UnitRecord* seeker);
bool IsRangedUnit(const UnitRecord* u);
bool IsPlainAttacker(const UnitRecord* seeker, const UnitRecord* target);
int RegisterAttacker(UnitRecord* seeker, UnitRecord* target);  // 0 accepted, 1 refused
bool IsWithinReach(const UnitRecord* seeker, const UnitRecord* target);
bool CanKeepTarget(UnitRecord* u);
bool CanEngageTarget(const UnitRecord* u);
bool IsBetterTarget(UnitRecord* seeker, const UnitRecord* current, UnitRecord* candidate);

// --- orders
void FollowUnitOrders(UnitRecord* u);
void ReassignByAiKind(UnitRecord* u);
void TargetEnemyCommander(UnitRecord* u);
UnitRecord* FindWeakestGroupNear(int side, const std::uint8_t cell[2], const UnitRecord* exclude);
void SupportWeakestFriendlyGroup(UnitRecord* u);
void AttackWeakestEnemyGroup(UnitRecord* u);
void FollowGroupCommander(UnitRecord* u);
void OrderUnitRetreat(UnitRecord* u);
bool ForceFallBack(UnitRecord* u);
void AssignUnitRole(UnitRecord* u, int role);
void ReleaseEscortAfterBlock(UnitRecord* u);

// --- queries
// The engagement of units (sa, a) and (sb, b): either is in state 7 aimed at the other.
bool AreUnitsEngaged(const UnitRecord* a, const UnitRecord* b);
bool AreUnitsEngaged(int sideA, int a, int sideB, int b);
bool IsUnitFallingBack(const UnitRecord* u);
int GetUnitBehaviour(const UnitRecord* u);
int GetUnitPlacementKind(const UnitRecord* u);
void GetPlacementBaseCellOf(const UnitRecord* u, std::uint8_t out[2]);
// Leader-class 1 units, four per side (null: empty).
UnitRecord* GetCommanderListEntry(int side, int i);
void BuildCommanderLists();
void RemoveFromCommanderList(const UnitRecord* u);
void AddToCommanderList(UnitRecord* u);

// --- pressure and the rally cell
bool AddUnitPressure(UnitRecord* u, int n);  // true when it reached 6000
bool SubUnitPressure(UnitRecord* u, int n);  // true when it reached 0
bool HasRallyCell(const UnitRecord* u);
void ClearRallyCell(UnitRecord* u);
void RememberRallyCell(UnitRecord* u);
bool TakeRallyCell(UnitRecord* u);

// --- positions with their sub-cell marks
void SetUnitDestinationAndFace(UnitRecord* u, const float p[2]);
void SetUnitPositionMarked(UnitRecord* u, const float p[2]);
void SetUnitPositionAndBrain(UnitRecord* u, const float p[2]);
