// The movie session and its texture renderer filter.
#include "audio/movie_session.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/app_view.h"
#include "core/byte_fields.h"

namespace {

// Takes the pointer by reference and nulls it, so releasing twice does nothing and later null
// checks hold.
template <class T>
void ReleaseAndClear(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Starts at 2, so 0 and 1 also give 2; 120 gives 128, and 128 stays as it is.
UINT PowerOfTwoAtLeast(UINT n) {
  UINT p = 2;
  while (p < n) p <<= 1;
  return p;
}

// Blue, green, red bytes to X8R8G8B8: four pixels (12 bytes into 16) at a time, then the rest
// one by one.
void CopyRowX8R8G8B8(const BYTE* src, BYTE* dst, LONG width) {
  LONG x = 0;
  constexpr std::uint64_t kOpaque = 0xFF000000FF000000ull;
  // Reads exactly 12 bytes per step, so the last block does not run past the row. A width of 6
  // takes one block and then two single pixels.
  for (; x + 4 <= width; x += 4, src += 12, dst += 16) {
    const std::uint64_t lo = ReadLe64(src);      // bytes 0..7
    const std::uint32_t hi = ReadLe32(src + 8);  // bytes 8..11
    // Pixel 0 is bytes 0 to 2 of lo and pixel 1 bytes 3 to 5. Pixel 2 straddles the two reads:
    // bytes 6 and 7 from lo, byte 8 from hi. Pixel 3 is bytes 9 to 11. kOpaque fills the unused
    // top byte of each.
    const std::uint64_t out[2] = {
        (lo & 0xFFFFFF) | (lo >> 24 & 0xFFFFFF) << 32 | kOpaque,
        (lo >> 48 | std::uint64_t{hi & 0xFF} << 16) | std::uint64_t{hi >> 8} << 32 | kOpaque};
    std::memcpy(dst, out, 16);
  }
  for (; x < width; ++x, src += 3, dst += 4) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    dst[3] = 0xFF;
  }
}

void CopyRowA1R5G5B5(const BYTE* src, BYTE* dst, LONG width) {
  for (LONG x = 0; x < width; ++x, src += 3, dst += 2) {
    // Keeps the top five bits of each channel and sets the alpha bit. Red 0xE0 with green and blue
    // 0x20 gives 28, 4 and 4, packed as 0xF084.
    const std::uint16_t p =
        static_cast<std::uint16_t>(0x8000 | (src[2] >> 3) << 10 | (src[1] >> 3) << 5 | src[0] >> 3);
    std::memcpy(dst, &p, 2);
  }
}

// A frame converted for a texture whose format changed since (only a test swaps it): one
// layout into the other.
void CopyRowX8ToA1(const BYTE* src, BYTE* dst, LONG width) {
  for (LONG x = 0; x < width; ++x, src += 4, dst += 2) {
    const std::uint16_t p =
        static_cast<std::uint16_t>(0x8000 | (src[2] >> 3) << 10 | (src[1] >> 3) << 5 | src[0] >> 3);
    std::memcpy(dst, &p, 2);
  }
}

void CopyRowA1ToX8(const BYTE* src, BYTE* dst, LONG width) {
  for (LONG x = 0; x < width; ++x, src += 2, dst += 4) {
    const std::uint16_t p = ReadLe16(src);
    // Repeats the top three bits at the bottom so the range stays full: 31 becomes 255 rather than
    // 248, 16 becomes 132, and 0 stays 0.
    const auto widen = [](int v) { return static_cast<BYTE>(v << 3 | v >> 2); };
    dst[0] = widen(p & 31);
    dst[1] = widen(p >> 5 & 31);
    dst[2] = widen(p >> 10 & 31);
    dst[3] = 0xFF;
  }
}

}  // namespace

MovieTextureRenderer::MovieTextureRenderer(IUnknown* outer, HRESULT* hr)
    : CBaseVideoRenderer(CLSID_MovieTextureRenderer, nullptr, outer, hr) {}

