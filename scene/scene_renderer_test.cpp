/*
 * Drives a scene renderer through script commands, updates and draws, then checks the recorded
 * draw calls for order, render state and shader constants. The base fixture attaches a camera and
 * a light to the renderer by id, and tests add models that are recognised in the record by their
 * index buffers. Records pile up until ClearDraws, so a test clears them just before the frame it
 * examines. A derived fixture attaches a screen filter and reads the colours of the quads it
 * draws. Most expectations therefore depend on the exact sequence of commands, update, clear and
 * draw.
 */
#include "scene/scene_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "render/model_files.h"
#include "render/model_test_fixture.h"
#include "scene/scene_models.h"
#include "scene/scene_staging.h"
#include "scene/scene_staging_fixture.h"

namespace {

using namespace scene_staging_testing;
using platform::d3d9::DrawKind;
using platform::d3d9::DrawRecord;

class SceneRendererTest : public SceneStagingTest {
 protected:
  // The asserts are fatal because the tests dereference the renderer, camera and light without
  // checking them. The base setup runs first, as the objects made here are built on what it
  // prepares.
  void SetUp() override {
    SceneStagingTest::SetUp();
    ASSERT_EQ(CreateModelShaderSet(), 1);
    state->SetRecording(true);
    renderer = MakeAs<SceneRenderer>(kSceneRenderer, 50);
    ASSERT_EQ(Cmd(renderer, 0), 1);
    camera = MakeAs<SceneCamera>(kSceneCamera, 51, renderer);
    light = MakeAs<SceneLight>(kSceneLight, 52, renderer);
    ASSERT_EQ(Cmd(camera, 0), 1);
    ASSERT_EQ(Cmd(light, 0), 1);
    // Commands 2 and 3 look objects up by id, so the camera and the light must already exist as 51
    // and 52. Afterwards the renderer's context points into those two objects.
    ASSERT_EQ(Cmd(renderer, 2, {51}), 1);
    ASSERT_EQ(Cmd(renderer, 3, {52}), 1);
  }
  void TearDown() override {
    SceneStagingTest::TearDown();
  }

  // A model of its own resource (so its buffers tell its draws apart), under the renderer.
  SceneModel* MakeModel(std::int32_t id) {
    // Model 1 loads resource 101 and model 2 loads resource 102.
    const auto resource = static_cast<std::uint32_t>(100 + id);
    AddResource(Preparing(), resource,
                model_test_files::WriteModelFile(model_test_files::SampleModel()));
    auto* m = MakeAs<SceneModel>(kSceneModel, id, renderer);
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_EQ(Cmd(m, 0, {static_cast<int>(resource), 0}), 1);
    return m;
  }

  // Which model a draw belongs to and from which list: 'a'/'A' for the first model's opaque
  // and translucent groups, 'b'/'B' for the second's.
  std::string DrawOwners(SceneModel* a, SceneModel* b, std::size_t from, std::size_t to) {
    std::string owners;
    const auto& draws = state->Draws();
    for (std::size_t i = from; i < to && i < draws.size(); ++i) {
      IDirect3DIndexBuffer9* indices = draws[i].state->indices;
      for (auto [m, letter] : {std::pair{a, 'a'}, std::pair{b, 'b'}}) {
        // Mesh 0's index buffer adds the small letter and mesh 1's the capital: for the second
        // model, 'b' - 'a' + 'A' gives 'B'. A draw that uses none of these buffers adds nothing,
        // so the string can be shorter than the range asked for.
        if (indices == ModelMeshIndexBuffer(m->model, 0)) owners += letter;
        if (indices == ModelMeshIndexBuffer(m->model, 1))
          owners += static_cast<char>(letter - 'a' + 'A');
      }
    }
    return owners;
  }

