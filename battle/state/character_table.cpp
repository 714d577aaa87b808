/*
 * Stores the character records and the operations on them: placement, stick input, life and valdo
 * gauges, buffs, an enemy search and ground damage. One array holds the battle table followed by
 * the event table, and g_eventTable decides which of them an index refers to. Most functions reach
 * a record through Rec, which answers a bad index with a scratch record, while GetCharacterRecord
 * answers it with null. Life and valdo are kept in sixteenths of a unit, so their limits are
 * multiplied by 16 and their readings divided by it.
 */
#include "battle/state/character_table.h"

#include <algorithm>
#include <cmath>

#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/unit_types.h"
#include "core/angles.h"
#include "core/byte_fields.h"
#include "save/save_record.h"

namespace {

constexpr float kFullTurn = 2 * kPi;

CharacterRecord g_characters[kCharacterSlots];
bool g_eventTable = false;
// Cached by MarkGroundDamageSides, so it describes the stage that was current at that call.
bool g_groundHurtsSide[2];

// Shared by all bad indices: a reference to it loses its contents at the next bad access, and two
// such references are the same record.
CharacterRecord g_noCharacter;
void ClearSlot(CharacterRecord& c);

// An index outside the active table (a player with no character, 255) reads and takes a
// cleared record made afresh on every use, never a neighbouring table's slot or memory past it.
CharacterRecord& Rec(int i) {
  const int first = g_eventTable ? kBattleCharacterSlots : 0;
  const int count = g_eventTable ? kEventCharacterSlots : kBattleCharacterSlots;
  if (i >= 0 && i < count) return g_characters[first + i];
  ClearSlot(g_noCharacter);
  return g_noCharacter;
}

void ClearSlot(CharacterRecord& c) {
  c = CharacterRecord{};
  c.root.scale = {1, 1, 1, 1};
  c.root.translation[3] = 1;
  // These pointers lead into the record itself, so they have to be set again after the assignment
  // above has nulled them.
  c.root.world[0] = &c.worldMatrices[0];
  c.root.world[1] = &c.worldMatrices[1];
  c.selfIndex = kFreeCharacterSlot;
  c.mountLink = kNoMount;
  c.modelSlot = kNoModelSlot;
  c.queuedAction = kNoQueuedAction;
  c.moveDirection = kNoDirection;
  c.pad.stickAngle = kNoDirection;
}

}  // namespace

void InitCharacterTable() {
  for (CharacterRecord& c : g_characters) ClearSlot(c);
  g_eventTable = false;
  g_groundHurtsSide[0] = g_groundHurtsSide[1] = false;
}

// Only marks the event slots free. Their other fields keep their old contents, and the battle
// slots are untouched.
void InitEventCharacterTable() {
  for (int i = kBattleCharacterSlots; i < kCharacterSlots; ++i)
    g_characters[i].selfIndex = kFreeCharacterSlot;
}

// Nothing is copied: every index changes meaning at once, and the battle records are there again
// after switching back.
void UseEventCharacterTable(bool eventScene) { g_eventTable = eventScene; }
int GetCharacterTableCount() { return g_eventTable ? kEventCharacterSlots : kBattleCharacterSlots; }
bool IsEventCharacterTableActive() { return g_eventTable; }

CharacterRecord* GetCharacterRecord(int i) {
  if (i < 0 || i >= GetCharacterTableCount()) return nullptr;
  CharacterRecord* c = &Rec(i);
  // A record assigned from another one would still point at the other's matrices, so the pointers
  // are renewed on each lookup.
  c->root.world[0] = &c->worldMatrices[0];
  c->root.world[1] = &c->worldMatrices[1];
  return c;
}

// ---- readers and writers

void SetCharacterPosition(int i, const Vec4& p) {
  CharacterRecord& c = Rec(i);
  // Setting the previous centre too makes this a placement rather than a move: no distance appears
  // between the two.
  c.centre = c.previousCentre = p;
  c.root.translation[0] = p.x;
  c.root.translation[1] = p.y;
  c.root.translation[2] = p.z;
  c.root.translation[3] = p.w;
  c.groundHeight = p.y;
}

float GetCharacterYaw(int i) { return Rec(i).root.rotation[1]; }
void SetCharacterYaw(int i, float yaw) { Rec(i).root.rotation[1] = yaw; }
int GetCharacterSkinId(int i) { return Rec(i).appearanceId; }

void SetCharacterSkinId(int i, int id) {
  CharacterRecord& c = Rec(i);
  c.appearanceId = static_cast<std::int16_t>(id);
  // The last decimal digit decides: 19 sets the bit, 20 does not. An id without the 9 leaves the
  // bit as it was.
  if (id % 10 == 9) c.status |= kStatusCostume9;
}

