/*
 * Runs the pre-battle panel that lists the army groups of both sides and lets a player browse the
 * groups and then a chosen group's members. RunArmyGroupPanel owns the input loop: memberCursor
 * decides whether StepGroups or StepMembers gets the input, and each selection moves the map focus
 * and pulses a marker that must be restored before the cursor moves on. Rows, cursors and slide
 * state live in g_PreBattleGroupRows, the member list in the g_Subordinate variables.
 * StepArmyGroupPanel advances the slide and DrawArmyGroupPanel draws from the same state.
 * InitArmyGroupPanel has to come first, as it builds the rows and allocates the sprite blocks.
 */
#include "screens/army_group_panel.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "audio/sound_front_end.h"
#include "battle/state/army_groups.h"
#include "battle/state/name_tables.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "core/app_view.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/random_numbers.h"
#include "screens/map_view.h"
#include "screens/panel_sprites.h"
#include "screens/pre_battle_screen.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/menu_sprites.h"

PreBattleGroupRows g_PreBattleGroupRows{};
std::int32_t g_SubordinateListState = 6;
std::int32_t g_SubordinateUnitCount = 0;
// Entries at or past g_SubordinateUnitCount are left over from earlier listings, so readers check
// the count first.
std::int32_t g_SubordinateUnits[kGroupPanelMembers] = {};

