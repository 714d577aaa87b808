/*
 * Runs the pre-battle menu as a blocking loop that ends with an exit code. RunPreBattleScreen sets
 * up the panels and the shared control record, then RunPreBattlePanels reads the cursors, opens
 * the chosen tab, hands control to its handler and closes it again unless the handler's answer
 * ends the screen. Waits go through StepPreBattleFrame, which updates, draws and flips one frame,
 * so animations run on inside prompts. g_control links the parts: input passes its current player
 * on, the frame step raises joined, and the display reads the tab list from it.
 */
#include "screens/pre_battle_screen.h"

#include <algorithm>

#include "audio/bgm_requests.h"
#include "audio/sound_front_end.h"
#include "battle/flow/hud/join_prompt.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "core/app_view.h"
#include "core/input_devices.h"
#include "effects/core/screen_fade.h"
#include "platform/base/messages.h"
#include "render/cameras.h"
#include "render/views.h"
#include "save/save_file.h"
#include "save/save_record_accessors.h"
#include "screens/army_group_panel.h"
#include "screens/battle_log_panel.h"
#include "screens/condition_panel.h"
#include "screens/equip_panel.h"
#include "screens/guard_panel.h"
#include "screens/map_view.h"
#include "screens/officer_cards.h"
#include "screens/officer_panel_drawing.h"
#include "screens/officer_status_panel.h"
#include "screens/pre_battle_display.h"
#include "screens/preparation_drawing.h"
#include "screens/preparation_handlers.h"
#include "screens/preparation_menu.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/message_window.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_messages.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/save_task.h"

// Optional; called before a prompt opens, with the message number and the player asked. The quit
// prompts add 1000 to their save message index (1019 to 1022); the others pass the UI message
// number as it is.
void (*g_PreBattlePromptHook)(int message, int player) = nullptr;
// Optional; called when the frame is drawn but not yet flipped.
void (*g_PreBattleFrameHook)() = nullptr;

