// A full 640 x 448 screen of 20-pixel glyphs (32 x 22 = 704 characters of kana and kanji, a
// colour escape every eight) laid out by DrawTextToPacket with the sprite writer, tinted and
// scaled, against its peer: the same sprites written by InitSpriteRect (and their colour) from
// a list of cells worked out beforehand. Both sides write the same bytes, which is checked
// first. The sides alternate which runs first; "ratio" is text time over peer time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_builders.h"
#include "ui/kit/text_renderer.h"

namespace {

constexpr int kColumns = 32, kRows = 22, kGlyphs = kColumns * kRows;
constexpr int kSize = 20;
constexpr std::uint32_t kDepth = 0x200;

struct Cell {
  std::uint32_t low, high;
  std::int32_t x, y, u, v;
  std::uint32_t rgba;
};

struct Fixture {
  Fixture() {
    view.scale2dX = view.scale2dY = 1.6f;
    PublishAppView(&view);
    // Hiragana, katakana and kanji from the font, taken in turn.
    std::vector<int> glyphs;
    for (int i = 0; i < kGlyphs; ++i) {
      const int kind = i % 3;
      glyphs.push_back(kind == 0 ? 101 + i % 80 : kind == 1 ? 182 + i % 85 : 289 + (i * 37) % 2531);
    }
    int colour = 0;
    for (int i = 0; i < kGlyphs; ++i) {
      if (i % 8 == 0) {
        colour = (i / 8) % kTextColourCount;
        text += '\x1b';
        text += 'C';
        text += static_cast<char>('0' + colour);
      }
      const std::uint32_t code = GlyphCodeTable[glyphs[i]];
      text += static_cast<char>(code >> 8);
      text += static_cast<char>(code & 0xFF);
      const std::uint64_t word = GetGlyphTextureWord(glyphs[i]);
      Cell c{GetTextureWordLow(word),
             GetTextureWordHigh(word),
             i % kColumns * kSize,
             i / kColumns * kSize,
             0,
             0,
             0};
      GetGlyphAtlasCell(glyphs[i], &c.u, &c.v);
      const TextColour& t = TextPaletteB[colour];
      c.rgba = t.r | std::uint32_t{t.g} << 8 | std::uint32_t{t.b} << 16 | 0x80000000u;
      cells.push_back(c);
    }
    textPacket.resize(kGlyphs * kSpritePrimitiveBytes);
    peerPacket.resize(kGlyphs * kSpritePrimitiveBytes);
    if (Text() != kGlyphs) std::abort();
    Peer();
    if (textPacket != peerPacket) {
      std::fprintf(stderr, "the text drawer and its peer wrote different sprites\n");
      std::abort();
    }
  }

  int Text() {
    SetTextBox(kSize, kSize, 0, 0, kDepth, 640, 448);
    SetTextColor(0);
    return DrawTextToPacket(textPacket.data(), kGlyphSprite, kGlyphs, 0, text.c_str(), 1, 1, 0);
  }

  int Peer() {
    std::uint8_t* p = peerPacket.data();
    for (const Cell& c : cells) {
      InitSpriteRect(p, c.low, c.high, c.x, c.y, kDepth, kSize, kSize, c.u, c.v, kSize, kSize, 520,
                     560, true);
      std::memcpy(p + 24, &c.rgba, 4);
      p += kSpritePrimitiveBytes;
    }
    return kGlyphs;
  }

  AppView view;
  std::string text;
  std::vector<Cell> cells;
  std::vector<std::uint8_t> textPacket, peerPacket;
};

Fixture& Get() {
  static Fixture* f = new Fixture;
  return *f;
}

void BM_TextScreenAgainstPrecomputedSprites(benchmark::State& state) {
  Fixture& f = Get();
  using Clock = std::chrono::steady_clock;
  double text = 0, peer = 0;
  auto timed = [](auto side) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(side());
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  std::uint64_t round = 0;
  for (auto _ : state) {
    if (round++ % 2) {
      text += timed([&] { return f.Text(); });
      peer += timed([&] { return f.Peer(); });
    } else {
      peer += timed([&] { return f.Peer(); });
      text += timed([&] { return f.Text(); });
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["text_us"] = text / n * 1e6;
  state.counters["peer_us"] = peer / n * 1e6;
  state.counters["ratio"] = text / peer;
}
BENCHMARK(BM_TextScreenAgainstPrecomputedSprites)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
