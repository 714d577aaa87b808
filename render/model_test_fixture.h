// Test fixture for models and motions: the game heaps, a state device as the game's device, and
// a check that every test gives back what it took from both heaps and the device.
#pragma once
#include <gtest/gtest.h>

#include "core/game_memory.h"
#include "platform/d3d9/test_device.h"
#include "render/draw_nodes.h"
#include "render/model_files.h"
#include "render/model_test_files.h"

extern IDirect3DDevice9* g_Device;

namespace model_test_files {

inline Pool* MainPool() { return &GetMainHeap()->pool; }
inline Pool* LoadPool() { return &GetLoadHeap()->pool; }

class ModelFixture : public platform::d3d9::testing::DeviceTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    DeviceTest::SetUp();
    g_Device = device;
    mainFree_ = CountPoolFreeBytes(MainPool());
    loadFree_ = CountPoolFreeBytes(LoadPool());
  }
  void TearDown() override {
    g_Device = nullptr;
    EXPECT_EQ(CountPoolFreeBytes(MainPool()), mainFree_) << "main heap not given back";
    EXPECT_EQ(CountPoolFreeBytes(LoadPool()), loadFree_) << "load heap not given back";
    DeviceTest::TearDown();
  }

  bool HeapsUntouched() const {
    return CountPoolFreeBytes(MainPool()) == mainFree_ &&
           CountPoolFreeBytes(LoadPool()) == loadFree_;
  }
  // References on the device: each live buffer holds one.
  ULONG DeviceRefs() {
    device->AddRef();
    return device->Release();
  }

  std::uint64_t mainFree_ = 0;
  std::uint64_t loadFree_ = 0;
};

inline void ExpectMatrixNear(const Mat4& actual, const Mat4& expected, float tolerance = 1e-4f) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "row " << r << " column " << c;
    }
  }
}

// A chain of `count` bones (bone i hangs from i - 1) with distinct rest values.
inline ModelSpec ChainModel(std::uint32_t count) {
  ModelSpec spec;
  spec.bones.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    BoneSpec bone;
    bone.parent = i == 0 ? kRootBoneParent : static_cast<std::uint16_t>(i - 1);
    bone.rotation[0] = 0.1f * static_cast<float>(i % 7);
    bone.rotation[1] = -0.05f * static_cast<float>(i % 5);
    bone.rotation[2] = 0.02f * static_cast<float>(i % 3);
    bone.translation[0] = 1.0f + static_cast<float>(i);
    bone.translation[1] = 2.0f;
    bone.translation[2] = -0.5f * static_cast<float>(i);
    spec.bones.push_back(bone);
  }
  return spec;
}

}  // namespace model_test_files
