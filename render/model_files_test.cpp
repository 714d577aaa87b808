/*
 * Tests the life of a model instance: model file images are written from specs, checked, built
 * into device buffers and bind matrices, read back and released. Most tests vary a spec before
 * writing it or patch the written bytes at offsets from the layout, then look at the returned
 * instance or at the refusal. The device reference count and the heap state serve as leak
 * detectors, so a baseline count is taken before creation and compared after destruction or
 * failure. Creation works on copies, which lets a test compare the result with the file bytes it
 * still holds.
 */
#include "render/model_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "render/model_test_fixture.h"

namespace {

using namespace model_test_files;
using platform::d3d9::IndexBuffer;
using platform::d3d9::VertexBuffer;

class ModelFiles : public ModelFixture {};

TEST_F(ModelFiles, CreatedInstanceHoldsManagedBuffersAndBuiltDrawRecords) {
  ModelLayout layout;
  Bytes file = WriteModelFile(SampleModel(), &layout);
  // The baseline has to be read before creation. Two meshes with a vertex and an index buffer each
  // add 2 * 2 = 4 references, and destroying the instance must bring the count back here.
  ULONG refs = DeviceRefs();
  ModelInstance* instance = CreateModelInstance(file.data(), file.size(), 37);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->textureId, 37);
  EXPECT_EQ(instance->flags, 0);
  EXPECT_EQ(ModelHeader(instance).built, 1u);
  EXPECT_EQ(DeviceRefs(), refs + 4);

  for (std::uint32_t mesh = 0; mesh < 2; ++mesh) {
    XvmdMesh record = ModelMesh(instance, mesh);
    EXPECT_NE(record.vertexBuffer, 0u);
    EXPECT_NE(record.indexBuffer, 0u);
    auto* vb = static_cast<VertexBuffer*>(ModelMeshVertexBuffer(instance, mesh));
    auto* ib = static_cast<IndexBuffer*>(ModelMeshIndexBuffer(instance, mesh));
    ASSERT_NE(vb, nullptr);
    ASSERT_NE(ib, nullptr);
    EXPECT_EQ(vb->Pool(), D3DPOOL_MANAGED);
    EXPECT_EQ(ib->Pool(), D3DPOOL_MANAGED);
    EXPECT_EQ(vb->Usage(), static_cast<DWORD>(D3DUSAGE_WRITEONLY));
    EXPECT_EQ(vb->Fvf(), mesh ? 0x1152u : 0x152u);
    ASSERT_EQ(vb->Bytes().size(), std::size_t{record.vertexCount} * record.stride);
    // Compares byte by byte, not with one memcmp, so that a failure names the mesh and the first
    // wrong byte.
    for (std::size_t k = 0; k < vb->Bytes().size(); ++k) {
      ASSERT_EQ(vb->Bytes()[k], VertexByte(mesh, k)) << "mesh " << mesh << " byte " << k;
    }
    EXPECT_EQ(ib->Format(), mesh ? D3DFMT_INDEX32 : D3DFMT_INDEX16);
    // Index data lies inside the header part, which starts the file, so its layout offset can be
    // applied to the file image directly.
    EXPECT_EQ(0, std::memcmp(ib->Bytes().data(), file.data() + layout.indexData[mesh],
                             ib->Bytes().size()));
  }

  // File kinds above 3 lose one: 5 -> 4, 3 stays, 7 -> 6, 6 -> 5.
  std::uint32_t expected[2][2] = {{4, 3}, {6, 5}};
  for (int list = 0; list < 2; ++list) {
    std::uint32_t group = ModelDrawGroupOffset(instance, list, 0);
    EXPECT_EQ(group, layout.groups[list]);
    for (int r = 0; r < 2; ++r) {
      // Records start after the 24-byte group and are 20 bytes apart, with the kind as their first
      // field. Record 1 of a group therefore has its kind at group + 44.
      EXPECT_EQ(ReadLeField<std::uint32_t>(instance->header, group + 24 + 20 * r),
                expected[list][r]);
    }
  }
  // The file itself is left as it was.
  EXPECT_EQ(ReadLeField<std::uint32_t>(file.data(), layout.groups[0] + 24), 5u);

