/*
 * Runs the stage result from its fade-in to the save question, on one heap work area that the
 * pages and the drawing share. InitStageResult fills it with the map, officers and picked-up items
 * and loads the pictures, RunStageResult plays the pages in order, and ExitStageResult frees it
 * all. A page is a plain function that blocks: it sets panels moving and calls
 * RunStageResultFrame, which steps, draws and flips one frame, until its condition holds. A
 * player's stage record has to be uploaded before that player's pages, as they read the reply.
 * Further functions draw single panels at rest.
 */
#include "screens/stage_result_screen.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "audio/sound_front_end.h"
#include "battle/state/battle_session.h"
#include "battle/state/name_tables.h"
#include "battle/state/player_records.h"
#include "core/app_view.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_files.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "core/mode_trace.h"
#include "core/random_numbers.h"
#include "effects/core/screen_fade.h"
#include "save/save_file.h"
#include "save/save_record_accessors.h"
#include "screens/replay_map.h"
#include "screens/stage_result_work.h"
#include "ui/file_select.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/message_window.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_messages.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/menu_music.h"
#include "ui/save_task.h"

namespace stage_result {

namespace {
// Owned here, and null outside the span from InitStageResult to ExitStageResult. The pages and the
// frame use it unchecked, so they may run only in between.
Work* g_work = nullptr;
StageResultHooks g_hooks;
// Kept outside the work area so that the counts can still be read after the screen has ended.
StageResultItemCounts g_lastCounts;

constexpr std::uint32_t kTextureBlock = 8960;
constexpr int kMenuMusic = 27;
// Confirm and cancel together (0x210 | 0x100). The item page tests these bits unshifted, so only
// the first player's half of the input counts there.
constexpr std::uint32_t kConfirmOrCancel = 0x310, kCancel = 0x100;
constexpr int kItemHelpLine = 23;
constexpr int kHelpDepth = 0xFFFE;
constexpr int kItemFrames = 12, kCountPanelFrames = 16, kBannerFrames = 16;
// DrawItemPanels adds the status to kLabelNew, so the label rows have to stand in this order.
enum { kStatusNew = 0, kStatusRaised = 1, kStatusKept = 2 };

int Quality() { return CurrentAppView().assetQuality ? 1 : 0; }
int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }

int Lock(int on) { return g_hooks.lock ? g_hooks.lock(on) : LockSaveFile(on); }
void StartSave(int kind, int usePrebuilt) {
  if (g_hooks.startSave)
    g_hooks.startSave(kind, usePrebuilt);
  else
    StartSaveDataTask(kind, 0, 0, 0, usePrebuilt);
}
int RunSave() { return g_hooks.runSave ? g_hooks.runSave() : RunSaveDataTask(); }

// Loads one picture into `record` and returns the word to draw it with. A negative member, a
// failed load or a record left without a base block all give the flat word, so a missing file
// costs a picture and not the screen.
std::uint64_t LoadMember(std::uint32_t file, int member, GsTexture* record) {
  if (member < 0) return kFlatTextureWord;
  std::uint32_t size = 0;
  void* image = LoadPackMemberFromFile(file, static_cast<std::uint32_t>(member), &size);
  if (!image) return kFlatTextureWord;
  const std::uint64_t word = LoadGsTextureFromFileData(image, size, record, kTextureBlock);
  FreeGameMemory(image);
  return record->baseBlock ? word : kFlatTextureWord;
}

void LoadPictures(Work& w) {
  const int q = Quality();
  w.backgroundWord = LoadMember(kStageResultBackgroundFile, w.mapId, &w.backgroundRecord);
  std::uint32_t shared = kTextureBlock;
  // The shared pictures start behind the background, or at block 8960 itself when none was loaded.
  // Portraits and weapons are loaded for 8960 too, the background's own place, which is why each
  // is uploaded right before its own draw.
  if (w.backgroundRecord.baseBlock) shared = GetGsTextureEndBlock(&w.backgroundRecord, true);
  for (int p = 0; p < 2; ++p) {
    w.portraitWords[p] = kFlatTextureWord;
    for (auto& word : w.weaponWords[p]) word = kFlatTextureWord;
    const int officer = w.officers[p];
    if (officer >= kNoResultOfficer) continue;
    w.portraitWords[p] =
        LoadMember(kStageResultPortraitFile[q], GetOfficerModelNo(officer), &w.portraitRecords[p]);
    // The weapon's member is itself a pack of its four grade pictures.
    std::uint32_t size = 0;
    void* pack = LoadPackMemberFromFile(kStageResultWeaponFile[q],
                                        static_cast<std::uint32_t>(GetOfficerStat5(officer)), &size);
    if (pack) {
      LoadPackGsTextures(pack, size, 0, 4, w.weaponRecords[p], kTextureBlock);
      FreeGameMemory(pack);
    }
    for (int g = 0; g < 4; ++g)
      if (w.weaponRecords[p][g].baseBlock)
        w.weaponWords[p][g] = GetGsTextureTex0(&w.weaponRecords[p][g], 0);
  }
  const std::uint32_t file = kStageResultPackFile[q];
  if (void* pack = LoadFileById(file)) {
    LoadPackGsTextures(pack, GetFileSizeById(file), 0, kStageResultPackMembers, w.sharedRecords,
                       shared);
    FreeGameMemory(pack);
  }
  for (int i = 0; i < kStageResultPackMembers; ++i)
    w.sharedWords[i] =
        w.sharedRecords[i].baseBlock ? GetGsTextureTex0(&w.sharedRecords[i], 0) : kFlatTextureWord;
}

void ReleasePictures(Work& w) {
  ReleaseGsTexture(&w.backgroundRecord);
  for (int p = 0; p < 2; ++p) {
    ReleaseGsTexture(&w.portraitRecords[p]);
    for (GsTexture& r : w.weaponRecords[p]) ReleaseGsTexture(&r);
  }
  for (GsTexture& r : w.sharedRecords) ReleaseGsTexture(&r);
  ReleaseGsTexture(&w.availableRecord);
}

// ---- drawing

void DrawBackdrop(Work& w, ParityPackets& pk) {
  BeginMenuSprites(&pk.background);
  BeginMenuSprites(&pk.strip);
  BeginMenuSprites(&pk.portrait);
  if (w.backdrop.alpha > 0) {
    Upload(w.backgroundRecord);
    if (w.backgroundRecord.baseBlock)
      AddMenuSprite(&pk.background, w.backgroundWord, 0, 0, 640, 448, w.backdrop.alpha);
    AppendMenuSprites(&pk.background);
    BindStageScreenTexture(1, CurrentPacketList());
    AddMenuSprite(&pk.strip, GetStageScreenTextureWord(1), 224, 32, 192, 32, w.backdrop.alpha);
    AppendMenuSprites(&pk.strip);
  }
  const int p = w.portraitPlayer & 1;
  if (w.portrait.alpha > 0 && w.portraitRecords[p].baseBlock) {
    Upload(w.portraitRecords[p]);
    AddMenuSprite(&pk.portrait, w.portraitWords[p], 0, 44, 288, 384, w.portrait.alpha);
    AppendMenuSprites(&pk.portrait);
  }
}

void DrawItemPanels(Work& w, ParityPackets& pk) {
  BeginMenuSprites(&pk.icon);
  if (w.itemCountPanel.state != kHidden) {
    const int x = w.itemCountPanel.Lerp(656, 448);
    SharedPicture(w, pk, kItemCountPicture, x, 80, 176, 64);
    char text[8];
    std::snprintf(text, sizeof text, "%1d", std::clamp(w.itemsShown, 0, 9));
    challenge_packets::AddText(&pk.numbers, x + 120, 88, 16, 16, text, 128);
    std::snprintf(text, sizeof text, "%1d", std::clamp(w.itemsOwned, 0, 9));
    challenge_packets::AddText(&pk.numbers, x + 120, 116, 16, 16, text, 128);
  }
  const int i = w.currentItem;
  if (i < 0 || i >= w.itemCount || w.itemPanel.state == kHidden) return;
  const int item = w.items[i];
  const int kind = GetItemKind(item);
  const int x = w.itemPanel.Lerp(656, 160);
  const int y = 168;
  challenge_packets::AddGradient(&pk.bars, x, y, 400, 112, 0x303030u, 96, 96);
  BindIconTexture(item);
  AddMenuSprite(&pk.icon, GetIconTextureWord(), x + 8, y + 8, 32, 32, 128);
  AppendMenuSprites(&pk.icon);
  if (kind == 0 || kind == 1) {
    AddMenuSprite(&pk.skin, GetStationTexture(kind == 0 ? 56 : 55), x + 8, y + 44, 32, 16, 128);
    // The level right of its word, under the name and beside the effect text.
    LabelRow(w, pk, kLabelLevel, x + 232, y + 80);
    char level[12];  // room for any int, so no figure is ever cut short
    std::snprintf(level, sizeof level, "%2d", std::clamp(w.levels[i], 0, 98) + 1);
    challenge_packets::AddText(&pk.numbers, x + 364, y + 84, 12, 16, level, 128);
  }
  AddGlyphs(pk, GetItemNameReading(item), x + 56, y + 6, 12, 320, 12);
  AddGlyphs(pk, GetItemName(item), x + 56, y + 20, 20, 320, 20);
  AddGlyphs(pk, GetItemEffectText(item), x + 56, y + 48, 12, 160, 40);
  if (w.statusLabel.state != kHidden)
    LabelRow(w, pk, kLabelNew + std::clamp(w.status[i], 0, 2), w.statusLabel.Lerp(656, 400),
             y - 28);
}

void DrawBanner(Work& w, ParityPackets& pk) {
  // The banner kinds double as indices into the shared pack, so its first four pictures have to be
  // the banners.
  if (w.banner.state == kHidden || w.bannerKind < 0 || w.bannerKind > 3) return;
  SharedPicture(w, pk, w.bannerKind, w.banner.Lerp(-256, 0), 0, 256, 48);
}

void DrawAvailablePanel(Work& w, ParityPackets& pk) {
  BeginMenuSprites(&pk.available);
  const int officer = w.availableOfficer;
  // RunNewOfficersPage sets 42 after each window, which hides the panel.
  if (officer < 0 || officer >= 42) return;
  // Beside the portrait, which draws before the panels' bars.
  challenge_packets::AddGradient(&pk.bars, 280, 96, 168, 64, 0x303030u, 112, 112);
  AddGlyphs(pk, GetOfficerName(GetOfficerNameId(officer)), 288, 116, 20, 152, 20);
  if (w.availableRecord.baseBlock) {
    Upload(w.availableRecord);
    AddMenuSprite(&pk.available, w.availableWord, 200, 52, 72, 96, 128);
    AppendMenuSprites(&pk.available);
  }
}

// Everything of the screen's own: the backdrop, portrait, panels and banner.
void DrawPanels(Work& w) {
  // Frames alternate between two packet sets by parity, so building this frame leaves the set of
  // the one before untouched.
  ParityPackets& pk = w.packets[Parity()];
  BeginMenuSprites(&pk.shared);
  BeginMenuSprites(&pk.skin);
  BeginMenuSprites(&pk.labels);
  BeginMenuSprites(&pk.glyphs);
  pk.bars.count = 0;
  pk.numbers.count = 0;
  DrawBackdrop(w, pk);
  DrawItemPanels(w, pk);
  DrawGrowthPanels(w, pk);
  DrawBanner(w, pk);
  DrawAvailablePanel(w, pk);
  // The shared pictures lie apart from the per-player ones: their uploads can stand together.
  for (const GsTexture& r : w.sharedRecords) Upload(r);
  // The order of appending is the layering: shared pictures lie under the bars, and figures and
  // texts come last, on top. The backdrop, portrait, icon and weapon sprites are already in the
  // list by now, appended by the calls above.
  AppendMenuSprites(&pk.shared);
  challenge_packets::AppendGradients(&pk.bars);
  AppendMenuSprites(&pk.labels);
  AppendMenuSprites(&pk.skin);
  challenge_packets::AppendText(&pk.numbers);
  AppendMenuSprites(&pk.glyphs);
}

void DrawFrame(Work& w) {
  DrawPanels(w);
  DrawHelpBar();
  DrawModeLabel();
  DrawMessageWindow();
  DrawPopupWindow();
  DrawScreenFade();
}

// ---- pages

void RunItemsPage() {
  Work& w = *g_work;
  NotePage(0, w.player);
  SlideBannerIn(0);
  w.itemCountPanel.Enter(kCountPanelFrames);
  RunFramesUntil([&] { return w.itemCountPanel.state == kShown; });
  bool skip = false;
  for (int i = 0; i < w.itemCount; ++i) {
    ShowHelpBar(kItemHelpLine, kHelpDepth, 0);
    const int item = w.items[i];
    const int kind = GetItemKind(item);
    // The status has to be settled before SetItemLevel below, as these tests need the save record
    // as it was before the pickup. Only kinds 0 and 1 can be raised: with level 3 owned, a pickup
    // at 5 is raised, and one at 3 or lower is kept.
    if (!IsItemOwned(item))
      w.status[i] = kStatusNew;
    else if ((kind == 0 || kind == 1) && GetItemLevel(item) < w.levels[i])
      w.status[i] = kStatusRaised;
    else
      w.status[i] = kStatusKept;
    w.currentItem = i;
    w.statusLabel.Enter(kItemFrames);
    w.itemPanel.Enter(kItemFrames);
    PlaySystemSound(1);
    RunFramesUntil([&] { return w.itemPanel.state == kShown; });
    ++w.itemsShown;
    // After a cancel the remaining items still slide through and are stored, only without waiting
    // for a button.
    if (!skip) {
      RunFramesUntil([] { return (g_InputPressed & kConfirmOrCancel) != 0; });
      if (g_InputPressed & kCancel) skip = true;
    }
    HideHelpBar(0);
    if (w.status[i] == kStatusKept)
      ++w.itemsOwned;
    else
      SetItemLevel(item, w.levels[i]);
    w.statusLabel.Leave(kItemFrames);
    w.itemPanel.Leave(kItemFrames);
    PlaySystemSound(4);
    // currentItem selects what the panel draws, so it may change only once the panel is out of
    // sight.
    RunFramesUntil([&] { return w.itemPanel.state == kHidden; });
  }
  HideHelpBar(0);
  w.itemCountPanel.Leave(kCountPanelFrames);
  RunFramesUntil([&] { return w.itemCountPanel.state == kHidden; });
  SlideBannerOut();
  g_lastCounts = {w.itemsShown, w.itemsOwned};
}

void RunNewOfficersPage() {
  Work& w = *g_work;
  NotePage(4, w.player);
  for (int n = 0; n < w.newOfficerCount; ++n) {
    SetupMessageWindow(20, 20, 192, 171, kHelpDepth, 256, 106);
    SetMessageWindowTextArea(20, 20, 216, 66);
    SetMessageWindowText(g_UiMessages[444]);
    StartButtonWait(0, 0);
    OpenMessageWindow(0);
    bool shown = false;
    for (;;) {
      // The picture is loaded once, in the first pass that finds the window open. A button press
      // ends the loop only after that, so the officer can't be dismissed unseen.
      if (!shown && GetMessageWindowState() == kWindowOpen) {
        shown = true;
        PlaySystemSound(5);
        w.availableOfficer = w.newOfficers[n];
        // One record serves all the new officers, so the former picture is released before the
        // next load. The last one stays until ReleasePictures.
        ReleaseGsTexture(&w.availableRecord);
        w.availableWord = LoadMember(kStageResultPortraitFile[Quality()],
                                     GetOfficerModelNo(w.availableOfficer), &w.availableRecord);
      }
      if (shown && GetButtonWaitState() == kWaitPressed) break;
      RunStageResultFrame();
    }
    w.availableOfficer = 42;
    ClearButtonWait();
    CloseMessageWindow(0);
    RunFramesUntil([] { return GetMessageWindowState() == kWindowClosed; });
  }
}

void Ask(int message, int startOnYes) {
  if (message == 445) {
    SetupMessageWindow(20, 20, 120, 172, kHelpDepth, 400, 104);
    SetMessageWindowTextArea(20, 20, 360, 64);
  } else {
    SetupMessageWindow(20, 20, 130, 162, kHelpDepth, 380, 124);
    SetMessageWindowTextArea(20, 20, 340, 84);
  }
  SetMessageWindowText(g_UiMessages[message]);
  StartYesNoPrompt(0, startOnYes, 0);
  OpenMessageWindow(0);
  if (g_hooks.asked) g_hooks.asked(message);
}

// kYesNoYes or kYesNoNo once the question is answered (the window then closes).
int WaitForAnswer() {
  for (;;) {
    // Answers count only with the window fully open, and the state is cleared before closing so
    // that the next question can't pick up this answer.
    if (GetMessageWindowState() == kWindowOpen) {
      const int answer = GetYesNoState();
      if (answer == kYesNoYes || answer == kYesNoNo) {
        ClearYesNoState();
        CloseMessageWindow(0);
        RunFramesUntil([] { return GetMessageWindowState() == kWindowClosed; });
        return answer;
      }
    }
    RunStageResultFrame();
  }
}

// Returns 0 when the game was saved or saving is left to the file select, and 1 when the player
// ends without saving. The two questions alternate until a yes settles it: a no to saving or a
// failed save leads to the second question, and a no there leads back to the first.
int RunSavePage() {
  Work& w = *g_work;
  NotePage(5, w.player);
  Lock(0);
  int result = 0;
  for (;;) {
    Ask(445, 1);
    bool saved = false;
    if (WaitForAnswer() == kYesNoYes) {
      // The story mode's file select saves.
      if (w.kind == 4) break;
      StartSave(kSaveTaskNoSuspend, 0);
      // 0 means the task is still running and 1 that it saved; any other result counts as unsaved
      // and brings up the second question.
      int r = 0;
      while ((r = RunSave()) == 0) RunStageResultFrame();
      // The task may leave its own text up; the next question needs the window closed.
      if (GetMessageWindowState() != kWindowClosed) {
        CloseMessageWindow(0);
        RunFramesUntil([] { return GetMessageWindowState() == kWindowClosed; });
      }
      saved = r == 1;
    }
    if (saved) break;
    Ask(446, 0);
    if (WaitForAnswer() == kYesNoYes) {
      result = 1;
      break;
    }
  }
  Lock(1);
  return result;
}

void FadeScreen(int direction) {
  StartScreenFade(direction, 16, 0);
  do RunStageResultFrame();
  while (!IsScreenFadeDone());
}

void RunPlayerPages(int player) {
  // The merit, weapon and item parts read the player from here, not from the pages' argument, so
  // it has to be set first.
  g_work->player = player;
  RunResultScorePage(player);
  RunWeaponExpPage(player);
  RunGuardGrowthPage(player);
}

}  // namespace

