/*
 * Runs the free stage select as a blocking screen: RunFreeStageSelect sets up one work area, loops
 * until a stage is chosen or the player cancels, then frees it. The work area's level says what
 * the input moves: 0 the wheel of scenarios, 1 the battles of a scenario, 2 the stages of a
 * battle. An animation changes a counter and calls Frame, which steps the shared counters, draws
 * from the work area and flips. The lists depend on each other, so the battle list must be rebuilt
 * when the scenario cursor moves and the stage list when a battle is opened. The list builders and
 * placement functions at the end use only their arguments and the game's tables, not the work
 * area.
 */
#include "screens/free_stage_select.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "audio/movie_background.h"
#include "audio/sound_front_end.h"
#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_blocks.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_banks.h"
#include "core/draw/texture_files.h"
#include "core/game_memory.h"
#include "core/game_tables.h"
#include "core/input_devices.h"
#include "core/math3d.h"
#include "core/media_files.h"
#include "core/random_numbers.h"
#include "effects/core/screen_fade.h"
#include "save/save_options.h"
#include "save/save_record.h"
#include "screens/stage_select_tables.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/message_window.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_kit.h"
#include "ui/menu_music.h"
#include "ui/menu_sprites.h"

namespace {

constexpr int kSselPictures = 77, kSselTextMember = kFreeSelectTextMember;
constexpr std::uint32_t kFirstBlock = 8960;
constexpr std::uint32_t kMovieFile = 120;
constexpr const char* kSselPackNames[2] = {"data/etc/Japanese/low/ssel.PD2",
                                           "data/etc/Japanese/high/ssel.PD2"};
constexpr const char* kSselBankPackName = "data/etc/low/ssel_dds.pd2";
constexpr std::uint32_t kConfirm = 0x210, kCancel = 0x100;
constexpr int kHelpLine = 29, kMenuMusic = 30;
constexpr int kIntroSteps = 10, kPanelFrames = 32, kConfirmFrames = 48;
constexpr int kFirstOfVersusStages = 89;

struct WheelRow {
  float degrees;
  std::int32_t size, alpha;
};
// Slots from the top of the wheel to the bottom; slot 3 holds the scenario under the cursor and is
// the largest and brightest. Size is a percentage of a 240 x 96 name. Both end slots have alpha 0,
// so names fade in and out at the rim.
constexpr WheelRow kWheel[7] = {{-108.0f, 0, 0}, {-90.0f, 0, 42}, {-50.4f, 70, 80},
                                {-18.0f, 160, 128}, {18.0f, 90, 64}, {54.0f, 60, 54},
                                {90.0f, 10, 0}};

// The packet list is given this block's address, so it has to outlive the frame; the work area
// keeps one per frame parity.
struct alignas(16) HighlightBlock {
  std::uint8_t header[16];
  std::uint8_t sprite[kButtonIconBytes];
};

constexpr int kDescriptionGlyphs = 27;

// Which members of the stage select's pack hold the name strips and the star icon.
enum {
  // The order is also the column order of the free_select_pictures table that Init reads. The last
  // role is the start of a run: battle b's picture is that member plus b.
  kScenarioStrip0,
  kScenarioStrip1,
  kBattleStrip0,
  kBattleStrip1,
  kStarIcon,
  kFirstBattlePicture,
  kPictureRoles
};

struct alignas(16) FreeSelectWork {
  MenuSpriteBlock<4> back[2];
  MenuSpriteBlock<24> names[2];
  MenuSpriteBlock<8> trail[2];
  struct alignas(16) {
    std::uint8_t header[16];
    std::uint8_t frame[kCursorFrameBytes];
  } pictureFrame[2];
  std::int32_t roles[kPictureRoles];  // member, or -1 when the pack has none
  MenuSpriteBlock<kDescriptionGlyphs> glyphs[2];
  std::int32_t descriptionGlyphs;
  HighlightBlock highlight[2];
  GsTexture records[kSselPictures];
  void* pack;
  std::uint32_t packBytes;
  // Points into the pack, so the pack must stay loaded as long as descriptions are drawn.
  const void* textTable;
  std::uint32_t textBytes;
  FreeStageLists lists;
  FreeStageCursors cursors;
  std::int32_t level;
  std::int32_t wheel[7];  // scenario numbers on the wheel
  // Ranges: pulse 0 to 31, intro 0 to 10, both progress counters 0 to 32, confirm 0 to 48, and
  // wheelOffset -100 to 100 as a percentage of the way to the neighbouring slot.
  std::int32_t pulse, intro, battleProgress, stageProgress, confirm, wheelOffset;
  bool cursorVisible;
  bool controls;
  // the battle picture's fly-in
  Vec4 curve[4];
  // Both count down to 0 in Frame: the frame's opening from 16, the picture's flight from 32.
  std::int32_t frameOpening, flight;
  std::int32_t videoWidth, videoHeight;
};

FreeSelectWork* g_FreeSelect = nullptr;

int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }

