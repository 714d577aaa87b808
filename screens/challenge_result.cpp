/*
 * Runs the screen after a challenge battle out of one work area, g_Result, which lives from
 * EnterChallengeResult to LeaveChallengeResult. Entering fixes the score, puts it into the ranking
 * and loads the textures; the reveal, the save prompt for a ranked score and the menu then follow
 * as straight sequential code. These flow functions set faders, countdowns and windows going and
 * wait by running whole frames. StepChallengeResultFrame is that frame: it advances the
 * animations, rebuilds the packets from the current state and flips, so the drawing functions only
 * read what the flow has set.
 */
#include <algorithm>
#include <cstdio>
#include <new>

#include "audio/sound_front_end.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_files.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "core/random_numbers.h"
#include "effects/core/screen_fade.h"
#include "save/save_file.h"
#include "save/save_record_accessors.h"
#include "screens/challenge_packets.h"
#include "screens/challenge_screens.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/message_window.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_messages.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/menu_music.h"
#include "ui/menu_sprites.h"
#include "ui/save_task.h"

namespace {

using challenge_packets::AddFadedBar;
using challenge_packets::AddText;
using challenge_packets::AppendGradients;
using challenge_packets::AppendText;
using challenge_packets::GradientBlock;
using challenge_packets::TextBlock;

constexpr int kTextures = 9;
constexpr int kBackground = 0, kPortrait = 1, kFirstPackTexture = 2;
// Members of the result pack.
constexpr int kResultBanner = 0, kRankingBanner = 1, kDigits = 2, kNotRankedPlate = 3, kFaces = 5,
              kNames = 6, kPackMembers = 7;
// Texture memory block at which the first picture is loaded; the others are chained behind it.
constexpr std::uint32_t kPackBlock = 8960;
// Indexed by course, so the course has to be 0..3 before a member is picked.
constexpr std::uint32_t kBackgroundMember[4] = {17, 29, 2, 13};
constexpr int kRevealHelpLine = 1, kMenuHelpLine = 27, kRankingHelpLine = 0;
constexpr int kMenuMusic = 27;
constexpr std::uint32_t kConfirm = 0x210, kCancel = 0x100;
constexpr int kMenuItems = 4, kRows = 10;
// The first two must cover the staggered slides in DrawMenu and DrawTable: each line starts 4
// frames after the one before and moves for 12. Four items need 4 * 3 + 12 = 24 frames, ten rows 4
// * 9 + 12 = 48. With more lines or a wider stagger and the old totals, the last ones would jump
// into place.
constexpr int kMenuFrames = 24, kTableFrames = 48, kBannerFrames = 16;
constexpr int kNoScore = -1;
// The pictures' depths: the help bars (16) of the menu and the ranking view lie over the course
// picture and the portrait, the ranking banner over the title plate.
constexpr std::uint32_t kBackgroundDepth = 0, kPlateDepth = 2, kPortraitDepth = 3, kPlaceDepth = 10,
                        kTableBarDepth = 50, kBannerDepth = 100;

struct Sheet {
  std::int32_t width, height;
};
// Sizes in texels, by member index. The digits are eleven cells of 56, the faces two columns of 92
// with 21 rows of 32, the names 42 rows of 24. The {1, 1} entry keeps the index of a member that
// is not drawn here.
constexpr Sheet kPackSheet[kPackMembers] = {{256, 48}, {256, 48},  {616, 56},  {200, 40},
                                            {1, 1},    {184, 672}, {128, 1008}};

// Groups that fade: 0 showing, 1 shown, 2 hiding, 3 hidden.
enum { kShowing = 0, kShown = 1, kHiding = 2, kHidden = 3 };
// An alpha that moves by a fixed amount each frame: at rate 2 a full fade-in takes 64 frames, at
// rate 3 it takes 43, and a fade-out at 8 takes 16.
struct Fader {
  std::int32_t state = kHidden, alpha = 0, rate = 3;
  // Leaves alpha alone, so a group shown again while still hiding turns round from where it is
  // instead of jumping to transparent.
  void Show(int r) {
    state = kShowing;
    rate = r;
  }
  void Hide() { state = kHiding; }
  // The state changes on the very step in which alpha reaches its limit, so a wait for kShown ends
  // with the group already at 128.
  void Step() {
    if (state == kShowing && (alpha = std::min(alpha + rate, 128)) == 128) state = kShown;
    if (state == kHiding && (alpha = std::max(alpha - 8, 0)) == 0) state = kHidden;
  }
};
// Countdowns of the menu, the table and the banners: opening, shown, closing, closed.
enum { kOpening = 0, kOpen = 1, kClosing = 2, kClosed = 3 };
// The drawing code derives positions from `count`, the frames left of an opening or closing;
// `counter` runs on in the resting states and times the pulses.
struct Countdown {
  std::int32_t state = kClosed, count = 0, counter = 0;
  void Start(int s, int frames) {
    state = s;
    count = frames;
    counter = 0;
  }
  // Start(kOpening, 24) reaches kOpen on the 24th step. Both numbers are zeroed there, so a pulse
  // begins at its first phase once the opening is over.
  void Step() {
    ++counter;
    if (state != kOpening && state != kClosing) return;
    if (--count > 0) return;
    state = state == kOpening ? kOpen : kClosed;
    count = 0;
    counter = 0;
  }
};

// Everything one frame draws through blocks, sized for the fullest case: a row of the table takes
// three bar parts and three more for its highlight, two sprites, and two characters of rank with
// eight of score. The Add functions drop what does not fit, so a new element needs its capacity
// raised here.
struct alignas(16) ParityPackets {
  MenuSpriteBlock<3> back;   // course picture, title plate, portrait
  MenuSpriteBlock<6> panel;  // place digits or plate, two labels
  TextBlock<16> panelText;   // score, previous best
  MenuSpriteBlock<5> menu;   // four labels, cursor bar
  GradientBlock<12> menuLines;
  GradientBlock<6 * kRows> tableBars;
  MenuSpriteBlock<2 * kRows> tableRows;
  TextBlock<10 * kRows> tableText;
  MenuSpriteBlock<2> banners;
};

// The packets come in two sets, picked by frame parity, because the lists refer to the blocks
// instead of copying them: the set of one frame is left alone while the next frame fills the
// other.
struct alignas(16) ResultWork {
  ParityPackets packets[2];
  GsTexture records[kTextures];
  std::uint64_t words[kTextures];
  std::int32_t course, score, officer, portrait, best, place;
  std::int32_t items[kMenuItems], itemCount, cursor;
  std::uint8_t officers[kRows];
  std::uint32_t scores[kRows];
  Fader plate, face, placeGroup, scoreGroup;
  Countdown menu, table, banner[2];
  std::int32_t cursorShown;
};

ResultWork* g_Result = nullptr;
// An empty entry falls back to the game's own function, tested at each call in the three wrappers
// below.
ChallengeResultHooks g_Hooks;

int Quality() { return CurrentAppView().assetQuality ? 1 : 0; }
int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }
bool Ranked(const ResultWork& w) { return w.place < kNotRanked; }

