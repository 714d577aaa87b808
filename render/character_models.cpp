#include "render/character_models.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/combat/pending.h"
#include "battle/flow/runner/battle_session.h"
#include "battle/units/character_table.h"
#include "battle/units/pending.h"
#include "battle/units/player_records.h"
#include "core/app_view.h"
#include "render/battle_motion.h"
#include "render/battle_skeletons.h"
#include "render/model_params.h"
#include "render/unit_model_pool.h"

namespace {

constexpr std::uint32_t kEntrySharedMotion = 0x2;  // byte 15 of an action entry
constexpr std::uint32_t kEntryRiding = 0x08000000u;
constexpr std::uint32_t kEntryBowRaised = 0x80000000u;
constexpr std::uint32_t kEntryBowDrawn = 0x10000000u;
constexpr int kEngineBones = 39;

// Engines' matrices handed to the stage, by engine slot.
Mat4 g_engineMatrices[kGroupFirstSlot[4] - kGroupFirstSlot[3]][kEngineBones];

int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }
bool EventScene() { return (g_BattleFlags & kBattleFlagEventScene) != 0; }

std::uint32_t EntryFlags(const CharacterRecord& c) {
  std::uint32_t flags = 0;
  if (c.actionEntry) std::memcpy(&flags, c.actionEntry, 4);
  return flags;
}
bool SharedMotion(const CharacterRecord& c) {
  return c.actionEntry && (c.actionEntry[15] & kEntrySharedMotion);
}

bool IsPosable(int s) {
  if (s < 0 || s >= kBattleModelSlotCount) return false;
  const BattleModelSlot& slot = g_BattleModelSlots[s];
  return slot.owner != kFreeSlotOwner && slot.bones && slot.skeletonType != kSkeletonUnused &&
         (s >= kGroupFirstSlot[1] || s < GetVisibleUnitModelCount());
}

std::uint32_t SlotBoneLimit(const BattleModelSlot& slot) {
  return slot.boneCount <= 0 ? 0
                             : std::min<std::uint32_t>(static_cast<std::uint32_t>(slot.boneCount),
                                                       SkeletonBoneCapacity(slot.skeletonType));
}

void SetBone(SkeletonBone& b, float rx, float ry, float rz) {
  b.rotation[0] = rx;
  b.rotation[1] = ry;
  b.rotation[2] = rz;
  b.unchanged = 0;
}
void SetBonePosition(SkeletonBone& b, float x, float y, float z) {
  b.translation[0] = x;
  b.translation[1] = y;
  b.translation[2] = z;
  b.unchanged = 0;
}

// Types 29, 35, 39 and 40 hold their weapons their own way in the shared motions.
void RePoseWeaponBones(BattleModelSlot& slot, int weaponType) {
  if (SlotBoneLimit(slot) <= 33) return;
  SkeletonBone& a = slot.bones[32];
  SkeletonBone& b = slot.bones[33];
  switch (weaponType) {
    case 29:
      SetBone(a, kPi / 2, 0, 0);
      SetBone(b, -kPi / 2, 0, 0);
      break;
    case 35:
      SetBone(a, -kPi / 2, 0, 0);
      SetBone(b, kPi / 2, 0, 0);
      break;
    case 39:
      SetBone(a, 0, 0, 0);
      SetBonePosition(a, 0, 16.938299f, 0);
      break;
    case 40:
      SetBone(a, kPi, 3.0944688f, 0);
      SetBonePosition(a, 29.5602f, 0, 0);
      break;
    default:
      break;
  }
}

}  // namespace

// ---- poses

void FollowAuxiliaryBones(BattleModelSlot* slot) {
  if (!slot || !slot->bones) return;
  constexpr int kPairs[4][3] = {{28, 36, 40}, {29, 35, 39}, {30, 38, 42}, {31, 37, 41}};
  const std::uint32_t limit = SlotBoneLimit(*slot);
  for (const auto& pair : kPairs) {
    if (static_cast<std::uint32_t>(pair[2]) >= limit) continue;
    const SkeletonBone& source = slot->bones[pair[0]];
    if (source.unchanged) continue;
    for (int k = 1; k <= 2; ++k) {
      SkeletonBone& aux = slot->bones[pair[k]];
      if (!aux.unchanged) continue;
      std::memcpy(aux.rotation, source.rotation, sizeof aux.rotation);
      std::memcpy(aux.translation, source.translation, sizeof aux.translation);
      aux.unchanged = 0;
    }
  }
}

float ComputeSlotMotionScale(int s) {
  if (s < 0 || s >= kBattleModelSlotCount) return 1.0f;
  const BattleModelSlot& slot = g_BattleModelSlots[s];
  const CharacterRecord* c = GetCharacterRecord(slot.owner);
  if (slot.skeletonType != kSkeletonHuman || !c) return 1.0f;
  if (EventScene() || SharedMotion(*c)) {
    const float height = GetModelParamHeight(c->weaponType);
    // A model without a height samples at scale 1.
    return height > 0.0f ? height * kSharedMotionScalePerHeight : 1.0f;
  }
  const float scale = slot.motionScale;
  return c->action == 76 || c->action == 77 ? scale * kLongStrideMotionScale : scale;
}