namespace {

// Masks for one player's 16 bits. Player 1 has the low half of an input word and player 2 the high
// half, so the word is shifted right by 16 * player before the test.
constexpr std::uint32_t kUp = 0x1, kDown = 0x2, kStart = 0x10, kCancel = 0x100;
constexpr std::uint32_t kPageLeft = 0x4000, kPageRight = 0x8000;
constexpr std::uint32_t kZoomIn = 0x2000, kZoomOut = 0x1000;
constexpr float kMapTurnStep = 0.012271847f, kMapZoomStep = 0.02f;
constexpr int kStaggerFrames = 4;
constexpr int kPromptDepth = 0xFFFE;
constexpr int kJoinedMessage = 304, kLeaveMessage = 305, kChangeOfficerMessage = 368;
constexpr int kSaveFirst[2] = {19, 21}, kQuitUnsaved[2] = {20, 22};  // main menu, Windows
constexpr int kSuspendSave = 5;
constexpr int kMenuBgm = 26;

PreBattleControl g_control{};
int g_mode = 0;

int HelpLine(int mode) { return mode == 1 ? 66 : 65; }
// Tabs that leave the screen with code 0 instead of running a handler.
bool EndsScreen(int kind) { return kind == kTabStartBattle || kind == kTabReturnToBattle; }

// Tests before it steps, so a condition already met costs no frame. The condition has to come true
// through StepPreBattleFrame, or the wait does not end.
template <class F>
void RunFramesUntil(F done) {
  while (!done()) StepPreBattleFrame();
}

// An except of -1 tests the whole list.
bool AllTabsIn(int state, int except) {
  for (int i = 0; i < g_control.tabCount; ++i)
    if (i != except && GetPreBattleTabState(i) != state) return false;
  return true;
}

// Every fourth frame from now the next tab of the list (but `except`) takes `state`, until
// all of them are `until`.
void StaggerTabs(int state, int until, int except) {
  // until must be the state that the new state settles into, or the loop does not end. With five
  // tabs and except 2, tabs 0, 1, 3 and 4 start on frames 0, 4, 8 and 12; the last settles 12
  // steps later, so this returns at frame 24.
  int next = 0;
  for (int frame = 0;; ++frame) {
    if (frame % kStaggerFrames == 0) {
      if (next == except) ++next;
      if (next < g_control.tabCount) SetPreBattleTabState(next++, state);
    }
    if (next >= g_control.tabCount && AllTabsIn(until, except)) return;
    StepPreBattleFrame();
  }
}

// The map's spin-in starts under the fade and is awaited at the end together with the tabs, so the
// menu reads no input before both have settled.
void OpenPreBattleScreen(int mode) {
  StartMapViewSpinIn(48);
  StartScreenFade(0, 16, 0);
  RunFramesUntil([] { return IsScreenFadeDone(); });
  ShowHelpBar(HelpLine(mode), 16, 0);
  SetStageHeaderShown(1);
  int next = 0;
  for (int frame = 0;; ++frame) {
    if (frame % kStaggerFrames == 0 && next < g_control.tabCount)
      SetPreBattleTabState(next++, kTabAppearing);
    if (next >= g_control.tabCount && AllTabsIn(kTabIdle, -1) && !IsMapViewAnimating()) return;
    StepPreBattleFrame();
  }
}

void OpenPreBattlePanel(int tab, int player) {
  const int kind = g_control.tabKinds[tab];
  SetStageHeaderShown(0);
  if (kind == kTabPreparation || kind == kTabEquipmentView) FocusMapOnMarker(32, 2, player);
  if (kind == kTabMap) MoveMapViewToOverview(32);
  // The header fade and the map move run during these frames. The chosen tab stays while the rest
  // leave; one that ends the screen keeps its row and does not rise.
  StaggerTabs(kTabLeaving, kTabHidden, tab);
  if (EndsScreen(kind)) return;
  SetPreBattleTabState(tab, kTabRising);
  RunFramesUntil([tab] { return GetPreBattleTabState(tab) == kTabOpen; });
}

// Undoes OpenPreBattlePanel in reverse: the open tab goes back to its row first, then the others
// come in around it.
void ClosePreBattlePanel(int tab) {
  const int kind = g_control.tabKinds[tab];
  if (!EndsScreen(kind)) {
    SetPreBattleTabState(tab, kTabReturning);
    RunFramesUntil([tab] { return GetPreBattleTabState(tab) == kTabIdle; });
  }
  SetStageHeaderShown(1);
  StaggerTabs(kTabAppearing, kTabIdle, tab);
  // For these kinds the menu waits until the map view is at rest.
  if (kind == kTabPreparation || kind == kTabMap || kind == kTabArmyGroups ||
      kind == kTabEquipmentView || kind == kTabBattleLog)
    RunFramesUntil([] { return !IsMapViewAnimating(); });
}

void ReadMapRotateInput() {
  const int players = g_control.twoPlayers ? 2 : 1;
  for (int p = 0; p < players; ++p) {
    const std::uint32_t held = g_InputHeld >> (16 * p);
    // With two players both halves are applied in the same frame, so opposite turns held together
    // cancel out.
    if (held & kPageLeft) RotateMapOrbit(kMapTurnStep);
    if (held & kPageRight) RotateMapOrbit(-kMapTurnStep);
    if (held & kZoomIn) ZoomMapView(-kMapZoomStep);
    if (held & kZoomOut) ZoomMapView(kMapZoomStep);
  }
}

// Blocks until the tab's panel or question is finished. kPreBattleBackToMenu brings the menu back;
// another answer becomes the screen's exit code.
int RunTabHandler(int kind, int player) {
  switch (kind) {
    case kTabPreparation:
      return RunPreparationMenu(player);
    case kTabMap:
      return RunMapTabPanel(player);
    case kTabArmyGroups:
      return RunArmyGroupPanel(player);
    case kTabChangeOfficer:
      return AskChangeOfficer(player);
    case kTabPlayerTwoLeaves:
      return AskPlayerTwoLeave(player);
    case kTabEquipmentView:
      return RunEquipmentView(player);
    case kTabBattleLog:
      return RunBattleLogPanel(player);
    case kTabQuitToMainMenu:
      return AskQuitToMainMenu(player);
    case kTabQuitToWindows:
      return AskQuitToWindows(player);
    default:
      return kPreBattleBackToMenu;
  }
}

// Marks on the tabs under both cursors as a panel opens or the screen ends.
void MarkChosen(int mode, int actor, const int cursor[2], bool ends) {
  int marks[2];
  if (mode == 1) {
    // startingPlayer is used because currentPlayer may already have been passed on.
    const int s = g_control.startingPlayer == 1 ? 1 : 0;
    marks[s] = ends ? kTabMarkReady : kTabMarkActive;
    marks[1 - s] = kTabMarkWaiting;
  } else if (actor == 0) {
    marks[0] = ends ? kTabMarkReady : kTabMarkActive;
    marks[1] = ends ? kTabMarkActive : kTabMarkWaiting;
  } else {
    marks[1] = ends ? kTabMarkReady : kTabMarkActive;
    marks[0] = kTabMarkReady;
  }
  for (int p = 0; p < 2; ++p) SetPreBattleTabMark(p, cursor[p], marks[p]);
}

// Exit codes: 0 starts or resumes the battle, 4 means player 2 joined, 7 and 8 mean back. Handlers
// supply others, such as 2 or 3 for a change of officer, 5 when player 2 leaves and 6 for the main
// menu.
int RunPreBattlePanels(int mode) {
  PreBattleControl& c = g_control;
  int cursor[2] = {0, 0};
  // Confirmation bits of the two players. Outside mode 1 a two-player game ends the screen only at
  // 3, when both have confirmed; ReadPreBattleMenuInput does the flipping.
  int ready = mode == 1 ? 0 : 2;
  int actor = 2;
  int choice = kPreBattleNoChoice;
  int code = 4;  // unless the loop ends otherwise: player 2 joined
  OpenPreBattleScreen(mode);
  SetPreBattleTabMarks(cursor[0], cursor[1]);
  // joined can be raised while a panel is open. The loop then ends once that panel has closed back
  // to the menu, with code still 4.
  while (!c.joined) {
    ReadMapRotateInput();
    choice = ReadPreBattleMenuInput(&cursor[0], &cursor[1], mode, &actor, &ready);
    if (mode == 1) {
      c.waitingLabel = 0;
      SetPreBattleTabMarks(c.currentPlayer == 0 ? cursor[0] : kPreBattleNoChoice,
                           c.currentPlayer == 1 ? cursor[1] : kPreBattleNoChoice);
    } else {
      c.waitingLabel = c.twoPlayers && c.currentPlayer == 0;
      SetPreBattleTabMarks(cursor[0], cursor[1]);
    }
    const int other = 1 - (actor == 1 ? 1 : 0);
    if (EndsScreen(choice)) {
      ConfigureJoinPrompt(0, 1, 0);
      // SetPreBattleTabMarks has just rewritten the marks, so these single ones must come after
      // it.
      if (actor < 2) {
        SetPreBattleTabMark(actor, cursor[actor], kTabMarkReady);
        SetPreBattleTabMark(other, cursor[other], kTabMarkActive);
      }
      // The first of two confirmations is swallowed here: ready is 1 after player 1 alone, so the
      // loop goes on with player 2's cursor.
      if (mode != 1 && c.twoPlayers && ready != 3) {
        choice = kPreBattleNoChoice;
        c.waitingLabel = 0;
      }
    } else if (actor < 2) {
      SetPreBattleTabMark(actor, cursor[actor], kTabMarkActive);
      SetPreBattleTabMark(other, cursor[other],
                          c.currentPlayer == 1 && mode != 1 ? kTabMarkReady : kTabMarkWaiting);
    }
    if (choice == kPreBattleNoChoice) {
      StepPreBattleFrame();
      continue;
    }
    if (choice == kPreBattleBack) {
      code = 0;
      break;
    }
    // actor rather than currentPlayer, which has already changed hands if an ending tab was picked
    // with two players.
    const int p = actor == 1 ? 1 : 0;
    const int tab = cursor[p];
    MarkChosen(mode, p, cursor, EndsScreen(choice));
    HideHelpBar(0);
    OpenPreBattlePanel(tab, p);
    if (EndsScreen(choice)) {
      code = 0;
      break;
    }
    const int result = RunTabHandler(c.tabKinds[tab], p);
    if (result != kPreBattleBackToMenu) {
      code = result;
      break;
    }
    ClosePreBattlePanel(tab);
    ShowHelpBar(HelpLine(mode), 16, 0);
    StepPreBattleFrame();
  }
  c.waitingLabel = 0;
  // Replaces the 0 set at the break. ReadPreBattleMenuInput does not give kPreBattleBack for going
  // back in mode 1, so 7 belongs to mode 2.
  if (choice == kPreBattleBack) code = mode == 0 ? 8 : 7;
  if (code == 4) ShowPlayerTwoJoined();
  HideHelpBar(0);
  StartScreenFade(1, 16, 0);
  RunFramesUntil([] { return IsScreenFadeDone(); });
  return code;
}

struct PromptBox {
  int x, y, w, h, textX, textY;
};

// Fills in the window without opening it, so AskYesNo can start its choice in between; the caller
// opens it.
void OpenPrompt(const PromptBox& b, const char* text) {
  SetupMessageWindow(20, 20, b.x, b.y, kPromptDepth, b.w, b.h);
  SetMessageWindowTextArea(b.textX, b.textY, b.w, b.h);
  SetMessageWindowText(text ? text : "");
}

void ClosePrompt() {
  CloseMessageWindow(0);
  RunFramesUntil([] { return GetMessageWindowState() == kWindowClosed; });
}

bool AskYesNo(const PromptBox& b, const char* text, int message, int player, bool startOnYes) {
  if (g_PreBattlePromptHook) g_PreBattlePromptHook(message, player);
  OpenPrompt(b, text);
  StartYesNoPrompt(player, startOnYes ? 1 : 0, 1);
  OpenMessageWindow(0);
  RunFramesUntil([] {
    const int answer = GetYesNoState();
    return answer == kYesNoYes || answer == kYesNoNo;
  });
  // Taken before the state is cleared and before ClosePrompt runs more frames.
  const bool yes = GetYesNoState() == kYesNoYes;
  ClearYesNoState();
  ClosePrompt();
  return yes;
}

constexpr PromptBox kQuitBox{100, 162, 440, 124, 20, 20};

// SendMessage returns only after the window has handled WM_CLOSE, so AskQuit still goes on to
// return a value.
void CloseGameWindow() { SendMessage(AppWindow(), WM_CLOSE, 1, 0); }

// First offers to save and quit, starting on yes; a no leads to a second question about quitting
// unsaved, starting on no. Only a save result of 1 goes on to quit, others return to the menu.
// LockSaveFile(0) at the top is matched by LockSaveFile(1) on both paths before they return.
int AskQuit(int player, bool windows) {
  PreBattleControl& c = g_control;
  const int w = windows ? 1 : 0;
  LockSaveFile(0);
  if (AskYesNo(kQuitBox, g_SaveMessages[kSaveFirst[w]], 1000 + kSaveFirst[w], player, true)) {
    // Keeps StepPreBattleFrame from raising joined while the save task runs over several frames.
    c.joinCheck = 0;
    StartSaveDataTask(kSuspendSave, player, 0, 0, 0);
    int result = 0;
    while ((result = RunSaveDataTask()) == 0) StepPreBattleFrame();
    c.joinCheck = 1;
    LockSaveFile(1);
    if (result != 1) return kPreBattleBackToMenu;
    if (!windows) return 6;
    CloseGameWindow();
    return kPreBattleBackToMenu;
  }
  const bool yes =
      AskYesNo(kQuitBox, g_SaveMessages[kQuitUnsaved[w]], 1000 + kQuitUnsaved[w], player, false);
  LockSaveFile(1);
  if (!yes) return kPreBattleBackToMenu;
  if (!windows) return 6;
  CloseGameWindow();
  return kPreBattleBackToMenu;
}

}  // namespace

