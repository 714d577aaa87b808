// The graphics settings page of the settings menu: resolution, full screen, vertical sync,
// anti-aliasing, texture filter and gamma. Gamma acts at once; the rest waits for Apply (or a
// yes on leaving), and a device-level change leaves and re-enters the whole menu around the
// display-mode change, so everything the page needs afterwards comes from the application and
// the graphics record again. graphics.cfg is written every time the page is left.
#include <algorithm>
#include <cstdio>

#include "audio/sound_front_end.h"
#include "core/app_view.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "save/save_options.h"
#include "save/settings_files.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/message_window.h"
#include "ui/settings_menu.h"

// Runs the page as a loop over pending choices kept in the menu work, and compares them with the
// application, the graphics record and the levels noted on entry to tell whether anything waits to
// be applied. Applying writes the choices to the record and, for a device-level change, passes
// through ChangeDisplay, which replaces the menu work. A pointer or reference to that work taken
// before such a call must therefore be fetched again, and it may be null if the menu could not be
// entered. The filter list is allocated by the page and has to be freed before the work is given
// up.
void DrawGraphicsSettingsPage();

namespace {

constexpr int kRows = 8;
constexpr int kRowResolution = 0, kRowFullScreen = 1, kRowVsync = 2, kRowAntiAlias = 3,
              kRowFilter = 4, kRowGamma = 5, kRowApply = 6, kRowDefaults = 7;
constexpr int kRowY[kRows] = {86, 116, 146, 176, 206, 236, 326, 356};
constexpr int kDrawing = 4;
constexpr int kMaxGamma = 15, kDefaultGamma = 8;
constexpr const char* kApplyQuestion = "設定変更を適用しますか？";

GraphicsSettings* Record() { return AppGraphicsSettings(); }
// Reports the application's present state, not the choice on the full screen row, so the gamma row
// comes or goes only once that choice has been applied.
bool Windowed() { return IsAppWindowed(); }
const std::vector<DisplayModeEntry>* Modes() { return AppDisplayModes(); }

// A negative index, when the current mode is not in the list, counts as the first entry.
int CurrentModeIndex() { return std::max(AppDisplayModeIndex(), 0); }

int HelpLine(int row) { return row == kRowApply || row == kRowDefaults ? 29 : 30; }

// The anti-aliasing entries are not allocated, so resetting their count is enough. It must go to
// zero because BuildGraphicsPageLists appends from that count.
void FreeLists(GraphicsPageState& s) {
  FreeGameMemory(s.filters);
  s.filters = nullptr;
  s.filterCount = 0;
  s.antiAliasCount = 0;
}

// The level matters only for mode 2, where each anisotropy level has its own entry: mode 2 with
// anisotropy 4 is found at index 5, after the two plain filters. A setting that is not listed
// falls back to entry 0.
int FindFilterIndex(const GraphicsPageState& s, const GraphicsSettings& g) {
  for (int i = 0; i < s.filterCount; ++i) {
    const GraphicsFilterEntry& e = s.filters[i];
    if (e.mode == g.textureFilter &&
        (e.mode != 2 || e.level == static_cast<std::int32_t>(g.anisotropy)))
      return i;
  }
  return 0;
}

// Unsupported types are left out of the list, so type and index differ: with types 0, 2 and 4
// listed, a multisample value of 4 gives index 2.
int FindAntiAliasIndex(const GraphicsPageState& s, const GraphicsSettings& g) {
  for (int i = 0; i < s.antiAliasCount; ++i)
    if (s.antiAliases[i].type == static_cast<std::int32_t>(g.multisample)) return i;
  return 0;
}

void SetupPage(SettingsMenuWork& w) {
  GraphicsPageState& s = w.graphics;
  s.rowCount = kRows;
  for (int i = 0; i < kRows; ++i) s.rowKinds[i] = i;
  s.cursor = 0;
  const auto* modes = Modes();
  s.modeCount = modes ? static_cast<std::int32_t>(modes->size()) : 0;
  s.resolution = static_cast<std::uint8_t>(CurrentModeIndex());
  w.arrowsActive = 0;
  w.arrowCounter = 0;
  BuildGraphicsPageLists();
  ShowHelpBar(30, 16, 0);
}

void ApplyFilter(const GraphicsPageState& s) {
  // The index test also covers a failed allocation, because the count is then 0 and the null list
  // is never read.
  if (!IsAppRunning() || s.filterIndex >= s.filterCount) return;
  const GraphicsFilterEntry& e = s.filters[s.filterIndex];
  SetAppAnisotropyLevel(e.mode, e.level);
}

// Leaves the menu, changes the display and enters the menu again on this page's entry.
void ChangeDisplay(bool reinitialise) {
  SettingsMenuWork* w = g_SettingsMenu;
  GraphicsPageState& s = w->graphics;
  GraphicsSettings* g = Record();
  DisplayModeEntry mode{};
  const auto* modes = Modes();
  if (modes && s.modeCount > 0 && s.resolution < modes->size()) {
    mode = (*modes)[s.resolution];
  } else if (g) {
    // No listed mode: the current size stays.
    mode.width = g->width;
    mode.height = g->height;
  }
  // Taken into a local, like the mode above, because the menu work must not be read after
  // LeaveSettingsMenu.
  const bool fullScreen = w->values.fullScreen != 0;
  s.cursor = 0;
  w->inputEnabled = 0;
  FadeOutSettingsPage(kDrawing);
  w->alphaMirror = 0;
  FreeLists(s);
  LeaveSettingsMenu();
  if (g) g->windowed = fullScreen ? 0 : 1;  // the mode change reads it from the record
  ChangeAppDisplayMode(mode);
  FlipAppFrame();
  FlipAppFrame();
  EnterSettingsMenu();
  if (!g_SettingsMenu) return;
  SelectSettingsEntryByKind(kSettingsGraphics);
  g_SettingsMenu->titleRow = kSettingsGraphics + 1;
  // A page that stays open needs its cursor, resolution and arrows set up afresh. On the way out
  // only the lists and the entry levels are rebuilt.
  if (reinitialise)
    SetupPage(*g_SettingsMenu);
  else
    BuildGraphicsPageLists();
  // Sent again after the mode change, so the display in its new mode gets the current gamma too.
  ApplyGamma();
}

// True when the display changed.
bool Apply(bool reinitialise) {
  bool changed = false;
  if (HasGraphicsDeviceChanges()) {
    SettingsMenuWork& w = *g_SettingsMenu;
    GraphicsPageState& s = w.graphics;
    // Sync and anti-aliasing must be in the record before ChangeDisplay: the rebuilt page looks up
    // its anti-aliasing index from there, and the choices held in the old menu work are gone by
    // then.
    if (GraphicsSettings* g = Record()) {
      g->vsync = w.values.verticalSync;
      if (s.antiAlias < s.antiAliasCount)
        g->multisample = static_cast<std::uint32_t>(s.antiAliases[s.antiAlias].type);
    }
    ApplyFilter(s);
    ChangeDisplay(reinitialise);
    changed = true;
  }
  // ChangeDisplay may have replaced the work, so the references used above no longer hold.
  SettingsMenuWork* w = g_SettingsMenu;
  if (!w) return changed;
  GraphicsPageState& s = w->graphics;
  if (GraphicsSettings* g = Record()) {
    const auto* modes = Modes();
    if (modes && s.modeCount > 0 && s.resolution < modes->size()) {
      g->height = (*modes)[s.resolution].height;
      g->width = (*modes)[s.resolution].width;
    }
    // After a display change this row was refilled from the application, so the record receives
    // the state really reached and not the one asked for.
    g->windowed = w->values.fullScreen ? 0 : 1;
  }
  ApplyFilter(s);
  // The applied levels become the new baseline. HasGraphicsPendingChanges then stops reporting
  // them, and a later "no" on leaving returns to this gamma and not to an older one.
  s.filterAtEntry = s.filterIndex;
  s.gammaAtEntry = w->values.gammaLevel;
  return changed;
}

void ResetToDefaults() {
  SettingsMenuWork& w = *g_SettingsMenu;
  GraphicsPageState& s = w.graphics;
  GraphicsSettings* g = Record();
  s.resolution = 0;
  const auto* modes = Modes();
  if (g && modes && s.modeCount > 0) {
    g->width = (*modes)[0].width;
    g->height = (*modes)[0].height;
  }
  if (g) g->windowed = 0;
  w.values.fullScreen = 1;
  w.values.gammaLevel = kDefaultGamma;
  if (g) g->gamma = kDefaultGamma;
  SetGammaLevel(kDefaultGamma);
  // Mode 0 with level 1 is the pair of the first filter entry. It is set before the lookup on the
  // next line, which searches by the record's values.
  SetAppAnisotropyLevel(0, 1);
  if (g) s.filterIndex = static_cast<std::uint8_t>(FindFilterIndex(s, *g));
  if (g) g->multisample = 0;
  if (g) s.antiAlias = static_cast<std::uint8_t>(FindAntiAliasIndex(s, *g));
  w.values.verticalSync = 1;
  if (g) g->vsync = 1;
  // Called without asking whether anything differs, so a reset takes the menu through the full
  // leave and re-enter each time.
  ChangeDisplay(true);
}

// The apply question on leaving; true on yes.
bool AskApplyQuestion() {
  // Blocks until answered, but keeps running page frames so that the window can open, take the
  // answer and close. The answer is kept in a local because the prompt state is cleared before the
  // window closes.
  SetupMessageWindow(20, 20, 100, 180, 0xffff, 440, 120);
  SetMessageWindowTextArea(20, 20, 400, 80);
  SetMessageWindowText(kApplyQuestion);
  StartYesNoPrompt(0, 0, 0);
  OpenMessageWindow(0);
  do RunSettingsMenuFrame(kDrawing);
  while (GetMessageWindowState() != kWindowOpen);
  int answer;
  while ((answer = GetYesNoState()) != kYesNoYes && answer != kYesNoNo)
    RunSettingsMenuFrame(kDrawing);
  ClearYesNoState();
  CloseMessageWindow(0);
  do RunSettingsMenuFrame(kDrawing);
  while (GetMessageWindowState() != kWindowClosed);
  return answer == kYesNoYes;
}

// Rows without a use at the moment: Apply with nothing pending, gamma in a window, and
// anti-aliasing when only the "none" entry is listed.
bool RowSkipped(const SettingsMenuWork& w, int row) {
  switch (row) {
    case kRowApply:
      return !HasGraphicsPendingChanges();
    case kRowGamma:
      return Windowed();
    case kRowAntiAlias:
      return w.graphics.antiAliasCount <= 1;
    default:
      return false;
  }
}

void MoveCursor(SettingsMenuWork& w, int step) {
  PlaySystemSound(0);
  int& c = w.graphics.cursor;
  c = (c + step) % kRows;
  // Several rows in a sequence can be skipped: going up from 7 with nothing pending in a window
  // passes 6 and 5 and stops at 4. The resolution row is never skipped, so the search finds a
  // place, and the guard bounds it to one round.
  for (int guard = 0; guard < kRows && RowSkipped(w, c); ++guard) c = (c + step) % kRows;
  ShowHelpBar(HelpLine(c), 16, 1);
}

// Apart from gamma, a step changes only the page's own choice; the record and the device stay as
// they are until Apply.
void StepRow(SettingsMenuWork& w) {
  GraphicsPageState& s = w.graphics;
  SettingsValues& v = w.values;
  auto arrows = [&w] {
    w.arrowsActive = 1;
    w.arrowCounter = (w.arrowCounter + 1) % 48;
  };
  switch (s.cursor) {
    case kRowResolution:
      arrows();
      CycleSettingsChoice(&s.resolution, s.modeCount);
      break;
    case kRowFullScreen:
      CycleSettingsChoice(&v.fullScreen, 2);
      break;
    case kRowAntiAlias:
      arrows();
      CycleSettingsChoice(&s.antiAlias, s.antiAliasCount);
      break;
    case kRowFilter:
      arrows();
      CycleSettingsChoice(&s.filterIndex, s.filterCount);
      break;
    case kRowGamma:
      if (!Windowed() && StepSettingsSlider(&v.gammaLevel, kMaxGamma)) {
        SetGammaLevel(v.gammaLevel);
        ApplyGamma();
        if (GraphicsSettings* g = Record()) g->gamma = v.gammaLevel;
      }
      break;
    case kRowVsync:
      CycleSettingsChoice(&v.verticalSync, 2);
      break;
    default:
      break;
  }
}

}  // namespace