int Lock(int on) { return g_Hooks.lock ? g_Hooks.lock(on) : LockSaveFile(on); }
void StartSave(int kind) {
  if (g_Hooks.startSave)
    g_Hooks.startSave(kind);
  else
    StartSaveDataTask(kind, 0, 0, 0, 0);
}
int RunSave() { return g_Hooks.runSave ? g_Hooks.runSave() : RunSaveDataTask(); }

// A cell of a sheet as a w x h sprite at (x, y), sampled inside its texel centres so that linear
// filtering takes nothing from the cell beside it. A whole picture (sheet 1 x 1) has no cell
// beside it: an inset of half its one unit would sample its middle alone.
template <int N>
std::uint8_t* AddCell(MenuSpriteBlock<N>* block, std::uint64_t word, int x, int y, int w, int h,
                      int u, int v, int tw, int th, Sheet sheet, int alpha,
                      std::uint32_t depth = kMenuSpriteDepth) {
  // A sprite at alpha 0 takes no slot and gives null, so hidden groups cost nothing, but a caller
  // that recolours the result has to be sure that it was added.
  if (block->count >= N || alpha <= 0 || w <= 0 || h <= 0) return nullptr;
  std::uint8_t* p = block->sprites[block->count++];
  const bool cell = sheet.width > 1 || sheet.height > 1;
  BuildTexturedSpritePacket(p, GetTextureWordLow(word), GetTextureWordHigh(word), x, y, depth, w, h,
                            u, v, tw, th, kBlendAlpha, 1, sheet.width, sheet.height, true, cell);
  p[kPacketAlphaAt] = static_cast<std::uint8_t>(std::min(alpha, 255));
  return p;
}
std::uint64_t PackWord(const ResultWork& w, int member) {
  return w.words[kFirstPackTexture + member];
}

