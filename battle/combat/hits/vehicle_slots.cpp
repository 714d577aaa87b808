/*
 * Keeps the slots of rideable animals, the links between mounts and riders, and the records that
 * follow certain mounts. Slot s of the selected table belongs to character g_FirstCharacter + s,
 * and SlotOf and MountOf convert between the two. Battle and event scenes have separate slots, and
 * SelectEventVehicleTable switches between them. Mounting sets mountLink on rider and mount, and
 * dismounting clears both. Bit k of a slot's flags says that tracked record k follows it. On
 * resume, RestoreVehicleMarkers has to fill the records before InitVehicles spawns mounts from
 * them.
 */
#include "battle/combat/hits/vehicle_slots.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/combat/hits/attack_hits.h"
#include "battle/stage/map_movement.h"
#include "battle/state/battle_hooks.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/resume_marker.h"
#include "battle/state/unit_table.h"
#include "battle/units/character_motion.h"
#include "battle/units/character_setup.h"
#include "battle/units/character_spawn.h"
#include "battle/units/character_update.h"
#include "battle/units/player_control.h"
#include "core/app_view.h"
#include "core/byte_fields.h"

namespace {

// In radians: 2 degrees for the horse and 0.8 for the elephant.
constexpr float kHorseTurn = 0.03490659f, kElephantTurn = 0.013962635f;

// clang-format off
constexpr VehicleKind kKinds[kVehicleKinds] = {
    {kMountHorse, 0, 5, {16, 9}, kHorseTurn, 4, 17, 50, 0},
    {kMountHorse, 1, 5, {16, 9}, kHorseTurn, 4, 17, 50, 0},
    {kMountHorse, 2, 5, {16, 9}, kHorseTurn, 4, 17, 50, 0},
    {kMountHorse, 3, 5, {16, 9}, kHorseTurn, 4, 17, 50, 0},
    {kMountHorse, 0, 4, {18, 10}, kHorseTurn, 6, 37, 10, 8},
    {kMountHorse, 1, 4, {18, 10}, kHorseTurn, 6, 37, 10, 8},
    {kMountHorse, 2, 4, {18, 10}, kHorseTurn, 6, 37, 10, 8},
    {kMountHorse, 3, 4, {18, 10}, kHorseTurn, 6, 37, 10, 8},
    {kMountHorse, 4, 2, {24, 12}, kHorseTurn, 14, 35, 16, 10},
    {kMountHorse, 5, 2, {19.5f, 10.5f}, kHorseTurn, 8, 37, 14, 8},
    {kMountHorse, 6, 2, {20.5f, 11.5f}, kHorseTurn, 12, 37, 14, 8},
    {kMountHorse, 7, 2, {20, 11}, kHorseTurn, 10, 37, 14, 8},
    {kMountHorse, 3, 5, {16, 9}, kHorseTurn, 1, 17, 50, 0},
    {kMountElephant, 0, 0, {12, 7}, kElephantTurn, 16, 33, 10, 16},
    {kMountElephant, 1, 0, {14, 9}, kElephantTurn, 20, 33, 10, 18},
};
// clang-format on

VehicleSlot g_BattleSlots[kVehicleSlots];
VehicleSlot g_EventSlots[kEventVehicleSlots];
// These three values describe the selected table and have to change together; a mix would turn
// slot numbers into characters of the other table.
VehicleSlot* g_Slots = g_BattleSlots;
int g_SlotCount = kVehicleSlots;
int g_FirstCharacter = kFirstMountCharacter;
// Records 0 and 1 hold the mount each player last got on, 2 and 3 the players' own mounts, and
// kTrackedEventMount the one placed by SpawnEventMount.
TrackedMount g_Tracked[kTrackedMounts];

bool EventScene() { return (g_BattleFlags & BATTLE_EVENT_SCENE) != 0; }
bool HasModelSlot(const CharacterRecord& c) { return c.modelSlot != kNoModelSlot; }
bool Shown(const CharacterRecord& c) { return c.viewBits != 0; }

// Even an empty slot keeps its character number and a valid kind row. The character itself is not
// freed here.
void ClearSlot(int s) {
  VehicleSlot& v = g_Slots[s];
  v = VehicleSlot{};
  v.riderType = kRiderTypeCleared;
  v.character = static_cast<std::uint8_t>(g_FirstCharacter + s);
  v.kindRow = &kKinds[0];
}

void ClearTable() {
  for (int s = 0; s < g_SlotCount; ++s) ClearSlot(s);
}

void EmptyRecord(TrackedMount& r) {
  r = TrackedMount{};
  r.kind = kDefaultVehicleKind;
  r.slot = kNoVehicleSlot;
  r.rider = kNoMount;
}

// Gives -1 for a character outside the selected table, so a mount of the battle table has no slot
// while the event table is selected.
int SlotOf(int mount) {
  const int s = mount - g_FirstCharacter;
  return s >= 0 && s < g_SlotCount ? s : -1;
}

CharacterRecord* MountOf(int s) { return GetCharacterRecord(g_FirstCharacter + s); }

int PlayerOf(int character) {
  for (int p = 0; p < 2; ++p)
    if (GetPlayerCharacter(p) == character) return p;
  return -1;
}

// previousCentre is set along with centre, so the jump leaves no distance between the two. The
// ground height is taken from the source's root, not from its own groundHeight.
void CopyPlace(CharacterRecord& to, const CharacterRecord& from) {
  to.centre = to.previousCentre = from.centre;
  for (int k = 0; k < 3; ++k) {
    to.root.translation[k] = from.root.translation[k];
    to.root.rotation[k] = from.root.rotation[k];
  }
  to.groundHeight = from.root.translation[1];
}

// Without this a mount that lost its rider would keep the last command and stick values in its
// pad.
void ClearControl(CharacterRecord& m) {
  m.pad.commandWord = 0;
  m.pad.stickZ = m.pad.stickX = 0;
  m.pad.stickAngle = kNoDirection;
}

// A kind outside the table becomes kind 0, so the stored number and the row pointer agree and are
// usable for any input.
void TakeKind(int s, int kind) {
  if (kind < 0 || kind >= kVehicleKinds) kind = 0;
  g_Slots[s].kind = static_cast<std::uint16_t>(kind);
  g_Slots[s].kindRow = &kKinds[kind];
}

// The mount character of slot s, spawned at p as its kind's animal.
CharacterRecord* SpawnMountCharacter(int s, const Vec4& p) {
  const int i = g_FirstCharacter + s;
  const VehicleKind& k = GetVehicleKindRow(g_Slots[s].kind);
  // The model kind is added to the horse's unit row, so the elephant's row has to come right after
  // it.
  SpawnCharacter(i, kHorseUnitRow + k.modelKind, p);
  CharacterRecord* m = GetCharacterRecord(i);
  if (!m) return nullptr;
  m->appearanceId = kMountAppearance;
  m->speedFactor = k.speeds[0];
  m->moveFactor = k.speeds[1];
  // The slot is marked in use once the character exists; a failed spawn leaves it free.
  g_Slots[s].inUse = 1;
  g_Slots[s].idleTicks = 0;
  g_Slots[s].character = static_cast<std::uint8_t>(i);
  return m;
}

// Flags and linkedUnit stay as they are here, unlike in DespawnMount.
void FreeSlotMount(int s) {
  FreeCharacterSlot(g_FirstCharacter + s);
  g_Slots[s].inUse = 0;
  g_Slots[s].riderType = kRiderTypeDespawned;
}

// By the kind number, so a table never set up reads as kind 0.
int ModelKindOf(int s) { return GetVehicleKindRow(g_Slots[s].kind).modelKind; }

bool Finite(float v) { return std::isfinite(v); }

}  // namespace