// Battle picture start points (design coordinates), battles 0..49.
constexpr std::int16_t kBattleStart[50][2] = {
    {427, 82},  {464, 208}, {532, 94},  {453, 64},  {569, 138}, {386, 138}, {494, 72},
    {530, 170}, {434, 132}, {415, 195}, {513, 157}, {554, 89},  {439, 115}, {439, 206},
    {398, 115}, {512, 133}, {394, 70},  {392, 218}, {557, 178}, {478, 198}, {506, 122},
    {421, 105}, {423, 42},  {455, 233}, {501, 104}, {418, 163}, {566, 110}, {522, 153},
    {433, 194}, {472, 55},  {378, 105}, {531, 151}, {426, 123}, {478, 177}, {545, 96},
    {526, 111}, {409, 219}, {484, 86},  {543, 69},  {462, 97},  {438, 159}, {413, 192},
    {532, 127}, {498, 90},  {464, 166}, {388, 183}, {538, 115}, {461, 90},  {459, 191},
    {411, 137}};

// The scenarios' regions on the overview picture: centre x, centre y, width, height.
constexpr std::int16_t kScenarioRegions[kFreeScenarios][4] = {
    {396, 212, 80, 48}, {332, 111, 72, 48}, {488, 184, 88, 48}, {334, 140, 72, 48},
    {440, 107, 96, 48}, {451, 80, 88, 48},  {438, 129, 56, 40}, {550, 185, 80, 56},
    {392, 112, 72, 48}, {489, 132, 72, 56}, {310, 161, 88, 56}, {444, 198, 64, 40},
    {396, 168, 80, 64}, {454, 147, 64, 48}, {415, 140, 56, 48}, {292, 236, 136, 80},
    {418, 180, 96, 64}};

// Starts the picture's flight for a row of the battle list: a curve from the battle's point
// through two random control points to (146, 332). A row outside the list starts at that same end
// point.
void SetBattlePreview(FreeSelectWork& w, int row) {
  const int battle = row >= 0 && row < w.lists.battleCount ? w.lists.battles[row] : -1;
  float x = 146, y = 332;
  if (battle >= 0 && battle < 50) {
    x = kBattleStart[battle][0];
    y = kBattleStart[battle][1];
  }
  w.curve[0] = {x, y, 0, 1};
  // Separate statements fix the order in which the random numbers are taken, so a given seed gives
  // the same path.
  const int x1 = 320 + GameRand() % 320;
  const int y1 = GameRand() % 224;
  const int x2 = GameRand() % 640;
  const int y2 = GameRand() % 448;
  w.curve[1] = {static_cast<float>(x1), static_cast<float>(y1), 0, 1};
  w.curve[2] = {static_cast<float>(x2), static_cast<float>(y2), 0, 1};
  w.curve[3] = {146, 332, 0, 1};
  w.frameOpening = 16;
  w.flight = 32;
}

// Puts the cursor's scenario in slot 3 and its neighbours around it. With fewer than seven
// scenarios they repeat: two scenarios with the cursor on 0 give positions 1, 0, 1, 0, 1, 0, 1. An
// empty list gives -1, which is not drawn.
void FillWheel(FreeSelectWork& w) {
  const int n = w.lists.scenarioCount;
  for (int i = 0; i < 7; ++i) {
    if (n == 0) {
      w.wheel[i] = -1;
      continue;
    }
    // The remainder of a negative number is negative in C++, so n is added before the second one.
    const int k = ((w.cursors.scenario + i - 3) % n + n) % n;
    w.wheel[i] = w.lists.scenarios[k];
  }
}

int CurrentScenario(const FreeSelectWork& w) {
  return w.lists.scenarioCount > 0 ? w.lists.scenarios[w.cursors.scenario] : -1;
}

// Layers the scenario's picture, then the overview zooming into its region, then the movie. The
// upper two lose 4 alpha per step of battleProgress, so at 10 they have 88 and at 32 the
// scenario's picture stands alone.
void DrawBack(FreeSelectWork& w, int parity) {
  MenuSpriteBlock<4>* block = &w.back[parity];
  BeginMenuSprites(block);
  const int scenario = CurrentScenario(w);
  if (scenario >= 0 && GetBankTexture(0, static_cast<std::uint32_t>(scenario) + 1))
    AddMenuSprite(block, MakeBankTextureRef(0, 2), 0, 0, 640, 448, 128, kBlendAlpha,
                  kFlatMenuDepth);
  if (IDirect3DTexture9* overview = GetBankTexture(0, 0)) {
    D3DSURFACE_DESC desc{};
    overview->GetLevelDesc(0, &desc);
    // At least 1, so the packet is not built with a zero texture size.
    const int texW = std::max<int>(static_cast<int>(desc.Width), 1);
    const int texH = std::max<int>(static_cast<int>(desc.Height), 1);
    const TexelWindow z = PlaceOverviewZoom(scenario, w.battleProgress, texW, texH);
    const int alpha = 128 - 4 * std::min(w.battleProgress, kPanelFrames);
    if (alpha > 0 && block->count < 4) {
      const std::uint64_t word = MakeBankTextureRef(0, 1);
      std::uint8_t* p = block->sprites[block->count++];
      BuildTexturedSpritePacket(p, GetTextureWordLow(word), GetTextureWordHigh(word), 0, 0,
                                kFlatMenuDepth, 640, 448, z.u, z.v, z.width, z.height,
                                kBlendAlpha, 1, texW, texH, true, false);
      p[kPacketAlphaAt] = static_cast<std::uint8_t>(alpha);
    }
  }
  // The confirm flash stretches the movie 20 pixels a frame up and down.
  const int stretch = 20 * w.confirm;
  AddMenuSprite(block, kMovieTextureWord, 0, -stretch, 640, 448 + 2 * stretch,
                128 - 4 * std::min(w.battleProgress, kPanelFrames), kBlendAlpha, kFlatMenuDepth);
  AppendMenuSprites(block);
}