// `counter` holds the frames still to go, so entering runs from `off` at the full length to `on`
// at 0. A panel from 688 to 280 over 12 frames with 3 left stands at 280 + 408 * 3 / 12 = 382.
int Panel::Lerp(int off, int on) const {
  switch (state) {
    case kEntering:
      return LerpInt(on, off, counter, length);
    case kLeaving:
      return LerpInt(off, on, counter, length);
    case kShown:
      return on;
    default:
      return off;
  }
}

// The alpha is moved inside the condition and stopped at 128 or 0, and the state changes in the
// same step that reaches the end. An `up` of 2 takes 64 steps from 0, a `down` of 8 takes 16 from
// full.
void Fade::Step() {
  if (state == kEntering && (alpha = std::min(alpha + up, 128)) == 128) state = kShown;
  if (state == kLeaving && (alpha = std::max(alpha - down, 0)) == 0) state = kHidden;
}

Work* Current() { return g_work; }
void NotePage(int page, int player) {
  TraceMode("result: page %d of player %d\n", page, player);
  if (g_hooks.page) g_hooks.page(page, player);
}
const StageResultHooks& Hooks() { return g_hooks; }

void SlideBannerIn(int kind) {
  Work& w = *g_work;
  w.bannerKind = kind;
  w.banner.Enter(kBannerFrames);
  RunFramesUntil([&] { return w.banner.state == kShown; });
}