  // Bind matrices: a root copies its entry; a child is its entry times its parent's.
  Mat4 entry0 = BoneTableMatrix(ChainModel(2).bones[0]);
  // Bone 1's parent is bone 0, so its bind matrix must be entry1 * entry0. The order matters
  // because matrix products do not commute.
  Mat4 entry1 = BoneTableMatrix(ChainModel(2).bones[1]);
  ExpectMatrixNear(instance->bindMatrices[0], entry0);
  ExpectMatrixNear(instance->bindMatrices[1], MatrixMultiply(entry1, entry0));
  ExpectMatrixNear(ModelTableMatrix(instance, 3), MatrixScaling(3, 3, 3));
  EXPECT_EQ(ModelPalettePair(instance, 2).second, 1);

  DestroyModelInstance(instance);
  EXPECT_EQ(DeviceRefs(), refs);
}

// The four refusals cover version, texture id, magic and an empty null image. Unchanged heaps and
// device references show that a refused call keeps nothing.
TEST_F(ModelFiles, WrongVersionOrNegativeTextureIdIsRefusedWithoutAllocating) {
  ModelSpec spec;
  std::memcpy(spec.version, "0021", 4);
  Bytes wrongVersion = WriteModelFile(spec);
  Bytes good = WriteModelFile(ModelSpec{});
  Bytes wrongMagic = good;
  wrongMagic[0] = 'Y';
  ULONG refs = DeviceRefs();
  EXPECT_EQ(CreateModelInstance(wrongVersion.data(), wrongVersion.size(), 0), nullptr);
  EXPECT_EQ(CreateModelInstance(good.data(), good.size(), -1), nullptr);
  EXPECT_EQ(CreateModelInstance(wrongMagic.data(), wrongMagic.size(), 0), nullptr);
  EXPECT_EQ(CreateModelInstance(nullptr, 0, 0), nullptr);
  EXPECT_TRUE(HeapsUntouched());
  EXPECT_EQ(DeviceRefs(), refs);
}

// The scaled-bones flag depends on a tolerance around 1, not on exact equality: 1.0000005 leaves
// it clear and 1.01 on one axis of one bone sets it for the whole model. The rest pose of a clone
// then shows whether the scale was applied.
TEST_F(ModelFiles, OneScaledBoneFlagsTheModelAndScalesItsRestPose) {
  ModelSpec unit = ChainModel(2);
  unit.bones[1].scale[0] = 1.0000005f;  // inside the unit band
  Bytes unitFile = WriteModelFile(unit);
  ModelSpec scaled = ChainModel(2);
  scaled.bones[1].scale[1] = 1.01f;
  Bytes scaledFile = WriteModelFile(scaled);

  ModelInstance* a = CreateModelInstance(unitFile.data(), unitFile.size(), 0);
  ModelInstance* b = CreateModelInstance(scaledFile.data(), scaledFile.size(), 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->flags, 0);
  EXPECT_EQ(b->flags, kModelScaledBones);

  DrawNode* na = CloneModelInstance(a);
  DrawNode* nb = CloneModelInstance(b);
  ASSERT_NE(na, nullptr);
  ASSERT_NE(nb, nullptr);
  SetDrawNodeRestPose(na);
  SetDrawNodeRestPose(nb);
  const BoneSpec& bone = scaled.bones[1];
  // Expected matrices for bone 1 with and without its scale. Both models share this bone's
  // rotation and translation, so the two results differ by the scale alone.
  Mat4 unscaled;
  BuildScaleRotateTranslateMatrix(
      &unscaled, {1, 1, 1, 1}, {bone.rotation[0], bone.rotation[1], bone.rotation[2], 0},
      {bone.translation[0], bone.translation[1], bone.translation[2], 1});
  Mat4 withScale;
  BuildScaleRotateTranslateMatrix(
      &withScale, {1, 1.01f, 1, 1}, {bone.rotation[0], bone.rotation[1], bone.rotation[2], 0},
      {bone.translation[0], bone.translation[1], bone.translation[2], 1});
  // No scaling step at all without the flag: the matrix is exactly the unscaled one.
  EXPECT_EQ(0, std::memcmp(&na->bones[1], &unscaled, sizeof(Mat4)));
  ExpectMatrixNear(nb->bones[1], withScale, 1e-6f);
  // Scaling y by 1.01 multiplies this diagonal element by the same factor, so the ratio shows the
  // scale itself, apart from the rotation.
  EXPECT_NEAR(nb->bones[1].m[1][1] / unscaled.m[1][1], 1.01f, 1e-5f);

  FreeModelClone(na);
  FreeModelClone(nb);
  DestroyModelInstance(a);
  DestroyModelInstance(b);
}