void DrawCursor(FreeSelectWork& w, int parity) {
  if (!w.cursorVisible || w.lists.scenarioCount == 0) return;
  // Folds the 32-frame pulse into a rise and a fall: pulse 24 becomes 8 of 16, which gives alpha
  // 96.
  int e = w.pulse % 32;
  if (e >= 16) e = 32 - e;
  int alpha = LerpInt(64, 128, e, 16), percent = 0;
  if (w.confirm > 0) {
    // The tint goes up to 100 percent and back every 16 frames, so three times in the 48 frames of
    // a confirm.
    const int f = w.confirm % 16;
    alpha = 128;
    percent = LerpInt(0, 100, f >= 8 ? 16 - f : f, 8);
  }
  HighlightBlock& h = w.highlight[parity];
  if (w.level == 0)
    SetSpriteRectAndTint(h.sprite, 20, 112, kFlatMenuDepth, 300, 116,
                         static_cast<std::uint8_t>(alpha), 0);
  else
    SetSpriteRectAndTint(h.sprite, 20, 122 + 32 * w.cursors.battle, kFlatMenuDepth, 256, 32,
                         static_cast<std::uint8_t>(alpha), w.level == 2 ? percent : 0);
  BuildVifDirectHeader(h.header, kButtonIconBytes / 16, true);
  AppendRefPacket(CurrentPacketList(), &h, 1 + kButtonIconBytes / 16);
}

// Returns 0 when the role has no member or its texture was not loaded; AddStripRow takes 0 as
// nothing to draw.
std::uint64_t RoleWord(const FreeSelectWork& w, int role) {
  const int m = w.roles[role];
  return m >= 0 && w.records[m].baseBlock ? GetGsTextureTex0(&w.records[m], 0) : 0;
}
std::int32_t RoleWidth(const FreeSelectWork& w, int role) {
  const int m = w.roles[role];
  return m >= 0 ? std::max<std::int32_t>(static_cast<std::int32_t>(w.records[m].imageWidth), 1) : 1;
}

// Row `row` (of `rowHeight` design pixels) of a strip whose rows are `stripRows` high, drawn
// w x h at (x, y).
void AddStripRow(MenuSpriteBlock<24>* block, std::uint64_t word, int x, int y, int w, int h,
                 int row, int rowWidth, int rowHeight, int stripRows, int alpha, int grey = 128) {
  // The block has room for 24 sprites; further rows are dropped, which bounds the run of stars.
  if (!word || block->count >= 24 || alpha <= 0 || w <= 0 || h <= 0) return;
  std::uint8_t* p = block->sprites[block->count++];
  // The strip's size is given in design pixels and not taken from the picture: a scenario strip
  // counts as 240 x 864, so its row 3 starts at 288.
  BuildTexturedSpritePacket(p, GetTextureWordLow(word), GetTextureWordHigh(word), x, y,
                            kFlatMenuDepth, w, h, 0, rowHeight * row, rowWidth, rowHeight,
                            kBlendAlpha, 1, rowWidth, rowHeight * stripRows, true, false);
  p[kPacketColourAt] = p[kPacketColourAt + 1] = p[kPacketColourAt + 2] =
      static_cast<std::uint8_t>(grey);
  p[kPacketAlphaAt] = static_cast<std::uint8_t>(std::min(alpha, 255));
}

void AddScenarioName(FreeSelectWork& w, MenuSpriteBlock<24>* block, int scenario, int x, int y,
                     int width, int height, int alpha) {
  if (scenario < 0) return;
  // Nine names per strip: scenario 11 is row 2 of the second.
  const int role = scenario < 9 ? kScenarioStrip0 : kScenarioStrip1;
  AddStripRow(block, RoleWord(w, role), x, y, width, height, scenario < 9 ? scenario : scenario - 9,
              240, 96, 9, alpha);
}

void AddBattleName(FreeSelectWork& w, MenuSpriteBlock<24>* block, int battle, int x, int y,
                   int width, int height, int alpha, int grey) {
  if (battle < 0) return;
  // Twenty-five names per strip: battle 30 is row 5 of the second, 120 design pixels down.
  const int role = battle < 25 ? kBattleStrip0 : kBattleStrip1;
  AddStripRow(block, RoleWord(w, role), x, y, width, height, battle < 25 ? battle : battle - 25,
              180, 24, 25, alpha, grey);
}

