// The input settings page of the settings menu: for each player the game controller of his input
// map, his turn direction, the two bindings of fifteen actions in a scrolling grid, and a reset
// to the defaults. Both maps are written when the page is left, changed or not.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "audio/sound_front_end.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/input_maps.h"
#include "core/random_numbers.h"
#include "save/save_options.h"
#include "ui/kit/binding_text.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/ui_messages.h"
#include "ui/settings_menu.h"

// Runs a modal loop over g_SettingsMenu->input, whose pageState decides what runs and what is
// drawn: 1 is the choice of player, 2 and 3 are the pages of players 0 and 1, and 0 ends the loop.
// RunInputSettingsPage lists the controllers, then alternates RunPlayerChoice and RunPlayerPage
// until the choice is cancelled. Both loops read input, change the shared state and run a menu
// frame; DrawInputSettingsPage draws from that state. Controller and binding changes go straight
// into the player's InputMap, while the turn direction waits in values until the page is left.
void DrawInputSettingsPage();

namespace {

constexpr int kRowDevice = 0, kRowTurn = 1, kRowKeys = 2, kRowDefaults = 3;
constexpr int kRowY[4] = {88, 118, 148, 368};
constexpr int kCursorWidth[4] = {148, 244, 220, 268};
constexpr int kGridRows = 15, kGridVisible = 6;
// The action number of each grid row. It is both the map entry to edit and the offset of the name
// from kActionNameMessage: row 0 is action 2, so its name is message 264.
constexpr int kGridActions[kGridRows] = {2, 3, 0, 1, 10, 11, 9, 8, 14, 15, 13, 12, 7, 5, 4};
constexpr int kActionNameMessage = 262;
constexpr std::uint32_t kEscapeKey = 1;
constexpr int kHelpSelectDecideBack = 29, kHelpSelectChangeBack = 30, kHelpDecideBack = 31,
              kHelpGrid = 63, kHelpPressAControl = 64;
const char kNoDevice[] = "なし";
const char kGamePad[] = "ゲームパッド";
const char kDuplicateWarning[] = "注意　同じボタンまたはキーが設定されています。";

bool NoControllers() { return CountGameControllers() <= 0; }

int RowHelp(int row) {
  return row == kRowKeys || row == kRowDefaults ? kHelpSelectDecideBack : kHelpSelectChangeBack;
}

// Entry 0 stands for no controller and pad i sits at entry i + 1, so two pads give three entries.
// If the allocation fails, the list is null with a count of 0, which StepDevice and DrawPlayerPage
// check for.
void BuildDeviceList(InputPageState& s) {
  const int pads = std::max(CountGameControllers(), 0);
  const int count = pads + 1;
  void* memory = AllocGameMemory(16, sizeof(InputDeviceEntry) * static_cast<std::uint64_t>(count));
  s.devices = static_cast<InputDeviceEntry*>(memory);
  s.deviceCount = s.devices ? count : 0;
  if (!s.devices) return;
  s.devices[0].controller = -1;
  std::snprintf(s.devices[0].text, kInputDeviceTextBytes, "%s", kNoDevice);
  for (int i = 0; i < pads; ++i) {
    s.devices[i + 1].controller = i;
    char text[64];
    std::snprintf(text, sizeof text, "%s　%ld", kGamePad, static_cast<long>(i + 1));
    // The precision counts bytes, not characters. In UTF-8 the name takes 18 bytes and the wide
    // space 3, which leaves room for a two-digit number.
    std::snprintf(s.devices[i + 1].text, kInputDeviceTextBytes, "%.23s", text);
  }
}

// Clears the pointer and the count as well, so that later index tests fail instead of reaching
// freed memory.
void FreeDeviceList(InputPageState& s) {
  FreeGameMemory(s.devices);
  s.devices = nullptr;
  s.deviceCount = 0;
}

// The entry of the map's controller; 0 (none) when the map uses none or names no attached pad.
int DeviceIndexOf(const InputPageState& s, int player) {
  const InputMap* map = GetInputMap(player);
  if (!map || !map->controllerFlag) return 0;
  for (int i = 0; i < s.deviceCount; ++i)
    if (s.devices[i].controller >= 0 && s.devices[i].controller == map->controllerIndex) return i;
  return 0;
}

// The page ramp: alpha v / 2 + 8 up to 240, then the input.
void StepRamp(SettingsMenuWork& w, int* v) {
  // A finished ramp does nothing more, so it cannot switch the input back on while the key grid
  // opens with inputEnabled at 0. Starting from 0, alpha goes 8, 13, 18 and so on, and the 25th
  // call enables the input.
  if (*v > 240) return;
  w.layerAlpha = static_cast<std::uint8_t>(std::min(*v / 2 + 8, 128));
  w.alphaMirror = w.layerAlpha;
  *v += 10;
  if (*v > 240) {
    w.inputEnabled = 1;
    w.layerAlpha = 128;
    w.alphaMirror = 128;
  }
}

// Loops while result is -1 and hands the choice on through pageState. The masks are not shifted,
// so they test the low 16 bits, the half that the player pages read for player 0.
void RunPlayerChoice() {
  SettingsMenuWork* w = g_SettingsMenu;
  ShowHelpBar(kHelpDecideBack, 16, 0);
  w->inputEnabled = 0;
  w->input.pageState = 1;
  w->input.markerStep = 0;
  int ramp = 0, result = -1;
  for (;;) {
    if (w->inputEnabled) {
      if (g_InputPressed & 0x100) {
        PlaySystemSound(4);
        w->keepTitle = 0;
        result = 0;
      } else if (g_InputPressed & 0x210) {
        PlaySystemSound(3);
        w->keepTitle = 1;
        result = w->input.playerChoice == 0 ? 2 : 3;
      } else if (g_InputRepeat & 0x3) {
        PlaySystemSound(0);
        w->input.playerChoice = 1 - w->input.playerChoice;
      }
    }
    if (result >= 0) break;
    StepRamp(*w, &ramp);
    w->input.markerStep = std::min(w->input.markerStep + 1, 15);
    SetSettingsCursor(34, w->input.playerChoice == 0 ? 88 : 118, 340, 30, GetSettingsBlinkTint());
    RunSettingsMenuFrame(2);
  }
  w->inputEnabled = 0;
  FadeOutSettingsPage(2);
  w->input.markerStep = 0;
  // Set after the fade, because drawing depends on pageState: a frame drawn during the fade still
  // shows the choice.
  w->input.pageState = result;
}

// Steps through the device list with wrap-around and writes the result into the player's map at
// once. An empty list returns early, which also keeps the modulo from dividing by zero.
void StepDevice(SettingsMenuWork& w, int player) {
  InputPageState& s = w.input;
  const std::uint32_t pressed = g_InputPressed >> (16 * player);
  if (!(pressed & 0xC) || s.deviceCount <= 0) return;
  std::uint8_t& index = w.values.device[player];
  // Going back adds deviceCount - 1 to avoid a negative value: with three entries, index 0 becomes
  // (0 + 2) % 3 = 2.
  index = static_cast<std::uint8_t>((pressed & 0x4) ? (index + s.deviceCount - 1) % s.deviceCount
                                                    : (index + 1) % s.deviceCount);
  PlaySystemSound(0);
  InputMap* map = GetInputMap(player);
  if (!map) return;
  const int controller = s.devices[index].controller;
  // Entry 0 has controller -1: it only clears the flag and leaves the stored controller index
  // alone.
  if (controller < 0) {
    map->SetControllerFlag(0);
  } else {
    map->SetControllerFlag(1);
    const GameController* pad = GetController(controller);
    map->SetControllerIndex(pad ? pad->GetIndex() : controller);
  }
}

// 1 when the key grid takes the input.
int StepRows(SettingsMenuWork& w, int player) {
  InputPageState& s = w.input;
  const std::uint32_t pressed = g_InputPressed >> (16 * player);
  const std::uint32_t repeat = g_InputRepeat >> (16 * player);
  int& row = s.rowCursor[player];
  // A decide press ends the step here even on the device and turn rows, where it does nothing, so
  // the cursor cannot move in the same frame.
  if (pressed & 0x210) {
    if (row == kRowDefaults) {
      PlaySystemSound(3);
      if (AskSettingsResetQuestion(2)) {
        PlaySystemSound(3);
        // The values shown on the page are kept apart from the map, so they are reset along with
        // it.
        w.values.device[player] = 0;
        w.values.turnDirection[player] = 0;
        ResetInputMap(player);
      }
    } else if (row == kRowKeys) {
      PlaySystemSound(3);
      // The input stays off until RunPlayerPage has counted gridOpening past 240.
      w.inputEnabled = 0;
      s.gridOpening = 0;
      ShowHelpBar(kHelpGrid, 16, 1);
      return 1;
    }
    return 0;
  }
  int step = 0;
  if (repeat & 0x2) step = 1;
  // Three steps down modulo four are one step up: row 0 goes to 3. Down wins when both are held.
  if (!step && (repeat & 0x1)) step = 3;
  if (step) {
    PlaySystemSound(0);
    row = (row + step) % 4;
    // Without a controller the device row is passed over in the same direction: up from row 1
    // lands on 0 and then on 3.
    if (row == kRowDevice && NoControllers()) row = (row + step) % 4;
    ShowHelpBar(RowHelp(row), 16, 1);
  }
  return 0;
}

// Null when the player has no map, so callers must check. gridRow has to lie within kGridActions.
InputMapEntry* GridEntry(const InputPageState& s, int player) {
  InputMap* map = GetInputMap(player);
  return map ? map->GetEntry(static_cast<std::uint32_t>(kGridActions[s.gridRow])) : nullptr;
}

// 0 when the grid closes.
int StepGrid(SettingsMenuWork& w, int player) {
  InputPageState& s = w.input;
  if (s.waiting) {
    // Tested before the search for a pressed control, so this key ends the wait with the old
    // binding kept and cannot itself be bound here.
    if (IsKeyPressed(kEscapeKey)) {
      s.waiting = 0;
      ShowHelpBar(kHelpGrid, 16, 1);
      PlaySystemSound(4);
      return 1;
    }
    ControlDescriptor control{};
    control.device = kInputDeviceNone;
    if (!FindPressedControl(&control, true)) return 1;
    SyncInputStates();
    // Clears the menu input as well, so that the control just captured is not left there as a menu
    // command.
    g_InputHeld = g_InputPressed = g_InputRepeat = 0;
    const int k = 1 - s.leftColumn;
    if (InputMapEntry* entry = GridEntry(s, player)) {
      // Checked before the store, while the slot still holds its old binding. A duplicate only
      // raises the warning; the control is stored either way.
      if (IsBindingUsed(control, entry->GetBindingRef(k))) s.duplicateWarning = 1;
      *entry->GetBindingRef(k) = control;
    }
    s.waiting = 0;
    ShowHelpBar(kHelpGrid, 16, 1);
    PlaySystemSound(2);
    return 1;
  }
  const std::uint32_t pressed = g_InputPressed >> (16 * player);
  const std::uint32_t repeat = g_InputRepeat >> (16 * player);
  if (pressed & 0x100) {
    ShowHelpBar(kHelpSelectDecideBack, 16, 1);
    PlaySystemSound(4);
    s.duplicateWarning = 0;
    return 0;
  }
  if (pressed & 0x210) {
    ReadInputEvents();
    PlaySystemSound(3);
    s.waiting = 1;
    ShowHelpBar(kHelpPressAControl, 16, 1);
    s.duplicateWarning = 0;
  } else if ((repeat & 0x1) && s.gridRow > 0) {
    PlaySystemSound(0);
    --s.gridRow;
    // Keeps gridRow within gridTop..gridTop + 5. The cursor moves one row at a time, so one scroll
    // step is enough: from top 0, moving from row 5 to 6 makes the top 1. Unlike the page's rows,
    // the grid does not wrap.
    if (s.gridRow < s.gridTop) s.gridTop = s.gridRow;
    s.duplicateWarning = 0;
  } else if ((repeat & 0x2) && s.gridRow + 1 < kGridRows) {
    PlaySystemSound(0);
    ++s.gridRow;
    if (s.gridRow > s.gridTop + 5) ++s.gridTop;
    s.duplicateWarning = 0;
  } else if (repeat & 0xC) {
    PlaySystemSound(0);
    // leftColumn is 1 for binding 0 and 0 for binding 1, hence the 1 - leftColumn wherever a
    // binding is picked.
    s.leftColumn = 1 - s.leftColumn;
    s.duplicateWarning = 0;
  } else if (pressed & 0x800) {
    PlaySystemSound(3);
    if (InputMapEntry* entry = GridEntry(s, player)) entry->ClearBinding(1 - s.leftColumn);
    s.duplicateWarning = 0;
  }
  return 1;
}

// Runs one player's page until he backs out. The grid starts again at its first row and left
// column, but rowCursor is kept, so a second visit returns to the row he left.
void RunPlayerPage(int player) {
  SettingsMenuWork* w = g_SettingsMenu;
  InputPageState& s = w->input;
  s.player = player;
  w->inputEnabled = 0;
  s.gridActive = 0;
  s.markerStep = 0;
  s.leftColumn = 1;
  s.gridRow = s.gridTop = 0;
  ShowHelpBar(RowHelp(s.rowCursor[player]), 16, 0);
  int ramp = 0;
  for (;;) {
    w->arrowsActive = 0;
    if (w->inputEnabled) {
      if (s.gridActive) {
        s.gridActive = StepGrid(*w, player);
      } else {
        // Back leaves the page only while the grid is inactive; with the grid active, StepGrid
        // takes the same button and closes the grid.
        if ((g_InputPressed >> (16 * player)) & 0x100) break;
        s.gridActive = StepRows(*w, player);
        if (s.rowCursor[player] == kRowDevice) {
          w->arrowsActive = 1;
          w->arrowCounter = (w->arrowCounter + 1) % 48;
          StepDevice(*w, player);
        } else if (s.rowCursor[player] == kRowTurn) {
          CycleSettingsChoice(&w->values.turnDirection[player], 2, 16 * player);
        }
      }
    }
    StepRamp(*w, &ramp);
    if (!s.gridActive) {
      // The closing grid counts back down from 252 in 14 frames. DrawPlayerPage keeps drawing it
      // until the counter reaches 0, though the rows already take input.
      if (s.gridOpening > 0) s.gridOpening -= 18;
      const int row = s.rowCursor[player];
      SetSettingsCursor(34, kRowY[row], kCursorWidth[row], 30, GetSettingsBlinkTint());
    } else if (s.gridOpening > 240) {
      w->inputEnabled = 1;
    } else {
      s.gridOpening += 18;
    }
    s.markerStep = std::min(s.markerStep + 1, 15);
    RunSettingsMenuFrame(2);
  }
  PlaySystemSound(4);
  w->keepTitle = 1;
  RunSettingsMenuFrame(2);
  w->inputEnabled = 0;
  FadeOutSettingsPage(2);
  s.pageState = 1;
  s.markerStep = 0;
}

void DrawPlayerChoice(SettingsMenuWork& w) {
  const int a = w.layerAlpha;
  PlaceSettingsPicture(kPicIllustrations, kIllustrationChoice, 74, 90, 256, 64, 0, 0, 256, 64, 128,
                       a);
  PlaceSettingsBar(56, 116, 264, a);
  PlaceSettingsBar(56, 148, 264, a);
  PlaceSettingsPicture(kPicIllustrations, kSettingsInput, 404, 192, 200, 200, 0, 0, 200, 200, 128,
                       a);
  // The markers slide in from x 640 to x 330 over 15 frames, as markerStep grows.
  const int x = LerpInt(640, 330, w.input.markerStep, 15);
  for (int p = 0; p < 2; ++p)
    PlaceSettingsPicture(kPicIllustrations, kIllustrationMarkers, x, p == 0 ? 96 : 124, 48, 16, 0,
                         16 * p, 48, 16, 128, a);
}

void DrawGrid(SettingsMenuWork& w, int player) {
  const InputPageState& s = w.input;
  const int a = w.layerAlpha;
  const int headerX[3] = {125, 292, 459};
  for (int c = 0; c < 3; ++c)
    PlaceSettingsPicture(kPicIllustrations, kIllustrationHeaders, headerX[c], 177, 140, 30, 0,
                         30 * c, 140, 30, 128, a);
  // Without a map the action names are still drawn, just with no bindings beside them.
  InputMap* map = GetInputMap(player);
  for (int j = 0; j < kGridVisible; ++j) {
    const int row = s.gridTop + j;
    if (row >= kGridRows) break;
    const int y = 220 + 22 * j;
    const int action = kGridActions[row];
    PlaceSettingsText(g_UiMessages[kActionNameMessage + action], 12, 139, y, 16, a);
    InputMapEntry* entry = map ? map->GetEntry(static_cast<std::uint32_t>(action)) : nullptr;
    for (int k = 0; k < 2 && entry; ++k) {
      // The binding being replaced is left blank while the page waits for a control.
      if (s.waiting && row == s.gridRow && k == 1 - s.leftColumn) continue;
      char* text = nullptr;
      DescribeBinding(*entry->GetBindingRef(k), &text);
      if (text) {
        PlaceSettingsText(text, 10, k == 0 ? 306 : 473, y, 16, a);
        // The text from DescribeBinding belongs to this loop and must be released with free, once
        // it has been placed.
        std::free(text);
      }
    }
  }
  if (s.gridTop > 0) PlaceSettingsPicture(kPicArrows, 0, 139, 202, 16, 16, 32, 0, 16, 16, 128, a);
  if (s.gridTop < kGridRows - kGridVisible)
    PlaceSettingsPicture(kPicArrows, 0, 139, 352, 16, 16, 48, 0, 16, 16, 128, a);
  if (s.waiting) AdvanceSettingsFrameCounter(5);
  // The cursor is placed by its row within the visible window, at the same 22 pixel pitch as the
  // text.
  PlaceSettingsPicture(kPicCursor, 0, s.leftColumn ? 296 : 463, 219 + 22 * (s.gridRow - s.gridTop),
                       138, 22, 0, 0, 32, 32, GetSettingsBlinkTint(), a);
  if (s.duplicateWarning) {
    PlaceSettingsPicture(kPicWarningBox, 0, 300, 30, 320, 60, 0, 0, 32, 32, 128, a);
    PlaceSettingsText(kDuplicateWarning, 24, 310, 40, 12, a);
  }
}

void DrawPlayerPage(SettingsMenuWork& w, int player) {
  const InputPageState& s = w.input;
  const int a = w.layerAlpha;
  const bool grid = s.gridActive || s.gridOpening > 0;
  for (int row = 0; row < 4; ++row) {
    // Half tint marks what cannot be used now: the other rows while the grid is up, and the device
    // row without a controller.
    int tint = grid && row != kRowKeys ? 64 : 128;
    if (row == kRowDevice && NoControllers()) tint = 64;
    PlaceSettingsPicture(kPicInputLabels, 0, 74, kRowY[row], 184, 30, 0, 30 * row, 184, 30, tint,
                         a);
    PlaceSettingsBar(56, kRowY[row] + 26, row == kRowKeys ? 128 : 224, a * tint / 128);
  }
  const int device = w.values.device[player];
  BuildSettingsFrame(310, 86, 200, 26, a);
  // Covers a list that could not be allocated: the frame is then drawn empty.
  if (s.devices && device < s.deviceCount)
    PlaceSettingsText(s.devices[device].text, 24, 318, 88, 20, a);
  PlaceSettingsArrows(290, 514, 92, a, w.arrowsActive);
  for (int i = 0; i < 2; ++i)
    PlaceSettingsChoice(i == 0 ? 294 : 394, 118, 5 + i, w.values.turnDirection[player] == i,
                        grid ? a / 2 : a);
  PlaceSettingsPicture(kPicIllustrations, kIllustrationMarkers, LerpInt(640, 214, s.markerStep, 15),
                       34, 48, 16, 0, 16 * player, 48, 16, 128, a);
  if (grid) DrawGrid(w, player);
}

}  // namespace

