/*
 * Shows a finished campaign as a picture, a route chart and sliding chapter pages. Load allocates
 * one work area, fills the rows and branch choices from the saved campaign and then loads the
 * pictures; the drawing code reads that area through g_Record until Free clears it.
 * RunCampaignRecordScreen fades in, lets Browse react to input and fades out, with Frame drawing
 * and flipping once per step. Sprites are built in blocks chosen by frame parity, and texture
 * uploads must enter the packet list ahead of the block that uses them.
 */
#include "screens/campaign_record_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "audio/sound_front_end.h"
#include "battle/state/campaign_progress.h"
#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_files.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/math3d.h"
#include "core/media_files.h"
#include "core/random_numbers.h"
#include "effects/core/screen_fade.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/menu_sprites.h"

namespace {

constexpr std::uint32_t kBackgroundLow = 28, kBackgroundHigh = 2242;
constexpr std::uint32_t kPicturesLow = 29, kPicturesHigh = 2243;
constexpr std::uint32_t kFirstBlock = 8960;
constexpr int kPictures = 201;
// Pictures lie back to back in the pack: titles 3..43, stage names 44..100, labels 101..150 and
// battles 151..200, which makes up kPictures. Changing one group's count moves every later start.
constexpr int kBranches = 0, kDot = 1, kAtlas = 2, kFirstTitle = 3, kFirstStageName = 44,
              kFirstLabel = 101, kFirstBattle = 151;
constexpr int kTitles = 41, kStageNames = 57, kBattles = 50;
// A mask of two bits; either one ends Browse.
constexpr std::uint32_t kConfirm = 0x210;
constexpr int kSlideSteps = 15;
// Column and lane by node. A column is 48 pixels wide and a branch picture 96, so branch k starts
// at column 2k, and a node in odd column 2k + 1 lies in its middle. Node 6 at {3, 1} belongs to
// branch 1.
constexpr std::int8_t kRoute[56][2] = {
    {0, 0}, {2, 0}, {4, 0}, {6, 0}, {8, 0}, {8, 0}, {3, 1}, {5, 1}, {5, 2}, {7, 1}, {7, 2},
    {9, 1}, {0, 0}, {2, 0}, {4, 0}, {6, 0}, {8, 0}, {8, 0}, {1, 1}, {1, 2}, {3, 1}, {5, 1},
    {9, 1}, {9, 2}, {0, 0}, {2, 0}, {4, 0}, {6, 0}, {8, 0}, {8, 0}, {1, 1}, {3, 1}, {3, 2},
    {7, 1}, {9, 1}, {9, 2}, {2, 0}, {4, 0}, {6, 0}, {8, 0}, {2, 0}, {4, 0}, {6, 0}, {8, 0},
    {2, 0}, {4, 0}, {6, 0}, {8, 0}, {2, 0}, {4, 0}, {6, 0}, {8, 0}, {2, 0}, {4, 0}, {6, 0},
    {8, 0}};
constexpr int kLaneOffsets[3] = {0, -20, 20};

using RouteBlock = MenuSpriteBlock<16>;   // five branches, the cursor, ten dots
using HeaderBlock = MenuSpriteBlock<10>;  // title, stage name, the scroll bar's eight
using RecordBlock = MenuSpriteBlock<30>;  // battle, label, three captions of eight glyphs, face

// The last dimension of each block array is the frame parity, so building this frame's sprites
// leaves the previous parity's block alone. Headers and records have a block for each row and
// record because several are drawn in one frame.
struct alignas(16) RecordScreenWork {
  MenuSpriteBlock<1> background[2];
  RouteBlock route[2];
  HeaderBlock headers[10][2];
  RecordBlock records[10][4][2];
  GsTexture backgroundRecord;
  GsTexture pictures[kPictures];
  bool present[kPictures];
  bool hasBackground;
  void* backgroundPack;
  void* pack;
  std::uint32_t packBytes;
  CampaignChapterRow rows[10];
  std::int32_t rowCount, current;
  std::int32_t frame, chapterOffset, stageOffset, phase;
  std::int32_t branches[5];
  std::int32_t kingdom;
};

RecordScreenWork* g_Record = nullptr;

int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }

