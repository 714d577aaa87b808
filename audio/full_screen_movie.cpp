/*
 * Turns a movie number into a file path, opens a MovieSession on it and runs a modal loop that
 * draws the session's texture, calls the frame callback and flips, until the movie ends or a press
 * skips it. The global g_FullScreenMovie holds the device reference, vertex buffer and session for
 * that loop. The volume and close calls act on the same object, so a callback may use them while
 * the loop runs. Closing brings the object back to all null from any stage of opening.
 */
#include "audio/full_screen_movie.h"

#include <cstring>
#include <new>

#include "audio/game_disc.h"
#include "audio/movie_subtitles.h"
#include "core/app_view.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "platform/base/text_encoding.h"
#include "platform/files/paths.h"
#include "save/save_options.h"

FullScreenMovie g_FullScreenMovie;

namespace {

constexpr const char16_t* kMovieNames[kMovieCount] = {
    u"VEMOLOGO.WMV", u"TALON.WMV",   u"OPENING.WMV", u"CMPX_1.WMV",  u"CMP0_0.WMV",  u"CMP0_2.WMV",
    u"CMP0_3.WMV",   u"CMP0_4.WMV",  u"CMP0_5.WMV",  u"CMP1_0.WMV",  u"CMP1_2.WMV",  u"CMP1_3.WMV",
    u"CMP1_4.WMV",   u"CMP1_5.WMV",  u"CMP2_0.WMV",  u"CMP2_2.WMV",  u"CMP2_3.WMV",  u"CMP2_4.WMV",
    u"CMP2_5.WMV",   u"CMP3_0.WMV",  u"CMP4_0.WMV",  u"CMP5_0.WMV",  u"CMP6_0.WMV",  u"CMP7_0.WMV",
    u"CMP0_E.WMV",   u"CMP1_E.WMV",  u"CMP2_E.WMV",  u"CMP3_E.WMV",  u"CMP4_E.WMV",  u"CMP5_E.WMV",
    u"CMP6_E.WMV",   u"CMP7_E.WMV",  u"CMP0_SE.WMV", u"CMP1_SE.WMV", u"CMP2_SE.WMV", u"CMP3_SE.WMV",
    u"CMP4_SE.WMV",  u"CMP5_SE.WMV", u"CMP6_SE.WMV", u"CMP7_SE.WMV"};

// Indexed by voice language; each name brings its own backslash, so the empty entry simply adds
// nothing to a path.
constexpr const char16_t* kLanguageFolders[8] = {u"",          u"English\\", u"Japanese\\",
                                                 u"Korean\\",  u"French\\",  u"German\\",
                                                 u"Spanish\\", u"Italian\\"};

// Hundredths of a decibel, as IBasicAudio takes them: -10000 is silence and 0 full volume, so
// level 7 gives -500.
constexpr LONG kVolumeLevels[16] = {-10000, -3000, -2000, -1500, -1000, -800, -600, -500,
                                    -400,   -300,  -250,  -200,  -150,  -100, -50,  0};

// Outlives the movie: PlayMovie reads it after each successful open.
int g_movieMuted = 0;

const char16_t* LanguageFolder(int movie, std::uint32_t voiceLanguage) {
  // A voice language of 8 or more would read past the table, so it falls back to the plain movie
  // folder.
  if (!IsLanguageMovie(movie) || voiceLanguage >= 8) return u"";
  return kLanguageFolders[voiceLanguage];
}

template <class T>
void ReleaseAndClear(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

const char16_t* GetMovieFileName(int movie) {
  return movie >= 0 && movie < kMovieCount ? kMovieNames[movie] : nullptr;
}

// Tied to the order of kMovieNames: CMPX_1 is 3 and CMP7_0 is 23, while the endings from 24 on use
// no language folder.
bool IsLanguageMovie(int movie) { return movie >= 3 && movie <= 23; }

std::u16string BuildInstalledMoviePath(int movie, std::uint32_t voiceLanguage) {
  const char16_t* name = GetMovieFileName(movie);
  if (!name) return {};
  return std::u16string(u".\\MEDIA\\DATA\\MOVIE\\") + LanguageFolder(movie, voiceLanguage) + name;
}

std::string BuildDiscMoviePath(const std::string& disc, int movie, std::uint32_t voiceLanguage) {
  const char16_t* name = GetMovieFileName(movie);
  if (!name) return {};
  const std::u16string inside =
      std::u16string(u"MOVIE\\") + LanguageFolder(movie, voiceLanguage) + name;
  return platform::ResolvePathUnder(disc, platform::Utf16ToUtf8(inside));
}

void SetMovieVolumeLevel(int level) {
  if (level < 0 || level > 15) return;
  SetFullScreenMovieVolume(&g_FullScreenMovie, kVolumeLevels[level]);
}

void SetMovieMute(int muted) {
  g_movieMuted = muted;
  // Unmuting goes back to the sound-effect option, not to a level set earlier with
  // SetMovieVolumeLevel.
  if (muted)
    SetFullScreenMovieVolume(&g_FullScreenMovie, -10000);
  else
    SetMovieVolumeLevel(GetSeVolumeLevel());
}

int GetMovieMute() { return g_movieMuted; }

void CloseMovie() { CloseFullScreenMovie(&g_FullScreenMovie); }

int PlayMovie(int movie, int skippable, MovieFrameCallback callback) {
  if (!IsAppRunning() || !GetMovieFileName(movie)) return 0;
  const std::uint32_t language = AppVoiceLanguage();
  // Marked before the file is looked for, so a movie that cannot be opened is marked too.
  MarkMovieSeen(movie);

  std::string path =
      ResolveMediaPath(platform::Utf16ToUtf8(BuildInstalledMoviePath(movie, language)));
  if (!platform::IsReadableFile(path)) {
    const std::string disc = PromptForGameDisc();
    if (disc.empty()) return 0;
    path = BuildDiscMoviePath(disc, movie, language);
  }

  AppClearScreenAndFlip();
  const std::u16string wide = platform::Utf8ToUtf16(path);
  if (FAILED(OpenFullScreenMovie(&g_FullScreenMovie, g_Device, wide.c_str(), 1))) return 0;
  // A volume set while no session was open went nowhere, so each new session is given its volume
  // here.
  if (g_movieMuted)
    SetFullScreenMovieVolume(&g_FullScreenMovie, -10000);
  else
    SetMovieVolumeLevel(GetSeVolumeLevel());
  if (!callback && PrepareMovieSubtitles(movie)) callback = DrawMovieSubtitles;

  int result = 0;
  // The movie is drawn first, then the callback runs, then the flip. A callback that closes the
  // movie ends the loop too: the next update finds no session and returns 0.
  for (;;) {
    if (!UpdateFullScreenMovie(&g_FullScreenMovie)) break;
    if (callback) callback(GetFullScreenMovieFrame(&g_FullScreenMovie));
    FlipAppFrame();
    ControlDescriptor pressed{};
    if (skippable && FindPressedControl(&pressed, false)) {
      result = 1;
      break;
    }
  }
  CloseFullScreenMovie(&g_FullScreenMovie);
  FreeMovieSubtitles();
  AppClearScreenAndFlip();
  return result;
}

HRESULT OpenFullScreenMovie(FullScreenMovie* m, IDirect3DDevice9* device, LPCWSTR path,
                            int withSound) {
  if (!m || !device) return E_FAIL;
  CloseFullScreenMovie(m);
  m->device = device;
  // Taken at once, so that the close on each failure path below has exactly one reference to give
  // back.
  device->AddRef();
  m->session = new (std::nothrow) MovieSession();
  if (!m->session || FAILED(OpenMovieSession(m->session, path, withSound))) {
    // Nothing of the movie stays behind: the session, its graph and the device reference.
    CloseFullScreenMovie(m);
    return E_FAIL;
  }
  m->session->GetTexture(&m->frameTexture);
  // Pre-transformed vertices are given in screen pixels and need no matrices; the managed pool
  // keeps them over a device reset.
  if (FAILED(device->CreateVertexBuffer(4 * sizeof(MovieVertex), 0, D3DFVF_XYZRHW | D3DFVF_TEX1,
                                        D3DPOOL_MANAGED, &m->vertices, nullptr)) ||
      FAILED(BuildFullScreenMovieQuad(m))) {
    CloseFullScreenMovie(m);
    return E_FAIL;
  }
  SetFullScreenMovieStates(m);
  return S_OK;
}

int UpdateFullScreenMovie(FullScreenMovie* m) {
  // The order matters: a failed draw, as with a null session, keeps IsMoviePlaying from being
  // called.
  return SUCCEEDED(DrawFullScreenMovieFrame(m)) && IsMoviePlaying(m->session) ? 1 : 0;
}

int GetFullScreenMovieFrame(FullScreenMovie* m) { return GetMoviePlayFrame(m->session); }

void SetFullScreenMovieVolume(FullScreenMovie* m, LONG volume) {
  if (m->session) SetMovieVolume(m->session, volume);
}

void CloseFullScreenMovie(FullScreenMovie* m) {
  if (!m) return;
  // SetFullScreenMovieStates turned this off; it has to come back on before the device reference
  // is given up below.
  if (m->device) m->device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
  if (m->session) {
    ReleaseMovieSession(m->session);
    delete m->session;
    m->session = nullptr;
  }
  m->frameTexture = nullptr;
  ReleaseAndClear(m->vertices);
  ReleaseAndClear(m->device);
}

HRESULT DrawFullScreenMovieFrame(FullScreenMovie* m) {
  if (!m || !m->device || !m->session) return E_FAIL;
  IDirect3DDevice9* d = m->device;
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  d->BeginScene();
  // Held from fetching the texture until the draw call is made; the early return has to unlock and
  // end the scene as well.
  m->session->Lock();
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(m->session->GetTexture(&texture))) {
    m->session->Unlock();
    d->EndScene();
    return E_FAIL;
  }
  d->SetTexture(0, texture);
  // Rebuilt each frame, so a changed viewport or aspect is followed.
  BuildFullScreenMovieQuad(m);
  SetFullScreenMovieStates(m);
  d->SetStreamSource(0, m->vertices, 0, sizeof(MovieVertex));
  d->SetVertexShader(nullptr);
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  m->session->Unlock();
  d->EndScene();
  return S_OK;
}

HRESULT BuildFullScreenMovieQuad(FullScreenMovie* m) {
  if (!m || !m->device || !m->vertices || !m->session) return E_FAIL;
  D3DVIEWPORT9 viewport{};
  m->device->GetViewport(&viewport);
  const float w = static_cast<float>(viewport.Width), h = static_cast<float>(viewport.Height);
  const MovieSession& s = *m->session;
  // Height follows from width: at 640x480 an aspect of 2 gives 320 rows with 80 black rows above
  // and below. An aspect of 0 fills the height, and one narrower than the viewport makes top
  // negative, so the picture is cut.
  const float q = s.aspect > 0 ? w / s.aspect : h;
  const float top = (h - q) / 2, bottom = top + q;
  const MovieVertex quad[4] = {{0, bottom, 1, 1, 0, 0},
                               {0, top, 1, 1, 0, s.vExtent},
                               {w, bottom, 1, 1, s.uExtent, 0},
                               {w, top, 1, 1, s.uExtent, s.vExtent}};
  void* p = nullptr;
  if (FAILED(m->vertices->Lock(0, sizeof quad, &p, 0))) return E_FAIL;
  std::memcpy(p, quad, sizeof quad);
  return SUCCEEDED(m->vertices->Unlock()) ? S_OK : E_FAIL;
}

void SetFullScreenMovieStates(FullScreenMovie* m) {
  if (!m || !m->device) return;
  IDirect3DDevice9* d = m->device;
  d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
  d->SetRenderState(D3DRS_AMBIENT, 0xFFFFFF);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  // With wrapping, linear filtering at the edges would blend in texels from the opposite side.
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}
