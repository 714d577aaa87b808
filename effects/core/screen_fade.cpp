/*
 * Counts one screen fade down frame by frame and draws it, either as a flat rectangle sent through
 * the packet list or as a wipe drawn straight on the Direct3D device. A start call fills
 * g_ScreenFade, StepScreenFade lowers framesLeft, and DrawScreenFade turns framesLeft / length
 * into an alpha or a position. InitScreenFade has to run first: without the packets a flat fade
 * draws nothing, and without its buffer a part of the wipe is skipped. The helpers in the unnamed
 * namespace that touch this state rely on the caller holding g_fadeLock. DrawScreenRect stands
 * apart and uses none of the fade state.
 */
#include "effects/core/screen_fade.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/debug_log.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/draw/shader_library.h"
#include "core/game_address_space.h"
#include "core/media_files.h"
#include "platform/d3dx/d3dx9tex.h"

void (*g_ScreenFadeHook)(const char*, int, int, int) = nullptr;

namespace {

// The state is shared with the loading-screen thread, so every fade call takes this lock.
std::mutex g_fadeLock;
// Idle: no frames left and not active, so it counts as done and draws nothing. The length is 1
// because the drawing divides by it.
ScreenFadeState g_ScreenFade{0, 0, 0, 1, 0, 0};

// Two flat-rectangle packets (one per frame parity) of header + rectangle, referenced by
// game address from the packet list.
constexpr std::uint32_t kFadePacketBytes = 16 + kFlatRectBytes;
// Counts the header too. The packet list gets this whole count, while the header itself is given
// one less, the quadwords that follow it.
constexpr std::uint32_t kFadePacketQuadwords = kFadePacketBytes / 16;
std::uint8_t* g_fadePackets = nullptr;  // both, taken once from the game address space

IDirect3DTexture9* g_fadeTexture = nullptr;
IDirect3DVertexBuffer9* g_wipeBuffers[2] = {nullptr, nullptr};  // solid part, edge

constexpr DWORD kWipeFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr UINT kWipeBufferBytes = 112;
constexpr std::uint32_t kMaxFadeTextureBytes = 16u << 20;

// The field order has to match kWipeFvf, since the device reads the buffer by that format: 28
// bytes a vertex, 112 for the four of a quad.
struct WipeVertex {
  float x, y, z, rhw;
  std::uint32_t colour;
  float u, v;
};
static_assert(sizeof(WipeVertex) * 4 == kWipeBufferBytes);

// Called after g_fadeLock is released, so a hook may itself call the fade functions; the mutex is
// not recursive.
void NoteFade(const char* operation, int direction, int frames, int colour) {
  if (g_ScreenFadeHook) g_ScreenFadeHook(operation, direction, frames, colour);
}

void ResetLocked() { g_ScreenFade = {0, 0, 0, 1, 0, 0}; }

std::uint8_t* FadePacket(std::uint32_t parity) {
  return g_fadePackets ? g_fadePackets + (parity & 1) * kFadePacketBytes : nullptr;
}

// Patches only the position and colour of this parity's packet; the header and blend mode stay as
// InitScreenFadePackets built them. The list refers to the block instead of copying it, hence one
// block per parity.
void DrawScreenFadeQuad(const ScreenFadeState& f) {
  const AppView& view = CurrentAppView();
  std::uint8_t* block = FadePacket(view.frameParity);
  if (!block) return;
  // Integer steps from 128 down to 0. With length 20 and 5 frames left this is 32, so a fade in
  // draws at alpha 32 and a fade out at 96.
  const std::uint32_t a = static_cast<std::uint32_t>(f.framesLeft * 128 / f.length);
  const std::uint32_t alpha = (f.direction == 0 ? a : 128 - a) & 0xFF;
  std::uint8_t* primitive = block + 16 + 80;
  // Set again on each draw so that the rectangle follows the current back buffer size.
  SetFlatRectPosition(primitive, 0, 0, 0xFFFF, view.backBufferWidth, view.backBufferHeight);
  WriteLe32(primitive + 8, alpha << 24 | (f.colour ? 0xFFFFFFu : 0u));
  WriteLe32(primitive + 12, 0x3F800000);  // Q 1.0
  AppendRefPacket(CurrentPacketList(), block, kFadePacketQuadwords);
}

// Rewrites the whole quad in triangle-strip order, in back buffer pixels. False means the buffer
// is missing or could not be locked, and the caller then skips that quad.
bool FillWipeQuad(IDirect3DVertexBuffer9* buffer, float left, float right, float height,
                  std::uint32_t colour, float uLeft, float uRight, bool edge) {
  if (!buffer) return false;
  void* data = nullptr;
  if (FAILED(buffer->Lock(0, kWipeBufferBytes, &data, 0)) || !data) return false;
  const float vBottom = 0.0f, vTop = edge ? 1.0f : 0.0f;  // the edge: v 1 at the top
  const WipeVertex v[4] = {{left, height, 0, 1, colour, uLeft, vBottom},
                           {left, 0, 0, 1, colour, uLeft, vTop},
                           {right, height, 0, 1, colour, uRight, vBottom},
                           {right, 0, 0, 1, colour, uRight, vTop}};
  std::memcpy(data, v, sizeof v);
  buffer->Unlock();
  return true;
}

void DrawWipeQuad(IDirect3DVertexBuffer9* buffer) {
  g_Device->SetStreamSource(0, buffer, 0, sizeof(WipeVertex));
  g_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
}

void DrawScreenWipe(const ScreenFadeState& f) {
  IDirect3DDevice9* d = g_Device;
  if (!d) return;
  const AppView& view = CurrentAppView();
  const float W = std::trunc(view.scale2dX * 192.0f);
  const float B = static_cast<float>(view.backBufferWidth);
  const float H = static_cast<float>(view.backBufferHeight);
  // Runs from 1 at the start to 0 when done.
  const float k = static_cast<float>(f.framesLeft) / static_cast<float>(f.length);
  const std::uint32_t colour = f.colour ? 0xFFFFFFFFu : 0xFF000000u;
  float solidLeft, edgeLeft, edgeU0, edgeU1;
  if (f.direction == 0) {
    // A wipe in starts covering the screen and slides off to the left, its edge trailing on the
    // right. With B 1280, W 384 and k 0.5, the solid part starts at -832 and the edge spans 448 to
    // 832.
    solidLeft = (B + W) * (k - 1.0f);
    edgeLeft = solidLeft + B;
    edgeU0 = 0.05f;
    edgeU1 = 0.95f;
  } else {
    // A wipe out enters from the right with its edge ahead on the left. With the same numbers the
    // solid part starts at 832 and the edge at 448; at k 0 the solid part sits at 0 and covers the
    // screen. The u values are swapped so that 0.05 still meets the solid part.
    solidLeft = (B + W) * k;
    edgeLeft = solidLeft - W;
    edgeU0 = 0.95f;
    edgeU1 = 0.05f;
  }
  const bool solid =
      FillWipeQuad(g_wipeBuffers[0], solidLeft, solidLeft + B, H, colour, 0, 0, false);
  const bool edge =
      FillWipeQuad(g_wipeBuffers[1], edgeLeft, edgeLeft + W, H, colour, edgeU0, edgeU1, true);

  // These four stage states are changed below and put back after the drawing.
  DWORD colourOp = 0, colourArg1 = 0, alphaOp = 0, alphaArg1 = 0;
  d->GetTextureStageState(0, D3DTSS_COLOROP, &colourOp);
  d->GetTextureStageState(0, D3DTSS_COLORARG1, &colourArg1);
  d->GetTextureStageState(0, D3DTSS_ALPHAOP, &alphaOp);
  d->GetTextureStageState(0, D3DTSS_ALPHAARG1, &alphaArg1);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  ClearVertexShader();
  d->SetVertexShader(nullptr);
  d->SetFVF(kWipeFvf);
  if (solid) DrawWipeQuad(g_wipeBuffers[0]);
  // Only the alpha comes from the picture; the colour stays the vertex colour, so one picture
  // serves black and white wipes.
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTexture(0, g_fadeTexture);
  if (edge) DrawWipeQuad(g_wipeBuffers[1]);
  d->SetTextureStageState(0, D3DTSS_COLOROP, colourOp);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, colourArg1);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, alphaArg1);
}