const VehicleKind& GetVehicleKindRow(int kind) {
  return kKinds[kind >= 0 && kind < kVehicleKinds ? kind : 0];
}

Vec4 GetModelSaddleOffset(int modelKind) {
  return modelKind == kMountElephant ? Vec4{150, 0, 90, 0} : Vec4{100, 0, 12.55f, 0};
}

void GetMountSaddleOffset(int mount, Vec4* out) {
  const int s = SlotOf(mount);
  *out = GetModelSaddleOffset(s < 0 ? kMountHorse : ModelKindOf(s));
}

// The distance from the mount's origin to a point on an ellipse whose centre is shifted forward by
// c; angle is the ellipse's parameter. A horse gives 130 + 40 = 170 at angle 0 and 130 - 40 = 90
// at half a turn, an elephant 290 and 170.
float GetModelBodyRadius(int modelKind, float angle) {
  const bool elephant = modelKind == kMountElephant;
  const float a = elephant ? 230.0f : 130.0f, c = elephant ? 60.0f : 40.0f,
              b = elephant ? 70.0f : 20.0f;
  const float x = a * std::cos(angle) + c, y = b * std::sin(angle);
  return std::sqrt(x * x + y * y);
}

float GetMountBodyRadius(int mount, float angle) {
  const int s = SlotOf(mount);
  return GetModelBodyRadius(s < 0 ? kMountHorse : ModelKindOf(s), angle);
}

