// The display-mode list, mode changes and the gamma ramp.
#include <gtest/gtest.h>

#include <cmath>

#include "app/game_app_fixture.h"
#include "audio/movie_background.h"
#include "battle/combat/hits/field_items.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/draw/texture_registry.h"

namespace app_testing {
namespace {

// Runs the app on a simulated Direct3D adapter and checks what the player's screen settings do to
// it. The adapter's modes have to be set before Start, because the app's own list and its first
// mode choice are made from them there. The tests then read the results back through the published
// view, the settings and the device itself, so a change that reaches only one of the three is
// noticed.
TEST_F(GameAppTest, DisplayModeListKeepsFourByThreeAndFiveByFourSizesOnce) {
  auto& modes = platform::d3d9::StateAdapterConfig().modes;
  // Eight modes go in and four sizes come out: 1280x720 and 1600x900 have the wrong shape, 512x384
  // is 4:3 but is still left out, and the two 800x600 modes merge into the one at 75 Hz.
  modes = {{640, 480, 60, D3DFMT_X8R8G8B8},  {800, 600, 60, D3DFMT_X8R8G8B8},
           {800, 600, 75, D3DFMT_X8R8G8B8},  {1280, 720, 60, D3DFMT_X8R8G8B8},
           {1024, 768, 60, D3DFMT_X8R8G8B8}, {1280, 1024, 60, D3DFMT_X8R8G8B8},
           {1600, 900, 60, D3DFMT_X8R8G8B8}, {512, 384, 60, D3DFMT_X8R8G8B8}};
  Start();
  const auto& list = *AppDisplayModes();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_STREQ(list[1].text, "800ｘ600");
  EXPECT_EQ(std::string(list[1].text).size(), 8u);  // the full-width letter is two Shift-JIS bytes
  EXPECT_EQ(list[1].refreshRate, 75u);
  EXPECT_EQ(list[3].width, 1280u);
  EXPECT_EQ(list[3].height, 1024u);
  // Entry 2 is 1024x768, the size that Create puts into the settings.
  EXPECT_EQ(AppDisplayModeIndex(), 2);

  // Changing the mode rebuilds the device at the new size and re-creates the resources.
  ClearStandIns();
  // Counted before the change, so that the later check for one more load proves a single reload.
  const int itemModelLoads = CountFieldItemModelLoads();
  GetMovieBackground()->open = 1;
  app->GetGraphicsSettings()->windowed = 1;
  EXPECT_EQ(app->ChangeDisplayMode(list[1]), S_OK);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(AppDisplayModeIndex(), 1);
  EXPECT_EQ(CurrentAppView().backBufferWidth, 800);
  // Asset quality is 1 only from a width of 1024 up, so 800 gives 0.
  EXPECT_EQ(CurrentAppView().assetQuality, 0u);
  EXPECT_EQ(app->GetGraphicsSettings()->width, 800u);
  ASSERT_NE(app->m_pd3dDevice, nullptr);
  EXPECT_EQ(g_Device, app->m_pd3dDevice);
  auto* device = static_cast<StateDevice*>(app->m_pd3dDevice);
  EXPECT_EQ(device->PresentParameters().BackBufferWidth, 800u);
  EXPECT_TRUE(device->PresentParameters().Windowed);
  EXPECT_NE(g_DeclScreenUv, nullptr);
  EXPECT_EQ(GetMovieBackground()->open, 0u) << "the background movie was closed";
  EXPECT_EQ(CountFieldItemModelLoads(), itemModelLoads + 1);
  EXPECT_TRUE(FieldItemModelsLoaded());
  // The model shader set was made again on the new device: a four-bone row shader binds there.
  InvalidateShaderPresetCache(255);
  SelectShaderPreset(5, 0, 0);
  EXPECT_EQ(SelectVertexShaderVariant(2, 0), 1);
  IDirect3DVertexShader9* model = nullptr;
  device->GetVertexShader(&model);
  EXPECT_NE(model, nullptr);
  EXPECT_EQ(model, GetModelRowShader(5, 2));
  // GetVertexShader adds a reference, which has to be given back or the shader outlives its
  // device.
  if (model) model->Release();
  ClearVertexShader();
  // The shader library was made again on the new device: its shaders bind there.
  ASSERT_NE(GetLibraryVertexShader(3), nullptr);
  EXPECT_EQ(SetVertexShaderById(3), D3D_OK);
  IDirect3DVertexShader9* bound = nullptr;
  device->GetVertexShader(&bound);
  EXPECT_EQ(bound, GetLibraryVertexShader(3));
  if (bound) bound->Release();
  ClearVertexShader();
  // The texture registry starts again on the new device.
  EXPECT_EQ(GetTextureRegistry()->Device(), app->m_pd3dDevice);
  EXPECT_EQ(GetTextureRegistry()->SlotCapacity(), kTextureSlotCapacity);
  // A size that is not listed falls back to entry 0.
  DisplayModeEntry odd{};
  // No adapter mode is 1000x700, so entry 0, 640x480, is used.
  odd.width = 1000;
  odd.height = 700;
  app->ChangeDisplayMode(odd);
  EXPECT_EQ(CurrentAppView().backBufferWidth, 640);
}

TEST_F(GameAppTest, DisplayModeWithoutAMatchTakesEntryZeroAndAnEmptyListKeepsTheSize) {
  platform::d3d9::StateAdapterConfig().modes = {{800, 600, 60, D3DFMT_X8R8G8B8}};
  Start();
  // The settings ask for 1024x768, which this adapter lacks. Entry 0 is taken, and its size must
  // also reach the settings and the creation size.
  EXPECT_EQ(AppDisplayModeIndex(), 0);
  EXPECT_EQ(CurrentAppView().backBufferWidth, 800);
  EXPECT_EQ(app->GetGraphicsSettings()->width, 800u);
  EXPECT_EQ(app->m_dwCreationWidth, 800u);

  // With no adapter modes left, the rebuilt list holds one entry made from the current size, so it
  // is not empty.
  app->m_adapterModes.clear();
  app->BuildDisplayModeList();
  ASSERT_EQ(AppDisplayModes()->size(), 1u);
  EXPECT_EQ((*AppDisplayModes())[0].width, 800u);
}

TEST_F(GameAppTest, GammaRampFollowsTheStep) {
  Start();
  D3DGAMMARAMP ramp{};
  app->ApplyGammaLevel(0);
  app->m_pd3dDevice->GetGammaRamp(0, &ramp);
  // Step 0 is the straight ramp: 257 * 255 is 65535, the top of the 16-bit range.
  for (int i : {0, 1, 128, 255}) EXPECT_EQ(ramp.red[i], 257 * i);
  struct Case {
    std::int8_t step;
    double exponent;
  } cases[] = {{-8, 2.0 / 3.0}, {7, 1.4375}, {-24, 0.4}};
  for (const Case& c : cases) {
    app->ApplyGammaLevel(c.step);
    app->m_pd3dDevice->GetGammaRamp(0, &ramp);
    for (int i : {1, 64, 200})
      EXPECT_EQ(ramp.green[i], static_cast<WORD>(std::pow(i / 255.0, c.exponent) * 65535.0))
          << int{c.step};
    // 1 raised to any exponent is 1, so the last entry stays at full white.
    EXPECT_EQ(ramp.blue[255], 65535);
  }
  WORD red[256], green[256], blue[256];
  ASSERT_TRUE(platform::GetWindowGammaRamp(app->m_hWnd, red, green, blue));
  // The ramp still holds the last case, step -24, and the window must have received the same one.
  EXPECT_EQ(red[64], ramp.red[64]);
}

}  // namespace
}  // namespace app_testing
