// Spawning a character and handing it its model type's tables.
#include "battle/units/character_spawn.h"

#include <algorithm>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/stage/collision_queries.h"
#include "battle/state/character_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_motion.h"
#include "battle/units/pad_control.h"
#include "core/random_numbers.h"
#include "render/battle_skeletons.h"
#include "render/model_roster.h"

namespace {

// Event model slots count from this type: model type 66 takes slot 0, type 70 slot 4.
constexpr int kFirstEventModelType = 66;

// What a model type hands to a character. A null record is allowed and leaves the character
// without tables.
struct ModelSource {
  ModelTypeRecord* record;
  std::uint8_t idleVariant;
  int weaponType;  // -1: the unit type's
};

// Splits the random range into four equal parts, giving idle 0, 134, 135 or 136.
std::uint8_t RandomIdleVariant() {
  const int k = GameRand() / 8192;  // 0..3
  return static_cast<std::uint8_t>(k == 0 ? 0 : 133 + k);
}

// Only the default case draws a random number, so horses, elephants and event models leave the
// random sequence untouched here.
ModelSource PickModelSource(int m) {
  switch (GetModelKindRow(m).modelClass) {
    case kModelClassEvent:
      return {GetEventModelSlot(m - kFirstEventModelType), 0, 0};
    case kModelClassHorse:
      return {&g_VehicleModelRecords.horse, 0, 61};
    case kModelClassElephant:
      return {&g_VehicleModelRecords.elephant, 0, 62};
    default:
      return {GetModelTypeRecord(m), RandomIdleVariant(), -1};
  }
}

// The tables of a record; a table shorter than its entries keeps only the entries it holds.
void TakeTables(CharacterRecord& c, const ModelTypeRecord* r) {
  c.actionTable = r ? r->actionTable.data : nullptr;
  c.actionCount = 0;
  if (c.actionTable) {
    // The smallest of three limits wins: whole entries in the bytes, the record's own count (0
    // means take what is held) and 256. Three entries' bytes with count 0 give 3.
    const std::uint32_t held = r->actionTable.bytes / kActionEntryBytes;
    const std::uint32_t wanted = r->actionCount ? r->actionCount : held;
    c.actionCount = static_cast<std::uint16_t>(std::min({held, wanted, 256u}));
  }
  c.commandTable = r ? r->commandTable.data : nullptr;
  c.commandCount =
      c.commandTable ? static_cast<std::uint16_t>(std::min<std::uint32_t>(
                           r->commandTable.bytes / kCommandRowBytes, 97))
                     : 0;
}

}  // namespace

// Swaps the model under a living character: the action, frame and weapon type stay as they are.
void AssignUnitModelType(int i, int modelType) {
  CharacterRecord* c = GetCharacterRecord(i);
  if (!c) return;
  c->modelId = static_cast<std::uint8_t>(modelType);
  const ModelSource s = PickModelSource(modelType);
  c->idleVariant = s.idleVariant;
  // Must run before TakeTables, while the current frame still belongs to the old tables.
  ApplyCharacterRootMotion(i, c->frame);
  TakeTables(*c, s.record);
  // The old entry pointer leads into the previous table, so the same action is looked up again in
  // the new one.
  c->actionEntry = GetCharacterActionEntry(*c, c->action);
}

void SpawnCharacter(int i, int row, const Vec4& p) {
  CharacterRecord* c = GetCharacterRecord(i);
  if (!c) return;
  // Read before the wipe below, which would clear the facing.
  const float pitch = c->root.rotation[0], yaw = c->root.rotation[1];
  *c = CharacterRecord{};
  c->speed = c->nextSpeed = 1.0f;
  c->selfIndex = static_cast<std::uint8_t>(i);
  c->unitTypeRow = row;
  c->moveDirection = kNoDirection;
  c->mountLink = kNoMount;
  c->modelSlot = kNoModelSlot;
  c->queuedAction = kNoQueuedAction;
  // The aim starts where the slot's last facing left it.
  c->aimPitch = c->appliedPitch = pitch;
  c->aimYaw = c->appliedYaw = yaw;
  c->root.rotation[1] = yaw;
  c->targetDistance = 250.0f;
  c->lightLevel = 128.0f;
  c->root.scale = {1, 1, 1, 1};
  c->root.world[0] = &c->worldMatrices[0];
  c->root.world[1] = &c->worldMatrices[1];

  // The probe starts 30 above p because y points down.
  const float ground = g_MenuModelViewActive ? 0.0f : GetGroundHeight({p.x, p.y - 30, p.z, p.w});
  c->root.translation[0] = p.x;
  c->root.translation[1] = ground;
  c->root.translation[2] = p.z;
  c->root.translation[3] = p.w;
  c->centre = {p.x, ground - 30, p.z, p.w};
  c->previousCentre = c->centre;
  c->groundHeight = ground;
  InitPadControl(&c->pad);

  const int m = GetUnitTypeModelId(row);
  const ModelSource s = PickModelSource(m);
  c->idleVariant = s.idleVariant;
  // Weapon 0 is a real override, used by event models; only a negative value falls back to the
  // unit type.
  c->weaponType = static_cast<std::uint8_t>(s.weaponType >= 0 ? s.weaponType
                                                              : GetUnitTypeWeapon(row));
  c->modelId = static_cast<std::uint8_t>(m);
  TakeTables(*c, s.record);
  c->action = c->idleVariant;
  c->actionEntry = GetCharacterActionEntry(*c, c->action);
  // Multiplying first keeps the fraction: a draw of 20000 gives 100000 / 32768 = 3, so frame 24.
  const int start = GameRand() * 5 / 32768 * 8;  // 0, 8, .., 32
  // Comes last because the motion is looked up in the tables taken above.
  SetCharacterMotion(static_cast<float>(start), c->idleVariant, i);
}