// The picture file read whole; empty when missing, unreadable or too large to be one.
std::vector<std::uint8_t> ReadFadePicture() {
  const std::string path = ResolveMediaPath(BuildMediaPath(kScreenFadeTextureName));
  std::vector<std::uint8_t> bytes;
  HANDLE file = OpenCrtFile(path, 1);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  // Seeking to the end yields the size, so the file has to be rewound before the read.
  const std::int64_t size = SeekCrtFile(file, 0, SEEK_END);
  if (size > 0 && size <= kMaxFadeTextureBytes && SeekCrtFile(file, 0, SEEK_SET) == 0) {
    bytes.resize(static_cast<std::size_t>(size));
    // A short read counts as a failure, so a partial picture never reaches the decoder.
    if (ReadCrtFile(file, bytes.data(), static_cast<std::uint32_t>(size)) != size) bytes.clear();
  }
  CloseCrtFile(file);
  return bytes;
}

// After a failure the pointer stays null, so the next load tries again.
bool LoadFadeTextureLocked() {
  if (g_fadeTexture) return true;
  if (!g_Device) return false;
  const std::vector<std::uint8_t> picture = ReadFadePicture();
  if (picture.empty() ||
      FAILED(D3DXCreateTextureFromFileInMemoryEx(
          g_Device, picture.data(), static_cast<UINT>(picture.size()), D3DX_DEFAULT_NONPOW2,
          D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
          D3DX_FILTER_NONE, 0, nullptr, nullptr, &g_fadeTexture))) {
    g_fadeTexture = nullptr;
    DebugLog("screen fade: no wipe picture (media/%s); the edge draws untextured\n",
             kScreenFadeTextureName);
    return false;
  }
  return true;
}

