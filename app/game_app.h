// The application object: window, device, settings records, screen scale, frame parity,
// tick timers, mode dispatcher, end of frame, window messages, device loss and display modes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "app/d3d_application.h"
#include "core/app_view.h"
#include "core/tick_timer.h"
#include "platform/d3dx/d3dx9core.h"
#include "platform/window/gdi.h"
#include "save/settings_files.h"

struct VoiceLanguageSlots {
  std::uint32_t codes[3];
  std::int32_t current;
};

// Device objects of subsystems that were released for a reset and must be made again.
struct RestoreRequests {
  std::uint32_t lensFlare, capturedFrame, effectBuffers, particleStrip, billboards,
      renderTargets, keyboardNonExclusive, sceneCapture;
};

// Pre-transformed textured vertex of the loading and exit pictures.
struct PictureVertex {
  float x, y, z, rhw, u, v;
};

inline constexpr char kGameMutexName[] = "Saberlin Game Mutex";
inline constexpr std::uint32_t kLabelBlockQuadwords = 0x1A00;

class GameApp : public CD3DApplication {
 public:
  GameApp();
  ~GameApp() override;
  // One object per process: it publishes its own view and owns its settings records.
  GameApp(const GameApp&) = delete;
  GameApp& operator=(const GameApp&) = delete;

  // Virtual operations in slot order.
  virtual HRESULT InitGame();
  virtual HRESULT ReleaseGame();
  virtual HRESULT MainStep();
  virtual HRESULT ChooseInitialD3DSettings();
  void AdjustWindowForChange() override;
  virtual void UpdateStats();
  HRESULT ConfirmDevice(D3DCAPS9* caps, DWORD behavior, D3DFORMAT format) override;
  virtual HRESULT OneTimeSceneInit();
  virtual HRESULT InitDeviceObjects();
  virtual HRESULT RestoreDeviceObjects();
  HRESULT FrameMove() override { return 0; }
  virtual HRESULT InvalidateDeviceObjects();
  virtual HRESULT DeleteDeviceObjects();
  virtual HRESULT FinalCleanup();
  virtual HRESULT Create(HINSTANCE instance);
  virtual int Run();
  virtual LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Pause(bool) override {}

  // Start-up
  HRESULT CreateWindowAndDevice(HINSTANCE instance);
  void ComputeScreenScale(std::int32_t width, std::int32_t height);
  void SaveAccessibilityState();
  void ProbeRenderTargetFormats();
  void SetLoadingProgress(float progress);
  // The start-up's last step: modes, timers and the label block start afresh.
  void ResetFrameState();

  // Window and device
  LRESULT BaseMsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HRESULT CreateDevice();
  HRESULT ResetDevice();
  void ReleaseDevice();
  HRESULT HandleSizeChange();
  void BuildDisplayModeList();
  void ApplyDisplayMode(const DisplayModeEntry& mode, bool windowed);
  HRESULT ChangeDisplayMode(DisplayModeEntry mode);
  void ApplyGammaLevel(std::int8_t step);
  HRESULT ShowErrorMessage(HRESULT code, int kind);
  void RestoreBackBufferTarget();
  // The end of frame's present: presents, notes a lost device, then points drawing at the
  // back buffer again, cleared to `clearColour`, with the frame's default render states.
  void PresentAndRestore(std::uint32_t clearColour);
  void DrawScreenCopyQuad(const void* vertices, int blendKind);
  void ClearScreenAndFlip();
  void SnapshotWindow();
  void FreeWindowSnapshot();
  static std::uint8_t MapTypedCharacter(std::uint32_t code);
  bool LoadLoadingScreen();
  void ReleaseLoadingScreen();
  void PaintLoadingScreen();
  bool LoadExitPicture();
  void ReleaseExitPicture();
  void PaintExitPicture();

  // Frame
  void DrawEscLabel();

  // Accessors the application's own files and its view use: the fields behind them are
  // private, so each has one door.
  std::uint32_t GetFrameParity() const { return view_.frameParity; }
  void SetFrameParity(std::uint32_t parity) { view_.frameParity = parity; }
  void SetBattleInputMode(std::uint8_t on) { view_.battleInputMode = on; }
  float GetFrameRate() const { return m_fFPS; }
  GraphicsSettings* GetGraphicsSettings() { return view_.graphicsSettings; }
  std::uint32_t GetShadowDetailMask() const { return view_.graphicsSettings->shadowDetail; }
  void SetShadowDetailMask(std::uint32_t v) { view_.graphicsSettings->shadowDetail = v; }
  std::uint32_t GetRenderTargetMode();
  std::uint32_t GetRenderTargetFormat() const { return renderTargetFormat; }
  std::uint32_t GetTextureFilter() const {
    return view_.graphicsSettings->textureFilter == 2 ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
  }
  void SetAnisotropyLevel(std::uint32_t filter, std::int32_t level);
  bool IsMultiSampleTypeSupported(std::uint32_t type);
  void SetClearColour(std::uint32_t r, std::uint32_t g, std::uint32_t b);
  std::uint32_t GetClearColour() const { return clearColour; }
  void SetFrameLimiterOn(std::uint32_t on) { frameLimiterOn = on; }
  void SetClampAddressing();
  bool IsVoiceLanguageAvailable(int i) const;
  bool LoadVoiceLanguageSlots();
  std::uint32_t GetVoiceLanguage() const;
  std::int32_t GetVoiceLanguageSlot() const { return voice.current; }
  int CountVoiceLanguageSlots() const;
  bool IsVoiceLanguageSlotAvailable(int i) const;
  bool SelectVoiceLanguageSlot(int i);
  IDirect3DTexture9* GetScreenCopyTexture() const { return screenCopyTexture; }

