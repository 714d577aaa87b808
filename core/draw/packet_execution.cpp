/*
 * Walks a chain of DMA tags in the game address space and turns the GIF packets it reaches into
 * Direct3D 9 draws. Each tag leads to VIF codes, the first DIRECT code among them to GIF tags, and
 * their register values fill a vertex queue that is drawn as soon as a primitive is complete.
 * Registers, queue and cached device states live in one global, so only one walk can run at a
 * time. An ALPHA write merely selects a blend mode, and the next draw that applies the PRIM states
 * sets it. Limits on tags and words end a chain that loops.
 */
#include "core/draw/packet_execution.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/debug_log.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/draw/texture_banks.h"
#include "core/draw/texture_registry.h"
#include "core/game_address_space.h"

// This bit pattern is the float nearest 1 / 65535, which spreads a 16-bit depth over the range 0
// to 1.
static_assert(std::bit_cast<std::uint32_t>(kGsDepthFactor) == 0x37800080);

namespace {

// Empty until SetBackgroundMovieSource is called; DrawMovie draws nothing while it has no `lock`.
BackgroundMovieSource g_movie;

// VIF commands (bits 24-31 of a code).
constexpr std::uint32_t kVifNop = 0x00, kVifFlush = 0x11, kVifFlushA = 0x13, kVifDirect = 0x50,
                        kVifDirectHl = 0x51;
// GIF tag FLG.
constexpr std::uint32_t kFlgPacked = 0, kFlgReglist = 1, kFlgImage = 2;
// REGLIST descriptors the executor reads.
constexpr std::uint32_t kDescPrim = 0x0, kDescRgbaq = 0x1, kDescUv = 0x3, kDescXyz2 = 0x5,
                        kDescTex0_1 = 0x6, kDescTex0_2 = 0x7, kDescXyz3 = 0xD, kDescAd = 0xE;
// A+D register addresses the executor applies.
constexpr std::uint32_t kAdPrim = 0x00, kAdTex1_1 = 0x14, kAdTex1_2 = 0x15, kAdScissor1 = 0x40,
                        kAdScissor2 = 0x41, kAdAlpha1 = 0x42, kAdAlpha2 = 0x43, kAdTest1 = 0x47,
                        kAdTest2 = 0x48;
// Primitive types (bits 0-2).
enum : std::uint32_t {
  kPoint,
  kLine,
  kLineStrip,
  kTriangle,
  // Drawn as a single quad: four vertices make a strip of two triangles, after which the queue is
  // emptied.
  kQuad,
  kTriangleFan,
  kSprite,
  // Unlike kQuad, this keeps its last two vertices for the next quad.
  kQuadStrip
};
// Reserved texture words: the movie background (low 10, high 0) and bank slots (low 1-4).
constexpr std::uint32_t kMovieTextureLow = 10;
// The slots are recognised in sprites only; a quad with such a word goes to the texture registry.
constexpr std::uint32_t kFirstBankSlot = 1, kLastBankSlot = 4;

// Already in screen space, with x and y in pixels. The field order must match g_DeclScreenColorUv,
// and the size is the stride given to each draw.
struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};
static_assert(sizeof(ScreenVertex) == 28);
struct ScreenColourVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
};
static_assert(sizeof(ScreenColourVertex) == 20);

// The executor's registers, vertex queue and caches; one instance for the run.
struct GsState {
  // PRIM persists between packets and chains until it is written again; draws use its low word.
  std::uint64_t prim = 0;
  std::uint64_t tex0 = 0;
  // Raw XYZ values: signed x in bits 0-15, signed y in bits 16-31, depth from bit 32.
  std::uint64_t positions[kGsQueueSize] = {};
  std::uint32_t colours[kGsQueueSize] = {};  // RGBAQ low words: bytes R, G, B, A
  float us[kGsQueueSize] = {}, vs[kGsQueueSize] = {};
  // Colours, UVs and positions arrive as separate writes, so each has its own index. The indices
  // go on counting past the queue size, although nothing is stored there any more.
  std::uint32_t queued = 0, colourIndex = 0, uvIndex = 0;
  // The mode chosen by the last ALPHA write, which may differ from the one the device has until
  // the next blended draw.
  std::uint32_t selectedBlend = kGsBlendNone;
  std::uint32_t appliedBlend = kGsBlendNone;
  // Zero means that no TEST value has been applied, which works because zero values are ignored.
  std::uint64_t appliedTest = 0;

