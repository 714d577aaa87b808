#include "battle/stage/stage_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "battle/combat/objects/ambient_objects.h"
#include "battle/combat/objects/area_environment.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/combat/objects/gimmick_test_files.h"
#include "battle/stage/collision_queries.h"
#include "battle/stage/collision_tables.h"
#include "battle/stage/stage_model_test_files.h"
#include "battle/stage/stage_objects.h"
#include "battle/stage/stage_sway.h"
#include "battle/stage/stage_test_files.h"
#include "battle/stage/terrain_grid.h"
#include "battle/state/player_records.h"
#include "core/draw/texture_test_fixture.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/stand_in_calls.h"
#include "platform/testing/debug_output_capture.h"
#include "render/lights.h"
#include "render/stage_draw_passes.h"
#include "render/stage_passes.h"

namespace stage_testing {
namespace {

class StageFiles : public texture_testing::TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    ResetStageState();
    RecordStandInCalls(true);
    ClearStandIns();
  }
  void TearDown() override {
    FreeStageData();
    ClearStandIns();
    RecordStandInCalls(false);
    TextureTest::TearDown();
  }

  // Terrain of 10 x 5 cells, its two empty draw nodes and one material of row 0: enough for a
  // stage to load.
  static SectionFile SmallStage() {
    SectionFile f;
    f.Set(0, Terrain(10, 5).Build());
    f.Set(1, Bytes(8, 0));
    f.Set(2, Materials({0}));
    return f;
  }
  bool Load(int map, const Bytes& tis, const Bytes& file) {
    media.Write(map, tis, file);
    return StageMedia::Load(map);
  }
  static std::uint64_t Word64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }

  StageMedia media;
};

// Base entries fill column 0 of their own rows, kind-3 entries column 1 + slot of their base
// row; the materials take their row's base word at 48 and the levels packed at 0.
TEST_F(StageFiles, MaterialsTakeTheirRowsBaseWordAndPackedLevels) {
  const Bytes tis = TextureSetFile(
      {{0x10, 0, 0, 0}, {0x11, 3, 0, 0}, {0x12, 3, 0, 1}, {0x13, 3, 0, 2}, {0x14, 0, 0, 0}});
  SectionFile f = SmallStage();
  f.Set(2, Materials({0, 4, 1}));
  ASSERT_TRUE(Load(3, tis, f.Build()));

  ASSERT_EQ(g_StageMaterialCount, 3u);
  const std::uint8_t* m = g_StageMaterials;
  const std::uint64_t base0 = Word64(m + 48);
  EXPECT_EQ(base0 & 0x3FFF, 0x1690u);
  EXPECT_NE(base0 >> 14, 0u);  // the rest of the texture word
  const std::uint64_t mip = Word64(m);
  EXPECT_EQ(mip & 0x3FFF, 0x1691u);
  EXPECT_EQ(mip >> 20 & 0x3FFF, 0x1692u);
  EXPECT_EQ(mip >> 40 & 0x3FFF, 0x1693u);
  EXPECT_EQ(mip >> 14 & 0x3F, base0 >> 14 & 0x3F);  // bits 14-19 of each level word
  EXPECT_EQ(mip >> 60, 0u);
  EXPECT_EQ(Word64(m + 64 + 48) & 0x3FFF, 0x1694u);
  EXPECT_EQ(Word64(m + 64), 0u);
  // Row 1 belongs to a level entry: nothing in it.
  EXPECT_EQ(Word64(m + 128 + 48), 0u);
  EXPECT_EQ(Word64(m + 128), 0u);
  EXPECT_EQ(Get32(m + 128 + 12), 0u);  // the last marker is cleared

  std::uint32_t count = 0;
  ASSERT_EQ(GetStageTextureDescriptions(&count), reinterpret_cast<const void*>(m));
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(GetStageTextureCount(), 3u);
}

TEST_F(StageFiles, AFirstMaterialMarkedLastGivesOneMaterial) {
  SectionFile f = SmallStage();
  Bytes materials = Materials({0, 0});
  Put32(materials, 12, kStageMaterialLast);
  f.Set(2, materials);
  ASSERT_TRUE(Load(0, TextureSetFile({}), f.Build()));
  EXPECT_EQ(g_StageMaterialCount, 1u);
  EXPECT_EQ(Get32(g_StageMaterials + 12), 0u);
  EXPECT_EQ(Get32(g_StageMaterials + 64 + 12), kStageMaterialLast);  // never reached
}