  SceneRenderer* renderer = nullptr;
  SceneCamera* camera = nullptr;
  SceneLight* light = nullptr;
};

TEST(SceneRenderBuckets, DepthToBucket) {
  const struct {
    float w;
    int bucket;
  } cases[] = {{-1.0f, 0}, {0.0f, 0}, {0.5f, 2048}, {0.99999f, 4095}, {1.0f, 4095}, {7.0f, 4095}};
  // 0.5 x 4096 is exactly 2048, and 0.99999 x 4096 is about 4095.96, which floors to 4095. A w of
  // 1 would give 4096, one past the last bucket, so it is limited to 4095; values outside [0, 1]
  // end in the first or last bucket.
  for (const auto& c : cases) EXPECT_EQ(SceneRenderContext::BucketOf(c.w), c.bucket) << c.w;
}

TEST(SceneFade, BytesBlendAndTruncate) {
  // Each byte is 255 x 0.5 = 127.5, truncated to 127 (0x7F); rounding would give 0x80.
  EXPECT_EQ(BlendFadeColour(0x00000000u, 0xFFFFFFFFu, 0.5f), 0x7F7F7F7Fu);
  // The top byte fades out: 255 x 0.75 = 191.25, truncated to 191 (0xBF).
  EXPECT_EQ(BlendFadeColour(0xFF000000u, 0x00000000u, 0.25f), 0xBF000000u);
  EXPECT_EQ(SceneFadeColour(1), 0xFFFFFFFFu);
  EXPECT_EQ(SceneFadeColour(7), 0xFF000000u);
}

TEST_F(SceneRendererTest, ModelsSortIntoBucketsAndDrawOpaqueForwardTranslucentBackward) {
  SceneModel* a = MakeModel(1);
  SceneModel* b = MakeModel(2);
  // Different alpha references let the translucent draws below be matched to their model by render
  // state as well as by index buffer.
  a->alphaRef = 30;
  b->alphaRef = 200;
  // The box centre (1.5, 1.5, 1.5) half a unit in front of the eye: clip w = 0.5.
  ASSERT_EQ(Cmd(camera, 3, {1.5f, 1.5f, 2.0f}), 1);
  ASSERT_EQ(Cmd(camera, 4, {1.5f, 1.5f, -100.0f}), 1);
  // Moves b's box centre to z = -8.5, which is 10.5 units from the eye at z = 2. That w is limited
  // to 1, so b lands in the last bucket, behind a.
  ASSERT_EQ(Cmd(b, 7, {0.0f, 0.0f, -10.0f}), 1);
  UpdateSceneObjects(&root, 1.0f / 60);
  state->ClearDraws();
  DrawSceneObjects(&root, 5);
  EXPECT_EQ(renderer->context.buckets[2048], a);
  EXPECT_EQ(renderer->context.buckets[4095], b);
  EXPECT_EQ(renderer->context.inserted, 2);
  // Two draws per group: a's opaque, b's opaque, then b's translucent before a's.
  EXPECT_EQ(DrawOwners(a, b, 0, state->Draws().size()), "aabbBBAA");
  const auto& draws = state->Draws();
  ASSERT_GE(draws.size(), 8u);
  EXPECT_EQ(draws[0].state->RenderState(D3DRS_ALPHABLENDENABLE), 0u);
  // Draws 4 and 5 are b's translucent group and draws 6 and 7 are a's, so the references appear in
  // back-to-front order: 200, then 30.
  EXPECT_EQ(draws[4].state->RenderState(D3DRS_ALPHAREF), 200u);
  EXPECT_EQ(draws[6].state->RenderState(D3DRS_ALPHAREF), 30u);
  EXPECT_EQ(draws[6].state->RenderState(D3DRS_ALPHABLENDENABLE), 1u);
  // The lights went up with the view.
  EXPECT_EQ(draws[0].state->VertexConstant(21), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.0f}));
}

TEST_F(SceneRendererTest, ModelWithItsOwnLightsIsDrawnWithThem) {
  SceneModel* a = MakeModel(1);
  SceneModel* b = MakeModel(2);
  // This light is made without the renderer as its parent; model a reaches it through command 14
  // by id.
  auto* own = MakeAs<SceneLight>(kSceneLight, 53);
  ASSERT_EQ(Cmd(own, 0), 1);
  ASSERT_EQ(Cmd(own, 6, {0, 0.9f, 0.8f, 0.7f}), 1);
  ASSERT_EQ(Cmd(a, 14, {53}), 1);
  UpdateSceneObjects(&root, 1.0f / 60);
  state->ClearDraws();
  DrawSceneObjects(&root, 0);
  const auto& draws = state->Draws();
  // Neither model is moved, so both box centres share a bucket. The translucent pass reverses the
  // buckets but not the list inside one, hence a before b in both halves.
  ASSERT_EQ(DrawOwners(a, b, 0, draws.size()), "aabbAABB");
  // Draws 0 and 4 open a's opaque and translucent groups and must carry its own light colour.
  for (std::size_t i : {0u, 4u})
    EXPECT_EQ(draws[i].state->VertexConstant(21), (std::array<float, 4>{0.9f, 0.8f, 0.7f, 0.0f}));
  // b is drawn straight after a in both passes, so these draws show that the renderer's light is
  // put back after a model with its own lights.
  for (std::size_t i : {2u, 6u})
    EXPECT_EQ(draws[i].state->VertexConstant(21), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.0f}));
}

