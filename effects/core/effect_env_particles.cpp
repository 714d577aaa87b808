/*
 * Fills pooled particle systems with camera-centred drift sets or a dome-shaped burst, and moves
 * them on each update. A spawn takes a record, lets InitParticleSystem write its defaults, then
 * overrides size, view and callbacks before placing the particles. The per-view counts tie spawn
 * and update together: a spawn adds one only once its set is complete, and the update that retires
 * the set takes it off just before the kill. Particle 0 stands for its whole set when an update
 * decides whether to start the band again.
 */
#include "effects/core/effect_env_particles.h"

#include <cmath>
#include <cstring>

#include "battle/stage/area_maps.h"
#include "core/random_numbers.h"
#include "effects/core/effect_particles.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_rain.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"
#include "render/cameras.h"

namespace {

// ResetEnvParticle multiplies this by 8, so each set slides -0.65 * 8 = -5.2 along x per update.
const Vec4 kDrift{-0.65f, 0, 0, 1};

// Live sets per view. Views are masked to 0..7 before indexing, so kEffectViewCount must be at
// least 8.
int g_fallingCount[kEffectViewCount];
// Handed whole to ShouldRetireSurplusSystem, which uses it to hold a view to one retirement
// between two clears.
std::uint8_t g_fallingRetired[kEffectViewCount];
int g_risingCount[kEffectViewCount];
std::uint8_t g_risingRetired[kEffectViewCount];

// The filter 8 that InitParticleSystem leaves would map to view 0, so SpawnEnvSet stores the real
// view before anything calls this.
int ViewOf(const EffectParticleSystem* s) { return s->viewFilter & 7; }

// The 32 particles of a set: white, alpha A..2A, at fresh places round the view's focus.
void PlaceEnvParticles(EffectParticleSystem* s, float heightSpan, float speed) {
  GetCameraFocusPoint(ViewOf(s), &s->centre);
  const int a = s->alpha;
  for (int k = 0; k < kParticleSetStrip; ++k) {
    EffectParticle& p = s->particles[k];
    p.colour[0] = p.colour[1] = p.colour[2] = 255;
    // Integer scaling: with alpha 80 a roll of 16383 adds 39, giving 119. With alpha 128 the top
    // roll gives 256, which Argb clamps to 255 when drawn.
    p.colour[3] = a + GameRand() * a / 32767;
    ResetEnvParticle(s, k, kDrift, EffectRandFraction() * heightSpan, speed, 1500.0f);
  }
}

// As y grows downward, a positive dy lowers the set and a negative one raises it.
void Lift(EffectParticleSystem* s, float dy) {
  for (int k = 0; k < kParticleSetStrip; ++k) s->particles[k].position.y += dy;
}

// Re-centred on the view's focus with every particle placed anew, or every particle moved.
void Drift(EffectParticleSystem* s, bool restart, float heightSpan, float speed) {
  // A restart replaces places and velocities but keeps each particle's colour and alpha, and the
  // new places are not moved until the next update.
  if (restart) {
    GetCameraFocusPoint(ViewOf(s), &s->centre);
    for (int k = 0; k < kParticleSetStrip; ++k)
      ResetEnvParticle(s, k, kDrift, EffectRandFraction() * heightSpan, speed, 1500.0f);
    return;
  }
  for (int k = 0; k < kParticleSetStrip; ++k) {
    Vec4& p = s->particles[k].position;
    const Vec4& v = s->velocities[k];
    p = {p.x + v.x, p.y + v.y, p.z + v.z, p.w + v.w};
  }
}

// Returns null when the pool has no record or when InitParticleSystem fails; in the second case
// the record is already killed and must not be touched. View filter and size are written after
// that call because it resets them to 8 and 1.
EffectParticleSystem* SpawnEnvSet(int view, int cell, int alpha, int blendKind,
                                  EffectParticleUpdate update) {
  EffectParticleSystem* s = AllocEffectParticleSystem();
  if (!s) return nullptr;
  Vec4 centre{};
  GetCameraFocusPoint(view & 7, &centre);
  if (!InitParticleSystem(s, centre, cell, alpha, blendKind, 2)) return nullptr;
  s->viewFilter = static_cast<std::uint8_t>(view);
  // One roll serves both halves, so the quads are square, 2 to 6 units a side.
  s->halfWidth = s->halfHeight = 1.0f + 2.0f * EffectRandFraction();
  s->update = update;
  s->draw = DrawParticleSystem;
  return s;
}

}  // namespace

