/*
 * Runs a modal screen where one story file is picked to load or to save into, and supplies the row
 * summaries and play-time text it shows. RunFileSelectScreen allocates one work block, slides the
 * list in, hands over to the load or the save chooser, then fades out and frees the block; g_work
 * points at it in between. The choosers read input and move the cursor, while FileFrame advances
 * the animations, lays out the visible rows and ends the frame, so waiting means calling FileFrame
 * in a loop. Rows are drawn from summaries cached in the work block, rebuilt at setup and again
 * after a save.
 */
#include "ui/file_select.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/movie_background.h"
#include "audio/sound_front_end.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/name_tables.h"
#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/packet_builders.h"
#include "core/draw/texture_files.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "core/random_numbers.h"
#include "effects/core/screen_fade.h"
#include "save/save_file.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/message_window.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_messages.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/menu_music.h"
#include "ui/menu_sprites.h"
#include "ui/save_task.h"

namespace {

constexpr const std::uint32_t (&kPictureFile)[2] = kFileSelectPictureFile;
constexpr std::uint32_t kMovieFile = 104;
constexpr int kPictures = kFileSelectPictures;
constexpr int kBannerPicture = kFileSelectBanner, kKindPictures = kFileSelectKinds,
              kEmptyRowPicture = kFileSelectEmptyRow;
constexpr int kSummaryAPictures = kFileSelectSummaryA, kSummaryACount = kFileSelectSummaryACount;
constexpr int kSummaryBPictures = kFileSelectSummaryB, kSummaryBCount = kFileSelectSummaryBCount;
// Each battle has one picture in each of two runs: battle 49 uses 110 + 49 = 159 and 160 + 49 =
// 209, the last picture of the pack.
constexpr const int (&kBattlePictures)[2] = kFileSelectBattles;
constexpr int kBattlePictureCount = kFileSelectBattleCount;
constexpr std::uint32_t kPictureBlock = 4096;

constexpr int kLastRow = kStoryFiles - 1;
constexpr int kVisibleRows = 3;
constexpr int kLastTop = kStoryFiles - kVisibleRows;  // 97
// Rows are 104 high with a gap of 8: at rest they start at 76, 188 and 300, and the third ends at
// 404, within the window.
constexpr int kRowX = 72, kRowTop = 76, kRowPitch = 112, kRowWidth = 528, kRowHeight = 104;
// kClipBottom is the last line inside the window, so code that needs an end position adds 1.
constexpr int kClipTop = 72, kClipBottom = 407;
constexpr int kDrawnRows = kVisibleRows + 1;  // one more shows while the list scrolls
constexpr int kRowGlyphs = 16;

constexpr std::uint32_t kConfirm = 0x210, kCancel = 0x100;

// Stage results in a campaign record: 20 bytes each from byte 24, the clear time at 12.
constexpr int kChapterEntries = 10, kChapterEntryAt = 4, kResultAt = 24, kResultSize = 20;
constexpr int kResultClearTime = 12, kMaxResults = 18;
constexpr int kSummaryStages = 56;  // the stage summary tables' rows
constexpr int kMaxPlaySeconds = 97200;
constexpr int kLastRowOfficer = 45, kLastBattleStage = 88;

enum RowPanelState { kRowsSlidingIn = 0, kRowsShown = 1, kRowsSlidingOut = 2, kRowsHidden = 4 };
enum SaveChooserState { kChoosing, kSaving, kAsking };

// The 16-byte header must directly precede the data, because both go out as one run of 16-byte
// units starting at the header. The blocks below follow the same layout.
struct alignas(16) FrameBlock {
  std::uint8_t header[16];
  std::uint8_t frame[kCursorFrameBytes];
};
struct alignas(16) GlyphBlock {
  std::uint8_t header[16];
  std::uint8_t state[80];
  std::uint8_t glyphs[kDrawnRows * kRowGlyphs][64];
};
struct alignas(16) ScrollBarBlock {
  std::uint8_t header[16];
  std::uint8_t sprites[kScrollBarBytes];
};

// Everything a frame's packets point at. The two sets alternate with the frame parity, so building
// one frame leaves the previous frame's data untouched.
struct ParityBlocks {
  MenuSpriteBlock<1> movie;
  FrameBlock frames[kDrawnRows];
  // A used row takes at most five pictures, and the highlight and the banner one each: 4 * 5 + 2 =
  // 22 of the 34 places.
  MenuSpriteBlock<8 * kDrawnRows + 2> pictures;
  MenuSpriteBlock<1> faces[kDrawnRows];
  GlyphBlock text;
  ScrollBarBlock scrollBar;
};

struct FileSelectWork {
  ParityBlocks blocks[2];
  GsTexture pictures[kPictures];
  void* pack;
  int loadMode;
  int cursor, top;
  int scrollRows, scrollStep;  // the last scroll's rows (signed) and its step 1..7, 0 at rest
  int rowState, rowCounter;
  bool confirming;
  int confirmCounter;
  int bannerCounter;  // -1 before the banner slides in
  int frame;
  FileRowSummary rows[kStoryFiles];
  bool pictureUsed[kPictures];
};

// Null whenever the screen is closed; RefreshFileSelectAfterSave relies on that.
FileSelectWork* g_work = nullptr;

void BuildRowSummaries() {
  for (int file = 0; file < kStoryFiles; ++file) BuildFileRowSummary(file, &g_work->rows[file]);
}

int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }

