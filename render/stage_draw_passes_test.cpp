#include "render/stage_draw_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "battle/combat/objects/ambient_objects.h"
#include "battle/stage/collision_queries.h"
#include "battle/stage/collision_tables.h"
#include "battle/stage/stage_sway.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/character_table.h"
#include "battle/state/deferred_callbacks.h"
#include "core/draw/mesh_test_blobs.h"
#include "core/draw/shader_library.h"
#include "render/battle_skeletons.h"
#include "render/battle_test_skeletons.h"
#include "render/character_models.h"
#include "render/model_roster.h"
#include "render/stage_draw_test_fixture.h"
#include "render/unit_model_pool.h"

namespace {

using namespace stage_draw_testing;

using StageDrawPasses = StageDrawTest;

TEST_F(StageDrawPasses, AViewWhoseWindowMissesTheGridDrawsNothing) {
  BindProps(1);
  BuildGrid({{0}}, {Record{}}, {{0, {{0}, {0}, {}}}});
  DrawStageMainPass(0);
  EXPECT_EQ(Kinds(), "tmp");
  const StageViewWindow w = GetStageViewWindow();
  EXPECT_EQ(w.minX, 0);
  EXPECT_EQ(w.maxX, 9);

  g_drawCalls.clear();
  AimView(0, {150000, -4000, 150000, 1}, {150000, 0, 155000, 1});
  DrawStageMainPass(0);
  DrawStageBlendedPass(0);
  DrawStageGimmickObjects(0);
  EXPECT_EQ(Kinds(), "");
}

// A terrain's first column and row are the file's: one at either end of the int range lies
// outside every view, and the window's sums do not leave the int range on the way.
TEST_F(StageDrawPasses, ATerrainAtTheEndsOfTheIntRangeIsInNoView) {
  BindProps(1);
  BuildGrid({{0}}, {Record{}}, {{0, {{0}, {0}, {}}}});
  for (std::int32_t first :
       {std::numeric_limits<std::int32_t>::max() - 5, std::numeric_limits<std::int32_t>::min()}) {
    SCOPED_TRACE(first);
    terrain.terrain.header.firstColumn = terrain.terrain.header.firstRow = first;
    const float middle = 500.0f * (static_cast<float>(first) + 5.0f);
    g_drawCalls.clear();
    AimView(0, {middle, -4000, middle - 3000, 1}, {middle, 0, middle, 1});
    DrawStageMainPass(0);
    EXPECT_EQ(Kinds(), "");
  }
}

// Each record is drawn once per view even where several node cells list it, and again in the
// next view.
TEST_F(StageDrawPasses, ARecordListedInTwoCellsIsDrawnOncePerView) {
  BindProps(1);
  BuildGrid({{0}}, {Record{}}, {{0, {{0}, {0}, {}}}, {1, {{0}, {0}, {}}}, {3, {{0}, {}, {}}}});
  AimView(1, {2500, -4000, -3000, 1}, {2500, 0, 2500, 1});
  DrawStageMainPass(0);
  DrawStageMainPass(1);
  EXPECT_EQ(Kinds(), "tmptmp");
  EXPECT_EQ(Drawn('p'), (std::vector<const void*>{Part(0), Part(0)}));
}

TEST_F(StageDrawPasses, PartsGoInKeyOrderAndHiddenOrFarPartsAreLeftOut) {
  BindProps(6);
  Part(4)->flags |= kPartHidden;
  Part(5)->model = 1;  // its box lies far below the ground
  BuildGrid({{0, 5}, {1, 2}, {2, 9}, {3, 2}, {4, 1}, {5, 0}}, {},
            {{0, {{0, 1}, {}, {}}}, {1, {{2, 4}, {}, {}}}, {2, {{3, 5}, {}, {}}}});
  DrawStageMainPass(0);
  EXPECT_EQ(Drawn('p'), (std::vector<const void*>{Part(1), Part(3), Part(0), Part(2)}));
}

// Side 0 (view 1) reads alpha A, side 1 (view 2) alpha B: the faded part leaves the main pass
// of view 2 and is drawn by its gimmick pass, alpha tested.
TEST_F(StageDrawPasses, APartFadedForOneSideIsDrawnBlendedInThatSidesView) {
  BindProps(2);
  Part(0)->alphaB = 64;
  BuildGrid({{0}, {1}}, {}, {{0, {{0, 1}, {}, {}}}});
  AimView(1, {2500, -4000, -3000, 1}, {2500, 0, 2500, 1});
  AimView(2, {2500, -4000, -3000, 1}, {2500, 0, 2500, 1});
  DrawStageMainPass(1);
  DrawStageGimmickObjects(1);
  EXPECT_EQ(Drawn('p'), (std::vector<const void*>{Part(0), Part(1)}));

  g_drawCalls.clear();
  DrawStageMainPass(2);
  EXPECT_EQ(Drawn('p'), (std::vector<const void*>{Part(1)}));
  g_drawCalls.clear();
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
  DrawStageGimmickObjects(2);
  ASSERT_EQ(g_drawCalls.size(), 1u);
  EXPECT_EQ(g_drawCalls[0].object, Part(0));
  EXPECT_EQ(g_drawCalls[0].value, 1.0f);
  DWORD func = 0;
  device->GetRenderState(D3DRS_ALPHAFUNC, &func);
  EXPECT_EQ(func, static_cast<DWORD>(D3DCMP_NOTEQUAL));  // test word 0x5000f
}

// Sixteen special parts a frame get a shadow, 150 units lower for exactly bits 14 and 15.
TEST_F(StageDrawPasses, SpecialPartsGetShadowsUpToSixteen) {
  BindProps(17);
  std::vector<Item> items;
  Cell cell;
  for (std::size_t i = 0; i < 17; ++i) {
    Part(i)->flags |= i == 1 ? 0xc000 : i == 2 ? 0x1c000 : 0x4000;
    Part(i)->position[1] = -100.0f;
    items.push_back({i, static_cast<std::uint32_t>(i)});
    cell.items.push_back(static_cast<int>(i));
  }
  BuildGrid(items, {}, {{0, cell}});
  DrawStageMainPass(0);
  EXPECT_EQ(GetStageSpecialPartCount(), 16);
  g_drawCalls.clear();
  DrawStageBlendedPass(0);
  ASSERT_EQ(Kinds(), "b" + std::string(16, 'h'));
  EXPECT_FLOAT_EQ(g_drawCalls[1].at.y, -100.0f);
  EXPECT_FLOAT_EQ(g_drawCalls[2].at.y, 50.0f);
  EXPECT_FLOAT_EQ(g_drawCalls[3].at.y, -100.0f);
  EXPECT_EQ(g_drawCalls[2].at.w, 1.0f);

  // The shadow map replaces them.
  g_drawCalls.clear();
  camera_testing::g_shadowDetail = 2;
  DrawStageBlendedPass(0);
  EXPECT_EQ(Kinds(), "");
}

// A keyed block at alpha 127 for the side leaves the main pass for the gimmick pass, which
// walks the extra list back from the last faded entry; the 33rd entry of a tick is ignored.
TEST_F(StageDrawPasses, FadedKeyedBlocksMoveToTheGimmickPass) {
  BindProps(1);
  BuildGrid({}, {}, {});
  struct Block {
    KeyedBlockHeader header;
    KeyedPartRecord parts[2];
  };
  Block opaque{}, faded{}, lastFaded{};
  for (Block* b : {&opaque, &faded, &lastFaded}) {
    b->header.partCount = 2;
    b->parts[0].alpha[0] = b->parts[0].alpha[1] = 128;
  }
  faded.parts[0].alpha[0] = 127;
  lastFaded.parts[0].alpha[0] = 0;
  QueueStageExtraDraw(&faded.header, 0);
  QueueStageExtraDraw(&opaque.header, 0);
  QueueStageExtraDraw(&lastFaded.header, 0);
  for (int i = 3; i < 33; ++i) QueueStageExtraDraw(&opaque.header, 0);
  EXPECT_EQ(GetStageExtraDrawCount(), 32);
  EXPECT_EQ(GetStageExtraDrawFlags(0), kExtraDrawKeyedBlock);

  QueueStageExtraDraw(Part(0), 1);
  EXPECT_EQ(GetStageExtraDrawCount(), 32);

  DrawStageMainPass(0);
  EXPECT_EQ(Drawn('k').size(), 2u * 30);
  EXPECT_EQ(Drawn('k')[0], &opaque.parts[0]);
  EXPECT_NE(GetStageExtraDrawFlags(0) & kExtraDrawFaded, 0u);
  g_drawCalls.clear();
  DrawStageGimmickObjects(0);
  EXPECT_EQ(Drawn('k'), (std::vector<const void*>{&lastFaded.parts[0], &lastFaded.parts[1],
                                                  &faded.parts[0], &faded.parts[1]}));

  ClearStageExtraDraw();
  EXPECT_EQ(GetStageExtraDrawCount(), 0);
  QueueStageExtraDraw(Part(0), 1);
  QueueStageExtraDraw(Part(0), 5);
  EXPECT_EQ(GetStageExtraDrawFlags(0), kExtraDrawPart);
  EXPECT_EQ(GetStageExtraDrawFlags(1), 0u);
  g_drawCalls.clear();
  DrawStageMainPass(0);
  EXPECT_EQ(Drawn('p'), (std::vector<const void*>{Part(0), Part(0)}));
  EXPECT_EQ(GetStageExtraDrawFlags(0) & (kStageItemVisible | kStageItemSecondList), 0u);
}

// A siege engine's bones reach the stage through the keyed block its model slot keeps (the
// slot's copy of the engine's stage node list): the main pass draws one keyed part per engine
// part with its bone's matrix. With 32 entries queued in the tick already, the engine's is
// ignored.
TEST_F(StageDrawPasses, ASiegeEngineIsDrawnFromTheExtraList) {
  BindProps(1);
  BuildGrid({}, {}, {});
  CreateBattleModelSlots();
  InitCharacterTable();
  constexpr int kEngine = 100;
  GetCharacterRecord(kEngine)->selfIndex = kEngine;
  SetCharacterPosition(kEngine, {2500, 0, 2500, 1});
  battle_test_skeletons::TestNodeList nodes({0, 1});  // part 2 hangs from part 1
  OfficerModelSlot source{};
  source.objectData = nodes.data();
  const int s = AcquireBattleModelSlot(kEngine, &source, kSkeletonEngine);
  ASSERT_EQ(s, kGroupFirstSlot[kSkeletonEngine]);
  BattleModelSlot& slot = g_BattleModelSlots[s];
  ASSERT_EQ(slot.boneCount, 3);
  slot.bones[1].translation[1] = 100;  // the root record turns them: over the engine's feet
  slot.bones[2].translation[1] = 50;
  UpdateBoneLocalMatrices(&slot, false);
  BuildBoneMatrixTurned(&GetCharacterRecord(kEngine)->root);
  UpdateSkeletonWorldMatrices(&slot, kSkeletonEngine);

  PrepareBattleModelSlotMatrices();
  ASSERT_EQ(GetStageExtraDrawCount(), 1);
  DrawStageMainPass(0);
  auto* block = reinterpret_cast<KeyedBlockHeader*>(GetSlotNodeData(&slot, slot.lastPosedParity));
  ASSERT_NE(block, nullptr);
  KeyedPartRecord* parts = block->Parts();
  EXPECT_EQ(Drawn('k'), (std::vector<const void*>{&parts[0], &parts[1]}));
  for (int k = 0; k < 2; ++k) {
    const Mat4& bone = slot.worldBlocks[slot.lastPosedParity][k + 1];
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(parts[k].world.m[0][c], bone.m[0][c]);
      EXPECT_EQ(parts[k].world.m[1][c], -bone.m[1][c]) << "the stage's axes";
      EXPECT_EQ(parts[k].world.m[2][c], -bone.m[2][c]);
      EXPECT_EQ(parts[k].world.m[3][c], bone.m[3][c]);
    }
  }
  EXPECT_FLOAT_EQ(parts[1].world.m[3][1], -150.0f);

