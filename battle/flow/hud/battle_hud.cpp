/*
 * Sets up, steps and draws the HUD pieces in a fixed order, the ones kept per player view before
 * the ones both views share. InitBattleHud must run before the update and draw calls, and it also
 * notes the depth surface that DrawWorldHud binds again. Text labels are built ahead into two
 * blocks, one per HUD parity, and a draw only rewrites the alpha of the current parity's block and
 * appends it.
 */
#include "battle/flow/hud/battle_hud.h"

#include "battle/flow/hud/battle_end_banner.h"
#include "battle/flow/hud/battle_message_window.h"
#include "battle/flow/hud/battle_timer.h"
#include "battle/flow/hud/hud_counters.h"
#include "battle/flow/hud/status_panel.h"
#include "battle/flow/hud/target_panel.h"
#include "battle/flow/hud/world_hud.h"
#include "battle/state/battle_session.h"
#include "battle/units/duel.h"
#include "battle/units/duel_hud.h"
#include "core/app_view.h"
#include "core/draw/packet_execution.h"
#include "core/draw/shader_library.h"
#include "effects/core/screen_fade.h"
#include "render/cameras.h"
#include "ui/kit/hud_packets.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_messages.h"

namespace {

constexpr int kPauseMessage = 398;
constexpr const char* kTitleText = "Orvantide 3";

struct Label {
  std::uint8_t* blocks[2];
  int glyphs;
};
Label g_pause{{nullptr, nullptr}, kPauseLabelGlyphs};
Label g_demo{{nullptr, nullptr}, kDemoLabelGlyphs};
Label g_title{{nullptr, nullptr}, kTitleLabelGlyphs};
int g_pauseBlink, g_demoCounter, g_titleCounter;
// The device's own depth-stencil at battle start (the device keeps it alive; the shadow passes
// swap theirs in and out).
IDirect3DSurface9* g_gameDepth;

// One header quadword plus nine (144 bytes) a glyph: the five-glyph pause label takes 46
// quadwords, or 736 bytes.
std::uint32_t LabelQuadwords(const Label& l) { return 1 + static_cast<std::uint32_t>(l.glyphs) * 9; }

// Blocks are allocated on the first build and reused afterwards, so building the same label again
// takes no more memory. A failed allocation leaves the entry null, which AppendLabel skips.
void BuildLabel(Label& l, std::int32_t x, std::int32_t y, std::int32_t size, const char* text) {
  for (auto& block : l.blocks) {
    if (!block) block = AllocHudBlock(LabelQuadwords(l) * 16);
    if (!block) continue;
    BuildHudHeader(block, LabelQuadwords(l) - 1);
    DrawAsciiText(block + kHudHeaderBytes, l.glyphs, x, y, kLabelDepth, size, size, text);
  }
}

void AppendLabel(const Label& l, int alpha) {
  std::uint8_t* block = l.blocks[HudParity()];
  if (!block) return;
  for (int i = 0; i < l.glyphs; ++i)
    SetHudSpriteAlpha(block + kHudHeaderBytes + i * kHudSpriteBytes, alpha);
  AppendHudBlock(block, LabelQuadwords(l));
}

int Split() { return g_BattleFlags & BATTLE_SPLIT_SCREEN ? 1 : 0; }
int ViewCount() { return Split() ? 2 : 1; }
bool BalanceShown() {
  const int kind = GetBattleModeKind();
  return kind != 6 && kind != 7;
}

}  // namespace

std::uint8_t* GetPauseLabelBlock(int parity) { return g_pause.blocks[parity & 1]; }
std::uint8_t* GetDemoLabelBlock(int parity) { return g_demo.blocks[parity & 1]; }
std::uint8_t* GetTitleLabelBlock(int parity) { return g_title.blocks[parity & 1]; }
int GetPauseBlinkCounter() { return g_pauseBlink; }
int GetDemoLabelCounter() { return g_demoCounter; }

void InitBattleHud() {
  const int split = Split();
  // Both players' pieces are set up even for a single view; only ViewCount() of them are stepped
  // and drawn later.
  for (int p = 0; p < 2; ++p) InitStatusPanel(p, split);
  for (int p = 0; p < 2; ++p) InitBalanceGauge(p, split);
  for (int p = 0; p < 2; ++p) InitTargetPanel(p, split);
  for (int p = 0; p < 2; ++p) InitKoCounter(p, split);
  InitComboCounter();
  InitMeritPopup();
  InitWorldMarkers();
  InitCharacterLabels();
  InitBattleTimer();
  InitActionIcons();
  InitCentreRings();
  InitBattleMessageWindow(split);
  InitDuelHud();
  LoadBattleEndBannerPictures();
  BuildLabel(g_pause, 260, 244, 24, g_UiMessages[kPauseMessage]);
  BuildDemoLabel();
  g_pauseBlink = 0;
  g_gameDepth = nullptr;
  // GetDepthStencilSurface adds a reference, which is given back at once so that only a borrowed
  // pointer is kept. ReleaseBattleHud therefore just clears it.
  if (g_Device && SUCCEEDED(g_Device->GetDepthStencilSurface(&g_gameDepth)) && g_gameDepth)
    g_gameDepth->Release();
}

