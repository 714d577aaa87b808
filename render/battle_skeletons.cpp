/*
 * Turns stored poses and sampled bone values into matrices. The pose builders link bones to their
 * parents, UpdateBoneLocalMatrices then refreshes the local matrices, and
 * UpdateSkeletonWorldMatrices multiplies them down the parent chains; the steps must run in that
 * order. For human skeletons the last step also swings the dynamic bones and turns the bow bone.
 * World matrices are kept in two buffers picked by frame parity, so the other frame's positions
 * stay readable. The unchanged flag links the steps: before the local pass 1 means the local
 * matrix still holds, while composing it means the world matrix is done.
 */
#include "render/battle_skeletons.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/stage/collision_queries.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/game_address_space.h"
#include "render/model_params.h"
#include "render/unit_model_pool.h"
#include "render/weapon_set.h"

// While nonzero, QueryModelGround reports flat ground at height 0 and does not query the stage.
std::uint8_t g_MenuModelViewActive = 0;

namespace {

constexpr float kPiF = 3.14159265358979f;
constexpr float kTwoPiF = 6.28318530717959f;

constexpr std::uint32_t kEntryNeutral = 0x10;

// Listing a bone also composes its ancestors, because ComposeChain walks up through the parents.
// The order within a list is free, since bones already composed are skipped.
constexpr std::uint8_t kHumanChains[] = {8,  9,  45, 22, 23, 26, 27, 30, 31,
                                         32, 33, 38, 37, 42, 41, 43, 44};
constexpr std::uint8_t kHorseChains[] = {8, 10, 11, 9, 14, 17, 1, 2};
constexpr std::uint8_t kElephantChains[] = {8, 10, 11, 9, 30, 21, 15, 16, 1, 2};

constexpr std::uint32_t kFirstExtraMotionBone = 46;
constexpr std::uint32_t kHeadBone = 34;
constexpr std::uint32_t kHeadCopyOffset = 17;  // face bone that takes the head's matrix
constexpr std::uint32_t kAimBone = 10;
constexpr std::uint32_t kBowBone = 32;
constexpr std::uint32_t kBowTargetBone = 33;
constexpr std::uint8_t kBowWeaponType = 43;
constexpr std::uint8_t kBowHandKind = 2;

// Index of the world matrix buffer written this frame; the index ^ 1 selects the other one, which
// UpdateDynamicBones reads for the last positions.
int FrameParity() { return static_cast<int>(CurrentAppView().frameParity & 1); }

const CharacterRecord* OwnerOf(const BattleModelSlot* slot) {
  if (slot->owner == kFreeSlotOwner) return nullptr;
  return GetCharacterRecord(slot->owner);
}

// Bones whose pose is built, within the slot's array.
std::uint32_t BoneLimit(const BattleModelSlot* slot) {
  // A negative count has to be caught before the cast: −1 would become 4294967295, and the minimum
  // below would then allow the full capacity.
  if (!slot->bones || slot->boneCount <= 0) return 0;
  return std::min<std::uint32_t>(static_cast<std::uint32_t>(slot->boneCount),
                                 SkeletonBoneCapacity(slot->skeletonType));
}

Vec4 Position(const Mat4& m) { return {m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]}; }

void SetPosition(Mat4& m, const Vec4& v) {
  m.m[3][0] = v.x;
  m.m[3][1] = v.y;
  m.m[3][2] = v.z;
}

// out = a × b (row vectors: a applied first); out may not alias b.
void Multiply(Mat4* out, const Mat4& a, const Mat4& b) {
  for (int r = 0; r < 4; ++r) {
    // The row of a is copied before out is written, so out may be the same matrix as a.
    const float a0 = a.m[r][0], a1 = a.m[r][1], a2 = a.m[r][2], a3 = a.m[r][3];
    for (int c = 0; c < 4; ++c) {
      out->m[r][c] = a0 * b.m[0][c] + a1 * b.m[1][c] + a2 * b.m[2][c] + a3 * b.m[3][c];
    }
  }
}

