// 10,000 draws of four screen vertices from user memory with state changes between them, as
// the packet executor issues them: one frame's worth of 2D primitives.
#include <benchmark/benchmark.h>

#include "platform/d3d9/state_device.h"

namespace {

using platform::d3d9::StateDevice;

// Field order and size have to match the format set below: XYZRHW takes 16 bytes, DIFFUSE 4 and
// TEX1 8, so the stride is 28. Change the struct and the SetFVF call together.
struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};

constexpr int kDraws = 10000;

// Device and textures are made before the timed loop, so only the scene calls, state changes,
// draws and log clearing are measured.
void RunFrame(benchmark::State& bench, bool recording) {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = 640;
  p.BackBufferHeight = 480;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = TRUE;
  p.EnableAutoDepthStencil = TRUE;
  p.AutoDepthStencilFormat = D3DFMT_D24S8;
  IDirect3DDevice9* device = nullptr;
  d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                    D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &p, &device);
  // The cast is unchecked: it holds only while Direct3DCreate9 leads to a StateDevice or a class
  // derived from it.
  auto* state = static_cast<StateDevice*>(device);
  state->SetRecording(recording);
  IDirect3DTexture9* textures[2] = {};
  for (auto& t : textures)
    device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);

  for (auto _ : bench) {
    device->BeginScene();
    for (int i = 0; i < kDraws; ++i) {
      float x = static_cast<float>(i % 640);
      Vertex v[4] = {{x, 0, 0, 1, 0xFF808080u, 0, 0},
                     {x + 8, 0, 0, 1, 0xFF808080u, 1, 0},
                     {x + 8, 8, 0, 1, 0xFF808080u, 1, 1},
                     {x, 8, 0, 1, 0xFF808080u, 0, 1}};
      // The low bits of i pick the states: i = 5 gives texture 1, blending off and MODULATE2X.
      // ALPHAREF differs on each successive draw, so no draw can reuse the state of the one
      // before.
      device->SetTexture(0, textures[i & 1]);
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, (i & 2) ? TRUE : FALSE);
      device->SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(i & 0xFF));
      device->SetTextureStageState(0, D3DTSS_COLOROP,
                                   (i & 4) ? D3DTOP_MODULATE2X : D3DTOP_SELECTARG1);
      device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(Vertex));
    }
    device->EndScene();
    // Without this the recorded run would pile up 10,000 more records per iteration.
    state->ClearDraws();
  }
  bench.counters["draws"] = kDraws;
  for (auto& t : textures) t->Release();
  device->Release();
  d3d->Release();
}

void BM_TenThousandScreenQuads(benchmark::State& bench) { RunFrame(bench, true); }
void BM_TenThousandScreenQuadsUnrecorded(benchmark::State& bench) { RunFrame(bench, false); }

BENCHMARK(BM_TenThousandScreenQuads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenThousandScreenQuadsUnrecorded)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
