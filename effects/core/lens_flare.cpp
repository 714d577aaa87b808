/*
 * Places the sun and draws its lens flare, one view at a time. DrawViewLensFlare chooses what to
 * draw from the flare kind of the camera's area and moves the view's alpha; DrawLensFlare projects
 * the sun, fades it by its distance from the screen centre, sets up rings and veil, and draws the
 * sun first. That order matters, since DrawSunSprite writes the occlusion factor that
 * DrawFlareRings reads. InitStageLensFlare must run for the map beforehand. Rings and veil are
 * sprites shared by the views, so each setup replaces the one before.
 */
#include "effects/core/lens_flare.h"

#include <algorithm>
#include <cmath>

#include "battle/stage/area_maps.h"
#include "battle/state/battle_session.h"
#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/random_numbers.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_sprites.h"
#include "render/cameras.h"
#include "render/sun_table.h"
#include "render/views.h"

namespace {

// One ring of the flare: its size and weight are factors of the flare's size and strength,
// t its place on the line from the sun through the screen centre.
struct FlareRing {
  float size;
  std::uint8_t r, g, b;
  float weight;
  int texture;
  // Negative puts the ring on the sun's side of the centre, positive on the opposite side; 0 would
  // be the centre and -1 the sun itself.
  float t;
};
constexpr FlareRing kRings[kFlareRingCount] = {
    {0.12f, 64, 128, 128, 0.5f, 21, -0.55f}, {0.1f, 64, 128, 128, 0.3f, 21, -0.5f},
    {0.08f, 64, 128, 78, 0.6f, 21, -0.48f},  {0.08f, 64, 128, 64, 0.6f, 21, -0.35f},
    {0.1f, 128, 128, 64, 0.6f, 21, -0.2f},   {0.12f, 128, 128, 64, 0.6f, 21, -0.05f},
    {0.15f, 128, 110, 64, 0.6f, 21, 0.15f},  {0.2f, 128, 110, 64, 0.6f, 21, 0.24f},
    {0.4f, 128, 92, 64, 0.6f, 21, 0.3f},     {0.2f, 64, 64, 128, 0.3f, 22, -0.25f},
    {0.25f, 64, 64, 128, 0.45f, 22, -0.1f},  {0.45f, 64, 64, 128, 0.6f, 22, 0.05f},
    {0.95f, 64, 64, 128, 0.6f, 22, 0.35f},   {1.35f, 0, 83, 128, 0.3f, 22, 0.55f},
};

constexpr int kEffectsUnfoggedShader = 25;
constexpr int kSunGlowTexture = 44;
constexpr int kSpawnedGlowTexture = 6;
constexpr int kVeilTexture = 46;
constexpr float kFlareRingDepth = 0.0009765774f;
// Smaller y is higher, so this is subtracted: a sun at y -65000 is aimed at as if at -95000.
constexpr float kSplitSunLift = 30000.0f;

std::uint32_t Parity() { return CurrentAppView().frameParity; }
bool IsSplitView(int view) { return view == 1 || view == 2; }

// Colours scaled by a weight that falls below zero right at the screen centre are dark, not
// a wrapped byte.
int ColourByte(float v) { return std::clamp(static_cast<int>(v), 0, 255); }

// Nulls the caller's pointer, so a second release does nothing and later null tests see the query
// as gone.
template <class T>
void ReleaseQuery(T*& q) {
  if (q) q->Release();
  q = nullptr;
}

// The count of a query, read until it answers; the number of reads made.
std::uint32_t ReadQueryCount(IDirect3DQuery9* query, DWORD* count) {
  // An error code ends the loop as an answer does and leaves the count to the caller's initial
  // value. Reaching the limit is the caller's sign of a timeout, even if the last permitted read
  // did answer.
  std::uint32_t reads = 0;
  while (reads < kFlareQueryReadLimit) {
    ++reads;
    if (query->GetData(count, sizeof *count, D3DGETDATA_FLUSH) != S_FALSE) break;
  }
  return reads;
}

}  // namespace

std::uint32_t g_FlareAlpha[kFlareViewCount];
EffectObject g_SunSprites[kFlareViewCount];
EffectObject g_FlareRingSprites[kFlareRingCount];
EffectObject g_FlareVeilSprite;
// Both factors start at 1, so a first query that times out leaves the flare at full strength.
FlareOcclusion g_FlareOcclusion{1.0f, 1.0f, nullptr, nullptr, 0};

// ---- set-up

