/*
 * Moves a fixed pool of brain nodes between the free list, the two sides' active lists and the
 * units' member rings, and keeps the unit records in step. Deploying takes nodes from the front of
 * the free list, binds them to the unit and sets up their characters; withdrawing writes the
 * remaining lives back and returns the nodes. Each tick UpdateOfficerBrains first releases or
 * withdraws, then lets the remaining fighters think or act. HandleCharacterDefeat only flags and
 * books a fall, and the node stays linked for a later pass. Deployed counts, radar markers and
 * character slots have to follow the links.
 */
#include "battle/units/brains_membership.h"

#include <algorithm>
#include <cmath>

#include "battle/stage/collision_queries.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_hooks.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/resume_marker.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/abstract_combat.h"
#include "battle/units/battle_din.h"
#include "battle/units/character_setup.h"
#include "battle/units/character_update.h"
#include "battle/units/field_grid.h"
#include "battle/units/guard_orders.h"
#include "battle/units/officer_decisions.h"
#include "battle/units/unit_ai.h"
#include "core/debug_log.h"
#include "core/random_numbers.h"
#include "core/saturating_trunc.h"
#include "render/views.h"

BrainNode g_BrainNodes[kCharacterBrainCount];
BrainNode* g_BrainListHeads[3];
std::int32_t g_BrainModeCounters[2];

namespace {
// These heads are sentinels without a brain, so a walk must stop at the head before it reads
// n->brain. An empty list is a head linked to itself, which spares linking and unlinking any null
// checks.
BrainNode s_activeHeads[2];
BrainNode s_freeHead;
std::uint8_t s_deployedCounts[2];
CharacterBrain* s_playerLastTargets[2];
BrainVisitor s_duelHook;

constexpr int kRoleBaseHolder = 5;

bool SplitScreen() { return (g_BattleFlags & BATTLE_SPLIT_SCREEN) != 0; }
int SideOf(const UnitRecord* u) { return u->side == 1 ? 1 : 0; }
int CharOf(const CharacterBrain* b) { return b->character; }

// The pool list and the unit rings are the same doubly linked list over two pairs of links.
template <BrainNode* BrainNode::*Next, BrainNode* BrainNode::*Prev>
void Unlink(BrainNode* n) {
  (n->*Prev)->*Next = n->*Next;
  (n->*Next)->*Prev = n->*Prev;
}
// Overwrites n's links without reading them, so n must already be off any list over the same pair.
// With a list head as `at` the node becomes the tail, with head->next the front.
template <BrainNode* BrainNode::*Next, BrainNode* BrainNode::*Prev>
void LinkBefore(BrainNode* at, BrainNode* n) {
  n->*Prev = at->*Prev;
  n->*Next = at;
  (at->*Prev)->*Next = n;
  // Comes last because the line above still reaches the old neighbour through this link.
  at->*Prev = n;
}

void ListEmpty(BrainNode* head) { head->next = head->prev = head; }
void ListUnlink(BrainNode* n) { Unlink<&BrainNode::next, &BrainNode::prev>(n); }
void ListAppend(BrainNode* head, BrainNode* n) {
  LinkBefore<&BrainNode::next, &BrainNode::prev>(head, n);
}
void ListPrepend(BrainNode* head, BrainNode* n) {
  LinkBefore<&BrainNode::next, &BrainNode::prev>(head->next, n);
}
void RingAlone(BrainNode* n) { n->ringNext = n->ringPrev = n; }
void RingUnlink(BrainNode* n) { Unlink<&BrainNode::ringNext, &BrainNode::ringPrev>(n); }
// Before `head` in ring order: the tail of its ring.
void RingAppend(BrainNode* head, BrainNode* n) {
  LinkBefore<&BrainNode::ringNext, &BrainNode::ringPrev>(head, n);
}
// Takes from the front, while withdrawn and released nodes go to the tail, so a freed brain rests
// as long as the pool allows before it is used again.
BrainNode* TakeFree() {
  BrainNode* n = s_freeHead.next;
  if (n == &s_freeHead) return nullptr;
  ListUnlink(n);
  return n;
}

void PrintPoolError(int where) { DebugLog("Error : %s %d\n", "alToUnitUnit", where); }

int GuardPlayerOf(const UnitRecord* u) { return GetGuardUnitPlayer(u); }
// The first guard slot at or after `from` that is still present, or -1. With slots 0 and 2
// present, starting from 1 gives 2.
int NextGuardSlot(int p, int from) {
  for (int m = from; m < kNoGuardMember; ++m)
    if (IsPlayerGuardMemberPresent(p, m)) return m;
  return -1;
}

// A fallen base holder's captains give up the base.
void RetreatCaptainsAtBase(UnitRecord* unit) {
  std::uint8_t base[2];
  GetPlacementBaseCell(unit->side, unit->index, base);
  ForEachUnitInCell(base, unit->side, [](UnitRecord* u) {
    if (u->leaderClass == 7) OrderUnitRetreat(u);
  });
}

// The fighter leaves the field: marker, count, character slot and the cell's member total.
void DropFighter(BrainNode* n) {
  // The node stays linked here; the callers take it off its list or ring and return it to the
  // pool.
  CharacterBrain* b = n->brain;
  UnitRecord* u = b->unit;
  RemoveRadarOfficerMarker(b);
  SubDeployedCount(SideOf(u), 1);
  DecrementUnitMemberCount(u);
  FreeCharacterSlot(CharOf(b));
  SubCellMembers(u, u->cell, 1);
}

float PlayerDistance(const float pos[2]) {
  float p0[2];
  GetPlayerPosition(0, p0);
  float d = OctagonalDistance(pos, p0);
  if (SplitScreen()) {
    float p1[2];
    GetPlayerPosition(1, p1);
    d = std::min(d, OctagonalDistance(pos, p1));
  }
  return d;
}

// Formation ranks left to right of slots 0..8; slots past 8 have none.
constexpr int kSlotRank[9] = {4, 5, 3, 6, 2, 7, 1, 8, 0};
}  // namespace