// ---- the tables

void InitVehicles() {
  // The battle table is selected before the clear, so a start after an event scene does not reset
  // the wrong slots.
  g_Slots = g_BattleSlots;
  g_SlotCount = kVehicleSlots;
  g_FirstCharacter = kFirstMountCharacter;
  ClearTable();
  BuildVehicleModels();
  // On a normal start the records begin empty. With a resume pending they are kept, and the code
  // below spawns a mount for each usable one.
  if (!IsBattleResumePending()) {
    for (TrackedMount& r : g_Tracked) EmptyRecord(r);
    return;
  }
  int spawned[kTrackedMounts];  // the new slot of each record, -1 for none
  for (int k = 0; k < kTrackedMounts; ++k) {
    TrackedMount& r = g_Tracked[k];
    spawned[k] = -1;
    if (r.kind < 0 || r.kind >= kVehicleKinds) {
      EmptyRecord(r);
      continue;
    }
    // Two records can name one animal, such as a player's last mount and own mount. If records 0
    // and 2 both name slot 5, record 2 takes the animal spawned for record 0 instead of a second
    // one.
    for (int j = 0; j < k && spawned[k] < 0; ++j)
      if (spawned[j] >= 0 && g_Tracked[j].slot == r.slot) spawned[k] = spawned[j];
    const int oldSlot = r.slot;
    if (spawned[k] < 0) {
      const int m = SpawnVehicle(r.kind, r.position, r.rotation);
      if (m == kNoVehicle) {
        EmptyRecord(r);
        continue;
      }
      spawned[k] = SlotOf(m);
    }
    // Later records compare against the slot the save named.
    r.slot = oldSlot;
    // Set after the spawn, because SpawnVehicle clears the flags. An animal shared by records 0
    // and 2 ends up with 1 | 4 = 5.
    g_Slots[spawned[k]].flags |= static_cast<std::uint8_t>(1u << k);
  }
  // The new slot numbers are written after all the comparisons; written earlier, a new number
  // could match the saved slot of a later record.
  for (int k = 0; k < kTrackedMounts; ++k)
    if (spawned[k] >= 0) g_Tracked[k].slot = spawned[k];
}

// Event slots start cleared on each entry, while the battle slots keep their contents for the way
// back.
void SelectEventVehicleTable(bool eventScene) {
  g_Slots = eventScene ? g_EventSlots : g_BattleSlots;
  g_SlotCount = eventScene ? kEventVehicleSlots : kVehicleSlots;
  g_FirstCharacter = eventScene ? kFirstEventMountCharacter : kFirstMountCharacter;
  if (eventScene) ClearTable();
}

// The pointer belongs to the table selected now; after a switch the same number means another
// slot.
VehicleSlot* GetVehicleSlot(int slot) {
  return slot >= 0 && slot < g_SlotCount ? &g_Slots[slot] : nullptr;
}

int GetVehicleSlotCount() { return g_SlotCount; }
int GetVehicleKind(int slot) { return GetVehicleSlot(slot) ? g_Slots[slot].kind : 0; }
int GetVehicleMountKind(int slot) { return GetVehicleSlot(slot) ? ModelKindOf(slot) : 0; }
int GetVehicleColour(int slot) {
  return GetVehicleSlot(slot) ? GetVehicleKindRow(g_Slots[slot].kind).variant : 0;
}