// Zero for the first half of the panel's opening, then 8 per step: 32 at step 20 and 128 at step
// 32.
int BattlePanelAlpha(const FreeSelectWork& w) {
  return w.battleProgress < 16 ? 0 : std::min(8 * (w.battleProgress - 16), 128);
}

// At level 0 draws the wheel with a preview of the battles beside it; at the deeper levels the
// scenario's name as a title over the battle list, with the rows not under the cursor at half
// grey. Level 2 adds the stars.
void DrawNames(FreeSelectWork& w, int parity) {
  MenuSpriteBlock<24>* block = &w.names[parity];
  BeginMenuSprites(block);
  if (w.level == 0) {
    const int fade = 128 - 4 * std::min(w.battleProgress, kPanelFrames);
    for (int slot = 0; slot < 7; ++slot) {
      const WheelSlot p = PlaceWheelSlot(slot, w.wheelOffset, w.battleProgress);
      // The names start 400 pixels to the left and come in 40 per intro step.
      const int slide = 40 * (kIntroSteps - std::clamp(w.intro, 0, kIntroSteps));
      AddScenarioName(w, block, w.wheel[slot], static_cast<int>(p.centreX) - p.width / 2 - slide,
                      static_cast<int>(p.centreY) - p.height / 2, p.width, p.height, p.alpha);
    }
    const int n = w.lists.battleCount;
    for (int i = 0; i < n; ++i)
      AddBattleName(w, block, w.lists.battles[i], 380, 388 - 34 * n + 34 * i, 180, 30, fade, 128);
  } else {
    const int alpha = BattlePanelAlpha(w);
    AddScenarioName(w, block, CurrentScenario(w), 58, 58, 180, 60, alpha);
    for (int i = 0; i < w.lists.battleCount; ++i)
      AddBattleName(w, block, w.lists.battles[i], 62, 124 + 32 * i, 172, 28, alpha,
                    i == w.cursors.battle ? 128 : 64);
  }
  if (w.level == 2 && w.lists.stageCount > 0) {
    const std::uint64_t star = RoleWord(w, kStarIcon);
    const int stars = w.lists.stars[w.cursors.stage] + 1;
    const int alpha = 4 * std::min(w.stageProgress, kPanelFrames);
    for (int i = 0; i < stars && star; ++i) {
      // Each star bounces up to 3 pixels as the pulse passes it.
      const int d = std::abs(w.pulse - 4 * i);
      // At pulse 9, star 2 has d = 1 and is raised 2 pixels, while stars 1 and 3, at 5 and 3, stay
      // down.
      const int bounce = d < 3 ? 3 - d : 0;
      AddStripRow(block, star, 502 + 14 * i, 296 - bounce, 16, 24, 0, RoleWidth(w, kStarIcon), 24,
                  1, alpha);
    }
  }
  AppendMenuSprites(block);
}

// The battle picture's frame and the picture's flight to its place (levels 1 and 2).
void DrawBattlePicture(FreeSelectWork& w, int parity) {
  MenuSpriteBlock<8>* block = &w.trail[parity];
  BeginMenuSprites(block);
  if (w.level == 0 || w.lists.battleCount == 0) return;
  auto& frame = w.pictureFrame[parity];
  // Opens to 192 in 16 frames, then grows with the stage panel to 727, which from x 50 runs past
  // the right edge of the 640-wide screen.
  const int width = LerpInt(0, 192, 16 - w.frameOpening, 16) +
                    535 * std::min(w.stageProgress, kPanelFrames) / kPanelFrames;
  BuildNineSliceFrameColored(frame.frame, 50, 263, kFlatMenuDepth, width, 138, 0, 0, 128, 128,
                             128, static_cast<std::uint8_t>(BattlePanelAlpha(w)));
  BuildVifDirectHeader(frame.header, kCursorFrameBytes / 16, true);
  CheckPacketBlock(&frame, kCursorFrameBytes + 16, "of the battle picture's frame");
  AppendRefPacket(CurrentPacketList(), &frame, 1 + kCursorFrameBytes / 16);
  const int first = w.roles[kFirstBattlePicture];
  const int member = first < 0 ? -1 : first + w.lists.battles[w.cursors.battle];
  // The frame is already queued here, so a battle without a loaded picture shows an empty frame.
  if (member < 0 || member >= kSselPictures || !w.records[member].baseBlock) return;
  const std::uint64_t word = GetGsTextureTex0(&w.records[member], 0);
  for (int i = 0; i < 8; ++i) {
    const TrailCopy copy = PlaceTrailCopy(i, w.flight);
    Vec4 at{146, 332, 0, 1};
    if (!copy.atEnd) ComputeBezierPoint(&at, w.curve, copy.t);
    AddMenuSprite(block, word, static_cast<int>(at.x) - copy.halfWidth,
                  static_cast<int>(at.y) - copy.halfHeight, 2 * copy.halfWidth,
                  2 * copy.halfHeight, copy.alpha, kBlendAlpha, kFlatMenuDepth);
  }
  AppendMenuSprites(block);
}

