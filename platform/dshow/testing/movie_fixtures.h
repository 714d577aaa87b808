// Small movie files for tests, fuzz seeds and benchmarks, made with FFmpeg's own encoders:
// WMV2 video with WMA2 sound in ASF (the full-screen movies' form) or MPEG-4 video with PCM
// sound in AVI (the menu backgrounds' form). Every frame is two flat colours, a top and a bottom
// band, so a reader can tell the picture's colours and which way up it is.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform::dshow::testing {

struct MovieFixture {
  enum class Form { kWmv, kAvi };
  Form form = Form::kWmv;
  int width = 320, height = 240;
  int frames = 10;
  int framesPerSecond = 25;
  // Colours 0xRRGGBB of frame i: topColours[i mod size] above row `split` (height / 2 when
  // negative), bottomColours[i mod size] from it down.
  std::vector<std::uint32_t> topColours{0xC02020};
  std::vector<std::uint32_t> bottomColours{0x2040C0};
  int split = -1;
  bool sound = true;  // a 440 Hz tone as long as the video
};

// Writes the movie; false with FFmpeg's reason in *error.
bool WriteMovieFixture(const std::string& path, const MovieFixture& movie, std::string* error);

// The same into memory.
bool EncodeMovieFixture(const MovieFixture& movie, std::vector<std::uint8_t>* bytes,
                        std::string* error);

}  // namespace platform::dshow::testing
