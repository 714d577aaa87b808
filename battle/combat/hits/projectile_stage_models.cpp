// The stage models that kind-31 projectiles carry: copies of the stage's keyed block 3 (its
// header node and first part), moved with the projectile and broken into debris when it bursts.
#include <cstring>
#include <initializer_list>

#include "battle/combat/hits/projectiles.h"
#include "battle/combat/objects/stage_props.h"
#include "battle/stage/collision_tables.h"
#include "core/byte_fields.h"
#include "render/pose_records.h"
#include "render/stage_draw_passes.h"

namespace {

constexpr int kCarriedBlockKey = 3;
constexpr std::uint32_t kNodeBytes = 112;

struct CarriedStageModel {
  // Node 0 (part count at 96, key at 100) and one part node (its world matrix first, position
  // at 64, rotation at 80, link at 96: a game address into the stage, copied as it stands).
  std::uint8_t nodes[2][kNodeBytes];
  Mat4 transforms[2];
  std::uint32_t inUse;
};

CarriedStageModel g_Carried[kProjectileStageModels];

CarriedStageModel* Record(int record) {
  return record >= 0 && record < kProjectileStageModels ? &g_Carried[record] : nullptr;
}

void PutVec4(std::uint8_t* node, std::uint32_t at, const Vec4& v) { std::memcpy(node + at, &v, 16); }

}  // namespace

void PrepareProjectileStageModels() {
  const std::uint8_t* block = GetKeyedObjectBlock(kCarriedBlockKey);
  for (CarriedStageModel& m : g_Carried) {
    m = {};
    m.transforms[0] = m.transforms[1] = MatrixIdentity();
    if (!block) continue;
    // The block was checked whole when the stage was bound: its header, then `count` parts.
    const std::uint32_t count = ReadLe32(block + kPoseRecordCountAt);
    std::memcpy(m.nodes[0], block, kNodeBytes);
    if (count > 0) std::memcpy(m.nodes[1], block + kNodeBytes, kNodeBytes);
    // Only the first part is carried: the copy never names more than it holds.
    WriteLe32(m.nodes[0] + kPoseRecordCountAt, count > 0 ? 1 : 0);
  }
}

void PlaceProjectileStageModel(int record, const Vec4& position) {
  CarriedStageModel* m = Record(record);
  if (!m) return;
  Mat4 t = MatrixIdentity();
  t.m[3][0] = position.x;
  t.m[3][1] = position.y;
  t.m[3][2] = position.z;
  m->transforms[0] = m->transforms[1] = t;
  std::memcpy(m->nodes[0], &t, sizeof t);
  std::memcpy(m->nodes[1], &t, sizeof t);
  m->inUse = 1;
  QueueStageExtraDraw(m->nodes, 0);
}

void BurstProjectileStageModel(int record, const Vec4& position, const Vec4& rotation,
                               const Vec4& velocity) {
  CarriedStageModel* m = Record(record);
  if (!m) return;
  for (std::uint8_t* node : {m->nodes[0], m->nodes[1]}) {
    PutVec4(node, kPoseRecordPositionAt, position);
    PutVec4(node, kPoseRecordRotationAt, rotation);
  }
  BreakModelInstanceIntoDebris(m->nodes[0], velocity);
  m->inUse = 0;
}

const std::uint8_t* GetProjectileStageModel(int record) {
  CarriedStageModel* m = Record(record);
  return m ? m->nodes[0] : nullptr;
}

const Mat4* GetProjectileStageModelTransforms(int record) {
  CarriedStageModel* m = Record(record);
  return m ? m->transforms : nullptr;
}