// Takes the next slot of the block and draws the picture unscaled, as w and h serve for both the
// screen and the texture rectangle. A full block drops the sprite and gives null.
template <int N>
std::uint8_t* Add(MenuSpriteBlock<N>* b, std::uint64_t word, int x, int y, std::uint32_t depth,
                  int w, int h, int u, int v, int texW, int texH) {
  if (b->count >= N) return nullptr;
  std::uint8_t* p = b->sprites[b->count++];
  BuildTexturedSpritePacket(p, GetTextureWordLow(word), GetTextureWordHigh(word), x, y, depth, w,
                            h, u, v, w, h, kBlendAlpha, 1, texW, texH, true, false);
  return p;
}

// Every block keeps all its sprites, so it goes out at its full size: one that shows nothing
// (a hidden branch, a dot without a row, a missing picture) lies off the screen.
constexpr int kOffX = 640, kOffY = 448;
template <int N>
void AddShown(MenuSpriteBlock<N>* b, bool shown, std::uint64_t word, int x, int y,
              std::uint32_t depth, int w, int h, int u, int v, int texW, int texH) {
  Add(b, word, shown ? x : kOffX, shown ? y : kOffY, depth, w, h, u, v, texW, texH);
}

// The range test comes first, so an index outside the pack never reaches the array. Word has no
// such test: callers with a computed index must ask Has before calling it.
bool Has(const RecordScreenWork& w, int m) { return m >= 0 && m < kPictures && w.present[m]; }
std::uint64_t Word(const RecordScreenWork& w, int m) {
  return GetGsTextureTex0(&w.pictures[m], 0);
}
void Upload(const RecordScreenWork& w, int m) {
  if (Has(w, m)) AppendGsTextureUpload(CurrentPacketList(), &w.pictures[m]);
}

bool Reached(const CampaignChapterRow* rows, int count, int node) {
  for (int i = 0; i < count; ++i)
    if (rows[i].node == node) return true;
  return false;
}

// The slides interpolate on the magnitude of the offset; this puts the direction back.
int Signed(int lerp, int offset) { return offset < 0 ? -lerp : lerp; }

// --- loading

void LoadPictures(RecordScreenWork& w) {
  const bool high = CurrentAppView().assetQuality != 0;
  std::uint32_t size = 0;
  // The kingdom number is the pack member, so it must be set before the pictures are loaded.
  w.backgroundPack = LoadPackMemberFromFile(high ? kBackgroundHigh : kBackgroundLow,
                                            static_cast<std::uint32_t>(w.kingdom), &size);
  if (const void* image = w.backgroundPack ? GetPackMemberData(w.backgroundPack, size, 0) : nullptr) {
    LoadGsTextureFromFileData(image, std::size_t{GetPackMemberBlocks(w.backgroundPack, size, 0)} * 16,
                              &w.backgroundRecord, kFirstBlock);
    w.hasBackground = true;
  }
  const std::uint32_t file = high ? kPicturesHigh : kPicturesLow;
  w.pack = LoadFileById(file);
  w.packBytes = w.pack ? GetFileSizeById(file) : 0;
  // Without the pack every present flag stays false, and the screen still runs with those sprites
  // moved off the screen.
  if (!w.pack) return;
  // Images 0..2 take page-aligned blocks one after the other; each of the four groups shares
  // one block, after the previous group's last picture.
  std::uint32_t block = kFirstBlock, groupBlock = 0, lastEnd = kFirstBlock;
  PackMemberWalk walk(w.pack, w.packBytes);
  for (int m = 0; m < kPictures; ++m) {
    const bool groupStart = m == kFirstTitle || m == kFirstStageName || m == kFirstLabel ||
                            m == kFirstBattle;
    // Set before the member is looked up, so a group whose first picture is missing still gets its
    // own block. Pictures of one group overwrite each other in texture memory, which is why each
    // is uploaded again just before the sprites that show it.
    if (groupStart) groupBlock = lastEnd;
    std::size_t bytes = 0;
    const void* data = walk.Member(static_cast<std::uint32_t>(m), &bytes);
    // A missing member takes no blocks and leaves its flag false.
    if (!data) continue;
    const std::uint32_t at = m < kFirstTitle ? block : groupBlock;
    LoadGsTextureFromFileData(data, bytes, &w.pictures[m], at);
    w.present[m] = true;
    lastEnd = GetGsTextureEndBlock(&w.pictures[m], true);
    if (m < kFirstTitle) block = lastEnd;
  }
}

