// The sound options page of the settings menu: the music and effect volumes (heard at once), a
// music test that plays any track already heard with a now-playing panel, and the defaults.
// sound.cfg is written every time the page is left; the menu stops the music afterwards.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/bgm_requests.h"
#include "audio/sound_front_end.h"
#include "core/input_devices.h"
#include "save/save_options.h"
#include "save/settings_files.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/ui_messages.h"
#include "ui/settings_menu.h"

// Runs the page as a loop of one step and one menu frame. Entering clears the page state, then
// each step reads the input globals, moves the cursor, starts or stops a test track, and lets the
// row under the cursor handle its own adjustment. The loop ends when the step returns 1. Stepping
// and drawing share no arguments: both work on g_SettingsMenu, which has to exist before anything
// here is called. Drawing only reads the page state and the settings values, so changes made in a
// step show up through that shared structure.
void DrawSoundOptionsPage();

namespace {

constexpr int kRows = 4;
// These values index kRowY, kCursorY and kCursorWidth and also pick the label strip in the
// picture, so reordering rows means changing all of them together.
constexpr int kRowBgm = 0, kRowSe = 1, kRowTest = 2, kRowDefaults = 3;
constexpr int kRowY[kRows] = {142, 172, 202, 362};
// Each entry is the kRowY value minus 24, the same offset the row labels are drawn with; move both
// tables together.
constexpr int kCursorY[kRows] = {118, 148, 178, 338};
constexpr int kCursorWidth[kRows] = {220, 220, 268, 248};
constexpr int kDrawing = 3;
constexpr int kMaxLevel = 15;
// Sizes the title table, and the page also indexes bgmHeard and the messages from kTitleMessage on
// by track, here 400 to 441. The number label has two digits, so it can count to 99 at most.
constexpr int kTracks = 42;
constexpr int kTitleMessage = 400;
constexpr std::uint32_t kInputOption = 0x800;
// Input waits while the stream is active and still starting.
constexpr int kStreamBusy = 0x1 | 0x20;
constexpr const char* kUnheard = "？？？";

// Levels of a bar by phase; 0 from phase 8 on.
constexpr int kBarLevels[8] = {0, 1, 2, 3, 4, 3, 2, 1};

// The English lines of the test tracks (content of the track table).
struct EnglishTitle {
  const char* first;
  // Null when the title fits on one line; drawing skips a null line.
  const char* second;
};
constexpr EnglishTitle kEnglishTitles[kTracks] = {
    {"Purple Clouds", nullptr},
    {"Crossing Blades", nullptr},
    {"Iron Plains", nullptr},
    {"River of Banners", nullptr},
    {"Mountain Pass", nullptr},
    {"Night March", nullptr},
    {"Siege", nullptr},
    {"The Castle Gate", nullptr},
    {"Wind over the Fields", nullptr},
    {"Drums of War", nullptr},
    {"Old Capital", nullptr},
    {"Theme of", "the Victor"},
    {"Burning Camp", nullptr},
    {"Autumn Moon", nullptr},
    {"Vanguard", nullptr},
    {"Fortress", nullptr},
    {"Rain on Armour", nullptr},
    {"Duel", nullptr},
    {"Last Stand", nullptr},
    {"Retreat", nullptr},
    {"Council of War", nullptr},
    {"Shadows", nullptr},
    {"Sunrise Charge", nullptr},
    {"Frontier", nullptr},
    {"Thunder", nullptr},
    {"The Long Road", nullptr},
    {"Harbour", nullptr},
    {"Snowfield", nullptr},
    {"Cavalry", nullptr},
    {"Quiet Village", nullptr},
    {"Ambush", nullptr},
    {"The Throne", nullptr},
    {"Ending", nullptr},
    {"Banners Fall", nullptr},
    {"Remembrance", nullptr},
    {"Twin Dragons", nullptr},
    {"Storm", nullptr},
    {"Valley of Ash", nullptr},
    {"Victory", nullptr},
    {"Defeat", nullptr},
    {"Opening", "Officers"},
    {"Opening", "Kingdoms"},
};

// "　１．" .. "４２．": two full-width digits (a full-width space for the tens of 1..9).
constexpr const char* kDigits[10] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};

