// The scene viewer of the settings menu: plays the opening scene sequence with a cast chosen by
// the order mode, once or until skipped, and a cast editor that puts an officer on each of the
// sequence's roles. Playing leaves the whole menu around the sequence, as the movie viewer does.
#include <algorithm>

#include "audio/sound_front_end.h"
#include "core/app_view.h"
#include "core/debug_log.h"
#include "core/input_devices.h"
#include "effects/core/screen_fade.h"
#include "save/save_options.h"
#include "save/save_record_accessors.h"
#include "scene/scene_players.h"
#include "ui/kit/help_bar.h"
#include "ui/settings_menu.h"

void DrawSceneViewerPage();

// Maps a grid index to an officer number. The editor works with grid indexes and the playlist with
// officer numbers, so InitCastSlots and WritePlaylist translate through this table.
const std::uint8_t g_CastGridOfficers[kSettingsOfficers] = {
    3, 4,  5,  11, 21, 22, 23, 28, 29, 30, 39,          // row 0
    6, 7,  8,  13, 15, 16, 24, 25, 31, 32, 37, 38, 40,  // row 1
    0, 1,  2,  10, 14, 19, 20, 26, 33, 34, 41,          // row 2
    9, 12, 17, 18, 27, 35, 36};                         // row 3
// The running sum of kRoleCounts: the fifth scene's two roles take slots 5 and 6, so the sixth
// scene starts at 7. The two tables must change together.
const std::int32_t g_SceneFirstCastSlot[kCastScenes] = {0, 1, 3, 4, 5, 7, 8, 10, 11, 12, 13, 14};
// Called once for each pass through the sequence; a nonzero result ends the replay loop as a skip.
int (*g_SceneSequencePlayer)() = PlaySceneSequence;

namespace {

constexpr int kRoleCounts[kCastScenes] = {1, 2, 1, 1, 2, 1, 2, 1, 1, 1, 1, 3};
constexpr int kRowCast = 0, kRowOrder = 1, kRowRepeat = 2, kRowPlay = 3;
constexpr int kMenuRowY[4] = {112, 142, 172, 202};
constexpr int kMenuCursorWidth[4] = {292, 316, 196, 148};
// The number given to RunSettingsMenuFrame, by which DrawSettingsMenu comes to call
// DrawSceneViewerPage.
constexpr int kDrawing = 8;
constexpr int kFadeFrames = 16;
// The player's own cast is the last of the seven modes; playing from the editor forces it.
constexpr int kOrderModes = 7, kPlayerCast = 6;
constexpr int kAssignSteps = 24, kEditorLock = 24;
// A list whose offset is 30 stands still. StartSceneScroll sets the offset to 0, and up and down
// are ignored until it is 30 again.
constexpr int kVisibleScenes = 10, kAtRest = 30;
constexpr int kEditorTitleRow = 9;
constexpr int kGridRowStart[4] = {0, 11, 24, 35};
constexpr int kGridRowLength[4] = {11, 13, 11, 7};
// A face is 39 pixels wide, so 11 faces make 429, 13 make 507 and 7 make 273.
constexpr int kGridRowWidth[4] = {429, 507, 429, 273};
// The grid rows' colour (128 scale), which the roles of their officers take too.
constexpr int kGridRowColours[4][3] = {{0, 0, 30}, {38, 13, 13}, {25, 38, 13}, {0, 0, 0}};
// The face on its way to a role passes over the pictures.
constexpr int kAssignDepth = 4;
// The end lines on the debug channel, in the game's text encoding like its other lines.
const char* const kSkippedLine = "スタートボタンによるスキップ終了\n";
const char* const kRepeatOffLine = "リピートオフによる終了\n";

SceneViewerState& State() { return g_SettingsMenu->scenes; }

// Searches from the last row back for the first start not beyond k: index 30 is below 35 but not
// below 24, so it lies in row 2. A negative index gives row 0.
int GridRow(int k) {
  for (int r = 3; r >= 0; --r)
    if (k >= kGridRowStart[r]) return r;
  return 0;
}

// The face picture of the officer at grid index k.
int FaceOf(int k) {
  return GetOfficerModelNo(g_CastGridOfficers[std::clamp(k, 0, kSettingsOfficers - 1)]);
}

// The list cursor counts from 1 and the role from 0: cursor 5 with role 1 gives slot 5 + 1 = 6.
int CurrentSlot(const SceneViewerState& s) {
  return g_SceneFirstCastSlot[std::clamp(s.scenes.cursor - 1, 0, kCastScenes - 1)] + s.role;
}

int RoleCount(const SceneViewerState& s) {
  return s.roleCounts[std::clamp(s.scenes.cursor - 1, 0, kCastScenes - 1)];
}

// Draws at least one frame before asking whether the fade is done, since the fade is stepped
// inside RunSettingsMenuFrame.
void RunFade(int direction) {
  StartScreenFade(direction, kFadeFrames, 0);
  do RunSettingsMenuFrame(kDrawing);
  while (!IsScreenFadeDone());
}

// Turns the grid indexes back into officer numbers, both in the menu's values and in the stored
// playlist. A slot past the grid takes its last officer.
void WritePlaylist(SettingsValues& v, const SceneViewerState& s) {
  for (int i = 0; i < kCastSlots; ++i) {
    v.playlist[i] = g_CastGridOfficers[std::min<int>(s.slots[i], kSettingsOfficers - 1)];
    SetScenePlaylistEntry(i, v.playlist[i]);
  }
}

// Sixteen frames from full alpha down to 23, then zero. The action stays non-zero until the last
// of them, so the editor and not the menu is drawn while it fades; the 0 set afterwards is what
// ends RunCastEditor.
void FadeOutCastEditor() {
  SettingsMenuWork& w = *g_SettingsMenu;
  for (int s = 0; s <= 240; s += 16) {
    w.layerAlpha = static_cast<std::uint8_t>(std::clamp(143 - s / 2, 0, 128));
    w.alphaMirror = w.layerAlpha;
    RunSettingsMenuFrame(kDrawing);
  }
  State().action = 0;
  w.layerAlpha = 0;
  w.alphaMirror = 0;
  w.titleRow = kSettingsScenes + 1;
}

void StartSceneScroll(ListWindowState& m, bool down) {
  m.scrollDown = down ? 1 : 0;
  m.scrollUp = down ? 0 : 1;
  m.offset = 0;
}

}  // namespace

