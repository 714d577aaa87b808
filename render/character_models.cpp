/*
 * Poses the battle models and draws them for each view. UpdateUnitModelPoses turns sampled motion
 * into local and then world bone matrices held in the model slots, and
 * PrepareBattleModelSlotMatrices hands the engines' matrices to the stage. The draw functions walk
 * a view's record table, fade each record, light it and draw its nodes with the slot's matrices.
 * Matrices exist in two copies, chosen by the frame parity, so posing has to precede drawing
 * within a frame. Drawing also relies on the cached cull mode matching the device and on the
 * ambient colour being put back after each model.
 */
#include "render/character_models.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "core/app_view.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/render_targets.h"
#include "core/draw/texture_sets.h"
#include "render/battle_motion.h"
#include "render/battle_skeletons.h"
#include "render/blob_shadows.h"
#include "render/cameras.h"
#include "render/draw_nodes.h"
#include "render/edit_officer_model.h"
#include "render/lights.h"
#include "render/model_drawing.h"
#include "render/model_params.h"
#include "render/model_roster.h"
#include "render/stage_draw_passes.h"
#include "render/unit_model_pool.h"
#include "render/weapon_set.h"
#include "render/weapon_trails.h"

namespace {

// Hooks that let other modules draw or synchronise at fixed points in the frame. A null hook is
// skipped.
ViewDrawer g_fieldItemDrawer = nullptr;
ViewDrawer g_projectileDrawer = nullptr;
void (*g_riderSync)() = nullptr;

constexpr std::uint32_t kEntrySharedMotion = 0x2;  // byte 15 of an action entry
constexpr std::uint32_t kEntryBowDrawn = 0x10000000u;

// Bit 0 of the frame parity picks which of the two matrix copies belongs to the current frame.
int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }
bool EventScene() { return (g_BattleFlags & BATTLE_EVENT_SCENE) != 0; }

// A character without an action entry counts as not using a shared motion.
bool SharedMotion(const CharacterRecord& c) {
  return c.actionEntry && (c.actionEntry[15] & kEntrySharedMotion);
}

// Slots of the first group must also lie below the visible model count. Slots of the later groups
// are not limited by it.
bool IsPosable(int s) {
  if (s < 0 || s >= kBattleModelSlotCount) return false;
  const BattleModelSlot& slot = g_BattleModelSlots[s];
  return slot.owner != kFreeSlotOwner && slot.bones && slot.skeletonType != kSkeletonUnused &&
         (s >= kGroupFirstSlot[1] || s < GetVisibleUnitModelCount());
}

// The bound for every bone index used on a slot in this file. A count of zero or less gives 0;
// cast directly, a negative one would become a huge unsigned number.
std::uint32_t SlotBoneLimit(const BattleModelSlot& slot) {
  return slot.boneCount <= 0 ? 0
                             : std::min<std::uint32_t>(static_cast<std::uint32_t>(slot.boneCount),
                                                       SkeletonBoneCapacity(slot.skeletonType));
}

void SetBone(SkeletonBone& b, float rx, float ry, float rz) {
  b.rotation[0] = rx;
  b.rotation[1] = ry;
  b.rotation[2] = rz;
  // A cleared flag marks the bone as set this time; FollowAuxiliaryBones tests the same flag to
  // decide what to copy.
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
  // Bones 32 and 33 are both needed, so the skeleton must have at least 34.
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
  // Each row is a source bone followed by the two auxiliary bones that follow it.
  constexpr int kPairs[4][3] = {{28, 36, 40}, {29, 35, 39}, {30, 38, 42}, {31, 37, 41}};
  const std::uint32_t limit = SlotBoneLimit(*slot);
  for (const auto& pair : kPairs) {
    // The last index is the largest of its row, so this one test covers all three bones.
    if (static_cast<std::uint32_t>(pair[2]) >= limit) continue;
    const SkeletonBone& source = slot->bones[pair[0]];
    if (source.unchanged) continue;
    for (int k = 1; k <= 2; ++k) {
      SkeletonBone& aux = slot->bones[pair[k]];
      // An auxiliary bone that was given its own pose keeps it; the source fills in just those
      // still marked unchanged.
      if (!aux.unchanged) continue;
      std::memcpy(aux.rotation, source.rotation, sizeof aux.rotation);
      std::memcpy(aux.translation, source.translation, sizeof aux.translation);
      aux.unchanged = 0;
    }
  }
}

