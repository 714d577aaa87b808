// The ending viewer of the settings menu: one row per open kingdom, four endings each; a seen
// ending shows its thumbnail and plays through the scene engine with the menu left around it,
// and the page comes back on the same row, top and column.
#include <algorithm>

#include "app/game_app.h"
#include "audio/sound_front_end.h"
#include "core/input_devices.h"
#include "effects/core/screen_fade.h"
#include "save/save_record_accessors.h"
#include "scene/scene_players.h"
#include "ui/kit/help_bar.h"
#include "ui/settings_menu.h"

// Runs a settings page that lists the open kingdoms with four endings each and replays an ending
// already seen. RunEndingViewerPage sets the page up, then loops: it steps the input, raises the
// alpha and runs a menu frame. The page state lives in g_SettingsMenu, which a replay leaves and
// enters again, so pointers and references into it must be fetched anew afterwards.
void DrawEndingViewerPage();

namespace {

constexpr int kKingdoms = 8;
constexpr int kEndings = 4;
// The scroll bar threshold of 5 in EnterEndingViewerPage is this plus one, so the two must change
// together.
constexpr int kVisibleRows = 4;
constexpr int kDrawing = 7;
constexpr int kFadeFrames = 16;

void RunFade(int direction) {
  StartScreenFade(direction, kFadeFrames, 0);
  do RunSettingsMenuFrame(kDrawing);
  while (!IsScreenFadeDone());
}

void CompleteRamp(SettingsMenuWork& w) {
  w.inputEnabled = 1;
  w.layerAlpha = 128;
  w.alphaMirror = 128;
}

void PlayEnding() {
  // A copy, because the menu is left below and EnterEndingViewerPage resets row, top and column to
  // 0.
  const EndingPageState kept = g_SettingsMenu->endings;
  const int kingdom = kept.kingdoms[kept.row];
  RunFade(1);
  FlipAppFrame();
  FlipAppFrame();
  LeaveSettingsMenu();
  PlayViewerScene(kingdom, kept.column);
  EnterSettingsMenu();
  if (!g_SettingsMenu) return;
  SelectSettingsEntryByKind(kSettingsEndings);
  EnterEndingViewerPage();
  SettingsMenuWork& w = *g_SettingsMenu;
  EndingPageState& s = w.endings;
  // Fits the kept row to the new list: with row 5, top 2 and now three kingdoms, row becomes 2 and
  // top stays 2. An empty list gives row 0.
  s.row = static_cast<std::uint8_t>(std::min<int>(kept.row, std::max(s.count - 1, 0)));
  s.top = std::min(kept.top, s.row);
  s.column = kept.column;
  // Entering the page switched input off; this restores it and full alpha before the closing fade
  // runs.
  CompleteRamp(w);
  RunFade(0);
}

}  // namespace

void EnterEndingViewerPage() {
  SettingsMenuWork& w = *g_SettingsMenu;
  EndingPageState& s = w.endings;
  w.inputEnabled = 0;
  s.count = 0;
  for (int k = 0; k < kKingdoms; ++k) {
    s.open[k] = IsKingdomOpen(k) ? 1 : 0;
    // Packs the open kingdoms: if 0, 3 and 5 are open, kingdoms starts 0, 3, 5 and count is 3.
    // Rows index this list, not the kingdom numbers.
    if (s.open[k]) s.kingdoms[s.count++] = k;
  }
  s.top = s.column = s.row = 0;
  s.scrollBarShown = s.count >= 5 ? 1 : 0;
  ShowHelpBar(40, 16, 0);
  w.titleRow = kSettingsEndings + 1;
  RunSettingsMenuFrame(0);
}