// Left and right wrap within the row. Up and down keep the column where the next row has it and
// otherwise take that row's last cell, wrapping between rows 0 and 3.
int MoveCastGridCursor(int k, std::uint32_t key) {
  const int r = GridRow(k);
  const int first = kGridRowStart[r], last = first + kGridRowLength[r] - 1;
  switch (key) {
    case INPUT_UP:
      if (r == 0) return k <= 6 ? k + 35 : 41;
      // Columns 11 and 12 of the long row, indexes 22 and 23, have nothing above them and go to
      // index 10, the end of row 0.
      if (r == 1) return k >= 22 ? 10 : k - 11;
      return r == 2 ? k - 13 : k - 11;
    case INPUT_DOWN:
      if (r == 0) return k + 11;
      if (r == 1) return k >= 22 ? 34 : k + 13;
      // Row 3 has seven cells: index 30 in column 6 goes to 41 straight below, and the cells right
      // of it go to 41 too.
      if (r == 2) return k <= 30 ? k + 11 : 41;
      return k - 35;
    case INPUT_LEFT:
      return k == first ? last : k - 1;
    case INPUT_RIGHT:
      return k == last ? first : k + 1;
    default:
      return k;
  }
}

// Puts the list on the first scene and finds the grid index of each playlist officer, the reverse
// of WritePlaylist. It resets cursor, role and grid, so a caller that wants to keep them must
// restore them afterwards.
void InitCastSlots() {
  SceneViewerState& s = State();
  s.scenes = ListWindowState{1, 1, kVisibleScenes, 0, 0, kAtRest};
  s.role = 0;
  s.grid = 0;
  for (int i = 0; i < kCastScenes; ++i) s.roleCounts[i] = kRoleCounts[i];
  for (int i = 0; i < kCastSlots; ++i) {
    // An entry that is none of the grid officers takes grid index 0.
    const int officer = g_SettingsMenu->values.playlist[i];
    const auto* at = std::find(std::begin(g_CastGridOfficers), std::end(g_CastGridOfficers),
                               static_cast<std::uint8_t>(officer));
    s.slots[i] = static_cast<std::uint8_t>(
        at == std::end(g_CastGridOfficers) ? 0 : at - std::begin(g_CastGridOfficers));
  }
}

