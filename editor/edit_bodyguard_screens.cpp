/*
 * Runs the edit mode's top menu and the steps that make a bodyguard team: choosing the team, the
 * soldier type, the team name and the member names, then saving or reviewing. Each Create function
 * fills a screen's callback table, and the specs near the end pair it with the size and
 * initialiser of its work block. Screens read one another's blocks by number: the list's cursor
 * names the team and the type screen's cursor names the model shown later. The forward path is 1,
 * 9, 10, 11, 12, 13, then back to 9, or to 14 when the save is declined. While the review flag is
 * set, the steps lead back to 14 instead of to their neighbours.
 */
#include "editor/edit_bodyguard_screens.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/sound_front_end.h"
#include "battle/state/name_tables.h"
#include "core/app_view.h"
#include "core/input_devices.h"
#include "editor/edit_mode.h"
#include "editor/edit_preview.h"
#include "editor/edit_save.h"
#include "editor/edit_screens.h"
#include "editor/name_keyboard.h"
#include "effects/core/screen_fade.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/message_window.h"
#include "ui/kit/ui_messages.h"

namespace {

constexpr float kHalfTurn = 3.14159265358979f;
constexpr std::int32_t kHelpDepth = 0xFFFE;
constexpr int kSide = 16;  // the bodyguard screens' side picture
constexpr int kFade = 16;
const Vec4 kCarouselCentre = {-110.0f, -24.0f, -100.0f, 1.0f};
const Vec4 kStandPosition = {-60.0f, -16.0f, 130.0f, 1.0f};
const Vec4 kListPosition = {0.0f, 0.0f, 64.0f, 1.0f};

// Picks one of the two copies of a sprite block, so frames of different parity build their packets
// in different memory.
int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }

// The cast is unchecked: T must be the struct whose size the screen's EditScreenSpec gives.
// Screens 13 and 14 share a type but have separate blocks.
template <typename T>
T* Work(int screen) {
  return static_cast<T*>(GetEditScreenWork(screen));
}
TopMenuWork* Top() { return Work<TopMenuWork>(1); }
TeamListWork* List() { return Work<TeamListWork>(9); }
SoldierTypeWork* Types() { return Work<SoldierTypeWork>(10); }
TeamNameWork* TeamName() { return Work<TeamNameWork>(11); }
MemberNamesWork* Members() { return Work<MemberNamesWork>(12); }
BodyguardSaveWork* SaveWork() { return Work<BodyguardSaveWork>(13); }
BodyguardSaveWork* Review() { return Work<BodyguardSaveWork>(14); }

bool Confirmed() { return (g_InputPressed & (INPUT_CONFIRM | INPUT_START)) != 0; }
bool Cancelled() { return (g_InputPressed & INPUT_CANCEL) != 0; }

void Go(int screen) {
  SetTransitionTimes(kFade, kFade, 0);
  GoToEditScreen(screen, nullptr);
}
// ReviewEnter sets the review flag and ListEnter clears it, so a step opened from the review
// returns there, while a first pass goes on to `screen`.
int ReviewOr(int screen) { return IsReviewFlag() ? 14 : screen; }

// A stored byte that picks a row, out of range, reads as 0.
int SafeType(int type) { return type >= 0 && type <= 4 ? type : 0; }
int TeamTier(int team) { return GetBodyguardTierForExp(GetBodyguardTeamExp(team)); }

// `to` must hold 9 bytes. All are cleared first, so at most 8 copied bytes always leave a
// terminator and a null source gives an empty name; `from` must not overlap `to`.
void CopyName(char* to, const char* from) {
  std::memset(to, 0, 9);
  if (from) std::strncpy(to, from, 8);
}

constexpr PreviewKind kSoldier = PreviewKind::kSoldier;

// Steps position, yaw, brightness and alpha of soldier entry e while a screen enters.
void FollowWhileEntering(int e, int k) {
  StepPreviewPosition(kSoldier, e, k, kFade);
  StepPreviewYaw(kSoldier, e, k, kFade);
  StepPreviewBrightness(kSoldier, e, k, kFade);
  StepPreviewAlpha(kSoldier, e, k, kFade);
}

// ---------------------------------------------------------------- screen 0

void LeaveEnter(void*) { StartScreenFade(1, kFade, 0); }
// Waits until screen 0 is active, so the edit mode is not finished while the transition into it
// still runs.
void LeaveStep() {
  if (GetScreenState(0) == kEditScreenActive) SetEditModeFinished();
}
EditScreen* CreateLeave(EditScreen* out) {
  *out = {};
  out->Enter = LeaveEnter;
  out->Step = LeaveStep;
  return out;
}

// ---------------------------------------------------------------- screen 1

constexpr float kOfficerCardX[4] = {151, 1, 30, 199}, kOfficerCardY[4] = {187, 194, 200, 206};
// Control points of a cubic curve that GetTopMenuCard evaluates for the card's centre: the team
// card starts at (482, 200) when behind and ends at (435, 245) when in front, swinging out to the
// right between.
constexpr float kTeamCardX[4] = {482, 632, 600, 435}, kTeamCardY[4] = {200, 215, 230, 245};
constexpr std::int32_t kCaptionX[2] = {-13, 234}, kCaptionY[2] = {191, 294};

// The cursor boxes are built once here, one for each parity; DrawTopMenu then only appends them
// with the current position and alpha.
void TopInit(void* work) {
  auto* w = static_cast<TopMenuWork*>(work);
  w->choice = 0;
  w->swap = 0;
  for (EditFrameBlock& box : w->box) BuildCursorFrame(box.frame);
}
void TopActivate(int flag) { ShowHelpBar(43, kHelpDepth, flag); }
// Clearing `decided` lets the menu take input again after a return. The choice is left alone, so
// the card chosen last is still in front.
void TopEnter(void*) {
  Top()->delay = 0;
  Top()->decided = 0;
}
void TopUpdate() {
  TopMenuWork* w = Top();
  if (w->decided) return;
  if (Confirmed()) {
    w->decided = 1;
    // The flash plays during these 48 steps, three pulses of 16 each; TopStep counts them down and
    // changes the screen at zero, while TopUpdate ignores input.
    w->delay = 48;
    PlaySystemSound(2);
  } else if (Cancelled()) {
    SetTransitionTimes(kFade, 0, 0);
    GoToEditScreen(0, nullptr);
    StartScreenFade(1, kFade, 0);
    PlaySystemSound(4);
  }
  const bool back = (g_InputPressed & (INPUT_UP | INPUT_LEFT)) != 0;
  const bool on = (g_InputPressed & (INPUT_DOWN | INPUT_RIGHT)) != 0;
  if (back || on) {
    // With two cards, either direction selects the other one.
    w->choice = (w->choice + 1) % 2;
    // Reversing in mid-swap mirrors the counter so that the cards do not jump. With choice 0 and
    // swap 3 the officer card is at step 8 - 3 = 5; after the change, choice 1 and swap 5 put it
    // at step 5 again.
    w->swap = w->swap > 0 ? 8 - w->swap : 8;
    PlaySystemSound(0);
  }
}
void TopStep() {
  TopMenuWork* w = Top();
  if (w->swap > 0) --w->swap;
  // The first test keeps a delay of 0 from counting, so the change of screen is asked for once, on
  // the step where the delay goes from 1 to 0.
  if (w->delay > 0 && --w->delay == 0) {
    ResetPreviewTransforms();
    // The officer card (choice 0) leads to screen 2, the team card to the team list.
    Go(w->choice == 0 ? 2 : 9);
  }
}
void TopDraw() { DrawTopMenu(Top(), EditScreenAlpha(1)); }
EditScreen* CreateTop(EditScreen* out) {
  *out = {TopActivate, TopEnter, TopUpdate, TopStep, TopDraw, {}};
  return out;
}

