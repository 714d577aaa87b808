// Movie files decoded with FFmpeg: both forms at odd sizes, colours and orientation of the
// RGB24 frames, the sound, and files that must not open or must not stop the decoder.
#include "platform/dshow/movie_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/dshow/testing/movie_fixtures.h"
#include "platform/testing/temp_folder.h"

namespace platform::dshow {
namespace {

using testing::MovieFixture;

// A failed encoding is reported with FFmpeg's reason but does not end the test here; the caller
// goes on with whatever bytes there are, so its own check on opening the file has to stop it.
std::vector<std::uint8_t> Encode(const MovieFixture& m) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(EncodeMovieFixture(m, &bytes, &error)) << error;
  return bytes;
}

struct Decoded {
  int frames = 0;
  std::vector<double> times;
  std::size_t soundFrames = 0;
  std::vector<std::uint8_t> first;  // the first frame, RGB24 bottom-up
};

// Reads from the file's current place to its end, so a second call after a Seek collects only what
// follows that place. Both queues are emptied after each read, which keeps them short and makes
// the counts complete.
Decoded DecodeAll(MovieFile& file) {
  Decoded d;
  const MovieInfo& info = file.Info();
  const int stride = Rgb24Stride(info.width);
  for (;;) {
    const MovieFile::Item item = file.ReadMore();
    while (file.QueuedFrames()) {
      double t = 0;
      file.PeekFrame(&t, nullptr);
      d.times.push_back(t);
      if (d.frames++ == 0) {
        // Only the first frame is converted; the others are just counted and timed. The 0xAB fill
        // lets a test tell bytes the converter wrote from row padding it must leave alone.
        d.first.assign(static_cast<std::size_t>(stride) * info.height, 0xAB);
        file.ConvertFrame(d.first.data(), stride);
      }
      file.PopFrame();
    }
    d.soundFrames += file.QueuedAudioFrames();
    file.SkipAudio(file.QueuedAudioFrames());
    // Looked at only after the queues are drained, so frames and sound that arrive with the last
    // read are still counted.
    if (item == MovieFile::Item::kEnd) return d;
  }
}

// The pixel at column x of image row y (0 = top) of a bottom-up RGB24 frame, as 0xRRGGBB.
std::uint32_t PixelAt(const std::vector<std::uint8_t>& frame, int width, int height, int x, int y) {
  // The bottom row comes first in memory: in a frame 240 high, image row 0 starts at stored row
  // 239.
  const std::uint8_t* p =
      frame.data() + static_cast<std::size_t>(height - 1 - y) * Rgb24Stride(width) + 3 * x;
  // RGB24 is stored blue, green, red, so p[2] is the red byte and goes into the top of the word.
  return static_cast<std::uint32_t>(p[2] << 16 | p[1] << 8 | p[0]);
}

// Channels are compared one at a time, since a difference between whole words would weigh red far
// above blue.
void ExpectColour(std::uint32_t got, std::uint32_t want, int tolerance) {
  for (int shift : {16, 8, 0})
    EXPECT_NEAR(static_cast<int>(got >> shift & 0xFF), static_cast<int>(want >> shift & 0xFF),
                tolerance)
        << std::hex << got << " for " << want;
}

TEST(MovieFile, BothFormsDecodeToUprightColoursAtTheirSizes) {
  struct Case {
    MovieFixture::Form form;
    int width, height;
  } cases[] = {
      {MovieFixture::Form::kWmv, 320, 240}, {MovieFixture::Form::kWmv, 322, 242},
      {MovieFixture::Form::kAvi, 322, 240}, {MovieFixture::Form::kAvi, 33, 17},
      {MovieFixture::Form::kAvi, 720, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    MovieFixture m;
    m.form = c.form;
    m.width = c.width;
    m.height = c.height;
    // Six frames at the fixture's default 25 a second make 0.24 s; the 0.04 s steps, the lower
    // bound on the duration and the length of sound below all follow from that.
    m.frames = 6;
    const std::vector<std::uint8_t> bytes = Encode(m);
    std::string error;
    auto file = MovieFile::OpenMemory(bytes.data(), bytes.size(), &error);
    ASSERT_NE(file, nullptr) << error;
    const MovieInfo& info = file->Info();
    EXPECT_EQ(info.splitsStreams, c.form == MovieFixture::Form::kWmv);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_TRUE(info.hasAudio);
    EXPECT_NEAR(info.frameDuration, 0.04, 1e-6);
    EXPECT_GT(info.duration, 0.2);

    const Decoded d = DecodeAll(*file);
    EXPECT_EQ(d.frames, 6);
    for (std::size_t i = 1; i < d.times.size(); ++i)
      EXPECT_NEAR(d.times[i] - d.times[i - 1], 0.04, 0.002);
    // About the video's length of sound, at the mixer's rate.
    EXPECT_NEAR(static_cast<double>(d.soundFrames) / kMovieAudioRate, 0.24, 0.05);
    // Every pixel is written, away from the band edge within YUV rounding; the top band
    // comes last in memory.
    const int stride = Rgb24Stride(c.width);
    for (int y = 0; y < c.height; ++y) {
      // Rows next to the split share chroma samples with the other band, so their colour is a mix.
      // For a height of 17 the split is at row 8, and rows 7 to 9 are left out.
      if (std::abs(y - c.height / 2) < 2) continue;
      const std::uint32_t want = y < c.height / 2 ? 0xC02020 : 0x2040C0;
      // Left edge, middle and near the right edge; for a width of 33 these are columns 0, 16 and
      // 31.
      for (int x : {0, c.width / 2, c.width - 2}) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        ExpectColour(PixelAt(d.first, c.width, c.height, x, y), want, 10);
        // One wrong pixel usually means thousands, so the test ends at the first instead of
        // flooding the log.
        if (HasFailure()) return;
      }
    }
    // The bytes between the last pixel and the end of the row must still hold the fill DecodeAll
    // put there.
    for (int y = 0; y < c.height; ++y)
      for (int k = 3 * c.width; k < stride; ++k)
        EXPECT_EQ(d.first[static_cast<std::size_t>(y) * stride + k], 0xAB) << "row padding";
  }
}

// Converts one queued frame three times, which works because ConvertFrame leaves it in the queue
// until PopFrame. The RGB24 result is the reference for the two other layouts.
TEST(MovieFile, EveryLayoutHoldsTheSameFrameBottomRowFirst) {
  for (int width : {320, 33}) {  // a width the converter takes whole, and one it does not
    SCOPED_TRACE(width);
    MovieFixture m;
    m.form = MovieFixture::Form::kAvi;
    m.width = width;
    m.height = 18;
    m.frames = 1;
    m.sound = false;
    const std::vector<std::uint8_t> bytes = Encode(m);
    std::string error;
    auto file = MovieFile::OpenMemory(bytes.data(), bytes.size(), &error);
    ASSERT_NE(file, nullptr) << error;
    // Reads until the first frame is queued; the end of the file also stops the loop, so a decoder
    // that yields nothing fails the next check instead of hanging.
    while (!file->QueuedFrames() && file->ReadMore() != MovieFile::Item::kEnd) {
    }
    ASSERT_EQ(file->QueuedFrames(), 1u);
    const int h = m.height;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(Rgb24Stride(width)) * h);
    file->ConvertFrame(rgb.data(), Rgb24Stride(width));
    // Strides larger than the pixels need: at a width of 33 they are 140 and 72 bytes, leaving 8
    // and 6 bytes of padding a row.
    const int stride32 = 4 * width + 8, stride16 = 2 * width + 6;  // with padding to keep
    std::vector<std::uint8_t> x8(static_cast<std::size_t>(stride32) * h, 0xAB);
    std::vector<std::uint8_t> a1(static_cast<std::size_t>(stride16) * h, 0xAB);
    file->ConvertFrame(x8.data(), stride32, FramePixels::kX8R8G8B8);
    file->ConvertFrame(a1.data(), stride16, FramePixels::kA1R5G5B5);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < width; ++x) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        const std::uint32_t want = PixelAt(rgb, width, h, x, y);
        std::uint32_t word = 0;
        std::memcpy(&word, &x8[static_cast<std::size_t>(h - 1 - y) * stride32 + 4 * x], 4);
        EXPECT_EQ(word >> 24, 0xFFu);
        ExpectColour(word & 0xFFFFFF, want, 2);
        std::uint16_t p = 0;
        std::memcpy(&p, &a1[static_cast<std::size_t>(h - 1 - y) * stride16 + 2 * x], 2);
        EXPECT_TRUE(p & 0x8000) << "opaque";
        // Repeats the top bits of a 5-bit value in the low ones, so the full range is reached: 31
        // becomes 255, 0 stays 0 and 24 becomes 198.
        const auto widen = [](int v) { return static_cast<std::uint32_t>(v << 3 | v >> 2); };
        // Five bits a channel cost several steps, hence the wider tolerance: 0xC0 (192) is stored
        // as 24 when cut off and widens to 198, 6 away.
        ExpectColour(widen(p >> 10 & 31) << 16 | widen(p >> 5 & 31) << 8 | widen(p & 31), want, 12);
        if (HasFailure()) return;
      }
      EXPECT_EQ(x8[static_cast<std::size_t>(y) * stride32 + 4 * width], 0xAB) << "row padding";
      EXPECT_EQ(a1[static_cast<std::size_t>(y) * stride16 + 2 * width], 0xAB) << "row padding";
    }
  }
}