TEST_F(SceneRendererTest, PlanarShadowsOfCastingModels) {
  SceneModel* a = MakeModel(1);
  SceneModel* b = MakeModel(2);
  ASSERT_EQ(Cmd(a, 22, {1}), 1);
  // The arguments are a point (0, -1, 0) and a normal (0, 1, 0). The plane's last term is minus
  // their dot product, 1, which gives the plane (0, 1, 0, 1) used in the expected matrix below.
  ASSERT_EQ(Cmd(renderer, 11, {0.0f, -1.0f, 0.0f, 0.0f, 1.0f, 0.0f}), 1);
  UpdateSceneObjects(&root, 1.0f / 60);
  state->ClearDraws();
  DrawSceneObjects(&root, 0);
  const auto& draws = state->Draws();
  ASSERT_EQ(draws.size(), 12u);  // 8 lit, 4 shadow draws of a alone
  EXPECT_EQ(DrawOwners(a, b, 8, 12), "aaAA");
  const auto& s = *draws[8].state;
  EXPECT_EQ(s.VertexConstant(25), (std::array<float, 4>{0, 0, 0, 0.8f}));
  EXPECT_EQ(s.RenderState(D3DRS_STENCILENABLE), 1u);
  EXPECT_EQ(s.RenderState(D3DRS_ZWRITEENABLE), 0u);
  EXPECT_EQ(s.RenderState(D3DRS_FOGENABLE), 0u);
  EXPECT_EQ(s.RenderState(D3DRS_ALPHABLENDENABLE), 1u);
  // With a reference of 0, greater-or-equal passes every alpha value, so the alpha test discards
  // no part of a shadow.
  EXPECT_EQ(s.RenderState(D3DRS_ALPHAFUNC), static_cast<DWORD>(D3DCMP_GREATEREQUAL));
  EXPECT_EQ(s.RenderState(D3DRS_ALPHAREF), 0u);
  EXPECT_EQ(s.textures[0], nullptr);
  Vec4 toLight;
  GetLightVectorDirection(&light->lights.directional, 0, &toLight);
  // The projection takes a vector towards the light, so the stored direction is negated; w = 0
  // marks it as a direction and not a point.
  toLight = {-toLight.x, -toLight.y, -toLight.z, 0.0f};
  Mat4 shadow;
  BuildPlanarProjection(&shadow, toLight, {0, 1, 0, 1});
  // World positions are flattened onto the plane first and then go through the camera, so the
  // shadow matrix stands on the left. The transpose matches the row layout of vertex constants 14
  // to 17.
  const Mat4 expected = MatrixTranspose(MatrixMultiply(shadow, camera->view.viewProjection));
  for (UINT r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(s.VertexConstant(14 + r)[c], expected.m[r][c],
                  1e-4f * (1 + std::abs(expected.m[r][c])));
  // Afterwards the stencil is off again (the effects' billboard pass that follows the shadows
  // leaves depth writes off).
  DWORD stencil = 1;
  device->GetRenderState(D3DRS_STENCILENABLE, &stencil);
  EXPECT_EQ(stencil, 0u);
}

TEST_F(SceneRendererTest, ShadowMapPassDrawsCastersIntoTheTarget) {
  SceneModel* a = MakeModel(1);
  SceneModel* b = MakeModel(2);
  ASSERT_EQ(Cmd(a, 22, {1}), 1);
  ASSERT_EQ(Cmd(b, 23, {0}), 1);  // receives no shadow
  ASSERT_EQ(Cmd(b, 7, {0.0f, 0.0f, -5000.0f}), 1);
  // Refused because command 6 has not made the shadow target yet. Its values differ from those of
  // the later call, so the checks of 5 and 200 can't pass on leftovers.
  EXPECT_EQ(Cmd(renderer, 7, {1, 0, 0, 1.0f, 900.0f, 300.0f, 300.0f, 4.0f, 2.0f}), 0);
  ASSERT_EQ(Cmd(renderer, 6, {128}), 1);
  EXPECT_EQ(Cmd(renderer, 6, {128}), 0);  // once
  // Focus on a bone the model lacks: the camera's target.
  ASSERT_EQ(Cmd(renderer, 7, {1, 0, 9, 1.0f, 900.0f, 300.0f, 200.0f, 5.0f, 3.0f}), 1);
  EXPECT_EQ(renderer->context.shadowTarget->scriptValues[0], 5.0f);
  EXPECT_EQ(renderer->context.shadowView.orthoHeight, 200.0f);
  UpdateSceneObjects(&root, 1.0f / 60);
  state->ClearDraws();
  DrawSceneObjects(&root, 0);
  const auto& draws = state->Draws();
  ASSERT_EQ(draws.size(), 12u);  // a's 4 into the target, then 8 lit
  // Both in the far bucket: the bucket's list order in both passes.
  EXPECT_EQ(DrawOwners(a, b, 0, 12), "aaAAaabbAABB");
  EXPECT_EQ(draws[0].state->renderTarget, renderer->context.shadowTarget->colourSurface);
  EXPECT_NE(draws[4].state->renderTarget, renderer->context.shadowTarget->colourSurface);
  // Texture stage 1 holds the shadow depth for a's lit draws (4 and 8) and is empty for b's (6 and
  // 10), since command 23 turned receiving off for b. The stage has to change between models
  // within one pass.
  EXPECT_EQ(draws[4].state->textures[1], renderer->context.shadowTarget->depthTexture);
  EXPECT_EQ(draws[6].state->textures[1], nullptr);
  EXPECT_EQ(draws[8].state->textures[1], renderer->context.shadowTarget->depthTexture);
  EXPECT_EQ(draws[10].state->textures[1], nullptr);
  EXPECT_EQ(renderer->context.shadowView.target.y, camera->view.target.y);
}

TEST_F(SceneRendererTest, CommandsNeedingObjectsRefuseWrongTypes) {
  EXPECT_EQ(Cmd(renderer, 2, {52}), 0);  // a light
  EXPECT_EQ(Cmd(renderer, 3, {51}), 0);  // a camera
  EXPECT_EQ(Cmd(renderer, 2, {99}), 0);
  // The refused commands must leave the earlier camera and light in place rather than clear them.
  EXPECT_EQ(renderer->context.cameraView, &camera->view);
  EXPECT_EQ(renderer->context.lights, &light->lights);
  EXPECT_EQ(Cmd(renderer, 8, {51}), 0);  // only a screen filter
  EXPECT_EQ(renderer->filter, nullptr);
  EXPECT_EQ(Cmd(renderer, 12, {0.25f}), 1);
  EXPECT_EQ(renderer->context.shadowDarkness, 0.25f);
  EXPECT_EQ(Cmd(renderer, 13, {0x1234}), 1);
  EXPECT_EQ(renderer->context.effects.textureBankWord, 0x1234u);
}

TEST_F(SceneRendererTest, SetupTwiceRewindsTheEffectsAndDtZeroRewinds) {
  EffectManager& effects = renderer->context.effects;
  EXPECT_TRUE(effects.Ready());
  EXPECT_EQ(effects.Capacity(), 128);
  EXPECT_EQ(effects.Queue().table.bucketCount, 8192);
  UpdateSceneObjects(&root, 0.25f);
  EXPECT_EQ(effects.time, 0.25f);
  // The second setup reports 0 as it builds nothing new, yet it still sets the effects' time back
  // to zero.
  EXPECT_EQ(Cmd(renderer, 0), 0);
  EXPECT_EQ(effects.time, 0.0f);
  UpdateSceneObjects(&root, 0.25f);
  UpdateSceneObjects(&root, 0.0f);
  EXPECT_EQ(effects.time, 0.0f);
  DrawSceneObjects(&root, 0);
}

TEST_F(SceneRendererTest, RendererThatFailedItsSetupIsNeitherUpdatedNorDrawn) {
  auto* other = MakeAs<SceneRenderer>(kSceneRenderer, 70);
  auto* child = MakeAs<SceneModel>(kSceneModel, 71, other);
  // A heap without room for the renderer's tables.
  std::vector<void*> taken;
  // Takes blocks of each size until none is left, then halves the size, from 1 MiB down to 16
  // bytes, so that even small gaps in the heap are used up.
  for (std::uint64_t size = 1u << 20; size >= 16; size /= 2)
    while (void* p = AllocPool(&heap, size)) taken.push_back(p);
  EXPECT_EQ(Cmd(other, 0), 0);
  // The memory goes back before the frame runs. What keeps the second renderer out of it is its
  // failed setup, not a heap that is still full.
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) FreePoolBlock(&heap, *it);
  EXPECT_FALSE(other->context.effects.Ready());
  // Hiding the working renderer stops its drawing but not its update: its effects' time still
  // reaches 0.5, while the failed renderer's stays at 0.
  renderer->visible = 0;
  UpdateSceneObjects(&root, 0.5f);
  EXPECT_EQ(renderer->context.effects.time, 0.5f);
  EXPECT_EQ(other->context.effects.time, 0.0f);
  state->ClearDraws();
  DrawSceneObjects(&root, 0);
  EXPECT_EQ(state->Draws().size(), 0u);
  (void)child;
}