void InitStageLensFlare() {
  const SunRecord* sun = GetCurrentSunRecord();
  for (int view = 0; view < kFlareViewCount; ++view) {
    // Glow before disc: both write the same sprite, so a sun with both flags ends up with the
    // disc.
    InitSunGlowSprite(view);
    InitSunDiscSprite(view);
    g_SunPositions[view] = sun ? sun->sunPosition : Vec4{};
    g_FlareAlpha[view] = kFlareAlphaMax;
  }
  FlareOcclusion& o = g_FlareOcclusion;
  // CreateQuery writes into these same pointers, so queries of an earlier stage must go first or
  // their references are lost.
  ReleaseFlareOcclusionQueries();
  o.available = 1;
  // Either query missing, for whatever reason, draws the flare as a device without them does.
  if (!g_Device || FAILED(g_Device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &o.visible)) ||
      !o.visible || FAILED(g_Device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &o.total)) || !o.total) {
    ReleaseFlareOcclusionQueries();
    o.available = 0;
  }
}

bool HasFlareOcclusionQueries() {
  return g_FlareOcclusion.total != nullptr || g_FlareOcclusion.visible != nullptr;
}

void ReleaseFlareOcclusionQueries() {
  ReleaseQuery(g_FlareOcclusion.total);
  ReleaseQuery(g_FlareOcclusion.visible);
}

void InitSunGlowSprite(int view) {
  const SunRecord* sun = GetCurrentSunRecord();
  if (!sun || !(sun->sunFlags & kSunGlow)) return;
  // Only a starting centre; DrawLensFlare and DrawSunGlow compute it again from the current eye
  // before drawing.
  Vec4 centre{};
  GetSunWorldPoint(&centre, view);
  EffectObject& sprite = g_SunSprites[view];
  InitEffectSprite(&sprite, centre, 400.0f, 400.0f, kSunGlowTexture, 128);
  sprite.flags |= kEffectGuardBandTest;
  sprite.blendKind = 2;
  sprite.viewFilter = static_cast<std::uint8_t>(view);
}

void InitSunDiscSprite(int view) {
  const SunRecord* sun = GetCurrentSunRecord();
  if (!sun || !(sun->sunFlags & kSunDisc)) return;
  EffectObject& sprite = g_SunSprites[view];
  const std::uint8_t* c = sun->sunColour;
  InitEffectSprite(&sprite, {0.0f, 0.0f, 0.0f, 0.0f}, sun->discSize, sun->discSize,
                   sun->discTexture, c[3]);
  SetEffectSpriteColor(&sprite, c[0], c[1], c[2], c[3]);
  sprite.flags |= kEffectGuardBandTest;
  sprite.viewFilter = static_cast<std::uint8_t>(view);
}

// ---- sun positions

void GetSunWorldPoint(Vec4* out, int view) {
  // Moves the sun along the line from the eye to the fog's far distance. With the eye at the
  // origin and a distance of 2000, a sun at (160000, -65000, 0) lands near (1853, -753, 0).
  Vec4 q = g_SunPositions[view];
  if (IsSplitView(view)) q.y -= kSplitSunLift;
  Vec4 e{};
  GetCameraEye(view, &e);
  const Vec4 d = Vec3Normalize({q.x - e.x, q.y - e.y, q.z - e.z, 0.0f});
  const float far = GetViewFogFar(view);
  *out = {e.x + d.x * far, e.y + d.y * far, e.z + d.z * far, 1.0f};
}

// ---- drawing

void DrawViewLensFlare(int view) {
  const int k = GetAreaFlareKind(GetViewAreaIndex(view));
  const SunRecord* sun = GetCurrentSunRecord();
  // Returning before the switch also keeps the alpha still on maps without a sun.
  if (!sun || !(sun->sunFlags & (kSunDisc | kSunGlow))) return;
  std::uint32_t& alpha = g_FlareAlpha[view];
  switch (k) {
    case 0:
      alpha = std::min(alpha + 1, kFlareAlphaMax);
      DrawLensFlare(view, static_cast<std::uint16_t>(alpha), 1);
      break;
    case 1:
    case 2:
      alpha = std::min(alpha + 1, kFlareAlphaMax);
      DrawLensFlare(view, static_cast<std::uint16_t>(alpha), 0);
      break;
    case 3:
      DrawSunGlow(view);
      SpawnSunGlowEffect(view);
      break;
    case 4:
      // Testing before the decrement keeps the unsigned alpha from wrapping. From 3, successive
      // frames draw at 2, at 1, then not at all, and the alpha rests at 0.
      if (alpha > 0 && --alpha > 0) DrawLensFlare(view, static_cast<std::uint16_t>(alpha), 0);
      break;
    default:
      DrawLensFlare(view, static_cast<std::uint16_t>(alpha), 1);
      break;
  }
}