// Two sections at one offset: the first runs to the next greater offset. Section 14 as the
// last section runs to the file's end. The owners are called in section order, then the
// resets of the load.
TEST_F(StageFiles, SectionsRunToTheNextGreaterOffsetAndGoToTheirOwners) {
  SectionFile f = SmallStage();
  // Section 11 reads section 10's bytes as a stage-model section with no models.
  Bytes models = stage_model_testing::BuildStageModelSection({}, 0, {});
  models.resize(std::max<std::size_t>(models.size(), kAreaLayerBytes));  // map 2's one layer
  f.Set(10, models);
  f.Set(11, Bytes());
  f.sameAs[11] = 10;
  f.Set(13, SwaySection({{-1, 1.0f, {}, {{{0}}}}}));
  f.Set(14, Bytes(48, 2));
  const Bytes file = f.Build();
  media.Write(2, TextureSetFile({}), file);
  QueueStageSectionFile(2);
  BuildQueuedReadList();
  WaitQueuedReads();
  ClearStandIns();
  ASSERT_TRUE(LoadStage(2));

  const std::uint32_t to13 = f.offsets[13] - f.offsets[10];
  EXPECT_EQ(GetStageSectionBytes(10), to13);
  EXPECT_EQ(GetStageSectionBytes(11), to13);
  EXPECT_EQ(GetStageSectionBytes(13), f.offsets[14] - f.offsets[13]);
  EXPECT_EQ(GetStageSectionBytes(14), file.size() - f.offsets[14]);
  EXPECT_EQ(GetStageSection(11), GetStageSection(10));
  EXPECT_EQ(GetPropSectionBase(), nullptr);
  EXPECT_NE(g_SwayTables.workBuffer, nullptr);
  EXPECT_EQ(g_SwayTables.firstHead, 0u);  // its one record is skipped

  EXPECT_TRUE(StandInCalls().empty());
}

// The leaf showers start from the stage models' leaf level, not the ambience's reset value.
TEST_F(StageFiles, TheLeafShowersTakeTheStageModelsLeafLevel) {
  const std::uint32_t savedMask = g_ActivePlayerMask;
  g_ActivePlayerMask = 1;
  SectionFile f = SmallStage();
  stage_model_testing::TestModel m;
  m.leafLevel = 7;
  f.Set(11, stage_model_testing::BuildStageModelSection({m}, 0, {0}));
  media.Write(2, TextureSetFile({}), f.Build());
  QueueStageSectionFile(2);
  BuildQueuedReadList();
  WaitQueuedReads();
  const bool loaded = LoadStage(2);
  g_ActivePlayerMask = savedMask;
  ASSERT_TRUE(loaded);
  EXPECT_EQ(GetLeafLevel(), 7u);
}

// The collision sections load with the stage: section 7 is the props' base for the node
// grid, the tables are bound, and the ground under a prop is its top.
TEST_F(StageFiles, CollisionSectionsAreBoundWithTheStage) {
  CollisionSpec c;
  const float s = 400.0f;
  c.meshes = {{Floor(0, 0, s, s, -s)}};
  CollisionPartSpec part;
  part.mesh = 0;
  part.matrix.m[3][0] = 1000.0f;
  part.matrix.m[3][2] = 1000.0f;
  c.props = {{{part}}};
  c.blocks = {{2, {0}}};
  SectionFile f = SmallStage();
  c.AddTo(f);
  ASSERT_TRUE(Load(5, TextureSetFile({}), f.Build()));
  EXPECT_EQ(GetPropSectionBase(), GetStageSection(7));
  EXPECT_EQ(GetKeyedObjectBlock(2), GetStageSection(8));
  StageProp* prop = nullptr;
  EXPECT_FLOAT_EQ(QueryGroundBelow({1200, -9000, 1200, 1}, nullptr, &prop), -s);
  EXPECT_EQ(prop, reinterpret_cast<StageProp*>(GetStageSection(7)));
  FreeStageData();
  EXPECT_EQ(GetPropSectionBase(), nullptr);
  EXPECT_EQ(GetKeyedObjectBlock(2), nullptr);
  EXPECT_EQ(QueryGroundBelow({1200, -9000, 1200, 1}, nullptr, &prop), 0.0f);
}