void SetCharacterCommandWord(int i, std::uint32_t word) { Rec(i).pad.commandWord = word; }
std::uint32_t GetCharacterCommandWord(int i) { return Rec(i).pad.commandWord; }

void SetCharacterStick(int i, int y, int x) {
  PadControl& pad = Rec(i).pad;
  pad.stickX = static_cast<std::int16_t>(y);
  pad.stickZ = static_cast<std::int16_t>(x);
  // The angle is measured from the stickZ axis: y = 127, x = 0 gives a quarter turn. A centred
  // stick is handled apart because atan2(0, 0) yields 0, which would read as a real direction.
  pad.stickAngle =
      (x == 0 && y == 0) ? kNoDirection : std::atan2(static_cast<float>(y), static_cast<float>(x));
}

float GetCharacterStickAngle(int i) { return Rec(i).pad.stickAngle; }

void SetCharacterStickAngle(int i, float a) {
  PadControl& pad = Rec(i).pad;
  pad.stickAngle = a;
  const float r = WrapToHalfTurn(a);
  // The reverse of SetCharacterStick at full tilt: a quarter turn gives stickX 127 and stickZ 0.
  pad.stickX = static_cast<std::int16_t>(std::sin(r) * 127.0f);
  pad.stickZ = static_cast<std::int16_t>(std::cos(r) * 127.0f);
}

bool IsCharacterLifeLow(int i) { return IsCharacterLifeLow(Rec(i)); }
// The division drops the fraction, so 815 (50 units) is still low and 816 (51) is not.
bool IsCharacterLifeLow(const CharacterRecord& c) { return c.life / 16 <= 50; }
int GetCharacterValdoMax(int i) { return Rec(i).valdoMax; }
int GetCharacterValdo(int i) { return Rec(i).valdo / 16; }
bool IsCharacterValdoFull(int i) { return IsCharacterValdoFull(Rec(i)); }
bool IsCharacterValdoFull(const CharacterRecord& c) { return c.valdo / 16 == c.valdoMax; }

// True only on the call that brings the timer to 0; one started at 3 reports on the third call.
bool TickCharacterStatusTimer(int i) { return --Rec(i).statusTimer == 0; }
bool TestUnitStateBits(int i, std::uint32_t mask) { return (Rec(i).status & mask) != 0; }

bool IsCharacterOrdinaryType(int i) {
  const int row = Rec(i).unitTypeRow;
  return row < 288 || row > 297;
}

bool IsPlayerCharacter(int i) { return IsPlayerCharacter(Rec(i)); }
bool IsPlayerCharacter(const CharacterRecord& c) {
  const int row = c.unitTypeRow;
  // A player is recognised by unit type row, not by slot, so every record with such a row counts.
  return row == GetPlayerUnitTypeRow(0) || row == GetPlayerUnitTypeRow(1);
}

// The side comes from the brain with the same index. Slots past the fighters, a stage that is not
// running and event scenes give 0, which is also a real side.
int GetCharacterSide(int i) {
  if (i >= kFighterCount || !(g_BattleFlags & BATTLE_STAGE_RUNNING) ||
      (g_BattleFlags & BATTLE_EVENT_SCENE))
    return 0;
  return GetBrainSide(GetCharacterBrain(i));
}

int GetCharacterWeapon(int i) {
  const CharacterRecord* c = GetCharacterRecord(i);
  return c ? c->weaponType : 0;
}

int GetCharacterModelId(int i) {
  const CharacterRecord* c = GetCharacterRecord(i);
  return c ? c->modelId : 0;
}

void SetCharacterModelId(int i, int id) {
  if (CharacterRecord* c = GetCharacterRecord(i)) c->modelId = static_cast<std::uint8_t>(id);
}

CharacterRecord& CharacterRecordAt(int i) { return Rec(i); }

// ---- the action entry and command row

std::uint32_t CharacterEntryFlags(const CharacterRecord& c) {
  return c.actionEntry ? ReadLe32(c.actionEntry) : 0;
}

std::uint32_t CharacterRowFlags(const CharacterRecord& c) {
  return c.commandRow ? ReadLe32(c.commandRow + 4) : 0;
}

// ---- gauges and stats