void BuildGraphicsPageLists() {
  SettingsMenuWork& w = *g_SettingsMenu;
  GraphicsPageState& s = w.graphics;
  FreeLists(s);
  // Cards report at most 16; a larger figure would only lengthen the list past its texts.
  const int maxAnisotropy = static_cast<int>(std::min<std::uint32_t>(AppMaxAnisotropy(), 16));
  // Two plain filters plus one entry for each anisotropy level: a maximum of 16 gives 18 entries,
  // and a maximum of 0 leaves the two.
  const int count = std::max(maxAnisotropy, 0) + 2;
  s.filters = static_cast<GraphicsFilterEntry*>(
      AllocGameMemory(16, sizeof(GraphicsFilterEntry) * static_cast<std::size_t>(count)));
  // If the allocation fails the count stays 0, and the other functions treat the filter list as
  // empty.
  if (s.filters) {
    s.filterCount = count;
    s.filters[0] = {0, 1, {}};
    std::snprintf(s.filters[0].text, sizeof s.filters[0].text, "%s", "バイリニア");
    s.filters[1] = {1, 1, {}};
    std::snprintf(s.filters[1].text, sizeof s.filters[1].text, "%s", "トライリニア");
    for (int n = 1; n <= maxAnisotropy; ++n) {
      GraphicsFilterEntry& e = s.filters[n + 1];
      e = {2, n, {}};
      // A byte-sized level: the compiler then sees the label always fits its room.
      std::snprintf(e.text, sizeof e.text, "%sｘ%hhu", "アニソトロピック",
                    static_cast<unsigned char>(std::clamp(n, 1, 16)));
    }
  }
  for (int j = 0; j < kAntiAliasTypes; ++j) {
    // Type 0 is listed without asking, so there is at least one entry, and a count of 1 means
    // there is nothing to choose.
    if (j != 0 && !IsAppMultiSampleTypeSupported(static_cast<std::uint32_t>(j))) continue;
    GraphicsAntiAliasEntry& e = s.antiAliases[s.antiAliasCount++];
    e.type = j;
    if (j == 0)
      std::snprintf(e.text, sizeof e.text, "%s", "なし");
    else
      std::snprintf(e.text, sizeof e.text, "%ld %s", static_cast<long>(j), "サンプル");
  }
  w.values.fullScreen = Windowed() ? 0 : 1;
  if (const GraphicsSettings* g = Record()) {
    s.filterIndex = static_cast<std::uint8_t>(FindFilterIndex(s, *g));
    s.antiAlias = static_cast<std::uint8_t>(FindAntiAliasIndex(s, *g));
  }
  s.gammaAtEntry = w.values.gammaLevel;
  s.filterAtEntry = s.filterIndex;
}

