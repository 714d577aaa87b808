/*
 * Builds, starts and tears down the game application on top of the CD3DApplication framework.
 * WinMain lets one instance through, publishes the app in g_App and calls Create, which fills in
 * the settings and then makes the window, the device and the game data in that order. Other
 * modules reach the app through callbacks in view_, which go through g_App and therefore depend on
 * it being set before Create and cleared before the app dies. FinalCleanup stops threaded work
 * first and then frees the game data. The remaining methods serve settings such as anisotropy,
 * render target format and voice language.
 */
#include "app/game_app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/full_screen_movie.h"
#include "audio/movie_background.h"
#include "audio/sound_front_end.h"
#include "battle/combat/hits/field_items.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/flow/events/battle_messages.h"
#include "battle/flow/hud/battle_message_window.h"
#include "battle/flow/hud/loading_screen_thread.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/battle_stage.h"
#include "battle/flow/runner/full_progress_preset.h"
#include "battle/flow/runner/game_modes.h"
#include "battle/stage/collision_tables.h"
#include "battle/stage/stage_files.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/unit_types.h"
#include "battle/units/field_grid.h"
#include "core/app_texts.h"
#include "core/draw/model_shaders.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_execution.h"
#include "core/draw/packet_lists.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/render_targets.h"
#include "core/draw/shader_library.h"
#include "core/draw/texture_banks.h"
#include "core/draw/texture_registry.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/game_tables.h"
#include "core/input_maps.h"
#include "core/media_files.h"
#include "core/random_numbers.h"
#include "effects/core/effect_pools.h"
#include "effects/core/screen_fade.h"
#include "online/online_session.h"
#include "platform/base/sync.h"
#include "platform/base/system.h"
#include "platform/d3d9/caps.h"
#include "platform/files/paths.h"
#include "render/model_roster.h"
#include "render/views.h"
#include "render/weapon_set.h"
#include "render/weapon_trails.h"
#include "save/save_file.h"
#include "save/save_options.h"
#include "save/save_record.h"
#include "scene/event_scene_driver.h"
#include "screens/briefing_map.h"
#include "screens/map_view.h"
#include "screens/pre_battle_screen.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/message_window.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/save_task.h"

// Set by WinMain for the life of its GameApp. The window procedure and the view callbacks test it
// for null, as messages and calls can come outside that time.
GameApp* g_App = nullptr;
HINSTANCE g_AppInstance = nullptr;
void (*g_EndProcess)(int exitCode) = [](int code) { std::exit(code); };

namespace {

// Indexed by voice slot, with 0 for a slot that has no language. With these values slots 0 and 1
// can be chosen and slot 2 cannot.
constexpr std::uint32_t kVoiceLanguageTable[3] = {2, 1, 0};
constexpr char kStatusText[] = "Ｅｓｃ：　終了";
constexpr int kLabelGlyphs = 512;
// DrawEscLabel writes exactly this many glyphs, so they must fill the block's payload to the byte;
// a change to either size stops the build here.
static_assert(kLabelGlyphs * kGlyphWriterBytes[kGlyphQuadWithState] == kLabelBlockQuadwords * 16);
// One quadword more than the payload, for the header, rounded up to a multiple of 64 bytes: 80
// would become 128.
constexpr std::size_t kLabelBlockBytes = ((kLabelBlockQuadwords + 1) * 16 + 63) & ~std::size_t{63};

LRESULT GameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_App) return g_App->MsgProc(window, message, wParam, lParam);
  return DefWindowProc(window, message, wParam, lParam);
}

