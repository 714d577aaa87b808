// The game settings page of the settings menu: difficulty, event skipping, voice language and
// subtitles of the save options, and timing, character count, fog depth and shadows of the
// graphics settings record. Every change is stored at once; graphics.cfg is written on leaving.
#include <algorithm>

#include "audio/sound_front_end.h"
#include "core/app_view.h"
#include "core/input_devices.h"
#include "save/save_options.h"
#include "save/settings_files.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/ui_messages.h"
#include "ui/settings_menu.h"

// Runs the page as a loop that returns only when the player leaves it. Each pass turns input into
// a cursor move, a reset or a step of the row under the cursor, then places the cursor and runs
// one menu frame. The edited values live in the shared menu work, and a change is passed on from
// there to an option setter or to the graphics record. The record may be null, in which case the
// values on screen still change but nothing is stored in it. The drawing function reads the same
// values and changes none of them.
void DrawGameSettingsPage();

namespace {

constexpr int kRows = 9;
constexpr int kRowDifficulty = 0, kRowEventSkip = 1, kRowVoice = 2, kRowSubtitles = 3,
              kRowTiming = 4, kRowCharacters = 5, kRowFog = 6, kRowShadow = 7, kRowDefaults = 8;
constexpr int kRowY[kRows] = {86, 116, 146, 176, 206, 236, 266, 296, 356};
constexpr int kCursorWidth[kRows] = {172, 196, 150, 150, 250, 240, 250, 270, 268};
constexpr int kShadowTextMessage = 256;

// Render target mode 2 turns the shadow row off: MoveCursor steps over it and it is drawn at half
// strength. The mode is asked for only while the application runs.
bool ShadowRowOff() { return IsAppRunning() && AppRenderTargetMode() == 2; }

int HelpLine(int row) { return row == kRowDefaults ? 29 : 30; }

GraphicsSettings* Record() { return AppGraphicsSettings(); }
void SetShadowDetail(std::uint32_t mask) {
  if (GraphicsSettings* g = Record()) g->shadowDetail = mask;
}

// Sets the page's values and the stored options together, so the screen and the settings agree
// without a reload. The subtitles row counts the other way round: row value 1 goes with
// SetSubtitlesOn(0).
void ResetGameSettings(SettingsValues& v) {
  v.difficulty = 1;
  SetDifficultyOption(1);
  v.eventSkip = 0;
  SetEventSkipOption(0);
  v.voiceSlot = 0;
  SelectAppVoiceLanguageSlot(0);
  v.subtitlesRow = 1;
  SetSubtitlesOn(0);
  v.fogDepth = 0;
  v.characterCount = 0;
  v.shadowDetail = 0;
  v.timing = 0;
  if (GraphicsSettings* g = Record()) {
    g->fogDepth = 0;
    g->characterCount = 0;
    g->timing = 0;
  }
  SetShadowDetail(0);
}

void StepVoiceRow(SettingsValues& v) {
  const std::uint32_t repeat = g_InputRepeat;
  // With neither direction bit set the current slot is simply selected again, which happens on
  // every frame the cursor rests on this row.
  if (!(repeat & 0xC)) {
    SelectAppVoiceLanguageSlot(v.voiceSlot);
    return;
  }
  // Two steps forward among three slots equal one step back: from slot 0, bit 0x4 gives (0 + 2) %
  // 3 = 2, and the other bit gives 1.
  const int step = (repeat & 0x4) ? 2 : 1;
  PlaySystemSound(0);
  // The search below ends only on an available slot, so it must not start when there is none.
  // Either step visits all three slots; with a single available slot it comes back to that one.
  if (CountAppVoiceLanguageSlots() > 0) {
    int slot = v.voiceSlot;
    do slot = (slot + step) % 3;
    while (!IsAppVoiceLanguageSlotAvailable(slot));
    v.voiceSlot = static_cast<std::uint8_t>(slot);
  }
  SelectAppVoiceLanguageSlot(v.voiceSlot);
}

void StepRow(SettingsMenuWork& w) {
  SettingsValues& v = w.values;
  GraphicsSettings* g = Record();
  switch (w.game.cursor) {
    case kRowDifficulty:
      CycleSettingsChoice(&v.difficulty, 3);
      SetDifficultyOption(v.difficulty);
      break;
    case kRowEventSkip:
      CycleSettingsChoice(&v.eventSkip, 2);
      SetEventSkipOption(v.eventSkip);
      break;
    case kRowVoice:
      StepVoiceRow(v);
      break;
    case kRowSubtitles:
      CycleSettingsChoice(&v.subtitlesRow, 2);
      SetSubtitlesOn(v.subtitlesRow == 0 ? 1 : 0);
      break;
    case kRowShadow:
      w.arrowsActive = 1;
      w.arrowCounter = (w.arrowCounter + 1) % 48;
      if (CycleSettingsChoice(&v.shadowDetail, 4)) SetShadowDetail(v.shadowDetail);
      break;
    case kRowFog:
      // The slider is stepped before the record is tested, so it still moves when there is no
      // record. The order of the two conditions matters here.
      if (StepSettingsSlider(&v.fogDepth, 15) && g) g->fogDepth = v.fogDepth;
      break;
    case kRowCharacters:
      if (StepSettingsSlider(&v.characterCount, 15) && g) g->characterCount = v.characterCount;
      break;
    case kRowTiming:
      if (CycleSettingsChoice(&v.timing, 2) && g) g->timing = v.timing;
      break;
    default:
      break;
  }
}

// A move up comes in as kRows - 1, which keeps the sum from going negative: from row 0, (0 + 8) %
// 9 = 8.
void MoveCursor(SettingsMenuWork& w, int step) {
  PlaySystemSound(0);
  int& c = w.game.cursor;
  c = (c + step) % kRows;
  // One extra step is enough because only this row can be off. Going down from 6 gives 7 and then
  // 8; going up from 8 gives 7 and then 6.
  if (c == kRowShadow && ShadowRowOff()) c = (c + step) % kRows;
  ShowHelpBar(HelpLine(c), 16, 1);
}

}  // namespace

