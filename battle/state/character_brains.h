// The officer AI's record of one fighter: brain i drives fighter character i for the whole
// battle. This holds the record with its plain accessors; the pool, its lists and the
// per-tick pass build on it.
#pragma once
#include <cstdint>

struct UnitRecord;

inline constexpr int kCharacterBrainCount = 192;

// The officer AI's state byte: where a fighter's decisions stand.
enum class OfficerAiState : std::int8_t {
  kIdle = 0,            // the next decision starts here
  kDeciding = 1,        // waits for the think delay before approaching
  kWalking = 2,         // to the destination
  kArrived = 3,         // at the destination
  kFollowingRoute = 4,  // a grid route
  // Struggling out of situations 1, 2 and 3.
  kStruggle1 = 5,
  kStruggle2 = 6,
  kStruggle3 = 7,
  kGuarding = 8,  // against the target's attack
  kValdoIssued = 9,
  // Side-steps, named after the direction taken while the target is far (2 or 6).
  kSideStepDir2 = 10,
  kSideStepDir6 = 11,
  kApproaching = 12,
  kInRange = 13,
  kClose = 14,
  // The attack chosen.
  kNormalAttack = 15,
  kChargeAttack = 16,
  kValdoAttack = 17,
  kCombo = 18,         // chaining a combo
  kGuardAndWait = 19,  // backing off from the target
  kJumpAttack = 20,
  kChargeRun = 21,  // behaviour kind 9
  // The unit type's special actions 0, 1, 2, 3, 17 and 18.
  kSpecialAction0 = 22,
  kSpecialAction1 = 23,
  kSpecialAction2 = 24,
  kSpecialAction3 = 25,
  kSpecialAction17 = 26,
  kSpecialAction18 = 27,
  // A guarded strafing run around a player, along direction 1 or 7.
  kStrafeDir1 = 28,
  kStrafeDir7 = 29,
  kTurningToHeading = 30,  // to the unit's heading (kinds 10 and 11)
  kAmbush = 31,            // waiting in a hidden unit
};

struct CharacterBrain {
  UnitRecord* unit;
  CharacterBrain* target;  // the brain this fighter engages
  OfficerAiState state;
  std::uint8_t character;  // never changes after the lists are built
  std::int16_t unitType;   // the unit-type row the fighter was spawned from
  float position[2];       // x, z, copied from the character every tick
  float waypoint[2];
  float destination[2];
  std::uint32_t route[2];    // the two waypoints the route stepping remembers; 0 restarts
  std::uint8_t cell[2];      // position x 0.0002, truncated
  std::uint8_t fineCell[2];  // position x 0.001, truncated
  std::int16_t timer;        // think steps
  std::int16_t lastMove;
  std::uint32_t flags;
  std::uint8_t memberNo;  // 0 the unit's first leader; bodyguards their guard slot
  std::int8_t level;      // AI level 0..19
  std::uint8_t stuckCount;
  std::uint16_t stuckPos[2];  // position / 10
};

inline constexpr std::uint32_t kBrainActingLeader = 0x1;
inline constexpr std::uint32_t kBrainDefeated = 0x2;
inline constexpr std::uint32_t kBrainToRelease = 0x4;
inline constexpr std::uint32_t kBrainPlayer1 = 0x8;
inline constexpr std::uint32_t kBrainPlayer2 = 0x10;
inline constexpr std::uint32_t kBrainSpecialIssued = 0x20;
inline constexpr std::uint32_t kBrainSpecial23Used = 0x40;
inline constexpr std::uint32_t kBrainSpecial24Used = 0x80;
inline constexpr std::uint32_t kBrainSpecial25Used = 0x100;
inline constexpr std::uint32_t kBrainStrayed = 0x200;
inline constexpr std::uint32_t kBrainGuardWait = 0x400;
inline constexpr std::uint32_t kBrainInAction123 = 0x800;  // in action 123 or 125

extern CharacterBrain g_CharacterBrains[kCharacterBrainCount];

// Every brain zeroed, brain i's character i.
void ResetCharacterBrains();
// Brain `index`, null outside 0..191.
CharacterBrain* GetCharacterBrain(int index);