// A header already marked built makes the build return 1 early: the texture id is set, but no
// buffers, matrices or heap blocks are made. The caller's vector still owns the bytes, so the
// record is not destroyed.
TEST_F(ModelFiles, BuildingABuiltHeaderSucceedsWithoutBuffers) {
  Bytes file = WriteModelFile(ModelSpec{});
  // Offset 104 is mesh 0's vertexOffset, 92 + 12, which gives the length of the header part and so
  // the start of the vertices.
  std::uint32_t h = ReadLeField<std::uint32_t>(file.data(), 104);
  WriteLeField<std::uint32_t>(file.data(), offsetof(XvmdHeader, built), 1);
  // Plants a nonzero vertex buffer handle. A handle is a table index plus one, so 77 would mean
  // entry 76, but this record has no table and the lookup must give null.
  WriteLeField<std::uint32_t>(file.data(), MeshRecordOffset(0) + 16, 77);
  ULONG refs = DeviceRefs();
  ModelInstance record{};
  EXPECT_EQ(BuildModelInstanceBuffers(MainPool(), &record, file.data(), h, file.data() + h,
                                      file.size() - h, 5),
            1);
  EXPECT_EQ(DeviceRefs(), refs);
  EXPECT_EQ(record.buffers, nullptr);
  EXPECT_EQ(record.bindMatrices, nullptr);
  EXPECT_EQ(record.textureId, 5);
  EXPECT_EQ(ModelMeshVertexBuffer(&record, 0), nullptr);  // a stale handle names nothing
  EXPECT_TRUE(HeapsUntouched());
}

// Creation must not carry over run-time fields from the file. If the built flag of 1 survived into
// the copy, the build would return early as in the test above and leave the instance without
// buffers.
TEST_F(ModelFiles, BuiltFlagAndHandlesInTheFileAreIgnored) {
  Bytes file = WriteModelFile(ModelSpec{});
  WriteLeField<std::uint32_t>(file.data(), offsetof(XvmdHeader, built), 1);
  WriteLeField<std::uint32_t>(file.data(), MeshRecordOffset(0) + 48, 9);
  ModelInstance* instance = CreateModelInstance(file.data(), file.size(), 0);
  ASSERT_NE(instance, nullptr);
  EXPECT_NE(ModelMeshVertexBuffer(instance, 0), nullptr);
  EXPECT_NE(ModelMeshIndexBuffer(instance, 0), nullptr);
  DestroyModelInstance(instance);
}