// The stage panel's description of the stage under the cursor (level 2).
void DrawDescription(FreeSelectWork& w, int parity) {
  MenuSpriteBlock<kDescriptionGlyphs>* block = &w.glyphs[parity];
  BeginMenuSprites(block);
  w.descriptionGlyphs = 0;
  if (w.level != 2 || w.lists.stageCount == 0 || !w.textTable) return;
  const char* text = GetStageDescription(w.textTable, w.textBytes, w.lists.stages[w.cursors.stage]);
  SetTextBox(20, 20, 432, 325, kFlatMenuDepth, 180, 60);
  const int n = DrawTextToPacket(block->sprites, kGlyphSpriteWithState, kDescriptionGlyphs, 0,
                                 text, 1, 0, 0);
  block->count = std::clamp(n, 0, kDescriptionGlyphs);
  const int alpha = 4 * std::min(w.stageProgress, kPanelFrames);
  // The alpha is written over the finished glyph packets so that the text fades in with the panel,
  // 4 per step up to 128.
  for (int i = 0; i < block->count; ++i)
    block->sprites[i][kPacketAlphaAt] = static_cast<std::uint8_t>(std::min(alpha, 128));
  w.descriptionGlyphs = block->count;
  AppendMenuSprites(block);
}

// Runs one displayed frame: steps the counters, queues the uploads and drawing, then flips. The
// waiting loops in this screen go through it, so windows, fades and the movie keep running during
// animations.
void Frame() {
  FreeSelectWork& w = *g_FreeSelect;
  UpdateMessageWindow();
  UpdatePopupWindow();
  StepScreenFade();
  UpdateHelpBar();
  w.pulse = (w.pulse + 1) % 32;
  if (w.frameOpening > 0) --w.frameOpening;
  if (w.flight > 0) --w.flight;
  RequestMovieFrameUpdate();
  // Selector 2 follows the cursor to the scenario's picture, one past its number because picture 0
  // is the overview. DrawBack uses it in this same frame.
  if (GetBankTexture(0, 0) && CurrentScenario(w) >= 0)
    SetTextureBankSelector(0, 2, CurrentScenario(w) + 1);
  const int parity = Parity();
  PacketList* list = CurrentPacketList();
  // The uploads are queued ahead of the sprites that use these textures.
  for (const GsTexture& record : w.records)
    if (record.baseBlock) AppendGsTextureUpload(list, &record);
  // Drawn from back to front; the help bar, windows and fade come last so that they cover the
  // screen.
  DrawBack(w, parity);
  DrawBattlePicture(w, parity);
  DrawCursor(w, parity);
  DrawNames(w, parity);
  DrawDescription(w, parity);
  DrawHelpBar();
  DrawMessageWindow();
  DrawPopupWindow();
  DrawScreenFade();
  // Called after drawing and before the flip, so the hook sees the values this frame was drawn
  // with.
  if (g_FreeSelectFrameHook)
    g_FreeSelectFrameHook({w.level, w.intro, w.cursors, w.wheelOffset, w.battleProgress,
                           w.stageProgress, w.confirm, w.controls, w.descriptionGlyphs,
                           &w.lists});
  FlipAppFrame();
}

void Fade(int direction) {
  // The loop draws a frame before it first asks whether the fade is done.
  StartScreenFade(direction, 16, 0);
  do Frame();
  while (!IsScreenFadeDone());
}

// Fills bank 0 from the pack, keeping the member number as the picture number. Without the file or
// its data the bank is left unfilled, and the screen goes on without these pictures.
void LoadBankPictures() {
  const std::uint32_t file = FindMediaFile(kSselBankPackName);
  if (file >= GetMediaFileCount()) return;
  void* pack = LoadFileById(file);
  if (!pack) return;
  const std::uint32_t bytes = GetFileSizeById(file);
  PackMemberWalk walk(pack, bytes);
  const std::uint32_t n = walk.Count();
  AllocTextureBank(0, n);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::size_t size = 0;
    if (const void* data = walk.Member(i, &size))
      CreateBankTexture(0, i, static_cast<std::uint32_t>(size / 16), data);
  }
  SetTextureBankSelector(0, 1, 0);
  FreeGameMemory(pack);
}

