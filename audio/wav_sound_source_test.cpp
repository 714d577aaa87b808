// RIFF WAV sources: the format and data of good files, refused files, padding and cut sizes,
// reads, skips and rewinds.
#include <gtest/gtest.h>

#include "audio/music_test_files.h"
#include "audio/wav_sound_source.h"
#include "platform/testing/temp_folder.h"

namespace {

using music_test::Bytes;
using music_test::WavBuilder;

// The i / 256 term tells blocks of 256 bytes apart: i * 7 alone repeats every 256 bytes, while
// here byte 0 is 0 and byte 256 is 1. A read from the wrong block therefore fails the comparison.
Bytes Ramp(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return b;
}

class WavSoundSourceTest : public ::testing::Test {
 protected:
  // Writes over the same track.wav and opens the same source_ with no Close in between, so a test
  // that calls this twice also covers reopening. The write is checked with EXPECT because ASSERT
  // needs a function returning void.
  HRESULT Open(const Bytes& file, DWORD loopPoint = 0) {
    const std::string path = dir_ / "track.wav";
    EXPECT_TRUE(music_test::WriteFileBytes(path, file));
    return source_.Open(path.c_str(), nullptr, kSoundSourceRead, loopPoint);
  }
  // got starts at 0 and the result is cut to it, so the caller sees just the bytes the source
  // counted, also when the read fails.
  Bytes Read(DWORD n, HRESULT expected = S_OK) {
    Bytes out(n);
    DWORD got = 0;
    EXPECT_EQ(source_.Read(out.data(), n, &got), expected);
    out.resize(got);
    return out;
  }

  // Declared before source_ and so destroyed after it: the source goes away before the folder that
  // holds its file.
  platform::testing::TempFolder dir_;
  WavSoundSource source_;
};

TEST_F(WavSoundSourceTest, ReadsTheFormatAndTheData) {
  const Bytes data = Ramp(4000);
  // A PCM "fmt " chunk of 18 bytes: its extra-size word is not taken over.
  ASSERT_EQ(Open(WavBuilder().Format(1, 2, 22050, 16, 0, {9, 9}, true).Chunk("data", data).File()),
            S_OK);
  const WAVEFORMATEX* f = source_.GetFormat();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(f->nChannels, 2);
  EXPECT_EQ(f->nSamplesPerSec, 22050u);
  EXPECT_EQ(f->nBlockAlign, 4);
  EXPECT_EQ(f->cbSize, 0);
  EXPECT_EQ(source_.GetSize(), 4000u);
  EXPECT_EQ(Read(1000), Bytes(data.begin(), data.begin() + 1000));
  // 3000 of the 4000 bytes are left, so asking for 8192 gives 3000, and the next read gives none.
  // Both still return S_OK: the end of the data is no error.
  EXPECT_EQ(Read(8192), Bytes(data.begin() + 1000, data.end())) << "fewer at the end";
  EXPECT_EQ(Read(8192), Bytes());
}

TEST_F(WavSoundSourceTest, TakesExtensibleFormatsWithMoreChannels) {
  ASSERT_EQ(
      Open(WavBuilder()
               .Format(WAVE_FORMAT_EXTENSIBLE, 4, 44100, 16, 0, music_test::ExtensibleTail(0x33))
               .Chunk("data", Ramp(800))
               .File()),
      S_OK);
  WAVEFORMATEXTENSIBLE x;
  // Copies a whole extensible structure through a WAVEFORMATEX pointer, which relies on the source
  // keeping at least that many bytes behind it.
  std::memcpy(&x, source_.GetFormat(), sizeof x);
  EXPECT_EQ(x.Format.nChannels, 4);
  EXPECT_EQ(x.Format.cbSize, 22);
  EXPECT_EQ(x.dwChannelMask, 0x33u);
  EXPECT_TRUE(x.SubFormat == KSDATAFORMAT_SUBTYPE_PCM);
}

TEST_F(WavSoundSourceTest, RefusesFilesItCannotPlay) {
  const Bytes data = Ramp(400);
  // A good 16-byte format, mono 16-bit at 8000 Hz with 8000 × 2 = 16000 bytes a second, so a case
  // built on it is refused for what that case changes.
  const Bytes pcmFormat = [] {
    Bytes f;
    music_test::Put16(f, 1);
    music_test::Put16(f, 1);
    music_test::Put32(f, 8000);
    music_test::Put32(f, 16000);
    music_test::Put16(f, 2);
    music_test::Put16(f, 16);
    return f;
  }();
  // Mono 16-bit needs a block align of 1 × 16 / 8 = 2, so 3 is refused. A RIFF size of 20 leaves
  // 20 - 4 - 8 = 8 bytes after "WAVE" and the chunk header, too few for a format. The oversized
  // LIST stands before a good format and good data, which must not be reached past it.
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"empty", {}},
      {"not RIFF", WavBuilder().Format(1, 1, 8000, 16).Chunk("data", data).File(-1, "AVI ")},
      {"RIFX",
       [&] {
         Bytes b = WavBuilder().Format(1, 1, 8000, 16).Chunk("data", data).File();
         b[3] = 'X';
         return b;
       }()},
      {"fmt of 14 bytes", WavBuilder()
                              .Chunk("fmt ", Bytes(pcmFormat.begin(), pcmFormat.begin() + 14))
                              .Chunk("data", data)
                              .File()},
      {"extra bytes past the fmt chunk", WavBuilder()
                                             .Chunk("fmt ",
                                                    [&] {
                                                      Bytes f = pcmFormat;
                                                      // The tag becomes 0xFFFE, extensible, and the extra
                                                      // size says 22, but the chunk ends right after that
                                                      // word, at 18 bytes instead of 18 + 22 = 40.
                                                      f[0] = 0xFE, f[1] = 0xFF;
                                                      music_test::Put16(f, 22);
                                                      return f;
                                                    }())
                                             .Chunk("data", data)
                                             .File()},
      {"3 PCM channels", WavBuilder().Format(1, 3, 8000, 16).Chunk("data", data).File()},
      {"no channels", WavBuilder().Format(1, 0, 8000, 16, 2).Chunk("data", data).File()},
      {"12 bits", WavBuilder().Format(1, 1, 8000, 12, 2).Chunk("data", data).File()},
      {"block align 3", WavBuilder().Format(1, 1, 8000, 16, 3).Chunk("data", data).File()},
      {"fmt past its parent", WavBuilder().Format(1, 1, 8000, 16).Chunk("data", data).File(20)},
      {"fmt past the file", WavBuilder().Chunk("data", data).Chunk("fmt ", pcmFormat, 1000).File()},
      {"no data", WavBuilder().Format(1, 1, 8000, 16).File()},
      {"no fmt", WavBuilder().Chunk("data", data).File()},
      {"a chunk past the file", WavBuilder()
                                    .Chunk("LIST", Ramp(10), 99999)
                                    .Format(1, 1, 8000, 16)
                                    .Chunk("data", data)
                                    .File()},
  };
  // The cases share source_, so each refusal must also leave it unopened, with no format and no
  // reading.
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Open(file), E_FAIL);
    EXPECT_EQ(source_.GetFormat(), nullptr);
    Read(2, CO_E_NOTINITIALIZED);
  }
  EXPECT_EQ(source_.Open((dir_ / "missing.wav").c_str(), nullptr, kSoundSourceRead, 0), E_FAIL);
  EXPECT_EQ(source_.Open(nullptr, nullptr, kSoundSourceRead, 0), E_INVALIDARG);
}