// A lent buffer is a locked nextTexture, so it is unlocked before that texture is released.
MovieTextureRenderer::~MovieTextureRenderer() {
  ReturnFrameBuffer();
  ReleaseAndClear(nextTexture);
  ReleaseAndClear(texture);
}

// Accepts 24-bit RGB alone for the connection. Samples may still arrive in the layout
// GetFrameLayout names, and DoRenderSample tells the two apart by the sample's subtype.
HRESULT MovieTextureRenderer::CheckMediaType(const CMediaType* type) {
  if (!type) return E_POINTER;
  if (!(*type->FormatType() == FORMAT_VideoInfo)) return E_INVALIDARG;
  if (!(*type->Type() == MEDIATYPE_Video)) return E_FAIL;
  if (!(*type->Subtype() == MEDIASUBTYPE_RGB24)) return E_FAIL;
  return S_OK;
}

// Sizes the picture from the format block and makes the textures for it. The block's length is
// checked before it is read, and g_Device must be set by then.
HRESULT MovieTextureRenderer::SetMediaType(const CMediaType* type) {
  if (!type || !type->Format() || type->FormatLength() < sizeof(VIDEOINFOHEADER)) return E_POINTER;
  const auto info = ReadLeField<VIDEOINFOHEADER>(type->Format());
  videoWidth = info.bmiHeader.biWidth;
  // A bitmap header may carry a negative height to mark its row order; only the size is kept.
  videoHeight = std::abs(info.bmiHeader.biHeight);
  // Rows of 24-bit pixels are padded to four bytes: a width of 5 needs 15 bytes and takes 16.
  stride = (3 * videoWidth + 3) & ~3;
  if (!g_Device) return E_UNEXPECTED;
  D3DCAPS9 caps{};
  HRESULT hr = g_Device->GetDeviceCaps(&caps);
  if (FAILED(hr)) return hr;
  UINT width = static_cast<UINT>(videoWidth), height = static_cast<UINT>(videoHeight);
  if (caps.TextureCaps & D3DPTEXTURECAPS_POW2) {
    width = PowerOfTwoAtLeast(width);
    height = PowerOfTwoAtLeast(height);
  }
  // The lent memory belongs to the old nextTexture, so it goes back before that texture is
  // released.
  ReturnFrameBuffer();
  ReleaseAndClear(nextTexture);
  ReleaseAndClear(texture);
  hr = g_Device->CreateTexture(width, height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture,
                               nullptr);
  if (FAILED(hr)) return hr;
  // The second texture is optional: without it LendFrameBuffer returns null and frames are copied
  // into the shown texture instead.
  if (FAILED(g_Device->CreateTexture(width, height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                     &nextTexture, nullptr)))
    nextTexture = nullptr;
  IDirect3DSurface9* surface = nullptr;
  D3DSURFACE_DESC desc{};
  // The format is read back from the texture itself, because the row copies and the layout offered
  // to the decoder follow it.
  hr = texture->GetSurfaceLevel(0, &surface);
  if (SUCCEEDED(hr)) {
    hr = surface->GetDesc(&desc);
    surface->Release();
  }
  if (FAILED(hr)) return hr;
  textureFormat = desc.Format;
  if (textureFormat != D3DFMT_X8R8G8B8 && textureFormat != D3DFMT_A1R5G5B5)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

namespace {

const GUID& LayoutSubtype(D3DFORMAT format) {
  return format == D3DFMT_X8R8G8B8 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB555;
}

// Rounded up to four bytes, which matters for 16-bit rows only: a width of 5 takes 12 bytes
// instead of 10.
LONG LayoutStride(D3DFORMAT format, LONG width) {
  return ((format == D3DFMT_X8R8G8B8 ? 4 : 2) * width + 3) & ~3;
}

}  // namespace

bool MovieTextureRenderer::GetFrameLayout(GUID* subtype, LONG* rowBytes) {
  CAutoLock hold(&lock);
  if (!texture || !subtype || !rowBytes) return false;
  if (textureFormat != D3DFMT_X8R8G8B8 && textureFormat != D3DFMT_A1R5G5B5) return false;
  *subtype = LayoutSubtype(textureFormat);
  *rowBytes = LayoutStride(textureFormat, videoWidth);
  return true;
}

// Locks the texture that is not shown and hands out its memory, one loan at a time. A loan ends
// when DoRenderSample gets a sample with this very pointer, or through ReturnFrameBuffer; until
// then further calls return null.
BYTE* MovieTextureRenderer::LendFrameBuffer(LONG* rowBytes) {
  if (!rowBytes || lent_ || !nextTexture) return nullptr;
  {
    // Only a frame in the shown texture's format may take its place.
    CAutoLock hold(&lock);
    D3DSURFACE_DESC desc{};
    if (!texture || FAILED(nextTexture->GetLevelDesc(0, &desc)) || desc.Format != textureFormat)
      return nullptr;
  }
  D3DLOCKED_RECT locked{};
  if (FAILED(nextTexture->LockRect(0, &locked, nullptr, 0)) || !locked.pBits) return nullptr;
  lent_ = static_cast<BYTE*>(locked.pBits);
  *rowBytes = locked.Pitch;
  return lent_;
}

void MovieTextureRenderer::ReturnFrameBuffer() {
  if (!lent_) return;
  lent_ = nullptr;
  nextTexture->UnlockRect(0);
}

HRESULT MovieTextureRenderer::DoRenderSample(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  BYTE* source = nullptr;
  HRESULT hr = sample->GetPointer(&source);
  if (FAILED(hr)) return hr;
  // The pointer alone identifies a frame already written into the lent texture, so nothing needs
  // copying.
  if (lent_ && source == lent_) {
    // Cleared before the unlock, so the loan is over even if the unlock fails.
    lent_ = nullptr;
    if (FAILED(nextTexture->UnlockRect(0))) return E_FAIL;
    // Unlocked first, swapped second, so the shown texture is never one still locked for writing.
    // The swap waits for whoever holds the session's lock, and the texture shown until now becomes
    // the next one to fill.
    CAutoLock hold(&lock);
    std::swap(texture, nextTexture);
    return S_OK;
  }
  // The copy writes into the shown texture itself, so the lock is held to the end to keep a reader
  // from seeing half a frame.
  CAutoLock hold(&lock);
  if (!texture) return E_UNEXPECTED;
  const bool x8 = textureFormat == D3DFMT_X8R8G8B8;
  GUID subtype{};
  // S_OK means the sample names its own layout; otherwise its rows are the connected 24-bit ones.
  const bool converted = sample->GetSubtype(&subtype) == S_OK;
  D3DFORMAT layout = D3DFMT_UNKNOWN;  // the sample's, when converted
  if (converted) {
    if (subtype == MEDIASUBTYPE_RGB32)
      layout = D3DFMT_X8R8G8B8;
    else if (subtype == MEDIASUBTYPE_RGB555)
      layout = D3DFMT_A1R5G5B5;
    else
      return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const LONG sourceStride = converted ? LayoutStride(layout, videoWidth) : stride;
  // A sample shorter than the connected frame would be read past its end.
  if (sample->GetActualDataLength() < sourceStride * videoHeight) return E_FAIL;
  D3DLOCKED_RECT locked{};
  if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) return E_FAIL;
  auto* target = static_cast<BYTE*>(locked.pBits);
  // The picture's bytes without padding. Source rows and texture rows can be longer, each by its
  // own amount, so the loop steps them separately.
  const auto rowBytes = static_cast<std::size_t>((x8 ? 4 : 2) * videoWidth);
  for (LONG row = 0; row < videoHeight; ++row) {
    const BYTE* src = source + static_cast<std::ptrdiff_t>(row) * sourceStride;
    BYTE* dst = target + static_cast<std::ptrdiff_t>(row) * locked.Pitch;
    // For an unconverted sample layout is D3DFMT_UNKNOWN, which matches neither texture format, so
    // it falls through to the 24-bit copies.
    if (layout == textureFormat)
      std::memcpy(dst, src, rowBytes);
    else if (converted)
      (x8 ? CopyRowA1ToX8 : CopyRowX8ToA1)(src, dst, videoWidth);
    else if (x8)
      CopyRowX8R8G8B8(src, dst, videoWidth);
    else
      CopyRowA1R5G5B5(src, dst, videoWidth);
  }
  if (FAILED(texture->UnlockRect(0))) return E_FAIL;
  return S_OK;
}

// Hands out the pointer without adding a reference. The inner lock covers only the read, so a
// caller that goes on to use the texture should hold Lock around both.
HRESULT MovieSession::GetTexture(IDirect3DTexture9** texture) const {
  if (!texture) return E_POINTER;
  if (renderer) {
    CAutoLock hold(&renderer->lock);
    *texture = renderer->texture;
  } else {
    *texture = frameTexture;
  }
  return *texture ? S_OK : E_FAIL;
}

void MovieSession::Lock() {
  if (renderer) renderer->lock.Lock();
}

void MovieSession::Unlock() {
  if (renderer) renderer->lock.Unlock();
}

// Builds the graph, connects the picture to our renderer and starts playing. A failure after the
// argument check goes through fail, which releases what was made and resets the session, so the
// caller has nothing to undo.
HRESULT OpenMovieSession(MovieSession* s, LPCWSTR path, int withSound) {
  if (!s || !path) return E_POINTER;
  auto fail = [s](HRESULT hr) {
    ReleaseMovieSession(s);
    return hr;
  };
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&s->graph))))
    return fail(E_FAIL);
  HRESULT hr = S_OK;
  s->renderer = new (std::nothrow) MovieTextureRenderer(nullptr, &hr);
  if (!s->renderer) return fail(E_FAIL);
  // This pointer owns the reference; renderer is a second view of the same object and is not
  // released itself.
  s->rendererFilter = s->renderer;  // the creation's reference
  if (FAILED(hr)) return fail(E_FAIL);
  // Added before the file is rendered, so the graph finds this renderer for the picture.
  if (FAILED(hr = s->graph->AddFilter(s->rendererFilter, u"TEXTURERENDERER"))) return fail(hr);

  IBaseFilter* source = nullptr;
  if (FAILED(hr = s->graph->AddSourceFilter(path, u"SOURCE", &source))) return fail(hr);
  IPin* output = nullptr;
  if (FAILED(source->FindPin(u"Output", &output))) {
    // The source splits the streams itself: render the whole file, then set the sound.
    hr = s->graph->RenderFile(path, nullptr);
    if (SUCCEEDED(hr)) {
      IBasicAudio* audio = nullptr;
      hr = s->graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio));
      if (SUCCEEDED(hr)) {
        // A graph without a sound device plays the picture alone.
        audio->put_Volume(withSound ? 0 : -10000);
        audio->Release();
      }
    }
  } else if (withSound) {
    hr = s->graph->Render(output);
  } else {
    IPin* input = nullptr;
    // Connecting the source straight to the picture input builds no sound branch, so a silent
    // movie needs no volume call here.
    hr = s->rendererFilter->FindPin(u"In", &input);
    if (SUCCEEDED(hr)) {
      hr = s->graph->Connect(output, input);
      input->Release();
    }
  }
  // Still null when the source had no "Output" pin.
  if (output) output->Release();
  source->Release();
  if (FAILED(hr)) return fail(hr);

  // The conditions run in order, so the graph starts only once the three interfaces are held.
  if (FAILED(hr = s->graph->QueryInterface(IID_IMediaControl,
                                           reinterpret_cast<void**>(&s->control))) ||
      FAILED(hr = s->graph->QueryInterface(IID_IMediaPosition,
                                           reinterpret_cast<void**>(&s->position))) ||
      FAILED(
          hr = s->graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&s->events))) ||
      FAILED(hr = s->control->Run()))
    return fail(hr);

  MovieTextureRenderer& r = *s->renderer;
  s->GetTexture(&s->frameTexture);  // frames may be swapping in already
  s->videoWidth = r.videoWidth;
  s->videoHeight = r.videoHeight;
  s->stride = r.stride;
  // Width over height, 64 x 36 giving about 1.78; 0 for a movie without height.
  s->aspect =
      r.videoHeight ? static_cast<float>(r.videoWidth) / static_cast<float>(r.videoHeight) : 0;
  D3DSURFACE_DESC desc{};
  if (s->frameTexture && SUCCEEDED(s->frameTexture->GetLevelDesc(0, &desc)) && desc.Width &&
      desc.Height) {
    // The texture may be larger than the picture, so a quad drawn with extents of 1 would show
    // unused texels. 120 rows in a 128-high texture give 0.9375.
    s->uExtent = static_cast<float>(r.videoWidth) / static_cast<float>(desc.Width);
    s->vExtent = static_cast<float>(r.videoHeight) / static_cast<float>(desc.Height);
  }
  return S_OK;
}

