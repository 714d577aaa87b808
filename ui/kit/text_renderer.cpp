/*
 * Lays out Shift-JIS text as GS primitives, one for each glyph, at a cursor that runs through the
 * shared g_TextBox. DrawTextToPacket reads the bytes, obeys the escapes, turns each character into
 * a glyph index and hands it to one of five writers, which find the glyph's cell and texture word
 * and call the packet builders. The paging and measuring functions walk a text from the same
 * cursor without drawing. A caller sets the box first, then the colour, then draws.
 * LoadFontTextures picks the cell size and textures, and InitFontGlyphs also sets the fallback
 * glyph and fills the name cache.
 */
#include "ui/kit/text_renderer.h"

#include <cstring>

#include "audio/movie_subtitles.h"
#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_builders.h"
#include "core/draw/texture_files.h"
#include "core/draw/texture_registry.h"
#include "core/game_memory.h"
#include "core/media_files.h"

// Shared by drawing, paging and measuring. Drawing leaves the cursor, the sizes and the colour
// where the text ended, so a second draw continues there unless SetTextBox is called in between.
TextBoxState g_TextBox;

// Indexed by byte - 0x20, so it covers 0x20 to 0x7F. The drawer handles digits before it looks
// here, and the last two entries hold 0 instead of a full-width code.
const std::uint16_t AsciiFullWidthTable[96] = {
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166,  // space ! " # $ % & '
    0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x815B, 0x8144, 0x815E,  // ( ) * + , - . /
    0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,  // 0..7
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148,  // 8 9 : ; < = > ?
    0x8197, 0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266,  // @ A..G
    0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,  // H..O
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276,  // P..W
    0x8277, 0x8278, 0x8279, 0x816D, 0x818F, 0x816E, 0x814F, 0x8151,  // X Y Z [ \ ] ^ _
    0x814D, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,  // ` a..g
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F,  // h..o
    0x8290, 0x8291, 0x8292, 0x8293, 0x8294, 0x8295, 0x8296, 0x8297,  // p..w
    0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x0000, 0x0000,  // x y z { | } ~ DEL
};

// The quad writers take the colour of their bottom corners from this palette, whatever the tint
// flag says.
const TextColour TextPaletteA[kTextColourCount] = {{128, 128, 128}, {128, 32, 32}, {32, 128, 32},
                                                   {32, 32, 128},   {96, 96, 32},  {96, 32, 96},
                                                   {48, 48, 48},    {0, 0, 0},     {0, 0, 0}};
// Used by the sprite writers when tint is set, and by the fade quad. Entry 8 is full brightness
// here but black in the other palette.
const TextColour TextPaletteB[kTextColourCount] = {{32, 32, 32}, {64, 0, 32}, {16, 64, 16},
                                                   {32, 0, 64},  {48, 48, 0}, {48, 0, 48},
                                                   {64, 64, 64}, {0, 0, 0},   {128, 128, 128}};

