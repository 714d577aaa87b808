// One open movie: a filter graph that decodes the file into MovieTextureRenderer, a video
// renderer filter that copies each frame into a Direct3D texture, with the graph's control,
// position, events and volume.
//
// Threads: the renderer keeps two textures, the one shown and the one the next frame goes
// into. The decoding thread converts each frame straight into the second (lent to the graph,
// no lock held) and DoRenderSample swaps the two under the renderer's lock; the main thread
// holds the same lock (MovieSession::Lock) while it takes, binds and draws the shown texture, so
// it must ask for the texture again each time it draws. Closing a session stops the decoding
// thread and waits for it, so it is never done while that lock is held.
#pragma once
#include "platform/d3d9/d3d9.h"
#include "platform/dshow/streams.h"

inline constexpr CLSID CLSID_MovieTextureRenderer{
    0x71771540, 0x2017, 0x11CF, {0xAE, 0x26, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};

class MovieTextureRenderer : public CBaseVideoRenderer {
 public:
  MovieTextureRenderer(IUnknown* outer, HRESULT* hr);

  // Video RGB24 in a VIDEOINFOHEADER only: the format type is tested first (E_INVALIDARG),
  // then the major type and the subtype (E_FAIL); a null type gives E_POINTER.
  HRESULT CheckMediaType(const CMediaType* type) override;
  // Creates the textures for the video: power-of-two sides when the device needs them,
  // X8R8G8B8, managed. VFW_E_TYPE_NOT_ACCEPTED when the texture comes out in a format other
  // than X8R8G8B8 or A1R5G5B5. Without room for the second texture frames are copied into the
  // first.
  HRESULT SetMediaType(const CMediaType* type) override;
  // A frame in the lent memory: the two textures change places. Else copies a bottom-up frame
  // into the shown texture, rows in the order they come: RGB24 converted pixel by pixel, a
  // frame already in the texture's layout row by row (one converted for the texture's other
  // format is converted again); another subtype gives VFW_E_TYPE_NOT_ACCEPTED.
  HRESULT DoRenderSample(IMediaSample* sample) override;
  // The texture's layout (RGB32 for X8R8G8B8, RGB555 for A1R5G5B5), so that the graph converts
  // each frame straight into it outside the lock; false while there is no texture.
  bool GetFrameLayout(GUID* subtype, LONG* stride) override;
  // The second texture's memory, locked until the frame in it is rendered or given back; null
  // when there is no second texture in the shown one's format, or it is lent already.
  BYTE* LendFrameBuffer(LONG* rowBytes) override;
  void ReturnFrameBuffer() override;

  D3DFORMAT textureFormat = D3DFMT_UNKNOWN;
  IDirect3DTexture9* texture = nullptr;      // owned; the one shown
  IDirect3DTexture9* nextTexture = nullptr;  // owned; where the next frame is converted
  BOOL dynamic = FALSE;                  // the texture is locked without flags
  LONG videoWidth = 0;
  LONG videoHeight = 0;  // rows, whichever way the bitmap runs
  LONG stride = 0;       // source bytes per row: 3 x width rounded up to 4
  CCritSec lock;

 protected:
  ~MovieTextureRenderer() override;

 private:
  BYTE* lent_ = nullptr;  // nextTexture's locked memory while lent
};

struct MovieSession {
  IDirect3DTexture9* frameTexture = nullptr;  // the renderer's shown one at the start; not owned
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;
  IMediaPosition* position = nullptr;
  IMediaEventEx* events = nullptr;
  IBaseFilter* rendererFilter = nullptr;  // one reference
  MovieTextureRenderer* renderer = nullptr;
  int videoWidth = 0, videoHeight = 0, stride = 0;
  float aspect = 0;   // width / height
  float uExtent = 0;  // video width / texture width
  float vExtent = 0;  // video height / texture height

  // The texture shown now (not a new reference; it changes with each frame, so ask while the
  // lock is held), or E_FAIL when there is none.
  HRESULT GetTexture(IDirect3DTexture9** texture) const;
  // The renderer's lock, held while the frame texture is bound and drawn.
  void Lock();
  void Unlock();
};

// Opens `path` (the Linux path of the movie) and starts it. Without sound only the video is
// decoded where the file allows, else the sound is silenced.
HRESULT OpenMovieSession(MovieSession* session, LPCWSTR path, int withSound);
// Stops the graph and releases it with its interfaces.
void CloseMovieSession(MovieSession* session);
void ReleaseMovieSession(MovieSession* session);
// On the completion event: back to the start.
void RewindMovieAtEnd(MovieSession* session);
int IsMoviePlaying(MovieSession* session);
// The position in frames of 1/30 s.
int GetMoviePlayFrame(MovieSession* session);
// Hundredths of a decibel, -10000..0.
HRESULT SetMovieVolume(MovieSession* session, LONG volume);