void Release(RecordScreenWork& w) {
  if (w.hasBackground) ReleaseGsTexture(&w.backgroundRecord);
  for (int m = 0; m < kPictures; ++m)
    if (w.present[m]) ReleaseGsTexture(&w.pictures[m]);
  FreeGameMemory(w.backgroundPack);
  FreeGameMemory(w.pack);
}

// --- drawing

void DrawBackground(RecordScreenWork& w) {
  MenuSpriteBlock<1>* b = &w.background[Parity()];
  BeginMenuSprites(b);
  if (w.hasBackground) AppendGsTextureUpload(CurrentPacketList(), &w.backgroundRecord);
  AddShown(b, w.hasBackground, GetGsTextureTex0(&w.backgroundRecord, 0), 0, 0, 0, 640, 448, 0, 0,
           640, 448);
  AppendMenuSprites(b);
}

void DrawRoute(RecordScreenWork& w) {
  RouteBlock* b = &w.route[Parity()];
  BeginMenuSprites(b);
  for (int k = 0; k < 5; ++k) {
    // Values 0..2 pick a cell at u = 0, 96 or 192. The value 3 would start at 288, the full width
    // of the picture, so it hides the branch instead.
    AddShown(b, Has(w, kBranches) && w.branches[k] != 3, Word(w, kBranches), 80 + 96 * k, 328, 1,
             96, 64, 96 * w.branches[k], 0, 288, 64);
  }
  int column = 0, lane = 0;
  const bool placed =
      w.rowCount > 0 && GetCampaignRoutePlace(w.rows[w.current].node, &column, &lane);
  // A triangle wave over 32 frames for the cursor's tint: v climbs from 0 to 16 and falls back to
  // 1. Frame 20, for example, gives 32 - 20 = 12.
  int v = w.frame % 32;
  if (v >= 16) v = 32 - v;
  // Takes its slot directly, without the limit check in Add. The five branches are always added
  // before it, so this is the sixth of sixteen slots, and ten remain for the dots.
  std::uint8_t* cursor = b->sprites[b->count++];
  BuildButtonIconSprite(cursor);
  SetSpriteRectAndTint(cursor, placed ? column * 48 + 64 : kOffX,
                       placed ? 345 + kLaneOffsets[lane] : kOffY, 1, 32, 30,
                       static_cast<std::uint8_t>(LerpInt(48, 96, v, 16)), 0);
  for (int i = 0; i < 10; ++i) {
    const bool dot =
        Has(w, kDot) && i < w.rowCount && GetCampaignRoutePlace(w.rows[i].node, &column, &lane);
    // Dot and cursor share a centre. Node 6 puts the dot at (216, 332), 16 by 16, and the cursor
    // at (208, 325), 32 by 30; both centre on (224, 340).
    Add(b, Word(w, kDot), dot ? column * 48 + 80 - 8 : kOffX + 8,
        dot ? 360 + kLaneOffsets[lane] - 8 : kOffY + 8, 1, 16, 16, 0, 0, 16, 16);
  }
  Upload(w, kBranches);
  Upload(w, kDot);
  AppendMenuSprites(b);
}

// What the list holds now is drawn at once, so that the scissor window applies to what follows.
void RenderNow() {
  TerminatePacketList();
  RenderPacketBuffer(static_cast<std::uint32_t>(Parity()));
  // Emptied so that the packets just drawn are not drawn again with the next ones.
  ResetPacketBuffer();
}

