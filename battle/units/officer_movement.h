// The officer AI's movement layer: where a fighter wants to stand (its formation slot, its unit's
// destination), how it walks there as stick input on its character (straight with a sideways
// detour around barriers, or over the grid's waypoints cell by cell), how it notices that it is
// stuck or strayed from its unit, how it turns on the spot, and the small geometry and sub-cell
// helpers the AI, the unit AI and the grid share. Positions are (x, z) world pairs.
#pragma once
#include <cstdint>

struct CharacterBrain;
struct UnitRecord;

inline constexpr float kFacingTolerance = 0.06981318f;  // 4 degrees
inline constexpr std::uint32_t kInputHoldTurn = 0x8000;

// --- geometry (OctagonalDistance of two points is the brains' pool's)
float OctagonalLength(float a, float b);  // larger + half the smaller, of the magnitudes
float UnitOctagonalDistance(const UnitRecord* a, const UnitRecord* b);
float SquaredDistance2D(const float a[2], const float b[2]);
void ScaleToOctagonalLength(float v[2], float length);
int CellDistance(const std::uint8_t a[2], const std::uint8_t b[2]);
bool IsSameCell(const float a[2], const float b[2]);
float AngleBetween(const float from[2], const float to[2]);  // atan2(dx, dz)
float WrapToPi(float a);  // into -pi..pi
void RotateVector2D(float v[2], float angle);
// (0, d) turned by the angle, added to the point.
void OffsetPointByAngle(const float point[2], float d, float angle, float out[2]);
int NearestQuadrant(float angle);  // 0..3 of the headings 0, pi/2, pi, -pi/2
// (a, b) turned by one of eight directions (0 itself, 2 a quarter turn, 4 reversed, the odd ones
// in between, not normalised).
void RotateByDirection(float a, float b, int direction, float out[2]);

// --- formations (0: wedge, 1: line); slot 0 is the acting leader's
int GetUnitFormation(const UnitRecord* unit);
void GetFormationSlotPosition(const float unitPos[2], float heading, int formation, int slot,
                              float out[2]);
void SetDestinationToSlot(CharacterBrain* brain);
void SetDestinationToUnitPoint(CharacterBrain* brain, const UnitRecord* unit);
float GetArrivalRadius(const CharacterBrain* brain);

// --- cells and the stuck check
void RefreshBrainCells(CharacterBrain* brain);
bool IsStuck(const CharacterBrain* brain);

// --- stick output: (0, 0) centres the stick
void WriteBrainStick(CharacterBrain* brain, float dx, float dz, std::uint32_t input);
void SteerBrain(CharacterBrain* brain, float dx, float dz, std::uint32_t input);

// --- walking: 1 arrived, 2 walking straight, 0 walled off
int StepTowardDestination(CharacterBrain* brain, std::uint32_t input);
int StepTowardDestinationMarked(CharacterBrain* brain, std::uint32_t input);
int MoveToDestination(CharacterBrain* brain, std::uint32_t input);  // 1 when arrived
int MoveToDestinationMarked(CharacterBrain* brain, std::uint32_t input);
void FollowRoute(CharacterBrain* brain);
void FollowRouteMarked(CharacterBrain* brain);
void CheckArrivalSlack(CharacterBrain* brain);
void FollowFormation(CharacterBrain* brain);
// Bodyguards following their player: buttons cleared, nothing more when the situation reaction
// acted, else as FollowFormation without the stuck and crowd checks.
void FollowGuardFormation(CharacterBrain* brain);
bool ReturnWhenStrayed(CharacterBrain* brain);

// --- turning on the spot
int TurnToUnitHeading(CharacterBrain* brain);
void TurnToStick(CharacterBrain* brain);

// --- sight
bool IsWallAhead(const CharacterBrain* brain, const float point[2]);
bool IsBlockedAhead(const CharacterBrain* brain);
bool IsTargetHidden(const CharacterBrain* brain);
// Walls between the fighter and the point `distance` (octagonal) from its target along the
// vector fighter -> target turned by `direction`; false without a target.
bool IsApproachBlocked(const CharacterBrain* brain, int direction, float distance);
// A fresh waypoint in the fighter's own cell (state 4).
void RestartBrainRoute(CharacterBrain* brain);

// --- sub-cells of a cell (centres); out is left unchanged when none is usable
void PickRandomFreeSubcell(const std::uint8_t cell[2], float out[2]);
void PickSubcellAwayFrom(const std::uint8_t cell[2], const float point[2], float out[2]);
void PickDropPointNearPlayer(int player, float out[2]);
