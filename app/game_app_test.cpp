// The application object: start-up and shutdown, a second instance, and the accessors.
#include "app/game_app.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <span>

#include "app/game_app_fixture.h"
#include "audio/full_screen_movie.h"
#include "audio/movie_background.h"
#include "audio/sound_front_end.h"
#include "battle/combat/hits/field_items.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/state/split_screen_layout.h"
#include "core/app_texts.h"
#include "core/draw/model_shaders.h"
#include "core/draw/packet_builders.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/draw/texture_registry.h"
#include "platform/testing/special_files.h"
#include "render/screen_copy.h"
#include "render/weapon_trails.h"
#include "save/save_options.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "ui/kit/text_renderer.h"
#include "ui/save_task.h"

namespace app_testing {
namespace {

// Start-up runs the one-time set-up and then every step of the start-up table behind its own
// value of the loading bar; shutdown releases everything and ends the process with 0.
TEST_F(GameAppTest, StartUpRunsEveryStageInOrderBehindTheLoadingBar) {
  platform::d3d9::StateAdapterConfig().recordDraws = true;
  WriteLoadingPictures();
  ASSERT_EQ(app->Create(nullptr), S_OK);
  for (const Box& b : boxes) ADD_FAILURE() << b.text;
  const Calls record = StandInCalls();
  const std::span<const StartUpStep> steps = StartUpSteps();
  ASSERT_FALSE(steps.empty());

  // The one-time set-up made the background movie; the save task waits idle.
  EXPECT_EQ(g_SaveTask.kind, kSaveTaskIdle);
  EXPECT_EQ(g_SaveIo.file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(IsSoundReady());
  EXPECT_NE(GetMovieBackground(), nullptr);
  // The save record was reset (subtitles off) and its backup is the working copy.
  EXPECT_EQ(g_SaveData.version, 10);
  EXPECT_FALSE(IsSubtitlesOn());
  EXPECT_EQ(std::memcmp(&g_SaveData, &g_SaveDataBackup, sizeof g_SaveData), 0);
  // Start-up ended with the full-progress preset.
  EXPECT_TRUE(IsKingdomOpen(7));
  EXPECT_EQ(GetKingdomProgress(7), 1);
  for (int i = 0; i < kLibraryVertexShaderCount; ++i)
    EXPECT_NE(GetLibraryVertexShader(i), nullptr) << i;
  EXPECT_NE(GetLibraryPixelShader(2), nullptr);
  // The model shader set beside it, with the pixel shaders 2.0 of the adapter.
  EXPECT_NE(GetModelRowShader(6, 2), nullptr);
  EXPECT_NE(GetModelFurtherShader(8), nullptr);
  EXPECT_NE(GetModelPixelShader(3), nullptr);

  // The bar showed the steps' values in their order, and the calls made while it showed a
  // step's value are what that step makes when it runs alone.
  Calls shown;
  std::map<std::string, Calls> behind;
  for (const std::string& call : record) {
    if (IsBarNote(call)) {
      if (shown.empty() || shown.back() != call) shown.push_back(call);
    } else if (!shown.empty()) {
      behind[shown.back()].push_back(call);
    }
  }
  Calls stepNotes;
  for (const StartUpStep& step : steps) stepNotes.push_back(BarNote(step.progress));
  EXPECT_EQ(Calls(std::find(shown.begin(), shown.end(), stepNotes.front()), shown.end()),
            stepNotes);
  for (const StartUpStep& step : steps) {
    ClearStandIns();
    step.run(app.get());
    Calls want = StandInCalls();
    EXPECT_EQ(behind[BarNote(step.progress)], want) << step.progress;
  }

  // The start-up values: full screen 1024 x 768, vertical sync, a multithreaded device.
  const GraphicsSettings& g = *app->GetGraphicsSettings();
  EXPECT_EQ(g.width, 1024u);
  EXPECT_EQ(g.shadowDetail, 3u);
  EXPECT_EQ(g.anisotropy, 8u);
  EXPECT_EQ(g.multisample, 4u);
  auto* device = static_cast<StateDevice*>(app->m_pd3dDevice);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(g_Device, app->m_pd3dDevice);
  EXPECT_FALSE(device->PresentParameters().Windowed);
  EXPECT_EQ(device->PresentParameters().BackBufferWidth, 1024u);
  EXPECT_EQ(device->PresentParameters().PresentationInterval, D3DPRESENT_INTERVAL_ONE);
  EXPECT_EQ(device->PresentParameters().MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);
  EXPECT_TRUE(device->BehaviorFlags() & D3DCREATE_MULTITHREADED);
  EXPECT_EQ(CurrentAppView().assetQuality, 1u);
  EXPECT_EQ(app->GetRenderTargetFormat(), 111u);
  EXPECT_EQ(peer().currentMode(), 0);
  EXPECT_EQ(peer().loadingScreenActive(), 0u);
  // The texture registry is ready on the device, its tables on the main heap.
  EXPECT_EQ(GetTextureRegistry()->SlotCapacity(), kTextureSlotCapacity);
  EXPECT_EQ(GetTextureRegistry()->Device(), app->m_pd3dDevice);
  EXPECT_EQ(peer().loadingTextures()[0], nullptr);
  EXPECT_NE(peer().mutex(), nullptr);

  // Every paint drew the background, the frame and the fill; the fill's right edge is the
  // progress on the bar centred on the 1024 x 768 back buffer (frame 364..651), and the last
  // paints drew the steps' values.
  std::vector<float> progress;
  const auto& draws = device->Draws();
  for (std::size_t i = 2; i < draws.size(); i += 3) {
    auto bytes = draws.Vertices(draws[i]);
    ASSERT_EQ(bytes.size(), 4 * sizeof(PictureVertex));
    PictureVertex v[4];
    std::memcpy(v, bytes.data(), sizeof v);
    EXPECT_EQ(draws[i].call.type, D3DPT_TRIANGLESTRIP);
    EXPECT_FLOAT_EQ(v[1].u, (v[1].x - 364.0f) / 287.0f);
    progress.push_back(v[1].u);
  }
  std::vector<float> values;
  for (const StartUpStep& step : steps) values.push_back(step.progress);
  ASSERT_GE(progress.size(), values.size());
  EXPECT_EQ(std::vector<float>(progress.end() - static_cast<std::ptrdiff_t>(values.size()),
                               progress.end()),
            values);
  EXPECT_EQ(draws[0].state->RenderState(D3DRS_TEXTUREFACTOR), 0xFF102050u);
  EXPECT_EQ(draws[0].state->declaration, g_DeclScreenUv);

  // Shutdown: the window's destruction runs the final clean-up and ends the process with 0.
  ClearStandIns();
  const ProjectileKind kinds[2] = {};
  ASSERT_TRUE(LoadProjectileTableFromBytes(kinds, sizeof kinds));
  DestroyWindow(app->m_hWnd);
  EXPECT_EQ(g_endedWith, 0);
  EXPECT_FALSE(FieldItemModelsLoaded()) << "the item models were freed";
  EXPECT_EQ(GetProjectileKindCount(), 0) << "the projectile table was freed";
  EXPECT_EQ(GetScreenCopyTexture(), nullptr);
  EXPECT_EQ(GetWeaponTrailBuffer(), nullptr);
  EXPECT_EQ(GetMovieBackground(), nullptr);
  EXPECT_EQ(g_FullScreenMovie.device, nullptr);
  EXPECT_EQ(GetLibraryVertexShader(0), nullptr);
  EXPECT_EQ(GetLibraryPixelShader(0), nullptr);
  EXPECT_EQ(GetModelRowShader(0, 0), nullptr);
  EXPECT_EQ(GetModelPixelShader(1), nullptr);
  EXPECT_EQ(app->m_pd3dDevice, nullptr);
  EXPECT_EQ(g_Device, nullptr);
  EXPECT_EQ(app->m_hWnd, nullptr);
  EXPECT_EQ(g_DeclScreenUv, nullptr);
  EXPECT_EQ(GetTextureRegistry()->SlotCapacity(), 0u);
}

TEST_F(GameAppTest, FailuresEndStartUpWithTheirFatalMessage) {
  struct Case {
    const char* failing;  // "pixel shaders", "shaders", or "media" (none)
    const char* text;
  } cases[] = {
      // A device without pixel shaders 1.1: the model shader set cannot be made.
      {"pixel shaders", "アプリケーション エラーです。\nビデオ ドライバを更新してください。"},
      // A device without vertex shaders 1.1: the shader library cannot be made.
      {"shaders", "アプリケーション エラーです。\nビデオ ドライバを更新してください。"},
      {"media",
       "必要なメディアの読み込みに失敗しました。\nメディアが正しくセットされているか確認してくださ"
       "い"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    TearDown();
    SetUp();
    g_SaveData.version = 0;
    if (c.failing == std::string("shaders"))
      platform::d3d9::StateAdapterConfig().caps.VertexShaderVersion = D3DVS_VERSION(1, 0);
    else if (c.failing == std::string("pixel shaders"))
      platform::d3d9::StateAdapterConfig().caps.PixelShaderVersion = D3DPS_VERSION(1, 0);
    else
      std::filesystem::remove_all(folder / "media");
    EXPECT_TRUE(FAILED(app->Create(nullptr)));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string(c.text) + "\n\nオルバンティド３を終了します。");
    EXPECT_EQ(boxes[0].type, MB_ICONERROR);
    EXPECT_EQ(g_SaveData.version, 0) << "the save record was reset";
    // The fatal message closed the window without the close question.
    EXPECT_EQ(app->m_hWnd, nullptr);
    EXPECT_EQ(g_endedWith, 0);
  }
}

// A folder, a FIFO or an endless device under the loading picture's name is skipped like a
// missing picture: start-up goes on without the bar, at once and without an exception.
TEST_F(GameAppTest, LoadingPicturesThatAreNoFilesAreSkipped) {
  const std::string picture = folder / "media/data/etc/Japanese/loadscreen.png";
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    TearDown();
    SetUp();
    std::filesystem::remove_all(picture);
    WriteLoadingPictures();
    std::filesystem::remove(picture);
    if (kind == 0) std::filesystem::create_directory(picture);
    if (kind == 1) {
      ASSERT_TRUE(platform::testing::MakeFifo(picture));
    }
    if (kind == 2) std::filesystem::create_symlink("/dev/zero", picture);
    EXPECT_EQ(app->Create(nullptr), S_OK);
    EXPECT_FALSE(peer().loadingScreenLoaded());
    EXPECT_TRUE(boxes.empty());
  }
}

// The scan of a media table longer than 2,372 entries reports more than the whole; the bar's
// fill still ends at its frame.
TEST_F(GameAppTest, LoadingBarFillStopsAtItsFrame) {
  WriteLoadingPictures();
  SetMediaFileTable(std::vector<std::string>(3000, "data/none.bin"));
  ASSERT_EQ(app->Create(nullptr), S_OK);
  for (float progress : {1.6f, 1.0f, -0.5f}) {
    peer().loadingProgress() = progress;
    app->PaintLoadingScreen();
    const PictureVertex* fill = peer().loadingQuads()[2];
    const PictureVertex* frame = peer().loadingQuads()[1];
    EXPECT_LE(fill[1].x, frame[1].x) << progress;
    EXPECT_GE(fill[1].x, frame[0].x) << progress;
    EXPECT_LE(fill[3].u, 1.0f) << progress;
    EXPECT_GE(fill[3].u, 0.0f) << progress;
  }
  EXPECT_EQ(peer().loadingQuads()[2][1].x, peer().loadingQuads()[1][0].x);
}

TEST_F(GameAppTest, SecondInstanceBringsTheFirstToTheFrontAndExits) {
  Start();
  ShowWindow(app->m_hWnd, SW_MINIMIZE);
  EXPECT_EQ(ActivateRunningInstance(), 0);
  EXPECT_FALSE(IsIconic(app->m_hWnd));
  ClearStandIns();
  EXPECT_EQ(WinMain(nullptr), 0);
  EXPECT_TRUE(StandInCalls().empty());
  EXPECT_EQ(g_App, app.get());  // WinMain made no application object of its own
}

// Another process of the game finds this window, brings it forward and exits with 0
// before making anything of its own.

// Another process of the game finds this window, brings it forward and exits with 0
// before making anything of its own.
TEST_F(GameAppTest, SecondProcessExitsWithZero) {
  Start();
  // The child inherits this environment: the fixture's folders and display driver, the switch
  // that lets it run, and no leak report (the handle FindWindow makes for another process's
  // window lives to process exit).
  environment.Set("VL3_SECOND_INSTANCE", "1");
  environment.Set("ASAN_OPTIONS", "detect_leaks=0");
  std::uint32_t code = 0xDEAD;
  const bool ran = RunThisProgramAgain("SecondInstanceChild.RunsTheEntry", &code);
  ASSERT_TRUE(ran);
  EXPECT_EQ(code, 0u);
}

TEST(SecondInstanceChild, RunsTheEntry) {
  if (!std::getenv("VL3_SECOND_INSTANCE")) GTEST_SKIP() << "run by SecondProcessExitsWithZero";
  // Creating anything would end differently: the process would exit with 3.
  g_EndProcess = [](int) { std::_Exit(3); };
  ClearStandIns();
  RecordStandInCalls(true);
  EXPECT_EQ(WinMain(nullptr), 0);
  EXPECT_TRUE(StandInCalls().empty());
  EXPECT_EQ(g_App, nullptr);
}

// Games started at the same moment, before either has a window: one goes on, the others give
// way to it and bring its window forward.
TEST_F(GameAppTest, OfGamesStartedTogetherOneRuns) {
  // The children leave a mark here when they give way.
  environment.Set("VL3_START_RACE", folder.path());
  std::vector<std::uint32_t> codes;
  const bool ran = RunThisProgramAtOnce("StartRaceChild.StartsTheGame", 3, &codes);
  ASSERT_TRUE(ran);
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{10, 20, 20}));
}

