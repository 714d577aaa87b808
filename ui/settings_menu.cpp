/*
 * Runs the settings menu from one work block, g_SettingsMenu, which EnterSettingsMenu allocates
 * and LeaveSettingsMenu frees. RunSettingsMenuLoop alternates between the main list and the page
 * of the chosen entry until the list is left, then saves. Loops advance through
 * RunSettingsMenuFrame, which steps the fades and windows, draws and flips. Drawing appends
 * packets to a fixed-size layer in the block, and the Place functions add to it. Pages may free
 * and rebuild the block while they run, so the pointer must be read again and tested for null
 * after them.
 */
#include "ui/settings_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/bgm_requests.h"
#include "audio/movie_background.h"
#include "audio/sound_front_end.h"
#include "core/app_view.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_banks.h"
#include "core/draw/texture_files.h"
#include "core/draw/texture_registry.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "core/random_numbers.h"
#include "effects/core/screen_fade.h"
#include "platform/base/win32.h"
#include "save/save_file.h"
#include "save/save_options.h"
#include "save/save_record_accessors.h"
#include "save/settings_files.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/message_window.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/save_task.h"

SettingsMenuWork* g_SettingsMenu = nullptr;

// The pages' own drawing, in their files.
void DrawGameSettingsPage();
void DrawInputSettingsPage();
void DrawGraphicsSettingsPage();
void DrawSoundOptionsPage();
void DrawMovieViewerPage();
void DrawEndingViewerPage();
void DrawSceneViewerPage();

namespace {

constexpr std::uint32_t kLinearFilter = 1;
// A sprite's colour bytes start at 80 + 24 = 104 in its packet, in the order red, green, blue,
// alpha. The Place functions overwrite them after the packet is built.
constexpr std::uint32_t kStateBytes = 80;
constexpr std::uint32_t kSpriteColour = 24;
constexpr std::uint32_t kMovieTextureWord = 10;
constexpr std::uint32_t kDepth = kSettingsDepth;
constexpr std::int32_t kFaceWidth = 64, kFaceHeight = 80;  // a face picture's texels
constexpr int kHelpSelectDecideBack = 29;
constexpr int kFadeFrames = 16;

constexpr int kCursorWidths[kSettingsEntrySlots] = {220, 292, 244, 310, 330, 244, 292, 244};

// Texture pages (32 blocks each) a record takes: the tall sheets several, the groups one per
// picture.
int PagesOf(int record) {
  switch (record) {
    case kPicTitleSheet:
    case kPicPanel:
      return 4;
    case kPicChoices:
      return 3;
    case kPicIllustrations:
      return 1 + kIllustrationGroupCount;
    default:
      return 1;
  }
}

// Question texts by text number.
const char* const kQuestionTexts[6] = {
    "ゲーム設定の各項目を初期の状態に\n戻します。\nよろしいですか？",
    "",
    "サウンド設定の各項目を初期の状態に\n戻します。よろしいですか？",
    "",
    "プレイヤー%ld設定を初期値に戻します。\nよろしいですか？",
    "グラフィックス設定を初期値に戻します。\nよろしいですか？",
};

// Index into the pairs of file numbers, one for each asset quality.
int Quality() { return CurrentAppView().assetQuality ? 1 : 0; }

// The block holds a layer for each frame parity, so a frame is not built over the one before it.
// The address is that of the next free byte.
std::uint8_t* LayerAt(SettingsMenuWork& w) {
  SettingsLayer& layer = w.layers[CurrentAppView().frameParity & 1];
  return layer.bytes + w.layerUsed;
}
bool LayerHasRoom(const SettingsMenuWork& w, std::uint32_t bytes) {
  return static_cast<std::uint32_t>(w.layerUsed) + bytes <= kSettingsLayerBytes;
}

// Appends the layer's part since the last one to the frame's list, behind its header (the
// layer's own before the first part, else the 16 bytes kept ahead of the part).
void AppendLayerPart(SettingsMenuWork& w) {
  const std::int32_t bytes = w.layerUsed - w.layerSegment;
  if (bytes <= 0) return;
  SettingsLayer& layer = w.layers[CurrentAppView().frameParity & 1];
  // The first part uses the layer's own header; a later part starting at byte 496 has its header
  // at 480, in the gap BreakLayer left.
  std::uint8_t* header = w.layerSegment == 0 ? layer.header : layer.bytes + w.layerSegment - 16;
  const auto quadwords = static_cast<std::uint32_t>(bytes / 16);
  BuildVifDirectHeader(header, quadwords, true);
  AppendRefPacket(CurrentPacketList(), header, 1 + quadwords);
}

// Appends the layer so far and starts its next part behind a header of its own; false when the
// layer has no room for the header and `bytes` more.
bool BreakLayer(SettingsMenuWork& w, std::uint32_t bytes) {
  // Tested before anything changes, so a refused break leaves the layer as it was.
  if (!LayerHasRoom(w, 16 + bytes)) return false;
  AppendLayerPart(w);
  // With 480 bytes used, the next part begins at 496 behind a 16-byte gap. If nothing was added
  // since the last break, the open part is kept and no second gap is made.
  if (w.layerUsed > w.layerSegment) {
    w.layerUsed += 16;
    w.layerSegment = w.layerUsed;
  }
  return true;
}

// Six entries are in use, one of them the hidden row. The two 9s fill the slots that Append may
// later give to the ending and scene viewers.
void ResetEntryList(SettingsMenuWork& w) {
  const int kinds[kSettingsEntrySlots] = {0, 1, 2, 3, 4, 5, 9, 9};
  std::copy(std::begin(kinds), std::end(kinds), w.entries);
  w.entryCount = 6;
  w.endingViewer = 0;
  w.sceneViewer = 0;
}

void Append(SettingsMenuWork& w, int kind) {
  if (w.entryCount >= kSettingsEntrySlots) return;
  w.entries[w.entryCount++] = kind;
}

// Texture of the bank file's members (one per member).
void LoadBank(std::uint32_t bank, std::uint32_t file) {
  void* pack = LoadFileById(file);
  if (!pack) return;
  const std::size_t bytes = GetFileSizeById(file);
  PackMemberWalk walk(pack, bytes);
  const std::uint32_t n = walk.Count();
  AllocTextureBank(bank, n);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::size_t size = 0;
    const void* data = walk.Member(i, &size);
    if (data) CreateBankTexture(bank, i, static_cast<std::uint32_t>(size / 16), data);
  }
  FreeGameMemory(pack);
}

