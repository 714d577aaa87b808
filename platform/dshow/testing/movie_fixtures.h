// Small movie files for tests, fuzz seeds and benchmarks, made with FFmpeg's own encoders:
// WMV2 video with WMA2 sound in ASF (the full-screen movies' form) or MPEG-4 video with PCM
// sound in AVI (the menu backgrounds' form). Every frame is two flat colours, a top and a bottom
// band, so a reader can tell the picture's colours and which way up it is.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SwsContext;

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

// A menu's backdrop: two silent frames of 32 x 32 in an AVI, made in `path`'s folder.
bool WriteBackdropMovieFixture(const std::string& path, std::string* error);

// The same into memory.
bool EncodeMovieFixture(const MovieFixture& movie, std::vector<std::uint8_t>* bytes,
                        std::string* error);

// A plain scaler from YUV 4:2:0 to BGRA of one size (bilinear), the benchmarks' peer for the
// frame path; the planes are tightly packed (chroma at half width and height).
class PlainYuvToBgra {
 public:
  PlainYuvToBgra(int width, int height);
  ~PlainYuvToBgra();
  PlainYuvToBgra(const PlainYuvToBgra&) = delete;
  PlainYuvToBgra& operator=(const PlainYuvToBgra&) = delete;
  // The rows scaled; 0 when the scaler could not be made.
  int Convert(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
              std::uint8_t* bgra);

 private:
  SwsContext* context_ = nullptr;
  int width_, height_;
};

}  // namespace platform::dshow::testing