// Covers only what needs a display-mode change. Resolution and full screen are compared with the
// application, anti-aliasing and sync with the record; without a record the last two cannot count
// as changed.
bool HasGraphicsDeviceChanges() {
  const SettingsMenuWork& w = *g_SettingsMenu;
  const GraphicsPageState& s = w.graphics;
  const GraphicsSettings* g = Record();
  if (s.modeCount > 0 && s.resolution != CurrentModeIndex()) return true;
  if (w.values.fullScreen != (Windowed() ? 0 : 1)) return true;
  if (!g) return false;
  if (s.antiAlias < s.antiAliasCount &&
      s.antiAliases[s.antiAlias].type != static_cast<std::int32_t>(g->multisample))
    return true;
  return w.values.verticalSync != g->vsync;
}

// Compares values instead of keeping a changed flag, so stepping a choice away and back again
// leaves nothing pending.
bool HasGraphicsPendingChanges() {
  const SettingsMenuWork& w = *g_SettingsMenu;
  return HasGraphicsDeviceChanges() || w.values.gammaLevel != w.graphics.gammaAtEntry ||
         w.graphics.filterIndex != w.graphics.filterAtEntry;
}

void RunGraphicsSettingsPage() {
  SetupPage(*g_SettingsMenu);
  bool displayChangedOnLeave = false;
  int ramp = 0;
  for (;;) {
    SettingsMenuWork* w = g_SettingsMenu;
    if (!w) return;
    w->arrowsActive = 0;
    if (w->inputEnabled) {
      const int row = w->graphics.cursor;
      if ((g_InputPressed & 0x210) && row == kRowApply) {
        // The cursor can still be here with nothing pending: applying a filter change alone keeps
        // the menu and the cursor, and a second press then does nothing.
        if (HasGraphicsPendingChanges()) {
          PlaySystemSound(3);
          // A display change brings up a new menu, so its fade-in starts again from zero. A filter
          // or gamma change keeps the page as it stands.
          if (Apply(true)) ramp = 0;
        }
      } else if ((g_InputPressed & 0x210) && row == kRowDefaults) {
        PlaySystemSound(3);
        if (AskSettingsResetQuestion(4)) {
          ResetToDefaults();
          ramp = 0;
        }
      } else if (g_InputPressed & 0x100) {
        PlaySystemSound(4);
        if (HasGraphicsPendingChanges()) {
          if (AskApplyQuestion()) {
            displayChangedOnLeave = Apply(false);
          } else if (w->values.gammaLevel != w->graphics.gammaAtEntry) {
            // "No" takes the preview back everywhere, so graphics.cfg keeps the entry level too.
            w->values.gammaLevel = static_cast<std::uint8_t>(w->graphics.gammaAtEntry);
            if (GraphicsSettings* g = Record()) g->gamma = w->graphics.gammaAtEntry;
            SetGammaLevel(w->graphics.gammaAtEntry);
            ApplyGamma();
          }
        }
        break;
      } else if (g_InputRepeat & 0x2) {
        MoveCursor(*w, 1);
      } else if (g_InputRepeat & 0x1) {
        MoveCursor(*w, kRows - 1);
      }
      // Apply and the reset may have replaced the menu or failed to enter it again, so the pointer
      // is fetched anew before the row is stepped and the cursor placed.
      w = g_SettingsMenu;
      if (!w) return;
      StepRow(*w);
    }
    StepSettingsPageFadeIn(&ramp);
    const int row = w->graphics.cursor;
    const int width = row == kRowVsync || row == kRowApply ? 210 : 260;
    SetSettingsCursor(34, kRowY[row], width, 30, GetSettingsBlinkTint());
    RunSettingsMenuFrame(kDrawing);
  }
  // Comes before the null test, so the settings applied on leaving are written even when the menu
  // could not be entered again.
  WriteGraphicsConfigFile();
  SettingsMenuWork* w = g_SettingsMenu;
  if (!w) return;
  w->graphics.cursor = 0;
  w->inputEnabled = 0;
  // ChangeDisplay has already faded the page out, and the re-entered menu was never faded in, so a
  // second fade is left out.
  if (!displayChangedOnLeave) FadeOutSettingsPage(kDrawing);
  w = g_SettingsMenu;
  w->alphaMirror = 0;
  FreeLists(w->graphics);
  RunSettingsMenuFrame(0);
  RunSettingsMenuFrame(0);
}