// Grid entries and lists A and B become game addresses; an item listed in two cells is
// relocated once; the third word and list C stay as stored.
TEST_F(StageFiles, NodeGridIsRelocatedOnceInPlace) {
  Bytes grid(256, 0);
  Put32(grid, 0, 8);    // node 0: cell at 8
  Put32(grid, 4, 20);   // node 1: cell at 20
  Put32(grid, 8, 32);   // cell 8: list A
  Put32(grid, 12, 40);  //         list B
  Put32(grid, 16, 56);  //         the word that holds list C's offset
  Put32(grid, 24, 48);  // cell 20: list B only
  Put32(grid, 32, 1);   // list A: one mesh record at 100
  Put32(grid, 36, 100);
  Put32(grid, 40, 1);  // list B: the item at 120
  Put32(grid, 44, 120);
  Put32(grid, 48, 1);  // the other cell's list B: the same item
  Put32(grid, 52, 120);
  Put32(grid, 56, 60);  // list C at 60
  Put32(grid, 60, 1);
  Put32(grid, 64, 100);
  Put32(grid, 120, 16);  // item: part 16 and prop 0 of section 7, flags 1
  Put32(grid, 124, 0);
  Put32(grid, 128, 1);
  SectionFile f = SmallStage();
  f.Set(1, grid);
  f.Set(7, CollisionSpec{}.Section7());
  ASSERT_TRUE(Load(4, TextureSetFile({}), f.Build()));

  const std::uint8_t* s = g_StageNodeGrid;
  ASSERT_EQ(s, GetStageSection(1));
  const std::uint32_t base = GameAddress(s);
  const std::uint32_t props = GameAddress(GetStageSection(7));
  EXPECT_EQ(Get32(s + 0), base + 8);
  EXPECT_EQ(Get32(s + 4), base + 20);
  EXPECT_EQ(Get32(s + 8), base + 32);
  EXPECT_EQ(Get32(s + 12), base + 40);
  EXPECT_EQ(Get32(s + 16), 56u);
  EXPECT_EQ(Get32(s + 24), base + 48);
  EXPECT_EQ(Get32(s + 36), base + 100);
  EXPECT_EQ(Get32(s + 44), base + 120);
  EXPECT_EQ(Get32(s + 52), base + 120);
  EXPECT_EQ(Get32(s + 56), 60u);
  EXPECT_EQ(Get32(s + 64), 100u);
  EXPECT_EQ(Get32(s + 120), props + 16);
  EXPECT_EQ(Get32(s + 124), props);
  EXPECT_EQ(Get32(s + 128), 0x4001u);
  EXPECT_EQ(g_StageNodeGridSize[0], 2);
  EXPECT_EQ(g_StageNodeGridSize[1], 1);
}

// Lists A and C may name section 3's mesh records: list A's entries become their addresses,
// list C stays as stored, and section 3 keeps every byte.
TEST_F(StageFiles, NodeListsMayNameSectionThreeRecords) {
  SectionFile f = SmallStage();
  f.Set(3, MeshRecordSection({{}, {0, 1}}));
  // Cell 0 at 8: list A at 20 (record 0), list C's word at 28, list C at 32 (record 1). Cell 1
  // at 40: list A at 52 (records 1 and 0).
  const Bytes file = BuildWithNodeGrid(f, {2, {{0, {0}, {1}}, {1, {1, 0}, {}}}});
  ASSERT_TRUE(Load(7, TextureSetFile({}), file));
  const std::uint8_t* s = g_StageNodeGrid;
  const std::uint32_t records = GameAddress(GetStageSection(3));
  const std::uint32_t toSection3 = f.offsets[3] - f.offsets[1];
  EXPECT_EQ(Get32(s + 24), records);
  EXPECT_EQ(Get32(s + 56), records + kStageMeshRecordBytes);
  EXPECT_EQ(Get32(s + 60), records);
  EXPECT_EQ(Get32(s + 16), 28u);
  EXPECT_EQ(Get32(s + 36), toSection3 + kStageMeshRecordBytes);
  EXPECT_TRUE(std::equal(GetStageSection(3), GetStageSection(3) + 2 * kStageMeshRecordBytes,
                         file.begin() + f.offsets[3]));
}

