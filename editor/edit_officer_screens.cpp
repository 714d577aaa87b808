/*
 * Runs the creation of an officer as screens 2 to 8 of the edit mode: slot list, name, gender,
 * looks, fighting type, save question and review. Update reads the keys, Step advances fades and
 * the preview body, Draw fills sprite blocks, and Go changes the screen. The choices stay in the
 * screens' work blocks, which others read through the GetEdit functions. A first pass runs from 2
 * to 7; a refused save opens 8, which sets the review flag so that later edits return there. The
 * slot list wipes blocks 3 to 8 as it leaves.
 */
#include "editor/edit_officer_screens.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/sound_front_end.h"
#include "battle/state/name_tables.h"
#include "core/app_view.h"
#include "core/input_devices.h"
#include "core/random_numbers.h"
#include "editor/edit_mode.h"
#include "editor/edit_preview.h"
#include "editor/edit_save.h"
#include "editor/edit_screens.h"
#include "editor/name_keyboard.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/message_window.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_messages.h"

namespace {

constexpr float kHalfTurn = 3.14159265358979f;
constexpr std::int32_t kHelpDepth = 0xFFFE;
constexpr int kSide = 12;  // the officer screens' side picture
constexpr int kFade = 16;
constexpr int kTurnFrames = 18;
// Active frames between two demonstration motions on the fighting type screen.
constexpr int kDemoPeriod = 300;
constexpr PreviewKind kOfficer = PreviewKind::kOfficer;
const Vec4 kSlotPosition = {10.0f, 0.0f, 80.0f, 1.0f};
// Where a body that is not shown is put: the same x as the slot position, but at z 1000 instead of
// 80.
const Vec4 kParked = {10.0f, 0.0f, 1000.0f, 1.0f};
// Handed to the next screen as the transition's data.
Vec4 g_modelPosition = {-80.0f, -16.0f, 130.0f, 1.0f};

// One choice of the fighting type screen: the officer whose type the new one takes over, and the
// class passed to the preview and to SetOfficerDefaults.
struct TypeEntry {
  std::uint8_t officer, statClass;
};
// The index is the choice number kept in FightingTypeWork. It is also the bit number in kTypeMask
// and the row of the name picture, and TypeNameWidth tests it, so the order cannot change here
// alone.
constexpr TypeEntry kTypes[] = {{6, 0},  {11, 0}, {14, 0}, {15, 0}, {16, 0}, {17, 0},
                                {18, 0}, {20, 0}, {25, 0}, {21, 0}, {0, 1},  {19, 1},
                                {26, 1}, {22, 2}, {24, 2}, {42, 3}, {43, 3}};
static_assert(std::size(kTypes) == kTypeChoices);
static_assert(std::size(kTypeMask) == 2);

// Name strip widths by part, code and gender.
constexpr std::uint8_t kPartNameWidth[4][3][2] = {{{42, 42}, {42, 64}, {42, 42}},
                                                  {{64, 64}, {64, 64}, {64, 64}},
                                                  {{64, 64}, {64, 83}, {64, 64}},
                                                  {{64, 64}, {83, 64}, {64, 64}}};
static_assert(sizeof kPartNameWidth == 24);

// Picks one of the two copies of a sprite block, so that frames of different parity fill different
// copies.
int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }

template <typename T>
T* Work(int screen) {
  // The block is untyped, so number and type must pair up as in the accessors below. The value
  // drawers and the getters test the result for null before they use it.
  return static_cast<T*>(GetEditScreenWork(screen));
}
SlotListWork* Slots() { return Work<SlotListWork>(2); }
OfficerNameWork* Name() { return Work<OfficerNameWork>(3); }
GenderWork* Gender() { return Work<GenderWork>(4); }
LooksWork* Looks() { return Work<LooksWork>(5); }
FightingTypeWork* Type() { return Work<FightingTypeWork>(6); }
OfficerSaveWork* SaveWork() { return Work<OfficerSaveWork>(7); }
OfficerSaveWork* Review() { return Work<OfficerSaveWork>(8); }

bool Confirmed() { return (g_InputPressed & (INPUT_CONFIRM | INPUT_START)) != 0; }
bool Cancelled() { return (g_InputPressed & INPUT_CANCEL) != 0; }
// Replaces a value out of range by 0 instead of clamping it: InRange(7, 6) is 0, not 5. Stored
// bytes pass through here before they pick a table entry or a picture cell.
int InRange(int v, int count) { return v >= 0 && v < count ? v : 0; }

// The times are set before the change starts: 16 frames out, 16 frames in, no overlap. The data is
// meant for the next screen's Enter, so what it points to must still exist then, as the global
// g_modelPosition does.
void Go(int screen, void* data = nullptr) {
  SetTransitionTimes(kFade, kFade, 0);
  GoToEditScreen(screen, data);
}
int ReviewOr(int screen) { return IsReviewFlag() ? 8 : screen; }
int ChosenGender() { return GetEditGender(); }
// Bits 0 and 1 of cursorAndMask are the cursor and bits 2 to 5 say which slots may be edited. 0x3E
// is cursor 2 with all four slots editable.
int SlotCursor(const SlotListWork* w) { return w->cursorAndMask & 3; }
bool SlotEditable(const SlotListWork* w, int slot) { return (w->cursorAndMask >> (2 + slot)) & 1; }

// The k of a 16-frame follow for a screen's state: entering and leaving count their halves.
int FadeStep(int screen) {
  // In any other state the result is the full 16, the end of the follow, so a body that is stepped
  // then rests on its target.
  const int state = GetScreenState(screen);
  if (state == kEditScreenEntering) return GetTransitionCounter(1);
  if (state == kEditScreenLeaving) return GetTransitionCounter(0);
  return kFade;
}

void ApplyType(int gender, int choice) {
  SetOfficerPreviewClass(gender, TypeChoiceClass(choice));
  SetOfficerPreviewType(gender, TypeChoiceToOfficer(choice));
}

// The step panel's rows of one screen: shown rows, highlight and arrows, values at x 232.
void DrawRows(std::uint32_t shown, int highlight, int blink, int arrows, int alpha) {
  SetStepHighlight(highlight, blink);
  SetArrowsRow(arrows);
  DrawStepLabels(nullptr, shown, shown, alpha);
  // Shifts the origin so that the centre of row 0's value lands 232 to the right of the labels.
  const std::int32_t origin[2] = {kStepLabelX + 232 - StepValueCentreX(0), kStepLabelY};
  DrawStepValues(origin, shown, shown, alpha);
}

// ---------------------------------------------------------------- texts

template <int N>
std::uint8_t* AddText(MenuSpriteBlock<N>* block, const char* text, std::int32_t x, std::int32_t y,
                    int alpha, int* written = nullptr) {
  return AddEditText(block, text, x, y, alpha, written);
}
int TextWidth(const char* text) { return EditTextWidth(text); }
template <int N>
void AddTextRight(MenuSpriteBlock<N>* block, const char* text, std::int32_t right, std::int32_t y,
                  int alpha) {
  AddEditText(block, text, right - EditTextWidth(text), y, alpha);
}

// ---------------------------------------------------------------- step row values

