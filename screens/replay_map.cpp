/*
 * Runs the battle replay screen, which turns recorded samples of a battle into map markers, group
 * rows, a clock and a balance gauge for one time step t between 0 and the length T. Opening
 * allocates a single work area, loads pictures, fixes the row order and lays out the packets;
 * setting a time then recomputes whatever depends on t, and drawing only shows the result. The run
 * loop feeds input into the next t until the player leaves, fades out and frees the work area. The
 * arithmetic at the end takes its input as parameters and does not touch the work area.
 */
#include "screens/replay_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/sound_front_end.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/name_tables.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_placement.h"
#include "battle/units/field_grid.h"
#include "core/app_view.h"
#include "core/debug_log.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_files.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/math3d.h"
#include "core/media_files.h"
#include "core/mode_trace.h"
#include "effects/core/screen_fade.h"
#include "render/cameras.h"
#include "render/views.h"
#include "screens/army_group_panel.h"
#include "screens/map_view.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/hud_packets.h"
#include "ui/kit/message_window.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/menu_music.h"

namespace {

// kConfirm holds two button bits and is tested with a plain AND, so either one is enough.
constexpr std::uint32_t kConfirm = 0x210, kRestart = 0x800, kRightPage = 0x8000, kLeftPage = 0x4000;
constexpr int kSoundConfirm = 3, kSoundRestart = 4, kSoundScroll = 6;
constexpr int kMenuMusic = 27, kHelpLine = 26;
constexpr std::uint32_t kPanelFirstBlock = 0x3D00;
constexpr int kPackPictures = 3;
constexpr int kPipImage = 21, kGaugeFrameImage = 22;
constexpr int kHeaderSlideFrames = 16;
constexpr int kDimmedAlpha = 48, kShownAlpha = 128;

constexpr int kReplayNameGlyphs = 6;
constexpr int kNameGlyph = 20;

// The block is appended as one run of packets, so its members stay in place for the whole screen.
// A piece that should not show is hidden or given alpha 0, not left out.
struct PanelBlock {
  std::uint8_t header[16];
  std::uint8_t sprites[9][kHudSpriteBytes];    // header, bottom bar, icon, gauge frame x 3,
                                               // stage picture 1, side labels 2 and 3
  std::uint8_t quads[2][kHudQuadPacketBytes];  // the balance gauge's two halves
  std::uint8_t clock[5][kHudSpriteBytes];
  std::uint8_t pips[2][kReplayRows][kReplayPips][kHudSpriteBytes];
  std::uint8_t frames[2][kReplayRows][kSmallFrameBytes];
  std::uint8_t plates[2][kReplayRows][kArrowBarBytes];
  std::uint8_t names[2][kReplayRows][kReplayNameGlyphs][kHudSpriteBytes];
  std::uint8_t highlights[2][kReplayRows][kHudSpriteBytes];
};
// Packet sizes are counted in 16-byte units, so a remainder here would be cut off by the division
// below.
static_assert(sizeof(PanelBlock) % 16 == 0);
constexpr std::uint32_t kPanelQw = sizeof(PanelBlock) / 16;

// The one allocation behind the screen. T, the rows and the pictures are set on opening; icon,
// clock, balance and layoutVariant are rewritten for each time step.
struct ReplayWork {
  PanelBlock blocks[2];
  GsTexture pictures[kPackPictures];
  ReplayRowState rows[2][kReplayRows];
  int nameGlyphs[2][kReplayRows];
  // The inverse of rows: it gives the row of a group, or -1 while the group has none.
  int rowOfGroup[2][kReplayRows];
  void* pack;
  std::uint32_t packBytes;
  // Set only once the pack's pictures are loaded. The pack pointer can be set while this is false,
  // so closing checks the two separately.
  bool panels;
  // True only if this screen loaded the stage pictures, so closing does not release pictures that
  // were there before.
  bool stagePicturesHere;
  int modeKind;
  int baseCount;
  int T;
  int icon;
  int clock;
  int balance;
  int layoutVariant;
  int slide;
};
ReplayWork* g_replay = nullptr;
// Group -1 marks an unused row and gives it alpha 0. It is also returned by reference for bad row
// indices, so it must outlive the call.
const ReplayRowState kNoRow{-1, 3, 0, false};

int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// A history sample packs strength in bits 0-3, the x cell in bits 4-8 and the z cell in bits 9-13.
// For example 0x0A35 is strength 5, x cell 3, z cell 5.
int CellX(std::uint16_t s) { return s >> 4 & 31; }
int CellZ(std::uint16_t s) { return s >> 9 & 31; }
int Strength(std::uint16_t s) { return s & 15; }

// Value a at sample s moved toward b by (t mod 60) / interval.
float Toward(float a, float b, int t, int T) {
  // The last interval can be shorter than 60. With T 150 and t 135 the step is 15 of 30, so the
  // result lies halfway between a and b.
  return a + (b - a) * static_cast<float>(t % kReplaySampleSteps) /
                 static_cast<float>(GetReplayInterval(t, T));
}

// True for the kReplayPulseSteps steps leading up to an event, not counting the event's own step.
// An event that never happened has no window.
bool InWindowBefore(std::int32_t frames, int t) {
  if (frames == kGroupNever) return false;
  const int at = frames / kReplayStepFrames;
  return t >= at - kReplayPulseSteps && t < at;
}
bool InWindowFrom(std::int32_t frames, int t) {
  // An event at frame 0 gives no pulse either: that group was there from the start.
  if (frames == kGroupNever || frames == 0) return false;
  const int at = frames / kReplayStepFrames;
  return t >= at && t < at + kReplayPulseSteps;
}

// OrderRows and PlaceGroups share this test, so a group that gets no marker gets no row either.
// The null check must come before the flags are read.
bool GroupShown(int side, int g) {
  const ArmyGroup* a = GetArmyGroup(side, g);
  return a && (a->flags & kGroupInUse) && FindPlayerOfGroupCommander(side, g) == 2;
}

// Rows in order of first appearance: walking t from 0 to T, a group takes the next row the
// first time it is on the field or routed.
void OrderRows(ReplayWork& w) {
  for (int side = 0; side < 2; ++side) {
    for (int r = 0; r < kReplayRows; ++r) {
      w.rows[side][r] = kNoRow;
      w.rowOfGroup[side][r] = -1;
    }
    int next = 0;
    // If group 3 is on the field at t 0 and group 0 arrives at t 10, group 3 takes row 0 and group
    // 0 row 1. Groups first seen at the same t go in index order.
    for (int t = 0; t <= w.T && next < kReplayRows; ++t)
      for (int g = 0; g < kReplayRows && next < kReplayRows; ++g) {
        // A group that already has a row is passed over, so it cannot take a second one.
        if (w.rowOfGroup[side][g] >= 0 || !GroupShown(side, g)) continue;
        const int state = GetArmyGroupStateAtTime(t, side, g);
        if (state != 0 && state != 2) continue;
        w.rowOfGroup[side][g] = next;
        w.rows[side][next++].group = g;
      }
  }
}

int BalanceAt(int t, int T) {
  const BattleSession& s = GetBattleSession();
  const int a = Clamp(t / kReplaySampleSteps, 0, kReplayLastSample);
  // At the last sample b equals a, so the value holds steady instead of reading past the history.
  const int b = std::min(a + 1, kReplayLastSample);
  return static_cast<int>(Toward(s.balanceHistory[a], s.balanceHistory[b], t, T));
}

int LayoutVariantAt(int t) {
  const BattleSession& s = GetBattleSession();
  int variant = 0;
  // The last entry in array order that has been reached wins, so the changes must be stored in
  // time order. Variant 0 applies before the first change.
  for (const BattleSession::LayoutChange& c : s.layoutChanges)
    if (c.frame != kNoLayoutFrame && c.variant < kNoLayoutVariant &&
        static_cast<long long>(c.frame) <= static_cast<long long>(t) * kReplayStepFrames)
      variant = static_cast<int>(std::min<std::uint32_t>(c.variant, 15));
  return variant;
}

// Facings are eighths of a turn, so facing 2 is a quarter turn, pi / 2.
float Yaw(int facing) { return static_cast<float>(facing) * kPi / 4; }

void PlaceGroups(ReplayWork& w, int t) {
  for (int side = 0; side < 2; ++side)
    for (int g = 0; g < kReplayRows; ++g) {
      if (!GroupShown(side, g)) continue;
      const ArmyGroup& a = *GetArmyGroup(side, g);
      // Only state 0 has a place on the map. Hiding the marker explicitly matters because t can
      // also go backwards, to before the group appeared.
      if (GetArmyGroupStateAtTime(t, side, g) != 0) {
        SetMapMarkerBlink(side, g, kMapMarkerHidden);
        continue;
      }
      // The placement heading is what the group faces until its history shows a first move.
      const ReplayPlace p =
          GetReplayPlace(a.history, t, w.T, GetPlacementHeadingIndex(side, a.rootUnit));
      PlaceMapMarker(side, g, Yaw(p.facing), p.x, p.z);
      SetMapMarkerBlink(side, g,
                        IsReplayGroupPulsing(a, t, w.T) ? kMapMarkerPulse : kMapMarkerNormal);
    }
}

void PlacePlayers(ReplayWork& w, int t) {
  for (int p = 0; p < 2; ++p) {
    if (!(g_ActivePlayerMask >> p & 1)) continue;
    const PlayerBattleRecord& r = GetPlayerBattleRecord(p);
    const ReplayPlace place =
        GetReplayPlace(r.track, t, w.T, GetPlacementHeadingIndex(r.side, r.unitIndex));
    PlaceMapMarker(2, p, Yaw(place.facing), place.x, place.z);
    const bool fell = p == 0 ? IsPlayer1Fallen() : IsPlayer2Fallen();
    int mode = kMapMarkerNormal;
    // The end is tested first because t == T also satisfies the next condition: a fallen player
    // pulses through the last steps and is gone on the final one.
    if (fell && t == w.T)
      mode = kMapMarkerHidden;
    else if (fell && t >= w.T - kReplayPulseSteps)
      mode = kMapMarkerPulse;
    SetMapMarkerBlink(2, p, mode);
  }
}

void PlaceBases(ReplayWork& w, int t) {
  const std::uint32_t owners = GetBattleSession().baseHistory[GetReplaySample(t, w.T)];
  for (int i = 0; i < w.baseCount; ++i) {
    // Each base has two bits, and 0 hides it. With owners 9 (binary 1001), base 0 reads 1 and gets
    // model 3, while base 1 reads 2 and gets model 2.
    const std::uint32_t o = owners >> (2 * i) & 3;
    if (o == 0) {
      SetMapMarkerBlink(3, i, kMapMarkerHidden);
    } else {
      SetMapMarkerModel(3, i, 2 + static_cast<int>(o & 1));
      SetMapMarkerBlink(3, i, kMapMarkerNormal);
    }
  }
}

void UpdateRows(ReplayWork& w, int t) {
  const int sample = GetReplaySample(t, w.T);
  for (int side = 0; side < 2; ++side)
    for (ReplayRowState& row : w.rows[side]) {
      if (row.group < 0) continue;
      // The pointer is not checked here because OrderRows only stores groups that passed
      // GroupShown.
      const ArmyGroup& a = *GetArmyGroup(side, row.group);
      row.state = GetArmyGroupStateAtTime(t, side, row.group);
      if (row.state == 0) {
        // Strength can reach 15, so it is capped at the number of pips. It comes straight from one
        // sample and changes in jumps, unlike the marker positions.
        row.pips = std::min(Strength(a.history[sample]), kReplayPips);
        row.blink = IsReplayGroupPulsing(a, t, w.T);
      } else {
        row.pips = 0;
        row.blink = false;
      }
    }
}

// --- drawing

std::uint64_t PictureWord(const ReplayWork& w, int i) {
  return MakeTextureWord(w.pictures[i].tex0Low, w.pictures[i].tex0High);
}

// Must run after the pack and stage pictures are loaded, since their texture words are copied into
// the sprites here. Without a pack the words are of no use, but DrawPanels is then not called.
void BuildPanels(ReplayWork& w) {
  for (PanelBlock& b : w.blocks) {
    // The header's own 16 bytes are not part of the count it carries, hence the minus one.
    BuildHudHeader(b.header, kPanelQw - 1);
    BuildHudSprite(b.sprites[0], PictureWord(w, 0), 256, 48);
    BuildHudSprite(b.sprites[1], PictureWord(w, 1), 256, 40);
    BuildHudSprite(b.sprites[2], PictureWord(w, 2), 32, 96);
    for (int k = 3; k < 6; ++k)
      BuildHudSprite(b.sprites[k], GetStationTexture(kGaugeFrameImage), 56, 16);
    BuildHudSprite(b.sprites[6], GetStageScreenTextureWord(1), 192, 32);
    BuildHudSprite(b.sprites[7], GetStageScreenTextureWord(2), 72, 24);
    BuildHudSprite(b.sprites[8], GetStageScreenTextureWord(3), 72, 24);
    for (auto& q : b.quads) BuildHudGouraudQuadPacket(q);
    for (auto& side : b.pips)
      for (auto& row : side)
        for (auto& pip : row) BuildHudSprite(pip, GetStationTexture(kPipImage), 8, 8);
  }
}

int RowX(int side) { return side == 0 ? 23 : 535; }
int RowY(int row) { return 30 * row + 80; }

// Each row's frame, name plate and commander's name, laid out once: the rows keep their groups.
void BuildRows(ReplayWork& w) {
  for (PanelBlock& b : w.blocks)
    for (int side = 0; side < 2; ++side)
      for (int r = 0; r < kReplayRows; ++r) {
        BuildSmallFrame(b.frames[side][r]);
        BuildArrowBar(b.plates[side][r], 1);
        BuildButtonIconSprite(b.highlights[side][r]);
        const int group = w.rows[side][r].group;
        const char* name =
            group >= 0 ? GetOfficerName(GetGroupCommanderNameId(side, group)) : nullptr;
        // A name shorter than its slots leaves empty sprites, not holes, in the block.
        for (auto& glyph : b.names[side][r])
          BuildHudSprite(glyph, GetGlyphTextureWord(GetFallbackGlyphIndex()), 1, 1);
        // The box fixes the height of the name; its x is only provisional and is replaced below.
        SetTextBox(kNameGlyph, kNameGlyph, 0, RowY(r) + 2, static_cast<std::int32_t>(kHudDepth),
                   kNameGlyph * kReplayNameGlyphs, kNameGlyph);
        const int n =
            name ? DrawTextToPacket(b.names[side][r][0], 1, kReplayNameGlyphs, 0, name, 1, 0, 0)
                 : 0;
        // The count later indexes a fixed array of glyph sprites, so it is kept within 0 and
        // kReplayNameGlyphs.
        w.nameGlyphs[side][r] = Clamp(n, 0, kReplayNameGlyphs);
        // Centred on the row's name column whatever box the text was laid out in.
        const int left = (side == 0 ? 65 : 575) - kNameGlyph * w.nameGlyphs[side][r] / 2;
        for (int i = 0; i < w.nameGlyphs[side][r]; ++i) {
          std::uint8_t* sprite = HudSpritePrimitive(b.names[side][r][i]);
          const auto x0 = static_cast<std::int16_t>(HudScaleX(left + kNameGlyph * i));
          const auto x1 = static_cast<std::int16_t>(HudScaleX(left + kNameGlyph * (i + 1)));
          // Only the left and right x values in the finished sprite are overwritten, at bytes 40
          // and 56; the rest of the glyph stays as the text renderer made it.
          std::memcpy(sprite + 40, &x0, 2);
          std::memcpy(sprite + 56, &x1, 2);
        }
      }
}

// Rows are part of the panel block: a row not shown keeps its pieces at alpha 0.
void DrawRow(ReplayWork& w, PanelBlock& b, int side, int r) {
  const int alpha = GetReplayRowAlpha(side, r);
  const auto a8 = static_cast<std::uint8_t>(alpha);
  const int x = RowX(side), y = RowY(r);
  // 82 wide with the pieces' 8-pixel borders outside the inner rectangle.
  SetNineSliceFrameRect(b.frames[side][r], x + 8, y + 8, kHudDepth, 66, 14, a8);
  SetThreeSliceTabRect(b.plates[side][r], 1, x + 8, y, kHudDepth, 66, 8, 8, a8, 1);
  for (int i = 0; i < w.nameGlyphs[side][r]; ++i) SetHudSpriteAlpha(b.names[side][r][i], alpha);
  float mx, my;
  // The order of the tests matters. An unused row has alpha 0, so group -1 is never projected, and
  // mx and my are read only after the projection has succeeded.
  if (alpha != 0 && w.rows[side][r].blink &&
      ProjectMapMarker(side, w.rows[side][r].group, &mx, &my)) {
    PlaceHudSprite(b.highlights[side][r], static_cast<std::int32_t>(mx) - 16,
                   static_cast<std::int32_t>(my) - 16, 32, 32, 0, 0, 32, 32, 32, 32, true);
    SetHudSpriteAlpha(b.highlights[side][r], 128);
  } else {
    HideHudSprite(b.highlights[side][r]);
  }
}

void LoadPack(ReplayWork& w) {
  // Each failure below returns with panels still false, and the screen then runs with the map but
  // no panels.
  const std::uint32_t file = kReplayPackFile[CurrentAppView().assetQuality ? 1 : 0];
  if (file >= GetMediaFileCount()) {
    DebugLog("replay: no replay pack (file %u)\n", file);
    return;
  }
  // Stored in the work area at once, so that closing frees the pack even if it turns out to be
  // incomplete.
  w.pack = LoadFileById(file);
  if (!w.pack) {
    DebugLog("replay: replay pack (file %u) could not be read\n", file);
    return;
  }
  w.packBytes = GetFileSizeById(file);
  PackMemberWalk walk(w.pack, w.packBytes);
  bool whole = walk.Count() >= kPackPictures;
  // All three members are checked before the first texture is loaded, so there is no half-loaded
  // set to undo.
  for (std::uint32_t i = 0; i < kPackPictures && whole; ++i) whole = walk.Member(i) != nullptr;
  if (!whole) {
    DebugLog("replay: replay pack (file %u) is not whole; no panels\n", file);
    return;
  }
  LoadPackGsTextures(w.pack, w.packBytes, 0, kPackPictures, w.pictures, kPanelFirstBlock);
  w.panels = true;
}

void DrawPanels(ReplayWork& w) {
  // There are two copies of the block, and the HUD parity picks the one to update and append this
  // frame.
  PanelBlock& b = w.blocks[HudParity()];
  PacketList* list = CurrentPacketList();
  for (const GsTexture& record : w.pictures) AppendGsTextureUpload(list, &record);
  for (int n = 1; n <= 3; ++n) BindStageScreenTexture(n, list);
  // The header slides in from fully off the left edge: slide 0 gives -256, 8 gives -128, and 16 or
  // more gives 0.
  const int left = -256 + 256 * std::min(w.slide, kHeaderSlideFrames) / kHeaderSlideFrames;
  PlaceHudSprite(b.sprites[0], left, 24, 256, 48, 0, 0, 256, 48, 256, 48, true);
  PlaceHudSprite(b.sprites[1], 192, 366, 256, 40, 0, 0, 256, 40, 256, 40, true);
  PlaceHudSprite(b.sprites[2], 318 + 28 * w.icon, 373, 32, 24, 0, 24 * w.icon, 32, 24, 32, 96,
                 true);
  // The balance gauge in the HUD's colours for a player of side 0.
  const int split = 256 + w.balance * 128 / 100;
  SetHudQuadPacketRect(b.quads[0], 256, 77, split, 82);
  SetHudQuadPacketRect(b.quads[1], split, 77, 384, 82);
  static constexpr int kBlue[2][4] = {{0, 32, 64, 128}, {37, 52, 83, 128}};
  static constexpr int kRed[2][4] = {{103, 21, 51, 128}, {80, 0, 32, 128}};
  for (int c = 0; c < 4; ++c) {
    // Corners 0 and 2 take the first colour of a pair and corners 1 and 3 the second, which shades
    // each half.
    const int* blue = kBlue[c & 1];
    const int* red = kRed[c & 1];
    SetHudQuadPacketColour(b.quads[0], c, blue[0], blue[1], blue[2], blue[3]);
    SetHudQuadPacketColour(b.quads[1], c, red[0], red[1], red[2], red[3]);
  }
  // One 56-wide picture makes the frame: 16-pixel caps at both ends and a 24-pixel middle
  // stretched to 127.
  PlaceHudSprite(b.sprites[3], 240, 72, 16, 15, 0, 0, 16, 16, 56, 16, true);
  PlaceHudSprite(b.sprites[4], 256, 72, 127, 15, 16, 0, 24, 16, 56, 16, true);
  PlaceHudSprite(b.sprites[5], 383, 72, 16, 15, 40, 0, 16, 16, 56, 16, true);
  PlaceHudSprite(b.sprites[6], 224, 24, 192, 32, 0, 0, 192, 32, 192, 32, true);
  PlaceHudSprite(b.sprites[7], 168, 64, 72, 24, 0, 0, 72, 24, 72, 24, true);
  PlaceHudSprite(b.sprites[8], 400, 64, 72, 24, 0, 0, 72, 24, 72, 24, true);
  char clock[8];
  FormatReplayClock(w.clock, clock);
  DrawAsciiText(b.clock, 5, 222, 376, kHudDepth, 16, 20, clock);
  for (int side = 0; side < 2; ++side)
    for (int r = 0; r < kReplayRows; ++r) DrawRow(w, b, side, r);
  for (int side = 0; side < 2; ++side)
    for (int r = 0; r < kReplayRows; ++r) {
      const int alpha = GetReplayRowAlpha(side, r);
      const ReplayRowState& row = w.rows[side][r];
      for (int j = 0; j < kReplayPips; ++j) {
        std::uint8_t* pip = b.pips[side][r][j];
        if (alpha == 0) {
          HideHudSprite(pip);
          continue;
        }
        // Pips run outward from the inner end of the row: pip 2 is at x 73 on side 0 and at 559 on
        // side 1.
        const int x = side == 0 ? 89 - 8 * j : 543 + 8 * j;
        PlaceHudSprite(pip, x, 30 * r + 80 + 22, 8, 8, 0, 0, 8, 8, 8, 8, true);
        // Unlit pips stay visible in a darker grey, so lost strength can be seen. A row in state 2
        // has none lit.
        const bool lit = row.state == 0 && j < row.pips;
        const int c = lit ? 128 : 40;
        SetHudSpriteColour(pip, c, c, c, alpha);
      }
    }
  AppendHudBlock(b.header, kPanelQw);
}

void Frame() {
  // Reads the work area without a null check, so it may only be called between opening and
  // closing. The slide advances after drawing, so the first frame shows the header at its start.
  ReplayWork& w = *g_replay;
  DrawReplayMap();
  if (w.slide < kHeaderSlideFrames) ++w.slide;
  FlipAppFrame();
}

}  // namespace