// Leaves input off and the fade counter at 0, so the menu accepts keys once StepSettingsPageFadeIn
// has run to its end.
void EnterSceneViewerPage() {
  SettingsMenuWork& w = *g_SettingsMenu;
  SceneViewerState& s = w.scenes;
  w.inputEnabled = 0;
  s.menuCursor = 0;
  s.action = 0;
  s.menuFade = 0;
  w.arrowsActive = 0;
  w.arrowCounter = 0;
  for (int i = 0; i < 4; ++i) s.menuRows[i] = i;
  s.assigning = s.assignCounter = 0;
  InitCastSlots();
  w.titleRow = kSettingsScenes + 1;
}

// The two choices and the cast live in the menu's values while the page is open; backing out hands
// them to the save options here.
void StoreSceneViewerSettings() {
  SettingsMenuWork& w = *g_SettingsMenu;
  SetSceneOrderOption(w.values.sceneOrder);
  SetSceneRepeatOption(w.values.sceneRepeat);
  WritePlaylist(w.values, w.scenes);
  w.inputEnabled = 0;
  w.alphaMirror = 0;
}

// Returns 1 for the cast editor, 3 for playing and 4 for going back. Deciding on the order or
// repeat row does nothing, as those rows change with left and right.
int RunSceneViewerMenu() {
  SceneViewerState* s = &State();
  const auto help = [](int row) { return row == kRowOrder || row == kRowRepeat ? 30 : 29; };
  ShowHelpBar(help(s->menuCursor), 16, 0);
  s->action = 0;
  for (;;) {
    SettingsMenuWork& w = *g_SettingsMenu;
    s = &w.scenes;
    w.arrowsActive = 0;
    if (w.inputEnabled) {
      int chosen = -1;
      if (g_InputPressed & 0x210) {
        if (s->menuCursor == kRowCast) chosen = 1;
        if (s->menuCursor == kRowPlay) chosen = 3;
        if (chosen > 0) PlaySystemSound(3);
      } else if (g_InputPressed & 0x100) {
        PlaySystemSound(4);
        chosen = 4;
      } else if (g_InputRepeat & 0x2) {
        PlaySystemSound(0);
        s->menuCursor = (s->menuCursor + 1) % 4;
        ShowHelpBar(help(s->menuCursor), 16, 1);
      } else if (g_InputRepeat & 0x1) {
        PlaySystemSound(0);
        // Adding 3 modulo 4 is one row up without a negative remainder: row 0 goes to row 3.
        s->menuCursor = (s->menuCursor + 3) % 4;
        ShowHelpBar(help(s->menuCursor), 16, 1);
      }
      if (chosen > 0) {
        w.inputEnabled = 0;
        // The action is still 0 during this fade, so the menu is what fades; with 1 set earlier
        // the editor would be drawn instead.
        FadeOutSettingsPage(kDrawing);
        w.alphaMirror = 0;
        RunSettingsMenuFrame(kDrawing);
        w.inputEnabled = 0;
        s->action = chosen;
        return chosen;
      }
      if (s->menuCursor == kRowOrder) {
        w.arrowsActive = 1;
        w.arrowCounter = (w.arrowCounter + 1) % 48;
        CycleSettingsChoice(&w.values.sceneOrder, kOrderModes);
      } else if (s->menuCursor == kRowRepeat) {
        CycleSettingsChoice(&w.values.sceneRepeat, 2);
      }
    }
    StepSettingsPageFadeIn(&s->menuFade);
    SetSettingsCursor(34, kMenuRowY[s->menuCursor] - 24, kMenuCursorWidth[s->menuCursor], 30,
                      GetSettingsBlinkTint());
    RunSettingsMenuFrame(kDrawing);
  }
}