void DrawLensFlare(int view, std::uint16_t alpha, int rings) {
  Vec4 p{};
  GetSunWorldPoint(&p, view);
  if (IsOutsideGuardBand(view, p)) return;
  const bool split = (g_BattleFlags & BATTLE_SPLIT_SCREEN) &&
                     !(g_BattleFlags & (BATTLE_EVENT_SCENE | BATTLE_ONE_VIEW_MASK));
  Vec4 s{};
  ProjectPointToViewport(&s, view, p, split);
  // s.z is the normalised height: the flare shows only while the sun is in the upper half.
  if (!(s.z >= 0.0f && s.z <= 1.0f)) return;
  s.z = s.w = 1.0f;
  SetupEffectLensProjection(view);
  if (view == 1) s.y -= 112.0f;
  if (view == 2) s.y += 112.0f;
  const float h = static_cast<float>(CurrentAppView().backBufferWidth) - 140.62439f;
  const float l = std::hypot(s.x - 320.0f, s.y - 224.0f);
  int a8 = alpha & 0xFF;
  if (l > h) {
    // Falls from 1 to 0 over the 300 pixels beyond h: 130 past it gives 0.567, so alpha 80 becomes
    // 45.
    const float f = 1.0f - (l - h) * 0.0033333334f;
    if (f < 0.0f) return;
    a8 = static_cast<int>(static_cast<float>(a8) * f);
  }
  if (rings) {
    float o = h - l;
    // Beyond h a call with rings ends here, before the sun is drawn; a call without them has only
    // faded it.
    if (o < 0.0f) return;
    o = std::max(o, 150.0f);
    // With the sun at the centre this is 128, and 163.84 after squaring. Strength folds at 80,
    // where it peaks at 120, so the centre gives (160 - 163.84) x 1.5 = -5.76 and black rings. The
    // veil takes g unfolded and is brightest there.
    float g = o * 128.0f / h;
    g = g * g * 0.01f;
    const float strength = (g > 80.0f ? 160.0f - g : g) * 1.5f;
    for (int i = 0; i < kFlareRingCount; ++i) {
      const FlareRing& r = kRings[i];
      // Split views set the rings up too, though they return below without drawing them, so they
      // still use up one random number a ring.
      SetupFlareRingSprite(i, s, view, r.size * o, r.r, r.g, r.b, r.weight * strength, r.texture,
                           r.t);
    }
    SetupFlareVeil(view, 255, 255, 255, g);
  }
  EffectObject& sprite = g_SunSprites[view];
  sprite.centre = p;
  sprite.alpha = static_cast<std::uint8_t>(a8);
  DrawSunSprite(view);
  if (IsSplitView(view)) return;
  ApplyCameraViewport(view);
  if (rings) DrawFlareRings();
}

void SetupFlareRingSprite(int i, const Vec4& s, int view, float size, float r, float g, float b,
                          float w, int texture, float t) {
  const AppView& app = CurrentAppView();
  const float cx = std::trunc(app.scale2dX * 320.0f), cy = std::trunc(app.scale2dY * 224.0f);
  const float dx = s.x - cx, dy = s.y - cy;
  // A sun 200 right of the centre with t 0.55 puts the ring 110 left of it.
  const Vec4 centre{cx - dx * t, cy - dy * t, kFlareRingDepth, -s.w * t};
  const float theta = std::atan2(dx, dy);
  if (i < 0 || i >= kFlareRingCount) return;
  EffectObject& ring = g_FlareRingSprites[i];
  InitEffectSprite(&ring, centre, size, size, texture, 128);
  // Divides by 80: a weight of 40 halves the colour, and 83 becomes 41 after truncation.
  const float u = w * 0.0125f;
  SetEffectSpriteColor(&ring, ColourByte(r * u), ColourByte(g * u), ColourByte(b * u), 128);
  ring.blendKind = 1;
  const int span = ring.endFrame - ring.firstFrame;
  ring.frame = static_cast<std::uint8_t>(ring.firstFrame + GameRand() * span / 32768);
  ring.rotation = {0.0f, 0.0f, theta, 0.0f};
  ring.viewFilter = static_cast<std::uint8_t>(view);
  ring.draw = DrawEffectSpriteScreen;
}

void SetupFlareVeil(int view, int r, int g, int b, float x) {
  const AppView& app = CurrentAppView();
  const Vec4 centre{std::trunc(app.scale2dX * 320.0f), std::trunc(app.scale2dY * 224.0f), 0.0f,
                    1.0f};
  EffectObject& veil = g_FlareVeilSprite;
  InitEffectSprite(&veil, centre, std::trunc(app.scale2dX * 640.0f),
                   std::trunc(app.scale2dY * 448.0f), kVeilTexture, 128);
  const float e = x * 0.003921568f;
  SetEffectSpriteColor(&veil, ColourByte(static_cast<float>(r) * e),
                       ColourByte(static_cast<float>(g) * e), ColourByte(static_cast<float>(b) * e),
                       128);
  veil.centre.z = kFlareRingDepth;
  veil.viewFilter = static_cast<std::uint8_t>(view);
  veil.blendKind = 1;
}