// --- the screen

bool OpenReplayMap(int modeKind) {
  void* memory = AllocGameMemory(16, sizeof(ReplayWork));
  if (!memory) {
    DebugLog("replay: no room for the work area\n");
    return false;
  }
  // The empty braces clear every pointer and flag, which lets CloseReplayMap tell what was really
  // loaded.
  g_replay = new (memory) ReplayWork{};
  ReplayWork& w = *g_replay;
  w.modeKind = modeKind;
  // The length must be set before the rows are ordered, because OrderRows walks every step up to
  // it.
  w.T = ComputeReplayLength(GetBattleElapsedFrames());
  w.baseCount = Clamp(GetBaseCount(), 0, kReplayMaxBases);
  w.icon = kReplayIconPlay;
  LoadPack(w);
  const int stage = GetCurrentStageId();
  // Pictures already loaded for this stage are reused. The flag records a load made here, so that
  // closing undoes only that.
  if (GetStageScreenStage() != stage) {
    LoadStageScreenTextures(stage);
    w.stagePicturesHere = true;
  }
  BuildPanels(w);
  // The battle's briefing map stays loaded from before the battle until its runner frees it.
  InitCameras();
  ResetViewFog();
  InitMapView(kMapViewReplay);
  OrderRows(w);
  // Names are laid out from the groups in the rows, so this has to follow OrderRows.
  BuildRows(w);
  BuildModeLabel(modeKind);
  ResetScreenFade();
  ResetHelpBar();
  if (CurrentAppView().setClearColour) CurrentAppView().setClearColour(0, 0, 0);
  RequestMenuBgm(kMenuMusic);
  // Comes last because it needs the length, the rows and the base count, and places markers on the
  // map view set up above.
  SetReplayTime(0, kReplayIconPlay);
  return true;
}