namespace {

constexpr std::uint32_t kUp = 0x1, kDown = 0x2, kLeft = 0x4, kRight = 0x8;
constexpr std::uint32_t kConfirm = 0x210, kCancel = 0x100;
constexpr int kGroupsHelpLine = 18, kMembersHelpLine = 19;
constexpr int kPlayerMarkers = 2, kFreeMarker = 4;
constexpr int kFrameDepth = kMenuSpriteDepth;
// Capacities for a whole block, not per name: AddGlyphs stops adding once the block is full.
constexpr int kListGlyphs = 10 * 8, kDetailGlyphs = 6 * 8 + 16;
constexpr int kGlyphBytes = kGlyphWriterBytes[kGlyphSpriteWithState];

// AppendGlyphs sends the block from its first byte, so the header has to sit directly before the
// sprites, with count kept behind them. Sizes are counted in 16-byte units, hence the alignment.
template <int N>
struct alignas(16) GlyphBlock {
  std::uint8_t header[16];
  std::uint8_t sprites[N][kGlyphBytes];
  std::int32_t count;
};

// Each kind of block exists twice, and PanelParity() picks the copy that a draw call refills.
struct alignas(16) PanelBlocks {
  MenuSpriteBlock<16> lists[2][2];  // parity, side
  GlyphBlock<kListGlyphs> listNames[2][2];
  MenuSpriteBlock<24> detail[2];
  MenuSpriteBlock<1> face[2];
  GlyphBlock<kDetailGlyphs> detailNames[2];
};

PanelBlocks* g_blocks = nullptr;

// A triangle wave with period 2n: for n = 16, counters 0, 8, 16, 24 and 32 give 0, 8, 16, 8 and 0.
// It drives the pulsing highlights.
int Triangle(int counter, int n) {
  const int phase = counter % (2 * n);
  return phase < n ? phase : 2 * n - phase;
}

PreBattleGroupRows& Rows() { return g_PreBattleGroupRows; }

// Turns a visible row into an army group index, or -1. The bounds test also catches the "no side"
// and "no row" cursor values, so callers may pass cursors unchecked.
int GroupOfRow(int side, int row) {
  const PreBattleGroupRows& r = Rows();
  if (side < 0 || side > 1 || row < 0 || row >= r.rowCount[side]) return -1;
  return r.rows[side][row];
}

// Blocks the caller while frames keep running. A set joined flag ends the wait early, so the
// condition may still be false on return.
void RunFramesUntil(bool (*done)()) {
  while (!done() && !GetPreBattleControl().joined) StepPreBattleFrame();
}

// The marker standing for a group: its commanding player's, else the group's own.
void GroupMarker(int side, int group, int* markerGroup, int* index) {
  // A result of 2 means that no player commands the group; 0 and 1 are player indexes and double
  // as marker indexes.
  const int player = FindPlayerOfGroupCommander(side, group);
  if (player != 2) {
    *markerGroup = kPlayerMarkers;
    *index = player;
  } else {
    *markerGroup = side;
    *index = group;
  }
}

// Moves the cursor, relists the members, then focuses and pulses the group's marker. The marker
// selected before is not touched, so callers run RestoreGroupMarker for the old row first.
void SelectArmyGroupRow(int row, int side, int frames) {
  PreBattleGroupRows& r = Rows();
  r.currentSide = side;
  r.cursor[side] = row;
  ListGroupSubordinateUnits(side, row);
  const int group = GroupOfRow(side, row);
  if (group < 0) return;
  int markerGroup = 0, index = 0;
  GroupMarker(side, group, &markerGroup, &index);
  FocusMapOnMarker(frames, markerGroup, index);
  SetMapMarkerBlink(markerGroup, index, kMapMarkerPulse);
}

void RestoreGroupMarker(int row, int side) {
  const int group = GroupOfRow(side, row);
  if (group < 0) return;
  int markerGroup = 0, index = 0;
  GroupMarker(side, group, &markerGroup, &index);
  SetMapMarkerBlink(markerGroup, index, kMapMarkerNormal);
}

// A member who is a player already has a marker, which is pulsed in place. Other members share the
// single free marker, which is moved to the unit's position.
void SelectMemberRow(int member, int side, int frames) {
  Rows().memberCursor = member;
  if (member < 0 || member >= g_SubordinateUnitCount) return;
  const int unit = g_SubordinateUnits[member];
  const int player = FindPlayerByUnit(side, unit);
  if (player != 2) {
    FocusMapOnMarker(frames, kPlayerMarkers, player);
    SetMapMarkerBlink(kPlayerMarkers, player, kMapMarkerPulse);
    return;
  }
  float at[2] = {0, 0};
  if (const UnitRecord* u = GetUnitRecord(side, unit)) GetUnitPosition(u, at);
  // The map takes positions at a hundredth of the unit's scale: 2500 becomes 25. Without a unit
  // record the marker goes to (0, 0).
  PlaceMapMarker(kFreeMarker, 0, 0.0f, at[0] * 0.01f, at[1] * 0.01f);
  SetMapMarkerBlink(kFreeMarker, 0, kMapMarkerPulse);
  FocusMapOnMarker(frames, kFreeMarker, 0);
}

// Undoes SelectMemberRow: a player's own marker returns to normal, while the shared free marker is
// hidden. It looks the unit up in g_SubordinateUnits, so it has to run before another group is
// listed.
void RestoreMemberMarker(int member, int side) {
  if (member < 0 || member >= g_SubordinateUnitCount) return;
  const int player = FindPlayerByUnit(side, g_SubordinateUnits[member]);
  if (player != 2)
    SetMapMarkerBlink(kPlayerMarkers, player, kMapMarkerNormal);
  else
    SetMapMarkerBlink(kFreeMarker, 0, kMapMarkerHidden);
}

void StartSlide(int state) {
  Rows().slideState = state;
  Rows().slideCounter = 0;
}

// Choosing members; false when cancel went back to the groups.
void StepMembers(int side, std::uint32_t pressed, std::uint32_t repeat) {
  // Members stand in two columns, member n at column n % 2 and line n / 2, so up and down move by
  // two while left and right flip the lowest bit. Moves past an edge do nothing and make no sound.
  PreBattleGroupRows& r = Rows();
  const int m = r.memberCursor, count = g_SubordinateUnitCount;
  auto move = [&](int to) {
    PlaySystemSound(0);
    RestoreMemberMarker(m, side);
    SelectMemberRow(to, side, 16);
  };
  if (pressed & kCancel) {
    PlaySystemSound(4);
    ShowHelpBar(kGroupsHelpLine, 16, 1);
    // The member's marker is restored while memberCursor and the list still describe it. Clearing
    // the cursor then hands input back to StepGroups on the next pass.
    RestoreMemberMarker(m, side);
    r.memberCursor = kNoMemberRow;
    SelectArmyGroupRow(r.cursor[side], side, 16);
  } else if (repeat & kUp) {
    if (m >= 2) move(m - 2);
  } else if (repeat & kDown) {
    // With an odd count the last line has no right-hand member. For five members, down from member
    // 3 finds no member 5 and goes to member 4 instead.
    if (m < count - 2)
      move(m + 2);
    else if (m % 2 == 1 && m < count - 1)
      move(m + 1);
  } else if (pressed & kLeft) {
    if (m % 2 == 1) move(m - 1);
  } else if (pressed & kRight) {
    if (m % 2 == 0 && m < count - 1) move(m + 1);
  }
}

// Choosing groups; true when cancel left the panel.
bool StepGroups(std::uint32_t pressed, std::uint32_t repeat) {
  PreBattleGroupRows& r = Rows();
  const int side = r.currentSide;
  if (pressed & kCancel) {
    PlaySystemSound(4);
    // This has to come before ShowArmyGroupPanel(0), which clears the side and cursors needed to
    // find the marker.
    if (side != kNoGroupSide) RestoreGroupMarker(r.cursor[side], side);
    ReturnMapViewHome(24);
    ShowArmyGroupPanel(0);
    return true;
  }
  // With no groups on either side nothing is selected, and cancel is the one input that works.
  if (side == kNoGroupSide) return false;
  const int row = r.cursor[side];
  if (pressed & kConfirm) {
    // A group without listed members can't be entered, so member 0 exists when SelectMemberRow is
    // called below.
    if (g_SubordinateUnitCount <= 0) return false;
    PlaySystemSound(3);
    ShowHelpBar(kMembersHelpLine, 16, 1);
    RestoreGroupMarker(row, side);
    SelectMemberRow(0, side, 16);
  } else if (repeat & (kUp | kDown)) {
    const int n = r.rowCount[side];
    if (n <= 1) return false;
    PlaySystemSound(0);
    RestoreGroupMarker(row, side);
    // Wraps at both ends; adding n keeps the remainder from going negative. With three rows, up
    // from row 0 gives (0 + 2) % 3 = 2.
    SelectArmyGroupRow((repeat & kUp) ? (row + n - 1) % n : (row + 1) % n, side, 16);
  } else if (((pressed & kLeft) && side == 1 && r.rowCount[0] > 0) ||
             ((pressed & kRight) && side == 0 && r.rowCount[1] > 0)) {
    PlaySystemSound(0);
    RestoreGroupMarker(row, side);
    const int to = 1 - side;
    // A side not visited yet has no row of its own: its first.
    SelectArmyGroupRow(r.cursor[to] < r.rowCount[to] ? r.cursor[to] : 0, to, 16);
  }
  return false;
}

// ---- drawing

template <int N>
int AddGlyphs(GlyphBlock<N>* block, const char* text, int glyphWidth, int x, int y, int width,
              int alpha) {
  // Appends one string behind the glyphs already in the block and returns how many were added.
  // Null or empty text, a full block or zero alpha adds nothing.
  const int room = N - block->count;
  if (!text || !*text || room <= 0 || alpha <= 0) return 0;
  SetTextBox(glyphWidth, glyphWidth, x, y, kFrameDepth, width, glyphWidth);
  const int n = std::clamp(DrawTextToPacket(block->sprites[block->count], kGlyphSpriteWithState,
                                            room, 0, text, 1, 0, 0),
                           0, room);
  // Changes the new glyphs alone, so strings added earlier keep their alpha. The cap at 255 stops
  // the byte from wrapping.
  for (int i = block->count; i < block->count + n; ++i)
    block->sprites[i][kPacketAlphaAt] = static_cast<std::uint8_t>(std::min(alpha, 255));
  block->count += n;
  return n;
}

template <int N>
void AppendGlyphs(GlyphBlock<N>* block) {
  if (block->count <= 0) return;
  const auto quadwords = static_cast<std::uint32_t>(block->count) * (kGlyphBytes / 16);
  BuildVifDirectHeader(block->header, quadwords, true);
  // The extra quadword is the header in front of the sprites.
  AppendRefPacket(CurrentPacketList(), block, quadwords + 1);
}

// Counts characters rather than bytes: a Shift-JIS lead byte and the byte after it count as one.
// The p[1] test keeps a lead byte at the end of the string from skipping the terminator.
int CountGlyphs(const char* text) {
  int n = 0;
  for (const char* p = text; p && *p; ++p, ++n) {
    const auto c = static_cast<unsigned char>(*p);
    if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && p[1]) ++p;
  }
  return n;
}

