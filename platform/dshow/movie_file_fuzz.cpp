// Movie files: small fixtures of both forms with the input's edits applied (or the input itself
// as a file), opened, decoded to the end with every frame converted to RGB24 and the sound
// taken, then rewound and read again.
//
// Input: byte 0 bit 7 set: the rest is the file. Otherwise bits 0-1 choose the fixture (ASF or
// AVI, with or without sound) and every further 4 bytes are an edit: a 24-bit offset (little-
// endian, wrapped to the fixture's size) and a byte XORed in there.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/dshow/movie_file.h"
#include "platform/dshow/testing/movie_fixtures.h"

namespace {

using platform::dshow::MovieFile;
using platform::dshow::testing::MovieFixture;

const std::vector<std::uint8_t>& Fixture(int which) {
  static const std::vector<std::vector<std::uint8_t>> fixtures = [] {
    std::vector<std::vector<std::uint8_t>> all;
    for (int i = 0; i < 4; ++i) {
      MovieFixture m;
      m.form = i & 1 ? MovieFixture::Form::kAvi : MovieFixture::Form::kWmv;
      m.width = i & 1 ? 33 : 48;
      m.height = i & 1 ? 17 : 32;
      m.frames = 4;
      m.sound = (i & 2) != 0;
      m.topColours = {0xFF0000, 0x00FF00};
      std::vector<std::uint8_t> bytes;
      std::string error;
      if (!EncodeMovieFixture(m, &bytes, &error)) std::abort();
      all.push_back(std::move(bytes));
    }
    return all;
  }();
  return fixtures[static_cast<std::size_t>(which)];
}

void Drain(MovieFile& file, int maxItems) {
  const platform::dshow::MovieInfo& info = file.Info();
  std::vector<std::uint8_t> rgb;
  if (info.hasVideo) {
    const int stride = platform::dshow::Rgb24Stride(info.width);
    rgb.resize(static_cast<std::size_t>(stride) * info.height);
  }
  std::vector<std::int16_t> sound(2 * 4096);
  for (int i = 0; i < maxItems; ++i) {
    const MovieFile::Item item = file.ReadMore();
    while (file.QueuedFrames()) {
      double time = 0, length = 0;
      if (!file.PeekFrame(&time, &length) || !(length > 0)) std::abort();
      file.ConvertFrame(rgb.data(), platform::dshow::Rgb24Stride(info.width));
      file.PopFrame();
    }
    while (file.QueuedAudioFrames()) file.TakeAudio(sound.data(), 4096);
    if (item == MovieFile::Item::kEnd) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::vector<std::uint8_t> file;
  if (data[0] & 0x80) {
    file.assign(data + 1, data + size);
  } else {
    file = Fixture(data[0] & 3);
    for (std::size_t i = 1; i + 4 <= size; i += 4) {
      const std::size_t at = (data[i] | data[i + 1] << 8 | data[i + 2] << 16) % file.size();
      file[at] ^= data[i + 3];
    }
  }
  std::string error;
  auto movie = MovieFile::OpenMemory(file.data(), file.size(), &error);
  if (!movie) {
    if (error.empty()) std::abort();  // a failure always says why
    return 0;
  }
  Drain(*movie, 2000);
  movie->Seek(0);
  Drain(*movie, 200);
  return 0;
}