// ---------------------------------------------------------------- screen 9

void ResetNameScreens();

void ListInit(void* work) {
  auto* w = static_cast<TeamListWork*>(work);
  w->cursor = 0;
  w->editable = 0;
  // Bit t is set when team t is not in a suspended game. ListUpdate tests the bit before it lets a
  // team be edited.
  for (int t = 0; t < kBodyguardTeams; ++t)
    if (!IsBodyguardTeamInSuspend(t)) w->editable |= 1 << t;
  BuildStatBars(&w->bars, 1);
  SetStatBarOrigin(&w->bars, 358, 300);
}
void ListActivate(int flag) { ShowHelpBar(44, kHelpDepth, flag); }
void ShowTeamModel(TeamListWork* w) {
  // Preview entries are numbered by soldier type, so teams of the same type share one entry; the
  // team's experience tier is applied to it again each time the cursor moves.
  w->cursorType = SafeType(GetBodyguardTeamType(w->cursor));
  SetSoldierPreviewType(w->cursorType, w->cursorType, TeamTier(w->cursor));
  SetPreviewAlphaTarget(w->cursorType, 128);
}
void ListEnter(void*) {
  TeamListWork* w = List();
  std::fill(std::begin(w->slide), std::end(w->slide), 0);
  w->cursorType = SafeType(GetBodyguardTeamType(w->cursor));
  // The entry of the cursor team's type is made visible, and the others are put at the list's
  // place with an alpha target of 0.
  for (int e = 0; e < kPreviewEntries; ++e) {
    if (e == w->cursorType) {
      SetSoldierPreviewType(e, e, TeamTier(w->cursor));
      SetPreviewAlphaTarget(e, 128);
      // Without the flag, the shown model keeps its present pose and ListStep moves it to the
      // list's place during the entry. The ways out that drop the model set the flag, so that it
      // starts there directly.
      if (IsPoseResetFlag()) {
        SetPreviewPosition(kSoldier, e, kListPosition);
        SetPreviewYaw(kSoldier, e, 0.0f);
      }
    } else {
      SetPreviewPosition(kSoldier, e, kListPosition);
      SetPreviewYaw(kSoldier, e, 0.0f);
      SetPreviewAlphaTarget(e, 0);
    }
    SetPreviewPositionTarget(e, kListPosition);
    SetPreviewYawTarget(e, 0.0f);
    SetPreviewBrightness(kSoldier, e, 1.0f);
  }
  // Both flags are cleared only after the loop, which reads the pose flag. From here on, the steps
  // lead forward again rather than to the review.
  SetReviewFlag(0);
  SetPoseResetFlag(0);
}
void ListUpdate() {
  TeamListWork* w = List();
  if (Confirmed()) {
    PlaySystemSound(3);
    // A team whose bit is clear gets a notice with a single button and cannot be opened.
    if (!(w->editable & (1 << w->cursor))) {
      SetupMessageWindow(20, 20, 110, 160, kEditPromptDepth, 420, 104);
      SetMessageWindowTextArea(20, 20, 380, 40);
      SetMessageWindowText(GetEditMessage(11));
      StartButtonWait(0, 0);
      RunEditPrompt();
      return;
    }
    SetupMessageWindow(20, 20, 130, 160, kEditPromptDepth, 380, 104);
    SetMessageWindowTextArea(20, 20, 340, 40);
    SetMessageWindowText(GetEditMessage(10));
    StartYesNoPrompt(0, 0, 1);
    if (RunEditPrompt()) {
      // The team goes into the working record before the type screen opens, since the following
      // steps edit that record's team.
      CopyTeamToWorkingRecord(w->cursor);
      SetPreviewAlphaTarget(w->cursorType, 0);
      Go(10);
    }
    return;
  }
  if (Cancelled()) {
    for (int e = 0; e < kPreviewEntries; ++e) SetPreviewAlphaTarget(e, 0);
    Go(1);
    PlaySystemSound(4);
    return;
  }
  const bool up = (g_InputRepeat & INPUT_UP) != 0, down = (g_InputRepeat & INPUT_DOWN) != 0;
  if (up || down) {
    w->slide[w->cursor] = 4;
    // The old model's target goes to 0 before ShowTeamModel sets the new one to 128. The order
    // matters when both teams have the same type: the entry is the same and must end at 128.
    SetPreviewAlphaTarget(w->cursorType, 0);
    // Adding 3 modulo 4 is one step back without a negative value: up from team 0 gives 3. Both
    // the card left and the card reached get a counter of 4, which CardOffset reads in opposite
    // directions.
    w->cursor = (w->cursor + (up ? 3 : 1)) % 4;
    w->slide[w->cursor] = 4;
    ShowTeamModel(w);
    PlaySystemSound(1);
  }
}
void ListStep() {
  TeamListWork* w = List();
  w->alpha = EditScreenAlpha(9);
  for (std::uint8_t& s : w->slide)
    if (s > 0) --s;
  const int state = GetScreenState(9);
  // At the end of the fade out, the name screens are emptied, so names typed for one team do not
  // show up for the next one opened.
  if (state == kEditScreenLeaving && GetTransitionCounter(0) >= kFade) ResetNameScreens();
  const int e = w->cursorType;
  if (state == kEditScreenEntering) {
    const int k = GetTransitionCounter(1);
    StepPreviewPosition(kSoldier, e, k, kFade);
    StepPreviewYaw(kSoldier, e, k, kFade);
    StepPreviewBrightness(kSoldier, e, k, kFade);
  }
  // While the screen is active, k equals the full length, so a cursor move asks for the end of the
  // alpha change at once; entering and leaving use their own counters.
  const int k = state == kEditScreenEntering  ? GetTransitionCounter(1)
                : state == kEditScreenLeaving ? GetTransitionCounter(0)
                                              : kFade;
  // All entries are stepped, not just the cursor's, because a model left behind has to reach its
  // target of 0.
  for (int m = 0; m < kPreviewEntries; ++m) StepPreviewAlpha(kSoldier, m, k, kFade);
  AnimatePreviewBody(kSoldier, e);
}
// How far card k is slid out: while active the cursor card slides out and the card that lost
// the cursor slides back over their counters; during fades the cursor card stays out.
int CardOffset(const TeamListWork* w, int k, bool active) {
  const int s = w->slide[k];
  // During fades the cards move left by a distance that grows with k, so they arrive staggered: at
  // alpha 64, card 0 is shifted by 128 and card 3 by 64 * 346 / 128 = 173.
  if (!active)
    return (k == w->cursor ? kTeamCardSlide : 0) - (128 - w->alpha) * (256 + 30 * k) / 128;
  // Right after a cursor move s is 4, which puts the new card at 0 and the old one fully out. At s
  // = 1 they are at 3/4 and 1/4 of the slide, and at s = 0 the change is complete.
  return (k == w->cursor ? 4 - s : s) * kTeamCardSlide / 4;
}
void ListDraw() {
  TeamListWork* w = List();
  DrawPreviewBody(kSoldier, w->cursorType);
  const int parity = Parity();
  const bool active = GetScreenState(9) == kEditScreenActive;
  const int alpha = w->alpha;
  MenuSpriteBlock<4>* backs = &w->backs[parity];
  BeginMenuSprites(backs);
  BindEditTexture(18);
  for (int k = 0; k < kBodyguardTeams; ++k)
    AddEditSprite(backs, GetEditTextureWord(18), CardOffset(w, k, active),
                  kTeamCardTop + kTeamCardPitch * k, 128, 136, 0, 0, GetEditImageWidth(18),
                  GetEditImageHeight(18), GetEditImageWidth(18), GetEditImageHeight(18), alpha);
  AppendMenuSprites(backs);
  MenuSpriteBlock<4>* fronts = &w->fronts[parity];
  BeginMenuSprites(fronts);
  BindEditTexture(17);
  for (int k = 0; k < kBodyguardTeams; ++k) {
    const int s = w->slide[k];
    // The lit picture crosses over with the slide: the new card's limit rises by 32 a step from 0
    // to 128 under the pulse, and the old card's alpha falls from 128 to 0. The screen's alpha
    // caps both.
    int a = 0;
    if (k == w->cursor)
      a = std::min(active ? 128 - 32 * s : 128, GetEditPulse());
    else if (active)
      a = 32 * s;
    AddEditSprite(fronts, GetEditTextureWord(17), CardOffset(w, k, active),
                  kTeamCardTop + kTeamCardPitch * k, 128, 136, 0, 0, GetEditImageWidth(17),
                  GetEditImageHeight(17), GetEditImageWidth(17), GetEditImageHeight(17),
                  std::min(a, alpha));
  }
  AppendMenuSprites(fronts);
  MenuSpriteBlock<4>* numbers = &w->numbers[parity];
  BeginMenuSprites(numbers);
  BindEditTexture(11);
  // Image 11 holds the four numbers one below another, so card k takes the cell that starts at row
  // cell * k.
  const int cell = GetEditImageHeight(11) / 4;
  for (int k = 0; k < kBodyguardTeams; ++k)
    AddEditSprite(numbers, GetEditTextureWord(11), CardOffset(w, k, active),
                  kTeamCardTop + kTeamCardPitch * k, GetEditImageWidth(11), cell, 0, cell * k,
                  GetEditImageWidth(11), cell, GetEditImageWidth(11), GetEditImageHeight(11), alpha);
  AppendMenuSprites(numbers);
  DrawTeamInfoTexts(w, alpha);
  const int team = GetTeamListCursor();
  const std::uint8_t stats[4] = {
      static_cast<std::uint8_t>(GetBodyguardStat1(team)), static_cast<std::uint8_t>(GetBodyguardStat2(team)),
      static_cast<std::uint8_t>(GetBodyguardStat3(team)), static_cast<std::uint8_t>(GetBodyguardStat4(team))};
  // The bars were built once in ListInit; only their values change here to follow the cursor.
  SetStatBarValues(&w->bars, stats);
  DrawStatBars(&w->bars, alpha);
}
EditScreen* CreateList(EditScreen* out) {
  *out = {ListActivate, ListEnter, ListUpdate, ListStep, ListDraw, {}};
  return out;
}