// Runs the whole page. g_SettingsMenu must be set up by the caller, and the device list lives only
// for the length of this call.
void RunInputSettingsPage() {
  SettingsMenuWork* w = g_SettingsMenu;
  InputPageState& s = w->input;
  s.gridActive = s.gridRow = s.gridTop = s.waiting = s.duplicateWarning = 0;
  s.leftColumn = 1;
  for (int i = 0; i < 5; ++i) s.rowKinds[i] = i;
  // Starts below the device row when there is no controller, in keeping with StepRows, which never
  // stops there in that case.
  s.rowCursor[0] = s.rowCursor[1] = NoControllers() ? kRowTurn : kRowDevice;
  s.playerChoice = 0;
  BuildDeviceList(s);
  RunSettingsMenuFrame(0);
  RunPlayerChoice();
  while (g_SettingsMenu->input.pageState != 0) {
    const int player = g_SettingsMenu->input.pageState == 2 ? 0 : 1;
    // Looked up again from the map on every visit, before the page draws or steps the index.
    g_SettingsMenu->values.device[player] =
        static_cast<std::uint8_t>(DeviceIndexOf(g_SettingsMenu->input, player));
    RunPlayerPage(player);
    RunPlayerChoice();
  }
  w = g_SettingsMenu;
  SaveInputMap(0);
  SetPlayerTurnDirection(0, w->values.turnDirection[0]);
  SaveInputMap(1);
  SetPlayerTurnDirection(1, w->values.turnDirection[1]);
  w->inputEnabled = 0;
  w->alphaMirror = 0;
  // pageState is 0 by now, so the last two frames draw neither page and do not need the list.
  FreeDeviceList(w->input);
  RunSettingsMenuFrame(0);
  RunSettingsMenuFrame(0);
}

// These wrappers open the functions of the unnamed namespace to other files. They work on
// g_SettingsMenu, which must not be null.
void BuildInputDeviceList() { BuildDeviceList(g_SettingsMenu->input); }
void FreeInputDeviceList() { FreeDeviceList(g_SettingsMenu->input); }
int FindInputDeviceIndex(int player) { return DeviceIndexOf(g_SettingsMenu->input, player); }
int StepInputRows(int player) { return StepRows(*g_SettingsMenu, player); }
int StepInputGrid(int player) { return StepGrid(*g_SettingsMenu, player); }

// Page states 2 and 3 become players 0 and 1; in state 0 nothing is drawn.
void DrawInputSettingsPage() {
  SettingsMenuWork& w = *g_SettingsMenu;
  if (w.input.pageState == 1)
    DrawPlayerChoice(w);
  else if (w.input.pageState == 2 || w.input.pageState == 3)
    DrawPlayerPage(w, w.input.pageState - 2);
}