// A terrain may span the whole battlefield: 320 cells of 500 units.
TEST_F(StageFiles, ATerrainMaySpanTheWholeBattlefield) {
  SectionFile f;
  Terrain t(kTerrainCellLimit, 5);
  t.At(kTerrainCellLimit, 5).height = -70.0f;
  f.Set(0, t.Build());
  f.Set(1, Bytes(4 * (kTerrainCellLimit / 5), 0));
  ASSERT_TRUE(Load(2, TextureSetFile({}), f.Build()));
  EXPECT_EQ(g_StageNodeGridSize[0], kTerrainCellLimit / 5);
  EXPECT_EQ(GetTerrainHeight(kTerrainCellLimit, 5), -70.0f);
}

// A stage of every section the test writers lay out loads whole and goes to its owners
// without a fault.
TEST_F(StageFiles, EverySectionTheWritersLayOutLoads) {
  SectionFile f = SmallStage();
  f.Set(3, MeshRecordSection({{48}}, Bytes(64, 0)));
  f.Set(4, Bytes(kLightPoolBlockBytes, 0));
  CollisionSpec c;
  c.meshes = {{Floor(0, 0, 1000, 1000, 0)}};
  c.ground = {{Floor(0, 0, 1000, 1000, -10)}};
  c.blocks = {{1, {0}}};
  c.lines = {{{100, 1, 100, 1}, {900, 1, 100, 1}}};
  c.AddTo(f);
  f.Set(7, gimmick_testing::PropSection({{19, {1, 2}}, {8, {3}}}));
  f.Set(10, Bytes(4 * kAreaLayerBytes, 0));  // map 8 has four layers
  stage_model_testing::TestModel model;
  model.parts = {{}};
  f.Set(11, stage_model_testing::BuildStageModelSection({model}, 0, {0}));
  Bytes objects(16, 0);
  f.Set(12, objects);
  f.Set(13, SwaySection({{0, 1.0f, {}, {{{0}}}}}));
  f.Set(14, gimmick_testing::CommandSection({gimmick_testing::StageOp(3, 1)}));
  f.Set(15, gimmick_testing::GroupSection({{{gimmick_testing::kStage, 1}}}));
  const Bytes file = BuildWithNodeGrid(f, {2, {{1, {0}, {0}}}});
  testing::internal::CaptureStderr();
  const bool loaded = Load(8, TextureSetFile({}), file);
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("stage"), std::string::npos);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(GetNumberedPropCount(), 2u);
  EXPECT_NE(GetKeyedObjectBlock(1), nullptr);
  TriggerGimmickGroup(0);
  EXPECT_TRUE(IsGimmickSwitchA());
}

TEST_F(StageFiles, TerrainNarrowerThanANodeHasNoNodeGrid) {
  SectionFile f;
  Terrain t(4, 12, 7, -12);
  f.Set(0, t.Build());
  Bytes grid(16, 0xEE);  // would not pass as a grid
  f.Set(1, grid);
  ASSERT_TRUE(Load(1, TextureSetFile({}), f.Build()));
  EXPECT_EQ(g_StageNodeGridSize[0], 0);
  EXPECT_EQ(g_StageNodeGridSize[1], 2);
  EXPECT_EQ(g_StageNodeGridOrigin[0], 1);
  EXPECT_EQ(g_StageNodeGridOrigin[1], -2);
  EXPECT_EQ(Get32(g_StageNodeGrid), 0xEEEEEEEEu);
}

