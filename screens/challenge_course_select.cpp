/*
 * Runs the challenge mode's course choice as a blocking loop: a wheel of four course cards over a
 * looping set of menu panels, with a ranking table reachable from it. RunChallengeCourseSelect
 * allocates the work area behind g_CourseSelect, reads the input, and changes course, offset and
 * state in it; Frame then draws either the wheel or the ranking from those values and flips.
 * Turns, slides and fades are nested loops that call Frame themselves, so input is not looked at
 * until they end. Load, DrawChallengeCourseWheelAtRest and Release give a caller the same wheel as
 * a still picture, without the loop.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/movie_background.h"
#include "audio/sound_front_end.h"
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
#include "save/save_record_accessors.h"
#include "screens/challenge_packets.h"
#include "screens/challenge_screens.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/message_window.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/menu_music.h"
#include "ui/menu_sprites.h"
#include "ui/stage_carousel.h"

namespace {

using challenge_packets::AddFadedBar;
using challenge_packets::AddText;
using challenge_packets::AppendGradients;
using challenge_packets::AppendText;
using challenge_packets::GradientBlock;
using challenge_packets::TextBlock;

constexpr int kPictures = 12;
// Indices into records, words and kSheetSize. The four backgrounds take 2 to 5, addressed as
// kFirstBackground + course, so a course outside 0..3 would pick the disc or a later sheet.
constexpr int kBanners = 0, kCards = 1, kFirstBackground = 2, kDisc = 6, kNames = 7,
              kColumnLabels = 8, kFaces = 9, kDescriptions = 10, kScoreLabels = 11;
constexpr std::uint32_t kPackBlock = 8960;
constexpr int kWheelHelpLine = 61, kRankingHelpLine = 62;
constexpr int kMenuMusic = 30;
// Masks tested with a bitwise and; kConfirm holds two bits, and either one confirms.
constexpr std::uint32_t kConfirm = 0x210, kCancel = 0x100, kOption = 0x800;
constexpr int kRows = 10;
// The first two count animation steps and pixels per step: a row starts 12 * 49 = 588 pixels from
// its place. kSlideWait is in steps as well.
constexpr int kSlideStart = 12, kSlideStep = 49, kSlideWait = 8;

// kIntro lasts until the first pass of the input loop and hides the description, score and
// highlight bar.
enum { kIntro = 0, kChoosing = 1, kDecided = 2, kRanking = 4 };

struct Sheet {
  std::int32_t width, height;
};
// Whole sheet sizes in picture order, which must match the cells cut from them: the cards are four
// cells of 104 rows (416), the names 42 of 24 (1008), the faces two columns of 92 by 21 rows of
// 32.
constexpr Sheet kSheetSize[kPictures] = {{256, 96},  {200, 416}, {160, 224}, {160, 224},
                                         {160, 224}, {160, 224}, {336, 336}, {128, 1008},
                                         {136, 72},  {184, 672}, {432, 96},  {94, 72}};

// The label row of a course's score: 0 KO count, 1 time, 2 points.
int KindOfCourse(int course) { return course == 1 ? 1 : course == 3 ? 2 : 0; }

// The header must directly precede its payload: AppendRefPacket is given both as one run, 1 +
// payload / 16 units of 16 bytes. The two blocks below follow the same layout.
struct alignas(16) FrameBlock {
  std::uint8_t header[16];
  std::uint8_t frame[kCursorFrameBytes];
};
struct alignas(16) SpriteBlock {
  std::uint8_t header[16];
  std::uint8_t sprite[kButtonIconBytes];
};
struct alignas(16) TabBlock {
  std::uint8_t header[16];
  std::uint8_t bar[kArrowBarBytes];
};
// Both frame parities' packets of every panel; the display list points into them.
struct alignas(16) ParityPackets {
  MenuSpriteBlock<1> movie;
  MenuSpriteBlock<3> back;  // disc, the two backgrounds
  SpriteBlock highlight;
  FrameBlock info;
  // Besides the cards, up to six cells go in here: banner, description, two score labels and two
  // faces. More than six card slots could therefore overflow it, and AddCell would drop the last
  // cells.
  MenuSpriteBlock<12> front;  // cards, banner, description, labels, faces
  TextBlock<8> score;
  MenuSpriteBlock<8> header;  // ranking card, arrows, column label, banner
  TabBlock tab;
  GradientBlock<3 * kRows> bars;
  MenuSpriteBlock<2 * kRows> rows;  // faces, names
  // Ten characters a row: two for the rank and eight for the score.
  TextBlock<10 * kRows> rowTexts;
};

// All state of the screen. The display list refers to packets inside it, so it has to outlive the
// frames that were drawn from it.
struct alignas(16) CourseSelectWork {
  ParityPackets packets[2];
  GsTexture records[kPictures];
  std::uint64_t words[kPictures];
  std::int32_t videoWidth, videoHeight;
  std::int32_t movieDivider;
  std::int32_t course;
  std::int32_t state;
  std::int32_t blink;
  // Turn of the wheel in percent: negative toward the next course, positive toward the previous
  // one, with 100 either way meaning the turn is complete.
  std::int32_t offset;
  std::int32_t intro;
  std::int32_t decision;
  std::int32_t slotCourses[kCarouselSlots];
  // Copies of the ranking, taken when the ranking view opens and drawn from there.
  std::uint8_t officers[4][kRows];
  std::uint32_t scores[4][kRows];
  // Signed steps each ranking row still has to travel; 0 is its resting place.
  std::int32_t slide[kRows];
};

// Null while the screen is not loaded. Frame and the loops use it unchecked, so
// EnterChallengeCourseSelect must have succeeded first.
CourseSelectWork* g_CourseSelect = nullptr;

int Quality() { return CurrentAppView().assetQuality ? 1 : 0; }
int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }

// A screen of flat panels: each part lies at its own small depth, all below the help bar's 16.
constexpr std::uint32_t kMovieDepth = 1, kDiscDepth = 2, kCardDepth = 3, kNameDepth = 4,
                        kInfoDepth = 4, kPanelTextDepth = 5, kHeaderDepth = 6;

// A cell (u, v, tw, th) of picture `picture` as a w x h sprite at (x, y), sampled inside its
// texel centres so that linear filtering takes nothing from the cell beside it (nor, at a
// sheet's first row, from its far end).
template <int N>
void AddCell(MenuSpriteBlock<N>* block, int picture, int x, int y, int w, int h, int u, int v,
             int tw, int th, int alpha, std::uint32_t depth) {
  // A full block or a cell with nothing to show is skipped silently, which lets the cross-fades
  // pass an alpha of 0.
  if (block->count >= N || alpha <= 0 || w <= 0 || h <= 0) return;
  const std::uint64_t word = g_CourseSelect->words[picture];
  std::uint8_t* p = block->sprites[block->count++];
  BuildTexturedSpritePacket(p, GetTextureWordLow(word), GetTextureWordHigh(word), x, y, depth, w, h,
                            u, v, tw, th, kBlendAlpha, 1, kSheetSize[picture].width,
                            kSheetSize[picture].height, true, true);
  // The alpha is patched into the finished packet, so this has to follow the build call.
  p[kPacketAlphaAt] = static_cast<std::uint8_t>(std::min(alpha, 255));
}

// The face cell of a stored officer: ids 0..20 in the left column, 21..41 in the right.
template <int N>
void AddFace(MenuSpriteBlock<N>* block, int officer, int x, int y, int alpha) {
  // Cell 25, for example, is column 1, row 4: u = 92, v = 128.
  const int id = ChallengeOfficerCell(officer);
  AddCell(block, kFaces, x, y, 92, 32, 92 * (id / 21), 32 * (id % 21), 92, 32, alpha,
          kPanelTextDepth);
}

// ---- the wheel view

void DrawWheel(CourseSelectWork& w, ParityPackets& pk) {
  const bool intro = w.state == kIntro;
  // Behind: the disc swinging in, the backgrounds cross-fading by the offset.
  MenuSpriteBlock<3>* back = &pk.back;
  BeginMenuSprites(back);
  float dx, dy;
  GetCarouselDiscCorner(w.intro, &dx, &dy);
  AddCell(back, kDisc, static_cast<int>(dx), static_cast<int>(dy), 448, 448, 0, 0, 336, 336, 128,
          kDiscDepth);
  // The current course fades out as the target fades in: at offset -50, e is 64 and both stand at
  // 64, with course + 1 as the target. At 100 the course number has already moved on, so e falls
  // back to 0 and the new course shows in full.
  const int p = std::min(std::abs(w.offset), 100);
  const int target = (w.course + (w.offset < 0 ? 1 : 3)) % 4;
  const int e = p == 100 ? 0 : p * 128 / 100;
  AddCell(back, kFirstBackground + w.course, 219, 0, 320, 448, 0, 0, 160, 224, 128 - e,
          kCardDepth);
  AddCell(back, kFirstBackground + target, 219, 0, 320, 448, 0, 0, 160, 224, e, kCardDepth);
  AppendMenuSprites(back);

  // The bar behind the centre card.
  int alpha = 0, percent = 0;
  // Blink 0..63 gives a triangle: alpha 64 at 0, 128 at 32, 66 at 63, then 64 again without a
  // jump.
  if (w.state == kChoosing || w.state == kRanking) {
    const int b = w.blink;
    alpha = b < 32 ? 64 + 2 * b : 64 + 2 * (64 - b);
  } else if (w.state == kDecided) {
    // A faster triangle of 16 frames drives the tint instead: decision 4 and 12 both give step 4
    // of 8, and 8 is the peak.
    const int f = w.decision % 16;
    alpha = 128;
    percent = LerpInt(0, 100, f < 8 ? f : 16 - f, 8);
  }
  if (alpha > 0) {
    SetSpriteRectAndTint(pk.highlight.sprite, 10, 120, kDiscDepth, 260, 120,
                         static_cast<std::uint8_t>(alpha), percent);
    BuildVifDirectHeader(pk.highlight.header, kButtonIconBytes / 16, true);
    AppendRefPacket(CurrentPacketList(), &pk.highlight, 1 + kButtonIconBytes / 16);
  }

  MenuSpriteBlock<12>* front = &pk.front;
  BeginMenuSprites(front);
  for (int s = 0; s < kCarouselSlots; ++s) {
    const CarouselCard c = PlaceCarouselCard(s, w.offset, w.intro);
    AddCell(front, kCards, c.x, c.y, c.width, c.height, 0, 104 * w.slotCourses[s], 200, 104,
            c.alpha, kCardDepth);
  }
  AddCell(front, kBanners, 0, 15, 256, 48, 0, 0, 256, 48, 128, kPanelTextDepth);
  if (!intro) {
    const int shown = 128 - e;
    // Labels depend on the kind of score, not the course, so a turn between courses 2 and 3 fades
    // from the KO label to the points label.
    const int kindNow = KindOfCourse(w.course), kindNext = KindOfCourse(target);
    AddCell(front, kDescriptions, 104, 338, 432, 24, 0, 24 * w.course, 432, 24, 128,
            kPanelTextDepth);
    AddCell(front, kScoreLabels, 255, 370, 94, 24, 0, 24 * kindNow, 94, 24, shown,
            kPanelTextDepth);
    AddCell(front, kScoreLabels, 255, 370, 94, 24, 0, 24 * kindNext, 94, 24, e,
            kPanelTextDepth);
    AddFace(front, GetChallengeRankOfficer(w.course, 0), 370, 366, shown);
    AddFace(front, GetChallengeRankOfficer(target, 0), 370, 366, e);
  }
  // The info frame lies under the description and the score.
  BuildNineSliceFrame(pk.info.frame, 100, 330, kInfoDepth, 440, 68, 0, 0);
  if (!intro) {
    BuildVifDirectHeader(pk.info.header, kCursorFrameBytes / 16, true);
    AppendRefPacket(CurrentPacketList(), &pk.info, 1 + kCursorFrameBytes / 16);
  }
  AppendMenuSprites(front);

  // The block is reused every second frame and still holds its old count; without the reset the
  // texts would pile up.
  pk.score.count = 0;
  if (!intro) {
    char text[32];
    FormatChallengeScore(w.course, GetChallengeRankScore(w.course, 0), text, sizeof text);
    AddText(&pk.score, 450, 370, 16, 24, text, 128, 128, kPanelTextDepth);
  }
  AppendText(&pk.score);
}

// ---- the ranking view

void DrawRanking(CourseSelectWork& w, ParityPackets& pk) {
  MenuSpriteBlock<8>* header = &pk.header;
  BeginMenuSprites(header);
  AddCell(header, kCards, 250, 10, 140, 68, 0, 104 * w.course, 200, 104, 128, kHeaderDepth);
  // The arrows sway outward by 0 to 8 pixels. One sway takes 32 frames, which divides the 64 of
  // blink, so they do not jump when blink wraps.
  int f = (w.blink / 2 + 1) % 16;
  f = f < 8 ? f : 16 - f;
  // The arrows come from the shared skin texture rather than this screen's sheets, so AddCell
  // cannot build them and its room check is repeated here for the pair.
  if (header->count + 2 <= 8) {
    const std::uint64_t arrows = GetStationTexture(kSkinScrollArrows);
    for (int side = 0; side < 2; ++side) {
      std::uint8_t* a = header->sprites[header->count++];
      BuildTexturedSpritePacket(a, GetTextureWordLow(arrows), GetTextureWordHigh(arrows),
                                side ? 390 + f : 230 - f, 34, kHeaderDepth, 16, 16, side ? 48 : 32,
                                0, 16, 16, kBlendAlpha, 1, 64, 16, true, true);
    }
  }
  AddCell(header, kColumnLabels, 430, 56, 136, 24, 0, 24 * KindOfCourse(w.course), 136, 24, 128,
          kHeaderDepth);
  AddCell(header, kBanners, 0, 15, 256, 48, 0, 48, 256, 48, 128, kPanelTextDepth);
  SetThreeSliceTabRect(pk.tab.bar, 1, 448, 54, kHeaderDepth, 100, 16, 16, 128, 1);
  BuildVifDirectHeader(pk.tab.header, kArrowBarBytes / 16, true);
  AppendRefPacket(CurrentPacketList(), &pk.tab, 1 + kArrowBarBytes / 16);
  AppendMenuSprites(header);

  pk.bars.count = 0;
  BeginMenuSprites(&pk.rows);
  pk.rowTexts.count = 0;
  for (int r = 0; r < kRows; ++r) {
    const int y = 83 + 32 * r, dx = kSlideStep * w.slide[r];
    AddFadedBar(&pk.bars, 93 + dx, y - 3, 454, 48, 30, 0x808080u, 64, kCardDepth);
    char text[32];
    std::snprintf(text, sizeof text, "%2d", r + 1);
    // "%2d" puts a blank before a single digit. With 24-pixel characters, starting 12 pixels
    // further left centres both "9" and "10" on x = 117.
    AddText(&pk.rowTexts, (r + 1 < 10 ? 81 : 93) + dx, y, 24, 24, text, 128, 128,
            kPanelTextDepth);
    const int officer = w.officers[w.course][r];
    AddFace(&pk.rows, officer, 157 + dx, y - 3, 128);
    AddCell(&pk.rows, kNames, 269 + dx, y, 128, 24, 0, 24 * ChallengeOfficerCell(officer), 128, 24,
            128, kNameDepth);
    FormatChallengeScore(w.course, w.scores[w.course][r], text, sizeof text);
    AddText(&pk.rowTexts, 413 + dx, y, 16, 24, text, 128, 128, kPanelTextDepth);
  }
  AppendGradients(&pk.bars);
  AppendMenuSprites(&pk.rows);
  AppendText(&pk.rowTexts);
}

void DrawMovie(CourseSelectWork& w, ParityPackets& pk) {
  MenuSpriteBlock<1>* block = &pk.movie;
  BeginMenuSprites(block);
  // A movie without a picture size would give a zero texture size; 1 is the least passed on.
  const int tw = std::max(w.videoWidth, 1), th = std::max(w.videoHeight, 1);
  std::uint8_t* p = block->sprites[block->count++];
  BuildTexturedSpritePacket(p, GetTextureWordLow(kMovieTextureWord),
                            GetTextureWordHigh(kMovieTextureWord), 0, 0, kMovieDepth, 640,
                            448, 0, 0, tw, th, kBlendNone, 1, tw, th, true, false);
  AppendMenuSprites(block);
}

// Draws and shows one frame. Blink advances just while choosing or ranking, so the pulse stands
// still during the intro and the decision.
void Frame() {
  CourseSelectWork& w = *g_CourseSelect;
  StepScreenFade();
  UpdateHelpBar();
  if (w.state == kChoosing || w.state == kRanking) w.blink = (w.blink + 1) % 64;
  // The divider flips between 1 and 0, so a new movie picture is asked for on every second frame.
  if ((w.movieDivider ^= 1) == 0) RequestMovieFrameUpdate();
  UpdateMessageWindow();
  UpdatePopupWindow();
  ParityPackets& pk = w.packets[Parity()];
  PacketList* list = CurrentPacketList();
  // The textures are queued ahead of the panels that sample them; pictures that did not load have
  // no base block and are skipped.
  for (const GsTexture& record : w.records)
    if (record.baseBlock) AppendGsTextureUpload(list, &record);
  DrawMovie(w, pk);
  if (w.state == kRanking)
    DrawRanking(w, pk);
  else
    DrawWheel(w, pk);
  DrawHelpBar();
  DrawMessageWindow();
  DrawPopupWindow();
  DrawScreenFade();
  FlipAppFrame();
}

// Direction 0 brings the picture in and 1 takes it out. At least one frame is drawn, with whatever
// state is set at the time.
void Fade(int direction) {
  StartScreenFade(direction, 16, 0);
  do Frame();
  while (!IsScreenFadeDone());
}

// direction 2 turns toward the previous course, 1 toward the next.
void RotateCourseWheel(int direction) {
  CourseSelectWork& w = *g_CourseSelect;
  for (int k = 1; k <= 10; ++k) {
    w.offset = CarouselTurnOffset(direction == 2, k);
    PlaceCarouselCards(w.course, w.slotCourses);
    // Ten steps but nine frames: the last offset is left undrawn so that the caller can change
    // w.course first. Drawing it here would flash the old course in full.
    if (k < 10) Frame();
  }
}

// Each row steps toward 0; a row still more than 8 steps out holds the ones below it back.
void SlideInRankingRows() {
  CourseSelectWork& w = *g_CourseSelect;
  for (int r = 0; r < kRows; ++r) w.slide[r] = r % 2 ? kSlideStart : -kSlideStart;
  for (;;) {
    bool moved = false;
    for (int r = 0; r < kRows; ++r) {
      if (w.slide[r] == 0) continue;
      w.slide[r] += w.slide[r] < 0 ? 1 : -1;
      moved = true;
      // Row 0 goes from 12 to 8 in four passes, and row 1 makes its first step in that fourth
      // pass. Each row thus starts three passes after the one above, and row 9 arrives in pass 39.
      if (std::abs(w.slide[r]) > kSlideWait) break;
    }
    if (!moved) break;
    Frame();
  }
  Frame();
  Frame();
}

// Expects the screen faded out and state already kRanking, since Frame picks the view from it. It
// returns faded out again, and the caller restores the state.
void RunCourseRankingView() {
  CourseSelectWork& w = *g_CourseSelect;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < kRows; ++r) {
      w.officers[c][r] = static_cast<std::uint8_t>(GetChallengeRankOfficer(c, r));
      w.scores[c][r] = GetChallengeRankScore(c, r);
    }
  // The rows are moved out before the fade, otherwise they would appear in place and then jump
  // away.
  for (int r = 0; r < kRows; ++r) w.slide[r] = r % 2 ? kSlideStart : -kSlideStart;
  ShowHelpBar(kRankingHelpLine, 16, 0);
  Fade(0);
  SlideInRankingRows();
  Frame();
  for (;;) {
    if (g_InputPressed & kCancel) {
      PlaySystemSound(4);
      Fade(1);
      ShowHelpBar(kWheelHelpLine, 16, 0);
      return;
    }
    if (g_InputHeld & INPUT_LEFT) {
      PlaySystemSound(1);
      // The cards are placed for the old course and shifted a full turn, the same state
      // RotateCourseWheel leaves behind, so the wheel already rests on the new course when the
      // player goes back.
      w.offset = 100;
      PlaceCarouselCards(w.course, w.slotCourses);
      w.course = (w.course + 3) % 4;
      SlideInRankingRows();
    } else if (g_InputHeld & INPUT_RIGHT) {
      PlaySystemSound(1);
      w.offset = -100;
      PlaceCarouselCards(w.course, w.slotCourses);
      w.course = (w.course + 1) % 4;
      SlideInRankingRows();
    }
    Frame();
  }
}

// State must be kDecided beforehand, or DrawWheel ignores the counter.
void RunCourseDecisionFlash() {
  CourseSelectWork& w = *g_CourseSelect;
  for (w.decision = 1; w.decision <= kCourseDecisionFrames; ++w.decision) Frame();
  Frame();
  Frame();
}

// Returns false just when the work area cannot be allocated. A pack that fails to load is
// tolerated: its pictures fall back to the flat texture word and the screen still runs.
bool EnterChallengeCourseSelect() {
  if (!g_CourseSelect) {
    void* memory = AllocGameMemory(16, sizeof(CourseSelectWork));
    if (!memory) return false;
    g_CourseSelect = new (memory) CourseSelectWork{};
  }
  CourseSelectWork& w = *g_CourseSelect;
  w.course = 0;
  w.state = kIntro;
  w.blink = 0;
  w.offset = 1;
  w.intro = 0;
  w.decision = 0;
  ResetHelpBar();
  const std::uint32_t file = kCourseSelectPackFile[Quality()];
  if (void* pack = LoadFileById(file)) {
    LoadPackGsTextures(pack, GetFileSizeById(file), 0, kPictures, w.records, kPackBlock);
    // The pack is needed only while the textures are taken out of it.
    FreeGameMemory(pack);
  }
  for (int i = 0; i < kPictures; ++i)
    w.words[i] = w.records[i].baseBlock ? GetGsTextureTex0(&w.records[i], 0) : kFlatTextureWord;
  OpenMovieById(kCourseSelectMovieFile, 1);
  w.videoWidth = GetMovieVideoWidth();
  w.videoHeight = GetMovieVideoHeight();
  PlaceCarouselCards(w.course, w.slotCourses);
  // The fixed parts of these packets are built once per parity; the draw functions later set just
  // position, size and tint.
  for (ParityPackets& pk : w.packets) {
    BuildButtonIconSprite(pk.highlight.sprite);
    BuildCursorFrame(pk.info.frame);
    BuildArrowBar(pk.tab.bar, 1);
  }
  return true;
}

// The texture records live inside the work area, so they are released before it is freed. The
// destructor is called by hand because the object was made with placement new.
void LeaveChallengeCourseSelect() {
  CourseSelectWork& w = *g_CourseSelect;
  for (GsTexture& record : w.records) ReleaseGsTexture(&record);
  CloseMovieBackground();
  w.~CourseSelectWork();
  FreeGameMemory(g_CourseSelect);
  g_CourseSelect = nullptr;
  ResetScreenFade();
}

}  // namespace

// Returns 0 with the chosen stage written to *stage, or 2 on cancel with *stage untouched; stage
// may be null.
int RunChallengeCourseSelect(std::int32_t* stage) {
  // Without its work area (the heap is full) the player is taken back as on a cancel.
  if (!EnterChallengeCourseSelect()) return 2;
  RequestMenuBgm(kMenuMusic);
  CourseSelectWork& w = *g_CourseSelect;
  Fade(0);
  for (w.intro = 1; w.intro < kCarouselIntroSteps; ++w.intro) Frame();
  w.intro = kCarouselIntroSteps;
  Frame();
  Frame();
  ShowHelpBar(kWheelHelpLine, 16, 0);
  Frame();
  int result = 2;
  for (;;) {
    // Cancel is tested first and wins when both keys arrive in the same frame.
    if (g_InputPressed & kCancel) {
      PlaySystemSound(4);
      result = 2;
      break;
    }
    if (g_InputPressed & kConfirm) {
      PlaySystemSound(2);
      w.state = kDecided;
      RunCourseDecisionFlash();
      if (stage) *stage = kFirstChallengeStage + w.course;
      result = 0;
      break;
    }
    if (g_InputPressed & kOption) {
      PlaySystemSound(3);
      // Fading out before the state changes hides the switch between the two views.
      Fade(1);
      w.state = kRanking;
      RunCourseRankingView();
      w.state = kChoosing;
      Fade(0);
    } else if (g_InputHeld & INPUT_UP) {
      PlaySystemSound(1);
      RotateCourseWheel(2);
      w.course = (w.course + 3) % 4;
    } else if (g_InputHeld & INPUT_DOWN) {
      PlaySystemSound(1);
      RotateCourseWheel(1);
      w.course = (w.course + 1) % 4;
    }
    if (w.state == kIntro) w.state = kChoosing;
    Frame();
  }
  Fade(1);
  // Frames already queued still refer to packets in the work area, so two more flips, one per
  // parity, come before it is freed.
  FlipAppFrame();
  FlipAppFrame();
  LeaveChallengeCourseSelect();
  return result;
}

bool LoadChallengeCourseSelect() { return EnterChallengeCourseSelect(); }

// Queues the textures and the wheel into the current list but does not flip, and leaves out the
// movie and help bar. Does nothing before a successful load.
void DrawChallengeCourseWheelAtRest(int course) {
  if (!g_CourseSelect) return;
  CourseSelectWork& w = *g_CourseSelect;
  // Wraps negative numbers too: -1 gives (-1 + 4) % 4 = 3.
  w.course = ((course % 4) + 4) % 4;
  w.offset = 0;
  w.intro = kCarouselIntroSteps;
  w.state = kChoosing;
  w.blink = 0;
  PlaceCarouselCards(w.course, w.slotCourses);
  ParityPackets& pk = w.packets[Parity()];
  PacketList* list = CurrentPacketList();
  for (const GsTexture& record : w.records)
    if (record.baseBlock) AppendGsTextureUpload(list, &record);
  DrawWheel(w, pk);
}

// May be called when nothing is loaded, or twice in a row.
void ReleaseChallengeCourseSelect() {
  if (g_CourseSelect) LeaveChallengeCourseSelect();
}

// Any stage other than 93 to 95 counts as course 3.
int GetChallengeCourseOfStage(int stage) {
  switch (stage) {
    case 93:
      return 0;
    case 94:
      return 1;
    case 95:
      return 2;
    default:
      return 3;
  }
}

// Course 1's score is a time in sixtieths of a second: 4530 is 1 minute, 15 seconds and 30 / 60,
// printed as " 1'15"50". The others are printed as signed numbers padded to eight characters, so a
// value above 2147483647 comes out negative.
void FormatChallengeScore(int course, std::uint32_t score, char* out, std::size_t size) {
  if (course == 1)
    std::snprintf(out, size, "%2u'%02u\"%02u", score / 3600, score / 60 % 60,
                  score % 60 * 100 / 60);
  else
    std::snprintf(out, size, "%8d", static_cast<std::int32_t>(score));
}