void SlideBannerOut() {
  Work& w = *g_work;
  w.banner.Leave(kBannerFrames);
  RunFramesUntil([&] { return w.banner.state == kHidden; });
}

void SharedPicture(Work& w, ParityPackets& pk, int picture, int x, int y, int width,
                   int height) {
  if (picture < 0 || picture >= kStageResultPackMembers || !w.sharedRecords[picture].baseBlock)
    return;
  AddMenuSprite(&pk.shared, w.sharedWords[picture], x, y, width, height, 128);
}

void LabelRow(Work& w, ParityPackets& pk, int row, int x, int y) {
  if (row < 0 || row >= kLabelRows || !w.sharedRecords[kLabelsPicture].baseBlock) return;
  const std::uint64_t word = w.sharedWords[kLabelsPicture];
  // The sprite first added shows the whole label picture. Its packet is then rebuilt in place to
  // take only one strip, which starts at kLabelHeight * row.
  std::uint8_t* s = AddMenuSprite(&pk.labels, word, x, y, kLabelWidth, kLabelHeight, 128);
  if (s)
    BuildTexturedSpritePacket(s, GetTextureWordLow(word), GetTextureWordHigh(word), x, y,
                              kMenuSpriteDepth, kLabelWidth, kLabelHeight, 0, kLabelHeight * row,
                              kLabelWidth, kLabelHeight, kBlendAlpha, 1, kLabelWidth,
                              kLabelHeight * kLabelRows, true, false);
}

