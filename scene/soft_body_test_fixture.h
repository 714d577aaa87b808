// Test fixture of the soft bodies: the scene staging fixture (context heap in the game space,
// registry, state device) plus a shared scene pool for the scratch stack, blobs copied into
// the heap, and a draw node with bones to read.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "render/draw_nodes.h"
#include "scene/cloth_instances.h"
#include "scene/scene_staging_fixture.h"
#include "scene/script_contexts.h"
#include "scene/soft_body_blobs.h"
#include "scene/soft_body_drawing.h"
#include "scene/soft_body_sets.h"
#include "scene/soft_body_test_blobs.h"

namespace soft_body_testing {

using namespace scene_staging_testing;
using namespace soft_body_test_blobs;

class SoftBodyTest : public SceneStagingTest {
 protected:
  static constexpr std::uint32_t kSharedUnits = 0x2000;  // 128 KiB

  void SetUp() override {
    SceneStagingTest::SetUp();
    if (HasFatalFailure()) return;
    void* memory = AllocPoolAligned(&second, 16, std::uint64_t{kSharedUnits} * 16);
    ASSERT_NE(memory, nullptr);
    ASSERT_TRUE(InitPool(&shared, memory, kSharedUnits));
    oldShared_ = GetSceneSharedPool();
    SetSceneSharedPool(&shared);
    ResetSoftBodyScratch();
    set = SoftBodySet{};
    ASSERT_EQ(InitDrawNode(&heap, &node, nullptr), 1);
    node.boneCount = 4;
    node.bones = static_cast<Mat4*>(AllocPoolZeroed(&heap, 4 * sizeof(Mat4)));
    for (int i = 0; i < 4; ++i) node.bones[i] = MatrixIdentity();
  }

  void TearDown() override {
    ReleaseSceneObjects(&root);
    ReleaseModelSoftBodies(&set);
    FreeDrawNodeChildren(&heap, &node);
    EXPECT_EQ(LiveSoftBodyStripCount(), 0u) << "a strip outlived its instance";
    EXPECT_EQ(GetSoftBodyScratchState().users, 0u) << "an instance kept the scratch stack";
    SyncSoftBodyScratch();
    ResetSoftBodyScratch();
    SetSceneSharedPool(oldShared_);
    SceneStagingTest::TearDown();
  }

  // The blob's bytes in the context heap.
  std::uint8_t* Place(const Bytes& bytes) {
    auto* data = static_cast<std::uint8_t*>(
        AllocPoolAligned(&heap, 16, std::max<std::size_t>(bytes.size(), 16)));
    EXPECT_NE(data, nullptr);
    std::memcpy(data, bytes.data(), bytes.size());
    return data;
  }

  // A cloth on source slot 0 (the node), from a blob placed in the heap.
  ClothInstance* MakeCloth(const Cloth& spec, std::uint8_t** blobOut = nullptr) {
    const Bytes bytes = WriteCloth(spec);
    std::uint8_t* blob = Place(bytes);
    if (blobOut) *blobOut = blob;
    BindModelSource(&set, &node, 0);
    return static_cast<ClothInstance*>(AttachSoftBody(&set, blob, bytes.size(), 0));
  }

  Pool shared{};
  SoftBodySet set{};
  DrawNode node{};

 private:
  Pool* oldShared_ = nullptr;
};

// A point's x, y and z, each within eps.
inline void ExpectNear(const Vec4& v, float x, float y, float z, float eps = 1e-4f) {
  EXPECT_NEAR(v.x, x, eps);
  EXPECT_NEAR(v.y, y, eps);
  EXPECT_NEAR(v.z, z, eps);
}

inline Mat4 Translation(float x, float y, float z) {
  Mat4 m = MatrixIdentity();
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

}  // namespace soft_body_testing
