// The music container source: header checks, formats by channel count, the scrambled stream
// start, vorbisfile's data callbacks, rewinds and reads at the end.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "audio/music_container.h"
#include "audio/music_test_files.h"
#include "platform/testing/temp_folder.h"

namespace {

using music_test::Bytes;
using music_test::kRate;

// In mono at 16 bits, 30,000 frames decode to 60,000 bytes.
constexpr long kFrames = 30000;

const Bytes& MonoTone() {
  // Encoded on first use and then shared by the tests in this process.
  static const Bytes ogg = music_test::EncodeTone(1, kRate, kFrames);
  return ogg;
}

class MusicContainerTest : public ::testing::Test {
 protected:
  std::string Write(const Bytes& bytes, const std::string& name = "track.wbs") {
    const std::string path = dir_ / name;
    EXPECT_TRUE(music_test::WriteFileBytes(path, bytes));
    return path;
  }
  // Opens a container of the mono tone with the given loop start.
  void OpenMono(WbsSoundSource& source, std::uint32_t loopStart) {
    // A failed assertion leaves just this helper, not the test that called it.
    ASSERT_EQ(source.Open(Write(music_test::Container(MonoTone(), loopStart)).c_str(), nullptr,
                          kSoundSourceRead, 0),
              S_OK);
  }
  std::vector<std::int16_t> ReadSamples(WbsSoundSource& source, DWORD bytes) {
    std::vector<std::int16_t> out(bytes / 2);
    DWORD got = 0;
    EXPECT_EQ(source.Read(out.data(), bytes, &got), S_OK);
    // Cut to what was read, so that comparing with a reference checks the length as well.
    out.resize(got / 2);
    return out;
  }

