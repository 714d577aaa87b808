/*
 * Builds small sections in memory, places them in the game heap and checks what the binding makes
 * of them: batches and fan strips, relocated offsets, remap entries, the leaf level and refusals.
 * The fixture holds two materials, whose texture words come from texture table rows 3 and 7. A
 * test goes through Bind, which copies the bytes with Place and then binds the copy, and
 * afterwards reads the result through the getters or straight from the section. The refusal test
 * also runs the check alone on the unplaced bytes, so that check and bind are seen to agree.
 */
#include "battle/stage/stage_models.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "battle/stage/stage_files.h"
#include "battle/stage/stage_model_test_files.h"
#include "battle/state/player_records.h"
#include "core/draw/draw_test_fixture.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"

namespace stage_model_testing {
namespace {

// Owns the heap copy of the section that the tests bind. The bound table points into that copy, so
// a section has to stay allocated for as long as a test uses the getters.
class StageModels : public draw_testing::DrawDeviceTest {
 protected:
  void SetUp() override {
    DrawDeviceTest::SetUp();
    // A fatal failure in the base set-up only returns from that function, so it is tested here
    // before anything builds on the device.
    if (HasFatalFailure()) return;
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    std::memset(&textures, 0, sizeof textures);
    // The two rows get different words, so a batch that took the wrong material shows up in its
    // textureWord.
    textures.rows[3][0] = 0x1111'0000'0000'2222ull;
    textures.rows[7][0] = 0x3333'0000'0000'4444ull;
    materials = BuildMaterials({3, 7});
  }
  void TearDown() override {
    // The table goes first: it still refers to the section freed below and holds buffers of the
    // device that the base class tears down last.
    ResetStageModelTable();
    g_ActivePlayerMask = 0;
    if (section) FreeGameMemory(section);
    DrawDeviceTest::TearDown();
  }
  // Copies the bytes into the game heap (the section's offsets become game addresses there).
  std::uint8_t* Place(const Bytes& bytes) {
    // Lets one test bind several sections in turn, with one copy held at a time.
    if (section) FreeGameMemory(section);
    section = static_cast<std::uint8_t*>(AllocGameMemory(16, bytes.size()));
    std::memcpy(section, bytes.data(), bytes.size());
    size = static_cast<std::uint32_t>(bytes.size());
    return section;
  }
  bool Bind(const Bytes& bytes) {
    Place(bytes);
    return BindStageModels(section, size, materials.data(), 2, &textures);
  }
  std::uint32_t Word(std::size_t at) const {
    std::uint32_t v;
    std::memcpy(&v, section + at, 4);
    return v;
  }
  // Address of mesh reference j of model i (after binding: the model's first reference is
  // named by part 0's descriptor, the others follow 20 bytes apart).
  std::uint32_t MeshReference(std::uint32_t model, std::uint32_t j) {
    // A model is a 16-byte header, p part records of 80 bytes, q offset pairs of 8 bytes and then
    // the mesh references of 20 bytes. With p = 1 and q = 0 the first reference lies 96 bytes into
    // the model.
    const std::uint8_t* m = GetStageModel(model);
    const std::uint16_t p = static_cast<std::uint16_t>(m[2] | m[3] << 8);
    const std::uint16_t q = static_cast<std::uint16_t>(m[4] | m[5] << 8);
    return GameAddress(m) + 16 + 80 * p + 8 * q + 20 * j;
  }
  std::vector<StageModelVertex> Vertices(const StageModelBatch& b) {
    std::vector<StageModelVertex> v(b.vertexTotal);
    void* data = nullptr;
    // A size of 0 locks the whole buffer.
    EXPECT_EQ(b.buffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    std::memcpy(v.data(), data, v.size() * sizeof(StageModelVertex));
    b.buffer->Unlock();
    return v;
  }

  StageTextureTable textures;
  Bytes materials;
  std::uint8_t* section = nullptr;
  std::uint32_t size = 0;
};

// One part naming mesh 0, and one mesh: the smallest model that still passes through every record
// kind except the offset pairs.
TestModel OneMeshModel(std::vector<Unit> packet) {
  TestModel m;
  m.parts = {TestPart{1, 2, 3, 1, 1.0f, {0}}};
  m.meshes = {std::move(packet)};
  return m;
}

TEST_F(StageModels, TextureTagsSplitAMeshIntoBatchesOfFanStrips) {
  const auto packet = Unpacked(Join({TextureTag(0), VertexStrip(5, false), VertexStrip(4, false),
                                     TextureTag(1), VertexStrip(5, true, 100.0f)}));
  const Bytes bytes = BuildStageModelSection({OneMeshModel(packet)}, 1, {0});
  ASSERT_TRUE(Bind(bytes));
  std::uint32_t count = 0;
  const StageModelBatch* b = GetStageMeshBatches(MeshReference(0, 0), &count);
  ASSERT_EQ(count, 2u);
  // The two strips before the second texture tag share one buffer: 5 + 4 = 9 vertices, the second
  // strip starting at vertex 5.
  EXPECT_EQ(b[0].vertexTotal, 9u);
  ASSERT_EQ(b[0].strips.size(), 2u);
  EXPECT_EQ(b[0].strips[0].startVertex, 0u);
  EXPECT_EQ(b[0].strips[0].primitiveCount, 3u);  // five vertices, three triangles
  EXPECT_EQ(b[0].strips[1].startVertex, 5u);
  EXPECT_EQ(b[0].strips[1].primitiveCount, 2u);
  EXPECT_EQ(b[0].textureWord, textures.rows[3][0]);
  EXPECT_EQ(b[1].vertexTotal, 5u);
  ASSERT_EQ(b[1].strips.size(), 1u);
  EXPECT_EQ(b[1].textureWord, textures.rows[7][0]);

  const auto v = Vertices(b[1]);
  // trunc(0.5 x 255) = 127 alpha, then r, g, b as they stand.
  EXPECT_EQ(v[2].colour, 0x7F0A141Eu);
  // The strip was built with an x offset of 100, so vertex 2 lands at 102.
  EXPECT_FLOAT_EQ(v[2].x, 102.0f);
  EXPECT_FLOAT_EQ(v[2].y, 0.0f);
  EXPECT_FLOAT_EQ(v[3].y, 1.0f);
  EXPECT_FLOAT_EQ(v[2].u, 0.5f);
  EXPECT_FLOAT_EQ(v[2].v, 0.25f);

  // The packets are left as they were; the offsets became game addresses.
  EXPECT_EQ(std::memcmp(section + (bytes.size() - 16 * packet.size()),
                        bytes.data() + (bytes.size() - 16 * packet.size()), 16 * packet.size()),
            0);
  const std::uint8_t* model = GetStageModel(0);
  std::uint32_t partMeshes;
  std::memcpy(&partMeshes, model + 16 + kPartMeshesAt, 4);
  EXPECT_EQ(partMeshes, MeshReference(0, 0));
  // A next offset of 0 ends the chain and has to stay 0; relocated like the others it would name
  // the model's own start.
  EXPECT_EQ(GetNextStageMeshReference(partMeshes), 0u);
}

TEST_F(StageModels, VifCommandsAndEmbeddedHeadersAreSkipped) {
  const auto gif = VertexStrip(5, true);  // a tag and 15 data units
  std::vector<Unit> plain = Unpacked(gif);
  // The 16 units of the strip are cut into 8 and 8, so the first unpack carries the tag and 7 data
  // units and the second the other 8. The cut falls inside the third vertex, at three units a
  // vertex.
  std::vector<Unit> split{VifNop(), VifSkip(2), VifNop(), VifNop(), VifUnpack(8)};
  split.insert(split.end(), gif.begin(), gif.begin() + 8);
  split.push_back(VifUnpack(8));  // the data go on after a header of their own
  split.insert(split.end(), gif.begin() + 8, gif.end());
  ASSERT_TRUE(Bind(BuildStageModelSection({OneMeshModel(plain), OneMeshModel(split)}, 2, {0, 1})));
  std::uint32_t n0 = 0, n1 = 0;
  const StageModelBatch* a = GetStageMeshBatches(MeshReference(0, 0), &n0);
  const StageModelBatch* b = GetStageMeshBatches(MeshReference(1, 0), &n1);
  ASSERT_EQ(n0, 1u);
  ASSERT_EQ(n1, 1u);
  const auto va = Vertices(*a), vb = Vertices(*b);
  ASSERT_EQ(va.size(), 5u);
  EXPECT_EQ(std::memcmp(va.data(), vb.data(), va.size() * sizeof va[0]), 0);
  EXPECT_EQ(b->strips.size(), 1u);
}

TEST_F(StageModels, ModelsFromTheBaseStayUnconvertedAndReleaseFreesEveryBuffer) {
  const auto packet = Unpacked(VertexStrip(4, true));
  ASSERT_TRUE(
      Bind(BuildStageModelSection({OneMeshModel(packet), OneMeshModel(packet)}, 1, {1, 0})));
  // With K = 1 model 0 is converted and model 1 is only relocated, yet the remap may still name
  // model 1.
  EXPECT_EQ(GetStageModelBase(), 1u);
  EXPECT_EQ(GetStageModelRemap(0), 1u);
  EXPECT_EQ(GetStageModelRemap(2), kNoStageModel);  // past the table
  std::uint32_t count = 0;
  EXPECT_EQ(GetStageMeshBatches(MeshReference(1, 0), &count), nullptr);
  EXPECT_EQ(count, 0u);
  const StageModelBatch* b = GetStageMeshBatches(MeshReference(0, 0), &count);
  ASSERT_EQ(count, 1u);
  IDirect3DVertexBuffer9* buffer = b->buffer;
  ASSERT_NE(buffer, nullptr);
  // The extra reference keeps the buffer alive past the release, so the count of 0 from the last
  // Release proves that the table had given up its own hold.
  buffer->AddRef();
  ReleaseStageModelBuffers();
  EXPECT_EQ(buffer->Release(), 0u);
  EXPECT_EQ(GetStageMeshBatches(MeshReference(0, 0), &count), nullptr);
}

TEST_F(StageModels, LeafLevelComesFromReferencedModelsAndTheSecondPlayer) {
  auto model = [](std::uint16_t leaf) {
    TestModel m = OneMeshModel(Unpacked(VertexStrip(3, true)));
    m.leafLevel = leaf;
    return m;
  };
  // The level expected is the model's own or 20, divided by 8 in whole numbers when the mask is 3:
  // 20 / 8 gives 2 and 40 / 8 gives 5. K is 0 in these sections, so a model counts here without
  // being converted.
  struct Case {
    std::vector<std::uint16_t> leaves, remap;
    std::uint32_t players;
    std::uint32_t level;
  } cases[] = {
      {{0, 0}, {0, 1}, 1, 20},
      {{0, 0}, {0, 1}, 3, 2},
      {{0, 7, 16}, {0, 1, 0xffff, 2}, 1, 16},  // the last referenced one wins
      {{0, 20, 40}, {0, 1}, 1, 20},            // model 2 is referenced by no entry
      {{0, 40}, {1}, 3, 5},
  };
  for (const Case& c : cases) {
    std::vector<TestModel> models;
    for (std::uint16_t leaf : c.leaves) models.push_back(model(leaf));
    g_ActivePlayerMask = c.players;
    ASSERT_TRUE(Bind(BuildStageModelSection(models, 0, c.remap)));
    EXPECT_EQ(GetStageLeafLevel(), c.level) << c.leaves.size() << " players " << c.players;
  }
}

// Offset pairs and a mesh reference's second offset are relocated wherever they point, past
// the section too: nothing reads through them.
TEST_F(StageModels, UnreadOffsetsAreRelocatedWhereverTheyPoint) {
  TestModel m = OneMeshModel(Unpacked(VertexStrip(4, true)));
  m.pairs = 1;
  Bytes b = BuildStageModelSection({m}, 1, {0});
  // The model starts at 32 and has one part, so the pair lies at 32 + 16 + 80 = 128 and the mesh
  // reference at 136.
  const std::size_t model = 32, pairs = model + 16 + 80, refs = pairs + 8;
  Put32(b, pairs + 4, 0x100000);
  Put32(b, refs + 12, 0x200000);
  ASSERT_TRUE(Bind(b));
  const std::uint32_t at = GameAddress(section + model);
  EXPECT_EQ(Word(pairs), at);
  // Offsets count from the start of their model, not of the section, so the model's address is
  // what gets added.
  EXPECT_EQ(Word(pairs + 4), at + 0x100000);
  EXPECT_EQ(Word(refs + 12), at + 0x200000);
}

TEST_F(StageModels, BrokenSectionsFailWithoutBindingOrWriting) {
  const auto packet = Unpacked(VertexStrip(4, true));
  const Bytes good = BuildStageModelSection({OneMeshModel(packet)}, 1, {0});
  const std::size_t model = 32;  // 20 + 4 + 2 rounded up to 16
  const std::size_t refs = model + 16 + 80;
  // Each edit breaks one rule of an otherwise sound section. The count 0x40000000 times 4 bytes is
  // 2^32, which would wrap to 0 in 32 bits. The part offset 20 falls inside the part record, while
  // 96 is the mesh reference's own offset and makes it its own successor.
  struct Case {
    const char* what;
    void (*edit)(Bytes&);
  } cases[] = {
      {"short header", [](Bytes& b) { b.resize(19); }},
      {"K above N", [](Bytes& b) { Put32(b, 12, 2); }},
      {"N past the section", [](Bytes& b) { Put32(b, 8, 0x40000000); }},
      {"remap past the models", [](Bytes& b) { Put16(b, 24, 1); }},
      {"model past the section", [](Bytes& b) { Put32(b, 20, 0x100000); }},
      {"part names no reference", [](Bytes& b) { Put32(b, model + 16 + 64, 20); }},
      {"reference chain loops", [](Bytes& b) { Put32(b, refs + 16, 96); }},
      {"packet past the section",
       [](Bytes& b) { Put32(b, refs, static_cast<std::uint32_t>(b.size() - model)); }},
      {"vertex data past the section", [](Bytes& b) { b.resize(b.size() - 16); }},
      {"material past the table",
       [](Bytes& b) {
         // the strip's tag becomes a texture tag naming material 5
         const std::size_t tag = b.size() - 13 * 16;
         // The strip is the last 13 units of the section: its tag and three units for each of four
         // vertices. The tests pass a material count of 2, so 5 is out of range.
         Put32(b, tag + 8, 6);
         Put32(b, tag + 16, 5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    c.edit(bad);
    EXPECT_NE(CheckStageModels(bad.data(), static_cast<std::uint32_t>(bad.size()), 2), nullptr);
    Place(bad);
    EXPECT_FALSE(BindStageModels(section, size, materials.data(), 2, &textures));
    // A refusal must come before the first write, since a section relocated halfway could be
    // neither used nor bound again.
    EXPECT_EQ(std::memcmp(section, bad.data(), bad.size()), 0);
    EXPECT_EQ(GetStageModel(0), nullptr);
    EXPECT_EQ(GetStageModelRemap(0), kNoStageModel);
  }
  // The unedited section passes, so each refusal above is due to its edit alone.
  EXPECT_EQ(CheckStageModels(good.data(), static_cast<std::uint32_t>(good.size()), 2), nullptr);

  // Two models on the same records would be relocated twice.
  Bytes twice = BuildStageModelSection({OneMeshModel(packet), OneMeshModel(packet)}, 2, {0, 1});
  // Model offsets start at byte 20, four bytes each; this gives model 1 the offset of model 0.
  std::memcpy(twice.data() + 24, twice.data() + 20, 4);
  EXPECT_NE(CheckStageModels(twice.data(), static_cast<std::uint32_t>(twice.size()), 2), nullptr);
  // A count of 0 models binds, and every reference then names none.
  ASSERT_TRUE(Bind(BuildStageModelSection({}, 0, {0xffff, 0xffff})));
  EXPECT_EQ(GetStageModelRemap(0), kNoStageModel);
  EXPECT_EQ(GetStageModel(0), nullptr);
}

}  // namespace
}  // namespace stage_model_testing
