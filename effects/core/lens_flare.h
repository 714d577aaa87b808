// The lens flare of every battlefield map's sun (render/sun_table: the suns). Each view keeps
// its flare alpha (0-85, moving by one a drawn frame with the flare byte of the area its camera is
// in) and sun sprite. The sun is drawn at the view's far fog distance; in the full-screen
// views two occlusion queries measure how much of it the scene hides, and that factor scales
// the fourteen rings and the veil drawn across the screen.
#pragma once
#include <array>
#include <cstdint>

#include "core/math3d.h"
#include "effects/core/effect_records.h"
#include "platform/d3d9/d3d9.h"
#include "render/sun_table.h"

inline constexpr int kFlareViewCount = kSunViewCount;
inline constexpr int kFlareRingCount = 14;
inline constexpr std::uint32_t kFlareAlphaMax = 85;
inline constexpr std::uint32_t kFlareQueryReadLimit = 100000;

// Per view.
extern std::uint32_t g_FlareAlpha[kFlareViewCount];
extern EffectObject g_SunSprites[kFlareViewCount];
// Shared by the views.
extern EffectObject g_FlareRingSprites[kFlareRingCount];
extern EffectObject g_FlareVeilSprite;

struct FlareOcclusion {
  float factor;          // 0-1
  float previousFactor;  // kept for a read that times out
  IDirect3DQuery9* total;
  IDirect3DQuery9* visible;
  std::uint8_t available;
};
extern FlareOcclusion g_FlareOcclusion;

// Every view's sprite, sun position and flare alpha (85), then the two queries. Where either
// query cannot be made the other goes too and the flare draws as without queries.
void InitStageLensFlare();
bool HasFlareOcclusionQueries();
// Both queries go; the available flag stays.
void ReleaseFlareOcclusionQueries();

void DrawViewLensFlare(int view);
void DrawLensFlare(int view, std::uint16_t alpha, int rings);
void GetSunWorldPoint(Vec4* out, int view);

// Steps of the flare.
void DrawSunSprite(int view);
void DrawSunGlow(int view);
void SpawnSunGlowEffect(int view);
void SetupFlareRingSprite(int i, const Vec4& s, int view, float size, float r, float g, float b,
                          float w, int texture, float t);
void SetupFlareVeil(int view, int r, int g, int b, float x);
void DrawFlareRings();
void InitSunGlowSprite(int view);
void InitSunDiscSprite(int view);