void DrawLists(int parity) {
  const PreBattleGroupRows& r = Rows();
  // g is how far both lists are pushed outwards. At 152 the left frame, 104 wide, starts at x =
  // -152 and is off screen; at 0 the lists are in place.
  int g = 0;
  if (r.slideState == kGroupSlideIn) g = LerpInt(152, 0, r.slideCounter, kGroupSlideFrames);
  if (r.slideState == kGroupSlideOut) g = LerpInt(0, 152, r.slideCounter, kGroupSlideFrames);
  PacketList* list = CurrentPacketList();
  for (int side = 0; side < 2; ++side) {
    auto* sprites = &g_blocks->lists[parity][side];
    auto* names = &g_blocks->listNames[parity][side];
    BeginMenuSprites(sprites);
    names->count = 0;
    const int frameX = side == 0 ? -g : 536 + g;
    const int h = side == 0 ? 64 - g : 576 + g;
    AddPanelFrame(sprites, frameX, 96, 104, 256, 128);
    AddMenuSprite(sprites, GetStationTexture(kSkinHighlightBox), h - 40, 124, 80, 32, 96);
    BindStageScreenTexture(2 + side, list);
    AddMenuSprite(sprites, GetStageScreenTextureWord(2 + side), h - 36, 100, 72, 24, 128);
    // The "no row" value is tested as an upper bound, so kNoGroupRow has to stay greater than any
    // real row index.
    if (side == r.currentSide && r.cursor[side] < kNoGroupRow) {
      // The highlight pulses while groups are being chosen and stays at a dim 24 once input has
      // moved to the members.
      const int alpha = r.memberCursor == kNoMemberRow
                            ? LerpInt(32, 64, Triangle(r.slideCounter, 16), 16)
                            : 24;
      AddMenuSprite(sprites, GetStationTexture(kSkinHighlightBox), h - 56,
                    128 + 22 * r.cursor[side], 112, 24, alpha);
    }
    for (int row = 0; row < r.rowCount[side]; ++row) {
      const char* name = GetOfficerName(GetGroupCommanderNameId(side, r.rows[side][row]));
      // Centres the name on h at 20 pixels a glyph: three glyphs start at h - 30 and are 60 wide.
      const int glyphs = CountGlyphs(name);
      AddGlyphs(names, name, 20, h - glyphs * 10, 130 + 22 * row, 20 * glyphs, 128);
    }
    AppendMenuSprites(sprites);
    AppendGlyphs(names);
  }
}