class SceneFilterTest : public SceneRendererTest {
 protected:
  void SetUp() override {
    SceneRendererTest::SetUp();
    filter = MakeAs<SceneScreenFilter>(kSceneScreenFilter, 60, renderer);
    ASSERT_EQ(Cmd(filter, 0), 1);
    ASSERT_EQ(Cmd(renderer, 8, {60}), 1);
  }
  // The colours of the frame's screen quads.
  std::vector<std::uint32_t> QuadColours() {
    std::vector<std::uint32_t> colours;
    for (const DrawRecord& r : state->Draws()) {
      // Screen quads are drawn from user memory, which sets them apart from the indexed model
      // draws.
      if (r.call.kind != DrawKind::PrimitiveUP) continue;
      auto bytes = state->Draws().Vertices(r);
      std::uint32_t c;
      // The colour is the four bytes at offset 16 of the first vertex, so each quad yields one
      // entry.
      std::memcpy(&c, bytes.data() + 16, 4);
      colours.push_back(c);
    }
    return colours;
  }
  SceneScreenFilter* filter = nullptr;
};

TEST_F(SceneFilterTest, FadeHalfWayAndFadeOfNoLength) {
  ASSERT_EQ(Cmd(filter, 3, {1.0f, 0, 1}), 1);  // transparent black to opaque white
  // Half of the one-second fade has passed, so each byte is 127.5 truncated to 0x7F.
  UpdateSceneObjects(&root, 0.5f);
  state->ClearDraws();
  DrawSceneObjects(&root, 0);
  EXPECT_EQ(QuadColours(), (std::vector<std::uint32_t>{0x7F7F7F7Fu}));
  const auto& quad = state->Draws().back();
  EXPECT_EQ(quad.state->RenderState(D3DRS_ZENABLE), static_cast<DWORD>(D3DZB_FALSE));
  EXPECT_EQ(quad.state->RenderState(D3DRS_ZFUNC), static_cast<DWORD>(D3DCMP_ALWAYS));
  DWORD z = 0;
  // The quad's depth function must not leak into later draws, so the device itself is asked after
  // the frame.
  device->GetRenderState(D3DRS_ZFUNC, &z);
  EXPECT_NE(z, static_cast<DWORD>(D3DCMP_ALWAYS));
  // 0.5 + 0.6 = 1.1 seconds exceeds the length of 1, which ends the fade.
  UpdateSceneObjects(&root, 0.6f);
  EXPECT_EQ(filter->active, 0);

  ASSERT_EQ(Cmd(filter, 2, {0.0f, 1, 1}), 1);
  // The records are cleared once for two frames, one before and one after the update, so a fade of
  // zero length must draw no quad in either.
  state->ClearDraws();
  DrawSceneObjects(&root, 0);
  UpdateSceneObjects(&root, 1.0f / 60);
  DrawSceneObjects(&root, 0);
  EXPECT_TRUE(QuadColours().empty());
}