// --- pool and lists

namespace {
// Rebuilds the links and the node, brain and character numbering only. Deployed counts, last
// targets and character slots keep their values and have their own resets.
void BuildLists() {
  ListEmpty(&s_activeHeads[0]);
  ListEmpty(&s_activeHeads[1]);
  ListEmpty(&s_freeHead);
  g_BrainListHeads[0] = &s_activeHeads[0];
  g_BrainListHeads[1] = &s_activeHeads[1];
  g_BrainListHeads[2] = nullptr;
  for (int i = 0; i < kCharacterBrainCount; ++i) {
    BrainNode* n = &g_BrainNodes[i];
    n->brain = &g_CharacterBrains[i];
    n->index = static_cast<std::uint8_t>(i);
    RingAlone(n);
    g_CharacterBrains[i].character = static_cast<std::uint8_t>(i);
    ListAppend(&s_freeHead, n);
  }
}
// The lists are whole before the first battle sets them up.
const bool s_listsBuilt = (BuildLists(), true);
}  // namespace

void InitBrainLists() {
  BuildLists();
  ClearPlayerThreatTimers();
}

BrainNode* GetFreeBrainList() { return &s_freeHead; }
int GetDeployedCount(int side) { return s_deployedCounts[side == 1 ? 1 : 0]; }
// A negative n takes fighters off. The sum is cut to a byte, so no more may be taken off than was
// added: 0 less 1 would read 255.
void AddDeployedCount(int side, int n) {
  std::uint8_t& c = s_deployedCounts[side == 1 ? 1 : 0];
  c = static_cast<std::uint8_t>(c + n);
}
void SubDeployedCount(int side, int n) { AddDeployedCount(side, -n); }
void ResetDeployedCounts() { s_deployedCounts[0] = s_deployedCounts[1] = 0; }

void ForEachActiveBrain(BrainFn fn) {
  for (int s = 0; g_BrainListHeads[s]; ++s) {
    BrainNode* head = g_BrainListHeads[s];
    // The links are read after fn returns, so a callback must leave its fighter on the list and
    // ring. ForEachUnitBrain is the walk that allows a member to be taken off.
    for (BrainNode* n = head->next; n != head; n = n->next) {
      fn(n->brain);
      for (BrainNode* m = n->ringNext; m != n; m = m->ringNext) fn(m->brain);
    }
  }
}

// Searches ring heads only, on the list of the unit's present side. A unit whose side changes
// while deployed would be missed until its head is moved to the other list.
BrainNode* FindUnitRingHead(const UnitRecord* unit) {
  if (!unit || !g_BrainListHeads[0]) return nullptr;
  BrainNode* head = g_BrainListHeads[SideOf(unit)];
  for (BrainNode* n = head->next; n != head; n = n->next)
    if (n->brain->unit == unit) return n;
  return nullptr;
}

