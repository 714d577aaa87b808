// One decoded 720 x 480 movie frame into the frame texture as the game shows it: converted
// by the decoder straight into the texture's X8R8G8B8 layout, bottom row first (what the graph
// hands the renderer), and copied row by row into the texture by the renderer under its lock.
// The peer is one plain sws_scale of a 720 x 480 YUV 4:2:0 frame straight to BGRA. Goal: at
// most 1.3 times the peer.
// Argument: 3 the whole path, 1 the conversion alone, 2 the renderer's copy alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "audio/movie_session.h"
#include "core/app_view.h"
#include "platform/dshow/movie_file.h"
#include "platform/dshow/testing/movie_fixtures.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kW = 720, kH = 480;

class Sample : public IMediaSample {
 public:
  explicit Sample(std::vector<BYTE>* bytes) : bytes_(bytes) {}
  HRESULT GetSubtype(GUID* subtype) override {
    *subtype = MEDIASUBTYPE_RGB32;
    return S_OK;
  }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetPointer(BYTE** buffer) override {
    *buffer = bytes_->data();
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
    if (part & 1) movie->ConvertFrame(frame.data(), stride, FramePixels::kX8R8G8B8);
    if (part & 2) benchmark::DoNotOptimize(renderer->DoRenderSample(&sample));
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
  SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, AV_PIX_FMT_BGRA,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
  const std::uint8_t* src[4] = {y.data(), u.data(), v.data(), nullptr};
  const int srcStride[4] = {kW, kW / 2, kW / 2, 0};
  std::uint8_t* dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {kW * 4, 0, 0, 0};
  for (auto _ : state)
    benchmark::DoNotOptimize(sws_scale(sws, src, srcStride, 0, kH, dst, dstStride));
  sws_freeContext(sws);
}
BENCHMARK(BM_PlainSwsScaleToBgra)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