// A set killed in its set-up is not counted: it never retires, so the count would stay high.
EffectParticleSystem* SpawnFallingParticleSystem(int view) {
  EffectParticleSystem* s =
      SpawnEnvSet(view, 33, 80, kEffectBlendAlpha, UpdateFallingParticleSystem);
  if (!s) return nullptr;
  if (IsViewAreaJustApplied(view))
    InitFallingParticlesAfterAreaChange(s);
  else
    InitFallingParticles(s);
  ++g_fallingCount[view & 7];
  return s;
}

EffectParticleSystem* SpawnRisingParticleSystem(int view) {
  EffectParticleSystem* s =
      SpawnEnvSet(view, 3, 128, kEffectBlendAdditive, UpdateRisingParticleSystem);
  if (!s) return nullptr;
  if (IsViewAreaJustApplied(view))
    InitRisingParticlesAfterAreaChange(s);
  else
    InitRisingParticles(s);
  ++g_risingCount[view & 7];
  return s;
}

// Keeps the default view filter of 8, so it is drawn for every camera, and it enters no count.
// InitBurstParticles reads the centre and alpha, so it has to follow InitParticleSystem.
EffectParticleSystem* SpawnParticleBurst(const Vec4& origin, int cellId) {
  EffectParticleSystem* s = AllocEffectParticleSystem();
  if (!s) return nullptr;
  if (!InitParticleSystem(s, origin, cellId, 144, kEffectBlendAdditive, 1)) return nullptr;
  InitBurstParticles(s);
  s->halfWidth = 15.0f;
  s->halfHeight = 30.0f;
  s->update = UpdateParticleBurst;
  s->draw = DrawParticleSystem;
  return s;
}

int GetFallingParticleSystemCount(int view) { return g_fallingCount[view & 7]; }
int GetRisingParticleSystemCount(int view) { return g_risingCount[view & 7]; }

// Live sets are left running and still take one off when they retire, so the count stays true only
// if none of this kind is alive at the call.
void ResetFallingParticleCounters() {
  std::memset(g_fallingCount, 0, sizeof(g_fallingCount));
  std::memset(g_fallingRetired, 0, sizeof(g_fallingRetired));
}

void ResetRisingParticleCounters() {
  std::memset(g_risingCount, 0, sizeof(g_risingCount));
  std::memset(g_risingRetired, 0, sizeof(g_risingRetired));
}

// The counts stay as they are; only the right to retire another surplus set is renewed.
void ClearParticleRetireFlags() {
  std::memset(g_fallingRetired, 0, sizeof(g_fallingRetired));
  std::memset(g_risingRetired, 0, sizeof(g_risingRetired));
}

// sin(kPi - a) equals sin(a), so the place is an ordinary polar one. The distance is a plain
// fraction of the radius, not its square root, which crowds particles towards the centre.
void ResetEnvParticle(EffectParticleSystem* s, int k, const Vec4& d, float height, float speed,
                      float radius) {
  const float a = EffectRandTurn();
  const float f = EffectRandFraction();
  const Vec4& c = s->centre;
  s->particles[k].position = {c.x + f * std::cos(a) * radius, c.y + height,
                              c.z + f * std::sin(kPi - a) * radius, c.w};
  // Keeps slow particles from hanging still: 0.1 becomes 0.4, so the factor stays within 0.2..1
  // and a speed of 7.5 gives 1.5 to 7.5 per update.
  float g = EffectRandFraction();
  if (g < 0.2f) g += 0.3f;
  s->velocities[k] = {d.x * 8, g * speed + d.y * 8, d.z * 8, 0};
}

