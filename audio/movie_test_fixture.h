// What the movie tests share: a state device as g_Device, a hand-driven clock and a silent
// mixer, fixture movies written to a temporary folder, and reading the frame texture back.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "audio/movie_session.h"
#include "core/draw/draw_test_fixture.h"
#include "platform/base/clock.h"
#include "platform/base/text_encoding.h"
#include "platform/dshow/testing/movie_fixtures.h"
#include "platform/dsound/sound_output.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wait_until.h"

namespace movie_testing {

using platform::dshow::testing::MovieFixture;

inline MovieFixture Avi(int width, int height, int frames = 10) {
  MovieFixture m;
  m.form = MovieFixture::Form::kAvi;
  m.width = width;
  m.height = height;
  m.frames = frames;
  m.sound = false;
  return m;
}

inline int Channel(std::uint32_t rgb, int shift) { return static_cast<int>(rgb >> shift & 0xFF); }

// Colours 0xRRGGBB as near as YUV 4:2:0 coding and the encoder's rounding keep them.
inline ::testing::AssertionResult NearColour(std::uint32_t got, std::uint32_t want,
                                             int within = 12) {
  for (int shift : {0, 8, 16})
    if (std::abs(Channel(got, shift) - Channel(want, shift)) > within)
      return ::testing::AssertionFailure()
             << std::hex << "0x" << (got & 0xFFFFFF) << " is not near 0x" << want;
  return ::testing::AssertionSuccess();
}

class MovieTest : public draw_testing::DrawDeviceTest {
 protected:
  void SetUp() override {
    platform::dsound::UseHeadlessOutput(true);
    platform::UseManualClock(true);
    DrawDeviceTest::SetUp();
  }
  void TearDown() override {
    DrawDeviceTest::TearDown();
    platform::UseManualClock(false);
    platform::dsound::UseHeadlessOutput(false);
  }
  void Configure() override {
    if (pow2)
      platform::d3d9::StateAdapterConfig().caps.TextureCaps |= D3DPTEXTURECAPS_POW2;
    else
      platform::d3d9::StateAdapterConfig().caps.TextureCaps &= ~D3DPTEXTURECAPS_POW2;
  }

  std::string Write(const std::string& name, const MovieFixture& m) {
    std::string error;
    EXPECT_TRUE(platform::dshow::testing::WriteMovieFixture(folder / name, m, &error)) << error;
    return folder / name;
  }
  std::u16string WriteWide(const std::string& name, const MovieFixture& m) {
    return platform::Utf8ToUtf16(Write(name, m));
  }
  static void Advance(double seconds) {
    platform::AdvanceManualClock(static_cast<std::int64_t>(seconds * 1e9));
  }
  // Waits (in real time, with a generous bound) until the renderer has drawn `frames` frames.
  static bool WaitForFrames(MovieTextureRenderer* renderer, int frames) {
    return platform::testing::WaitUntil([&] { return renderer->FramesDrawn() >= frames; });
  }
  // Texel (x, y) of an X8R8G8B8 or A1R5G5B5 texture as 0xRRGGBB.
  static std::uint32_t Texel(IDirect3DTexture9* texture, int x, int y) {
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return 0xDEADBEEF;
    const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch;
    std::uint32_t rgb = 0;
    if (desc.Format == D3DFMT_A1R5G5B5) {
      std::uint16_t p = 0;
      std::memcpy(&p, row + 2 * x, 2);
      const auto expand = [](int v) { return static_cast<std::uint32_t>(v << 3 | v >> 2); };
      rgb = expand(p >> 10 & 31) << 16 | expand(p >> 5 & 31) << 8 | expand(p & 31);
    } else {
      std::memcpy(&rgb, row + 4 * x, 4);
    }
    texture->UnlockRect(0);
    return rgb;
  }

  bool pow2 = true;
  platform::testing::TempFolder folder;
};

}  // namespace movie_testing