void UpdateSlotPose(int s) {
  if (!IsPosable(s)) return;
  BattleModelSlot& slot = g_BattleModelSlots[s];
  CharacterRecord* c = GetCharacterRecord(slot.owner);
  if (!c) return;
  const bool person = slot.skeletonType == kSkeletonHuman;
  SampleModelMotion(&slot, c, ComputeSlotMotionScale(s));
  if (person && slot.faceChannels && slot.modelParams)
    UpdateFaceMotionChannels(slot.faceChannels, slot.bones, SlotBoneLimit(slot),
                             slot.modelParams->firstFaceBone);
  if (person && SharedMotion(*c)) RePoseWeaponBones(slot, c->weaponType);
  UpdateBoneLocalMatrices(&slot, person);
  // An event scene raises a rider's model, not its feet.
  const bool raised = EventScene() && person && c->selfIndex < kFighterCount && c->mountLink != kNoMount;
  const float feet = c->root.translation[1];
  if (raised) c->root.translation[1] -= 4.0f;
  BuildBoneMatrixTurned(&c->root);
  c->root.translation[1] = feet;
  UpdateSkeletonWorldMatrices(&slot, slot.skeletonType);
}

void UpdateUnitModelPoses() {
  SyncRidersToMounts();
  UpdateUnitDrawLists();
  for (int s = kBattleModelSlotCount - 1; s >= 0; --s) UpdateSlotPose(s);
}

void CopySlotMatricesToOtherParity() {
  const int p = Parity();
  for (int s = kBattleModelSlotCount - 1; s >= 0; --s) {
    if (!IsPosable(s)) continue;
    BattleModelSlot& slot = g_BattleModelSlots[s];
    const std::uint32_t n = SlotBoneLimit(slot);
    for (std::uint32_t j = 0; j < n; ++j)
      if (slot.bones[j].world[p] && slot.bones[j].world[p ^ 1])
        *slot.bones[j].world[p] = *slot.bones[j].world[p ^ 1];
  }
}

const Mat4* GetEngineHandOverMatrices(int s) {
  if (s < kGroupFirstSlot[3] || s >= kBattleModelSlotCount) return nullptr;
  return g_engineMatrices[s - kGroupFirstSlot[3]];
}

void PrepareBattleModelSlotMatrices() {
  if (g_BattleFlags & kBattleSpecialTickMask) return;
  const bool event = EventScene();
  const int views = GetUnitModelViewCount();
  // Depth of each view's player character; engines nearer than it fade to let it be seen.
  float playerDepth[kUnitDrawViews] = {0, 0};
  bool hasDepth[kUnitDrawViews] = {false, false};
  if (!event)
    for (int p = 0; p < 2; ++p) {
      if (!(g_ActivePlayerMask & (1u << p))) continue;
      const int view = views == 2 ? p : 0;
      const int pc = GetPlayerCharacter(p);
      if (!GetCharacterModelSlot(pc)) continue;
      const UnitDrawRecord* r = FindUnitDrawRecord(pc, view);
      playerDepth[view] = r ? r->viewPosition.z : 0.0f;
      hasDepth[view] = true;
    }
  const int p = Parity();
  for (int s = kGroupFirstSlot[3]; s < kBattleModelSlotCount; ++s) {
    BattleModelSlot& slot = g_BattleModelSlots[s];
    if (slot.owner == kFreeSlotOwner || slot.skeletonType != kSkeletonEngine || !slot.worldBlocks[p])
      continue;
    Mat4* out = g_engineMatrices[s - kGroupFirstSlot[3]];
    const int n = std::min<int>(SlotBoneLimit(slot), kEngineBones);
    for (int j = 1; j < n; ++j) {
      Mat4 m = slot.worldBlocks[p][j];
      for (int c = 0; c < 4; ++c) {
        m.m[1][c] = -m.m[1][c];
        m.m[2][c] = -m.m[2][c];
      }
      out[j - 1] = m;
    }
    for (int v = 0; v < kUnitDrawViews; ++v) {
      int target = kDrawAlphaVisible;
      const UnitDrawRecord* r = FindUnitDrawRecord(slot.owner, v);
      if (!event && hasDepth[v] && r && r->viewPosition.z < playerDepth[v]) target = 48;
      const int a = slot.engineAlpha[v];
      slot.engineAlpha[v] = static_cast<std::uint8_t>(a + std::clamp(target - a, -8, 8));
    }
    QueueStageExtraDraw(out, std::max(0, n - 1), slot.engineAlpha);
  }
}