template <int N>
int DrawCell(MenuSpriteBlock<N>* block, int image, std::int32_t x, std::int32_t y, std::int32_t w,
             std::int32_t h, std::int32_t u, std::int32_t v, int alpha) {
  // The picture is bound before its cell is added. The cell is drawn at its own size, as w and h
  // serve both the target and the source rectangle.
  BindEditTexture(image);
  AddEditSprite(block, GetEditTextureWord(image), x, y, w, h, u, v, w, h, GetEditImageWidth(image),
                GetEditImageHeight(image), alpha);
  return w;
}

int DrawGenderValue(std::int32_t centreX, std::int32_t y, int, int alpha, int, int widthOnly) {
  GenderWork* w = Gender();
  // widthOnly asks for the width alone and must leave the sprite block untouched.
  if (widthOnly || !w) return 24;
  MenuSpriteBlock<1>* block = &w->icon[Parity()];
  BeginMenuSprites(block);
  DrawCell(block, 8, centreX - 12, y, 24, 24, 24 * InRange(ChosenGender(), 2), 0, alpha);
  AppendMenuSprites(block);
  return 24;
}

// Row 4: the colour icon; rows 5..8: the part names.
int DrawLooksValue(std::int32_t centreX, std::int32_t y, int, int alpha, int param, int widthOnly) {
  LooksWork* w = Looks();
  const int g = InRange(ChosenGender(), 2);
  if (!w) return 0;
  // param is the panel row minus 4: 0 is the colour and 1 to 4 are parts 0 to 3.
  const int width = param == 0 ? 24 : PartNameWidth(param - 1, w->parts[param - 1], g);
  if (widthOnly) return width;
  MenuSpriteBlock<5>* block = &w->values[Parity()];
  // The five rows share one block, which row 4 opens and row 8 sends. They must be drawn together
  // and in ascending order, or cells go into a block that was not begun or is not sent.
  if (param == 0) {
    BeginMenuSprites(block);
    // The two gender icons come first in the strip, so colour 3 is cell 5, at u = 120.
    DrawCell(block, 8, centreX - 12, y, 24, 24, 24 * (2 + InRange(w->colour, 6)), 0, alpha);
  } else {
    // The part names start at row 8 of the picture, with six rows per part and two genders per
    // code. Gender 1, part 2, code 1 is row 8 + 1 + 12 + 2 = 23, at v = 552.
    const int p = param - 1;
    DrawCell(block, 8, centreX - width / 2, y, width, 24, 0,
             24 * (8 + g + 6 * p + 2 * InRange(w->parts[p], 3)), alpha);
  }
  if (param == 4) AppendMenuSprites(block);
  return width;
}

int DrawTypeValue(std::int32_t centreX, std::int32_t y, int, int alpha, int, int widthOnly) {
  FightingTypeWork* w = Type();
  if (!w) return 0;
  const int width = TypeNameWidth(w->type);
  if (widthOnly) return width;
  MenuSpriteBlock<1>* block = &w->name[Parity()];
  BeginMenuSprites(block);
  DrawCell(block, 9, centreX - width / 2, y, width, 24, 0, 24 * InRange(w->type, kTypeChoices), alpha);
  AppendMenuSprites(block);
  return width;
}

