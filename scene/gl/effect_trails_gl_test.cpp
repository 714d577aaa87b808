// A ribbon of a synthetic effect drawn on OpenGL by the scene renderer along a straight trail:
// its colour between its two edges, nothing outside them; read back.
#include <gtest/gtest.h>

#include "scene/effect_dynamics_blobs.h"
#include "scene/gl/scene_effect_gl_fixture.h"

namespace {

using gltest::kH;
using gltest::kW;
using scenegl::Arg;
using scenegl::kUnits;
using EffectTrailsGl = scenegl::SceneEffectGlTest;

TEST_F(EffectTrailsGl, ARibbonFillsTheBandBetweenItsEdges) {
  auto* renderer = static_cast<SceneRenderer*>(Make(kSceneRenderer, 1, nullptr));
  auto* camera = static_cast<SceneCamera*>(Make(kSceneCamera, 2, renderer));
  ASSERT_EQ(Cmd(renderer, 0), 1);
  ASSERT_EQ(Cmd(camera, 0), 1);
  ASSERT_EQ(Cmd(renderer, 2, {2}), 1);
  ASSERT_EQ(Cmd(camera, 3, {0.0f, 0.0f, 400.0f}), 1);
  ASSERT_EQ(Cmd(camera, 4, {0.0f, 0.0f, 0.0f}), 1);
  set = renderer->context.Textures()->Set();
  ASSERT_NE(set, nullptr);
  set->entries[0].frames = &white;
  set->entriesUsed = 1;

  // A red ribbon 40 high (its edge axis is y) from x -100 to its head at x 100.
  using namespace effect_test;
  BodyWriter w;
  TrailSpec t;
  t.kind = 6;
  t.points = 8;
  t.width = 40.0f;
  t.colour = 0xFFFF0000u;
  t.head = {-100, 0, 0, 1};
  const std::uint32_t at = AddTrailSystem(w, t);
  const std::vector<std::uint32_t> lists[4] = {{}, {}, {at}, {}};
  const std::vector<std::uint8_t> blob = BlobWithBody(w.Finish(lists));
  std::int32_t first = -1, count = 0;
  ASSERT_EQ(renderer->context.Effects()->LoadEffectBlob(blob.data(), blob.size(), &first, &count, 0), 1);
  auto* node = static_cast<EffectBodyNode*>(renderer->context.Effects()->GetInstance(first)->nodes[0]);
  void* system = node->Object(kEffectSystems, 0);
  SpawnEffectParticle(system, ParticleSpawnContext{}, 0.0f);
  std::uint8_t* p = NextLiveEffectParticle(system, nullptr);
  ASSERT_NE(p, nullptr);
  // The head has moved on to x 100 since the spawn point was recorded: the update fills the
  // straight line between with points.
  const Vec4 head{100, 0, 0, 1};
  std::memcpy(p + 144, &head, sizeof head);
  const float age = 0.35f;
  std::memcpy(p + 224 + 32, &age, 4);
  UpdateSceneObjects(&root, 1.0f / 60);

  auto screen = [&](float x, float y, float z) {
    const Vec4 c = Vec4Transform({x, y, z, 1}, camera->view.viewProjection);
    return std::pair<int, int>{static_cast<int>((c.x / c.w + 1) * kW / 2),
                               static_cast<int>((1 - c.y / c.w) * kH / 2)};
  };
  auto rgb = [](const platform::Image& img, std::pair<int, int> at) {
    const std::uint8_t* px = img.Pixel(at.first, at.second);
    return std::vector<int>{px[0], px[1], px[2]};
  };
  const platform::Image shown = DrawFrame();
  const std::vector<int> red{255, 0, 0}, black{0, 0, 0};
  for (float x : {-80.0f, -30.0f, 0.0f, 45.0f, 90.0f}) {
    EXPECT_EQ(rgb(shown, screen(x, 20, 0)), red) << x;
    EXPECT_EQ(rgb(shown, screen(x, 60, 0)), black) << x;
    EXPECT_EQ(rgb(shown, screen(x, -20, 0)), black) << x;
  }
  EXPECT_EQ(rgb(shown, screen(130, 20, 0)), black) << "past the head";
  EXPECT_EQ(rgb(shown, screen(-130, 20, 0)), black) << "past the tail";
}

}  // namespace