// Run from top to bottom by InitGame, which reports each fraction before it runs the step beside
// it. Keep the fractions rising, or the loading bar moves backwards. The last two steps do no work
// and only bring the bar to its end.
constexpr StartUpStep kStartUpSteps[] = {
    {0.80f, [](GameApp*) { ResetSaveData(); }},
    {0.81f,
     [](GameApp*) {
       BeginCampaignRecord(8);
       ResetGameModes();
     }},
    {0.82f, [](GameApp*) { LoadUnitTypeTable(); }},
    {0.83f, [](GameApp*) { LoadUiTextureSets(); }},
    {0.84f, [](GameApp*) { InitFontGlyphs(); }},
    {0.85f, [](GameApp*) { InitMessageWindow(); }},
    {0.86f,
     [](GameApp*) {
       InitPopupWindow();
       SetLoadingScreenMode(1);
       InitMessageWindowTextures();
       InitScreenFade();
     }},
    {0.87f, [](GameApp*) { InitHelpBar(); }},
    {0.88f, [](GameApp*) { ResetStageState(); }},
    {0.89f, [](GameApp*) { InitBattleModelSystem(); }},
    {0.90f, [](GameApp*) { InitWeaponSet(); }},
    {0.91f, [](GameApp*) { LoadFieldItemModels(); }},
    {0.92f, [](GameApp*) { LoadProjectileResources(); }},
    {0.93f, [](GameApp*) { InitWeaponTrails(); }},
    {0.94f, [](GameApp*) { LoadSystemMessages(); }},
    {0.95f, [](GameApp*) { InitViewEnvironments(); }},
    {0.97f,
     [](GameApp* app) {
       MarkModelTextureBase();
       app->ResetFrameState();
       ResetSoundConfig();
       ApplyBgmVolume(0);
       ApplySeVolume();
     }},
    {0.98f, [](GameApp*) {}},
    {1.00f, [](GameApp*) {}},
};

}  // namespace

std::span<const StartUpStep> StartUpSteps() { return kStartUpSteps; }

void GameApp::ResetFrameState() {
  runnerResult = currentMode = previousMode = 0;
  InitBattleTickTimer();
  limiterTimer.Init();
  // Writes the header into the block's first quadword. DrawEscLabel fills in only what comes after
  // it, so this must have run before the label is first drawn.
  if (labelBlock) BuildVifDirectHeader(labelBlock, kLabelBlockQuadwords, true);
}

// ---- the framework's file finder