void CloseReplayMap() {
  // Makes a second close harmless.
  if (!g_replay) return;
  ReplayWork& w = *g_replay;
  if (w.panels)
    for (GsTexture& record : w.pictures) ReleaseGsTexture(&record);
  if (w.pack) FreeGameMemory(w.pack);
  if (w.stagePicturesHere) ReleaseStageScreenTextures();
  // The object was made by placement new, so its destructor is called by hand before the memory is
  // returned.
  w.~ReplayWork();
  FreeGameMemory(g_replay);
  g_replay = nullptr;
  ResetScreenFade();
}

void SetReplayTime(int t, int icon) {
  if (!g_replay) return;
  ReplayWork& w = *g_replay;
  // Everything below is worked out afresh from t, with nothing carried over from the previous
  // step, so jumping, rewinding and restarting all use the same path.
  t = Clamp(t, 0, w.T);
  w.icon = icon;
  w.layoutVariant = LayoutVariantAt(t);
  SetMapStateMask(w.layoutVariant);
  PlaceGroups(w, t);
  PlacePlayers(w, t);
  PlaceBases(w, t);
  UpdateRows(w, t);
  w.balance = Clamp(BalanceAt(t, w.T), 0, 100);
  w.clock = std::min(t * kReplayStepFrames, kReplayClockLimit);
}