// Local matrix of the bone's rotation and translation, the first three rows scaled component by
// component by its scale.
void BuildScaledLocal(SkeletonBone* bone) {
  BuildBoneLocalMatrix(&bone->local, bone->translation, bone->rotation);
  const float s[4] = {bone->scale.x, bone->scale.y, bone->scale.z, bone->scale.w};
  for (int r = 0; r < 3; ++r) {
    // The factor goes by column, so the scale acts after the rotation, along the parent's axes.
    // Row 3, the translation, stays unscaled.
    for (int c = 0; c < 4; ++c) bone->local.m[r][c] *= s[c];
  }
}

// A chain deeper than the walk's bound is composed from its deepest listed bone against
// whatever its parent holds.
void ComposeChain(SkeletonBone* bone, int p) {
  SkeletonBone* chain[kMaxChainBones];
  int count = 0;
  // chain[0] is the bone itself and the last entry its topmost ancestor reached.
  for (SkeletonBone* b = bone; b && count < static_cast<int>(kMaxChainBones); b = b->parent) {
    chain[count++] = b;
  }
  // Ancestors already composed are passed over from the top. From the first clear flag downward
  // every bone is multiplied again, even one whose own flag is set, because its parent's matrix is
  // new. With flags 1, 0, 1 from the top, the lower two are composed.
  int k = count - 1;
  while (k >= 0 && chain[k]->unchanged) --k;
  for (; k >= 0; --k) {
    SkeletonBone* b = chain[k];
    if (b->parent) {
      Multiply(b->world[p], b->local, *b->parent->world[p]);
    } else {
      *b->world[p] = b->local;
    }
    // Other chains that share this bone now skip it, and the next local pass keeps its local
    // matrix unless something clears the flag before then.
    b->unchanged = 1;
  }
}

void ComposeChainOf(BattleModelSlot* slot, std::uint32_t limit, int p, std::uint32_t bone) {
  if (bone < limit) ComposeChain(&slot->bones[bone], p);
}

template <std::size_t N>
void ComposeChains(BattleModelSlot* slot, std::uint32_t limit, int p,
                   const std::uint8_t (&bones)[N]) {
  for (std::uint8_t b : bones) ComposeChainOf(slot, limit, p, b);
}

// Facing of the body that a dynamic bone keeps clear of.
float ConstraintYaw(const BattleModelSlot* slot, const CharacterRecord* owner,
                    const SkeletonBone* parent, std::uint32_t limit) {
  const SkeletonBone* bones = slot->bones;
  float yaw = owner ? owner->root.rotation[1] : 0.0f;
  if (g_BattleFlags & BATTLE_EVENT_SCENE) {
    if (owner && owner->mountLink != kNoMount && bones[0].parent) {
      yaw += bones[0].parent->rotation[1];
    }
  } else if (limit > 1 && parent == &bones[1]) {
    yaw += parent->rotation[0];
  }
  if (limit > kHeadBone && parent == &bones[kHeadBone] && limit > kAimBone) {
    yaw -= bones[kAimBone].rotation[0];
  }
  // Drops whole turns but keeps the sign: 7 becomes about 0.717 and −7 about −0.717.
  return yaw - std::trunc(yaw / kTwoPiF) * kTwoPiF;
}

