// Horses and elephants: the vehicle table that manages the mount characters (the battle's 40
// slots over characters 192..231, an event scene's 8 over characters 32..39), the fixed kind
// table, putting riders on and taking them off, finding a free mount, despawning, the mounts the
// players rode or own (radar, respawn, the suspend save), unit carts and event-area clearing,
// and the horse and elephant models. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/math3d.h"
#include "render/model_roster.h"

struct UnitRecord;

inline constexpr int kVehicleSlots = 40;
inline constexpr int kEventVehicleSlots = 8;
inline constexpr int kFirstMountCharacter = 192;
inline constexpr int kFirstEventMountCharacter = 32;
inline constexpr int kVehicleKinds = 15;
inline constexpr int kDefaultVehicleKind = 15;  // asked for: the rider's own; stored: none
inline constexpr int kNoVehicleSlot = 40;
inline constexpr int kNoVehicle = 255;
inline constexpr std::int32_t kRiderTypeCleared = 255;
inline constexpr std::int32_t kRiderTypeDespawned = 512;
inline constexpr int kTrackedMounts = 5;
inline constexpr int kTrackedEventMount = 4;
inline constexpr std::size_t kVehicleSuspendBytes = 240;

// Slot flags: bit k marks the slot of tracked record k.
inline constexpr std::uint8_t kVehicleLastRiddenP1 = 0x1;
inline constexpr std::uint8_t kVehicleLastRiddenP2 = 0x2;
inline constexpr std::uint8_t kVehicleOwnP1 = 0x4;
inline constexpr std::uint8_t kVehicleOwnP2 = 0x8;
inline constexpr std::uint8_t kVehicleEventMount = 0x10;

// Model kinds and the unit-type rows of their characters.
inline constexpr int kMountHorse = 0, kMountElephant = 1;
inline constexpr int kHorseUnitRow = 288;
inline constexpr int kMountAppearance = 490;

struct VehicleKind {
  std::uint8_t modelKind;  // kMountHorse or kMountElephant
  std::uint8_t variant;    // appearance variant (colour)
  std::uint16_t stopClass;  // a charge stops at targets whose leader class is below it
  float speeds[2];          // the mount's speed and move factors
  float turnRate;           // radians per tick
  std::int8_t chargePower;
  std::uint8_t chargeReaction;
  std::uint8_t chargeKnockBack;
  std::uint8_t chargeLift;
};

struct VehicleSlot {
  std::int32_t riderType;  // unit-type row of the last rider
  std::uint16_t idleTicks;
  std::uint16_t kind;
  std::uint16_t inUse;
  std::uint8_t character;
  std::uint8_t flags;
  const VehicleKind* kindRow;
  UnitRecord* linkedUnit;  // the unit a cart serves
};

struct TrackedMount {
  Vec4 position;
  Vec4 rotation;
  std::int32_t kind;   // kDefaultVehicleKind: none
  std::int32_t slot;   // kNoVehicleSlot: none
  std::int32_t rider;  // 255: none
};

// One tracked mount in the suspend block: position, rider, home, slot, rotation, kind.
struct VehicleSuspendEntry {
  float x, y, z, rider, homeX, homeY, homeZ, slot, rotX, rotY, rotZ, kind;
};
static_assert(sizeof(VehicleSuspendEntry) * kTrackedMounts == kVehicleSuspendBytes);

// The models the mount characters draw with.
inline constexpr int kFirstHorseModel = 0, kSecondHorseModel = 1, kElephantModel = 2;
struct VehicleModelRecords {
  // The two horses, the elephant, the parts models of kinds 4..11 and of kind 14.
  OfficerModelSlot models[12];
  ModelTypeRecord horse;
  ModelTypeRecord elephant;
};
extern VehicleModelRecords g_VehicleModelRecords;
// The parts model of a vehicle kind; null for kinds without one.
OfficerModelSlot* GetMountModelSource(int kind);
// The battle's set-up queues the models' files with the stage's reads (the light textures in
// split screen), InitVehicles builds them once the reads are done, and the stage's release frees
// them. A file the media do not hold leaves its model out.
void LoadVehicleModels();
void BuildVehicleModels();
void FreeVehicleModels();

