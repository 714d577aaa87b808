/*
 * Turns a movie's frame number into a subtitle line and the line into packets of glyph sprites.
 * PrepareMovieSubtitles allocates the one shared work area and fills in the parts of its blocks
 * that stay the same. For each frame DrawMovieSubtitles picks the line, LayoutSubtitleLine writes
 * its glyphs once, and DrawSubtitleLine copies them into nine blocks of the current parity,
 * leaving the other parity's blocks alone. Without a work area, before preparing or after freeing,
 * these steps do nothing and the list is closed without subtitles.
 */
#include "audio/movie_subtitles.h"

#include <cstring>

#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/game_memory.h"
#include "save/save_options.h"

namespace {

SubtitleTextWriter g_textWriter = nullptr;

constexpr std::uint32_t kLinearFilter = 1;
constexpr std::uint32_t kRegTest = 0x47;
constexpr std::uint32_t kSubtitleAlphaTest = 0x3000D;
// Offsets of the header, the state packet, the sprite tag and the glyphs in a block.
constexpr int kStateAt = 16, kTagAt = 80, kGlyphsAt = 96;
static_assert(kGlyphsAt + kSubtitleGlyphs * kSubtitleGlyphBytes == kSubtitleBlockBytes);
// A glyph sprite: its colour, and the two corners' packed x (low 16 bits) and y (high 16 bits).
constexpr int kColourAt = 24, kCorner0At = 40, kCorner1At = 56;

constexpr int kOutlineOffsets[8][2] = {{-1, -1}, {0, -2}, {1, -1}, {-2, 0},
                                       {2, 0},   {-1, 1}, {0, 2},  {1, 1}};

SubtitleWork* g_work = nullptr;

// Movie 7's line; the other story movies' lines belong to their movies and are not here.
constexpr SubtitleEntry kNoLines[] = {{-1, -1, ""}};
constexpr SubtitleEntry kMovie7Lines[] = {{90, 128, "どうなさったのですか？"}, {-1, -1, ""}};

// Adds to each half separately, so a negative step cannot borrow from the other: x = 0, y = 100
// moved by -1 gives x = 0xFFFF and y still 100.
void MoveCorner(std::uint8_t* at, int dx, int dy) {
  const std::uint32_t xy = ReadLe32(at);
  const auto x = static_cast<std::uint16_t>((xy & 0xFFFF) + static_cast<std::uint32_t>(dx));
  const auto y = static_cast<std::uint16_t>((xy >> 16) + static_cast<std::uint32_t>(dy));
  WriteLe32(at, x | std::uint32_t{y} << 16);
}

void MoveGlyph(std::uint8_t* glyph, int dx, int dy) {
  MoveCorner(glyph + kCorner0At, dx, dy);
  MoveCorner(glyph + kCorner1At, dx, dy);
}

// Copies the glyphs into `block`, moved and coloured black unless `outline` is null, writes
// its header and tag and appends it.
void AppendBlock(std::uint8_t* block, const int* outline) {
  // Starts from the unmoved glyphs each time, so the outline offsets do not add up from copy to
  // copy.
  const int count = g_work->glyphCount;
  std::memcpy(block + kGlyphsAt, g_work->glyphs,
              static_cast<std::size_t>(count) * kSubtitleGlyphBytes);
  if (outline) {
    const std::uint8_t black[4] = {0, 0, 0, 0x80};
    for (int i = 0; i < count; ++i) {
      std::uint8_t* glyph = block + kGlyphsAt + i * kSubtitleGlyphBytes;
      MoveGlyph(glyph, outline[0], outline[1]);
      std::memcpy(glyph + kColourAt, black, 4);
    }
  }
  // Sizes are in units of 16 bytes: four for the state, one for the tag and four per glyph, with
  // one more for the header in the append below. Ten glyphs give 45 and 46, and 46 x 16 = 96 + 640
  // bytes.
  BuildVifDirectHeader(block, static_cast<std::uint32_t>(5 + 4 * count), true);
  BuildSpriteGifTag(block + kTagAt, static_cast<std::uint32_t>(count));
  AppendRefPacket(CurrentPacketList(), block, static_cast<std::uint32_t>(6 + 4 * count));
}

}  // namespace