bool Pressed(int player, std::uint32_t bits) {
  // The input word holds the first player in its low 16 bits and the second above them: 0x210
  // becomes 0x2100000 for player 1.
  return (g_InputPressed & (bits << (16 * (player & 1)))) != 0;
}

void Upload(const GsTexture& record) {
  if (record.baseBlock) AppendGsTextureUpload(CurrentPacketList(), &record);
}

void AddGlyphs(ParityPackets& pk, const char* text, int x, int y, int size, int width,
               int height) {
  if (!text || !*text) return;
  // A frame's texts share 320 glyph sprites. Text past the room left is cut, and with none left it
  // is dropped. The clamp below keeps the count within the list even if the text call returns a
  // negative or too large number.
  const int room = 320 - pk.glyphs.count;
  if (room <= 0) return;
  SetTextBox(size, size, x, y, kMenuSpriteDepth, width, height);
  const int n = DrawTextToPacket(pk.glyphs.sprites[pk.glyphs.count], kGlyphSpriteWithState, room,
                                 0, text, 1, 0, 1);
  pk.glyphs.count += std::clamp(n, 0, room);
}

}  // namespace stage_result

using stage_result::g_work;

void SetStageResultHooks(const StageResultHooks& hooks) { stage_result::g_hooks = hooks; }
StageResultItemCounts GetLastStageResultItemCounts() { return stage_result::g_lastCounts; }