// Chooses the scale at which the motion is sampled. Shared motions and event scenes scale by the
// model's height, other motions use the slot's own scale, and anything that is not a human with a
// character gets 1.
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
  // Actions 76 and 77 multiply the slot's scale by the long-stride factor.
  return c->action == 76 || c->action == 77 ? scale * kLongStrideMotionScale : scale;
}

void UpdateSlotPose(int s) {
  if (!IsPosable(s)) return;
  BattleModelSlot& slot = g_BattleModelSlots[s];
  CharacterRecord* c = GetCharacterRecord(slot.owner);
  // A model whose parameter row lies past the file is not posed.
  if (!c || (slot.skeletonType != kSkeletonEngine && !slot.modelParams)) return;
  const bool person = slot.skeletonType == kSkeletonHuman;
  // Sampling comes first because the steps after it change its result: the face channels, then the
  // weapon bones. The local matrices are built once all bone angles are final.
  SampleModelMotion(&slot, c, ComputeSlotMotionScale(s));
  if (person && slot.faceChannels && slot.modelParams)
    UpdateFaceMotionChannels(slot.faceChannels, slot.bones, SlotBoneLimit(slot),
                             slot.modelParams->firstFaceBone);
  if (person && SharedMotion(*c)) RePoseWeaponBones(slot, c->weaponType);
  UpdateBoneLocalMatrices(&slot, person);
  // An event scene raises a rider's model, not its feet.
  const bool raised = EventScene() && person && c->selfIndex < kFighterCount && c->mountLink != kNoMount;
  const float feet = c->root.translation[1];
  // Up is towards negative y, so taking 4 away lifts the model.
  if (raised) c->root.translation[1] -= 4.0f;
  BuildBoneMatrixTurned(&c->root);
  // The height goes back as soon as the root matrix is built. The world matrices then use the
  // raised matrix, while code reading the root position still finds the feet.
  c->root.translation[1] = feet;
  UpdateSkeletonWorldMatrices(&slot, slot.skeletonType);
}

// The rider hook and the draw lists run before any slot is posed. Slots are then posed from the
// last down to 0, and UpdateSlotPose passes over those that are free or out of range.
void UpdateUnitModelPoses() {
  if (g_riderSync) g_riderSync();
  UpdateUnitDrawLists();
  for (int s = kBattleModelSlotCount - 1; s >= 0; --s) UpdateSlotPose(s);
}

// Fills the current parity's matrices from the other copy: with parity 1, copy 0 is read and copy
// 1 written. Bones lacking either copy are left out.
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