void DrawReplayMap() {
  if (!g_replay) return;
  ReplayWork& w = *g_replay;
  // Animations and the camera are updated before anything is drawn, and the fade is drawn last so
  // that it covers the panels and windows too.
  UpdateMapViewAnimation();
  ApplyMapOrbitCamera();
  UpdateHelpBar();
  UpdateMessageWindow();
  UpdatePopupWindow();
  StepScreenFade();
  DrawBattlefieldMapView();
  if (w.panels) DrawPanels(w);
  DrawModeLabel();
  DrawHelpBar();
  DrawMessageWindow();
  DrawPopupWindow();
  DrawScreenFade();
}

int RunReplayMap(int modeKind) {
  if (!OpenReplayMap(modeKind)) return 0;
  ReplayWork& w = *g_replay;
  int t = 0, icon = kReplayIconPlay;
  StartScreenFade(0, 16, 0);
  ShowHelpBar(kHelpLine, kHudDepth, 0);
  do Frame();
  while (!IsScreenFadeDone());
  while (IsMapViewAnimating()) Frame();
  for (int count = 0;; ++count) {
    const ReplayStep step = StepReplayInput(t, w.T, count, g_InputPressed, g_InputHeld);
    if (step.sound) PlaySystemSound(step.sound);
    // Leaving skips the time update, so the fade-out keeps showing the last step.
    if (step.leave) break;
    if (TracingModes()) {
      // Must run before icon is overwritten below, since it reports only changes from the old
      // icon.
      const std::string said = DescribeReplayStep(icon, step, w.T);
      if (!said.empty()) TraceMode("%s\n", said.c_str());
    }
    t = step.t;
    icon = step.icon;
    SetReplayTime(t, icon);
    Frame();
  }
  HideHelpBar(0);
  StartScreenFade(1, 16, 0);
  do Frame();
  while (!IsScreenFadeDone());
  Frame();
  Frame();
  // Frees the work area that w refers to, so neither w nor Frame may be used after this.
  CloseReplayMap();
  return 0;
}

