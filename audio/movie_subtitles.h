// The Japanese subtitles of the story movies: per movie a table of lines with the frames
// (1/25 s) they show in, drawn as white glyphs over an eight-fold black outline.
#pragma once
#include <cstdint>

struct SubtitleEntry {
  std::int32_t firstFrame;  // 1/25 s; negative ends the table
  std::int32_t lastFrame;   // inclusive
  const char* text;         // Shift-JIS, double-byte characters only
};

inline constexpr int kSubtitleBlockBytes = 8288;
inline constexpr int kSubtitleGlyphs = 128;
inline constexpr int kSubtitleGlyphBytes = 64;

// While a subtitled movie plays, from the main game heap (16-byte aligned).
struct SubtitleWork {
  // 0..7 the outline copies of parity 0, 8..15 of parity 1, 16 and 17 the text of parities 0
  // and 1: a header, a texture-state packet, a sprite tag and 128 glyph slots each.
  std::uint8_t blocks[18][kSubtitleBlockBytes];
  std::uint8_t glyphs[kSubtitleGlyphs][kSubtitleGlyphBytes];
  const SubtitleEntry* table;
  std::int32_t shown;
  std::int32_t glyphCount;
  std::int32_t xOffset;  // back-buffer pixels
};
static_assert(sizeof(SubtitleWork::blocks) + sizeof(SubtitleWork::glyphs) == 157376);

inline constexpr int kMovieCount = 40;

// The table of a movie, or null (movies outside 3..23 have none).
const SubtitleEntry* GetMovieSubtitleTable(int movie);

// 1 when subtitles will be shown: the option is on and the movie has a table.
int PrepareMovieSubtitles(int movie);
void FreeMovieSubtitles();
SubtitleWork* GetSubtitleWork();
// The frame's subtitles (frame in 1/30 s) on this parity's packet list, which it resets and
// closes: the player's frame callback.
void DrawMovieSubtitles(int frame);
// Lays out the line showing at subtitle frame `frame` (1/25 s), or hides the line.
void SelectSubtitleForFrame(int frame);
void LayoutSubtitleLine(const char* text);
// Writes a line as glyph sprites into `glyphs` (at most `max`, in the subtitle's text box) and
// returns how many: the UI toolkit's text drawer sets it at start-up. Without it a line has no
// glyphs.
using SubtitleTextWriter = int (*)(std::uint8_t (*glyphs)[kSubtitleGlyphBytes], int max,
                                   const char* text);
void SetSubtitleTextWriter(SubtitleTextWriter writer);
void DrawSubtitleLine();