// Fails only when the work area cannot be allocated. A missing pack leaves the records empty and
// the roles at -1, and the drawing functions skip those.
bool Init() {
  void* memory = AllocGameMemory(16, sizeof(FreeSelectWork));
  if (!memory) return false;
  // The braces zero the whole area, so counters, lists and texture records start empty.
  g_FreeSelect = new (memory) FreeSelectWork{};
  FreeSelectWork& w = *g_FreeSelect;
  const std::uint32_t file = FindMediaFile(kSselPackNames[CurrentAppView().assetQuality ? 1 : 0]);
  if (file < GetMediaFileCount()) {
    w.pack = LoadFileById(file);
    w.packBytes = w.pack ? GetFileSizeById(file) : 0;
  }
  if (w.pack) {
    // Never more members than there are records to hold them.
    const int n = std::min<int>(kSselPictures, static_cast<int>(GetPackMemberCount(w.pack, w.packBytes)));
    LoadPackGsTextures(w.pack, w.packBytes, 0, n, w.records, kFirstBlock);
    w.textTable = GetPackMemberData(w.pack, w.packBytes, kSselTextMember);
    if (w.textTable) {
      const auto at = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(w.textTable) -
                                                 static_cast<const std::uint8_t*>(w.pack));
      // The member's length in 16-byte blocks may reach past the file, so it is cut to what is
      // left: a table at 900 in a pack of 1000 bytes gets 100, not 160.
      w.textBytes = std::min(GetPackMemberBlocks(w.pack, w.packBytes, kSselTextMember) * 16,
                             w.packBytes - at);
    }
  }
  for (int role = 0; role < kPictureRoles; ++role) {
    const long m = GetGameTableInt("free_select_pictures", 0, static_cast<std::size_t>(role), -1);
    // A table entry outside the records or the loaded pack becomes -1, so the drawing code can
    // index with it after one sign test.
    w.roles[role] = m >= 0 && m < kSselPictures && w.pack &&
                            m < static_cast<long>(GetPackMemberCount(w.pack, w.packBytes))
                        ? static_cast<int>(m)
                        : -1;
  }
  LoadBankPictures();
  OpenMovieById(kMovieFile, 1);
  w.videoWidth = GetMovieVideoWidth();
  w.videoHeight = GetMovieVideoHeight();
  for (HighlightBlock& h : w.highlight) BuildButtonIconSprite(h.sprite);
  for (auto& frame : w.pictureFrame) BuildCursorFrame(frame.frame);
  ResetHelpBar();
  RequestMenuBgm(kMenuMusic);
  return true;
}

// The texture records lie inside the work area, so they are released before it goes. The
// destructor is called by hand because the object was built in raw game memory.
void Free() {
  FreeSelectWork& w = *g_FreeSelect;
  for (GsTexture& record : w.records)
    if (record.baseBlock) ReleaseGsTexture(&record);
  FreeGameMemory(w.pack);
  ReleaseTextureBanks();
  CloseMovieBackground();
  w.~FreeSelectWork();
  FreeGameMemory(g_FreeSelect);
  g_FreeSelect = nullptr;
  ResetScreenFade();
}

// Turns the wheel one place over ten frames: direction 1 to the next scenario, 2 to the previous
// one. The scenario list must not be empty, as its count is the divisor below; ControlLoop checks
// that.
void TurnWheel(FreeSelectWork& w, int direction) {
  PlaySystemSound(1);
  const int sign = direction == 2 ? 1 : -1;
  for (int k = 1; k <= 10; ++k) {
    // The names move against the cursor: for the next scenario the offset falls to -100, where
    // slot 4's name stands in slot 3's place. Moving the cursor and clearing the offset then shows
    // the same picture, without a jump.
    w.wheelOffset = sign * 10 * k;
    FillWheel(w);
    Frame();
  }
  w.wheelOffset = 0;
  const int n = w.lists.scenarioCount;
  w.cursors.scenario = ((w.cursors.scenario + (direction == 1 ? 1 : -1)) % n + n) % n;
  FillWheel(w);
  // The battles belong to the scenario under the cursor, so the list follows each turn.
  BuildScenarioBattleList(&w.lists, CurrentScenario(w));
}

// Takes 32 frames, during which this screen reads no input; closing takes as many.
void OpenBattlePanel(FreeSelectWork& w) {
  while (w.battleProgress < kPanelFrames) {
    ++w.battleProgress;
    Frame();
  }
}

void CloseBattlePanel(FreeSelectWork& w) {
  while (w.battleProgress > 0) {
    --w.battleProgress;
    Frame();
  }
}