void InitFallingParticles(EffectParticleSystem* s) { PlaceEnvParticles(s, -500.0f, 7.5f); }

// Starts 700 below its band, so the first update re-centres it round the camera.
void InitFallingParticlesAfterAreaChange(EffectParticleSystem* s) {
  InitFallingParticles(s);
  Lift(s, 700.0f);
}

void InitRisingParticles(EffectParticleSystem* s) { PlaceEnvParticles(s, 500.0f, -7.5f); }

// Moves the band from 0..500 below the focus to 0..500 above it. Unlike the falling set it
// restarts at once only if particle 0 lands near the top: placed at 400 it moves to -100, short of
// the -300 limit.
void InitRisingParticlesAfterAreaChange(EffectParticleSystem* s) {
  InitRisingParticles(s);
  Lift(s, -500.0f);
}

// The radius shrinks with height h: 30 at h = 0, 18 at h = 96 and 0 at h = 150. The floor lies 50
// below the centre, the tip 100 above. Velocities stay unset because UpdateParticleBurst moves all
// particles by one fixed step.
void InitBurstParticles(EffectParticleSystem* s) {
  for (int k = 0; k < kParticleSetStrip; ++k) {
    const float a = EffectRandTurn();
    const float h = static_cast<float>(GameRand()) * 150.0f / 32767.0f;
    const float r = std::sqrt((150.0f - h) * 6.0f);
    EffectParticle& p = s->particles[k];
    p.position = {s->centre.x + r * std::cos(a), s->centre.y + 50.0f - h,
                  s->centre.z + r * std::sin(kPi - a), 1};
    p.colour[0] = 128;
    p.colour[1] = 80;
    p.colour[2] = 30;
    p.colour[3] = s->alpha;
  }
}

// An unused view short-circuits the test, so such a set goes without consulting or marking the
// retired flags.
void UpdateFallingParticleSystem(EffectParticleSystem* s) {
  const int view = ViewOf(s);
  const bool surplus =
      !IsEnvironmentViewInUse(view) ||
      ShouldRetireSurplusSystem(g_fallingCount[view], GetAreaFallingTarget(GetViewAreaIndex(view)),
                                view, g_fallingRetired);
  if (surplus) {
    --g_fallingCount[view];
    KillEffectObject(s);
    return;
  }
  // Between restarts the centre stays put even if the camera moves. From the top of the band
  // particle 0 needs about 80 updates at speed 7.5, or 400 at 1.5, to pass the limit.
  Drift(s, s->particles[0].position.y > s->centre.y + 100.0f, -500.0f, 7.5f);
}

// Kept as the game has it: no view-in-use test, so a set of a view not shown lives on until
// its area wants fewer (it is never drawn: its view filter matches no camera in use).
void UpdateRisingParticleSystem(EffectParticleSystem* s) {
  const int view = ViewOf(s);
  if (ShouldRetireSurplusSystem(g_risingCount[view], GetAreaRisingTarget(GetViewAreaIndex(view)),
                                view, g_risingRetired)) {
    --g_risingCount[view];
    KillEffectObject(s);
    return;
  }
  Drift(s, s->particles[0].position.y < s->centre.y - 300.0f, 500.0f, -7.5f);
}

// Alpha falls by 5 on 26 updates, from 144 to 14, and the 27th kills the burst. A starting alpha
// under 130 would wrap the unsigned field before then.
void UpdateParticleBurst(EffectParticleSystem* s) {
  if (s->age > 25) {
    KillEffectObject(s);
    return;
  }
  s->alpha = static_cast<std::uint16_t>(s->alpha - 5);
  ++s->age;
  for (int k = 0; k < kParticleSetStrip; ++k) {
    EffectParticle& p = s->particles[k];
    p.position.y -= 4.0f;  // up: y grows downward
    p.colour[3] = s->alpha;
  }
}
