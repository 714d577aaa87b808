// The view overlays: the bands' vertical rule by pitch, the scroll by yaw and wobble, band 1's
// cross-fade, and the draw of the three sprites in their own half in split screen.
#include "effects/core/view_overlays.h"

#include <cmath>

#include "battle/state/battle_session.h"
#include "effects/core/effects_test_fixture.h"

namespace effects_testing {
namespace {

// Sets the screen size before InitViewOverlays, which reads the back buffer for the sprite sizes.
// The wobble is zeroed because it feeds directly into u0, and the static sprites are cleared again
// afterwards so that no state reaches the next test.
class ViewOverlays : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    if (HasFatalFailure()) return;
    UseScreen(640, 448);
    InitViewOverlays();
    SetViewOverlayWobble(0);
  }
  void TearDown() override {
    ResetViewOverlays();
    EffectsTest::TearDown();
  }
  // Corner 0 is a top corner and corner 1 a bottom one, as SetV writes them.
  static float TopV(const EffectObject& s) { return s.uv[0][1]; }
  static float BottomV(const EffectObject& s) { return s.uv[1][1]; }
};

// Walks through every branch of the vertical rule and checks that bands and sky share one centre
// while the bands use half the sky's v.
TEST_F(ViewOverlays, PitchPlacesTheBandsAndTheSky) {
  struct Case {
    float pitch;
    float centreY;  // of the 448-pixel screen
    float f;        // the rule's v before the bands halve it
  };
  const float h = 448;
  // The first two rows share a result because any pitch from 0.99 up skips the scroll. In the last
  // two f is held at 0.62 and only the centre moves: to about 219.9 for pitch 0.05 and 67.1 for
  // -0.5.
  const Case cases[] = {
      {0.99f, 224, 18 / h},                                    // level: centred
      {1.5f, 224, 18 / h},                                     // looking down
      {0.5f, 224, 18 / h + 0.31f},                             // c = 0.31, well inside
      {0.05f, 224 - 18 + (0.62f - 0.95f * 0.62f) * h, 0.62f},  // g < 18: raised up to 18
      {-0.5f, 224 - 18 - (1.5f * 0.62f - 0.62f) * h, 0.62f},   // c > 0.62: raised further
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    // Placing reads the camera on each call, so changing the pitch is enough and no update is
    // needed.
    g_Cameras[0].pitch = c.pitch;
    EffectObject& band0 = g_ViewOverlayBand0[0];
    EffectObject& band1 = g_ViewOverlayBand1[0];
    EffectObject& sky = g_ViewOverlaySky[0];
    PlaceOverlayBand(&band0);
    PlaceOverlayBand(&band1);
    PlaceOverlaySky(&sky);
    EXPECT_NEAR(band0.centre.y, c.centreY, 1e-3f);
    EXPECT_NEAR(sky.centre.y, c.centreY, 1e-3f);
    EXPECT_NEAR(TopV(band0), c.f * 0.5f, 1e-6f);
    EXPECT_NEAR(TopV(band1), c.f * 0.5f + 0.5f, 1e-6f);
    EXPECT_NEAR(BottomV(band0), TopV(band0) + 0.19f - 1.0f / 128, 1e-6f);
    EXPECT_NEAR(TopV(sky), c.f, 1e-6f);
    EXPECT_NEAR(BottomV(sky), c.f + 0.38f - 1.0f / 128, 1e-6f);
    EXPECT_FLOAT_EQ(band0.uv[2][1], TopV(band0)) << "both top corners";
  }
}

// Band 0 must follow yaw and wobble while the sky keeps the columns InitViewOverlays gave it.
TEST_F(ViewOverlays, YawScrollsTheBandsThreeTimesAsFastAndTheSkyStays) {
  struct Case {
    float yaw, wobble, u0;
  };
  // Second row: b = -pi / 2 gives (-0.5 + 1) * 0.25 = 0.125. Third row: the wobble is added after
  // the yaw is tripled, so 0.1 counts once and u0 is about 0.258.
  const Case cases[] = {
      {0, 0, 0.25f},
      {3.14159265f / 2, 0, 0.125f},  // 3 pi / 2 wraps to -pi / 2
      {0, 0.1f, (0.1f / 3.14159265f + 1) * 0.25f},
  };
  for (const Case& c : cases) {
    g_Cameras[0].yaw = c.yaw;
    SetViewOverlayWobble(c.wobble);
    PlaceOverlayBand(&g_ViewOverlayBand0[0]);
    PlaceOverlaySky(&g_ViewOverlaySky[0]);
    EXPECT_NEAR(g_ViewOverlayBand0[0].uv[0][0], c.u0, 1e-5f);
    EXPECT_NEAR(g_ViewOverlayBand0[0].uv[1][0], c.u0, 1e-5f);
    EXPECT_NEAR(g_ViewOverlayBand0[0].uv[3][0], c.u0 + 0.21875f, 1e-5f);
    EXPECT_FLOAT_EQ(g_ViewOverlaySky[0].uv[0][0], 0.73828125f);
    EXPECT_FLOAT_EQ(g_ViewOverlaySky[0].uv[3][0], 0.74609375f);
  }
}

