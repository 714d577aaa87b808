// The screen copy and the afterimage: which views draw and decay it, its starts and pulses,
// its alpha by the frame's ticks, the frame flow with the screen-copy pass, the alpha fills,
// and a copy texture that could not be made.
#include "render/screen_copy.h"

#include <gtest/gtest.h>

#include <cstring>

#include "effects/core/effects_test_fixture.h"
#include "render/screen_copy_test_quad.h"

namespace effects_testing {
namespace {

// The same 28-byte layout as the vertex private to screen_copy.cpp, so that recorded vertex bytes
// can be copied into it.
struct CopyVertex {
  float x, y, z, rhw;
  std::uint32_t colour;
  float u, v;
};

class ScreenCopy : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it is checked here
    // before the device is used.
    if (HasFatalFailure()) return;
    UseScreen(640, 448);
    // The code under test draws its quads through this application hook, so without it no copy
    // draw would be recorded.
    app.drawScreenCopyQuad = DrawTestScreenCopyQuad;
    CreateScreenCopyTexture(device, D3DFMT_A8R8G8B8, 640, 448);
    ASSERT_NE(GetScreenCopyTexture(), nullptr);
    ResetScreenCopyState();
  }
  void TearDown() override {
    // The intensity is a global that outlives the fixture, so a pulse left running would leak into
    // the next test.
    ResetScreenCopyState();
    // The texture came from the fixture's device, so it is released ahead of the base TearDown.
    ReleaseScreenCopyTexture();
    app.drawScreenCopyQuad = nullptr;
    EffectsTest::TearDown();
  }
  // The alpha of the afterimage drawn for view 0 with the lag; -1 when nothing was drawn.
  int DrawnAlpha(int lag) {
    state->ClearDraws();
    DrawAfterimageForView(0, 0, lag);
    if (state->Draws().empty()) return -1;
    const auto bytes = state->Draws().Vertices(state->Draws().back());
    // -2 marks a draw that did not carry exactly four vertices, to tell it from no draw at all.
    if (bytes.size() != 4 * sizeof(CopyVertex)) return -2;
    CopyVertex v[4];
    std::memcpy(v, bytes.data(), sizeof v);
    // One vertex is enough, as BuildCopyQuad gives all four the same colour.
    return static_cast<int>(v[0].colour >> 24);
  }
};

TEST_F(ScreenCopy, OnlyViewsZeroAndFourDrawAndDecayTheAfterimage) {
  StartScreenAfterimageFull();
  for (int view : {1, 2, 3, 5}) {
    state->ClearDraws();
    EXPECT_FALSE(IsScreenAfterimageActive(view));
    DrawAfterimageForView(view, 0, 0);
    EXPECT_TRUE(state->Draws().empty()) << view;
  }
  EXPECT_EQ(GetScreenAfterimageIntensity(), 128) << "split-screen views do not decay it";
  EXPECT_TRUE(IsScreenAfterimageActive(4));
  state->ClearDraws();
  DrawAfterimageForView(4, 0, 0);
  EXPECT_EQ(state->Draws().size(), 1u);
  EXPECT_EQ(GetScreenAfterimageIntensity(), 124);
  // The states as they were recorded at the draw, not as they stand on the device afterwards.
  const auto& d = *state->Draws().back().state;
  EXPECT_EQ(d.textures[0], GetScreenCopyTexture());
  EXPECT_EQ(d.RenderState(D3DRS_ZFUNC), DWORD{D3DCMP_ALWAYS});
  EXPECT_EQ(d.RenderState(D3DRS_ZWRITEENABLE), DWORD{FALSE});
  EXPECT_EQ(d.RenderState(D3DRS_SRCBLEND), DWORD{D3DBLEND_SRCALPHA});
  EXPECT_EQ(d.RenderState(D3DRS_DESTBLEND), DWORD{D3DBLEND_INVSRCALPHA});
  EXPECT_EQ(d.StageState(0, D3DTSS_ALPHAOP), DWORD{D3DTOP_SELECTARG2});
  EXPECT_EQ(GetBlendPresetCache(), kBlendCacheNone);
}

TEST_F(ScreenCopy, StartsOverwriteAndPulsesLastTheirFrames) {
  StartScreenAfterimageFull();
  StartScreenAfterimageHalf();
  EXPECT_EQ(GetScreenAfterimageIntensity(), 64);
  struct Pulse {
    void (*start)();
    int frames;
  };
  // Each frame takes 4 off, so the pulses last 128/4 = 32, 64/4 = 16 and 112/4 = 28 frames.
  for (const Pulse& p : {Pulse{StartScreenAfterimageFull, 32}, Pulse{StartScreenAfterimageHalf, 16},
                         Pulse{StartScreenAfterimageStrong, 28}}) {
    p.start();
    int frames = 0;
    // The limit of 100 ends the loop with a failed check if the intensity ever stopped falling.
    while (IsScreenAfterimageActive(0) && frames < 100) {
      DrawAfterimageForView(0, 0, 0);
      ++frames;
    }
    EXPECT_EQ(frames, p.frames);
    EXPECT_EQ(GetScreenAfterimageIntensity(), 0);
  }
}