// Several pack members as the variants of one record.
void LoadGroup(GsTexture* record, const void* pack, std::size_t bytes, const int* members,
               int count, std::uint32_t block) {
  TextureArray textures = NewTextureArray(static_cast<std::uint32_t>(count));
  std::uint32_t firstWidth = 0;
  for (int i = 0; textures && i < count; ++i) {
    const auto member = static_cast<std::uint32_t>(members[i]);
    const void* data = pack ? GetPackMemberData(pack, bytes, member) : nullptr;
    const std::size_t size = data ? std::size_t{GetPackMemberBlocks(pack, bytes, member)} * 16 : 0;
    D3DXIMAGE_INFO info{};
    CreateTextureFromFileData(data, size, &textures[i], &info);
    if (i == 0) firstWidth = info.Width;
  }
  InitGsTexture(record, nullptr, block);
  record->imageWidth = firstWidth;
  g_TextureRegistry.RegisterGsTexture(record, textures, static_cast<std::uint32_t>(count), block);
}

// Rows after the hidden one move up by one on the screen.
int ShownIndex(int row) { return row < kSettingsHiddenRow ? row : row - 1; }

// Clears the request after drawing, so a cursor stays visible only if SetSettingsCursor is called
// again before the next frame.
void DrawCursor(SettingsMenuWork& w) {
  const SettingsCursorRect& c = w.cursorRect;
  if (!c.shown) return;
  PlaceSettingsPicture(kPicCursor, 0, c.x, c.y, c.width, c.height, 0, 0, 32, 32, c.tint,
                       w.layerAlpha);
  w.cursorRect.shown = 0;
}

void DrawMainList(SettingsMenuWork& w) {
  int k = 0;
  for (int row = 0; row < kSettingsEntrySlots; ++row) {
    if (row == kSettingsHiddenRow) continue;
    // One entry is hidden, so entryCount - 1 labels are visible: with six entries k runs from 0 to
    // 4 and the remaining rows are placed with alpha 0.
    const int alpha = k >= w.entryCount - 1 ? 0 : w.layerAlpha;
    const int y = 88 + 30 * k;
    const int kind = std::clamp(w.entries[row], 0, kSettingsEntrySlots - 1);
    PlaceSettingsBar(56, y + 26, 284, alpha);
    PlaceSettingsPicture(kPicListLabels, 0, 74, y, 232, 30, 0, 30 * kind, 232, 30, 128, alpha);
    ++k;
  }
  if (w.illustrationShown) {
    const int kind = w.entries[w.cursor];
    int alpha = w.layerAlpha;
    // A viewer that is still closed shows no illustration.
    if ((kind == kSettingsEndings && !w.endingViewer) ||
        (kind == kSettingsScenes && !w.sceneViewer))
      alpha = 0;
    if (kind >= 0 && kind < kSettingsEntrySlots)
      PlaceSettingsPicture(kPicIllustrations, kind, 404, 192, 200, 200, 0, 0, 200, 200, 128, alpha);
  }
}

}  // namespace

// Here kind is a drawing number, not an entry kind: 0 is the main list, 1 to 4 and 6 to 8 are
// pages, and 5 gives just the background, panel and title. The layer restarts empty with each
// call, and what is placed later lies later in the packet list.
void DrawSettingsMenu(int kind) {
  SettingsMenuWork& w = *g_SettingsMenu;
  w.layerUsed = 0;
  w.layerSegment = 0;
  PacketList* list = CurrentPacketList();
  for (const GsTexture& record : w.textures) AppendGsTextureUpload(list, &record);
  if (LayerHasRoom(w, kUiSpritePacketBytes)) {
    BuildTexturedSpritePacket(LayerAt(w), kMovieTextureWord, 0, 0, 0, kDepth, 640, 448, 0, 0, 640,
                              448, kBlendNone, kLinearFilter, 640, 448, true, false);
    w.layerUsed += kUiSpritePacketBytes;
  }
  // For the ending viewer and the cast editor the panel fades out as the page fades in. A layer
  // alpha above 128 makes this negative, which PlaceSettingsPicture clamps to 0.
  PlaceSettingsPicture(kPicPanel, 0, 0, 0, 136, 448, 0, 0, 136, 448, 128,
                       kind == 7 || (kind == 8 && w.scenes.action != 0 && w.scenes.action != 3)
                           ? 128 - w.layerAlpha
                           : 128);
  PlaceSettingsPicture(kPicTitleSheet, 0, 0, 20, 240, 48, 0, 48 * w.titleRow, 240, 48, 128,
                       w.alphaMirror);
  if (kind == 0) DrawMainList(w);
  if (kind == 1) DrawGameSettingsPage();
  if (kind == 2) DrawInputSettingsPage();
  if (kind == 3) DrawSoundOptionsPage();
  if (kind == 4) DrawGraphicsSettingsPage();
  if (kind == 6) DrawMovieViewerPage();
  if (kind == 7) DrawEndingViewerPage();
  if (kind == 8) DrawSceneViewerPage();
  DrawCursor(w);
  // Sends what was placed since the last break; without it the tail of the layer would never reach
  // the frame's list.
  AppendLayerPart(w);
}