// A callback may unlink the member it is given, but not the head, where the loop ends, nor the
// member after it, which is already saved as the next step.
int ForEachUnitBrain(UnitRecord* unit, BrainVisitor headFn, BrainVisitor memberFn) {
  BrainNode* h = FindUnitRingHead(unit);
  if (!h) return 0;
  if (headFn && headFn(h->brain)) return 1;
  for (BrainNode* m = h->ringNext; m != h;) {
    BrainNode* next = m->ringNext;  // a callback may take m off the ring
    if (memberFn && memberFn(m->brain)) return 1;
    m = next;
  }
  return 0;
}

// --- deploy and withdraw

void AttachBrainToUnit(UnitRecord* unit, CharacterBrain* b, int memberNo) {
  b->target = nullptr;
  b->state = OfficerAiState::kIdle;
  b->timer = 0;
  ClearBrainRoute(b);
  b->flags = 0;
  b->position[0] = unit->position[0];
  b->position[1] = unit->position[1];
  // Cells are 5000 units wide: 12600 * 0.0002 = 2.52 gives cell 2. Only the low byte is kept, so a
  // position of -6000 gives -1 and is stored as 255.
  b->cell[0] = static_cast<std::uint8_t>(SaturatingTrunc<int>(unit->position[0] * 0.0002f));
  b->cell[1] = static_cast<std::uint8_t>(SaturatingTrunc<int>(unit->position[1] * 0.0002f));
  b->unit = unit;
  if (unit->aiState == kUnitAmbush) b->state = OfficerAiState::kAmbush;
  b->memberNo = static_cast<std::uint8_t>(memberNo);
  UpdateRadarOfficerMarker(b);
  AddDeployedCount(SideOf(unit), 1);
}

namespace {
void SetUpBrain(CharacterBrain* b, UnitRecord* unit, int life, int row, int level) {
  b->unitType = static_cast<std::int16_t>(row);
  b->level = static_cast<std::int8_t>(level);
  // The set-up is handed nothing but the brain, so unit type and level have to be in it first.
  SetUpCharacterForBrain(b, true);
  SetCharacterYaw(CharOf(b), unit->heading);
  // The cap reads lifeMax from the character record and does nothing without one, so it has to
  // follow the set-up.
  SetCharacterLifeCapped(CharOf(b), life);
}
}  // namespace

void SetUpLeaderBrain(CharacterBrain* b, UnitRecord* unit, int life) {
  SetUpBrain(b, unit, life, GetPlacementLeaderUnitType(unit->side, unit->index),
             GetPlacementLeaderLevel(unit->side, unit->index));
  if (unit->power) ApplyPowerToLeaderBrain(b, unit->power);
}

void SetUpMemberBrain(CharacterBrain* b, UnitRecord* unit, int life) {
  SetUpBrain(b, unit, life, GetPlacementSoldierUnitType(unit->side, unit->index),
             GetPlacementSoldierLevel(unit->side, unit->index));
}