// ---------------------------------------------------------------- screen 10

float CarouselStep(const SoldierTypeWork* w) {
  // The angle between neighbours on the carousel, a quarter turn for 4 types. A count of 0 is
  // treated as 1 to avoid dividing by zero.
  return 2.0f * kHalfTurn / static_cast<float>(w->count > 0 ? w->count : 1);
}
// Turns the cursor, an index into the list of open types, into a soldier type. The two differ when
// a type in the middle is closed.
int CursorType(const SoldierTypeWork* w) {
  return w->count > 0 ? w->types[w->cursor % w->count] : 0;
}
void TypesInit(void* work) {
  auto* w = static_cast<SoldierTypeWork*>(work);
  w->cursor = w->backup = 0;
  w->row = 0;
  w->count = ListSoldierTypes(w->types);
  BuildScreenTitle(&w->title, 10);
  // Every entry gets its model, invisible at first, whether or not its type is in the list of open
  // ones.
  for (int e = 0; e < kPreviewEntries; ++e) {
    SetSoldierPreviewType(e, e, 0);
    SetPreviewPosition(kSoldier, e, {0, 0, 0, 1});
    SetPreviewAlpha(kSoldier, e, 0);
  }
}
void TypesActivate(int flag) { ShowHelpBar(Types()->row == 0 ? 51 : 52, kHelpDepth, flag); }
void TypesEnter(void*) {
  SoldierTypeWork* w = Types();
  if (GetPreviousScreen() == 9) {
    // Bit 0x80 of the flags makes the side picture fade with the screen; the low 7 bits count the
    // steps left in a carousel turn. Coming from the list also starts again at the first type,
    // while other ways in keep the choice.
    w->flags = 0x80;
    w->cursor = 0;
    w->row = 0;
  } else {
    w->flags = 0;
  }
  // Cancelling puts this cursor back.
  w->backup = w->cursor;
  w->angle = static_cast<float>(w->cursor) * CarouselStep(w);
  w->angleStart = w->angleEnd = w->angle;
  // `steps` counts notches without wrapping, and the carousel's target angle is always `steps`
  // times the notch angle.
  w->steps = w->cursor;
  for (int i = 0; i < w->count; ++i) {
    const int t = w->types[i];
    SetSoldierPreviewType(t, t, 0);
    SetPreviewBrightness(kSoldier, t, t == CursorType(w) ? 1.0f : 0.5f);
    SetPreviewAlphaTarget(t, 128);
    // Outside the review, the models start at the carousel's centre and spread to their places
    // during the entry; from the review they move from where they stand.
    if (!IsReviewFlag()) SetPreviewPosition(kSoldier, t, kCarouselCentre);
    SetPreviewPositionTarget(t, CarouselPosition(CarouselAngle(w->angle, i, w->count)));
  }
}
void TypesUpdate() {
  SoldierTypeWork* w = Types();
  if (w->count <= 0) return;
  if (Confirmed() && w->row == 1) {
    // Drops the fade bit so the side picture stays at 128 while leaving, matching the next
    // screens, which also draw it.
    w->flags &= 0x7F;
    // Back to the review, the chosen type's model stays visible because that screen shows it; on
    // the way to the team name, all models fade out.
    for (int i = 0; i < w->count; ++i)
      if (!IsReviewFlag() || w->types[i] != CursorType(w)) SetPreviewAlphaTarget(w->types[i], 0);
    Go(ReviewOr(11));
    PlaySystemSound(3);
    return;
  }
  if (g_InputRepeat & (INPUT_UP | INPUT_DOWN)) {
    w->row = (w->row + 1) % 2;
    ResetArrows();
    // Called again because the help text depends on the row.
    TypesActivate(1);
    PlaySystemSound(1);
  } else if (w->row == 0 && (w->flags & 0x7F) == 0 &&
             ((g_InputHeld & INPUT_LEFT) != 0) != ((g_InputHeld & INPUT_RIGHT) != 0)) {
    // A turn begins only when none is running and exactly one of the two directions is held. As
    // held input is read, keeping the button down starts the next turn when this one ends.
    const int dir = (g_InputHeld & INPUT_LEFT) ? -1 : 1;
    for (int i = 0; i < w->count; ++i) {
      SetPreviewBrightnessTarget(w->types[i], 0.5f);
      SetPreviewYawTarget(w->types[i], 0.0f);
    }
    // Adding the count before the direction keeps the sum from going negative: with 4 types, left
    // from 0 gives (0 + 4 - 1) % 4 = 3.
    w->cursor = static_cast<std::uint8_t>((w->cursor + w->count + dir) % w->count);
    // Unlike the cursor, this does not wrap, so passing the end keeps turning the same way: from
    // type 3 of 4 to type 0, steps goes from 3 to 4 and the angle from 3/4 of a turn to a full
    // one.
    w->steps += dir;
    float end = static_cast<float>(w->steps) * CarouselStep(w);
    w->angleStart = w->angle;
    if ((end - w->angleStart) * static_cast<float>(dir) > 3.0f * 2.0f * kHalfTurn) {
      w->steps -= w->count * dir;
      end -= static_cast<float>(dir) * 2.0f * kHalfTurn;
    }
    w->angleEnd = end;
    // Starts an 18-step turn in the low bits and keeps the fade bit.
    w->flags = static_cast<std::uint8_t>((w->flags & 0x80) | 18);
    // Must follow the loop above, which dims every type, and the cursor's change, so that only the
    // newly chosen model brightens.
    SetPreviewBrightnessTarget(CursorType(w), 1.0f);
    PlaySystemSound(1);
  }
  TurnPreviewWithPageButtons(kSoldier, CursorType(w));
  if (Cancelled()) {
    PlaySystemSound(4);
    if (IsReviewFlag()) {
      // The angle needs no restoring here: TypesEnter works it out from the cursor again.
      w->cursor = w->backup;
      // Only the restored type's model stays for the review.
      for (int i = 0; i < w->count; ++i)
        if (w->types[i] != CursorType(w)) SetPreviewAlphaTarget(w->types[i], 0);
      Go(14);
      return;
    }
    if (AskAbortCreation(1)) {
      // The models fade out here, so the list must place its own model afresh instead of moving it
      // from the carousel.
      SetPoseResetFlag(1);
      for (int i = 0; i < w->count; ++i) SetPreviewAlphaTarget(w->types[i], 0);
      w->cursor = w->backup;
      Go(9);
    }
  }
}
void TypesStep() {
  SoldierTypeWork* w = Types();
  const int state = GetScreenState(10);
  const int cursorType = CursorType(w);
  for (int i = 0; i < w->count; ++i) {
    const int t = w->types[i];
    if (state == kEditScreenLeaving) {
      StepPreviewAlpha(kSoldier, t, GetTransitionCounter(0), kFade);
    } else if (state == kEditScreenEntering) {
      const int k = GetTransitionCounter(1);
      StepPreviewBrightness(kSoldier, t, k, kFade);
      StepPreviewAlpha(kSoldier, t, k, kFade);
      StepPreviewPosition(kSoldier, t, k, kFade);
    } else if (state == kEditScreenActive && (w->flags & 0x7F) > 0) {
      // The counter is still undecreased here, so k runs from 1 to 18 and matches the step the
      // angle takes below.
      const int k = 18 - ((w->flags & 0x7F) - 1);
      StepPreviewBrightness(kSoldier, t, k, 18);
      StepPreviewAlpha(kSoldier, t, k, 18);
      // The cursor's model is left out because the page buttons may be turning it; the others turn
      // back to yaw 0.
      if (t != cursorType) StepPreviewYaw(kSoldier, t, k, 18);
    }
  }
  if (state == kEditScreenActive) {
    if ((w->flags & 0x7F) > 0) {
      const int counter = (w->flags & 0x7F) - 1;
      w->flags = static_cast<std::uint8_t>((w->flags & 0x80) | counter);
      // A straight blend from start to end: the first step leaves counter 17 and covers 1/18 of
      // the way, and the last leaves 0 and lands exactly on angleEnd.
      w->angle = w->angleEnd * static_cast<float>(18 - counter) / 18.0f +
                 w->angleStart * static_cast<float>(counter) / 18.0f;
    }
    for (int i = 0; i < w->count; ++i)
      SetPreviewPosition(kSoldier, w->types[i],
                         CarouselPosition(CarouselAngle(w->angle, i, w->count)));
  }
  for (int i = 0; i < w->count; ++i) AnimatePreviewBody(kSoldier, w->types[i]);
  w->alpha = EditScreenAlpha(10);
}
// The type row's value: the cursor type's name, row t of image 10 (64 x 24).
int DrawTypeName(std::int32_t centreX, std::int32_t y, int, int alpha, int, int widthOnly) {
  SoldierTypeWork* w = Types();
  // A width query must answer without drawing anything.
  if (widthOnly || !w) return 64;
  MenuSpriteBlock<1>* block = &w->typeName[Parity()];
  BeginMenuSprites(block);
  BindEditTexture(10);
  AddEditSprite(block, GetEditTextureWord(10), centreX - 32, y, 64, 24, 0, 24 * CursorType(w), 64,
                24, GetEditImageWidth(10), GetEditImageHeight(10), alpha);
  AppendMenuSprites(block);
  return 64;
}
// Bit n stands for step row n. Row 9 holds the type and row 22 is where confirming goes on; row 20
// is drawn but is never highlighted on this screen.
constexpr std::uint32_t kTypeRows = 1u << 9 | 1u << 20 | 1u << 22;
void TypesDraw() {
  SoldierTypeWork* w = Types();
  for (int i = 0; i < w->count; ++i) DrawPreviewBody(kSoldier, w->types[i]);
  DrawSidePicture(kSide, (w->flags & 0x80) ? w->alpha : 128);
  DrawScreenTitle(&w->title, w->alpha);
  SetStepValueDrawer(9, DrawTypeName, 0);
  SetStepHighlight(w->row == 0 ? 9 : 22, w->row == 0 ? 0 : 1);
  SetArrowsRow(w->row == 0 ? 9 : kStepNone);
  DrawStepLabels(nullptr, kTypeRows, kTypeRows, w->alpha);
  // This screen centres its values at x 232, where the panel puts rows 9..19 at 160.
  const std::int32_t valueOrigin[2] = {kStepLabelX + 232 - StepValueCentreX(9), kStepLabelY};
  DrawStepValues(valueOrigin, kTypeRows, kTypeRows, w->alpha);
  // The value drawers are shared by the step screens, so this one is taken off again once its row
  // is drawn.
  SetStepValueDrawer(9, nullptr, 0);
}
EditScreen* CreateTypes(EditScreen* out) {
  *out = {TypesActivate, TypesEnter, TypesUpdate, TypesStep, TypesDraw, {}};
  return out;
}