SoundPageState& State() { return g_SettingsMenu->sound; }

// Reads the cursor and the playing flag from the state, so call it after changing either one.
void ShowHelp() {
  const SoundPageState& s = State();
  ShowHelpBar(GetSoundPageHelpLine(s.cursor, s.playing != 0), 16, 1);
}

// Works on the row the cursor is on now, so after a cursor move the new row is already the one
// adjusted in that frame. Volumes are passed to the sound side only when the slider call reports
// non-zero.
void StepRow(SettingsMenuWork& w) {
  SoundPageState& s = w.sound;
  SettingsValues& v = w.values;
  switch (s.cursor) {
    case kRowBgm:
      if (StepSettingsSlider(&v.bgmLevel, kMaxLevel)) {
        SetBgmVolumeLevel(v.bgmLevel);
        ApplyBgmVolume(0);
      }
      break;
    case kRowSe:
      if (StepSettingsSlider(&v.seLevel, kMaxLevel)) {
        SetSeVolumeLevel(v.seLevel);
        ApplySeVolume();
      }
      break;
    case kRowTest:
      // Set again on each step spent on this row, because the page step clears it first; the
      // counter wraps from 47 to 0.
      w.arrowsActive = 1;
      w.arrowCounter = (w.arrowCounter + 1) % 48;
      CycleSettingsChoice(&s.testSelection, kTracks);
      break;
    default:
      break;
  }
}

// The stored values and the sound side's levels are set together, then applied, so the sliders and
// what is heard agree at once.
void ResetLevels(SettingsValues& v) {
  v.bgmLevel = kMaxLevel;
  v.seLevel = kMaxLevel;
  SetBgmVolumeLevel(kMaxLevel);
  SetSeVolumeLevel(kMaxLevel);
  ApplySoundOptionsStub();
  ApplyBgmVolume(0);
  ApplySeVolume();
}

}  // namespace

int GetSoundPageHelpLine(int row, bool playing) {
  // The test row has one line whatever is playing; the other rows switch to a different line while
  // a track plays.
  if (row == kRowDefaults) return playing ? 35 : 29;
  if (row == kRowTest) return 33;
  return playing ? 34 : 30;
}

const char* GetBgmTestNumberLabel(int track) {
  // One shared buffer: the next call overwrites the text returned earlier, so use a label before
  // asking for another.
  static char label[16];
  if (track < 0 || track >= kTracks) return "";
  // Track 8 gives n = 9 and a full-width space before the digit; track 11 gives n = 12 and the
  // digits 1 and 2.
  const int n = track + 1;
  std::snprintf(label, sizeof label, "%s%s．", n < 10 ? "　" : kDigits[n / 10], kDigits[n % 10]);
  return label;
}

const char* GetBgmTestEnglishLine(int track, int line) {
  if (track < 0 || track >= kTracks) return nullptr;
  return line == 0 ? kEnglishTitles[track].first : kEnglishTitles[track].second;
}

void ResetNowPlayingBars() {
  SoundPageState& s = State();
  for (int k = 0; k < kEqualizerBars; ++k) s.barRunning[k] = s.barPhase[k] = 0;
  // With the divider at 0, the next StepNowPlayingBars call moves the first bar immediately
  // instead of waiting.
  s.barDivider = 0;
}