TEST_F(WavSoundSourceTest, OddChunksArePaddedAndSizesCutToTheFile) {
  const Bytes data = Ramp(1001);
  // An odd LIST chunk before the format, and a RIFF size far past the file.
  Bytes file = WavBuilder()
                   .Chunk("LIST", Ramp(3))
                   .Format(1, 1, 8000, 16)
                   .Chunk("data", data, 5000)
                   .File(0x7FFFFFF0);
  // The data chunk claims 5000 bytes, the file now holds 1001 of them, and frames of 2 bytes cut
  // that to 1000.
  file.pop_back();  // the data chunk's pad byte: the file ends inside the data
  ASSERT_EQ(Open(file), S_OK);
  EXPECT_EQ(source_.GetSize(), 1000u) << "cut to the file, then to whole frames";
  EXPECT_EQ(Read(4000), Bytes(data.begin(), data.begin() + 1000));
}

TEST_F(WavSoundSourceTest, RewindSkipsToTheLoopPointAndANullBufferSkips) {
  const Bytes data = Ramp(1000);
  // 8-bit mono has frames of one byte, so no position here is rounded to a frame.
  ASSERT_EQ(Open(WavBuilder().Format(1, 1, 8000, 8).Chunk("data", data).File(), 300), S_OK);
  DWORD skipped = 0;
  EXPECT_EQ(source_.Read(nullptr, 100, &skipped), S_OK);
  EXPECT_EQ(skipped, 100u);
  EXPECT_EQ(Read(10), Bytes(data.begin() + 100, data.begin() + 110));
  EXPECT_EQ(source_.Rewind(1), S_OK);
  EXPECT_EQ(Read(10), Bytes(data.begin() + 300, data.begin() + 310));
  EXPECT_EQ(source_.Rewind(0), S_OK);
  EXPECT_EQ(Read(10), Bytes(data.begin(), data.begin() + 10));

  // A loop point past the data leaves nothing to read.
  ASSERT_EQ(Open(WavBuilder().Format(1, 1, 8000, 8).Chunk("data", data).File(), 5000), S_OK);
  EXPECT_EQ(source_.Rewind(1), S_OK);
  EXPECT_EQ(Read(10), Bytes());
}

TEST_F(WavSoundSourceTest, AFileCutShortAfterOpeningFailsTheRead) {
  const std::string path = dir_ / "cut.wav";
  ASSERT_TRUE(music_test::WriteFileBytes(
      path, WavBuilder().Format(1, 1, 8000, 16).Chunk("data", Ramp(2000)).File()));
  ASSERT_EQ(source_.Open(path.c_str(), nullptr, kSoundSourceRead, 0), S_OK);
  // The headers take 12 + 8 + 16 + 8 = 44 bytes, so 500 of the 2000 data bytes stay. The source
  // took its size when it opened, so it still expects 2000, and the shortfall is an error rather
  // than the end of the data.
  std::filesystem::resize_file(path, 44 + 500);
  const Bytes got = Read(2000, E_FAIL);
  EXPECT_EQ(got.size(), 500u) << "what was there is delivered";
}

}  // namespace
