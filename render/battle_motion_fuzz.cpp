// libFuzzer target: battle skeletons built from pose data and engine node lists, posed by battle
// motions sampled at several clocks (blend-ins, face channels, root translation) and composed
// with dynamic bones and the bow aim, both frame parities. Its first byte picks the part that
// the input stands for (pose data, node list, motion or model parameter row) beside samples of
// the others: the rest of the input serves as that part, and as patches over its sample (pairs
// of a 16-bit position and a byte). Slots keep their bones on the C++ heap and motions are
// registered at their exact size, so that AddressSanitizer sees any access past them. Bones past
// a skeleton's bone count must keep their values, and the main heap must be given back.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "core/app_view.h"
#include "core/game_memory.h"
#include "render/battle_motion.h"
#include "render/battle_skeletons.h"
#include "render/battle_test_skeletons.h"
#include "render/unit_model_pool.h"
#include "render/weapon_set.h"

namespace {

using namespace battle_test_skeletons;

constexpr float kUntouched = 12345.0f;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "battle_motion_fuzz: %s\n", what);
  std::abort();
}

enum Part { kPose, kNodes, kMotion, kRow, kParts };

struct Samples {
  Bytes part[kParts];

  Samples() {
    std::vector<PoseBone> pose = TreePose(70);
    pose[33].translation[1] = 4;
    part[kPose] = WritePose(pose, 12);

    Bytes nodes((1 + 5) * kEngineNodeBytes, 0);
    const std::uint32_t further = 5;
    std::memcpy(nodes.data() + kEngineNodeLinkOffset, &further, 4);
    part[kNodes] = nodes;

    std::vector<ChannelSpec> channels;
    for (std::uint8_t b = 0; b < 70; b += 3) {
      channels.push_back({b,
                          static_cast<std::uint8_t>(b % 6),
                          5,
                          3,
                          {4, 0.1f, 0, 1, 0.2f, 9, 0, 0.5f, 0, 1, 30, 1, 0, 0, -1}});
      channels.push_back({b, static_cast<std::uint8_t>((b + 1) % 6), 1, 1, {0.3f}});
      channels.push_back({b, 7, 0, 0, {}});
    }
    channels.push_back({0, 4, 2, 2, {5, 1, 2, 3, 4, 6}});  // stride 2: keys overlap
    part[kMotion] = WriteMotion(30, channels);

    ModelParamRecord row = MakeParamRow(0, 70);
    row.firstFaceBone = 46;
    row.faceBoneCount = 20;
    row.firstDynamicBone = 66;
    row.dynamicBoneCount = 4;
    for (int i = 0; i < 4; ++i) {
      row.constraintKinds[i] = static_cast<std::uint8_t>(i + 1);
      float* p = row.dynamicBones[i];
      p[1] = 5, p[3] = 1, p[4] = 20, p[5] = 3, p[6] = 0.5f, p[7] = 0.2f;
    }
    part[kRow].resize(sizeof(row));
    std::memcpy(part[kRow].data(), &row, sizeof(row));
  }
};

struct World {
  Samples samples;
  std::unique_ptr<TestSlot> slots[4];
  AppView view;

