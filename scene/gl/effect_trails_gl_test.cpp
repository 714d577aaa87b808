// A ribbon of a synthetic effect drawn on OpenGL by the scene renderer along a straight trail:
// its colour between its two edges, nothing outside them; read back.
#include <gtest/gtest.h>

#include "scene/effect_dynamics_blobs.h"
#include "scene/gl/scene_effect_gl_fixture.h"

namespace {

using scenegl::Arg;
using scenegl::kUnits;
using EffectTrailsGl = scenegl::SceneEffectGlTest;

TEST_F(EffectTrailsGl, ARibbonFillsTheBandBetweenItsEdges) {
  ASSERT_NO_FATAL_FAILURE(StageView());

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
  ASSERT_EQ(
      renderer->context.Effects()->LoadEffectBlob(blob.data(), blob.size(), &first, &count, 0), 1);
  auto* node =
      static_cast<EffectBodyNode*>(renderer->context.Effects()->GetInstance(first)->nodes[0]);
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

  auto rgb = [](const platform::Image& img, std::pair<int, int> at) {
    const std::uint8_t* px = img.Pixel(at.first, at.second);
    return std::vector<int>{px[0], px[1], px[2]};
  };
  const platform::Image shown = DrawFrame();
  const std::vector<int> red{255, 0, 0}, black{0, 0, 0};
  for (float x : {-80.0f, -30.0f, 0.0f, 45.0f, 90.0f}) {
    EXPECT_EQ(rgb(shown, ScreenPoint(x, 20, 0)), red) << x;
    EXPECT_EQ(rgb(shown, ScreenPoint(x, 60, 0)), black) << x;
    EXPECT_EQ(rgb(shown, ScreenPoint(x, -20, 0)), black) << x;
  }
  EXPECT_EQ(rgb(shown, ScreenPoint(130, 20, 0)), black) << "past the head";
  EXPECT_EQ(rgb(shown, ScreenPoint(-130, 20, 0)), black) << "past the tail";
}

}  // namespace
