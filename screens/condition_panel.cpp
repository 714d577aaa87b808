/*
 * Turns the stage's two condition kinds into coloured texts, officer and place labels, and lines
 * that follow their targets on the map. InitConditionPanel does the slow part once: composing the
 * texts fills the label lists in g_panel as a side effect, the officers' labels are then resolved
 * to map markers, and both are built into two display blocks, one for each frame parity. That
 * order matters, as each step reads what the one before it stored. Each frame
 * UpdateConditionPointers only moves line corners in the current block and appends it by
 * reference, unless the panel is idle. The map tab loop switches the panel to shown, and
 * cancelling it switches back to idle.
 */
#include "screens/condition_panel.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "audio/sound_front_end.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/name_tables.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "screens/army_group_panel.h"
#include "screens/map_view.h"
#include "screens/officer_cards.h"
#include "screens/pre_battle_screen.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_messages.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

// The index is the place number used by kKinds and the label list; each row holds the name's
// message and the map cell. Place 18, for example, is message 324 at cell (10, 6).
constexpr ConditionPlace kPlaces[kConditionPlaces] = {
    {306, 17, 11}, {307, 10, 15}, {308, 1, 12}, {309, 6, 12}, {310, 4, 7},  {311, 2, 11},
    {312, 14, 11}, {313, 12, 7},  {314, 17, 6}, {315, 4, 1},  {316, 7, 1},  {317, 2, 5},
    {318, 8, 2},   {319, 7, 4},   {320, 4, 4},  {321, 6, 9},  {322, 6, 15}, {323, 9, 19},
    {324, 10, 6},  {325, 16, 7},  {326, 9, 5},
};
// The message for a kind is 328 + kind, so kind 20 takes message 348. The comma at 327 sits right
// after the last place name, 326.
constexpr int kCommaMessage = 327, kFirstConditionMessage = 328;

// ---- pieces

// A: the side's commanders, G: a group's commander, F: the side's army, P: a place. A place
// marked `labelOnly` gets its label but stays out of the text.
struct PieceSpec {
  char kind;
  // For 'A' and 'F', `a` is the side; for 'G' it is the group and `b` the side; for 'P' it is the
  // place number.
  int a, b;
  bool labelOnly;
};
struct KindSpec {
  int count;
  PieceSpec pieces[4];
};

// The order in a row is the order in which ComposeConditionText receives the pieces, and also the
// order in which labels are added. Kind 5 gives the commanders of side 0's groups 0 and 1, then
// place 9. Rows with a count of 0 use their message alone.
constexpr KindSpec kKinds[kConditionKinds] = {
    {1, {{'A', 1, 0, false}}},                                                            // 0
    {1, {{'F', 1, 0, false}}},                                                            // 1
    {2, {{'P', 0, 0, false}, {'P', 1, 0, false}}},                                        // 2
    {3, {{'P', 2, 0, false}, {'P', 3, 0, false}, {'P', 4, 0, false}}},                    // 3
    {4, {{'P', 5, 0, false}, {'P', 6, 0, false}, {'P', 7, 0, false}, {'P', 8, 0, false}}},  // 4
    {3, {{'G', 0, 0, false}, {'G', 1, 0, false}, {'P', 9, 0, false}}},                    // 5
    {2, {{'G', 0, 1, false}, {'G', 1, 1, false}}},                                        // 6
    {3, {{'G', 2, 0, false}, {'G', 3, 0, false}, {'P', 10, 0, false}}},                   // 7
    {0, {}},                                                                              // 8
    {2, {{'A', 0, 0, false}, {'P', 11, 0, false}}},                                       // 9
    {3, {{'A', 1, 0, false}, {'A', 0, 0, false}, {'P', 12, 0, false}}},                   // 10
    {0, {}},                                                                              // 11
    {3, {{'A', 1, 0, false}, {'A', 0, 0, false}, {'P', 11, 0, false}}},                   // 12
    {0, {}}, {0, {}}, {0, {}}, {0, {}}, {0, {}}, {0, {}}, {0, {}},                        // 13..19
    {1, {{'A', 0, 0, false}}},                                                            // 20
    {2, {{'A', 0, 0, false}, {'F', 0, 0, false}}},                                        // 21
    {2, {{'G', 2, 0, false}, {'A', 0, 0, false}}},                                        // 22
    {2, {{'G', 0, 0, false}, {'G', 1, 0, false}}},                                        // 23
    {1, {{'F', 0, 0, false}}},                                                            // 24
    {2, {{'P', 13, 0, false}, {'P', 14, 0, false}}},                                      // 25
    {3, {{'A', 0, 0, false}, {'P', 18, 0, true}, {'P', 19, 0, true}}},                    // 26
    {3, {{'A', 0, 0, false}, {'A', 1, 0, false}, {'P', 12, 0, false}}},                   // 27
    {1, {{'A', 0, 0, false}}},                                                            // 28
    {4, {{'A', 0, 0, false}, {'A', 1, 0, false}, {'P', 15, 0, false}, {'P', 16, 0, true}}},  // 29
    {2, {{'A', 0, 0, false}, {'A', 1, 0, false}}},                                        // 30
    {3, {{'G', 0, 1, false}, {'G', 1, 1, false}, {'P', 9, 0, false}}},                    // 31
    {3, {{'A', 0, 0, false}, {'A', 1, 0, false}, {'P', 17, 0, false}}},                   // 32
    {3, {{'A', 0, 0, false}, {'A', 1, 0, false}, {'P', 20, 0, false}}},                   // 33
};

