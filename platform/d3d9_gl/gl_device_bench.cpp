// The OpenGL device against fair peers in the same run, frames per second of each and their
// ratios; run under a display (scripts/bench uses xvfb-run):
// - 10,000 textured screen quads a frame, the blend mode changing every 16 quads, against
//   the same quads in one draw call;
// - a 16x16 rectangle of a 1024x1024 texture rewritten and drawn 31 times a frame, against
//   a 16x16 texture rewritten and drawn the same way (the cost of a texture's size);
// - 1,000 no-overwrite appends of 64 bytes to a 1 MB vertex buffer, each drawn, against one
//   upload of the same bytes and the same draws;
// - 2,000 quads with the blend toggled and the texture alternated every draw, against the
//   same quads with one state (merged).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/d3d9_gl/gl_device.h"
#include "platform/window/window.h"

namespace {

// At 16 quads per blend mode, 10,000 quads make exactly 625 runs, so a frame ends on a whole run.
constexpr int kQuads = 10000;
constexpr int kBlendRun = 16;
constexpr UINT kWidth = 640, kHeight = 480;

// The field order and sizes must follow the FVF set in Scene::Open: position with rhw (16 bytes),
// diffuse colour (4), one texture coordinate pair (8), 28 bytes in total. sizeof(Vertex) is passed
// as the stride, so a new field needs a matching FVF change.
struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};

// Owns the window, device and default texture of one benchmark run. Benchmarks open their own
// Scene, so render states set by one do not reach the next. Objects a benchmark creates itself
// must be released before the Scene goes out of scope, because the destructor releases the device.
struct Scene {
  HWND hwnd = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  IDirect3DTexture9* texture = nullptr;

  // Returns false when the window, the Direct3D object or the device is missing. What was created
  // up to then stays in the fields for the destructor, so a caller can simply return.
  bool Open() {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "gl device bench";
    // Runs again for later Scenes under the same class name, so its result is not checked; the
    // window handle is tested below instead.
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
    // Present must not wait for the vertical blank, or the refresh rate would cap the frame rates
    // being compared.
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (!hwnd || !d3d ||
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd,
                          D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &p,
                          &device) != D3D_OK)
      return false;
    device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    D3DLOCKED_RECT lr;
    texture->LockRect(0, &lr, nullptr, 0);
    // Pitch is in bytes, hence the division by 4 to index DWORDs. Bit 3 of x ^ y gives a
    // checkerboard of 8-texel squares: (8, 0) is light, (8, 8) is dark. The two colours also
    // differ in alpha, so blending treats them differently.
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        static_cast<DWORD*>(lr.pBits)[y * lr.Pitch / 4 + x] =
            ((x ^ y) & 8) ? 0xC0FFFFFF : 0x80402010;
    texture->UnlockRect(0);
    device->SetTexture(0, texture);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // The benchmarks clear the colour target and leave depth alone, and the quads share z = 0.5.
    // With depth off, draw order decides what is on top.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Texture times diffuse, doubled: with a white diffuse the dark texel's 0x40, 0x20, 0x10
    // become about 0x80, 0x40, 0x20, and the light one saturates at white.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    return true;
  }
  // Releases in reverse order of creation, with the texture unbound first so that the device drops
  // its reference. A texture exists only after the device was created, so the first branch needs
  // no device check.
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
  // kWidth and kHeight are unsigned, so the remainders are too: x stays in 0..623 and y in 0..463,
  // which keeps the 16-pixel quad inside 640x480. Quad 17 lands at x = 629 % 624 = 5 and y = 901 %
  // 464 = 437.
  float x = static_cast<float>(i * 37 % (kWidth - 16)),
        y = static_cast<float>(i * 53 % (kHeight - 16));
  D3DCOLOR c = 0x80FFFFFF;
  // Corners run clockwise from the top left, so the fan gives triangles 0-1-2 and 0-2-3, both
  // facing the viewer under Direct3D's default culling.
  v[0] = {x, y, 0.5f, 1, c, 0, 0};
  v[1] = {x + 16, y, 0.5f, 1, c, 1, 0};
  v[2] = {x + 16, y + 16, 0.5f, 1, c, 1, 1};
  v[3] = {x, y + 16, 0.5f, 1, c, 0, 1};
}

