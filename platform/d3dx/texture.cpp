/*
 * Turns image bytes held in memory into textures, copies and scales pixels between surfaces, and
 * encodes a texture as PNG. 32-bit ARGB is the form in between: pixels are decoded or read into
 * it, colour-keyed and resampled where asked, then written in the target's format. Surfaces whose
 * bytes are not held in memory are refused as copy source or target, while saving falls back to a
 * GPU read.
 */
#include <atomic>

#include "platform/d3d9/formats.h"
#include "platform/d3d9/state_device.h"
#include "platform/d3dx/d3dx9tex.h"
#include "platform/d3dx/image_codec.h"
#include "platform/d3dx/pixels.h"

namespace {

using platform::d3d9::Surface;
using platform::d3d9::SurfaceMemory;
using platform::d3d9::Texture;
using platform::d3dx::Image;

// A drawing device's render targets keep their pixels on the GPU: nothing to read or write.
bool InMemory(const SurfaceMemory& m) {
  return m.bytes.size() >= platform::d3d9::LevelSize(m.desc.Format, m.desc.Width, m.desc.Height);
}

// Owns the encoded bytes. The vector is not resized after construction, so the pointer handed out
// stays valid as long as the object lives.
class Buffer final : public platform::UnknownOnly<ID3DXBuffer> {
 public:
  explicit Buffer(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  void* GetBufferPointer() override { return bytes_.data(); }
  DWORD GetBufferSize() override { return static_cast<DWORD>(bytes_.size()); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Smallest power of two not below v: 300 gives 512, 256 stays 256 and 0 gives 1.
UINT NextPow2(UINT v) {
  UINT p = 1;
  while (p < v) p <<= 1;
  return p;
}

void FillInfo(const Image& image, D3DXIMAGE_INFO* info) {
  *info = {image.width,      image.height,    1, image.mipLevels, image.format,
           D3DRTYPE_TEXTURE, image.fileFormat};
}

RECT WholeRect(const SurfaceMemory& m) { return {0, 0, LONG(m.desc.Width), LONG(m.desc.Height)}; }

// The signs are checked before the casts to UINT, which would turn a negative edge into a huge
// number. Empty and inverted rectangles fail too.
bool RectInside(const RECT& r, const D3DSURFACE_DESC& d) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
         UINT(r.right) <= d.Width && UINT(r.bottom) <= d.Height;
}

}  // namespace

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info) {
  if (!data || !info || size == 0) return D3DERR_INVALIDCALL;
  Image image;
  if (!platform::d3dx::DecodeImage(static_cast<const std::uint8_t*>(data), size, true, &image))
    return D3DXERR_INVALIDDATA;
  FillInfo(image, info);
  return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size,
                                            UINT width, UINT height, UINT mipLevels, DWORD usage,
                                            D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                            DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*,
                                            IDirect3DTexture9** texture) {
  // Once the arguments pass, the output is nulled, so a later failure leaves the caller with null
  // rather than a stale pointer.
  if (!device || !data || size == 0 || !texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  Image image;
  if (!platform::d3dx::DecodeImage(static_cast<const std::uint8_t*>(data), size, false, &image))
    return D3DXERR_INVALIDDATA;
  // Describes the source image, not the texture: it is filled before size and format are chosen,
  // and stays filled if creation fails afterwards.
  if (srcInfo) FillInfo(image, srcInfo);

  // An own side of 300 becomes 512 for 0 or D3DX_DEFAULT, stays 300 for the non-power-of-two and
  // from-file values, and any other request is used as given.
  auto side = [](UINT requested, UINT own) {
    if (requested == 0 || requested == D3DX_DEFAULT) return NextPow2(own);
    if (requested == D3DX_DEFAULT_NONPOW2 || requested == D3DX_FROM_FILE) return own;
    return requested;
  };
  UINT w = side(width, image.width), h = side(height, image.height);
  // With no format requested the image's own is kept if it can be written. Otherwise DXT1 and DXT3
  // fall back to a format with alpha, and the rest to one without.
  if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE) {
    format = image.format;
    if (!platform::d3dx::CanWriteFormat(format))
      format = image.format == D3DFMT_DXT1 || image.format == D3DFMT_DXT3 ? D3DFMT_A8R8G8B8
                                                                          : D3DFMT_X8R8G8B8;
  }
  if (!platform::d3dx::CanWriteFormat(format)) return D3DERR_INVALIDCALL;
  // CreateTexture takes 0 levels as a request for the full mip chain, so both 0 and D3DX_DEFAULT
  // build it; D3DX_FROM_FILE gives a single level.
  UINT levels = mipLevels == D3DX_FROM_FILE ? 1 : (mipLevels == D3DX_DEFAULT ? 0 : mipLevels);

  IDirect3DTexture9* created = nullptr;
  HRESULT hr = device->CreateTexture(w, h, levels, usage, format, pool, &created, nullptr);
  if (FAILED(hr)) return hr;
  auto* tex = static_cast<Texture*>(created);
  // The levels are filled through CPU memory below, so a texture without it is released and
  // refused.
  if (!InMemory(tex->Level(0))) {
    created->Release();
    return D3DERR_INVALIDCALL;
  }

  std::vector<std::uint32_t> pixels = std::move(image.argb);
  // A key of 0 turns keying off. The match covers alpha as well, so 0xFFFF00FF clears only opaque
  // magenta. It must run before resampling, as blended pixels would no longer equal the key.
  if (colorKey)
    for (auto& p : pixels)
      if (p == colorKey) p = 0;
  pixels = platform::d3dx::Resample(pixels, image.width, image.height, w, h,
                                    filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : filter);
  (void)mipFilter;  // every chain is built with a box filter
  UINT lw = w, lh = h;
  // Each level is made from the one above, and HalveBox needs the size before halving, so lw and
  // lh change after the call. A 5x3 image goes to 2x1 and then 1x1.
  for (DWORD level = 0; level < tex->GetLevelCount(); ++level) {
    if (level > 0) {
      pixels = platform::d3dx::HalveBox(pixels, lw, lh);
      lw = std::max(1u, lw / 2);
      lh = std::max(1u, lh / 2);
    }
    // A colour key rules out the stored blocks, because the cleared pixels exist only in the ARGB
    // copy. The byte counts must agree since the assignment replaces the level's whole storage.
    SurfaceMemory& m = tex->Level(level);
    // Blocks of the same format and size are taken as stored rather than compressed again.
    if (level == 0 && format == image.format && !image.blocks.empty() && w == image.width &&
        h == image.height && !colorKey && image.blocks.size() == m.bytes.size())
      m.bytes = image.blocks;
    else
      platform::d3dx::WritePixels(m, WholeRect(m), pixels);
  }
  ++tex->contentVersion;
  *texture = created;
  return D3D_OK;
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dst, const PALETTEENTRY*, const RECT* dstRect,
                                   IDirect3DSurface9* src, const PALETTEENTRY*, const RECT* srcRect,
                                   DWORD filter, D3DCOLOR colorKey) {
  if (!dst || !src) return D3DERR_INVALIDCALL;
  auto* d = static_cast<Surface*>(dst);
  auto* s = static_cast<Surface*>(src);
  // Held from before the memory is examined until the change is marked.
  std::lock_guard lock(d->Device()->Mutex());
  SurfaceMemory& dm = d->Memory();
  const SurfaceMemory& sm = s->Memory();
  if (!InMemory(dm) || !InMemory(sm)) return D3DERR_INVALIDCALL;
  if (!platform::d3dx::CanReadFormat(sm.desc.Format) ||
      !platform::d3dx::CanWriteFormat(dm.desc.Format))
    return D3DERR_INVALIDCALL;
  RECT sr = srcRect ? *srcRect : WholeRect(sm);
  RECT dr = dstRect ? *dstRect : WholeRect(dm);
  if (!RectInside(sr, sm.desc) || !RectInside(dr, dm.desc)) return D3DERR_INVALIDCALL;
  // Block formats are written in 4x4 blocks, so both edges must be multiples of 4. Left 4 and top
  // 8 pass; left 4 and top 6 leave bit 2 set and are refused.
  if (platform::d3d9::FormatBlockBytes(dm.desc.Format) && ((dr.left | dr.top) & 3))
    return D3DERR_INVALIDCALL;
  std::vector<std::uint32_t> pixels;
  // The source is copied out in full before anything is written, so both rectangles may lie in the
  // same surface.
  platform::d3dx::ReadPixels(sm, sr, &pixels);
  if (colorKey)
    for (auto& p : pixels)
      if (p == colorKey) p = 0;
  pixels = platform::d3dx::Resample(pixels, sr.right - sr.left, sr.bottom - sr.top,
                                    dr.right - dr.left, dr.bottom - dr.top,
                                    filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : filter);
  platform::d3dx::WritePixels(dm, dr, pixels);
  d->MarkChanged();
  return D3D_OK;
}

HRESULT D3DXSaveTextureToFileInMemory(ID3DXBuffer** out, D3DXIMAGE_FILEFORMAT format,
                                      IDirect3DBaseTexture9* texture, const PALETTEENTRY*) {
  if (!out || !texture) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (format != D3DXIFF_PNG) return D3DERR_INVALIDCALL;
  auto* tex = static_cast<Texture*>(static_cast<IDirect3DTexture9*>(texture));
  std::vector<std::uint32_t> pixels;
  UINT width = 0, height = 0;
  {
    // The lock covers the size and the memory read, and is released before the GPU path below. If
    // the level has no memory, pixels stays empty and selects that path.
    std::lock_guard lock(tex->Device()->Mutex());
    const SurfaceMemory& m = tex->Level(0);
    width = m.desc.Width;
    height = m.desc.Height;
    if (InMemory(m)) {
      if (!platform::d3dx::CanReadFormat(m.desc.Format)) return D3DERR_INVALIDCALL;
      platform::d3dx::ReadPixels(m, WholeRect(m), &pixels);
    }
  }
  // A drawing device's render target is read back from the GPU.
  if (pixels.empty()) {
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(tex->GetSurfaceLevel(0, &surface))) return D3DERR_INVALIDCALL;
    const bool read = tex->Device()->ReadTargetPixels(surface, &pixels);
    // Released before the result is checked, so success and failure both drop the reference.
    surface->Release();
    if (!read || pixels.size() != static_cast<std::size_t>(width) * height)
      return D3DERR_INVALIDCALL;
  }
  std::vector<std::uint8_t> png;
  if (!platform::d3dx::EncodePng(pixels, width, height, &png)) return E_FAIL;
  *out = new Buffer(std::move(png));
  return D3D_OK;
}
