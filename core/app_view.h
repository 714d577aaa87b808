// What the foundations and the subsystems read of the application and ask of it: the 2D
// scale, the back-buffer size, the frame parity, the battle input switch, a few graphics
// settings, the settings records, the display modes, the game window, the voice language, the
// ends of frame and the device. The application (app/) keeps its view up to date and publishes
// it; the readers never need the application's own header. Without a published view they see
// a 640 x 448 screen at scale 1, frame parity 0, battle input off, fog depth 0 and no shadows,
// and what they ask of the application does nothing. The battle's own state (its tick timer,
// loop flag and split-screen layout) is the battle's, the shadow pass flag the shadow
// targets'.
//
// One concern per field or hook: a value others read is a field kept here only (the
// application reads it here too); what changes under the reader, or what the application
// must do, is a hook the application sets when it builds its view.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9.h"

// The settings records (graphics.cfg and sound.cfg), declared with the settings files.
struct GraphicsSettings;
struct SoundSettings;

// One entry of the display modes the graphics settings page offers.
struct DisplayModeEntry {
  char text[28];
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t refreshRate;
};
static_assert(sizeof(DisplayModeEntry) == 40);

struct AppView {
  // Design coordinates (640 x 448) to back-buffer pixels.
  float scale2dX = 1.0f;
  float scale2dY = 1.0f;
  // 1 when the back buffer is at least 1024 wide: the high-resolution UI images and font.
  std::uint32_t assetQuality = 0;
  // Back-buffer size in pixels.
  std::int32_t backBufferWidth = 640;
  std::int32_t backBufferHeight = 448;
  // Selects the display-packet list being written (0 or 1).
  std::uint32_t frameParity = 0;
  // Non-zero while the input maps feed the per-frame action words.
  std::uint8_t battleInputMode = 0;
  // Graphics answers of the application, asked at the time of each call since the settings
  // and the device change under it; null where there is no application.
  // The shadow render-target form: 1 colour target, 0 depth texture, 2 none (which also
  // clears the shadow-detail setting).
  std::uint32_t (*renderTargetMode)() = nullptr;
  // The texture format of that form (D3DFMT_D16 or D3DFMT_R16F).
  D3DFORMAT (*renderTargetFormat)() = nullptr;
  // The minification filter of model textures: anisotropic or linear, from the settings.
  D3DTEXTUREFILTERTYPE (*textureFilter)() = nullptr;
  // The draw-distance (fog depth, 0..15) and shadow-detail (0..3) settings.
  std::uint32_t (*fogDepth)() = nullptr;
  std::uint32_t (*shadowDetail)() = nullptr;

  // The settings records the application owns; null before it made them.
  GraphicsSettings* graphicsSettings = nullptr;
  SoundSettings* soundSettings = nullptr;
  // The adapter's display modes and the one in use (-1: none chosen).
  std::vector<DisplayModeEntry>* displayModes = nullptr;
  std::int32_t displayModeIndex = -1;

  // Frames per second last measured; null where there is no application.
  float (*frameRate)() = nullptr;
  // True while the application runs (its object exists).
  bool (*running)() = nullptr;
  // The game window; null while there is none.
  HWND (*window)() = nullptr;
  // Ends the frame: input, packets, present, sound, messages and the 60 Hz wait. Returns
  // the new frame parity.
  std::uint32_t (*flipFrame)() = nullptr;
  // The scenes' own end of frame: packets and present, without input, sound or the wait.
  void (*endSceneFrame)() = nullptr;
  // A black frame, presented.
  void (*clearScreenAndFlip)() = nullptr;
  // The colour the end of frame clears to.
  void (*setClearColour)(std::uint32_t r, std::uint32_t g, std::uint32_t b) = nullptr;

  // The voice language: the code in use (0: none), the slot chosen, and the game's slots.
  std::uint32_t (*voiceLanguage)() = nullptr;
  std::int32_t (*voiceLanguageSlot)() = nullptr;
  int (*voiceLanguageSlotCount)() = nullptr;
  bool (*voiceLanguageAvailable)(int slot) = nullptr;
  bool (*voiceLanguageSlotAvailable)(int slot) = nullptr;
  bool (*selectVoiceLanguageSlot)(int slot) = nullptr;