void FormatScore(const ResultWork& w, std::int32_t score, char* out, std::size_t size) {
  // The dash is padded to the eight characters of a formatted score, so it stands under the last
  // digit.
  if (score < 0)
    std::snprintf(out, size, "       -");
  else
    FormatChallengeScore(w.course, static_cast<std::uint32_t>(score), out, size);
}

// ---- drawing

void DrawBack(ResultWork& w, ParityPackets& pk) {
  MenuSpriteBlock<3>* block = &pk.back;
  BeginMenuSprites(block);
  AddCell(block, w.words[kBackground], 0, 0, 640, 448, 0, 0, 1, 1, {1, 1}, 128, kBackgroundDepth);
  // The binding goes to the list at this point, while the sprites wait in the block until
  // AppendMenuSprites, so it comes before the plate that uses it.
  BindStageScreenTexture(1, CurrentPacketList());
  AddCell(block, GetStageScreenTextureWord(1), 224, 32, 192, 32, 0, 0, 1, 1, {1, 1}, w.plate.alpha,
          kPlateDepth);
  AddCell(block, w.words[kPortrait], 0, 44, 288, 384, 0, 0, 1, 1, {1, 1}, w.face.alpha,
          kPortraitDepth);
  AppendMenuSprites(block);
}

void DrawPanel(ResultWork& w, ParityPackets& pk) {
  MenuSpriteBlock<6>* block = &pk.panel;
  BeginMenuSprites(block);
  pk.panelText.count = 0;
  const int pa = w.placeGroup.alpha;
  if (Ranked(w)) {
    const int shown = w.place + 1;
    // Keeps the group centred on x = 456 for either length. Place 10 puts its cells at 372, 428
    // and 484, spanning 372..540; place 3 leaves out the tens and uses 400 and 456, spanning
    // 400..512.
    const int b = shown < 10 ? 344 : 372;
    const std::uint64_t digits = PackWord(w, kDigits);
    if (shown / 10)
      AddCell(block, digits, b, 88, 56, 56, 56 * (shown / 10), 0, 56, 56, kPackSheet[kDigits], pa,
              kPlaceDepth);
    AddCell(block, digits, b + 56, 88, 56, 56, 56 * (shown % 10), 0, 56, 56, kPackSheet[kDigits],
            pa, kPlaceDepth);
    // The eleventh cell of the sheet, after digits 0..9, follows the number.
    AddCell(block, digits, b + 112, 88, 56, 56, 560, 0, 56, 56, kPackSheet[kDigits], pa,
            kPlaceDepth);
  } else {
    AddCell(block, PackWord(w, kNotRankedPlate), 356, 96, 200, 40, 0, 0, 200, 40,
            kPackSheet[kNotRankedPlate], pa, kPlaceDepth);
  }
  const int sa = w.scoreGroup.alpha;
  const std::uint64_t labels = GetStationExtraTexture(3);
  // Courses 0 and 2 share row 1, as both are scored by the same count in GetChallengeBattleScore.
  const int labelRow = w.course == 1 ? 0 : w.course == 3 ? 2 : 1;
  AddCell(block, labels, 336, 156, 128, 24, 0, 24 * labelRow, 128, 24, {128, 120}, sa);
  AddCell(block, labels, 336, 184, 128, 24, 0, 24 * 4, 128, 24, {128, 120}, sa);
  AppendMenuSprites(block);
  char text[32];
  const bool time = w.course == 1;
  FormatScore(w, w.score, text, sizeof text);
  // Eight characters end at x = 568 in both layouts: 472 + 8 * 12 and 440 + 8 * 16.
  AddText(&pk.panelText, time ? 472 : 440, 158, time ? 12 : 16, 20, text, sa);
  FormatScore(w, w.best, text, sizeof text);
  AddText(&pk.panelText, time ? 472 : 440, 186, time ? 12 : 16, 20, text, sa);
  AppendText(&pk.panelText);
}