// The push that keeps point `at` out of the body, by constraint kind.
Vec4 BodyPush(const BattleModelSlot* slot, std::uint32_t limit, int parity, std::uint8_t kind,
              float distance, float yaw, const Vec4& at) {
  const SkeletonBone* bones = slot->bones;
  Vec4 root = Position(*bones[0].world[parity]);
  float dx = at.x - root.x, dz = at.z - root.z;
  float sinYaw, cosYaw;
  GetSinCos(&sinYaw, &cosYaw, yaw);
  const float s = -sinYaw, c = cosYaw;  // sine and cosine of −yaw
  // The horizontal offset from bone 0 is split along two body axes, given as (x, z): side along
  // (cos yaw, −sin yaw), front along (sin yaw, cos yaw). At yaw 0, side is dx and front is dz.
  const float side = dz * s + dx * c;
  const float front = dz * c - dx * s;
  Vec4 push{0, 0, 0, 0};
  auto sideways = [&](float k) { push.x = k * cosYaw, push.z = -k * sinYaw; };
  auto forward = [&](float k) { push.x = k * sinYaw, push.z = k * cosYaw; };
  // Kinds 0 and 1 hold the point at least distance out on the positive or negative side, kinds 4
  // and 3 do the same along front. With distance 5, kind 0 moves a point at side 2 by 3, and kind
  // 1 moves one at side −2 by −3; both end 5 out.
  switch (kind) {
    case 0:
      if (distance > side) sideways(distance - side);
      break;
    case 1:
      if (distance > -side) sideways(-distance - side);
      break;
    case 2: {
      if (limit <= 5) break;
      Vec4 a = Position(*bones[4].world[parity]), b = Position(*bones[5].world[parity]);
      // The front limit grows with bones 4 and 5, so the point stays ahead of whichever is
      // horizontally farther from bone 0, and never nearer than distance.
      float r = std::max({HorizontalDistance(root, a), HorizontalDistance(root, b), distance});
      if (r > front) forward(r - front);
      // y is also capped at 8 less than the smaller y of the two bones: with y values −40 and −50,
      // a point at −55 is moved by −3 to −58.
      float h = std::min(a.y, b.y) - 8.0f;
      if (at.y > h) push.y = h - at.y;
      break;
    }
    case 3:
      if (distance > -front) forward(-distance - front);
      break;
    case 4:
      if (distance > front) forward(distance - front);
      break;
    default:
      break;
  }
  return push;
}

}  // namespace

// An unknown type has capacity 0, which makes BoneLimit 0 and lets the pose builders accept no
// bones for it.
std::uint32_t SkeletonBoneCapacity(std::uint32_t skeletonType) {
  switch (skeletonType) {
    case kSkeletonHuman:
      return 103;
    case kSkeletonHorse:
      return 39;
    case kSkeletonElephant:
      return 58;
    case kSkeletonEngine:
      return 39;
    default:
      return 0;
  }
}

// Sets only the local matrix and the parent link; the world matrix pointers and the unchanged flag
// are left as they were.
void InitSkeletonBone(SkeletonBone* parent, SkeletonBone* bone) {
  bone->local = MatrixIdentity();
  bone->parent = parent;
}

// The data hold a header with the bone count and the compose count, then one 32-bit parent index
// per bone, then nine floats per bone: rotation, scale, translation. Sizes and parents are checked
// before any bone is written, so a refused pose leaves the bones alone and both counts 0.
bool BuildUnitBonePose(const std::uint8_t* pose, std::size_t bytes, SkeletonBone* root,
                       SkeletonBone* bones, std::uint32_t capacity, std::int16_t* composeCount,
                       std::int16_t* boneCount) {
  *composeCount = 0;
  *boneCount = 0;
  if (!pose || !bones || bytes < kPoseHeaderBytes) return false;
  const std::uint16_t n = ReadLe16(pose), compose = ReadLe16(pose + 2);
  if (n > capacity || compose > capacity) return false;
  if (bytes < kPoseHeaderBytes + std::size_t{n} * (4 + kPoseBoneBytes)) return false;
  auto parentOf = [&](std::uint32_t i) { return ReadLeI32(pose + kPoseHeaderBytes + 4 * i); };
  for (std::uint32_t i = 0; i < n; ++i) {
    std::int32_t p = parentOf(i);
    // −1 attaches the bone to root. Any other parent must be a different bone of this pose, but it
    // may come later in the list than its child.
    if (p != -1 && (p < 0 || p >= n || static_cast<std::uint32_t>(p) == i)) return false;
  }

  for (std::uint32_t i = 0; i < n; ++i) {
    std::int32_t p = parentOf(i);
    InitSkeletonBone(p == -1 ? root : &bones[p], &bones[i]);
  }
  const std::uint8_t* values = pose + kPoseHeaderBytes + 4 * std::size_t{n};
  for (std::uint32_t i = 0; i < n; ++i) {
    float v[9];
    ReadLeFields(v, values + kPoseBoneBytes * i, 9);
    SkeletonBone& b = bones[i];
    b.rotation[0] = v[0];
    // Negating y and z of both rotation and translation is a half turn of the coordinates about x;
    // the scale needs no sign change.
    b.rotation[1] = -v[1];
    b.rotation[2] = -v[2];
    b.scale = {v[3], v[4], v[5], 1.0f};
    b.translation[0] = v[6];
    b.translation[1] = -v[7];
    b.translation[2] = -v[8];
    b.translation[3] = 1.0f;
    BuildScaledLocal(&b);
    b.unchanged = 0;
  }
  *boneCount = static_cast<std::int16_t>(n);
  *composeCount = static_cast<std::int16_t>(compose);
  return true;
}