  ClearStageExtraDraw();
  g_drawCalls.clear();
  struct Other {
    KeyedBlockHeader header;
    KeyedPartRecord part;
  } other{};
  other.header.partCount = 1;
  other.part.alpha[0] = other.part.alpha[1] = 128;
  for (int i = 0; i < kStageExtraDraws; ++i) QueueStageExtraDraw(&other.header, 0);
  PrepareBattleModelSlotMatrices();
  EXPECT_EQ(GetStageExtraDrawCount(), kStageExtraDraws);
  DrawStageMainPass(0);
  const auto drawn = Drawn('k');
  EXPECT_EQ(drawn.size(), static_cast<std::size_t>(kStageExtraDraws));
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), &parts[0]), 0) << "the 33rd entry is ignored";
  FreeBattleModelSlotBuffers();
  InitCharacterTable();
}

// More records than nodes are drawn in batches; all of them once.
TEST_F(StageDrawPasses, MoreRecordsThanNodesAreDrawnInBatches) {
  BindProps(1);
  constexpr int kRecords = kStageDrawNodes + 100;
  std::vector<Record> records(kRecords);
  Cell cell;
  for (int i = 0; i < kRecords; ++i) cell.listA.push_back(i);
  BuildGrid({}, records, {{0, cell}});
  DrawStageMainPass(0);
  const auto drawn = Drawn('m');
  ASSERT_EQ(drawn.size(), static_cast<std::size_t>(kRecords));
  for (std::size_t i = 1; i < drawn.size(); ++i) ASSERT_LT(drawn[i - 1], drawn[i]);

  // The shadow pass visits them without drawing them, but for those a full buffer draws.
  g_drawCalls.clear();
  AimView(6, {2500, -8000, 2500, 1}, {2500, 0, 2600, 1});
  DrawStageShadowPass(6, 1, 1);
  EXPECT_EQ(Drawn('m').size(), static_cast<std::size_t>(kStageDrawNodes));
}