void PrepareBattleModelSlotMatrices() {
  if (g_BattleFlags & BATTLE_DUEL_MASK) return;
  const bool event = EventScene();
  const int views = GetUnitModelViewCount();
  // Depth of each view's player character; engines nearer than it fade to let it be seen.
  float playerDepth[kUnitDrawViews] = {0, 0};
  bool hasDepth[kUnitDrawViews] = {false, false};
  if (!event)
    for (int p = 0; p < 2; ++p) {
      if (!(g_ActivePlayerMask & (1u << p))) continue;
      // With two views each player sets the depth of his own view. With one view both write entry
      // 0, so player 1's depth stands if both are active.
      const int view = views == 2 ? p : 0;
      const int pc = GetPlayerCharacter(p);
      if (!GetCharacterModelSlot(pc)) continue;
      const UnitDrawRecord* r = FindUnitDrawRecord(pc, view);
      // A character without a record in this view counts as depth 0, so an engine with a positive
      // depth is not nearer.
      playerDepth[view] = r ? r->viewPosition.z : 0.0f;
      hasDepth[view] = true;
    }
  const int p = Parity();
  for (int s = kGroupFirstSlot[3]; s < kBattleModelSlotCount; ++s) {
    // An engine needs at least two bones, because bone 0 has no part record of its own.
    BattleModelSlot& slot = g_BattleModelSlots[s];
    if (slot.owner == kFreeSlotOwner || slot.skeletonType != kSkeletonEngine ||
        slot.boneCount < 2 || !slot.worldBlocks[p])
      continue;
    for (int v = 0; v < kUnitDrawViews; ++v) {
      int target = kDrawAlphaVisible;
      const UnitDrawRecord* r = FindUnitDrawRecord(slot.owner, v);
      if (!event && hasDepth[v] && r && r->viewPosition.z < playerDepth[v]) target = 48;
      const int a = slot.engineAlpha[v];
      // Moves at most 8 per call and stops exactly on the target: from 100 towards 48 it goes 92,
      // 84, 76, 68, 60, 52, 48.
      slot.engineAlpha[v] = static_cast<std::uint8_t>(a + std::clamp(target - a, -8, 8));
    }
    // The slot's copy of the engine's stage node list is a keyed block of the stage: its part
    // records take the bones' matrices and the views' alphas, and the stage draws it.
    auto* block = reinterpret_cast<KeyedBlockHeader*>(GetSlotNodeData(&slot, p));
    // Part j - 1 takes bone j, so the slot's bones cover boneCount - 1 parts. The smaller number
    // keeps both arrays within bounds.
    const std::uint32_t parts =
        std::min<std::uint32_t>(block->partCount, static_cast<std::uint32_t>(slot.boneCount - 1));
    for (std::uint32_t j = 1; j <= parts; ++j) {
      KeyedPartRecord& part = block->Parts()[j - 1];
      part.world = slot.worldBlocks[p][j];
      // Negating rows 1 and 2 reverses the part's own y and z axes, a half turn about its x axis.
      // Row 3, the position, stays as it is.
      for (int c = 0; c < 4; ++c) {
        part.world.m[1][c] = -part.world.m[1][c];
        part.world.m[2][c] = -part.world.m[2][c];
      }
      part.alpha[0] = slot.engineAlpha[0];
      part.alpha[1] = slot.engineAlpha[1];
    }
    QueueStageExtraDraw(block, 0);
  }
}

// ---- drawing

