// Stand-ins of the combat subsystem: the part steps of stage objects recorded and the calls of
// the stage loader noted.
#include "battle/combat/pending.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "battle/combat/stage_object_parts.h"
#include "battle/units/character_table.h"
#include "battle/units/unit_table.h"
#include "battle/units/unit_types.h"
#include "core/draw/stage_data.h"
#include "core/stand_in_calls.h"

void SaveVehicleState(std::uint8_t*) { NoteStandInCall("SaveVehicleState"); }



VehicleModelRecords g_VehicleModelRecords{};
int GetVehicleSlotCount() { return StandInResult("GetVehicleSlotCount"); }
int GetVehicleKind(int slot) { return StandInResult("GetVehicleKind " + std::to_string(slot)); }
int GetVehicleMountKind(int slot) {
  return StandInResult("GetVehicleMountKind " + std::to_string(slot));
}
OfficerModelSlot* GetMountModelSource(int kind) {
  if (kind >= 4 && kind <= 11) return &g_VehicleModelRecords.models[3 + kind - 4];
  return kind == 14 ? &g_VehicleModelRecords.models[11] : nullptr;
}
std::array<void*, 9> g_PendingStageNodeLists{};
void* GetStageNodeList(int k) {
  return k >= 0 && k < 9 ? g_PendingStageNodeLists[static_cast<std::size_t>(k)] : nullptr;
}

void DespawnMount(int mountCharacter) {
  NoteStandInCall("DespawnMount " + std::to_string(mountCharacter));
}


int g_PendingMountableVehicle = 255;
int FindMountableVehicle(const Vec4&) { return g_PendingMountableVehicle; }
int MountUnitOnDefaultVehicle(int rider, int mount) {
  NoteStandInCall("MountUnitOnDefaultVehicle " + std::to_string(rider) + " " +
                  std::to_string(mount));
  return 1;
}
Vec4 g_PendingMountSaddleOffset{0, 0, 0, 1};
void GetMountSaddleOffset(int, Vec4* out) { *out = g_PendingMountSaddleOffset; }
void DismountUnit(int rider) {
  NoteStandInCall("DismountUnit " + std::to_string(rider));
  CharacterRecord* c = GetCharacterRecord(rider);
  if (!c) return;
  if (CharacterRecord* m = GetCharacterRecord(c->mountLink)) m->mountLink = kNoMount;
  c->mountLink = kNoMount;
}
void SetCharacterValdoUnits(int character, int n) {
  CharacterRecord* c = GetCharacterRecord(character);
  if (c) c->valdo = static_cast<std::int16_t>(std::clamp(n, 0, static_cast<int>(c->valdoMax)) * 16);
}
int GetVehicleColour(int slot) { return StandInResult("GetVehicleColour " + std::to_string(slot)); }


std::vector<PendingExtraDraw> g_PendingExtraDraws;
void QueueStageExtraDraw(const Mat4* matrices, int count, const std::uint8_t alpha[2]) {
  NoteStandInCall("QueueStageExtraDraw");
  if (g_PendingExtraDraws.size() < 32) g_PendingExtraDraws.push_back({matrices, count, {alpha[0], alpha[1]}});
}

int MountUnitOnVehicle(int rider, int vehicle, int kind) {
  const std::string call = "MountUnitOnVehicle " + std::to_string(rider) + " " +
                           std::to_string(vehicle) + " " + std::to_string(kind);
  NoteStandInCall(call);
  return StandInResult(call);
}

void SetUpEngine297Vehicle(UnitRecord* unit) {
  NoteStandInCall("SetUpEngine297Vehicle " + std::to_string(unit ? unit->side : -1) + " " +
                  std::to_string(unit ? unit->index : -1));
}

int GetUnitBonePosition(int point, int character, Vec4* out) {
  NoteStandInCall("GetUnitBonePosition " + std::to_string(point) + " " +
                  std::to_string(character));
  const CharacterRecord* c = GetCharacterRecord(character);
  if (!c || !c->viewBits) return 0;
  *out = {c->root.translation[0], c->root.translation[1], c->root.translation[2], 1};
  return 1;
}

Vec4 g_PendingPlayerMounts[2] = {};
bool GetPlayerMountMarker(Vec4* out, int player) {
  if (player < 0 || player > 1) return false;
  if (out) *out = g_PendingPlayerMounts[player];
  return StandInResult("GetPlayerMountMarker " + std::to_string(player)) != 0;
}


void RestorePlayerVehicle(int p) { NoteStandInCall("RestorePlayerVehicle " + std::to_string(p)); }
void SpawnEventMount(const Vec4& at, float, int kind) {
  NoteStandInCall("SpawnEventMount " + std::to_string(static_cast<int>(at.x)) + " " +
                  std::to_string(static_cast<int>(at.y)) + " " +
                  std::to_string(static_cast<int>(at.z)) + " " + std::to_string(kind));
}
void DespawnEventMount() { NoteStandInCall("DespawnEventMount"); }
float GetMountRadius(int character, float) {
  return static_cast<float>(StandInResult("GetMountRadius " + std::to_string(character)));
}

int GetGroundWordAt(int character) {
  return StandInResult("GetGroundWordAt " + std::to_string(character));
}
int GetMountTableFlags(int mountCharacter) {
  return StandInResult("GetMountTableFlags " + std::to_string(mountCharacter));
}
void NotifyStoodObject(StageProp*) { NoteStandInCall("NotifyStoodObject"); }
void LaunchSlashWave(const Vec4& p, const Vec4& d) {
  std::string s = "LaunchSlashWave";
  for (float v : {p.x, p.y, p.z, d.x, d.y, d.z}) s += " " + std::to_string(static_cast<int>(v));
  NoteStandInCall(s);
}

void UpdateContactHits() { NoteStandInCall("UpdateContactHits"); }

float GetObjectRadiusAtAngle(int character, float) {
  return static_cast<float>(StandInResult("GetObjectRadiusAtAngle " + std::to_string(character)));
}
float GetObjectHeight(int character) {
  return static_cast<float>(StandInResult("GetObjectHeight " + std::to_string(character)));
}
void HealPlayerBodyguards(int p, int value) {
  NoteStandInCall("HealPlayerBodyguards " + std::to_string(p) + " " + std::to_string(value));
}
void DismountAllForScene() { NoteStandInCall("DismountAllForScene"); }

// The battle loop's tick calls until the vehicles are built.
void UpdateVehicles() { NoteStandInCall("UpdateVehicles"); }
void LoadVehicleModels() { NoteStandInCall("LoadVehicleModels"); }
void FreeVehicleModels() { NoteStandInCall("FreeVehicleModels"); }
void InitVehicles() { NoteStandInCall("InitVehicles"); }
void ReleaseStageModelBatches() { NoteStandInCall("ReleaseStageModelBatches"); }
void RestoreVehicleMarkers(const std::uint8_t*) { NoteStandInCall("RestoreVehicleMarkers"); }

void SetVehicleKind(int mount, int kind) {
  NoteStandInCall("SetVehicleKind " + std::to_string(mount) + " " + std::to_string(kind));
}
