/*
 * Runs anchored fire jets through whole ticks and checks the band's points, alpha, light, draw
 * call and set-up failures against values worked out by hand. The fixture holds one anchor, and
 * TickAt refreshes it before each tick so that a jet sees a living target. A test makes the anchor
 * stale by writing age 0 straight into g_EffectAnchors. The expected curve comes from Band, which
 * evaluates the Hermite formula independently of the jet's own code. The draw checks read back the
 * recorded device state and the contents of the shared vertex buffer.
 */
#include "effects/core/effect_particles.h"

#include "battle/state/battle_session.h"
#include "effects/core/particle_effects_test_fixture.h"

namespace effects_testing {
namespace {

class FireJets : public ParticleEffectsTest {
 protected:
  void SetUp() override {
    ParticleEffectsTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // here before the pools and anchors are used.
    if (HasFatalFailure()) return;
    anchor = AllocEffectAnchor();
    // A newly taken anchor has no position of its own yet; this gives it one and sets its age to 2
    // before a jet is spawned.
    UpdateEffectAnchor(anchor, kHead);
  }
  // One tick with the anchor refreshed at p first.
  void TickAt(const Vec4& p, int n = 1) {
    for (int i = 0; i < n; ++i) {
      // An anchor is stale once its age passes 3. Setting it back to 2 before every tick keeps it
      // fresh however large n is.
      UpdateEffectAnchor(anchor, p);
      Tick();
    }
  }
  // The Hermite point of the band at t with a still anchor (end tangent 0).
  static Vec4 Band(const Vec4& start, const Vec4& t0, const Vec4& q, double t) {
    // The fourth Hermite weight is left out because it would multiply the zero end tangent. At t =
    // 0.5 the weights are 0.5, 0.125 and 0.5, so kStart, kHead and a start tangent of 500 in z
    // give (150, -200, 1062.5).
    const double h00 = 2 * t * t * t - 3 * t * t + 1, h10 = t * t * t - 2 * t * t + t,
                 h01 = -2 * t * t * t + 3 * t * t;
    auto mix = [&](float a, float b, float c) { return float(h00 * a + h10 * b + h01 * c); };
    return {mix(start.x, t0.x, q.x), mix(start.y, t0.y, q.y), mix(start.z, t0.z, q.z),
            mix(start.w, t0.w, q.w)};
  }