TEST_F(StageDrawPasses, LateTerrainStagesDrawPartsFirst) {
  BindProps(1);
  BuildGrid({{0}}, {Record{}}, {{0, {{0}, {0}, {}}}});
  for (int stage : {66, 67, 69, 70}) {
    SetSelectedStage(stage);
    g_drawCalls.clear();
    device->SetRenderState(D3DRS_ALPHAREF, 128);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    g_terrainConstants = {};
    DrawStageMainPass(0);
    const bool late = stage >= 67 && stage <= 69;
    EXPECT_EQ(Kinds(), late ? "ptm" : "tmp") << stage;
    if (late) {
      EXPECT_EQ(g_terrainAlphaRef, 0u);
      EXPECT_EQ(g_terrainAlphaFunc, static_cast<DWORD>(D3DCMP_GREATER));
      const Mat4 identity = MatrixIdentity();
      EXPECT_EQ(std::memcmp(&g_terrainConstants, &identity, sizeof identity), 0);
    }
  }
}

TEST_F(StageDrawPasses, SwayConstantsGoToRegisters80To93) {
  BindProps(1);
  BuildGrid({}, {}, {});
  float saved[kSwayShaderRegisters][4];
  std::memcpy(saved, g_SwayShaderConstants, sizeof saved);
  for (int r = 0; r < kSwayShaderRegisters; ++r)
    g_SwayShaderConstants[r][2] = static_cast<float>(r);
  DrawStageMainPass(0);
  float read[kSwayShaderRegisters][4];
  device->GetVertexShaderConstantF(kSwayShaderRegister, &read[0][0], kSwayShaderRegisters);
  EXPECT_EQ(std::memcmp(read, g_SwayShaderConstants, sizeof read), 0);
  std::memcpy(g_SwayShaderConstants, saved, sizeof saved);
}