// Mode 1 plays with the menu's order and repeat, mode 2 plays the edited cast once. The menu's
// block is freed before the sequence and built anew after it, so references into it taken before
// the call are dead afterwards, and g_SettingsMenu may be null if the allocation fails.
void PlayViewerSceneSequence(int mode) {
  // A full copy, because LeaveSettingsMenu frees the state it is taken from.
  const SceneViewerState kept = State();
  SettingsMenuWork* w = g_SettingsMenu;
  w->inputEnabled = 0;
  RunFade(1);
  // Mode 2 overwrites both options below and EnterSettingsMenu reads them back, so the player's
  // own choices are held here and put back into the values.
  const std::uint8_t keptOrder = w->values.sceneOrder, keptRepeat = w->values.sceneRepeat;
  int repeat;
  if (mode == 1) {
    SetSceneOrderOption(w->values.sceneOrder);
    repeat = w->values.sceneRepeat;
  } else {
    SetSceneOrderOption(kPlayerCast);
    repeat = 1;
  }
  SetSceneRepeatOption(repeat);
  // Must come before LeaveSettingsMenu: the sequence can't read the cast from a freed menu, and
  // re-entering loads the values from the stored options.
  WritePlaylist(w->values, kept);
  FlipAppFrame();
  FlipAppFrame();
  LeaveSettingsMenu();
  for (;;) {
    if (g_SceneSequencePlayer() != 0) {
      DebugLog("%s", kSkippedLine);
      break;
    }
    // Repeat value 1 means play once; with 0 the loop goes on until the player returns nonzero.
    if (GetSceneRepeatOption() == 1) {
      DebugLog("%s", kRepeatOffLine);
      break;
    }
  }
  EnterSettingsMenu();
  if (!g_SettingsMenu) return;
  // The new block starts with its cursor on the first entry, so it is moved back to this viewer's.
  SelectSettingsEntryByKind(kSettingsScenes);
  EnterSceneViewerPage();
  w = g_SettingsMenu;
  SceneViewerState& s = w->scenes;
  s.action = kept.action;
  s.menuCursor = kept.menuCursor;
  if (mode == 2) {
    StartCastEditor();
    s.action = kept.action;
    w->values.sceneOrder = keptOrder;
    w->values.sceneRepeat = keptRepeat;
  }
  w->titleRow = kSettingsScenes + 1;
  // Starting the counter at 240 makes one step give full alpha, so the page is solid while the
  // screen fade uncovers it. The step also enables input, which is switched off again below.
  s.menuFade = 240;
  StepSettingsPageFadeIn(&s.menuFade);
  if (mode == 2) s.menuFade = 0;
  // Restored after EnterSceneViewerPage and StartCastEditor, both of which reset parts of this
  // state.
  s.scenes = kept.scenes;
  std::copy(std::begin(kept.roleCounts), std::end(kept.roleCounts), s.roleCounts);
  std::copy(std::begin(kept.slots), std::end(kept.slots), s.slots);
  s.role = kept.role;
  s.grid = kept.grid;
  w->inputEnabled = 0;
  RunFade(0);
}

void StartCastEditor() {
  SettingsMenuWork& w = *g_SettingsMenu;
  SceneViewerState& s = w.scenes;
  s.scenes.scrollDown = s.scenes.scrollUp = 0;
  s.scenes.offset = kAtRest;
  w.inputEnabled = 0;
  s.assigning = s.assignCounter = 0;
  s.editorStart = 0;
  s.editorFade = 0;
  w.alphaMirror = 0;
  w.titleRow = kEditorTitleRow;
  ShowHelpBar(38, 16, 0);
  s.action = 1;
}

// Action 1 chooses scene and role, action 2 chooses an officer in the grid, and action 5 is the
// fade out. Start plays from either of the first two.
void StepCastEditorInput() {
  SettingsMenuWork& w = *g_SettingsMenu;
  SceneViewerState& s = w.scenes;
  if (!w.inputEnabled) return;
  if (g_InputPressed & INPUT_START) {
    PlaySystemSound(3);
    PlayViewerSceneSequence(2);
    if (g_SettingsMenu) g_SettingsMenu->scenes.editorFade = 240;
    // Returns at once because w and s refer to the block that the playing has freed.
    return;
  }
  if (s.action == 1) {
    ListWindowState& m = s.scenes;
    if (g_InputPressed & 0x210) {
      PlaySystemSound(3);
      // The grid cursor opens on the officer who holds the role now.
      s.grid = s.slots[CurrentSlot(s)];
      s.action = 2;
      ShowHelpBar(39, 16, 1);
    } else if (g_InputPressed & 0x100) {
      PlaySystemSound(4);
      s.role = 0;
      w.inputEnabled = 0;
      ShowHelpBar(38, 16, 1);
      s.action = 5;
      FadeOutCastEditor();
      RunSettingsMenuFrame(kDrawing);
      g_SettingsMenu->scenes.editorStart = 0;
    } else if (m.offset == kAtRest && (g_InputRepeat & 0x1)) {
      if (m.cursor > 1) {
        PlaySystemSound(0);
        --m.cursor;
        // The new scene may have fewer roles: going from the twelfth scene's role 2 to the
        // eleventh, which has one, gives role 0.
        s.role = std::min(s.role, RoleCount(s) - 1);
        if (m.cursor < m.first) StartSceneScroll(m, false);
      }
    } else if (m.offset == kAtRest && (g_InputRepeat & 0x2)) {
      if (m.cursor < kCastScenes) {
        PlaySystemSound(0);
        ++m.cursor;
        s.role = std::min(s.role, RoleCount(s) - 1);
        if (m.last < m.cursor) StartSceneScroll(m, true);
      }
    } else if ((g_InputRepeat & 0x4) && s.role > 0) {
      PlaySystemSound(0);
      --s.role;
    } else if ((g_InputRepeat & 0x8) && s.role < RoleCount(s) - 1) {
      PlaySystemSound(0);
      ++s.role;
    }
  } else if (s.action == 2) {
    if (g_InputPressed & 0x210) {
      PlaySystemSound(3);
      s.assigning = 1;
      s.assignCounter = 0;
      ShowHelpBar(38, 16, 1);
      s.action = 1;
    } else if (g_InputPressed & 0x100) {
      PlaySystemSound(4);
      ShowHelpBar(38, 16, 1);
      s.action = 1;
    } else {
      // One move a frame; with several directions held, the first in this order wins.
      for (std::uint32_t key : {INPUT_UP, INPUT_DOWN, INPUT_LEFT, INPUT_RIGHT})
        if (g_InputRepeat & key) {
          PlaySystemSound(0);
          s.grid = MoveCastGridCursor(s.grid, key);
          break;
        }
    }
  }
}