  // The walk in progress.
  const TextureRegistry::Hold* hold = nullptr;
  IDirect3DVertexDeclaration9* declaration = nullptr;  // the device's, known during a walk
  std::uint32_t tagsWalked = 0;
  std::uint32_t chains = 0;
  // Work budget of the chain, in 32-bit words.
  std::uint32_t wordsLeft = 0;
  bool stopped = false;  // the work limit was reached
};

GsState g_gs;
std::uint32_t g_pathContexts[10][9];

IDirect3DDevice9* Device() { return g_TextureRegistry.Device(); }

// Bytes the game address space holds from `address` on (0 for null and addresses past it).
const std::uint8_t* SpaceBytes(std::uint32_t address, std::uint64_t* bytes) {
  const auto* p = static_cast<const std::uint8_t*>(GameAddressToPointer(address, 0));
  *bytes = p ? GameSpaceUsedBytes() - address : 0;
  return p;
}

// During a walk the remembered declaration saves repeated device calls. Code that sets a
// declaration on the device directly while a walk runs would make it stale, and a needed change
// could then be skipped.
void SetDeclaration(IDirect3DDevice9* device, IDirect3DVertexDeclaration9* declaration) {
  if (g_gs.hold) {
    if (g_gs.declaration == declaration) return;
    g_gs.declaration = declaration;
    device->SetVertexDeclaration(declaration);
    return;
  }
  SetVertexDeclarationCached(device, declaration);
}

// Swaps red and blue, since packets store red in the lowest byte: 0x80402010 becomes 0x80102040.
D3DCOLOR ArgbOf(std::uint32_t rgba) {
  return (rgba & 0xFF00FF00u) | (rgba & 0xFFu) << 16 | (rgba >> 16 & 0xFFu);
}

// Colour has its own slot because both corners of a sprite take colour 0. Depth is reversed: 0
// becomes z 1.0, the far end, and 65535 comes out just above 0.
[[gnu::always_inline]] inline ScreenVertex QueuedVertex(std::uint32_t slot,
                                                        std::uint32_t colourSlot) {
  const std::uint64_t position = g_gs.positions[slot];
  // Only 16 bits of depth are used, so 0x10000 would count as 0.
  const auto depth = static_cast<std::uint16_t>(position >> 32);
  // The sign matters for shapes that begin off screen: 0xFFFD is -3, not 65533.
  return {static_cast<float>(static_cast<std::int16_t>(position)),
          static_cast<float>(static_cast<std::int16_t>(position >> 16)),
          static_cast<float>(1.0 - depth * static_cast<double>(kGsDepthFactor)),
          1.0f,
          ArgbOf(g_gs.colours[colourSlot]),
          g_gs.us[slot],
          g_gs.vs[slot]};
}

// Corners A and B as a strip of four: A, (B.x, A.y), (A.x, B.y), B.
void SpriteQuad(const ScreenVertex& a, const ScreenVertex& b, ScreenVertex out[4]) {
  out[0] = a;
  // The two added corners take depth and colour from the corner that gives them their y, so a
  // gradient runs from top to bottom.
  out[1] = {b.x, a.y, a.z, 1.0f, a.colour, b.u, a.v};
  out[2] = {a.x, b.y, b.z, 1.0f, b.colour, a.u, b.v};
  out[3] = b;
}

ScreenColourVertex WithoutUv(const ScreenVertex& v) { return {v.x, v.y, v.z, v.rhw, v.colour}; }

IDirect3DTexture9* BindTex0(std::uint32_t prim, std::uint64_t tex0) {
  const auto low = static_cast<std::uint32_t>(tex0), high = static_cast<std::uint32_t>(tex0 >> 32);
  // The walk already holds the registry's lock, so it passes the hold along; outside a walk the
  // plain overload is used.
  return g_gs.hold ? g_TextureRegistry.BindTex0(*g_gs.hold, prim, low, high)
                   : g_TextureRegistry.BindTex0(prim, low, high);
}

// --- draw helpers

void DrawGsQuad(IDirect3DDevice9* device, const ScreenVertex* v, std::uint64_t tex0,
                std::uint32_t prim) {
  // This relies on g_DeclScreenColorUv being in force, as ExecutePacketChain sets it and each
  // helper that changes it puts it back.
  BindTex0(prim, tex0);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex));
}

// Serves single triangles and each step of a fan: three vertices, one primitive.
void DrawGsTriangle(IDirect3DDevice9* device, const ScreenVertex* v, std::uint64_t tex0,
                    std::uint32_t prim) {
  BindTex0(prim, tex0);
  device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 1, v, sizeof(ScreenVertex));
}