namespace {

void RunFadeFrames(int kind) {
  do RunSettingsMenuFrame(kind);
  while (!IsScreenFadeDone());
}

// The main list's fade in and the cursor on its row.
void StepSettingsCursorFadeIn(int* v, int cursor) {
  SettingsMenuWork& w = *g_SettingsMenu;
  if (*v <= 240) {
    w.layerAlpha = static_cast<std::uint8_t>(*v / 2 + 15);
    w.alphaMirror = std::min<int>(w.layerAlpha, 128);
    if (*v == 240) {
      w.inputEnabled = 1;
      w.layerAlpha = 128;
      w.illustrationShown = 1;
      w.alphaMirror = 128;
    }
    *v += 16;
  }
  const int kind = w.entries[cursor];
  SetSettingsCursor(34, 88 + 30 * ShownIndex(cursor), GetSettingsCursorWidth(kind), 30,
                    w.saving ? 64 : GetSettingsBlinkTint());
}

// The cursor one row on, past the hidden row.
void MoveMainCursor(SettingsMenuWork& w, int step) {
  // Adding n keeps the sum from going negative: from row 0 with six entries, a step of -1 gives 5.
  const int n = std::max(w.entryCount, 1);
  PlaySystemSound(0);
  w.cursor = (w.cursor + step + n) % n;
  // The second step goes the same way and wraps too, so the hidden row may lie anywhere in the
  // list.
  if (w.cursor == kSettingsHiddenRow) w.cursor = (w.cursor + step + n) % n;
}

}  // namespace

// The full size in texels of a sheet, against which PlaceSettingsPicture measures u and v. A wrong
// height shifts the rows cut from it: the title sheet's 528 are eleven titles of 48. The cursor
// and the frame have no case and use the default 32 x 32.
SettingsPictureSize GetSettingsPictureSize(int record, int variant) {
  switch (record) {
    case kPicTitleSheet:
      return {240, 528};
    case kPicPanel:
      return {136, 448};
    case kPicListLabels:
      return {232, 240};
    case kPicArrows:
      return {64, 16};
    case kPicChoices:
      return variant == 2 ? SettingsPictureSize{288, 30} : SettingsPictureSize{288, 160};
    case kPicGameLabels:
      return {184, 270};
    case kPicInputLabels:
      return {184, 120};
    case kPicGraphicsLabels:
      return {184, 240};
    case kPicSoundLabels:
      return {216, 184};
    case kPicEqualizer:
      return {65, 24};
    case kPicMovieStrips:
    case kPicMovieStrips + 1:
    case kPicMovieStrips + 2:
      return {64, 304};
    case kPicKingdoms:
      return {100, 800};
    case kPicEndingLocks:
      return {128, 32};
    case kPicEndingCell:
      return {108, 76};
    case kPicSceneLabels:
      return {240, 120};
    case kPicSceneModes:
      return {168, 168};
    case kPicSceneStrips:
    case kPicSceneStrips + 1:
      return {64, 304};
    case kPicCastCaptions:
      return {258, 98};
    case kPicIllustrations:
      if (variant == kIllustrationChoice) return {256, 64};
      if (variant == kIllustrationMarkers) return {48, 32};
      if (variant == kIllustrationHeaders) return {140, 90};
      return {200, 200};
    case kPicSliderTrack:
      return {256, 24};
    case kPicEndingThumbs:
    case kPicEndingThumbs + 1:
    case kPicEndingThumbs + 2:
    case kPicEndingThumbs + 3:
    case kPicEndingThumbs + 4:
    case kPicEndingThumbs + 5:
    case kPicEndingThumbs + 6:
    case kPicEndingThumbs + 7:
      return {96, 192};
    default:
      return {32, 32};
  }
}

// Adds up the pages of the records before this one, from page 280, at 32 blocks a page: record 0
// starts at 280 * 32 = 8960. Changing PagesOf therefore moves the records that follow.
std::uint32_t GetSettingsPictureBlock(int record) {
  std::uint32_t page = 280;
  for (int i = 0; i < record && i < kSettingsPictures; ++i)
    page += static_cast<std::uint32_t>(PagesOf(i));
  return page * 32;
}

int RunSettingsMenuEntry() {
  RunSettingsMenu();
  return 0;
}

void RunSettingsMenu() {
  EnterSettingsMenu();
  if (!g_SettingsMenu) return;
  RunSettingsMenuLoop();
  LeaveSettingsMenu();
}

// Keeps a block that already exists. A failed allocation leaves g_SettingsMenu null, which callers
// have to test.
void EnterSettingsMenu() {
  if (!g_SettingsMenu) {
    void* memory = AllocGameMemory(16, sizeof(SettingsMenuWork));
    if (!memory) return;
    g_SettingsMenu = new (memory) SettingsMenuWork{};
  }
  SettingsMenuWork& w = *g_SettingsMenu;
  w.frameCounter = 0;
  w.inputEnabled = 0;
  w.alphaMirror = 0;
  w.layerAlpha = 0;
  w.illustrationShown = 0;
  w.keepTitle = 0;
  ResetHelpBar();
  // Must come before the values are loaded, since loading appends the viewers to the list.
  ResetEntryList(w);
  LoadSettingsMenuValues();
  ApplySaveOptions();
  LoadSettingsMenuResources();
  w.titleRow = 0;
}

// The textures go before the memory that holds their records, and the nested buffers before the
// block that points to them. The destructor is called by hand because the block was made with
// placement new.
void LeaveSettingsMenu() {
  SettingsMenuWork* w = g_SettingsMenu;
  if (!w) return;
  for (GsTexture& record : w->textures) ReleaseGsTexture(&record);
  CloseMovieBackground();
  ReleaseTextureBanks();
  FreeGameMemory(w->pack);
  FreeGameMemory(w->input.devices);
  FreeGameMemory(w->graphics.filters);
  w->~SettingsMenuWork();
  FreeGameMemory(w);
  g_SettingsMenu = nullptr;
  ResetScreenFade();
}

