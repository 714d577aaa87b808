// Effect texture files for the tests and the fuzz target: 4-bit TIM2 images with eight
// palettes, the first entry of palette p of image m coloured (m, p), and the effect pack of
// seven of them.
#pragma once
#include <cstdint>
#include <vector>

#include "core/draw/texture_test_fixture.h"

namespace effects_testing {

using texture_testing::Bytes;

// Texel (0, 0) of variant p of image m, as the texture holds it.
inline std::uint32_t AtlasColour(int image, int palette) {
  return 0xFF000000u | static_cast<std::uint32_t>(image + 1) << 16 |
         static_cast<std::uint32_t>(palette + 1) << 8;
}

inline Bytes MakeAtlasImage(int image, std::uint16_t width = 256, std::uint16_t height = 256) {
  texture_testing::Tim2Spec s;
  s.imageType = 4;
  s.width = width;
  s.height = height;
  s.pixels.assign(std::size_t{width} * height / 2, 0);
  s.clutType = 3;
  s.clutColours = 16 * 8;
  s.clut.assign(std::size_t{s.clutColours} * 4, 0);
  for (int p = 0; p < 8; ++p) {
    const std::uint32_t c = AtlasColour(image, p);
    std::uint8_t* e = &s.clut[std::size_t(p) * 16 * 4];
    e[0] = static_cast<std::uint8_t>(c >> 16);
    e[1] = static_cast<std::uint8_t>(c >> 8);
    e[2] = static_cast<std::uint8_t>(c);
    e[3] = 0x80;  // GS alpha: 128 is opaque
  }
  return texture_testing::MakeTim2(s);
}

inline Bytes MakeAtlasPack(int members = 7) {
  std::vector<Bytes> images;
  for (int m = 0; m < members; ++m) images.push_back(MakeAtlasImage(m));
  return texture_testing::MakePack(images);
}

}  // namespace effects_testing