void DrawDetail(int parity) {
  const PreBattleGroupRows& r = Rows();
  auto* sprites = &g_blocks->detail[parity];
  auto* names = &g_blocks->detailNames[parity];
  auto* face = &g_blocks->face[parity];
  BeginMenuSprites(sprites);
  BeginMenuSprites(face);
  names->count = 0;
  const int side = r.currentSide;
  const int group = side == kNoGroupSide ? -1 : GroupOfRow(side, r.cursor[side]);
  // With no group selected nothing is appended, so the detail part disappears at once when the
  // panel starts to slide out.
  if (g_SubordinateListState == kGroupPanelHidden || group < 0) return;
  const int commander = GetGroupCommanderUnit(side, group);
  AddPanelFrame(sprites, 160, 292, 320, 108, 128);
  // The face has its own block because its texture is bound just before that block is appended.
  if (AddMenuSprite(face, GetFaceTextureWord(), 152, 256, 64, 80, 128)) {
    BindFaceTexture(GetPlacementLeaderWeapon(side, commander));
    AppendMenuSprites(face);
  }
  const int m = r.memberCursor;
  if (m < kNoMemberRow)
    AddMenuSprite(sprites, GetStationTexture(kSkinHighlightBox), 292 + 92 * (m % 2),
                  334 + 20 * (m / 2), 112, 24, LerpInt(32, 64, Triangle(r.slideCounter, 16), 16));
  // Eight squares, one lit per full 100 points of morale: 550 gives 5, so five are bright and
  // three dim.
  const int morale = GetGroupMorale(side, group) / 100;
  for (int i = 0; i < 8; ++i)
    AddMenuSprite(sprites, GetStationTexture(kSkinHighlightBox), 216 + 8 * i, 344, 8, 8,
                  morale >= i + 1 ? 128 : 32);
  // The bar is full at 256 soldiers, 64 pixels wide; 128 soldiers give 32 pixels.
  const int soldiers = std::min(SumGroupMemberCounts(side, group), 256);
  AddMenuSprite(sprites, GetStationTexture(kSkinHighlightBox), 216, 364, 64 * soldiers / 256, 4,
                128);
  const int nameId = GetGroupCommanderNameId(side, group);
  SetTextColor(7);
  const char* reading = GetOfficerNameReading(nameId);
  AddGlyphs(names, reading, 12, 212 + (96 - 12 * CountGlyphs(reading)) / 2, 300, 96, 128);
  const char* name = GetOfficerName(nameId);
  AddGlyphs(names, name, 20, 220 + (80 - 20 * CountGlyphs(name)) / 2, 312, 80, 128);
  SetTextColor(0);
  for (int n = 0; n < g_SubordinateUnitCount; ++n) {
    const char* member = GetOfficerName(GetPlacementLeaderNameId(side, g_SubordinateUnits[n]));
    AddGlyphs(names, member, 20, 308 + 92 * (n % 2) + (80 - 20 * CountGlyphs(member)) / 2,
              336 + 20 * (n / 2), 80, 128);
  }
  AppendMenuSprites(sprites);
  AppendGlyphs(names);
}

}  // namespace

