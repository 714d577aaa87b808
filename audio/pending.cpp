// Stand-ins until the movies are built: a movie ends at once, and the background movie shows
// what a test put in it.
#include "audio/pending.h"

#include <mutex>
#include <string>

#include "core/stand_in_calls.h"

namespace {
MovieBackground g_movieBackground{};
// The functions here do not take this lock themselves; callers bracket their access with
// LockMovieBackground and UnlockMovieBackground. It is not recursive, so a thread must not lock it
// twice.
std::mutex g_movieBackgroundLock;
}  // namespace

// The callback is left unnamed because it is not called.
int PlayMovie(int movie, int skippable, void (*)()) {
  NoteStandInCall("PlayMovie " + std::to_string(movie) + " " + std::to_string(skippable));
  return 0;
}
void SetMovieMute(int mute) { NoteStandInCall("SetMovieMute " + std::to_string(mute)); }
void CloseMovie() { NoteStandInCall("CloseMovie"); }

void CreateMovieBackground() { NoteStandInCall("CreateMovieBackground"); }
void CloseMovieBackground() {
  NoteStandInCall("CloseMovieBackground");
  // Only `open` is cleared: the texture and extents stay until DestroyMovieBackground, though
  // GetMovieTextureU and GetMovieTextureV give 0 from here on.
  g_movieBackground.open = 0;
}
void DestroyMovieBackground() {
  NoteStandInCall("DestroyMovieBackground");
  // Drops the texture pointer without releasing it, since this struct holds no reference of its
  // own.
  g_movieBackground = MovieBackground{};
}
MovieBackground* GetMovieBackground() { return &g_movieBackground; }
IDirect3DTexture9* GetFourthMember(MovieBackground* background) {
  return background ? background->texture : nullptr;
}
void LockMovieBackground() { g_movieBackgroundLock.lock(); }
void UnlockMovieBackground() { g_movieBackgroundLock.unlock(); }
// Any non-zero request comes back as 1, and a second call gives 0 until a new one is set.
int TakeMovieFrameRequest() {
  const int requested = g_movieBackground.frameRequest != 0;
  g_movieBackground.frameRequest = 0;
  return requested;
}
void UpdateMovieBackgroundTexture() { NoteStandInCall("UpdateMovieBackgroundTexture"); }
float GetMovieTextureU() { return g_movieBackground.open ? g_movieBackground.textureU : 0.0f; }
float GetMovieTextureV() { return g_movieBackground.open ? g_movieBackground.textureV : 0.0f; }