namespace {

// Mirrors the device's cull mode so that SetCull can skip repeated calls. Code that sets the mode
// directly must update this too, or a needed change will be skipped.
std::uint32_t g_cullMode = D3DCULL_NONE;

void SetCull(std::uint32_t mode) {
  if (mode == g_cullMode) return;
  g_cullMode = mode;
  if (g_Device) g_Device->SetRenderState(D3DRS_CULLMODE, mode);
}

void SetState(D3DRENDERSTATETYPE state, DWORD value) {
  if (g_Device) g_Device->SetRenderState(state, value);
}

// Climbs from 0 to 32 and falls back over 64 steps: 31 gives 31, 32 gives 32, 40 gives 24 and 64
// gives 0. Negative input counts as 0.
int TriangleWave(int t) {
  t = t < 0 ? 0 : t;
  return (t / 32) % 2 == 0 ? t % 32 : 32 - t % 32;
}

bool IsPulsingType(const CharacterRecord& c) { return c.unitTypeRow == 298 || c.unitTypeRow == 299; }

bool BowRaised(const CharacterRecord& c) { return (CharacterEntryFlags(c) & kEntryBowRaised) != 0; }

bool IsPlayer(int character) {
  return character == GetPlayerCharacter(0) || character == GetPlayerCharacter(1);
}

// Whether a record of the list is drawn in this view's passes.
bool RecordDrawn(const UnitDrawRecord& r, int list) {
  if (!r.inUse || r.group == 3) return false;
  const CharacterRecord* c = GetCharacterRecord(r.owner);
  if (!c) return false;
  // A raised bow can hide the player's own figure. In a duel it hides both players' characters, in
  // an event scene nobody, and otherwise just the one whose view this is, so the other half of a
  // split screen still shows him.
  if (!BowRaised(*c)) return true;
  if (g_BattleFlags & BATTLE_DUEL_MASK) return !IsPlayer(r.owner);
  if (EventScene()) return true;
  return r.owner != GetPlayerCharacter(list);
}

// Draws a node with a slot's bone matrices in place of its own.
void DrawWithSlotMatrices(DrawNode* node, ModelInstance* model, const BattleModelSlot& slot,
                          int pass) {
  if (!node || !model) return;
  const int p = Parity();
  // The matrices are lent by the slot for this one draw. The node's own pointer and count are put
  // back afterwards so that it does not go on pointing into the slot's block.
  Mat4* ownBones = node->bones;
  const std::uint16_t ownCount = node->boneCount;
  node->bones = slot.worldBlocks[p];
  node->boneCount = static_cast<std::uint16_t>(SlotBoneLimit(slot));
  DrawModelGeometry(node, &g_ModelTextureList, model, pass);
  node->bones = ownBones;
  node->boneCount = ownCount;
}

// A hand without a weapon, instance or node draws nothing, and neither does one whose bone lies
// beyond the slot's limit. Brightness 128 leaves the ambient light unscaled.
void DrawWeapon(const BattleModelSlot& slot, int hand, OfficerModelSlot* weapon) {
  const UnitWeaponAttachment* w = slot.weapons;
  if (!w || !weapon || !weapon->instance || !w->nodes[hand]) return;
  const std::uint16_t bone = w->bones[hand];
  if (bone >= SlotBoneLimit(slot)) return;
  BindModelToDrawNode(w->nodes[hand], weapon->instance);
  DrawModelWithBrightness(w->nodes[hand], slot.worldBlocks[Parity()][bone], 128);
}

void DrawPersonWeapons(const CharacterRecord& c, const BattleModelSlot& slot) {
  const UnitWeaponAttachment* w = slot.weapons;
  if (!w) return;
  // A rider of an elephant holds nothing.
  if (c.selfIndex < kFighterCount && c.mountLink != kNoMount) {
    const CharacterRecord* mount = GetCharacterRecord(c.mountLink);
    if (mount && mount->unitTypeRow == 289) return;
  }
  const std::uint32_t flags = CharacterEntryFlags(c);
  OfficerModelSlot* first = w->weapons[0];
  OfficerModelSlot* second = w->weapons[1];
  if (flags & kEntryBowDrawn) {
    DrawWeapon(slot, 1, second);
    // The first weapon stays visible until the frame reaches byte or entry 12 of the command row.
    // Without a row the limit is 0, so it is hidden from frame 0 on.
    const int until = c.commandRow ? c.commandRow[12] : 0;
    if (c.frame < static_cast<float>(until)) DrawWeapon(slot, 0, first);
  } else if (flags & kEntryBowRaised) {
    // The first weapon appears just before frame 0 of action 72 and after frame 9 of action 75;
    // the second is drawn throughout.
    const bool arrow = (c.action == 72 && c.frame < 0) || (c.action == 75 && c.frame > 9);
    if (arrow) DrawWeapon(slot, 0, first);
    DrawWeapon(slot, 1, second);
  } else {
    DrawWeapon(slot, 0, first);
    DrawWeapon(slot, 1, second);
  }
}

}  // namespace

std::uint32_t GetUnitCullMode() { return g_cullMode; }

// Returns the three arguments for SelectShaderPreset. An active render target in mode 1 is tested
// first and so wins over the shadowed preset. That one needs the shadow pass, a shadow detail
// other than 0 and a view of at most 2; everything else gets the plain preset.
UnitShaderPreset ChooseUnitShaderPreset(int view) {
  const std::uint32_t mode = AppRenderTargetMode();
  if (IsRenderTargetTextureActive() && mode == 1) return {5, 3, 1};
  if (IsShadowPassOn() && AppShadowDetail() != 0 && view <= 2) return {6, mode == 0 ? 1 : 2, 0};
  return {5, 0, 0};
}

void BeginUnitDrawForView(int list, int view) {
  (void)list;
  // Earlier drawing may have changed the shaders and textures, so the cached choices are dropped
  // before the new preset is selected.
  InvalidateShaderPresetCache(0xFFFFFFFFu);
  ResetTextureSetBinding(&g_ModelTextureList);
  UploadCameraShaderConstants(view);
  const UnitShaderPreset preset = ChooseUnitShaderPreset(view);
  SelectShaderPreset(preset.blend, preset.pixel, preset.keep);
  // Set together with the device's cull state below, so that SetCull starts from a matching value.
  g_cullMode = D3DCULL_NONE;
  IDirect3DDevice9* d = g_Device;
  if (!d) return;
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, 0);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  d->SetTexture(0, nullptr);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  // Blend 6 reads a render target through texture stage 1: target 1 for view 2 and target 0 for
  // the others. Any other preset clears that stage.
  if (preset.blend == 6) {
    SelectRenderTargetTexture(view == 2 ? 1 : 0);
    BindRenderTargetTexture(1);
  } else {
    d->SetTexture(1, nullptr);
  }
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  d->SetRenderState(D3DRS_LIGHTING, TRUE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
}