// Besides copying the options it decides which viewers are open and appends their entries, so the
// list must be freshly reset; a second call on the same list would append them again.
void LoadSettingsMenuValues() {
  SettingsMenuWork& w = *g_SettingsMenu;
  SettingsValues& v = w.values;
  v = SettingsValues{};
  v.difficulty = static_cast<std::uint8_t>(GetDifficultyOption());
  v.eventSkip = static_cast<std::uint8_t>(GetEventSkipOption());
  v.bgmLevel = static_cast<std::uint8_t>(GetBgmVolumeLevel());
  v.seLevel = static_cast<std::uint8_t>(GetSeVolumeLevel());
  for (int p = 0; p < 2; ++p) {
    v.device[p] = 0;
    v.turnDirection[p] = static_cast<std::uint8_t>(GetPlayerTurnDirection(p));
  }
  v.sceneOrder = static_cast<std::uint8_t>(GetSceneOrderOption());
  v.sceneRepeat = static_cast<std::uint8_t>(GetSceneRepeatOption());
  for (int i = 0; i < 18; ++i) v.playlist[i] = static_cast<std::uint8_t>(GetScenePlaylistEntry(i));
  for (int i = 0; i < 42; ++i) v.bgmHeard[i] = IsBgmTrackHeard(i) ? 1 : 0;
  for (int i = 0; i < 30; ++i) v.movieSeen[i] = IsMovieSeen(i) ? 1 : 0;
  // Progress in any one kingdom opens the ending viewer, and the loop stops there so that it is
  // appended once. The scene viewer needs every officer unlocked.
  for (int k = 0; k < kKingdoms; ++k)
    if (GetKingdomProgress(k) > 0) {
      w.endingViewer = 1;
      Append(w, kSettingsEndings);
      break;
    }
  bool allOfficers = true;
  for (int n = 0; n < kSettingsOfficers; ++n) allOfficers = allOfficers && IsOfficerUnlocked(n);
  if (allOfficers) {
    w.sceneViewer = 1;
    Append(w, kSettingsScenes);
  }
  if (w.endingViewer)
    for (int k = 0; k < 8; ++k)
      for (int e = 0; e < 4; ++e) v.endingSeen[k][e] = IsEndingSeen(k, e) ? 1 : 0;
  // Without a graphics record these values stay 0 from the reset above.
  if (const GraphicsSettings* record = AppGraphicsSettings()) {
    const GraphicsSettings& g = *record;
    v.fogDepth = static_cast<std::uint8_t>(g.fogDepth);
    v.gammaLevel = static_cast<std::uint8_t>(g.gamma);
    // The record stores windowed and the page shows full screen, so the value is inverted.
    v.fullScreen = g.windowed ? 0 : 1;
    v.shadowDetail = static_cast<std::uint8_t>(g.shadowDetail);
    v.characterCount = static_cast<std::uint8_t>(g.characterCount);
    v.textureFilter = static_cast<std::uint8_t>(g.textureFilter);
    v.verticalSync = static_cast<std::uint8_t>(g.vsync);
    v.timing = static_cast<std::uint8_t>(g.timing);
    v.voiceSlot = static_cast<std::uint8_t>(std::max(AppVoiceLanguageSlot(), 0));
  }
}

// The menu's own pack stays in the block until LeaveSettingsMenu, unlike the bank packs, which
// LoadBank frees itself.
void LoadSettingsMenuResources() {
  SettingsMenuWork& w = *g_SettingsMenu;
  const std::uint32_t file = kSettingsPackFile[Quality()];
  w.pack = LoadFileById(file);
  w.packBytes = w.pack ? GetFileSizeById(file) : 0;
  LoadSettingsMenuPictures(w.pack, w.packBytes);
  OpenMovieById(kSettingsMovieFile, 1);
  LoadBank(0, kSettingsBank0File[Quality()]);
  LoadBank(1, kSettingsBank1File[Quality()]);
}

// Releases each record before loading it, so it can be called again on loaded pictures. Two
// records are groups whose variants come from members elsewhere in the pack; the others take the
// member of their own number.
void LoadSettingsMenuPictures(const void* pack, std::size_t bytes) {
  SettingsMenuWork& w = *g_SettingsMenu;
  for (int i = 0; i < kSettingsPictures; ++i) {
    GsTexture* record = &w.textures[i];
    ReleaseGsTexture(record);
    const std::uint32_t block = GetSettingsPictureBlock(i);
    if (i == kPicChoices) {
      const int members[3] = {kPicChoices, kChoiceGroupMembers[0], kChoiceGroupMembers[1]};
      LoadGroup(record, pack, bytes, members, 3, block);
    } else if (i == kPicIllustrations) {
      int members[1 + kIllustrationGroupCount];
      members[0] = kPicIllustrations;
      for (int k = 0; k < kIllustrationGroupCount; ++k)
        members[1 + k] = kIllustrationGroupFirst + k;
      LoadGroup(record, pack, bytes, members, 1 + kIllustrationGroupCount, block);
    } else {
      const auto member = static_cast<std::uint32_t>(i);
      const void* data = pack ? GetPackMemberData(pack, bytes, member) : nullptr;
      const std::size_t size =
          data ? std::size_t{GetPackMemberBlocks(pack, bytes, member)} * 16 : 0;
      LoadGsTextureFromFileData(data, size, record, block);
    }
  }
}

// The reset comes first, because loading the values appends the viewers.
void RebuildSettingsMainList() {
  ResetEntryList(*g_SettingsMenu);
  LoadSettingsMenuValues();
  ApplySaveOptions();
}

// One frame: step the fade and windows, build the menu, then draw help bar, windows and screen
// fade over it and flip. It also runs without a menu block or with a kind outside 0 to 8, and then
// the menu part is left out.
void RunSettingsMenuFrame(int kind) {
  SettingsMenuWork* w = g_SettingsMenu;
  // The blink counter stands still while input is off.
  if (w && w->inputEnabled) w->frameCounter = (w->frameCounter + 1) % 128;
  StepScreenFade();
  UpdateMessageWindow();
  UpdatePopupWindow();
  UpdateHelpBar();
  if (w && kind >= 0 && kind <= 8) {
    AdvanceSettingsMenuAnimation();
    DrawSettingsMenu(kind);
  }
  DrawHelpBar();
  DrawMessageWindow();
  DrawPopupWindow();
  DrawScreenFade();
  FlipAppFrame();
}