void DrawMenu(ResultWork& w, ParityPackets& pk) {
  MenuSpriteBlock<5>* block = &pk.menu;
  BeginMenuSprites(block);
  pk.menuLines.count = 0;
  const Countdown& m = w.menu;
  if (m.state != kClosed) {
    static constexpr int kLabelRow[kMenuItems] = {5, 1, 2, 3};
    const std::uint64_t labels = GetStationExtraTexture(2);
    for (int i = 0; i < w.itemCount; ++i) {
      const int y = 228 + 32 * i;
      int e = 456, d = 456, lineAlpha = 128;
      if (m.state == kOpening || m.state == kClosing) {
        // Progress of item i through its own 12 frames. With 14 frames left the items stand at 10,
        // 6, 2 and 0: the last has not started yet, and it arrives just as the countdown runs out.
        const int o = std::clamp((kMenuFrames - 4 * i) - m.count, 0, 12);
        const bool opening = m.state == kOpening;
        // The line comes from the left and the label from the right, meeting at x = 456; closing
        // sends each back the way it came.
        e = opening ? LerpInt(-128, 456, o, 12) : LerpInt(456, -128, o, 12);
        d = opening ? LerpInt(704, 456, o, 12) : LerpInt(456, 704, o, 12);
        lineAlpha = opening ? LerpInt(0, 128, o, 12) : LerpInt(128, 0, o, 12);
      }
      const int item = std::clamp(w.items[i], 0, kMenuItems - 1);
      // Never null here: the alpha is fixed at 128, and four labels leave one of the five slots
      // for the cursor bar.
      std::uint8_t* label = AddCell(block, labels, d - 64, y, 128, 24, 0, 24 * kLabelRow[item], 128,
                                    24, {128, 144}, 128);
      const int grey = m.state == kOpen && i == w.cursor ? 128 : 64;
      SetMenuSpriteColour(label, grey, grey, grey);
      AddFadedBar(&pk.menuLines, e - 80, y + 25, 160, 48, 4, 0x808080u, lineAlpha);
    }
    if (m.state == kOpen && w.cursorShown) {
      // A triangle wave of 32 frames: phase 8 gives 8 and alpha 96, phase 16 the peak of 128,
      // phase 24 is back at 96.
      int f = m.counter % 32;
      f = f < 16 ? f : 32 - f;
      AddCell(block, GetStationTexture(kSkinHighlightBox), 376, 224 + 32 * w.cursor, 160, 32, 0, 0,
              32, 32, {32, 32}, LerpInt(64, 128, f, 16));
    }
  }
  AppendGradients(&pk.menuLines);
  AppendMenuSprites(block);
}

