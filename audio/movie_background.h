// The menus' background movie: a silent, looping movie that the packet executor draws behind
// the 2D panels (texture word 10). One is open at a time.
#pragma once
#include <cstdint>

#include "audio/movie_session.h"

struct MoviePlayer {
  MovieSession* session = nullptr;  // owned; null when none
  std::int32_t loop = 0;

  // The frame texture (not a new reference); a looping movie starts again at its end.
  HRESULT GetFrameTexture(IDirect3DTexture9** texture);
  void Lock();
  void Unlock();
  void Close();
};
HRESULT OpenMoviePlayer(MoviePlayer* player, LPCWSTR path, int withSound, int loop);

struct MovieBackground {
  std::uint32_t open = 0;          // non-zero while a background movie is active
  std::uint32_t frameRequest = 0;  // a screen asked for the frame to be taken
  IDirect3DTexture9* texture = nullptr;
  MoviePlayer player;
};

// At one-time scene initialisation; DestroyMovieBackground closes and frees it at release.
void CreateMovieBackground();
void DestroyMovieBackground();
// Null before CreateMovieBackground.
MovieBackground* GetMovieBackground();
// On the movie background, its texture.
IDirect3DTexture9* GetFourthMember(MovieBackground* background);
// Opens media file `file` (a path naming "xmv" opens nothing); 0 or the open's error.
HRESULT OpenMovieById(std::uint32_t file, int loop);
void CloseMovieBackground();
void RequestMovieFrameUpdate();
// 1 once per request.
int TakeMovieFrameRequest();
// Takes the frame texture, starting the movie again at its end.
void UpdateMovieBackgroundTexture();
// The renderer's lock of the open movie, held while the executor binds and draws its texture.
void LockMovieBackground();
void UnlockMovieBackground();
int GetMovieVideoWidth();
int GetMovieVideoHeight();
float GetMovieTextureU();
float GetMovieTextureV();