void AdvanceSettingsMenuAnimation() {
  SettingsMenuWork& w = *g_SettingsMenu;
  // The movie moves on at every second frame, so 45 steps take 90 frames.
  if ((w.movieDivider++ & 1) == 0) {
    w.movieStep = (w.movieStep + 1) % 45;
    RequestMovieFrameUpdate();
  }
}

void SetupSettingsQuestion(int question) {
  // The width in glyphs of 20 pixels. For 21 glyphs the window starts at 300 - 210 = 90 and is 460
  // wide, which centres it on 320 of the 640.
  const int glyphs = question == 2 || question == 4 ? 20 : question == 3 ? 18 : 21;
  SetupMessageWindow(20, 20, 300 - 10 * glyphs, 180, 0xffff, 20 * glyphs + 40, 120);
  SetMessageWindowTextArea(20, 20, 20 * glyphs, 80);
  char line[256];
  FormatSettingsQuestion(question, line, sizeof line);
  SetMessageWindowText(line);
  StartYesNoPrompt(0, 0, 0);
}

void FormatSettingsQuestion(int question, char* out, std::size_t size) {
  // Questions are numbered like the pages in DrawSettingsMenu, and the texts have their own order:
  // question 2 uses text 4, 3 uses 2, 4 uses 5, and the rest use 0.
  const int text = question == 2 ? 4 : question == 3 ? 2 : question == 4 ? 5 : 0;
  if (question == 2) {
    const long player = g_SettingsMenu && g_SettingsMenu->input.pageState == 2 ? 1 : 2;
    std::snprintf(out, size, kQuestionTexts[text], player);
  } else {
    std::snprintf(out, size, "%s", kQuestionTexts[text]);
  }
}

// Blocks until yes or no is given and the window has closed again, drawing the page behind it all
// the while; question therefore doubles as the page's drawing number. The answer is held in a
// local because the prompt's state is cleared before closing.
bool AskSettingsResetQuestion(int question) {
  SetupSettingsQuestion(question);
  OpenMessageWindow(0);
  do RunSettingsMenuFrame(question);
  while (GetMessageWindowState() != kWindowOpen);
  int answer;
  while ((answer = GetYesNoState()) != kYesNoYes && answer != kYesNoNo)
    RunSettingsMenuFrame(question);
  ClearYesNoState();
  CloseMessageWindow(0);
  do RunSettingsMenuFrame(question);
  while (GetMessageWindowState() != kWindowClosed);
  return answer == kYesNoYes;
}

// The list leaves the chosen entry under the cursor, and this loop runs its page and returns to
// the list. Each page is followed by a null test, since it may have torn the menu down.
void RunSettingsMenuLoop() {
  g_SettingsMenu->cursor = 0;
  StartScreenFade(0, kFadeFrames, 0);
  RunFadeFrames(0);
  ShowHelpBar(kHelpSelectDecideBack, 16, 0);
  for (;;) {
    RunSettingsMainList();
    if (!g_SettingsMenu) return;
    const int kind = g_SettingsMenu->entries[g_SettingsMenu->cursor];
    switch (kind) {
      case kSettingsGame:
      case kSettingsInput:
      case kSettingsGraphics:
      case kSettingsSound:
        FadeOutSettingsMainList();
        if (kind == kSettingsGame) RunGameSettingsPage();
        if (kind == kSettingsInput) RunInputSettingsPage();
        if (kind == kSettingsGraphics) RunGraphicsSettingsPage();
        if (kind == kSettingsSound) {
          RunSoundOptionsPage();
          // Keeps music requested on the sound page from playing on in the list.
          RequestBgmStop();
        }
        if (!g_SettingsMenu) return;
        ShowHelpBar(kHelpSelectDecideBack, 16, 0);
        // With input off, RunSettingsMainList starts its fade in from 0 rather than at full alpha.
        g_SettingsMenu->inputEnabled = 0;
        break;
      case kSettingsMovies:
        FadeOutSettingsMainList();
        RunMovieViewerPage();
        if (!g_SettingsMenu) return;
        ShowHelpBar(kHelpSelectDecideBack, 16, 0);
        break;
      case kSettingsEndings:
      case kSettingsScenes: {
        const bool open = kind == kSettingsEndings ? g_SettingsMenu->endingViewer != 0
                                                   : g_SettingsMenu->sceneViewer != 0;
        if (!open) {
          g_SettingsMenu->inputEnabled = 1;
          break;
        }
        FadeOutSettingsMainList();
        if (kind == kSettingsEndings)
          RunEndingViewerPage();
        else
          RunSceneViewerPage();
        if (!g_SettingsMenu) return;
        ShowHelpBar(kHelpSelectDecideBack, 16, 0);
        g_SettingsMenu->inputEnabled = 0;
        break;
      }
      case kSettingsLeave:
        StartScreenFade(1, kFadeFrames, 0);
        RunFadeFrames(0);
        break;
      default:
        break;
    }
    // A break inside the switch ends just the switch, so leaving is tested again here. The entry
    // holds kSettingsLeave because the list wrote it there on the back key.
    if (g_SettingsMenu->entries[g_SettingsMenu->cursor] == kSettingsLeave) break;
  }
  SaveSettingsOnLeave();
  FlipAppFrame();
  FlipAppFrame();
}