void DrawGsSprite(IDirect3DDevice9* device, const ScreenVertex* corners, std::uint64_t tex0,
                  std::uint32_t prim) {
  ScreenVertex quad[4];
  SpriteQuad(corners[0], corners[1], quad);
  BindTex0(prim, tex0);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
}

void DrawGsFlatSprite(IDirect3DDevice9* device, const ScreenVertex* corners, std::uint32_t prim) {
  ScreenVertex quad[4];
  SpriteQuad(corners[0], corners[1], quad);
  const ScreenColourVertex flat[4] = {WithoutUv(quad[0]), WithoutUv(quad[1]), WithoutUv(quad[2]),
                                      WithoutUv(quad[3])};
  ApplyPrimStates(prim);
  device->SetTexture(0, nullptr);
  SetDeclaration(device, g_DeclScreenColor);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, flat, sizeof(ScreenColourVertex));
  // Restored at once, because the textured quad, triangle and sprite draws do not set a
  // declaration themselves.
  SetDeclaration(device, g_DeclScreenColorUv);
}

// Sets the textured stage states itself, since this path does not go through ApplyPrimStates.
void DrawGsBankSprite(IDirect3DDevice9* device, const ScreenVertex* corners, std::uint64_t tex0) {
  ScreenVertex quad[4];
  SpriteQuad(corners[0], corners[1], quad);
  device->SetTexture(0, GetBankTextureOfWord(static_cast<std::uint32_t>(tex0),
                                             static_cast<std::uint32_t>(tex0 >> 32)));
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  SetDeclaration(device, g_DeclScreenColorUv);
  ClearVertexShader();
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
}

// The movie background: the quad covers the back buffer whatever its packet positions say,
// the sprite keeps its corners; both show the picture upside down over the video's extents.
void DrawMovie(IDirect3DDevice9* device, const ScreenVertex* packet, std::uint32_t prim,
               bool quad) {
  IDirect3DTexture9* texture = nullptr;
  float u = 0, v = 0;
  // Without a picture the draw is dropped before any state is touched, and no unlock is due.
  if (!g_movie.lock || !g_movie.lock(&texture, &u, &v)) return;
  device->SetTexture(0, texture);
  ApplyPrimStates(prim);
  // Clamping keeps linear filtering from mixing in the opposite edge of the picture; wrapping is
  // restored after the draw.
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  ScreenVertex strip[4];
  if (quad) {
    // Both stay 0 if the back buffer can't be had, and the quad then has no area.
    float width = 0, height = 0;
    IDirect3DSurface9* backBuffer = nullptr;
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) &&
        backBuffer) {
      D3DSURFACE_DESC desc{};
      backBuffer->GetDesc(&desc);
      // GetBackBuffer adds a reference, which has to be given back or a later device reset fails.
      backBuffer->Release();
      width = static_cast<float>(desc.Width);
      height = static_cast<float>(desc.Height);
    }
    const float x[4] = {0, width, 0, width}, y[4] = {0, 0, height, height};
    // The top corners take the far V and the bottom corners 0, which turns the picture over.
    const float tu[4] = {0, u, 0, u}, tv[4] = {v, v, 0, 0};
    for (int i = 0; i < 4; ++i)
      strip[i] = {x[i], y[i], packet[i].z, 1.0f, packet[i].colour, tu[i], tv[i]};
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  } else {
    ScreenVertex a = packet[0], b = packet[1];
    a.u = 0, a.v = v;
    b.u = u, b.v = 0;
    SpriteQuad(a, b, strip);
  }
  SetDeclaration(device, g_DeclScreenColorUv);
  ClearVertexShader();
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(ScreenVertex));
  // Unlocked only after the draw, since the texture is borrowed from the source between the two
  // calls.
  if (g_movie.unlock) g_movie.unlock();
  SetDeclaration(device, g_DeclScreenColorUv);
  ClearVertexShader();
  // ApplyPrimStates may have chosen the untextured stage setup above, so the textured one is put
  // back for later draws.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
}

bool IsTex0Zero(std::uint64_t tex0) { return tex0 == 0; }
// Compares all 64 bits, so a normal texture word whose low half happens to be 10 is not taken for
// the movie.
bool IsMovieTex0(std::uint64_t tex0) { return tex0 == kMovieTextureLow; }

// --- the queue