PreBattleControl& GetPreBattleControl() { return g_control; }

// kinds must have room for seven entries, the longest list. Modes 1 and 2 have fixed lists;
// otherwise twoPlayers adds kind 4, making six tabs instead of five.
int BuildPreBattleTabList(int mode, bool twoPlayers, std::int32_t kinds[kPreBattleMaxTabs]) {
  static constexpr int kStory[] = {0, 1, 2, 3, 5}, kStoryTwo[] = {0, 1, 2, 3, 4, 5};
  static constexpr int kResume[] = {6, 1, 2, 7, 10}, kPause[] = {6, 1, 2, 7, 8, 9, 10};
  auto copy = [kinds](const auto& list) {
    int n = 0;
    for (int k : list) kinds[n++] = k;
    return n;
  };
  if (mode == 1) return copy(kPause);
  if (mode == 2) return copy(kResume);
  return twoPlayers ? copy(kStoryTwo) : copy(kStory);
}

// Rewrites the marks over the whole list, so those left at earlier cursor positions disappear.
// With one player, player 2's marks are not touched.
void SetPreBattleTabMarks(int cursor0, int cursor1) {
  const PreBattleControl& c = g_control;
  const int cursors[2] = {cursor0, cursor1};
  const int players = c.twoPlayers ? 2 : 1;
  for (int p = 0; p < players; ++p)
    for (int tab = 0; tab < c.tabCount; ++tab)
      SetPreBattleTabMark(p, tab,
                          tab != cursors[p]          ? kTabMarkNone
                          : p == c.currentPlayer     ? kTabMarkActive
                                                     : kTabMarkWaiting);
}