// Shared by every step: the text builders append to its label lists, and the resolver, the block
// builder and the per-frame update read them.
ConditionPanelState g_panel;

const char* Text(const char* s) { return s ? s : ""; }

// The colour escape, the text and the colour reset, appended within a piece's bound.
void AppendColoured(std::string& piece, int colour, const char* text) {
  // The colour is a single digit, so it has to lie in 0..9; colour 3 gives the three bytes ESC,
  // 'C', '3', which count against the piece's bound.
  const char open[] = {'\x1b', 'C', static_cast<char>('0' + colour), '\0'};
  AppendBoundedSjis(piece, open, kConditionPieceMax);
  AppendBoundedSjis(piece, Text(text), kConditionPieceMax);
  AppendBoundedSjis(piece, "\x1bR", kConditionPieceMax);
}

int SideColour(int side) { return side == 0 ? 3 : 1; }

// Returns the coloured names joined by commas and also adds each officer to the side's label list.
// The two fill up separately: with six short names the text holds all six while the list stops at
// four, and with very long names the text is cut while the labels go on.
std::string SideCommanderNames(int side) {
  std::string piece;
  const int count = std::max(CountListedOfficers(side), 0);
  for (int n = 0; n < count; ++n) {
    const int unit = GetListedOfficerSlot(side, n);
    const int nameId = GetPlacementLeaderNameId(side, unit);
    // Added after the previous name's colour reset, so the comma is not tinted with the side's
    // colour.
    if (n > 0) AppendBoundedSjis(piece, Text(g_UiMessages[kCommaMessage]), kConditionPieceMax);
    AppendColoured(piece, SideColour(side), GetOfficerName(nameId));
    AddConditionLabel(g_panel.names[side], nameId, unit);
    // A full piece and a full list: nothing further can change.
    if (piece.size() >= kConditionPieceMax && g_panel.names[side].count >= 4) break;
  }
  return piece;
}

// Takes the group first and the side second, the reverse of the GetGroupCommanderUnit call below;
// mind the order when adding callers.
std::string GroupCommanderName(int group, int side) {
  const int unit = GetGroupCommanderUnit(side, group);
  const int nameId = GetPlacementLeaderNameId(side, unit);
  std::string piece;
  AppendColoured(piece, SideColour(side), GetOfficerName(nameId));
  AddConditionLabel(g_panel.names[side], nameId, unit);
  return piece;
}