// Returns 0 to stay, 1 to leave and 2 after a replay. While input is off it returns 0, so the page
// cannot be left during the ramp.
int StepEndingViewerPage() {
  SettingsMenuWork& w = *g_SettingsMenu;
  if (!w.inputEnabled) return 0;
  EndingPageState& s = w.endings;
  if (g_InputPressed & 0x100) {
    PlaySystemSound(4);
    return 1;
  }
  if (g_InputPressed & 0x210) {
    if (s.count > 0 && w.values.endingSeen[s.kingdoms[s.row]][s.column]) {
      PlaySystemSound(3);
      PlayEnding();
      // PlayEnding has re-entered the menu, so w and s must not be used after it.
      return 2;
    }
  } else if ((g_InputRepeat & 0x1) && s.row > 0) {
    PlaySystemSound(0);
    --s.row;
    if (s.row < s.top) --s.top;
  } else if ((g_InputRepeat & 0x2) && s.row + 1 < s.count) {
    PlaySystemSound(0);
    ++s.row;
    // Moving from row 3 to 4 with top 0 gives 4 - 0 >= 4, so top becomes 1.
    if (s.row - s.top >= kVisibleRows) ++s.top;
  } else if (g_InputRepeat & 0x4) {
    PlaySystemSound(0);
    // Adding kEndings - 1 steps left without going negative: column 0 becomes 3.
    s.column = static_cast<std::uint8_t>((s.column + kEndings - 1) % kEndings);
  } else if (g_InputRepeat & 0x8) {
    PlaySystemSound(0);
    s.column = static_cast<std::uint8_t>((s.column + 1) % kEndings);
  }
  return 0;
}

void RunEndingViewerPage() {
  EnterEndingViewerPage();
  int ramp = 0;
  for (;;) {
    const int result = StepEndingViewerPage();
    if (!g_SettingsMenu) return;
    if (result == 1) break;
    SettingsMenuWork& w = *g_SettingsMenu;
    // Skips the ramp, since PlayEnding already restored full alpha.
    if (result == 2) ramp = 241;
    // Alpha climbs from 8 to 128 over 25 frames; the next pass enables input.
    if (ramp <= 240) {
      w.layerAlpha = static_cast<std::uint8_t>(ramp / 2 + 8);
      w.alphaMirror = w.layerAlpha;
      ramp += 10;
    } else {
      CompleteRamp(w);
    }
    RunSettingsMenuFrame(kDrawing);
  }
  LeaveSettingsPage(kDrawing);
}

void DrawEndingViewerPage() {
  SettingsMenuWork& w = *g_SettingsMenu;
  const EndingPageState& s = w.endings;
  const int a = w.layerAlpha;
  AdvanceSettingsFrameCounter(1);
  for (int j = 0; j < kVisibleRows; ++j) {
    const int index = s.top + j;
    if (index >= s.count) break;
    const int k = s.kingdoms[index];
    // Both sizes share a centre: 43 + 50 and 53 + 40 are 93.
    if (index == s.row)
      PlaceSettingsPicture(kPicKingdoms, 0, 43, 72 + 78 * j, 100, 100, 0, 100 * k, 100, 100, 128,
                           a);
    else
      PlaceSettingsPicture(kPicKingdoms, 0, 53, 82 + 78 * j, 80, 80, 0, 100 * k, 100, 100, 48, a);
    for (int e = 0; e < kEndings; ++e) {
      const int x = 146 + 108 * e, y = 86 + 76 * j;
      PlaceSettingsPicture(kPicEndingCell, 0, x, y, 108, 76, 0, 0, 108, 76, 128, a);
      if (w.values.endingSeen[k][e])
        PlaceSettingsPicture(kPicEndingThumbs + k, 0, 152 + 108 * e, 100 + 76 * j, 96, 48, 0,
                             48 * e, 96, 48, 128, a);
      else
        PlaceSettingsPicture(kPicEndingLocks, 0, 181 + 108 * e, 108 + 76 * j, 32, 32, 32 * e, 0, 32,
                             32, 128, a);
    }
  }
  if (s.count > 0) {
    const int tint = GetSettingsBlinkTint();
    // Extends 8 beyond the 96 by 48 thumbnail on each side, hence 112 by 64.
    BuildSettingsFrame(152 + 108 * s.column - 8, 100 + 76 * (s.row - s.top) - 8, 112, 64, a, tint);
  }
  if (s.scrollBarShown) PlaceSettingsScrollBar(22, 90, 300, s.count, kVisibleRows, s.top);
}