// --- the kind table; a kind outside 0..14 reads as kind 0.
const VehicleKind& GetVehicleKindRow(int kind);
// The rider's offset on the saddle, (100, 0, 12.55) for horses and (150, 0, 90) for elephants.
Vec4 GetModelSaddleOffset(int modelKind);
void GetMountSaddleOffset(int mount, Vec4* out);
// The body's reach toward angle t from its facing: sqrt((a cos t + c)^2 + (b sin t)^2).
float GetModelBodyRadius(int modelKind, float angle);
float GetMountBodyRadius(int mount, float angle);

// --- the tables
// The battle table selected and cleared; on a resumed battle the tracked mounts respawned.
void InitVehicles();
// The event scene selects (and clears) its own table; the battle table comes back after it.
void SelectEventVehicleTable(bool eventScene);
int GetVehicleSlotCount();
VehicleSlot* GetVehicleSlot(int slot);  // null outside the current table
// A slot's kind, its model kind (kMountHorse, kMountElephant) and its colour (the kind's
// appearance variant); 0 outside the table.
int GetVehicleKind(int slot);
int GetVehicleMountKind(int slot);
int GetVehicleColour(int slot);
// Slot of a mount character of the current table, -1 when it is none.
int GetVehicleSlotOfCharacter(int mount);
// The mount flags of character i's slot (0 when it is no mount).
int GetMountTableFlags(int mount);

// --- mounting and dismounting
// 1 when the rider is (or already was) mounted; 0 when no slot is free or the vehicle is taken.
int MountUnitOnVehicle(int rider, int vehicle, int kind);
int MountUnitOnDefaultVehicle(int rider, int vehicle);
void DismountUnit(int rider);
void DespawnMount(int mount);
// First free slot; the mount character, 255 when none is free.
int SpawnVehicle(int kind, const Vec4& position, const Vec4& rotation);
// A free, shown, riderless mount within reach of p with nothing in between; 255 when none.
int FindFreeMountNear(const Vec4& p);
void SetVehicleKind(int mount, int kind);
// The rider's motion on its mount: 78 on a horse, 92 otherwise.
void MountedMotion(int rider);
// Valdo gauge = min(value, maximum) x 16.
void SetCharacterValdo(int character, int value);
// The duel's start: every rider off and its mount released, unless an event scene runs.
void DismountAllForScene();

// --- tracked mounts
const TrackedMount& GetTrackedMount(int record);
void AssignPlayerOwnMount(int player);
void RemountPlayer(int player);
// The record takes the slot's mount, its kind and where it stands; the slot its flag.
void SetTrackedMountSlot(int record, int slot);
// The player's own mount for the radar: true while it is riderless (out: where), false when it
// is gone; outside the running stage from the stored record.
bool GetPlayerMountMarker(Vec4* out, int player);
// The scenario's event mount (tracked record 4): one at a time, a new one replacing the old.
void SpawnEventMount(const Vec4& position, float yaw, int kind);
void DespawnEventMount();
// The five suspend entries from the live mounts / the five records back from them (the entries
// are the user's save: a bad entry leaves its record empty).
void SaveVehicleSuspend(std::uint8_t* out);
void RestoreVehicleMarkers(const std::uint8_t* in);

// --- unit carts and event areas
int SpawnUnitVehicle(UnitRecord* unit);
void UnlinkVehicle(int slot);
void DespawnLinkedVehicles();
// Cells of 1000 units: [minX, maxX] x [minZ, maxZ]; tracked mounts inside park near the cell.
void ClearMountsInArea(int minCellX, int minCellZ, int maxCellX, int maxCellZ, int parkCellX,
                       int parkCellZ);
