// Without a display the program keeps the state device; the parts of the OpenGL device
// that need no context.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/d3d9/test_device.h"
#include "platform/d3d9_gl/ffp_shader.h"
#include "platform/d3d9_gl/gl_device.h"
#include "platform/d3d9_gl/texture_data.h"
#include "platform/testing/environment_guard.h"

namespace {

using namespace platform::d3d9;
using namespace platform::d3d9_gl;

TEST(GlDeviceHeadless, NoDisplayKeepsTheStateDevice) {
  platform::testing::EnvironmentGuard environment;
  environment.Set("SDL_VIDEODRIVER", "dummy");
  EXPECT_FALSE(platform::UseOpenGLDevice());
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS p = platform::d3d9::testing::WindowedParams();
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                              &device),
            D3D_OK);
  EXPECT_EQ(dynamic_cast<GlDevice*>(device), nullptr);
  EXPECT_NE(dynamic_cast<StateDevice*>(device), nullptr);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(device->Release(), 0u);
  d3d->Release();
}

class FfpKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDefaultStates(state, 640, 480, true); }
  FfpKey Key(unsigned textures = 1) { return MakeFfpKey(state, {true, true, false, 1}, textures); }
  DeviceState state;
};

TEST_F(FfpKeyTest, StagesAfterTheFirstDisabledOneDoNotChangeTheKey) {
  state.stageStates[1][D3DTSS_COLOROP] = D3DTOP_DISABLE;
  FfpKey a = Key();
  state.stageStates[2][D3DTSS_COLOROP] = D3DTOP_MODULATE2X;
  state.stageStates[1][D3DTSS_ALPHAARG2] = D3DTA_TFACTOR;
  EXPECT_TRUE(Key() == a);
  EXPECT_EQ(FfpKeyHash()(Key()), FfpKeyHash()(a));
  state.stageStates[1][D3DTSS_COLOROP] = D3DTOP_MODULATE;
  EXPECT_FALSE(Key() == a);
}

TEST_F(FfpKeyTest, UniformValuesDoNotChangeTheKey) {
  FfpKey a = Key();
  state.renderStates[D3DRS_TEXTUREFACTOR] = 0x12345678;
  state.renderStates[D3DRS_ALPHAREF] = 0x40;
  state.renderStates[D3DRS_FOGSTART] = FloatToDword(3.0f);
  state.transforms[kWorld]._41 = 9.0f;
  EXPECT_TRUE(Key() == a);
  state.renderStates[D3DRS_ALPHATESTENABLE] = TRUE;
  EXPECT_FALSE(Key() == a);
}

TEST_F(FfpKeyTest, MissingTexturePassesColourAndAlphaSeparately) {
  state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
  state.stageStates[0][D3DTSS_COLORARG1] = D3DTA_TFACTOR;
  state.stageStates[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
  state.stageStates[0][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
  FfpKey k = Key(0);
  EXPECT_EQ(k.stages[0].colorOp, D3DTOP_SELECTARG1);
  EXPECT_EQ(k.stages[0].colorArg1, D3DTA_TFACTOR);
  EXPECT_EQ(k.stages[0].alphaArg1, D3DTA_CURRENT);
  EXPECT_NE(FfpFragmentSource(k).find("uTFactor"), std::string::npos);
  EXPECT_EQ(FfpFragmentSource(k).find("texture("), std::string::npos);
}

TEST(TextureData, DecodesDxtBlocks) {
  // DXT5: alpha end points 255 and 0 (eight-step table), texel 1 takes index 1 (0), texel 2
  // index 2 (255*6/7); colours: end points white and black, texel 1 takes index 1 (black).
  std::uint8_t dxt5[16] = {255, 0, 0x08 | 0x02 << 6, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0x04, 0,
                           0,   0};
  std::vector<std::uint8_t> px = DecodeBlocks(D3DFMT_DXT5, dxt5, 16, 4, 4);
  ASSERT_EQ(px.size(), 64u);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[3], 255);
  EXPECT_EQ(px[4], 0);  // texel 1: black
  EXPECT_EQ(px[7], 0);
  EXPECT_EQ(px[11], 219);  // texel 2 alpha (6*255 + 1*0 + 3) / 7
  // DXT1 with c0 <= c1: index 3 is transparent black.
  std::uint8_t dxt1[8] = {0, 0, 0xFF, 0xFF, 0x03, 0, 0, 0};
  px = DecodeBlocks(D3DFMT_DXT1, dxt1, 8, 2, 2);
  ASSERT_EQ(px.size(), 16u);
  EXPECT_EQ(px[3], 0);
  EXPECT_EQ(px[7], 255);
  EXPECT_TRUE(DecodeBlocks(D3DFMT_A8R8G8B8, dxt1, 8, 2, 2).empty());
}

}  // namespace

// A back buffer shown on a screen of another shape keeps its aspect between black bars.
TEST(GlDeviceHeadless, BackBufferFitsTheScreenWithItsAspectKept) {
  struct Case {
    SIZE image, screen;
    RECT shown;
  } cases[] = {
      {{1024, 768}, {1024, 768}, {0, 0, 1024, 768}},    // one to one
      {{1024, 768}, {1280, 800}, {106, 0, 1173, 800}},  // bars left and right (1066.7 wide)
      {{1024, 768}, {1920, 1080}, {240, 0, 1680, 1080}},
      {{1024, 768}, {1280, 1024}, {0, 32, 1280, 992}},  // bars above and below
      {{640, 480}, {2560, 1440}, {320, 0, 2240, 1440}},
      {{0, 768}, {1280, 800}, {0, 0, 0, 0}},  // nothing to show
  };
  for (const Case& c : cases) {
    RECT r = FitWithAspect(c.image, c.screen);
    EXPECT_EQ(r.left, c.shown.left);
    EXPECT_EQ(r.top, c.shown.top);
    EXPECT_EQ(r.right, c.shown.right);
    EXPECT_EQ(r.bottom, c.shown.bottom);
  }
}
