// The game-over picture and the join prompt read back from the display at 640 x 448: the
// picture covers the screen once its fade-in is over (and hardly shows at its start), and the
// prompt's waiting dots and blinking invitation show by the counter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/sound_front_end.h"
#include "battle/flow/hud/join_prompt.h"
#include "battle/flow/runner/game_over.h"
#include "core/app_view.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_test_fixture.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "core/testing/media_root_scope.h"
#include "effects/core/screen_fade.h"
#include "platform/testing/temp_folder.h"
#include "ui/kit/gl/ui_gl_fixture.h"
#include "ui/kit/text_renderer.h"

namespace {

using ui_gl::Rgb;

constexpr Rgb kBackground{0x40, 0x80, 0x40};
constexpr int kW = 640, kH = 448;

class ModeScreensGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    view.backBufferWidth = kW;
    view.backBufferHeight = kH;
    StartScreen(1.0f);
  }
  void TearDown() override {
    ResetJoinPrompt();
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }

 public:
  // Executes the current list into a 640 x 448 target and reads it back; the list starts over.
  platform::Image Read() {
    IDirect3DTexture9* target = nullptr;
    IDirect3DSurface9* colour = nullptr;
    IDirect3DSurface9* depth = nullptr;
    IDirect3DSurface9* savedColour = nullptr;
    IDirect3DSurface9* savedDepth = nullptr;
    platform::Image image;
    EXPECT_EQ(device->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    if (target) {
      target->GetSurfaceLevel(0, &colour);
      EXPECT_EQ(device->CreateDepthStencilSurface(kW, kH, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0,
                                                  TRUE, &depth, nullptr),
                D3D_OK);
      device->GetRenderTarget(0, &savedColour);
      device->GetDepthStencilSurface(&savedDepth);
      device->SetRenderTarget(0, colour);
      device->SetDepthStencilSurface(depth);
      D3DVIEWPORT9 vp{0, 0, kW, kH, 0.0f, 1.0f};
      device->SetViewport(&vp);
      Execute(CurrentPacketList(), kBackground);
      EXPECT_TRUE(gl->ReadSurface(colour, &image));
      device->SetRenderTarget(0, savedColour);
      device->SetDepthStencilSurface(savedDepth);
    }
    for (IUnknown* u : {static_cast<IUnknown*>(savedColour), static_cast<IUnknown*>(savedDepth),
                        static_cast<IUnknown*>(depth), static_cast<IUnknown*>(colour),
                        static_cast<IUnknown*>(target)})
      if (u) u->Release();
    ResetPacketList(CurrentPacketList());
    return image;
  }
};

std::vector<platform::Image>* g_frames = nullptr;
ModeScreensGl* g_test = nullptr;

TEST_F(ModeScreensGl, TheGameOverPictureCoversTheScreenAfterItsFadeIn) {
  platform::testing::TempFolder folder;
  screen_testing::MediaRootScope root;
  const texture_testing::Bytes pack =
      texture_testing::MakePack({texture_testing::Png(64, 32, 0xFFFF0000u)});
  std::filesystem::create_directories(folder / "media/data");
  std::ofstream(folder / "media/data/gameover.pd2", std::ios::binary)
      .write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
  SetMediaRoot(folder.path());
  std::vector<std::string> table(kGameOverPictureFile + 1, "data/none.bin");
  table[kGameOverPictureFile] = "data/gameover.pd2";
  SetMediaFileTable(table);
  InitMediaFileSizes();
  InitScreenFadePackets();

  // The first fade-in frame and the first frame after it; cancel then ends the screen at its
  // first skippable frame.
  std::vector<platform::Image> frames;
  g_frames = &frames;
  g_test = this;
  const std::uint32_t pressed = g_InputPressed;
  g_GameOverSoundReady = [] { return false; };
  g_GameOverFrameHook = [](const GameOverFrameState& s) {
    const bool first = s.phase == 0 && g_frames->empty();
    const bool shown = s.phase == 1 && s.counter == 0;
    if (first || shown) g_frames->push_back(g_test->Read());
    ResetPacketList(CurrentPacketList());
    if (shown) g_InputPressed = 0x100;
  };
  EXPECT_EQ(RunGameOver(), 0);
  g_GameOverFrameHook = nullptr;
  g_GameOverSoundReady = IsSoundReady;
  g_InputPressed = pressed;
  g_frames = nullptr;
  g_test = nullptr;
  SetMediaFileTable({});

  ASSERT_EQ(frames.size(), 2u);
  for (int x : {5, 320, 634})
    for (int y : {5, 224, 442}) EXPECT_PIXEL_NEAR(frames[1], x, y, 0xFF, 0, 0, 3);
  // At the start of the fade-in the black fade nearly hides it.
  EXPECT_LT(ui_gl::PixelOf(frames[0], 320, 224).r, 0x40);
}

TEST_F(ModeScreensGl, TheJoinPromptsDotsAndInvitationShowByTheCounter) {
  TextureArray font = NewTextureArray(4);
  for (int k = 0; k < 4; ++k) font[k] = PaintedTexture(64, 64, [](int, int) { return Rgb{0xFF, 0xFF, 0xFF}; });
  g_TextureRegistry.RegisterTextures(font, 4, kFontTextureId);
  const auto drawn = [&](int mode, int counter) {
    ConfigureJoinPrompt(1, 1, mode);
    while (GetJoinPromptCounter() < counter) StepJoinPrompt(0);
    DrawJoinPrompt(0);
    return Read();
  };
  // Centres of glyph 0 and of the last dot (glyph 13) of the 16 x 16 cells from (390, 36).
  const auto shows = [](const platform::Image& frame, int glyph) {
    const Rgb c = ui_gl::PixelOf(frame, 390 + glyph * 16 + 8, 44);
    return c.r != kBackground.r || c.g != kBackground.g || c.b != kBackground.b;
  };
  const platform::Image waiting0 = drawn(1, 0), waiting50 = drawn(1, 50);
  EXPECT_TRUE(shows(waiting0, 0));
  EXPECT_FALSE(shows(waiting0, 13));
  EXPECT_TRUE(shows(waiting50, 13));
  const platform::Image inviting0 = drawn(0, 0), inviting32 = drawn(0, 32);
  EXPECT_FALSE(shows(inviting0, 13));
  EXPECT_TRUE(shows(inviting32, 13));
  // White texels take the glyph colour (112, 96, 112) over the background.
  const Rgb c = ui_gl::PixelOf(inviting32, 390 + 13 * 16 + 8, 44);
  EXPECT_GT(c.r, kBackground.r);
  EXPECT_LT(c.g, kBackground.g);
  EXPECT_GT(c.b, kBackground.b);
  EXPECT_EQ(c.r, c.b);
}

}  // namespace