// Indexed by Report's `which`: 0 merged, 1 unmerged, 2 one draw call. The library may call a
// benchmark several times while it looks for an iteration count; later calls overwrite the slot,
// so the last one counts. A slot stays zero if its benchmark never ran.
double g_fps[3];
// Frames per second of the named runs, for the ratios printed at the end.
std::map<std::string, double> g_rate;

// On the benchmark that runs second of a pair: how many times slower `slow` ran than `fast`.
void RatioCounter(benchmark::State& bench, const char* name, const char* slow, const char* fast) {
  // The counts are tested before indexing because operator[] would insert a zero entry. The first
  // of a pair finds no peer and adds no counter. With fast at 300 and slow at 100 the counter
  // reads 3.
  if (g_rate.count(slow) && g_rate.count(fast) && g_rate[slow] > 0)
    bench.counters[name] = g_rate[fast] / g_rate[slow];
}

// One iteration presents one frame, so iterations over seconds is frames per second; a zero
// duration reports 0 instead of dividing.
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
  // SetBatching belongs to GlDevice, not to the Direct3D interface, hence the cast. It is set
  // before the clock starts.
  static_cast<platform::d3d9_gl::GlDevice*>(s.device)->SetBatching(merge);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : bench) {
    s.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    s.device->BeginScene();
    Vertex v[4];
    for (int i = 0; i < kQuads; ++i) {
      // Runs alternate between alpha blending and additive: quads 0..15 have i / 16 = 0, quads
      // 16..31 have 1 and are additive. The source factor is set again to the same value, so just
      // the destination factor really changes.
      if (i % kBlendRun == 0) {
        bool additive = (i / kBlendRun) & 1;
        s.device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        s.device->SetRenderState(D3DRS_DESTBLEND, additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
      }
      QuadVertices(i, v);
      // DrawPrimitiveUP is done with the caller's vertices when it returns, so `v` can be refilled
      // for the next quad even while draws are being merged.
      s.device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(Vertex));
    }
    s.device->EndScene();
    s.device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  Report(bench, merge ? 0 : 1, std::chrono::steady_clock::now() - start);
  auto stats = static_cast<platform::d3d9_gl::GlDevice*>(s.device)->Stats();
  // The counter covers the life of this run's device, hence the division by frames; max keeps the
  // divisor from being zero. One draw per blend run would give 625 a frame.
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
  // Built once before the clock starts, so the peer's frame time leaves out the vertex generation
  // that the quad-by-quad benchmarks pay inside their loops.
  std::vector<Vertex> list(kQuads * 6);
  for (int i = 0; i < kQuads; ++i) {
    Vertex v[4];
    QuadVertices(i, v);
    Vertex* o = &list[i * 6];
    // A triangle list cannot share corners, so the fan 0-1-2-3 is written out as 0-1-2 and 0-2-3:
    // 60,000 vertices for 20,000 triangles.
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

// A 16x16 rectangle of a size x size texture rewritten and drawn 31 times a frame.
void RectangleRewrites(benchmark::State& bench, UINT size) {
  Scene s;
  if (!s.Open()) {
    bench.SkipWithError("no OpenGL device (needs a display)");
    return;
  }
  IDirect3DTexture9* t = nullptr;
  if (s.device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr) !=
      D3D_OK) {
    bench.SkipWithError("no texture");
    return;
  }
  s.device->SetTexture(0, t);
  s.device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  // The texture colour is taken alone, replacing the doubled modulation that Scene::Open set.
  s.device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  std::uint32_t frame = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : bench) {
    s.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    s.device->BeginScene();
    for (int i = 0; i < 31; ++i) {
      // The remainder keeps the rectangle inside the texture: at size 1024 the largest start is
      // 1008, which ends at 1024. At size 16 the divisor is 1, so the start is always 0 and the
      // whole texture is rewritten.
      LONG x = static_cast<LONG>((i * 48) % (size - 15)),
           y = static_cast<LONG>((i * 80) % (size - 15));
      RECT r{x, y, x + 16, y + 16};
      D3DLOCKED_RECT lr;
      t->LockRect(0, &lr, &r, 0);
      for (int row = 0; row < 16; ++row) {
        // pBits points at the rectangle's first texel, but Pitch is still the row length of the
        // whole texture, so rows advance by Pitch and not by 64 bytes.
        auto* p = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(lr.pBits) + row * lr.Pitch);
        // The frame number makes a rectangle's texels differ from the previous frame's. The OR
        // keeps alpha at 0xFF whatever the sum is.
        for (int col = 0; col < 16; ++col) p[col] = 0xFF000000u | (frame * 31 + i + row + col);
      }
      t->UnlockRect(0);
      // The coordinates cover exactly the rewritten texels: x = 48 at size 1024 gives 0.046875 to
      // 0.0625.
      float u0 = static_cast<float>(x) / size, v0 = static_cast<float>(y) / size,
            u1 = static_cast<float>(x + 16) / size, v1 = static_cast<float>(y + 16) / size;
      // Places the quads on a 32-pixel grid, 16 to a row, so they never overlap: i = 17 goes to
      // (32, 32).
      float px = static_cast<float>(i % 16 * 32), py = static_cast<float>(i / 16 * 32);
      Vertex v[4] = {{px, py, 0.5f, 1, 0xFFFFFFFF, u0, v0},
                     {px + 16, py, 0.5f, 1, 0xFFFFFFFF, u1, v0},
                     {px + 16, py + 16, 0.5f, 1, 0xFFFFFFFF, u1, v1},
                     {px, py + 16, 0.5f, 1, 0xFFFFFFFF, u0, v1}};
      s.device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(Vertex));
    }
    s.device->EndScene();
    s.device->Present(nullptr, nullptr, nullptr, nullptr);
    ++frame;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double fps = seconds > 0 ? static_cast<double>(bench.iterations()) / seconds : 0;
  bench.counters["fps"] = fps;
  // The key, "rect1024" or "rect16", must match the names looked up by RatioCounter and by main.
  g_rate["rect" + std::to_string(size)] = fps;
  RatioCounter(bench, "ratio_1024_over_16", "rect1024", "rect16");
  // Unbinding drops the device's reference before the texture is released.
  s.device->SetTexture(0, nullptr);
  t->Release();
}