// Handles one action per call for the player who holds the cursor: player 1's take-back is tested
// first, then confirm, then movement. actor names the player whose input was read, even if
// currentPlayer changes before the return.
int ReadPreBattleMenuInput(int* cursor0, int* cursor1, int mode, int* actor, int* readyMask) {
  PreBattleControl& c = g_control;
  const int p = c.currentPlayer == 1 ? 1 : 0;
  int& cursor = p == 0 ? *cursor0 : *cursor1;
  const std::uint32_t pressed = g_InputPressed >> (16 * p), repeat = g_InputRepeat >> (16 * p);
  const int last = std::max(c.tabCount - 1, 0);
  int result = kPreBattleNoChoice;
  *actor = p;
  // The unshifted word tests player 1's half: having confirmed, player 1 can still cancel while
  // player 2 holds the cursor. The mask goes from 1 back to 2.
  if (c.twoPlayers && p == 1 && (*readyMask & 1) && (g_InputPressed & kCancel)) {
    PlaySystemSound(4);
    *readyMask ^= 0x3;  // player 1 hands the cursor back: 1 -> 2
    c.currentPlayer = 0;
    return kPreBattleNoChoice;
  }
  // 0x210 is 0x200 plus the kStart bit, so Start confirms at the cursor except in mode 1, where it
  // picks the last tab instead.
  const std::uint32_t confirm = mode == 1 ? 0x200 : 0x210;
  if (pressed & confirm) {
    PlaySystemSound(3);
    result = c.tabKinds[std::clamp(cursor, 0, last)];
  } else if (mode == 1 && ((pressed & kStart) || IsKeyPressed(1))) {
    PlaySystemSound(3);
    // The cursor moves too, because the caller opens the tab under the cursor, not the one named
    // by the result.
    cursor = last;
    result = c.tabKinds[last];
  }
  if (result == kPreBattleNoChoice) {
    if (mode != 1 && (pressed & kStart)) {
      PlaySystemSound(0);
      cursor = last;
    } else if (repeat & kUp) {
      PlaySystemSound(0);
      cursor = cursor <= 0 ? last : cursor - 1;
    } else if (repeat & kDown) {
      PlaySystemSound(0);
      cursor = cursor >= last ? 0 : cursor + 1;
    } else if (mode != 1 && (pressed & kCancel)) {
      result = kPreBattleBack;
    }
  }
  // Player 1 flips both bits and player 2 only bit 1: starting from 2, player 1 gives 2 ^ 3 = 1,
  // then player 2 gives 1 ^ 2 = 3. Then the cursor changes hands.
  if (c.twoPlayers && EndsScreen(result)) {
    *readyMask ^= (1 << p) | (p == 0 ? 2 : 0);
    c.currentPlayer ^= 1;
  }
  return result;
}