// Release resets what it frees: the built flag and the handles go to 0 and the matrix pointer to
// null. That makes a second release harmless, and destroying the instance afterwards must still
// work, as must destroying null.
TEST_F(ModelFiles, SecondReleaseReleasesNothing) {
  Bytes file = WriteModelFile(SampleModel());
  ULONG refs = DeviceRefs();
  ModelInstance* instance = CreateModelInstance(file.data(), file.size(), 0);
  ASSERT_NE(instance, nullptr);
  ReleaseModelMeshBuffers(MainPool(), instance);
  EXPECT_EQ(DeviceRefs(), refs);
  EXPECT_EQ(ModelHeader(instance).built, 0u);
  EXPECT_EQ(ModelMesh(instance, 1).vertexBuffer, 0u);
  EXPECT_EQ(instance->bindMatrices, nullptr);
  // Taken after the first release, so any block freed twice or newly allocated by the second one
  // would show as a change in free bytes.
  std::uint64_t mainFree = CountPoolFreeBytes(MainPool());
  ReleaseModelMeshBuffers(MainPool(), instance);
  EXPECT_EQ(DeviceRefs(), refs);
  EXPECT_EQ(CountPoolFreeBytes(MainPool()), mainFree);
  DestroyModelInstance(instance);
  DestroyModelInstance(nullptr);
}

TEST_F(ModelFiles, FailedDeviceCallsLeaveNothingBehind) {
  ModelSpec spec = SampleModel();
  spec.meshes[1].indexFormat = 7;  // index size 0: the second index buffer cannot be made
  // The last group draws from mesh 1. Without it no draw record has to be checked against indices
  // of size 0, so the model passes the checks and the failure comes from making the buffer.
  spec.groups.pop_back();
  Bytes file = WriteModelFile(spec);
  ULONG refs = DeviceRefs();
  EXPECT_EQ(CreateModelInstance(file.data(), file.size(), 0), nullptr);
  // Buffers made before the failing one must have been released, or the count would stay above the
  // baseline.
  EXPECT_EQ(DeviceRefs(), refs);
  EXPECT_TRUE(HeapsUntouched());

  Bytes good = WriteModelFile(ModelSpec{});
  // With no device no buffer can be made, so creation must return null and leave no heap copy
  // behind.
  SetGlobalDevice(nullptr);
  EXPECT_EQ(CreateModelInstance(good.data(), good.size(), 0), nullptr);
  EXPECT_TRUE(HeapsUntouched());
}

TEST_F(ModelFiles, BoundingCornersFollowTheBitsOfTheirIndex) {
  Bytes file = WriteModelFile(ModelSpec{});  // min (-1, -2, -3), max (4, 5, 6)
  ModelInstance* instance = CreateModelInstance(file.data(), file.size(), 0);
  ASSERT_NE(instance, nullptr);
  Vec4 corners[8];
  GetModelBoundingCorners(instance, corners);
  // Bit 1 picks x and bit 0 picks y, not the other way round. Corner 5 has bits 0 and 2 set and is
  // (-1, 5, 6); corner 6 has bits 1 and 2 and is (4, -2, 6).
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(corners[k].x, (k & 2) ? 4.0f : -1.0f) << k;
    EXPECT_EQ(corners[k].y, (k & 1) ? 5.0f : -2.0f) << k;
    EXPECT_EQ(corners[k].z, (k & 4) ? 6.0f : -3.0f) << k;
    EXPECT_EQ(corners[k].w, 1.0f);
  }
  DestroyModelInstance(instance);
}

// One way to damage a good file: apply patches a copy of the image using the layout's offsets, and
// name identifies the case when an expectation fails.
struct Garble {
  std::string name;
  std::function<void(Bytes&, const ModelLayout&)> apply;
};