std::string SideArmyName(int side) {
  std::string piece;
  AppendColoured(piece, SideColour(side), GetArmyName(GetSideKingdom(side)));
  return piece;
}

// The label list stores the number as given; its later readers go through GetConditionPlace, which
// limits it to the table.
std::string PlaceName(int n) {
  std::string piece;
  AppendColoured(piece, 4, g_UiMessages[GetConditionPlace(n).message]);
  AddConditionLabel(g_panel.places, n);
  return piece;
}

const char* ConditionMessage(int kind) {
  const long n = static_cast<long>(kFirstConditionMessage) + kind;
  // A number past the table (scenario data) has no message.
  return kind >= 0 && n < kUiMessageCount ? Text(g_UiMessages[n]) : "";
}

// ---- display blocks

constexpr std::uint32_t kDepth = 0xFFC0;
// Four slots for side 0, four for side 1, then four for the places.
constexpr int kLabelSlots = 12;
constexpr int kTextGlyphs = 48, kLabelGlyphs = 5;
constexpr int kGlyphBytes = kGlyphWriterBytes[kGlyphSpriteWithState];
// 2 * 48 + 12 * 5 = 156 glyphs. Since AddText holds every text to its own share, full condition
// texts still leave each label its five glyphs.
constexpr int kGlyphRoom = 2 * kTextGlyphs + kLabelSlots * kLabelGlyphs;

// The packets lie back to back from `frame` at the start of a block of fixed size, which is
// appended whole: what they leave of it is one packet of NOP registers, read and passed over.
struct alignas(16) ConditionBlock {
  // Glyphs come last because their number varies: everything before them keeps a fixed offset, and
  // the unused tail is one run that PadBlock can cover.
  std::uint8_t header[16];
  std::uint8_t frame[9][kUiQuadPacketBytes];
  std::uint8_t labels[2][kUiSpritePacketBytes];
  std::uint8_t lines[kLabelSlots][kUiQuadPacketBytes];
  std::uint8_t bars[kLabelSlots][3][kUiQuadPacketBytes];
  std::uint8_t glyphs[kGlyphRoom][kGlyphBytes];
};
static_assert(sizeof(ConditionBlock) <= kConditionBlockBytes);
constexpr std::uint32_t kConditionBlockQuadwords = kConditionBlockBytes / 16;
constexpr std::uint32_t kNopRegister = 0xF;
// The packets are read as one continuous stream, so padding between the arrays would be taken for
// packet data. This holds the layout to 57 quads and 2 sprites with no gap.
static_assert(offsetof(ConditionBlock, glyphs) - offsetof(ConditionBlock, frame) ==
              (9 + kLabelSlots + 3 * kLabelSlots) * kUiQuadPacketBytes + 2 * kUiSpritePacketBytes);

// One block for each frame parity. A packet list only refers to a block, so the lines of this
// frame are moved in one while the block appended last frame stays as it was.
ConditionBlock* g_blocks[2] = {nullptr, nullptr};

struct Rgba {
  std::uint8_t r, g, b, a;
};
constexpr Rgba kSideColours[2] = {{0x40, 0x40, 0x80, 0x80}, {0x80, 0x40, 0x40, 0x80}};
constexpr Rgba kPlaceColour = {0x80, 0x80, 0x80, 0x80};

// Points at a corner's colour bytes, alpha being the fourth; the corner's position lies 16 bytes
// further on.
std::uint8_t* QuadCorner(std::uint8_t* packet, int corner) {
  return packet + kPacketColourAt + kQuadCornerBytes * corner;
}

std::int32_t ScaleX(float x) { return static_cast<std::int32_t>(x * CurrentAppView().scale2dX); }
std::int32_t ScaleY(float y) { return static_cast<std::int32_t>(y * CurrentAppView().scale2dY); }