void RunGameSettingsPage() {
  SettingsMenuWork* w = g_SettingsMenu;
  w->game.cursor = 0;
  for (int i = 0; i < 10; ++i) w->game.rowKinds[i] = i;
  ShowHelpBar(HelpLine(w->game.cursor), 16, 0);
  w->arrowsActive = 0;
  // Only shadows and timing are read from the record here; fog depth and character count keep what
  // the menu values already hold.
  if (const GraphicsSettings* g = Record()) {
    w->values.shadowDetail = static_cast<std::uint8_t>(g->shadowDetail);
    w->values.timing = static_cast<std::uint8_t>(g->timing);
  }
  w->values.subtitlesRow = IsSubtitlesOn() ? 0 : 1;
  RunSettingsMenuFrame(0);
  int ramp = 0;
  for (;;) {
    w = g_SettingsMenu;
    // Cleared on every pass and set again by StepRow, so the arrows are active only while the
    // cursor is on the shadow row.
    w->arrowsActive = 0;
    if (w->inputEnabled) {
      if ((g_InputPressed & 0x210) && w->game.cursor == kRowDefaults) {
        PlaySystemSound(3);
        if (AskSettingsResetQuestion(1)) ResetGameSettings(w->values);
      } else if (g_InputPressed & 0x100) {
        PlaySystemSound(4);
        break;
      } else if (g_InputRepeat & 0x2) {
        MoveCursor(*w, 1);
      } else if (g_InputRepeat & 0x1) {
        MoveCursor(*w, kRows - 1);
      }
      // Runs after a cursor move as well, so the row just reached already sees this frame's input.
      StepRow(*w);
    }
    StepSettingsPageFadeIn(&ramp);
    const int row = w->game.cursor;
    SetSettingsCursor(34, kRowY[row], kCursorWidth[row], 30, GetSettingsBlinkTint());
    RunSettingsMenuFrame(1);
  }
  g_SettingsMenu->inputEnabled = 0;
  FadeOutSettingsPage(1);
  RunSettingsMenuFrame(0);
  RunSettingsMenuFrame(0);
  WriteGraphicsConfigFile();
}

void DrawGameSettingsPage() {
  SettingsMenuWork& w = *g_SettingsMenu;
  const SettingsValues& v = w.values;
  const int a = w.layerAlpha;
  const bool shadowOff = ShadowRowOff();
  for (int row = 0; row < kRows; ++row) {
    const int y = kRowY[row];
    const int tint = row == kRowShadow && shadowOff ? 64 : 128;
    PlaceSettingsBar(56, y + 28, 224, a);
    PlaceSettingsPicture(kPicGameLabels, 0, 74, y, 184, 30, 0, 30 * row, 184, 30, tint, a);
  }
  const int difficultyX[3] = {294, 400, 506};
  for (int i = 0; i < 3; ++i)
    PlaceSettingsChoice(difficultyX[i], kRowY[kRowDifficulty], i, v.difficulty == i, a);
  const int pairX[2] = {323, 477};
  for (int i = 0; i < 2; ++i) {
    PlaceSettingsChoice(pairX[i], kRowY[kRowEventSkip], 3 + i, v.eventSkip == i, a);
    PlaceSettingsChoice(pairX[i], kRowY[kRowSubtitles], 3 + i, v.subtitlesRow == i, a);
    PlaceSettingsWideChoice(i == 0 ? 295 : 453, kRowY[kRowTiming], i, v.timing == i, a);
  }
  const int voiceX[3] = {323, 477, 295};
  for (int slot = 0; slot < 3; ++slot) {
    if (!IsAppVoiceLanguageAvailable(slot)) continue;
    // A language that is missing altogether is left out above; one whose slot cannot be chosen
    // stays visible, with its alpha held to 64 at most.
    const int alpha = IsAppVoiceLanguageSlotAvailable(slot) ? a : std::min(a, 64);
    PlaceSettingsChoice(voiceX[slot], kRowY[kRowVoice], 11 + slot, v.voiceSlot == slot, alpha);
  }
  for (int row : {kRowCharacters, kRowFog}) {
    const int y = kRowY[row];
    const int value = row == kRowFog ? v.fogDepth : v.characterCount;
    PlaceSettingsPicture(kPicSliderTrack, 0, 324, y + 4, 256, 24, 0, 0, 256, 24, 128, a);
    // The filled part grows 14 pixels a step from a base of 22: value 0 gives 22, and the top
    // value 15 gives 232 of the track's 256.
    PlaceSettingsPicture(kPicSliderBar, 0, 324, y + 4, 14 * value + 22, 24, 0, 0, 32, 24, 128, a);
  }
  const int y = kRowY[kRowShadow];
  const int tint = shadowOff ? 64 : 128;
  BuildSettingsFrame(346, y + 2, 212, 26, a * tint / 128);
  // The value is copied from the record unchecked on entry, so it is capped at 3 to stay within
  // the four messages from 256 to 259.
  PlaceSettingsText(g_UiMessages[kShadowTextMessage + std::min<int>(v.shadowDetail, 3)], 18, 354,
                    y + 4, 20, a * tint / 128);
  PlaceSettingsArrows(326, 562, y + 8, a, w.arrowsActive);
}
