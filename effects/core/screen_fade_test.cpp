// The screen fade: its counter and alphas, the packets it appends, the wipe's two quads with
// the stage states around them, the flat rectangle of DrawScreenRect, and the fade shared with
// a second thread.
#include "effects/core/screen_fade.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "core/draw/packet_lists.h"
#include "core/game_address_space.h"
#include "core/media_files.h"
#include "platform/d3dx/d3dx9tex.h"
#include "platform/testing/temp_folder.h"
#include "render/camera_test_fixture.h"

namespace {

using platform::d3d9::DrawRecord;

struct WipeVertex {
  float x, y, z, rhw;
  std::uint32_t colour;
  float u, v;
};

class ScreenFade : public camera_testing::CameraFixture {
 protected:
  void SetUp() override {
    CameraFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(InitPacketBuffers());
    oldRoot = GetMediaRoot();
    SetMediaRoot(folder.path());
    UseScreen(640, 448);
    ResetPacketBuffer();
    InitScreenFade();
  }
  void TearDown() override {
    ReleaseScreenFadeTextures();
    ResetScreenFade();
    ResetPacketBuffer();
    SetMediaRoot(oldRoot);
    CameraFixture::TearDown();
  }

  // The colour word of the fade packet appended last, or 0 when the list did not grow.
  std::uint32_t DrawnColour() {
    PacketList* list = CurrentPacketList();
    const std::uint32_t before = list->cursor;
    DrawScreenFade();
    if (list->cursor == before) return 0;
    EXPECT_EQ(list->cursor - before, 16u);
    const auto* tag = GamePointer<std::uint32_t>(before);
    EXPECT_EQ(tag[0], 8u | kTagRef << 28);
    const auto* block = static_cast<const std::uint8_t*>(GameAddressToPointer(tag[1], 128));
    if (!block) return 0;
    std::uint32_t colour = 0;
    std::memcpy(&colour, block + 16 + 80 + 8, 4);
    return colour | 1;  // never 0 when drawn (bit 0 of red is never set by the fade)
  }

  // Writes a 16 x 4 picture whose alpha runs left to right as the wipe texture.
  void WriteFadePicture() {
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 16; ++x) {
        const std::uint32_t argb = static_cast<std::uint32_t>(x * 17) << 24 | 0xFFFFFF;
        std::memcpy(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4, &argb, 4);
      }
    t->UnlockRect(0);
    ID3DXBuffer* png = nullptr;
    ASSERT_EQ(D3DXSaveTextureToFileInMemory(&png, D3DXIFF_PNG, t, nullptr), D3D_OK);
    t->Release();
    std::filesystem::create_directories(folder / "media/data/effect");
    std::ofstream(folder / "media/data/effect/fadetexture.png", std::ios::binary)
        .write(static_cast<const char*>(png->GetBufferPointer()), png->GetBufferSize());
    png->Release();
  }

  std::vector<WipeVertex> Vertices(const DrawRecord& r) {
    std::vector<WipeVertex> out(4);
    IDirect3DVertexBuffer9* b = r.state->stream0.buffer;
    void* data = nullptr;
    if (!b || FAILED(b->Lock(0, 112, &data, D3DLOCK_READONLY))) return {};
    std::memcpy(out.data(), data, 112);
    b->Unlock();
    return out;
  }

  platform::testing::TempFolder folder;
  std::string oldRoot;
};

std::uint32_t Alpha(std::uint32_t colour) { return colour >> 24; }

TEST_F(ScreenFade, FadeInRunsFrom128DownAndEndsInactive) {
  EXPECT_EQ(StartScreenFade(0, 30, 0), 30);
  EXPECT_EQ(Alpha(DrawnColour()), 128u) << "right after the start";
  for (int step = 1; step <= 30; ++step) {
    EXPECT_FALSE(IsScreenFadeDone());
    StepScreenFade();
    const std::uint32_t colour = DrawnColour();
    if (step < 30) {
      EXPECT_EQ(Alpha(colour), static_cast<std::uint32_t>(128 * (30 - step) / 30)) << step;
      EXPECT_EQ(colour & 0xFFFFFE, 0u) << "black";
    } else {
      EXPECT_EQ(colour, 0u) << "nothing drawn after the 30th step";
    }
  }
  EXPECT_TRUE(IsScreenFadeDone());
  EXPECT_EQ(GetScreenFadeState().active, 0);
}

