// Full-screen movies: the logos, the opening, the story chapters' movies and the endings,
// played letter-boxed on black in a modal loop with sound, optional skipping, subtitles and a
// per-frame callback. A movie that is not installed is looked for on the game disc.
#pragma once
#include <cstdint>
#include <string>

#include "audio/movie_session.h"

// Called each frame with the movie's position in frames of 1/30 s; may append display packets.
using MovieFrameCallback = void (*)(int frame);

// Plays movie 0..39; 1 when the player skipped it, else 0 (also when it could not be played).
int PlayMovie(int movie, int skippable, MovieFrameCallback callback);
// Levels 0..15 of the sound-effect volume option; others change nothing.
void SetMovieVolumeLevel(int level);
void SetMovieMute(int muted);
int GetMovieMute();
void CloseMovie();

struct MovieVertex {
  float x, y, z, rhw, u, v;
};
static_assert(sizeof(MovieVertex) == 24);

struct FullScreenMovie {
  IDirect3DDevice9* device = nullptr;          // one reference
  IDirect3DVertexBuffer9* vertices = nullptr;  // four MovieVertex, a strip
  IDirect3DTexture9* frameTexture = nullptr;
  MovieSession* session = nullptr;  // owned
};
extern FullScreenMovie g_FullScreenMovie;

HRESULT OpenFullScreenMovie(FullScreenMovie* movie, IDirect3DDevice9* device, LPCWSTR path,
                            int withSound);
// 1 while the movie plays: a frame was drawn and the movie has not reached its end.
int UpdateFullScreenMovie(FullScreenMovie* movie);
int GetFullScreenMovieFrame(FullScreenMovie* movie);
void SetFullScreenMovieVolume(FullScreenMovie* movie, LONG volume);
void CloseFullScreenMovie(FullScreenMovie* movie);
HRESULT DrawFullScreenMovieFrame(FullScreenMovie* movie);
// The frame letter-boxed over the viewport's width; texture row 0 at the bottom.
HRESULT BuildFullScreenMovieQuad(FullScreenMovie* movie);
void SetFullScreenMovieStates(FullScreenMovie* movie);

// The file name of a movie, and whether it lies in a language folder; null outside 0..39.
const char16_t* GetMovieFileName(int movie);
bool IsLanguageMovie(int movie);
// The installed path as the game writes it: ".\MEDIA\DATA\MOVIE\" [language folder] name.
std::u16string BuildInstalledMoviePath(int movie, std::uint32_t voiceLanguage);
// The Linux path of a movie on the disc mounted at `disc`.
std::string BuildDiscMoviePath(const std::string& disc, int movie, std::uint32_t voiceLanguage);
