// The text drawer: Shift-JIS text to glyph primitives of the display-packet format, one sprite
// or quad per character, from a bitmap font in four textures registered under id 0x3400.
// One text box (g_TextBox) carries the cursor, the glyph size and the colours from call to
// call; a text may change them with its escapes:
//   ESC "C" d   colour d (0..8)         ESC "R"   back to the base colour
//   ESC "W" d   glyph width v(d)        ESC "H" d line height v(d)       ESC "S" d  both
// where v("0") = 20 and v(d) = 2 x d for "1".."9". Newline (0x0A) starts a line at the left
// edge; a character that makes the cursor reach the right edge wraps after it.
//
// Texts may come from outside (names in the save data, the online service's notices): a walk
// never reads past the terminating zero (an escape or lead byte whose parameter or trail would
// be that zero ends the text), never writes more than the glyphs it is allowed, and a null text
// is an empty one.
//
// Main thread only.
#pragma once
#include <cstdint>

inline constexpr int kGlyphCodeCount = 2820;
// Glyphs 2820..2830 are reached only through the fixed codes (2829 by none).
inline constexpr int kGlyphCount = 2831;
inline constexpr int kNameGlyphIds = 388;
inline constexpr int kNameGlyphsKept = 5;
inline constexpr int kTextColourCount = 9;
inline constexpr std::uint32_t kFontTextureId = 0x3400;
// Media files of the four font images, low and high asset quality.
inline constexpr std::uint32_t kFontFilesLow = 0, kFontFilesHigh = 2216;

// The glyph writers by number, and the bytes each writes.
enum GlyphWriterKind : int {
  kGlyphSprite = 0,           // sprite
  kGlyphSpriteWithState = 1,  // state packet, tag and sprite
  kGlyphQuad = 2,             // gouraud quad, lower corners coloured
  kGlyphQuadWithState = 3,    // state packet, tag and quad
  kGlyphFadeQuad = 4,         // quad, upper corners black
};
inline constexpr int kGlyphWriterCount = 5;
inline constexpr int kGlyphWriterBytes[kGlyphWriterCount] = {64, 144, 128, 208, 128};

// Sizes and positions in design units (640 x 448) unless a call scales them.
struct TextBoxState {
  std::int32_t glyphWidth;  // advance per character
  std::int32_t lineHeight;  // advance per line and drawn glyph height
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;   // left + width
  std::int32_t bottom;  // top + height
  std::int32_t cursorX;
  std::int32_t cursorY;
  std::int32_t depth;  // z of every glyph
  std::int32_t baseColour;
  std::int32_t currentColour;
};
static_assert(sizeof(TextBoxState) == 44);

extern TextBoxState g_TextBox;

// The Shift-JIS code of each glyph 0..2819, ascending.
extern const std::uint32_t GlyphCodeTable[kGlyphCodeCount];
// The code drawn for each byte 0x20..0x7F when ASCII is drawn; 0 (the fallback glyph) for "~"
// and 0x7F.
extern const std::uint16_t AsciiFullWidthTable[96];

struct TextColour {
  std::uint8_t r, g, b;
};
// 0x80 is full intensity; alpha is always 0x80. A: writers 2 and 3; B: writers 0, 1 and 4.
extern const TextColour TextPaletteA[kTextColourCount];
extern const TextColour TextPaletteB[kTextColourCount];

// --- the text box
void SetTextBox(std::int32_t glyphWidth, std::int32_t lineHeight, std::int32_t x, std::int32_t y,
                std::int32_t depth, std::int32_t width, std::int32_t height);
TextBoxState* InitTextBoxRecord(TextBoxState* record, std::int32_t glyphWidth,
                                std::int32_t lineHeight, std::int32_t x, std::int32_t y,
                                std::int32_t depth, std::int32_t width, std::int32_t height);
// Base and current colour.
void SetTextColor(std::int32_t n);