void BM_RectangleRewrites1024(benchmark::State& bench) { RectangleRewrites(bench, 1024); }
void BM_RectangleRewrites16(benchmark::State& bench) { RectangleRewrites(bench, 16); }

// 1,000 quads of 64 bytes each (four XYZRHW vertices) in a 1 MB dynamic buffer, drawn one by
// one: appended one lock each, or written by one lock before the draws.
void BufferQuads(benchmark::State& bench, bool append) {
  Scene s;
  if (!s.Open()) {
    bench.SkipWithError("no OpenGL device (needs a display)");
    return;
  }
  constexpr UINT kBytes = 1 << 20, kQuad = 64, kCount = 1000;
  IDirect3DVertexBuffer9* vb = nullptr;
  // The discard and no-overwrite locks below are meant for buffers created with D3DUSAGE_DYNAMIC.
  if (s.device->CreateVertexBuffer(kBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFVF_XYZRHW,
                                   D3DPOOL_DEFAULT, &vb, nullptr) != D3D_OK) {
    bench.SkipWithError("no buffer");
    return;
  }
  s.device->SetTexture(0, nullptr);
  s.device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  s.device->SetFVF(D3DFVF_XYZRHW);
  s.device->SetStreamSource(0, vb, 0, 16);
  // Writes 16 floats, 64 bytes, in strip order: top left, top right, bottom left, bottom right.
  // This differs from the fan order of QuadVertices because the draw below uses a triangle strip.
  auto quad = [](UINT i, float* out) {
    float x = static_cast<float>(i * 7 % 600), y = static_cast<float>(i * 13 % 440);
    float v[16] = {x, y, 0.5f, 1, x + 8, y, 0.5f, 1, x, y + 8, 0.5f, 1, x + 8, y + 8, 0.5f, 1};
    std::memcpy(out, v, sizeof v);
  };
  UINT offset = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : bench) {
    s.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    s.device->BeginScene();
    // A frame takes 64,000 bytes, so 16 frames fit in 1,048,576; the 17th would end at 1,088,000
    // and starts again at 0. The check comes before any lock, so a frame never straddles the wrap.
    if (offset + kCount * kQuad > kBytes) offset = 0;
    if (!append) {
      void* p = nullptr;
      // Discard at offset 0 lets the driver supply new storage while earlier draws still read the
      // old. No-overwrite promises to leave bytes in use alone, which holds because the offset
      // just moves forward between discards.
      vb->Lock(offset, kCount * kQuad, &p, offset == 0 ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE);
      for (UINT i = 0; i < kCount; ++i) quad(i, static_cast<float*>(p) + i * 16);
      vb->Unlock();
    }
    for (UINT i = 0; i < kCount; ++i) {
      UINT at = offset + i * kQuad;
      if (append) {
        void* p = nullptr;
        // `at` is zero for the first quad after a wrap, so one append discards and the others
        // promise not to overwrite.
        vb->Lock(at, kQuad, &p, at == 0 ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE);
        quad(i, static_cast<float*>(p));
        vb->Unlock();
      }
      // The byte offset over the 16-byte stride is the start vertex: offset 64,000 and quad 3 give
      // 64,192 / 16 = 4,012.
      s.device->DrawPrimitive(D3DPT_TRIANGLESTRIP, at / 16, 2);
    }
    offset += kCount * kQuad;
    s.device->EndScene();
    s.device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double fps = seconds > 0 ? static_cast<double>(bench.iterations()) / seconds : 0;
  bench.counters["fps"] = fps;
  g_rate[append ? "appends" : "one upload"] = fps;
  RatioCounter(bench, "ratio_appends_over_one_upload", "appends", "one upload");
  s.device->SetStreamSource(0, nullptr, 0, 0);
  vb->Release();
}

