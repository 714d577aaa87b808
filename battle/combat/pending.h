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





// --- what the character actions call of the projectiles and the item effects.
// What the character drawing calls of the stage's extra draw list: noted "QueueStageExtraDraw"
// (the entries kept in g_PendingExtraDraws, at most 32 a tick until a test clears them).
struct PendingExtraDraw {
  const Mat4* matrices;
  int count;
  std::uint8_t alpha[2];
};
extern std::vector<PendingExtraDraw> g_PendingExtraDraws;
void QueueStageExtraDraw(const Mat4* matrices, int count, const std::uint8_t alpha[2]);
// --- what the character movement calls of the stage until it is built: a stage object stood
// on, noted "NotifyStoodObject".
struct StageProp;
void NotifyStoodObject(StageProp* prop);
// The weapon's slash wave from a point along a direction: noted "LaunchSlashWave <x> <y> <z>
// <dx> <dy> <dz>" (whole units; the direction as given).
void LaunchSlashWave(const Vec4& point, const Vec4& direction);





// The vehicle table's own names, for the callers that reach it through this header.
#include "battle/combat/hits/mount_motion.h"
#include "battle/combat/hits/vehicle_slots.h"