// Row 0: the name, outlined one pixel in four directions; param: the drawing screen.
int DrawNameValue(std::int32_t centreX, std::int32_t y, int, int alpha, int param, int widthOnly) {
  const OfficerNameWork* name = Name();
  if (!name) return 0;
  const int width = TextWidth(name->name);
  if (widthOnly) return width;
  // The text comes from the name screen's block, but the sprites go into the block of the screen
  // that draws, so screens 3, 7 and 8 do not write over each other. Another param draws nothing
  // and still gets the width.
  OfficerSaveWork* save = param == 7 || param == 8 ? Work<OfficerSaveWork>(param) : nullptr;
  MenuSpriteBlock<kNameValueGlyphs>* block = param == 3 ? &Name()->nameValue[Parity()]
                                             : save     ? &save->nameValue[Parity()]
                                                        : nullptr;
  if (!block) return width;
  BeginMenuSprites(block);
  const std::int32_t x = centreX - width / 2;
  constexpr std::int32_t kOutline[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  // The four black copies go in before the coloured one, so that it lies on top of them. With five
  // copies, a name of 8 characters needs up to 40 glyph places in the block.
  for (const auto& d : kOutline) {
    int n = 0;
    // AddText reports its first packet and how many it wrote, which lets the loop blacken just
    // this copy.
    std::uint8_t* first = AddText(block, name->name, x + d[0], y + d[1], alpha, &n);
    for (int i = 0; i < n; ++i) SetMenuSpriteColour(first + i * kUiSpritePacketBytes, 0, 0, 0);
  }
  AddText(block, name->name, x, y, alpha);
  AppendMenuSprites(block);
  return width;
}

// The drawers belong to the shared step panel, so the Draw functions of screens 3 to 8 set them
// before DrawRows and clear them afterwards. Left in place they would put officer values on other
// screens' rows. Row 0 gets the drawing screen as its parameter, rows 4 to 8 get 0 to 4.
void SetOfficerValueDrawers(bool on, int screen) {
  SetStepValueDrawer(0, on ? DrawNameValue : nullptr, screen);
  SetStepValueDrawer(1, on ? DrawGenderValue : nullptr, 0);
  SetStepValueDrawer(3, on ? DrawTypeValue : nullptr, 0);
  for (int r = 4; r <= 8; ++r) SetStepValueDrawer(r, on ? DrawLooksValue : nullptr, r - 4);
}

// ---------------------------------------------------------------- screen 2

void ResetCreationScreens();

void SlotsInit(void* work) {
  auto* w = static_cast<SlotListWork*>(work);
  w->cursorAndMask = 0;
  // Sets bit 2 + slot for an officer the suspended game does not use. With slot 0 in use and the
  // others free the byte becomes 0x38.
  for (int s = 0; s < kEditOfficers; ++s)
    if (!IsEditOfficerInSuspend(s)) w->cursorAndMask |= static_cast<std::uint8_t>(1 << (2 + s));
  // -1 means that no body is shown, which Step and Draw test before they touch the preview.
  w->shownGender = -1;
  // The info panel's box: the frame pieces are only placed each frame.
  for (EditFrameBlock& box : w->box) BuildCursorFrame(box.frame);
  BuildStatBars(&w->bars, 0);
  SetStatBarOrigin(&w->bars, 410, 278);
  BuildLevelBadge(&w->badge);
  for (EditFrameBlock& box : w->box) BuildCursorFrame(box.frame);
}
void SlotsActivate(int flag) { ShowHelpBar(44, kHelpDepth, flag); }

// Dresses the model of the cursor slot's officer from its stored row (save data: every byte
// that picks something is range-checked) and parks the other; with no officer both are parked.
void ShowSlotOfficer(SlotListWork* w, bool entering) {
  const int slot = SlotCursor(w);
  // Slots 0 to 3 are officers 42 to 45.
  if (!IsOfficerUnlocked(42 + slot)) {
    w->shownGender = -1;
    for (int g = 0; g < 2; ++g) SetPreviewPosition(kOfficer, g, kParked);
    return;
  }
  // Byte 4 holds the gender as 42 or 43, byte 5 the colour and byte 6 the officer whose fighting
  // type was chosen.
  const auto* row = reinterpret_cast<const std::uint8_t*>(GetEditOfficerIdentity(slot));
  const int gender = row ? InRange(row[4] - 42, 2) : 0;
  const int colour = row ? InRange(row[5], 6) : 0;
  int choice = row ? OfficerToTypeChoice(row[6]) : kNoTypeChoice;
  // A type officer that is not in the table dresses the body as choice 0, so there is a valid
  // class and type to show.
  if (choice == kNoTypeChoice) choice = 0;
  std::uint8_t codes[4];
  for (int p = 0; p < 4; ++p) codes[p] = static_cast<std::uint8_t>(InRange(GetEditOfficerPart(slot, p), 3));
  SetOfficerPreviewModel(gender, colour, TypeChoiceClass(choice), codes);
  SetOfficerPreviewType(gender, TypeChoiceToOfficer(choice));
  w->shownGender = gender;
  SetPreviewPosition(kOfficer, 1 - gender, kParked);
  // On entry the body glides to its place during the fade. A cursor move has no transition that
  // would step it, so there it is placed at once.
  if (entering)
    SetPreviewPositionTarget(gender, kSlotPosition);
  else
    SetPreviewPosition(kOfficer, gender, kSlotPosition);
}

void SlotsEnter(void*) {
  SlotListWork* w = Slots();
  std::fill(std::begin(w->slide), std::end(w->slide), 0);
  // Comes before the loop, which depends on the shownGender set here.
  ShowSlotOfficer(w, true);
  for (int g = 0; g < 2; ++g) {
    if (g == w->shownGender) {
      // After an abandoned creation the body is put straight on its place instead of gliding over
      // from where the creation screens had it.
      if (IsPoseResetFlag()) {
        SetPreviewYaw(kOfficer, g, 0.0f);
        SetPreviewPosition(kOfficer, g, kSlotPosition);
      }
      SetPreviewYawTarget(g, 0.0f);
      SetPreviewPositionTarget(g, kSlotPosition);
    } else {
      SetPreviewYaw(kOfficer, g, 0.0f);
    }
    SetPreviewBrightness(kOfficer, g, 1.0f);
    SetPreviewAlphaTarget(g, 128);
  }
  // Back at the list no creation is open, so both flags are cleared, the pose flag after its last
  // use in the loop above.
  SetReviewFlag(0);
  SetPoseResetFlag(0);
}

// Prepares the window and the kind of answer it waits for. The caller must follow with
// RunEditPrompt, which runs the frames until the answer.
void SlotPrompt(int message, bool question) {
  SetupMessageWindow(20, 20, 120, 160, kEditPromptDepth, 400, 104);
  SetMessageWindowTextArea(20, 20, 360, 40);
  SetMessageWindowText(GetEditMessage(message));
  if (question)
    StartYesNoPrompt(0, 0, 1);
  else
    StartButtonWait(0, 0);
}

void SlotsUpdate() {
  SlotListWork* w = Slots();
  const int slot = SlotCursor(w);
  if (Confirmed()) {
    PlaySystemSound(3);
    // Tested before the question about deletion, so an officer of the suspended game cannot get
    // that far.
    if (!SlotEditable(w, slot)) {
      SlotPrompt(8, false);  // used by the suspended game
      RunEditPrompt();
      return;
    }
    // An occupied slot needs a yes before a new creation starts; an empty one goes straight to the
    // name screen.
    if (IsOfficerUnlocked(42 + slot)) {
      SlotPrompt(7, true);  // delete and create anew?
      if (!RunEditPrompt()) return;
    }
    for (int g = 0; g < 2; ++g) SetPreviewAlphaTarget(g, 0);
    Go(3);
    return;
  }
  if (Cancelled()) {
    for (int g = 0; g < 2; ++g) SetPreviewAlphaTarget(g, 0);
    Go(1);
    PlaySystemSound(4);
    return;
  }
  const bool up = (g_InputRepeat & INPUT_UP) != 0, down = (g_InputRepeat & INPUT_DOWN) != 0;
  if (up == down) return;
  // A running slide turns back from where it is.
  auto startSlide = [&](int k) { w->slide[k] = static_cast<std::uint8_t>(w->slide[k] ? 4 - w->slide[k] : 4); };
  // slide counts the frames left. The cursor card is out by 4 - slide quarters and another card by
  // slide quarters, so replacing slide by 4 - slide keeps the card where it is when the cursor
  // changes. A cursor card with 3 left is one quarter out; having lost the cursor it goes on with
  // 1, again one quarter.
  startSlide(slot);
  // Adding 3 modulo 4 is one step up with wrap, so slot 0 goes to 3.
  const int next = (slot + (up ? 3 : 1)) % 4;
  // Replaces the two cursor bits and keeps the editable bits above them.
  w->cursorAndMask = static_cast<std::uint8_t>((w->cursorAndMask & ~3) | next);
  startSlide(next);
  ShowSlotOfficer(w, false);
  PlaySystemSound(1);
}

void SlotsStep() {
  SlotListWork* w = Slots();
  w->alpha = EditScreenAlpha(2);
  for (std::uint8_t& s : w->slide)
    if (s > 0) --s;
  const int state = GetScreenState(2);
  const int k = FadeStep(2);
  // Position and yaw follow during the entry alone; on leaving, the body fades where it stands.
  if (state == kEditScreenEntering && w->shownGender >= 0) {
    StepPreviewPosition(kOfficer, w->shownGender, k, kFade);
    StepPreviewYaw(kOfficer, w->shownGender, k, kFade);
  }
  for (int g = 0; g < 2; ++g) StepPreviewAlpha(kOfficer, g, k, kFade);
  // Wiping the blocks also puts both preview bodies back to their defaults. It waits for the last
  // leaving frame, after the alpha step above has taken the bodies to their target 0, so the
  // change of model is not seen.
  if (state == kEditScreenLeaving && GetTransitionCounter(0) >= kFade) ResetCreationScreens();
  if (w->shownGender >= 0) AnimatePreviewBody(kOfficer, w->shownGender);
}

// How far card k is out: while active the cursor card slides out over its counter and the card
// that lost the cursor slides back; during fades the cursor card stays out and every card flies
// in from the left with the screen's alpha, each 30 pixels behind the one above.
int SlotCardX(const SlotListWork* w, int k, bool active) {
  const bool cursor = k == SlotCursor(w);
  // With one frame left the cursor card is three quarters of kSlotCardSlide out and the card it
  // replaced one quarter.
  if (active) return (cursor ? 4 - w->slide[k] : w->slide[k]) * kSlotCardSlide / 4;
  // At alpha 0 card 3 is 256 + 90 = 346 to the left, at 64 it is 173 and at 128 it has arrived.
  const int behind = (128 - w->alpha) * (256 + 30 * k) / 128;
  return (cursor ? kSlotCardSlide : 0) - behind;
}

void DrawSlotPanel(SlotListWork* w, int parity) {
  const int slot = SlotCursor(w);
  const int alpha = w->alpha;
  MenuSpriteBlock<2>* panel = &w->panel[parity];
  BeginMenuSprites(panel);
  // An empty slot gets picture 15 in place of the box, texts, bars and badge.
  if (!IsOfficerUnlocked(42 + slot)) {
    DrawCell(panel, 15, 411, 247, GetEditImageWidth(15), GetEditImageHeight(15), 0, 0, alpha);
    AppendMenuSprites(panel);
    return;
  }
  // At the values' depth: drawn before them, the box stays under them.
  AppendFrameBlock(&w->box[parity], 394, 168, kMenuSpriteDepth, 227, 183, alpha);
  const auto* row = reinterpret_cast<const std::uint8_t*>(GetEditOfficerIdentity(slot));
  const int choice = row ? OfficerToTypeChoice(row[6]) : kNoTypeChoice;
  // A type officer outside the table leaves the type name out here, although the body then falls
  // back to choice 0.
  if (choice != kNoTypeChoice) {
    const int width = TypeNameWidth(choice);
    DrawCell(panel, 9, 612 - width, 200, width, 24, 0, 24 * choice, alpha);
  }
  AppendMenuSprites(panel);
  const int officer = 42 + slot;
  MenuSpriteBlock<40>* texts = &w->texts[parity];
  BeginMenuSprites(texts);
  char name[9] = {};
  // At most eight bytes go into a zeroed array of nine, so the text is terminated even if the
  // stored name fills its field. Without a stored name the text is empty.
  if (const char* stored = GetEditOfficerName(slot)) std::strncpy(name, stored, 8);
  AddText(texts, name, 410, 176, alpha);
  char number[16];
  std::snprintf(number, sizeof number, "%d", static_cast<int>(GetOfficerMerit(officer)));
  AddTextRight(texts, number, 612, 228, alpha);
  const int rank = GetOfficerMeritRank(officer);
  // Rank 3 is written as 13. From rank 16 on, message 452 takes the number's place.
  std::snprintf(number, sizeof number, "%d", 16 - rank);
  AddTextRight(texts, rank >= 16 ? g_UiMessages[452] : number, 524, 252, alpha);
  AddTextRight(texts, GetOfficerTitle(GetOfficerStat7(officer)), 612, 248, alpha);
  AppendMenuSprites(texts);
  const std::uint8_t stats[4] = {static_cast<std::uint8_t>(GetOfficerStat1(officer)),
                                 static_cast<std::uint8_t>(GetOfficerStat2(officer)),
                                 static_cast<std::uint8_t>(GetOfficerStat3(officer)),
                                 static_cast<std::uint8_t>(GetOfficerStat4(officer))};
  SetStatBarValues(&w->bars, stats);
  DrawStatBars(&w->bars, alpha);
  // The badge counts from weapon level 2, so level 2 is passed as 0, as in ShowWorkingStats.
  SetLevelBadge(&w->badge, GetOfficerWeaponLevel(officer, true) - 2, 534, 172);
  DrawLevelBadge(&w->badge, alpha);
}

void SlotsDraw() {
  SlotListWork* w = Slots();
  if (w->shownGender >= 0) DrawPreviewBody(kOfficer, w->shownGender);
  DrawSlotCards(w, w->alpha, GetScreenState(2) == kEditScreenActive);
  DrawSlotPanel(w, Parity());
}
EditScreen* CreateSlots(EditScreen* out) {
  *out = {SlotsActivate, SlotsEnter, SlotsUpdate, SlotsStep, SlotsDraw, {}};
  return out;
}

// ---------------------------------------------------------------- screen 3

void NameInit(void* work) { BuildScreenTitle(&static_cast<OfficerNameWork*>(work)->title, 3); }
void NameActivate(int flag) { ShowKeyboardHelp(flag); }
void NameEnter(void*) {
  OfficerNameWork* w = Name();
  // Saved before the name may be cleared below, so that leaving with Cancel can bring it back.
  std::memcpy(w->backup, w->name, sizeof w->backup);
  // Coming from the slot list, a new officer starts with an empty name and the side picture fades
  // in with the screen. Coming from another creation screen the picture is already up, so it stays
  // at 128.
  if (GetPreviousScreen() == 2) {
    std::memset(w->name, 0, sizeof w->name);
    w->sidePicture = 1;
  } else {
    w->sidePicture = 0;
  }
  BuildSidePicture(kSide);
  ResetKeyboard(w->name);
}
void NameUpdate() {
  OfficerNameWork* w = Name();
  // While there is text, Cancel goes on to the keyboard; it leaves the screen once the text is
  // empty.
  if (Cancelled() && IsKeyboardEmpty()) {
    PlaySystemSound(4);
    // In a review the old name returns without a question, since the rest of the officer is kept.
    if (IsReviewFlag()) {
      std::memcpy(w->name, w->backup, sizeof w->name);
      Go(8);
      return;
    }
    if (!AskAbortCreation(0)) return;
    // The slot list draws no side picture, so here it has to fade out with the screen.
    w->sidePicture = 1;
    SetPoseResetFlag(1);
    std::memcpy(w->name, w->backup, sizeof w->name);
    Go(2);
    return;
  }
  HandleKeyboardInput();
}
void NameStep() {
  OfficerNameWork* w = Name();
  w->alpha = EditScreenAlpha(3);
  // The name follows the keyboard while the screen is active and not during a transition.
  // Otherwise the Step after a Cancel would overwrite the name that NameUpdate has just restored.
  if (GetScreenState(3) != kEditScreenActive) return;
  std::memset(w->name, 0, sizeof w->name);
  std::strncpy(w->name, GetKeyboardText(), 8);
  if (!IsKeyboardFinished()) return;
  // Every officer name is accepted.
  w->sidePicture = 0;
  ResetKeyboard(w->name);
  if (IsReviewFlag())
    Go(8, &g_modelPosition);
  else
    Go(4);
}
void NameDraw() {
  OfficerNameWork* w = Name();
  DrawSidePicture(kSide, w->sidePicture ? w->alpha : 128);
  DrawScreenTitle(&w->title, w->alpha);
  SetKeyboardAlpha(w->alpha);
  DrawKeyboard();
  SetOfficerValueDrawers(true, 3);
  DrawRows(1u << 0, 0, 0, kStepNone, w->alpha);
  SetOfficerValueDrawers(false, 3);
}
EditScreen* CreateName(EditScreen* out) {
  *out = {NameActivate, NameEnter, NameUpdate, NameStep, NameDraw, {}};
  return out;
}

// ---------------------------------------------------------------- screen 4

Vec4 GenderPlace(const GenderWork* w, int g) { return CarouselPosition(CarouselAngle(w->angle, g, 2)); }

void GenderInit(void* work) { BuildScreenTitle(&static_cast<GenderWork*>(work)->title, 4); }
// The help text depends on the row, so GenderUpdate calls this again after a change of row.
void GenderActivate(int flag) { ShowHelpBar(Gender()->row == 0 ? 51 : 52, kHelpDepth, flag); }
void GenderEnter(void*) {
  GenderWork* w = Gender();
  const int previous = GetPreviousScreen();
  // Taken when coming from the review and not on a return from the type screen. In that case the
  // gender has already been changed, and Cancel must still find the one the review had.
  if (previous == 8) w->backup = w->gender;
  w->turn = 0;
  // Gender 0 is in front at angle 0 and gender 1 at half a turn. Start and end are equal, so no
  // turn is pending.
  w->angle = w->angleStart = w->angleEnd = static_cast<float>(w->gender) * kHalfTurn;
  if (!IsReviewFlag()) w->row = 0;
  BuildSidePicture(kSide);
  for (int g = 0; g < 2; ++g) {
    const Vec4 place = GenderPlace(w, g);
    if (g == w->gender) {
      SetPreviewBrightnessTarget(g, 1.0f);
      // From the name screen the chosen body is put on its place directly; from the later screens
      // it glides there from where they left it.
      if (previous == 3) SetPreviewPosition(kOfficer, g, place);
      SetPreviewPositionTarget(g, place);
    } else {
      SetPreviewPosition(kOfficer, g, place);
      SetPreviewBrightness(kOfficer, g, 0.5f);
    }
    SetPreviewAlphaTarget(g, 128);
  }
}
void GenderUpdate() {
  GenderWork* w = Gender();
  // With two rows, up and down both mean the other row.
  if (g_InputPressed & (INPUT_UP | INPUT_DOWN)) {
    w->row = (w->row + 1) % 2;
    ResetArrows();
    GenderActivate(1);
    PlaySystemSound(1);
    return;
  }
  if (Confirmed() && w->row == 1) {
    // The other body fades out, while the chosen one stays visible into the next screen.
    SetPreviewAlphaTarget(1 - w->gender, 0);
    // The mask alone, as the type screen's Enter: a locked type 1 still suits either gender.
    const FightingTypeWork* t = Type();
    const bool suits = t && (kTypeMask[w->gender] >> InRange(t->type, kTypeChoices) & 1);
    // In a review a type that suits the new gender leads straight back to 8. Otherwise the type
    // screen comes first, to choose one that does.
    Go(!IsReviewFlag() ? 5 : suits ? 8 : 6);
    PlaySystemSound(3);
    return;
  }
  // Held keys are read, so keeping one down starts the next turn as soon as the last has ended. A
  // running turn cannot be reversed.
  if (w->row == 0 && w->turn == 0) {
    const bool left = (g_InputHeld & INPUT_LEFT) != 0, right = (g_InputHeld & INPUT_RIGHT) != 0;
    if (left != right) {
      w->angleStart = w->angle;
      if (left) {
        w->angleEnd -= kHalfTurn;
        if (w->angleEnd - w->angleStart < -6.0f * kHalfTurn) w->angleEnd += 2.0f * kHalfTurn;
      } else {
        w->angleEnd += kHalfTurn;
        if (w->angleEnd - w->angleStart > 6.0f * kHalfTurn) w->angleEnd -= 2.0f * kHalfTurn;
      }
      w->turn = kTurnFrames;
      // Until the flip below w->gender is the body that goes back: it dims and its yaw returns to
      // 0. After the flip the same field names the new one, which brightens, so the order of these
      // calls matters.
      SetPreviewBrightnessTarget(w->gender, 0.5f);
      SetPreviewYawTarget(w->gender, 0.0f);
      w->gender = (w->gender + 1) % 2;
      SetPreviewBrightnessTarget(w->gender, 1.0f);
      PlaySystemSound(1);
    }
  }
  TurnPreviewWithPageButtons(kOfficer, w->gender);
  if (Cancelled()) {
    if (IsReviewFlag()) {
      // Undoes the choice with the gender the review had, then fades the other body because the
      // review shows one.
      w->gender = w->backup;
      SetPreviewAlphaTarget(1 - w->gender, 0);
      Go(8);
    } else {
      for (int g = 0; g < 2; ++g) SetPreviewAlphaTarget(g, 0);
      Go(3);
    }
    PlaySystemSound(4);
  }
}
void GenderStep() {
  GenderWork* w = Gender();
  w->alpha = EditScreenAlpha(4);
  const int state = GetScreenState(4);
  // During fades the bodies follow their targets. Placing them on the carousel in those frames, as
  // the code further down does, would override the glide.
  if (state != kEditScreenActive) {
    const int k = FadeStep(4);
    for (int g = 0; g < 2; ++g) {
      StepPreviewAlpha(kOfficer, g, k, kFade);
      StepPreviewPosition(kOfficer, g, k, kFade);
      StepPreviewBrightness(kOfficer, g, k, kFade);
    }
    return;
  }
  if (w->turn > 0) {
    // Counted down first, so k runs from 1 to 18 and the last frame of the turn lands on the
    // targets.
    --w->turn;
    const int k = kTurnFrames - w->turn;
    for (int g = 0; g < 2; ++g) {
      StepPreviewBrightness(kOfficer, g, k, kTurnFrames);
      // The body that lost its place turns back to yaw 0; the chosen one keeps its own.
      if (g != w->gender) StepPreviewYaw(kOfficer, g, k, kTurnFrames);
    }
    // A straight blend from start to end: with 9 of 18 frames left, a turn from 0 to kHalfTurn is
    // at half of it. With 0 left the angle is angleEnd, from which the next turn starts.
    w->angle = w->angleEnd * static_cast<float>(kTurnFrames - w->turn) / kTurnFrames +
               w->angleStart * static_cast<float>(w->turn) / kTurnFrames;
  }
  for (int g = 0; g < 2; ++g) {
    SetPreviewPosition(kOfficer, g, GenderPlace(w, g));
    AnimatePreviewBody(kOfficer, g);
  }
}
void GenderDraw() {
  GenderWork* w = Gender();
  for (int g = 0; g < 2; ++g) DrawPreviewBody(kOfficer, g);
  DrawSidePicture(kSide, 128);
  DrawScreenTitle(&w->title, w->alpha);
  SetOfficerValueDrawers(true, 4);
  // Row 22 is the confirming row, highlighted with the blink set and no arrows. Row 1 holds the
  // gender and has the arrows instead.
  DrawRows(1u << 1 | 1u << 20 | 1u << 22, w->row == 0 ? 1 : 22, w->row == 1,
           w->row == 0 ? 1 : kStepNone, w->alpha);
  SetOfficerValueDrawers(false, 4);
}
EditScreen* CreateGender(EditScreen* out) {
  *out = {GenderActivate, GenderEnter, GenderUpdate, GenderStep, GenderDraw, {}};
  return out;
}

// ---------------------------------------------------------------- screen 5

constexpr int kLooksCount[6] = {6, 3, 3, 3, 3, 1};

void ApplyLooks(const LooksWork* w) {
  // Both bodies get the same looks, so a later change of gender needs no new dressing.
  for (int g = 0; g < 2; ++g) {
    SetOfficerPreviewColour(g, w->colour);
    for (int p = 0; p < 4; ++p) SetOfficerPreviewPart(g, p, w->parts[p]);
  }
}
void LooksInit(void* work) {
  auto* w = static_cast<LooksWork*>(work);
  w->row = 0;
  w->colour = 0;
  std::fill(std::begin(w->parts), std::end(w->parts), 0);
  BuildScreenTitle(&w->title, 5);
  const std::uint8_t codes[4] = {};
  // Dresses both bodies with colour 0, class 0 and codes 0, so that the preview agrees with the
  // fresh block.
  for (int g = 0; g < 2; ++g) SetOfficerPreviewModel(g, 0, 0, codes);
}
void LooksActivate(int flag) { ShowHelpBar(Looks()->row == 5 ? 52 : 51, kHelpDepth, flag); }
void LooksEnter(void*) {
  LooksWork* w = Looks();
  // backup holds the colour in byte 0 and the four part codes in bytes 1 to 4, as they were on
  // entry.
  w->backup[0] = w->colour;
  std::memcpy(w->backup + 1, w->parts, 4);
  if (!IsReviewFlag()) w->row = 0;
  BuildSidePicture(kSide);
  SetPreviewPositionTarget(ChosenGender(), g_modelPosition);
  SetPreviewBrightnessTarget(ChosenGender(), 1.0f);
}
void LooksUpdate() {
  LooksWork* w = Looks();
  if (Confirmed() && w->row == 5) {
    Go(ReviewOr(6));
    PlaySystemSound(3);
    return;
  }
  if (Cancelled()) {
    w->colour = w->backup[0];
    std::memcpy(w->parts, w->backup + 1, 4);
    // Restoring the block does not change the preview; the bodies would keep the abandoned looks
    // without this call.
    ApplyLooks(w);
    Go(ReviewOr(4));
    PlaySystemSound(4);
    return;
  }
  if (g_InputRepeat & (INPUT_UP | INPUT_DOWN)) {
    // Adding 5 modulo 6 goes one row up, so row 0 wraps to 5.
    w->row = (w->row + ((g_InputRepeat & INPUT_UP) ? 5 : 1)) % 6;
    LooksActivate(1);
    ResetArrows();
    PlaySystemSound(1);
  } else if (g_InputRepeat & (INPUT_LEFT | INPUT_RIGHT)) {
    const int n = kLooksCount[w->row];
    // n - 1 is one step back: with six colours, left from 0 gives 5. Row 5 has no value, so
    // neither branch below changes anything for it.
    const int step = (g_InputRepeat & INPUT_LEFT) ? n - 1 : 1;
    if (w->row == 0) {
      w->colour = static_cast<std::uint8_t>((w->colour + step) % n);
    } else if (w->row <= 4) {
      std::uint8_t& code = w->parts[w->row - 1];
      code = static_cast<std::uint8_t>((code + step) % n);
    }
    ApplyLooks(w);
    PlaySystemSound(1);
  }
  TurnPreviewWithPageButtons(kOfficer, ChosenGender());
}
void LooksStep() {
  LooksWork* w = Looks();
  w->alpha = EditScreenAlpha(5);
  // The body glides to g_modelPosition, the target set in LooksEnter. Leaving does not move it.
  if (GetScreenState(5) == kEditScreenEntering) {
    const int k = GetTransitionCounter(1);
    StepPreviewPosition(kOfficer, ChosenGender(), k, kFade);
    StepPreviewBrightness(kOfficer, ChosenGender(), k, kFade);
  }
  AnimatePreviewBody(kOfficer, ChosenGender());
}
void LooksDraw() {
  LooksWork* w = Looks();
  DrawPreviewBody(kOfficer, ChosenGender());
  DrawSidePicture(kSide, 128);
  DrawScreenTitle(&w->title, w->alpha);
  SetOfficerValueDrawers(true, 5);
  // 0x1F0 is rows 4 to 8, the complete set that DrawLooksValue needs for its shared block.
  DrawRows(0x1F0u | 1u << 20 | 1u << 22, w->row == 5 ? 22 : 4 + w->row, w->row == 5,
           w->row < 5 ? 4 + w->row : kStepNone, w->alpha);
  SetOfficerValueDrawers(false, 5);
}
EditScreen* CreateLooks(EditScreen* out) {
  *out = {LooksActivate, LooksEnter, LooksUpdate, LooksStep, LooksDraw, {}};
  return out;
}

// ---------------------------------------------------------------- screen 6

void TypeInit(void* work) {
  auto* w = static_cast<FightingTypeWork*>(work);
  w->row = 0;
  // Choice 1 is the default and also the fallback wherever a type does not suit a gender.
  w->type = w->backup = 1;
  w->demo = 0;
  BuildScreenTitle(&w->title, 6);
  for (int g = 0; g < 2; ++g) ApplyType(g, 1);
}
void TypeActivate(int flag) { ShowHelpBar(Type()->row == 1 ? 52 : 51, kHelpDepth, flag); }
void TypeEnter(void*) {
  FightingTypeWork* w = Type();
  const int g = ChosenGender();
  // This screen can be reached from the gender screen, the looks or the review, so Cancel needs to
  // know the way back.
  w->cameFrom = GetPreviousScreen();
  if (!IsReviewFlag()) w->row = 0;
  // Saved before the fallback below. If a change of gender in a review led here, Cancel brings
  // back the old type, and the gender screen can then restore the old gender that suits it.
  w->backup = w->type;
  // The mask alone: type 1 is the fallback even while its officer is locked.
  if (!(kTypeMask[InRange(g, 2)] >> InRange(w->type, kTypeChoices) & 1)) {
    w->type = 1;
    ApplyType(g, 1);
  }
  BuildSidePicture(kSide);
  SetPreviewPositionTarget(g, g_modelPosition);
}
void TypeUpdate() {
  FightingTypeWork* w = Type();
  const int g = ChosenGender();
  if (Confirmed() && w->row == 1) {
    // The body of the other gender gets the same type if that gender may have it, otherwise choice
    // 1, so it is dressed validly whichever gender is chosen later.
    ApplyType(1 - g, IsTypeAllowed(w->type, 1 - g) ? w->type : 1);
    Go(ReviewOr(7));
    PlaySystemSound(3);
    return;
  }
  if (Cancelled()) {
    w->type = w->backup;
    // The restored type need not suit the changed gender. In that case the body shows choice 1
    // while the block keeps the old type.
    ApplyType(g, IsTypeAllowed(w->type, g) ? w->type : 1);
    // Back whichever way it came: the looks, the review, or the gender screen when a gender
    // change from the review led here.
    Go(w->cameFrom);
    PlaySystemSound(4);
    return;
  }
  if (g_InputRepeat & (INPUT_UP | INPUT_DOWN)) {
    w->row = (w->row + 1) % 2;
    ResetArrows();
    TypeActivate(1);
    PlaySystemSound(1);
  } else if (w->row == 0 && (g_InputRepeat & (INPUT_LEFT | INPUT_RIGHT))) {
    // Adding kTypeChoices - 1 modulo the count is one step back, so left from 0 tries 16. The loop
    // then goes on in the same direction past choices that are locked or not for this gender.
    const int step = (g_InputRepeat & INPUT_LEFT) ? kTypeChoices - 1 : 1;
    // Choices 15 and 16 are always allowed for their gender, so this ends.
    for (int i = 0; i < kTypeChoices; ++i) {
      w->type = (w->type + step) % kTypeChoices;
      if (IsTypeAllowed(w->type, g)) break;
    }
    ApplyType(g, w->type);
    // Restarts the period, so the new type shows its motion in the next active Step.
    w->demo = 0;
    PlaySystemSound(1);
  }
  TurnPreviewWithPageButtons(kOfficer, g);
}
void TypeStep() {
  FightingTypeWork* w = Type();
  w->alpha = EditScreenAlpha(6);
  const int state = GetScreenState(6);
  if (state == kEditScreenEntering)
    StepPreviewPosition(kOfficer, ChosenGender(), GetTransitionCounter(1), kFade);
  AnimatePreviewBody(kOfficer, ChosenGender());
  if (state != kEditScreenActive) return;
  // The counter runs from 0 to 299 in active frames and the motion starts at 0. It stands still
  // during transitions.
  if (w->demo == 0)
    // Picked with the C runtime generator, as the battle's picks are.
    PlayOfficerPreviewMotion(ChosenGender(), GameRand() % 2 ? 158 : 150);
  w->demo = (w->demo + 1) % kDemoPeriod;
}
void TypeDraw() {
  FightingTypeWork* w = Type();
  DrawPreviewBody(kOfficer, ChosenGender());
  DrawSidePicture(kSide, 128);
  DrawScreenTitle(&w->title, w->alpha);
  SetOfficerValueDrawers(true, 6);
  DrawRows(1u << 3 | 1u << 20 | 1u << 22, w->row == 0 ? 3 : 22, w->row == 1,
           w->row == 0 ? 3 : kStepNone, w->alpha);
  SetOfficerValueDrawers(false, 6);
}
EditScreen* CreateType(EditScreen* out) {
  *out = {TypeActivate, TypeEnter, TypeUpdate, TypeStep, TypeDraw, {}};
  return out;
}

// ---------------------------------------------------------------- screens 7 and 8

void SaveInitAny(void* work, int screen) {
  // Screens 7 and 8 share this layout but have a block each. The rolled values are read from the
  // block of screen 7.
  auto* w = static_cast<OfficerSaveWork*>(work);
  BuildScreenTitle(&w->title, screen);
  BuildStatBars(&w->bars, 0);
  SetStatBarOrigin(&w->bars, 32, 290);
  BuildLevelBadge(&w->badge);
}
void SaveInit(void* work) { SaveInitAny(work, 7); }
void ReviewInit(void* work) { SaveInitAny(work, 8); }

// The working officer's stats 1..4 and its level badge (byte 6 minus 2).
void ShowWorkingStats(OfficerSaveWork* w) {
  const EditOfficerRecord* r = GetWorkingOfficer();
  // Without a working officer the bars and the badge keep their previous values.
  if (!r) return;
  const std::uint8_t stats[4] = {r->stats.stats[0], r->stats.stats[1], r->stats.stats[2],
                                 r->stats.stats[3]};
  SetStatBarValues(&w->bars, stats);
  SetLevelBadge(&w->badge, r->stats.weaponLevel - 2, 36, 360);
}

void SaveActivate(int flag) { ShowHelpBar(53, kHelpDepth, flag); }
void SaveEnter(void*) {
  OfficerSaveWork* w = SaveWork();
  BuildSidePicture(kSide);
  w->asked = w->done = 0;
  // Defaults and rolls are made on every entry, so coming back from the review rolls again.
  // ShowWorkingStats follows them, as it reads the working officer.
  SetOfficerDefaults(ChosenGender(), GetEditTypeClass());
  w->bonusMask = RollBonusMask();
  w->extraValue = RollExtraValue();
  w->zeroByte = 0;
  ShowWorkingStats(w);
}
void SaveUpdate() { TurnPreviewWithPageButtons(kOfficer, ChosenGender()); }
void SaveStep() {
  OfficerSaveWork* w = SaveWork();
  w->alpha = EditScreenAlpha(7);
  const int g = ChosenGender();
  if (GetScreenState(7) == kEditScreenLeaving)
    StepPreviewAlpha(kOfficer, g, GetTransitionCounter(0), kFade);
  AnimatePreviewBody(kOfficer, g);
  if (w->asked) {
    // No Update runs while the question is open, so the body is turned from here in the meantime.
    TurnPreviewWithPageButtons(kOfficer, g);
    return;
  }
  // Set before the prompt because RunEditPrompt runs frames of its own, in which this Step is
  // called again. Without the mark each of those calls would open another question.
  w->asked = 1;
  SetupMessageWindow(20, 20, 288, 24, kEditPromptDepth, 338, 88);
  SetMessageWindowTextArea(19, 4, 300, 40);
  SetMessageWindowText(GetEditMessage(9));
  StartYesNoPrompt(0, 0, 1);
  if (RunEditPrompt()) {
    // After a failed save the body fades out and the pose flag makes the list place it afresh.
    // Either way the creation ends and the list comes next.
    if (!SaveNewOfficer()) {
      SetPreviewAlphaTarget(g, 0);
      SetPoseResetFlag(1);
    }
    w->done = 1;
    Go(2, &g_modelPosition);
  } else {
    // A no opens the review with the choices as they are.
    Go(8, &g_modelPosition);
  }
}
void SaveDraw() {
  OfficerSaveWork* w = SaveWork();
  DrawPreviewBody(kOfficer, ChosenGender());
  DrawSidePicture(kSide, w->done ? w->alpha : 128);
  DrawScreenTitle(&w->title, w->alpha);
  SetOfficerValueDrawers(true, 7);
  DrawRows(1u << 0 | 1u << 1 | 1u << 3, kStepNone, 0, kStepNone, w->alpha);
  SetOfficerValueDrawers(false, 7);
  DrawStatBars(&w->bars, w->alpha);
  DrawLevelBadge(&w->badge, w->alpha);
}
EditScreen* CreateSave(EditScreen* out) {
  *out = {SaveActivate, SaveEnter, SaveUpdate, SaveStep, SaveDraw, {}};
  return out;
}

void ReviewActivate(int flag) { ShowHelpBar(54, kHelpDepth, flag); }
void ReviewEnter(void*) {
  OfficerSaveWork* w = Review();
  const int g = ChosenGender();
  w->done = 0;
  ShowWorkingStats(w);
  // Tested before the flag is set below. The cursor therefore starts at 0 on the first visit and
  // later stays on the row that was edited.
  if (!IsReviewFlag()) w->cursor = 0;
  SetReviewFlag(1);
  BuildSidePicture(kSide);
  SetPreviewPositionTarget(g, g_modelPosition);
  SetPreviewBrightnessTarget(g, 1.0f);
  SetPreviewAlphaTarget(g, 128);
}
void ReviewUpdate() {
  OfficerSaveWork* w = Review();
  const int g = ChosenGender();
  if (Confirmed()) {
    // The name screen draws no body, so for cursor 0 it fades out; for the other rows it stays
    // visible.
    SetPreviewAlphaTarget(g, w->cursor == 0 ? 0 : 128);
    // Cursor 0 to 4 leads to screens 3 to 7, the last of which asks for the save again.
    Go(3 + w->cursor, &g_modelPosition);
    PlaySystemSound(3);
    return;
  }
  // The question is asked only after the key was pressed. A no falls through, so the rest of this
  // Update still runs.
  if ((g_InputPressed & INPUT_ABORT) && AskAbortCreation(0)) {
    w->done = 1;
    SetPreviewAlphaTarget(g, 0);
    SetPoseResetFlag(1);
    Go(2);
    return;
  }
  if (g_InputRepeat & (INPUT_UP | INPUT_DOWN)) {
    // Adding 4 modulo 5 goes one row up, so the cursor wraps from 0 to 4.
    w->cursor = (w->cursor + ((g_InputRepeat & INPUT_UP) ? 4 : 1)) % 5;
    PlaySystemSound(1);
  }
  TurnPreviewWithPageButtons(kOfficer, g);
}
void ReviewStep() {
  OfficerSaveWork* w = Review();
  w->alpha = EditScreenAlpha(8);
  const int state = GetScreenState(8);
  const int g = ChosenGender();
  if (state == kEditScreenEntering) {
    const int k = GetTransitionCounter(1);
    StepPreviewPosition(kOfficer, g, k, kFade);
    StepPreviewBrightness(kOfficer, g, k, kFade);
    StepPreviewAlpha(kOfficer, g, k, kFade);
  } else if (state == kEditScreenLeaving) {
    StepPreviewAlpha(kOfficer, g, GetTransitionCounter(0), kFade);
  }
  AnimatePreviewBody(kOfficer, g);
}
// The panel row for each cursor position. The fifth is row 21 because row 4 belongs to the colour.
constexpr int kReviewRows[5] = {0, 1, 2, 3, 21};
void ReviewDraw() {
  OfficerSaveWork* w = Review();
  DrawPreviewBody(kOfficer, ChosenGender());
  DrawSidePicture(kSide, w->done ? w->alpha : 128);
  DrawScreenTitle(&w->title, w->alpha);
  SetOfficerValueDrawers(true, 8);
  DrawRows(0xFu | 1u << 20 | 1u << 21, kReviewRows[InRange(w->cursor, 5)], 1, kStepNone, w->alpha);
  SetOfficerValueDrawers(false, 8);
  DrawStatBars(&w->bars, w->alpha);
  DrawLevelBadge(&w->badge, w->alpha);
}
EditScreen* CreateReview(EditScreen* out) {
  *out = {ReviewActivate, ReviewEnter, ReviewUpdate, ReviewStep, ReviewDraw, {}};
  return out;
}

// Every creation starts from scratch.
void ResetCreationScreens() {
  for (int s = 3; s <= 8; ++s) {
    void* work = GetEditScreenWork(s);
    const EditScreenSpec* spec = g_EditScreenTable[s];
    if (!work || !spec || !spec->initWork) continue;
    // Zeroed first, because the initialisers set some fields and leave the rest to be 0.
    std::memset(work, 0, spec->workBytes);
    spec->initWork(work);
  }
}

}  // namespace

