/*
 * Gives each view the fog, backdrop, lights, overlay and weather of the area its camera is over.
 * ApplyAreaEnvironment sets everything at once, while a watcher per view looks the area up again
 * each tick and moves the current values toward it in small steps. Both work on the shared
 * per-view state, whose marks pause the watcher after an application, pin the event view's area or
 * fog, and keep the sky ring alive. Sprites spawned here carry their own update and end
 * themselves.
 */
#include "battle/combat/objects/area_environment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/combat/objects/gimmick_groups.h"
#include "battle/stage/area_maps.h"
#include "battle/stage/terrain_grid.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/units/field_grid.h"
#include "battle/units/player_control.h"
#include "core/random_numbers.h"
#include "effects/catalogue/ground_impacts.h"
#include "effects/core/effect_env_particles.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_rain.h"
#include "effects/core/effect_sprites.h"
#include "effects/core/view_overlays.h"
#include "render/cameras.h"
#include "render/lights.h"
#include "render/screen_copy.h"
#include "render/sun_table.h"
#include "render/views.h"

namespace {

// The view's light entries an area sets; entry k is vector k of the stage light block.
constexpr int kLightEntries[6] = {1, 2, 4, 5, 6, 7};

bool ValidView(int view) { return view >= 0 && view < kAreaViews; }
AreaViewState& View(int view) { return *GetAreaViewState(view); }
bool SplitScreen() { return (g_BattleFlags & BATTLE_SPLIT_SCREEN) != 0; }
// Both ends are possible for random values of 0 to 32767, so a comparison such as < 0.01 reads as
// a chance per call.
float Rand01() { return static_cast<float>(GameRand()) / 32767.0f; }

// The map's rule number doubles as the first area that gets the overlay: rule 2 covers areas 2 and
// 3, rule 15 covers 15 to 17. Other rule numbers leave the overlay as it is.
void ApplyOverlayRule(int view) {
  const int rule = GetAreaOverlayRule(GetCurrentMapId());
  const int area = View(view).area;
  switch (rule) {
    case 1: case 12: case 18:
      SetViewOverlayKind(view, area == rule ? 1 : 0);
      break;
    case 2: case 4:
      SetViewOverlayKind(view, area == rule || area == rule + 1 ? 1 : 0);
      break;
    case 15:
      SetViewOverlayKind(view, area >= 15 && area <= 17 ? 1 : 0);
      break;
    default:
      break;
  }
  // Comes last so that map 17 has the final word, whatever its rule chose.
  if (GetCurrentMapId() == 17) SetViewOverlayKind(view, area == 5 ? 1 : 0);
}

void TargetBackdrop(const AreaEnvironment& e, std::uint8_t out[4]) {
  if (e.flags & kAreaOwnBackdrop) {
    std::memcpy(out, e.backdropColour, 4);
  } else {
    GetBackdropColour(&out[0], &out[1], &out[2], &out[3]);
  }
}

void TargetLight(const AreaEnvironment& e, int i, Vec4* out) {
  if (e.flags & kAreaOwnLights) {
    *out = {e.lights[i][0], e.lights[i][1], e.lights[i][2], e.lights[i][3]};
  } else {
    GetStageLightBlockVector(out, kLightEntries[i]);
  }
}

// Fills the view up to its targets in one go, counting what is already there. It never removes
// systems above the target.
void SpawnUpTo(int view, const AreaEnvironment& e, int area) {
  const int rain = GetAreaRainTarget(area);
  // A full pool adds nothing: stop rather than ask again.
  for (int n = GetRainSystemCount(view); n < rain; ++n) {
    SpawnRainSystem(view);
    if (GetRainSystemCount(view) <= n) break;
  }
  // An area gets rising or falling particles, not both; rising ones have a fixed target of 5.
  if (e.flags & kAreaRising) {
    for (int n = GetRisingParticleSystemCount(view); n < 5; ++n)
      if (!SpawnRisingParticleSystem(view)) break;
  } else {
    const int falling = GetAreaFallingTarget(area);
    for (int n = GetFallingParticleSystemCount(view); n < falling; ++n)
      if (!SpawnFallingParticleSystem(view)) break;
  }
}

void UpdateSkyFlag(int view, const AreaEnvironment& e) {
  AreaViewState& v = View(view);
  if (GetSunAreaEffectFlag(GetCurrentMapId()) && e.skyKind == 3) {
    if (!v.sky) {
      // Set before the spawn, because each sprite is updated once while the ring is built and
      // kills itself if the flag is off.
      v.sky = true;
      SpawnSkyRing(view);
    }
  } else {
    // Clearing the flag is all it takes to remove the ring: its sprites see it on their next
    // update.
    v.sky = false;
  }
}

std::uint8_t StepToward(int value, int target, int step) {
  // Stops at the target instead of passing it: from 250 toward 255 with step 6 gives 255.
  if (value < target) value = std::min(value + step, target);
  else if (value > target) value = std::max(value - step, target);
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

float EaseToward(float value, float target, float step) {
  // Snaps once less than a step is left; otherwise the value would swing around the target for
  // ever.
  if (std::fabs(target - value) < step) return target;
  return value < target ? value + step : value - step;
}

// Whether a view's watcher goes on this tick; a stopping view drops its sky ring.
bool ViewRuns(int view) {
  AreaViewState& v = View(view);
  bool runs;
  if (g_BattleFlags & BATTLE_EVENT_SCENE) {
    runs = view == 4;
  } else if (view == 4) {
    // Outside an event scene the pins are dropped, so the next scene starts by following its
    // camera again.
    v.areaFixed = v.fogFixed = false;
    runs = false;
  } else if (!SplitScreen() || (g_BattleFlags & BATTLE_ONE_VIEW_MASK)) {
    // A single view runs as view 0, joined by view 3 during a camera shot; a split screen runs 1
    // and 2 instead.
    runs = view == 0 || (view == 3 && (g_BattleFlags & BATTLE_CAMERA_SHOT));
  } else {
    runs = view == 1 || view == 2;
  }
  if (!runs) v.sky = false;
  return runs;
}

int FindViewArea(int view) {
  AreaViewState& v = View(view);
  if (view == 4 && v.areaFixed) return v.area;
  Vec4 eye;
  GetCameraEye(view, &eye);
  int area = GetGroundAttribute(eye);
  const int map = GetCurrentMapId();
  // With switch A on, these two maps replace the ground's area by 18 where bits 4 to 7 of the
  // terrain attribute hold 7 to 9; 0x80, for instance, gives 8. The event view keeps the plain
  // ground area.
  if (view != 4 && (map == 12 || map == 15) && IsGimmickSwitchA()) {
    const std::uint32_t attribute = (GetTerrainAttributeAt(eye) >> 4) & 0xF;
    if (attribute >= 7 && attribute <= 9) area = 18;
  }
  return area;
}

void EaseColours(int view, const AreaEnvironment& e, int ticks) {
  std::uint8_t target[4], now[4];
  GetAreaFogColour(e, target);
  GetViewFogColour(view, &now[0], &now[1], &now[2]);
  SetViewFogColour(view, StepToward(now[0], target[0], 1), StepToward(now[1], target[1], 1),
                   StepToward(now[2], target[2], 1));
  // The mark is used up here and skips one backdrop step, so a tint set elsewhere is not pulled
  // back at once. The fog has already moved.
  if (GetViewTintMark(view)) {
    SetViewTintMark(view, 0);
    return;
  }
  // Reuses the array; the fog target in it is no longer needed.
  TargetBackdrop(e, target);
  GetViewBackdropColour(view, &now[0], &now[1], &now[2], &now[3]);
  SetViewBackdropColour(view, StepToward(now[0], target[0], 6 * ticks),
                        StepToward(now[1], target[1], 6 * ticks),
                        StepToward(now[2], target[2], 6 * ticks),
                        StepToward(now[3], target[3], 3 * ticks));
}

void EaseLights(int view, const AreaEnvironment& e) {
  for (int i = 0; i < 6; ++i) {
    Vec4 now, target;
    GetStageLightVector(&now, kLightEntries[i], view);
    TargetLight(e, i, &target);
    // Only x, y and z ease; w goes back as it was read.
    now.x = EaseToward(now.x, target.x, 0.003f);
    now.y = EaseToward(now.y, target.y, 0.003f);
    now.z = EaseToward(now.z, target.z, 0.003f);
    SetStageLightVector(now, kLightEntries[i], view);
  }
  Vec4 entry0;
  if (e.flags & kAreaLightFollowsCamera) {
    GetStageLightVector(&entry0, 0, view);
    Vec4 right;
    GetCameraRight(view, &right);
    entry0.x = right.x;
    entry0.z = right.z;
    // Height climbs by 0.1 to 0.2 per call and, once above 0, is thrown back to between -1 and
    // -0.5 before climbing again, which makes the light waver unevenly.
    if (entry0.y > 0) entry0.y = -0.5f - 0.5f * Rand01();
    entry0.y += (Rand01() + 1.0f) * 0.1f;
  } else {
    // Without the camera flag, entry 0 takes the stage's value outright, with no easing.
    GetStageLightBlockVector(&entry0, 0);
  }
  SetStageLightVector(entry0, 0, view);
}

// --- sprites

constexpr int kWorkView = 0, kWorkStep = 1, kWorkElevation = 1, kWorkAzimuth = 2;

void ListenerPoint(Vec4* out) {
  if (g_BattleFlags & BATTLE_EVENT_SCENE) {
    GetCameraEye(4, out);
    return;
  }
  *out = {0, 0, 0, 1};
  if (const CharacterRecord* c = GetCharacterRecord(GetPlayerCharacter(0)))
    *out = {c->root.translation[0], c->root.translation[1], c->root.translation[2], 1};
}

void UpdateStormFlash(EffectObject* s) {
  const int step = s->work[kWorkStep].i;
  // Tested before subtracting, so the byte cannot wrap. A full flash goes from 255 by 20 and ends
  // on the 13th update; a faint one goes from 128 by 5 and ends on the 26th.
  if (s->alpha < step) {
    Vec4 at;
    ListenerPoint(&at);
    // The sound comes when the flash ends, 100 units from the listener in a random direction, at a
    // volume between -56 and -655.
    const float angle = Rand01() * 6.2831855f;
    at.x += 100.0f * std::sin(angle);
    at.z += 100.0f * std::cos(angle);
    const int volume = -(56 + static_cast<int>(GameRand() * 0.018310547f));
    PlayGimmickSound(&at, 9, 15, volume, 0);
    KillEffectObject(s);
    return;
  }
  s->alpha = static_cast<std::uint8_t>(s->alpha - step);
}

void UpdateLensDrop(EffectObject* s) {
  // From 128 the drop fades six times, down to 8, and is removed on the seventh update.
  if (s->alpha < 20) {
    KillEffectObject(s);
    return;
  }
  s->alpha = static_cast<std::uint8_t>(s->alpha - 20);
}

void UpdateSkySprite(EffectObject* s) {
  const int view = s->work[kWorkView].i;
  // The index comes from the sprite's work data, so it is checked before the view's state is read.
  if (!ValidView(view) || !View(view).sky) {
    KillEffectObject(s);
    return;
  }
  const float e = s->work[kWorkElevation].f, a = s->work[kWorkAzimuth].f;
  Vec4 eye;
  // Following the eye every update keeps the ring at the same distance however far the camera
  // moves.
  GetCameraEye(view, &eye);
  // (0, 0, 4500) turned by RotX(e), then RotY(a); y grows downward, so the ring is overhead.
  s->centre = {eye.x + 4500.0f * std::cos(e) * std::sin(a), eye.y - 4500.0f * std::sin(e),
               eye.z + 4500.0f * std::cos(e) * std::cos(a), 1};
}

// Returns null when the pool is full. The caller still has to set the depth and the update.
EffectObject* ScreenSprite(float x, float y, float w, float h, int atlas, int alpha) {
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return nullptr;
  InitEffectSprite(s, Vec4{x, y, 0, 1}, w, h, atlas, alpha);
  s->draw = DrawEffectSpriteScreen;
  return s;
}

}  // namespace

void SetAreaMapLayer(int layer) {
  const int map = GetCurrentMapId();
  if (layer == 0) {
    // Uses the layer still in force, so it must run before the new layer is stored below.
    RemoveExclusionRect(GetCurrentAreaLayer());
    if (map == 12 || map == 15 || map == 17 || map == 28 || map == 29 || map == 30)
      ApplyTerrainVariant(0);
  } else {
    // Adds the new layer's rectangle without removing an earlier one; only layer 0 takes one away.
    // On map 17 layers 1, 2 and 3 choose terrain variants 2, 1 and 3.
    AddExclusionRect(layer);
    if (layer == 1 && (map == 12 || map == 15 || map == 28 || map == 29 || map == 30))
      ApplyTerrainVariant(1);
    else if (map == 17 && layer >= 1 && layer <= 3)
      ApplyTerrainVariant(layer == 1 ? 2 : layer == 2 ? 1 : 3);
  }
  SetCurrentAreaLayer(layer);
  // Releases the event view's pinned area, so its next tick looks the ground up again.
  View(4).areaFixed = false;
}

void ApplyAreaEnvironment(int area, int view) {
  if (!ValidView(view)) return;
  AreaViewState& v = View(view);
  // Holds the view's watcher back for two ticks, so the values set here stand before easing
  // resumes.
  v.justApplied = true;
  v.area = area;
  const AreaEnvironment& e = GetAreaEnvironment(area);
  ApplyOverlayRule(view);
  std::uint8_t c[4];
  GetAreaFogColour(e, c);
  SetViewFogColour(view, c[0], c[1], c[2]);
  SetViewFogFar(view, e.fogFar);
  SetViewFogNear(view, e.fogNear);
  TargetBackdrop(e, c);
  SetViewBackdropColour(view, c[0], c[1], c[2], c[3]);
  SpawnUpTo(view, e, area);
  for (int i = 0; i < 6; ++i) {
    Vec4 l;
    TargetLight(e, i, &l);
    SetStageLightVector(l, kLightEntries[i], view);
  }
  UpdateSkyFlag(view, e);
}

void ApplyAreaEnvironmentAt(int view, const Vec4& point) {
  ApplyAreaEnvironment(GetGroundAttribute(point), view);
}
void ApplyEventViewArea(int area) {
  ApplyAreaEnvironment(area, 4);
  View(4).areaFixed = true;
}
// Pins the area without applying it; the watcher then eases the event view toward it.
void SetEventViewArea(int area) {
  View(4).area = area;
  View(4).areaFixed = true;
}
void SetEventViewFogFar(float far) {
  SetViewFogFar(4, far);
  // Far and near share this mark, so fixing either one stops the easing of both.
  View(4).fogFixed = true;
}
void SetEventViewFogNear(float near) {
  SetViewFogNear(4, near);
  View(4).fogFixed = true;
}

void TickAreaWatcher(int view, int ticks) {
  if (!ValidView(view)) return;
  AreaViewState& v = View(view);
  if (v.justApplied) {
    // Two ticks are skipped; the third clears the mark and carries on with normal work in the same
    // call.
    if (v.wait < 2) {
      ++v.wait;
      return;
    }
    v.justApplied = false;
    v.wait = 0;
  }
  if (!ViewRuns(view)) return;
  // As the game does: a new area is never applied at once, only eased toward.
  v.area = FindViewArea(view);
  const AreaEnvironment& e = GetAreaEnvironment(v.area);
  // Colours move on about one tick in ten, so a backdrop channel 60 away needs ten steps of 6,
  // roughly 100 ticks.
  if (Rand01() < 0.1f) EaseColours(view, e, ticks);
  if (!(view == 4 && v.fogFixed)) {
    SetViewFogFar(view, EaseToward(GetViewFogFarUnscaled(view), e.fogFar, 5.0f));
    SetViewFogNear(view, EaseToward(GetViewFogNearUnscaled(view), e.fogNear, 5.0f));
  }
  EaseLights(view, e);
  // View 3 gets colours, fog and lights only; overlays, weather and the sky ring are left to the
  // other views.
  if (view == 3) return;
  ApplyOverlayRule(view);
  // Testing for zero first means an area without streams uses no random number here.
  if (e.streamChance > 0 && Rand01() < e.streamChance) SpawnAreaStream(view);
  if (GetRainSystemCount(view) < GetAreaRainTarget(v.area) && Rand01() < 0.01f)
    SpawnRainSystem(view);
  if (e.flags & kAreaRising) {
    // Refills one system per tick without a roll, while rain and falling particles come back at
    // one chance in 100 per tick.
    if (GetRisingParticleSystemCount(view) < 5) SpawnRisingParticleSystem(view);
  } else if (GetFallingParticleSystemCount(view) < GetAreaFallingTarget(v.area) &&
             Rand01() < 0.01f) {
    SpawnFallingParticleSystem(view);
  }
  if (e.flags & kAreaThunder) {
    // About one full flash every 200 ticks; the three rolls are independent, so several effects
    // can start together.
    if (Rand01() < 0.005f) SpawnStormFlash(true);
    if (Rand01() < 0.003f) SpawnStormFlash(false);
    if (Rand01() < 0.05f) SpawnLensDrop();
  }
  UpdateSkyFlag(view, e);
  if (e.flags & kAreaAfterimage) StartScreenAfterimageHalf();
}

namespace {
void UpdateWatcher(EffectEmitter* w) { TickAreaWatcher(w->work[0].i, 1); }
}  // namespace

void SpawnAreaEnvironmentWatchers() {
  // Comes before the watchers exist, so each starts from a reset view.
  ResetAreaViews();
  for (int view = 0; view < kAreaViews; ++view) {
    EffectEmitter* w = AllocEffectEmitter();
    // A view that gets no emitter has no watcher, but the remaining views are still tried.
    if (!w) continue;
    std::memset(w->work, 0, sizeof w->work);
    w->work[0].i = view;
    w->update = UpdateWatcher;
  }
}

void SpawnStormFlash(bool full) {
  // Centred at (320, 224) and 640 by 448 in size, so it covers the whole screen of that size.
  EffectObject* s = ScreenSprite(320, 224, 640, 448, 46, full ? 255 : 128);
  if (!s) return;
  s->centre.z = full ? 1.0f : kEffectScreenFrontDepth;
  s->work[kWorkStep].i = full ? 20 : 5;
  s->update = UpdateStormFlash;
}

void SpawnLensDrop() {
  // Drawn before the sprite is allocated, so a full pool does not change how many random numbers
  // these take.
  const float r = Rand01(), r1 = Rand01(), r2 = Rand01();
  // The cosine crowds the drops toward the left and right edges, x from 20 to 620, and y runs from
  // 224 up to -76, the upper half and just beyond.
  EffectObject* s = ScreenSprite(320.0f - 300.0f * std::cos(3.1415927f * r1), 224.0f - 300.0f * r2,
                                 80, 200 + 300 * r, 16, 128);
  if (!s) return;
  s->centre.z = kEffectScreenFrontDepth;
  const int frames = s->endFrame - s->firstFrame;
  // Guards the remainder below against division by zero; the chosen frame lies between the first
  // and the one before the end.
  if (frames > 0) {
    s->frame = static_cast<std::uint8_t>(s->firstFrame + GameRand() % frames);
    SetEffectSpriteFrameUV(s);
  }
  // Between 45 and 135 degrees.
  s->rotation.z = (0.25f + 0.5f * Rand01()) * 3.1415927f;
  s->update = UpdateLensDrop;
}

// Two rings of 36 sprites, ten degrees apart, make 72. The view's sky flag must already be set.
void SpawnSkyRing(int view) {
  constexpr float kDeg = 3.1415927f / 180.0f;
  for (int elevation : {30, 40}) {
    for (int azimuth = -180; azimuth <= 170; azimuth += 10) {
      EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
      // A full pool ends the work and leaves the ring partly built.
      if (!s) return;
      InitEffectSprite(s, Vec4{0, 0, 0, 1}, 1200, 1200, 45, 128);
      s->viewFilter = static_cast<std::uint8_t>(view);
      s->rotation.z = static_cast<float>(GameRand() % 4) * 1.5707964f;
      s->work[kWorkView].i = view;
      s->work[kWorkElevation].f = static_cast<float>(elevation) * kDeg;
      s->work[kWorkAzimuth].f = static_cast<float>(azimuth) * kDeg;
      s->update = UpdateSkySprite;
      // Places the sprite at once; until then its centre is the world origin.
      UpdateSkySprite(s);
    }
  }
}