void InitPreBattleScreen(int mode) {
  g_mode = mode;
  if (mode == 0 || mode == 2)
    for (int p = 0; p < 2; ++p) {
      if (!(g_ActivePlayerMask >> p & 1)) continue;
      const int officer = GetPlayerOfficerId(p);
      LoadWeaponPicture(p, GetOfficerStat5(officer), GetOfficerLevelTier(officer));
    }
  PreBattleControl& c = g_control;
  c.joined = 0;
  c.joinCheck = 1;
  c.twoPlayers = (g_BattleFlags & BATTLE_SPLIT_SCREEN) ? 1 : 0;
  c.waitingLabel = 0;
  // startingPlayer is only read here, so it must be set before the screen is run.
  c.currentPlayer = c.startingPlayer == 1 ? 1 : 0;
  // Must come before InitPreBattleTabs, which copies tabCount.
  c.tabCount = BuildPreBattleTabList(mode, c.twoPlayers != 0, c.tabKinds);
  InitCameras();
  ResetViewFog();
  InitPreBattleBackdrop();
  InitMapView(mode);
  InitPreBattleTabs();
  InitArmyGroupPanel();
  InitBattleLogPanel();
  InitConditionPanel();
  InitStatusPanel();
  InitWeaponCard();
  InitItemCard();
  InitPreparationMenu();
  InitEquipPanel();
  InitGuardPanel();
  InitStageHeader();
  BuildModeLabel(GetBattleModeKind());
  ResetScreenFade();
  ResetHelpBar();
  ResetMessageWindow();
  SetAppClearColour(0, 0, 0);
  // The first argument is 1 only for mode 0 with one player; StepPreBattleFrame takes a join only
  // while the prompt's mode is 1.
  ConfigureJoinPrompt(mode == 0 && !c.twoPlayers ? 1 : 0, 1, 0);
  // Mode 1 leaves the music alone, here and at the end of RunPreBattleScreen.
  if (mode == 0 || mode == 2) {
    RequestBgmTrack(kMenuBgm, -1);
    UpdateSoundFrame(1);
  }
}