// --- plain fields
int GetBrainCharacterIndex(const CharacterBrain* b);
// The side of the brain's unit (0 without one).
int GetBrainSide(const CharacterBrain* b);
UnitRecord* GetBrainUnit(const CharacterBrain* b);
void SetBrainUnit(CharacterBrain* b, UnitRecord* unit);
CharacterBrain* GetBrainTarget(const CharacterBrain* b);
void SetBrainTarget(CharacterBrain* b, CharacterBrain* target);
OfficerAiState GetBrainState(const CharacterBrain* b);
void SetBrainState(CharacterBrain* b, OfficerAiState state);
int GetBrainUnitType(const CharacterBrain* b);
void SetBrainUnitType(CharacterBrain* b, int row);
float* GetBrainPositionPtr(CharacterBrain* b);
void SetBrainPosition(CharacterBrain* b, const float xz[2]);
float* GetBrainWaypointPtr(CharacterBrain* b);
void SetBrainWaypoint(CharacterBrain* b, const float xz[2]);
float* GetBrainDestinationPtr(CharacterBrain* b);
void SetBrainDestination(CharacterBrain* b, const float xz[2]);
std::uint32_t* GetBrainRoutePtr(CharacterBrain* b);
void ClearBrainRoute(CharacterBrain* b);
std::uint8_t* GetBrainCellPtr(CharacterBrain* b);
void SetBrainCell(CharacterBrain* b, const std::uint8_t cell[2]);
std::uint8_t* GetBrainFineCellPtr(CharacterBrain* b);
void SetBrainFineCell(CharacterBrain* b, const std::uint8_t cell[2]);
int GetBrainTimer(const CharacterBrain* b);
void SetBrainTimer(CharacterBrain* b, int ticks);
int GetBrainLastMove(const CharacterBrain* b);
void SetBrainLastMove(CharacterBrain* b, int move);
std::uint32_t GetBrainFlags(const CharacterBrain* b);
void SetBrainFlags(CharacterBrain* b, std::uint32_t flags);
int GetBrainMemberNumber(const CharacterBrain* b);
void SetBrainMemberNumber(CharacterBrain* b, int memberNo);
int GetBrainLevel(const CharacterBrain* b);
void SetBrainLevel(CharacterBrain* b, int level);
int GetBrainStuckCount(const CharacterBrain* b);
void SetBrainStuckCount(CharacterBrain* b, int count);
std::uint16_t* GetBrainStuckPosPtr(CharacterBrain* b);

// --- flag bits: a setter (on/off) and a test (the masked bit) each
void SetBrainActingLeader(CharacterBrain* b, bool on);
std::uint32_t IsBrainActingLeader(const CharacterBrain* b);
void SetBrainDefeated(CharacterBrain* b, bool on);
std::uint32_t IsBrainDefeated(const CharacterBrain* b);
void SetBrainToRelease(CharacterBrain* b, bool on);
std::uint32_t IsBrainToRelease(const CharacterBrain* b);
void SetBrainPlayer1(CharacterBrain* b, bool on);
std::uint32_t IsBrainPlayer1(const CharacterBrain* b);
void SetBrainPlayer2(CharacterBrain* b, bool on);
std::uint32_t IsBrainPlayer2(const CharacterBrain* b);
void SetBrainSpecialIssued(CharacterBrain* b, bool on);
std::uint32_t IsBrainSpecialIssued(const CharacterBrain* b);
void SetBrainSpecial23Used(CharacterBrain* b, bool on);
std::uint32_t IsBrainSpecial23Used(const CharacterBrain* b);
void SetBrainSpecial24Used(CharacterBrain* b, bool on);
std::uint32_t IsBrainSpecial24Used(const CharacterBrain* b);
void SetBrainSpecial25Used(CharacterBrain* b, bool on);
std::uint32_t IsBrainSpecial25Used(const CharacterBrain* b);
void SetBrainStrayed(CharacterBrain* b, bool on);
std::uint32_t IsBrainStrayed(const CharacterBrain* b);
void SetBrainGuardWait(CharacterBrain* b, bool on);
std::uint32_t IsBrainGuardWait(const CharacterBrain* b);
void SetBrainInAction123(CharacterBrain* b, bool on);
std::uint32_t IsBrainInAction123(const CharacterBrain* b);

// 0 for player 1's own fighter, 1 for player 2's, -1 for the others (player 1's bit wins).
int GetBrainPlayerIndex(const CharacterBrain* b);
// Head of its unit's members while that unit's leader has not fallen.
bool IsActingLeader(const CharacterBrain* b);
// A fighter that finished falling or left the field: freed by the next pass, unless it is a
// player's own.
void ReleaseBrainLater(CharacterBrain* b);