void SetListWindow(bool on) {
  if (!g_Device) return;
  g_Device->SetRenderState(D3DRS_SCISSORTESTENABLE, on ? TRUE : FALSE);
  if (!on) return;
  const AppView& view = CurrentAppView();
  SetScissorRect(0, static_cast<std::int32_t>(640 * view.scale2dX) - 1,
                 static_cast<std::int32_t>(192 * view.scale2dY),
                 static_cast<std::int32_t>(320 * view.scale2dY) - 1);
}

// Here g is the left edge of the chapter's page and o the top of the record, both already
// including the slide. The stage leads to a battle number, which picks the battle picture and its
// label; a stage without a usable battle keeps its text and face.
void DrawRecord(RecordScreenWork& w, int i, int j, int g, int o) {
  const CampaignStageRecordEntry& r = w.rows[i].records[j];
  RecordBlock* b = &w.records[i][j][Parity()];
  BeginMenuSprites(b);
  const int battle = FindBattleOfStage(r.stage);
  const bool pictured = battle >= 0 && battle < kBattles;
  const bool hasBattle = pictured && Has(w, kFirstBattle + battle);
  const bool hasLabel = pictured && Has(w, kFirstLabel + battle);
  if (hasBattle) Upload(w, kFirstBattle + battle);
  // The word is asked for only when the picture exists, since a battle number out of range would
  // index past the pictures or into another group.
  AddShown(b, hasBattle, hasBattle ? Word(w, kFirstBattle + battle) : 0, g + 116, o + 32, 10, 128,
           88, 0, 0, 128, 88);
  if (hasLabel) Upload(w, kFirstLabel + battle);
  AddShown(b, hasLabel, hasLabel ? Word(w, kFirstLabel + battle) : 0, g + 108, o + 8, 10, 144, 24,
           0, 0, 144, 24);
  char text[3][32];
  // Padded to eight characters, matching the eight glyph sprites reserved for each line.
  std::snprintf(text[0], sizeof text[0], "%8d", r.kos);
  std::snprintf(text[1], sizeof text[1], "%s", FormatCampaignClearTime(r.time).c_str());
  std::snprintf(text[2], sizeof text[2], "%8d", r.points);
  constexpr int kTextX[3] = {368, 400, 368}, kAdvance[3] = {16, 12, 16};
  const bool atlas = Has(w, kAtlas);
  for (int c = 0; c < 3; ++c) {
    AddShown(b, atlas, Word(w, kAtlas), g + 248, o + 36 + 28 * c, 10, 168, 24, 0, 48 * c, 168, 192);
    // Glyphs are written straight into the block, so the limit is checked and the count advanced
    // by hand. Two pictures and three lines of one caption and eight glyphs fill 29 slots, leaving
    // the last for the face.
    if (b->count + 8 <= 30) {
      DrawAsciiText(b->sprites[b->count], 8, g + kTextX[c], o + 38 + 28 * c, 10, kAdvance[c], 20,
                    text[c]);
      b->count += 8;
    }
  }
  Upload(w, kAtlas);
  // The face must be bound before its texture word is read on the next line, as the binding
  // changes with each record's officer.
  BindFaceTexture(GetOfficerModelNo(r.officer));
  Add(b, GetFaceTextureWord(), g + 504, o + 36, 10, 64, 80, 0, 0, 64, 80);
  AppendMenuSprites(b);
}