// Updates come first, then drawing from back to front, so the backdrop lies under the rest and the
// fade over it. The waits in this file are built on this function, so nothing called from it may
// wait through RunFramesUntil.
void StepPreBattleFrame() {
  PreBattleControl& c = g_control;
  TryJoinSecondPlayer();
  UpdateMapViewAnimation();
  StepBattleLogPanel();
  StepPreBattleTabs();
  StepArmyGroupPanel();
  StepStatusPanel();
  StepPreparationMenu();
  StepEquipPanel();
  StepGuardPanel();
  StepStageHeader();
  UpdateHelpBar();
  UpdateMessageWindow();
  UpdatePopupWindow();
  StepJoinPrompt(c.waitingLabel);
  StepScreenFade();
  ApplyMapOrbitCamera();
  AppendPreBattleBackdrop();
  DrawBattlefieldMapView();
  DrawBattleLogPanel();
  UpdateConditionPointers();
  DrawPreBattleTabs();
  DrawArmyGroupPanel();
  DrawStatusPanel();
  DrawWeaponCard();
  DrawItemCard();
  DrawPreparationMenu();
  DrawEquipPanel();
  DrawGuardPanel();
  DrawStageHeader();
  DrawHelpBar();
  DrawMessageWindow();
  DrawPopupWindow();
  DrawJoinPrompt(c.waitingLabel);
  DrawModeLabel();
  DrawScreenFade();
  if (g_PreBattleFrameHook) g_PreBattleFrameHook();
  FlipAppFrame();
  // joined is only raised here and stays set until InitPreBattleScreen clears it.
  if (c.joinCheck && IsJoinPromptVisible() && GetJoinPromptMode() == 1) c.joined = 1;
}

