// The brains' pool and unit membership: which brains drive the fighters of a deployed unit,
// deploying and withdrawing units, the limit on deployed fighters, promotion when a leader
// falls, the bookkeeping of a defeat, the officer-AI pass over every deployed fighter, and the
// queries over the players' fighters.
//
// Node i belongs to brain i for the whole battle. A deployed unit has exactly one node on its
// side's active list (the ring head, brain flag 0x1, the unit's leader brain); its other
// fighters hang on the head's member ring. Free nodes sit on the free list. All lists are
// circular and doubly linked through the fixed arrays; main thread only.
#pragma once
#include <cstdint>

#include "battle/state/character_brains.h"

struct UnitRecord;

struct BrainNode {
  BrainNode* next;  // side's active list, or the free list
  BrainNode* prev;
  BrainNode* ringNext;  // the unit's member ring
  BrainNode* ringPrev;
  CharacterBrain* brain;
  std::uint8_t index;
};

extern BrainNode g_BrainNodes[kCharacterBrainCount];
// The active lists of sides 0 and 1, then null: every walk over the active brains uses it.
extern BrainNode* g_BrainListHeads[3];
// [0] the think phase (0..7), [1] the wander counter (-180..180); the mode start zeroes both.
extern std::int32_t g_BrainModeCounters[2];

// --- pool and lists
// Both active lists and the free list emptied, nodes 0..191 put on the free list in order.
void InitBrainLists();
BrainNode* GetFreeBrainList();
int GetDeployedCount(int side);
void AddDeployedCount(int side, int n);
void SubDeployedCount(int side, int n);
void ResetDeployedCounts();
using BrainFn = void (*)(CharacterBrain*);
using BrainVisitor = int (*)(CharacterBrain*);
// Ring head then members, unit by unit, side 0's list first.
void ForEachActiveBrain(BrainFn fn);
// The unit's head, then its members in ring order; 1 as soon as a callback answers non-zero,
// 0 otherwise or when the unit is not deployed. A null callback is skipped.
int ForEachUnitBrain(UnitRecord* unit, BrainVisitor headFn, BrainVisitor memberFn);
// The unit's ring head on its side's active list; null when it is not deployed.
BrainNode* FindUnitRingHead(const UnitRecord* unit);

// --- deploy and withdraw
// Deploys the unit: its leader and members get brains and characters. Null (with the line
// "Error : alToUnitUnit <n>" on standard output) when the pool or the bodyguard slots run out.
CharacterBrain* alToUnitUnit(UnitRecord* unit);
void AttachBrainToUnit(UnitRecord* unit, CharacterBrain* brain, int memberNo);
void SetUpLeaderBrain(CharacterBrain* brain, UnitRecord* unit, int life);
void SetUpMemberBrain(CharacterBrain* brain, UnitRecord* unit, int life);
// The unit of ring head `nodeIndex` goes back to its abstract form with the lives it had.
void WithdrawUnit(int nodeIndex);
bool CanWithdrawUnit(const BrainNode* ringHead);
// Withdraws the farthest units while more than 128 fighters (80 in split screen) are deployed.
void CullFarUnits();
void TransferUnitBrains(UnitRecord* fromUnit, UnitRecord* toUnit);
// The fighter of `unit` standing opposite formation slot memberNo; null when none qualifies.
CharacterBrain* FindFacingMember(UnitRecord* unit, int memberNo);
void RecountUnitLife(UnitRecord* unit);

// --- the per-tick pass and defeats
void UpdateOfficerBrains();
void ReleaseLeaderBrain(BrainNode* node);
void ReleaseMemberBrain(BrainNode* node);
void HandleCharacterDefeat(CharacterBrain* attacker, CharacterBrain* victim);
void ReportBrainHit(CharacterBrain* attacker, CharacterBrain* victim);
// A fighter outside the battlefield grid walks in the wander counter's direction.
void WanderBrain(CharacterBrain* brain);

// --- the players' fighters
void ClearPlayerLastTargets();
void SetPlayerLastTarget(int p, CharacterBrain* brain);
// Null, and forgotten, once the target is farther than 5000 or released.
CharacterBrain* GetPlayerLastTarget(int p);
// 0 or 1 for the player (not of `side`) within 750 of pos, else -1.
int FindEnemyPlayerNear(int side, const float pos[2]);
bool IsNearPlayerView(const float pos[2], float margin);

// --- helpers
float OctagonalDistance(const float a[2], const float b[2]);
int GetBrainRadarSize(const CharacterBrain* brain);
bool CanUnitTakePost(const UnitRecord* unit);
void DemoMarkReachedTargets();
// Life of character i rounded up from its x16 fixed point.
int GetCharacterLifeRounded(int i);
int GetBrainLifeRounded(const CharacterBrain* brain);
// Life (and life before change) = min(life, maximum) x 16.
void SetCharacterLifeCapped(int i, int life);
// The character at (x, ground under x, z) or at height y, or kept at its height.
void PlaceBrainOnGround(CharacterBrain* brain, const float pos[2]);
void PlaceBrainAtHeight(CharacterBrain* brain, const float pos[2], float y);
void MoveBrainKeepHeight(CharacterBrain* brain, const float pos[2]);

// --- the duel's walk over the deployed units
void SetDuelBrainHook(BrainVisitor hook);
void DuelHookUnit(UnitRecord* unit);
int DuelHideBrain(CharacterBrain* brain);
int DuelRestoreBrain(CharacterBrain* brain);
