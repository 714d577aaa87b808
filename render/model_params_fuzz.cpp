// libFuzzer target: the model parameter file (mdlparam.bin) read from a media folder, then one
// slot of each group of the unit model pool taken with rows of it and posed for a few ticks in
// both frame parities. Rows past the file leave a slot without parameters.
//
// Input: byte 0 the fighter's weapon type, byte 1 the row its body model takes (255: a row
// past any file), byte 2 the character-count setting, then the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "core/app_view.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "render/battle_motion.h"
#include "render/battle_test_skeletons.h"
#include "render/character_models.h"
#include "render/model_params.h"
#include "render/model_roster.h"
#include "render/unit_model_pool.h"
#include "save/settings_files.h"

namespace {

using namespace battle_test_skeletons;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "model_params_fuzz: %s\n", what);
  std::abort();
}

struct World {
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("vl3-params-fuzz-" + std::to_string(std::random_device()()));
  AppView view;
  GraphicsSettings settings;
  Bytes poses[3] = {WritePose(TreePose(103), 0), WritePose(TreePose(39), 0),
                    WritePose(TreePose(58), 0)};
  std::unique_ptr<TestMotion> motion;
  std::unique_ptr<HeapFile> nodes;

  World() {
    Require(CreateGameHeaps() == S_OK, "no game heaps");
    std::filesystem::create_directories(folder / "media");
    std::vector<std::string> table(kMediaFileCount, "none.bin");
    table[kModelParamFile] = "mdlparam.bin";
    SetMediaFileTable(table);
    SetMediaRoot(folder.string());
    view.graphicsSettings = &settings;
    PublishAppView(&view);
    std::vector<model_test_files::ChannelSpec> channels;
    for (std::uint8_t b = 0; b < 103; b += 5)
      channels.push_back({b, static_cast<std::uint8_t>(b % 6), 1, 2, {0.25f, 1.5f}});
    motion = std::make_unique<TestMotion>(WriteMotion(8, channels));
    // An engine of one node and two further ones, each hanging from the first.
    Bytes list(3 * kEngineNodeBytes, 0);
    const std::uint32_t further = 2;
    std::memcpy(list.data() + kEngineNodeLinkOffset, &further, 4);
    nodes = std::make_unique<HeapFile>(list);
    const std::uint32_t parent = GameAddress(nodes->data());
    for (int i = 1; i <= 2; ++i)
      std::memcpy(nodes->data() + i * kEngineNodeBytes + kEngineNodeLinkOffset, &parent, 4);
  }
  ~World() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

CharacterRecord* Place(int i, int row, int weaponType) {
  CharacterRecord* c = battle_test_skeletons::PlaceOnFoot(i, row, weaponType, {0, 0, 500, 1});
  c->motion = TheWorld().motion->data();
  c->frame = -2;
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  World& world = TheWorld();
  {
    std::ofstream out(world.folder / "media" / "mdlparam.bin", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 3), static_cast<std::streamsize>(size - 3));
  }
  InitMediaFileSizes();
  LoadModelParams();
  Require(g_ModelParamCount == (size - 3) / sizeof(ModelParamRecord), "whole rows only");
  world.settings.characterCount = data[2];
  CreateBattleModelPool(1);

  OfficerModelSlot sources[4]{};
  const std::uint32_t rows[4] = {data[1] == 255 ? 100000u : data[1], 149, 150, 150};
  for (int g = 0; g < 4; ++g) {
    sources[g].modelParams = GetModelParamRow(rows[g]);
    if (g < 3)
      sources[g].poseData = {world.poses[g].data(),
                             static_cast<std::uint32_t>(world.poses[g].size())};
  }
  sources[3].objectData = world.nodes->data();
  const int characters[4] = {0, 193, 194, 195};
  const int unitRows[4] = {10, 288, 289, 290};
  for (int g = 0; g < 4; ++g) {
    Place(characters[g], unitRows[g], g == 0 ? data[0] : 61 + g);
    UnitDrawRecord* r = AttachUnitDrawRecord(characters[g], 0, &sources[g], nullptr, false);
    Require(r != nullptr, "a record of each group");
    const CharacterRecord* c = GetCharacterRecord(characters[g]);
    Require(c->modelSlot < kBattleModelSlotCount, "a slot of each group");
  }
  for (int tick = 0; tick < 6; ++tick) {
    world.view.frameParity = static_cast<std::uint32_t>(tick & 1);
    for (int g = 0; g < 4; ++g) {
      CharacterRecord* c = GetCharacterRecord(characters[g]);
      UpdateSlotPose(c->modelSlot);
      c->frame += 1;
    }
    CopySlotMatricesToOtherParity();
  }
  // A slot without a row is not posed.
  if (!sources[0].modelParams)
    Require(!g_BattleModelSlots[GetCharacterRecord(0)->modelSlot].posed[0], "posed without a row");
  ReleaseAllUnitDrawRecords();
  ReleaseBattleModelPool();
  InitCharacterTable();
  FreeModelParams();
  world.view.frameParity = 0;
  return 0;
}
