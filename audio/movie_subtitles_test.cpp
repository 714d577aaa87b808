// Movie subtitles: when a movie gets them, which line shows at which movie frame, and the
// blocks a shown line appends (eight black outlines, then the white text).
#include "audio/movie_subtitles.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/app_view.h"
#include "core/draw/packet_lists.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "save/save_options.h"

namespace {

// List positions are 32-bit game addresses, not host pointers, so reads go through
// GameAddressToPointer; the copy asks nothing of the pointer's alignment.
std::uint32_t Word(std::uint32_t address) {
  std::uint32_t w = 0;
  std::memcpy(&w, GameAddressToPointer(address, 4), 4);
  return w;
}

// A glyph's first corner as (x, y).
std::pair<int, int> Corner(const std::uint8_t* glyph) {
  std::uint32_t xy = 0;
  // Both halves share one word, x low and y high, and the signed casts keep corners left of or
  // above the origin negative: 0xFFFF reads as -1.
  std::memcpy(&xy, glyph + 40, 4);
  return {static_cast<std::int16_t>(xy & 0xFFFF), static_cast<std::int16_t>(xy >> 16)};
}

// A test may change the view after SetUp has published it, and drawing follows, so the pointer
// must stay good until TearDown withdraws it. TearDown also frees the subtitle work and turns the
// option off, as this global state would carry over into the next test.
class MovieSubtitles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    ASSERT_TRUE(InitPacketBuffers());
    view.scale2dX = 1.5f;
    PublishAppView(&view);
    SetSubtitlesOn(1);
  }
  void TearDown() override {
    FreeMovieSubtitles();
    SetSubtitlesOn(0);
    PublishAppView(nullptr);
  }
  // The ref tags of the list from its start up to its end tag: (address, quadwords).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Refs() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> refs;
    const PacketList* list = CurrentPacketList();
    for (std::uint32_t at = list->start; at < list->cursor; at += 16) {
      const std::uint32_t tag = Word(at);
      // Bits 28 to 30 hold the tag's kind and the low 16 bits its length; the first tag of another
      // kind ends the run.
      if ((tag >> 28 & 7) != kTagRef) break;
      refs.push_back({Word(at + 4), tag & 0xFFFF});
    }
    return refs;
  }

  AppView view;
};

TEST_F(MovieSubtitles, OnlyWithTheOptionOnAndAStoryMovie) {
  SetSubtitlesOn(0);
  EXPECT_EQ(PrepareMovieSubtitles(7), 0);
  EXPECT_EQ(GetSubtitleWork(), nullptr);
  SetSubtitlesOn(1);
  for (int movie : {0, 2, 24, 39}) EXPECT_EQ(PrepareMovieSubtitles(movie), 0) << movie;
  EXPECT_EQ(GetSubtitleWork(), nullptr);
  ASSERT_EQ(PrepareMovieSubtitles(23), 1);
  // Preparing again while another movie's work exists has to succeed and switch to the new movie's
  // table.
  ASSERT_EQ(PrepareMovieSubtitles(7), 1);
  const SubtitleWork* work = GetSubtitleWork();
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(work) % 16, 0u);
  EXPECT_EQ(work->table, GetMovieSubtitleTable(7));
  EXPECT_EQ(work->shown, 0);
  // Frames of no line draw nothing but the end tag.
  DrawMovieSubtitles(0);
  EXPECT_TRUE(Refs().empty());
  EXPECT_EQ(Word(CurrentPacketList()->start) >> 28 & 7, kTagEnd);
}

TEST_F(MovieSubtitles, Movie7sLineShowsFromMovieFrame109To154) {
  ASSERT_EQ(PrepareMovieSubtitles(7), 1);
  SubtitleWork* work = GetSubtitleWork();
  const struct {
    // The last step jumps back from 155 to 0. The count stays at nine over three shown frames in a
    // row, so a draw must not add to the references of the one before.
    int frame;
    bool shown;
  } cases[] = {{108, false}, {109, true}, {130, true}, {154, true}, {155, false}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    DrawMovieSubtitles(c.frame);
    EXPECT_EQ(work->shown != 0, c.shown);
    EXPECT_EQ(Refs().size(), c.shown ? 9u : 0u);
  }

  // Eleven double-byte characters, 220 pixels wide: centred at (640 - 220) / 2 x 1.5.
  for (std::uint32_t parity : {0u, 1u}) {
    SCOPED_TRACE(parity);
    view.frameParity = parity;
    DrawMovieSubtitles(120);
    ASSERT_EQ(work->glyphCount, 11);
    EXPECT_EQ(work->xOffset, 315);
    const auto refs = Refs();
    ASSERT_EQ(refs.size(), 9u);
    constexpr int kOffsets[8][2] = {{-1, -1}, {0, -2}, {1, -1}, {-2, 0},
                                    {2, 0},   {-1, 1}, {0, 2},  {1, 1}};
    // Each parity has its own blocks: outlines 0 to 7 and text 16 for parity 0, outlines 8 to 15
    // and text 17 for parity 1.
    const std::uint8_t* text = work->blocks[16 + parity];
    EXPECT_EQ(refs[8].first, GameAddress(text)) << "the text comes last";
    // Six quadwords (96 bytes) precede the glyphs and each glyph takes four (64 bytes), so eleven
    // glyphs make 50.
    EXPECT_EQ(refs[8].second, 6u + 4 * 11);
    const auto [x, y] = Corner(text + 96);
    EXPECT_GE(x, 315) << "moved right by the offset";
    for (int k = 0; k < 8; ++k) {
      const std::uint8_t* outline = work->blocks[parity * 8 + k];
      EXPECT_EQ(refs[static_cast<std::size_t>(k)].first, GameAddress(outline));
      for (int g = 0; g < 11; ++g) {
        const std::uint8_t* glyph = outline + 96 + 64 * g;
        const auto [gx, gy] = Corner(glyph);
        const auto [tx, ty] = Corner(text + 96 + 64 * g);
        EXPECT_EQ(gx - tx, kOffsets[k][0]);
        EXPECT_EQ(gy - ty, kOffsets[k][1]);
        const std::uint8_t black[4] = {0, 0, 0, 0x80};
        EXPECT_EQ(std::memcmp(glyph + 24, black, 4), 0);
      }
    }
    EXPECT_NE(std::memcmp(text + 96 + 24, "\0\0\0\x80", 4), 0) << "the text stays white";
  }
}

TEST_F(MovieSubtitles, ALongLineIsCentredAs28CharactersAndTheSelectionHidesIt) {
  ASSERT_EQ(PrepareMovieSubtitles(7), 1);
  SubtitleWork* work = GetSubtitleWork();
  std::string line;
  // Thirty characters of 20 pixels would be 600 wide and give an offset of 30; the width used for
  // centring stops at 28 characters, yet all 30 glyphs are laid out.
  for (int i = 0; i < 30; ++i) line += "あ";
  LayoutSubtitleLine(line.c_str());
  EXPECT_EQ(work->shown, 1);
  EXPECT_EQ(work->xOffset, 60) << "(640 - 560) / 2 x 1.5";
  EXPECT_EQ(work->glyphCount, 30);
  // The selection counts frames on another scale than DrawMovieSubtitles: 129 lies between 109 and
  // 154 but hides the line here, while 90 shows it.
  SelectSubtitleForFrame(129);
  EXPECT_EQ(work->shown, 0);
  SelectSubtitleForFrame(90);
  EXPECT_EQ(work->shown, 1);
  EXPECT_EQ(work->glyphCount, 11);
}

}  // namespace