int GetVehicleSlotOfCharacter(int mount) { return SlotOf(mount); }

int GetMountTableFlags(int mount) {
  const int s = SlotOf(mount);
  return s < 0 ? 0 : g_Slots[s].flags;
}

// ---- mounting and dismounting

int MountUnitOnVehicle(int rider, int vehicle, int kind) {
  CharacterRecord* r = GetCharacterRecord(rider);
  if (!r) return 0;
  // A rider who is already mounted counts as a success and keeps the present mount, whichever
  // vehicle was asked for.
  if (r->mountLink != kNoMount) return 1;
  int s;
  CharacterRecord* m;
  if (vehicle == kNoVehicle) {
    s = -1;
    // A new mount for a rider takes the last free slot, while SpawnVehicle takes the first, so the
    // two fill the table from opposite ends.
    for (int k = g_SlotCount - 1; k >= 0 && s < 0; --k)
      if (!g_Slots[k].inUse) s = k;
    if (s < 0) return 0;
    TakeKind(s, kind == kDefaultVehicleKind ? GetCharacterMountKind(rider) : kind);
    m = SpawnMountCharacter(s, r->centre);
    if (!m) return 0;
    CopyPlace(*m, *r);
  } else {
    s = SlotOf(vehicle);
    // An existing vehicle has to be in use and without a rider.
    m = s < 0 || !g_Slots[s].inUse ? nullptr : GetCharacterRecord(vehicle);
    if (!m || m->mountLink != kNoMount) return 0;
    // Once the event mount is ridden it is no longer tracked as such. With its bit and record
    // cleared, a later DespawnEventMount does not remove it from under the rider.
    if (g_Slots[s].flags & kVehicleEventMount) {
      SetScenarioMountFlag(1);
      g_Slots[s].flags &= static_cast<std::uint8_t>(~kVehicleEventMount);
      EmptyRecord(g_Tracked[kTrackedEventMount]);
    }
  }
  VehicleSlot& v = g_Slots[s];
  const int mount = g_FirstCharacter + s;
  r->mountLink = static_cast<std::uint8_t>(mount);
  m->mountLink = static_cast<std::uint8_t>(rider);
  // A rider who is not shown goes straight into the mounted motion, and the mount is then put at
  // the rider's place.
  if (!Shown(*r)) {
    MountedMotion(rider);
    CopyPlace(*m, *r);
  }
  v.inUse = 1;
  v.riderType = r->unitTypeRow;

  // Mounting in an event scene leaves the players' records alone; they belong to the battle table.
  const int p = EventScene() ? -1 : PlayerOf(rider);
  if (p >= 0) {
    const std::uint8_t mine = static_cast<std::uint8_t>(1u << p);
    const std::uint8_t other = static_cast<std::uint8_t>(1u << (1 - p));
    // When player 0 takes the mount player 1 rode last, bit 1 and record 1 are cleared, so
    // RemountPlayer no longer gives it to player 1.
    if (v.flags & other) {
      v.flags &= static_cast<std::uint8_t>(~other);
      EmptyRecord(g_Tracked[1 - p]);
    }
    TrackedMount& rec = g_Tracked[p];
    // The old slot loses the bit before the new one gains it. In this order, getting back on the
    // same mount leaves the bit set.
    if (VehicleSlot* last = GetVehicleSlot(rec.slot)) last->flags &= static_cast<std::uint8_t>(~mine);
    v.flags |= mine;
    rec.slot = s;
    rec.kind = v.kind;
    rec.rider = rider;
  }
  return 1;
}

int MountUnitOnDefaultVehicle(int rider, int vehicle) {
  return MountUnitOnVehicle(rider, vehicle, kDefaultVehicleKind);
}