bool GetFilePathIfExists(char* out, std::size_t size, const char* name) {
  // Leaves out untouched whenever the result is false.
  if (!out || size == 0 || !name) return false;
  std::string path = platform::ResolvePath(name);
  if (!platform::IsReadableFile(path)) {
    // Second try with the folders cut off, at either kind of slash: "a\b/c.x" is looked up as
    // "c.x".
    std::string bare = name;
    std::size_t cut = bare.find_last_of("\\/");
    if (cut != std::string::npos) bare = bare.substr(cut + 1);
    path = platform::ResolvePath(bare);
    if (!platform::IsReadableFile(path)) return false;
  }
  // The terminator needs a byte too, so a path of 259 characters just fits a buffer of 260. A
  // longer one fails and is not cut short.
  if (path.size() + 1 > size) return false;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

// ---- program entry

int ActivateRunningInstance() {
  // Returns 1 if this process may go on and 0 if another instance has the game.
  HWND other = FindWindow(kWindowClassName, nullptr);
  if (!other) {
    // A game started at the same moment has no window yet, but it holds the game's mutex,
    // whose name all this user's processes share: that one goes on, this one gives way once
    // the other's window is there to bring forward.
    static HANDLE claim = nullptr;
    // A second call in the same process would find its own mutex and take it for another game's,
    // so an earlier claim answers at once.
    if (claim) return 1;
    HANDLE mutex = CreateMutex(nullptr, FALSE, kGameMutexName);
    // CreateMutex also gives a valid handle when the mutex already exists. Only the last error
    // tells the two apart, so no other call may come between them.
    if (mutex && GetLastError() != ERROR_ALREADY_EXISTS) {
      claim = mutex;  // held to process end
      return 1;
    }
    if (mutex) CloseHandle(mutex);
    // Waits up to 100 * 50 ms, or five seconds, for the other game's window. If none appears, this
    // process still gives way.
    for (int i = 0; i < 100 && !other; ++i) {
      Sleep(50);
      other = FindWindow(kWindowClassName, nullptr);
    }
    if (!other) return 0;
  }
  if (IsIconic(other)) ShowWindow(other, SW_RESTORE);
  SetForegroundWindow(other);
  // If the other game has a dialog open, that dialog has to come to the front, since its owner may
  // not take input until it is closed.
  HWND popup = GetLastActivePopup(other);
  if (popup && popup != other) SetForegroundWindow(popup);
  return 0;
}

int WinMain(HINSTANCE instance) {
  if (!ActivateRunningInstance()) return 0;
  GameApp app;
  // Must come before Create: creating the window already sends messages, and loading calls back
  // through the view.
  g_App = &app;
  g_AppInstance = instance;
  CoInitialize(nullptr);
  if (FAILED(app.Create(instance))) {
    g_App = nullptr;
    return 0;
  }
  const int result = app.Run();
  g_App = nullptr;
  return result;
}

// ---- construction

GameApp::GameApp() {
  m_dwCreationWidth = 640;
  m_dwCreationHeight = 480;
  m_strWindowTitle = kWindowTitle;
  // The scale stays 0 until the back-buffer size is known.
  view_.scale2dX = view_.scale2dY = 0.0f;
  // These lambdas capture nothing and look the app up at each call. Without an app they return a
  // harmless default, such as mode 2, a frame rate of 0 or E_FAIL for a mode change.
  view_.renderTargetMode = [] { return g_App ? g_App->GetRenderTargetMode() : 2u; };
  view_.renderTargetFormat = [] {
    return g_App ? static_cast<D3DFORMAT>(g_App->GetRenderTargetFormat()) : D3DFMT_D16;
  };
  view_.textureFilter = [] {
    return g_App ? static_cast<D3DTEXTUREFILTERTYPE>(g_App->GetTextureFilter()) : D3DTEXF_LINEAR;
  };
  // The settings are allocated in Create, not here, so an app can exist without them and both
  // pointers are tested.
  view_.fogDepth = [] {
    return g_App && g_App->GetGraphicsSettings() ? g_App->GetGraphicsSettings()->fogDepth : 0u;
  };
  view_.shadowDetail = [] {
    return g_App && g_App->GetGraphicsSettings() ? g_App->GetShadowDetailMask() : 0u;
  };
  view_.running = [] { return g_App != nullptr; };
  view_.frameRate = [] { return g_App ? g_App->GetFrameRate() : 0.0f; };
  view_.window = []() -> HWND { return g_App ? g_App->m_hWnd : nullptr; };
  view_.flipFrame = [] { return g_App ? FlipFrame(g_App) : CurrentAppView().frameParity; };
  view_.endSceneFrame = [] {
    if (g_App) EndSceneFrame(g_App);
  };
  view_.setBattleInputMode = [](std::uint8_t on) {
    if (g_App) g_App->SetBattleInputMode(on);
  };
  view_.setFrameLimiterOn = [](std::uint32_t on) {
    if (g_App) g_App->SetFrameLimiterOn(on);
  };
  // Reports a regained focus once: reading the flag clears it, so a second reader would miss it.
  view_.takeInputResync = [] {
    if (!g_App || !g_App->focusRegained) return false;
    g_App->focusRegained = 0;
    return true;
  };
  view_.pumpMessages = [] { PumpMessages(); };
  view_.setShadowDetail = [](std::uint32_t mask) {
    if (g_App && g_App->GetGraphicsSettings()) g_App->SetShadowDetailMask(mask);
  };
  view_.clearScreenAndFlip = [] {
    if (g_App && g_App->m_pd3dDevice) g_App->ClearScreenAndFlip();
  };
  view_.setClearColour = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    if (g_App) g_App->SetClearColour(r, g, b);
  };
  view_.voiceLanguage = [] { return g_App ? g_App->GetVoiceLanguage() : 0u; };
  view_.voiceLanguageSlot = [] { return g_App ? g_App->GetVoiceLanguageSlot() : 0; };
  view_.voiceLanguageSlotCount = [] { return g_App ? g_App->CountVoiceLanguageSlots() : 0; };
  view_.voiceLanguageAvailable = [](int slot) {
    return g_App && g_App->IsVoiceLanguageAvailable(slot);
  };
  view_.voiceLanguageSlotAvailable = [](int slot) {
    return g_App && g_App->IsVoiceLanguageSlotAvailable(slot);
  };
  view_.selectVoiceLanguageSlot = [](int slot) {
    return g_App && g_App->SelectVoiceLanguageSlot(slot);
  };
  view_.windowed = [] { return g_App && g_App->m_bWindowed; };
  view_.applyGammaLevel = [](std::int8_t step) {
    if (g_App) g_App->ApplyGammaLevel(step);
  };
  view_.changeDisplayMode = [](const DisplayModeEntry& mode) {
    return g_App ? g_App->ChangeDisplayMode(mode) : E_FAIL;
  };
  view_.setAnisotropyLevel = [](std::uint32_t filter, std::int32_t level) {
    if (g_App) g_App->SetAnisotropyLevel(filter, level);
  };
  view_.maxAnisotropy = [] {
    return g_App ? static_cast<std::uint32_t>(g_App->m_d3dCaps.MaxAnisotropy) : 0u;
  };
  view_.multiSampleTypeSupported = [](std::uint32_t type) {
    return g_App && g_App->IsMultiSampleTypeSupported(type);
  };
  view_.drawScreenCopyQuad = [](const void* vertices, int blendKind) {
    if (g_App) g_App->DrawScreenCopyQuad(vertices, blendKind);
  };
  PublishAppView(&view_);
  // If the address space or the allocation fails, labelBlock stays null. The code that uses it
  // tests for that, and the game runs without the label.
  if (EnsureGameAddressSpace())
    labelBlock = static_cast<std::uint32_t*>(AllocGameSpace(kLabelBlockBytes, 64));
  if (labelBlock) std::memset(labelBlock, 0, kLabelBlockBytes);
}