void PutCorner(std::uint8_t* packet, int corner, std::int32_t x, std::int32_t y) {
  std::uint8_t* xyz = QuadCorner(packet, corner) + 16;
  // X fills the low 16 bits and y the high 16. The mask keeps a negative x from spilling its sign
  // bits into y: -1 becomes 0xFFFF.
  const std::uint32_t low = (static_cast<std::uint32_t>(x) & 0xFFFF) | static_cast<std::uint32_t>(y) << 16;
  std::memcpy(xyz, &low, 4);
  std::memcpy(xyz + 4, &kDepth, 4);
}

void CopyCorner(std::uint8_t* packet, int to, int from) {
  // Copies the eight position bytes, x, y and depth, and leaves the colour alone.
  std::memcpy(QuadCorner(packet, to) + 16, QuadCorner(packet, from) + 16, 8);
}

void SetCornerAlphas(std::uint8_t* packet, std::uint8_t alpha) {
  for (int c = 0; c < 4; ++c) QuadCorner(packet, c)[3] = alpha;
}

// A line collapsed on its anchor: (x, y) and (x + dx, y) for both ends.
void BuildLine(std::uint8_t* packet, int x, int y, int dx, Rgba colour) {
  const std::uint64_t word = GetStationTexture(kSkinBarFrame);
  BuildTexturedQuadPacket(packet, GetTextureWordLow(word), GetTextureWordHigh(word), x, y, kDepth, 4, 1,
                          0, 0, 32, 8, kBlendAlpha, 1, 32, 8, true);
  for (int c = 0; c < 4; ++c) {
    // Even corners lie on the anchor and odd ones at dx from it. So 0 and 1 are the near end,
    // which stays put, and 2 and 3 the far end, which PointLine moves.
    PutCorner(packet, c, ScaleX(static_cast<float>(c % 2 == 0 ? x : x + dx)), ScaleY(static_cast<float>(y)));
    std::uint8_t* rgba = QuadCorner(packet, c);
    rgba[0] = colour.r;
    rgba[1] = colour.g;
    rgba[2] = colour.b;
    rgba[3] = colour.a;
  }
}

// Counts a two-byte Shift-JIS character as one glyph. A lead byte right before the terminator
// counts alone, so the scan does not step over the end of the string.
int CountGlyphs(const char* text) {
  int n = 0;
  for (const char* p = text; p && *p; ++p, ++n) {
    const auto c = static_cast<unsigned char>(*p);
    if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && p[1]) ++p;
  }
  return n;
}

// The block's glyphs written so far, while it is built.
int g_glyphCount = 0;

void AddText(ConditionBlock* b, const char* text, int glyphs, int x, int y, int w, int h, int room) {
  // Limits the text to what is left of the glyph array, whatever its own allowance, so that a full
  // block drops glyphs instead of writing past its end.
  room = std::min(room, kGlyphRoom - g_glyphCount);
  if (!text || !*text || room <= 0) return;
  SetTextBox(glyphs, glyphs, x, y, kDepth, w, h);
  const int n =
      DrawTextToPacket(b->glyphs[g_glyphCount], kGlyphSpriteWithState, room, 0, text, 1, 0, 0);
  // Clamped so that the next text's start can neither move back nor pass the room just granted.
  g_glyphCount += std::clamp(n, 0, room);
}

// One label slot: its line, bar and text. `left` columns end at the anchor.
void BuildLabel(ConditionBlock* b, int slot, bool used, bool left, int row, const char* text, int textWidth,
                Rgba colour) {
  // Labels step down and outwards by 24 a row: row 1 has y = 110 and its anchor at 232 on the left
  // or 408 on the right. An unused slot goes to (640, 448), the far corner of the layout.
  const int y = 86 + 24 * row;
  const int anchor = used ? (left ? 256 - 24 * row : 384 + 24 * row) : 640;
  const int lineY = used ? y : 448;
  BuildLine(b->lines[slot], anchor, lineY, left ? -4 : 4, colour);
  // Lines start out invisible; PointLine raises the alpha once the target has a position on
  // screen.
  SetCornerAlphas(b->lines[slot], 0);
  BuildCursorBar(b->bars[slot]);
  BuildThreeSliceBarColored(b->bars[slot], left && used ? anchor - 96 : anchor, lineY + 2, kDepth, 96, 8, 8,
                            colour.r, colour.g, colour.b, used ? colour.a : 0);
  // The unused slot's line and bar are still built, because the block's fixed layout has them read
  // in any case; only its glyphs are left out.
  if (!used) return;
  // Left labels are right-aligned, ending 16 before the anchor: three glyphs of 20 in row 0 start
  // at 256 - 60 - 16 = 180.
  const int x = left ? anchor - textWidth - 16 : anchor + 16;
  AddText(b, text, 20, x, y - 18, 80, 20, kLabelGlyphs);
}