// Without memory for the collision grids the load fails before anything is registered.
TEST_F(StageFiles, NoMemoryForTheCollisionGridsFailsTheLoad) {
  media.Write(8, TextureSetFile({}), SmallStage().Build());
  QueueStageSectionFile(8);
  BuildQueuedReadList();
  WaitQueuedReads();
  std::vector<void*> filler;
  for (std::uint64_t size = 1ull << 24; size >= 4096; size /= 2)
    while (void* p = AllocGameMemory(16, size)) filler.push_back(p);
  // Room for the texture set file's sector, not for a grid.
  FreeGameMemory(filler.back());
  filler.pop_back();
  const std::uint64_t left = CountPoolFreeBytes(&GetMainHeap()->pool);
  if (left > 6144) filler.push_back(AllocGameMemory(16, left - 6144));
  ClearStandIns();
  platform::testing::CaptureDebugOutput();
  EXPECT_FALSE(LoadStage(8));
  const std::string err = platform::testing::GetCapturedDebugOutput();
  EXPECT_NE(err.find("stage map 8: no memory for the collision grids"), std::string::npos) << err;
  EXPECT_TRUE(StandInCalls().empty());
  EXPECT_EQ(GetPropList(0, 0), nullptr);
  for (void* p : filler) FreeGameMemory(p);
  EXPECT_TRUE(StageMedia::Load(8));
}

TEST_F(StageFiles, MapsNameTheirFilesByTheTable) {
  EXPECT_EQ(StageTisFileOf(0), 469u);
  EXPECT_EQ(StageTisFileOf(57), 583u);
  EXPECT_EQ(StageTisFileOf(58), 0u);
  // An entry equal to its map means map 0's files, as the game has it.
  EXPECT_EQ(StageTisFileOfEntry(5, 5), 469u);
  EXPECT_EQ(StageTisFileOfEntry(471, 1), 471u);

  ASSERT_TRUE(Load(57, TextureSetFile({}), SmallStage().Build()));
  EXPECT_EQ(g_StageHeader->width, 10);
  // Another map's files are not there: map 56's load fails on its missing texture set file.
  platform::testing::CaptureDebugOutput();
  EXPECT_FALSE(StageMedia::Load(56));
  EXPECT_NE(platform::testing::GetCapturedDebugOutput().find("stage map 56:"), std::string::npos);
}

// The area map must hold every layer of its map; the layers are read from it once bound.
TEST_F(StageFiles, AnAreaMapShorterThanTheMapsLayersFailsTheLoad) {
  SectionFile f = SmallStage();
  f.Set(10, Bytes(4 * kAreaLayerBytes - 1, 0));  // map 8 has four layers
  platform::testing::CaptureDebugOutput();
  EXPECT_FALSE(Load(8, TextureSetFile({}), f.Build()));
  EXPECT_NE(platform::testing::GetCapturedDebugOutput().find("stage map 8: area map shorter"),
            std::string::npos);
  FreeStageData();
  // Without an area map the stage loads and every area lookup answers 0.
  f.present[10] = false;
  ASSERT_TRUE(Load(8, TextureSetFile({}), f.Build()));
  EXPECT_EQ(InitAreaMapLayers(8), 0);
  EXPECT_EQ(GetGroundAttribute({12000, 0, 7000, 1}), 0);
  FreeStageData();
  Bytes areas(4 * kAreaLayerBytes, 0);
  areas[3 * kAreaLayerBytes + 32 + 2] = 7;  // layer 3, row 1, column 2
  f.Set(10, areas);
  ASSERT_TRUE(Load(8, TextureSetFile({}), f.Build()));
  ASSERT_EQ(InitAreaMapLayers(8), 4);
  SetAreaMapLayer(3);
  EXPECT_EQ(GetGroundAttribute({12000, 0, 7000, 1}), 7);
  ResetAreaMap();
}

