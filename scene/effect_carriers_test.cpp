#include "scene/effect_carriers.h"

#include <gtest/gtest.h>

#include "scene/effect_dynamics_blobs.h"
#include "scene/effect_frames.h"
#include "scene/effect_particle_fixture.h"

namespace {

using namespace effect_test;

// A carrier of `a` particles (fixed frames, lifetime 100) carrying `systems`.
std::uint32_t AddCarrier(BodyWriter& w, std::uint32_t a, const std::vector<std::uint32_t>& systems,
                         std::uint32_t flags = kParticleKillAtLifetime) {
  const std::uint32_t at = w.Reserve(kCarrierRecordBytes);
  const std::uint32_t templ = w.Reserve(kCarrierParticleBytes);
  w.Put16(at + 4, 3);
  w.Put(at + 12, a);
  w.Put(at + 16, 1);
  w.Link(at, 20, templ);
  w.Put(at + 40, 1);
  for (int slot = 0; slot < 52; ++slot) w.Put(at + 64 + 4 * slot, 0xFFFFFFFFu);
  w.Put(at + 284, flags);
  if (!systems.empty()) {
    const std::uint32_t array = w.Reserve(4 * systems.size());
    for (std::size_t i = 0; i < systems.size(); ++i) w.Put(array + 4 * i, systems[i] - at);
    w.Put(at + 304, static_cast<std::uint32_t>(systems.size()));
    w.Link(at, 320, array);
  }
  w.Put(templ, kCarrierParticleBytes);
  w.Put(templ + kCarrierFrameAt + 4, 4);  // a fixed frame
  const Mat4 identity = MatrixIdentity();
  w.PutBytes(templ + kCarrierFrameAt + 16, &identity, sizeof identity);
  w.PutF(templ + kCarrierLifetimeAt, 100.0f);
  return at;
}

class Carriers : public ParticleEffectTest {
 protected:
  bool LoadCarrier(std::uint32_t flags) {
    BodyWriter w;
    SystemSpec s;
    s.a = 4;
    s.lifetime = 100.0f;
    s.flags = flags;
    s.slots = SpriteSlots();
    s.slots.push_back({26, 200});
    s.program = {{0, 0}, {1, 0}, {4, 0}};
    const std::uint32_t attached = AddSystem(w, s);
    const std::uint32_t carrier = AddCarrier(w, 2, {attached});
    const std::vector<std::uint32_t> lists[4] = {{}, {}, {carrier}, {}};
    node = LoadBody(w.Finish(lists));
    if (!node) return false;
    this->carrier = node->Object(kEffectSystems, 0);
    this->attached = static_cast<std::uint8_t*>(node->body) + attached;
    return true;
  }
  std::uint8_t* Spawn(void* system, EffectFrame* attachment = nullptr) {
    ParticleSpawnContext c;
    c.attachment = attachment;
    SpawnEffectParticle(system, c, 0.0f);
    return NextLiveEffectParticle(system, nullptr);
  }
  static EffectFrame* FrameOf(std::uint8_t* p) {
    return reinterpret_cast<EffectFrame*>(p + kCarrierFrameAt);
  }

  EffectBodyNode* node = nullptr;
  void* carrier = nullptr;
  void* attached = nullptr;
};

TEST_F(Carriers, KillingACarrierParticleKillsWhatFollowedItInTheSameUpdate) {
  ASSERT_TRUE(LoadCarrier(kParticleKillAtLifetime | kParticleKillDetached));
  std::uint8_t* dying = Spawn(carrier);
  std::uint8_t* staying = Spawn(carrier);
  ASSERT_NE(dying, nullptr);
  ASSERT_NE(staying, dying);
  SetField(dying, kCarrierLifetimeAt, 0.05f);
  Spawn(attached, FrameOf(dying));
  Spawn(attached, FrameOf(dying));
  std::uint8_t* survivor = Spawn(attached, FrameOf(staying));
  ASSERT_EQ(CountLiveEffectParticles(attached), 3u);
  EXPECT_TRUE(IsEffectParticleSystemAlive(carrier));

  // The age is checked before it grows: the first update ages, the second kills.
  UpdateEffectParticleSystem(carrier, node, 0.1f);
  EXPECT_EQ(CountLiveEffectParticles(carrier), 2u);
  EXPECT_EQ(CountLiveEffectParticles(attached), 3u);
  UpdateEffectParticleSystem(carrier, node, 0.1f);
  EXPECT_EQ(CountLiveEffectParticles(carrier), 1u);
  EXPECT_EQ(CountLiveEffectParticles(attached), 1u);
  EXPECT_EQ(NextLiveEffectParticle(attached, nullptr), survivor);
  // The carrier updated what it carries, and aged its living particle.
  EXPECT_NEAR(Field<float>(survivor, kSpriteAgeAt), 0.2f, 1e-6f);
  EXPECT_NEAR(Field<float>(staying, kCarrierAgeAt), 0.2f, 1e-6f);
  EXPECT_EQ(FrameOf(dying)->bound, 1u) << "the free particle's frame is armed again";
}

TEST_F(Carriers, WithoutFlagBitFourTheFollowersLiveOn) {
  ASSERT_TRUE(LoadCarrier(kParticleKillAtLifetime));
  std::uint8_t* dying = Spawn(carrier);
  SetField(dying, kCarrierLifetimeAt, 0.05f);
  Spawn(attached, FrameOf(dying));
  UpdateEffectParticleSystem(carrier, node, 0.1f);
  UpdateEffectParticleSystem(carrier, node, 0.1f);
  EXPECT_EQ(CountLiveEffectParticles(carrier), 0u);
  EXPECT_EQ(CountLiveEffectParticles(attached), 1u);
  EXPECT_TRUE(IsEffectParticleSystemAlive(carrier)) << "alive while what it carries is";
}

TEST_F(Carriers, RecordsThatDoNotHoldTogetherAreRefused) {
  {
    BodyWriter w;
    const std::uint32_t c = AddCarrier(w, 1, {});
    w.Put(c + w.Get(c + 20), kCarrierParticleBytes - 4);  // template too small
    const std::vector<std::uint32_t> lists[4] = {{}, {}, {c}, {}};
    EXPECT_EQ(LoadBody(w.Finish(lists)), nullptr);
  }
  {
    BodyWriter w;
    const std::uint32_t inner = AddCarrier(w, 1, {});
    const std::uint32_t outer = AddCarrier(w, 1, {inner});
    const std::vector<std::uint32_t> lists[4] = {{}, {}, {outer}, {}};
    EXPECT_EQ(LoadBody(w.Finish(lists)), nullptr) << "a carrier of carriers";
  }
  {
    BodyWriter w;
    const std::uint32_t c = AddCarrier(w, 1, {0});
    w.Link(c, 320, w.AddWords({0x7fff0000u}));
    const std::vector<std::uint32_t> lists[4] = {{}, {}, {c}, {}};
    EXPECT_EQ(LoadBody(w.Finish(lists)), nullptr) << "an attached system outside the body";
  }
}

}  // namespace
