/*
 * Keeps rain falling around each view's camera as blocks of line streaks. SpawnRainSystem takes a
 * pool record, fills its streaks and hooks up the update and draw callbacks; from then on each
 * update retires the record, restarts its block at the camera's focus point, or moves the streaks
 * one step. The per-view counts tie these together: spawning raises them, Retire lowers them, and
 * the update compares them with the number the area wants. ClearRainRetireFlags has to run before
 * a view can lose another surplus system by chance.
 */
#include "effects/core/effect_rain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/stage/area_maps.h"
#include "battle/state/battle_session.h"
#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/random_numbers.h"
#include "effects/core/effect_env_particles.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"
#include "render/cameras.h"

namespace {

constexpr std::uint32_t kRainVertexBytes = 16;

int g_rainCount[kEffectViewCount];
// Raised when chance has picked a system of the view, which limits such losses to one until the
// flags are cleared.
std::uint8_t g_rainRetired[kEffectViewCount];

struct LineVertex {
  float x, y, z;
  std::uint32_t colour;
};
// The vertices are written straight into the locked buffer, so the struct must match the stride
// passed at draw: 12 bytes of position and 4 of colour.
static_assert(sizeof(LineVertex) == kRainVertexBytes);

std::uint32_t Argb(std::int32_t a, std::int32_t r, std::int32_t g, std::int32_t b) {
  // Clamping stops a value above 255 from spilling into the neighbouring channel. Alpha 28 with 96
  // for each colour gives 0x1C606060.
  auto byte = [](std::int32_t v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
  return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

int ViewOf(const EffectRainSystem* rain) { return rain->view & 7; }

void Retire(EffectRainSystem* rain) {
  // Lowered at once, so the next system in the same walk already sees the smaller count and no
  // more than the surplus goes.
  --g_rainCount[ViewOf(rain)];
  KillEffectObject(rain);
}

}  // namespace

bool IsEnvironmentViewInUse(int view) {
  if (g_BattleFlags & BATTLE_EVENT_SCENE) return view == 4;
  if (view == 4) return false;
  // Split screen counts only while no bit of the one-view mask is set; views 1 and 2 are then in
  // use, otherwise 0 and 3.
  if ((g_BattleFlags & BATTLE_SPLIT_SCREEN) && !(g_BattleFlags & BATTLE_ONE_VIEW_MASK))
    return view != 0 && view != 3;
  return view != 1 && view != 2;
}

bool ShouldRetireSurplusSystem(int count, int wanted, int view, std::uint8_t* retiredFlags) {
  if (count <= wanted) return false;
  // After an area change the surplus goes without waiting for chance: with 30 systems and 20
  // wanted, ten calls succeed and the eleventh finds no surplus.
  if (IsViewAreaJustApplied(view)) return true;
  // Rolled before the flag is looked at, so a raised flag does not change how many random numbers
  // are used.
  const bool chosen = EffectRandFraction() < 0.01f;
  if (!chosen || retiredFlags[view & 7]) return false;
  retiredFlags[view & 7] = 1;
  return true;
}

void SpawnRainSystem(int view) {
  EffectRainSystem* rain = AllocEffectRainSystem();
  if (!rain) return;
  // Centre and alpha must be set before InitRainStreaks, which copies both into the streaks.
  GetCameraFocusPoint(view & 7, &rain->centre);
  // A roll of 10240 gives (64 + 20) / 3 = 28.
  rain->alpha = static_cast<std::uint16_t>((64 + GameRand() / 512) / 3);
  rain->view = static_cast<std::uint8_t>(view);
  rain->nextBuffer = 0;
  rain->update = UpdateRainSystem;
  rain->draw = DrawRainSystem;
  InitRainStreaks(rain, 96, 96, 96);
  ++g_rainCount[view & 7];
}

int GetRainSystemCount(int view) { return g_rainCount[view & 7]; }

void ResetEffectViewCounters() {
  // Kills no record: a system that outlived this reset would take its view's count below zero when
  // it retires.
  std::memset(g_rainCount, 0, sizeof(g_rainCount));
  std::memset(g_rainRetired, 0, sizeof(g_rainRetired));
  ResetFallingParticleCounters();
  ResetRisingParticleCounters();
}

void ClearRainRetireFlags() { std::memset(g_rainRetired, 0, sizeof(g_rainRetired)); }
bool GetRainRetiredThisFrame(int view) { return g_rainRetired[view & 7] != 0; }

void InitRainStreaks(EffectRainSystem* rain, int r, int g, int b) {
  const Vec4 down{-1, 0, 0, 1};
  for (int i = 0; i < kRainStreakCount; ++i) {
    EffectRainStreak& s = rain->streaks[i];
    s.colour[0] = r;
    s.colour[1] = g;
    s.colour[2] = b;
    s.colour[3] = rain->alpha;
    // Y grows downwards, so streaks start up to 500 above the centre.
    const float height = EffectRandFraction() * -500.0f;
    ResetRainStreak(rain, i, down, height, 35.0f, 1000.0f);
  }
}

void ResetRainStreak(EffectRainSystem* rain, int i, const Vec4& d, float height, float speed,
                     float radius) {
  const float a = EffectRandTurn();
  const float f = EffectRandFraction();
  Vec4& offset = rain->offsets[i];
  // A point on a disc: f = 0.5 with radius 1000 lies 500 from the axis. As f is used unscaled,
  // streaks are denser near the middle.
  offset = {std::cos(a) * f * radius, height, std::sin(kPi - a) * f * radius, 0};
  EffectRainStreak& s = rain->streaks[i];
  s.position = {rain->centre.x + offset.x, rain->centre.y + offset.y, rain->centre.z + offset.z,
                rain->centre.w + offset.w};
  float g = EffectRandFraction();
  // Lifts slow streaks: 0.1 becomes 0.4, which at speed 35 falls 14 a tick; none falls slower than
  // 7.
  if (g < 0.2f) g += 0.3f;
  s.velocity = {d.x * 8, g * speed + d.y * 8, d.z * 8, 0};
}

void UpdateRainSystem(EffectRainSystem* rain) {
  const int view = ViewOf(rain);
  if (!IsEnvironmentViewInUse(view)) {
    Retire(rain);
    return;
  }
  const int wanted = GetAreaRainTarget(GetViewAreaIndex(view));
  if (ShouldRetireSurplusSystem(g_rainCount[view], wanted, view, g_rainRetired)) {
    Retire(rain);
    return;
  }
  // Kept as the game has it: streak 0 alone decides when the whole block restarts.
  if (rain->streaks[0].position.y > rain->centre.y + 100.0f) {
    // Only here does the block catch up with the camera; the saved offsets restore its first
    // shape, and velocities stay.
    GetCameraFocusPoint(view, &rain->centre);
    for (int i = 0; i < kRainStreakCount; ++i) {
      const Vec4& o = rain->offsets[i];
      rain->streaks[i].position = {rain->centre.x + o.x, rain->centre.y + o.y,
                                   rain->centre.z + o.z, rain->centre.w + o.w};
    }
    return;
  }
  for (EffectRainStreak& s : rain->streaks) {
    s.position.x += s.velocity.x;
    s.position.y += s.velocity.y;
    s.position.z += s.velocity.z;
    s.position.w += s.velocity.w;
  }
}

void DrawRainSystem(EffectRainSystem* rain, std::uint32_t) {
  IDirect3DDevice9* d = g_Device;
  if (!d) return;
  // A view below 8 is drawn by its own camera only; larger values pass for each camera.
  if (rain->view < 8 && rain->view != (GetCurrentCameraIndex() & 7)) return;
  // Kept as the game has it: two buffers filled in turn, so the one the last frame drew from
  // is never overwritten.
  IDirect3DVertexBuffer9* buffer = rain->vertexBuffers[rain->nextBuffer & 1];
  if (!buffer) return;
  void* data = nullptr;
  if (FAILED(buffer->Lock(0, kRainBufferBytes, &data, 0)) || !data) return;
  auto* v = static_cast<LineVertex*>(data);
  for (const EffectRainStreak& s : rain->streaks) {
    const std::uint32_t c = Argb(s.colour[3], s.colour[0], s.colour[1], s.colour[2]);
    *v++ = {s.position.x, s.position.y, s.position.z, c};
    *v++ = {s.position.x + s.velocity.x * 0.75f, s.position.y + s.velocity.y * 0.75f,
            s.position.z + s.velocity.z * 0.75f, c};
  }
  buffer->Unlock();

  D3DMATRIX identity{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
  // Streak positions are already in world space.
  d->SetTransform(D3DTS_WORLD, &identity);
  if (GetBlendPresetCache() != kEffectBlendAlpha) {
    SetEffectBlendMode(d, kEffectBlendAlpha);
    SetBlendPresetCache(kEffectBlendAlpha);
  }
  d->SetTexture(0, nullptr);
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  SetStreamSourceCached(d, buffer, kRainVertexBytes);
  SetVertexDeclarationCached(d, g_DeclWorldColor);
  ClearVertexShader();
  d->DrawPrimitive(D3DPT_LINELIST, 0, kRainStreakCount);
  // Flipped only after a draw, so an early return keeps the same buffer for next time.
  rain->nextBuffer = 1 - (rain->nextBuffer & 1);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
}