CharacterBrain* alToUnitUnit(UnitRecord* unit) {
  const int guard = GuardPlayerOf(unit);
  const int count = unit->memberCount;
  if (s_freeHead.next == &s_freeHead) {
    PrintPoolError(328);
    return nullptr;
  }
  int leaderLife, memberLife;
  if (guard >= 0) {
    // Bodyguards share the total evenly, at least 1 each: 250 life over 4 guards is 62. The max
    // keeps an empty unit from dividing by zero.
    const int q = unit->totalLife / std::max(count, 1);
    leaderLife = memberLife = q <= 1 ? 1 : q;
  } else {
    leaderLife = unit->leaderLife;
    // Soldiers split what the leader leaves: a total of 500 with 200 for the leader and 4 fighters
    // gives 300 / 3 = 100. A leaderMaxLife of 120 then caps that at 90.
    memberLife = count >= 2 ? (unit->totalLife - leaderLife) / (count - 1)
                            : unit->totalLife - leaderLife;
    memberLife = std::max(memberLife, 1);
    memberLife = std::min(memberLife, unit->leaderMaxLife * 3 / 4);
  }
  const bool leaderDown = IsUnitLeaderDefeated(unit) != 0;
  // Slot 0 belongs to the leader, so a unit that has lost him numbers its fighters from 1. Guards
  // use the slots still present.
  int memberNo = guard >= 0 ? NextGuardSlot(guard, 0) : (leaderDown ? 1 : 0);
  if (memberNo < 0) {
    PrintPoolError(347);
    return nullptr;
  }

  // Copied before the first node is taken, so that undo also reverts whatever the set-up calls
  // change in the unit.
  const UnitRecord before = *unit;
  const int side = SideOf(unit);
  BrainNode* taken[kCharacterBrainCount];
  int takenCount = 0;
  // A deploy that runs dry part way gives everything back, so the unit can deploy again later
  // without a second ring head on the active list.
  auto undo = [&](int where) {
    PrintPoolError(where);
    // Going backwards and prepending restores the pool's order: nodes 4, 5, 6 go back as 6, 5, 4
    // and stand as 4, 5, 6 again. The head goes last, when its ring is empty.
    for (int k = takenCount - 1; k >= 0; --k) {
      BrainNode* n = taken[k];
      RemoveRadarOfficerMarker(n->brain);
      FreeCharacterSlot(n->index);
      if (k == 0)
        ListUnlink(n);
      else
        RingUnlink(n);
      RingAlone(n);
      ListPrepend(&s_freeHead, n);
    }
    // Both checks that lead here run before the next TakeFree, so every taken node has been
    // attached and counted exactly once.
    SubDeployedCount(side, takenCount);
    *unit = before;
    return static_cast<CharacterBrain*>(nullptr);
  };

  BrainNode* head = TakeFree();
  ListAppend(g_BrainListHeads[side], head);
  RingAlone(head);
  taken[takenCount++] = head;
  CharacterBrain* hb = head->brain;
  AttachBrainToUnit(unit, hb, memberNo);
  // A soldier leads in place of a fallen leader: soldier type and level, but with the head's share
  // of life, which for an ordinary unit is the leaderLife that WithdrawUnit saved from the last
  // ring head.
  if (leaderDown) {
    SetUpMemberBrain(hb, unit, leaderLife);
    SetBrainActingLeader(hb, true);
  } else {
    SetBrainActingLeader(hb, true);
    SetUpLeaderBrain(hb, unit, leaderLife);
  }
  for (int k = 1; k < count; ++k) {
    if (s_freeHead.next == &s_freeHead) return undo(376);
    memberNo = guard >= 0 ? NextGuardSlot(guard, memberNo + 1) : memberNo + 1;
    if (memberNo < 0) return undo(385);
    BrainNode* n = TakeFree();
    RingAppend(head, n);
    taken[takenCount++] = n;
    AttachBrainToUnit(unit, n->brain, memberNo);
    SetBrainActingLeader(n->brain, false);
    SetUpMemberBrain(n->brain, unit, memberLife);
  }
  SetUnitDeployed(unit, true);
  unit->leaderBrain = hb;
  // The head of a player's unit starts at full life, except when a battle is being resumed, where
  // the life set above has to stand.
  if (IsPlayerUnit(unit) && !IsBattleResumePending())
    if (CharacterRecord* c = GetCharacterRecord(CharOf(hb))) SetCharacterLifeCapped(CharOf(hb), c->lifeMax);
  return hb;
}

void WithdrawUnit(int nodeIndex) {
  BrainNode* head = &g_BrainNodes[nodeIndex];
  CharacterBrain* hb = head->brain;
  UnitRecord* u = hb->unit;
  const int side = SideOf(u);
  // Lives are rounded up, so a fighter with a single sixteenth left still brings 1 point back to
  // the unit.
  int sum = GetBrainLifeRounded(hb);
  u->leaderLife = static_cast<std::int16_t>(sum);
  SetUnitDeployed(u, false);
  for (BrainNode* m = head->ringNext; m != head;) {
    BrainNode* next = m->ringNext;
    sum += GetBrainLifeRounded(m->brain);
    RemoveRadarOfficerMarker(m->brain);
    SubDeployedCount(side, 1);
    FreeCharacterSlot(m->index);
    // The member goes to the pool with its old ring links. That is harmless because deploying
    // overwrites them, through RingAlone for a head and RingAppend for a member.
    RingUnlink(m);
    ListAppend(&s_freeHead, m);
    m = next;
  }
  ListUnlink(head);
  RingAlone(head);
  ListAppend(&s_freeHead, head);
  u->totalLife = static_cast<std::int16_t>(sum);
  RemoveRadarOfficerMarker(hb);
  SubDeployedCount(side, 1);
  FreeCharacterSlot(head->index);
}

// Expects the ring head, since the player flags are tested on that brain alone. The unit's
// position and those of its fighters are checked separately because they can differ, and a
// defeated fighter still on the ring holds the whole unit back.
bool CanWithdrawUnit(const BrainNode* ringHead) {
  const CharacterBrain* hb = ringHead->brain;
  if (IsDuelPending()) return false;
  if (hb->flags & (kBrainPlayer1 | kBrainPlayer2)) return false;
  if (IsNearPlayerView(hb->unit->position, 200)) return false;
  const BrainNode* n = ringHead;
  do {
    if (IsNearPlayerView(n->brain->position, 200)) return false;
    n = n->ringNext;
  } while (n != ringHead);
  n = ringHead;
  do {
    if (n->brain->flags & kBrainDefeated) return false;
    n = n->ringNext;
  } while (n != ringHead);
  return true;
}

