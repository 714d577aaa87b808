#include "battle/stage/stage_sway.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "battle/stage/stage_test_files.h"
#include "core/draw/stage_mesh_test_fixture.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "platform/d3d9/resources.h"

namespace stage_testing {
namespace {

float PhaseOf(int r) { return static_cast<float>(r % 10000) * (2.0f * kPi) * 0.0001f - kPi; }

// A seed whose first draw of the C runtime generator is `first`.
std::uint32_t SeedDrawingFirst(int first) {
  for (std::uint32_t s = 0;; ++s) {
    GameSrand(s);
    if (GameRand() == first) return s;
  }
}

class StageSway : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    ResetStageWind();
    GameSrand(1);
  }
  void TearDown() override {
    ResetSwayTables();
    ResetStageWind();
    g_StageMeshRecords = nullptr;
    g_StageMeshRecordCount = 0;
    GameSrand(1);
  }
  // Mesh records (in the game address space) whose geometry lies at the given offsets.
  void PlaceMeshes(const std::vector<std::uint32_t>& geometry) {
    meshes.Assign(MeshRecords(geometry));
    g_StageMeshRecords = meshes.data();
    g_StageMeshRecordCount = static_cast<std::uint32_t>(geometry.size());
  }
  std::uint32_t Geometry(int mesh) const {
    return meshes.Address(0) + Get32(meshes.data() + kStageMeshRecordBytes * mesh);
  }
  // The list from its first head: each head and its entries.
  struct Listed {
    SwayListHead head;
    std::vector<SwayListEntry> entries;
  };
  static std::vector<Listed> Walk() {
    std::vector<Listed> out;
    std::uint32_t previous = 0;
    for (std::uint32_t at = g_SwayTables.firstHead; at; at = out.back().head.next) {
      const auto* p = static_cast<const std::uint8_t*>(GameAddressToPointer(at, 16));
      Listed l;
      std::memcpy(&l.head, p, 16);
      EXPECT_EQ(l.head.previous, previous);
      previous = at;
      for (std::uint32_t e = 0; e <= l.head.count; ++e) {
        SwayListEntry entry;
        std::memcpy(&entry, p + 16 + 16 * e, 16);
        if (e == l.head.count) {
          EXPECT_EQ(entry.vertex, kSwayListEnd);
        } else {
          l.entries.push_back(entry);
        }
      }
      out.push_back(l);
      if (out.size() > 64) break;
    }
    return out;
  }
  void Bind(const Bytes& section) {
    block.Assign(section);
    BindSwaySection(block.data(), static_cast<std::uint32_t>(section.size()));
  }

  mesh_testing::GameBlock meshes, block;
};

TEST_F(StageSway, WindStartsAndFillsTheShaderBlock) {
  EXPECT_EQ(WrapAngle(4.0f), 4.0f - 2.0f * kPi);
  EXPECT_EQ(WrapAngle(-4.0f), -4.0f + 2.0f * kPi);
  EXPECT_EQ(WrapAngle(kPi), kPi);
  EXPECT_EQ(WrapAngle(-kPi), kPi);
  EXPECT_NEAR(WrapAngle(25.0f), 25.0f - 8.0f * kPi, 1e-5f);

  const float angles[4] = {0.0f, WrapAngle(18.0f), WrapAngle(16.1f), WrapAngle(25.0f)};
  const std::array<std::array<float, 4>, kSwayShaderRegisters> expected = {{
      {angles[0], angles[1], angles[2], angles[3]},
      {19.0f, 13.5f, 10.0f, 4.5f},
      {0.0005f, 1.0f, 0.0f, 0.0f},
      {2.0f, 2.0f, 2.0f, 2.0f},
      {0.5f, 0.5f, 0.5f, 0.5f},
      {kPi, kPi, kPi, kPi},
      {1 / kPi, 1 / kPi, 1 / kPi, 1 / kPi},
      {-0.5f, -0.5f, -0.5f, -0.5f},
      {-1 / 6.0f, -1 / 6.0f, -1 / 6.0f, -1 / 6.0f},
      {1 / 24.0f, 1 / 24.0f, 1 / 24.0f, 1 / 24.0f},
      {1 / 120.0f, 1 / 120.0f, 1 / 120.0f, 1 / 120.0f},
      {-1 / 720.0f, -1 / 720.0f, -1 / 720.0f, -1 / 720.0f},
      {-1 / 5040.0f, -1 / 5040.0f, -1 / 5040.0f, -1 / 5040.0f},
      {-kPi, -kPi, -kPi, -kPi},
  }};
  for (int r = 0; r < kSwayShaderRegisters; ++r)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(g_SwayShaderConstants[r][j], expected[r][j], 1e-5f) << "c" << 80 + r << j;

  Vec4 s;
  SampleSway(0, &s);
  const float x = 19.0f * std::sin(angles[0]) + 13.5f * std::sin(angles[1]);
  const float z = 19.0f * std::cos(angles[0]) + 13.5f * std::cos(angles[1]);
  EXPECT_NEAR(s.x, x, 1e-4f);
  EXPECT_NEAR(s.z, z, 1e-4f);
  EXPECT_NEAR(s.y, (x * x + z * z) * 0.005f, 1e-3f);
  SampleSway(2, &s);
  EXPECT_NEAR(s.x, 10.0f * std::sin(angles[2]) + 4.5f * std::sin(angles[3]), 1e-4f);
}

