// The mode dispatcher and the end of frame.
#include <string>

#include "app/game_app.h"
#include "audio/full_screen_movie.h"
#include "audio/sound_front_end.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/game_modes.h"
#include "battle/units/brains_membership.h"
#include "battle/units/unit_ai.h"
#include "core/draw/packet_lists.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/input_devices.h"
#include "core/random_numbers.h"
#include "editor/edit_mode.h"
#include "editor/encyclopedia.h"
#include "online/online_error_dialog.h"
#include "online/online_session.h"
#include "platform/base/clock.h"
#include "platform/dinput/dinput.h"
#include "scene/scene_players.h"
#include "ui/settings_menu.h"
#include "ui/title_screen.h"

namespace {

constexpr std::int32_t kAttractCycle[4] = {0, 1, 2, 1};
// The limiter waits at most this many 1 ms sleeps for a tick, so a clock that does not move
// (or a timer that could not start) still ends the frame within a tick's time.
constexpr int kLimiterMaxWaits = 17;

}  // namespace

int GameApp::Run() {
  while (!m_bClosing) {
    if (FAILED(MainStep())) {
      SendMessage(m_hWnd, WM_CLOSE, 0, 0);
      return 1;
    }
  }
  return 0;
}

HRESULT GameApp::MainStep() {
  ClearPacketBuffers();
  frameLimiterOn = 1;
  GameSrand(1);
  SeedRandom(1);
  limiterOffThisFrame = 0;
  // Every mode but the title and the story mode hands over to the title, which picks the
  // next from its menu or, when left idle, from the attract cycle; a preset of the attract
  // demo would never reach the title at all.
  nextMode = 3;

  for (auto& c : g_UnitAiModeCounters) c = 0;
  for (auto& c : g_BrainModeCounters) c = 0;
  for (auto& c : g_BattleFlowModeCounters) c = 0;

  switch (currentMode) {
    case 0:
      runnerResult = PlayOpeningMovie();
      AdvanceAttractCycle();
      break;
    case 1:
      runnerResult = RunAttractDemo();
      AdvanceAttractCycle();
      UpdateStats();
      demoSlot = (demoSlot + 1) % 3;
      break;
    case 2:
      runnerResult = PlaySceneSequence();
      AdvanceAttractCycle();
      break;
    case 3:
      nextMode = RunTitleScreen(previousMode, runnerResult);
      if (nextMode == 3 && g_OnlineReturnToTitle == 1) {
        g_OnlineReturnToTitle = 0;
      } else {
        if (nextMode == 3) nextMode = kAttractCycle[attractCycle & 3];
        runnerResult = 1;
      }
      break;
    case 4:
    case 11:
    case 12:
      if (RunValdoMode(currentMode) != 0) {
        attractCycle = 0;
        openingSkippable = 0;
        nextMode = kAttractCycle[0];
      }
      break;
    case 5:
    case 13:
      RunFreeMode(currentMode);
      break;
    case 6:
      RunVersusMode();
      break;
    case 7:
      RunChallengeMode();
      break;
    case 8:
      RunEditMode();
      break;
    case 9:
      RunEncyclopedia();
      break;
    case 10:
      RunSettingsMenuEntry();
      break;
    default:
      currentMode = 0;
      break;
  }
  previousMode = currentMode;
  currentMode = nextMode;
  return S_OK;
}

int PlayOpeningMovie() {
  GameApp* app = g_App;
  app->openingMoviePlaying = 1;
  if (PlayMovie(0, app->openingSkippable, nullptr) == 0) PlayMovie(1, 0, nullptr);
  app->openingSkippable = 1;
  app->openingMoviePlaying = 0;
  return 0;
}

int RunAttractDemo() {
  const int selector = g_App->demoSelector;
  g_App->demoSelector ^= 1;
  return RunDemoBattle(selector);
}

GameApp* GetGameApp() { return g_App; }

void (*g_FrameHook)(GameApp* app, FrameHookPoint point) = nullptr;