TEST(StartRaceChild, StartsTheGame) {
  const char* marks = std::getenv("VL3_START_RACE");
  if (!marks) GTEST_SKIP() << "run by OfGamesStartedTogetherOneRuns";
  if (!ActivateRunningInstance()) {
    std::ofstream(std::string(marks) + "/gave-way." + std::to_string(std::random_device{}()));
    std::_Exit(20);
  }
  // The one that goes on makes its window a little later, as the game does.
  Sleep(200);
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = kWindowClassName;
  RegisterClass(&wc);
  HWND w = CreateWindow(kWindowClassName, "game", WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr,
                        nullptr, nullptr);
  // The window stays until both others gave way: on a loaded machine one may start so late
  // that it would find this game ended and rightly run itself.
  auto gaveWay = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(marks))
      n += e.path().filename().string().starts_with("gave-way.");
    return n;
  };
  for (int i = 0; i < 9000 && (i < 150 || gaveWay() < 2); ++i) {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    Sleep(10);
  }
  DestroyWindow(w);
  std::_Exit(10);
}

TEST_F(GameAppTest, ScreenScaleAndOffsets) {
  struct Case {
    int w, h;
    std::uint32_t quality;
    float wideX, wideY;
  } cases[] = {{1024, 768, 1, 1.0f, 1.0f},
               {1023, 768, 0, 1023 / 640.0f, 768 / 480.0f},
               {640, 480, 0, 1.0f, 1.0f}};
  for (const Case& c : cases) {
    app->ComputeScreenScale(c.w, c.h);
    EXPECT_EQ(CurrentAppView().assetQuality, c.quality) << c.w;
    EXPECT_FLOAT_EQ(peer().wideScaleX(), c.wideX);
    EXPECT_FLOAT_EQ(peer().wideScaleY(), c.wideY);
  }
  EXPECT_FLOAT_EQ(CurrentAppView().scale2dX, 1.0f);
  EXPECT_NEAR(CurrentAppView().scale2dY, 1.0714286f, 1e-6);
  EXPECT_EQ(peer().screenOffsetX(), 0);
  EXPECT_EQ(peer().screenOffsetY(), 1);
  EXPECT_EQ(peer().screenOffsetCentredY(), 17);
  // The foundations read the same scale through the published view.
  EXPECT_NEAR(CurrentAppView().scale2dY, 1.0714286f, 1e-6);
}