bool IsReplayMapOpen() { return g_replay != nullptr; }
int GetReplayLength() { return g_replay ? g_replay->T : 0; }
int GetReplayIcon() { return g_replay ? g_replay->icon : 0; }
int GetReplayClock() { return g_replay ? g_replay->clock : 0; }
int GetReplayBalance() { return g_replay ? g_replay->balance : 0; }
int GetReplayLayoutVariant() { return g_replay ? g_replay->layoutVariant : 0; }
bool HasReplayPanels() { return g_replay && g_replay->panels; }
const std::uint8_t* GetReplayPanelSprite(int parity, int i) {
  if (!g_replay || i < 0 || i >= 9) return nullptr;
  // Masking the parity lets a caller pass any counter, not just 0 or 1.
  return g_replay->blocks[parity & 1].sprites[i];
}
const std::uint8_t* GetReplayPipSprite(int parity, int side, int row, int pip) {
  if (!g_replay || side < 0 || side > 1 || row < 0 || row >= kReplayRows || pip < 0 ||
      pip >= kReplayPips)
    return nullptr;
  return g_replay->blocks[parity & 1].pips[side][row][pip];
}

const ReplayRowState& GetReplayRow(int side, int row) {
  if (!g_replay || side < 0 || side > 1 || row < 0 || row >= kReplayRows) return kNoRow;
  // The reference points into the work area and is only good until the replay is closed.
  return g_replay->rows[side][row];
}