bool CreateWipeBufferLocked(int i) {
  if (g_wipeBuffers[i]) return true;
  if (!g_Device) return false;
  if (FAILED(g_Device->CreateVertexBuffer(kWipeBufferBytes, 0, kWipeFvf, D3DPOOL_MANAGED,
                                          &g_wipeBuffers[i], nullptr))) {
    g_wipeBuffers[i] = nullptr;
    return false;
  }
  return true;
}

// A missing picture does not stop the buffers: the wipe then still covers the screen, its
// edge untextured.
void LoadScreenFadeTextureLocked() {
  LoadFadeTextureLocked();
  if (!CreateWipeBufferLocked(0)) return;
  CreateWipeBufferLocked(1);
}

}  // namespace

ScreenFadeState GetScreenFadeState() {
  std::lock_guard lock(g_fadeLock);
  return g_ScreenFade;
}

// Takes no lock itself, because each of the three calls locks g_fadeLock.
void InitScreenFade() {
  ResetScreenFade();
  InitScreenFadePackets();
  LoadScreenFadeTexture();
}

// The memory is taken once, but both packets are rebuilt on every call.
void InitScreenFadePackets() {
  std::lock_guard lock(g_fadeLock);
  if (!g_fadePackets)
    g_fadePackets = static_cast<std::uint8_t*>(AllocGameSpace(2 * kFadePacketBytes, 64));
  if (!g_fadePackets) return;
  const AppView& view = CurrentAppView();
  for (std::uint32_t parity = 0; parity < 2; ++parity) {
    std::uint8_t* block = FadePacket(parity);
    BuildVifDirectHeader(block, kFadePacketQuadwords - 1, true);
    BuildFlatRectPacket(block + 16, 0, 0, 0xFFFF, view.backBufferWidth, view.backBufferHeight,
                        kBlendAlpha);
  }
}

void LoadScreenFadeTexture() {
  std::lock_guard lock(g_fadeLock);
  LoadScreenFadeTextureLocked();
}