void DismountUnit(int rider) {
  CharacterRecord* r = GetCharacterRecord(rider);
  if (!r || r->mountLink == kNoMount) return;
  const int mount = r->mountLink;
  CharacterRecord* m = GetCharacterRecord(mount);
  // The mount's record is gone, so there is no place to step down to and just the rider's side of
  // the link is cleared.
  if (!m) {
    r->mountLink = kNoMount;
    return;
  }
  const Vec4 home{m->root.translation[0], m->root.translation[1], m->root.translation[2], 1};
  if (Shown(*r)) {
    // Taken off its parent first, so that the translation set below stands by itself.
    r->root.parent = nullptr;
    Vec4 point = home;
    Vec4 saddle;
    if (HasModelSlot(*m) && GetUnitBonePosition(1, mount, &saddle)) {
      point = saddle;
      // Off the saddle toward the rider, but not through a wall.
      Vec4 out;
      int reason = 0;
      // When the way from the mount to the rider is blocked, the point moves by the part that was
      // cut off. With the rider's centre at x 500 and the move ending at 470, the point shifts by
      // -30.
      if (MoveWithSlide(m->centre, r->centre, 50, 1, 0, &out, &reason)) {
        point.x += out.x - r->centre.x;
        point.y += out.y - r->centre.y;
        point.z += out.z - r->centre.z;
      }
    }
    r->root.translation[0] = point.x;
    r->root.translation[2] = point.z;
    const std::uint8_t* queued = GetCharacterActionEntry(*r, r->queuedAction);
    const std::uint32_t flags = queued ? ReadLe32(queued) : 0;
    // Either bit, 0x400 or 0x20, of the queued action's first word makes the rider take the
    // saddle's height; otherwise the rider's height is left as it is.
    if (flags & 0x420) r->root.translation[1] = r->groundHeight = point.y;
  } else {
    for (int k = 0; k < 3; ++k) r->root.translation[k] = m->root.translation[k];
    r->centre = m->centre;
  }
  ClearControl(*m);
  r->mountLink = kNoMount;
  m->mountLink = kNoMount;
  // A mount outside the selected table has its links cut but no slot here to update.
  const int s = SlotOf(mount);
  if (s < 0) return;
  g_Slots[s].idleTicks = 0;
  // A mount without a model slot is freed at once. One with a model slot stays, without a rider,
  // for FindFreeMountNear to offer.
  if (!HasModelSlot(*m)) FreeSlotMount(s);
}

void DespawnMount(int mount) {
  const int s = SlotOf(mount);
  if (s < 0) return;
  if (CharacterRecord* m = GetCharacterRecord(mount); m && g_Slots[s].inUse) {
    // The rider gets off while the mount's record still exists, since DismountUnit reads the place
    // from it.
    if (m->mountLink != kNoMount) DismountUnit(m->mountLink);
    FreeCharacterSlot(mount);
  }
  g_Slots[s].inUse = 0;
  g_Slots[s].riderType = kRiderTypeDespawned;
  // Clearing the flags ends the slot's side of the tracking. The records in g_Tracked are not
  // touched; DespawnEventMount empties its own.
  g_Slots[s].flags = 0;
  g_Slots[s].linkedUnit = nullptr;
}

// Takes the first free slot and returns the mount's character number, not the slot. With a full
// table or a failed spawn it returns kNoVehicle.
int SpawnVehicle(int kind, const Vec4& position, const Vec4& rotation) {
  for (int s = 0; s < g_SlotCount; ++s) {
    if (g_Slots[s].inUse) continue;
    TakeKind(s, kind);
    CharacterRecord* m = SpawnMountCharacter(s, position);
    if (!m) return kNoVehicle;
    // FreeSlotMount leaves these two behind, so a reused slot has to drop them here.
    g_Slots[s].flags = 0;
    g_Slots[s].linkedUnit = nullptr;
    m->root.rotation[0] = rotation.x;
    m->root.rotation[1] = rotation.y;
    m->root.rotation[2] = rotation.z;
    return g_FirstCharacter + s;
  }
  return kNoVehicle;
}