// Each tick samples into both rings before the phases move; a phase steps by 0.00785 (rand 0)
// to 0.01185 (rand 32767) at strength 1.
TEST_F(StageSway, TicksSampleThenStepThePhases) {
  for (int first : {0, 32767}) {
    ResetStageWind();
    Vec4 before;
    SampleSway(0, &before);
    GameSrand(SeedDrawingFirst(first));
    UpdateStageSwayMotion();
    EXPECT_NEAR(g_StageWind.phase[0], first ? 0.01185f : 0.00785f, 1e-5f);
    EXPECT_EQ(g_StageWind.ringA[0].x, before.x);
    EXPECT_EQ(g_StageWind.indexA, 1u);
    EXPECT_EQ(g_StageWind.indexB, 1u);
    EXPECT_NEAR(g_StageWind.angles[0], g_StageWind.phase[0], 1e-6f);
    EXPECT_EQ(g_SwayShaderConstants[0][1], g_StageWind.angles[1]);
  }
  for (int t = 1; t < 120; ++t) UpdateStageSwayMotion();
  EXPECT_EQ(g_StageWind.indexA, 0u);
  EXPECT_EQ(g_StageWind.indexB, 0u);
}

TEST_F(StageSway, AGustRisesHoldsAndFallsBack) {
  SetSwayGust(60);
  for (int t = 0; t < 5; ++t) UpdateStageSwayMotion();
  EXPECT_EQ(g_StageWind.strength, 5.5f);
  EXPECT_EQ(g_SwayShaderConstants[2][1], 5.5f);
  for (int t = 0; t < 55; ++t) UpdateStageSwayMotion();
  EXPECT_EQ(g_StageWind.strength, 5.5f);
  EXPECT_EQ(g_StageWind.gustTicks, 0u);
  for (int t = 0; t < 225; ++t) UpdateStageSwayMotion();
  EXPECT_NEAR(g_StageWind.strength, 1.0f, 1e-4f);
  // Still a hair above 1.0: one more step, and it stays just below.
  UpdateStageSwayMotion();
  EXPECT_LT(g_StageWind.strength, 1.0f);
  const float settled = g_StageWind.strength;
  for (int t = 0; t < 10; ++t) UpdateStageSwayMotion();
  EXPECT_EQ(g_StageWind.strength, settled);
}

// Records of one mesh give one head each (the later first); heads run by mesh; entries are
// sorted by vertex with each vertex once, taking the phases of its first group.
TEST_F(StageSway, SectionBecomesSortedPerMeshLists) {
  PlaceMeshes({0x400, 0x100});
  const Bytes section = SwaySection({
      {0, 1.0f, {}, {{{8}}}},                          // mesh at 0x400
      {-1, 9.0f, {}, {{{0, 4}}}},                      // skipped
      {1, 2.0f, {{7, 7}, {}}, {{{8, 4}}, {{4, 12}}}},  // mesh at 0x100: 4 twice
      {1, 3.0f, {}, {{{16}}}},                         // mesh at 0x100 again
  });
  GameSrand(5);
  std::vector<float> phases;
  for (int k = 0; k < 8; ++k) phases.push_back(PhaseOf(GameRand()));
  GameSrand(5);
  Bind(section);

  const std::vector<Listed> list = Walk();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].head.geometry, Geometry(1));
  EXPECT_EQ(list[1].head.geometry, Geometry(1));
  EXPECT_EQ(list[2].head.geometry, Geometry(0));
  ASSERT_EQ(list[0].entries.size(), 1u);  // the later record of mesh 1
  EXPECT_EQ(list[0].entries[0].vertex, Geometry(1) + 16);
  EXPECT_EQ(list[0].entries[0].weight, 3.0f);
  EXPECT_EQ(list[0].entries[0].phaseA, phases[6]);

  const std::vector<SwayListEntry>& e = list[1].entries;
  ASSERT_EQ(e.size(), 3u);
  const std::uint32_t g = Geometry(1);
  EXPECT_EQ(e[0].vertex, g + 4);
  EXPECT_EQ(e[0].phaseA, phases[2]);  // the first group's
  EXPECT_EQ(e[0].phaseB, phases[3]);
  EXPECT_EQ(e[1].vertex, g + 8);
  EXPECT_EQ(e[2].vertex, g + 12);
  EXPECT_EQ(e[2].phaseA, phases[4]);
  EXPECT_EQ(e[2].weight, 2.0f);
  ASSERT_EQ(list[2].entries.size(), 1u);
  EXPECT_EQ(list[2].entries[0].phaseB, phases[1]);

  // The rings were refilled from the wind.
  Vec4 s;
  SampleSway(2, &s);
  EXPECT_EQ(g_StageWind.ringB[59].x, s.x);
}