void RunSettingsMainList() {
  SettingsMenuWork* w = g_SettingsMenu;
  // With input still on, the list is already visible and a single fade step completes it;
  // otherwise it fades in from the start.
  int v = w->inputEnabled ? 240 : 0;
  RunSettingsMenuFrame(0);
  for (;;) {
    // The keys are ignored until the fade in has enabled input.
    w = g_SettingsMenu;
    if (w->inputEnabled) {
      if (g_InputPressed & 0x210) {
        w->inputEnabled = 0;
        const int kind = w->entries[w->cursor];
        if ((kind == kSettingsEndings && !w->endingViewer) ||
            (kind == kSettingsScenes && !w->sceneViewer)) {
          // A closed viewer is refused without a sound and the list goes on.
          w->inputEnabled = 1;
        } else {
          PlaySystemSound(3);
          RunSettingsMenuFrame(0);
          RunSettingsMenuFrame(0);
          return;
        }
      } else if (g_InputPressed & 0x100) {
        PlaySystemSound(4);
        // Going back has no entry of its own: the one under the cursor is overwritten and the loop
        // reads it as the choice. The list has to be reset before it is used again.
        w->entries[w->cursor] = kSettingsLeave;
        w->inputEnabled = 0;
        w->illustrationShown = 0;
        RunSettingsMenuFrame(0);
        RunSettingsMenuFrame(0);
        return;
      } else if (g_InputRepeat & 0x2) {
        MoveMainCursor(*w, 1);
      } else if (g_InputRepeat & 0x1) {
        MoveMainCursor(*w, -1);
      }
    }
    StepSettingsCursorFadeIn(&v, w->cursor);
    RunSettingsMenuFrame(0);
  }
}

// Sixteen frames from 128 down to 8, then zero. The title row changes last, when the title is
// fully transparent, so the swap can't be seen. Row 0 is the main title, hence the kind plus 1.
void FadeOutSettingsMainList() {
  SettingsMenuWork& w = *g_SettingsMenu;
  for (int o = 0; o <= 240; o += 16) {
    w.layerAlpha = static_cast<std::uint8_t>(128 - o / 2);
    w.alphaMirror = w.layerAlpha;
    RunSettingsMenuFrame(0);
  }
  w.layerAlpha = 0;
  w.alphaMirror = 0;
  RunSettingsMenuFrame(0);
  RunSettingsMenuFrame(0);
  w.titleRow = w.entries[w.cursor] + 1;
}

void FadeOutSettingsPage(int kind) {
  SettingsMenuWork& w = *g_SettingsMenu;
  // Page 4 fades over 31 frames, the others over 13.
  const int step = kind == 4 ? 8 : 20;
  for (int s = 0; s <= 240; s += step) {
    w.layerAlpha = static_cast<std::uint8_t>(128 - s / 2);
    if (!w.keepTitle) w.alphaMirror = w.layerAlpha;
    RunSettingsMenuFrame(kind);
  }
  w.layerAlpha = 0;
  RunSettingsMenuFrame(kind);
  // With keepTitle set the title keeps both its alpha and its row, and just the page's contents
  // disappear.
  if (w.keepTitle) return;
  w.alphaMirror = 0;
  RunSettingsMenuFrame(kind);
  w.titleRow = 0;
}

// The caller owns the counter: 0 starts a fade of 25 calls, 240 finishes it in one, and beyond 240
// nothing is touched.
void StepSettingsPageFadeIn(int* step) {
  SettingsMenuWork& w = *g_SettingsMenu;
  if (*step > 240) return;
  w.layerAlpha = static_cast<std::uint8_t>(*step / 2 + 15);
  // At step 230 the layer alpha is 130, so the title's copy is capped at 128; the sprites clamp
  // theirs when they are placed.
  w.alphaMirror = std::min<int>(w.layerAlpha, 128);
  if (*step == 240) {
    w.inputEnabled = 1;
    w.layerAlpha = 128;
    w.alphaMirror = 128;
  }
  *step += 10;
}

void LeaveSettingsPage(int kind) {
  SettingsMenuWork& w = *g_SettingsMenu;
  w.inputEnabled = 0;
  FadeOutSettingsPage(kind);
  w.alphaMirror = 0;
  RunSettingsMenuFrame(0);
  RunSettingsMenuFrame(0);
}

// Unlocks the save file for the task and locks it again whatever the result. The task runs a step
// per frame while it returns 0, and the cursor is set again each time because drawing clears it.
void SaveSettingsOnLeave() {
  LockSaveFile(0);
  StartSaveDataTask(kSaveTaskSave, 0, 0, 1, 0);
  g_SettingsMenu->saving = 1;
  int result;
  while ((result = RunSaveDataTask()) == 0) {
    SettingsMenuWork& w = *g_SettingsMenu;
    SetSettingsCursor(34, 88 + 30 * ShownIndex(w.cursor),
                      GetSettingsCursorWidth(w.entries[w.cursor]), 30, 64);
    RunSettingsMenuFrame(0);
  }
  g_SettingsMenu->saving = 0;
  // Result 1 reads the values and the entry list back from the options, which also removes the
  // kSettingsLeave mark.
  if (result == 1) RebuildSettingsMainList();
  LockSaveFile(1);
}

// With no matching entry the cursor stays where it was.
void SelectSettingsEntryByKind(int kind) {
  SettingsMenuWork& w = *g_SettingsMenu;
  for (int i = 0; i < kSettingsEntrySlots; ++i)
    if (w.entries[i] == kind) w.cursor = i;
}

// Wraps at both ends: with seven choices, left from 0 gives (0 + 7 - 1) % 7 = 6. The shift brings
// another group of input bits down to the left and right positions. Returns whether the value
// changed, so a page can act on it.
bool CycleSettingsChoice(std::uint8_t* value, int n, int shift) {
  if (n <= 0) return false;
  const std::uint32_t repeat = g_InputRepeat >> shift;
  if (repeat & 0x4) {
    *value = static_cast<std::uint8_t>((*value + n - 1) % n);
  } else if (repeat & 0x8) {
    *value = static_cast<std::uint8_t>((*value + 1) % n);
  } else {
    return false;
  }
  PlaySystemSound(0);
  return true;
}