// Returns the first mount in slot order that passes, which need not be the nearest.
int FindFreeMountNear(const Vec4& p) {
  for (int s = 0; s < g_SlotCount; ++s) {
    const VehicleSlot& v = g_Slots[s];
    const CharacterRecord* m = v.inUse ? MountOf(s) : nullptr;
    // A mount linked to a unit is not offered, even when it has no rider.
    if (!m || !Shown(*m) || m->mountLink != kNoMount || v.linkedUnit) continue;
    // 2.6 * 100 = 260 for a horse and 2.6 * 150 = 390 for an elephant.
    const float reach = 2.6f * GetModelSaddleOffset(ModelKindOf(s)).x;
    const float dx = m->centre.x - p.x, dz = m->centre.z - p.z;
    // The sum of the two distances has to be within reach too: at dx = dz = 150 a horse is out,
    // because 300 is over 260 although the straight distance is about 212.
    if (std::fabs(dx) + std::fabs(dz) > reach || std::sqrt(dx * dx + dz * dz) > reach ||
        std::fabs(m->centre.y - p.y) >= 220)
      continue;
    Vec4 to = m->centre;
    float radius = 50;
    if (HasModelSlot(*m)) {
      // Picks the matrix of the parity opposite to the current frame's; its fourth row is the
      // position.
      const Mat4& w = m->worldMatrices[(CurrentAppView().frameParity & 1) ^ 1];
      to = {w.m[3][0], w.m[3][1], w.m[3][2], 1};
      radius = 10;
    }
    Vec4 out;
    int reason = 0;
    // The mount is taken when nothing blocks the way from p to it; a blocked one is passed over
    // and the search goes on.
    if (!MoveWithCollision(p, to, radius, 1, 0, &out, &reason)) return g_FirstCharacter + s;
  }
  return kNoVehicle;
}

void SetVehicleKind(int mount, int kind) {
  const int s = SlotOf(mount);
  if (s < 0 || kind < 0 || kind >= kVehicleKinds) return;
  TakeKind(s, kind);
  if (CharacterRecord* m = GetCharacterRecord(mount)) {
    // The speeds were copied into the character at its spawn, so a new kind has to write them
    // again.
    m->speedFactor = kKinds[kind].speeds[0];
    m->moveFactor = kKinds[kind].speeds[1];
  }
}

void MountedMotion(int rider) {
  const CharacterRecord* r = GetCharacterRecord(rider);
  if (!r) return;
  const int s = SlotOf(r->mountLink);
  const bool horse = s >= 0 && ModelKindOf(s) == kMountHorse;
  // 92 is also what a rider without a mount in the selected table gets, because that slot is -1.
  SetCharacterMotion(0.0f, horse ? 78 : 92, rider);
}

// The value is clamped in whole units and stored in sixteenths: with a maximum of 100, asking for
// 150 stores 1600.
void SetCharacterValdo(int character, int value) {
  if (CharacterRecord* c = GetCharacterRecord(character))
    c->valdo = static_cast<std::int16_t>(std::clamp(value, 0, static_cast<int>(c->valdoMax)) * 16);
}

void DismountAllForScene() {
  if (EventScene()) return;
  for (int s = 0; s < g_SlotCount; ++s) {
    CharacterRecord* m = g_Slots[s].inUse ? MountOf(s) : nullptr;
    if (!m || m->mountLink == kNoMount) continue;
    // Both links are cut by hand before DespawnMount, so it does not call DismountUnit and the
    // rider is not moved to the saddle.
    if (CharacterRecord* r = GetCharacterRecord(m->mountLink)) r->mountLink = kNoMount;
    m->mountLink = kNoMount;
    ClearControl(*m);
    m->moveDirection = kNoDirection;
    m->moveSpeed = 0;
    DespawnMount(g_FirstCharacter + s);
  }
}

// ---- tracked mounts

const TrackedMount& GetTrackedMount(int record) {
  // A number outside the records gives the first or the last one, so the reference is valid for
  // any input.
  return g_Tracked[std::clamp(record, 0, kTrackedMounts - 1)];
}

// Makes the mount a player is riding that player's own. Player 1 uses record 3 and flag bit 8; a
// player on foot changes nothing.
void AssignPlayerOwnMount(int player) {
  if (player < 0 || player > 1) return;
  const CharacterRecord* r = GetCharacterRecord(GetPlayerCharacter(player));
  const int s = r ? SlotOf(r->mountLink) : -1;
  if (s < 0) return;
  TrackedMount& rec = g_Tracked[player + 2];
  rec.slot = s;
  rec.kind = g_Slots[s].kind;
  rec.rider = r->selfIndex;
  g_Slots[s].flags |= static_cast<std::uint8_t>(1u << (player + 2));
}

