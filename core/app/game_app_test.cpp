#include "core/app/game_app.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "battle/flow/pending.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "core/draw/packet_lists.h"
#include "core/draw/pending.h"
#include "effects/pending.h"
#include "online/pending.h"
#include "platform/base/clock.h"
#include "platform/d3d9/caps.h"
#include "platform/d3d9/state_device.h"
#include "platform/d3dx/image_codec.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/input_backend.h"
#include "platform/testing/temp_folder.h"
#include "render/pending.h"
#include "screens/pending.h"
#include "ui/pending.h"

namespace {

using platform::d3d9::StateDevice;
using Calls = std::vector<std::string>;

// A message box as the presenter received it; the owner window and the caption are dropped.
struct Box {
  std::string text;
  UINT type;
};

// Writes a 4 x 4 picture of one opaque colour, making the parent folders first because a file
// stream does not create them. A failed assertion here leaves this helper alone, and the calling
// test goes on.
void WritePicture(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(platform::d3dx::EncodePng(std::vector<std::uint32_t>(16, 0xFF336699u), 4, 4, &png));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// True when `want` appears in `calls` in this order (other calls may come between).
::testing::AssertionResult InOrder(const Calls& calls, const Calls& want) {
  auto it = calls.begin();
  for (const std::string& w : want) {
    it = std::find(it, calls.end(), w);
    if (it == calls.end()) return ::testing::AssertionFailure() << "missing or out of order: " << w;
    // Steps past the match, so a name wanted twice must have been called twice: the demo order 0,
    // 1, 0 is not met by a single "RunDemoBattle 0".
    ++it;
  }
  return ::testing::AssertionSuccess();
}

// The code the process would have ended with; -1 means that the hook has not run. It is a global
// because the hook set in SetUp captures nothing.
int g_endedWith = -1;

class GameAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the application starts, because SDL looks at its driver variable when video is
    // initialised. The config and data folders lie inside the temporary folder, which keeps the
    // user's own settings out of the test.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    platform::UseManualClock(true);
    platform::dinput::UseHeadlessInput(true);
    platform::dinput::headless::Reset();
    platform::d3d9::ResetStateAdapterConfig();
    std::filesystem::create_directories(folder / "media");
    SetMediaRoot(folder.path());
    SetMediaFileTable({"data/none.bin"});
    ClearStandIns();
    RecordStandInCalls(true);
    // Globals outlive a fixture object, so the value of the test before is wiped here. The boxes
    // are emptied as well because the start-up failure test calls SetUp again on the same object.
    g_endedWith = -1;
    boxes.clear();
    g_EndProcess = [](int code) { g_endedWith = code; };
    // The presenter holds this fixture's pointer, which is why TearDown replaces it. It reads
    // answer at the time of the call, so a test can answer one box with no and the next with yes.
    platform::SetMessageBoxPresenter([this](HWND, const char* text, const char*, UINT type) {
      boxes.push_back({text, type});
      return answer;
    });
    app = std::make_unique<GameApp>();
    g_App = app.get();
  }
  void TearDown() override {
    // The window goes while the object and g_App still stand, because its destruction runs the
    // application's final clean-up. A test that has already closed the window leaves m_hWnd null
    // and skips this.
    if (app->m_hWnd) DestroyWindow(app->m_hWnd);
    app.reset();
    g_App = nullptr;
    RecordStandInCalls(false);
    platform::SetMessageBoxPresenter(nullptr);
    platform::dinput::UseHeadlessInput(false);
    platform::UseManualClock(false);
  }
  void WriteLoadingPictures() {
    for (const char* name : {"loadscreen.png", "loading.png", "loading1.png"})
      WritePicture(folder / (std::string("media/data/etc/Japanese/") + name));
  }
  // Creates the window and device, then empties the log so that a test sees just the calls made
  // after start-up. A failed assertion returns from here alone and leaves state null. The pointer
  // in state belongs to this device: a test that rebuilds the device has to fetch the new one.
  void Start() {
    ASSERT_EQ(app->Create(nullptr), S_OK);
    ClearStandIns();
    state = static_cast<StateDevice*>(app->m_pd3dDevice);
  }
  // One frame without waiting for the limiter.
  std::uint32_t Frame() {
    // The manual clock stands still unless it is advanced, so time is moved on before the flip.
    platform::AdvanceManualClock(16'666'667);
    return FlipFrame(app.get());
  }

  platform::testing::TempFolder folder;
  std::unique_ptr<GameApp> app;
  StateDevice* state = nullptr;
  std::vector<Box> boxes;
  // Returned for whatever box comes up; the default lets a close question go through.
  int answer = IDYES;
};

// ---- start-up and shutdown