void DrawTable(ResultWork& w, ParityPackets& pk) {
  pk.tableBars.count = 0;
  pk.tableText.count = 0;
  BeginMenuSprites(&pk.tableRows);
  const Countdown& t = w.table;
  if (t.state != kClosed) {
    for (int g = 0; g < kRows; ++g) {
      const int y = 80 + 32 * g;
      int offset = 0;
      if (t.state == kOpening || t.state == kClosing) {
        const int m = std::clamp((kTableFrames - 4 * g) - t.count, 0, 12);
        // 592 puts a row just off the 640-wide picture: on the right its faded end starts at 96 +
        // 592 - 48 = 640, on the left the bar ends at 96 - 592 + 448 + 48 = 0.
        offset = t.state == kOpening ? LerpInt(592, 0, m, 12) : LerpInt(0, 592, m, 12);
      }
      // Even rows move in from the right, odd rows from the left.
      const int x0 = (g % 2 ? -offset : offset) + 96;
      AddFadedBar(&pk.tableBars, x0, y, 448, 48, 30, 0x808080u, 64, kTableBarDepth);
      // A score that was not ranked has place 10, which equals no row, so nothing is highlighted.
      // The yellow bar lies over the grey one and pulses between alpha 0 and 32.
      if (t.state == kOpen && g == w.place) {
        int f = t.counter % 32;
        f = f < 16 ? f : 32 - f;
        AddFadedBar(&pk.tableBars, x0, y, 448, 48, 30, 0x20E0E0u, LerpInt(0, 32, f, 16),
                    kTableBarDepth);
      }
      char text[32];
      std::snprintf(text, sizeof text, "%2d", g + 1);
      // "%2d" puts a blank before a single digit. Shifting by half an advance centres it on x0 +
      // 24, where the two digits of 10 are centred as well.
      AddText(&pk.tableText, g + 1 < 10 ? x0 - 12 : x0, y + 3, 24, 24, text, 128);
      const int id = ChallengeOfficerCell(w.officers[g]);
      const int faceWidth = id == 13 ? 94 : 92;
      // Cells run down the first column and then the second: cell 30 is column 1, row 9, at (92,
      // 288).
      AddCell(&pk.tableRows, PackWord(w, kFaces), x0 + 64, y - 1, 92, 32, 92 * (id / 21),
              32 * (id % 21), faceWidth, 32, kPackSheet[kFaces], 128);
      AddCell(&pk.tableRows, PackWord(w, kNames), x0 + 176, y + 3, 128, 24, 0, 24 * id, 128, 24,
              kPackSheet[kNames], 128);
      FormatChallengeScore(w.course, w.scores[g], text, sizeof text);
      AddText(&pk.tableText, x0 + 320, y + 3, 16, 24, text, 128);
    }
  }
  AppendGradients(&pk.tableBars);
  AppendMenuSprites(&pk.tableRows);
  AppendText(&pk.tableText);
}

void DrawBanners(ResultWork& w, ParityPackets& pk) {
  MenuSpriteBlock<2>* block = &pk.banners;
  BeginMenuSprites(block);
  for (int b = 0; b < 2; ++b) {
    const Countdown& c = w.banner[b];
    if (c.state == kClosed) continue;
    int x = 0;
    // `count` falls from 16 to 0, so the opening banner travels from -256 to 0. Both banners use
    // the same place, which is why the flow closes one before it opens the other.
    if (c.state == kOpening) x = LerpInt(0, -256, c.count, kBannerFrames);
    if (c.state == kClosing) x = LerpInt(-256, 0, c.count, kBannerFrames);
    AddCell(block, PackWord(w, b ? kRankingBanner : kResultBanner), x, 24, 256, 48, 0, 0, 256, 48,
            kPackSheet[b ? kRankingBanner : kResultBanner], 128, kBannerDepth);
  }
  AppendMenuSprites(block);
}

// All waiting in this screen goes through here, so animations, windows and the fade keep moving
// whatever the flow is waiting for. The states step before anything is drawn, so a wait ends only
// after its final state has been shown for a frame.
void StepChallengeResultFrame() {
  ResultWork& w = *g_Result;
  w.plate.Step();
  w.face.Step();
  w.placeGroup.Step();
  w.scoreGroup.Step();
  w.menu.Step();
  w.table.Step();
  for (Countdown& b : w.banner) b.Step();
  UpdateHelpBar();
  UpdateMessageWindow();
  UpdatePopupWindow();
  StepScreenFade();
  ParityPackets& pk = w.packets[Parity()];
  PacketList* list = CurrentPacketList();
  // Uploads are listed ahead of the sprites that sample them; a zero baseBlock marks a texture
  // that did not load.
  for (const GsTexture& record : w.records)
    if (record.baseBlock) AppendGsTextureUpload(list, &record);
  DrawBack(w, pk);
  DrawPanel(w, pk);
  DrawMenu(w, pk);
  DrawTable(w, pk);
  DrawBanners(w, pk);
  DrawMessageWindow();
  DrawPopupWindow();
  DrawHelpBar();
  DrawMessageWindow();
  DrawPopupWindow();
  DrawScreenFade();
  FlipAppFrame();
}

template <class Done>
void RunFramesUntil(Done done) {
  while (!done()) StepChallengeResultFrame();
}

void Fade(int direction) {
  StartScreenFade(direction, 16, 0);
  // Runs at least one frame, so the fade has been stepped before it is asked whether it is done.
  do StepChallengeResultFrame();
  while (!IsScreenFadeDone());
}