int GetReplayRowAlpha(int side, int row) {
  const ReplayRowState& r = GetReplayRow(side, row);
  if (r.group < 0) return 0;
  // State 0 is drawn in full and state 2 dimmed; any other state leaves the row's place empty.
  return r.state == 0 ? kShownAlpha : r.state == 2 ? kDimmedAlpha : 0;
}

// --- arithmetic

int ComputeReplayLength(int elapsedFrames) {
  // Rounds up, so a partly filled last step still counts. The sum is done in 64 bits to avoid
  // overflow, and even a battle of no frames has length 1.
  const long long steps =
      (static_cast<long long>(std::max(elapsedFrames, 0)) + kReplayStepFrames - 1) /
      kReplayStepFrames;
  return static_cast<int>(std::clamp<long long>(steps, 1, kReplayMaxSteps));
}

int GetReplayInterval(int t, int T) {
  const int last = T % kReplaySampleSteps;
  // With T 150, steps 120 to 150 use an interval of 30 and earlier ones 60. The result is never 0,
  // so Toward can divide by it.
  if (last != 0 && t / kReplaySampleSteps == T / kReplaySampleSteps) return last;
  return kReplaySampleSteps;
}

int ReplayOctant(int dz, int dx) {
  // Octant 0 is +z, 2 is +x, 4 is -z and 6 is -x; no movement gives 0. Both zero cases are settled
  // before the division.
  if (dx == 0) return dz > 0 ? 0 : dz < 0 ? 4 : 0;
  if (dz == 0) return dx > 0 ? 2 : 6;
  const double r = static_cast<double>(dx) / dz;
  // The limits are the tangents of 22.5 and 67.5 degrees, so each octant is centred on its
  // direction. For dz 1 and dx 1 the ratio 1 gives octant 1; for dz -1 and dx 1 the ratio -1 gives
  // 3.
  if (dz > 0) return r < -2.4142 ? 6 : r < -0.4142 ? 7 : r < 0.4142 ? 0 : r < 2.4142 ? 1 : 2;
  return r < -2.4142 ? 2 : r < -0.4142 ? 3 : r < 0.4142 ? 4 : r < 2.4142 ? 5 : 6;
}