// Uses view 2 so that a request stored under the wrong index would show up in view 0.
TEST_F(ViewOverlays, BandOneFadesInAndOutAndStopsAt128) {
  EXPECT_EQ(g_ViewOverlayBand1[2].alpha, 0);
  EXPECT_EQ(g_ViewOverlayBand0[2].alpha, 128);
  SetViewOverlayKind(2, 1);
  for (int i = 0; i < 50; ++i) UpdateViewOverlays();
  EXPECT_EQ(g_ViewOverlayBand1[2].alpha, 50);
  EXPECT_EQ(g_ViewOverlayBand1[0].alpha, 0) << "other views keep their kind";
  SetViewOverlayKind(2, 0);
  // Stops one tick short of zero, so that the next two updates test both reaching 0 and staying
  // there instead of wrapping round.
  for (int i = 0; i < 49; ++i) UpdateViewOverlays();
  EXPECT_EQ(g_ViewOverlayBand1[2].alpha, 1);
  UpdateViewOverlays();
  UpdateViewOverlays();
  EXPECT_EQ(g_ViewOverlayBand1[2].alpha, 0);
  SetViewOverlayKind(2, 1);
  // Far more ticks than the 128 needed; the check inside the loop catches an overshoot that a
  // later tick might undo.
  for (int i = 0; i < 300; ++i) {
    UpdateViewOverlays();
    ASSERT_LE(g_ViewOverlayBand1[2].alpha, 128);
  }
  EXPECT_EQ(g_ViewOverlayBand1[2].alpha, 128);
  EXPECT_EQ(g_ViewOverlayBand0[2].alpha, 128);
  // The wobble drifted by small random steps.
  EXPECT_GT(GetViewOverlayWobble(), 0.0f);
  // 401 updates have run by now, so the bound expects the random fractions to average below about
  // 0.87. Even 401 full steps make only 1.05 radians, so the wrap at pi cannot turn the sum
  // negative.
  EXPECT_LT(GetViewOverlayWobble(), 350 * 0.002617994f);
}

// Checks draw order, device state and screen placement for one view in each half.
TEST_F(ViewOverlays, EachViewDrawsItsThreeSpritesAtTheFarPlaneInItsOwnHalf) {
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  for (int view : {1, 2}) {
    SCOPED_TRACE(view);
    LookAlongZ(view);
    // Both logs are emptied per view, otherwise the second pass would also count the first view's
    // sprites.
    g_drawn.clear();
    state->ClearDraws();
    DrawViewOverlays(view);
    EXPECT_EQ(g_drawn,
              (std::vector<const EffectObject*>{
                  &g_ViewOverlayBand0[view], &g_ViewOverlayBand1[view], &g_ViewOverlaySky[view]}));
    ASSERT_EQ(state->Draws().size(), 3u) << "band 1 draws too, at alpha 0";
    for (const auto& d : state->Draws()) {
      EXPECT_EQ(d.state->vertexShader, nullptr);
      EXPECT_EQ(d.state->RenderState(D3DRS_CULLMODE), DWORD{D3DCULL_CW});
    }
    // The last quad (the sky) spans its half of the screen at depth 1.
    IDirect3DVertexBuffer9* b = state->Draws().back().state->stream0.buffer;
    ASSERT_NE(b, nullptr);
    void* data = nullptr;
    ASSERT_EQ(b->Lock(0, 4 * sizeof(EffectScreenVertex), &data, D3DLOCK_READONLY), D3D_OK);
    const auto* v = static_cast<const EffectScreenVertex*>(data);
    // Start values beyond any screen coordinate, so the first vertex replaces both.
    float top = 1e9f, bottom = -1e9f;
    for (int i = 0; i < 4; ++i) {
      top = std::min(top, v[i].y);
      bottom = std::max(bottom, v[i].y);
      EXPECT_FLOAT_EQ(v[i].z, 1.0f);
    }
    b->Unlock();
    // The pitch rule may have moved the sprite off mid-screen (224 of 448), and the expected edges
    // move by the same amount.
    const float pitchShift = g_ViewOverlaySky[view].centre.y - 224;
    EXPECT_NEAR(top, (view == 1 ? 0 : 224) + pitchShift, 0.01f);
    EXPECT_NEAR(bottom, (view == 1 ? 224 : 448) + pitchShift, 0.01f);
  }
  // The flags are global and would leave later tests in split screen.
  g_BattleFlags = 0;
}

}  // namespace
}  // namespace effects_testing
