// The officer AI's decisions: each tick every AI-driven fighter writes its character's command
// word and stick, as a player's pad would. Which behaviour it follows comes from its behaviour
// kind; the brain's state byte remembers where it stands (approaching, in range, attacking,
// chaining a combo, guarding, side-stepping, struggling, a special action...). Walking is the
// movement layer's; the random draws are the AI level table's. Main thread only.
#pragma once
#include <cstdint>

struct CharacterBrain;
struct UnitRecord;

// Command words the AI writes (bit n + 12 holds what bit n presses).
inline constexpr std::uint32_t kInputAttack = 0x1;
inline constexpr std::uint32_t kInputCharge = 0x2;
inline constexpr std::uint32_t kInputGuard = 0x10;
inline constexpr std::uint32_t kInputJump = 0x20;
inline constexpr std::uint32_t kInputJumpHeld = 0x20020;
inline constexpr std::uint32_t kInputValdo = 0x4004;
inline constexpr std::uint32_t kInputBowHeld = 0x8000;
inline constexpr std::uint32_t kInputBowShot = 0x8001;
inline constexpr std::uint32_t kInputGuardHeld = 0x10000;
inline constexpr std::uint32_t kInputGuardAttack = 0x10001;
inline constexpr std::uint32_t kInputGuardCharge = 0x10002;
inline constexpr std::uint32_t kInputGuardValdo = 0x14004;
inline constexpr std::uint32_t kInputSideStepRun = 0x50000;

// --- the per-tick steps
void ThinkBrain(CharacterBrain* brain);  // one fighter in eight each tick
void ActBrain(CharacterBrain* brain);    // the others
void DuelThinkStep(CharacterBrain* brain);
void DuelActStep(CharacterBrain* brain);

// --- the players' reaction timers (threat 175 while in actions 71..73, dodge 16 early in a
// dodgeable command action); player 2's only run in split screen.
void UpdatePlayerThreats();
void ClearPlayerThreatTimers();
int GetPlayerThreatTimer(int p);
int GetPlayerDodgeTimer(int p);

// --- the pad
void SetBrainInput(CharacterBrain* brain, float sx, float sz, std::uint32_t input);
void ClearBrainButtons(CharacterBrain* brain);
void SetBrainStickOnly(CharacterBrain* brain, float sx, float sz);
void ReleaseBrainAttack(CharacterBrain* brain);
void PressFacing(CharacterBrain* brain, std::uint32_t input);
// Steers along fighter -> target turned by direction 0..7 (RotateByDirection) with input;
// without a target the pad is cleared.
void PressTowardTarget(CharacterBrain* brain, std::uint32_t input, int direction);

// --- what a fighter is
// Mounted fighters of placement kind 4 and 5 are kinds 8 and 9; others their unit type's.
int GetBrainBehaviourKind(const CharacterBrain* brain);
bool IsBrainBusy(const CharacterBrain* brain);
float GetTargetDistance(const CharacterBrain* brain);  // octagonal; 0 without a target
// 1 and 4 by the entry flags 0x40 and 0x1000, else 5, 6, 2, 3 for actions 11, 12, 51, 109; else 0.
int GetBrainSituation(const CharacterBrain* brain);

// --- targets
CharacterBrain* PickOpponentInUnit(CharacterBrain* brain, UnitRecord* unit);
bool EnsureTarget(CharacterBrain* brain);
void TargetNearPlayer(CharacterBrain* brain);
bool HoldForTurn(CharacterBrain* brain);

// --- decisions (true: acted)
void UpdateRangeBand(CharacterBrain* brain, float distance);
bool StepDecide(CharacterBrain* brain);
void EngageDefault(CharacterBrain* brain);
void EngageKind3(CharacterBrain* brain);
void EngageKind4(CharacterBrain* brain);
void EngageKind8(CharacterBrain* brain);
void EngageKind9(CharacterBrain* brain);
void EngageKind12(CharacterBrain* brain);
void EngageKind13(CharacterBrain* brain);
bool CheckAttackApproach(CharacterBrain* brain, float distance);
bool ContinueCombo(CharacterBrain* brain);  // true: the combo ended
// Writes the bow aim toward the target; true when aimed well enough to shoot.
bool AimAtTarget(CharacterBrain* brain);

// --- reactions (true: acted)
bool TryGuardReaction(CharacterBrain* brain, float distance);
bool TryCounterAction(CharacterBrain* brain, float distance);
bool TryRushPlayer(CharacterBrain* brain, float distance);
bool DodgePlayerAttack(CharacterBrain* brain);
void EvadePlayers(CharacterBrain* brain);
bool TryValdoFollowUp(CharacterBrain* brain);
bool TrySpecialAction(CharacterBrain* brain);
bool StepSpecialActionState(CharacterBrain* brain);
bool StepTimedStates(CharacterBrain* brain);
void TrySideStep(CharacterBrain* brain);
bool ResumeAfterSideStep(CharacterBrain* brain);
bool ReactToSituation(CharacterBrain* brain);