TEST_F(ScreenCopy, ExtraTicksInAFrameTakeASixthOffEach) {
  // 128 times (6 - lag)/6, truncated: lag 1 gives 106.67, so 106, and lag 5 gives 21.33, so 21.
  // The zeros at lag 6 and 7 are drawn quads with alpha 0; a skipped draw would give -1.
  const int want[] = {128, 106, 85, 64, 42, 21, 0, 0};
  for (int lag = 0; lag < 8; ++lag) {
    // Started anew in each round, because the draw before took 4 off.
    StartScreenAfterimageFull();
    EXPECT_EQ(DrawnAlpha(lag), want[lag]) << lag;
  }
  StartScreenAfterimageHalf();
  EXPECT_EQ(DrawnAlpha(0), 64);
}

// The first frame that wants the copy only raises the request; the copy is composited from
// the next one on, and the request is lowered once nothing wants it.
TEST_F(ScreenCopy, TheFrameFlowRaisesTheRequestFirst) {
  StartScreenAfterimageFull();
  state->ClearDraws();
  DrawScreenCopyPass(0, 0, 0);
  EXPECT_EQ(IsScreenCopyRequested(), 1u);
  EXPECT_TRUE(state->Draws().empty());
  // Still 128: a frame that draws nothing does not use up the pulse.
  EXPECT_EQ(GetScreenAfterimageIntensity(), 128);
  DrawScreenCopyPass(0, 0, 0);
  EXPECT_EQ(state->Draws().size(), 1u);
  EXPECT_EQ(GetScreenAfterimageIntensity(), 124);
  ResetScreenCopyState();
  DrawScreenCopyPass(0, 0, 0);
  EXPECT_EQ(IsScreenCopyRequested(), 0u);
}

TEST_F(ScreenCopy, TheAlphaFillsSetAndClearTheAlphaChannelOnly) {
  for (int add : {1, 0}) {
    state->ClearDraws();
    FillDestinationAlpha(add);
    ASSERT_EQ(state->Draws().size(), 1u);
    const auto& r = state->Draws().back();
    EXPECT_EQ(r.call.type, D3DPT_TRIANGLEFAN);
    EXPECT_EQ(r.call.stride, 20u);
    EXPECT_EQ(r.state->RenderState(D3DRS_COLORWRITEENABLE), DWORD{D3DCOLORWRITEENABLE_ALPHA});
    EXPECT_EQ(r.state->RenderState(D3DRS_BLENDOP),
              DWORD(add ? D3DBLENDOP_ADD : D3DBLENDOP_REVSUBTRACT));
    EXPECT_EQ(r.state->RenderState(D3DRS_ZENABLE), DWORD{FALSE});
    EXPECT_EQ(r.state->declaration, g_DeclScreenColor);
    EXPECT_EQ(r.state->textures[0], nullptr);
    float corner[5];
    // The third vertex, 40 bytes in, is the bottom right corner, the one that carries both the
    // width and the height.
    std::memcpy(corner, state->Draws().Vertices(r).data() + 2 * 20, 20);
    EXPECT_FLOAT_EQ(corner[0], 640);
    EXPECT_FLOAT_EQ(corner[1], 448);
    DWORD value = 0;
    // Read from the device after the call, to check that the fill puts these states back.
    device->GetRenderState(D3DRS_COLORWRITEENABLE, &value);
    EXPECT_EQ(value, 0xFu);
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, DWORD{FALSE});
  }
}

// Without its texture the copy stays unrequested and nothing composites or draws.
TEST_F(ScreenCopy, ACopyThatCouldNotBeMadeIsNeverUsed) {
  // The zero size makes the creation fail, and the fixture's own texture was released before the
  // attempt.
  CreateScreenCopyTexture(device, D3DFMT_A8R8G8B8, 0, 0);
  EXPECT_EQ(GetScreenCopyTexture(), nullptr);
  EXPECT_EQ(GetScreenCopySurface(), nullptr);
  SetScreenCopyRequest(1);
  EXPECT_EQ(IsScreenCopyRequested(), 0u);
  StartScreenAfterimageFull();
  state->ClearDraws();
  DrawScreenCopyPass(0, 0, 0);
  DrawScreenCopyPass(0, 0, 0);
  CompositeScreenCopy();
  DrawScreenAfterimage(0, 128);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetRenderTarget(0, &back), D3D_OK);
  CopyToScreenCopySurface(device, back);
  // GetRenderTarget added a reference, which has to be given back.
  back->Release();
  EXPECT_TRUE(state->Draws().empty());
  EXPECT_EQ(IsScreenCopyRequested(), 0u);
  // Made again on the next restore, the request starts lowered.
  CreateScreenCopyTexture(device, D3DFMT_A8R8G8B8, 64, 64);
  EXPECT_NE(GetScreenCopySurface(), nullptr);
  EXPECT_EQ(IsScreenCopyRequested(), 0u);
}

}  // namespace
}  // namespace effects_testing