void CullFarUnits() {
  const int limit = SplitScreen() ? 80 : 128;
  // Whole units go, chosen by their head's distance, so the count can land below the limit: 130
  // fighters less a unit of 9 leaves 121.
  while (GetDeployedCount(0) + GetDeployedCount(1) > limit) {
    BrainNode* pick = nullptr;
    float best = 0;
    for (int s = 0; g_BrainListHeads[s]; ++s) {
      BrainNode* head = g_BrainListHeads[s];
      for (BrainNode* n = head->next; n != head; n = n->next) {
        // Strictly greater than 0: a head standing on the player is never picked.
        const float d = PlayerDistance(n->brain->position);
        if (d > best) best = d, pick = n;
      }
    }
    if (!pick) return;
    SettleWithdrawnUnit(pick->brain->unit);
    WithdrawUnit(pick->index);
  }
}

void TransferUnitBrains(UnitRecord* fromUnit, UnitRecord* toUnit) {
  BrainNode* head = FindUnitRingHead(fromUnit);
  if (!head) return;
  const int oldSide = SideOf(fromUnit), newSide = SideOf(toUnit);
  BrainNode* n = head;
  do {
    CharacterBrain* b = n->brain;
    b->unit = toUnit;
    // Removed and made again after b->unit has changed, so that the marker is built from the new
    // unit.
    RemoveRadarOfficerMarker(b);
    UpdateRadarOfficerMarker(b);
    SubDeployedCount(oldSide, 1);
    AddDeployedCount(newSide, 1);
    n = n->ringNext;
  } while (n != head);
  // Moving the head is enough, as the members hang on its ring. The deployed flags and leaderBrain
  // of the two units are not touched here.
  ListUnlink(head);
  ListAppend(g_BrainListHeads[newSide], head);
}

CharacterBrain* FindFacingMember(UnitRecord* unit, int memberNo) {
  BrainNode* head = FindUnitRingHead(unit);
  if (!head || memberNo < 0 || memberNo > 8) return nullptr;
  // Facing lines mirror each other. Slot 1 has rank 5, so the opposite rank is 8 - 5 = 3, which
  // slot 2 holds. If slot 2 is gone, slots 0 and 4 are both one rank away and the first in ring
  // order wins.
  const int mirrored = 8 - kSlotRank[memberNo];
  CharacterBrain* best = nullptr;
  int bestGap = 0;
  BrainNode* n = head;
  do {
    CharacterBrain* b = n->brain;
    // Advanced before the test because `continue` jumps straight to the loop condition; otherwise
    // a skipped member would repeat without end.
    n = n->ringNext;
    if ((b->flags & (kBrainDefeated | kBrainToRelease)) || b->memberNo > 8) continue;
    const int gap = std::abs(kSlotRank[b->memberNo] - mirrored);
    if (!best || gap < bestGap) best = b, bestGap = gap;
  } while (n != head);
  return best;
}

namespace {
// The visitors are plain function pointers and cannot carry state, so the sums pass through these.
// One recount must finish before another begins.
int s_recountLeader, s_recountTotal, s_recountMembers;
int RecountHead(CharacterBrain* b) {
  const int life = GetBrainLifeRounded(b);
  s_recountTotal += life;
  s_recountLeader = life;
  if (life == 0) --s_recountMembers;
  return 0;
}
int RecountMember(CharacterBrain* b) {
  s_recountTotal += GetBrainLifeRounded(b);
  const CharacterRecord* c = GetCharacterRecord(CharOf(b));
  if (!c || c->life <= 0) --s_recountMembers;
  return 0;
}
}  // namespace

void RecountUnitLife(UnitRecord* unit) {
  s_recountLeader = s_recountTotal = 0;
  s_recountMembers = unit->memberCount;
  ForEachUnitBrain(unit, RecountHead, RecountMember);
  // An undeployed unit has no brain to visit and would also arrive here with 0, so the unit must
  // be deployed when this is called. A guard unit survives the loss of its head.
  if (s_recountLeader == 0 && GuardPlayerOf(unit) < 0) {
    unit->leaderLife = unit->totalLife = 0;
    unit->memberCount = 0;
    SetUnitRemoved(unit, true);
    return;
  }
  unit->leaderLife = static_cast<std::int16_t>(s_recountLeader);
  unit->totalLife = static_cast<std::int16_t>(s_recountTotal);
  // Clamped before the cast, as -1 would become 255 members.
  unit->memberCount = static_cast<std::uint8_t>(std::max(s_recountMembers, 0));
}