// Each entry joins the function that hands out the callbacks with the size of the work block and
// the function that prepares it.
const EditScreenSpec kSlotListScreen = {CreateSlots, sizeof(SlotListWork), SlotsInit};
const EditScreenSpec kOfficerNameScreen = {CreateName, sizeof(OfficerNameWork), NameInit};
const EditScreenSpec kGenderScreen = {CreateGender, sizeof(GenderWork), GenderInit};
const EditScreenSpec kLooksScreen = {CreateLooks, sizeof(LooksWork), LooksInit};
const EditScreenSpec kFightingTypeScreen = {CreateType, sizeof(FightingTypeWork), TypeInit};
const EditScreenSpec kOfficerSavePromptScreen = {CreateSave, sizeof(OfficerSaveWork), SaveInit};
const EditScreenSpec kOfficerReviewScreen = {CreateReview, sizeof(OfficerSaveWork), ReviewInit};

int TypeChoiceToOfficer(int choice) { return kTypes[InRange(choice, kTypeChoices)].officer; }
int TypeChoiceClass(int choice) { return kTypes[InRange(choice, kTypeChoices)].statClass; }
// Takes the first match. An officer outside the table gives kNoTypeChoice, which callers must test
// before they use the result as an index.
int OfficerToTypeChoice(int officer) {
  for (int c = 0; c < kTypeChoices; ++c)
    if (kTypes[c].officer == officer) return c;
  return kNoTypeChoice;
}
bool IsTypeAllowed(int choice, int gender) {
  if (choice < 0 || choice >= kTypeChoices) return false;
  // Choices 15 and 16 are officers 42 and 43. They skip the unlock test and depend on the mask
  // alone, so there is a choice that no lock can remove.
  const int officer = kTypes[choice].officer;
  return (officer >= 42 || IsOfficerUnlocked(officer)) &&
         (kTypeMask[InRange(gender, 2)] >> choice & 1) != 0;
}
int PartNameWidth(int part, int code, int gender) {
  // Out of range the width is 0, so a bad code is not drawn at the width of another name.
  if (part < 0 || part > 3 || code < 0 || code > 2 || gender < 0 || gender > 1) return 0;
  return kPartNameWidth[part][code][gender];
}
int TypeNameWidth(int choice) {
  if (choice == 9) return 100;
  if (choice == 15 || choice == 16) return 42;
  return 80;
}