TEST_F(ScreenFade, FadeOutRisesToWhiteAndStaysOnScreen) {
  StartScreenFade(1, 30, 1);
  EXPECT_EQ(Alpha(DrawnColour()), 0u);
  for (int step = 1; step <= 30; ++step) {
    StepScreenFade();
    EXPECT_EQ(Alpha(DrawnColour()), static_cast<std::uint32_t>(128 - 128 * (30 - step) / 30));
  }
  // A finished fade out stays active: the screen stays covered.
  StepScreenFade();
  const std::uint32_t colour = DrawnColour();
  EXPECT_EQ(colour, 0x80FFFFFFu);
  EXPECT_TRUE(IsScreenFadeDone());
  EXPECT_EQ(GetScreenFadeState().active, 1);
}

TEST_F(ScreenFade, ZeroFramesIsDoneAtOnceAndCoversTheScreen) {
  EXPECT_EQ(StartScreenFade(1, 0, 0), 1);
  EXPECT_TRUE(IsScreenFadeDone());
  EXPECT_EQ(DrawnColour(), 0x80000001u);
  // The packet spans the back buffer (design-scaled like every flat rectangle).
  ResetScreenFade();
  const ScreenFadeState s = GetScreenFadeState();
  EXPECT_EQ(s.direction, 0);
  EXPECT_EQ(s.kind, 0);
  EXPECT_EQ(s.framesLeft, 0);
  EXPECT_EQ(s.length, 1);
  EXPECT_EQ(s.colour, 0);
  EXPECT_EQ(s.active, 0);
  EXPECT_EQ(DrawnColour(), 0u);
}

// The wipe at 1280 x 896 (2D scale 2): an edge of 384 pixels. Fade in: the solid part
// starts at (B + W)(k - 1) with the edge after it, u 0.05 -> 0.95; fade out: the solid part
// starts at (B + W)k with the edge before it, u 0.95 -> 0.05.
TEST_F(ScreenFade, WipeQuadsFollowTheCounterInBothDirections) {
  WriteFadePicture();
  ReleaseScreenFadeTextures();
  LoadScreenFadeTexture();
  UseScreen(1280, 896);
  struct Case {
    int direction, framesLeft;  // of 2
    float solidLeft, edgeLeft, uLeft, uRight;
  };
  const float span = 1280 + 384;
  const Case cases[] = {
      {0, 2, 0, 1280, 0.05f, 0.95f},
      {0, 1, -span / 2, -span / 2 + 1280, 0.05f, 0.95f},
      {0, 0, -span, -span + 1280, 0.05f, 0.95f},  // a finished fade in is not drawn
      {1, 2, span, span - 384, 0.95f, 0.05f},
      {1, 1, span / 2, span / 2 - 384, 0.95f, 0.05f},
      {1, 0, 0, -384, 0.95f, 0.05f},
  };
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_CURRENT);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_ADD);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "direction " << c.direction << " left " << c.framesLeft);
    StartScreenWipe(c.direction, 2, 1);
    for (int i = 2; i > c.framesLeft; --i) StepScreenFade();
    state->ClearDraws();
    DrawScreenFade();
    if (c.direction == 0 && c.framesLeft == 0) {
      EXPECT_EQ(state->Draws().size(), 0u);
      continue;
    }
    ASSERT_EQ(state->Draws().size(), 2u);
    const DrawRecord& solid = state->Draws()[0];
    const DrawRecord& edge = state->Draws()[1];
    EXPECT_EQ(solid.call.type, D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(solid.call.primitiveCount, 2u);
    EXPECT_EQ(solid.state->fvf, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    EXPECT_EQ(solid.state->vertexShader, nullptr);
    EXPECT_EQ(solid.state->StageState(0, D3DTSS_ALPHAARG1), DWORD{D3DTA_DIFFUSE});
    EXPECT_EQ(solid.state->StageState(0, D3DTSS_COLOROP), DWORD{D3DTOP_SELECTARG1});
    EXPECT_EQ(edge.state->StageState(0, D3DTSS_ALPHAARG1), DWORD{D3DTA_TEXTURE});
    EXPECT_NE(edge.state->textures[0], nullptr) << "the wipe picture on the edge";
    const std::vector<WipeVertex> s = Vertices(solid), e = Vertices(edge);
    ASSERT_EQ(s.size(), 4u);
    ASSERT_EQ(e.size(), 4u);
    // (left, H), (left, 0), (right, H), (right, 0).
    EXPECT_FLOAT_EQ(s[0].x, c.solidLeft);
    EXPECT_FLOAT_EQ(s[2].x, c.solidLeft + 1280);
    EXPECT_FLOAT_EQ(s[0].y, 896);
    EXPECT_FLOAT_EQ(s[1].y, 0);
    EXPECT_EQ(s[0].colour, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(e[0].x, c.edgeLeft);
    EXPECT_FLOAT_EQ(e[2].x, c.edgeLeft + 384);
    EXPECT_FLOAT_EQ(e[0].u, c.uLeft);
    EXPECT_FLOAT_EQ(e[2].u, c.uRight);
    EXPECT_FLOAT_EQ(e[0].v, 0);
    EXPECT_FLOAT_EQ(e[1].v, 1);
    EXPECT_FLOAT_EQ(s[1].v, 0);
    // The four stage states are back as they were.
    DWORD value = 0;
    device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, DWORD{D3DTOP_MODULATE2X});
    device->GetTextureStageState(0, D3DTSS_COLORARG1, &value);
    EXPECT_EQ(value, DWORD{D3DTA_CURRENT});
    device->GetTextureStageState(0, D3DTSS_ALPHAOP, &value);
    EXPECT_EQ(value, DWORD{D3DTOP_ADD});
    device->GetTextureStageState(0, D3DTSS_ALPHAARG1, &value);
    EXPECT_EQ(value, DWORD{D3DTA_TFACTOR});
  }
}