std::uint32_t FlipFrame(GameApp* app) {
  if (g_FrameHook) g_FrameHook(app, FrameHookPoint::kEntered);
  if (app->focusLost) {
    ClearInputStates();
    app->focusLost = 0;
  }
  UpdateInput();
  if (app->focusRegained) {
    SyncInputStates();
    app->focusRegained = 0;
  }
  if (g_FrameHook) g_FrameHook(app, FrameHookPoint::kInputRead);
  app->DrawEscLabel();

  if (g_OnlineSessionStarted && g_OnlineSession->IsConnectionLost() &&
      g_OnlineSession->loginStep > 4 && !g_OnlineHaltEntered) {
    g_OnlineHaltEntered = 1;
    SetBattleLoopActive(false);
    app->SetBattleInputMode(0);
    UpdateInput();
    RunOnlineErrorHalt();
  }

  TerminatePacketList();
  UpdateSoundFrame(0);
  if (!g_ValdoFreezeFrame) app->SetFrameParity(1 - app->GetFrameParity());
  if (!app->m_bDeviceLost) RenderPacketBuffer(app->GetFrameParity() ^ 1);
  ResetPacketBuffer();

  // The battle reads input between its ticks too: an Esc that read took counts here all the
  // same (else it would only pause, and the next Esc, on the pause screen, would end the game).
  const bool escape = IsKeyPressedInFrame(DIK_ESCAPE);
  EndKeyboardFrame();
  if (IsBattleLoopActive() && escape) SendMessage(app->m_hWnd, WM_CLOSE, 0, 0);
  app->limiterOffThisFrame = app->frameLimiterOn == 0 ? 1 : 0;

  IDirect3DDevice9* device = app->m_pd3dDevice;
  app->PresentAndRestore(app->GetClearColour());
  if (device) ClearVertexShader();

  if (g_OnlineSessionStarted && !g_OnlineHaltEntered) {
    OnlineSession* online = g_OnlineSession;
    if (online->loginStep > 1) {
      if (!online->keepAliveEnabled) online->EnableKeepAlive();
      online->TickKeepAlive();
    } else if (online->keepAliveEnabled) {
      online->DisableKeepAlive();
    }
  }

  PumpMessages();

  if (app->frameLimiterOn && (!IsBattleLoopActive() || g_BattlePauseActive)) {
    const GraphicsSettings* graphics = app->GetGraphicsSettings();
    const bool several = graphics ? graphics->timing == 0 : true;
    app->limiterTimer.Update(several);
    for (int waits = 0; app->limiterTimer.ticks < 1 && waits < kLimiterMaxWaits; ++waits) {
      PumpMessages();
      Sleep(1);
      app->limiterTimer.Update(several);
    }
  }

  if (app->limiterOffThisFrame) {
    app->UpdateStats();
    if (device) {
      device->BeginScene();
      device->EndScene();
    }
  }
  if (g_FrameHook) g_FrameHook(app, FrameHookPoint::kPresented);
  return app->GetFrameParity();
}

void GameApp::PresentAndRestore(std::uint32_t clearColour) {
  IDirect3DDevice9* device = m_pd3dDevice;
  if (!device) return;
  if (device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST)
    m_bDeviceLost = true;
  device->SetRenderTarget(0, m_pBackBuffer);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, clearColour,
                1.0f, 0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  device->SetTexture(0, nullptr);
  SetStreamSourceCached(device, nullptr, 0);
  device->SetIndices(nullptr);
}

void EndSceneFrame(GameApp* app) {
  if (g_FrameHook) g_FrameHook(app, FrameHookPoint::kEntered);
  if (g_FrameHook) g_FrameHook(app, FrameHookPoint::kInputRead);
  TerminatePacketList();
  app->SetFrameParity(1 - app->GetFrameParity());
  if (!app->m_bDeviceLost) RenderPacketBuffer(app->GetFrameParity() ^ 1);
  ResetPacketBuffer();
  // Scenes clear to black whatever the menus set.
  app->PresentAndRestore(0);
  PumpMessages();
  if (g_FrameHook) g_FrameHook(app, FrameHookPoint::kPresented);
}