void BM_BufferAppends(benchmark::State& bench) { BufferQuads(bench, true); }
void BM_BufferOneUpload(benchmark::State& bench) { BufferQuads(bench, false); }

// 2,000 quads a frame; with `toggle` the blend is switched and the texture alternated at
// every draw, otherwise one state serves them all and the draws merge.
void StateToggles(benchmark::State& bench, bool toggle) {
  Scene s;
  if (!s.Open()) {
    bench.SkipWithError("no OpenGL device (needs a display)");
    return;
  }
  IDirect3DTexture9* other = nullptr;
  s.device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &other, nullptr);
  D3DLOCKED_RECT lr;
  other->LockRect(0, &lr, nullptr, 0);
  // Sets every channel to 0x80, a half-transparent grey; Pitch times 64 covers full rows, padding
  // included.
  std::memset(lr.pBits, 0x80, static_cast<std::size_t>(lr.Pitch) * 64);
  other->UnlockRect(0);
  s.device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  s.device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  constexpr int kDraws = 2000;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : bench) {
    s.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    s.device->BeginScene();
    Vertex v[4];
    for (int i = 0; i < kDraws; ++i) {
      if (toggle) {
        // Blending flips on each draw and the texture after every second one, a cycle of four
        // states: off and on with the Scene's texture, then off and on with `other`. Neighbouring
        // draws therefore never share a state. Without `toggle`, blending and the texture stay as
        // Scene::Open left them.
        s.device->SetRenderState(D3DRS_ALPHABLENDENABLE, i & 1);
        s.device->SetTexture(0, (i & 2) ? other : s.texture);
      }
      QuadVertices(i, v);
      s.device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(Vertex));
    }
    s.device->EndScene();
    s.device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double fps = seconds > 0 ? static_cast<double>(bench.iterations()) / seconds : 0;
  bench.counters["fps"] = fps;
  auto stats = static_cast<platform::d3d9_gl::GlDevice*>(s.device)->Stats();
  auto frames = static_cast<double>(std::max<benchmark::IterationCount>(1, bench.iterations()));
  bench.counters["gl_draws_per_frame"] = static_cast<double>(stats.glDraws) / frames;
  bench.counters["program_lookups_per_frame"] = static_cast<double>(stats.programLookups) / frames;
  g_rate[toggle ? "toggled" : "merged"] = fps;
  RatioCounter(bench, "ratio_toggled_over_merged", "toggled", "merged");
  // A toggled frame ends with `other` bound (i = 1999 has bit 1 set), so the stage is given back
  // the Scene's texture before `other` is released.
  s.device->SetTexture(0, s.texture);
  other->Release();
}