// ---------------------------------------------------------------- the team's step rows

TeamRowTexts* g_rowTexts = nullptr;  // the block the row values go into while drawn

// Row 10: the team name (param 0); rows 12..19: member param - 1.
int DrawTeamTextValue(std::int32_t centreX, std::int32_t y, int, int alpha, int param,
                      int widthOnly) {
  char text[9] = {};
  const char* from = param == 0 ? GetEnteredTeamName() : GetEnteredMemberName(param - 1);
  if (from) std::strncpy(text, from, 8);
  const int width = EditTextWidth(text);
  // The text goes out only when it is really being drawn and a block is set; the width is returned
  // either way, and half of it is taken off to centre the text.
  if (!widthOnly && g_rowTexts) AddEditText(g_rowTexts, text, centreX - width / 2, y, alpha);
  return width;
}

// The step rows of screens 11..14: labels and values packed row for row, the team's texts
// into `texts`.
void DrawTeamRows(TeamRowTexts* texts, std::uint32_t labels, std::uint32_t values, int highlight,
                  int blink, int alpha) {
  SetStepValueDrawer(9, DrawTypeName, 0);
  SetStepValueDrawer(10, DrawTeamTextValue, 0);
  // Parameter 0 means the team name, so member m is passed as 1 + m and DrawTeamTextValue
  // subtracts 1 again.
  for (int m = 0; m < 8; ++m) SetStepValueDrawer(12 + m, DrawTeamTextValue, 1 + m);
  SetStepHighlight(highlight, blink);
  SetArrowsRow(kStepNone);
  DrawStepLabels(nullptr, labels, labels, alpha);
  BeginMenuSprites(texts);
  // The row drawers have no parameter for the block, so it is handed over here. It must be set
  // after the block is begun and before the values are drawn, and the block is appended only once
  // they have filled it.
  g_rowTexts = texts;
  DrawStepValues(nullptr, values, values, alpha);
  g_rowTexts = nullptr;
  AppendMenuSprites(texts);
  for (int row = 9; row <= 19; ++row) SetStepValueDrawer(row, nullptr, 0);
}
constexpr std::uint32_t kMemberRows = 0xFFu << 12;  // rows 12..19