GameApp::~GameApp() {
  delete view_.graphicsSettings;
  delete view_.soundSettings;
  view_.graphicsSettings = nullptr;
  view_.soundSettings = nullptr;
  ReleaseLoadingScreen();
  ReleaseExitPicture();
  delete view_.displayModes;
  view_.displayModes = nullptr;
  if (labelBlock) ReleaseGameSpace(labelBlock, kLabelBlockBytes);
  // Withdraws the view only if it is still this app's, so that a view published later by another
  // app stays in place.
  if (&CurrentAppView() == &view_) PublishAppView(nullptr);
  if (g_App == this) g_App = nullptr;
}

// Fills in the default settings and derives the creation size, the full-screen and vsync flags and
// the 2D scale from them. All of this has to precede CreateWindowAndDevice, which sizes the window
// from these values.
HRESULT GameApp::Create(HINSTANCE instance) {
  view_.graphicsSettings = new GraphicsSettings;
  view_.soundSettings = new SoundSettings;
  *view_.graphicsSettings = GraphicsSettings{1.7f, 1024, 768, 0, 3, 15, 0, 2, 8, 4, 1, 8, 8, 0};
  m_dwCreationWidth = view_.graphicsSettings->width;
  m_dwCreationHeight = view_.graphicsSettings->height;
  m_bStartFullscreen = view_.graphicsSettings->windowed == 0;
  m_bVerticalSync = view_.graphicsSettings->vsync != 0;
  ComputeScreenScale(static_cast<std::int32_t>(view_.graphicsSettings->width),
                     static_cast<std::int32_t>(view_.graphicsSettings->height));
  return CreateWindowAndDevice(instance);
}

// Goes from Direct3D to settings, window, device, scene and game data, and stops at the first
// failure. Each failure is shown as fatal and its code returned.
HRESULT GameApp::CreateWindowAndDevice(HINSTANCE instance) {
  m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
  if (!m_pD3D) return ShowErrorMessage(D3DAPPERR_NODIRECT3D, 1);
  // Releases Direct3D and clears the pointer before the message box opens. The first failure above
  // does not need it, as there is no object yet.
  auto fail = [this](HRESULT hr) {
    if (m_pD3D) m_pD3D->Release();
    m_pD3D = nullptr;
    return ShowErrorMessage(hr, 1);
  };
  HRESULT hr = Enumerate();
  if (FAILED(hr)) return fail(hr);
  hr = ChooseInitialD3DSettings();
  if (FAILED(hr)) return fail(hr);

  if (!m_hWnd) {
    WNDCLASS wc{};
    wc.lpfnWndProc = GameWindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIcon(instance, MAKEINTRESOURCE(101));
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kWindowClassName;
    RegisterClass(&wc);
    m_dwWindowStyle = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // The creation size is meant for the client area. AdjustWindowRect grows it by the frame and
    // caption, and the grown size is what gets centred on the screen.
    RECT rc{0, 0, static_cast<LONG>(m_dwCreationWidth), static_cast<LONG>(m_dwCreationHeight)};
    AdjustWindowRect(&rc, m_dwWindowStyle, FALSE);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
              y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    m_hWnd = CreateWindow(kWindowClassName, m_strWindowTitle, m_dwWindowStyle, x, y, w, h, nullptr,
                          nullptr, instance, nullptr);
    if (!m_hWnd) return fail(D3DAPPERR_NOWINDOW);
  }
  if (!m_hWndFocus) m_hWndFocus = m_hWnd;
  m_dwWindowStyle = static_cast<DWORD>(GetWindowLong(m_hWnd, GWL_STYLE));
  GetWindowRect(m_hWnd, &m_rcWindowBounds);
  GetClientRect(m_hWnd, &m_rcWindowClient);
  SendMessage(m_hWnd, WM_PAINT, 0, 0);

  mutex = OpenMutex(0x1F0001, FALSE, kGameMutexName);
  // ActivateRunningInstance may already have made the mutex, in which case OpenMutex gives a
  // second handle to it. It is created here only when it is absent.
  if (!mutex) mutex = CreateMutex(nullptr, FALSE, kGameMutexName);
  StartTimer();

  hr = CreateDevice();
  if (SUCCEEDED(hr)) hr = OneTimeSceneInit();
  if (SUCCEEDED(hr)) {
    Pause(false);
    hr = InitGame();
  }
  if (FAILED(hr)) return fail(hr);
  return S_OK;
}