bool InitStageResult(int kind) {
  using namespace stage_result;
  void* memory = AllocGameMemory(16, sizeof(Work));
  if (!memory) return false;
  // Constructed in raw memory, so ExitStageResult has to call the destructor by hand before
  // freeing it.
  g_work = new (memory) Work{};
  Work& w = *g_work;
  w.kind = kind;
  w.twoPlayer = (g_BattleFlags & BATTLE_SPLIT_SCREEN) != 0;
  w.mapId = GetCurrentMapId();
  for (int p = 0; p < 2; ++p) {
    const int officer = GetPlayerOfficerId(p);
    // An officer is kept only for an active player and within range. All else becomes
    // kNoResultOfficer, which LoadPictures skips.
    w.officers[p] = (g_ActivePlayerMask >> p & 1) && officer >= 0 && officer < kNoResultOfficer
                        ? officer
                        : kNoResultOfficer;
  }
  w.itemCount = std::clamp(GetItemPickupCount(), 0, 5);
  for (int i = 0; i < w.itemCount; ++i) {
    w.items[i] = GetItemPickupItem(i);
    w.levels[i] = GetItemPickupLevel(i);
  }
  // Cleared here because a stage without items skips the item page, which would leave the counts
  // of the last screen standing.
  g_lastCounts = {};
  LoadPictures(w);
  BuildModeLabel(kind);
  ResetScreenFade();
  ResetHelpBar();
  ResetMessageWindow();
  SetAppClearColour(0, 0, 0);
  RequestMenuBgm(kMenuMusic);
  return true;
}