// Handles one input per frame until the screen ends: returns 0 with the stage in *record, or 2 on
// cancel at the wheel, leaving *record alone.
int ControlLoop(std::int32_t* record) {
  FreeSelectWork& w = *g_FreeSelect;
  w.controls = true;
  for (;;) {
    if (w.level == 0) {
      // With nothing unlocked there is no scenario to turn to or open: only cancel works.
      const bool any = w.lists.scenarioCount > 0;
      if ((g_InputPressed & kConfirm) && any) {
        PlaySystemSound(3);
        w.cursorVisible = false;
        w.cursors.battle = 0;
        OpenBattlePanel(w);
        // Set only after the panel has opened, so the level 0 drawing fades the wheel out first.
        w.level = 1;
        SetBattlePreview(w, 0);
        BuildBattleStageList(&w.lists, w.lists.battleCount > 0 ? w.lists.battles[0] : -1);
        w.cursorVisible = true;
      } else if (g_InputPressed & kCancel) {
        PlaySystemSound(4);
        return 2;
      } else if ((g_InputHeld & INPUT_DOWN) && any) {
        // Held input is used here, so the wheel goes on turning while the direction is down.
        TurnWheel(w, 1);
      } else if ((g_InputHeld & INPUT_UP) && any) {
        TurnWheel(w, 2);
      }
    } else if (w.level == 1) {
      const int n = w.lists.battleCount;
      if (g_InputPressed & kConfirm) {
        PlaySystemSound(3);
        // The cursor may have moved since the list was built for the first battle, so it is built
        // again for this one.
        BuildBattleStageList(&w.lists, w.lists.battles[w.cursors.battle]);
        w.cursors.stage = 0;
        w.level = 2;
      } else if (g_InputPressed & kCancel) {
        PlaySystemSound(4);
        w.cursorVisible = false;
        // Changed before the panel closes, so the wheel is drawn while it fades back in.
        w.level = 0;
        CloseBattlePanel(w);
        w.cursorVisible = true;
      } else if ((g_InputRepeat & (INPUT_DOWN | INPUT_UP)) && n > 1) {
        PlaySystemSound(1);
        // Going forward n - 1 places is one step back with wrapping: of 4 battles, 0 goes to 3.
        // Down wins if both are pressed.
        const int step = (g_InputRepeat & INPUT_DOWN) ? 1 : n - 1;
        w.cursors.battle = (w.cursors.battle + step) % n;
        SetBattlePreview(w, w.cursors.battle);
      }
      // The stage panel closes at 2 per frame while the battles have the input; reopened early, it
      // carries on from where it is.
      w.stageProgress = std::max(w.stageProgress - 2, 0);
    } else {
      // The stage list takes no input until the panel is fully open.
      if (w.stageProgress < kPanelFrames) {
        ++w.stageProgress;
      } else {
        // At least 1, so an empty list does not divide by zero below.
        const int n = std::max<int>(w.lists.stageCount, 1);
        if (g_InputPressed & kConfirm) {
          PlaySystemSound(2);
          for (w.confirm = 1; w.confirm <= kConfirmFrames; ++w.confirm) Frame();
          w.confirm = 0;
          *record = w.lists.stages[w.cursors.stage];
          return 0;
        }
        if (g_InputPressed & kCancel) {
          PlaySystemSound(4);
          w.level = 1;
        } else if (g_InputRepeat & (INPUT_DOWN | INPUT_UP)) {
          if (n > 1) PlaySystemSound(0);
          const int step = (g_InputRepeat & INPUT_DOWN) ? 1 : n - 1;
          w.cursors.stage = (w.cursors.stage + step) % n;
        }
      }
    }
    Frame();
  }
}

}  // namespace

void (*g_FreeSelectFrameHook)(const FreeSelectFrameState& state) = nullptr;

// Lists a scenario as soon as one stage of one of its battles is unlocked; finding it ends both
// inner loops.
void BuildUnlockedScenarioList(FreeStageLists* lists) {
  lists->scenarioCount = 0;
  for (int s = 0; s < kFreeScenarios; ++s) {
    bool open = false;
    for (int i = 0; i < GetScenarioBattleCount(s) && !open; ++i) {
      const int b = GetScenarioBattleId(s, i);
      for (int k = 0; k < GetBattleStageCount(b) && !open; ++k)
        open = IsStageUnlocked(GetBattleStageId(b, k));
    }
    if (open) lists->scenarios[lists->scenarioCount++] = s;
  }
}

void BuildScenarioBattleList(FreeStageLists* lists, int scenario) {
  lists->battleCount = 0;
  for (int i = 0; i < std::min(GetScenarioBattleCount(scenario), 4); ++i) {
    const int b = GetScenarioBattleId(scenario, i);
    for (int k = 0; k < GetBattleStageCount(b); ++k)
      if (IsStageUnlocked(GetBattleStageId(b, k))) {
        // One unlocked stage is enough, and the break keeps the battle from being listed twice.
        lists->battles[lists->battleCount++] = b;
        break;
      }
  }
}

void BuildBattleStageList(FreeStageLists* lists, int battle) {
  lists->stageCount = 0;
  for (int k = 0; k < std::min(GetBattleStageCount(battle), 4); ++k) {
    const int stage = GetBattleStageId(battle, k);
    if (!IsStageUnlocked(stage)) continue;
    lists->stages[lists->stageCount] = stage;
    lists->stars[lists->stageCount] = GetStageStarByte(stage) + GetDifficultyOption();
    ++lists->stageCount;
  }
}

