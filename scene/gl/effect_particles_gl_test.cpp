// Particles of a synthetic effect drawn on OpenGL by the scene renderer: two sprites of two
// systems, the nearer over the farther, gone once their lifetime has passed; read back.
#include <gtest/gtest.h>

#include "scene/gl/scene_effect_gl_fixture.h"

namespace {

using scenegl::Arg;
using scenegl::kUnits;
using EffectParticlesGl = scenegl::SceneEffectGlTest;

TEST_F(EffectParticlesGl, TwoSpritesTheNearerOverTheFartherUntilTheirLifetimeEnds) {
  ASSERT_NO_FATAL_FAILURE(StageView());

  // Two systems of one opaque sprite each (red, 100 wide; green, 20 wide), a spawner each.
  using namespace effect_test;
  BodyWriter w;
  std::vector<std::uint32_t> systems, spawners;
  for (const auto& [colour, size] : {std::pair{0xFFFF0000u, 100.0f}, {0xFF00FF00u, 20.0f}}) {
    SystemSpec s;
    s.colour = colour;
    s.width = s.height = size;
    s.lifetime = 1.0f;
    s.flags = kParticleKillAtLifetime;
    s.slots = SpriteSlots();
    s.program = {{0, 0}, {1, 0}};
    systems.push_back(AddSystem(w, s));
    SpawnerSpec spawner;
    spawner.target = systems.back();
    spawner.count = AddConstant(w, 1.0f);
    spawners.push_back(AddSpawner(w, spawner));
  }
  const std::vector<std::uint32_t> lists[4] = {{}, spawners, systems, {}};
  const std::vector<std::uint8_t> blob = BlobWithBody(w.Finish(lists));
  std::int32_t first = -1, count = 0;
  ASSERT_EQ(
      renderer->context.Effects()->LoadEffectBlob(blob.data(), blob.size(), &first, &count, 0), 1);
  auto* node =
      static_cast<EffectBodyNode*>(renderer->context.Effects()->GetInstance(first)->nodes[0]);

  // Red at the origin, green half way to the camera in front of it.
  const Vec4 places[2] = {{0, 0, 0, 1}, {0, 0, 200, 1}};
  for (std::uint32_t i = 0; i < 2; ++i) {
    EffectValue burst;
    burst.selector = 1;
    burst.SetSecondWord(1);
    burst.payload.p = &places[i];
    BurstEffectSpawner(node->Object(kEffectSpawners, i), &burst);
  }
  UpdateSceneObjects(&root, 1.0f / 60);

  const auto [cx, cy] = ScreenPoint(0, 0, 0);   // both centres
  const auto [rx, ry] = ScreenPoint(35, 0, 0);  // red only: green covers 20 at half the distance
  const auto [ox, oy] = ScreenPoint(0, 80, 0);  // neither
  const platform::Image shown = DrawFrame();
  auto rgb = [](const platform::Image& img, int x, int y) {
    const std::uint8_t* p = img.Pixel(x, y);
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(rgb(shown, cx, cy), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(rgb(shown, rx, ry), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(rgb(shown, ox, oy), (std::vector<int>{0, 0, 0}));

  // Past their lifetime both are gone.
  UpdateSceneObjects(&root, 1.0f);
  const platform::Image gone = DrawFrame();
  EXPECT_EQ(rgb(gone, cx, cy), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(rgb(gone, rx, ry), (std::vector<int>{0, 0, 0}));
  EXPECT_FALSE(IsEffectParticleSystemAlive(node->Object(kEffectSystems, 0)));
}

}  // namespace
