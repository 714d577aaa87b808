/*
 * Puts combat's records back to their starting state by calling the reset of each module that owns
 * some, and adds the records to a digest under names that carry their index, so that a difference
 * can be traced to one slot.
 */
#include "battle/combat/combat_battle_state.h"

#include <string>

#include "battle/combat/hits/attack_hits.h"
#include "battle/combat/hits/field_items.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/combat/objects/ambient_objects.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/combat/objects/stage_props.h"
#include "battle/stage/stage_objects.h"
#include "battle/state/deferred_callbacks.h"
#include "core/battle_digest.h"
#include "core/delayed_callbacks.h"
#include "render/unit_model_pool.h"

void ResetCombatBattleState() {
  ResetAttackHitMasks();
  InitFieldItems();
  // The stage load starts its objects over; until then none of the last stage's are left, and
  // their slots, which lay in its file, are let go.
  ResetStageGimmicks();
  ClearCurrentStageMesh();
  ResetStageObjects();
  ResetStageObjectGroups();
  ResetStageJobs();
  ResetAmbientObjectGroup();
  ResetStagePropStates();
  ResetStageAmbience();
  ResetDelayedCallbacks();
  ResetDeferredCallbacks();
}

void DigestCombatBattleState(BattleDigest& digest) {
  // Field items and projectiles are dereferenced unchecked: each index below the count must have a
  // record.
  for (int i = 0; i < kFieldItemSlots; ++i)
    digest.Add("combat.fieldItem" + std::to_string(i), *GetFieldItem(i));
  for (int i = 0; i < kProjectilePoolSize; ++i)
    digest.Add("combat.projectile" + std::to_string(i), *GetProjectileRecord(i));
  digest.AddValue("combat.projectileCursor", GetProjectileLaunchCursor());
  // A slot without a vehicle adds nothing, and the others keep their own number: with slot 0
  // empty, slot 1 is still "combat.vehicle1".
  for (int i = 0; i < kVehicleSlots; ++i)
    if (const VehicleSlot* slot = GetVehicleSlot(i))
      digest.Add("combat.vehicle" + std::to_string(i), *slot);
  for (int i = 0; i < kTrackedMounts; ++i)
    digest.Add("combat.trackedMount" + std::to_string(i), GetTrackedMount(i));
  // The cast to signed keeps all 64 bits of the mask.
  for (int i = 0; i < kBattleModelSlotCount; ++i)
    digest.AddValue("combat.hitMask" + std::to_string(i), static_cast<std::int64_t>(GetAttackHitMask(i)));
  digest.Add("combat.gimmicks", GetGimmickRecord());
}