// --- the per-tick pass and defeats

void ReleaseLeaderBrain(BrainNode* node) {
  CharacterBrain* b = node->brain;
  UnitRecord* u = b->unit;
  DropFighter(node);
  if (u->role == kRoleBaseHolder) RetreatCaptainsAtBase(u);
  SetUnitLeaderDefeated(u, true);
  if (node->ringNext == node) {
    ListUnlink(node);
    ListAppend(&s_freeHead, node);
    RemoveUnitFromField(u);
    return;
  }
  // The next fighter in the ring inherits. RingUnlink closes the ring behind it, so the heir
  // already holds all other survivors and only the active list needs mending.
  BrainNode* heir = node->ringNext;
  RingUnlink(node);
  // The heir takes the old head's place on the active list.
  heir->next = node->next;
  heir->prev = node->prev;
  node->prev->next = heir;
  node->next->prev = heir;
  RingAlone(node);
  ListAppend(&s_freeHead, node);
  SetBrainActingLeader(heir->brain, true);
  u->leaderBrain = heir->brain;
  // A leaderless unit breaks off one time in two.
  if (static_cast<int>(GameRand() * (1.0 / 16384)) != 0) OrderUnitRetreat(u);
}

void ReleaseMemberBrain(BrainNode* node) {
  UnitRecord* u = node->brain->unit;
  DropFighter(node);
  RingUnlink(node);
  RingAlone(node);
  ListAppend(&s_freeHead, node);
  // DropFighter has already taken this fighter off the count.
  if (u->memberCount == 0) RemoveUnitFromField(u);
}

// Nothing steers a fighter off the grid home: it walks the slowly turning counter's way until
// it happens to step back on.
void WanderBrain(CharacterBrain* brain) {
  const int i = CharOf(brain);
  SetCharacterCommandWord(i, 0);
  // Degrees to radians: a counter of 90 gives about 1.571.
  SetCharacterStickAngle(i, static_cast<float>(g_BrainModeCounters[1] * 0.017453294));
}

void UpdateOfficerBrains() {
  ResetDinCount();
  // 180 and -180 degrees are the same direction, so the jump does not show in the walk.
  if (++g_BrainModeCounters[1] > 180) g_BrainModeCounters[1] = -180;
  UpdatePlayerThreats();

  for (int s = 0; g_BrainListHeads[s]; ++s) {
    BrainNode* list = g_BrainListHeads[s];
    for (BrainNode* n = list->next; n != list;) {
      // Saved first because n may move to the free list, whose links would lead the walk astray.
      // An heir put in n's place is not looked at until the next tick.
      BrainNode* next = n->next;
      CharacterBrain* hb = n->brain;
      UnitRecord* u = hb->unit;
      if (u->memberCount == 0) {
        WithdrawUnit(n->index);
      } else if (hb->flags & kBrainToRelease) {
        // Never a player's own: their brains never get 0x4 and stay for the whole battle.
        ReleaseLeaderBrain(n);
      } else if (CanWithdrawUnit(n)) {
        SettleWithdrawnUnit(u);
        WithdrawUnit(n->index);
      } else {
        for (BrainNode* m = n->ringNext; m != n;) {
          BrainNode* after = m->ringNext;
          if (m->brain->flags & kBrainToRelease) ReleaseMemberBrain(m);
          m = after;
        }
      }
      n = next;
    }
  }

  const int phase = g_BrainModeCounters[0];
  const bool demo = (g_BattleFlags & BATTLE_DEMO) != 0;
  for (int s = 0; g_BrainListHeads[s]; ++s) {
    BrainNode* list = g_BrainListHeads[s];
    // This walk reads the links after the updates, so nodes must stay linked during it. That is
    // why a defeat only sets flags and the removal is done in the pass above.
    for (BrainNode* n = list->next; n != list; n = n->next) {
      BrainNode* m = n;
      do {
        CharacterBrain* b = m->brain;
        // A fighter thinks on one tick in eight and acts on the other seven, which spreads the
        // cost: character 13 has its turn in phase 5.
        if (CharOf(b) % 8 == phase)
          ThinkBrain(b);
        else
          ActBrain(b);
        AddFighterDinWeight(b);
        // Player control updates the players' own characters.
        const bool playerLed = m == n && (b->flags & (kBrainPlayer1 | kBrainPlayer2)) && !demo;
        if (!playerLed) UpdateCharacter(CharOf(b));
        m = m->ringNext;
      } while (m != n);
    }
  }
  g_BrainModeCounters[0] = (phase + 1) % 8;
}