// ---- the flow

void RunChallengeResultReveal() {
  ResultWork& w = *g_Result;
  w.plate.Show(2);
  w.face.Show(2);
  w.banner[0].Start(kOpening, kBannerFrames);
  // The portrait takes 64 frames and the banner 16, so the score normally waits for the portrait.
  RunFramesUntil([&] { return w.banner[0].state == kOpen && w.face.state == kShown; });
  PlaySystemSound(1);
  w.scoreGroup.Show(3);
  RunFramesUntil([&] { return w.scoreGroup.state == kShown; });
  PlaySystemSound(Ranked(w) ? 5 : 1);
  w.placeGroup.Show(3);
  RunFramesUntil([&] { return w.placeGroup.state == kShown; });
  ShowHelpBar(kRevealHelpLine, 0xFFFE, 0);
  RunFramesUntil([] { return (g_InputPressed & kConfirm) != 0; });
  HideHelpBar(0);
}

void Ask(int message, int startOnYes) {
  // The first question gets a smaller window. The window must be closed when this is called; the
  // prompt's steps 0 and 2 wait for that.
  if (message == 369) {
    SetupMessageWindow(20, 20, 180, 172, 0xFFFE, 280, 104);
    SetMessageWindowTextArea(60, 20, 280, 104);
  } else {
    SetupMessageWindow(20, 20, 130, 162, 0xFFFE, 380, 124);
    SetMessageWindowTextArea(20, 20, 380, 124);
  }
  SetMessageWindowText(g_UiMessages[message]);
  StartYesNoPrompt(0, startOnYes, 1);
  OpenMessageWindow(0);
  if (g_Hooks.asked) g_Hooks.asked(message);
}

// kYesNoYes or kYesNoNo once the open window's prompt is answered (the window then closes),
// else 0.
int TakeAnswer() {
  // An answer counts only while the window is fully open, and it is cleared when taken, so the
  // next question cannot pick up the old one.
  if (GetMessageWindowState() != kWindowOpen) return 0;
  const int answer = GetYesNoState();
  if (answer != kYesNoYes && answer != kYesNoNo) return 0;
  ClearYesNoState();
  CloseMessageWindow(0);
  return answer;
}

// A state machine that handles one step a frame. Steps 0 and 1 ask 369, where yes leads to the
// save and no to 370; steps 2 and 3 ask 370, where yes leaves without saving and no returns to
// 369. Steps 4 and 5 start and poll the save. Lock(0) is paired with the Lock(1) after the loop,
// so a new way out has to pass through it too.
void RunChallengeSavePrompt() {
  Lock(0);
  int step = 0;
  for (bool finished = false; !finished;) {
    switch (step) {
      case 0:
        if (GetMessageWindowState() == kWindowClosed) {
          Ask(369, 1);
          step = 1;
        }
        break;
      case 1:
        if (const int answer = TakeAnswer()) step = answer == kYesNoYes ? 4 : 2;
        break;
      case 2:
        if (GetMessageWindowState() == kWindowClosed) {
          Ask(370, 0);
          step = 3;
        }
        break;
      case 3:
        if (const int answer = TakeAnswer()) {
          if (answer == kYesNoYes)
            finished = true;
          else
            step = 0;
        }
        break;
      case 4:
        StartSave(kSaveTaskSave4);
        step = 5;
        break;
      default:
        if (const int r = RunSave()) {
          if (r > 0) {
            finished = true;
          } else {
            // The task may leave its own text up; the next question needs the window closed.
            if (GetMessageWindowState() == kWindowOpen) CloseMessageWindow(0);
            // A failed save goes on to question 370, and answering no there leads back to 369 and
            // another try.
            step = 2;
          }
        }
        break;
    }
    if (!finished) StepChallengeResultFrame();
  }
  Lock(1);
}