int GetReplaySample(int t, int T) {
  int s = t / kReplaySampleSteps;
  // An unfinished last interval has its own closing sample: with T 150, t 149 reads sample 2 and t
  // 150 reads sample 3.
  if (t == T && T % kReplaySampleSteps != 0) ++s;
  return Clamp(s, 0, kReplayLastSample);
}

ReplayPlace GetReplayPlace(const std::uint16_t* history, int t, int T, int startFacing) {
  const int s = Clamp(t / kReplaySampleSteps, 0, kReplayLastSample);
  const int next = std::min(s + 1, kReplayLastSample);
  const std::uint16_t a = history[s], b = history[next];
  ReplayPlace p;
  // Cells are 50 units wide and the half puts the marker in the middle, so cell 3 is at 175.
  p.x = Toward((CellX(a) + 0.5f) * 50, (CellX(b) + 0.5f) * 50, t, T);
  p.z = Toward((CellZ(a) + 0.5f) * 50, (CellZ(b) + 0.5f) * 50, t, T);
  p.facing = startFacing & 7;
  // Goes one sample past s so that the marker already faces the way it is moving now. Samples
  // without movement keep the last heading.
  for (int k = 1; k <= std::min(s + 1, kReplayLastSample); ++k) {
    const int dx = CellX(history[k]) - CellX(history[k - 1]);
    const int dz = CellZ(history[k]) - CellZ(history[k - 1]);
    if (dx != 0 || dz != 0) p.facing = ReplayOctant(dz, dx);
  }
  return p;
}