void DrawGraphicsSettingsPage() {
  SettingsMenuWork& w = *g_SettingsMenu;
  const GraphicsPageState& s = w.graphics;
  const SettingsValues& v = w.values;
  const int a = w.layerAlpha;
  const bool windowed = Windowed();
  const bool pending = HasGraphicsPendingChanges();
  const bool oneAntiAlias = s.antiAliasCount <= 1;
  for (int row = 0; row < kRows; ++row) {
    if (row == kRowGamma && windowed) continue;
    const int y = kRowY[row];
    // Dark labels match the rows that RowSkipped passes over; the gamma row is not darkened in a
    // window but left out entirely.
    const bool dark = (row == kRowApply && !pending) || (row == kRowAntiAlias && oneAntiAlias);
    PlaceSettingsBar(56, y + 26, 224, a);
    PlaceSettingsPicture(kPicGraphicsLabels, 0, 74, y, 184, 30, 0, 30 * row, 184, 30,
                         dark ? 64 : 128, a);
  }
  const auto* modes = Modes();
  BuildSettingsFrame(347, kRowY[kRowResolution] + 1, 240, 26, a);
  if (modes && s.resolution < modes->size())
    PlaceSettingsText((*modes)[s.resolution].text, 9, 355, 89, 20, a);
  const int aaAlpha = oneAntiAlias ? a * 64 / 128 : a;
  BuildSettingsFrame(347, 177, 240, 26, aaAlpha);
  if (s.antiAlias < s.antiAliasCount)
    PlaceSettingsText(s.antiAliases[s.antiAlias].text, 18, 355, 179, 20, aaAlpha);
  BuildSettingsFrame(347, 207, 240, 26, a);
  if (s.filters && s.filterIndex < s.filterCount)
    PlaceSettingsText(s.filters[s.filterIndex].text, 24, 355, 209, 20, a);
  // One pair of arrows serves three rows. It stands by anti-aliasing or the filter when the cursor
  // is there, and by the resolution otherwise.
  const int arrowY = s.cursor == kRowAntiAlias ? 183 : s.cursor == kRowFilter ? 213 : 93;
  PlaceSettingsArrows(327, 591, arrowY, a, w.arrowsActive);
  for (int row : {kRowFullScreen, kRowVsync}) {
    const int value = row == kRowFullScreen ? v.fullScreen : v.verticalSync;
    PlaceSettingsChoice(363, kRowY[row], 4, value == 1, a);
    PlaceSettingsChoice(475, kRowY[row], 3, value == 0, a);
  }
  if (!windowed) {
    const int y = kRowY[kRowGamma] + 4;
    PlaceSettingsPicture(kPicSliderTrack, 0, 339, y, 256, 24, 0, 0, 256, 24, 128, a);
    // The default level 8 fills 14 * 8 + 22 = 134 pixels of the 256-pixel track, and the top level
    // 15 fills 232.
    PlaceSettingsPicture(kPicSliderBar, 0, 339, y, 14 * v.gammaLevel + 22, 24, 0, 0, 32, 24, 128,
                         a);
  }
}