void StepNowPlayingBars() {
  SoundPageState& s = State();
  // Only every third call moves the bars: after a reset, calls 1, 4 and 7 do.
  if (s.barDivider++ % 3 != 0) return;
  s.barRunning[0] = 1;
  for (int k = 0; k < kEqualizerBars; ++k) {
    // Bars start strictly from left to right, so the first one at rest means the rest are at rest
    // too.
    if (!s.barRunning[k]) break;
    // Phases run 0 to 19 but only 1 to 7 give a visible level, so a bar rises to 4, falls, then
    // rests for the remainder.
    s.barPhase[k] = (s.barPhase[k] + 1) % 20;
    // Each bar starts its neighbour on reaching phase 5, which keeps it five phases behind: when
    // bar 0 is at 6, bar 1 is at 1.
    if (s.barPhase[k] == 5 && k + 1 < kEqualizerBars && !s.barRunning[k + 1]) {
      s.barRunning[k + 1] = 1;
      break;  // the next bar moves from the next step on
    }
  }
}

int GetNowPlayingBarLevel(int bar) {
  if (bar < 0 || bar >= kEqualizerBars) return 0;
  const int phase = State().barPhase[bar];
  return phase < 8 ? kBarLevels[phase] : 0;
}

void EnterSoundOptionsPage() {
  SettingsMenuWork& w = *g_SettingsMenu;
  SoundPageState& s = w.sound;
  s = SoundPageState{};
  s.rowCount = kRows;
  for (int i = 0; i < kRows; ++i) s.rowKinds[i] = i;
  // Track 0 is a real track, so -1 marks that none has been chosen; this must follow the clearing
  // above.
  s.nowPlaying = -1;
  w.arrowsActive = 0;
  w.arrowCounter = 0;
  ShowHelpBar(GetSoundPageHelpLine(0, false), 16, 0);
}

// Returns 1 when the page should be left and 0 otherwise. The branches form one chain, so a frame
// handles at most one of these presses, with the 0x210 bits tested first.
int StepSoundOptionsPage(int streamStatus) {
  SettingsMenuWork& w = *g_SettingsMenu;
  SoundPageState& s = w.sound;
  w.arrowsActive = 0;
  // Comparing with the whole mask means that one of the two bits alone does not block input. The
  // arrows were cleared just before, so they stay inactive while blocked.
  if (!w.inputEnabled || (streamStatus & kStreamBusy) == kStreamBusy) return 0;
  if (g_InputPressed & 0x210) {
    if (s.cursor == kRowDefaults) {
      PlaySystemSound(3);
      if (AskSettingsResetQuestion(3)) ResetLevels(g_SettingsMenu->values);
    } else if (s.cursor == kRowTest && w.values.bgmHeard[s.testSelection]) {
      PlaySystemSound(3);
      // Choosing another track while one plays leaves the bars running from their current phases;
      // only stopping or leaving resets them.
      s.playing = 1;
      s.nowPlaying = s.testSelection;
      RequestBgmTrack(GetBgmTrackKey(s.nowPlaying), -1);
      GetBgmStreamStatus();
      ShowHelp();
    }
  } else if (g_InputPressed & 0x100) {
    PlaySystemSound(4);
    if (s.playing) {
      s.playing = 0;
      ResetNowPlayingBars();
    }
    return 1;
  } else if (g_InputRepeat & 0x2) {
    PlaySystemSound(0);
    s.cursor = (s.cursor + 1) % kRows;
    ShowHelp();
  } else if (g_InputRepeat & 0x1) {
    PlaySystemSound(0);
    // Adding kRows - 1 avoids a negative remainder: from row 0, (0 + 3) % 4 gives 3, the last row.
    s.cursor = (s.cursor + kRows - 1) % kRows;
    ShowHelp();
  } else if ((g_InputPressed & kInputOption) && s.playing) {
    // Cleared before ShowHelp, which picks its line by this flag. nowPlaying keeps the old track,
    // but the panel is hidden while playing is 0.
    s.playing = 0;
    RequestBgmStop();
    ResetNowPlayingBars();
    ShowHelp();
  }
  StepRow(*g_SettingsMenu);
  return 0;
}