// Later steps override earlier ones: the fade may enable input, the opening lock then decides it,
// and a face in flight switches it off last.
void StepCastEditorAnimation() {
  SettingsMenuWork& w = *g_SettingsMenu;
  SceneViewerState& s = w.scenes;
  StepSettingsPageFadeIn(&s.editorFade);
  StepListWindowScroll(s.scenes);
  // Steps of 2 up to 24 keep input off for twelve frames after the editor starts, whether newly
  // opened or back from playing.
  if (s.editorStart < kEditorLock) {
    s.editorStart += 2;
    w.inputEnabled = 0;
  } else {
    w.inputEnabled = 1;
  }
  // For 24 frames the face travels with input off, so role, scene and grid cursor can't change
  // before the slot is written on the last one. An officer may hold several roles; no other slot
  // is looked at.
  if (s.assigning) {
    w.inputEnabled = 0;
    if (++s.assignCounter >= kAssignSteps) {
      s.assignCounter = 0;
      w.inputEnabled = 1;
      s.assigning = 0;
      s.slots[CurrentSlot(s)] = static_cast<std::uint8_t>(s.grid);
    }
  }
}

void RunCastEditor() {
  StartCastEditor();
  for (;;) {
    StepCastEditorInput();
    // Playing from the editor may have failed to bring the menu back.
    if (!g_SettingsMenu) return;
    if (g_SettingsMenu->scenes.action == 0) return;  // the editor faded out
    StepCastEditorAnimation();
    RunSettingsMenuFrame(kDrawing);
  }
}

void RunSceneViewerPage() {
  EnterSceneViewerPage();
  RunSettingsMenuFrame(0);
  for (;;) {
    if (!g_SettingsMenu) return;
    const int action = RunSceneViewerMenu();
    if (action == 1) {
      RunCastEditor();
      // From 0 the menu fades in again; after playing, 240 shows it at full alpha in one step.
      if (g_SettingsMenu) g_SettingsMenu->scenes.menuFade = 0;
    } else if (action == 3) {
      PlayViewerSceneSequence(1);
      if (g_SettingsMenu) g_SettingsMenu->scenes.menuFade = 240;
    } else if (action == 4) {
      StoreSceneViewerSettings();
      RunSettingsMenuFrame(0);
      RunSettingsMenuFrame(0);
      return;
    }
  }
}