  // The display: full screen or windowed, gamma, display mode change (which re-creates the
  // device objects of every subsystem), texture filtering and multisampling.
  bool (*windowed)() = nullptr;
  void (*applyGammaLevel)(std::int8_t step) = nullptr;
  HRESULT (*changeDisplayMode)(const DisplayModeEntry& mode) = nullptr;
  void (*setAnisotropyLevel)(std::uint32_t filter, std::int32_t level) = nullptr;
  std::uint32_t (*maxAnisotropy)() = nullptr;
  bool (*multiSampleTypeSupported)(std::uint32_t type) = nullptr;

  // Draws the effects' screen copy on four pre-transformed vertices with an effect blend kind
  // (the application's DrawScreenCopyQuad).
  void (*drawScreenCopyQuad)(const void* vertices, int blendKind) = nullptr;

  // What the battle loop switches and reads of the application: the battle input switch, the
  // frame limiter, the pending input resync (taken once) and the window messages.
  void (*setBattleInputMode)(std::uint8_t on) = nullptr;
  void (*setFrameLimiterOn)(std::uint32_t on) = nullptr;
  bool (*takeInputResync)() = nullptr;
  void (*pumpMessages)() = nullptr;
  // The shadow-detail setting, which the battle's set-up turns off when it cannot make the
  // shadow targets.
  void (*setShadowDetail)(std::uint32_t mask) = nullptr;
};

// The published view, or the defaults above while none is.
const AppView& CurrentAppView();
// Publishes `view` (null: none); it must stay alive while it is published.
void PublishAppView(const AppView* view);

// The graphics answers of the published view; without an application: no shadow targets
// (2), D3DFMT_D16, linear filtering.
std::uint32_t AppRenderTargetMode();
D3DFORMAT AppRenderTargetFormat();
D3DTEXTUREFILTERTYPE AppTextureFilter();
// Without an application: fog depth 0, shadow detail 0.
std::uint32_t AppFogDepth();
std::uint32_t AppShadowDetail();
// The application's screen-copy quad; nothing without an application.
void AppDrawScreenCopyQuad(const void* vertices, int blendKind);
// The battle loop's hooks; without an application they do nothing and no resync is pending.
void SetAppBattleInputMode(std::uint8_t on);
void SetAppFrameLimiterOn(std::uint32_t on);
bool TakeAppInputResync();
void PumpAppMessages();
void SetAppShadowDetail(std::uint32_t mask);

// The application's records and hooks. Without an application: not running, no records, no
// window, no display modes (index -1), voice language 0 in slot 0 of no slots, not windowed,
// maximum anisotropy 0, no multisampling; the other calls do nothing (FlipAppFrame returns the
// parity as it stands).
bool IsAppRunning();
GraphicsSettings* AppGraphicsSettings();
SoundSettings* AppSoundSettings();
const std::vector<DisplayModeEntry>* AppDisplayModes();
std::int32_t AppDisplayModeIndex();
HWND AppWindow();
std::uint32_t FlipAppFrame();
void EndAppSceneFrame();
void AppClearScreenAndFlip();
void SetAppClearColour(std::uint32_t r, std::uint32_t g, std::uint32_t b);
std::uint32_t AppVoiceLanguage();
std::int32_t AppVoiceLanguageSlot();
int CountAppVoiceLanguageSlots();
bool IsAppVoiceLanguageAvailable(int slot);
bool IsAppVoiceLanguageSlotAvailable(int slot);
bool SelectAppVoiceLanguageSlot(int slot);
bool IsAppWindowed();
void ApplyAppGammaLevel(std::int8_t step);
void ChangeAppDisplayMode(const DisplayModeEntry& mode);
void SetAppAnisotropyLevel(std::uint32_t filter, std::int32_t level);
std::uint32_t AppMaxAnisotropy();
bool IsAppMultiSampleTypeSupported(std::uint32_t type);

// The device all drawing code uses; null while the application has none.
extern IDirect3DDevice9* g_Device;
void SetGlobalDevice(IDirect3DDevice9* device);