// The factors are 1/640 and 1/448, so 2D coordinates are laid out on a 640x448 screen. The wide
// scales compare with 1024x768 or 640x480 instead, depending on the asset quality. At 1024x768 the
// 2D scale is 1.6 by about 1.714, the wide scales are 1, and the offsets are 374, 11 and 171: 384
// - 9.6, 11.43 and 11.43 + 160, with fractions dropped.
void GameApp::ComputeScreenScale(std::int32_t w, std::int32_t h) {
  view_.backBufferWidth = w;
  view_.backBufferHeight = h;
  view_.assetQuality = w >= 1024 ? 1 : 0;
  wideScaleX = static_cast<float>(w) / (view_.assetQuality ? 1024.0f : 640.0f);
  wideScaleY = static_cast<float>(h) / (view_.assetQuality ? 768.0f : 480.0f);
  const float sx = static_cast<float>(w) * 0.0015625f;
  const float sy = static_cast<float>(h) * 0.002232143f;
  view_.scale2dX = sx;
  view_.scale2dY = sy;
  screenOffsetX = static_cast<std::int16_t>((w - 640) - (sx - 1.0f) * 16.0f);
  screenOffsetY = static_cast<std::int16_t>((sy - 1.0f) * 16.0f);
  screenOffsetCentredY =
      static_cast<std::int16_t>((sy - 1.0f) * 16.0f + static_cast<float>(h / 2 - 224));
}

// Sets up what needs the device but no game files. It runs once CreateDevice has succeeded and
// before InitGame, whose loading steps build on it.
HRESULT GameApp::OneTimeSceneInit() {
  CreateVertexDeclarations(m_pd3dDevice);
  SaveAccessibilityState();
  // The desktop's screen saver, sticky keys and power settings stay as the user set them.
  if (LoadVoiceLanguageSlots()) SelectVoiceLanguageSlot(0);
  SetSubtitlesOn(0);
  SendMessage(m_hWnd, WM_PAINT, 0, 0);
  SetGlobalDevice(m_pd3dDevice);
  // Without the shader sets nothing can be drawn: start-up ends with the error message.
  if (!CreateModelShaderSet()) return E_FAIL;
  for (DWORD s = 0; s < 2; ++s)
    m_pd3dDevice->SetSamplerState(s, D3DSAMP_MAXANISOTROPY, view_.graphicsSettings->anisotropy);
  if (!CreateShaderLibrary()) return E_FAIL;
  HRESULT hr = CreateGameHeaps();
  if (FAILED(hr)) return hr;
  InitTextureRegistry();
  CreateMovieBackground();
  InitSound(m_hWnd);
  for (int i = 0; i < 3; ++i) ResetInputMap(i);
  for (int p = 0; p < 2; ++p) {
    InputMap* map = GetInputMap(p);
    // Force feedback is turned off only for a player whose map exists and has a controller flag of
    // 0; a missing map leaves it on.
    SetForceFeedbackOff(p, map && map->GetControllerFlag() == 0 ? 1 : 0);
  }
  ProbeRenderTargetFormats();
  return S_OK;
}

void GameApp::SaveAccessibilityState() {
  BOOL screenSaver = FALSE, lowPower = FALSE, powerOff = FALSE;
  // Windows requires the structure's size to be filled in before the sticky-keys query. STICKYKEYS
  // is two DWORDs, hence 8.
  stickyKeys.cbSize = 8;
  // The && chain stops at the first query that fails. The flags after it then keep FALSE, and
  // accessibilitySaved becomes 1 only if all four were read.
  const bool ok = SystemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &screenSaver, 0) &&
                  SystemParametersInfo(SPI_GETSTICKYKEYS, 8, &stickyKeys, 0) &&
                  SystemParametersInfo(SPI_GETLOWPOWERACTIVE, 0, &lowPower, 0) &&
                  SystemParametersInfo(SPI_GETPOWEROFFACTIVE, 0, &powerOff, 0);
  screenSaverActive = screenSaver ? 1 : 0;
  lowPowerActive = lowPower ? 1 : 0;
  powerOffActive = powerOff ? 1 : 0;
  accessibilitySaved = ok ? 1 : 0;
}