// The word of picture n, its upload noted for this frame; 0 (nothing drawn) outside the pack.
std::uint64_t PictureWord(int n) {
  // AddRowSprite takes this word as "draw nothing", so an index outside the pack leaves a gap in
  // the row instead of reading past the texture array.
  if (n < 0 || n >= kPictures) return kFlatTextureWord;
  g_work->pictureUsed[n] = true;
  return GetGsTextureTex0(&g_work->pictures[n], 0);
}

// A sprite of the list, cut to the list's window (the texture cut with it).
template <int N>
std::uint8_t* AddRowSprite(MenuSpriteBlock<N>* block, std::uint64_t word, int x, int y, int w,
                           int h, int alpha, std::uint32_t blend = kBlendAlpha) {
  const int y0 = std::max(y, kClipTop), y1 = std::min(y + h, kClipBottom + 1);
  if (word == kFlatTextureWord || y1 <= y0 || alpha <= 0 || block->count >= N) return nullptr;
  std::uint8_t* p = block->sprites[block->count++];
  BuildTexturedSpritePacket(p, GetTextureWordLow(word), GetTextureWordHigh(word), x, y0,
                            kMenuSpriteDepth, w, y1 - y0, 0, y0 - y, w, y1 - y0, blend, 1, w, h,
                            true, false);
  p[kPacketAlphaAt] = static_cast<std::uint8_t>(alpha);
  return p;
}

// The rows enter from the right, going from x = 672 to 72 over 16 frames; all parts of a row are
// placed relative to this value.
int RowsX() {
  const FileSelectWork& w = *g_work;
  if (w.rowState == kRowsSlidingIn) return LerpInt(672, kRowX, w.rowCounter, 16);
  if (w.rowState == kRowsSlidingOut) return LerpInt(kRowX, 672, w.rowCounter, 16);
  return kRowX;
}

// Text into the glyph block from slot *used on; glyphs outside the window are dropped.
void AddRowText(GlyphBlock* block, int* used, const char* text, int x, int y, int glyphWidth) {
  // Text is not cut like the sprites: a line that would cross either edge of the window is left
  // out whole until it fits.
  if (y < kClipTop || y + 20 > kClipBottom + 1) return;
  // The 64 slots are one pool for all rows, handed out in drawing order. A single text gets at
  // most 16, and when the pool is full further text is dropped.
  const int room = std::min(kRowGlyphs, kDrawnRows * kRowGlyphs - *used);
  if (room <= 0) return;
  SetTextBox(glyphWidth, 20, x, y, static_cast<std::int32_t>(kMenuSpriteDepth), 640, 40);
  *used += DrawTextToPacket(block->glyphs[*used], kGlyphSprite, room, 0, text, 1, 0, 1);
}