// --- drawing
// Lays `text` out from the cursor of g_TextBox and writes one glyph of `writer` per character
// from `packet` on, at most maxGlyphs of them; with `pad`, fills up to maxGlyphs with the
// fallback glyph. `scale`: multiply positions by the 2D scale; `tint`: writers 0 and 1 take the
// current colour; `ascii`: draw printable ASCII (digits are always drawn). Returns the glyphs
// written for the text (the padding not counted); an unknown writer writes nothing. The cursor,
// sizes and colours stay where the text left them.
int DrawTextToPacket(void* packet, int writer, int maxGlyphs, int pad, const char* text, int scale,
                     int tint, int ascii);

// A glyph writer: draws `glyph` at the box's cursor and depth, glyph width x line height, and
// returns the address after what it wrote.
using GlyphWriter = void* (*)(void* packet, int glyph, const TextBoxState* box, int scale,
                              int tint);
void* BuildGlyphSpritePacket(void* packet, int glyph, const TextBoxState* box, int scale, int tint);
void* BuildGlyphSpritePacketWithState(void* packet, int glyph, const TextBoxState* box, int scale,
                                      int tint);
void* BuildGlyphQuadPacket(void* packet, int glyph, const TextBoxState* box, int scale, int tint);
void* BuildGlyphQuadPacketWithState(void* packet, int glyph, const TextBoxState* box, int scale,
                                    int tint);
void* BuildGlyphFadeQuadPacket(void* packet, int glyph, const TextBoxState* box, int scale,
                               int tint);

// --- paging and measuring
// Bytes of `text` that fit from the cursor down to the box's bottom less a line: the bytes
// consumed up to the character or newline that went below it, or 0 when the text ends first.
// Size escapes change g_TextBox as drawing would; every escape counts as a character.
int FindTextLineLimit(const char* text, int ascii);
// The cursor y that laying out the whole text would leave. Escapes are not interpreted (ESC is
// skipped, the bytes after it count as characters); g_TextBox is not changed.
int MeasureTextHeight(const char* text, int ascii);
// The advances of the first line: up to the end, a newline, or the advance that reaches the
// right edge (counted). Escapes as in MeasureTextHeight; g_TextBox is not changed.
int MeasureTextLineWidth(const char* text, int ascii);

// --- glyphs
// The glyph of a Shift-JIS code (lead x 256 + trail): a fixed code, else its position in
// GlyphCodeTable, else the fallback glyph.
int LookupGlyphIndex(std::uint32_t code);
// The glyph's cell in its texture, in texels.
void GetGlyphAtlasCell(int glyph, std::int32_t* x, std::int32_t* y);
// Which of the four font textures holds the glyph (the texture word's variant).
int GetGlyphTexture(int glyph);
std::uint64_t GetGlyphTextureWord(int glyph);
int GetFallbackGlyphIndex();
// Rewrite a glyph primitive for another glyph: texture word, texture coordinates and clamp
// rectangle as the writers set them; position and colours stay. The Packet forms take the
// primitive behind an 80-byte state packet and tag.
void RetargetGlyphSprite(void* sprite, int glyph);
void RetargetGlyphQuad(void* quad, int glyph);
void RetargetGlyphSpritePacket(void* packet, int glyph);
void RetargetGlyphQuadPacket(void* packet, int glyph);

// --- font and names
// Reads the four font images of the current asset quality and registers them under 0x3400
// (an image that cannot be read leaves its texture empty: its glyphs draw untextured).
void LoadFontTextures();
// LoadFontTextures, the fallback glyph, and the glyphs of every name.
void InitFontGlyphs();
// Where the names come from: the character table sets it at start-up (Shift-JIS, null for
// none). Without it every name is empty.
void SetOfficerNameSource(const char* (*name)(int id));
// Glyph count (the name's bytes / 2) and first five glyphs of name id 0..387, from the name
// source.
void CacheNameGlyphs(int id);
// Recaches ids 0..351 when `fixed`, 352..387 (edit officers, bodyguards) when `edit`.
void RefreshNameGlyphCache(int fixed, int edit);
// 0 for an id outside 0..387.
int GetNameGlyphCount(int id);
// Glyph i of the name; the fallback glyph for i outside 0..4 or an id outside 0..387.
int GetNameGlyph(int id, int i);