void CloseMovieSession(MovieSession* s) {
  if (!s) return;
  // Stopped first, so the graph is no longer delivering frames while its parts are released.
  if (s->control) s->control->Stop();
  ReleaseAndClear(s->control);
  ReleaseAndClear(s->events);
  ReleaseAndClear(s->position);
  ReleaseAndClear(s->graph);
  ReleaseAndClear(s->rendererFilter);
  // The renderer and its texture went with the last references.
  s->renderer = nullptr;
  s->frameTexture = nullptr;
}

// Closing leaves the sizes and extents in place; this also resets them, so the session can be
// opened again.
void ReleaseMovieSession(MovieSession* s) {
  if (!s) return;
  CloseMovieSession(s);
  *s = MovieSession{};
}

void RewindMovieAtEnd(MovieSession* s) {
  if (!s || !s->events) return;
  LONG code = 0;
  LONG_PTR a = 0, b = 0;
  // A timeout of 0 polls without waiting. One event is taken per call, so a completion queued
  // behind others needs further calls.
  if (FAILED(s->events->GetEvent(&code, &a, &b, 0))) return;
  if (code == EC_COMPLETE && s->position) s->position->put_CurrentPosition(0.0);
  // Each event that was fetched must have its parameters freed, whether or not it was the
  // completion.
  s->events->FreeEventParams(code, a, b);
}

// Compares positions rather than the graph's state, so a movie that has reached its stop time
// counts as finished although the graph was not stopped.
int IsMoviePlaying(MovieSession* s) {
  if (!s || !s->position) return 0;
  REFTIME stop = 0, now = 0;
  s->position->get_StopTime(&stop);
  s->position->get_CurrentPosition(&now);
  return stop > now ? 1 : 0;
}

int GetMoviePlayFrame(MovieSession* s) {
  if (!s || !s->position) return 0;
  REFTIME now = 0;
  s->position->get_CurrentPosition(&now);
  // Counts at a fixed 30 frames a second whatever the file's own rate, rounding down: 1.5 seconds
  // is frame 45.
  return static_cast<int>(now * 30.0);
}

// Takes the same scale as the open, 0 for full and -10000 for silence. The audio interface is
// fetched for this call and released again, so the session keeps no reference to it.
HRESULT SetMovieVolume(MovieSession* s, LONG volume) {
  if (!s || !s->graph) return E_FAIL;
  IBasicAudio* audio = nullptr;
  HRESULT hr = s->graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio));
  if (FAILED(hr)) return hr;
  hr = audio->put_Volume(volume);
  audio->Release();
  return hr;
}