// Fills the block from the end of its packets with one PACKED tag of NOP registers.
void PadBlock(ConditionBlock* b) {
  const std::size_t used =
      offsetof(ConditionBlock, glyphs) + static_cast<std::size_t>(g_glyphCount) * kGlyphBytes;
  const auto rest = static_cast<std::uint32_t>(kConditionBlockQuadwords - used / 16);
  auto* at = reinterpret_cast<std::uint8_t*>(b) + used;
  // Wipes what an earlier, longer build left behind the current glyphs, as the blocks are reused.
  std::memset(at, 0, std::size_t{rest} * 16);
  // The tag takes one quadword itself, so it announces rest - 1 quadwords of registers to pass
  // over.
  PackGsTextureRegister(at, rest - 1, 1, 0, 0, 0, 1, kNopRegister, 0);
}

void BuildBlock(ConditionBlock* b) {
  const ConditionPanelState& s = g_panel;
  // Must come before the first AddText, which uses the count as its write position.
  g_glyphCount = 0;
  // The header is one of the block's 2232 quadwords and does not count itself, hence 2231.
  BuildVifDirectHeader(b->header, kConditionBlockQuadwords - 1, true);
  BuildCursorFrame(b->frame);
  BuildNineSliceFrame(b->frame, 96, 317, kDepth, 448, 84, 0, 0);
  const std::uint64_t labels = GetStationExtraTexture(4);
  for (int k = 0; k < 2; ++k) {
    const int y = 319 + 40 * k;
    // Both row titles share one 128 x 48 image; row k shows the 24 lines starting at 24 * k.
    BuildTexturedSpritePacket(b->labels[k], GetTextureWordLow(labels), GetTextureWordHigh(labels), 48, y - 2,
                              kDepth, 128, 24, 0, 24 * k, 128, 24, kBlendAlpha, 1, 128, 48, true, false);
    AddText(b, s.texts[k].c_str(), 20, 176, y, 400, 40, kTextGlyphs);
  }
  for (int side = 0; side < 2; ++side)
    for (int r = 0; r < 4; ++r) {
      const bool used = r < s.names[side].count;
      const char* name = used ? GetOfficerName(s.names[side].ids[r]) : "";
      BuildLabel(b, 4 * side + r, used, side == 0, r, name, 20 * CountGlyphs(name), kSideColours[side]);
    }
  for (int i = 0; i < 4; ++i) {
    const bool used = i < s.places.count;
    const int column = i % 2;
    // Places alternate between the left and right columns and continue below the officers there:
    // with three names on side 0, place entry 0 gets row 3 and entry 2 row 4.
    const int row = s.names[column].count + i / 2;
    const char* name = used ? Text(g_UiMessages[GetConditionPlace(s.places.ids[i]).message]) : "";
    // Takes the name to consist of two-byte characters: six bytes make three glyphs, 60 wide. A
    // single-byte name would come out at half its width.
    const int width = static_cast<int>(std::strlen(name)) / 2 * 20;
    BuildLabel(b, 8 + i, used, column == 0, used ? row : 0, name, width, kPlaceColour);
  }
  // Has to be last, since the padding starts where the final glyph ended.
  PadBlock(b);
}