// Expects the menu closed and the portrait and panel hidden, since the table fills their area. The
// caller brings them back afterwards.
void RunChallengeRankingView() {
  ResultWork& w = *g_Result;
  w.banner[0].Start(kClosing, kBannerFrames);
  RunFramesUntil([&] { return w.banner[0].state == kClosed; });
  w.banner[1].Start(kOpening, kBannerFrames);
  ShowHelpBar(kRankingHelpLine, 16, 0);
  w.table.Start(kOpening, kTableFrames);
  RunFramesUntil([&] { return w.table.state == kOpen; });
  RunFramesUntil([] { return (g_InputPressed & kCancel) != 0; });
  PlaySystemSound(4);
  HideHelpBar(0);
  w.table.Start(kClosing, kTableFrames);
  w.banner[1].Start(kClosing, kBannerFrames);
  RunFramesUntil([&] { return w.table.state == kClosed && w.banner[1].state == kClosed; });
  // Not waited for: the banner slides in while the caller reopens the menu.
  w.banner[0].Start(kOpening, kBannerFrames);
}

// Stays in the loop through any number of ranking views (item 0) and returns only item 1, 2 or 3.
int RunChallengeResultMenu() {
  ResultWork& w = *g_Result;
  const auto open = [&] {
    ShowHelpBar(kMenuHelpLine, 16, 0);
    w.cursor = 0;
    w.cursorShown = 1;
    w.menu.Start(kOpening, kMenuFrames);
    RunFramesUntil([&] { return w.menu.state == kOpen; });
  };
  open();
  for (;;) {
    if (g_InputPressed & kConfirm) {
      PlaySystemSound(3);
      HideHelpBar(0);
      w.cursorShown = 0;
      const int item = w.items[w.cursor];
      w.menu.Start(kClosing, kMenuFrames);
      w.face.Hide();
      w.placeGroup.Hide();
      w.scoreGroup.Hide();
      // The groups hidden above need 16 frames and the menu 24, so the area is empty when this
      // wait ends.
      RunFramesUntil([&] { return w.menu.state == kClosed; });
      if (item != 0) return item;
      RunChallengeRankingView();
      w.face.Show(2);
      w.placeGroup.Show(3);
      w.scoreGroup.Show(3);
      open();
      continue;
    }
    if (g_InputRepeat & INPUT_UP) {
      PlaySystemSound(0);
      // Wraps at both ends: up from item 0 goes to item 3, down from item 3 to item 0.
      w.cursor = w.cursor > 0 ? w.cursor - 1 : w.itemCount - 1;
    } else if (g_InputRepeat & INPUT_DOWN) {
      PlaySystemSound(0);
      w.cursor = w.cursor + 1 < w.itemCount ? w.cursor + 1 : 0;
    }
    StepChallengeResultFrame();
  }
}

std::uint64_t LoadMember(std::uint32_t file, std::uint32_t member, GsTexture* record,
                         std::uint32_t block) {
  std::uint32_t size = 0;
  void* image = LoadPackMemberFromFile(file, member, &size);
  // The file data is freed straight after the load; a member that fails gets the flat word, so its
  // sprite still has a valid texture word.
  const std::uint64_t word = LoadGsTextureFromFileData(image, image ? size : 0, record, block);
  FreeGameMemory(image);
  return record->baseBlock ? word : kFlatTextureWord;
}