TEST_F(GameAppTest, StartUpRunsEveryStageInOrderBehindTheLoadingBar) {
  // The pictures have to exist before Create, since the loading bar is painted while Create runs.
  WriteLoadingPictures();
  ASSERT_EQ(app->Create(nullptr), S_OK);
  // Start-up should raise no box. If it does, the text is reported without ending the test, so the
  // reason appears beside the checks that follow.
  for (const Box& b : boxes) ADD_FAILURE() << b.text;
  EXPECT_TRUE(InOrder(StandInCalls(), {"SetOptionsFlag144 0",     "CreateModelShaderSet",
                                       "CreateShaderLibrary",     "InitTextureRegistry",
                                       "CreateMovieBackground",   "InitSound",
                                       "SetPlayerOptionByte 0 1", "SetPlayerOptionByte 1 1",
                                       "InitSaveDataTask",        "ResetSaveData",
                                       "BeginCampaignRecord 8",   "LoadUnitTypeTable",
                                       "LoadUiTextureSets",       "InitFontGlyphs",
                                       "InitMessageWindow",       "InitPopupWindow",
                                       "SetLoadingScreenMode 1",  "InitMessageWindowTextures",
                                       "InitScreenFade",          "InitHelpBar",
                                       "ResetStageState",         "InitBattleModelSystem",
                                       "InitWeaponSet",           "LoadFieldItemModels",
                                       "LoadProjectileResources", "InitWeaponTrails",
                                       "LoadSystemMessages",      "InitViewEnvironments",
                                       "MarkModelTextureBase",    "ResetSoundConfig",
                                       "ApplyBgmVolume 0",        "ApplySeVolume",
                                       "ApplyFullProgressPreset"}));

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
  EXPECT_EQ(app->assetQuality, 1u);
  EXPECT_EQ(app->renderTargetFormat, 111u);
  EXPECT_EQ(app->currentMode, 0);
  EXPECT_EQ(app->loadingScreenActive, 0u);
  EXPECT_EQ(app->loadingTextures[0], nullptr);
  EXPECT_NE(app->mutex, nullptr);

  // Every paint drew the background, the frame and the fill; the fill's right edge is the
  // progress on the bar centred on the 1024 x 768 back buffer (frame 364..651).
  std::vector<float> progress;
  const auto& draws = device->Draws();
  // Draws come in threes, so indices 2, 5, 8 and so on are the fills.
  for (std::size_t i = 2; i < draws.size(); i += 3) {
    auto bytes = draws.Vertices(draws[i]);
    ASSERT_EQ(bytes.size(), 4 * sizeof(PictureVertex));
    PictureVertex v[4];
    // The recorded vertices are plain bytes, so they are copied into typed vertices and not read
    // through a cast pointer.
    std::memcpy(v, bytes.data(), sizeof v);
    EXPECT_EQ(draws[i].call.type, D3DPT_TRIANGLESTRIP);
    // Vertex 1 lies on the fill's right edge, and its texture coordinate is the part of the bar
    // reached: x = 593.6 gives 229.6 / 287 = 0.80, and x = 651 gives 1.
    EXPECT_FLOAT_EQ(v[1].u, (v[1].x - 364.0f) / 287.0f);
    progress.push_back(v[1].u);
  }
  const std::vector<float> steps = {0.80f, 0.81f, 0.82f, 0.83f, 0.84f, 0.85f, 0.86f,
                                    0.87f, 0.88f, 0.89f, 0.90f, 0.91f, 0.92f, 0.93f,
                                    0.94f, 0.95f, 0.97f, 0.98f, 1.00f};
  ASSERT_GE(progress.size(), steps.size());
  // Compares the last 19 fills, so earlier paints may exist without failing the test. The size
  // check above has to stay fatal, because the iterator steps back 19 places from the end.
  EXPECT_EQ(std::vector<float>(progress.end() - static_cast<std::ptrdiff_t>(steps.size()),
                               progress.end()),
            steps);
  EXPECT_EQ(draws[0].state->RenderState(D3DRS_TEXTUREFACTOR), 0xFF102050u);
  EXPECT_EQ(draws[0].state->declaration, g_DeclScreenUv);

  // Shutdown: the window's destruction runs the final clean-up and ends the process with 0.
  ClearStandIns();
  // The device is released by this call. The references taken above, device and draws, must not be
  // used after it.
  DestroyWindow(app->m_hWnd);
  EXPECT_EQ(g_endedWith, 0);
  EXPECT_TRUE(
      InOrder(StandInCalls(),
              {"CloseMovie", "ReleaseModeScreenModel", "FreeBattlefieldMap", "ReleaseWeaponTrails",
               "FreeProjectileResources", "FreeFieldItemModels", "ShutdownWeaponSet",
               "ShutdownBattleModelSystem", "FreeUnitTypeTable", "ReleaseScreenFadeTextures",
               "ReleaseUiTextureSets", "DestroyMovieBackground", "ShutdownTextureRegistry",
               "ReleaseTextureBanks", "ReleaseModelShaderSet", "ReleaseShaderLibrary",
               "LockSaveFile 0", "ReleaseWeaponTrailVertexBuffer", "ReleaseScreenCaptureTarget"}));
  EXPECT_EQ(app->m_pd3dDevice, nullptr);
  EXPECT_EQ(g_Device, nullptr);
  EXPECT_EQ(app->m_hWnd, nullptr);
  EXPECT_EQ(g_DeclScreenUv, nullptr);
}

