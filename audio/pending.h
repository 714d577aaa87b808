// Stand-ins for the movies.
#pragma once
#include <cstdint>

#include "platform/base/win32.h"
#include "platform/d3d9/d3d9.h"

int PlayMovie(int movie, int skippable, void (*callback)());
void SetMovieMute(int mute);
void CloseMovie();

// The menu's background movie as the display-packet executor draws it. No movie plays yet:
// tests open it, give it a texture (they keep their own reference), the video's extents and a
// frame request.
struct MovieBackground {
  std::uint32_t open;          // non-zero while a background movie is active
  std::uint32_t frameRequest;  // a new frame waits to be copied into the texture
  IDirect3DTexture9* texture;
  float textureU, textureV;  // the video's size as fractions of the texture's
};
void CreateMovieBackground();
void CloseMovieBackground();
void DestroyMovieBackground();
MovieBackground* GetMovieBackground();
IDirect3DTexture9* GetFourthMember(MovieBackground* background);
void LockMovieBackground();
void UnlockMovieBackground();
// 1 once per request, clearing it.
int TakeMovieFrameRequest();
void UpdateMovieBackgroundTexture();
float GetMovieTextureU();
float GetMovieTextureV();