void HandleCharacterDefeat(CharacterBrain* attacker, CharacterBrain* victim) {
  const int vi = CharOf(victim);
  SetBrainDefeated(victim, true);
  SetCharacterCommandWord(vi, 0);
  SetCharacterStick(vi, 0, 0);
  HideRadarOfficerMarker(victim);

  UnitRecord* vu = victim->unit;
  if (!vu) return;
  // ReleaseLeaderBrain marks the leader defeated before it promotes an heir, so the heir's own
  // fall costs the ordinary 2 and not 16.
  const bool leaderFell = (victim->flags & kBrainActingLeader) && !IsUnitLeaderDefeated(vu);
  int change = -2;
  if (leaderFell) {
    if (vu->role == kRoleBaseHolder) RetreatCaptainsAtBase(vu);
    SetUnitLeaderDefeated(vu, true);
    change = vu->leaderClass == 6 || vu->leaderClass == 7 ? -4 : -16;
  }
  AddArmyGroupPendingMorale(vu->side, vu->group, change);

  // In mode kind 7 player 0 gets the credit for any fall but his own, whoever struck.
  if (GetBattleModeKind() == 7 && victim != GetPlayerBrain(0)) attacker = GetPlayerBrain(0);

  if (attacker && attacker->unit && attacker->unit->side != vu->side) {
    UnitRecord* au = attacker->unit;
    // The unit's count grows only by its acting leader's own kills; what its soldiers beat is not
    // added.
    if (IsActingLeader(attacker)) SetUnitKoCount(au, GetUnitKoCount(au) + 1);
    const int p = GetBrainPlayerIndex(attacker);
    if (p >= 0) AddPlayerKo(p);
    const int guardOf = GuardPlayerOf(au);
    if (guardOf >= 0) AddPlayerGuardKo(guardOf);
    if (leaderFell) {
      PostOfficerDefeatMessage(au->side, au->index, vu->index);
      SetUnitDefeatedBy(vu, au->index);
    }
  }

  const int guardOf = GuardPlayerOf(vu);
  if (guardOf >= 0) {
    // memberNo is the guard slot that NextGuardSlot handed out at deployment.
    MarkPlayerGuardDefeated(guardOf, victim->memberNo);
    PostUnitSituationMessage(vu->index, victim->memberNo);
  }
}

void ReportBrainHit(CharacterBrain* attacker, CharacterBrain* victim) {
  if (!attacker || !victim || !attacker->unit || !victim->unit) return;
  if (attacker->unit->side == victim->unit->side) return;
  // Any fighter that is hit turns on its attacker, but only a hit on the acting leader makes the
  // unit react, and a base holder's unit does not.
  victim->target = attacker;
  if ((victim->flags & kBrainActingLeader) && victim->unit->role != kRoleBaseHolder)
    ReactToAttack(victim->unit, attacker->unit);
  const int p = GetBrainPlayerIndex(attacker);
  if (p >= 0) SetPlayerLastTarget(p, victim);
}

// --- the players' fighters

void ClearPlayerLastTargets() { s_playerLastTargets[0] = s_playerLastTargets[1] = nullptr; }
void SetPlayerLastTarget(int p, CharacterBrain* brain) { s_playerLastTargets[p == 1] = brain; }

CharacterBrain* GetPlayerLastTarget(int p) {
  // A reference, so that clearing t below also forgets the stored target.
  CharacterBrain*& t = s_playerLastTargets[p == 1];
  if (!t) return nullptr;
  float at[2];
  GetPlayerPosition(p, at);
  if (OctagonalDistance(t->position, at) > 5000 || (t->flags & kBrainToRelease)) t = nullptr;
  return t;
}

int FindEnemyPlayerNear(int side, const float pos[2]) {
  const int players = SplitScreen() ? 2 : 1;
  for (int p = 0; p < players; ++p) {
    const UnitRecord* u = GetPlayerUnit(p);
    const float* at = GetPlayerBrainPositionPtr(p);
    if (u && at && u->side != side && OctagonalDistance(pos, at) <= 750) return p;
  }
  return -1;
}

bool IsNearPlayerView(const float pos[2], float margin) {
  const int view = SplitScreen() ? 1 : 0;
  // The radius lies midway between the near and far fog distances: 1000 and 3000 give 2000.
  // Squares are compared below, which saves the root.
  const float r = (GetViewFogNear(view) + GetViewFogFar(view)) * 0.5f;
  const float reach = r * r + margin;
  const int players = SplitScreen() ? 2 : 1;
  for (int p = 0; p < players; ++p) {
    const UnitRecord* u = GetPlayerUnit(p);
    if (!u) continue;
    const float dx = pos[0] - u->position[0], dz = pos[1] - u->position[1];
    if (dx * dx + dz * dz < reach) return true;
  }
  return false;
}