TEST_F(GameAppTest, FailuresEndStartUpWithTheirFatalMessage) {
  struct Case {
    const char* standIn;  // made to fail; null: no media folder
    const char* text;
  } cases[] = {
      {"CreateModelShaderSet",
       "アプリケーション エラーです。\nビデオ ドライバを更新してください。"},
      {"CreateShaderLibrary", "アプリケーション エラーです。\nビデオ ドライバを更新してください。"},
      {nullptr,
       "必要なメディアの読み込みに失敗しました。\nメディアが正しくセットされているか確認してくださ"
       "い"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standIn ? c.standIn : "no media");
    // The framework has already run SetUp once, so the loop tears that down before building a new
    // object for the case. The last case's object is left to the framework's own TearDown.
    TearDown();
    SetUp();
    if (c.standIn)
      SetStandInResult(c.standIn, E_FAIL);
    else
      std::filesystem::remove_all(folder / "media");
    EXPECT_TRUE(FAILED(app->Create(nullptr)));
    ASSERT_EQ(boxes.size(), 1u);
    // The fatal text is the case's own message, a blank line and a closing sentence shared by the
    // three cases.
    EXPECT_EQ(boxes[0].text, std::string(c.text) + "\n\nオルバンティド３を終了します。");
    EXPECT_EQ(boxes[0].type, MB_ICONERROR);
    // ResetSaveData comes after both shader stages in the normal order, so a count of 0 shows that
    // start-up stopped and did not run on past the failure.
    EXPECT_EQ(std::count(StandInCalls().begin(), StandInCalls().end(), "ResetSaveData"), 0);
    // The fatal message closed the window without the close question.
    EXPECT_EQ(app->m_hWnd, nullptr);
    EXPECT_EQ(g_endedWith, 0);
  }
}

