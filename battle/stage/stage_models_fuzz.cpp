// libFuzzer target: arbitrary bytes as stage section 11 (the first byte is the material count)
// bound on a state device; a bound section makes a group of every model reference and of
// every direct reference, moves and draws them through every list, then frees them and
// releases the models. The check alone must agree with the bind, and the heap must get every
// block back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "battle/combat/combat_battle_state.h"
#include "battle/stage/stage_files.h"
#include "battle/stage/stage_model_test_files.h"
#include "battle/stage/stage_models.h"
#include "battle/stage/stage_objects.h"
#include "core/delayed_callbacks.h"
#include "core/draw/fuzz_device_fixture.h"
#include "core/draw/texture_registry.h"
#include "core/game_memory.h"

namespace {

struct Setup {
  Setup() {
    CreateFuzzDevice();
    if (CreateGameHeaps() != S_OK) std::abort();
    InitTextureRegistry();
    for (std::uint32_t row = 0; row < kStageTextureRows; ++row)
      textures.rows[row][0] = 0x1000ull * row;
    materials = stage_model_testing::BuildMaterials(std::vector<std::uint32_t>(255, 7));
    storage.resize(std::size_t{kStageObjectBytes} * kMaxStageObjects);
  }
  StageTextureTable textures{};
  std::vector<std::uint8_t> materials;
  std::vector<std::uint8_t> storage;
};

int Fall(StageJob* job) {
  auto* part = static_cast<StageObject*>(job->argument);
  part->position.y += part->velocity.y;
  MarkLowestAirbornePart(part);
  return --job->counter.i > 0;
}

void Exercise() {
  const std::uint16_t presets[2] = {0x8002, 0x4001};
  std::vector<StageObjectGroup*> groups;
  const std::uint32_t references = 64;
  for (std::uint32_t model = 0; model < references + 8; ++model) {
    const std::uint32_t ref = model < references ? model : 0x8000 | (model - references);
    Vec4 rotation{0.1f, 0.2f, 0.3f, 0.0f};
    StageObjectGroup* g = CreateStageObjectGroup(ref, {10, 20, 30, 1}, &rotation, {1, 2, 3, 0}, 1,
                                                 0, presets, model & 2, model & 6, model % 5);
    if (!g) continue;
    PlaceGroupParts(g);
    AttachGroupPartsJob(g, Fall, 3);
    groups.push_back(g);
  }
  for (int tick = 0; tick < 4; ++tick) {
    UpdateStageObjects();
    for (StageObjectGroup* g : groups) BuildGroupRelativeMatrices(g);
    for (int view = 0; view < 3; ++view) {
      DrawOpaqueStageObjects(view);
      DrawBlendedStageObjects(view);
      DrawAmbientStageObjects(view);
    }
  }
  for (StageObjectGroup* g : groups) FreeStageObjectGroup(g);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  if (size < 1) return 0;
  const std::uint32_t materialCount = data[0];
  const auto bytes = static_cast<std::uint32_t>(size - 1);
  Pool* main = &GetMainHeap()->pool;
  const std::uint64_t before = CountPoolFreeBytes(main);
  auto* section = static_cast<std::uint8_t*>(AllocGameMemory(16, bytes ? bytes : 1));
  if (!section) return 0;
  std::memcpy(section, data + 1, bytes);
  const bool sound = CheckStageModels(section, bytes, materialCount) == nullptr;
  const bool bound =
      BindStageModels(section, bytes, setup.materials.data(), materialCount, &setup.textures);
  if (sound != bound) std::abort();
  if (bound) {
    ResetCombatBattleState();
    BindStageObjectArray(setup.storage.data(), kMaxStageObjects);
    ResetStageObjects();  // the bound slots start neutral
    Exercise();
    ResetCombatBattleState();
  } else if (std::memcmp(section, data + 1, bytes) != 0) {
    std::abort();  // a refused section is left as it was
  }
  ReleaseStageModelBuffers();
  ResetStageModelTable();
  FreeGameMemory(section);
  if (CountPoolFreeBytes(main) != before) std::abort();
  return 0;
}