void ExitStageResult() {
  if (!g_work) return;
  stage_result::ReleasePictures(*g_work);
  g_work->~Work();
  FreeGameMemory(g_work);
  g_work = nullptr;
  ResetScreenFade();
}

void RunStageResultFrame() {
  using namespace stage_result;
  Work& w = *g_work;
  ++w.frame;
  w.backdrop.Step();
  w.portrait.Step();
  w.itemPanel.Step();
  w.statusLabel.Step();
  w.itemCountPanel.Step();
  StepGrowthPanels(w);
  w.banner.Step();
  UpdateHelpBar();
  UpdateMessageWindow();
  UpdatePopupWindow();
  StepScreenFade();
  DrawFrame(w);
  FlipAppFrame();
}

int RunStageResult() {
  using namespace stage_result;
  Work& w = *g_work;
  FadeScreen(0);
  // Any result but 0 ends the screen at once, without the save question or the fade-out. The
  // second player's record is uploaded only after the first player's pages, because both read
  // their reply from the one stage record.
  if (UploadStageRecord(0) != 0) return 0;
  w.backdrop.Enter(2);
  if (w.itemCount > 0) RunItemsPage();
  RunPlayerPages(0);
  if (w.twoPlayer) {
    if (UploadStageRecord(1) != 0) return 0;
    RunPlayerPages(1);
  }
  if (w.kind == 4) {
    w.newOfficerCount = ComputeStageRecord(w.officers, w.newOfficers);
    if (w.newOfficerCount >= 1) RunNewOfficersPage();
  }
  const int result = RunSavePage();
  FadeScreen(1);
  return result;
}