bool IsGsPrimitiveReady() {
  // Only positions decide. The caller asks once per REGLIST loop, so a loop with both sprite
  // corners is ready at 2, while loops of one vertex make a triangle ready at the third.
  const std::uint32_t n = g_gs.queued;
  switch (g_gs.prim & 7) {
    case kPoint:
      return n >= 1;
    case kLine:
    case kLineStrip:
      return n >= 2;
    case kTriangle:
      return n >= 3 && n % 3 == 0;
    case kQuad:
    case kQuadStrip:
      return n >= 4;
    case kTriangleFan:
      return n >= 3;
    default:  // sprite
      return n >= 2 && n % 2 == 0;
  }
}

// Draws from slot 0 of the queue and leaves the queue as it is; ReadGifPacket calls ContinueQueue
// right afterwards.
void DrawGsPrimitive() {
  IDirect3DDevice9* device = Device();
  if (!device) return;
  const auto prim = static_cast<std::uint32_t>(g_gs.prim);
  const std::uint64_t tex0 = g_gs.tex0;
  switch (prim & 7) {
    case kPoint:
      return;
    case kLine: {
      const ScreenColourVertex v[2] = {WithoutUv(QueuedVertex(0, 0)),
                                       WithoutUv(QueuedVertex(1, 1))};
      SetDeclaration(device, g_DeclScreenColor);
      ApplyPrimStates(prim);
      ClearVertexShader();
      device->DrawPrimitiveUP(D3DPT_LINESTRIP, 1, v, sizeof(ScreenColourVertex));
      SetDeclaration(device, g_DeclScreenColorUv);
      return;
    }
    case kLineStrip: {
      // `queued` can exceed the arrays, since it also counts positions that were not stored.
      const std::uint32_t n = std::min(g_gs.queued, kGsQueueSize);
      ScreenVertex v[kGsQueueSize];
      for (std::uint32_t i = 0; i < n; ++i) {
        v[i] = QueuedVertex(i, i);
        // Lines have no texture coordinates, but the vertex layout in force has fields for them.
        v[i].u = v[i].v = 0;
      }
      ApplyPrimStates(prim);
      // One line fewer than vertices: 3 queued vertices give 2 lines. The readiness test ensures
      // at least 2.
      device->DrawPrimitiveUP(D3DPT_LINESTRIP, n - 1, v, sizeof(ScreenVertex));
      return;
    }
    case kTriangle:
    case kTriangleFan: {
      const ScreenVertex v[3] = {QueuedVertex(0, 0), QueuedVertex(1, 1), QueuedVertex(2, 2)};
      DrawGsTriangle(device, v, tex0, prim);
      return;
    }
    case kQuad:
    case kQuadStrip: {
      const ScreenVertex v[4] = {QueuedVertex(0, 0), QueuedVertex(1, 1), QueuedVertex(2, 2),
                                 QueuedVertex(3, 3)};
      if (IsMovieTex0(tex0))
        DrawMovie(device, v, prim, true);
      else
        DrawGsQuad(device, v, tex0, prim);
      return;
    }
    default: {  // sprite: both corners take colour 0
      const ScreenVertex v[2] = {QueuedVertex(0, 0), QueuedVertex(1, 0)};
      const auto low = static_cast<std::uint32_t>(tex0);
      // The order matters: a zero word means untextured, slots go by the low word alone, the movie
      // by the whole word, and what remains belongs to the registry.
      if (IsTex0Zero(tex0))
        DrawGsFlatSprite(device, v, prim);
      else if (low >= kFirstBankSlot && low <= kLastBankSlot)
        DrawGsBankSprite(device, v, tex0);
      else if (IsMovieTex0(tex0))
        DrawMovie(device, v, prim, false);
      else
        DrawGsSprite(device, v, tex0, prim);
      return;
    }
  }
}

// Moves position, colour and UV together, so that a kept vertex stays whole.
void MoveQueued(std::uint32_t from, std::uint32_t to) {
  g_gs.positions[to] = g_gs.positions[from];
  g_gs.colours[to] = g_gs.colours[from];
  g_gs.us[to] = g_gs.us[from];
  g_gs.vs[to] = g_gs.vs[from];
}

// After a draw a fan keeps its centre and last vertex, a quad strip its last two.
void ContinueQueue() {
  std::uint32_t kept = 0;
  switch (g_gs.prim & 7) {
    case kTriangleFan:
      // After drawing 0, 1, 2 the next vertex lands in slot 2 and completes the triangle 0, 2, 3.
      MoveQueued(2, 1);
      kept = 2;
      break;
    case kQuadStrip:
      MoveQueued(2, 0);
      MoveQueued(3, 1);
      kept = 2;
      break;
    default:
      break;
  }
  // The three indices must agree here, or the next colour, UV and position would land in different
  // slots.
  g_gs.queued = g_gs.colourIndex = g_gs.uvIndex = kept;
}