TEST_F(StageFiles, FreeAndResetClearEveryGlobal) {
  SectionFile f = SmallStage();
  f.Set(1, Bytes(64, 0));
  f.Set(3, MeshRecords({0}));
  f.Set(4, Bytes(kLightPoolBlockBytes, 0));
  Bytes objects(16, 0);
  f.Set(12, objects);
  f.Set(13, SwaySection({{0, 1.0f, {}, {{{0}}}}}));
  for (bool reset : {false, true}) {
    ASSERT_TRUE(Load(6, TextureSetFile({}), f.Build()));
    ASSERT_NE(GetPointLightPool(), nullptr);
    ASSERT_NE(GetCurrentStageMesh(), nullptr);
    ASSERT_NE(g_SwayTables.firstHead, 0u);
    ClearStandIns();
    if (reset) {
      std::uint8_t* image = g_StageSectionFile;
      ResetStageState();
      FreeGameMemory(image);  // what the reset forgets, the test frees
    } else {
      FreeStageData();
    }
    EXPECT_EQ(g_StageSectionFile, nullptr);
    EXPECT_EQ(g_StageSectionFileBytes, 0u);
    EXPECT_EQ(g_StageHeader, nullptr);
    EXPECT_EQ(g_TerrainVertices, nullptr);
    EXPECT_EQ(g_TerrainVertexCount, 0u);
    EXPECT_EQ(g_TerrainTilings, nullptr);
    EXPECT_EQ(g_TerrainUvQuads, nullptr);
    EXPECT_EQ(g_StageNodeGrid, nullptr);
    EXPECT_EQ(g_StageNodeGridSize[0] | g_StageNodeGridSize[1], 0);
    EXPECT_EQ(g_StageNodeGridOrigin[0] | g_StageNodeGridOrigin[1], 0);
    EXPECT_EQ(g_StageMaterials, nullptr);
    EXPECT_EQ(g_StageMaterialCount, 0u);
    EXPECT_EQ(g_StageMeshRecords, nullptr);
    EXPECT_EQ(g_StageMeshRecordCount, 0u);
    for (int n = 0; n < kStageSectionCount; ++n) EXPECT_EQ(GetStageSection(n), nullptr);
    std::uint32_t bytes = 1, first = 1;
    EXPECT_EQ(GetStageData(&bytes), nullptr);
    EXPECT_EQ(GetStageMeshTable(&bytes), nullptr);
    EXPECT_EQ(GetStageTextureDescriptions(&bytes), nullptr);
    EXPECT_EQ(GetStageTextureCount(), 0u);
    StageColourGridHeader h;
    EXPECT_EQ(GetStageColourGrid(&h, &bytes), nullptr);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(GetStageSwayBlock(&bytes, &first), nullptr);
    EXPECT_EQ(g_SwayTables.section, nullptr);
    EXPECT_EQ(GetPointLightPool(), nullptr);
    EXPECT_EQ(GetCurrentStageMesh(), nullptr);
    EXPECT_EQ(GetPropSectionBase(), nullptr);
    EXPECT_TRUE(StandInCalls().empty());
    EXPECT_EQ(GetGroundAttribute({0, 0, 0, 1}), 0);
    if (reset) {
      EXPECT_EQ(GetStageSpecialPartCount(), 0);
    }
  }
}

TEST_F(StageFiles, LoadsOncePerQueuedImage) {
  platform::testing::CaptureDebugOutput();
  EXPECT_FALSE(LoadStage(0));  // nothing queued
  ASSERT_TRUE(Load(0, TextureSetFile({}), SmallStage().Build()));
  const Bytes before(g_StageSectionFile, g_StageSectionFile + g_StageSectionFileBytes);
  EXPECT_FALSE(LoadStage(0));
  EXPECT_EQ(Bytes(g_StageSectionFile, g_StageSectionFile + g_StageSectionFileBytes), before);
  const std::string err = platform::testing::GetCapturedDebugOutput();
  EXPECT_NE(err.find("stage map 0: no section file queued"), std::string::npos);
  EXPECT_NE(err.find("stage map 0: section file loaded once already"), std::string::npos);
}

