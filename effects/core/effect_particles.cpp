/*
 * Sets up particle systems, steers the anchored fire jet and draws both kinds as camera-facing
 * quads. Set-up writes shared defaults first, and spawners then override them. One dynamic vertex
 * buffer serves every system: a draw passes the tests of BeginParticleDraw, discards and refills
 * the buffer, unlocks it and submits it before the next system reuses it. That buffer is tied to
 * the device, so it must be released before a reset and created afterwards, and draws skip their
 * work while it is missing.
 */
#include "effects/core/effect_particles.h"

#include <algorithm>
#include <cmath>

#include "battle/state/battle_session.h"
#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "effects/core/effect_atlas.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_sprites.h"
#include "render/cameras.h"
#include "render/lights.h"
#include "render/views.h"

namespace {

// The age at which the fire jet's visible stretch has shrunk to nothing; it starts to shrink 50
// updates earlier.
constexpr int kJetLife = 75;

// Owned here, and null before creation, after release or when creation failed.
IDirect3DVertexBuffer9* g_stripBuffer = nullptr;

// Position, packed colour and texture coordinates, 24 bytes in all. The order must match both the
// vertex format given at creation and the declaration set in SubmitStrip.
struct ParticleVertex {
  float x, y, z;
  std::uint32_t colour;
  float u, v;
};
// The draws write through a raw pointer with no bounds test, so the buffer's byte size has to
// agree with this layout.
static_assert(sizeof(ParticleVertex) * kParticleStripVertices == kParticleStripBufferBytes);

// Clamping keeps a channel out of its neighbours: an alpha of 256 becomes 255, where a plain shift
// would lose the bit and leave 0.
std::uint32_t Argb(std::int32_t a, std::int32_t r, std::int32_t g, std::int32_t b) {
  auto byte = [](std::int32_t v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
  return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

Vec4 Add(const Vec4& a, const Vec4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
Vec4 Sub(const Vec4& a, const Vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
Vec4 Scale(const Vec4& a, float k) { return {a.x * k, a.y * k, a.z * k, a.w * k}; }

// Corners are offsets in world space, so adding the particle's position is all the transform a
// vertex needs here.
ParticleVertex Corner(const EffectParticle& p, const Vec4& corner, float u, float v) {
  return {p.position.x + corner.x, p.position.y + corner.y, p.position.z + corner.z,
          Argb(p.colour[3], p.colour[0], p.colour[1], p.colour[2]), u, v};
}

// Shared tail of both set-ups. It resets size, age and view filter, so callers must set their own
// values afterwards. On false the record has been killed and the caller must drop it.
bool StartParticleSystem(EffectParticleSystem* s, const Vec4& centre, int alpha, int blendKind,
                         int strips) {
  s->stripCount = static_cast<std::uint16_t>(strips >= 2 ? 1 : strips);
  s->centre = centre;
  s->alpha = static_cast<std::uint16_t>(alpha);
  s->halfWidth = s->halfHeight = 1.0f;
  s->age = 0;
  s->viewFilter = 8;
  s->blendKind = static_cast<std::uint16_t>(blendKind);
  // Remembers whether the system was born in an event scene, because BeginParticleDraw hides the
  // others while such a scene runs.
  s->eventFlag = (g_BattleFlags & BATTLE_EVENT_SCENE) ? 1 : 0;
  s->bufferIndex = 0;
  if (s->vertexBuffers[0] && s->vertexBuffers[1]) return true;
  KillEffectObject(s);
  return false;
}

// The tests every particle draw shares, then its corners, blend, fog, world and texture.
bool BeginParticleDraw(EffectParticleSystem* s) {
  IDirect3DDevice9* d = g_Device;
  if (!d) return false;
  const int camera = GetCurrentCameraIndex() & 7;
  // A filter of 8 or more passes for every camera; a lower one must equal the current camera.
  if (s->viewFilter < 8 && s->viewFilter != camera) return false;
  // Only the centre's depth is tested, so the whole system disappears together once its centre is
  // beyond the fog.
  const float z = Vec4Transform(s->centre, g_CameraViewMatrices[camera]).z;
  if (z > GetViewFogFar(camera)) return false;
  if ((g_BattleFlags & BATTLE_EVENT_SCENE) && !s->eventFlag) return false;
  // The shared buffer follows the device; between a loss and the restore there is none.
  if (!s->vertexBuffers[0] || !g_stripBuffer) return false;
  BuildBillboardQuadCorners(s->corners, s->halfWidth, s->halfHeight);
  // The preset is set only on a change, and the cache must be updated with it or the next draw
  // would skip a change it needs.
  if (s->blendKind != GetBlendPresetCache()) {
    SetEffectBlendMode(d, s->blendKind);
    SetBlendPresetCache(s->blendKind);
  }
  ApplyEffectSpriteFog(camera);
  // The vertices are already in world space, so the world matrix has to be identity.
  SetVertexShaderMatrix(0, MatrixIdentity());
  d->SetTexture(0, s->texture);
  return true;
}

// Draws from vertex 0, so the caller must have filled and unlocked the buffer. The device is used
// untested because BeginParticleDraw has already checked it.
void SubmitStrip(D3DPRIMITIVETYPE type, UINT primitives) {
  SetVertexDeclarationCached(g_Device, g_DeclWorldColorUv);
  SetStreamSourceCached(g_Device, g_stripBuffer, sizeof(ParticleVertex));
  g_Device->DrawPrimitive(type, 0, primitives);
}

}  // namespace

bool HasParticleStripVertexBuffer() { return g_stripBuffer != nullptr; }

// Does nothing without a device or when the buffer exists, so a repeated call neither leaks nor
// replaces it.
void CreateParticleStripVertexBuffer() {
  if (!g_Device || g_stripBuffer) return;
  if (FAILED(g_Device->CreateVertexBuffer(
          kParticleStripBufferBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
          D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, D3DPOOL_DEFAULT, &g_stripBuffer, nullptr)))
    g_stripBuffer = nullptr;
}

void ReleaseParticleStripVertexBuffer() {
  if (!g_stripBuffer) return;
  // A default-pool buffer still bound to stream 0 would keep the device from resetting.
  if (g_Device) {
    IDirect3DVertexBuffer9* current = nullptr;
    UINT offset = 0, stride = 0;
    // GetStreamSource adds a reference, which is given back at once; the pointer can still be
    // compared because g_stripBuffer holds its own reference.
    g_Device->GetStreamSource(0, &current, &offset, &stride);
    if (current) {
      current->Release();
      if (current == g_stripBuffer) g_Device->SetStreamSource(0, nullptr, 0, 0);
    }
  }
  g_stripBuffer->Release();
  g_stripBuffer = nullptr;
}

IDirect3DVertexBuffer9* GetParticleStripVertexBuffer() { return g_stripBuffer; }

// Takes half sizes: 15 and 30 give a quad 30 wide and 60 high. Corners 0 and 1 are opposite, at
// minus and plus both axes; 2 is right and down, 3 left and up. The draws rely on this numbering.
void BuildBillboardQuadCorners(Vec4 corners[4], float a, float b) {
  Vec4 right{}, up{};
  GetEffectBillboardAxes(&right, &up);
  const Vec4 ra = Scale(right, a), ub = Scale(up, b);
  corners[0] = Sub(Scale(ra, -1), ub);
  corners[1] = Add(ra, ub);
  corners[2] = Sub(ra, ub);
  corners[3] = Add(Scale(ra, -1), ub);
}

bool InitParticleSystem(EffectParticleSystem* s, const Vec4& centre, int cellId, int alpha,
                        int blendKind, int strips) {
  // The full texture is the starting rectangle, written first so that the cell selection can
  // replace it.
  s->uvRect[0] = s->uvRect[1] = 0;
  s->uvRect[2] = s->uvRect[3] = 1;
  SetParticleSystemCellUV(s, cellId);
  return StartParticleSystem(s, centre, alpha, blendKind, strips);
}

bool InitJetSystem(EffectParticleSystem* s, const Vec4& start, int cellId, int alpha,
                   int blendKind, int strips) {
  SetParticleSystemSubTexture(s, cellId);
  return StartParticleSystem(s, start, alpha, blendKind, strips);
}

// Mind the argument order, blue before red and green. All points start on the centre;
// UpdateFireJet spreads them along the curve.
void InitJetParticles(EffectParticleSystem* s, int b, int r, int g) {
  for (int k = 0; k < kFireJetStrip; ++k) {
    EffectParticle& p = s->particles[k];
    s->velocities[k] = {0, 0, 0, 0};
    p.position = {s->centre.x, s->centre.y, s->centre.z, 1};
    p.colour[0] = r;
    p.colour[1] = g;
    p.colour[2] = b;
    p.colour[3] = s->alpha;
  }
}

// The jet starts with alpha 0 and gains its brightness in UpdateFireJet. Null means no free record
// or a failed set-up. Size and colours follow InitJetSystem, which resets the size and supplies
// the centre.
EffectParticleSystem* SpawnAnchoredFireJet(int anchor, const Vec4& start, const Vec4& direction,
                                           int cellId, float halfSize, int r, int g, int b,
                                           bool withLight) {
  EffectParticleSystem* s = AllocEffectParticleSystem();
  if (!s) return nullptr;
  // A jet killed in its set-up takes no light: nothing would ever fade it out.
  if (!InitJetSystem(s, start, cellId, 0, kEffectBlendAdditive, 2)) return nullptr;
  s->halfWidth = s->halfHeight = halfSize;
  InitJetParticles(s, b, r, g);
  s->jetStart = start;
  // Taking 2 off y tilts the start upward: direction (0, 0, 1) becomes about (0, -0.89, 0.45)
  // after normalising.
  s->jetTangent = Vec3Normalize({direction.x, direction.y - 2.0f, direction.z, 0});
  s->jetTangent.w = 0;
  // The curve's end tangent follows the anchor's motion; until it has moved, the jet points
  // from its start to the anchor.
  s->lastAnchor = start;
  s->alpha = 0;
  s->countdown = 0;
  s->light = kEffectNoHandle;
  if (withLight) {
    // A negative result means no light was free; the handle then stays at none and the jet runs
    // unlit.
    const int light = AllocPointLight(start, 7, 128);
    if (light >= 0) s->light = static_cast<std::uint32_t>(light);
  }
  s->anchor = anchor;
  s->update = UpdateFireJet;
  s->draw = DrawFireJet;
  return s;
}

// Lays the points along a cubic Hermite curve from the fixed start to the moving anchor. Alpha is
// settled before the points are placed, as each one copies it.
void UpdateFireJet(EffectParticleSystem* s) {
  const bool lit = s->light != kEffectNoHandle;
  if (IsEffectAnchorStale(s->anchor)) {
    // Kept as the game has it: told again on every stale tick, so the countdown never runs
    // down and the jet ends by its alpha.
    if (lit) FadeOutPointLight(static_cast<int>(s->light));
    s->countdown = 20;
  }
  if (s->countdown != 0) {
    const int was = s->countdown--;
    // Testing for less than 5 before taking 4 off keeps the unsigned alpha from wrapping below
    // zero.
    if (was == 1 || s->alpha < 5) {
      KillEffectObject(s);
      return;
    }
    s->alpha = static_cast<std::uint16_t>(s->alpha - 4);
  }
  ++s->age;
  Vec4 q{};
  GetEffectAnchor(s->anchor, &q);
  const Vec4 start = s->jetStart;
  const Vec4 span = Sub(q, start);
  const float length = std::sqrt(span.x * span.x + span.y * span.y + span.z * span.z);
  // lastAnchor is not yet updated, so the light trails the anchor by one tick and sits at the
  // start on the first.
  if (lit) MovePointLight(static_cast<int>(s->light), s->lastAnchor);
  // With a live anchor alpha climbs by 7 up to age 34, reaching 238, holds at age 35, then drops
  // by 15 from age 36 to 13 at age 50.
  if (s->alpha > 15 && s->age > 35) s->alpha = static_cast<std::uint16_t>(s->alpha - 15);
  if (s->age < 35) s->alpha = static_cast<std::uint16_t>(s->alpha + 7);

  // Up to age 24 the points begin at the start of the curve. Afterwards the tail catches up with
  // the head: at age 50 h is 0.5, so t begins at 0.5 and advances by 1/128.
  float step = 1.0f / 64.0f, base = 0;
  if (s->age > 24) {
    const float h = static_cast<float>(kJetLife - s->age) * 0.02f;
    step = h / 64.0f;
    base = 1.0f - h;
  }
  // Both tangents are scaled by the distance to the anchor, so the bend keeps its proportions as
  // the jet stretches.
  const Vec4 t0 = Scale(s->jetTangent, length);
  Vec4 t1 = Scale(Vec3Normalize(Sub(q, s->lastAnchor)), length);
  t1.w = 0;
  for (int k = 0; k < kFireJetStrip; ++k) {
    const float t = static_cast<float>(k) * step + base;
    const float t2 = t * t, t3 = t2 * t;
    // Hermite weights: at t = 0 only h00 is 1, which gives the start; at t = 1 only h01 is, which
    // gives the anchor.
    const float h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2,
                h11 = t3 - t2;
    EffectParticle& p = s->particles[k];
    p.position = Add(Add(Scale(start, h00), Scale(t0, h10)), Add(Scale(q, h01), Scale(t1, h11)));
    p.colour[3] = s->alpha;
  }
  // Has to come last, since the end tangent and the light both need the previous position.
  s->lastAnchor = q;
}

// Writes two separate triangles per particle, 6 * 32 = 192 vertices, so no particle is joined to
// the next.
void DrawParticleSystem(EffectParticleSystem* s, std::uint32_t) {
  if (!BeginParticleDraw(s)) return;
  const Vec4* c = s->corners;
  const float l = s->uvRect[0], t = s->uvRect[1], r = s->uvRect[2], b = s->uvRect[3];
  for (int strip = 0; strip < s->stripCount; ++strip) {
    void* data = nullptr;
    // Discard lets the driver hand out fresh memory while earlier draws may still read the old
    // contents. A failed lock drops the rest of this draw.
    if (FAILED(g_stripBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD)) || !data) return;
    auto* v = static_cast<ParticleVertex*>(data);
    for (int k = 0; k < kParticleSetStrip; ++k) {
      const EffectParticle& p = s->particles[k];
      *v++ = Corner(p, c[3], l, t);
      *v++ = Corner(p, c[1], r, t);
      *v++ = Corner(p, c[2], r, b);
      *v++ = Corner(p, c[3], l, t);
      *v++ = Corner(p, c[2], r, b);
      *v++ = Corner(p, c[0], l, b);
    }
    g_stripBuffer->Unlock();
    SubmitStrip(D3DPT_TRIANGLELIST, 2 * kParticleSetStrip);
  }
}

// Uses a triangle strip, where the repeated corner 2 yields two triangles without area inside each
// group of six. The last two corners also form triangles with the next point's first two, which
// links the quads into one band.
void DrawFireJet(EffectParticleSystem* s, std::uint32_t) {
  if (!BeginParticleDraw(s)) return;
  const Vec4* c = s->corners;
  const float l = s->uvRect[0], t = s->uvRect[1], r = s->uvRect[2], b = s->uvRect[3];
  for (int strip = 0; strip < s->stripCount; ++strip) {
    void* data = nullptr;
    if (FAILED(g_stripBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD)) || !data) return;
    auto* v = static_cast<ParticleVertex*>(data);
    for (int k = 0; k < kFireJetStrip; ++k) {
      const EffectParticle& p = s->particles[k];
      *v++ = Corner(p, c[3], l, t);
      *v++ = Corner(p, c[1], r, t);
      *v++ = Corner(p, c[2], r, b);
      *v++ = Corner(p, c[2], r, b);
      *v++ = Corner(p, c[1], r, t);
      *v++ = Corner(p, c[0], l, b);
    }
    g_stripBuffer->Unlock();
    // The whole band: every vertex written is drawn (the original stopped at 128 triangles,
    // about 21 quads from the tail).
    SubmitStrip(D3DPT_TRIANGLESTRIP, kParticleStripVertices - 2);
  }
}