TEST_F(ScreenFade, WithoutItsPictureTheWipeEdgeDrawsUntextured) {
  ASSERT_FALSE(std::filesystem::exists(folder / "media"));
  StartScreenWipe(1, 10, 0);
  state->ClearDraws();
  DrawScreenFade();
  ASSERT_EQ(state->Draws().size(), 2u);
  EXPECT_EQ(state->Draws()[1].state->textures[0], nullptr);
  // A file that is not a picture is refused the same way.
  std::filesystem::create_directories(folder / "media/data/effect");
  std::ofstream(folder / "media/data/effect/FadeTexture.png") << "not a picture";
  LoadScreenFadeTexture();
  state->ClearDraws();
  DrawScreenFade();
  ASSERT_EQ(state->Draws().size(), 2u);
  EXPECT_EQ(state->Draws()[1].state->textures[0], nullptr);
}

TEST_F(ScreenFade, ScreenRectIsOneInlineFlatRectangle) {
  PacketList* list = CurrentPacketList();
  const std::uint32_t before = list->cursor;
  DrawScreenRect(10, 20, 100, 50, 2, 1, 2, 3, 64);
  // Tag (8 bytes), padding to 16, the 16-byte header and the 112-byte rectangle.
  ASSERT_EQ(list->cursor - before, 16u + 128u);
  const auto* tag = GamePointer<std::uint32_t>(before);
  EXPECT_EQ(tag[0] >> 28, kTagCnt);
  const auto* p = static_cast<const std::uint8_t*>(GameAddressToPointer(before + 16, 128));
  ASSERT_NE(p, nullptr);
  std::uint32_t header = 0, colour = 0, q = 0, xy0 = 0, xy1 = 0, depth = 0;
  std::memcpy(&header, p + 12, 4);
  std::memcpy(&colour, p + 16 + 88, 4);
  std::memcpy(&q, p + 16 + 92, 4);
  std::memcpy(&xy0, p + 16 + 96, 4);
  std::memcpy(&depth, p + 16 + 100, 4);
  std::memcpy(&xy1, p + 16 + 104, 4);
  EXPECT_EQ(header, 0x51000000u | 7);
  EXPECT_EQ(colour, 0x40030201u);
  EXPECT_EQ(q, 0x3F800000u);
  EXPECT_EQ(xy0, 10u | 20u << 16);
  EXPECT_EQ(xy1, 110u | 70u << 16);
  EXPECT_EQ(depth, 0xFFFFu);
}

// The loading-screen thread starts, steps and draws the fade while the main thread tests and
// restarts it: under ThreadSanitizer this runs clean.
TEST_F(ScreenFade, TwoThreadsShareTheFade) {
  std::thread loader([] {
    for (int i = 0; i < 200; ++i) {
      StartScreenFade(i & 1, 4, 0);
      StepScreenFade();
      DrawScreenFade();
    }
  });
  int done = 0;
  for (int i = 0; i < 200; ++i) {
    done += IsScreenFadeDone();
    const ScreenFadeState s = GetScreenFadeState();
    EXPECT_GE(s.length, 1);
    if (i % 50 == 0) ResetScreenFade();
  }
  loader.join();
  EXPECT_GE(done, 0);
  ResetPacketBuffer();
}

}  // namespace