int RunStageResultScreen(int kind) {
  // Without its work area (the heap is full) the screen is skipped.
  if (!InitStageResult(kind)) return 0;
  const int r = RunStageResult();
  // Read before ExitStageResult frees the work area that holds it.
  const bool ended = g_work->ended;
  if (!ended) {
    // Two flips, one for each packet set, pass before the packets and textures are freed.
    FlipAppFrame();
    FlipAppFrame();
  }
  ExitStageResult();
  if (ended) return 1;
  // In the story mode a 0 leads on to the file select, and only its result 1 is passed on as
  // leaving.
  if (r == 0 && kind == 4) {
    const int chosen = stage_result::g_hooks.fileSelect ? stage_result::g_hooks.fileSelect()
                                                        : RunFileSelectScreen(0);
    return chosen == 1 ? 1 : 0;
  }
  // Ending without saving is not leaving: the story goes on unsaved.
  return 0;
}

namespace stage_result {
namespace {
// The screen with nothing shown but the backdrop, for player 1: one panel of a test's at a time.
Work* AtRest() {
  if (!g_work) return nullptr;
  Work& w = *g_work;
  w.player = 0;
  w.frame = 16;  // a changed value's blink at its full alpha
  w.portrait = Fade{};
  for (Panel* p : {&w.itemCountPanel, &w.itemPanel, &w.statusLabel, &w.scorePanel, &w.meritPanel,
                   &w.weaponPanel, &w.guardScorePanel, &w.guardGrowthPanel, &w.banner})
    *p = Panel{};
  return &w;
}
}  // namespace
}  // namespace stage_result

void DrawStageResultWeaponPanelAtRest(int exp) {
  using namespace stage_result;
  Work* w = AtRest();
  if (!w) return;
  w->weaponType = GetOfficerStat5(w->officers[0]);
  // Start and end are the same experience, so the panel shows this value steady, with no figure
  // marked as changed.
  w->expBefore = exp;
  StartWeaponExpCount(&w->weapon, exp, exp);
  w->weapon.done = true;
  w->weaponPanel.state = kShown;
  DrawPanels(*w);
}

void DrawStageResultPortraitAtRest(int player) {
  using namespace stage_result;
  Work* w = AtRest();
  if (!w) return;
  w->portraitPlayer = player & 1;
  w->portrait.state = kShown;
  w->portrait.alpha = 128;
  DrawPanels(*w);
}

void DrawStageResultScorePanelAtRest() {
  using namespace stage_result;
  Work* w = AtRest();
  if (!w) return;
  LoadScoreValues(*w, 0);
  // Jumps to the final figures, as no frames run here to count them up. The stage record has to
  // hold the reply already.
  FinishScoreCount(&w->score);
  w->scorePanel.state = kShown;
  DrawPanels(*w);
}

void DrawStageResultGuardPanelsAtRest() {
  using namespace stage_result;
  Work* w = AtRest();
  // Draws nothing when the first player has no bodyguard team to show.
  if (!w || !LoadGuardValues(*w, 0)) return;
  FinishGuardCount(&w->guard.count);
  w->guardScorePanel.state = w->guardGrowthPanel.state = kShown;
  DrawPanels(*w);
}

int RunReplayScreen(int kind) {
  RunReplayMap(kind);
  return 0;
}