TEST_F(StageDrawPasses, EmitterPropsAreCollectedOnceUpTo32) {
  BindProps(34);
  std::vector<Item> items;
  Cell cell;
  for (std::size_t i = 0; i < 34; ++i) {
    bound.Prop(i)->kindAndFlags[0] = i == 0 ? 99 : 100 + static_cast<std::uint32_t>(i);
    items.push_back({i});
    cell.items.push_back(static_cast<int>(i));
  }
  cell.items.push_back(5);  // listed twice
  BuildGrid(items, {}, {{0, cell}});
  DrawStageMainPass(0);
  ASSERT_EQ(GetVisibleEmitterCount(), 32);
  for (int i = 0; i < 32; ++i)
    EXPECT_EQ(GetVisibleEmitterProps()[i], bound.Prop(static_cast<std::size_t>(i) + 1));
}

// A drawn part sets its model, stretch and type bits and queues its type's ambient hook.
TEST_F(StageDrawPasses, DrawnPartsSetTheirBitsAndQueueTheirHooks) {
  BindProps(18);
  const std::uint32_t types[] = {21, 22, 37, 43, 48, 49, 5};
  std::vector<Item> items;
  Cell cell;
  for (std::size_t i = 0; i < 7; ++i) {
    Part(i)->typeWord = static_cast<std::uint16_t>(types[i] << 10);
    items.push_back({i, static_cast<std::uint32_t>(i)});
    cell.items.push_back(static_cast<int>(i));
  }
  Part(17)->typeWord = 7 << 10;
  items.push_back({17, 99});
  cell.items.push_back(7);
  BuildGrid(items, {}, {{0, cell}});
  DrawStageMainPass(0);
  EXPECT_TRUE(IsStageModelDrawn(0));
  EXPECT_FALSE(IsStageModelDrawn(1));
  for (std::uint32_t t : types) EXPECT_TRUE(IsPartTypeDrawn(t)) << t;
  EXPECT_FALSE(IsPartTypeDrawn(1));
  EXPECT_TRUE(IsPropStretchDrawn(0));
  const std::uint32_t stretch = PropStretchOf(Part(17));
  EXPECT_EQ(stretch, (48u * 18 + 144u * 17) / 2304);
  EXPECT_TRUE(IsPropStretchDrawn(stretch));
  EXPECT_FALSE(IsPropStretchDrawn(stretch + 1));

  std::vector<const DeferredNode*> calls;
  for (const DeferredNode* n = GetFirstDeferredCallback(); n; n = n->next) calls.push_back(n);
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0]->callback, &MistVentHook);
  EXPECT_EQ(calls[1]->callback, &GlowVentHook);
  EXPECT_EQ(calls[2]->callback, &TreeCrownHook);
  EXPECT_EQ(calls[3]->callback, &LeafSpawnerHook);
  EXPECT_EQ(calls[4]->callback, &RotorHook);
  EXPECT_EQ(calls[0]->args[0], TryGameAddress(Part(0)));
  float turn4, turn5;
  const auto bits4 = static_cast<std::uint32_t>(calls[4]->args[1]);
  const auto bits5 = static_cast<std::uint32_t>(calls[5]->args[1]);
  std::memcpy(&turn4, &bits4, 4);
  std::memcpy(&turn5, &bits5, 4);
  EXPECT_FLOAT_EQ(turn4, 0.1f);
  EXPECT_FLOAT_EQ(turn5, -0.072f);
  const float before = Part(5)->rotation[2];
  RunDeferredCallbacks();
  EXPECT_FLOAT_EQ(Part(5)->rotation[2], before + 0.072f);  // the type-49 rotor turned

  ClearVisiblePartBitmaps();
  EXPECT_FALSE(IsStageModelDrawn(0));
  EXPECT_FALSE(IsPartTypeDrawn(21));
  EXPECT_FALSE(IsPropStretchDrawn(0));
}

