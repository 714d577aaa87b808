/*
 * Writes the stage's changing state into a BattleDigest as named entries, and resets the wind.
 * DigestStageBattleState handles the globals, the views, the surfaces and the see-through slots
 * itself, then hands the pools, objects and jobs to DigestStageObjects. Pointers held in jobs and
 * see-through slots go in through BattleDigest::AddressWord.
 */
#include "battle/stage/stage_battle_state.h"

#include <cstdint>
#include <string>

#include "battle/stage/area_maps.h"
#include "battle/stage/collision_queries.h"
#include "battle/stage/gimmick_state.h"
#include "battle/stage/stage_objects.h"
#include "battle/stage/stage_surfaces.h"
#include "battle/stage/stage_sway.h"
#include "core/battle_digest.h"

namespace {

// A null pool adds no entry. Both bitmaps are arrays of 32-bit words, hence 4 bytes per word in
// the sizes.
void DigestPool(BattleDigest& digest, const std::string& name, const PoolDescriptor* pool) {
  if (!pool) return;
  const std::uint64_t fields[] = {pool->slotCount, pool->wordCount, pool->cursor};
  digest.Add(name, fields);
  if (pool->inUse) digest.AddBytes(name + ".inUse", pool->inUse, 4 * std::size_t{pool->wordCount});
  if (pool->evictable)
    digest.AddBytes(name + ".evictable", pool->evictable, 4 * std::size_t{pool->wordCount});
}

// One bit per slot: slot 37 is bit 5 of word 1. The slot is compared with slotCount before the
// bitmap is read.
bool InUse(const PoolDescriptor* pool, std::uint32_t slot) {
  return pool && pool->inUse && slot < pool->slotCount && (pool->inUse[slot / 32] >> slot % 32 & 1);
}

void DigestStageObjects(BattleDigest& digest) {
  DigestPool(digest, "stage.objectPool", GetStageObjectPool());
  DigestPool(digest, "stage.groupPool", GetStageGroupPool());
  DigestPool(digest, "stage.jobPool", GetStageJobPool());
  // Free slots are left out, and the entry's name carries the slot number, so the same object in
  // another slot gives a different digest.
  for (std::uint32_t slot = 0; slot < GetStageObjectCount(); ++slot)
    if (const StageObject* part = GetStageObject(slot); part && InUse(GetStageObjectPool(), slot))
      digest.Add("stage.object" + std::to_string(slot), *part);
  digest.Add("stage.drawTables", g_StageDrawTables);
  digest.Add("stage.ambientGroup", *GetAmbientStageGroup());
  // The jobs in the order they run; field by field, as the record has padding.
  int n = 0;
  // The bound on n ends the walk even if the links form a loop.
  for (const StageJob* job = FirstStageJob(); job && n < static_cast<int>(kStageJobs);
       job = job->next, ++n) {
    const std::uint64_t fields[] = {
        BattleDigest::AddressWord(reinterpret_cast<const void*>(job->tick)),
        BattleDigest::AddressWord(job->key), BattleDigest::AddressWord(job->argument),
        static_cast<std::uint32_t>(job->counter.i),
        BattleDigest::AddressWord(reinterpret_cast<const void*>(job->removal))};
    digest.Add("stage.job" + std::to_string(n), fields);
  }
  digest.AddValue("stage.jobCount", n);
}

}  // namespace

void ResetStageBattleState() { ResetStageWind(); }

void DigestStageBattleState(BattleDigest& digest) {
  digest.Add("stage.wind", g_StageWind);
  digest.Add("stage.swayConstants", g_SwayShaderConstants);
  digest.AddValue("stage.gimmickState", GetGimmickState());
  digest.AddValue("stage.areaLayer", GetCurrentAreaLayer());
  for (int view = 0; view < 5; ++view) {
    const AreaViewState* v = GetAreaViewState(view);
    const int fields[] = {v->area, v->justApplied, v->sky, v->wait, v->areaFixed, v->fogFixed};
    digest.Add("stage.areaView" + std::to_string(view), fields);
  }
  // Surface rows are numbered from 1, so the last slot is included.
  for (std::uint32_t surface = 1; surface <= kStageSurfaceSlots; ++surface)
    digest.Add("stage.surface" + std::to_string(surface), *GetStageSurfaceRow(surface));
  std::uint64_t seeThrough[kSeeThroughSlots];
  for (int slot = 0; slot < kSeeThroughSlots; ++slot)
    seeThrough[slot] = BattleDigest::AddressWord(GetSeeThroughSlot(slot));
  digest.Add("stage.seeThrough", seeThrough);
  DigestStageObjects(digest);
}