// Records that share their vertex data cannot make the list outgrow its buffer: those that no
// longer fit are left out whole.
TEST_F(StageSway, TheListStaysInsideItsWorkBuffer) {
  PlaceMeshes({0});
  constexpr std::uint32_t kRecords = 10, kData = 20 + 28 * kRecords;
  Bytes shared(kData, 0);
  Put32(shared, 8, kRecords);
  for (std::uint32_t r = 0; r < kRecords; ++r) {
    Put32(shared, 20 + 28 * r + 4, kData);
    PutFloat(shared, 20 + 28 * r + 16, 1.0f);
  }
  for (std::uint32_t w : {1u, 1u, 100u}) Append32(shared, w);  // one group of one list
  for (std::uint32_t v = 0; v < 100; ++v) Append32(shared, 4 * v);
  const std::uint64_t capacity = 16ull * shared.size();
  Bind(shared);
  const std::vector<Listed> list = Walk();
  EXPECT_EQ(list.size(), 6u);  // 16 x 712 bytes hold six lists of 1632
  EXPECT_EQ(g_SwayTables.usedBytes, list.size() * 16 * 102);
  EXPECT_LE(g_SwayTables.usedBytes, capacity);
  for (const Listed& l : list) EXPECT_EQ(l.entries.size(), 100u);

  // Without a load heap block (or a section) there is no list, and nothing to give back.
  ResetSwayTables();
  EXPECT_EQ(g_SwayTables.workBuffer, nullptr);
  BindSwaySection(nullptr, 0);
  std::uint32_t bytes = 1, first = 1;
  EXPECT_EQ(GetStageSwayBlock(&bytes, &first), nullptr);
  EXPECT_EQ(bytes | first, 0u);
}

// A loaded stage with one swaying mesh: the mesh build gives sway floats to exactly the listed
// vertices and takes the work buffer back.
class StageSwayBuild : public mesh_testing::MeshDrawTest {
 protected:
  void TearDown() override {
    ReleaseStageMeshArrays();
    FreeStageData();
    GameSrand(1);
    MeshDrawTest::TearDown();
  }
  StageMedia media;
};

TEST_F(StageSwayBuild, SwayFloatsLandOnExactlyTheListedVertices) {
  using namespace mesh_testing;
  mesh_testing::Packet p(kList, 6);
  const std::size_t positions = p.V3(6, Series(6, 3, 0.0f));
  p.V4(6, Repeat(6, {64, 64, 64, 128}));
  p.V2(6, Series(6, 2, 0.0f));
  const Chain chain = MakeChain({{0, 0, {p.Finish()}}});
  const auto at = [&](std::uint32_t v) {
    return static_cast<std::uint32_t>(chain.packetOffsets[0][0] + positions + 12 * v);
  };
  SectionFile f;
  f.Set(0, Terrain(5, 5).Build());
  f.Set(1, Bytes(4, 0));
  f.Set(3, MeshRecords({48}, chain.bytes));
  f.Set(13, SwaySection({{0, 0.5f, {}, {{{at(4), at(1)}}}}}));
  media.Write(9, TextureSetFile({}), f.Build());
  GameSrand(3);
  const float a = PhaseOf(GameRand()), b = PhaseOf(GameRand());
  QueueStageSectionFile(9);
  BuildQueuedReadList();
  WaitQueuedReads();
  GameSrand(3);
  ASSERT_TRUE(LoadStage(9));

  BuildStageMeshArrays();
  EXPECT_EQ(g_SwayTables.workBuffer, nullptr);
  ASSERT_EQ(g_StageMeshCount, 1u);
  const StageMesh& mesh = g_StageMeshes[0];
  EXPECT_EQ(mesh.flags & kStageMeshSways, kStageMeshSways);
  ASSERT_NE(mesh.buffer, nullptr);
  const auto& bytes = static_cast<platform::d3d9::VertexBuffer*>(mesh.buffer)->Bytes();
  ASSERT_EQ(bytes.size(), 6u * 40);
  for (std::uint32_t v = 0; v < 6; ++v) {
    std::array<float, 4> sway;
    std::memcpy(sway.data(), bytes.data() + 40 * v + 24, 16);
    const bool listed = v == 1 || v == 4;
    const std::array<float, 4> expected =
        listed ? std::array<float, 4>{0.5f, 0.5f, a, b} : std::array<float, 4>{};
    EXPECT_EQ(sway, expected) << v;
  }
}

}  // namespace
}  // namespace stage_testing