// A shorter set-up than BeginUnitDrawForView: it selects preset 0, 0, 0 and itself sets four
// render states, without configuring texture stages or samplers.
void BeginCharacterDrawForView(int view) {
  InvalidateShaderPresetCache(0xFFFFFFFFu);
  ResetTextureSetBinding(&g_ModelTextureList);
  UploadCameraShaderConstants(view);
  SelectShaderPreset(0, 0, 0);
  g_cullMode = D3DCULL_NONE;
  SetState(D3DRS_ALPHABLENDENABLE, FALSE);
  SetState(D3DRS_ZENABLE, TRUE);
  SetState(D3DRS_LIGHTING, TRUE);
  SetState(D3DRS_ZWRITEENABLE, TRUE);
}

void UpdateDrawRecordAlpha(UnitDrawRecord* r, int list) {
  const CharacterRecord* c = r ? GetCharacterRecord(r->owner) : nullptr;
  if (!c) return;
  if (IsPulsingType(*c)) {
    // The alpha swings over 64 counts: 104 at 0, down to 42 at 31, then 40 at 32 and up to 102 at
    // 63.
    const int k = r->counter & 63;
    r->alpha = static_cast<std::uint8_t>((k & 32) ? 40 + 2 * (k % 32) : 104 - 2 * (k % 32));
    return;
  }
  // In an event scene the alpha stays at whatever it was set to.
  if (EventScene()) return;
  int target = kDrawAlphaVisible;
  if (r->group == 1 || r->group == 2) {
    const int pc = GetPlayerCharacter(list);
    if (r->group == 2 && !(g_BattleFlags & BATTLE_JOINT_VALDO) && GetCharacterModelSlot(pc)) {
      const UnitDrawRecord* own = FindUnitDrawRecord(pc, r->view);
      const float depth = own ? own->viewPosition.z : 0.0f;
      // A group 2 unit no deeper than the view's player character fades towards 48, so it does not
      // cover him. Group 1 keeps the visible target.
      target = r->viewPosition.z > depth ? kDrawAlphaVisible : 48;
    }
  } else {
    const CharacterBrain* brain = GetCharacterBrain(r->owner);
    const bool defeated = brain && IsBrainDefeated(brain);
    // A defeated character fades out completely during actions 47 and 48, unless a player controls
    // it.
    if (defeated && !IsPlayer(r->owner) && (c->action == 47 || c->action == 48)) target = 0;
  }
  const int a = r->alpha;
  r->alpha = static_cast<std::uint8_t>(a + std::clamp(target - a, -8, 8));
}

// Builds the ambient colour in layers: a fixed tint for pulsing types or held characters, a red
// pulse for ground damage over that, then the players' buff tints. The incoming w passes through
// unchanged.
Vec4 ComputeCharacterAmbient(int character, int counter, const Vec4& ambient) {
  const CharacterRecord* c = GetCharacterRecord(character);
  Vec4 a = ambient;
  if (!c) return a;
  if (IsPulsingType(*c)) a = {51.2f, 51.2f, 102.4f, a.w};
  else if (c->holdFrames > 0) a = {102.4f, 102.4f, 102.4f, a.w};
  if (c->status & kStatusGroundHurt) {
    // Red swings between 48 and 112: a counter of 40 gives 2 x 24 + 48 = 96.
    a.x = 2.0f * static_cast<float>(TriangleWave(counter)) + 48.0f;
    a.y = a.z = 25.6f;
  }
  if (IsPlayer(character)) {
    constexpr int kOrder[4] = {0, 1, 3, 2};
    constexpr float kTint[4][3] = {{192, 96, 96}, {96, 192, 96}, {0, 96, 192}, {192, 192, 96}};
    int t0 = -1;
    for (int k : kOrder) {
      if (!(c->status & (kStatusBuff0 << k))) continue;
      // The first active buff sets the phase and later ones run 16 counts ahead of it. With 40
      // remaining, the first blends by 24 / 32 = 0.75 and the others, at 56, by 8 / 32 = 0.25.
      const int t = t0 < 0 ? c->buffs[k].remaining : t0 + 16;
      if (t0 < 0) t0 = c->buffs[k].remaining;
      const float w = static_cast<float>(TriangleWave(t)) / 32.0f;
      a.x += (kTint[k][0] - a.x) * w;
      a.y += (kTint[k][1] - a.y) * w;
      a.z += (kTint[k][2] - a.z) * w;
    }
  }
  // Channels of 256 or more are pulled back to 254.72, just under the limit.
  for (float* v : {&a.x, &a.y, &a.z})
    if (*v >= 256.0f) *v = 254.72f;
  return a;
}

