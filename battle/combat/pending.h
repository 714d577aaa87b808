// Stand-ins of the combat subsystem: the stage-object part steps, what the stage loader calls
// of later parts, and where a sounding stage object stands.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "battle/combat/hits/attack_record.h"
#include "battle/combat/hits/hit_shapes.h"  // the hit shapes that the weapon trails read
#include "battle/flow/runner/deferred_callbacks.h"
#include "core/draw/stage_data.h"
#include "core/math3d.h"
#include "render/model_roster.h"

// The vehicle (240 bytes) part of a suspend block.
void SaveVehicleState(std::uint8_t* block);



// --- The vehicle table and the vehicles' models as the battle models read them, until the
// vehicle code is built: StandInResult "GetVehicleSlotCount", "GetVehicleKind <slot>" and
// "GetVehicleMountKind <slot>" (0 horse, 1 elephant); the model records stay empty until a
// test fills them; the engine node lists are what a test placed (null elsewhere).
inline constexpr int kFirstMountCharacter = 192;
inline constexpr int kFirstHorseModel = 0, kSecondHorseModel = 1, kElephantModel = 2;
struct VehicleModelRecords {
  // The two horses, the elephant, the parts models of kinds 4..11 and of kind 14.
  OfficerModelSlot models[12];
  ModelTypeRecord horse;
  ModelTypeRecord elephant;
};
extern VehicleModelRecords g_VehicleModelRecords;
int GetVehicleSlotCount();
int GetVehicleKind(int slot);
int GetVehicleMountKind(int slot);
// The parts model of a vehicle kind; null for kinds without one.
OfficerModelSlot* GetMountModelSource(int kind);
extern std::array<void*, 9> g_PendingStageNodeLists;
void* GetStageNodeList(int k);

// --- what the characters call of the vehicles: noted "DespawnMount <character>".
void DespawnMount(int mountCharacter);

// --- what the character actions call of the vehicles, the projectiles and the item effects.
// The mount within reach of a point: g_PendingMountableVehicle (255: none, the start value).
extern int g_PendingMountableVehicle;
int FindMountableVehicle(const Vec4& point);
// Noted "MountUnitOnDefaultVehicle <rider> <mount>"; answers 1 (mounted).
int MountUnitOnDefaultVehicle(int rider, int mount);
// The saddle point of a mount's kind: what a test placed in g_PendingMountSaddleOffset.
extern Vec4 g_PendingMountSaddleOffset;
void GetMountSaddleOffset(int mount, Vec4* out);
// Noted "DismountUnit <rider>"; the rider's and its mount's links are cleared.
void DismountUnit(int rider);
// Valdo gauge of character i = min(n, maximum) × 16.
void SetCharacterValdoUnits(int character, int n);
// Byte 1 of a vehicle slot's kind parameters (its colour): StandInResult "GetVehicleColour <slot>".
int GetVehicleColour(int slot);
// What the character drawing calls of the stage's extra draw list: noted "QueueStageExtraDraw"
// (the entries kept in g_PendingExtraDraws, at most 32 a tick until a test clears them).
struct PendingExtraDraw {
  const Mat4* matrices;
  int count;
  std::uint8_t alpha[2];
};
extern std::vector<PendingExtraDraw> g_PendingExtraDraws;
void QueueStageExtraDraw(const Mat4* matrices, int count, const std::uint8_t alpha[2]);
// A rider put on a vehicle (255: a new one of `kind` under it, 15 the rider's default): noted
// "MountUnitOnVehicle <rider> <vehicle> <kind>"; StandInResult of that name.
int MountUnitOnVehicle(int rider, int vehicle, int kind);
// The siege engine of unit-type row 297 bound to its unit: noted "SetUpEngine297Vehicle <side>
// <index>".
struct UnitRecord;
void SetUpEngine297Vehicle(UnitRecord* unit);
// Skeleton point `point` of a character's model in world space: noted "GetUnitBonePosition
// <point> <character>"; answers the feet position and 1 while the character has a model in some
// view, else 0 with out untouched.
int GetUnitBonePosition(int point, int character, Vec4* out);
// The player's own mount for the map: its position from g_PendingPlayerMounts[p] (players 0
// and 1), riderless when StandInResult "GetPlayerMountMarker <p>" is not 0.
extern Vec4 g_PendingPlayerMounts[2];
bool GetPlayerMountMarker(Vec4* out, int player);
// --- what player control calls of the vehicles on a resumed battle: noted
// "RestorePlayerVehicle <p>".
void RestorePlayerVehicle(int p);
// --- the event mount the scenario's special action calls until the mounts are built: noted
// "SpawnEventMount <x> <y> <z> <kind>" (whole numbers) and "DespawnEventMount".
void SpawnEventMount(const Vec4& at, float yaw, int kind);
void DespawnEventMount();
// --- a mount's reach toward a direction until the mounts' collision is built: StandInResult
// "GetMountRadius <character>".
float GetMountRadius(int character, float angle);
// --- what the character movement calls of the stage and the mounts until they are built:
// the ground cell's attribute word under a character, StandInResult "GetGroundWordAt <i>";
// the mount table's flag byte of mount character i, StandInResult "GetMountTableFlags <i>";
// a stage object stood on, noted "NotifyStoodObject".
struct StageProp;
int GetGroundWordAt(int character);
int GetMountTableFlags(int mountCharacter);
void NotifyStoodObject(StageProp* prop);
// The weapon's slash wave from a point along a direction: noted "LaunchSlashWave <x> <y> <z>
// <dx> <dy> <dz>" (whole units; the direction as given).
void LaunchSlashWave(const Vec4& point, const Vec4& direction);


// --- the contact pass of the hit detection until the mounts are built: noted
// "UpdateContactHits".
void UpdateContactHits();

// --- what the projectiles call of the objects until they are built. An object's reach toward
// an angle and its half-height: StandInResult "GetObjectRadiusAtAngle <i>" /
// "GetObjectHeight <i>".
float GetObjectRadiusAtAngle(int character, float angle);
float GetObjectHeight(int character);
// --- what the field items call until the player's units are built: noted
// "HealPlayerBodyguards <p> <value>".
void HealPlayerBodyguards(int p, int value);
// --- what the duel's scene asks of the mounts until they are built: noted
// "DismountAllForScene".
void DismountAllForScene();

// --- what the battle loop's ticks call of the vehicles until they are built; noted by name.
void UpdateVehicles();
// --- what the battle's set-up and release call of the vehicles and stage model batches until
// they are built; each noted by name.
void LoadVehicleModels();
void FreeVehicleModels();
void InitVehicles();
void ReleaseStageModelBatches();
// --- the tracked mounts' suspend entries that a resumed story or free battle reads back
// before its stage is set up, until the vehicles are built: noted "RestoreVehicleMarkers".
void RestoreVehicleMarkers(const std::uint8_t* block);

// --- what the event cast asks of the vehicles until they are built: noted
// "SetVehicleKind <mount> <kind>".
void SetVehicleKind(int mount, int kind);