TEST_F(SceneFilterTest, AfterimageDrawsTheCaptureAndCopiesTheFrame) {
  ASSERT_EQ(Cmd(filter, 4, {100}), 1);
  state->ClearDraws();
  DrawSceneObjects(&root, 0);
  // Level 100 is 0x64, repeated in all four colour bytes.
  EXPECT_EQ(QuadColours(), (std::vector<std::uint32_t>{0x64646464u}));
  EXPECT_NE(state->Draws().back().state->textures[0], nullptr);
  ASSERT_EQ(Cmd(filter, 5, {128}), 1);
  state->ClearDraws();
  DrawSceneObjects(&root, 0);
  EXPECT_TRUE(QuadColours().empty());
}

TEST_F(SceneFilterTest, BothReleasesLetGoOfTheCapture) {
  EXPECT_TRUE(HasSceneCaptureTexture());
  filter->EndRelease(nullptr);
  EXPECT_FALSE(HasSceneCaptureTexture());
  // The capture is shared and the first release dropped it, so it is made again to give
  // ReuseRelease something to release.
  ASSERT_TRUE(CreateSceneCaptureTexture());
  filter->ReuseRelease();
  EXPECT_FALSE(HasSceneCaptureTexture());
  // Nothing to draw with now: the afterimage skips.
  ASSERT_EQ(Cmd(filter, 4, {100}), 1);
  DrawSceneObjects(&root, 0);
}

}  // namespace