// Draws one record in one pass. The light level read from the character is passed in and the
// result stored back, so the next call continues from it.
void DrawUnitModel(UnitDrawRecord* r, int pass) {
  CharacterRecord* c = r && r->inUse ? GetCharacterRecord(r->owner) : nullptr;
  BattleModelSlot* slot = c ? GetCharacterModelSlot(r->owner) : nullptr;
  if (!slot || !slot->worldBlocks[0]) return;
  if (g_BattleFlags & BATTLE_STAGE_RUNNING) {
    // The order of the tests decides: view 1 wins over an event scene, and that over a split
    // screen. A joint battle counts as unsplit here.
    const int situation =
        r->view == 1                                                                     ? 2
        : EventScene()                                                                   ? 4
        : (g_BattleFlags & BATTLE_SPLIT_SCREEN) && !(g_BattleFlags & BATTLE_JOINT_VALDO) ? 1
                                                                                         : 0;
    c->lightLevel = SetupCharacterLighting(static_cast<std::uint32_t>(c->groundWord), c->centre,
                                           c->lightLevel, situation);
  }
  // The ambient colour is shared by all models, so it is saved here and put back at the end.
  // Without that, one character's tint would colour the next.
  Vec4 saved{};
  GetAmbientColour(&saved);
  if (r->group == 0) SetAmbientColour(ComputeCharacterAmbient(r->owner, r->counter, saved));
  // Alpha testing is on from 128 upwards, where bit 7 is set, and off for faded models.
  SetState(D3DRS_ALPHATESTENABLE, (r->alpha & 0x80) ? TRUE : FALSE);
  // The light set carries the ambient, alpha included, to the model's shaders.
  SetAmbientAlpha(static_cast<float>(r->alpha) / 128.0f);
  UploadCharacterLightConstants(c->centre);
  // After 3599 the counter goes back to 1800 rather than 0. It advances once per call, so a record
  // drawn in two passes moves by 2.
  r->counter = static_cast<std::uint16_t>(r->counter + 1 >= 3600 ? 1800 : r->counter + 1);
  if (r->nodes[0]) r->nodes[0]->textureColumn = r->colour;
  if (r->source) DrawWithSlotMatrices(r->nodes[0], r->source->instance, *slot, pass);
  // Pass 1 draws the first node alone. The parts node and the weapons belong to the other passes.
  if (pass != 1) {
    if (r->partsSource) DrawWithSlotMatrices(r->nodes[1], r->partsSource->instance, *slot, pass);
    if (r->group == 0) DrawPersonWeapons(*c, *slot);
  }
  SetAmbientColour(saved);
}

void DrawCharacterModel(UnitDrawRecord* record) { DrawUnitModel(record, 0); }

// The body must already be posed for this frame, because the officer model takes its pose from the
// slot's matrices of the current parity. A null model or a slot without matrices draws nothing.
void DrawEditOfficerOverBody(EditOfficerModel* model, int character, int colour, int pass) {
  const BattleModelSlot* slot = GetCharacterModelSlot(character);
  if (!model || !slot || !slot->worldBlocks[Parity()]) return;
  PoseEditOfficerModel(model, slot->worldBlocks[Parity()], SlotBoneLimit(*slot));
  DrawEditOfficerModel(model, colour, pass);
}