bool AddCharacterLife(int i, int delta, bool mayKill) {
  return AddCharacterLife(Rec(i), delta, mayKill);
}
bool AddCharacterLife(CharacterRecord& c, int delta, bool mayKill) {
  // Recorded before the early return, so it is up to date even when a dead character is hit again.
  c.lifeBeforeChange = c.life;
  // Life 0 is final here: a positive delta does not revive.
  if (c.life == 0) return false;
  const int life = std::max(0, std::min(c.life + delta, c.lifeMax * 16));
  c.life = static_cast<std::int16_t>(life);
  const bool demoPlayer = (g_BattleFlags & BATTLE_DEMO) && IsPlayerCharacter(c);
  // Zero stays stored only on this path. With mayKill, life 40 and delta -100 end at 0 and return
  // true; delta -30 leaves 10, which is raised to 16. A player in a demo also ends at 16.
  if (mayKill && !demoPlayer && life == 0) return true;
  // As the game does: a life that survives, even a mayKill hit, keeps at least one whole unit.
  c.life = static_cast<std::int16_t>(std::max(life, 16));
  return false;
}

bool AddCharacterValdo(int i, int delta) { return AddCharacterValdo(Rec(i), delta); }
bool AddCharacterValdo(CharacterRecord& c, int delta) {
  if (g_BattleFlags & BATTLE_ENDING) return false;
  const int full = c.valdoMax * 16;
  const bool wasFull = c.valdo >= full;
  // The bonus is a percentage of delta, cut to a whole number: bonus 20 turns 50 into 60 but adds
  // nothing to 4. It enlarges a drain in the same way.
  const int v = c.valdo + delta + c.valdoBonus * delta / 100;
  c.valdo = static_cast<std::int16_t>(std::clamp(v, 0, full));
  // True only for the call that fills the gauge, so a caller can react once.
  return !wasFull && c.valdo >= full;
}

void StartCharacterBuff(int i, int k, int ticks) {
  if (k < 0 || k > 3) return;
  CharacterRecord& c = Rec(i);
  // Restarting a buff replaces its time instead of adding to it. Ticks must be positive:
  // UpdateCharacterBuffTimers skips a timer at 0 and would leave the status bit set.
  c.buffs[k].remaining = c.buffs[k].duration = static_cast<std::int16_t>(ticks);
  c.status |= kStatusBuff0 << k;
}

void UpdateCharacterBuffTimers(int i) {
  CharacterRecord& c = Rec(i);
  for (int k = 0; k < 4; ++k) {
    if (c.buffs[k].remaining <= 0) continue;
    if (--c.buffs[k].remaining == 0) c.status &= ~(kStatusBuff0 << k);
  }
}

// ---- queries

int FindEnemiesInFrontArc(const Vec4& point, float facing, int side, std::uint8_t* out, int count,
                          bool repeat) {
  // Slots are scanned in index order until out is full, so the lowest indices win, not the nearest
  // enemies.
  int n = 0;
  const int slots = std::min(GetCharacterTableCount(), kFighterCount);
  for (int i = 0; i < slots && n < count; ++i) {
    const CharacterRecord& c = Rec(i);
    if (c.selfIndex == kFreeCharacterSlot || GetCharacterSide(i) == side) continue;
    const std::uint32_t flags = CharacterEntryFlags(c);
    if (flags & (0x2000 | 0x40)) continue;
    const float dx = c.centre.x - point.x;
    const float dz = c.centre.z - point.z;
    const float d2 = dx * dx + dz * dz;
    // Squared limits for a distance strictly between 100 and 1000, which saves the square root.
    // The negated form also rejects a NaN.
    if (!(d2 > 10000.0f && d2 < 1000000.0f)) continue;
    float diff = std::atan2(dx, dz) - facing;
    // Brings the difference into half a turn either way. Facing 3.1 with an enemy at -3.1 gives
    // -6.2, which wraps to about 0.08 and counts as ahead.
    diff = std::remainder(diff, kFullTurn);
    // About 30 degrees to each side, a 60 degree arc in all.
    if (std::fabs(diff) >= 0.5235988f) continue;
    out[n++] = static_cast<std::uint8_t>(i);
  }
  // With 4 and 9 found and count 5, repeat yields 4, 9, 4, 9, 4. Testing n > 0 avoids a modulo by
  // zero. The return value counts only the enemies found, not the filler.
  for (int j = n; j < count; ++j) out[j] = (repeat && n > 0) ? out[j % n] : 255;
  return n;
}

// ---- damaging ground

void MarkGroundDamageSides() {
  // A side is hurt unless its force id is 12. The current stage must be set before this runs.
  for (int side = 0; side < 2; ++side)
    g_groundHurtsSide[side] = GetStageForceId(GetCurrentStageId(), side) != 12;
}

// The range test comes first, so a side other than 0 or 1 gives false without touching the array.
bool DoesGroundHurtSide(int side) { return side >= 0 && side < 2 && g_groundHurtsSide[side]; }