// Actions 0 and 3 draw the menu and the others draw the editor, so the menu stays on screen while
// a sequence chosen from it fades out.
void DrawSceneViewerPage() {
  SettingsMenuWork& w = *g_SettingsMenu;
  const SceneViewerState& s = w.scenes;
  const SettingsValues& v = w.values;
  const int a = w.layerAlpha;
  if (s.action == 0 || s.action == 3) {
    for (int row = 0; row < 4; ++row) {
      const int y = kMenuRowY[row];
      PlaceSettingsBar(56, y + 2, 244, a);
      PlaceSettingsPicture(kPicSceneLabels, 0, 74, y - 24, 240, 30, 0, 30 * row, 240, 30, 128, a);
    }
    BuildSettingsFrame(374, 120, 180, 24, a);
    PlaceSettingsPicture(kPicSceneModes, 0, 380, 120, 168, 24, 0,
                         24 * std::min<int>(v.sceneOrder, kOrderModes - 1), 168, 24, 128, a);
    PlaceSettingsArrows(354, 558, 124, a, w.arrowsActive);
    PlaceSettingsChoice(364, 146, 3, v.sceneRepeat == 0, a);
    PlaceSettingsChoice(464, 146, 4, v.sceneRepeat == 1, a);
    return;
  }
  // The editor.
  const bool choosing = s.action == 1 || s.action == 2;
  // A second tick besides the one in RunSettingsMenuFrame, so the editor's frames blink in 64
  // frames instead of 128 while input is on.
  if (choosing) AdvanceSettingsFrameCounter(1);
  const int blink = GetSettingsBlinkTint();
  // While an officer is being chosen the scene and role frames hold a steady 64 and the grid frame
  // blinks.
  const int sceneTint = s.action == 2 ? 64 : blink;
  const ListWindowState& m = s.scenes;
  PlaceListWindowRows(m, 28, 82, kPicSceneStrips, kCastScenes, a);
  if (m.first != 1) PlaceSettingsPicture(kPicArrows, 0, 52, 62, 16, 16, 32, 0, 16, 16, 128, a);
  if (m.last != kCastScenes)
    PlaceSettingsPicture(kPicArrows, 0, 52, 388, 16, 16, 48, 0, 16, 16, 128, a);
  // The cursor can be one row outside the window until the scroll catches up; the clamp keeps the
  // frame on a visible row.
  const int row = std::clamp(m.cursor - m.first, 0, kVisibleScenes - 1);
  BuildSettingsFrame(38, 84 + 30 * row, 44, 27, a, choosing ? sceneTint : 128);
  BuildSettingsFrame(100, 80, 522, 106, a);
  BuildSettingsFrame(100, 194, 522, 214, a);
  PlaceSettingsPicture(kPicCastCaptions, 0, 300, 80, 256, 20, 0, kRolesCaptionTop, 256, 20, 128, a);
  BuildSettingsFrame(270, 16, 258, 42, a);
  PlaceSettingsPicture(kPicCastCaptions, 0, 270, 18, 258, 38, 0, kCastCaptionTop, 258, 38, 128, a);
  PlaceSettingsPicture(kPicCastCaptions, 0, 435, 175, 48, 40, 0, kCastPointerTop, 48, 40, 128, a);
  PlaceSettingsBankPicture(1, std::clamp(m.cursor - 1, 0, kCastScenes - 1), 105, 85, 192, 96, 256,
                           128, kSettingsDepth, a);
  // The roles, each on the colour of its officer's grid row, with his face.
  const int first = g_SceneFirstCastSlot[std::clamp(m.cursor - 1, 0, kCastScenes - 1)];
  for (int j = 0; j < RoleCount(s); ++j) {
    const int k = std::min<int>(s.slots[first + j], kSettingsOfficers - 1);
    const int* colour = kGridRowColours[GridRow(k)];
    PlaceSettingsFlatRect(310 + 68 * j, 104, 64, 79, colour[0], colour[1], colour[2], a);
    PlaceSettingsFace(FaceOf(k), 310 + 68 * j, 104, 64, 79, kSettingsDepth, a);
  }
  // The grid: its rows' colours, then every officer's face.
  for (int r = 0; r < 4; ++r) {
    const int* colour = kGridRowColours[r];
    PlaceSettingsFlatRect(105, 200 + 50 * r, kGridRowWidth[r], 48, colour[0], colour[1], colour[2],
                          a);
    for (int c = 0; c < kGridRowLength[r]; ++c)
      PlaceSettingsFace(FaceOf(kGridRowStart[r] + c), 105 + 39 * c, 200 + 50 * r, 39, 48,
                        kSettingsDepth, a);
  }
  for (int j = 0; j < RoleCount(s); ++j)
    if (choosing && j == s.role) BuildSettingsFrame(310 + 68 * j, 104, 64, 79, a, sceneTint);
  const int r = GridRow(s.grid), c = s.grid - kGridRowStart[r];
  if (s.action == 2) BuildSettingsFrame(105 + 39 * c, 200 + 50 * r, 39, 48, a, blink);
  // The chosen face on its way from its cell to the role.
  if (s.assigning)
    PlaceZoomedRect(FaceOf(s.grid), 105 + 39 * c, 200 + 50 * r, 39, 48, 310 + 68 * s.role, 106, 64,
                    79, kAssignDepth, s.assignCounter, kAssignSteps, a);
}
