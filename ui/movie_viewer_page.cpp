// The movie viewer of the settings menu: the 30 movies by number in a scrolling window with a
// preview of the one under the cursor. A seen movie plays full screen: the page leaves the whole
// menu around it and comes back with its cursor and window as they were.
#include <algorithm>

#include "audio/full_screen_movie.h"
#include "audio/sound_front_end.h"
#include "core/app_view.h"
#include "core/input_devices.h"
#include "effects/core/screen_fade.h"
#include "save/save_options.h"
#include "ui/kit/help_bar.h"
#include "ui/settings_menu.h"

void DrawMovieViewerPage();

namespace {

constexpr int kMovies = 30;
constexpr int kVisibleRows = 10;
constexpr int kRowHeight = 30;
// Six steps of 5 cover one row of 30, so a scroll lasts six frames.
constexpr int kScrollStep = 5;
// Both the end of a scroll and the mark that none is running: the cursor keys are read only at
// this offset.
constexpr int kAtRest = 30;
constexpr int kWindowX = 100, kWindowTop = 92, kWindowHeight = 302;
// The movies use indices 0 to 29, so the next number is free to stand for an unseen one.
constexpr int kUnseenPicture = 30;
constexpr int kDrawing = 6;
constexpr int kFadeFrames = 16;

// Moving the offset away from kAtRest is what holds the cursor keys back until the row has
// arrived.
void StartScroll(ListWindowState& m, bool down) {
  m.scrollDown = down ? 1 : 0;
  m.scrollUp = down ? 0 : 1;
  m.offset = 0;
}

}  // namespace

void StepListWindowScroll(ListWindowState& m) {
  if (!m.scrollDown && !m.scrollUp) return;
  m.offset += kScrollStep;
  // Offsets 5 to 25 only shift the drawing. At 30 the window itself moves by one row and the flags
  // clear in the same step, so the rows end up exactly one row height from where they began.
  if (m.offset <= 29) return;
  m.offset = kAtRest;
  const int row = m.scrollDown ? 1 : -1;
  m.first += row;
  m.last += row;
  m.scrollDown = m.scrollUp = 0;
}

void PlaceListWindowRows(const ListWindowState& m, int x, int top, int firstRecord, int rows,
                         int alpha) {
  // The rows move by the offset while a scroll runs; what leaves the window is cut off.
  const int shift = m.scrollDown ? m.offset : m.scrollUp ? -m.offset : 0;
  const int bottom = top + kWindowHeight;
  // Rows count from 1. One row beyond each edge is taken in, since a scroll brings it partly into
  // view.
  for (int r = std::max(m.first - 1, 1); r <= std::min(m.last + 1, rows); ++r) {
    int y = top + kRowHeight * (r - m.first) - shift;
    // Ten rows share a picture: row 12 lies in the second one at v = 30.
    int v = kRowHeight * ((r - 1) % kVisibleRows);
    int h = kRowHeight;
    // Ten pixels into a scroll down, the first row has y = top - 10, so it is drawn at top, 20
    // high, from 10 pixels further down its picture.
    if (y < top) {
      v += top - y;
      h -= top - y;
      y = top;
    }
    h = std::min(h, bottom - y);
    if (h <= 0) continue;
    PlaceSettingsPicture(firstRecord + (r - 1) / kVisibleRows, 0, x, y, 64, h, 0, v, 64, h, 128,
                         alpha);
  }
}

int GetMovieViewerPreviewPicture() {
  const SettingsMenuWork& w = *g_SettingsMenu;
  const int index = std::clamp(w.movies.cursor - 1, 0, kMovies - 1);
  return w.values.movieSeen[index] ? index : kUnseenPicture;
}

void EnterMovieViewerPage() {
  SettingsMenuWork& w = *g_SettingsMenu;
  w.inputEnabled = 0;
  ListWindowState& m = w.movies;
  m.scrollDown = m.scrollUp = 0;
  m.offset = kAtRest;
  ShowHelpBar(37, 16, 0);
  m.cursor = 1;
  m.first = 1;
  m.last = kVisibleRows;
  w.titleRow = kSettingsMovies + 1;
}