// Finds the list positions of a stage chosen earlier. The scenario list must already be built; the
// battle and stage lists are rebuilt here and stay changed on a late failure, while the cursors
// are written only on success.
bool RestoreFreeStageCursor(FreeStageLists* lists, FreeStageCursors* cursors, int stage) {
  if (stage < 0 || stage >= kFirstOfVersusStages || !IsStageUnlocked(stage)) return false;
  const int battle = FindBattleOfStage(stage);
  const int scenario = FindScenarioOfBattle(battle);
  BuildScenarioBattleList(lists, scenario);
  BuildBattleStageList(lists, battle);
  auto find = [](const std::int32_t* list, int n, int value) {
    const auto* end = list + n;
    const auto* at = std::find(list, end, value);
    return at == end ? -1 : static_cast<int>(at - list);
  };
  const int s = find(lists->scenarios, lists->scenarioCount, scenario);
  const int b = find(lists->battles, lists->battleCount, battle);
  const int k = find(lists->stages, lists->stageCount, stage);
  if (s < 0 || b < 0 || k < 0) return false;
  *cursors = {s, b, k};
  return true;
}

// Gives the part of the overview to show, from the whole texture at progress 0 to the scenario's
// region at 32. Scenario 0 ends as a 64 x 54 window at (284, 214): 80 x 0.8 wide, 48 x 1.14 high,
// and centred on (316, 241).
TexelWindow PlaceOverviewZoom(int scenario, int progress, int texW, int texH) {
  if (scenario < 0 || scenario >= kFreeScenarios) return {0, 0, texW, texH};
  const std::int16_t* r = kScenarioRegions[scenario];
  const int width = static_cast<int>(static_cast<float>(r[2]) * 0.8f);
  const int height = static_cast<int>(static_cast<float>(r[3]) * 1.14f);
  const int u = static_cast<int>(static_cast<float>(r[0]) * 0.8f) - width / 2;
  const int v = static_cast<int>(static_cast<float>(r[1]) * 1.14f) - height / 2;
  const int t = std::clamp(progress, 0, kPanelFrames);
  return {EaseInInt(0, u, t, kPanelFrames), EaseInInt(0, v, t, kPanelFrames),
          EaseInInt(texW, width, t, kPanelFrames), EaseInInt(texH, height, t, kPanelFrames)};
}

// Blends a slot's row with that of the neighbour the offset points to, then places the name on an
// ellipse. Slot 3 at offset 50 lies halfway between -18 and 18 degrees: centre (170, 220), size
// 300 x 120, alpha 96.
WheelSlot PlaceWheelSlot(int slot, int offset, int battleProgress) {
  slot = std::clamp(slot, 0, 6);
  offset = std::clamp(offset, -100, 100);
  // At either end the neighbour is the slot itself, so a name there does not leave the table.
  const int next = std::clamp(slot + (offset < 0 ? -1 : 1), 0, 6);
  const float f = static_cast<float>(std::abs(offset)) / 100.0f;
  const WheelRow& a = kWheel[slot];
  const WheelRow& b = kWheel[next];
  const float degrees = a.degrees + (b.degrees - a.degrees) * f;
  const float size = static_cast<float>(a.size) + static_cast<float>(b.size - a.size) * f;
  const float alpha = static_cast<float>(a.alpha) + static_cast<float>(b.alpha - a.alpha) * f;
  const float r = degrees * 3.14159265f / 180.0f;
  WheelSlot out;
  out.centreX = 200.0f * std::cos(r) - 30.0f;
  out.centreY = 220.0f + 180.0f * std::sin(r);
  out.width = static_cast<std::int32_t>(240.0f * size / 100.0f);
  out.height = static_cast<std::int32_t>(96.0f * size / 100.0f);
  out.alpha = std::max(static_cast<std::int32_t>(alpha) - 4 * battleProgress, 0);
  return out;
}

// Returns 0 when a stage was chosen and 2 on cancel or when the work area could not be had.
// *record is read as the stage to reopen on and written only on a choice.
int RunFreeStageSelect(std::int32_t* record) {
  if (!Init()) return 2;
  FreeSelectWork& w = *g_FreeSelect;
  BuildUnlockedScenarioList(&w.lists);
  const bool restored = record && RestoreFreeStageCursor(&w.lists, &w.cursors, *record);
  if (restored) {
    // Reopening on a stage skips the intro and the panel openings: the counters start at their
    // ends and the input at level 2.
    w.intro = kIntroSteps;
    FillWheel(w);
    w.battleProgress = kPanelFrames;
    SetBattlePreview(w, w.cursors.battle);
    w.stageProgress = kPanelFrames;
    w.level = 2;
  } else {
    w.cursors = {};
    // The battle list must be built again, since a failed restore may have left another scenario's
    // in it.
    BuildScenarioBattleList(&w.lists, CurrentScenario(w));
    FillWheel(w);
  }
  w.cursorVisible = true;
  Fade(0);
  if (!restored)
    for (w.intro = 1; w.intro <= kIntroSteps; ++w.intro) Frame();
  // The loop leaves the counter one past its last step.
  w.intro = kIntroSteps;
  ShowHelpBar(kHelpLine, 16, 0);
  Frame();
  std::int32_t chosen = 0;
  const int result = ControlLoop(&chosen);
  if (result == 0 && record) *record = chosen;
  Fade(1);
  // The work area holds packet blocks for both frame parities, so two more flips take place before
  // it is freed.
  FlipAppFrame();
  FlipAppFrame();
  Free();
  return result;
}
