// Tests of the catalogue: the particle effects' fixture (pools, buffers, a light pool,
// generator seeded with 1) with the stand-ins' calls recorded and split screen off.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "battle/combat/objects/area_environment.h"
#include "battle/state/battle_session.h"
#include "core/stand_in_calls.h"
#include "effects/core/effect_pools.h"
#include "effects/core/particle_effects_test_fixture.h"
#include "render/views.h"

namespace catalogue_testing {

class CatalogueTest : public effects_testing::ParticleEffectsTest {
 protected:
  void SetUp() override {
    ParticleEffectsTest::SetUp();
    if (HasFatalFailure()) return;
    g_BattleFlags = 0;
    ClearStandIns();
    RecordStandInCalls(true);
    GetFogColour(&savedFog_[0], &savedFog_[1], &savedFog_[2]);
  }
  void TearDown() override {
    RecordStandInCalls(false);
    ClearStandIns();
    g_BattleFlags = 0;
    SetAllViewFogColours(savedFog_[0], savedFog_[1], savedFog_[2]);
    ResetAreaMap();
    ParticleEffectsTest::TearDown();
  }
  // The ground tint under every point: the common fog colour (no area map bound).
  static void SetGroundTint(int r, int g, int b) {
    SetAllViewFogColours(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                         static_cast<std::uint8_t>(b));
  }
  // Every cell of every layer of the map reads `area`.
  static void SetGroundArea(int map, int area) {
    static std::uint8_t section[8 * kAreaLayerBytes];
    std::fill(std::begin(section), std::end(section), static_cast<std::uint8_t>(area));
    SetCurrentMapId(map);
    BindAreaMapSection(section, sizeof section);
    InitAreaMapLayers(map);
  }
  std::uint8_t savedFog_[3] = {};

 public:
  // Fresh pools, their slots' vertex buffers with them.
  static void ResetPools() {
    ReleaseEffectPoolVertexBuffers();
    FreeEffectPools();
    AllocateEffectPools();
    CreateEffectPoolVertexBuffers();
  }
  static void SetSplit(bool on) { g_BattleFlags = on ? BATTLE_SPLIT_SCREEN : 0u; }

  // The records of a pool not yet killed, in list order; sprites only with that update.
  template <class Record = EffectObject>
  static std::vector<Record*> Records(int pool) {
    std::vector<Record*> v;
    for (EffectRecordHeader* r = GetEffectListHead(pool); r; r = r->next)
      if (r->state != kEffectFinished) v.push_back(reinterpret_cast<Record*>(r));
    return v;
  }
  static std::vector<EffectObject*> Sprites(int pool, EffectObjectUpdate update) {
    std::vector<EffectObject*> v;
    for (EffectObject* s : Records(pool))
      if (s->update == update) v.push_back(s);
    return v;
  }
  static std::size_t Count(int pool, EffectObjectUpdate update) {
    return Sprites(pool, update).size();
  }
  // Calls of the sprite's own update up to and including the one that killed it.
  static int CallsUntilKilled(EffectObject* s, int bound = 2000) {
    int n = 0;
    while (s->header.state != kEffectFinished && n < bound) {
      s->update(s);
      ++n;
    }
    return n;
  }
  static bool Finite(const Vec4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
  }
  static float Length(const Vec4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
};

// With one fresh effect anchor at kAnchorPoint, for the effects that follow an anchor.
inline const Vec4 kAnchorPoint{100, -50, 1500, 1};
class AnchoredCatalogueTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (HasFatalFailure()) return;
    anchor = AllocEffectAnchor();
    ASSERT_GE(anchor, 0);
    UpdateEffectAnchor(anchor, kAnchorPoint);
  }
  int anchor = -1;
};

}  // namespace catalogue_testing