void DrawSlotCards(SlotListWork* w, int alpha, bool active) {
  if (!w) return;
  // Stored before the cells are placed, since SlotCardX reads it for the flight in from the left.
  w->alpha = alpha;
  const int parity = Parity();
  const int cursor = SlotCursor(w);
  MenuSpriteBlock<4>* backs = &w->backs[parity];
  MenuSpriteBlock<4>* fronts = &w->fronts[parity];
  MenuSpriteBlock<4>* numbers = &w->numbers[parity];
  // Backs, fronts and numbers are sent in this order, so that the later ones lie over the earlier
  // ones.
  BeginMenuSprites(backs);
  for (int k = 0; k < kEditOfficers; ++k)
    DrawCell(backs, 14, SlotCardX(w, k, active), kSlotCardTop + kSlotCardPitch * k,
             GetEditImageWidth(14), GetEditImageHeight(14), 0, 0, alpha);
  AppendMenuSprites(backs);
  BeginMenuSprites(fronts);
  for (int k = 0; k < kEditOfficers; ++k) {
    const int s = w->slide[k];
    int a = 0;
    // The lit front changes over with the slide: with one frame left the cursor card is at 128 -
    // 32 = 96 and the card that lost the cursor at 32. The cursor card is also capped by the
    // pulse, which makes it throb once it is out.
    if (k == cursor)
      a = std::min(active ? 128 - 32 * s : 128, GetEditPulse());
    else if (active)
      a = 32 * s;
    // Capped by the screen's alpha, so that a front does not stay brighter than its fading card.
    DrawCell(fronts, 13, SlotCardX(w, k, active), kSlotCardTop + kSlotCardPitch * k,
             GetEditImageWidth(13), GetEditImageHeight(13), 0, 0, std::min(a, alpha));
  }
  AppendMenuSprites(fronts);
  BeginMenuSprites(numbers);
  // The number picture is cut into four cells of equal height, one for each slot.
  const int cell = GetEditImageHeight(11) / 4;
  for (int k = 0; k < kEditOfficers; ++k)
    DrawCell(numbers, 11, SlotCardX(w, k, active), kSlotCardTop + kSlotCardPitch * k,
             GetEditImageWidth(11), cell, 0, cell * k, alpha);
  AppendMenuSprites(numbers);
}