void DrawChapters(RecordScreenWork& w) {
  // Offsets are hundredths of a page: 640 pixels sideways for chapters, 128 lines for records. A
  // chapter offset of 50 puts the current page at x = 320 and the one before it at -320.
  const int slideX = Signed(LerpInt(0, 640, std::abs(w.chapterOffset), 100), w.chapterOffset);
  const int slideY = Signed(LerpInt(0, 128, std::abs(w.stageOffset), 100), w.stageOffset);
  for (int i = 0; i < w.rowCount; ++i) {
    // Pages further away than the neighbours cannot come into view, as a slide moves less than one
    // page.
    if (std::abs(i - w.current) > 1) continue;
    const CampaignChapterRow& row = w.rows[i];
    const int g = (i - w.current) * 640 + slideX;
    HeaderBlock* h = &w.headers[i][Parity()];
    BeginMenuSprites(h);
    const int title = kFirstTitle + row.summaryA, name = kFirstStageName + row.summaryB;
    // Has alone would not do here: a summary value of 41 gives picture 44, which exists but is a
    // stage name.
    const bool hasTitle = row.summaryA >= 0 && row.summaryA < kTitles && Has(w, title);
    const bool hasName = row.summaryB >= 0 && row.summaryB < kStageNames && Has(w, name);
    if (hasTitle) Upload(w, title);
    AddShown(h, hasTitle, hasTitle ? Word(w, title) : 0, g + 80, 88, 10, 120, 24, 0, 0, 120, 24);
    if (hasName) Upload(w, name);
    AddShown(h, hasName, hasName ? Word(w, name) : 0, g + 72, 116, 10, 232, 40, 0, 0, 232, 40);
    BuildScrollBarSprites(h->sprites[h->count]);
    // A chapter without records still gives the scroll bar a length of one.
    SetScrollBarRect(h->sprites[h->count], g + 88, 192, 10, 96, std::max(row.count, 1), 1,
                     row.shown);
    h->count += 8;
    AppendMenuSprites(h);

    // Flushes the background, route chart and header unclipped before the window is switched on.
    // The flush after the records must likewise come before the window is switched off, or they
    // would be drawn outside the list.
    RenderNow();
    SetListWindow(true);
    for (int j = 0; j < row.count && j < 4; ++j)
      if (std::abs(j - row.shown) <= 1)
        DrawRecord(w, i, j, g, slideY + (j - row.shown) * 128 + 176);
    RenderNow();
    SetListWindow(false);
  }
}

// Drawing order is layering: the help bar goes over the chapters and the fade over everything. The
// hook runs after drawing and before the flip, so it sees the values this frame was drawn with.
void Frame() {
  RecordScreenWork& w = *g_Record;
  ++w.frame;
  UpdateHelpBar();
  StepScreenFade();
  DrawBackground(w);
  DrawRoute(w);
  DrawChapters(w);
  DrawHelpBar();
  DrawScreenFade();
  if (g_CampaignRecordFrameHook) {
    CampaignRecordFrameState s{w.phase,         w.frame,           w.rowCount,
                               w.current,       w.rowCount ? w.rows[w.current].shown : 0,
                               w.chapterOffset, w.stageOffset,     {}};
    std::copy(std::begin(w.branches), std::end(w.branches), s.branches);
    g_CampaignRecordFrameHook(s);
  }
  FlipAppFrame();
}

void Fade(int direction, int frames) {
  StartScreenFade(direction, frames, 0);
  // At least one frame is shown even if the fade is done at once.
  do Frame();
  while (!IsScreenFadeDone());
}

// Fifteen frames of offsets towards the previous (+1) or next (-1) item, then the move.
void Slide(std::int32_t* offset, std::int32_t* index, int direction) {
  // The index stays put while the offset grows, so both the leaving and the arriving item are
  // drawn as neighbours. Step 15 reaches 93; moving the index with offset 0 then equals a
  // sixteenth step of 100, which the next Frame in Browse shows.
  for (int n = 1; n <= kSlideSteps; ++n) {
    *offset = direction * GetCampaignRecordSlideOffset(n);
    Frame();
  }
  *index -= direction;
  *offset = 0;
}

void Browse(RecordScreenWork& w) {
  for (;;) {
    // Fetched again on each pass because a slide may have changed the current chapter. With no
    // rows it is null, and the tests below let no direction through.
    CampaignChapterRow* row = w.rowCount ? &w.rows[w.current] : nullptr;
    if (g_InputPressed & kConfirm) {
      PlaySystemSound(2);
      return;
    }
    if ((g_InputRepeat & INPUT_LEFT) && w.current > 0) {
      PlaySystemSound(1);
      Slide(&w.chapterOffset, &w.current, 1);
    } else if ((g_InputRepeat & INPUT_RIGHT) && w.current < w.rowCount - 1) {
      PlaySystemSound(1);
      Slide(&w.chapterOffset, &w.current, -1);
    } else if ((g_InputRepeat & INPUT_UP) && row && row->shown > 0) {
      PlaySystemSound(0);
      Slide(&w.stageOffset, &row->shown, 1);
    } else if ((g_InputRepeat & INPUT_DOWN) && row && row->shown < row->count - 1) {
      PlaySystemSound(0);
      Slide(&w.stageOffset, &row->shown, -1);
    }
    // Runs after a slide too, showing the item at rest before input is looked at again.
    Frame();
  }
}

}  // namespace