void RemountPlayer(int player) {
  if (player < 0 || player > 1) return;
  const TrackedMount& rec = g_Tracked[player];
  if (rec.slot < 0 || rec.slot >= g_SlotCount || rec.rider == kNoMount) return;
  // The slot names an existing mount, so the kind goes unused, and an empty or ridden slot is
  // refused by the call.
  MountUnitOnVehicle(GetPlayerCharacter(player), g_FirstCharacter + rec.slot, kDefaultVehicleKind);
}

void SetTrackedMountSlot(int record, int slot) {
  if (record < 0 || record >= kTrackedMounts) return;
  // The number is stored even when it lies outside the table; in that case kind and place keep
  // their old values.
  g_Tracked[record].slot = slot;
  if (VehicleSlot* v = GetVehicleSlot(slot)) {
    v->flags |= static_cast<std::uint8_t>(1u << record);
    g_Tracked[record].kind = v->kind;
    if (const CharacterRecord* m = v->inUse ? MountOf(slot) : nullptr) {
      g_Tracked[record].position = m->centre;
      g_Tracked[record].rotation = {m->root.rotation[0], m->root.rotation[1], m->root.rotation[2], 0};
    }
  }
}

bool GetPlayerMountMarker(Vec4* out, int player) {
  if (player < 0 || player > 1) return false;
  const TrackedMount& rec = g_Tracked[player + 2];
  // During a running stage the marker follows the live mount. While it is ridden the result is
  // false, though out has already been filled.
  if (g_BattleFlags & BATTLE_STAGE_RUNNING) {
    const VehicleSlot* v = GetVehicleSlot(rec.slot);
    const CharacterRecord* m = v && v->inUse ? MountOf(rec.slot) : nullptr;
    if (!m) return false;
    if (out) *out = m->centre;
    return m->mountLink == kNoMount;
  }
  // Outside a running stage the place comes from the record itself, so a restored record can be
  // shown before its mount is spawned.
  if (rec.slot < 0 || rec.slot >= kNoVehicleSlot || rec.kind < 0 || rec.kind >= kVehicleKinds)
    return false;
  if (out) *out = rec.position;
  return true;
}

void DespawnEventMount() {
  TrackedMount& rec = g_Tracked[kTrackedEventMount];
  const VehicleSlot* v = GetVehicleSlot(rec.slot);
  // The bit is checked because the record's slot may hold another animal by now, which has to
  // stay.
  if (v && v->inUse && (v->flags & kVehicleEventMount)) DespawnMount(g_FirstCharacter + rec.slot);
  EmptyRecord(rec);
}

void SpawnEventMount(const Vec4& position, float yaw, int kind) {
  // The earlier event mount goes first, which also frees its slot for the new one.
  DespawnEventMount();
  const Vec4 rotation{0, yaw, 0, 0};
  const int m = SpawnVehicle(kind, position, rotation);
  if (m == kNoVehicle) return;
  const int s = SlotOf(m);
  g_Slots[s].flags |= kVehicleEventMount;
  TrackedMount& rec = g_Tracked[kTrackedEventMount];
  rec.position = position;
  rec.rotation = rotation;
  // Read back from the slot, since a kind outside the table was replaced by 0 there.
  rec.kind = g_Slots[s].kind;
  rec.slot = s;
}

// Writes twelve little-endian floats, 48 bytes, for each record, so out needs 48 * kTrackedMounts
// bytes. Field 7 of record 1, its slot, starts at byte (12 + 7) * 4 = 76.
void SaveVehicleSuspend(std::uint8_t* out) {
  for (int k = 0; k < kTrackedMounts; ++k) {
    const TrackedMount& rec = g_Tracked[k];
    // The entry for a record without a live mount. Its slot value fails the range check in
    // RestoreVehicleMarkers, so it comes back as an empty record.
    float e[12] = {0, 0, 0, 255, 0, 0, 0, kNoVehicleSlot, 0, 0, 0, kDefaultVehicleKind};
    const VehicleSlot* v = GetVehicleSlot(rec.slot);
    const CharacterRecord* m = v && v->inUse ? MountOf(rec.slot) : nullptr;
    if (m) {
      const float f[12] = {m->centre.x, m->centre.y, m->centre.z, static_cast<float>(m->mountLink),
                           m->root.translation[0], m->root.translation[1], m->root.translation[2],
                           static_cast<float>(rec.slot), m->root.rotation[0], m->root.rotation[1],
                           m->root.rotation[2], static_cast<float>(v->kind)};
      std::copy(f, f + 12, e);
    }
    for (int f = 0; f < 12; ++f) WriteLeF32(out + (k * 12 + f) * 4, e[f]);
  }
}