// Resets the indices only. The arrays keep old values, so a vertex with no colour or UV write of
// its own uses what its slot last held.
void RestartQueue() { g_gs.queued = g_gs.colourIndex = g_gs.uvIndex = 0; }

// --- register writes

[[gnu::always_inline]] inline void ApplyReglistValue(std::uint32_t descriptor,
                                                     const std::uint8_t* p) {
  // Each value is 8 bytes. Descriptors without a case, such as CLAMP (8) and NOP (0xF), are
  // consumed without effect.
  switch (descriptor) {
    case kDescPrim:
      g_gs.prim = ReadLe64(p);
      break;
    case kDescRgbaq:
      if (g_gs.colourIndex < kGsQueueSize) g_gs.colours[g_gs.colourIndex] = ReadLe32(p);
      ++g_gs.colourIndex;
      break;
    case kDescUv:
      if (g_gs.uvIndex < kGsQueueSize) {
        g_gs.us[g_gs.uvIndex] = ReadLeF32(p);
        g_gs.vs[g_gs.uvIndex] = ReadLeF32(p + 4);
      }
      ++g_gs.uvIndex;
      break;
    case kDescXyz2:
    // XYZ3 queues a position just like XYZ2, because drawing depends on the queue and not on the
    // register.
    case kDescXyz3:
      if (g_gs.queued < kGsQueueSize) g_gs.positions[g_gs.queued] = ReadLe64(p);
      ++g_gs.queued;
      break;
    case kDescTex0_1:
    case kDescTex0_2:
      g_gs.tex0 = ReadLe64(p);
      break;
    default:
      break;
  }
}

// Takes one quadword of data low, data high, address and zero. For example 0x44, 0x80, 0x42, 0
// selects alpha blending.
void ApplyAddressData(const std::uint8_t* q) {
  if (ReadLe32(q + 12) != 0) return;
  const std::uint32_t low = ReadLe32(q), high = ReadLe32(q + 4);
  switch (ReadLe32(q + 8)) {
    case kAdPrim:
      g_gs.prim = ReadLe64(q);
      break;
    case kAdTex1_1:
    case kAdTex1_2:
      // The written value is not looked at: magnification is set to linear, and minification
      // follows the application's filter if that is anisotropic.
      if (IDirect3DDevice9* device = Device()) {
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(
            0, D3DSAMP_MINFILTER,
            AppTextureFilter() == D3DTEXF_ANISOTROPIC ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR);
      }
      break;
    case kAdScissor1:
    case kAdScissor2:
      if (IDirect3DDevice9* device = Device()) {
        // Low holds x, high holds y, each with the inclusive end in the upper half. 0x027F0000 and
        // 0x01CF0010 give left 0, right 640, top 16, bottom 464.
        const RECT rect{static_cast<LONG>(low & 0xFFFF), static_cast<LONG>(high & 0xFFFF),
                        static_cast<LONG>(low >> 16) + 1, static_cast<LONG>(high >> 16) + 1};
        device->SetScissorRect(&rect);
      }
      break;
    case kAdAlpha1:
    case kAdAlpha2:
      SetAlphaBlendFromGs(low, high);
      break;
    case kAdTest1:
    case kAdTest2:
      ApplyGsTestRegister(low, high);
      break;
    default:
      break;
  }
}

