// Test fixture: an effect manager of a pool in the game address space on the state device,
// with the effects' maths installed, loading bodies written by effect_particle_blobs.h.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/app_view.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"
#include "platform/d3d9/test_device.h"
#include "scene/effect_curves.h"
#include "scene/effect_manager.h"
#include "scene/effect_particle_blobs.h"
#include "scene/effect_particles.h"

namespace effect_test {

class ParticleEffectTest : public platform::d3d9::testing::DeviceTest {
 protected:
  static constexpr std::uint32_t kUnits = 0x10000;  // 1 MiB

  void SetUp() override {
    DeviceTest::SetUp();
    SetGlobalDevice(device);
    static void* const block = AllocGameSpace(std::size_t{kUnits} * 16, 4096);
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(InitPool(&pool, block, kUnits));
    ASSERT_TRUE(InitEffectMaths());
    ASSERT_EQ(manager.Init(&pool, &pool, 256, 128), 1);
    SeedRandom(1);
    InitViewTransform(&view, {0, 0, 10, 1}, {0, 0, 0, 1}, 1.0f, 100.0f, 1.0f);
  }
  void TearDown() override {
    manager.Shutdown();
    ShutdownEffectMaths();
    RecordStandInCalls(false);
    ClearStandIns();
    SetGlobalDevice(nullptr);
    DeviceTest::TearDown();
  }

  // Loads the body; its node, or null when the load failed.
  EffectBodyNode* LoadBody(const std::vector<std::uint8_t>& body, std::int32_t cellBase = 0) {
    blob = BlobWithBody(body);
    std::int32_t first = -1, count = -1;
    if (manager.LoadEffectBlob(blob.data(), blob.size(), &first, &count, cellBase) != 1)
      return nullptr;
    // A body that does not hold together leaves its instance without the node.
    instance = manager.GetInstance(first);
    return instance && instance->nodeCount ? static_cast<EffectBodyNode*>(instance->nodes[0])
                                           : nullptr;
  }
  EffectBodyNode* Load(BodyWriter& w, std::vector<std::uint32_t> systems,
                       std::vector<std::uint32_t> emitters = {},
                       std::vector<std::uint32_t> spawners = {}) {
    const std::vector<std::uint32_t> lists[4] = {emitters, spawners, systems, {}};
    return LoadBody(w.Finish(lists));
  }

  template <class T>
  static T Field(const std::uint8_t* p, std::uint32_t at) {
    T v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
  }
  template <class T>
  static void SetField(std::uint8_t* p, std::uint32_t at, const T& v) {
    std::memcpy(p + at, &v, sizeof v);
  }

  Pool pool{};
  EffectManager manager;
  ViewTransform view{};
  std::vector<std::uint8_t> blob;
  EffectInstance* instance = nullptr;
};

}  // namespace effect_test
