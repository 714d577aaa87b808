// Effect sprites: set-up and helpers of the EffectObject record, the four draw callbacks, the
// visibility tests, the view billboard, the sun flare's lens projection and the two dynamic quad
// buffers every sprite draw fills (the blend kinds and default render states of effect drawing
// are render/effect_render_states').
//
// Colours count 128 as full (texture stage 0 modulates by two), and so does alpha.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "effects/core/effect_records.h"
#include "platform/d3d9/d3d9.h"
#include "render/effect_render_states.h"

// The vertex shaders of effect drawing (shader library): plain and fogged.
inline constexpr int kEffectShaderPlain = 25;
inline constexpr int kEffectShaderFogged = 26;

// Vertices of the two quad buffers.
struct EffectWorldVertex {
  float x, y, z;
  std::uint32_t colour;
  float u, v;
};
static_assert(sizeof(EffectWorldVertex) == 24);
struct EffectScreenVertex {
  float x, y, z, rhw;
  std::uint32_t colour;
  float u, v;
};
static_assert(sizeof(EffectScreenVertex) == 28);

// --- set-up and helpers
// Age 1, blend kind 1, rotation mode 2, view filter 8, scale 1, no rotation, corners of a
// width x height quad round the centre, texture and frames of the atlas cell, every vertex
// (128, 128, 128, alpha); no update callback, drawn by DrawEffectSprite3D. Alpha above 256
// leaves the alpha field 0 and takes alpha from the vertex colours. The work area is left.
void InitEffectSprite(EffectObject* sprite, const Vec4& centre, float width, float height,
                      int atlasId, int alpha);
// Texture, frame range and cell size of the atlas cell; ids 46 and up are untextured.
void SetEffectSpriteTexture(EffectObject* sprite, int atlasId);
void SetEffectSpriteFrameUV(EffectObject* sprite);
// Advances the frame by the delay; 1 when it wrapped to the first frame.
int StepEffectSpriteFrame(EffectObject* sprite);
void SetEffectSpriteColor(EffectObject* sprite, int r, int g, int b, int a);
void ShowEffectSprite(EffectObject* sprite);  // drawn fogged
void PlaceEffectSpriteOnOrbit(EffectObject* sprite);
// Width and height of the quad its corners span (before scale).
float GetEffectSpriteWidth(const EffectObject* sprite);
float GetEffectSpriteHeight(const EffectObject* sprite);

// M x the rotation of mode 0..7 built from the sprite's angles and the camera's pitch and yaw.
Mat4 ApplyEffectRotationMode(int mode, const Mat4& m, const Vec4& rotation, float cameraPitch,
                             float cameraYaw);

// --- draw callbacks
void DrawEffectSprite3D(EffectObject* sprite, std::uint32_t parity);
void DrawEffectSpriteBillboard(EffectObject* sprite, std::uint32_t parity);
void DrawEffectSpriteScreen(EffectObject* sprite, std::uint32_t parity);
void DrawEffectSpriteNoDepth(EffectObject* sprite, std::uint32_t parity);

// --- visibility
// 6-bit outcode of the centre against the current camera's cull volume (0 inside; -0 counts
// as outside).
int GetClipOutcode(const Vec4& point);
bool IsOutsideGuardBand(int camera, const Vec4& point);

// --- per view
void ApplyEffectSpriteFog(int view);
void SetEffectBillboardMatrix(int view);
void ComputeBillboardAxes(int view);
const Mat4& GetEffectBillboardMatrix();
void GetEffectBillboardAxes(Vec4* right, Vec4* up);
// Device world, view and projection of a view for the sun flare; also stored as the camera's
// view, projection and cull matrices.
void SetupEffectLensProjection(int view);

// --- the two quad buffers (battle start and device restore / battle end and device loss)
void CreateEffectVertexBuffers();
void ReleaseEffectVertexBuffers();
bool HasEffectVertexBuffers();
IDirect3DVertexBuffer9* GetEffectWorldQuadBuffer();
IDirect3DVertexBuffer9* GetEffectScreenQuadBuffer();

// Tests watch which sprites draw through this hook, called after a sprite passed its tests
// and before its quad is drawn, with the callback's name. Null in the program.
extern void (*g_EffectSpriteDrawHook)(const char* callback, const EffectObject* sprite, int alpha);