// The GIF packets of a DIRECT payload of `count` quadwords at `data`. Reading ends where the
// count, the game address space or the chain's work limit ends, also inside a tag; REGLIST
// data of an odd number of values fills its last quadword.
std::uint32_t ReadGifPacket(std::uint32_t data, std::uint32_t count) {
  // A payload that names no texture must not inherit the one before it; with 0 its sprites are
  // drawn flat.
  g_gs.tex0 = 0;
  if (count == 0) return data;
  std::uint64_t bytes;
  const std::uint8_t* p = SpaceBytes(data, &bytes);
  std::uint64_t available = std::min<std::uint64_t>(count, bytes / 16);
  // Remembers that the work limit, not the payload's own length, does the cutting; only that may
  // stop the whole chain.
  const bool limited = available > g_gs.wordsLeft / 4;
  if (limited) available = g_gs.wordsLeft / 4;
  std::uint64_t used = 0;
  bool packetStart = true;
  std::uint32_t result = 0;
  bool ended = false;
  while (used < available) {
    // Only a tag after an end of packet restarts the queue, so a primitive can be spread over
    // several tags of one packet.
    if (packetStart) RestartQueue();
    const std::uint8_t* tag = p + used * 16;
    ++used;
    const std::uint32_t w0 = ReadLe32(tag), w1 = ReadLe32(tag + 4);
    const std::uint64_t regs = ReadLe64(tag + 8);
    // 0x8001 with 0x84000000 reads as one loop, end of packet, REGLIST and 8 registers. The tag's
    // own PRE and PRIM fields are not used; PRIM has to come as a register value.
    const std::uint32_t nloop = w0 & 0x7FFF, flg = w1 >> 26 & 3, nreg = w1 >> 28;
    packetStart = (w0 & 0x8000) != 0;
    if (flg == kFlgPacked) {
      // Only A+D quadwords with word 3 zero and a known address are applied; NREG 0 reads
      // nothing.
      const std::uint64_t n =
          std::min<std::uint64_t>(std::uint64_t{nloop} * nreg, available - used);
      for (std::uint64_t k = 0; k < n; ++k) {
        // The descriptors repeat every `nreg` quadwords. With NREG 0 the count `n` is 0, so the
        // modulo is never reached.
        if ((regs >> (4 * (k % nreg)) & 0xF) == kDescAd) ApplyAddressData(p + (used + k) * 16);
      }
      used += n;
    } else if (flg == kFlgReglist) {
      const std::uint32_t perLoop = nreg ? nreg : 16;
      std::uint32_t descriptors[16];
      for (std::uint32_t j = 0; j < perLoop; ++j)
        descriptors[j] = static_cast<std::uint32_t>(regs >> (4 * j) & 0xF);
      // A quadword holds two REGLIST values, hence the factor 2.
      const std::uint64_t readable =
          std::min<std::uint64_t>(std::uint64_t{nloop} * perLoop, (available - used) * 2);
      const std::uint8_t* values = p + used * 16;
      std::uint64_t k = 0;
      for (std::uint32_t loop = 0; loop < nloop; ++loop) {
        // With 3 quadwords left of a 16-value loop, 6 values are applied and the tag ends without
        // a draw.
        if (k + perLoop > readable) {  // cut inside the loop: its values, no draw
          for (; k < readable; ++k) ApplyReglistValue(descriptors[k % perLoop], values + k * 8);
          break;
        }
        for (std::uint32_t j = 0; j < perLoop; ++j, ++k)
          ApplyReglistValue(descriptors[j], values + k * 8);
        if (IsGsPrimitiveReady()) {
          DrawGsPrimitive();
          ContinueQueue();
        }
      }
      // Rounds up to whole quadwords: 9 values use 5.
      used += (k + 1) / 2;
    } else {
      // IMAGE binds the upload marker that follows its tag; both end the reading.
      if (flg == kFlgImage && used < available) {
        if (g_gs.hold)
          g_TextureRegistry.BindUploadMarker(*g_gs.hold, p + used * 16);
        else
          g_TextureRegistry.BindUploadMarker(p + used * 16);
      }
      result = data;
      ended = true;
      break;
    }
  }
  // Cannot go below zero, since `used` stays within `available`, which was cut to the words left.
  g_gs.wordsLeft -= static_cast<std::uint32_t>(used * 4);
  if (limited && !ended && used == available) g_gs.stopped = true;
  return ended ? result : data + static_cast<std::uint32_t>(used * 16);
}

// Skips NOP, FLUSH and FLUSHA; a DIRECT code's GIF data are read and give the result; any
// other code, the end of the space or of the work limit gives 0.
std::uint32_t ReadVifCodes(std::uint32_t address) {
  std::uint64_t bytes;
  const std::uint8_t* p = SpaceBytes(address, &bytes);
  // Reading stops at the end of the space or of the budget, whichever comes first.
  const std::uint64_t codes = std::min<std::uint64_t>(bytes / 4, g_gs.wordsLeft);
  for (std::uint64_t i = 0; i < codes; ++i) {
    const std::uint32_t code = ReadLe32(p + i * 4);
    const std::uint32_t command = code >> 24;
    if (command == kVifNop || command == kVifFlush || command == kVifFlushA) continue;
    // The codes are charged before the payload is read, because ReadGifPacket takes its own limit
    // from what remains.
    g_gs.wordsLeft -= static_cast<std::uint32_t>(i + 1);
    if (command != kVifDirect && command != kVifDirectHl) return 0;
    // The count is in quadwords. With the codes 0x13000000, 0, 0, 0x51000009 at A, reading goes on
    // at A + 16 for 9 quadwords, and codes behind that payload are not looked at.
    return ReadGifPacket(address + static_cast<std::uint32_t>(i + 1) * 4, code & 0xFFFF);
  }
  g_gs.wordsLeft -= static_cast<std::uint32_t>(codes);
  if (g_gs.wordsLeft == 0) g_gs.stopped = true;
  return 0;
}