// --- helpers

float OctagonalDistance(const float a[2], const float b[2]) {
  const float dx = std::fabs(a[0] - b[0]), dz = std::fabs(a[1] - b[1]);
  // A root-free estimate, at most about 12% above the true distance and not below it: offsets of
  // 300 and 400 give 400 + 150 = 550 instead of 500.
  return std::max(dx, dz) + 0.5f * std::min(dx, dz);
}

int GetBrainRadarSize(const CharacterBrain* brain) {
  if (brain->memberNo != 0) return 6;
  // A brain in slot 0 without a unit counts as class 0 and gets size 7.
  const int cls = brain->unit ? brain->unit->leaderClass : 0;
  if (cls == 1) return 8;
  return cls <= 4 ? 7 : 6;
}

bool CanUnitTakePost(const UnitRecord* unit) {
  if (IsPlayerGuardUnit(unit)) return true;
  if (unit->role == 4 || IsUnitOrderedMove(unit)) return false;
  const int kind = GetUnitTypeBehaviour(GetPlacementLeaderUnitType(unit->side, unit->index));
  return kind != 10 && kind != 11 && kind != 13;
}

void DemoMarkReachedTargets() {
  for (int p = 0; p < 2; ++p) {
    UnitRecord* u = GetPlayerUnit(p);
    if (!u || !CanKeepTarget(u)) continue;
    UnitRecord* t = u->target;
    if (t && OctagonalDistance(t->position, u->position) <= 100 && !IsUnitDeployed(t))
      SetUnitUntargetable(t, true);
  }
}

int GetCharacterLifeRounded(int i) {
  const CharacterRecord* c = GetCharacterRecord(i);
  // Adding 15 rounds up: 17 sixteenths give 32 / 16 = 2, while 0 stays 0.
  return c ? (c->life + 15) / 16 : 0;
}
int GetBrainLifeRounded(const CharacterBrain* brain) { return GetCharacterLifeRounded(CharOf(brain)); }

void SetCharacterLifeCapped(int i, int life) {
  CharacterRecord* c = GetCharacterRecord(i);
  if (!c) return;
  // The cap is applied in whole points before scaling: 120 against a maximum of 100 stores 1600.
  // The 16-bit field holds up to 2047 points.
  c->life = c->lifeBeforeChange = static_cast<std::int16_t>(std::min(life, int{c->lifeMax}) * 16);
}

void PlaceBrainAtHeight(CharacterBrain* brain, const float pos[2], float y) {
  // The brain keeps its own copy of x and z, so both are written together; otherwise distance
  // checks would still use the old place.
  SetCharacterPosition(CharOf(brain), Vec4{pos[0], y, pos[1], 1});
  brain->position[0] = pos[0];
  brain->position[1] = pos[1];
}
void PlaceBrainOnGround(CharacterBrain* brain, const float pos[2]) {
  PlaceBrainAtHeight(brain, pos, GetGroundHeight(Vec4{pos[0], -9000, pos[1], 1}));
}
void MoveBrainKeepHeight(CharacterBrain* brain, const float pos[2]) {
  const CharacterRecord* c = GetCharacterRecord(CharOf(brain));
  PlaceBrainAtHeight(brain, pos, c ? c->root.translation[1] : 0);
}

// --- the duel's walk

void SetDuelBrainHook(BrainVisitor hook) { s_duelHook = hook; }
void DuelHookUnit(UnitRecord* unit) {
  if (IsUnitDeployed(unit)) ForEachUnitBrain(unit, s_duelHook, s_duelHook);
}
// Frees the character alone. Node, ring and deployed count stay as they are, so DuelRestoreBrain
// can set the same brain up again. Returning 0 lets ForEachUnitBrain go on to the next fighter.
int DuelHideBrain(CharacterBrain* brain) {
  FreeCharacterSlot(CharOf(brain));
  return 0;
}
int DuelRestoreBrain(CharacterBrain* brain) {
  // The second argument is true only when neither duel flag is set.
  SetUpCharacterForBrain(brain,
                         (g_BattleFlags & (BATTLE_DUEL_STARTING | BATTLE_DUEL_RUNNING)) == 0);
  brain->state = OfficerAiState::kIdle;
  return 0;
}
