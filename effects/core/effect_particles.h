// Particle systems (pool 5): up to 64 camera-facing quads of one record drawn together from one
// shared dynamic buffer. The particle sets of the environment and the bursts draw them as
// separate quads; the fire jet lays 64 of them along a Hermite curve from its launch point to
// a moving anchor and draws them as one band.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "effects/core/effect_records.h"
#include "platform/d3d9/d3d9.h"

// 384 vertices of 24 bytes (position, colour, uv): the whole band of a fire jet.
inline constexpr UINT kParticleStripBufferBytes = 9216;
inline constexpr int kParticleStripVertices = 384;

// The shared buffer of every particle-system draw: made at battle start and on device
// restore, released on device loss and at battle end. A draw without it draws nothing.
bool HasParticleStripVertexBuffer();
void CreateParticleStripVertexBuffer();
void ReleaseParticleStripVertexBuffer();
IDirect3DVertexBuffer9* GetParticleStripVertexBuffer();

// c0 = -R a - U b, c1 = R a + U b, c2 = R a - U b, c3 = -R a + U b with the view's billboard
// axes right R and up U.
void BuildBillboardQuadCorners(Vec4 corners[4], float a, float b);

// Common set-up: texture and UV of the atlas cell, one strip (strips of 2 or more count as 1),
// centre, alpha, half sizes 1, age 0, every view, blend kind, the event flag. A slot without
// its vertex buffers is killed at once (false).
bool InitParticleSystem(EffectParticleSystem* system, const Vec4& centre, int cellId, int alpha,
                        int blendKind, int strips);
// The same with the cell's cut-out texture over UV 0..1.
bool InitJetSystem(EffectParticleSystem* system, const Vec4& start, int cellId, int alpha,
                   int blendKind, int strips);
// Every particle of the strip at the centre (w 1), still, colour (r, g, b), the system's alpha.
void InitJetParticles(EffectParticleSystem* system, int b, int r, int g);

// A band from `start` to the anchor, fading in over 35 ticks and drawn in from its tail after
// tick 24 until it vanishes at 75; fades out in at most 20 ticks once its anchor goes stale.
// With `withLight` a point light at the start follows the anchor (none when none is free).
EffectParticleSystem* SpawnAnchoredFireJet(int anchor, const Vec4& start, const Vec4& direction,
                                           int cellId, float halfSize, int r, int g, int b,
                                           bool withLight);
void UpdateFireJet(EffectParticleSystem* system);

void DrawParticleSystem(EffectParticleSystem* system, std::uint32_t parity);
void DrawFireJet(EffectParticleSystem* system, std::uint32_t parity);
