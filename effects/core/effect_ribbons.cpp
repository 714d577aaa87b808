/*
 * Makes and runs the ribbon pool's spark effects: bursts for hits and guards, and swarms that
 * follow an effect anchor. A spawner takes a record, lets InitRibbon fill the shared fields, sets
 * speed and step, and only then calls EmitRibbonSparks, which reads the origin, alpha, count and
 * speed. From then on the record's update callback moves the sparks, sets their alpha and kills
 * the record at its end. DrawRibbon turns each visible spark into a tail of points in one of two
 * vertex buffers; BeginRibbonPointSprites and EndRibbonPointSprites set and clear device states
 * for such draws.
 */
#include "effects/core/effect_ribbons.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/stage/collision_queries.h"
#include "battle/state/battle_session.h"
#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/random_numbers.h"
#include "effects/core/effect_atlas.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"
#include "render/cameras.h"
#include "render/lights.h"
#include "render/views.h"

namespace {

struct PointVertex {
  float x, y, z;
  std::uint32_t colour;
};
static_assert(sizeof(PointVertex) == 16);

// Clamping keeps a value over 255 from spilling into the next channel: an alpha of 300 over grey
// 60 gives 0xFF3C3C3C.
std::uint32_t Argb(std::int32_t a, std::int32_t r, std::int32_t g, std::int32_t b) {
  auto byte = [](std::int32_t v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
  return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, sizeof(d));
  return d;
}

Vec4 Sub(const Vec4& a, const Vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }

// Velocities are stored already multiplied by the ribbon's speed and step is about 1 / speed, so a
// spark moves by its unscaled velocity per update.
void MoveSpark(EffectRibbonSpark& s, float step) {
  s.position.x += s.velocity.x * step;
  s.position.y += s.velocity.y * step;
  s.position.z += s.velocity.z * step;
}

// A fraction raised to at least 0.5.
float HalfOrMore() {
  float s = EffectRandFraction();
  if (s < 0.5f) s += 0.5f;
  return s;
}

float Length3(const Vec4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

// Sets the defaults that spawners then override; update is left to them. False means a vertex
// buffer is missing and the record has already been killed, so the caller must not use it further.
bool InitRibbon(const Vec4& origin, int count, EffectRibbon* r, int cellId, int alpha) {
  r->origin = origin;
  r->pointSize = r->secondSize = 1.0f;
  r->age = 0;
  r->alpha = static_cast<std::uint16_t>(alpha);
  r->viewFilter = 8;
  r->pointCount = static_cast<std::uint16_t>(std::clamp(count, 1, kRibbonMaxSparks));
  r->speed = 0.1f;
  r->step = 10.0f;
  r->eventFlag = (g_BattleFlags & BATTLE_EVENT_SCENE) ? 1 : 0;
  r->uvRect[0] = r->uvRect[1] = 0;
  r->uvRect[2] = r->uvRect[3] = 1;
  SetRibbonCellUV(r, cellId);
  r->nextBuffer = 0;
  r->handle = kEffectNoHandle;
  r->draw = DrawRibbon;
  if (r->vertexBuffers[0] && r->vertexBuffers[1]) return true;
  KillEffectObject(r);
  return false;
}

void EmitRibbonSparks(const Vec4& d, EffectRibbon* r, float spread, float speed) {
  // The cone's frame: +z onto the direction.
  const Mat4 turn =
      MatrixMultiply(MatrixRotationX(-std::atan2(d.y, std::sqrt(d.z * d.z + d.x * d.x))),
                     MatrixRotationY(std::atan2(d.x, d.z)));
  for (int i = 0; i < r->pointCount; ++i) {
    EffectRibbonSpark& s = r->sparks[i];
    s.position = r->origin;
    s.colour[0] = s.colour[1] = s.colour[2] = 60;
    s.colour[3] = r->alpha;
    Vec4 v;
    // Above 1 the sparks scatter to all sides and the direction is not read. The height has an
    // angle of its own, so the length varies, up to k times the square root of 2.
    if (spread > 1.0f) {
      const float a = EffectRandTurn();
      const float b = EffectRandTurn();
      const float c = EffectRandHalfTurn();
      const float k = speed * HalfOrMore();
      v = {k * std::cos(a) * std::cos(b), k * std::sin(c), k * std::cos(a) * std::sin(b), 0};
    } else {
      const float a = EffectRandTurn();
      const float f = EffectRandFraction();
      const float k = HalfOrMore();
      // Forward speed is half to full, sideways up to spread times speed: with 0.3 and 30 that is
      // 15 to 30 ahead and up to 9 aside.
      const Vec4 local{speed * spread * std::cos(a) * f, speed * spread * std::sin(a) * f,
                       k * speed, 0};
      v = Vec4Transform(local, turn);
      v.w = 0;
    }
    s.velocity = {v.x * r->speed, v.y * r->speed, v.z * r->speed, 0};
  }
}

// Must follow EmitRibbonSparks, which writes its own grey. The ribbon's alpha is set as well
// because the updates copy it back into the sparks.
void SetRibbonColor(int alpha, EffectRibbon* r, int red, int green, int blue) {
  r->alpha = static_cast<std::uint16_t>(alpha);
  for (int i = 0; i < r->pointCount; ++i) {
    EffectRibbonSpark& s = r->sparks[i];
    s.colour[0] = red;
    s.colour[1] = green;
    s.colour[2] = blue;
    s.colour[3] = alpha;
  }
}

EffectRibbon* SpawnHitSlashRibbon(const Vec4& origin, const Vec4& direction) {
  EffectRibbon* r = AllocEffectRibbon();
  if (!r) return nullptr;
  if (!InitRibbon(origin, 15, r, 8, 64)) return nullptr;
  r->pointSize = 2.5f;
  r->speed = 0.0594f;
  r->step = 16.835016f;
  r->update = UpdateHitSlashRibbon;
  EmitRibbonSparks(direction, r, 0.3f, 30.0f);
  return r;
}

EffectRibbon* SpawnGuardRibbon(const Vec4& origin, const Vec4& direction, int cellId, int count,
                               float size, float speed) {
  EffectRibbon* r = AllocEffectRibbon();
  if (!r) return nullptr;
  // A ribbon killed in its set-up takes no light: nothing would ever fade it out.
  if (!InitRibbon(origin, count, r, cellId, 64)) return nullptr;
  r->pointSize = size;
  r->speed = speed * 0.33f;
  // The step is the reciprocal, so the speed passed in must not be 0; it sets the length of the
  // drawn trail but cancels out of the movement.
  r->step = 1.0f / r->speed;
  r->groundHeight = GetGroundHeight(origin);
  r->update = UpdateGuardRibbon;
  const int light = AllocPointLight(origin, 7, 128);
  r->handle = light >= 0 ? static_cast<std::uint32_t>(light) : kEffectNoHandle;
  EmitRibbonSparks(direction, r, 1.1f, 15.0f);
  return r;
}

namespace {

EffectRibbon* SpawnSwarm(int anchor, int cellId, int count, float speed, float size,
                         float attractRadius, float scatterRadius, float drift, int alpha,
                         const int colour[3]) {
  EffectRibbon* r = AllocEffectRibbon();
  if (!r) return nullptr;
  Vec4 origin{};
  GetEffectAnchor(anchor, &origin);
  if (!InitRibbon(origin, count, r, cellId, 64)) return nullptr;
  r->speed = speed * 0.25f;
  r->step = 1.0f / r->speed;
  EmitRibbonSparks({0, 0, 0, 0}, r, 1.1f, 15.0f);
  SetRibbonColor(alpha, r, colour[0], colour[1], colour[2]);
  r->pointSize = size;
  r->attractRadius = attractRadius;
  r->scatterRadius = scatterRadius;
  r->handle = static_cast<std::uint32_t>(anchor);
  const float f1 = EffectRandFraction();
  const float f2 = EffectRandFraction();
  const float a1 = 2 * kPi * f1, a2 = 2 * kPi * f2;
  // A random direction of length drift, fixed for the swarm's life; the update adds it to the unit
  // vector towards the anchor to bend the sparks' course.
  r->drift = {std::cos(a2) * std::cos(a1) * drift, std::sin(a1) * drift,
              std::sin(a2) * std::cos(a1) * drift, 0};
  r->lastAnchor = origin;
  r->update = UpdateAnchoredSparkSwarm;
  return r;
}

}  // namespace

EffectRibbon* SpawnAnchoredSparkSwarm(int anchor, int cellId, int count, float speed, float size,
                                      float attractRadius, float scatterRadius, float drift) {
  static constexpr int kColour[3] = {9, 12, 10};
  return SpawnSwarm(anchor, cellId, count, speed, size, attractRadius, scatterRadius, drift, 96,
                    kColour);
}

EffectRibbon* SpawnAnchoredSparkSwarmPale(int anchor, int cellId, int count, float speed,
                                          float size, float attractRadius, float scatterRadius) {
  static constexpr int kColour[3] = {128, 128, 103};
  return SpawnSwarm(anchor, cellId, count, speed, size, attractRadius, scatterRadius, 0.8f, 32,
                    kColour);
}

void UpdateHitSlashRibbon(EffectRibbon* r) {
  // Updates at ages 0 to 22 move the sparks and the next one kills the ribbon.
  if (r->age > 22) {
    KillEffectObject(r);
    return;
  }
  if (r->age > 16) {
    // Alpha is unsigned, so small values go straight to 0 instead of wrapping: 64 runs 52, 40, 28,
    // 16, 4, 0 over ages 17 to 22.
    r->alpha = r->alpha <= 11 ? 0 : static_cast<std::uint16_t>(r->alpha - 12);
    r->pointSize *= 1.1f;
    r->secondSize *= 1.1f;
  }
  // The first move is taken without damping, so this has to be read before the age goes up.
  const bool first = r->age == 0;
  ++r->age;
  for (int i = 0; i < r->pointCount; ++i) {
    EffectRibbonSpark& s = r->sparks[i];
    if (!first) {
      s.velocity.x *= 0.95f;
      s.velocity.y *= 0.95f;
      s.velocity.z *= 0.95f;
      s.velocity.w *= 0.95f;
    }
    s.velocity.y -= r->speed * 0.2f;  // up: y grows downward
    MoveSpark(s, r->step);
    s.colour[0] = 42;
    s.colour[1] = 26;
    s.colour[2] = 10;
    s.colour[3] = r->alpha;
  }
}

void UpdateGuardRibbon(EffectRibbon* r) {
  if (r->age > 75) {
    KillEffectObject(r);
    return;
  }
  // From 64 the alpha reaches 0 at age 57; up to its end after age 75 the ribbon then lives on
  // without drawing.
  if (r->age > 45) r->alpha = r->alpha <= 9 ? 0 : static_cast<std::uint16_t>(r->alpha - 5);
  if (r->age == 16 && r->handle != kEffectNoHandle) FadeOutPointLight(static_cast<int>(r->handle));
  ++r->age;
  for (int i = 0; i < r->pointCount; ++i) {
    EffectRibbonSpark& s = r->sparks[i];
    // Kept as the game has it: a spark below the ground bounces but stays where it is.
    if (s.position.y > r->groundHeight)
      s.velocity.y = -0.65f * s.velocity.y;
    else
      s.velocity.y += r->speed * 0.4f;
    MoveSpark(s, r->step);
    // Only the alpha is renewed, so colours set after the spawn stay, unlike in the hit slash.
    s.colour[3] = r->alpha;
  }
}

void UpdateAnchoredSparkSwarm(EffectRibbon* r) {
  const int anchor = static_cast<int>(r->handle & 0xFFFF);
  // The swarm has no age limit; it lives until its anchor goes stale.
  if (IsEffectAnchorStale(anchor)) {
    KillEffectObject(r);
    return;
  }
  Vec4 q{};
  GetEffectAnchor(anchor, &q);
  // The whole swarm is carried along with the anchor first, so the steering below works on
  // distances relative to it.
  const Vec4 moved = Sub(q, r->lastAnchor);
  // Times step this is attractRadius, the distance a spark covers per update.
  const float base = r->speed * r->attractRadius;
  for (int i = 0; i < r->pointCount; ++i) {
    EffectRibbonSpark& s = r->sparks[i];
    s.position = {s.position.x + moved.x, s.position.y + moved.y, s.position.z + moved.z,
                  s.position.w + moved.w};
    const Vec4 to = Sub(q, s.position);
    const float dist = Length3(to);
    float alphaScale = 1.0f;
    if (dist > 2 * r->attractRadius) {
      const Vec4 n = Vec3Normalize(to);
      const Vec4 v =
          Vec3Normalize({n.x + r->drift.x, n.y + r->drift.y, n.z + r->drift.z, 0});
      // Close in, a spark moves 2 * attractRadius per update, still less than its distance, and
      // dims: at 25 the scale is 0.5, near 50 it is back to 1.
      if (dist < 50.0f) {
        s.velocity = {v.x * base * 2, v.y * base * 2, v.z * base * 2, v.w};
        alphaScale = dist * 0.02f;
      } else {
        s.velocity = {v.x * base, v.y * base, v.z * base, v.w};
      }
    } else {
      GameRand();  // drawn and not used, as the game does
      const float a = EffectRandTurn();
      const float b = EffectRandTurn();
      const float k = r->scatterRadius * HalfOrMore();
      s.position.x += std::cos(a) * k;
      s.position.y += std::sin(b) * k;
      s.position.z += std::sin(a) * k;
      const Vec4 back = Vec3Normalize(Sub(q, s.position));
      s.velocity = {back.x * base, back.y * base, back.z * base, 0};
    }
    s.velocity.w = 0;
    MoveSpark(s, r->step);
    s.colour[3] = static_cast<std::int32_t>(static_cast<float>(r->alpha) * alphaScale);
  }
  r->lastAnchor = q;
}

void DrawRibbon(EffectRibbon* r, std::uint32_t) {
  IDirect3DDevice9* d = g_Device;
  if (!d) return;
  const int camera = GetCurrentCameraIndex() & 7;
  if (r->viewFilter < 8 && r->viewFilter != camera) return;
  if ((g_BattleFlags & BATTLE_EVENT_SCENE) && !r->eventFlag) return;
  // The whole ribbon is faded by the depth of its origin, which the updates here do not move, and
  // not by each spark's own depth.
  const float z = Vec4Transform(r->origin, g_CameraViewMatrices[camera]).z;
  const float fogFar = GetViewFogFar(camera), fogNear = GetViewFogNear(camera);
  if (z > fogFar) return;
  float fade = 1.0f;
  if (z > fogNear) {
    // Here z lies above fogNear and not above fogFar, so the divisor is greater than 0. Halfway
    // through the range k is 0.5 and the fade 0.25.
    const float k = (fogFar - z) / (fogFar - fogNear);
    fade = k * k;
  }
  // Kept as the game has it: two buffers in turn, so the last frame's is never overwritten.
  IDirect3DVertexBuffer9* buffer = r->vertexBuffers[r->nextBuffer & 1];
  if (!buffer) return;
  // At most 11 * 12 * 16 = 2112 bytes; the loop below writes no more than twelve points a spark.
  const UINT bytes = r->pointCount * kRibbonTrailPoints * sizeof(PointVertex);
  void* data = nullptr;
  if (FAILED(buffer->Lock(0, bytes, &data, 0)) || !data) return;
  auto* v = static_cast<PointVertex*>(data);
  UINT written = 0;
  for (int i = 0; i < r->pointCount; ++i) {
    const EffectRibbonSpark& s = r->sparks[i];
    int a = static_cast<int>(static_cast<float>(s.colour[3]) * fade);
    const Vec4 step{s.velocity.x * 2.4f, s.velocity.y * 2.4f, s.velocity.z * 2.4f, 0};
    // Each point back along the trail is 2 dimmer, and a faint spark gets a shorter trail: 64
    // gives twelve points down to 42, 9 gives five.
    for (int k = 0; k < kRibbonTrailPoints && a > 0; ++k, a -= 2) {
      const float kf = static_cast<float>(k);
      v[written++] = {s.position.x - kf * step.x, s.position.y - kf * step.y,
                      s.position.z - kf * step.z, Argb(a, s.colour[0], s.colour[1], s.colour[2])};
    }
  }
  buffer->Unlock();
  if (written == 0) return;

  D3DMATRIX identity{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
  d->SetTransform(D3DTS_WORLD, &identity);
  if (GetBlendPresetCache() != kEffectBlendAdditive) {
    SetEffectBlendMode(d, kEffectBlendAdditive);
    SetBlendPresetCache(kEffectBlendAdditive);
  }
  // Kept as the game has it: the texture sits on stage 3 while the effect states end the
  // stage chain at stage 1, so the sprites show their vertex colour alone.
  d->SetTexture(3, r->texture);
  // Overrides BeginRibbonPointSprites: without scaling the size counts in pixels, 2.5 * 1.3 = 3.25
  // for a fresh hit slash.
  d->SetRenderState(D3DRS_POINTSCALEENABLE, FALSE);
  d->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  d->SetRenderState(D3DRS_POINTSIZE, FloatBits(r->pointSize * 1.3f));
  SetStreamSourceCached(d, buffer, sizeof(PointVertex));
  SetVertexDeclarationCached(d, g_DeclWorldColor);
  ClearVertexShader();
  d->DrawPrimitive(D3DPT_POINTLIST, 0, written);
  r->nextBuffer = 1 - (r->nextBuffer & 1);
}

void BeginRibbonPointSprites() {
  IDirect3DDevice9* d = g_Device;
  if (!d) return;
  d->SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  d->SetTextureStageState(3, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(3, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(3, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X);
  d->SetTextureStageState(3, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(3, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  // DrawRibbon already fades by the fog range, so device fog would count twice.
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);
  d->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  d->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
  d->SetRenderState(D3DRS_POINTSCALE_A, FloatBits(1.0f));
  d->SetRenderState(D3DRS_POINTSCALE_B, FloatBits(60.0f));
  d->SetRenderState(D3DRS_POINTSCALE_C, FloatBits(0.0f));
}

// Lighting, depth writes and fog stay as the begin call left them; later draws must set their own.
void EndRibbonPointSprites() {
  IDirect3DDevice9* d = g_Device;
  if (!d) return;
  d->SetTexture(3, nullptr);
  d->SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
  d->SetRenderState(D3DRS_POINTSCALEENABLE, FALSE);
}
