// libFuzzer target: arbitrary bytes as stage sections 14 and 15 and the suspend save's gimmick
// record, over a fixed section 7 of props of the kinds the rules single out. The battle
// resumes from the record, then every group of the table (and the start groups, and ids past
// it) is triggered, and 300 ticks are stepped. Nothing may read or write outside the sections.
// Input: u16 length of section 14, u16 length of section 15, the two sections, the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "battle/combat/combat_battle_state.h"
#include "battle/combat/objects/gimmick_animations.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/combat/objects/gimmick_test_files.h"
#include "battle/combat/objects/stage_object_motions.h"
#include "battle/stage/stage_objects.h"
#include "battle/state/resume_marker.h"
#include "core/delayed_callbacks.h"
#include "core/game_memory.h"
#include "render/stage_draw_passes.h"
#include "save/save_record.h"

namespace {

std::vector<std::uint8_t> FixedProps() {
  using gimmick_testing::PropSpec;
  const std::vector<PropSpec> props = {
      {1, {0, 1}},      {8, {2, 3}},       {9, {8, 9}},   {19, {41, 19, 0}}, {29, {29, 51}},
      {34, {10, 12}},   {104, {0, 26, 9}}, {16, {6, 45}}, {24, {7, 15}},     {107, {17, 18}},
      {100, {30, 31}},  {40, {32, 33}},    {50, {52, 14}}, {0x80000008u, {2}}};
  return gimmick_testing::PropSection(props);
}

std::uint8_t* Copy(const std::uint8_t* data, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(AllocGameMemory(16, size ? size : 1));
  if (!p) std::abort();
  if (size) std::memcpy(p, data, size);
  return p;
}

struct Setup {
  Setup() {
    if (CreateGameHeaps() != S_OK) std::abort();
    props = FixedProps();
    storage.resize(std::size_t{kStageObjectBytes} * kMaxStageObjects);
  }
  std::vector<std::uint8_t> props;
  std::vector<std::uint8_t> storage;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  if (size < 4) return 0;
  std::size_t n14 = static_cast<std::size_t>(data[0] | data[1] << 8);
  std::size_t n15 = static_cast<std::size_t>(data[2] | data[3] << 8);
  data += 4;
  size -= 4;
  n14 = n14 < size ? n14 : size;
  n15 = n15 < size - n14 ? n15 : size - n14;
  std::uint8_t* s7 = Copy(setup.props.data(), setup.props.size());
  std::uint8_t* s14 = Copy(data, n14);
  std::uint8_t* s15 = Copy(data + n14, n15);
  const std::size_t rest = size - n14 - n15;
  std::uint8_t* block = GetSuspendStageObjectBlock();
  std::memset(block, 0, 164);
  std::memcpy(block, data + n14 + n15, rest < 164 ? rest : 164);

  ResetCombatBattleState();
  BindStageObjectArray(setup.storage.data(), kMaxStageObjects);
  ResetStageObjects();  // the bound slots start neutral
  BindCollisionSection(7, s7, static_cast<std::uint32_t>(setup.props.size()));
  BindGimmickCommands(s14, static_cast<std::uint32_t>(n14));
  BindGimmickGroups(s15, static_cast<std::uint32_t>(n15));

  SetBattleResumePending(true);
  InitStageGimmicks();
  SetBattleResumePending(false);
  const std::uint32_t groups = n15 >= 10 ? static_cast<std::uint32_t>(s15[8] | s15[9] << 8) : 0;
  // Every group of a table of ordinary size, and ids past it.
  const std::uint32_t last = (groups < 400 ? groups : 400) + 4;
  for (std::uint32_t id = 0; id < last; ++id) TriggerGimmickGroup(id);
  TriggerGimmickGroup(kStartGroupA);
  TriggerGimmickGroup(kStartGroupB);
  for (int t = 0; t < 300; ++t) {
    UpdateStageObjectAnimations();
    UpdateStageObjects();
    ClearStageExtraDraw();
  }
  std::uint8_t out[164];
  SaveStageObjectState(out);
  (void)IsGimmickTargetDone(0);
  (void)FindPropLinkList(GetStageProp(0));

  ResetCombatBattleState();
  BindCollisionSection(7, nullptr, 0);
  std::memset(block, 0, 164);
  FreeGameMemory(s15);
  FreeGameMemory(s14);
  FreeGameMemory(s7);
  return 0;
}