// The cursor row's highlight: a blink while confirming, else a slow pulse.
void AddHighlight(MenuSpriteBlock<8 * kDrawnRows + 2>* block, int x, int y) {
  const FileSelectWork& w = *g_work;
  std::uint8_t* p;
  if (w.confirming) {
    // The colour rises and falls once in 16 frames while alpha stays at 64: at t = 4 percent is 50
    // and c is 64, at t = 8 it peaks at 128.
    const int t = w.confirmCounter % 16;
    const int percent = t < 8 ? LerpInt(0, 100, t, 8) : LerpInt(100, 0, t - 8, 8);
    p = AddRowSprite(block, GetStationTexture(kSkinHighlightBox), x, y, kRowWidth, kRowHeight, 64,
                     kBlendAdditive);
    const int c = 128 * percent / 100;
    SetMenuSpriteColour(p, c, c, c);
  } else {
    const int t = w.frame % 32;
    AddRowSprite(block, GetStationTexture(kSkinHighlightBox), x, y, kRowWidth, kRowHeight,
                 t < 16 ? LerpInt(32, 64, t, 16) : LerpInt(64, 32, t - 16, 16), kBlendAdditive);
  }
}

// Appends the rows' frames and faces and fills their pictures and text; the glyphs written.
int DrawRows(ParityBlocks* b) {
  FileSelectWork& w = *g_work;
  if (w.rowState == kRowsHidden) return 0;
  const int x = RowsX();
  // The rows are placed for the new top and shifted back by what remains of the scroll. One row
  // down at step 1 gives 112 * 7 / 8 = 98, so the old top row stands at 76 - 112 + 98 = 62, and
  // the next ones at 174, 286 and 398. Scrolling up makes the offset negative.
  const int offset = w.scrollStep > 0 ? kRowPitch * w.scrollRows * (8 - w.scrollStep) / 8 : 0;
  // Scrolling down, the rows leaving at the upper edge lie before the new top, so layout has to
  // start at the old top.
  const int first = w.scrollStep > 0 ? std::min(w.top, w.top - w.scrollRows) : w.top;
  int glyphs = 0;
  int drawn = 0;
  for (int row = std::max(first, 0); row <= kLastRow && drawn < kDrawnRows; ++row) {
    const int y = kRowTop + kRowPitch * (row - w.top) + offset;
    // Rows outside the window do not count as drawn. In a three-row scroll at step 7 the first two
    // sit at -218 and -106, and skipping them leaves all four frame blocks for rows that show.
    if (y >= kClipBottom || y + kRowHeight <= kClipTop) continue;
    FrameBlock* frame = &b->frames[drawn++];
    const int y0 = std::max(y, kClipTop), y1 = std::min(y + kRowHeight, kClipBottom + 1);
    BuildNineSliceFrame(frame->frame, x, y0, kMenuSpriteDepth, kRowWidth, y1 - y0, 16, 16);
    BuildVifDirectHeader(frame->header, 9 * kUiQuadPacketBytes / 16, true);
    AppendRefPacket(CurrentPacketList(), frame, 1 + 9 * kUiQuadPacketBytes / 16);

    const FileRowSummary& r = w.rows[row];
    auto* pictures = &b->pictures;
    if (!r.used) {
      AddRowSprite(pictures, PictureWord(kEmptyRowPicture), x + 168, y + 40, 192, 24, 128);
    } else {
      AddRowSprite(pictures, PictureWord(kKindPictures + r.kind), x + 16, y + 12, 64, 80, 128);
      // A value beyond the picture run would pick a picture belonging to the next run, so the row
      // simply goes without one.
      if (r.valueA < kSummaryACount)
        AddRowSprite(pictures, PictureWord(kSummaryAPictures + r.valueA), x + 96, y + 12, 256, 24,
                     128);
      if (r.valueB < kSummaryBCount)
        AddRowSprite(pictures, PictureWord(kSummaryBPictures + r.valueB), x + 96, y + 40, 256, 24,
                     128);
      if (r.battle < kBattlePictureCount) {
        AddRowSprite(pictures, PictureWord(kBattlePictures[0] + r.battle), x + 96, y + 68, 144, 24,
                     128);
        AddRowSprite(pictures, PictureWord(kBattlePictures[1] + r.battle), x + 248, y + 68, 96, 24,
                     128);
      }
      char text[16];
      FormatPlayTime(r.playSeconds, text);
      AddRowText(&b->text, &glyphs, text, x + 352, y + 12, 12);
      std::snprintf(text, sizeof text, "%2d", r.count);
      AddRowText(&b->text, &glyphs, text, x + 352, y + 40, 12);
      AddRowText(&b->text, &glyphs, GetOfficerName(GetOfficerNameId(r.officer)), x + 352, y + 72,
                 20);
      // All faces share one texture word, so each needs its own block, appended right after its
      // officer's texture is bound. In the shared picture block every row would be drawn after the
      // last bind. A face fully clipped away is not bound at all.
      MenuSpriteBlock<1>* face = &b->faces[drawn - 1];
      BeginMenuSprites(face);
      if (AddRowSprite(face, GetFaceTextureWord(), x + 448, y + 12, 64, 80, 128)) {
        BindFaceTexture(GetOfficerModelNo(r.officer));
        AppendMenuSprites(face);
      }
    }
    // Added after the row's own pictures so that it blends over them.
    if (row == w.cursor) AddHighlight(pictures, x, y);
  }
  return glyphs;
}

