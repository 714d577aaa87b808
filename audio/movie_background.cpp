/*
 * Keeps one background movie and lends its current texture to the packet executor.
 * CreateMovieBackground must come first; OpenMovieById then turns a media file number into a path
 * and opens a session in the player. A static initialiser registers the lock and unlock callbacks:
 * a successful lock takes a pending frame request, hands out the texture with its extents, and
 * leaves the renderer's lock held until unlock.
 */
#include "audio/movie_background.h"

#include <new>
#include <string>

#include "core/draw/packet_execution.h"
#include "core/media_files.h"
#include "platform/base/text_encoding.h"

namespace {
MovieBackground* g_background = nullptr;

MovieSession* BackgroundSession() { return g_background ? g_background->player.session : nullptr; }

// The packet executor draws the open movie's latest frame.
[[maybe_unused]] const bool g_sourceSet = [] {
  BackgroundMovieSource source;
  source.lock = [](IDirect3DTexture9** texture, float* u, float* v) {
    MovieBackground* movie = GetMovieBackground();
    // Returns before the lock is taken, so a false result needs no unlock.
    if (!movie || !movie->open) return false;
    // Taken before the texture is fetched, so the renderer cannot swap its textures between the
    // fetch and the end of the draw.
    LockMovieBackground();
    if (TakeMovieFrameRequest()) UpdateMovieBackgroundTexture();
    // The shown texture changes with each decoded frame.
    if (movie->player.session) movie->player.session->GetTexture(&movie->texture);
    *texture = GetFourthMember(movie);
    *u = GetMovieTextureU();
    *v = GetMovieTextureV();
    return true;
  };
  source.unlock = UnlockMovieBackground;
  SetBackgroundMovieSource(source);
  return true;
}();
}  // namespace

HRESULT MoviePlayer::GetFrameTexture(IDirect3DTexture9** texture) {
  if (!session) return E_FAIL;
  // Handles at most one graph event per call, so a movie loops only while somebody keeps taking
  // frames.
  if (loop) RewindMovieAtEnd(session);
  return session->GetTexture(texture);
}

void MoviePlayer::Lock() {
  if (session) session->Lock();
}

void MoviePlayer::Unlock() {
  if (session) session->Unlock();
}

void MoviePlayer::Close() {
  if (!session) return;
  ReleaseMovieSession(session);
  delete session;
  session = nullptr;
}

// Any earlier movie is closed first, even if the new one then fails. On failure the player is left
// without a session and with its old loop value.
HRESULT OpenMoviePlayer(MoviePlayer* player, LPCWSTR path, int withSound, int loop) {
  player->Close();
  player->session = new (std::nothrow) MovieSession();
  if (!player->session) return E_OUTOFMEMORY;
  const HRESULT hr = OpenMovieSession(player->session, path, withSound);
  if (FAILED(hr)) {
    player->Close();
    return hr;
  }
  player->loop = loop;
  return S_OK;
}

void CreateMovieBackground() {
  if (!g_background) g_background = new MovieBackground();
}

// The player has no destructor to free its session, so the movie is closed before the delete.
void DestroyMovieBackground() {
  CloseMovieBackground();
  delete g_background;
  g_background = nullptr;
}

MovieBackground* GetMovieBackground() { return g_background; }

IDirect3DTexture9* GetFourthMember(MovieBackground* background) {
  return background ? background->texture : nullptr;
}

// The running movie stops before the number is looked up, so an unknown number also leaves the
// background closed.
HRESULT OpenMovieById(std::uint32_t file, int loop) {
  if (!g_background) return E_FAIL;
  CloseMovieBackground();
  const char* name = GetMediaFileName(file);
  if (!name) return E_INVALIDARG;
  const std::string path = BuildMediaPath(name);
  if (path.find("xmv") != std::string::npos) return 0;
  const std::u16string wide = platform::Utf8ToUtf16(ResolveMediaPath(path));
  MovieBackground& b = *g_background;
  HRESULT hr = OpenMoviePlayer(&b.player, wide.c_str(), 0, loop);
  if (SUCCEEDED(hr)) hr = b.player.GetFrameTexture(&b.texture);
  // Closed by hand, since CloseMovieBackground does nothing while open is still 0.
  if (FAILED(hr)) {
    b.player.Close();
    b.texture = nullptr;
    return hr;
  }
  b.open = 1;
  return 0;
}

void CloseMovieBackground() {
  if (!g_background || !g_background->open) return;
  g_background->player.Close();
  g_background->texture = nullptr;
  g_background->open = 0;
}

void RequestMovieFrameUpdate() {
  if (g_background) g_background->frameRequest = 1;
}

// Reading clears the flag, so several requests made before one take count as one.
int TakeMovieFrameRequest() {
  if (!g_background || !g_background->frameRequest) return 0;
  g_background->frameRequest = 0;
  return 1;
}

void UpdateMovieBackgroundTexture() {
  if (g_background) g_background->player.GetFrameTexture(&g_background->texture);
}

void LockMovieBackground() {
  if (g_background) g_background->player.Lock();
}

void UnlockMovieBackground() {
  if (g_background) g_background->player.Unlock();
}

int GetMovieVideoWidth() {
  const MovieSession* s = BackgroundSession();
  return s ? s->videoWidth : 0;
}

int GetMovieVideoHeight() {
  const MovieSession* s = BackgroundSession();
  return s ? s->videoHeight : 0;
}

// The part of the texture's width the picture covers: 160 pixels in a 256-wide texture give 0.625.
// Zero without a session.
float GetMovieTextureU() {
  const MovieSession* s = BackgroundSession();
  return s ? s->uExtent : 0.0f;
}

float GetMovieTextureV() {
  const MovieSession* s = BackgroundSession();
  return s ? s->vExtent : 0.0f;
}