// Nulling the pointers lets LoadScreenFadeTexture make everything again. The packets are kept.
void ReleaseScreenFadeTextures() {
  std::lock_guard lock(g_fadeLock);
  for (IDirect3DVertexBuffer9*& b : g_wipeBuffers) {
    if (b) b->Release();
    b = nullptr;
  }
  if (g_fadeTexture) g_fadeTexture->Release();
  g_fadeTexture = nullptr;
}

// Replaces a fade or wipe still running. With 0 frames a fade in draws at alpha 0 and a fade out
// at 128 at once.
int StartScreenFade(int direction, int frames, int colour) {
  int length;
  {
    std::lock_guard lock(g_fadeLock);
    g_ScreenFade.direction = direction;
    g_ScreenFade.kind = 0;
    g_ScreenFade.colour = colour;
    g_ScreenFade.framesLeft = frames;
    g_ScreenFade.length = frames != 0 ? frames : 1;
    g_ScreenFade.active = 1;
    length = g_ScreenFade.length;
  }
  NoteFade("StartScreenFade", direction, frames, colour);
  return length;
}

void StartScreenWipe(int direction, int frames, int colour) {
  {
    std::lock_guard lock(g_fadeLock);
    g_ScreenFade.direction = direction;
    g_ScreenFade.kind = 1;
    g_ScreenFade.colour = colour;
    g_ScreenFade.framesLeft = frames;
    g_ScreenFade.length = frames != 0 ? frames : 1;
    g_ScreenFade.active = 1;
  }
  NoteFade("StartScreenWipe", direction, frames, colour);
}

// A fade of 30 frames is done after 30 steps; further steps change nothing.
void StepScreenFade() {
  std::lock_guard lock(g_fadeLock);
  if (g_ScreenFade.framesLeft == 0) return;
  // A finished fade out stays active: the screen stays covered until the next fade or reset.
  if (--g_ScreenFade.framesLeft == 0 && g_ScreenFade.direction == 0) g_ScreenFade.active = 0;
}

// Also true before the first start and after a reset, so waiting on it then ends at once.
bool IsScreenFadeDone() {
  std::lock_guard lock(g_fadeLock);
  return g_ScreenFade.framesLeft == 0;
}

void ResetScreenFade() {
  {
    std::lock_guard lock(g_fadeLock);
    ResetLocked();
  }
  NoteFade("ResetScreenFade", 0, 0, 0);
}

// Holds the lock through the whole drawing, because the helpers read g_ScreenFade by reference.
void DrawScreenFade() {
  std::lock_guard lock(g_fadeLock);
  if (!g_ScreenFade.active) return;
  if (g_ScreenFade.kind == 0)
    DrawScreenFadeQuad(g_ScreenFade);
  else
    DrawScreenWipe(g_ScreenFade);
}

// Builds its packet inside the list's own space, so one frame can hold many rectangles.
void DrawScreenRect(int x, int y, int width, int height, int mode, int r, int g, int b, int a) {
  PacketList* list = CurrentPacketList();
  BeginCntTagPacket(list, 0);
  PadPacketList(list, 2, 0);
  // The reservation is counted in 32-bit words, hence the division by 4.
  auto* p = reinterpret_cast<std::uint8_t*>(ReservePacketWords(list, kFadePacketBytes / 4));
  if (!p) return;
  BuildVifDirectHeader(p, kFadePacketQuadwords - 1, true);
  BuildFlatRectPacket(p + 16, x, y, 0xFFFF, width, height, static_cast<std::uint32_t>(mode));
  // Red is the lowest byte and alpha the highest: 128, 64, 0, 96 gives 0x60004080. Values are cut
  // to 8 bits, so 256 becomes 0.
  const std::uint32_t colour =
      (static_cast<std::uint32_t>(r) & 0xFF) | (static_cast<std::uint32_t>(g) & 0xFF) << 8 |
      (static_cast<std::uint32_t>(b) & 0xFF) << 16 | (static_cast<std::uint32_t>(a) & 0xFF) << 24;
  WriteLe32(p + 16 + 80 + 8, colour);
  WriteLe32(p + 16 + 80 + 12, 0x3F800000);
  CloseOpenPacket(list);
}