// Every node link is checked before the first bone is written. The bones start with identity local
// matrices, and all of them count as composed bones.
bool BuildObjectBonePose(const std::uint8_t* nodes, SkeletonBone* root, SkeletonBone* bones,
                         std::uint32_t capacity, std::int16_t* composeCount,
                         std::int16_t* boneCount) {
  *composeCount = 0;
  *boneCount = 0;
  if (!nodes || !bones || !IsInGameAddressSpace(nodes, kEngineNodeBytes)) return false;
  // In the first node the link field holds the number of further nodes; in the others it holds the
  // address of the parent node. The first range check covers just this node, the second the whole
  // array.
  const std::uint32_t further = ReadLe32(nodes + kEngineNodeLinkOffset);
  // Nodes and matrices share the slot's matrix block: more nodes would not fit behind it.
  if (further > kMaxEngineFurtherNodes || further + 1 > capacity) return false;
  const std::uint32_t count = further + 1;
  if (!IsInGameAddressSpace(nodes, count * kEngineNodeBytes)) return false;
  const std::uint32_t base = TryGameAddress(nodes);
  std::uint32_t parents[kMaxEngineFurtherNodes + 1] = {};
  for (std::uint32_t i = 1; i < count; ++i) {
    const std::uint32_t address = ReadLe32(nodes + i * kEngineNodeBytes + kEngineNodeLinkOffset);
    if (address < base) return false;
    // The parent's address becomes an index: two node sizes past the base gives bone 2. An address
    // between nodes, past the last one or of the node itself is refused.
    std::uint32_t offset = address - base;
    if (offset % kEngineNodeBytes) return false;
    std::uint32_t position = offset / kEngineNodeBytes;
    if (position >= count || position == i) return false;
    parents[i] = position;
  }

  InitSkeletonBone(root, &bones[0]);
  bones[0].unchanged = 0;
  for (std::uint32_t i = 1; i < count; ++i) {
    InitSkeletonBone(&bones[parents[i]], &bones[i]);
    bones[i].unchanged = 0;
  }
  *boneCount = static_cast<std::int16_t>(count);
  *composeCount = static_cast<std::int16_t>(count);
  return true;
}

// The node data start right behind the slot's boneCount matrices in the block of the given parity,
// so the result depends on the count being set first.
std::uint8_t* GetSlotNodeData(BattleModelSlot* slot, int parity) {
  if (!slot || slot->skeletonType != kSkeletonEngine || slot->boneCount < 0) return nullptr;
  Mat4* block = slot->worldBlocks[parity & 1];
  if (!block) return nullptr;
  return reinterpret_cast<std::uint8_t*>(block + slot->boneCount);
}

