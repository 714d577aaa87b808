// Frames to pictures: PNG files and read-back of the current OpenGL back buffer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// RGBA, 8 bits a channel, top row first.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  const std::uint8_t* Pixel(int x, int y) const {
    return rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
  }
};

bool WritePng(const std::string& path, const Image& image, std::string* error);
bool ReadPng(const std::string& path, Image* image, std::string* error);

// Reads a rectangle of the current context's back buffer, in window coordinates with the
// origin at the top left. False without a current context or for a rectangle outside it.
bool ReadBackBuffer(int x, int y, int width, int height, Image* image);
// The whole back buffer of the current context's window to a PNG file.
bool SaveBackBufferPng(const std::string& path, std::string* error);

}  // namespace platform