  platform::testing::TempFolder dir_;
};

TEST_F(MusicContainerTest, ReadsTheWholeDecodedTrackWithTheHeadersLoopStart) {
  const std::vector<std::int16_t> reference = music_test::DecodeOgg(MonoTone());
  ASSERT_EQ(reference.size(), static_cast<std::size_t>(kFrames));
  WbsSoundSource source;
  ASSERT_EQ(source.Open(Write(music_test::Container(MonoTone(), 1234)).c_str(), nullptr,
                        kSoundSourceRead, 99),
            S_OK);
  EXPECT_EQ(source.LoopPoint(), 1234u) << "the header's loop start replaces the one given";
  EXPECT_EQ(source.TotalSamples(), static_cast<std::uint64_t>(kFrames));
  EXPECT_EQ(source.GetSize(), static_cast<std::uint64_t>(kFrames) * 2);
  // Asks for 4,096 bytes more than the track holds; the equality shows that the read stops at the
  // end and adds nothing.
  EXPECT_EQ(ReadSamples(source, kFrames * 2 + 4096), reference);
}

// (22,050 Hz: vorbisenc's own 6-channel setup at 44.1 kHz and above leaks a block.)
TEST_F(MusicContainerTest, FormatFollowsTheChannelCount) {
  struct Case {
    int channels;
    WORD tag, align;
    DWORD mask;
  };
  // Block align is two bytes per channel, so 6 channels give 12, or 264,600 bytes a second at
  // 22,050 Hz. Among the extensible cases 4 and 6 channels have a speaker mask, and 3 expects 0.
  for (const Case& c :
       {Case{1, WAVE_FORMAT_PCM, 2, 0}, Case{2, WAVE_FORMAT_PCM, 4, 0},
        Case{3, WAVE_FORMAT_EXTENSIBLE, 6, 0}, Case{4, WAVE_FORMAT_EXTENSIBLE, 8, 0x33},
        Case{6, WAVE_FORMAT_EXTENSIBLE, 12, 0x3F}}) {
    SCOPED_TRACE(c.channels);
    const Bytes ogg = music_test::EncodeTone(c.channels, 22050, 2205);
    ASSERT_FALSE(ogg.empty());
    WbsSoundSource source;
    ASSERT_EQ(
        source.Open(Write(music_test::Container(ogg, 0)).c_str(), nullptr, kSoundSourceRead, 0),
        S_OK);
    WAVEFORMATEXTENSIBLE f{};
    // For plain PCM just the base struct is copied, since the fields behind it do not belong to
    // that format; they stay zero.
    std::memcpy(&f, source.GetFormat(), c.tag == WAVE_FORMAT_PCM ? sizeof(WAVEFORMATEX) : sizeof f);
    EXPECT_EQ(f.Format.wFormatTag, c.tag);
    EXPECT_EQ(f.Format.nChannels, c.channels);
    EXPECT_EQ(f.Format.nSamplesPerSec, 22050u);
    EXPECT_EQ(f.Format.wBitsPerSample, 16);
    EXPECT_EQ(f.Format.nBlockAlign, c.align);
    EXPECT_EQ(f.Format.nAvgBytesPerSec, 22050u * c.align);
    if (c.tag == WAVE_FORMAT_PCM) {
      EXPECT_EQ(f.Format.cbSize, 0);
    } else {
      // The size of the extension: the 40 bytes of WAVEFORMATEXTENSIBLE less the 18 of
      // WAVEFORMATEX.
      EXPECT_EQ(f.Format.cbSize, 22);
      EXPECT_EQ(f.Samples.wValidBitsPerSample, 16);
      EXPECT_EQ(f.dwChannelMask, c.mask);
      EXPECT_TRUE(f.SubFormat == KSDATAFORMAT_SUBTYPE_PCM);
    }
    EXPECT_EQ(source.GetSize(), source.TotalSamples() * c.align);
  }
}

TEST_F(MusicContainerTest, RefusesBadContainersAndKeepsNothingOpen) {
  const Bytes good = music_test::Container(MonoTone(), 0);
  std::vector<std::pair<std::string, Bytes>> cases;
  for (int i = 0; i < 4; ++i) {
    Bytes b = good;
    b[i] ^= 0x20;
    cases.emplace_back("magic byte " + std::to_string(i), b);
  }
  // One byte short, so reading the header itself fails. With exactly 32 bytes the header passes,
  // and the empty stream fails in the decoder.
  cases.emplace_back("31-byte header", Bytes(good.begin(), good.begin() + 31));
  cases.emplace_back("no stream", Bytes(good.begin(), good.begin() + 32));
  // Reading takes the key off bytes that never had it added: the first, 'O' (79), becomes 79 - 59
  // = 20, and the capture pattern is gone.
  cases.emplace_back("stream not scrambled",
                     music_test::Container(MonoTone(), 0, -1, /*scramble=*/false));
  Bytes garbage(good.begin(), good.begin() + 32);
  // A valid header in front of 4,968 equal bytes leaves the refusal to the decoder.
  garbage.resize(5000, 0x4F);
  cases.emplace_back("not Ogg Vorbis", garbage);
  cases.emplace_back("stream length 0", music_test::Container(MonoTone(), 0, 0));
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    WbsSoundSource source;
    EXPECT_EQ(source.Open(Write(bytes).c_str(), nullptr, kSoundSourceRead, 0), E_FAIL);
    // Starts at 7 so that the 0 below proves Read clears the count even when it refuses.
    DWORD got = 7;
    std::int16_t sample;
    EXPECT_EQ(source.Read(&sample, 2, &got), CO_E_NOTINITIALIZED);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(source.SeekToSample(0), CO_E_NOTINITIALIZED);
  }
  WbsSoundSource source;
  EXPECT_EQ(source.Open((dir_ / "missing.wbs").c_str(), nullptr, kSoundSourceRead, 0), E_FAIL);
  EXPECT_EQ(source.Open(nullptr, nullptr, kSoundSourceRead, 0), E_INVALIDARG);
  // This success opens nothing, as the refused read after it shows.
  EXPECT_EQ(source.Open(Write(good).c_str(), nullptr, 0, 0), S_OK) << "only mode 1 opens";
  DWORD got = 0;
  std::int16_t sample;
  EXPECT_EQ(source.Read(&sample, 2, &got), CO_E_NOTINITIALIZED);
  EXPECT_EQ(source.OpenFromMemory(good.data(), 100, nullptr, kSoundSourceRead), E_FAIL);
}

TEST_F(MusicContainerTest, StreamLengthPastTheFileIsCutToIt) {
  WbsSoundSource source;
  // The header claims 100,000 bytes more than follow it. Without the cut, seeks measured from the
  // end would start beyond the real data.
  const Bytes file = music_test::Container(MonoTone(), 0, MonoTone().size() + 100000);
  ASSERT_EQ(source.Open(Write(file).c_str(), nullptr, kSoundSourceRead, 0), S_OK);
  EXPECT_EQ(source.StreamLength(), MonoTone().size());
  EXPECT_EQ(ReadSamples(source, kFrames * 2), music_test::DecodeOgg(MonoTone()));
}