TEST_F(ModelFiles, MalformedFilesAreRefusedAndLeakNothing) {
  ModelLayout layout;
  const ModelSpec spec = SampleModel();
  const Bytes good = WriteModelFile(spec, &layout);
  // Makes an edit that writes one 32-bit value at a fixed offset. It captures by value because the
  // edit runs long after this call has returned.
  auto u32 = [](std::size_t at, std::uint32_t v) {
    return [=](Bytes& b, const ModelLayout&) { Put(b, at, v); };
  };
  const std::uint32_t h = layout.headerPart;
  // The end of the fixed records: 92 + 104 + 8 = 204 for two meshes and two group offsets. Values
  // just below it make the header part or the bone table cut into the offsets.
  const std::uint32_t tables = 92 + 52 * 2 + 4 * 2;
  // Each entry breaks one rule of the sample model. Literal offsets are header fields: 8 total
  // size, 48 matrix count, 56 and 60 bone count and offset, 80 mesh count, 84 the first list's
  // group count. 104 is mesh 0's vertexOffset, and MeshRecordOffset(2) is the first group offset,
  // right behind the two mesh records. Huge counts such as 0x40000000 are there because count
  // times record size can overflow 32 bits: 0x40000000 * 4 wraps to 0.
  const std::vector<Garble> garbles = {
      {"total size beyond the image", u32(8, static_cast<std::uint32_t>(good.size() + 1))},
      {"header part beyond the total", u32(104, static_cast<std::uint32_t>(good.size() + 16))},
      {"header part cutting the group offsets", u32(104, tables - 4)},
      {"no meshes", u32(80, 0)},
      {"mesh records past the header part", u32(80, 1000)},
      {"draw-group counts past the header part", u32(84, 0x40000000)},
      {"vertices past the vertex part", u32(MeshRecordOffset(1) + 8, 5)},
      {"stride past the vertex part", u32(MeshRecordOffset(0) + 4, 0x10000000)},
      {"index data past the header part", u32(MeshRecordOffset(0) + 36, h - 2)},
      {"index data in the mesh records", u32(MeshRecordOffset(1) + 36, 96)},
      {"index count past the header part", u32(MeshRecordOffset(0) + 32, 0x7FFFFFFF)},
      {"index past the mesh's vertices",
       [&](Bytes& b, const ModelLayout& l) { Put(b, l.indexData[0] + 2, std::uint16_t{3}); }},
      {"32-bit index past the mesh's vertices",
       [&](Bytes& b, const ModelLayout& l) {
         // The third 32-bit index. As a signed number 1 << 31 is negative and would pass a plain
         // upper-bound test, so the comparison has to be unsigned.
         Put(b, l.indexData[1] + 8, std::uint32_t{1u << 31});
       }},
      {"fewer matrices than bones", u32(48, 1)},
      {"matrix table past the header part", u32(48, 0x01000000)},
      {"bone table past the header part", u32(60, h - 40)},
      {"bone table over the group offsets", u32(60, tables - 8)},
      {"bone count past the table", u32(56, 0x08000000)},
      {"bone table over a draw group", u32(56, 3)},
      {"parent not below its bone",
       [&](Bytes& b, const ModelLayout& l) { Put(b, l.boneTable + 40 + 2, std::uint16_t{1}); }},
      {"second root",
       [&](Bytes& b, const ModelLayout& l) {
         // Bone 1's parent field, one 40-byte record in and 2 bytes further. 0xFFFF marks a root,
         // which is allowed for bone 0 alone.
         Put(b, l.boneTable + 40 + 2, std::uint16_t{0xFFFF});
       }},
      {"root with a parent",
       [&](Bytes& b, const ModelLayout& l) { Put(b, l.boneTable + 2, std::uint16_t{0}); }},
      {"group offset past the header part", u32(MeshRecordOffset(2), h)},
      {"group offset in the mesh records", u32(MeshRecordOffset(2), 92)},
      {"group overlapping another",
       [&](Bytes& b, const ModelLayout& l) { Put(b, MeshRecordOffset(2) + 4, l.groups[0] + 4); }},
      {"group over the bone table",
       [&](Bytes& b, const ModelLayout& l) { Put(b, MeshRecordOffset(2), l.boneTable); }},
      {"draw records past the header part",
       [&](Bytes& b, const ModelLayout& l) { Put(b, l.groups[0] + 20, std::uint32_t{0x1000000}); }},
      {"group mesh index",
       [&](Bytes& b, const ModelLayout& l) { Put(b, l.groups[0] + 16, std::uint32_t{2}); }},
      {"rigid group bone",
       [&](Bytes& b, const ModelLayout& l) { Put(b, l.groups[0], std::uint16_t{2}); }},
      {"palette entry past the header part",
       [&](Bytes& b, const ModelLayout& l) { Put(b, l.groups[1] + 10, std::uint16_t{0xFFFF}); }},
      {"palette pair bone",
       [&](Bytes& b, const ModelLayout& l) {
         // The second bone of palette pair 2, at 4 bytes a pair. Bone 9 is outside the bone table.
         Put(b, l.paletteTable + 4 * 2 + 2, std::uint16_t{9});
       }},
      {"palette entry of two bones past the matrices",
       [&](Bytes& b, const ModelLayout& l) {
         // Two matrices only: entry 2's pair now lies in the old third matrix.
         Put(b, 48, std::uint32_t{2});
         // Pairs follow the matrix table, so with two matrices they start at 128 and entry 2 is at
         // 136. The pair written there names bones 0 and 1, which both exist, so the pair itself
         // gives no cause for refusal.
         Put(b, l.matrixTable + 64 * 2 + 4 * 2, XvmdPalettePair{0, 1});
       }},
      {"triangle list past the index count",
       [&](Bytes& b, const ModelLayout& l) { Put(b, l.groups[0] + 24 + 16, std::uint32_t{2}); }},
      {"strip past the index count",
       [&](Bytes& b, const ModelLayout& l) {
         // Moves firstIndex of the second record, a triangle strip. A strip of n triangles reads n
         // + 2 indices, so starting at 2 runs it past the end.
         Put(b, l.groups[1] + 24 + 20 + 12, std::uint32_t{2});
       }},
      {"first index wrapping",
       [&](Bytes& b, const ModelLayout& l) {
         // One triangle from this start ends at 0xFFFFFFFF + 3, which is 2 in 32 bits and would
         // look in range. The sum needs a wider type or a test that cannot wrap.
         Put(b, l.groups[0] + 24 + 12, std::uint32_t{0xFFFFFFFF});
       }},
  };
  // The undamaged file must pass first, otherwise the refusals below would prove nothing about
  // their edits.
  ASSERT_TRUE(CheckModelFile(good.data(), good.size()));
  ULONG refs = DeviceRefs();
  for (const Garble& g : garbles) {
    // A fresh copy for each case keeps the edits from adding up.
    Bytes file = good;
    g.apply(file, layout);
    EXPECT_FALSE(CheckModelFile(file.data(), file.size())) << g.name;
    EXPECT_EQ(CreateModelInstance(file.data(), file.size(), 0), nullptr) << g.name;
  }
  // Every truncation of the image.
  for (std::size_t size = 0; size < good.size(); ++size) {
    // The total size stored in the header still gives the full length, so a shorter image
    // contradicts it. Sizes under 92 cannot even hold the header.
    ASSERT_EQ(CreateModelInstance(good.data(), size, 0), nullptr) << size;
  }
  EXPECT_TRUE(HeapsUntouched());
  EXPECT_EQ(DeviceRefs(), refs);
}