// This and the getters below return a default when the screen has no work block, so they may be
// called without one.
int GetEditSlot() {
  const SlotListWork* w = Slots();
  return w ? SlotCursor(w) : 0;
}
// The pointer leads into the name screen's block, so its text changes with the keyboard and is
// cleared by the reset. Copy it to keep it.
const char* GetEnteredOfficerName() {
  const OfficerNameWork* w = Name();
  return w ? w->name : "";
}
int GetEditGender() {
  const GenderWork* w = Gender();
  return w ? InRange(w->gender, 2) : 0;
}
int GetEditColour() {
  const LooksWork* w = Looks();
  return w ? InRange(w->colour, 6) : 0;
}
int GetEditPart(int part) {
  const LooksWork* w = Looks();
  return w && part >= 0 && part < 4 ? InRange(w->parts[part], 3) : 0;
}
int GetEditTypeOfficer() {
  const FightingTypeWork* w = Type();
  // Without a block this is choice 1, the same default that TypeInit sets.
  return TypeChoiceToOfficer(w ? w->type : 1);
}
int GetEditTypeClass() {
  const FightingTypeWork* w = Type();
  return TypeChoiceClass(w ? w->type : 1);
}
int GetEditBonusMask() {
  const OfficerSaveWork* w = SaveWork();
  // After a reset this is 0 until SaveEnter rolls a new mask.
  return w ? w->bonusMask : 0;
}
int GetEditZeroByte() {
  const OfficerSaveWork* w = SaveWork();
  return w ? w->zeroByte : 0;
}
int GetEditExtraValue() {
  const OfficerSaveWork* w = SaveWork();
  return w ? w->extraValue : 0;
}