// ---------------------------------------------------------------- screen 11

void TeamNameInit(void* work) { BuildScreenTitle(&static_cast<TeamNameWork*>(work)->title, 11); }
void TeamNameActivate(int flag) { ShowKeyboardHelp(flag); }
void TeamNameEnter(void*) {
  TeamNameWork* w = TeamName();
  // TeamNameStep overwrites the name with the keyboard's text on each active step, so cancelling
  // needs this copy.
  std::memcpy(w->backup, w->name, sizeof w->backup);
  ResetKeyboard(w->name);
}
void TeamNameUpdate() {
  TeamNameWork* w = TeamName();
  // Cancel leaves the screen only when the keyboard's text is empty; otherwise the button goes on
  // to the keyboard's own handling.
  if (Cancelled() && IsKeyboardEmpty()) {
    std::memcpy(w->name, w->backup, sizeof w->name);
    Go(ReviewOr(10));
    PlaySystemSound(4);
    return;
  }
  HandleKeyboardInput();
}
void TeamNameStep() {
  TeamNameWork* w = TeamName();
  if (GetScreenState(11) != kEditScreenActive) return;
  CopyName(w->name, GetKeyboardText());
  if (!IsKeyboardFinished()) return;
  // A name already used by another team keeps the player here: the keyboard starts again with that
  // name and the notice is shown.
  if (CheckTeamName(w->name, GetTeamListCursor()) != 0) {
    ResetKeyboard(w->name);
    ShowNameConflict(w->name, 3);
    RunEditPrompt();
    return;
  }
  ResetKeyboard(w->name);
  Go(ReviewOr(12));
}
void TeamNameDraw() {
  const int alpha = EditScreenAlpha(11);
  SetKeyboardAlpha(alpha);
  DrawKeyboard();
  DrawSidePicture(kSide, 128);
  DrawScreenTitle(&TeamName()->title, alpha);
  DrawRowFrames(nullptr, 152, 1u << 10, alpha);
  DrawTeamRows(&TeamName()->values[Parity()], 1u << 10, 1u << 10, 10, 0, alpha);
}
EditScreen* CreateTeamName(EditScreen* out) {
  *out = {TeamNameActivate, TeamNameEnter, TeamNameUpdate, TeamNameStep, TeamNameDraw, {}};
  return out;
}