int ShowPlayerTwoJoined() {
  if (g_PreBattlePromptHook) g_PreBattlePromptHook(kJoinedMessage, 1);
  OpenPrompt({160, 174, 320, 100, 20, 40}, g_UiMessages[kJoinedMessage]);
  OpenMessageWindow(0);
  RunFramesUntil([] { return GetMessageWindowState() == kWindowOpen; });
  // A press counts only once 61 frames have been stepped, so an early one does not dismiss the
  // message; without a press it closes after 121.
  for (int frames = 0;; ++frames) {
    if ((frames > 60 && g_InputPressed) || frames > 120) break;
    StepPreBattleFrame();
  }
  ClosePrompt();
  return 4;
}

int AskPlayerTwoLeave(int player) {
  return AskYesNo({100, 152, 440, 144, 20, 20}, g_UiMessages[kLeaveMessage], kLeaveMessage,
                  player, false)
             ? 5
             : kPreBattleBackToMenu;
}

// The question waits until the status panel reaches state 1. Yes returns 2 for player 1 or 3 for
// player 2 and leaves the panel open; no closes it and waits for state 6.
int AskChangeOfficer(int player) {
  OpenStatusPanel(player, 0);
  RunFramesUntil([] { return GetStatusPanelState() == 1; });
  if (AskYesNo({296, 256, 300, 124, 60, 20}, g_UiMessages[kChangeOfficerMessage],
               kChangeOfficerMessage, player, false))
    return player == 1 ? 3 : 2;
  CloseStatusPanel();
  RunFramesUntil([] { return GetStatusPanelState() == 6; });
  return kPreBattleBackToMenu;
}

int AskQuitToWindows(int player) { return AskQuit(player, true); }
int AskQuitToMainMenu(int player) { return AskQuit(player, false); }

// RunPreBattleScreen does not call this, so the display blocks outlive its return until the caller
// shuts the screen down.
void ShutdownPreBattleScreen() {
  FreePreBattleDisplay();
  FreeArmyGroupPanel();
  FreeBattleLogPanel();
  FreeConditionPanel();
  FreeOfficerPanelDrawing();
  FreePreparationDrawing();
}

int RunPreBattleScreen(int mode) {
  InitPreBattleScreen(mode);
  const int code = RunPreBattlePanels(mode);
  FlipAppFrame();
  FlipAppFrame();
  // Code 0, a battle starting or resuming, keeps the weapon pictures loaded.
  if (code != 0) ReleaseWeaponPictureTextures();
  if (mode == 0 || mode == 2) {
    RequestBgmStop();
    UpdateSoundFrame(1);
  }
  ResetScreenFade();
  return code;
}