// Unlike the cycling choice it stops at 0 and max, where it returns false and makes no sound.
bool StepSettingsSlider(std::uint8_t* value, int max, int shift) {
  const std::uint32_t repeat = g_InputRepeat >> shift;
  if ((repeat & 0x4) && *value > 0) {
    --*value;
  } else if ((repeat & 0x8) && *value < max) {
    ++*value;
  } else {
    return false;
  }
  PlaySystemSound(0);
  return true;
}

// A triangle wave over 128 counts: 64 at count 0, 128 at count 64 and 65 at count 127. With input
// off the result is 0, so frames and cursors tinted by it go dark.
int GetSettingsBlinkTint() {
  const SettingsMenuWork* w = g_SettingsMenu;
  if (!w || !w->inputEnabled) return 0;
  const int c = w->frameCounter & 127;
  return c < 64 ? 64 + c : 64 + (128 - c);
}

void AdvanceSettingsFrameCounter(int n) {
  SettingsMenuWork* w = g_SettingsMenu;
  if (w && w->inputEnabled) w->frameCounter = (w->frameCounter + n) % 128;
}

int GetSettingsCursorWidth(int kind) {
  return kind >= 0 && kind < kSettingsEntrySlots ? kCursorWidths[kind] : 0;
}

// Asks for the cursor in the next drawn frame; the last call before it wins.
void SetSettingsCursor(int x, int y, int width, int height, int tint) {
  g_SettingsMenu->cursorRect = {x, y, width, height, tint, 1};
}

// Draws a cut of a sheet, or nothing if the layer is full or the record number is out of range.
// The variant chooses both the texture and the size, and the two must agree.
void PlaceSettingsPicture(int record, int variant, int x, int y, int width, int height, int u,
                          int v, int texelWidth, int texelHeight, int tint, int alpha) {
  SettingsMenuWork& w = *g_SettingsMenu;
  if (!LayerHasRoom(w, kUiSpritePacketBytes) || record < 0 || record >= kSettingsPictures) return;
  const SettingsPictureSize size = GetSettingsPictureSize(record, variant);
  const std::uint64_t word =
      GetGsTextureTex0(&w.textures[record], static_cast<std::uint32_t>(variant));
  std::uint8_t* sprite = LayerAt(w);
  BuildTexturedSpritePacket(sprite, GetTextureWordLow(word), GetTextureWordHigh(word), x, y, kDepth,
                            width, height, u, v, texelWidth, texelHeight, kBlendAlpha,
                            kLinearFilter, size.width, size.height, true, true);
  std::uint8_t* colour = sprite + kStateBytes + kSpriteColour;
  const auto t = static_cast<std::uint8_t>(std::clamp(tint, 0, 255));
  colour[0] = colour[1] = colour[2] = t;
  colour[3] = static_cast<std::uint8_t>(std::clamp(alpha, 0, 128));
  w.layerUsed += kUiSpritePacketBytes;
}

void PlaceSettingsText(const char* text, int maxGlyphs, int x, int y, int glyphWidth, int alpha,
                       int grey, int ascii, int glyphHeight) {
  SettingsMenuWork& w = *g_SettingsMenu;
  // Room is asked for the greatest number of glyphs before drawing, and just the n packets really
  // written are counted afterwards. A text that might not fit is left out whole.
  const auto bytes = static_cast<std::uint32_t>(maxGlyphs) * kUiSpritePacketBytes;
  if (!text || maxGlyphs <= 0 || !LayerHasRoom(w, bytes)) return;
  // The text box is shared by all text drawing, so it is put back as soon as the glyphs are built.
  const TextBoxState saved = g_TextBox;
  const int height = glyphHeight > 0 ? glyphHeight : glyphWidth;
  SetTextBox(glyphWidth, height, x, y, static_cast<std::int32_t>(kDepth), 640 - x, height);
  SetTextColor(0);
  std::uint8_t* first = LayerAt(w);
  const int n = DrawTextToPacket(first, 1, maxGlyphs, 0, text, 1, 0, ascii);
  g_TextBox = saved;
  for (int i = 0; i < n; ++i) {
    std::uint8_t* colour = first + i * kUiSpritePacketBytes + kStateBytes + kSpriteColour;
    // A negative grey keeps the colours the glyphs were built with; the alpha is replaced in
    // either case.
    if (grey >= 0) colour[0] = colour[1] = colour[2] = static_cast<std::uint8_t>(grey);
    colour[3] = static_cast<std::uint8_t>(std::clamp(alpha, 0, 128));
  }
  w.layerUsed += n * static_cast<std::int32_t>(kUiSpritePacketBytes);
}

