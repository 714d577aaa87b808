// Test fixture for models and motions: the game heaps, a state device as the game's device, and
// a check that every test gives back what it took from both heaps and the device.
#pragma once
#include <gtest/gtest.h>

#include "core/app_view.h"
#include "core/game_memory.h"
#include "platform/d3d9/test_device.h"
#include "render/draw_nodes.h"
#include "render/model_files.h"
#include "render/model_test_files.h"

namespace model_test_files {

inline Pool* MainPool() { return &GetMainHeap()->pool; }
inline Pool* LoadPool() { return &GetLoadHeap()->pool; }

class ModelFixture : public platform::d3d9::testing::DeviceTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    DeviceTest::SetUp();
    SetGlobalDevice(device);
    mainFree_ = CountPoolFreeBytes(MainPool());
    loadFree_ = CountPoolFreeBytes(LoadPool());
  }
  void TearDown() override {
    SetGlobalDevice(nullptr);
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

}  // namespace model_test_files