void StepAndDraw() {
  FileSelectWork& w = *g_work;
  // Counters advance before anything is drawn, so loops waiting on a state or counter see the
  // value of the frame just shown. The scroll step is the exception: ScrollFileSelect advances it.
  ++w.frame;
  if (w.rowState == kRowsSlidingIn && ++w.rowCounter >= 16) w.rowState = kRowsShown;
  if (w.rowState == kRowsSlidingOut && ++w.rowCounter >= 16) w.rowState = kRowsHidden;
  if (w.bannerCounter >= 0 && w.bannerCounter < 16) ++w.bannerCounter;
  if (w.confirming) ++w.confirmCounter;
  if (w.frame % 2 == 0) RequestMovieFrameUpdate();

  ParityBlocks* b = &w.blocks[Parity()];
  PacketList* list = CurrentPacketList();
  BeginMenuSprites(&b->movie);
  AddMenuSprite(&b->movie, kMovieTextureWord, 0, 0, 640, 448, 128);
  AppendMenuSprites(&b->movie);

  std::fill(std::begin(w.pictureUsed), std::end(w.pictureUsed), false);
  BeginMenuSprites(&b->pictures);
  // Frames and faces are appended as the rows are laid out; pictures and text follow them.
  const auto glyphs = static_cast<std::uint32_t>(DrawRows(b));
  if (w.bannerCounter >= 0)
    AddMenuSprite(&b->pictures, PictureWord(kBannerPicture), LerpInt(-256, 0, w.bannerCounter, 16),
                  24, 256, 48, 128);
  // Only pictures noted during this frame's layout are uploaded, and the uploads must come before
  // the sprites that sample them. The banner is therefore added first, so that its picture is
  // noted too.
  for (int n = 0; n < kPictures; ++n)
    if (w.pictureUsed[n]) AppendGsTextureUpload(list, &w.pictures[n]);
  AppendMenuSprites(&b->pictures);
  if (glyphs > 0) {
    // Sizes are in 16-byte units: 5 for the 80-byte state and 4 for each 64-byte glyph, plus 1 for
    // the header. Ten glyphs make 45 units of data and a packet of 46.
    BuildSpriteGifTag(BuildTextureStatePacket(b->text.state, kBlendAlpha, 1), glyphs);
    BuildVifDirectHeader(b->text.header, 5 + 4 * glyphs, true);
    AppendRefPacket(list, &b->text, 6 + 4 * glyphs);
  }
  if (w.rowState != kRowsHidden) {
    // The bar runs from the first row's top to the third row's bottom: 112 * 3 - 8 = 328 lines
    // from 76 to 404.
    SetScrollBarRect(b->scrollBar.sprites, 608, kRowTop, kMenuSpriteDepth,
                     kRowPitch * kVisibleRows - 8, kStoryFiles, kVisibleRows, w.top);
    BuildVifDirectHeader(b->scrollBar.header, kScrollBarBytes / 16, true);
    AppendRefPacket(list, &b->scrollBar, 1 + kScrollBarBytes / 16);
  }
}