// Tests each format twice, by asking Direct3D and by really creating a small texture, and counts
// it only if both succeed. R16F is tried second so that it replaces D16 when the card offers both.
void GameApp::ProbeRenderTargetFormats() {
  depthTargetSupported = 0;
  floatTargetSupported = 0;
  D3DDeviceSide& side = m_d3dSettings.Chosen();
  IDirect3DTexture9* probe = nullptr;
  if (SUCCEEDED(m_pD3D->CheckDeviceFormat(side.adapter, side.deviceType, side.displayMode.Format,
                                          D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D16)) &&
      SUCCEEDED(m_pd3dDevice->CreateTexture(64, 64, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D16,
                                            D3DPOOL_DEFAULT, &probe, nullptr))) {
    probe->Release();
    renderTargetFormat = D3DFMT_D16;
    depthTargetSupported = 1;
  }
  probe = nullptr;
  if (SUCCEEDED(m_pD3D->CheckDeviceFormat(side.adapter, side.deviceType, side.displayMode.Format,
                                          D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R16F)) &&
      SUCCEEDED(m_pd3dDevice->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R16F,
                                            D3DPOOL_DEFAULT, &probe, nullptr))) {
    probe->Release();
    // Being able to create the float texture is not enough: below pixel shader 2.0 the D16 result
    // stands.
    if (m_d3dCaps.PixelShaderVersion >= D3DPS_VERSION(2, 0)) {
      renderTargetFormat = D3DFMT_R16F;
      floatTargetSupported = 1;
    }
  }
  SetShadowPass(true);
  // With neither format there is nothing to draw shadows into, so both the setting and the pass
  // are turned off.
  if (!depthTargetSupported && !floatTargetSupported) {
    view_.graphicsSettings->shadowDetail = 0;
    SetShadowPass(false);
  }
}

// Loading blocks the main loop, so the repaint is requested and the messages are pumped here;
// otherwise the window would not be redrawn until loading ended.
void GameApp::SetLoadingProgress(float progress) {
  loadingProgress = progress;
  InvalidateRect(m_hWnd, nullptr, FALSE);
  PumpMessages();
}

HRESULT GameApp::InitGame() {
  packetContext = GetGsPathContext(1);
  packetContext[0] |= 0x40;
  // The code returned here selects the out-of-memory text in ShowErrorMessage.
  if (!InitPacketBuffers()) return E_OUTOFMEMORY;
  // Without a media folder nothing can be loaded: the media-not-found message follows.
  if (!platform::IsFolder(platform::ResolvePathUnder(GetMediaRoot(), "media")))
    return HRESULT_FILE_NOT_FOUND;
  // Lets the media scan move the same bar that the start-up steps use. It is cleared again once
  // those steps are done.
  g_MediaScanProgress = [](float p) {
    if (g_App) g_App->SetLoadingProgress(p);
  };
  InitMediaFiles();
  InitGameTables();
  InitSaveDataTask();
  // Both generators get the fixed seed 1, so each start begins with the same sequences.
  GameSrand(1);
  SeedRandom(1);

  for (const StartUpStep& step : StartUpSteps()) {
    // Shown before the step runs, so during a long load the bar already stands at that step's
    // fraction.
    SetLoadingProgress(step.progress);
    step.run(this);
  }
  g_MediaScanProgress = nullptr;
  loadingScreenActive = 0;
  ReleaseLoadingScreen();
  // Comes after the step table, so steps such as ResetSaveData cannot undo what it sets.
  ApplyFullProgressPreset();
  return S_OK;
}