// Surface meshes of the blended pass: grouped by surface, each surface marked drawn once and
// drawn at its level; nothing without a surface in the header's mask.
TEST_F(StageDrawPasses, SurfaceMeshesAreDrawnAtTheirLevels) {
  BindProps(1);
  std::vector<Record> records(3);
  records[0].surface = 3;
  records[1].surface = 1;
  records[2].surface = 3;
  BuildGrid({}, records, {{0, {{}, {}, {0, 1, 2}}}});
  DrawStageMainPass(0);
  g_drawCalls.clear();
  DrawStageBlendedPass(0);
  EXPECT_EQ(Kinds(), "");

  const std::uint8_t surfaceRecords[24] = {};
  InitAnimatedSurfaces(surfaceRecords, 0b0101);
  RaiseWaterSurface(1);
  terrain.terrain.header.surfaceMask = 0b0101;
  DrawStageMainPass(0);
  g_drawCalls.clear();
  DrawStageBlendedPass(0);
  ASSERT_EQ(Kinds(), "sss");
  // Record 1 has another surface than the list's last node: it goes to the head, and is
  // drawn first at surface 1's level.
  EXPECT_EQ(g_drawCalls[0].value, 0.0f);
  EXPECT_EQ(g_drawCalls[1].value, 60.0f);
  EXPECT_EQ(g_drawCalls[2].value, 60.0f);
  EXPECT_NE(GetStageSurfaceRow(1)->flags & kSurfaceDrawn, 0u);
  EXPECT_NE(GetStageSurfaceRow(3)->flags & kSurfaceDrawn, 0u);
  terrain.terrain.header.surfaceMask = 0;
}