// One complete frame. The draw order is the layering: list, help bar, message window, and the fade
// over all of them.
void FileFrame() {
  StepScreenFade();
  UpdateMessageWindow();
  UpdateHelpBar();
  StepAndDraw();
  DrawHelpBar();
  DrawMessageWindow();
  DrawScreenFade();
  FlipAppFrame();
}

void Fade(int direction) {
  StartScreenFade(direction, 16, 0);
  do FileFrame();
  while (!IsScreenFadeDone());
}

// Moves the cursor by n, which the caller must have limited so that it stays in 0..99. The top
// follows only when the cursor leaves the window, by the same distance but held to 0..97: from top
// 96 a page down moves it a single row.
void ScrollFileSelect(int n) {
  FileSelectWork& w = *g_work;
  const int next = w.cursor + n;
  const int oldTop = w.top;
  if (next >= w.top + kVisibleRows)
    w.top = std::min(w.top + std::abs(n), kLastTop);
  else if (next < w.top)
    w.top = std::max(w.top - std::abs(n), 0);
  w.cursor = next;
  if (w.top == oldTop) return;
  w.scrollRows = w.top - oldTop;
  // Draws seven in-between frames in which no input is read; the resting position is drawn by the
  // caller's next FileFrame.
  for (w.scrollStep = 1; w.scrollStep <= 7; ++w.scrollStep) FileFrame();
  w.scrollStep = 0;
}

// The cursor moves of both modes; true when the cursor moved (the frame was drawn then).
bool MoveFileCursor() {
  const int cursor = g_work->cursor;
  const std::uint32_t repeat = g_InputRepeat;
  int n = 0;
  if (repeat & INPUT_UP) {
    if (cursor > 0) n = -1;
  } else if (repeat & INPUT_DOWN) {
    if (cursor < kLastRow) n = 1;
  } else if (repeat & INPUT_PAGE_LEFT) {
    // Pages shorten near the ends: from row 1 a page up moves one row, and from row 0 it gives 0,
    // which counts as no move and stays silent.
    n = -std::min(3, cursor);
  } else if (repeat & INPUT_PAGE_RIGHT) {
    n = std::min(3, kLastRow - cursor);
  }
  if (n == 0) return false;
  PlaySystemSound(0);
  ScrollFileSelect(n);
  return true;
}

int RunFileLoadChooser() {
  FileSelectWork& w = *g_work;
  for (;;) {
    if (g_InputPressed & kConfirm) {
      if (!w.rows[w.cursor].used) {
        PlaySystemSound(7);
        // The frame has to end before input is looked at again, or the same press would be handled
        // over and over.
        FileFrame();
        continue;
      }
      PlaySystemSound(2);
      // Three blinks of 16 frames run before the load; the cursor cannot move meanwhile because
      // this loop reads no input.
      w.confirming = true;
      w.confirmCounter = 0;
      while (w.confirmCounter < 48) FileFrame();
      w.confirming = false;
      LoadCampaignFromStoryFile(w.cursor);
      return 0;
    }
    if (g_InputPressed & kCancel) {
      PlaySystemSound(4);
      return 2;
    }
    MoveFileCursor();
    FileFrame();
  }
}