void PlayViewerMovie(int index) {
  // A copy, because entering the page again below sets the cursor and the window back to the first
  // row.
  const ListWindowState kept = g_SettingsMenu->movies;
  g_SettingsMenu->inputEnabled = 0;
  StartScreenFade(1, kFadeFrames, 0);
  do RunSettingsMenuFrame(kDrawing);
  while (!IsScreenFadeDone());
  FlipAppFrame();
  FlipAppFrame();
  LeaveSettingsMenu();
  PlayMovie(GetMovieKey(index), 1, nullptr);
  EnterSettingsMenu();
  if (!g_SettingsMenu) return;
  SelectSettingsEntryByKind(kSettingsMovies);
  EnterMovieViewerPage();
  ListWindowState& m = g_SettingsMenu->movies;
  m.cursor = kept.cursor;
  m.first = kept.first;
  m.last = kept.last;
  // Confirm is taken even in mid-scroll and the page comes back at rest, so the row under way is
  // completed here: cursor 11 with rows 1 to 10 scrolling down returns with rows 2 to 11.
  if (kept.scrollDown || kept.scrollUp) {
    const int row = kept.scrollDown ? 1 : -1;
    m.first += row;
    m.last += row;
  }
  int step = 240;
  StepSettingsPageFadeIn(&step);
}

// Returns 0 to stay, 1 to leave the page and 2 after a movie. Confirm is tested first, so on an
// unseen movie it does nothing and the other keys of that frame are ignored.
int StepMovieViewerPage() {
  SettingsMenuWork& w = *g_SettingsMenu;
  if (!w.inputEnabled) return 0;
  ListWindowState& m = w.movies;
  if (g_InputPressed & 0x210) {
    if (w.values.movieSeen[std::clamp(m.cursor - 1, 0, kMovies - 1)]) {
      PlaySystemSound(3);
      PlayViewerMovie(m.cursor - 1);
      return 2;
    }
  } else if (g_InputPressed & 0x100) {
    PlaySystemSound(4);
    return 1;
  } else if (m.offset == kAtRest && (g_InputRepeat & 0x2)) {
    if (m.cursor < kMovies) {
      PlaySystemSound(0);
      ++m.cursor;
      if (m.last < m.cursor) StartScroll(m, true);
    }
  } else if (m.offset == kAtRest && (g_InputRepeat & 0x1)) {
    if (m.cursor > 1) {
      PlaySystemSound(0);
      --m.cursor;
      if (m.cursor < m.first) StartScroll(m, false);
    }
  }
  return 0;
}

void RunMovieViewerPage() {
  EnterMovieViewerPage();
  RunSettingsMenuFrame(0);
  int step = 0;
  for (;;) {
    const int result = StepMovieViewerPage();
    // The menu was left and entered again around a movie; if it did not come back, nothing below
    // may touch it.
    if (!g_SettingsMenu) return;
    if (result == 1) break;
    if (result == 2) step = 241;  // came back fully shown
    StepSettingsPageFadeIn(&step);
    StepListWindowScroll(g_SettingsMenu->movies);
    RunSettingsMenuFrame(kDrawing);
  }
  LeaveSettingsPage(kDrawing);
}

void DrawMovieViewerPage() {
  SettingsMenuWork& w = *g_SettingsMenu;
  const ListWindowState& m = w.movies;
  const int a = w.layerAlpha;
  PlaceListWindowRows(m, kWindowX, kWindowTop, kPicMovieStrips, kMovies, a);
  // While a scroll runs the cursor is one row outside the window, and the clamp keeps the frame on
  // the edge row: cursor 11 with first 1 gives 10, cut to 9, and still gives 9 once first is 2.
  const int k = std::clamp(m.cursor - m.first, 0, kVisibleRows - 1);
  AdvanceSettingsFrameCounter(1);
  const int tint = GetSettingsBlinkTint();
  BuildSettingsFrame(110, 94 + kRowHeight * k, 44, 27, a, tint);
  if (m.first != 1) PlaceSettingsPicture(kPicArrows, 0, 124, 72, 16, 16, 32, 0, 16, 16, 128, a);
  if (m.last != kMovies)
    PlaceSettingsPicture(kPicArrows, 0, 124, 398, 16, 16, 48, 0, 16, 16, 128, a);
  PlaceSettingsBankPicture(0, GetMovieViewerPreviewPicture(), 234, 120, 288, 144, 512, 256, 4,
                           a);
}