bool IsReplayGroupPulsing(const ArmyGroup& g, int t, int T) {
  // Nothing pulses on the first or last step. Routs pulse before they happen, arrivals after.
  if (t <= 0 || t >= T) return false;
  return InWindowBefore(g.routTime, t) || InWindowBefore(g.secondRoutTime, t) ||
         InWindowFrom(g.appearTime, t) || InWindowFrom(g.reappearTime, t);
}

ReplayStep StepReplayInput(int t, int T, int count, std::uint32_t pressed, std::uint32_t held) {
  ReplayStep r{t, kReplayIconPlay, 0, false};
  // Confirm wins over restart, restart over paging, and forward over back. The first two act on a
  // fresh press, while paging repeats as long as the button is held.
  if (pressed & kConfirm) {
    r.sound = kSoundConfirm;
    r.leave = true;
    return r;
  }
  if (pressed & kRestart) {
    r.sound = kSoundRestart;
    r.restart = true;
    r.t = 0;
  } else if (held & kRightPage) {
    // The scroll sound is asked for on two frames out of three, and not at all once the end is
    // reached.
    if (t < T && count % 3 != 0) r.sound = kSoundScroll;
    r.t = t + 8;
    r.icon = kReplayIconForward;
  } else if (held & kLeftPage) {
    if (t > 0 && count % 3 != 0) r.sound = kSoundScroll;
    r.t = t - 8;
    r.icon = kReplayIconRewind;
  } else {
    r.t = t + 1;
  }
  // Paging can overshoot: from 97 with T 100 the step gives 105, which becomes 100 and shows the
  // end icon.
  r.t = Clamp(r.t, 0, T);
  if (r.t == T) r.icon = kReplayIconEnd;
  return r;
}

std::string DescribeReplayStep(int icon, const ReplayStep& step, int T) {
  static constexpr const char* kStates[4] = {"back", "end", "play", "forward"};
  // An empty result means there is nothing to report. A restart is reported even if the icon stays
  // the same.
  if (step.leave || (!step.restart && step.icon == icon)) return {};
  const char* state = step.restart ? "restart" : kStates[Clamp(step.icon, 0, 3)];
  char line[48];
  std::snprintf(line, sizeof line, "replay: %s %d of %d", state, step.t, T);
  return line;
}

void FormatReplayClock(int frames, char out[8]) {
  // 5400 frames are 90 seconds and read 01:30, provided the limit is not lower. The remainder by
  // 100 keeps the minutes to two digits, so the text fits the five clock sprites.
  const int seconds = Clamp(frames, 0, kReplayClockLimit) / 60;
  std::snprintf(out, 8, "%02d:%02d", seconds / 60 % 100, seconds % 60);
}