// On failure nothing is kept and g_Result stays null, so LeaveChallengeResult must not follow.
bool EnterChallengeResult() {
  void* memory = AllocGameMemory(16, sizeof(ResultWork));
  if (!memory) return false;
  g_Result = new (memory) ResultWork{};
  ResultWork& w = *g_Result;
  w.course = GetChallengeCourseOfStage(GetCurrentStageId());
  w.score = GetChallengeBattleScore(w.course);
  const int player = GetPlayerOfficerId(0);
  w.officer = std::clamp(player, 0, kEditOfficerRankId);
  w.portrait = GetOfficerModelNo(player);
  // Read before the insertion below; afterwards row 0 could already be the new score instead of
  // the previous best.
  w.best = static_cast<std::int32_t>(GetChallengeRankScore(w.course, 0));
  // A battle without a score never touches the ranking.
  w.place = w.score == kNoScore
                ? kNotRanked
                : InsertChallengeRank(w.course, w.officer, static_cast<std::uint32_t>(w.score));
  w.itemCount = kMenuItems;
  for (int i = 0; i < kMenuItems; ++i) w.items[i] = i;
  // Copied after the insertion, so the table includes the new entry at w.place.
  for (int r = 0; r < kRows; ++r) {
    w.officers[r] = static_cast<std::uint8_t>(GetChallengeRankOfficer(w.course, r));
    w.scores[r] = GetChallengeRankScore(w.course, r);
  }
  const int q = Quality();
  std::uint32_t block = kPackBlock;
  w.words[kBackground] = LoadMember(kResultBackgroundFile, kBackgroundMember[w.course],
                                    &w.records[kBackground], block);
  // The next picture starts where this one ends. If it did not load, the block stays as it was and
  // the next one takes its place.
  if (w.records[kBackground].baseBlock) block = GetGsTextureEndBlock(&w.records[kBackground], true);
  w.words[kPortrait] = LoadMember(kPortraitPackFile[q], static_cast<std::uint32_t>(w.portrait),
                                  &w.records[kPortrait], block);
  if (w.records[kPortrait].baseBlock) block = GetGsTextureEndBlock(&w.records[kPortrait], true);
  if (void* pack = LoadFileById(kChallendPackFile[q])) {
    LoadPackGsTextures(pack, GetFileSizeById(kChallendPackFile[q]), 0, kPackMembers,
                       &w.records[kFirstPackTexture], block);
    FreeGameMemory(pack);
  }
  for (int i = kFirstPackTexture; i < kTextures; ++i)
    w.words[i] = w.records[i].baseBlock ? GetGsTextureTex0(&w.records[i], 0) : kFlatTextureWord;
  ResetScreenFade();
  ResetHelpBar();
  ResetMessageWindow();
  SetAppClearColour(0, 0, 0);
  RequestMenuBgm(kMenuMusic);
  return true;
}

void LeaveChallengeResult() {
  ResultWork& w = *g_Result;
  for (GsTexture& record : w.records) ReleaseGsTexture(&record);
  // The object was built by placement new in game heap memory, so its destructor is called by hand
  // before the memory is freed.
  w.~ResultWork();
  FreeGameMemory(g_Result);
  g_Result = nullptr;
  ResetScreenFade();
}

}  // namespace

std::int32_t GetChallengeBattleScore(int course) {
  switch (course) {
    case 1:
      return IsStageClearEnd() ? std::clamp(GetBattleElapsedFrames(), 0, kMaxTimeScore) : kNoScore;
    case 3:
      return std::clamp(GetChallengeScore(), 0, kMaxPointsScore);
    default:
      return std::clamp(GetPlayerKoCount(0), 0, kMaxKoScore);
  }
}

// Works upward from the last row, moving each beaten entry down one row until one holds. With 900,
// 700, 500 on top and a score of 600, everything from 500 down moves, 700 stops the loop at n = 1,
// and the score goes to row 2.
int InsertChallengeRank(int course, int officer, std::uint32_t score) {
  if (course < 0 || course > 3) return kNotRanked;
  int n = kRows - 1;
  for (; n >= 0; --n) {
    const std::uint32_t d = GetChallengeRankScore(course, n);
    const bool beats = course == 1 ? score < d : score > d;
    if (!beats) break;
    // The entry of row 9 has no row below it and drops out of the ranking.
    if (n + 1 < kRows) SetChallengeRankEntry(course, n + 1, GetChallengeRankOfficer(course, n), d);
  }
  const int place = n + 1;
  // The last row already held, so nothing has been moved or written.
  if (place >= kRows) return kNotRanked;
  SetChallengeRankEntry(course, place, officer, score);
  return place;
}

// Replaces the whole set, so an entry left empty returns to the game's own function.
void SetChallengeResultHooks(const ChallengeResultHooks& hooks) { g_Hooks = hooks; }

int RunChallengeResult() {
  // Without its work area (the heap is full) the mode ends.
  if (!EnterChallengeResult()) return 0;
  ResultWork& w = *g_Result;
  Fade(0);
  RunChallengeResultReveal();
  if (Ranked(w)) RunChallengeSavePrompt();
  const int item = RunChallengeResultMenu();
  Fade(1);
  // Two more flips let both parity sets go by before the work area they lie in is freed.
  FlipAppFrame();
  FlipAppFrame();
  LeaveChallengeResult();
  return item == 1 ? 2 : item == 2 ? 1 : 0;
}