void ReleaseBattleHud() { g_gameDepth = nullptr; }

void UpdateBattleHud() {
  for (int p = 0; p < ViewCount(); ++p) {
    UpdateStatusPanel(p);
    if (BalanceShown()) UpdateBalanceGauge(p);
    UpdateTargetPanel(p);
    UpdateKoCounter(p);
    UpdateComboCounter(p);
    UpdateMeritPopup(p);
    UpdateLabelMode(p);
    UpdateActionIcon(p);
    UpdateCentreRing(p);
  }
  // Shared by both views, so stepped once outside the loop; inside it they would advance twice a
  // tick in split screen.
  UpdateWorldMarkers();
  UpdateBattleTimer();
  UpdateBattleMessageWindow();
}

void DrawBattleHud() {
  const int split = Split();
  for (int p = 0; p < ViewCount(); ++p) {
    DrawCentreRing(p, split);
    DrawStatusPanel(p, split);
    if (BalanceShown()) DrawBalanceGauge(p);
    DrawTargetPanel(p, split);
    DrawKoCounter(p, split);
    DrawComboCounter(p, split);
    DrawMeritPopup(p, split);
    DrawBattleTimer(p, split);
  }
  DrawBattleMessageWindow();
}

void DrawWorldHud(int camera) {
  const int player = camera == 2 ? 1 : 0;
  ApplyCameraTransforms(camera);
  ResetPacketRenderStates();
  if (g_Device) {
    // Set after the reset so that the reset cannot undo it. With a null g_gameDepth the bound
    // depth surface stays as it is.
    SetBlendModeStates(g_Device, 2);
    if (g_gameDepth) g_Device->SetDepthStencilSurface(g_gameDepth);
  }
  ClearVertexShader();
  DrawActionIcon(camera, player);
  DrawWorldMarkers(camera, player);
  DrawCharacterLabels(camera, player);
}

void UpdateDuelTickHud() {
  const int p = GetDuelPlayer() & 1;
  UpdateDuelHud();
  UpdateComboCounter(p);
  UpdateMeritPopup(p);
  UpdateCentreRing(p);
}

void DrawDuelTickHud() {
  const int p = GetDuelPlayer() & 1;
  DrawDuelHud();
  DrawCentreRing(p, 0);
  DrawComboCounter(p, 0);
  DrawMeritPopup(p, 0);
  // When not paused, a rectangle of zero size is sent instead, so a rectangle packet follows the
  // HUD pieces either way.
  if (g_BattleFlags & BATTLE_PAUSE_MASK)
    DrawPauseLabel();
  else
    DrawScreenRect(0, 0, 0, 0, 2, 0, 0, 0, 0);
}

void StepPauseBlink() { g_pauseBlink = (g_pauseBlink + 1) % 32; }

void DrawPauseLabel() {
  // Folds the 0..31 counter into a rise and a fall: 24 becomes 8, and 8 * 64 / 16 + 64 gives alpha
  // 96. The dimming rectangle goes first so that the label lies over it.
  int b = g_pauseBlink;
  if (b > 16) b = 32 - b;
  DrawScreenRect(0, 0, 640, 448, 2, 0, 0, 0, 64);
  AppendLabel(g_pause, b * 64 / 16 + 64);
}

void UpdateDemoLabel() {
  if (!(g_BattleFlags & BATTLE_DEMO)) return;
  g_demoCounter = (g_demoCounter + 1) % 160;
  g_titleCounter = (g_titleCounter + 1) % 160;
}

void DrawDemoLabel() {
  if (!(g_BattleFlags & BATTLE_DEMO)) return;
  DrawTitleLabel();
  const int c = g_demoCounter;
  // A 160-tick triangle between alpha 32 and 128: at 120 the fold gives 40, and 40 * 96 / 80 + 32
  // = 80.
  AppendLabel(g_demo, (c <= 80 ? c : 160 - c) * 96 / 80 + 32);
}

void BuildTitleLabel() {
  char text[kTitleLabelGlyphs + 1];
  int i = 0;
  for (; kTitleText[i] && i < kTitleLabelGlyphs; ++i) text[i] = kTitleText[i];
  // Pads with spaces to the full 19 glyphs, as AppendLabel sends every slot: 11 characters are
  // followed by 8 spaces.
  for (; i < kTitleLabelGlyphs; ++i) text[i] = ' ';
  text[kTitleLabelGlyphs] = '\0';
  BuildLabel(g_title, 130, 226, 20, text);
  g_titleCounter = 0;
}

void DrawTitleLabel() { AppendLabel(g_title, 128); }

void BuildDemoLabel() {
  BuildLabel(g_demo, 280, 256, 20, "DEMO");
  g_demoCounter = 0;
}