// Index values are checked only where a draw reads them, and one group may appear in both lists.
TEST_F(ModelFiles, IndicesNoDrawReadsAndAGroupOfBothListsAreTaken) {
  // Mesh 0 holds an index past its three vertices that its draws never reach.
  ModelSpec spec = SampleModel();
  spec.meshes[0].indices = {0, 1, 2, 7};
  ModelLayout layout;
  Bytes file = WriteModelFile(spec, &layout);
  // Both lists name the first group.
  Put(file, MeshRecordOffset(2) + 4, layout.groups[0]);
  ASSERT_TRUE(CheckModelFile(file.data(), file.size()));
  ModelInstance* instance = CreateModelInstance(file.data(), file.size(), 0);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(ModelDrawGroupOffset(instance, 1, 0), layout.groups[0]);
  // Its kinds lose one once: 5 -> 4, 3 stays.
  EXPECT_EQ(ReadLeField<std::uint32_t>(instance->header, layout.groups[0] + 24), 4u);
  // The second record's kind, at 24 + 20. The group is reachable through both lists, so converting
  // once per list would turn the first record's 5 into 4 and then 3; it must be converted once per
  // group.
  EXPECT_EQ(ReadLeField<std::uint32_t>(instance->header, layout.groups[0] + 44), 3u);
  DestroyModelInstance(instance);
  // A draw that reaches the stray index is refused.
  Put(file, layout.groups[0] + 24 + 12, std::uint32_t{1});
  // The triangle list now reads indices 1 to 3, with values 1, 2 and 7, and 7 is not below the
  // mesh's three vertices.
  EXPECT_FALSE(CheckModelFile(file.data(), file.size()));
}

