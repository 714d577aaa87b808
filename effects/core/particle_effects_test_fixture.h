// Tests of the rain, ribbons and particle systems: the effect core's fixture with the slots'
// vertex buffers and the shared particle buffer made, a point-light pool without a colour
// grid, and every view's area asking for nothing and unchanged.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "battle/combat/objects/area_environment.h"
#include "battle/stage/area_maps.h"
#include "effects/core/effect_env_particles.h"
#include "effects/core/effect_particles.h"
#include "effects/core/effect_rain.h"
#include "effects/core/effect_ribbons.h"
#include "effects/core/effects_test_fixture.h"
#include "platform/d3d9/resources.h"
#include "render/lights.h"

namespace effects_testing {

using camera_testing::ExpectVecNear;

class ParticleEffectsTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    if (HasFatalFailure()) return;
    CreateEffectPoolVertexBuffers();
    CreateParticleStripVertexBuffer();
    ASSERT_TRUE(HasParticleStripVertexBuffer());
    std::memset(lightBlock, 0, sizeof(lightBlock));
    ASSERT_TRUE(SetLightPoolBase(lightBlock, sizeof(lightBlock)));
    g_PointLightCount = 0;
    ClearAreas();
  }
  void TearDown() override {
    ClearAreas();
    SetLightPoolBase(nullptr, 0);
    g_PointLightCount = 0;
    ReleaseParticleStripVertexBuffer();
    ReleaseEffectPoolVertexBuffers();
    EffectsTest::TearDown();
  }
  static void ClearAreas() {
    ResetAreaViews();
    for (int v = 0; v < kAreaViews; ++v) SetViewAreaIndex(v, 0);
    ResetAreaEnvironmentTable();  // area 0 asks for no rain and no particle sets
  }
  // What an area (every area when -1) asks for: rain and falling sets, and the 5 rising sets.
  template <class Edit>
  static void EditAreas(int area, Edit edit) {
    for (int a = 0; a < kAreaCount; ++a) {
      if (area >= 0 && a != area) continue;
      AreaEnvironment e = GetAreaEnvironment(a);
      edit(e);
      SetAreaEnvironment(a, e);
    }
  }
  static void SetAreaRain(int n, int area = -1) {
    EditAreas(area, [n](AreaEnvironment& e) { e.rainCount = static_cast<std::uint16_t>(n); });
  }
  static void SetAreaFalling(int n, int area = -1) {
    EditAreas(area, [n](AreaEnvironment& e) { e.fallingCount = static_cast<std::uint16_t>(n); });
  }
  static void SetAreaRising(bool on, int area = -1) {
    EditAreas(area, [on](AreaEnvironment& e) {
      e.flags = on ? e.flags | kAreaRising : e.flags & ~kAreaRising;
    });
  }
  // One tick of the effects.
  static void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) UpdateEffectObjects();
  }
  // The bytes of a vertex buffer as the state device keeps them.
  template <class Vertex>
  static const Vertex* Contents(IDirect3DVertexBuffer9* buffer) {
    return reinterpret_cast<const Vertex*>(
        static_cast<platform::d3d9::VertexBuffer*>(buffer)->Bytes().data());
  }
  std::size_t DrawCount() const { return state->Draws().size(); }

  alignas(16) std::uint8_t lightBlock[kLightPoolBlockBytes];
};

struct ColourVertex {
  float x, y, z;
  std::uint32_t colour;
};
struct ColourUvVertex {
  float x, y, z;
  std::uint32_t colour;
  float u, v;
};

}  // namespace effects_testing