TEST_F(MusicContainerTest, SeeksStayInsideTheStream) {
  WbsSoundSource source;
  OpenMono(source, 0);
  const long length = static_cast<long>(MonoTone().size());
  // The position just past the last byte is a valid target; one further is refused below.
  EXPECT_EQ(WbsStreamSeek(&source, length, SEEK_SET), 0);
  EXPECT_EQ(WbsStreamTell(&source), length);
  std::uint8_t byte = 0;
  // errno starts as an error so that the 0 afterwards shows the read cleared it, which marks a
  // plain end.
  errno = EINVAL;
  EXPECT_EQ(WbsStreamRead(&byte, 1, 1, &source), 0u) << "at the end";
  EXPECT_EQ(errno, 0);
  // The position is still the stream's end, so a step of 1 from the current place also leaves the
  // stream; 7 is no known origin.
  for (auto [offset, origin] : {std::pair<long, int>{length + 1, SEEK_SET},
                                {-1, SEEK_SET},
                                {1, SEEK_END},
                                {1, SEEK_CUR},
                                {0, 7}}) {
    SCOPED_TRACE(std::to_string(offset) + " from " + std::to_string(origin));
    errno = 0;
    EXPECT_EQ(WbsStreamSeek(&source, offset, origin), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(WbsStreamTell(&source), length) << "a refused seek moves nothing";
  }
  EXPECT_EQ(WbsStreamSeek(&source, -length, SEEK_END), 0);
  EXPECT_EQ(WbsStreamTell(&source), 0);
  EXPECT_EQ(WbsStreamSeek(&source, 10, SEEK_CUR), 0);
  EXPECT_EQ(WbsStreamTell(&source), 10);
  EXPECT_EQ(WbsStreamClose(&source), 0);
}

TEST_F(MusicContainerTest, StreamStartIsDescrambledByPositionWhateverTheReads) {
  WbsSoundSource source;
  OpenMono(source, 0);
  const Bytes& plain = MonoTone();
  Bytes got(300, 0);
  // Odd pieces from odd places: every byte below 256 descrambled once, the rest as stored.
  for (auto [at, n] : {std::pair<long, std::size_t>{250, 50}, {0, 1}, {1, 130}, {131, 119}}) {
    ASSERT_EQ(WbsStreamSeek(&source, at, SEEK_SET), 0);
    ASSERT_EQ(WbsStreamRead(got.data() + at, 1, n, &source), n);
  }
  EXPECT_EQ(got, Bytes(plain.begin(), plain.begin() + 300));
  // The stream's end cuts a read, counted in bytes.
  const long length = static_cast<long>(plain.size());
  ASSERT_EQ(WbsStreamSeek(&source, -5, SEEK_END), 0);
  // Three items of 4 bytes ask for 12, but 5 are left; the return value counts bytes, not whole
  // items.
  EXPECT_EQ(WbsStreamRead(got.data(), 4, 3, &source), 5u);
  EXPECT_EQ(WbsStreamTell(&source), length);

  source.Close();
  errno = 0;
  // Offset 0 is within the stream, so the refusal comes from moving the closed file, not from the
  // range check.
  ASSERT_EQ(WbsStreamSeek(&source, 0, SEEK_SET), -1) << "no file to move in";
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(MusicContainerTest, ReadAfterCloseReportsABadHandle) {
  WbsSoundSource source;
  OpenMono(source, 0);
  // Opening may leave the position elsewhere. At the end a read would return 0 with errno 0 before
  // looking at the handle, so the position is first put at the start.
  ASSERT_EQ(WbsStreamSeek(&source, 0, SEEK_SET), 0);
  source.Close();
  std::uint8_t byte;
  errno = 0;
  EXPECT_EQ(WbsStreamRead(&byte, 1, 1, &source), 0u);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(MusicContainerTest, RewindGoesToTheStartOrTheLoopPoint) {
  const std::vector<std::int16_t> reference = music_test::DecodeOgg(MonoTone());
  for (std::uint32_t loopStart : {0u, 12000u}) {
    SCOPED_TRACE(loopStart);
    WbsSoundSource source;
    OpenMono(source, loopStart);
    // 20,000 bytes are 10,000 samples, so the loop start at 12,000 lies ahead of the read position
    // and the one at 0 behind it: the rewind has to work both ways. The 2,000 bytes read
    // afterwards are 1,000 samples.
    ReadSamples(source, 20000);
    EXPECT_EQ(source.Rewind(1), S_OK);
    EXPECT_EQ(ReadSamples(source, 2000),
              std::vector<std::int16_t>(reference.begin() + loopStart,
                                        reference.begin() + loopStart + 1000));
    EXPECT_EQ(source.Rewind(0), S_OK);
    EXPECT_EQ(ReadSamples(source, 2000),
              std::vector<std::int16_t>(reference.begin(), reference.begin() + 1000));
  }
}

TEST_F(MusicContainerTest, ReadingAtTheEndGivesFewerBytesAndSuccess) {
  WbsSoundSource source;
  OpenMono(source, 0);
  // 100 mono frames before the end leave 200 bytes. The second read gets nothing and still
  // succeeds, so a caller has to tell the end by the count.
  ASSERT_EQ(source.SeekToSample(kFrames - 100), S_OK);
  std::vector<std::uint8_t> buffer(8192);
  DWORD got = 0;
  EXPECT_EQ(source.Read(buffer.data(), 8192, &got), S_OK);
  EXPECT_EQ(got, 200u);
  EXPECT_EQ(source.Read(buffer.data(), 8192, &got), S_OK);
  EXPECT_EQ(got, 0u);
  // Unlike a read at the end, a seek beyond the last frame is an error.
  EXPECT_EQ(source.SeekToSample(kFrames + 1), E_FAIL);
  EXPECT_EQ(source.Rewind(1), S_OK) << "a rewind always reports success";
}

}  // namespace