TEST(MovieFile, FilesThatOpenNothingSayWhy) {
  platform::testing::TempFolder folder;
  std::string error;
  EXPECT_EQ(MovieFile::Open(folder / "none.wmv", &error), nullptr);
  EXPECT_FALSE(error.empty());

  const std::string text = folder / "text.wmv";
  std::ofstream(text) << "not a movie at all, just some words";
  // Cleared so that the message of the open before cannot satisfy the check that follows.
  error.clear();
  EXPECT_EQ(MovieFile::Open(text, &error), nullptr);
  EXPECT_FALSE(error.empty());

  // A picture wider than 4096 pixels is not played; with nothing else the file opens nothing.
  MovieFixture wide;
  wide.form = MovieFixture::Form::kAvi;
  wide.width = 4100;
  wide.height = 8;
  wide.frames = 1;
  wide.sound = false;
  std::vector<std::uint8_t> bytes = Encode(wide);
  error.clear();
  EXPECT_EQ(MovieFile::OpenMemory(bytes.data(), bytes.size(), &error), nullptr);
  // The message has to name the width that was refused, not merely be there.
  EXPECT_NE(error.find("4100"), std::string::npos) << error;
  // With sound it plays the sound alone.
  wide.sound = true;
  bytes = Encode(wide);
  auto file = MovieFile::OpenMemory(bytes.data(), bytes.size(), &error);
  ASSERT_NE(file, nullptr) << error;
  EXPECT_FALSE(file->Info().hasVideo);
  EXPECT_TRUE(file->Info().hasAudio);

  // A read that is asked to stop stops.
  MovieFixture m;
  const std::string path = folder / "movie.wmv";
  ASSERT_TRUE(WriteMovieFixture(path, m, &error)) << error;
  // Set before the open starts, so the outcome does not depend on timing between threads.
  std::atomic<bool> interrupt{true};
  EXPECT_EQ(MovieFile::Open(path, &error, &interrupt), nullptr);
  // The same file opens once the flag is down, which shows that the flag caused the refusal and
  // not the file.
  interrupt = false;
  EXPECT_NE(MovieFile::Open(path, &error, &interrupt), nullptr) << error;
}