// A stage file whose lists A and C name section 3's mesh records, as the loader reads it: it
// loads, the passes draw those records' meshes (found from section 3's start) on the device,
// and the ground is found on its terrain and its prop.
TEST_F(StageDrawPasses, ListsNamingSectionThreeRecordsAreLoadedAndDrawn) {
  ASSERT_EQ(CreateShaderLibrary(), 1);
  struct Release {
    ~Release() {
      FreeStageData();
      ReleaseShaderLibrary();
    }
  } release;
  SetStageDrawers(DefaultStageDrawers());
  const auto triangle = [](float x) {
    mesh_testing::Packet p(mesh_testing::kList, 3);
    p.V3(3, {x, -50, 1000, x + 100, -50, 1000, x, -50, 1100});
    return mesh_testing::MakeChain({{0, 0, {p.Finish()}}}).bytes;
  };
  Bytes geometry = triangle(1000);
  const auto second = static_cast<std::uint32_t>(2 * kStageMeshRecordBytes + geometry.size());
  const Bytes fan = triangle(2000);
  geometry.insert(geometry.end(), fan.begin(), fan.end());
  const Vec4 lo{0, -1000, 0, 1}, hi{5000, 0, 5000, 1};
  Terrain ground = FlatTerrain(10, 10, -200.0f);
  ground.header.surfaceMask = 1;
  SectionFile f;
  f.Set(0, ground.Build());
  f.Set(2, Materials({0}));
  f.Set(3,
        MeshRecordSection({{2 * kStageMeshRecordBytes, 0, lo, hi}, {second, 1, lo, hi}}, geometry));
  CollisionSpec c;
  c.meshes = {{Floor(0, 0, 1000, 1000, 0)}};
  CollisionPartSpec floor;
  floor.mesh = 0;
  floor.matrix = Translation(3000, -600, 3000);
  c.props = {{{floor}}};
  c.AddTo(f);
  const Bytes file = BuildWithNodeGrid(f, {4, {{0, {0}, {1}}, {3, {0}, {}}}});
  StageMedia media;
  media.Write(9, TextureSetFile({}), file);
  ASSERT_TRUE(StageMedia::Load(9));
  // Section 3 is the file's own, untouched.
  const std::uint8_t* records = GetStageSection(3);
  EXPECT_TRUE(
      std::equal(records, records + 2 * kStageMeshRecordBytes, file.begin() + f.offsets[3]));

  const auto drawnAt = [&](float x) {
    int n = 0;
    for (const auto& d : state->Draws()) {
      const auto v = state->Draws().Vertices(d);
      float first = 0;
      if (v.size() >= 4) std::memcpy(&first, v.data(), 4);
      if (d.call.type == D3DPT_TRIANGLELIST && d.call.primitiveCount == 1 && first == x) ++n;
    }
    return n;
  };
  state->ClearDraws();
  DrawStageMainPass(0);
  EXPECT_EQ(drawnAt(1000), 1);  // listed in two cells, drawn once
  EXPECT_EQ(drawnAt(2000), 0);
  DrawStageBlendedPass(0);
  EXPECT_EQ(drawnAt(2000), 1);
  EXPECT_NE(GetStageSurfaceRow(1)->flags & kSurfaceDrawn, 0u);

  EXPECT_FLOAT_EQ(GetGroundHeight({500, -9000, 500, 1}), -200.0f);
  EXPECT_FLOAT_EQ(GetGroundHeight({3500, -9000, 3500, 1}), -600.0f);
}

TEST_F(StageDrawPasses, AlphaTestModeSelectsItsTestWord) {
  SetStageAlphaTestMode(1);
  DWORD func = 0, enable = 0;
  device->GetRenderState(D3DRS_ALPHAFUNC, &func);
  device->GetRenderState(D3DRS_ALPHATESTENABLE, &enable);
  EXPECT_EQ(func, static_cast<DWORD>(D3DCMP_NOTEQUAL));
  EXPECT_EQ(enable, 1u);
  SetStageAlphaTestMode(0);
  device->GetRenderState(D3DRS_ALPHAFUNC, &func);
  EXPECT_EQ(func, static_cast<DWORD>(D3DCMP_ALWAYS));
}

}  // namespace