// ---- the list variables

void ListGroupSubordinateUnits(int side, int row) {
  // Refills the shared member list for a row. The count is zeroed first, so a row without a group
  // leaves an empty list but still marks it as shown.
  g_SubordinateListState = kGroupPanelShown;
  g_SubordinateUnitCount = 0;
  const int group = GroupOfRow(side, row);
  if (group < 0) return;
  // The panel has room for six: members past the sixth are neither read nor listed.
  const int count = std::clamp(CountGroupOfficers(side, group), 0, kGroupPanelMembers);
  for (int n = 0; n < count; ++n) g_SubordinateUnits[n] = GetGroupOfficer(side, group, n);
  g_SubordinateUnitCount = count;
}

// ---- the queries

int GetArmyGroupStateAtTime(int t, int side, int group) {
  // Returns 0 while the group is on the field, 1 while it is yet to appear or return, 2 once it is
  // routed for good, and 3 for an unused slot. The stored times are divided by 30 to compare with
  // t. With appear 900, rout 1800, reappear 2700 and no second rout, t = 29 gives 1, 30 gives 0,
  // 60 gives 1 and 90 gives 0.
  if (!IsGroupInUse(side, group)) return 3;
  const int appear = GetGroupAppearTime(side, group);
  const int rout = GetGroupRoutTime(side, group);
  const int reappear = GetGroupReappearTime(side, group);
  const int secondRout = GetGroupSecondRoutTime(side, group);
  if (appear == kGroupNever) return 1;
  if (rout == kGroupNever || t < rout / 30) return t < appear / 30 ? 1 : 0;
  if (reappear == kGroupNever) return 2;
  if (reappear == 0) return 1;
  if (secondRout != kGroupNever && t >= secondRout / 30) return 2;
  return t < reappear / 30 ? 1 : 0;
}

bool IsArmyGroupPresent(int side, int group) {
  if (side < 0 || side > 1 || group < 0 || group >= kArmyGroupsPerSide) return false;
  return IsGroupInUse(side, group) && GetGroupActiveFlag(side, group);
}

int FindPlayerOfGroupCommander(int side, int group) {
  // Bad indexes give 2, the same answer as "no player", so callers need no separate check.
  if (side < 0 || side > 1 || group < 0 || group >= kArmyGroupsPerSide) return 2;
  return FindPlayerByUnit(side, GetGroupCommanderUnit(side, group));
}

// ---- the panel

void BuildArmyGroupRows() {
  PreBattleGroupRows& r = Rows();
  // Packs the groups present on each side into consecutive rows, in group order. Cursors hold row
  // numbers, so a rebuild can make an existing cursor point at another group.
  for (int side = 0; side < 2; ++side) {
    r.rowCount[side] = 0;
    for (int g = 0; g < kArmyGroupsPerSide; ++g)
      if (IsArmyGroupPresent(side, g)) r.rows[side][r.rowCount[side]++] = g;
  }
}

