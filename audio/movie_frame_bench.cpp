// One decoded 720 x 480 movie frame into the frame texture as the game shows it: the renderer
// lends the memory of its second texture, the decoder converts the frame straight into it in
// the texture's X8R8G8B8 layout, bottom row first, and the renderer swaps the two textures
// under its lock. The peer is one plain FFmpeg scale of a 720 x 480 YUV 4:2:0 frame straight to
// BGRA. Goal: at most 1.3 times the peer.
// Argument: 3 the whole path, 1 the conversion alone into plain memory, 2 the renderer's row
// copy that a frame not in lent memory costs besides.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "audio/movie_session.h"
#include "core/app_view.h"
#include "platform/dshow/movie_file.h"
#include "platform/dshow/testing/movie_fixtures.h"

namespace {

constexpr int kW = 720, kH = 480;

class Sample : public IMediaSample {
 public:
  explicit Sample(std::vector<BYTE>* bytes) : bytes_(bytes) {}
  BYTE* lent = nullptr;  // the renderer's memory, when the frame is in it
  HRESULT GetSubtype(GUID* subtype) override {
    *subtype = MEDIASUBTYPE_RGB32;
    return S_OK;
  }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetPointer(BYTE** buffer) override {
    *buffer = lent ? lent : bytes_->data();
    return S_OK;
  }
  LONG GetSize() override { return static_cast<LONG>(bytes_->size()); }
  LONG GetActualDataLength() override { return static_cast<LONG>(bytes_->size()); }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
    *start = *end = 0;
    return S_OK;
  }

 private:
  std::vector<BYTE>* bytes_;
};

IDirect3DDevice9* MakeDevice(IDirect3D9** d3d) {
  *d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = 640;
  p.BackBufferHeight = 480;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = TRUE;
  IDirect3DDevice9* device = nullptr;
  (*d3d)->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                       &device);
  return device;
}

void BM_MovieFrameToTexture(benchmark::State& state) {
  platform::dshow::testing::MovieFixture m;
  m.form = platform::dshow::testing::MovieFixture::Form::kAvi;
  m.width = kW;
  m.height = kH;
  m.frames = 1;
  m.sound = false;
  std::vector<std::uint8_t> file;
  std::string error;
  if (!EncodeMovieFixture(m, &file, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto movie = platform::dshow::MovieFile::OpenMemory(file.data(), file.size(), &error);
  while (movie && !movie->QueuedFrames() &&
         movie->ReadMore() != platform::dshow::MovieFile::Item::kEnd) {
  }
  if (!movie || !movie->QueuedFrames()) {
    state.SkipWithError("no frame decoded");
    return;
  }
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = MakeDevice(&d3d);
  SetGlobalDevice(device);
  HRESULT hr = S_OK;
  auto* renderer = new MovieTextureRenderer(nullptr, &hr);
  CMediaType type;
  type.SetType(&MEDIATYPE_Video);
  type.SetSubtype(&MEDIASUBTYPE_RGB24);
  type.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER info{};
  info.bmiHeader.biWidth = kW;
  info.bmiHeader.biHeight = kH;
  info.bmiHeader.biBitCount = 24;
  type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
  renderer->SetMediaType(&type);
  GUID subtype{};
  LONG stride = 0;
  if (!renderer->GetFrameLayout(&subtype, &stride) || !(subtype == MEDIASUBTYPE_RGB32)) {
    state.SkipWithError("the renderer names no X8R8G8B8 layout");
    return;
  }
  using platform::dshow::FramePixels;
  std::vector<BYTE> frame(static_cast<std::size_t>(stride) * kH);
  Sample sample(&frame);
  const int part = static_cast<int>(state.range(0));
  movie->ConvertFrame(frame.data(), stride, FramePixels::kX8R8G8B8);
  for (auto _ : state) {
    if (part == 3) {
      LONG pitch = 0;
      sample.lent = renderer->LendFrameBuffer(&pitch);
      if (!sample.lent) {
        state.SkipWithError("the renderer lent no memory");
        break;
      }
      movie->ConvertFrame(sample.lent, pitch, FramePixels::kX8R8G8B8);
      benchmark::DoNotOptimize(renderer->DoRenderSample(&sample));
      sample.lent = nullptr;
    } else if (part == 1) {
      movie->ConvertFrame(frame.data(), stride, FramePixels::kX8R8G8B8);
    } else {
      benchmark::DoNotOptimize(renderer->DoRenderSample(&sample));
    }
  }
  renderer->Release();
  SetGlobalDevice(nullptr);
  device->Release();
  d3d->Release();
}
BENCHMARK(BM_MovieFrameToTexture)->Arg(3)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_PlainSwsScaleToBgra(benchmark::State& state) {
  std::vector<std::uint8_t> y(kW * kH, 0x51), u(kW * kH / 4, 0x5A), v(kW * kH / 4, 0xF0);
  std::vector<std::uint8_t> bgra(kW * kH * 4);
  platform::dshow::testing::PlainYuvToBgra scaler(kW, kH);
  for (auto _ : state)
    benchmark::DoNotOptimize(scaler.Convert(y.data(), u.data(), v.data(), bgra.data()));
}
BENCHMARK(BM_PlainSwsScaleToBgra)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