void AskLeaveWithoutSaving() {
  SetupMessageWindow(20, 20, 130, 162, 0xFFFE, 380, 124);
  SetMessageWindowTextArea(20, 20, 380, 124);
  SetMessageWindowText(g_UiMessages[451]);
  StartYesNoPrompt(0, 0, 0);
  OpenMessageWindow(0);
}

int RunFileSaveChooser() {
  FileSelectWork& w = *g_work;
  // The save file is unlocked just while this chooser runs, so each return path has to lock it
  // again.
  LockSaveFile(0);
  SaveChooserState state = kChoosing;
  bool asked = false;
  for (;;) {
    switch (state) {
      case kChoosing:
        if (g_InputPressed & kConfirm) {
          PlaySystemSound(2);
          StartSaveDataTask(kSaveTaskNewStory, 0, w.cursor, 0, 0);
          state = kSaving;
        } else if (g_InputPressed & kCancel) {
          PlaySystemSound(4);
          state = kAsking;
          asked = false;
        } else {
          MoveFileCursor();
        }
        break;
      case kSaving:
        // The save task advances one step per frame. 1 means the story was saved, -1 that it was
        // refused or failed, which leads to the quit question; other values keep it running.
        switch (RunSaveDataTask()) {
          case 1:
            LockSaveFile(1);
            return 0;
          case -1:
            state = kAsking;
            asked = false;
            break;
          default:
            break;
        }
        break;
      case kAsking:
        if (!asked) {
          // The save task may have left the message window open, so the question waits for it to
          // close before taking the window over.
          if (GetMessageWindowState() == kWindowClosed) {
            AskLeaveWithoutSaving();
            asked = true;
          }
        } else if (GetYesNoState() == kYesNoYes) {
          ClearYesNoState();
          CloseMessageWindow(0);
          LockSaveFile(1);
          return 2;
        } else if (GetYesNoState() == kYesNoNo) {
          ClearYesNoState();
          CloseMessageWindow(0);
        } else if (GetYesNoState() == kYesNoNone && GetMessageWindowState() == kWindowClosed) {
          // After a "no" the list stays inactive until the window has closed completely.
          state = kChoosing;
        }
        break;
    }
    FileFrame();
  }
}

bool SetupFileSelect(int loadMode) {
  g_work = static_cast<FileSelectWork*>(AllocGameMemory(16, sizeof(FileSelectWork)));
  if (!g_work) return false;
  std::memset(static_cast<void*>(g_work), 0, sizeof *g_work);
  FileSelectWork& w = *g_work;
  w.loadMode = loadMode;
  // A last file past the list (only in a crafted save) opens on the first row.
  const int last = *GetLastStoryFileIndex();
  w.cursor = last <= kLastRow ? last : 0;
  // A cursor on 99 gives top 97 and so starts on the window's third row; smaller values up to 97
  // start on the first.
  w.top = std::min(w.cursor, kLastTop);
  BuildRowSummaries();
  const std::uint32_t file = kPictureFile[CurrentAppView().assetQuality ? 1 : 0];
  w.pack = LoadFileById(file);
  const std::size_t size = w.pack ? GetFileSizeById(file) : 0;
  LoadPackGsTextures(w.pack, size, 0, kPictures, w.pictures, kPictureBlock);
  OpenMovieById(kMovieFile, 1);
  for (ParityBlocks& b : w.blocks) {
    for (FrameBlock& f : b.frames) BuildCursorFrame(f.frame);
    BuildScrollBarSprites(b.scrollBar.sprites);
  }
  // Zeroed memory would mean rows already sliding in and a banner at its start, so both are set to
  // hidden until the fade-in is over.
  w.rowState = kRowsHidden;
  w.bannerCounter = -1;
  ResetScreenFade();
  ResetHelpBar();
  ResetMessageWindow();
  SetAppClearColour(0, 0, 0);
  RequestMenuBgm(loadMode ? 30 : 27);
  return true;
}