// Frees the weapon trails, projectiles, field items, weapon set and model system in the reverse of
// their start-up order. Keep that order when adding a step. The device must still exist, as the
// vertex declarations are released through it.
HRESULT GameApp::ReleaseGame() {
  if (IsBattleLoopActive()) ReleaseBattleStage();
  FreeMapMarkerMeshes();
  FreeBattlefieldMap();
  ShutdownPreBattleScreen();
  ReleaseWeaponTrails();
  FreeProjectileResources();
  FreeFieldItemModels();
  ShutdownWeaponSet();
  ShutdownBattleModelSystem();
  // The battle's process-wide state, whether or not a battle ran: a start after it is clean.
  FreeEffectPools();
  FreeCollisionGrid();
  FreeStageData();
  ResetFieldGrid();
  FreeUnitTypeTable();
  ReleaseScreenFadeTextures();
  ReleaseUiTextureSets();
  DestroyMovieBackground();
  ShutdownTextureRegistry();
  ReleaseTextureBanks();
  ReleaseVertexDeclarations(m_pd3dDevice);
  ShutdownGameTables();
  return S_OK;
}

HRESULT GameApp::FinalCleanup() {
  // What runs on threads of its own stops first: the scene worker uses the registries and
  // script contexts, the movies decode into textures, the music streams into the sound driver.
  ShutdownEventScenes();
  CloseMovie();
  // ReleaseGame calls this again further on, so it has to bear being called twice.
  DestroyMovieBackground();
  ShutdownSound();
  delete view_.displayModes;
  // The destructor deletes this pointer too, so it must be null by then.
  view_.displayModes = nullptr;
  ReleaseGame();
  ReleaseModelShaderSet();
  ReleaseShaderLibrary();
  // The system settings were only read at start, so there is nothing to put back.
  ReleaseLoadingScreen();
  if (g_OnlineSessionStarted) StopOnlineSession();
  LockSaveFile(0);
  return S_OK;
}

// Converts 12 points to pixels at the screen's DPI: at 96 DPI, 12 * 96 / 72 is 16. The minus sign
// asks for that as character height, not cell height.
HRESULT GameApp::InitDeviceObjects() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return D3DXCreateFont(m_pd3dDevice, -MulDiv(12, dpi, 72), 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Arial",
                        &font);
}

HRESULT GameApp::DeleteDeviceObjects() {
  if (font) font->Release();
  // Cleared so that a repeated call does not release the font twice.
  font = nullptr;
  return S_OK;
}

HRESULT GameApp::ConfirmDevice(D3DCAPS9*, DWORD, D3DFORMAT) { return S_OK; }

void GameApp::AdjustWindowForChange() { CD3DApplication::AdjustWindowForChange(); }

// Counts frames and works out a rate only once more than a second has passed, so m_fFPS holds
// still in between. For example, 90 frames in 1.5 seconds give 60.
void GameApp::UpdateStats() {
  ++statFrames;
  const double now = AbsoluteTime();
  const double elapsed = now - statReference;
  if (elapsed > 1.0) {
    m_fFPS = static_cast<float>(statFrames / elapsed);
    statReference = now;
    statFrames = 0;
    if (statisticsReset) {
      m_fFPS = 0.0f;
      statReference = 0.0;
      statisticsReset = 0;
    } else {
      // Rate times elapsed time gives back the frames of this period, which are added to one of
      // three totals.
      demoFrameTotals[demoSlot % 3] += static_cast<float>(m_fFPS * elapsed);
      // Weights each period by its length: 10 seconds at 60 followed by 2 seconds at 30 average
      // (600 + 60) / 12, or 55.
      averageFrameRate = static_cast<float>((averageFrameRate * statTotalTime + m_fFPS * elapsed) /
                                            (statTotalTime + elapsed));
      statTotalTime += elapsed;
    }
  }
  frameTotalSum = demoFrameTotals[0] + demoFrameTotals[1] + demoFrameTotals[2];
  std::snprintf(m_strStatus, sizeof m_strStatus, "%s", kStatusText);
}

void GameApp::DrawEscLabel() {
  // The glyphs go in after the header quadword, four 32-bit words into the block. Outside a battle
  // the text is empty, so the packet keeps its full size but shows no letters.
  if (!labelBlock) return;
  SetTextBox(12, 12, 40, 40, 0xFFFF, 560, 12);
  SetTextColor(2);
  // The block holds 512 glyphs of the quad writer with its state packet; the rest of the
  // label is padding.
  DrawTextToPacket(labelBlock + 4, kGlyphQuadWithState, kLabelGlyphs, 1,
                   IsBattleLoopActive() ? kStatusText : "", 1, 0, 0);
  // The length counts the header quadword as well as the payload.
  AppendRefPacket(CurrentPacketList(), labelBlock, kLabelBlockQuadwords + 1);
}