// The label is laid out with the text drawer into its block: 512 quads of the writer with a
// state packet, the status text in battle and padding after it.
TEST_F(GameAppTest, EscLabelFillsItsBlockWithTheStatusText) {
  Start();
  ASSERT_NE(peer().labelBlock(), nullptr);
  const auto* block = reinterpret_cast<const std::uint8_t*>(peer().labelBlock());
  constexpr std::size_t kGlyphBytes = 208;
  auto glyphAt = [&](const TextBoxState& box, int glyph) {
    std::vector<std::uint8_t> want(kGlyphBytes);
    BuildGlyphQuadPacketWithState(want.data(), glyph, &box, 1, 0);
    return want;
  };
  auto written = [&](int i) {
    return std::vector<std::uint8_t>(block + 16 + i * kGlyphBytes,
                                     block + 16 + (i + 1) * kGlyphBytes);
  };
  for (std::uint8_t inBattle : {0, 1}) {
    SCOPED_TRACE(int{inBattle});
    SetBattleLoopActive(inBattle != 0);
    app->DrawEscLabel();
    SetBattleLoopActive(false);
    EXPECT_EQ(peer().labelBlock()[3], 0x51000000u | kLabelBlockQuadwords);
    TextBoxState box{};
    InitTextBoxRecord(&box, 12, 12, 40, 40, 0xFFFF, 560, 12);
    box.baseColour = box.currentColour = 2;
    EXPECT_EQ(g_TextBox.baseColour, 2);
    // "Ｅ" first in battle, else the fallback glyph.
    EXPECT_EQ(written(0), glyphAt(box, inBattle ? LookupGlyphIndex(0x8264) : 0));
    // The last of the 512 glyphs: 47 glyphs of 12 make a 564-wide line, so it is the 42nd of
    // line 11 (the padding continues below the box).
    box.cursorX = 40 + 41 * 12;
    box.cursorY = 40 + 10 * 12;
    EXPECT_EQ(written(511), glyphAt(box, GetFallbackGlyphIndex()));
  }
  // The kanji of the label are in the font.
  EXPECT_NE(LookupGlyphIndex(0x8F49), GetFallbackGlyphIndex());  // 終
  EXPECT_NE(LookupGlyphIndex(0x97B9), GetFallbackGlyphIndex());  // 了
}