void (*g_CampaignRecordFrameHook)(const CampaignRecordFrameState& state) = nullptr;

int BuildCampaignChapterRows(int kingdom, CampaignChapterRow rows[10]) {
  // The result index runs on across chapters and is not reset per row. With four results and two
  // chapters of 2 and 3 clear bits, the first takes results 0 and 1, the second 2 and 3.
  int count = 0, next = 0;
  const int results = GetCampaignResultCount();
  for (int chapter = 0; chapter < kCampaignChapters; ++chapter) {
    const int node = GetChapterBattle(chapter);
    // A skipped chapter makes no row and consumes no results. The array holds ten rows, so
    // kCampaignChapters must not exceed ten.
    if (node < 0 || node >= kNoBattleRow) continue;
    CampaignChapterRow& row = rows[count++];
    row = {};
    row.node = node;
    // The tenth chapter reads the other summary variant for kingdoms 0..2, the same ones that have
    // their own branches in the route chart.
    const int variant = chapter == 9 && kingdom >= 0 && kingdom <= 2 ? 1 : 0;
    row.summaryA = GetStageSummaryValueA(node, variant);
    row.summaryB = GetStageSummaryValueB(node, variant);
    int bits = 0;
    // The number of cleared stages matters, not which ones: records are packed from slot 0, at
    // most four.
    for (int s = 0; s < 4; ++s) bits += IsChapterStageCleared(chapter, s) ? 1 : 0;
    // A story file whose clear bits outnumber its results shows the results it has.
    for (int k = 0; k < bits && next < results; ++k, ++next) {
      const StageResultRecord* r = GetCampaignResult(next);
      row.records[row.count++] = {r->stage, r->officer1, r->koCount,
                                  static_cast<std::int32_t>(r->clearFrames),
                                  static_cast<std::int32_t>(r->points)};
    }
  }
  return count;
}

void GetCampaignRouteBranches(int kingdom, const CampaignChapterRow* rows, int count,
                              std::int32_t b[5]) {
  auto reached = [&](int node) { return Reached(rows, count, node); };
  // Picture 1 stands for the upper lane's node and 2 for the lower one's; the first wins if both
  // were reached, and 0 means neither. A second node of -1 marks a branch with one side lane.
  auto pick = [&](int one, int two) { return reached(one) ? 1 : two >= 0 && reached(two) ? 2 : 0; };
  switch (kingdom) {
    case 0:
      b[0] = 0, b[1] = pick(6, -1), b[2] = pick(7, 8), b[3] = pick(9, 10), b[4] = pick(11, -1);
      break;
    case 1:
      b[0] = pick(18, 19), b[1] = pick(20, -1), b[2] = pick(21, -1), b[3] = 0, b[4] = pick(22, 23);
      break;
    case 2:
      b[0] = pick(30, -1), b[1] = pick(31, 32), b[2] = 0, b[3] = pick(33, -1), b[4] = pick(34, 35);
      break;
    default:
      // Hides the two outer branches. Nodes 36..55 in the route table use columns 2 to 8, the
      // stretch covered by the three middle ones.
      b[0] = 3, b[1] = b[2] = b[3] = 0, b[4] = 3;
      break;
  }
}

bool GetCampaignRoutePlace(int node, int* column, int* lane) {
  // On failure the outputs are left as they were, so callers must test the result before using
  // them.
  if (node < 0 || node >= 56) return false;
  *column = kRoute[node][0];
  *lane = kRoute[node][1];
  return true;
}

