// PNG through libpng's simplified interface; back-buffer reads through OpenGL.
#include "platform/window/screenshot.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <png.h>

#include <cstring>

#include "platform/base/sdl_api.h"

namespace platform {

// Moves RGBA pictures between memory, PNG files and the OpenGL back buffer. SaveBackBufferPng
// chains the other two steps: ReadBackBuffer fills an Image with the top row first, and WritePng
// encodes it. The readers fill the caller's Image only once everything has succeeded, so a failure
// leaves it as it was. The PNG functions and SaveBackBufferPng report a failure through an
// optional error string, which may be null.
bool WritePng(const std::string& path, const Image& image, std::string* error) {
  // The widening to size_t comes first, so the product is not computed in int. A 2 by 3 image must
  // hold exactly 24 bytes; without this check libpng would read past the end of a shorter vector.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
    if (error) *error = "image size does not match its pixels";
    return false;
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr)) {
    if (error) *error = path + ": " + png.message;
    return false;
  }
  return true;
}

bool ReadPng(const std::string& path, Image* image, std::string* error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    if (error) *error = path + ": " + png.message;
    return false;
  }
  png.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on the format, so RGBA has to be chosen before this line: 4 bytes a
  // pixel whatever the file itself stores.
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
    if (error) *error = path + ": " + png.message;
    png_image_free(&png);
    return false;
  }
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->rgba = std::move(pixels);
  return true;
}

bool ReadBackBuffer(int x, int y, int width, int height, Image* image) {
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  if (!window || !SDL_GL_GetCurrentContext() || width <= 0 || height <= 0) return false;
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window, &w, &h);
  if (x < 0 || y < 0 || x + width > w || y + height > h) return false;

  // The device may have its own framebuffer or pack buffer bound: read the window's.
  auto bindFramebuffer =
      reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBindFramebuffer"));
  auto bindBuffer = reinterpret_cast<PFNGLBINDBUFFERPROC>(SDL_GL_GetProcAddress("glBindBuffer"));
  if (!bindFramebuffer || !bindBuffer) return false;
  GLint readFb = 0, packBuffer = 0, readBuffer = 0, alignment = 4;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFb);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
  bindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // The read buffer belongs to the bound framebuffer, so it is queried only after the window's
  // framebuffer 0 is bound, and restored below before the caller's framebuffer returns.
  glGetIntegerv(GL_READ_BUFFER, &readBuffer);
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glReadBuffer(GL_BACK);
  // A pack alignment of 8 would pad odd widths: 3 pixels are 12 bytes, padded to 16, and the rows
  // would no longer fit bottomUp.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);

  std::vector<std::uint8_t> bottomUp(static_cast<size_t>(width) * height * 4);
  // OpenGL counts rows from the bottom.
  glReadPixels(x, h - y - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  bool ok = glGetError() == GL_NO_ERROR;

  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  glReadBuffer(static_cast<GLenum>(readBuffer));
  bindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
  bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFb));
  if (!ok) return false;

  image->width = width;
  image->height = height;
  image->rgba.resize(bottomUp.size());
  size_t row = static_cast<size_t>(width) * 4;
  // Turns the rows over: with height 3, row 0 is copied from row 2 and row 2 from row 0.
  for (int r = 0; r < height; ++r)
    std::memcpy(image->rgba.data() + r * row, bottomUp.data() + (height - 1 - r) * row, row);
  return true;
}

bool SaveBackBufferPng(const std::string& path, std::string* error) {
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  int w = 0, h = 0;
  if (window) SDL_GL_GetDrawableSize(window, &w, &h);
  Image image;
  if (!window || !ReadBackBuffer(0, 0, w, h, &image)) {
    if (error) *error = "no current OpenGL window to read";
    return false;
  }
  return WritePng(path, image, error);
}

}  // namespace platform