TEST_F(GameAppTest, VoiceLanguageAnisotropyAndRenderTargetMode) {
  Start();
  EXPECT_TRUE(app->LoadVoiceLanguageSlots());
  EXPECT_EQ(app->CountVoiceLanguageSlots(), 2);
  // The chosen slot goes to the save options beside the subtitles bit.
  GetSaveOptions()->voiceAndSubtitles = 0x85;
  EXPECT_FALSE(app->SelectVoiceLanguageSlot(2));
  EXPECT_EQ(app->GetVoiceLanguageSlot(), 0);
  EXPECT_EQ(GetSaveOptions()->voiceAndSubtitles, 0x80);
  EXPECT_TRUE(app->SelectVoiceLanguageSlot(1));
  EXPECT_EQ(app->GetVoiceLanguage(), 1u);
  EXPECT_EQ(GetSaveOptions()->voiceAndSubtitles, 0x81);

  app->m_d3dCaps.MaxAnisotropy = 8;
  app->SetAnisotropyLevel(2, 16);
  EXPECT_EQ(app->GetGraphicsSettings()->anisotropy, 8u);
  EXPECT_EQ(state->State().samplerStates[1][D3DSAMP_MAXANISOTROPY], 8u);
  app->SetAnisotropyLevel(1, 16);
  EXPECT_EQ(app->GetGraphicsSettings()->anisotropy, 1u);
  app->SetAnisotropyLevel(2, 0);
  EXPECT_EQ(app->GetGraphicsSettings()->anisotropy, 1u);
  EXPECT_EQ(app->GetTextureFilter(), static_cast<std::uint32_t>(D3DTEXF_ANISOTROPIC));

  EXPECT_EQ(app->GetRenderTargetMode(), 1u);
  peer().floatTargetSupported() = 0;
  EXPECT_EQ(app->GetRenderTargetMode(), 0u);
  peer().depthTargetSupported() = 0;
  EXPECT_EQ(app->GetRenderTargetMode(), 2u);
  EXPECT_EQ(app->GetShadowDetailMask(), 0u);

  app->SetClearColour(0x12, 0x34, 0x56);
  EXPECT_EQ(app->GetClearColour(), 0xFF123456u);
  // The battle's layout goes back to black through the application's view.
  SetSplitScreenLayout(false);
  EXPECT_EQ(app->GetClearColour(), 0xFF000000u);
}

TEST_F(GameAppTest, SystemSettingsAreReadButNeverChanged) {
  STICKYKEYS before{8, 0}, after{8, 0};
  BOOL saverBefore = FALSE, saverAfter = FALSE, powerBefore = FALSE, powerAfter = FALSE;
  SystemParametersInfo(SPI_GETSTICKYKEYS, 8, &before, 0);
  SystemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &saverBefore, 0);
  SystemParametersInfo(SPI_GETPOWEROFFACTIVE, 0, &powerBefore, 0);
  Start();
  EXPECT_EQ(peer().accessibilitySaved(), 1);
  EXPECT_EQ(peer().stickyKeys().dwFlags, before.dwFlags);
  SystemParametersInfo(SPI_GETSTICKYKEYS, 8, &after, 0);
  SystemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &saverAfter, 0);
  SystemParametersInfo(SPI_GETPOWEROFFACTIVE, 0, &powerAfter, 0);
  EXPECT_EQ(after.dwFlags, before.dwFlags);
  EXPECT_EQ(saverAfter, saverBefore);
  EXPECT_EQ(powerAfter, powerBefore);
}

}  // namespace
}  // namespace app_testing