TEST(MovieFile, DamagedPacketsAreSkippedAndTheFileStillEnds) {
  for (MovieFixture::Form form : {MovieFixture::Form::kWmv, MovieFixture::Form::kAvi}) {
    MovieFixture m;
    m.form = form;
    m.frames = 24;
    std::vector<std::uint8_t> bytes = Encode(m);
    // Scribble over the middle of the data.
    std::srand(7);
    // The first third stays whole so that the headers survive and the file still opens. In 30000
    // bytes this changes about 270 of them, between 10000 and 20000.
    for (std::size_t i = bytes.size() / 3; i < bytes.size() * 2 / 3; i += 37)
      bytes[i] = static_cast<std::uint8_t>(std::rand());
    std::string error;
    auto file = MovieFile::OpenMemory(bytes.data(), bytes.size(), &error);
    ASSERT_NE(file, nullptr) << error;
    const Decoded d = DecodeAll(*file);
    EXPECT_GT(d.frames, 0);
    EXPECT_LE(d.frames, 24);
    // Lost frames may leave gaps, and equal times are accepted, but time must not run backwards.
    for (std::size_t i = 1; i < d.times.size(); ++i) EXPECT_GE(d.times[i], d.times[i - 1]);
  }
}

TEST(MovieFile, SeekingBackPlaysTheFileAgain) {
  MovieFixture m;
  m.form = MovieFixture::Form::kAvi;
  m.frames = 30;
  m.topColours = {0x000000, 0xFFFFFF};  // the frames alternate
  const std::vector<std::uint8_t> bytes = Encode(m);
  std::string error;
  auto file = MovieFile::OpenMemory(bytes.data(), bytes.size(), &error);
  ASSERT_NE(file, nullptr) << error;
  EXPECT_EQ(DecodeAll(*file).frames, 30);
  // The first pass left the decoder at its end, so this also checks that a seek brings it back to
  // work.
  ASSERT_TRUE(file->Seek(0));
  Decoded again = DecodeAll(*file);
  EXPECT_EQ(again.frames, 30);
  ASSERT_FALSE(again.times.empty());
  EXPECT_EQ(again.times.front(), 0.0);
  // From the middle: the frames before the place sought are not queued.
  ASSERT_TRUE(file->Seek(0.6));
  again = DecodeAll(*file);
  ASSERT_FALSE(again.times.empty());
  // Frames are 0.04 s apart, so 0.6 s is the start of frame 15. The range 0.559 to 0.601 accepts
  // that frame or frame 14, at 0.56, which is still showing just before it.
  EXPECT_NEAR(again.times.front(), 0.58, 0.021);
  // Of 30 frames, 15 remain from frame 15 on and 16 from frame 14 on.
  EXPECT_NEAR(again.frames, 15, 1);
}

}  // namespace
}  // namespace platform::dshow