// Returns null for a character no player controls or whose officer model is not in use;
// DrawEditOfficerOverBody accepts that and draws nothing.
EditOfficerModel* FindPlayerEditOfficerModel(int character) {
  for (int p = 0; p < 2; ++p)
    if (character == GetPlayerCharacter(p) && g_PlayerEditOfficerModels[p].inUse)
      return &g_PlayerEditOfficerModels[p];
  return nullptr;
}

void DrawUnitModelsForView(int view) {
  // View 2 shows the second player's table; the other views use the first.
  const int list = view == 2 ? 1 : 0;
  BeginUnitDrawForView(list, view);
  UnitDrawRecord* table = g_UnitDrawRecordTables[list];
  int drawn = 0;
  // Counted before drawing, because the culling choice below depends on how many records this view
  // shows.
  for (int i = 0; i < kUnitDrawRecordCount; ++i) drawn += RecordDrawn(table[i], list);
  Vec4 eye{};
  GetCameraEye(view, &eye);
  const int own = GetPlayerCharacter(list);
  // Weapon types 61 and 62 are held back to the second and third round, so they are drawn after
  // all other models.
  for (int kind = 0; kind < 3; ++kind) {
    for (int pass : {kDrawFourBonesOnly, kDrawWithoutFourBones}) {
      for (int i = 0; i < kUnitDrawRecordCount; ++i) {
        UnitDrawRecord& r = table[i];
        if (!RecordDrawn(r, list)) continue;
        // Stands before the round test, so a drawn record is updated in each of the 3 x 2 loops.
        // Its alpha can therefore move by up to 48 in one view.
        UpdateDrawRecordAlpha(&r, list);
        const CharacterRecord* c = GetCharacterRecord(r.owner);
        const int w = c->weaponType;
        if ((w == 61 ? 1 : w == 62 ? 2 : 0) != kind) continue;
        // Culling is off for the view's own character, for types up to 43 while fewer than 10
        // records are drawn, and for the six types listed next.
        bool none = r.owner == own || (drawn < 10 && w <= 43);
        for (int t : {3, 11, 18, 22, 33, 40}) none = none || w == t;
        if (none) {
          SetCull(D3DCULL_NONE);
        } else {
          // Back faces are culled only far from the eye, as the game always did.
          const float dx = c->centre.x - eye.x, dy = c->centre.y - eye.y, dz = c->centre.z - eye.z;
          // Compares squared distances, which avoids a square root: 1000000 is 1000 units.
          SetCull(dx * dx + dy * dy + dz * dz > 1000000.0f ? D3DCULL_CW : D3DCULL_NONE);
        }
        DrawUnitModel(&r, pass);
        if (w == 42 || w == 43)
          DrawEditOfficerOverBody(FindPlayerEditOfficerModel(r.owner), r.owner, r.colour, pass);
      }
    }
  }
  if (g_BattleFlags & BATTLE_STAGE_RUNNING) {
    if (g_fieldItemDrawer) g_fieldItemDrawer(view);
    if (g_projectileDrawer) g_projectileDrawer(view);
    // Blob shadows stand in when bit 0 of the shadow detail is clear, and event scenes have them
    // regardless.
    if (!(AppShadowDetail() & 1) || EventScene()) DrawUnitBlobShadows(view, list);
  }
}

void DrawUnitShadowCasters(int camera) {
  // Camera 7 renders the casters of the second player's table and any other camera those of the
  // first.
  const int list = camera == 7 ? 1 : 0;
  BeginUnitDrawForView(list, camera);
  DWORD previous = D3DCULL_NONE;
  // The mode is read from the device so that it can be restored at the end, where the cache is set
  // to the same value to keep SetCull's comparison valid.
  if (g_Device) g_Device->GetRenderState(D3DRS_CULLMODE, &previous);
  // The opposite winding to the one culled on distant models in the normal views.
  SetState(D3DRS_CULLMODE, D3DCULL_CCW);
  UnitDrawRecord* table = g_UnitDrawRecordTables[list];
  for (int pass : {kDrawFourBonesOnly, kDrawWithoutFourBones})
    for (int i = 0; i < kUnitDrawRecordCount; ++i) {
      UnitDrawRecord& r = table[i];
      if (!RecordDrawn(r, list)) continue;
      UpdateDrawRecordAlpha(&r, list);
      DrawUnitModel(&r, pass);
      const int w = GetCharacterRecord(r.owner)->weaponType;
      if (w == 42 || w == 43)
        DrawEditOfficerOverBody(FindPlayerEditOfficerModel(r.owner), r.owner, r.colour, pass);
    }
  if ((g_BattleFlags & BATTLE_STAGE_RUNNING) && g_fieldItemDrawer) g_fieldItemDrawer(camera);
  SetState(D3DRS_CULLMODE, previous);
  g_cullMode = previous;
}