  static constexpr Vec4 kStart{0, 0, 1000, 1};
  // Lies 300 and 400 away from kStart in x and y, so the distance is exactly 500 and the tangent
  // length in the tests is a round number.
  static constexpr Vec4 kHead{300, -400, 1000, 1};
  int anchor = -1;
};

TEST_F(FireJets, TheBandRunsFromTheLaunchPointAndIsDrawnInFromItsTail) {
  // The y of 2 is cancelled by the spawner, which leaves a tangent along z only and makes any
  // error in that step visible.
  EffectParticleSystem* jet =
      SpawnAnchoredFireJet(anchor, kStart, {0, 2, 1, 0}, 4, 6.0f, 200, 100, 50, false);
  ASSERT_NE(jet, nullptr);
  EXPECT_EQ(jet->alpha, 0);
  EXPECT_EQ(jet->halfWidth, 6.0f);
  EXPECT_EQ(jet->light, kEffectNoHandle);
  EXPECT_EQ(jet->particles[63].colour[0], 200);
  EXPECT_EQ(jet->particles[63].colour[2], 50);
  // The direction less 2 in y, normalised.
  ExpectVecNear(jet->jetTangent, {0, 0, 1, 0});
  // The length is 500; the start tangent (0, 0, 500).
  const Vec4 t0{0, 0, 500, 0};
  TickAt(kHead, 24);
  EXPECT_EQ(jet->age, 24);
  EXPECT_EQ(jet->alpha, 24 * 7);
  // Particle 0 sits at t = 0, where the start point has weight 1 and the others 0, so it must
  // match without the wider tolerance.
  ExpectVecNear(jet->particles[0].position, kStart);
  for (int k : {1, 32, 63})
    ExpectVecNear(jet->particles[k].position, Band(kStart, t0, kHead, k / 64.0), 1e-2f);
  // At age 50 the tail is expected halfway along the curve. The 64 particles then share the
  // remaining half, which puts particle k at 0.5 + k / 128, from 0.5 to about 0.99.
  TickAt(kHead, 26);
  ASSERT_EQ(jet->age, 50);
  for (int k : {0, 63})
    ExpectVecNear(jet->particles[k].position, Band(kStart, t0, kHead, 0.5 + k / 128.0), 1e-2f);
  TickAt(kHead, 25);
  ASSERT_EQ(jet->age, 75);
  // With the tail at t = 1, every particle falls on the anchor and the band has no length left.
  for (int k = 0; k < 64; ++k) ExpectVecNear(jet->particles[k].position, kHead, 1e-3f);
  // Faded in by 7 a tick to age 34, out by 15 a tick from 36 while above 15.
  EXPECT_EQ(jet->alpha, 34 * 7 - 15 * 15);
  EXPECT_EQ(jet->particles[10].colour[3], jet->alpha);
}

TEST_F(FireJets, AStaleJetEndsByItsAlphaOnTheFourthStaleTick) {
  EffectParticleSystem* jet =
      SpawnAnchoredFireJet(anchor, kStart, {0, 0, 1, 0}, 4, 6.0f, 200, 100, 50, false);
  TickAt(kHead, 40);
  jet->alpha = 60;
  g_EffectAnchors[anchor].age = 0;  // gone
  // Each stale tick takes 19, so 60 falls to 41, 22 and 3, and the fourth call has too little left
  // to take. The countdown reads 19 after each of the first three, so it is the alpha that ends
  // the jet.
  const int alphas[3] = {60 - 4 - 15, 41 - 4 - 15, 22 - 4 - 15};
  for (int alpha : alphas) {
    // Called directly rather than through a tick, so no update walk can release the record before
    // its state is checked.
    UpdateFireJet(jet);
    EXPECT_EQ(jet->header.state, kEffectLive);
    EXPECT_EQ(jet->alpha, alpha);
    EXPECT_EQ(jet->countdown, 19) << "told again every stale tick";
  }
  UpdateFireJet(jet);
  EXPECT_EQ(jet->header.state, kEffectFinished);
}

TEST_F(FireJets, TheLightFollowsTheLastAnchorPositionAndFadesWhenStale) {
  EffectParticleSystem* jet =
      SpawnAnchoredFireJet(anchor, kStart, {0, 0, 1, 0}, 4, 6.0f, 200, 100, 50, true);
  ASSERT_EQ(jet->light, 0u);
  const PointLightRecord& light = GetPointLightPool()[0];
  ExpectVecNear({light.position.x, light.position.y, light.position.z, 1}, kStart);
  TickAt({1000, 0, 3000, 1});
  // The 0 is the x of kStart, not the 300 that SetUp gave the anchor, so the light runs one tick
  // behind.
  EXPECT_FLOAT_EQ(light.position.x, 0.0f) << "moved to the anchor of the tick before";
  TickAt({2000, 0, 3000, 1});
  EXPECT_FLOAT_EQ(light.position.x, 1000.0f);
  EXPECT_FLOAT_EQ(light.position.z, 3000.0f);
  EXPECT_FALSE(light.pointFlags & kPointLightFading);
  g_EffectAnchors[anchor].age = 0;
  Tick();
  EXPECT_TRUE(light.pointFlags & kPointLightFading);

  // None free: the jet runs without one.
  for (int i = 1; i < kPointLightCount; ++i) ASSERT_GE(AllocPointLight({0, 0, 0, 1}, 7, 10), 0);
  EffectParticleSystem* dark =
      SpawnAnchoredFireJet(anchor, kStart, {0, 0, 1, 0}, 4, 6.0f, 200, 100, 50, true);
  EXPECT_EQ(dark->light, kEffectNoHandle);
}

TEST_F(FireJets, TheWholeBandIsDrawnAsOneStripOfCameraFacingQuads) {
  EffectParticleSystem* jet =
      SpawnAnchoredFireJet(anchor, kStart, {0, 0, 1, 0}, 4, 6.0f, 200, 100, 50, false);
  TickAt(kHead, 10);
  // Later checks count from this value, so draws made earlier do not matter.
  const std::size_t before = DrawCount();
  DrawEffectObjects(0, 0);
  ASSERT_EQ(DrawCount(), before + 1);
  const auto& d = state->Draws().back();
  EXPECT_EQ(d.call.type, D3DPT_TRIANGLESTRIP);
  // Six vertices for each of 64 particles make 384, and a strip of n vertices has n - 2 triangles.
  EXPECT_EQ(d.call.primitiveCount, 382u) << "every vertex of the 64 particles";
  EXPECT_EQ(d.state->stream0.buffer, GetParticleStripVertexBuffer());
  EXPECT_EQ(d.state->stream0.stride, 24u);
  EXPECT_EQ(d.state->declaration, g_DeclWorldColorUv);
  EXPECT_EQ(d.state->RenderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
  EXPECT_EQ(GetBlendPresetCache(), kEffectBlendAdditive);
  // Camera 0 looks along +z: right (1, 0, 0), up (0, 1, 0) on this axis set.
  Vec4 right{}, up{};
  GetEffectBillboardAxes(&right, &up);
  const auto* v = Contents<ColourUvVertex>(GetParticleStripVertexBuffer());
  const Vec4 p = jet->particles[5].position;
  // Corner offsets for the half size of 6, built from the same axes the draw used. Particle 5
  // begins at vertex 5 * 6 = 30 with c3 and ends at vertex 35 with c0.
  const Vec4 c3{-6 * right.x + 6 * up.x, -6 * right.y + 6 * up.y, -6 * right.z + 6 * up.z, 0};
  const Vec4 c0{-6 * right.x - 6 * up.x, -6 * right.y - 6 * up.y, -6 * right.z - 6 * up.z, 0};
  EXPECT_FLOAT_EQ(v[30].x, p.x + c3.x);
  EXPECT_FLOAT_EQ(v[30].y, p.y + c3.y);
  EXPECT_FLOAT_EQ(v[35].x, p.x + c0.x);
  EXPECT_FLOAT_EQ(v[35].y, p.y + c0.y);
  EXPECT_EQ(v[32].x, v[33].x) << "c2 twice in the strip's order";
  EXPECT_EQ(v[35].colour, std::uint32_t(jet->alpha) << 24 | 200u << 16 | 100u << 8 | 50u);

  // Spawned outside an event scene: not drawn in one.
  g_BattleFlags = BATTLE_EVENT_SCENE;
  DrawEffectObjects(0, 0);
  EXPECT_EQ(DrawCount(), before + 1);
  g_BattleFlags = 0;
  // Without the shared buffer (a lost device) nothing is drawn.
  ReleaseParticleStripVertexBuffer();
  DrawEffectObjects(0, 0);
  EXPECT_EQ(DrawCount(), before + 1);
  CreateParticleStripVertexBuffer();
  DrawEffectObjects(0, 0);
  // The draw coming back shows that the missing buffer skipped the jet without ending it.
  EXPECT_EQ(DrawCount(), before + 2);
  // Beyond the fog's end, nothing.
  g_ViewFog[0].fogFar = 900;
  DrawEffectObjects(0, 0);
  EXPECT_EQ(DrawCount(), before + 2);
}

TEST_F(FireJets, SetUpKillsASystemWithoutItsBuffersAndAFullPoolTakesNoMore) {
  ReleaseEffectPoolVertexBuffers();
  EXPECT_EQ(SpawnAnchoredFireJet(anchor, kStart, {0, 0, 1, 0}, 4, 6.0f, 1, 2, 3, true), nullptr);
  EXPECT_EQ(g_PointLightCount, 0) << "no light for a jet that never runs";
  CreateEffectPoolVertexBuffers();
  // The refused jet's slot is only marked finished and still counts as taken. This tick releases
  // it; otherwise the 35th spawn below would fail.
  Tick();
  for (int i = 0; i < 35; ++i)
    ASSERT_NE(SpawnAnchoredFireJet(anchor, kStart, {0, 0, 1, 0}, 4, 6, 1, 2, 3, false), nullptr);
  EXPECT_EQ(SpawnAnchoredFireJet(anchor, kStart, {0, 0, 1, 0}, 4, 6, 1, 2, 3, false), nullptr);
}

}  // namespace
}  // namespace effects_testing