// ---- accessors

std::uint32_t GameApp::GetRenderTargetMode() {
  // Prefers the float target to the depth target, whichever order they were probed in. With
  // neither, the call also sets the shadow detail to 0, so it is more than a plain getter.
  if (floatTargetSupported) return 1;
  if (depthTargetSupported) return 0;
  view_.graphicsSettings->shadowDetail = 0;
  return 2;
}

// Only filter 2 uses the level; other filters store 1. The level is held between 1 and the card's
// limit: 16 on a card that allows 8 becomes 8, and 0 or less becomes 1.
void GameApp::SetAnisotropyLevel(std::uint32_t filter, std::int32_t level) {
  view_.graphicsSettings->textureFilter = filter;
  std::uint32_t anisotropy = 1;
  if (filter == 2) {
    anisotropy = level <= 0 ? 1
                            : std::min<std::uint32_t>(static_cast<std::uint32_t>(level),
                                                      m_d3dCaps.MaxAnisotropy);
    // A card may report a limit of 0, which std::min would pass on.
    if (anisotropy == 0) anisotropy = 1;
  }
  view_.graphicsSettings->anisotropy = anisotropy;
  // Without a device the value is only stored, and OneTimeSceneInit applies it later.
  if (m_pd3dDevice)
    for (DWORD s = 0; s < 2; ++s)
      m_pd3dDevice->SetSamplerState(s, D3DSAMP_MAXANISOTROPY, anisotropy);
}

bool GameApp::IsMultiSampleTypeSupported(std::uint32_t type) {
  // Type 1 is Direct3D's non-maskable type, which is refused without asking the card.
  if (type == 1 || !m_pD3D) return false;
  DWORD quality = 0;
  // The answer holds for adapter 0 in full-screen mode with a 32-bit format, whatever mode is in
  // use.
  return SUCCEEDED(m_pD3D->CheckDeviceMultiSampleType(
      0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, FALSE, static_cast<D3DMULTISAMPLE_TYPE>(type), &quality));
}

// Packs opaque ARGB: 255, 128, 0 becomes 0xFFFF8000. The parts must be 0 to 255, as nothing masks
// them and a green of 256 would set a bit of red.
void GameApp::SetClearColour(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  clearColour = 0xFF000000u | r << 16 | g << 8 | b;
}

void GameApp::SetClampAddressing() {
  IDirect3DDevice9* d = m_pd3dDevice;
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
  // Relies on D3DRS_WRAP0 to D3DRS_WRAP3 having consecutive values.
  for (int i = 0; i < 4; ++i)
    d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(D3DRS_WRAP0 + i), 0);
}

// Reads the constant table, so it works before LoadVoiceLanguageSlots has run, unlike
// IsVoiceLanguageSlotAvailable, which reads the loaded codes.
bool GameApp::IsVoiceLanguageAvailable(int i) const {
  return i >= 0 && i < 3 && kVoiceLanguageTable[i] != 0;
}

bool GameApp::LoadVoiceLanguageSlots() {
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    voice.codes[i] = kVoiceLanguageTable[i];
    any = any || voice.codes[i] != 0;
  }
  return any;
}

// A current slot outside 0 to 2 gives 0, the same answer as a slot without a language.
std::uint32_t GameApp::GetVoiceLanguage() const {
  return voice.current >= 0 && voice.current < 3 ? voice.codes[voice.current] : 0;
}

int GameApp::CountVoiceLanguageSlots() const {
  return static_cast<int>(
      std::count_if(voice.codes, voice.codes + 3, [](std::uint32_t c) { return c != 0; }));
}

bool GameApp::IsVoiceLanguageSlotAvailable(int i) const {
  return i >= 0 && i < 3 && voice.codes[i] != 0;
}

// Returns true only if the requested slot itself is now in use. Otherwise the first slot with a
// language is taken and the result is false: asking for slot 2 selects slot 0.
bool GameApp::SelectVoiceLanguageSlot(int i) {
  if (IsVoiceLanguageSlotAvailable(i)) {
    // Choosing the current slot again skips writing the option.
    if (voice.current == i) return true;
    voice.current = i;
    SetVoiceLanguageOption(i);
    return true;
  }
  for (int s = 0; s < 3; ++s) {
    if (voice.codes[s] != 0) {
      voice.current = s;
      SetVoiceLanguageOption(s);
      return false;
    }
  }
  return false;
}