namespace {

// While this is null every name counts as empty, so its cache entry has count 0 and holds only
// fallback glyphs.
const char* (*g_officerName)(int id) = nullptr;

constexpr std::uint8_t kNewline = 0x0A, kEscape = 0x1B;
constexpr std::uint32_t kFullWidthSpace = 0x8140;
constexpr std::uint32_t kStateBytes = 80;  // state packet and GIF tag before a primitive
constexpr std::uint32_t kLinearFilter = 1;

// Codes tested before the table: glyphs 2820..2830 (2829 has none).
constexpr struct {
  std::uint16_t code, glyph;
} kFixedCodes[] = {{0x817B, 2820}, {0x817C, 2821}, {0x8197, 2822}, {0x8196, 2823}, {0x815E, 2824},
                   {0x8147, 2825}, {0x815F, 2826}, {0x818F, 2827}, {0x814F, 2828}, {0x8151, 2830}};

// The font as loaded: asset quality picks the cell and texture sizes.
struct FontGeometry {
  std::int32_t cell, textureWidth, textureHeight;
};
constexpr FontGeometry kLowFont{20, 520, 560}, kHighFont{32, 832, 896};
// Starts as the low font, so cells can be worked out before LoadFontTextures has run.
FontGeometry g_font = kLowFont;

// The registry word of the font's id (buffer width 0, colour with alpha) for texture k.
std::uint64_t FontWord(std::uint32_t k) {
  return SetTex0ClutBase(MakeTextureWord(kFontTextureId, kTex0HighAlphaBit), k);
}
// The constexpr twin of FontWord, needed because constinit demands a constant. Bit 37 is where the
// CLUT base field of TEX0 starts, so both must put k in the same place.
constexpr std::uint64_t InitialFontWord(std::uint64_t k) {
  return std::uint64_t{kTex0HighAlphaBit} << 32 | kFontTextureId | k << 37;
}
// Textures 0, 2, 1, 3: slot = 2 x (glyph is odd) + (column >= 26). LoadFontTextures builds
// them; they hold the same words before, so text can be laid out without a font.
constinit std::uint64_t g_fontWords[4] = {InitialFontWord(0), InitialFontWord(2),
                                          InitialFontWord(1), InitialFontWord(3)};

// Stands for every code without a glyph and fills padded places. It is 0 until InitFontGlyphs
// finds the full-width space.
std::uint16_t g_fallbackGlyph = 0;

// count is the length of the name, capped at 255 and not at kNameGlyphsKept, so it must not be
// used unchecked as a bound for glyphs.
struct NameGlyphs {
  std::uint8_t count;
  std::uint16_t glyphs[kNameGlyphsKept];
};
NameGlyphs g_nameGlyphs[kNameGlyphIds];

struct GlyphCell {
  std::int32_t u, v;
  std::uint32_t slot;  // into g_fontWords
};

// Glyph g: pair g / 2, row pair / 51, column pair % 51; columns 26..50 are in the right-hand
// textures, from their own x 0. Column and row in cells.
struct CellPlace {
  int column, row;
  std::uint32_t slot;
};

// Glyph 2820 is pair 1410, row 27, column 33; that is in the right half, so column 7 and slot 1.
// Glyph 2821 shares the cell but has slot 3. The two glyphs of a pair differ only in the texture
// word.
constexpr CellPlace PlaceOf(int glyph) {
  const int pair = glyph / 2, row = pair / 51, column = pair % 51;
  const bool right = column >= 26;
  return {right ? column - 26 : column, row,
          2 * static_cast<std::uint32_t>(glyph & 1) + (right ? 1 : 0)};
}

// Every glyph a text walk writes is placed, so the font's places are worked out once.
struct FontPlaces {
  struct Packed {
    // A byte is enough for each: columns end at 25 and slots at 3, and a row is the glyph number
    // divided by 102.
    std::uint8_t column, row, slot;
  } place[kGlyphCount];
  constexpr FontPlaces() : place() {
    for (int g = 0; g < kGlyphCount; ++g) {
      const CellPlace p = PlaceOf(g);
      place[g] = {static_cast<std::uint8_t>(p.column), static_cast<std::uint8_t>(p.row),
                  static_cast<std::uint8_t>(p.slot)};
    }
  }
};
constexpr FontPlaces kFontPlaces;

GlyphCell CellOf(int glyph) {
  const std::int32_t s = g_font.cell;
  // The cast turns a negative glyph into a huge number, so one comparison rejects both ends.
  if (static_cast<unsigned>(glyph) < kGlyphCount) {
    const auto& p = kFontPlaces.place[glyph];
    return {p.column * s, p.row * s, p.slot};
  }
  const CellPlace p = PlaceOf(glyph);  // outside the font
  return {p.column * s, p.row * s, p.slot};
}

std::uint8_t* Bytes(void* p) { return static_cast<std::uint8_t*>(p); }

// SetTextColor stores its number unchecked, so the range is checked here: a negative number or one
// past the palette gives entry 0.
const TextColour& PaletteEntry(const TextColour* palette, std::int32_t n) {
  return palette[static_cast<std::uint32_t>(n) < kTextColourCount ? n : 0];
}

// The RGBA half of an RGBAQ slot; Q stays.
void PutColour(std::uint8_t* slot, const TextColour& c) {
  // Alpha 0x80 is 1.0 to the GS. Entry 1 of TextPaletteB, {64, 0, 32}, becomes 0x80200040.
  const std::uint32_t rgba = c.r | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 | 0x80000000u;
  std::memcpy(slot, &rgba, 4);
}

// Corner colour slots of a quad primitive: top left, top right, bottom left, bottom right.
std::uint8_t* QuadCornerColour(std::uint8_t* quad, int corner) { return quad + 24 + 24 * corner; }
// A sprite has a single colour for both of its corners, so the second corner adds just a texture
// coordinate and a position.
constexpr int kSpriteColour = 24;

struct SpriteArgs {
  std::uint32_t low, high;
  GlyphCell cell;
};

// Resolves the glyph down to what the builders take: the two halves of its texture word and its
// cell in texels.
SpriteArgs ArgsOf(int glyph) {
  const GlyphCell cell = CellOf(glyph);
  const std::uint64_t word = g_fontWords[cell.slot];
  return {GetTextureWordLow(word), GetTextureWordHigh(word), cell};
}

// The size on screen comes from the box and the size in the texture from the font, so the glyph is
// stretched to fit and the high font does not change the layout.
void DrawSprite(void* sprite, int glyph, const TextBoxState* box, int scale) {
  const SpriteArgs a = ArgsOf(glyph);
  InitSpriteRect(sprite, a.low, a.high, box->cursorX, box->cursorY,
                 static_cast<std::uint32_t>(box->depth), box->glyphWidth, box->lineHeight, a.cell.u,
                 a.cell.v, g_font.cell, g_font.cell, g_font.textureWidth, g_font.textureHeight,
                 scale != 0);
}

void DrawQuad(void* quad, int glyph, const TextBoxState* box, int scale) {
  const SpriteArgs a = ArgsOf(glyph);
  InitQuadRect(quad, a.low, a.high, box->cursorX, box->cursorY,
               static_cast<std::uint32_t>(box->depth), box->glyphWidth, box->lineHeight, a.cell.u,
               a.cell.v, g_font.cell, g_font.cell, g_font.textureWidth, g_font.textureHeight,
               scale != 0);
}

// Indexed by the writer number, so the order must match the kGlyph constants and the sizes in
// kGlyphWriterBytes; a mismatch would make a writer advance by another one's size.
constexpr GlyphWriter kWriters[kGlyphWriterCount] = {
    BuildGlyphSpritePacket, BuildGlyphSpritePacketWithState, BuildGlyphQuadPacket,
    BuildGlyphQuadPacketWithState, BuildGlyphFadeQuadPacket};

// The digit is half the size in pixels: '8' gives 16. '0' stands for 20, which no single digit
// could reach.
std::int32_t EscapeSize(std::uint8_t d) { return d == '0' ? 20 : 2 * (d - 0x30); }

// Bytes 0xA0 to 0xDF are left out: in Shift-JIS they are no lead bytes, and the walks here pass
// over them one at a time.
bool IsLeadByte(std::uint8_t b) { return (b >= 0x80 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsDigit(std::uint8_t b) { return b >= 0x30 && b <= 0x39; }
bool IsPrintable(std::uint8_t b) { return b >= 0x20 && b <= 0x7F; }

// The cursor after one character: advance, and wrap once the right edge is reached.
void Advance(std::int32_t* x, std::int32_t* y, const TextBoxState& box) {
  *x += box.glyphWidth;
  // The edge is tested after the step, so a glyph that starts inside the box is placed even if it
  // sticks out. With left 0, right 50 and width 20, glyphs stand at 0, 20 and 40 before the wrap.
  if (*x >= box.right) {
    *y += box.lineHeight;
    *x = box.left;
  }
}

// A null text is read as an empty one, so the walks need no check of their own.
const std::uint8_t* TextBytes(const char* text) {
  return reinterpret_cast<const std::uint8_t*>(text ? text : "");
}

// What a byte of a measured text is: measures do not interpret escapes.
enum class Measured { kEnd, kNewline, kCharacter, kSkipped };

// Moves p past what it reports, except at the end. An escape byte is merely skipped, so the bytes
// after it are judged as ordinary text: ESC C 3 counts one character for the digit, and two when
// ascii is set.
Measured NextMeasured(const std::uint8_t*& p, int ascii) {
  const std::uint8_t b = *p;
  if (b == 0) return Measured::kEnd;
  if (b == kNewline) {
    ++p;
    return Measured::kNewline;
  }
  if (IsLeadByte(b)) {
    // A lead byte right before the terminator ends the text, as stepping over two bytes would run
    // past the zero.
    if (p[1] == 0) return Measured::kEnd;
    p += 2;
    return Measured::kCharacter;
  }
  ++p;
  return IsDigit(b) || (ascii && IsPrintable(b)) ? Measured::kCharacter : Measured::kSkipped;
}

}  // namespace

// ---- the text box

void SetTextBox(std::int32_t glyphWidth, std::int32_t lineHeight, std::int32_t x, std::int32_t y,
                std::int32_t depth, std::int32_t width, std::int32_t height) {
  InitTextBoxRecord(&g_TextBox, glyphWidth, lineHeight, x, y, depth, width, height);
}

// Stores edges, not sizes: x = 100 with width 300 gives right = 400. The cursor starts at the top
// left corner and both colours become 0, so a colour has to be set after this call.
TextBoxState* InitTextBoxRecord(TextBoxState* record, std::int32_t glyphWidth,
                                std::int32_t lineHeight, std::int32_t x, std::int32_t y,
                                std::int32_t depth, std::int32_t width, std::int32_t height) {
  *record = {glyphWidth, lineHeight, x, y, x + width, y + height, x, y, depth, 0, 0};
  return record;
}

// The base colour is what the R escape goes back to after C has changed the current one.
void SetTextColor(std::int32_t n) { g_TextBox.baseColour = g_TextBox.currentColour = n; }

// ---- drawing

int DrawTextToPacket(void* packet, int writer, int maxGlyphs, int pad, const char* text, int scale,
                     int tint, int ascii) {
  // An unknown writer returns before anything is written or the cursor moves, even with pad set.
  if (writer < 0 || writer >= kGlyphWriterCount) return 0;
  const GlyphWriter write = kWriters[writer];
  TextBoxState& box = g_TextBox;
  int count = 0;
  const std::uint8_t* p = TextBytes(text);
  // The limit is tested before the next byte is read, so newlines and escapes behind the last
  // allowed glyph are not carried out.
  while (count < maxGlyphs) {
    const std::uint8_t b = *p;
    if (b == 0) break;
    std::uint32_t code;
    if (b == kNewline) {
      // A newline moves down even if the line has just wrapped: three 20-pixel glyphs in a box 60
      // wide, then a newline, leave the cursor two lines lower.
      box.cursorY += box.lineHeight;
      box.cursorX = box.left;
      ++p;
      continue;
    }
    if (b == kEscape) {
      const std::uint8_t command = p[1];
      // A text that ends inside an escape stops here, so the pointer does not step over the
      // terminator.
      if (command == 0) break;
      if (command == 'R') {
        box.currentColour = box.baseColour;
        p += 2;
        continue;
      }
      if (command == 'C' || command == 'W' || command == 'H' || command == 'S') {
        const std::uint8_t d = p[2];
        if (d == 0) break;
        if (command == 'C') {
          // A digit the palette does not have leaves the colour alone, but the three bytes are
          // still consumed.
          if (d >= '0' && d <= '8') box.currentColour = d - '0';
        } else {
          // W sets the width, H the line height and S both. The sizes go into the shared box and
          // stay after this call.
          if (command != 'H') box.glyphWidth = EscapeSize(d);
          if (command != 'W') box.lineHeight = EscapeSize(d);
        }
        p += 3;
        continue;
      }
      // An escape with an unlisted letter is dropped together with that letter, so neither is
      // drawn.
      p += 2;
      continue;
    }
    if (IsLeadByte(b)) {
      if (p[1] == 0) break;
      code = std::uint32_t{b} << 8 | p[1];
      p += 2;
    } else if (IsDigit(b)) {
      // '5' is 0x35, and 0x35 + 0x821F = 0x8254, the full-width 5. Digits are therefore drawn even
      // when ascii is off.
      code = b + 0x821Fu;
      ++p;
    } else if (ascii && IsPrintable(b)) {
      code = AsciiFullWidthTable[b - 0x20];
      ++p;
    } else {
      // Control bytes, and letters when ascii is off, take no glyph and do not move the cursor.
      ++p;
      continue;
    }
    // A writer returns the address behind its glyph, which is where the next one goes. It reads
    // the cursor, so the advance has to come after it.
    packet = write(packet, LookupGlyphIndex(code), &box, scale, tint);
    Advance(&box.cursorX, &box.cursorY, box);
    ++count;
  }
  // Fills the packet up to maxGlyphs, so a caller with a fixed packet size has a whole primitive
  // in every place. The fill moves the cursor as well but is not part of the returned count.
  if (pad) {
    for (int i = count; i < maxGlyphs; ++i) {
      packet = write(packet, g_fallbackGlyph, &box, scale, tint);
      Advance(&box.cursorX, &box.cursorY, box);
    }
  }
  return count;
}

void* BuildGlyphSpritePacket(void* packet, int glyph, const TextBoxState* box, int scale,
                             int tint) {
  DrawSprite(packet, glyph, box, scale);
  // Without tint the colour that the builder wrote stays.
  if (tint)
    PutColour(Bytes(packet) + kSpriteColour, PaletteEntry(TextPaletteB, box->currentColour));
  return Bytes(packet) + kGlyphWriterBytes[kGlyphSprite];
}

void* BuildGlyphSpritePacketWithState(void* packet, int glyph, const TextBoxState* box, int scale,
                                      int tint) {
  const SpriteArgs a = ArgsOf(glyph);
  BuildTexturedSpritePacket(
      packet, a.low, a.high, box->cursorX, box->cursorY, static_cast<std::uint32_t>(box->depth),
      box->glyphWidth, box->lineHeight, a.cell.u, a.cell.v, g_font.cell, g_font.cell, kBlendAlpha,
      kLinearFilter, g_font.textureWidth, g_font.textureHeight, scale != 0, true);
  // The sprite lies behind the 80 bytes of state, so the colour offset counts from there and not
  // from the start of the packet.
  std::uint8_t* sprite = Bytes(packet) + kStateBytes;
  if (tint) PutColour(sprite + kSpriteColour, PaletteEntry(TextPaletteB, box->currentColour));
  return Bytes(packet) + kGlyphWriterBytes[kGlyphSpriteWithState];
}

void* BuildGlyphQuadPacket(void* packet, int glyph, const TextBoxState* box, int scale, int) {
  DrawQuad(packet, glyph, box, scale);
  // Only the bottom corners are coloured, so the glyph shades from the builder's colour at the top
  // to the palette's at the bottom.
  const TextColour& c = PaletteEntry(TextPaletteA, box->currentColour);
  PutColour(QuadCornerColour(Bytes(packet), 2), c);
  PutColour(QuadCornerColour(Bytes(packet), 3), c);
  return Bytes(packet) + kGlyphWriterBytes[kGlyphQuad];
}

void* BuildGlyphQuadPacketWithState(void* packet, int glyph, const TextBoxState* box, int scale,
                                    int) {
  const SpriteArgs a = ArgsOf(glyph);
  BuildTexturedQuadPacket(packet, a.low, a.high, box->cursorX, box->cursorY,
                          static_cast<std::uint32_t>(box->depth), box->glyphWidth, box->lineHeight,
                          a.cell.u, a.cell.v, g_font.cell, g_font.cell, kBlendAlpha, kLinearFilter,
                          g_font.textureWidth, g_font.textureHeight, scale != 0);
  // As with the sprite, corner offsets hold from the primitive, which begins after the state.
  std::uint8_t* quad = Bytes(packet) + kStateBytes;
  const TextColour& c = PaletteEntry(TextPaletteA, box->currentColour);
  PutColour(QuadCornerColour(quad, 2), c);
  PutColour(QuadCornerColour(quad, 3), c);
  return Bytes(packet) + kGlyphWriterBytes[kGlyphQuadWithState];
}

void* BuildGlyphFadeQuadPacket(void* packet, int glyph, const TextBoxState* box, int scale, int) {
  DrawQuad(packet, glyph, box, scale);
  const TextColour& c = PaletteEntry(TextPaletteB, box->currentColour);
  constexpr TextColour kBlack{0, 0, 0};
  // With black top corners the glyph fades from black down to its colour.
  PutColour(QuadCornerColour(Bytes(packet), 0), kBlack);
  PutColour(QuadCornerColour(Bytes(packet), 1), kBlack);
  PutColour(QuadCornerColour(Bytes(packet), 2), c);
  PutColour(QuadCornerColour(Bytes(packet), 3), c);
  return Bytes(packet) + kGlyphWriterBytes[kGlyphFadeQuad];
}

// ---- paging and measuring

int FindTextLineLimit(const char* text, int ascii) {
  // The cursor is followed in copies, but size escapes are written into the shared box and remain
  // there, so set the box again before drawing the page.
  TextBoxState& box = g_TextBox;
  // Fixed before the walk, so later size escapes do not move it. With top 0, bottom 60 and lines
  // of 20 the limit is 40: lines at 0, 20 and 40 fit, and reaching 60 ends the page.
  const std::int32_t limit = box.bottom - box.lineHeight;
  std::int32_t x = box.cursorX, y = box.cursorY;
  const std::uint8_t* const start = TextBytes(text);
  const std::uint8_t* p = start;
  for (;;) {
    const std::uint8_t b = *p;
    // 0 means that the text ended before the page did; it is also the answer for an empty text.
    if (b == 0) return 0;
    if (b == kNewline) {
      ++p;
      y += box.lineHeight;
      x = box.left;
    } else if (b == kEscape) {
      const std::uint8_t command = p[1];
      if (command == 0) return 0;
      if (command == 'W' || command == 'H' || command == 'S') {
        const std::uint8_t d = p[2];
        if (d == 0) return 0;
        if (command != 'H') box.glyphWidth = EscapeSize(d);
        if (command != 'W') box.lineHeight = EscapeSize(d);
        p += 3;
      } else {
        p += 2;
      }
      Advance(&x, &y, box);
    } else if (IsLeadByte(b)) {
      if (p[1] == 0) return 0;
      p += 2;
      Advance(&x, &y, box);
    } else if (IsDigit(b) || (ascii && IsPrintable(b))) {
      ++p;
      Advance(&x, &y, box);
    } else {
      ++p;
      continue;
    }
    // The offset counts bytes and includes the character or newline that left the page, so the
    // next page starts at text + offset.
    if (y > limit) return static_cast<int>(p - start);
  }
}

int MeasureTextHeight(const char* text, int ascii) {
  const TextBoxState& box = g_TextBox;
  std::int32_t x = box.cursorX, y = box.cursorY;
  const std::uint8_t* p = TextBytes(text);
  for (;;) {
    switch (NextMeasured(p, ascii)) {
      case Measured::kEnd:
        // This is the y of the line the cursor ends on, not a height: from y = 20 with lines of
        // 20, a text with one newline gives 40.
        return y;
      case Measured::kNewline:
        y += box.lineHeight;
        x = box.left;
        break;
      case Measured::kCharacter:
        // A text that exactly fills its last line has already wrapped, so the result is one line
        // further down.
        Advance(&x, &y, box);
        break;
      case Measured::kSkipped:
        break;
    }
  }
}

int MeasureTextLineWidth(const char* text, int ascii) {
  const TextBoxState& box = g_TextBox;
  std::int32_t x = box.cursorX, width = 0;
  const std::uint8_t* p = TextBytes(text);
  for (;;) {
    switch (NextMeasured(p, ascii)) {
      case Measured::kEnd:
      case Measured::kNewline:
        // Only the first line is measured; a text that starts with a newline gives 0.
        return width;
      case Measured::kCharacter:
        width += box.glyphWidth;
        x += box.glyphWidth;
        // Stops where the drawer would wrap and includes the glyph that crosses the edge: from x =
        // 0 with right 50 and width 20 the answer is 60. A cursor that starts further right leaves
        // room for less.
        if (x >= box.right) return width;
        break;
      case Measured::kSkipped:
        break;
    }
  }
}

// ---- glyphs

namespace {

constexpr std::uint16_t kNoGlyph = 0xFFFF;

// The position of the code in GlyphCodeTable, or kNoGlyph.
std::uint16_t SearchGlyphCodeTable(std::uint32_t code) {
  // Halving the range works only while GlyphCodeTable is in ascending order.
  int lo = 0, hi = kGlyphCodeCount - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const std::uint32_t value = GlyphCodeTable[mid];
    if (value == code) return static_cast<std::uint16_t>(mid);
    if (value < code)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return kNoGlyph;
}

// The glyph of every two-byte code, fixed codes first, else the table's position (kNoGlyph
// when absent): one row of 256 trails per lead byte that has any glyph. It answers as the
// search would, at the cost of two loads per character.
struct GlyphIndex {
  // One row for each lead byte of Shift-JIS (0x81..0x9F, 0xE0..0xFC) at most; row 0 is empty.
  static constexpr int kMaxRows = 60;
  // 0 means that the lead byte has no row. Row 0 is never written after the fill, so a lookup
  // through it yields kNoGlyph without a test of its own.
  std::uint8_t rowOfLead[256] = {};
  std::uint16_t rows[kMaxRows + 1][256];

  GlyphIndex() {
    for (auto& row : rows)
      for (auto& glyph : row) glyph = kNoGlyph;
    int used = 0;
    auto set = [&](std::uint32_t code, std::uint16_t glyph) {
      if (code > 0xFFFF) return;
      std::uint8_t& row = rowOfLead[code >> 8];
      if (!row) {
        // Leads beyond the last row are dropped, so a larger table would lose glyphs here but not
        // write outside rows.
        if (used == kMaxRows) return;
        row = static_cast<std::uint8_t>(++used);
      }
      rows[row][code & 0xFF] = glyph;
    };
    // Asking the search instead of storing i keeps the answers equal even if a code stood in the
    // table twice.
    for (int i = 0; i < kGlyphCodeCount; ++i)
      set(GlyphCodeTable[i], SearchGlyphCodeTable(GlyphCodeTable[i]));
    // Set after the table, so these replace whatever it gave; 0x817B becomes glyph 2820.
    for (const auto& fixed : kFixedCodes) set(fixed.code, fixed.glyph);
  }
  std::uint16_t Find(std::uint32_t code) const {
    return code <= 0xFFFF ? rows[rowOfLead[code >> 8]][code & 0xFF] : kNoGlyph;
  }
};

const GlyphIndex& TheGlyphIndex() {
  // Built on the first lookup. C++ makes that initialisation happen once even if two threads
  // arrive together.
  static const GlyphIndex index;
  return index;
}

}  // namespace

int LookupGlyphIndex(std::uint32_t code) {
  const std::uint16_t glyph = TheGlyphIndex().Find(code);
  // Callers get a glyph for any code, so the writers do not have to deal with kNoGlyph. For 0x8254
  // the row is that of lead 0x82 and the entry is 0x54.
  return glyph == kNoGlyph ? g_fallbackGlyph : glyph;
}

// In texels of the font in use: glyph 2820 is at (140, 540) in the low font and at (224, 864) in
// the high one.
void GetGlyphAtlasCell(int glyph, std::int32_t* x, std::int32_t* y) {
  const GlyphCell cell = CellOf(glyph);
  *x = cell.u;
  *y = cell.v;
}

int GetGlyphTexture(int glyph) {
  return static_cast<int>(TextureWordVariant(GetTextureWordHigh(GetGlyphTextureWord(glyph))));
}

std::uint64_t GetGlyphTextureWord(int glyph) { return g_fontWords[CellOf(glyph).slot]; }

int GetFallbackGlyphIndex() { return g_fallbackGlyph; }

namespace {

// Copies what a writer sets of a glyph (texture word, clamp rectangle, texture coordinates)
// from a primitive built for it, leaving positions and colours.
void CopyGlyphSlots(std::uint8_t* to, const std::uint8_t* from, const int* slots, int n) {
  // Starting at 8 leaves the PRIM value in front as it was.
  std::memcpy(to + 8, from + 8, 16);  // TEX0_1 and CLAMP_1
  for (int i = 0; i < n; ++i) std::memcpy(to + slots[i], from + slots[i], 8);
}

// Offsets of the texture coordinates: 16 bytes apart in a sprite, whose second corner has no
// colour, and 24 apart in a quad.
constexpr int kSpriteUvSlots[] = {32, 48};
constexpr int kQuadUvSlots[] = {32, 56, 80, 104};

}  // namespace

void RetargetGlyphSprite(void* sprite, int glyph) {
  alignas(16) std::uint8_t built[kSpritePrimitiveBytes];
  // Any position would do: the sprite is built for its texture fields alone, and the copy leaves
  // place, size and colour of the target untouched.
  const TextBoxState origin{1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0};
  DrawSprite(built, glyph, &origin, 0);
  CopyGlyphSlots(Bytes(sprite), built, kSpriteUvSlots, 2);
}

void RetargetGlyphQuad(void* quad, int glyph) {
  alignas(16) std::uint8_t built[kQuadPrimitiveBytes];
  const TextBoxState origin{1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0};
  DrawQuad(built, glyph, &origin, 0);
  CopyGlyphSlots(Bytes(quad), built, kQuadUvSlots, 4);
}

void RetargetGlyphSpritePacket(void* packet, int glyph) {
  // Skips the state, because the slot offsets count from the primitive.
  RetargetGlyphSprite(Bytes(packet) + kStateBytes, glyph);
}

void RetargetGlyphQuadPacket(void* packet, int glyph) {
  RetargetGlyphQuad(Bytes(packet) + kStateBytes, glyph);
}

// ---- font and names

void LoadFontTextures() {
  const bool high = CurrentAppView().assetQuality != 0;
  const std::uint32_t first = high ? kFontFilesHigh : kFontFilesLow;
  g_font = high ? kHighFont : kLowFont;
  TextureArray textures = NewTextureArray(4);
  for (std::uint32_t k = 0; k < 4; ++k) {
    void* data = LoadFileById(first + k);
    // A file that does not load leaves its entry as NewTextureArray made it, and the remaining
    // textures are still tried.
    if (!data) continue;
    CreateTextureFromFileData(data, GetFileSizeById(first + k), &textures[k], nullptr);
    FreeGameMemory(data);
  }
  g_TextureRegistry.RegisterTextures(textures, 4, kFontTextureId);
  // Slots order by odd glyph, then right half, so slot 1, an even glyph on the right, takes
  // texture 2, and slot 2, an odd one on the left, takes texture 1.
  g_fontWords[0] = FontWord(0);
  g_fontWords[1] = FontWord(2);
  g_fontWords[2] = FontWord(1);
  g_fontWords[3] = FontWord(3);
}

void InitFontGlyphs() {
  LoadFontTextures();
  // Searches the table directly, so that a missing space is noticed and the earlier fallback kept.
  if (const std::uint16_t glyph = SearchGlyphCodeTable(kFullWidthSpace); glyph != kNoGlyph)
    g_fallbackGlyph = glyph;
  // Must follow the fallback, because the cache stores its value in the places behind each name.
  RefreshNameGlyphCache(1, 1);
}

// The source is read only while names are being cached, so after changing it the cache has to be
// refreshed.
void SetOfficerNameSource(const char* (*name)(int id)) { g_officerName = name; }

void CacheNameGlyphs(int id) {
  if (id < 0 || id >= kNameGlyphIds) return;
  const std::uint8_t* name = TextBytes(g_officerName ? g_officerName(id) : nullptr);
  // Takes names to be all two-byte characters: 6 bytes are 3 glyphs, and an odd last byte is
  // dropped.
  const std::size_t count = std::strlen(reinterpret_cast<const char*>(name)) / 2;
  NameGlyphs& entry = g_nameGlyphs[id];
  entry.count = static_cast<std::uint8_t>(count < 255 ? count : 255);
  // Places behind the name get the fallback glyph, so nothing of a longer earlier name remains.
  for (std::size_t i = 0; i < kNameGlyphsKept; ++i)
    entry.glyphs[i] = static_cast<std::uint16_t>(
        i < count ? LookupGlyphIndex(std::uint32_t{name[2 * i]} << 8 | name[2 * i + 1])
                  : g_fallbackGlyph);
}

void RefreshNameGlyphCache(int fixed, int edit) {
  // The two flags refresh the ranges separately: ids 0 to 351 for the first, 352 and up for the
  // second.
  constexpr int kFirstEditName = 352;
  if (fixed)
    for (int id = 0; id < kFirstEditName; ++id) CacheNameGlyphs(id);
  if (edit)
    for (int id = kFirstEditName; id < kNameGlyphIds; ++id) CacheNameGlyphs(id);
}

int GetNameGlyphCount(int id) { return id >= 0 && id < kNameGlyphIds ? g_nameGlyphs[id].count : 0; }

int GetNameGlyph(int id, int i) {
  // A bad id or place gives the fallback glyph, the same as a place behind the end of a short
  // name.
  if (id < 0 || id >= kNameGlyphIds || i < 0 || i >= kNameGlyphsKept) return g_fallbackGlyph;
  return g_nameGlyphs[id].glyphs[i];
}

namespace {

// The movies' subtitles are laid out by the text drawer.
[[maybe_unused]] const bool g_subtitleWriterSet =
    (SetSubtitleTextWriter(
         [](std::uint8_t (*glyphs)[kSubtitleGlyphBytes], int max, const char* text) {
           // Every call sets the shared box again, 28 glyphs to a line, so each subtitle starts at
           // (0, 400) and whatever box was set before is lost.
           SetTextBox(20, 20, 0, 400, 0, 560, 60);
           // With ascii and tint off, digits and two-byte characters are drawn, Latin letters are
           // skipped and colour escapes have no visible effect.
           return DrawTextToPacket(glyphs, kGlyphSprite, max, 0, text, 1, 0, 0);
         }),
     true);

}  // namespace