void ReleaseFileSelect() {
  if (!g_work) return;
  for (GsTexture& picture : g_work->pictures) ReleaseGsTexture(&picture);
  FreeGameMemory(g_work->pack);
  CloseMovieBackground();
  FreeGameMemory(g_work);
  g_work = nullptr;
}

// Fades in over the movie alone, then slides banner and rows in together over 16 frames. Input is
// not read until the rows are at rest.
void EnterFileSelect() {
  FileSelectWork& w = *g_work;
  Fade(0);
  ShowHelpBar(w.loadMode ? 25 : 24, 0xFFFE, 0);
  w.bannerCounter = 0;
  w.rowState = kRowsSlidingIn;
  w.rowCounter = 0;
  while (w.rowState != kRowsShown) FileFrame();
}

}  // namespace

// Fills a row from the raw record. A file number outside the list yields an unused row with no
// battle.
void BuildFileRowSummary(int file, FileRowSummary* out) {
  *out = FileRowSummary{};
  out->battle = kNoBattle;
  if (file < 0 || file >= kStoryFiles) return;
  const std::uint8_t* record = GetStoryFile(file);
  out->used = IsCampaignRecordSlotUsed(record);
  out->kind = std::min<int>(record[0], 7);
  int stage = 0, entry = -1;
  // Entries are byte pairs of stage and flag, searched from the last one back, so the highest
  // flagged entry wins. Entry 9 is bytes 22 and 23, just before the results. With no flag set,
  // stage 0 is summarised.
  for (int e = kChapterEntries - 1; e >= 0; --e) {
    if (record[kChapterEntryAt + 2 * e + 1] != 0) {
      entry = e;
      stage = record[kChapterEntryAt + 2 * e];
      break;
    }
  }
  if (stage >= kSummaryStages) stage = 0;
  const int variant = entry == kChapterEntries - 1 && out->kind <= 2 ? 1 : 0;
  out->valueA = GetStageSummaryValueA(stage, variant);
  out->valueB = GetStageSummaryValueB(stage, variant);
  // At least 1, because the last result is read at index count - 1; at most 18, so a damaged count
  // cannot lead past the results.
  out->count = std::clamp<int>(record[2], 1, kMaxResults);
  std::int64_t seconds = 0;
  // Each result is cut to whole seconds before adding: 216059 and 3660 frames give 3600 + 61 =
  // 3661 seconds.
  for (int i = 0; i < out->count; ++i)
    seconds += ReadLe32(record + kResultAt + kResultSize * i + kResultClearTime) / 60;
  out->playSeconds = static_cast<int>(std::min<std::int64_t>(seconds, kMaxPlaySeconds));
  const std::uint8_t* last = record + kResultAt + kResultSize * (out->count - 1);
  out->officer = std::min<int>(last[1], kLastRowOfficer);
  out->battle = FindBattleOfStage(std::min<int>(last[0], kLastBattleStage));
}

void FormatPlayTime(int seconds, char out[16]) {
  // The cap comes out as 1620'00, so the minutes never outgrow their four places and the text
  // needs 8 bytes with its terminator.
  seconds = std::clamp(seconds, 0, kMaxPlaySeconds);
  std::snprintf(out, 16, "%4d'%02d", seconds / 60, seconds % 60);
}

void RefreshFileSelectAfterSave() {
  if (g_work) BuildRowSummaries();
  PlaySystemSound(2);
}

int RunFileSelectScreen(int loadMode) {
  // Failing to get memory is reported like going back.
  if (!SetupFileSelect(loadMode)) return 2;
  EnterFileSelect();
  const int result = loadMode ? RunFileLoadChooser() : RunFileSaveChooser();
  HideHelpBar(0);
  Fade(1);
  // The last frames' packets point into the work block, so two more flips pass before it is freed.
  FlipAppFrame();
  FlipAppFrame();
  ReleaseFileSelect();
  return result;
}