// Angles are in radians and the translation fills the last row. With angles {0, 0, π/2}, row 0
// becomes (0, 1, 0), so a point at x = 1 lands at y = 1 before the translation.
void BuildBoneLocalMatrix(Mat4* out, const float translation[3], const float angles[3]) {
  float sx, cx, sy, cy, sz, cz;
  GetSinCos(&sx, &cx, angles[0]);
  GetSinCos(&sy, &cy, angles[1]);
  GetSinCos(&sz, &cz, angles[2]);
  // Rx · Ry · Rz for row vectors.
  out->m[0][0] = cy * cz;
  out->m[0][1] = cy * sz;
  out->m[0][2] = -sy;
  out->m[0][3] = 0.0f;
  out->m[1][0] = sx * sy * cz - cx * sz;
  out->m[1][1] = sx * sy * sz + cx * cz;
  out->m[1][2] = sx * cy;
  out->m[1][3] = 0.0f;
  out->m[2][0] = cx * sy * cz + sx * sz;
  out->m[2][1] = cx * sy * sz - sx * cz;
  out->m[2][2] = cx * cy;
  out->m[2][3] = 0.0f;
  out->m[3][0] = translation[0];
  out->m[3][1] = translation[1];
  out->m[3][2] = translation[2];
  out->m[3][3] = 1.0f;
}

// Adds half a turn to the y angle in a copy, then negates rows 1 and 2; with zero angles the
// diagonal is −1, −1, 1. The bone's scale is not applied. A later local pass over this bone would
// rebuild the matrix from the plain angles, so compose it first.
void BuildBoneMatrixTurned(SkeletonBone* bone) {
  const float angles[3] = {bone->rotation[0], bone->rotation[1] + kPiF, bone->rotation[2]};
  BuildBoneLocalMatrix(&bone->local, bone->translation, angles);
  bone->unchanged = 0;
  for (int r = 1; r <= 2; ++r) {
    for (int c = 0; c < 4; ++c) bone->local.m[r][c] = -bone->local.m[r][c];
  }
}

void UpdateBoneLocalMatrices(BattleModelSlot* slot, bool aimBendAllowed) {
  if (!slot) return;
  const std::uint32_t limit = BoneLimit(slot);
  if (aimBendAllowed && (g_BattleFlags & BATTLE_STAGE_RUNNING) && limit > kAimBone) {
    const CharacterRecord* owner = OwnerOf(slot);
    if (owner && (CharacterEntryFlags(*owner) & kEntryBowRaised)) {
      slot->bones[kAimBone].rotation[2] = -owner->appliedPitch;
      // Without this the loop below could keep the old local matrix and the new pitch would not
      // show.
      slot->bones[kAimBone].unchanged = 0;
    }
  }
  for (std::uint32_t i = 0; i < limit; ++i) {
    SkeletonBone* bone = &slot->bones[i];
    // A set flag saves the rebuild, yet it is cleared all the same: the world matrix must still be
    // composed into this frame's buffer.
    if (bone->unchanged) {
      bone->unchanged = 0;
    } else {
      BuildScaledLocal(bone);
    }
  }
}

void ComputeBoneChainMatrices(SkeletonBone* bone) { ComposeChain(bone, FrameParity()); }

void UpdateSkeletonWorldMatrices(BattleModelSlot* slot, std::uint32_t skeletonType) {
  if (!slot || !slot->bones) return;
  const int p = FrameParity();
  const std::uint32_t limit = BoneLimit(slot);
  switch (skeletonType) {
    case kSkeletonHuman: {
      ComposeChains(slot, limit, p, kHumanChains);
      if (const ModelParamRecord* row = slot->modelParams) {
        const std::uint32_t last = std::uint32_t{row->firstMotionBone} + row->motionBoneCount;
        for (std::uint32_t b = kFirstExtraMotionBone; b < last && b < limit; ++b) {
          ComposeChainOf(slot, limit, p, b);
        }
        const std::uint32_t face = row->firstFaceBone;
        for (std::uint32_t b = face; b < face + row->faceBoneCount && b < limit; ++b) {
          ComposeChainOf(slot, limit, p, b);
        }
        // Copied after the face loop, which could otherwise overwrite it with the bone's own
        // composed matrix.
        if (row->faceBoneCount && face + kHeadCopyOffset < limit && kHeadBone < limit) {
          *slot->bones[face + kHeadCopyOffset].world[p] = *slot->bones[kHeadBone].world[p];
        }
      }
      // Both calls read world matrices composed above: the dynamic bones need their parents and
      // the body, the bow needs bones 32 and 33.
      UpdateDynamicBones(slot);
      AimWeaponBone(slot);
      break;
    }
    case kSkeletonHorse:
      ComposeChains(slot, limit, p, kHorseChains);
      break;
    case kSkeletonElephant:
      ComposeChains(slot, limit, p, kElephantChains);
      break;
    default: {
      const std::uint32_t compose =
          slot->composeCount <= 0
              ? 0
              : std::min<std::uint32_t>(static_cast<std::uint32_t>(slot->composeCount),
                                        SkeletonBoneCapacity(slot->skeletonType));
      for (std::uint32_t b = 0; b < compose; ++b) ComposeChain(&slot->bones[b], p);
      break;
    }
  }
  // Marks this buffer as filled, so that the dynamic bones can start from it on the next frame.
  slot->posed[p] = 1;
  slot->lastPosedParity = p;
}