// ---------------------------------------------------------------- screen 12

void MembersInit(void* work) {
  auto* w = static_cast<MemberNamesWork*>(work);
  // Asks MembersEnter to read the team's stored names once.
  w->load = 1;
  BuildScreenTitle(&w->title, 12);
}
void MembersActivate(int flag) {
  if (Members()->mode == 1)
    ShowKeyboardHelp(flag);
  else
    ShowHelpBar(49, kHelpDepth, flag);
}
void MembersEnter(void*) {
  MemberNamesWork* w = Members();
  w->row = 0;
  // The keyboard panel fades in at state 0 and out at state 1; 2 does neither, so it stays hidden
  // until the first name is opened.
  w->panelState = 2;
  w->panelAlpha = 0;
  std::memset(w->saved, 0, sizeof w->saved);
  w->mode = 0;
  // The stored names are read only on the first arrival from the team name. After that `load` is
  // 0, so going back and forth, or coming from the review, keeps what was typed.
  if (GetPreviousScreen() == 11 && w->load) {
    for (int i = 0; i < 8; ++i) CopyName(w->names[i], GetBodyguardMemberName(GetTeamListCursor(), i));
    w->load = 0;
  }
}
// Ends the typing of one name: input goes to the rows again while the panel fades out.
void BackToList(MemberNamesWork* w) {
  w->mode = 0;
  w->panelState = 1;
  ShowHelpBar(49, kHelpDepth, 1);
}
void MembersUpdate() {
  MemberNamesWork* w = Members();
  if (w->mode == 1) {
    if (Cancelled() && IsKeyboardEmpty()) {
      // Cancelling with an empty text brings back the name the row had before typing began, and
      // the screen stays open.
      std::memcpy(w->names[w->row], w->saved, sizeof w->saved);
      BackToList(w);
      return;
    }
    HandleKeyboardInput();
    return;
  }
  if (Confirmed()) {
    PlaySystemSound(3);
    // Rows 0 to 7 are the members; row 8, below them, finishes the step.
    if (w->row == 8) {
      Go(ReviewOr(13));
      return;
    }
    w->mode = 1;
    ResetKeyboard("");
    ShowKeyboardHelp(1);
    w->panelState = 0;
    // Saved before MembersStep can copy the emptied keyboard's text over the name.
    std::memcpy(w->saved, w->names[w->row], sizeof w->saved);
    return;
  }
  if (g_InputRepeat & (INPUT_UP | INPUT_DOWN)) {
    // Nine rows wrap around: up from row 0 gives (0 + 8) % 9 = 8.
    w->row = (w->row + ((g_InputRepeat & INPUT_UP) ? 8 : 1)) % 9;
    PlaySystemSound(1);
    return;
  }
  if (Cancelled()) {
    Go(ReviewOr(11));
    PlaySystemSound(4);
  }
}
void MembersStep() {
  MemberNamesWork* w = Members();
  if (GetScreenState(12) != kEditScreenActive) return;
  // Steps of 16 take the panel between 0 and 128 in 8 active steps.
  if (w->panelState == 0) w->panelAlpha = std::min(128, w->panelAlpha + 16);
  if (w->panelState == 1) w->panelAlpha = std::max(0, w->panelAlpha - 16);
  if (w->mode != 1) return;
  CopyName(w->names[w->row], GetKeyboardText());
  if (IsKeyboardFinished()) BackToList(w);
}
void MembersDraw() {
  MemberNamesWork* w = Members();
  const int alpha = EditScreenAlpha(12);
  SetKeyboardAlpha(std::min(alpha, w->panelAlpha));
  DrawKeyboard();
  DrawSidePicture(kSide, 128);
  DrawScreenTitle(&w->title, alpha);
  // Both masks have ten bits because labels and values are packed row for row: label 11 stands
  // beside value 12, and the rest pair with the same number. Removing a bit from one mask alone
  // would shift the rows against each other.
  DrawTeamRows(&w->values[Parity()], 1u << 11 | 0xFFu << 13 | 1u << 22,
               kMemberRows | 1u << 20 | 1u << 22, w->row < 8 ? 12 + w->row : 22, w->row == 8,
               alpha);
}
EditScreen* CreateMembers(EditScreen* out) {
  *out = {MembersActivate, MembersEnter, MembersUpdate, MembersStep, MembersDraw, {}};
  return out;
}

// ---------------------------------------------------------------- screens 13 and 14

void StandChosenModel() {
  // Only sets targets; the Step functions of screens 13 and 14 move the model towards them while
  // entering.
  const int e = GetChosenSoldierType();
  SetPreviewPositionTarget(e, kStandPosition);
  SetPreviewAlphaTarget(e, 128);
  SetPreviewBrightnessTarget(e, 1.0f);
}

void SaveInit(void* work) { BuildScreenTitle(&static_cast<BodyguardSaveWork*>(work)->title, 13); }
void ReviewInit(void* work) { BuildScreenTitle(&static_cast<BodyguardSaveWork*>(work)->title, 14); }
void SaveActivate(int flag) { ShowHelpBar(53, kHelpDepth, flag); }
void SaveEnter(void*) {
  BodyguardSaveWork* w = SaveWork();
  w->asked = w->done = 0;
  BuildSidePicture(kSide);
  StandChosenModel();
}
void SaveStep() {
  BodyguardSaveWork* w = SaveWork();
  w->alpha = EditScreenAlpha(13);
  const int e = GetChosenSoldierType();
  if (GetScreenState(13) == kEditScreenEntering) FollowWhileEntering(e, GetTransitionCounter(1));
  AnimatePreviewBody(kSoldier, e);
  if (w->asked) {
    TurnPreviewWithPageButtons(kSoldier, e);
    return;
  }
  // Set before the prompt runs, so later steps of this screen let the page buttons turn the model
  // instead of asking again.
  w->asked = 1;
  SetupMessageWindow(20, 20, 240, 32, kEditPromptDepth, 380, 88);
  SetMessageWindowTextArea(20, 4, 340, 40);
  SetMessageWindowText(GetEditMessage(16));
  StartYesNoPrompt(0, 0, 1);
  if (RunEditPrompt()) {
    // Saved or not, the list comes next. When nothing was saved, the model fades out and the list
    // places its own afresh.
    if (!SaveBodyguardUnit()) {
      SetPreviewAlphaTarget(e, 0);
      SetPoseResetFlag(1);
    }
    Go(9);
    // The list does not draw the side picture, so it fades with this screen; towards the review,
    // which draws it too, it stays at 128.
    w->done = 1;
  } else {
    Go(14);
  }
}
void SaveDraw() {
  BodyguardSaveWork* w = SaveWork();
  DrawPreviewBody(kSoldier, GetChosenSoldierType());
  DrawSidePicture(kSide, w->done ? w->alpha : 128);
  DrawScreenTitle(&w->title, w->alpha);
  DrawTeamRows(&w->values[Parity()], 1u << 10 | 1u << 11, 1u << 10 | kMemberRows, kStepNone, 0,
               w->alpha);
}
EditScreen* CreateSave(EditScreen* out) {
  *out = {SaveActivate, SaveEnter, nullptr, SaveStep, SaveDraw, {}};
  return out;
}