// The count is only tested for zero. The result is the address at which reading ended, which a cnt
// tag takes as its next tag.
std::uint32_t ReadInlineVifCodes(std::uint32_t payload, std::uint32_t count) {
  return count == 0 ? 0 : ReadVifCodes(payload);
}

void ReadVifCodeBlock(std::uint32_t block) {
  if (block != 0) ReadVifCodes(block);
}

}  // namespace

// An index outside 0 to 9 gives null.
std::uint32_t* GetGsPathContext(int n) { return n >= 0 && n < 10 ? g_pathContexts[n] : nullptr; }

// Runs a whole chain with the registry locked throughout. The first parameter is not used. Without
// a device only the counters change.
void ExecutePacketChain(std::uint32_t*, std::uint32_t firstTag) {
  ++g_gs.chains;
  g_gs.tagsWalked = 0;
  IDirect3DDevice9* device = Device();
  if (!device) return;
  const TextureRegistry::Hold hold = g_TextureRegistry.Lock();
  // Each chain starts from the same device states, whatever was drawn before it.
  ResetPacketRenderStates();
  IDirect3DVertexDeclaration9* declaration = nullptr;
  device->GetVertexDeclaration(&declaration);
  // GetVertexDeclaration adds a reference. It is released at once, since the pointer serves only
  // for comparison.
  if (declaration) declaration->Release();
  if (declaration != g_DeclScreenColorUv) {
    device->SetVertexDeclaration(g_DeclScreenColorUv);
    declaration = g_DeclScreenColorUv;
  }
  ClearVertexShader();

  g_gs.hold = &hold;
  g_gs.declaration = declaration;
  g_gs.wordsLeft = kMaxChainWords;
  g_gs.stopped = false;
  std::uint32_t tag = firstTag;
  while (tag != 0) {
    // Tested before the tag is read, so a chain that returns to an earlier tag still ends.
    if (g_gs.tagsWalked == kMaxChainTags) {
      DebugLog("display packets: list stopped after %u tags (a chain that loops?)\n",
               kMaxChainTags);
      break;
    }
    // A tag outside the address space ends the walk quietly.
    const auto* t = static_cast<const std::uint8_t*>(GameAddressToPointer(tag, 8));
    if (!t) break;
    ++g_gs.tagsWalked;
    const std::uint32_t w0 = ReadLe32(t), w1 = ReadLe32(t + 4);
    const std::uint32_t count = w0 & 0xFFFF;
    switch (w0 >> 28 & 7) {
      case 0:  // refe
        ReadVifCodeBlock(w1);
        tag = 0;
        break;
      case 1:  // cnt
        // The next tag lies directly behind the inline data, so it is found only by reading them;
        // a result of 0 ends the chain.
        tag = ReadInlineVifCodes(tag + 16, count);
        break;
      case 2:  // next
      case 5:  // call: no return address is kept
        ReadInlineVifCodes(tag + 16, count);
        tag = w1;
        break;
      case 3:  // ref
      case 4:  // refs
        ReadVifCodeBlock(w1);
        // The data are elsewhere, so the next tag follows this 16-byte one.
        tag += 16;
        break;
      default:  // ret, end
        ReadInlineVifCodes(tag + 16, count);
        tag = 0;
        break;
    }
    if (g_gs.stopped) {
      DebugLog("display packets: list stopped after reading %u bytes of packets\n",
               kMaxChainWords * 4);
      break;
    }
  }
  // The hold is a local about to be destroyed, so the pointer must not outlive this call.
  g_gs.hold = nullptr;
  g_gs.declaration = nullptr;
}

void ResetPacketRenderStates() {
  // Matches no real mode, so the first blended draw sets its states even if the selected mode is
  // unchanged since the last chain.
  g_gs.appliedBlend = kGsBlendUnknown;
  g_gs.appliedTest = 0;
  IDirect3DDevice9* d = Device();
  if (!d) return;
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  // Fits the reversed depth: a larger packet depth gives a smaller z and therefore lies in front,
  // and equal depths let the later draw win.
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);
  d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  d->SetRenderState(D3DRS_ALPHAREF, 0);
  d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  // Doubling the product makes 0x80 the neutral value, so a vertex colour of 0x80808080 leaves a
  // texture practically unchanged.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, 0);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  d->SetTexture(0, nullptr);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  d->SetTexture(1, nullptr);
}