void UpdateDynamicBones(BattleModelSlot* slot) {
  if (!slot || !slot->bones || !slot->modelParams) return;
  const ModelParamRecord* row = slot->modelParams;
  const std::uint32_t limit = BoneLimit(slot);
  const std::uint32_t first = row->firstDynamicBone;
  const std::uint32_t count = std::min<std::uint32_t>(row->dynamicBoneCount, kMaxDynamicBones);
  const int p = FrameParity();
  SkeletonBone* bones = slot->bones;

  // The rotation follows the chain; the position starts from last frame's.
  for (std::uint32_t i = 0; i < count && first + i < limit; ++i) {
    SkeletonBone* bone = &bones[first + i];
    // Until the other buffer has been posed it holds no position to carry on from, so the bone
    // starts at its composed place.
    const bool hadFrame = slot->posed[p ^ 1];
    Vec4 last = hadFrame ? Position(*bone->world[p ^ 1]) : Vec4{};
    ComposeChain(bone, p);
    if (hadFrame) SetPosition(*bone->world[p], last);
  }

  const CharacterRecord* owner = OwnerOf(slot);
  for (std::uint32_t i = 0; i < count && first + i < limit; ++i) {
    SkeletonBone* bone = &bones[first + i];
    const SkeletonBone* parent = bone->parent;
    if (!parent) continue;
    // P[0] to P[3] give the rest point in the parent's space, P[4] the largest distance from it,
    // P[5] the body distance, P[6] the step toward rest and P[7] a constant added to y.
    const float* P = row->dynamicBones[i];
    const Vec4 cur = Position(*bone->world[p]);
    // If the parent is an earlier dynamic bone, its new position is already in place here, so
    // movement passes down the list within one frame.
    const Vec4 rest = Vec4Transform({P[0], -P[1], -P[2], P[3]}, *parent->world[p]);
    const Vec4 d = Vec3Normalize({rest.x - cur.x, rest.y - cur.y, rest.z - cur.z, 0.0f});
    // The step has a fixed length: a bone 10 from rest with P[6] = 2 moves 2 closer before P[7] is
    // added.
    Vec4 next{cur.x + d.x * P[6], cur.y + d.y * P[6] + P[7], cur.z + d.z * P[6], 0.0f};

    const std::uint8_t kind = row->constraintKinds[i];
    const bool onHead = limit > kHeadBone && parent == &bones[kHeadBone];
    // In event scenes only bones hanging directly from the head are kept out of the body; kinds of
    // 5 and above have no constraint.
    if (kind < 5 && (!(g_BattleFlags & BATTLE_EVENT_SCENE) || onHead)) {
      const float yaw = ConstraintYaw(slot, owner, parent, limit);
      Vec4 push = BodyPush(slot, limit, p, kind, P[5], yaw, next);
      next.x += push.x;
      next.y += push.y;
      next.z += push.z;
    }

    // Back onto the sphere around the rest position; its radius shrinks as the bone swings
    // out sideways.
    const Vec4 e{next.x - rest.x, next.y - rest.y, next.z - rest.z, 0.0f};
    // With P[4] = 10 and an offset of (6, 8, 0), reach is 10 − 3 = 7 and length 10, so the offset
    // shrinks to (4.2, 5.6, 0).
    const float reach = P[4] - 0.5f * std::sqrt(e.x * e.x + e.z * e.z);
    const float length = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    if (length > reach && length > 0.0f) {
      const float k = reach / length;
      next = {rest.x + e.x * k, rest.y + e.y * k, rest.z + e.z * k, 0.0f};
    }
    SetPosition(*bone->world[p], next);
  }
}