void BM_StatesToggledEveryDraw(benchmark::State& bench) { StateToggles(bench, true); }
void BM_StatesMerged(benchmark::State& bench) { StateToggles(bench, false); }

// Benchmarks run in the order registered here. The second of each ratio pair is the one that shows
// the ratio counter, so reordering a pair moves the counter to the other line.
BENCHMARK(BM_QuadsBlendEvery16)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QuadsBlendEvery16Unmerged)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QuadsOneDrawCall)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RectangleRewrites1024)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RectangleRewrites16)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BufferAppends)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BufferOneUpload)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_StatesToggledEveryDraw)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_StatesMerged)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  // Must come before the first Scene, because it decides which device Direct3DCreate9 hands out. A
  // false result prints a note and the run goes on; benchmarks whose Scene cannot open are skipped
  // with an error.
  if (!platform::UseOpenGLDevice())
    std::fprintf(stderr, "no display: the OpenGL device is not available\n");
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows; anything left over ends the program with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Zero when the one-call benchmark was filtered out or skipped, which would make the ratio
  // divide by zero. This ratio is merged over one call, so below 1 means merging is slower; the
  // ratios after it go the other way, where above 1 means slower.
  if (g_fps[2] > 0) {
    std::printf("fps, blend change every %d quads (merged): %.1f\n", kBlendRun, g_fps[0]);
    std::printf("fps, blend change every %d quads (one call per quad): %.1f\n", kBlendRun,
                g_fps[1]);
    std::printf("fps, all %d quads in one draw call: %.1f\n", kQuads, g_fps[2]);
    std::printf("ratio merged / one draw call: %.2f\n", g_fps[0] / g_fps[2]);
  }
  // Each ratio: the peer's frames per second over the case's (how many times slower).
  auto ratio = [](const char* what, const char* slow, const char* fast) {
    // Prints nothing when either benchmark of the pair left no rate, as under a filter.
    if (g_rate.count(slow) && g_rate.count(fast) && g_rate[slow] > 0)
      std::printf("%s: %.2f\n", what, g_rate[fast] / g_rate[slow]);
  };
  ratio("ratio 1024x1024 / 16x16 texture, 31 rectangle rewrites a frame (goal <= 1.5)", "rect1024",
        "rect16");
  ratio("ratio 1,000 no-overwrite appends / one upload (goal <= 2)", "appends", "one upload");
  ratio("ratio blend and texture toggled every draw / merged", "toggled", "merged");
  // The goals are just text in the output: the exit status is 0 whatever the ratios are.
  return 0;
}