void ReviewActivate(int flag) { ShowHelpBar(54, kHelpDepth, flag); }
void ReviewEnter(void*) {
  BodyguardSaveWork* w = Review();
  w->done = 0;
  // From now on, the steps opened from here come back to this screen.
  SetReviewFlag(1);
  BuildSidePicture(kSide);
  StandChosenModel();
}
void ReviewUpdate() {
  BodyguardSaveWork* w = Review();
  const int e = GetChosenSoldierType();
  if (Confirmed()) {
    // The two name screens do not draw the model, so it fades out before them; it stays for the
    // type and save screens.
    SetPreviewAlphaTarget(e, w->cursor == 1 || w->cursor == 2 ? 0 : 128);
    // The four items open screens 10 to 13 in order, so item 3 is the save prompt.
    Go(10 + w->cursor);
    PlaySystemSound(3);
    return;
  }
  if (g_InputRepeat & (INPUT_UP | INPUT_DOWN)) {
    w->cursor = (w->cursor + ((g_InputRepeat & INPUT_UP) ? 3 : 1)) % 4;
    PlaySystemSound(1);
  } else if ((g_InputPressed & INPUT_ABORT) && AskAbortCreation(1)) {
    w->done = 1;
    SetPreviewAlphaTarget(e, 0);
    SetPoseResetFlag(1);
    Go(9);
    return;
  }
  TurnPreviewWithPageButtons(kSoldier, e);
}
void ReviewStep() {
  BodyguardSaveWork* w = Review();
  w->alpha = EditScreenAlpha(14);
  const int state = GetScreenState(14);
  const int e = GetChosenSoldierType();
  if (state == kEditScreenEntering) FollowWhileEntering(e, GetTransitionCounter(1));
  if (state == kEditScreenLeaving) StepPreviewAlpha(kSoldier, e, GetTransitionCounter(0), kFade);
  AnimatePreviewBody(kSoldier, e);
}
void ReviewDraw() {
  BodyguardSaveWork* w = Review();
  DrawPreviewBody(kSoldier, GetChosenSoldierType());
  DrawSidePicture(kSide, w->done ? w->alpha : 128);
  DrawScreenTitle(&w->title, w->alpha);
  // Step rows to highlight for the four items: type, team name, members and save.
  constexpr int kItemRows[4] = {9, 10, 11, 21};
  DrawTeamRows(&w->values[Parity()], 0xE00u | 0x7Fu << 13 | 1u << 21,
               1u << 9 | 1u << 10 | kMemberRows, kItemRows[w->cursor & 3], 1, w->alpha);
}
EditScreen* CreateReview(EditScreen* out) {
  *out = {ReviewActivate, ReviewEnter, ReviewUpdate, ReviewStep, ReviewDraw, {}};
  return out;
}

// Wipes both blocks and runs their initialisers again, since the wipe also clears the built titles
// and the `load` mark. A screen without a block is skipped.
void ResetNameScreens() {
  if (TeamNameWork* n = TeamName()) {
    std::memset(static_cast<void*>(n), 0, sizeof *n);
    TeamNameInit(n);
  }
  if (MemberNamesWork* m = Members()) {
    std::memset(static_cast<void*>(m), 0, sizeof *m);
    MembersInit(m);
  }
}

}  // namespace

// Leaving needs no work block, hence the size of 0 and no initialiser. For the others, the size
// must belong to the struct that the screen's accessor casts to.
const EditScreenSpec kLeaveScreen = {CreateLeave, 0, nullptr};
const EditScreenSpec kTopMenuScreen = {CreateTop, sizeof(TopMenuWork), TopInit};
const EditScreenSpec kTeamListScreen = {CreateList, sizeof(TeamListWork), ListInit};
const EditScreenSpec kBodyguardTypeScreen = {CreateTypes, sizeof(SoldierTypeWork), TypesInit};
const EditScreenSpec kTeamNameScreen = {CreateTeamName, sizeof(TeamNameWork), TeamNameInit};
const EditScreenSpec kMemberNamesScreen = {CreateMembers, sizeof(MemberNamesWork), MembersInit};
const EditScreenSpec kBodyguardSavePromptScreen = {CreateSave, sizeof(BodyguardSaveWork), SaveInit};
const EditScreenSpec kBodyguardReviewScreen = {CreateReview, sizeof(BodyguardSaveWork), ReviewInit};

// Answers team 0 when the list has no block or its cursor is out of range, so callers can index
// with the result.
int GetTeamListCursor() {
  const TeamListWork* w = List();
  return w && w->cursor >= 0 && w->cursor < kBodyguardTeams ? w->cursor : 0;
}
int GetChosenSoldierType() {
  const SoldierTypeWork* w = Types();
  return w ? SafeType(CursorType(w)) : 0;
}
// Points into the screen's own block, so the text changes while the player types and is emptied by
// ResetNameScreens.
const char* GetEnteredTeamName() {
  const TeamNameWork* w = TeamName();
  return w ? w->name : "";
}
const char* GetEnteredMemberName(int i) {
  const MemberNamesWork* w = Members();
  return w && i >= 0 && i < 8 ? w->names[i] : "";
}

int CheckTeamName(const char* name, int team) {
  if (!name) return 0;
  for (int t = 0; t < kBodyguardTeams; ++t) {
    // The team being edited is skipped, so it may keep its own name.
    if (t == team) continue;
    const char* other = GetBodyguardTeamName(t);
    if (other && std::strncmp(other, name, kNameBytes) == 0) return 3;
  }
  return 0;
}

// Fills `out` in rising order and returns the count, from 2 to 5. With kingdom 6 open and 7
// closed, the list is 0, 1, 4, so a position in it is not itself a type.
int ListSoldierTypes(std::uint8_t out[5]) {
  int n = 0;
  out[n++] = 0;
  out[n++] = 1;
  if (IsKingdomOpen(7)) {
    out[n++] = 2;
    out[n++] = 3;
  }
  if (IsKingdomOpen(6)) out[n++] = 4;
  return n;
}