// Turns bone 32 so that its x axis points at bone 33. This applies only to weapon type 43 with
// hand kind 2, during actions below 150, with the neutral flag set and the bow neither raised nor
// the character mounted.
void AimWeaponBone(BattleModelSlot* slot) {
  if (!slot || !slot->bones) return;
  const std::uint32_t limit = BoneLimit(slot);
  const CharacterRecord* owner = OwnerOf(slot);
  if (!owner || limit <= kBowTargetBone) return;
  if (owner->weaponType != kBowWeaponType) return;
  if (GetWeaponHandKind(owner->appearanceId) != kBowHandKind) return;
  if (owner->action >= 150) return;
  const std::uint32_t flags = CharacterEntryFlags(*owner);
  if (!(flags & kEntryNeutral) || (flags & (kEntryBowRaised | kEntryMounted))) return;

  const int p = FrameParity();
  SkeletonBone* bow = &slot->bones[kBowBone];
  const Vec4 from = Position(*bow->world[p]);
  const Vec4 to = Position(*slot->bones[kBowTargetBone].world[p]);
  const Vec4 d = Vec3Normalize({to.x - from.x, to.y - from.y, to.z - from.z, 0.0f});
  bow->rotation[0] = 0.0f;
  // With the x angle 0, row 0 of the matrix is (cy·cz, cy·sz, −sy), and these two angles make it
  // equal d. For d = (0, 0, 1) the y angle is −π/2, which gives −sy = 1.
  bow->rotation[1] = std::atan2(-d.z, std::sqrt(d.x * d.x + d.y * d.y));
  bow->rotation[2] = std::atan2(d.y, d.x);
  const float position[3] = {from.x, from.y, from.z};
  // Position and angles are already in world space, so the result is stored as the world matrix
  // without multiplying by the parent.
  BuildBoneLocalMatrix(&bow->local, position, bow->rotation);
  *bow->world[p] = bow->local;
}

// Brings an angle into −π to π, ends included. −10 first loses one whole turn and becomes about
// −3.717, then gains 2π and ends at about 2.566.
float ReduceAngle(float angle) {
  if (std::fabs(angle) > kTwoPiF) angle -= std::trunc(angle / kTwoPiF) * kTwoPiF;
  if (angle > kPiF) {
    angle -= kTwoPiF;
  } else if (angle < -kPiF) {
    angle += kTwoPiF;
  }
  return angle;
}

void GetSinCos(float* sine, float* cosine, float angle) {
  angle = ReduceAngle(angle);
  *sine = std::sin(angle);
  *cosine = std::cos(angle);
}

float GetModelParamHeight(std::uint32_t weaponType) {
  // Types 0 to 43 own three rows each, and the first is used: type 43 reads row 129. Later types
  // have one row each, from 44 at row 132. A missing table or a row past its end gives height 0.
  const std::uint32_t row = weaponType <= 43 ? weaponType * 3 : weaponType + 88;
  if (!g_ModelParams || row >= g_ModelParamCount) return 0.0f;
  return g_ModelParams[row].height;
}

// Both out pointers are optional in the menu view, where hit is cleared so that the caller sees no
// prop.
float QueryModelGround(const Vec4& point, Vec4* normal, StageProp** hit) {
  if (g_MenuModelViewActive) {
    if (normal) *normal = {0.0f, 1.0f, 0.0f, 1.0f};
    if (hit) *hit = nullptr;
    return 0.0f;
  }
  return QueryGroundBelow(point, normal, hit);
}

// The offset counts bytes, whatever the pointer refers to, and may be negative.
const void* OffsetPointerBytes(const void* pointer, std::ptrdiff_t bytes) {
  return static_cast<const std::uint8_t*>(pointer) + bytes;
}
