// 10,000 textured screen quads a frame on the OpenGL device, the blend mode changing every
// 16 quads, against the same quads in one draw call. Frames per second of each and their
// ratio; run under a display (scripts/bench uses xvfb-run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/d3d9_gl/gl_device.h"
#include "platform/window/window.h"

namespace {

constexpr int kQuads = 10000;
constexpr int kBlendRun = 16;
constexpr UINT kWidth = 640, kHeight = 480;

struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};

struct Scene {
  HWND hwnd = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  IDirect3DTexture9* texture = nullptr;

  bool Open() {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "gl device bench";
    RegisterClass(&wc);
    hwnd = CreateWindow("gl device bench", "bench", WS_VISIBLE | WS_CAPTION, 0, 0, kWidth, kHeight,
                        nullptr, nullptr, nullptr, nullptr);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = kWidth;
    p.BackBufferHeight = kHeight;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.hDeviceWindow = hwnd;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (!hwnd || !d3d ||
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd,
                          D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &p,
                          &device) != D3D_OK)
      return false;
    device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    D3DLOCKED_RECT lr;
    texture->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        static_cast<DWORD*>(lr.pBits)[y * lr.Pitch / 4 + x] =
            ((x ^ y) & 8) ? 0xC0FFFFFF : 0x80402010;
    texture->UnlockRect(0);
    device->SetTexture(0, texture);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    return true;
  }
  ~Scene() {
    if (texture) {
      device->SetTexture(0, nullptr);
      texture->Release();
    }
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (hwnd) DestroyWindow(hwnd);
  }
};

// Quad i as a fan of four vertices, somewhere on the screen.
void QuadVertices(int i, Vertex* v) {
  float x = static_cast<float>(i * 37 % (kWidth - 16)),
        y = static_cast<float>(i * 53 % (kHeight - 16));
  D3DCOLOR c = 0x80FFFFFF;
  v[0] = {x, y, 0.5f, 1, c, 0, 0};
  v[1] = {x + 16, y, 0.5f, 1, c, 1, 0};
  v[2] = {x + 16, y + 16, 0.5f, 1, c, 1, 1};
  v[3] = {x, y + 16, 0.5f, 1, c, 0, 1};
}

double g_fps[3];

void Report(benchmark::State& bench, int which, std::chrono::steady_clock::duration spent) {
  double seconds = std::chrono::duration<double>(spent).count();
  double fps = seconds > 0 ? static_cast<double>(bench.iterations()) / seconds : 0;
  bench.counters["fps"] = fps;
  g_fps[which] = fps;
}

void BlendChangesEvery16Quads(benchmark::State& bench, bool merge) {
  Scene s;
  if (!s.Open()) {
    bench.SkipWithError("no OpenGL device (needs a display)");
    return;
  }
  static_cast<platform::d3d9_gl::GlDevice*>(s.device)->SetBatching(merge);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : bench) {
    s.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    s.device->BeginScene();
    Vertex v[4];
    for (int i = 0; i < kQuads; ++i) {
      if (i % kBlendRun == 0) {
        bool additive = (i / kBlendRun) & 1;
        s.device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        s.device->SetRenderState(D3DRS_DESTBLEND, additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
      }
      QuadVertices(i, v);
      s.device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(Vertex));
    }
    s.device->EndScene();
    s.device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  Report(bench, merge ? 0 : 1, std::chrono::steady_clock::now() - start);
  auto stats = static_cast<platform::d3d9_gl::GlDevice*>(s.device)->Stats();
  bench.counters["gl_draws_per_frame"] =
      static_cast<double>(stats.glDraws) /
      static_cast<double>(std::max<benchmark::IterationCount>(1, bench.iterations()));
}

void BM_QuadsBlendEvery16(benchmark::State& bench) { BlendChangesEvery16Quads(bench, true); }
void BM_QuadsBlendEvery16Unmerged(benchmark::State& bench) {
  BlendChangesEvery16Quads(bench, false);
}

void BM_QuadsOneDrawCall(benchmark::State& bench) {
  Scene s;
  if (!s.Open()) {
    bench.SkipWithError("no OpenGL device (needs a display)");
    return;
  }
  std::vector<Vertex> list(kQuads * 6);
  for (int i = 0; i < kQuads; ++i) {
    Vertex v[4];
    QuadVertices(i, v);
    Vertex* o = &list[i * 6];
    o[0] = v[0], o[1] = v[1], o[2] = v[2], o[3] = v[0], o[4] = v[2], o[5] = v[3];
  }
  s.device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  s.device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : bench) {
    s.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    s.device->BeginScene();
    s.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kQuads * 2, list.data(), sizeof(Vertex));
    s.device->EndScene();
    s.device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  Report(bench, 2, std::chrono::steady_clock::now() - start);
}

BENCHMARK(BM_QuadsBlendEvery16)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QuadsBlendEvery16Unmerged)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QuadsOneDrawCall)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (!platform::UseOpenGLDevice())
    std::fprintf(stderr, "no display: the OpenGL device is not available\n");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_fps[2] > 0) {
    std::printf("fps, blend change every %d quads (merged): %.1f\n", kBlendRun, g_fps[0]);
    std::printf("fps, blend change every %d quads (one call per quad): %.1f\n", kBlendRun,
                g_fps[1]);
    std::printf("fps, all %d quads in one draw call: %.1f\n", kQuads, g_fps[2]);
    std::printf("ratio merged / one draw call: %.2f\n", g_fps[0] / g_fps[2]);
  }
  return 0;
}