void DrawTopMenu(TopMenuWork* w, int alpha) {
  if (!w) return;
  const int parity = Parity();
  // Turns the countdown into a step for each card, always adding up to 8. Choosing the officer
  // card sets swap to 8, step 0, and its step rises to 8 as swap runs out, while the team card
  // falls back.
  const int officerStep = w->choice == 0 ? 8 - w->swap : w->swap;
  const int steps[2] = {officerStep, 8 - officerStep};
  // The officer card is in front unless the team card has come all the way forward.
  const int front = steps[1] == 8 ? 1 : 0;
  // The card behind is drawn first, so the front one covers it.
  const int order[2] = {1 - front, front};
  for (int i = 0; i < 2; ++i) {
    const int card = order[i];
    const int image = card == 0 ? 1 : 2;
    const TopMenuCard c = GetTopMenuCard(card, steps[card]);
    // The blocks are indexed by drawing order, not by card, so a block may hold either card from
    // frame to frame.
    MenuSpriteBlock<1>* block = &w->cards[parity][i];
    BeginMenuSprites(block);
    BindEditTexture(image);
    const int iw = GetEditImageWidth(image), ih = GetEditImageHeight(image);
    // The curve gives the card's centre; half the size is taken off to get the corner the sprite
    // needs.
    const auto x = static_cast<std::int32_t>(c.x - c.w / 2), y = static_cast<std::int32_t>(c.y - c.h / 2);
    std::uint8_t* p = AddEditSprite(block, GetEditTextureWord(image), x, y,
                                    static_cast<std::int32_t>(c.w), static_cast<std::int32_t>(c.h),
                                    0, 0, iw, ih, iw, ih, alpha);
    SetMenuSpriteColour(p, c.grey, c.grey, c.grey);
    AppendMenuSprites(block);
  }
  MenuSpriteBlock<2>* captions = &w->captions[parity];
  BeginMenuSprites(captions);
  BindEditTexture(3);
  // Image 3 holds the two captions one below the other, each 60 rows high.
  for (int k = 0; k < 2; ++k)
    AddEditSprite(captions, GetEditTextureWord(3), kCaptionX[k], kCaptionY[k], 384, 60, 0, 60 * k,
                  384, 60, GetEditImageWidth(3), GetEditImageHeight(3), alpha);
  AppendMenuSprites(captions);
  // The box is the step panel's cursor frame, whose faint middle the chosen caption reads
  // through at its own brightness; the flash lights it up.
  const std::int32_t boxX = kCaptionX[w->choice] - 60, boxY = kCaptionY[w->choice];
  AppendFrameBlock(&w->box[parity], boxX, boxY, kStepPanelDepth, 504, 60,
                   std::min(GetEditPulse(), alpha));
  MenuSpriteBlock<1>* flash = &w->flash[parity];
  BeginMenuSprites(flash);
  AddMenuSprite(flash, kFlatTextureWord, boxX, boxY, 504, 60,
                std::min(GetTopMenuFlash(w->delay, w->decided), alpha), kBlendAdditive);
  AppendMenuSprites(flash);
}

void DrawTeamInfoTexts(TeamListWork* w, int alpha) {
  if (!w) return;
  const int team = w->cursor >= 0 && w->cursor < kBodyguardTeams ? w->cursor : 0;
  MenuSpriteBlock<64>* texts = &w->texts[Parity()];
  BeginMenuSprites(texts);
  // Names from the save data: at most 8 bytes each.
  char name[9] = {};
  // Every call reuses the one `name` buffer, so a result must be drawn before the next copy.
  auto copy = [&](const char* from) {
    std::memset(name, 0, sizeof name);
    if (from) std::strncpy(name, from, 8);
    return name;
  };
  // x is the text's right edge, so texts of different widths line up on the right.
  auto right = [&](const char* text, std::int32_t x, std::int32_t y) {
    AddEditText(texts, text, x - EditTextWidth(text), y, alpha);
  };
  right(copy(GetBodyguardTeamName(team)), 350, 280);
  for (int k = 0; k < 8; ++k) {
    copy(GetBodyguardMemberName(team, k));
    AddEditText(texts, name, 576 - EditTextWidth(name) / 2, 220 + 20 * k, alpha);
  }
  char number[16];
  std::snprintf(number, sizeof number, "%d", GetBodyguardTeamSize(team));
  AddEditText(texts, number, 318, 303, alpha);
  const int exp = GetBodyguardTeamExp(team);
  std::snprintf(number, sizeof number, "%d", exp);
  right(number, 350, 322);
  right(GetGuardRankTitle(GetBodyguardTierForExp(exp)), 350, 340);
  const BodyguardTeamRecord* record = GetBodyguardTeam(team);
  // A rank above 8, or a missing record, falls back to 0 before the title is looked up.
  const int rank = record && record->stats[9] <= 8 ? record->stats[9] : 0;
  right(GetRankTitle(rank), 350, 360);
  AppendMenuSprites(texts);
}

int GetTopMenuFlash(int delay, int decided) {
  if (!decided || delay <= 0 || delay > 48) return 0;
  // A triangle wave of 16 steps, peaking at 100: delay 48 gives 0, 44 gives 50, 40 gives 100, 36
  // gives 50 and 32 starts the next pulse at 0.
  const int t = (48 - delay) % 16;
  return (t < 8 ? t : 16 - t) * 100 / 8;
}

TopMenuCard GetTopMenuCard(int card, int step) {
  // Steps outside 0 to 8 are held at the ends, since they would carry the curve and the sizes past
  // their end points.
  step = std::clamp(step, 0, 8);
  const float t = static_cast<float>(step) / 8.0f;
  TopMenuCard c{};
  EvalCubicBezier(t, card == 0 ? kOfficerCardX : kTeamCardX, &c.x);
  EvalCubicBezier(t, card == 0 ? kOfficerCardY : kTeamCardY, &c.y);
  const float k = static_cast<float>(step);
  // Size and grey change linearly from behind to front: at step 4 the officer card is 437 by 505
  // with grey 96, halfway from 360 by 416 at 64 to 514 by 594 at 128.
  c.w = Lerp(k, 8.0f, card == 0 ? 360.0f : 304.0f, card == 0 ? 514.0f : 434.0f);
  c.h = Lerp(k, 8.0f, card == 0 ? 416.0f : 336.0f, card == 0 ? 594.0f : 480.0f);
  c.grey = static_cast<int>(Lerp(k, 8.0f, 64.0f, 128.0f));
  return c;
}