void DrawUnitBlobShadows(int view, int list) {
  BeginBlobShadowPass(view);
  const int visible = GetVisibleUnitModelCount();
  const int own = GetPlayerCharacter(list);
  for (int i = 0; i < kUnitDrawRecordCount; ++i) {
    const UnitDrawRecord& r = g_UnitDrawRecordTables[list & 1][i];
    const CharacterRecord* c = r.inUse ? GetCharacterRecord(r.owner) : nullptr;
    if (!c || r.group == 3) continue;
    // Characters get extra tests: none past the visible count, none riding a mount, and none for
    // the view's own character while a raised bow hides his model. Groups 1 and 2 skip these
    // tests.
    if (r.group == 0) {
      if (i >= visible) continue;
      if (c->selfIndex < kFighterCount && c->mountLink != kNoMount) continue;
      if (r.owner == own && BowRaised(*c) && !EventScene()) continue;
    }
    // The shadow lies at the ground height below the character's centre and turns with the body's
    // yaw.
    DrawBlobShadowTurned({c->centre.x, c->groundHeight, c->centre.z, 1.0f}, c->root.rotation[1],
                         &r.shadow);
  }
}

void DrawWeaponTrailsForView(int view) {
  const int list = view == 2 ? 1 : 0;
  const int visible = GetVisibleUnitModelCount();
  // Just the visible slots of the first group can have trails, and a slot without swing data is
  // passed over.
  for (int i = 0; i < visible && i < kGroupFirstSlot[1]; ++i) {
    const UnitDrawRecord& r = g_UnitDrawRecordTables[list][i];
    if (!r.inUse) continue;
    BattleModelSlot* slot = GetCharacterModelSlot(r.owner);
    if (!slot || !slot->weaponSwing) continue;
    for (WeaponTrail& t : slot->weaponSwing->trails) DrawWeaponTrail(view, &t);
  }
}

// Draws a node in its rest pose at the given matrix. The ambient colour is multiplied by
// brightness / 128, so 64 halves it while w stays the same. The matrix is stored in the node even
// when there is nothing to draw.
void DrawModelWithBrightness(DrawNode* node, const Mat4& matrix, int brightness) {
  if (!node) return;
  node->world = matrix;
  if (!node->instance || !node->bones) return;
  SetDrawNodeRestPose(node);
  ComposeDrawNodeBones(node);
  const Vec4 saved = g_LightTable.ambient;
  const float f = static_cast<float>(brightness) / 128.0f;
  g_LightTable.ambient = {saved.x * f, saved.y * f, saved.z * f, saved.w};
  UploadAmbientConstant(saved.w);
  DrawModelGeometry(node, &g_ModelTextureList, nullptr, kDrawAllGroups);
  // Both the table and the uploaded constant are restored, since later draws may read either.
  g_LightTable.ambient = saved;
  UploadAmbientConstant(saved.w);
}

// Unlike DrawModelWithBrightness, this neither sets a matrix nor composes a pose itself, and it
// leaves the ambient light alone.
void DrawModelNode(DrawNode* node, ModelInstance* model) {
  if (!node || !model) return;
  BindModelToDrawNode(node, model);
  DrawModelGeometry(node, &g_ModelTextureList, model, kDrawAllGroups);
}

// Each setter replaces the previous hook, and passing null switches that step off.
void SetFieldItemDrawer(ViewDrawer drawer) { g_fieldItemDrawer = drawer; }
void SetProjectileDrawer(ViewDrawer drawer) { g_projectileDrawer = drawer; }
void SetRiderSync(void (*sync)()) { g_riderSync = sync; }