void InitArmyGroupPanel() {
  PreBattleGroupRows& r = Rows();
  // Clears everything, so the rows must be built after it and the "none" values set again, as zero
  // would mean a real side or row.
  r = {};
  r.shown = kGroupPanelHidden;
  BuildArmyGroupRows();
  r.slideState = kGroupSlideHidden;
  r.currentSide = kNoGroupSide;
  r.cursor[0] = r.cursor[1] = kNoGroupRow;
  r.memberCursor = kNoMemberRow;
  g_SubordinateListState = kGroupPanelHidden;
  g_SubordinateUnitCount = 0;
  // The blocks are kept if they already exist. If the allocation fails, g_blocks stays null and
  // DrawArmyGroupPanel draws nothing.
  if (!g_blocks) {
    void* memory = AllocGameMemory(16, sizeof(PanelBlocks));
    if (memory) g_blocks = new (memory) PanelBlocks{};
  }
}

void FreeArmyGroupPanel() {
  if (!g_blocks) return;
  // The blocks were built by placement new, so the destructor is called by hand before the memory
  // goes back. Clearing the pointer lets InitArmyGroupPanel allocate again.
  g_blocks->~PanelBlocks();
  FreeGameMemory(g_blocks);
  g_blocks = nullptr;
}

void StepArmyGroupPanel() {
  PreBattleGroupRows& r = Rows();
  if (r.slideState == kGroupSlideHidden) return;
  // The counter keeps running after the slide-in has finished, because the highlight pulses are
  // timed by it.
  ++r.slideCounter;
  if (r.slideCounter < kGroupSlideFrames) return;
  if (r.slideState == kGroupSlideIn) r.slideState = kGroupSlideShown;
  if (r.slideState == kGroupSlideOut) r.slideState = kGroupSlideHidden;
}

void DrawArmyGroupPanel() {
  if (!g_blocks || Rows().slideState == kGroupSlideHidden) return;
  const int parity = PanelParity();
  // The detail part is appended before the lists.
  DrawDetail(parity);
  DrawLists(parity);
}

void ShowArmyGroupPanel(int show) {
  PreBattleGroupRows& r = Rows();
  if (show) {
    StartMarkerFade(-4, 64);
    r.shown = kGroupPanelShown;
    ShowHelpBar(kGroupsHelpLine, 16, 0);
    StartSlide(kGroupSlideIn);
    RunFramesUntil([] { return g_PreBattleGroupRows.slideState == kGroupSlideShown; });
    return;
  }
  StartMarkerFade(4, 128);
  HideHelpBar(0);
  // The selection is cleared before the slide starts, so the lists leave without a highlight. The
  // panel counts as hidden only after the wait.
  r.currentSide = kNoGroupSide;
  r.cursor[0] = r.cursor[1] = kNoGroupRow;
  r.memberCursor = kNoMemberRow;
  g_SubordinateListState = kGroupPanelHidden;
  g_SubordinateUnitCount = 0;
  StartSlide(kGroupSlideOut);
  RunFramesUntil([] { return g_PreBattleGroupRows.slideState == kGroupSlideHidden; });
  r.shown = kGroupPanelHidden;
}

int RunArmyGroupPanel(int player) {
  PreBattleGroupRows& r = Rows();
  // Starts on side 0 if it has any group, else on side 1, else with no selection.
  const int side = r.rowCount[0] > 0 ? 0 : r.rowCount[1] > 0 ? 1 : kNoGroupSide;
  ShowArmyGroupPanel(1);
  if (side != kNoGroupSide && !GetPreBattleControl().joined) SelectArmyGroupRow(0, side, 24);
  // Player 1's buttons are in the upper 16 bits of the input words. For player 0 those bits remain
  // after the shift, but the button masks don't test them.
  const int shift = 16 * (player == 1 ? 1 : 0);
  for (;;) {
    // Checked on each pass, so a join during the opening slide or a later frame ends the loop
    // before more input is handled.
    if (GetPreBattleControl().joined) return 4;
    const std::uint32_t pressed = g_InputPressed >> shift, repeat = g_InputRepeat >> shift;
    if (r.memberCursor == kNoMemberRow) {
      if (StepGroups(pressed, repeat)) return kPreBattleBackToMenu;
    } else {
      StepMembers(r.currentSide, pressed, repeat);
    }
    StepPreBattleFrame();
  }
}