// A root marker in the middle of a six-bone chain is refused, although each other bone still has a
// parent below its own index.
TEST_F(ModelFiles, OnlyBoneZeroMayBeARoot) {
  ModelSpec spec = ChainModel(6);
  ASSERT_NE(WriteModelFile(spec).size(), 0u);
  spec.bones[3].parent = kRootBoneParent;
  const Bytes file = WriteModelFile(spec);
  EXPECT_FALSE(CheckModelFile(file.data(), file.size()));
  EXPECT_EQ(CreateModelInstance(file.data(), file.size(), 0), nullptr);
  EXPECT_TRUE(HeapsUntouched());
}

// Direct3D 9 defines primitive types 1 to 6, so for type 8 there is no rule for how many indices a
// draw reads. Such a record does not make creation fail.
TEST_F(ModelFiles, AnUnknownPrimitiveTypeIsLeftToTheDevice) {
  ModelSpec spec;
  spec.groups[0].draws = {{9, 0, 100}};  // 8 once built: no device draws it
  Bytes file = WriteModelFile(spec);
  ModelInstance* instance = CreateModelInstance(file.data(), file.size(), 0);
  ASSERT_NE(instance, nullptr);
  DestroyModelInstance(instance);
}

// Drives the two build steps directly, with copies allocated as an instance owns them: the header
// part from the main pool and the vertex part from the load pool. The new record takes over both
// blocks, so destroying it also ends their use.
TEST_F(ModelFiles, BuildingCopiesThroughTheRecordOperations) {
  Bytes file = WriteModelFile(SampleModel());
  std::uint32_t h = ReadLeField<std::uint32_t>(file.data(), 104);
  auto* header = static_cast<std::uint8_t*>(AllocPool(MainPool(), h));
  auto* vertices = static_cast<std::uint8_t*>(AllocPool(LoadPool(), file.size() - h));
  std::memcpy(header, file.data(), h);
  std::memcpy(vertices, file.data() + h, file.size() - h);
  ModelInstance* instance =
      NewModelInstanceRecord(MainPool(), header, h, vertices, file.size() - h, 3);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->header, header);
  EXPECT_NE(ModelMeshIndexBuffer(instance, 1), nullptr);
  // Too short a vertex copy fails the checks.
  ModelInstance other{};
  // A second, unbuilt header copy is needed because the first is now marked built and would return
  // 1 early. The buffer must hold at least h bytes.
  std::uint8_t header2[4096];
  std::memcpy(header2, file.data(), h);
  // The vertices block still belongs to the first instance, so this call has to come before that
  // instance is destroyed.
  EXPECT_EQ(BuildModelInstanceBuffers(MainPool(), &other, header2, h, vertices, 10, 0), 0);
  DestroyModelInstance(instance);
}

}  // namespace