void ApplyPrimStates(std::uint32_t prim) {
  IDirect3DDevice9* d = Device();
  if (!d) return;
  if (prim & kGsPrimTextured) {
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  } else {
    // The texture factor is white, so modulate x 2 doubles the diffuse alpha.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  }
  if (prim & kGsPrimBlended) {
    // Skips the device calls if the mode is already set, so blend states changed behind this cache
    // would go unnoticed.
    if (g_gs.selectedBlend != g_gs.appliedBlend) {
      SetBlendModeStates(d, g_gs.selectedBlend);
      g_gs.appliedBlend = g_gs.selectedBlend;
    }
  } else {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // Recorded so that the next blended draw switches blending on again.
    g_gs.appliedBlend = kGsBlendNone;
  }
}

// The source is multiplied by its alpha in each mode: additive adds it to the frame, alpha also
// scales the frame by one minus alpha, and subtractive takes it away from the frame. A mode
// without a case turns blending off.
void SetBlendModeStates(IDirect3DDevice9* device, std::uint32_t mode) {
  if (!device) return;
  D3DBLENDOP op = D3DBLENDOP_ADD;
  D3DBLEND destination = D3DBLEND_ONE;
  switch (mode) {
    case kGsBlendAdditive:
      break;
    case kGsBlendAlpha:
      destination = D3DBLEND_INVSRCALPHA;
      break;
    case kGsBlendSubtractive:
      op = D3DBLENDOP_REVSUBTRACT;
      break;
    default:
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
      return;
  }
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_BLENDOP, op);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, destination);
}

void SetAlphaBlendFromGs(std::uint32_t low, std::uint32_t high) {
  // An all-zero value is ignored, whereas 0 with a high word of 0x80 selects no blending.
  if (low == 0 && high == 0) return;
  switch (low) {
    case 0x00:
      g_gs.selectedBlend = kGsBlendNone;
      break;
    case 0x42:
      g_gs.selectedBlend = kGsBlendSubtractive;
      break;
    case 0x44:
      g_gs.selectedBlend = kGsBlendAlpha;
      break;
    case 0x48:
      g_gs.selectedBlend = kGsBlendAdditive;
      break;
    // A value without a case leaves the earlier selection in force.
    default:
      break;
  }
}

void ApplyGsTestRegister(std::uint32_t low, std::uint32_t high) {
  const std::uint64_t value = std::uint64_t{high} << 32 | low;
  // Repeated values cost nothing, since packets tend to carry the same state again and again.
  if (value == 0 || value == g_gs.appliedTest) return;
  g_gs.appliedTest = value;
  IDirect3DDevice9* d = Device();
  if (!d) return;
  const bool enable = (low & 1) != 0;
  d->SetRenderState(D3DRS_ALPHATESTENABLE, enable);
  if (!enable) return;
  // For 0x5000D this gives comparison 6, which the table maps to greater; the reference in bits
  // 4-11 is 0.
  const std::uint32_t comparison = low >> 1 & 7, fail = low >> 12 & 3;
  if (comparison == 0 && fail == 1) {
    // Never passes and keeps the frame buffer only: the depth test goes, the function stays.
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    return;
  }
  static constexpr D3DCMPFUNC kFunctions[8] = {
      D3DCMP_NEVER, D3DCMP_ALWAYS,       D3DCMP_LESS,    D3DCMP_LESSEQUAL,
      D3DCMP_EQUAL, D3DCMP_GREATEREQUAL, D3DCMP_GREATER, D3DCMP_NOTEQUAL};
  d->SetRenderState(D3DRS_ALPHAFUNC, kFunctions[comparison]);
  d->SetRenderState(D3DRS_ALPHAREF, low >> 4 & 0xFF);
  // Undoes the case above, which turned the depth test off.
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
}

GsExecutorView GetGsExecutorView() {
  return {g_gs.prim,        g_gs.tex0,       g_gs.selectedBlend, g_gs.appliedBlend,
          g_gs.appliedTest, g_gs.tagsWalked, g_gs.chains};
}

void SetBackgroundMovieSource(const BackgroundMovieSource& source) { g_movie = source; }