// Far ends onto the point, or back onto the near ends (the line vanishes).
void PointLine(std::uint8_t* line, bool visible, float x, float y) {
  if (!visible) {
    // Puts the far end back on the near end, so no stale position from an earlier frame remains in
    // the block.
    CopyCorner(line, 2, 0);
    CopyCorner(line, 3, 1);
    SetCornerAlphas(line, 0);
    return;
  }
  PutCorner(line, 2, ScaleX(x + 2), ScaleY(y));
  PutCorner(line, 3, ScaleX(x - 2), ScaleY(y));
  SetCornerAlphas(line, 128);
}

bool Joined() { return GetPreBattleControl().joined != 0; }
// Each player has 16 bits of the input word, player 1 the upper half; any other number reads
// player 0.
bool CancelPressed(int player) { return (g_InputPressed & (INPUT_CANCEL << (16 * (player == 1 ? 1 : 0)))) != 0; }

constexpr float kQuarterTurn = 0.78539816f;
// A swing from one limit to the other covers pi/2, which makes 512 frames at this step.
constexpr float kSwingStep = 0.0030679617f;  // pi / 1024
constexpr int kHelpLine = 0, kHelpDepth = 0xFFFE;

}  // namespace

const ConditionPlace& GetConditionPlace(int n) { return kPlaces[std::clamp(n, 0, kConditionPlaces - 1)]; }

ConditionPanelState& GetConditionPanelState() { return g_panel; }

std::string FormatBattleCondition(int which) {
  const int kind = which == 0 ? GetVictoryConditionKind() : GetDefeatConditionKind();
  const char* message = ConditionMessage(kind);
  std::vector<std::string> pieces;
  // A kind outside the table names nobody and becomes its plain message: kind 40 gives message
  // 368.
  if (kind >= 0 && kind < kConditionKinds) {
    const KindSpec& spec = kKinds[kind];
    for (int i = 0; i < spec.count; ++i) {
      const PieceSpec& p = spec.pieces[i];
      std::string piece;
      switch (p.kind) {
        case 'A': piece = SideCommanderNames(p.a); break;
        case 'G': piece = GroupCommanderName(p.a, p.b); break;
        case 'F': piece = SideArmyName(p.a); break;
        default: piece = PlaceName(p.a); break;
      }
      // A label-only piece is still built above, because building it is what adds its label; only
      // its text is dropped.
      if (!p.labelOnly) pieces.push_back(std::move(piece));
    }
  }
  return ComposeConditionText(kind, message, pieces);
}

void ResolveConditionPointers() {
  ConditionPanelState& s = g_panel;
  for (int side = 0; side < 2; ++side)
    for (int r = 0; r < 4; ++r) {
      // Reset first, so that every early exit below leaves the entry without a marker. Otherwise
      // the marker group is 2 for a player's own marker, or the side number for an army group's.
      s.markerGroups[side][r] = kConditionNoMarker;
      s.markerIndexes[side][r] = 0;
      if (r >= s.names[side].count) continue;
      const int unit = s.names[side].units[r];
      const int player = FindPlayerByUnit(side, unit);
      // 2 stands for no player, as the players are 0 and 1. A player's marker wins over that of
      // the group his unit belongs to.
      if (player != 2) {
        s.markerGroups[side][r] = 2;
        s.markerIndexes[side][r] = player;
        continue;
      }
      const UnitRecord* u = GetUnitRecord(side, unit);
      const int group = u ? GetUnitGroup(u) : -1;
      if (IsArmyGroupPresent(side, group)) {
        s.markerGroups[side][r] = side;
        s.markerIndexes[side][r] = group;
      }
    }
}