  World() {
    Require(CreateGameHeaps() == S_OK, "no game heaps");
    for (std::uint8_t t = 0; t < 4; ++t) slots[t] = std::make_unique<TestSlot>(t);
    PublishAppView(&view);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

// Node i of the sample list hangs from node (i − 1) / 2; the parent words hold offsets from the
// list's start, as in the stage file.
void LinkSampleNodes(Bytes& nodes) {
  const std::size_t count = nodes.size() / kEngineNodeBytes;
  for (std::size_t i = 1; i < count; ++i) {
    const auto offset = static_cast<std::uint32_t>((i - 1) / 2 * kEngineNodeBytes);
    std::memcpy(nodes.data() + i * kEngineNodeBytes + kEngineNodeLinkOffset, &offset, 4);
  }
}

// What the stage loader does to a list it placed: parent offsets become game addresses.
void RelocateNodes(std::uint8_t* list, std::size_t bytes) {
  if (bytes < kEngineNodeBytes) return;
  std::uint32_t further;
  std::memcpy(&further, list + kEngineNodeLinkOffset, 4);
  const std::uint32_t base = GameAddress(list);
  for (std::size_t i = 1; i <= further && (i + 1) * kEngineNodeBytes <= bytes; ++i) {
    std::uint32_t word;
    std::memcpy(&word, list + i * kEngineNodeBytes + kEngineNodeLinkOffset, 4);
    word += base;
    std::memcpy(list + i * kEngineNodeBytes + kEngineNodeLinkOffset, &word, 4);
  }
}

void SetUpOwner(CharacterRecord* owner, const std::uint8_t* motion, const std::uint8_t* entry) {
  owner->motion = motion;
  owner->actionEntry = entry;
  owner->weaponType = 43;
  owner->appearanceId = 7;
  owner->action = 3;
  owner->appliedPitch = 0.3f;
  owner->root.rotation[1] = 0.7f;
}

// One slot through blend-in, sampled clocks and poses of both parities.
void Play(World& world, TestSlot& slot, CharacterRecord* owner, const FaceMotionChannel& face) {
  BattleModelSlot* s = &slot.slot;
  const std::uint32_t limit = s->boneCount > 0 ? static_cast<std::uint32_t>(s->boneCount) : 0;
  for (std::uint32_t i = limit; i < slot.capacity(); ++i) slot.bone(i).rotation[0] = kUntouched;
  if (s->faceChannels) {
    for (int c = 0; c < kFaceMotionChannels; ++c) s->faceChannels[c] = face;
  }
  const float clocks[] = {-4, -0.5f, 0, 9.5f, 1000, NAN};
  std::uint32_t tick = 0;
  for (float clock : clocks) {
    world.view.frameParity = tick++ & 1;
    owner->frame = clock;
    SampleModelMotion(s, owner, 1.2f);
    if (s->faceChannels) {
      UpdateFaceMotionChannels(s->faceChannels, s->bones, limit,
                               s->modelParams ? s->modelParams->firstFaceBone : 46);
    }
    SampleMotionRootTranslation(clock, owner->motion, &slot.bone(0));
    UpdateBoneLocalMatrices(s, s->skeletonType == kSkeletonHuman);
    BuildBoneMatrixTurned(&owner->root);
    UpdateSkeletonWorldMatrices(s, s->skeletonType);
  }
  world.view.frameParity = 0;
  for (std::uint32_t i = limit; i < slot.capacity(); ++i) {
    Require(slot.bone(i).rotation[0] == kUntouched, "a bone past the skeleton was sampled");
  }
}

void Exercise(World& world, const Bytes (&part)[kParts]) {
  InitCharacterTable();
  std::uint8_t weaponRows[8 * kWeaponRowBytes] = {};
  weaponRows[7 * kWeaponRowBytes + 3] = 2;
  SetWeaponTables(weaponRows, sizeof(weaponRows), nullptr, 0);

  // The motion at its exact size on the C++ heap; the face motion in the game address space.
  TestMotion motion(part[kMotion], false);
  TestMotion faceMotion(part[kMotion], true);
  ModelParamRecord row{};
  if (!part[kRow].empty()) {
    std::memcpy(&row, part[kRow].data(), std::min(sizeof(row), part[kRow].size()));
  }
  const std::uint8_t entry[16] = {0x10, 0, 0, 0x80};  // neutral with the bow raised
  const std::uint8_t aimEntry[16] = {0x10};
  FaceMotionChannel face{-3, 2, faceMotion.address(), 47, 8, 0, 0};

  for (std::uint8_t t = 0; t < 4; ++t) {
    TestSlot& slot = *world.slots[t];
    CharacterRecord* owner = GetCharacterRecord(t);
    SetUpOwner(owner, motion.registered() ? motion.data() : nullptr, t == 1 ? entry : aimEntry);
    BattleModelSlot* s = &slot.slot;
    bool built;
    if (t == kSkeletonEngine) {
      HeapFile nodes(part[kNodes]);
      if (!nodes.data()) continue;
      RelocateNodes(nodes.data(), part[kNodes].size());
      built = BuildObjectBonePose(nodes.data(), &owner->root, s->bones, slot.capacity(),
                                  &s->composeCount, &s->boneCount);
      Require(built || (s->boneCount == 0 && s->composeCount == 0), "a refused list has bones");
      Require(s->boneCount <= 14, "an engine of more than 14 bones");
      slot.Taken(t, &row);
    } else {
      built = slot.TakeWithPose(part[kPose], &owner->root, t, &row);
      Require(built || (s->boneCount == 0 && s->composeCount == 0), "a refused pose has bones");
    }
    Require(s->boneCount >= 0 && static_cast<std::uint32_t>(s->boneCount) <= slot.capacity() &&
                s->composeCount >= 0 &&
                static_cast<std::uint32_t>(s->composeCount) <= slot.capacity(),
            "counts beyond the slot");
    g_BattleFlags = t == 2 ? BATTLE_EVENT_SCENE | BATTLE_STAGE_RUNNING : BATTLE_STAGE_RUNNING;
    Play(world, slot, owner, face);
  }
  g_BattleFlags = 0;
  SetWeaponTables(nullptr, 0, nullptr, 0);
}

// Each run gives back what it took of the main heap.
void Run(World& world, const Bytes (&part)[kParts]) {
  const std::uint64_t mainFree = CountPoolFreeBytes(&GetMainHeap()->pool);
  Exercise(world, part);
  Require(CountPoolFreeBytes(&GetMainHeap()->pool) == mainFree, "main heap not given back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& world = TheWorld();
  Bytes parts[kParts];
  for (int p = 0; p < kParts; ++p) parts[p] = world.samples.part[p];
  LinkSampleNodes(parts[kNodes]);
  if (size == 0) {
    Run(world, parts);
    return 0;
  }
  const int target = data[0] % kParts;
  Bytes patched = parts[target];
  parts[target].assign(data + 1, data + size);
  Run(world, parts);
  for (std::size_t i = 1; i + 2 < size; i += 3) {
    patched[((std::size_t{data[i]} << 8) | data[i + 1]) % patched.size()] = data[i + 2];
  }
  parts[target] = patched;
  Run(world, parts);
  return 0;
}