std::string FormatCampaignClearTime(int frames) {
  char text[32];
  // Counts 60 frames to a second. 7384 frames give 2 minutes, 3 seconds and 4 frames left over,
  // and 4 * 100 / 60 truncates to 6 hundredths: " 2'03\"06". From 100 minutes on the text is
  // longer than eight characters.
  std::snprintf(text, sizeof text, "%2d'%02d\"%02d", frames / 3600, frames / 60 % 60,
                frames % 60 * 100 / 60);
  return text;
}

int GetCampaignRecordSlideOffset(int n) { return n * 100 / 16; }

namespace {

bool Load() {
  void* memory = AllocGameMemory(16, sizeof(RecordScreenWork));
  if (!memory) return false;
  // Value initialisation clears the picture flags, pack pointers and offsets, which loading and
  // release rely on.
  g_Record = new (memory) RecordScreenWork{};
  RecordScreenWork& w = *g_Record;
  w.kingdom = GetCampaignKingdom();
  // The order matters: rows need the kingdom, and branches need the finished rows. Missing
  // pictures do not make loading fail; only a failed allocation does.
  w.rowCount = BuildCampaignChapterRows(w.kingdom, w.rows);
  GetCampaignRouteBranches(w.kingdom, w.rows, w.rowCount, w.branches);
  LoadPictures(w);
  return true;
}

void Free() {
  // Textures and packs are released through the work area, so this precedes its destruction. The
  // pointer is cleared last so the functions below see that no screen is loaded.
  Release(*g_Record);
  g_Record->~RecordScreenWork();
  FreeGameMemory(g_Record);
  g_Record = nullptr;
}

}  // namespace

int RunCampaignRecordScreen() {
  if (!IsCampaignComplete() || GetCampaignKingdom() > 7) return 1;
  // Without its work area the screen is passed over, as when it is not shown.
  if (!Load()) return 1;
  RecordScreenWork& w = *g_Record;
  ResetScreenFade();
  ResetHelpBar();
  SetAppClearColour(0, 0, 0);

  w.current = 0;
  w.phase = 0;
  Fade(0, 64);
  w.phase = 1;
  ShowHelpBar(28, 0xFFFE, 0);
  Browse(w);
  HideHelpBar(0);
  w.phase = 2;
  Fade(1, 32);
  // Two flips, one for each parity of the sprite blocks, pass between the last drawn frame and
  // freeing the blocks and textures.
  FlipAppFrame();
  FlipAppFrame();
  Free();
  return 0;
}

int EnterCampaignRecordScreen() { return RunCampaignRecordScreen(); }

// Also false when a screen is already loaded, which is then left untouched.
bool LoadCampaignRecordScreen() { return !g_Record && Load(); }
void ReleaseCampaignRecordScreen() {
  if (g_Record) Free();
}
void SelectCampaignRecord(int row, int shown) {
  if (!g_Record || row < 0 || row >= g_Record->rowCount) return;
  g_Record->current = row;
  // The inner maximum keeps the upper bound at 0 for a row without records, as clamp needs bounds
  // in order.
  g_Record->rows[row].shown = std::clamp(shown, 0, std::max(g_Record->rows[row].count - 1, 0));
}
// Neither advances the frame counter nor flips, so the cursor's tint stays the same from call to
// call.
void DrawCampaignRecordScreen() {
  if (!g_Record) return;
  DrawBackground(*g_Record);
  DrawRoute(*g_Record);
  DrawChapters(*g_Record);
}
const std::uint8_t* GetCampaignRecordBlock(int which, int row, int record) {
  if (!g_Record) return nullptr;
  RecordScreenWork& w = *g_Record;
  const int p = Parity();
  // Clamped to the array sizes and not to the loaded rows, so a slot that was not drawn can be
  // returned. The parity is read at the call: ask before it changes, or the other block comes
  // back.
  row = std::clamp(row, 0, 9);
  record = std::clamp(record, 0, 3);
  switch (which) {
    case 0:
      return w.background[p].header;
    case 1:
      return w.route[p].header;
    case 2:
      return w.headers[row][p].header;
    default:
      return w.records[row][record][p].header;
  }
}