void InitConditionPanel() {
  // Has to come first: the formatters append to the label lists, and labels of an earlier stage
  // would otherwise remain. Victory is composed before defeat, so its labels take the first slots.
  g_panel = ConditionPanelState{};
  g_panel.texts[0] = FormatBattleCondition(0);
  g_panel.texts[1] = FormatBattleCondition(1);
  ResolveConditionPointers();
  for (ConditionBlock*& b : g_blocks) {
    if (!b) {
      void* memory = AllocGameMemory(16, kConditionBlockBytes);
      // Without memory this parity keeps a null block, which the per-frame update skips, so the
      // panel is simply not drawn on those frames.
      if (!memory) continue;
      b = new (memory) ConditionBlock{};
    }
    BuildBlock(b);
  }
}

void FreeConditionPanel() {
  for (ConditionBlock*& b : g_blocks) {
    if (!b) continue;
    b->~ConditionBlock();
    FreeGameMemory(b);
    // Lets a later InitConditionPanel allocate again and makes a second release do nothing.
    b = nullptr;
  }
}

const std::uint8_t* GetConditionLineQuad(int parity, int slot) {
  const ConditionBlock* b = g_blocks[parity & 1];
  return b && slot >= 0 && slot < kLabelSlots ? b->lines[slot] : nullptr;
}

void UpdateConditionPointers() {
  const ConditionPanelState& s = g_panel;
  ConditionBlock* b = g_blocks[CurrentAppView().frameParity & 1];
  // While idle nothing is appended, so neither the frame nor the texts appear although the blocks
  // are built.
  if (s.state == kConditionPanelIdle || !b) return;
  for (int side = 0; side < 2; ++side)
    for (int r = 0; r < 4; ++r) {
      float x = 0, y = 0;
      const bool marked = r < s.names[side].count && s.markerGroups[side][r] != kConditionNoMarker;
      // The marker is projected anew each frame, so the line follows the turning map, but which
      // marker it follows was fixed by ResolveConditionPointers.
      const bool visible = marked && ProjectMapMarker(s.markerGroups[side][r], s.markerIndexes[side][r], &x, &y);
      PointLine(b->lines[4 * side + r], visible, x, y);
    }
  for (int i = 0; i < 4; ++i) {
    float x = 0, y = 0;
    const ConditionPlace& place = GetConditionPlace(s.places.ids[i]);
    // The count is tested before projecting: the place fetched above for an entry past the list is
    // just a clamped table row and must not get a line.
    const bool visible = i < s.places.count && ProjectMapCell(place.cellX, place.cellZ, &x, &y);
    PointLine(b->lines[8 + i], visible, x, y);
  }
  AppendRefPacket(CurrentPacketList(), b, kConditionBlockQuadwords);
}

int RunMapTabPanel(int player) {
  ShowHelpBar(kHelpLine, kHelpDepth, 0);
  g_panel.state = kConditionPanelShown;
  float step = kSwingStep;
  for (;;) {
    // Tested before cancel, so a join in the same frame wins.
    if (Joined()) return 4;
    if (CancelPressed(player)) {
      PlaySystemSound(4);
      HideHelpBar(0);
      ReturnMapViewHome(24);
      g_panel.state = kConditionPanelIdle;
      return kPreBattleBackToMenu;
    }
    const float angle = GetMapOrbitAngle();
    // Reverses only while the step still leads outwards. After overshooting the limit the first
    // step back may not be enough to return inside, and a test of the angle alone would flip the
    // direction again and leave the map trembling there.
    if ((step > 0 && angle > kQuarterTurn) || (step <= 0 && angle < -kQuarterTurn)) step = -step;
    RotateMapOrbit(step);
    StepPreBattleFrame();
  }
}

// Leaves g_panel.state alone, so this loop does not bring up the condition lines; it only opens
// the card and waits.
int RunWeaponCardPanel(int player) {
  ShowHelpBar(kHelpLine, kHelpDepth, 0);
  OpenWeaponCard(player, 236, 120);
  for (;;) {
    if (Joined()) return 4;
    if (CancelPressed(player)) {
      PlaySystemSound(4);
      CloseWeaponCard();
      HideHelpBar(0);
      return kPreBattleBackToMenu;
    }
    StepPreBattleFrame();
  }
}