 private:
  // The application's own frame functions work on its state; tests look at it through their
  // peer (app/game_app_fixture.h).
  friend struct GameAppPeer;
  friend std::uint32_t FlipFrame(GameApp* app);
  friend void EndSceneFrame(GameApp* app);
  friend int PlayOpeningMovie();
  friend int RunAttractDemo();

  void AdvanceAttractCycle() { attractCycle = (attractCycle + 1) % 4; }
  // Scale, back-buffer size, frame parity, battle input, the settings records and the display
  // modes, published for the subsystems; the application reads them here too.
  AppView view_;
  // Game state.
  std::uint8_t focusRegained = 0;
  HANDLE mutex = nullptr;
  float demoFrameTotals[3] = {};
  float frameTotalSum = 0.0f;
  std::uint32_t demoSlot = 0;
  float averageFrameRate = 0.0f;
  std::uint32_t frameLimiterOn = 1;
  std::uint32_t statisticsReset = 0;
  std::int32_t attractCycle = 0;
  IDirect3DTexture9* screenCopyTexture = nullptr;
  IDirect3DSurface9* screenCopySurface = nullptr;
  std::uint32_t* packetContext = nullptr;
  float loadingProgress = 0.0f;
  float wideScaleX = 0.0f, wideScaleY = 0.0f;
  std::int16_t screenOffsetX = 0, screenOffsetY = 0, screenOffsetCentredY = 0;
  std::uint8_t limiterOffThisFrame = 0;
  std::uint8_t accessibilitySaved = 0;
  std::uint8_t screenSaverActive = 0, lowPowerActive = 0, powerOffActive = 0;
  std::uint8_t depthTargetSupported = 0;
  std::uint8_t floatTargetSupported = 0;
  std::uint8_t focusLost = 0;
  std::uint8_t openingMoviePlaying = 0;
  STICKYKEYS stickyKeys{8, 0};
  TickTimer limiterTimer;
  // Header and text of the label, in the game address space (the packet list points at it).
  std::uint32_t* labelBlock = nullptr;
  std::uint32_t loadingScreenActive = 1;
  std::uint32_t exiting = 0;
  ID3DXFont* font = nullptr;
  HBITMAP windowSnapshot = nullptr;
  std::int32_t nextMode = 0, runnerResult = 0, currentMode = 0, previousMode = 0;
  RestoreRequests restore{};

  // Loading and exit pictures
  IDirect3DTexture9* loadingTextures[3] = {};
  PictureVertex loadingQuads[3][4] = {};
  bool loadingScreenLoaded = false;
  IDirect3DTexture9* exitTexture = nullptr;
  PictureVertex exitQuad[4] = {};

  // The frame counter of UpdateStats and the opening movie's skip permission.
  std::uint32_t statFrames = 0;
  double statReference = 0.0;
  double statTotalTime = 0.0;
  std::int32_t openingSkippable = 0;
  std::int32_t demoSelector = 0;
  bool fatalShown = false;

  std::uint32_t clearColour = 0xFF000000;
  std::uint32_t renderTargetFormat = 0;
  VoiceLanguageSlots voice{};
};

// One step of the game's start-up behind the loading bar: the bar shows `progress`, then
// `run` runs.
struct StartUpStep {
  float progress;
  void (*run)(GameApp* app);
};
// The steps in the order GameApp::InitGame runs them.
std::span<const StartUpStep> StartUpSteps();

extern GameApp* g_App;
extern HINSTANCE g_AppInstance;

// The framework's file finder: the full path of `name`, or of its bare file name, when that
// file can be read; false (out untouched) otherwise or when it does not fit in `size`.
bool GetFilePathIfExists(char* out, std::size_t size, const char* name);

// The entry's steps: returns 1 when no window of the game's class exists, else brings the
// running one to the front and returns 0.
int ActivateRunningInstance();
// The program: single instance, the application object, creation and the dispatcher.
int WinMain(HINSTANCE instance);

// One pass of the message pump plus the lost-device check.
void PumpMessages();
// Ends a frame; returns the new frame parity.
std::uint32_t FlipFrame(GameApp* app);
// Where FlipFrame calls its test hook: on entry, once the frame's input is read (before the
// sound frame), and after the frame was presented.
enum class FrameHookPoint { kEntered, kInputRead, kPresented };
// The screen harness of the tests steps the clock and scripts input through it; null in the
// program.
extern void (*g_FrameHook)(GameApp* app, FrameHookPoint point);
// The scenes' end of frame: the packets and the present of FlipFrame, without input, sound,
// the online session or the limiter; the test hook runs at the same points.
void EndSceneFrame(GameApp* app);
// The application object of g_App (FlipAppFrame in core/app_view.h ends its frame).
GameApp* GetGameApp();
int PlayOpeningMovie();
int RunAttractDemo();

// How the process ends when the window is destroyed (tests replace it).
extern void (*g_EndProcess)(int exitCode);