void RunSoundOptionsPage() {
  EnterSoundOptionsPage();
  RunSettingsMenuFrame(0);
  int ramp = 0;
  for (;;) {
    // Leaving breaks out before the cursor and frame calls, so the step that ends the page runs no
    // further frame in this loop.
    if (StepSoundOptionsPage(GetBgmStreamStatus())) break;
    SettingsMenuWork& w = *g_SettingsMenu;
    StepSettingsPageFadeIn(&ramp);
    // Read after the step, so the cursor bar follows a move in the same frame.
    const int row = w.sound.cursor;
    SetSettingsCursor(34, kCursorY[row], kCursorWidth[row], 30, GetSettingsBlinkTint());
    if (w.sound.playing) StepNowPlayingBars();
    RunSettingsMenuFrame(kDrawing);
  }
  WriteSoundConfigFile();
  g_SettingsMenu->sound.cursor = 0;
  LeaveSettingsPage(kDrawing);
}

void DrawSoundOptionsPage() {
  SettingsMenuWork& w = *g_SettingsMenu;
  const SoundPageState& s = w.sound;
  const SettingsValues& v = w.values;
  const int a = w.layerAlpha;
  for (int row = 0; row < kRows; ++row) {
    const int y = kRowY[row];
    PlaceSettingsBar(56, y + 2, 224, a);
    // The source strip starts one row down in the picture: row 0 reads from 30 and row 3 from 120.
    PlaceSettingsPicture(kPicSoundLabels, 0, 74, y - 24, 216, 30, 0, 30 * (row + 1), 216, 30, 128,
                         a);
  }
  const int levels[2] = {v.bgmLevel, v.seLevel};
  const int barY[2] = {120, 150};
  for (int i = 0; i < 2; ++i) {
    PlaceSettingsPicture(kPicSliderTrack, 0, 294, barY[i], 256, 24, 0, 0, 256, 24, 128, a);
    // The width grows by 14 per level over a base of 22: level 0 gives 22 and level 15 gives 232,
    // inside the 256-wide track.
    PlaceSettingsPicture(kPicSliderBar, 0, 294, barY[i], 14 * levels[i] + 22, 24, 0, 0, 32, 24, 128,
                         a);
  }
  BuildSettingsFrame(315, 176, 276, 26, a);
  BuildSettingsFrame(315, 211, 276, 100, a);
  // Caps the index at the last track before it is used for the label, the heard flag and the
  // title.
  const int selection = std::min<int>(s.testSelection, kTracks - 1);
  PlaceSettingsText(GetBgmTestNumberLabel(selection), 3, 323, 178, 20, a);
  if (v.bgmHeard[selection])
    PlaceSettingsText(g_UiMessages[kTitleMessage + selection], 10, 383, 178, 20, a);
  else
    PlaceSettingsText(kUnheard, 3, 383, 178, 20, a, 48);
  PlaceSettingsArrows(295, 595, 182, a, w.arrowsActive);
  // The panel's frame is already drawn and stays empty when nothing plays; anything added below
  // appears only during playback.
  if (!s.playing || s.nowPlaying < 0 || s.nowPlaying >= kTracks) return;
  for (int k = 0; k < kEqualizerBars; ++k)
    PlaceSettingsPicture(kPicEqualizer, 0, 320 + 10 * k, 218, 13, 24, 13 * GetNowPlayingBarLevel(k),
                         0, 13, 24, 128, a);
  PlaceSettingsText(g_UiMessages[kTitleMessage + s.nowPlaying], 10, 383, 220, 20, a);
  for (int line = 0; line < 2; ++line) {
    const char* text = GetBgmTestEnglishLine(s.nowPlaying, line);
    if (!text) continue;
    const int length = static_cast<int>(std::strlen(text));
    // The start moves left 8 units per character from 453, the middle of the frame (315 + 276 /
    // 2), so the four letters of "Duel" start at 421. strlen counts bytes, which works because
    // these titles are plain ASCII.
    PlaceSettingsText(text, length, 453 - 8 * length, line == 0 ? 250 : 276, 16, a, -1, 1, 20);
  }
}