const SubtitleEntry* GetMovieSubtitleTable(int movie) {
  if (movie == 7) return kMovie7Lines;
  return movie >= 3 && movie <= 23 ? kNoLines : nullptr;
}

SubtitleWork* GetSubtitleWork() { return g_work; }

int PrepareMovieSubtitles(int movie) {
  const SubtitleEntry* table = GetMovieSubtitleTable(movie);
  if (!IsSubtitlesOn() || !table) return 0;
  FreeMovieSubtitles();
  g_work = static_cast<SubtitleWork*>(AllocGameMemory(16, sizeof(SubtitleWork)));
  if (!g_work) return 0;
  g_work->table = table;
  g_work->shown = 0;
  g_work->glyphCount = 0;
  g_work->xOffset = 0;
  for (auto& block : g_work->blocks) {
    std::memset(block, 0, sizeof block);
    BuildVifDirectHeader(block, 5, true);
    BuildTextureStatePacket(block + kStateAt, kBlendAlpha, kLinearFilter);
    // Overwrites one register pair inside the state packet, so it has to follow the call that
    // builds the packet.
    WriteGsRegisterPair(block + kStateAt + 32, kRegTest, 0, kSubtitleAlphaTest, 0);
    BuildSpriteGifTag(block + kTagAt, 0);
  }
  std::memset(g_work->glyphs, 0, sizeof g_work->glyphs);
  return 1;
}

void FreeMovieSubtitles() {
  if (g_work) FreeGameMemory(g_work);
  g_work = nullptr;
}

void DrawMovieSubtitles(int frame) {
  PacketList* list = CurrentPacketList();
  ResetPacketList(list);
  if (g_work) {
    // The factor is 25/30 and the cast truncates: frame 109 gives 90, where movie 7's line begins,
    // and frame 154 gives 128, its last.
    SelectSubtitleForFrame(static_cast<int>(frame * 0.8333333));
    DrawSubtitleLine();
  }
  BeginEndTagPacket(list, 0);
  CloseOpenPacket(list);
}

void SelectSubtitleForFrame(int frame) {
  if (!g_work) return;
  for (const SubtitleEntry* e = g_work->table; e && e->firstFrame >= 0; ++e)
    if (e->firstFrame <= frame && frame <= e->lastFrame) {
      LayoutSubtitleLine(e->text);
      return;
    }
  g_work->shown = 0;
}

void LayoutSubtitleLine(const char* text) {
  if (!g_work || !text) return;
  // Two bytes make a character of 20 units, up to 28 of them. Eleven characters are 220 wide and
  // start at (640 - 220) / 2 = 210, before scaling.
  const int characters = static_cast<int>(std::strlen(text) / 2);
  const int width = characters < 28 ? 20 * characters : 560;
  g_work->glyphCount = g_textWriter ? g_textWriter(g_work->glyphs, kSubtitleGlyphs, text) : 0;
  g_work->xOffset = static_cast<std::int32_t>((640 - width) / 2 * CurrentAppView().scale2dX);
  for (int i = 0; i < g_work->glyphCount; ++i) MoveGlyph(g_work->glyphs[i], g_work->xOffset, 0);
  g_work->shown = 1;
}

void SetSubtitleTextWriter(SubtitleTextWriter writer) { g_textWriter = writer; }

void DrawSubtitleLine() {
  if (!g_work || !g_work->shown) return;
  const int parity = static_cast<int>(CurrentAppView().frameParity & 1);
  // The outline goes into the list before the text, so that the text is drawn over it. Parity 1
  // uses blocks 8..15 and 17.
  for (int k = 0; k < 8; ++k) AppendBlock(g_work->blocks[parity * 8 + k], kOutlineOffsets[k]);
  AppendBlock(g_work->blocks[16 + parity], nullptr);
}