void DrawSunSprite(int view) {
  SetDefaultEffectRenderStates();
  SetVertexShaderById(kEffectsUnfoggedShader);
  EffectObject& sprite = g_SunSprites[view];
  if (IsSplitView(view)) {
    DrawEffectSprite3D(&sprite, Parity());
    return;
  }
  FlareOcclusion& o = g_FlareOcclusion;
  // Without queries only they would have drawn the sprite.
  if (!o.available || !o.total || !o.visible || !g_Device) {
    o.factor = o.previousFactor = 1.0f;
    return;
  }
  // The first pass counts the sprite's pixels with depth ignored. Only alpha is writable
  // meanwhile, or the sun would show through whatever hides it; the full mask must be back before
  // the second pass draws the colour.
  g_Device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_ALPHA);
  o.total->Issue(D3DISSUE_BEGIN);
  DrawEffectSpriteNoDepth(&sprite, Parity());
  o.total->Issue(D3DISSUE_END);
  g_Device->SetRenderState(D3DRS_COLORWRITEENABLE,
                           D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                               D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA);
  o.visible->Issue(D3DISSUE_BEGIN);
  DrawEffectSprite3D(&sprite, Parity());
  o.visible->Issue(D3DISSUE_END);
  DWORD total = 0, visible = 0;
  const std::uint32_t totalReads = ReadQueryCount(o.total, &total);
  const std::uint32_t visibleReads = ReadQueryCount(o.visible, &visible);
  // One late query is enough to keep the last measured factor, since a ratio needs both counts.
  if (totalReads >= kFlareQueryReadLimit || visibleReads >= kFlareQueryReadLimit) {
    o.factor = o.previousFactor;
    return;
  }
  float v = total ? static_cast<float>(visible) / static_cast<float>(total) : 0.0f;
  // Squaring dims the flare faster than the sun is covered: 40 of 100 pixels gives 0.16. The clamp
  // handles a visible count above the total.
  v = std::min(v, 1.0f);
  o.factor = o.previousFactor = v * v;
}

void DrawFlareRings() {
  SetDefaultEffectRenderStates();
  if (g_Device) SetVertexDeclarationCached(g_Device, g_DeclScreenColorUv);
  ClearVertexShader();
  const float factor = g_FlareOcclusion.factor;
  EffectObject& veil = g_FlareVeilSprite;
  // The cap is a quarter of the veil's 128, so factors from 0.25 up look alike, while 0.16 gives
  // 20. The scaled value stays in the sprite until SetupFlareVeil restores 128.
  veil.alpha = static_cast<std::uint8_t>(
      std::min(static_cast<int>(static_cast<float>(veil.alpha) * factor), 32));
  DrawEffectSpriteScreen(&veil, Parity());
  for (int i = kFlareRingCount - 1; i >= 0; --i) {
    EffectObject& ring = g_FlareRingSprites[i];
    const int v = static_cast<int>(static_cast<float>(ring.alpha) * factor);
    if (v <= 0) continue;
    const std::uint8_t own = ring.alpha;
    ring.alpha = static_cast<std::uint8_t>(std::min(v, 32));
    DrawEffectSpriteScreen(&ring, Parity());
    // Restored so the next scaling starts from the ring's own alpha instead of compounding.
    ring.alpha = own;
  }
}

void DrawSunGlow(int view) {
  const SunRecord* sun = GetCurrentSunRecord();
  if (!sun || !(sun->sunFlags & kSunGlow)) return;
  SetDefaultEffectRenderStates();
  SetVertexShaderById(kEffectsUnfoggedShader);
  EffectObject& sprite = g_SunSprites[view];
  GetSunWorldPoint(&sprite.centre, view);
  DrawEffectSprite3D(&sprite, Parity());
}

// Borrows a pool object for one draw: it is set up, drawn and killed within this call. With the
// pool full, just this glow is dropped.
void SpawnSunGlowEffect(int view) {
  const SunRecord* sun = GetCurrentSunRecord();
  if (!sun || !(sun->sunFlags & kSunGlow) || GetCurrentMapId() == 10) return;
  Vec4 p{};
  GetSunWorldPoint(&p, view);
  EffectObject* glow = AllocEffectObject(2);
  if (!glow) return;
  InitEffectSprite(glow, p, 800.0f, 800.0f, kSpawnedGlowTexture, 64);
  glow->flags |= kEffectGuardBandTest;
  glow->viewFilter = static_cast<std::uint8_t>(view);
  // Full-intensity vertices; the alpha byte keeps its 64.
  for (auto& set : glow->blocks)
    for (EffectVertexBlock& block : set)
      for (auto& c : block.colour) c[0] = c[1] = c[2] = c[3] = 128;
  glow->draw = nullptr;
  DrawEffectSprite3D(glow, Parity());
  KillEffectObject(glow);
}