void PlaceSettingsFlatRect(int x, int y, int width, int height, int r, int g, int b, int alpha) {
  SettingsMenuWork& w = *g_SettingsMenu;
  if (!LayerHasRoom(w, kFlatRectBytes)) return;
  std::uint8_t* rect = LayerAt(w);
  BuildFlatRectPacket(rect, x, y, kDepth, width, height, kBlendAlpha);
  std::uint8_t* colour = rect + kStateBytes + 8;
  colour[0] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
  colour[1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
  colour[2] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
  colour[3] = static_cast<std::uint8_t>(std::clamp(alpha, 0, 128));
  w.layerUsed += kFlatRectBytes;
}

namespace {
// A sprite showing the whole of a texelWidth x texelHeight picture; the layer must have room.
void PlaceWholePicture(SettingsMenuWork& w, std::uint64_t word, int x, int y, int width, int height,
                       int texelWidth, int texelHeight, int depth, int alpha) {
  std::uint8_t* sprite = LayerAt(w);
  BuildTexturedSpritePacket(sprite, GetTextureWordLow(word), GetTextureWordHigh(word), x, y,
                            static_cast<std::uint32_t>(depth), width, height, 0, 0, texelWidth,
                            texelHeight, kBlendAlpha, kLinearFilter, texelWidth, texelHeight, true,
                            true);
  sprite[kStateBytes + kSpriteColour + 3] = static_cast<std::uint8_t>(std::clamp(alpha, 0, 128));
  w.layerUsed += kUiSpritePacketBytes;
}
}  // namespace

// The two breaks put the face in a part of its own: what was placed earlier is in the packet list
// before BindFaceTexture changes the face texture, and the face is sent before another can be
// bound. This costs two 16-byte headers, so many faces use up the layer faster than plain sprites.
void PlaceSettingsFace(int face, int x, int y, int width, int height, int depth, int alpha) {
  SettingsMenuWork& w = *g_SettingsMenu;
  if (!BreakLayer(w, kUiSpritePacketBytes)) return;
  BindFaceTexture(face);
  PlaceWholePicture(w, GetFaceTextureWord(), x, y, width, height, kFaceWidth, kFaceHeight, depth,
                    alpha);
  BreakLayer(w, 0);
}

void PlaceZoomedRect(int face, int startX, int startY, int startW, int startH, int endX, int endY,
                     int endW, int endH, int depth, int step, int steps, int alpha) {
  if (steps <= 0) return;
  // The centres are carried doubled to avoid halves: a cell at x 105 and 39 wide gives 249 at step
  // 0, and (249 - 39) / 2 is 105 again.
  const int cx = LerpInt(2 * startX + startW, 2 * endX + endW, step, steps);
  const int cy = LerpInt(2 * startY + startH, 2 * endY + endH, step, steps);
  const int width = LerpInt(startW, endW, step, steps);
  const int height = LerpInt(startH, endH, step, steps);
  PlaceSettingsFace(face, (cx - width) / 2, (cy - height) / 2, width, height, depth, alpha);
}

// The sprites are built first and the rectangle then written into them, so the two calls can't
// change places.
void PlaceSettingsScrollBar(int x, int y, int height, int total, int visible, int first) {
  SettingsMenuWork& w = *g_SettingsMenu;
  if (!LayerHasRoom(w, kScrollBarBytes)) return;
  std::uint8_t* block = LayerAt(w);
  BuildScrollBarSprites(block);
  SetScrollBarRect(block, x, y, kDepth, height, total, visible, first);
  w.layerUsed += kScrollBarBytes;
}

void PlaceSettingsBankPicture(int bank, int picture, int x, int y, int width, int height,
                              int texelWidth, int texelHeight, int depth, int alpha) {
  SettingsMenuWork& w = *g_SettingsMenu;
  if (!LayerHasRoom(w, kUiSpritePacketBytes)) return;
  const auto b = static_cast<std::uint32_t>(bank);
  // Selects the picture in the bank; the texture word below names the bank and not the picture.
  SetTextureBankSelector(b, 1, picture);
  PlaceWholePicture(w, MakeBankTextureRef(b, 1), x, y, width, height, texelWidth, texelHeight,
                    depth, alpha);
}

void PlaceSettingsBar(int x, int y, int width, int alpha) {
  SettingsMenuWork& w = *g_SettingsMenu;
  if (!LayerHasRoom(w, kCursorBarBytes)) return;
  std::uint8_t* block = LayerAt(w);
  BuildCursorBar(block);
  BuildThreeSliceBarColored(block, x, y, kDepth, width, 16, 16, 128, 128, 128,
                            static_cast<std::uint8_t>(std::clamp(alpha, 0, 128)));
  w.layerUsed += kCursorBarBytes;
}

void PlaceSettingsArrows(int leftX, int rightX, int y, int alpha, int active) {
  SettingsMenuWork& w = *g_SettingsMenu;
  // Inactive arrows are still placed, with alpha 0, and their counter restarts so that the next
  // swing begins from the inner position.
  if (!active) {
    w.arrowCounter = 0;
    alpha = 0;
  }
  const int t = w.arrowCounter % 48;
  // Folds the count of 48 into a swing: u rises to 24 at the middle and falls again, which moves
  // the arrows up to 8 pixels outward and back.
  const int u = t <= 23 ? t : 48 - t;
  const int b = LerpInt(0, 8, u, 24);
  PlaceSettingsPicture(kPicArrows, 0, leftX - b, y, 16, 16, 0, 0, 16, 16, 128, alpha);
  PlaceSettingsPicture(kPicArrows, 0, rightX + b, y, 16, 16, 16, 0, 16, 16, 128, alpha);
}

// The sheet has three cells of 96 x 32 to a row: cell 4 is cut at 96, 32. The highlighted look is
// a picture of its own, variant 1.
void PlaceSettingsChoice(int x, int y, int cell, int highlighted, int alpha) {
  PlaceSettingsPicture(kPicChoices, highlighted ? 1 : 0, x, y, 100, 30, (cell % 3) * 96,
                       (cell / 3) * 32, 96, 32, 128, alpha);
}

void PlaceSettingsWideChoice(int x, int y, int half, int highlighted, int alpha) {
  (void)highlighted;
  // Both halves are in one picture, so the highlight is made by tint: 128 against 64.
  PlaceSettingsPicture(kPicChoices, 2, x, y, 144, 30, half ? 144 : 0, 0, 144, 30,
                       highlighted ? 128 : 64, alpha);
}

// Takes up to nine sprites of the layer. The corners keep their 8 pixels and the middle parts
// stretch: a width of 39 leaves 23 between them. At a width or height of 16 or less the middle is
// skipped.
void BuildSettingsFrame(int x, int y, int width, int height, int alpha, int tint) {
  // Corners, edges and centre of the 32 x 32 picture (8-pixel borders).
  const int xs[3] = {x, x + 8, x + width - 8}, ws[3] = {8, width - 16, 8};
  const int ys[3] = {y, y + 8, y + height - 8}, hs[3] = {8, height - 16, 8};
  const int us[3] = {0, 8, 24}, uw[3] = {8, 16, 8};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (ws[c] > 0 && hs[r] > 0)
        PlaceSettingsPicture(kPicFrame, 0, xs[c], ys[r], ws[c], hs[r], us[c], us[r], uw[c], uw[r],
                             tint, alpha);
}