TEST_F(GameAppTest, SecondInstanceBringsTheFirstToTheFrontAndExits) {
  Start();
  // Minimised first, so that IsIconic turning false shows that the call restored the window.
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
TEST_F(GameAppTest, SecondProcessExitsWithZero) {
  Start();
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The filter repeats the name of the test below, so the two have to be renamed together.
  std::vector<std::string> args = {self, "--gtest_filter=SecondInstanceChild.RunsTheEntry"};
  // argv and envp hold pointers into the strings of args and env, so those vectors must stay
  // unchanged until the spawn. Both pointer lists need a null at the end.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The handle FindWindow makes for another process's window lives to process exit.
  std::vector<std::string> env = {"VL3_SECOND_INSTANCE=1", "SDL_VIDEODRIVER=dummy",
                                  "ASAN_OPTIONS=detect_leaks=0",
                                  std::string("XDG_CONFIG_HOME=") + (folder / "config"),
                                  std::string("XDG_DATA_HOME=") + (folder / "data")};
  // The child gets exactly this environment and inherits nothing else, hence the driver and
  // folders are passed again. VL3_SECOND_INSTANCE lifts the skip in the child's test; without it
  // the child would skip and still exit with 0, and this test would pass without checking
  // anything.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The exit status has a meaning only after a normal exit; a child killed by a signal fails here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A plain test and not a fixture one: the fixture would set g_App, which has to be null at the
// end. In an ordinary run the variable is absent and the test skips itself.
TEST(SecondInstanceChild, RunsTheEntry) {
  if (!std::getenv("VL3_SECOND_INSTANCE")) GTEST_SKIP() << "run by SecondProcessExitsWithZero";
  // Creating anything would end differently: the process would exit with 3.
  g_EndProcess = [](int) { _exit(3); };
  ClearStandIns();
  RecordStandInCalls(true);
  EXPECT_EQ(WinMain(nullptr), 0);
  EXPECT_TRUE(StandInCalls().empty());
  EXPECT_EQ(g_App, nullptr);
}

// ---- mode dispatcher

TEST_F(GameAppTest, DispatcherRunsTheOpeningOnceThenTheAttractDemo) {
  Start();
  app->frameLimiterOn = 0;
  app->MainStep();
  // An exact comparison, so the first step plays the two movies and logs nothing besides.
  EXPECT_EQ(StandInCalls(), (Calls{"PlayMovie 0 0", "PlayMovie 1 0"}));
  EXPECT_EQ(app->openingSkippable, 1);
  EXPECT_EQ(app->currentMode, 1);
  // Three steps make one round of the demo slots. The third asks for battle 0 again, so the battle
  // number is not the slot number.
  for (int i = 0; i < 3; ++i) app->MainStep();
  EXPECT_TRUE(InOrder(StandInCalls(), {"RunDemoBattle 0", "RunDemoBattle 1", "RunDemoBattle 0"}));
  EXPECT_EQ(app->currentMode, 1);
  EXPECT_EQ(app->previousMode, 1);
  EXPECT_EQ(app->demoSlot, 0u);  // three demos: back to slot 0
  EXPECT_EQ(app->attractCycle, 0);

  // An unknown mode runs nothing and the attract demo follows.
  app->currentMode = 14;
  ClearStandIns();
  app->MainStep();
  EXPECT_TRUE(StandInCalls().empty());
  EXPECT_EQ(app->previousMode, 0);
  EXPECT_EQ(app->currentMode, 1);
}

TEST_F(GameAppTest, TitleChoosesItsSuccessor) {
  Start();
  // The first field is what the title screen returns. A 3 without a return request leads to the
  // mode in the attract cycle, so cycle 2 gives mode 2. With the request set, 3 runs the title
  // again and clears the flag. An answer of 6 becomes the next mode directly and leaves the flag
  // as it was, as the last row shows.
  struct Case {
    int title, cycle, returnToTitle, next, result, flagAfter;
  } cases[] = {
      {3, 1, 0, 1, 1, 0},  // idle title: the attract cycle's entry
      {3, 2, 0, 2, 1, 0},
      {3, 1, 1, 3, 7, 0},  // online return to the title: title again, result kept, flag cleared
      {6, 1, 0, 6, 1, 0},  // a chosen mode
      {6, 1, 1, 6, 1, 1},
  };
  for (const Case& c : cases) {
    app->currentMode = 3;
    app->attractCycle = c.cycle;
    // A marker that differs from 1: rows expecting 1 show that the step wrote the result, and the
    // third row shows that it was left alone.
    app->runnerResult = 7;
    g_OnlineReturnToTitle = c.returnToTitle;
    SetStandInResult("RunTitleScreen", c.title);
    app->MainStep();
    EXPECT_EQ(app->currentMode, c.next) << c.title << " " << c.returnToTitle;
    EXPECT_EQ(app->runnerResult, c.result);
    EXPECT_EQ(g_OnlineReturnToTitle, c.flagAfter);
  }
  // A story mode that ends the game goes back to the opening movie.
  app->currentMode = 11;
  // Starts away from 0 so that the reset of the cycle can be seen.
  app->attractCycle = 3;
  SetStandInResult("RunValdoMode", 1);
  app->MainStep();
  EXPECT_EQ(app->currentMode, 0);
  EXPECT_EQ(app->attractCycle, 0);
  EXPECT_EQ(app->openingSkippable, 0);
}

// ---- end of frame

TEST_F(GameAppTest, FlipFrameDrawsTheFinishedListPresentsAndLeavesTheDefaultState) {
  Start();
  // Parity, list start and present count are read before the frame, because the flip changes them.
  // The count is compared as a difference, as start-up may already have presented.
  const std::uint32_t written = app->GetFrameParity();
  const std::uint32_t start = g_PacketLists[written].start;
  const UINT presents = state->PresentCount();
  // These three settings differ from what the frame should leave behind, so the checks below
  // cannot pass by chance.
  app->m_pd3dDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  app->m_pd3dDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  app->m_pd3dDevice->SetRenderTarget(0, app->screenCopySurface);
  EXPECT_EQ(Frame(), written ^ 1);
  // The label block made the finished list non-empty, so it was executed.
  EXPECT_EQ(StandInCalls(),
            (Calls{"UpdateSoundFrame 0", "ExecutePacketChain " + std::to_string(start)}));
  EXPECT_EQ(state->PresentCount(), presents + 1);
  const auto& s = state->State();
  EXPECT_EQ(s.renderStates[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_NONE));
  EXPECT_EQ(s.renderStates[D3DRS_ZFUNC], static_cast<DWORD>(D3DCMP_LESSEQUAL));
  IDirect3DSurface9* target = nullptr;
  app->m_pd3dDevice->GetRenderTarget(0, &target);
  EXPECT_EQ(target, app->m_pBackBuffer);
  // GetRenderTarget adds a reference to the surface it hands out, so it is given back here.
  target->Release();
  // The new list holds nothing yet; the parity held by the battle keeps the list.
  EXPECT_EQ(CurrentPacketList(), &g_PacketLists[written ^ 1]);
  g_BattleParityHold = 1;
  EXPECT_EQ(Frame(), written ^ 1);
  // Put back because the hold is a global and would freeze the parity in later tests.
  g_BattleParityHold = 0;
}

TEST_F(GameAppTest, EscInsideABattleRaisesTheCloseQuestion) {
  Start();
  // The question belongs to windowed mode; in full screen a close request asks nothing. The answer
  // no keeps the window alive for the checks at the end.
  app->m_bWindowed = true;
  answer = IDNO;
  platform::dinput::headless::Key(DIK_ESCAPE, true);
  Frame();
  EXPECT_TRUE(boxes.empty());  // outside a battle: nothing
  // The key is up for one frame, which makes the press inside the battle a separate one.
  platform::dinput::headless::Key(DIK_ESCAPE, false);
  Frame();
  app->battleLoopActive = 1;
  platform::dinput::headless::Key(DIK_ESCAPE, true);
  Frame();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Ｗｉｎｄｏｗｓに戻りますか？");
  EXPECT_EQ(boxes[0].type, MB_YESNO);
  EXPECT_FALSE(app->m_bClosing);
  // The battle timer must not stay paused once the question has been answered with no.
  EXPECT_EQ(app->battleTimer.tickPaused, 0);
}

TEST_F(GameAppTest, LimiterOffCountsStatsAndTheLimiterWaitEnds) {
  Start();
  // A stopped clock never gives a tick; the frame still ends.
  const UINT presents = state->PresentCount();
  // Calls FlipFrame directly, since the fixture's Frame would advance the clock and give the
  // limiter its tick.
  FlipFrame(app.get());
  EXPECT_EQ(state->PresentCount(), presents + 1);
  EXPECT_EQ(app->limiterTimer.ticks, 0);
  app->frameLimiterOn = 0;
  FlipFrame(app.get());
  EXPECT_EQ(app->limiterOffThisFrame, 1);
  // Two flips have run by now, and the count of 1 shows that the one with the limiter on was left
  // out.
  EXPECT_EQ(app->statFrames, 1u);
  EXPECT_EQ(std::string(app->m_strStatus), "Ｅｓｃ：　終了");
}

// ---- device loss and display modes

TEST_F(GameAppTest, LostDeviceIsResetWithItsObjectsReleasedAndRestored) {
  Start();
  // These resources are made up front so that the loss has something to release and the reset
  // something to make again. The arguments 3 and 0 matter too: the same pair is expected when the
  // render targets come back.
  CreateModeScreenTexture();
  InitStageLensFlare();
  CreateEffectVertexBuffers();
  CreateParticleStripVertexBuffer();
  CreateBillboardBuffer();
  CreateRenderTargets(3, 0);
  SetKeyboardCooperation(1);
  app->frameLimiterOn = 0;  // one pump per frame
  state->LoseDevice();
  Frame();  // Present reports the loss; the pump's first test still finds the device lost
  EXPECT_TRUE(app->m_bDeviceLost);
  EXPECT_TRUE(state->IsLost());
  ClearStandIns();
  Frame();  // nothing is drawn while lost; this pump finds it ready for a reset
  // rfind with position 0 is a test for a prefix, needed because the logged name carries the
  // list's start value after it.
  EXPECT_EQ(
      std::count_if(StandInCalls().begin(), StandInCalls().end(),
                    [](const std::string& c) { return c.rfind("ExecutePacketChain", 0) == 0; }),
      0);
  EXPECT_FALSE(app->m_bDeviceLost);
  EXPECT_FALSE(state->IsLost());
  EXPECT_TRUE(InOrder(
      StandInCalls(),
      {"ReleaseWeaponTrailVertexBuffer", "ReleaseModeScreenTexture", "ReleaseFlareOcclusionQueries",
       "ReleaseEffectVertexBuffers", "ReleaseParticleStripVertexBuffer", "ReleaseBillboardBuffer",
       "ReleaseRenderTargets", "ReleaseScreenCaptureTarget", "CreateScreenCaptureTarget 1024x768",
       "InitStageLensFlare", "CreateModeScreenTexture", "CreateEffectVertexBuffers",
       "CreateParticleStripVertexBuffer", "CreateBillboardBuffer", "CreateWeaponTrailVertexBuffer",
       "CreateRenderTargets 3 0"}));
  const RestoreRequests none{};
  // A request block equal to an empty one means that no restore request is left over after the
  // reset. The two fields checked next are part of the same block and name themselves if they
  // fail.
  EXPECT_EQ(std::memcmp(&app->restore, &none, sizeof none), 0);
  EXPECT_EQ(app->restore.modeScreenTexture, 0u);
  EXPECT_EQ(app->restore.keyboardNonExclusive, 0u);
  EXPECT_EQ(GetKeyboardCooperation(), 1);
  EXPECT_NE(app->screenCopyTexture, nullptr);
  EXPECT_TRUE(app->m_bDeviceObjectsRestored);
}

TEST_F(GameAppTest, DisplayModeListKeepsFourByThreeAndFiveByFourSizesOnce) {
  auto& modes = platform::d3d9::StateAdapterConfig().modes;
  // Has to be set before Start, which builds the list from these modes.
  modes = {{640, 480, 60, D3DFMT_X8R8G8B8},  {800, 600, 60, D3DFMT_X8R8G8B8},
           {800, 600, 75, D3DFMT_X8R8G8B8},  {1280, 720, 60, D3DFMT_X8R8G8B8},
           {1024, 768, 60, D3DFMT_X8R8G8B8}, {1280, 1024, 60, D3DFMT_X8R8G8B8},
           {1600, 900, 60, D3DFMT_X8R8G8B8}, {512, 384, 60, D3DFMT_X8R8G8B8}};
  Start();
  const auto& list = *app->displayModes;
  // Left are 640 x 480, 800 x 600, 1024 x 768 and 1280 x 1024. The two 16:9 sizes go, and so does
  // 512 x 384 although its shape is 4:3.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_STREQ(list[1].text, "800ｘ600");
  EXPECT_EQ(std::string(list[1].text).size(), 8u);  // the full-width letter is two Shift-JIS bytes
  // The 60 and 75 Hz modes of this size share one entry, and it ends up with 75.
  EXPECT_EQ(list[1].refreshRate, 75u);
  EXPECT_EQ(list[3].width, 1280u);
  EXPECT_EQ(list[3].height, 1024u);
  // Entry 2 is 1024 x 768, the size that start-up asks for.
  EXPECT_EQ(app->displayModeIndex, 2);

  // Changing the mode rebuilds the device at the new size and re-creates the resources.
  ClearStandIns();
  // Set before the change, so that the rebuilt device picks it up; the new present parameters are
  // checked for it below.
  app->GetGraphicsSettings()->windowed = 1;
  EXPECT_EQ(app->ChangeDisplayMode(list[1]), S_OK);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(app->displayModeIndex, 1);
  EXPECT_EQ(app->backBufferWidth, 800);
  EXPECT_EQ(app->assetQuality, 0u);
  EXPECT_EQ(app->GetGraphicsSettings()->width, 800u);
  ASSERT_NE(app->m_pd3dDevice, nullptr);
  EXPECT_EQ(g_Device, app->m_pd3dDevice);
  // Fetched again from the application, because state still holds the pointer of the device that
  // was replaced.
  auto* device = static_cast<StateDevice*>(app->m_pd3dDevice);
  EXPECT_EQ(device->PresentParameters().BackBufferWidth, 800u);
  EXPECT_TRUE(device->PresentParameters().Windowed);
  EXPECT_NE(g_DeclScreenUv, nullptr);
  EXPECT_TRUE(InOrder(StandInCalls(),
                      {"CloseMovieBackground", "ReleaseShaderLibrary", "CreateModelShaderSet",
                       "CreateShaderLibrary", "InitMessageWindowTextures"}));
  // A size that is not listed falls back to entry 0.
  DisplayModeEntry odd{};
  odd.width = 1000;
  odd.height = 700;
  app->ChangeDisplayMode(odd);
  EXPECT_EQ(app->backBufferWidth, 640);
}

TEST_F(GameAppTest, DisplayModeWithoutAMatchTakesEntryZeroAndAnEmptyListKeepsTheSize) {
  // The start-up size of 1024 x 768 is missing from this list, so the window, the settings and the
  // back buffer take 800 x 600 from entry 0.
  platform::d3d9::StateAdapterConfig().modes = {{800, 600, 60, D3DFMT_X8R8G8B8}};
  Start();
  EXPECT_EQ(app->displayModeIndex, 0);
  EXPECT_EQ(app->backBufferWidth, 800);
  EXPECT_EQ(app->GetGraphicsSettings()->width, 800u);
  EXPECT_EQ(app->m_dwCreationWidth, 800u);

  // With no adapter modes at all, the rebuilt list still has one entry, made from the current
  // size. Code that indexes entry 0 therefore finds something there.
  app->m_adapterModes.clear();
  app->BuildDisplayModeList();
  ASSERT_EQ(app->displayModes->size(), 1u);
  EXPECT_EQ((*app->displayModes)[0].width, 800u);
}

TEST_F(GameAppTest, GammaRampFollowsTheStep) {
  Start();
  D3DGAMMARAMP ramp{};
  app->ApplyGammaLevel(0);
  app->m_pd3dDevice->GetGammaRamp(0, &ramp);
  // Step 0 is a straight line over the full 16-bit range: 257 * 255 = 65535, and 128 gives 32896.
  for (int i : {0, 1, 128, 255}) EXPECT_EQ(ramp.red[i], 257 * i);
  struct Case {
    std::int8_t step;
    // The exponents fit 1 + s / 16 for a step above zero, so 7 gives 1.4375, and 16 / (16 + |s|)
    // below zero, so -8 gives 16 / 24 and -24 gives 16 / 40.
    double exponent;
  } cases[] = {{-8, 2.0 / 3.0}, {7, 1.4375}, {-24, 0.4}};
  for (const Case& c : cases) {
    app->ApplyGammaLevel(c.step);
    app->m_pd3dDevice->GetGammaRamp(0, &ramp);
    // The expected value is cut to a whole number, not rounded, so the ramp has to be computed the
    // same way to match.
    for (int i : {1, 64, 200})
      EXPECT_EQ(ramp.green[i], static_cast<WORD>(std::pow(i / 255.0, c.exponent) * 65535.0))
          << int{c.step};
    // Full white stays full at these steps, since 1 to any power is 1.
    EXPECT_EQ(ramp.blue[255], 65535);
  }
  WORD red[256], green[256], blue[256];
  // The window's own ramp has to follow the device's; ramp still holds the values of the last
  // case.
  ASSERT_TRUE(platform::GetWindowGammaRamp(app->m_hWnd, red, green, blue));
  EXPECT_EQ(red[64], ramp.red[64]);
}

// ---- window messages

TEST_F(GameAppTest, TypedCharactersAreFilteredAndMapped) {
  Start();
  struct Case {
    WPARAM code;
    std::int32_t stored;  // -1: not stored
  } cases[] = {{65, 65},   {126, 126}, {233, 174}, {156, 0}, {140, 186}, {161, 210},
               {191, 209}, {255, 0},   {127, -1},  {31, -1}, {160, -1},  {190, -1}};
  for (const Case& c : cases) {
    // Set anew for each code, so that -1 afterwards means the character was filtered out. A 0 is
    // different: it was stored, as for 156 and 255.
    g_LastTypedChar = -1;
    SendMessage(app->m_hWnd, WM_CHAR, c.code, 0);
    EXPECT_EQ(g_LastTypedChar, c.stored) << c.code;
  }
  // Called directly, the mapping runs without the message filter. A code beyond one byte, such as
  // 300, gives 0.
  EXPECT_EQ(GameApp::MapTypedCharacter(252), 166);
  EXPECT_EQ(GameApp::MapTypedCharacter(32), 32);
  EXPECT_EQ(GameApp::MapTypedCharacter(300), 0);
}

TEST_F(GameAppTest, CloseQuestionNoKeepsRunningYesCloses) {
  Start();
  app->m_bWindowed = true;
  answer = IDNO;
  // Starts from a running timer, so the check after the question shows that it is running again.
  app->battleTimer.SetPaused(0);
  SendMessage(app->m_hWnd, WM_CLOSE, 0, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Ｗｉｎｄｏｗｓに戻りますか？");
  EXPECT_NE(app->m_hWnd, nullptr);
  EXPECT_FALSE(app->m_bClosing);
  EXPECT_EQ(app->battleTimer.tickPaused, 0);

  // Yes: the exit picture shows for its second and the window goes.
  WritePicture(folder / "media/data/etc/high/vemologo.png");
  answer = IDYES;
  const UINT presents = state->PresentCount();
  state->AddRef();  // kept past the window's destruction to count the exit paint
  SendMessage(app->m_hWnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_GT(state->PresentCount(), presents);
  // A count of 0 shows that the test's reference was the last one, so the application gave up its
  // own.
  EXPECT_EQ(state->Release(), 0u);
  EXPECT_EQ(app->exiting, 1u);
  EXPECT_EQ(app->m_hWnd, nullptr);
  EXPECT_EQ(g_endedWith, 0);
  // With the window gone, Run returns at once with 0 and does not wait for messages.
  EXPECT_EQ(app->Run(), 0);
}

TEST_F(GameAppTest, SecondCloseIsIgnoredAndFullScreenAsksNothing) {
  Start();
  // The flag stands for a close already under way; a further close message must leave the window
  // alone.
  app->m_bClosing = true;
  SendMessage(app->m_hWnd, WM_CLOSE, 0, 0);
  EXPECT_NE(app->m_hWnd, nullptr);
  app->m_bClosing = false;
  app->loadingScreenActive = 1;  // closing during start-up skips the exit picture and its wait
  SendMessage(app->m_hWnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(app->m_hWnd, nullptr);
}

TEST_F(GameAppTest, FocusSizeAndOnlineMessages) {
  Start();
  HWND w = app->m_hWnd;
  SendMessage(w, WM_KILLFOCUS, 0, 0);
  SendMessage(w, WM_SETFOCUS, 0, 0);
  EXPECT_EQ(StandInCalls(), (Calls{"SetMovieMute 1", "RequestBgmMute 1", "ProcessBgmRequests 0",
                                   "SetMovieMute 0", "RequestBgmMute 0", "ProcessBgmRequests 0"}));
  EXPECT_EQ(app->focusLost, 1);
  EXPECT_EQ(app->focusRegained, 1);
  Frame();
  // The two focus flags last until the next flip, which clears them.
  EXPECT_EQ(app->focusLost, 0);
  EXPECT_EQ(app->focusRegained, 0);

  SendMessage(w, WM_SIZE, SIZE_MINIMIZED, 0);
  // Minimising pauses the battle timer and restoring lets it run again.
  EXPECT_EQ(app->battleTimer.tickPaused, 1);
  EXPECT_TRUE(app->m_bMinimized);
  SendMessage(w, WM_SIZE, SIZE_RESTORED, 0);
  EXPECT_EQ(app->battleTimer.tickPaused, 0);
  EXPECT_FALSE(app->m_bMinimized);

  // The session's messages go to it first once it runs.
  ClearStandIns();
  g_OnlineSession.started = true;
  EXPECT_EQ(SendMessage(w, WM_CHAR, 65, 0), 0);
  g_LastTypedChar = 0;
  SendMessage(w, 0xB003, 0, 0);
  // In state 2 the frame ticks the keep-alive; with state 1, set further down, the next frame
  // switches it off.
  g_OnlineSession.state = 2;
  Frame();
  EXPECT_TRUE(InOrder(StandInCalls(), {"EnableKeepAlive", "TickKeepAlive"}));
  g_OnlineSession.state = 1;
  Frame();
  EXPECT_TRUE(InOrder(StandInCalls(), {"DisableKeepAlive"}));
  // The session is a global, so it is stopped here; otherwise windows of later tests would hand it
  // their messages first.
  g_OnlineSession.started = false;
}

TEST_F(GameAppTest, SizeChangeResetsTheBackBufferToTheClientSize) {
  Start();
  // Full screen, the window covers the display and the back buffer keeps the mode's size.
  RECT display{};
  GetClientRect(app->m_hWnd, &display);
  SendMessage(app->m_hWnd, WM_EXITSIZEMOVE, 0, 0);
  EXPECT_EQ(state->PresentParameters().BackBufferWidth, 1024u);
  // In a window, the back buffer follows the client area.
  app->m_bWindowed = true;
  platform::SetWindowFullScreen(app->m_hWnd, FALSE);
  // Stores the client area as it is before the resize, so the application's record is up to date
  // when the new size arrives.
  GetClientRect(app->m_hWnd, &app->m_rcWindowClient);
  SetWindowPos(app->m_hWnd, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER);
  // SetWindowPos does not send this message; it marks the end of a drag, so the test sends it by
  // hand to make the reset happen.
  SendMessage(app->m_hWnd, WM_EXITSIZEMOVE, 0, 0);
  EXPECT_EQ(state->PresentParameters().BackBufferWidth, 800u);
  EXPECT_EQ(state->PresentParameters().BackBufferHeight, 600u);
  EXPECT_TRUE(app->m_bDeviceObjectsRestored);
  EXPECT_TRUE(
      InOrder(StandInCalls(), {"ReleaseScreenCaptureTarget", "CreateScreenCaptureTarget 800x600"}));
  EXPECT_TRUE(boxes.empty());
  // The same size again resets nothing.
  ClearStandIns();
  SendMessage(app->m_hWnd, WM_EXITSIZEMOVE, 0, 0);
  EXPECT_TRUE(StandInCalls().empty());
}

// ---- accessors

TEST_F(GameAppTest, ScreenScaleAndOffsets) {
  // Needs no window, as the scales are worked out from the two sizes passed in. From 1024 wide the
  // quality is 1 and the wide scale is measured against 1024 x 768; one pixel less gives quality 0
  // and the base 640 x 480.
  struct Case {
    int w, h;
    std::uint32_t quality;
    float wideX, wideY;
  } cases[] = {{1024, 768, 1, 1.0f, 1.0f},
               {1023, 768, 0, 1023 / 640.0f, 768 / 480.0f},
               {640, 480, 0, 1.0f, 1.0f}};
  for (const Case& c : cases) {
    app->ComputeScreenScale(c.w, c.h);
    EXPECT_EQ(app->assetQuality, c.quality) << c.w;
    EXPECT_FLOAT_EQ(app->wideScaleX, c.wideX);
    EXPECT_FLOAT_EQ(app->wideScaleY, c.wideY);
  }
  EXPECT_FLOAT_EQ(app->scale2dX, 1.0f);
  // This and the neighbouring values belong to the last case, 640 x 480, where 480 / 448 is
  // 1.0714286. A new case at the end of the table would change them.
  EXPECT_NEAR(app->scale2dY, 1.0714286f, 1e-6);
  EXPECT_EQ(app->screenOffsetX, 0);
  EXPECT_EQ(app->screenOffsetY, 1);
  EXPECT_EQ(app->screenOffsetCentredY, 17);
}

TEST_F(GameAppTest, VoiceLanguageAnisotropyAndRenderTargetMode) {
  Start();
  EXPECT_TRUE(app->LoadVoiceLanguageSlots());
  EXPECT_EQ(app->CountVoiceLanguageSlots(), 2);
  // Two slots exist, 0 and 1, so 2 is one past the end: it is refused and the selection stays
  // where it was.
  EXPECT_FALSE(app->SelectVoiceLanguageSlot(2));
  EXPECT_EQ(app->GetVoiceLanguageSlot(), 0);
  EXPECT_TRUE(app->SelectVoiceLanguageSlot(1));
  EXPECT_EQ(app->GetVoiceLanguage(), 1u);
  EXPECT_EQ(StandInCalls(), (Calls{"SetOptionsDisplayIndex 0", "SetOptionsDisplayIndex 1"}));

  // The device limit caps the request, so 16 becomes 8. Filter 1 brings the level to 1 whatever is
  // asked, and a request for 0 with filter 2 is raised to 1.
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
  // The mode falls back by what the device supports: 1 with both kinds of target, 0 without the
  // float one, 2 when the depth one is gone as well. In that last state the shadow detail mask is
  // empty.
  app->floatTargetSupported = 0;
  EXPECT_EQ(app->GetRenderTargetMode(), 0u);
  app->depthTargetSupported = 0;
  EXPECT_EQ(app->GetRenderTargetMode(), 2u);
  EXPECT_EQ(app->GetShadowDetailMask(), 0u);

  app->SetClearColour(0x12, 0x34, 0x56);
  // The three bytes are packed as red, green and blue under a full alpha. The split-screen layout
  // then replaces the colour with opaque black.
  EXPECT_EQ(app->clearColour, 0xFF123456u);
  app->SetSplitScreenLayout(true);
  EXPECT_EQ(app->clearColour, 0xFF000000u);
  EXPECT_EQ(app->GetViewHeight(), 224);
  EXPECT_EQ(app->viewCount, 2);
}

TEST_F(GameAppTest, SystemSettingsAreReadButNeverChanged) {
  // The first member is the structure's size, two 4-byte fields, which the system call expects to
  // be filled in beforehand. The settings are read once before Start and once after, and the two
  // readings must agree.
  STICKYKEYS before{8, 0}, after{8, 0};
  BOOL saverBefore = FALSE, saverAfter = FALSE, powerBefore = FALSE, powerAfter = FALSE;
  SystemParametersInfo(SPI_GETSTICKYKEYS, 8, &before, 0);
  SystemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &saverBefore, 0);
  SystemParametersInfo(SPI_GETPOWEROFFACTIVE, 0, &powerBefore, 0);
  Start();
  EXPECT_EQ(app->accessibilitySaved, 1);
  EXPECT_EQ(app->stickyKeys.dwFlags, before.dwFlags);
  SystemParametersInfo(SPI_GETSTICKYKEYS, 8, &after, 0);
  SystemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &saverAfter, 0);
  SystemParametersInfo(SPI_GETPOWEROFFACTIVE, 0, &powerAfter, 0);
  EXPECT_EQ(after.dwFlags, before.dwFlags);
  EXPECT_EQ(saverAfter, saverBefore);
  EXPECT_EQ(powerAfter, powerBefore);
}

}  // namespace
