// libFuzzer target: arbitrary bytes as a text drawn by each glyph writer into a packet of
// exactly the glyphs allowed, then paged and measured. The first four bytes choose the writer
// and flags, the glyph limit and the box; the rest is the text (a zero is added after it).
// Every glyph written must be a whole primitive of the font, none beyond the limit, the colour
// must stay in the palette, and the measures must leave the box alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/byte_fields.h"
#include "core/draw/gs_textures.h"
#include "ui/kit/text_renderer.h"

namespace {

// Offset of the primitive inside a writer's glyph, and its PRIM value.
constexpr std::size_t kPrimitiveAt[kGlyphWriterCount] = {0, 80, 0, 80, 0};
constexpr std::uint32_t kPrim[kGlyphWriterCount] = {0x156, 0x156, 0x15C, 0x15C, 0x15C};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int writer = data[0] % kGlyphWriterCount;
  const int pad = data[0] >> 3 & 1, scale = data[0] >> 4 & 1, tint = data[0] >> 5 & 1,
            ascii = data[0] >> 6 & 1;
  const int maxGlyphs = data[1] % 48;
  const std::int32_t glyph = static_cast<std::int8_t>(data[2]) / 4;
  const std::int32_t width = data[3] * 3;
  std::vector<char> text(data + 4, data + size);
  text.push_back(0);
  const std::size_t length = std::strlen(text.data());

  SetTextBox(glyph, glyph, 10, 20, 0x100, width, 60);
  SetTextColor(data[1] % kTextColourCount);
  const std::size_t bytes = static_cast<std::size_t>(kGlyphWriterBytes[writer]) * maxGlyphs;
  auto packet = std::make_unique<std::uint8_t[]>(bytes ? bytes : 1);
  const int count =
      DrawTextToPacket(packet.get(), writer, maxGlyphs, pad, text.data(), scale, tint, ascii);
  if (count < 0 || count > maxGlyphs || static_cast<std::size_t>(count) > length) std::abort();
  if (g_TextBox.currentColour < 0 || g_TextBox.currentColour >= kTextColourCount) std::abort();
  const int written = pad ? maxGlyphs : count;
  for (int i = 0; i < written; ++i) {
    const std::uint8_t* p = packet.get() + i * kGlyphWriterBytes[writer] + kPrimitiveAt[writer];
    if (ReadLe32(p) != kPrim[writer] || (ReadLe32(p + 8) & kTextureIdMask) != kFontTextureId)
      std::abort();
  }

  SetTextBox(glyph, glyph, 10, 20, 0x100, width, 60);
  const int limit = FindTextLineLimit(text.data(), ascii);
  if (limit < 0 || static_cast<std::size_t>(limit) > length) std::abort();
  const TextBoxState before = g_TextBox;
  MeasureTextHeight(text.data(), ascii);
  MeasureTextLineWidth(text.data(), ascii);
  if (std::memcmp(&before, &g_TextBox, sizeof before) != 0) std::abort();
  return 0;
}