// Every fault of either file is refused with one line naming the map, before anything is
// registered, bound or relocated.
TEST_F(StageFiles, MalformedFilesAreRefusedWholeWithOneLine) {
  struct Case {
    const char* fault;
    std::function<void(Bytes& tis, SectionFile& f)> before;             // on the parts
    std::function<void(Bytes& file, const SectionFile& f)> after = {};  // on the built file
  };
  const auto grid = [](std::function<void(Bytes&)> change) {
    return [change](Bytes&, SectionFile& f) {
      Bytes g(256, 0);
      Put32(g, 0, 8);
      Put32(g, 12, 40);
      Put32(g, 40, 1);
      Put32(g, 44, 120);
      Put32(g, 120, 16);
      change(g);
      f.Set(1, g);
      f.Set(7, CollisionSpec{}.Section7());
    };
  };
  const auto sway = [](std::vector<SwayRecordSpec> records) {
    return [records](Bytes&, SectionFile& f) {
      f.Set(3, MeshRecords({48}, Bytes(64, 0)));
      f.Set(13, SwaySection(records));
    };
  };
  const std::vector<Case> cases = {
      {"texture set file has more than 148", [](Bytes& tis, SectionFile&) { Put32(tis, 0, 149); }},
      {"texture set entries run past", [](Bytes& tis, SectionFile&) { tis.resize(20); }},
      {"texture image offset past",
       [](Bytes& tis, SectionFile&) { Put32(tis, 8, static_cast<std::uint32_t>(tis.size())); }},
      {"base row past 148",
       [](Bytes& tis, SectionFile&) {
         tis = TextureSetFile({{0, 0, 0, 0}, {1, 3, 148, 0}});
       }},
      {"level slot above 2",
       [](Bytes& tis, SectionFile&) {
         tis = TextureSetFile({{0, 0, 0, 0}, {1, 3, 0, 3}});
       }},
      {"section file too short", [](Bytes&, SectionFile&) {},
       [](Bytes& file, const SectionFile&) { file.resize(60); }},
      {"section offset outside", [](Bytes&, SectionFile&) {},
       [](Bytes& file, const SectionFile&) {
         Put32(file, 4 * 9, static_cast<std::uint32_t>(file.size()));
       }},
      {"section offset off a word boundary", [](Bytes&, SectionFile&) {},
       [](Bytes& file, const SectionFile& f) { Put32(file, 0, f.offsets[0] + 2); }},
      {"terrain section missing", [](Bytes&, SectionFile& f) { f.present[0] = false; }},
      {"width or depth", [](Bytes&, SectionFile& f) { f.Set(0, Terrain(321, 2).Build()); }},
      {"width or depth",
       [](Bytes&, SectionFile& f) {
         Bytes t = Terrain(2, 2).Build();
         Put32(t, 4, 0xFFFFFFFFu);
         f.Set(0, t);
       }},
      {"terrain records run past",
       [](Bytes&, SectionFile& f) {
         Bytes t = Terrain(2, 2).Build();
         Put32(t, 16, 1);  // one tiling that is not there
         f.Set(0, t);
       }},
      {"node grid section missing", [](Bytes&, SectionFile& f) { f.present[1] = false; }},
      {"node grid runs past",
       [](Bytes&, SectionFile& f) {
         f.Set(1, Bytes(4, 0));  // the last section: two nodes do not fit
         f.present[2] = false;
       }},
      {"node cell outside", grid([](Bytes& g) { Put32(g, 0, 252); })},
      {"node list runs past", grid([](Bytes& g) { Put32(g, 40, 100); })},
      {"node list outside", grid([](Bytes& g) { Put32(g, 8, 254); })},
      {"node item outside", grid([](Bytes& g) { Put32(g, 44, 200); })},
      {"node item marked relocated", grid([](Bytes& g) { Put32(g, 128, 0x4000); })},
      {"prop outside section 7", grid([](Bytes& g) { Put32(g, 124, 20000); })},
      // The whole part record, not only its first byte.
      {"prop outside section 7", grid([](Bytes& g) {
         Put32(g, 120, static_cast<std::uint32_t>(CollisionSpec{}.Section7().size()) - 100);
       })},
      {"surface list word outside", grid([](Bytes& g) { Put32(g, 16, 256); })},
      // A mesh record's 48 bytes must lie in the file, not only its first word; it may lie in
      // any section.
      {"node mesh record runs past the file", grid([](Bytes& g) {
         Put32(g, 8, 20);
         Put32(g, 20, 1);
       }),
       [](Bytes& file, const SectionFile& f) {
         Put32(file, f.offsets[1] + 24,
               static_cast<std::uint32_t>(file.size()) - f.offsets[1] - 44);
       }},
      {"surface mesh record runs past the file", grid([](Bytes& g) {
         Put32(g, 16, 64);
         Put32(g, 64, 68);
         Put32(g, 68, 1);
       }),
       [](Bytes& file, const SectionFile& f) {
         Put32(file, f.offsets[1] + 72, static_cast<std::uint32_t>(file.size()) - f.offsets[1]);
       }},
      {"node mesh record off a word boundary", grid([](Bytes& g) {
         Put32(g, 8, 20);
         Put32(g, 20, 1);
         Put32(g, 24, 102);
       })},
      {"no last material", [](Bytes&, SectionFile& f) { f.Set(2, Bytes(128, 0)); }},
      {"texture row past 148",
       [](Bytes&, SectionFile& f) {
         f.Set(2, Materials({0, 148}));
       }},
      {"light section too short",
       [](Bytes&, SectionFile& f) { f.Set(4, Bytes(kLightPoolBlockBytes - 16, 0)); }},
      {"stage objects run past",
       [](Bytes&, SectionFile& f) {
         Bytes s(16 + kStageObjectBytes, 0);
         Put32(s, 8, 2);
         f.Set(12, s);
       }},
      {"more than 1024 stage objects",
       [](Bytes&, SectionFile& f) {
         Bytes s(16 + kStageObjectBytes * 1025, 0);
         Put32(s, 8, 1025);
         f.Set(12, s);
       }},
      {"converts more models than it has",
       [](Bytes&, SectionFile& f) {
         Bytes s = stage_model_testing::BuildStageModelSection({}, 0, {});
         Put32(s, 12, 1);
         f.Set(11, s);
       }},
      {"collision section shares its bytes",
       [](Bytes&, SectionFile& f) {
         f.Set(5, CollisionSpec{}.Section5());
         f.Set(6, Bytes());
         f.sameAs[6] = 5;
       }},
      {"ground-mesh grid runs past section 6",
       [](Bytes&, SectionFile& f) { f.Set(6, Bytes(48, 0)); }},
      {"prop grid names no prop",
       [](Bytes&, SectionFile& f) {
         Bytes props = CollisionSpec{}.Section7();
         Put32(props, 48, 0);
         f.Set(7, props);
       }},
      {"sway record names no mesh", sway({{5, 1.0f, {}, {}}})},
      {"sway record names no mesh", sway({{-2, 1.0f, {}, {}}})},
      {"sway vertex outside the file", sway({{0, 1.0f, {}, {{{0, 0x10000}}}}})},
      {"sway records run past",
       [](Bytes&, SectionFile& f) {
         Bytes s = SwaySection({});
         Put32(s, 8, 1);
         f.Set(13, s);
       }},
      {"sway list runs past",
       [](Bytes&, SectionFile& f) {
         f.Set(3, MeshRecords({48}, Bytes(64, 0)));
         Bytes s = SwaySection({{0, 1.0f, {}, {{{4}}}}});
         Put32(s, s.size() - 8, 99);  // the list's count
         f.Set(13, s);
       }},
      {"sway skip block runs past",
       [](Bytes&, SectionFile& f) {
         f.Set(3, MeshRecords({48}, Bytes(64, 0)));
         Bytes s = SwaySection({{0, 1.0f, {{1, 2}}, {}}});
         Put32(s, s.size() - 12, 50);  // the skip block's length
         f.Set(13, s);
       }},
  };
  int map = 0;
  for (const Case& c : cases) {
    Bytes tis = TextureSetFile({{0, 0, 0, 0}});
    SectionFile f = SmallStage();
    c.before(tis, f);
    Bytes file = f.Build();
    if (c.after) c.after(file, f);
    media.Write(map, tis, file);
    QueueStageSectionFile(map);
    BuildQueuedReadList();
    WaitQueuedReads();
    ClearStandIns();
    platform::testing::CaptureDebugOutput();
    EXPECT_FALSE(LoadStage(map)) << c.fault;
    // The log's lines but those of the file reads.
    std::string err;
    std::istringstream lines(platform::testing::GetCapturedDebugOutput());
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("<FileRead>", 0) != 0) err += line + "\n";
    EXPECT_EQ(err.find("stage map " + std::to_string(map) + ": "), 0u) << c.fault << ": " << err;
    EXPECT_NE(err.find(c.fault), std::string::npos) << c.fault << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(StandInCalls().empty()) << c.fault;
    EXPECT_EQ(g_StageHeader, nullptr);
    ASSERT_NE(g_StageSectionFile, nullptr);
    EXPECT_EQ(Bytes(g_StageSectionFile, g_StageSectionFile + file.size()), file) << c.fault;
    map = (map + 1) % kStageMapCount;
  }
}

}  // namespace
}  // namespace stage_testing