// Reads the layout of SaveVehicleSuspend; fields 4..6, the root's translation, are checked for
// being finite but not kept.
void RestoreVehicleMarkers(const std::uint8_t* in) {
  for (int k = 0; k < kTrackedMounts; ++k) {
    float e[12];
    bool ok = true;
    for (int f = 0; f < 12; ++f) {
      e[f] = ReadLeF32(in + (k * 12 + f) * 4);
      ok = ok && Finite(e[f]);
    }
    TrackedMount& rec = g_Tracked[k];
    EmptyRecord(rec);
    // The entry is the user's save: anything out of range leaves the record empty.
    ok = ok && e[11] >= 0 && e[11] < kVehicleKinds && e[7] >= 0 && e[7] < kNoVehicleSlot &&
         (e[3] == 255 || (e[3] >= 0 && e[3] < kFighterCount));
    if (!ok) continue;
    rec.position = {e[0], e[1], e[2], 1};
    rec.rotation = {e[8], e[9], e[10], 0};
    // These casts are defined because the ranges were checked above; a fraction is dropped.
    rec.rider = static_cast<std::int32_t>(e[3]);
    rec.slot = static_cast<std::int32_t>(e[7]);
    rec.kind = static_cast<std::int32_t>(e[11]);
  }
}

// ---- unit carts and event areas

int SpawnUnitVehicle(UnitRecord* unit) {
  if (!unit) return kNoVehicle;
  // The unit's position holds x and z, so its second number becomes the third coordinate.
  const int m = SpawnVehicle(12, {unit->position[0], -12000, unit->position[1], 1},
                             {0, unit->heading, 0, 0});
  // Set after the spawn, which clears the link. The unit is kept as a bare pointer, so it has to
  // live until the link is dropped.
  if (m != kNoVehicle) g_Slots[SlotOf(m)].linkedUnit = unit;
  return m;
}

// Without the link the mount can be found by FindFreeMountNear again.
void UnlinkVehicle(int slot) {
  if (VehicleSlot* v = GetVehicleSlot(slot)) v->linkedUnit = nullptr;
}

void DespawnLinkedVehicles() {
  for (int s = 0; s < g_SlotCount; ++s)
    if (g_Slots[s].inUse && g_Slots[s].linkedUnit) DespawnMount(g_FirstCharacter + s);
}

void ClearMountsInArea(int minCellX, int minCellZ, int maxCellX, int maxCellZ, int parkCellX,
                       int parkCellZ) {
  int parked = 0;
  for (int s = 0; s < g_SlotCount; ++s) {
    CharacterRecord* m = g_Slots[s].inUse ? MountOf(s) : nullptr;
    if (!m) continue;
    // Cells are 1000 wide and the bounds are inclusive. Rounding down puts x = -250 in cell -1,
    // where cutting off the fraction would give cell 0.
    const float cx = std::floor(m->centre.x / 1000), cz = std::floor(m->centre.z / 1000);
    if (cx < minCellX || cx > maxCellX || cz < minCellZ || cz > maxCellZ) continue;
    // No flag means that no record follows the mount, so it can go. A followed one is moved to the
    // parking cell instead.
    if (!g_Slots[s].flags) {
      DespawnMount(g_FirstCharacter + s);
      continue;
    }
    // Parked mounts stand 100 apart along x: with parking cell 3 the first is at 3200, the next at
    // 3300. In z they share the middle of the cell.
    const float x = (parkCellX + 0.2f) * 1000 + 100.0f * static_cast<float>(parked++);
    const float z = (parkCellZ + 0.5f) * 1000;
    m->centre = m->previousCentre = {x, -12000, z, 1};
    m->root.translation[0] = x;
    m->root.translation[1] = -12000;
    m->root.translation[2] = z;
  }
}
