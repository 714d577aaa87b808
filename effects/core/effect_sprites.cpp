/*
 * Sets up effect sprites, picks their atlas frame and draws each as one quad through Direct3D 9,
 * in the world or on the screen. InitEffectSprite fills a record and installs DrawEffectSprite3D;
 * the other draw callbacks share its signature. Each callback filters by view, picks a colour and
 * texture block by camera and parity, rewrites a shared dynamic quad buffer, sets blend, shader
 * and texture states, draws, and undoes the states that would leak. CreateEffectVertexBuffers has
 * to run before drawing, and SetEffectBillboardMatrix before the billboards of a view. The blend
 * preset cache carries the last blend kind from one draw to the next.
 */
#include "effects/core/effect_sprites.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/state/battle_session.h"
#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "effects/core/effect_atlas.h"
#include "platform/d3dx/d3dx9math.h"
#include "render/cameras.h"
#include "render/views.h"

// Optional observer, called with the callback's name, the sprite and the alpha in use. It runs
// after the visibility tests and before the quad is filled, so sprites that are filtered out are
// not reported.
void (*g_EffectSpriteDrawHook)(const char*, const EffectObject*, int) = nullptr;

namespace {

constexpr UINT kWorldQuadBytes = 4 * sizeof(EffectWorldVertex);
constexpr UINT kScreenQuadBytes = 4 * sizeof(EffectScreenVertex);

// One quad serves all world sprites and one all screen sprites: each draw overwrites it just
// before drawing. Both are owned here, made by CreateEffectVertexBuffers and released by
// ReleaseEffectVertexBuffers.
IDirect3DVertexBuffer9* g_worldQuad = nullptr;
IDirect3DVertexBuffer9* g_screenQuad = nullptr;
// Holds one view at a time and is identity until SetEffectBillboardMatrix is first called.
Mat4 g_billboard = MatrixIdentity();
Vec4 g_billboardRight{1, 0, 0, 0};
Vec4 g_billboardUp{0, 1, 0, 0};

int CurrentCamera() { return GetCurrentCameraIndex() & 7; }

// The parts are not masked, so each must be at most 255 or it spills into its neighbour. Argb(255,
// 16, 32, 48) gives 0xFF102030.
std::uint32_t Argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return a << 24 | r << 16 | g << 8 | b;
}

// Cameras 2 and 3 read the second block set and the others the first. Only the lowest bit of
// parity counts, so 5 picks block 1.
const EffectVertexBlock& BlockFor(const EffectObject* s, int camera, std::uint32_t parity) {
  return s->blocks[camera == 2 || camera == 3 ? 1 : 0][parity & 1];
}

// Vectors are rows here, so the offset sits in the fourth row and this matrix has to come last in
// a product, after scale and rotation.
Mat4 Translation(const Vec4& p) {
  Mat4 m = MatrixIdentity();
  m.m[3][0] = p.x;
  m.m[3][1] = p.y;
  m.m[3][2] = p.z;
  return m;
}

// View filter and culling shared by the world draws; false when the sprite is not drawn.
bool PassesWorldTests(EffectObject* s, int camera, bool guardBandAllowed) {
  // A filter of 8 or more lets the sprite into every view; InitEffectSprite sets 8.
  if (s->viewFilter < 8 && s->viewFilter != camera) return false;
  // A sprite with the guard band flag skips the strict clip test only where the caller allows it,
  // and that caller then runs IsOutsideGuardBand itself. Orbit placement rewrites centre and
  // rotation.z, so callers must run these tests before they build the world matrix.
  const bool guard = guardBandAllowed && (s->flags & kEffectGuardBandTest);
  if (!guard && GetClipOutcode(s->centre) != 0) return false;
  if (s->flags & kEffectOnOrbit) PlaceEffectSpriteOnOrbit(s);
  return true;
}

void FillWorldQuad(const EffectObject* s, std::uint32_t colour) {
  if (!g_worldQuad) return;
  void* data = nullptr;
  // Discard lets the driver hand out fresh memory while earlier quads are still waiting to be
  // drawn. The old contents are lost, so all four vertices are written each time.
  if (FAILED(g_worldQuad->Lock(0, kWorldQuadBytes, &data, D3DLOCK_DISCARD)) || !data) return;
  auto* v = static_cast<EffectWorldVertex*>(data);
  for (int i = 0; i < 4; ++i)
    v[i] = {s->corners[i].x, s->corners[i].y, s->corners[i].z, colour, s->uv[i][0], s->uv[i][1]};
  g_worldQuad->Unlock();
}

// Shader, world matrix, declaration and stream of a world quad.
void BindWorldQuad(const EffectObject* s, const Mat4& m, int camera) {
  // Fog constants are uploaded only for the fogged shader, and for the camera being drawn, since
  // each view has its own fog.
  if (s->flags & kEffectFogged) {
    SetVertexShaderById(kEffectShaderFogged);
    ApplyEffectSpriteFog(camera);
  } else {
    SetVertexShaderById(kEffectShaderPlain);
  }
  SetVertexShaderMatrix(0, m);
  SetVertexDeclarationCached(g_Device, g_DeclWorldColorUv);
  SetStreamSourceCached(g_Device, g_worldQuad, sizeof(EffectWorldVertex));
}

// Stage 0 takes the diffuse colour alone when there is no texture.
void BindSpriteTexture(IDirect3DTexture9* texture, bool fallback) {
  g_Device->SetTexture(0, texture);
  if (texture || !fallback) return;
  g_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  g_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
}

// Undoes what the draw changed. The kind, texture and fallback must be those used for the draw,
// because they decide which states are put back.
void RestoreAfterDraw(int kind, IDirect3DTexture9* texture, bool fallback) {
  if (kind == kEffectBlendAlphaMask) g_Device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  if (texture || !fallback) return;
  g_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  g_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X);
}

// The mask kind draws alpha only: on, add, one, zero, alpha channel only.
void SetAlphaMaskStates() {
  g_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  g_Device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  g_Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  g_Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  g_Device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_ALPHA);
}

// Keeps the low eight bits, so 256 becomes 0 and -1 becomes 255.
std::uint8_t Byte(int v) { return static_cast<std::uint8_t>(v); }

}  // namespace

// --- set-up and helpers

void InitEffectSprite(EffectObject* s, const Vec4& centre, float width, float height, int atlasId,
                      int alpha) {
  s->age = 1;
  s->blendKind = kEffectBlendAdditive;
  s->flags = 0;
  // Stays 0 when vertex alpha is chosen below. The cast to 16 bits sends negative values that way
  // too: -1 reads as 65535, which is above 256.
  s->alpha = 0;
  // Kept as the game has it: 256 is not above 256 and lands in the byte as 0.
  if (static_cast<std::uint16_t>(alpha) > 256)
    s->flags = kEffectVertexAlpha;
  else
    s->alpha = static_cast<std::uint8_t>(alpha);
  // Mode 2 rolls by rotation.z and then follows the camera's pitch and yaw, so a new sprite faces
  // the viewer.
  s->rotationMode = 2;
  s->frameDelay = 0;
  s->frameCounter = 0;
  // The texture comes first: the UV step reads the cell size, texture size and frame that it sets.
  SetEffectSpriteTexture(s, atlasId);
  SetEffectSpriteFrameUV(s);
  for (auto& set : s->blocks)
    for (EffectVertexBlock& b : set)
      for (auto& c : b.colour) {
        // Stage 0 multiplies texture and colour by two, so 128 is close to neutral: 2 * 128 / 255
        // is about 1.004.
        c[0] = c[1] = c[2] = 128;
        c[3] = s->alpha;
      }
  const float w = width / 2, h = height / 2;
  // Corners are in triangle strip order and match the order of the uv array. They lie around the
  // origin, so scale and rotation work about the sprite's middle.
  s->corners[0] = {-w, -h, 0, 1};
  s->corners[1] = {-w, h, 0, 1};
  s->corners[2] = {w, -h, 0, 1};
  s->corners[3] = {w, h, 0, 1};
  s->scale = {1, 1, 1, 1};
  s->rotation = {0, 0, 0, 0};
  s->centre = centre;
  // The callbacks and the view filter are reset here, so a caller sets its own only after this
  // call.
  s->update = nullptr;
  s->viewFilter = 8;
  s->draw = DrawEffectSprite3D;
}

void SetEffectSpriteTexture(EffectObject* s, int atlasId) {
  // Sheets with ids above 40 count as 512 wide: id 46 gets 512, id 18 gets 256.
  s->textureWidth = atlasId > 40 ? 512 : 256;
  s->textureHeight = 256;
  if (atlasId >= 0 && atlasId < kEffectAtlasCellCount) {
    const EffectAtlasCell& cell = g_EffectAtlasCells[atlasId];
    for (auto& set : s->blocks)
      for (EffectVertexBlock& b : set) b.texture = cell.texture;
    s->firstFrame = cell.firstFrame;
    s->endFrame = cell.endFrame;
    s->frame = cell.firstFrame;
    s->cellWidth = cell.frameWidth;
    s->cellHeight = cell.frameHeight;
    return;
  }
  for (auto& set : s->blocks)
    for (EffectVertexBlock& b : set) b.texture = nullptr;
  // An id outside the table has no texture and an empty frame range, and its cell covers the whole
  // texture. StepEffectSpriteFrame then reports a wrap on every call.
  s->firstFrame = s->endFrame = s->frame = 0;
  s->cellWidth = s->textureWidth;
  s->cellHeight = s->textureHeight;
}

void SetEffectSpriteFrameUV(EffectObject* s) {
  // A cell without a frame size (id 40) is one frame over the whole texture.
  const int columns = s->cellWidth ? std::max(s->textureWidth / s->cellWidth, 1) : 1;
  const int rows = s->cellHeight ? std::max(s->textureHeight / s->cellHeight, 1) : 1;
  // Frames are numbered across the whole sheet, row by row. With four columns, frame 9 is column
  // 1, row 2. A frame past the end keeps its column and is held on the last row.
  const int col = s->frame % columns;
  const int row = std::min(s->frame / columns, rows - 1);
  const float du = 1.0f / static_cast<float>(columns), dv = 1.0f / static_cast<float>(rows);
  // Pulls the edges inwards so that filtering does not pick up the neighbouring cell. It is half a
  // texel on a 256 side and a whole one on a 512 side.
  constexpr float e = 1.0f / 512.0f;
  const float left = static_cast<float>(col) * du + e;
  const float right = static_cast<float>(col + 1) * du - e;
  const float top = static_cast<float>(row) * dv + e;
  const float bottom = static_cast<float>(row + 1) * dv - e;
  const float uv[4][2] = {{left, top}, {left, bottom}, {right, top}, {right, bottom}};
  std::memcpy(s->uv, uv, sizeof(uv));
}

// Advances the frame number only; the uv array stays as it was until SetEffectSpriteFrameUV runs.
int StepEffectSpriteFrame(EffectObject* s) {
  // A frame lasts frameDelay + 1 calls: with a delay of 1, the first call counts and the second
  // moves on.
  if (s->frameCounter < s->frameDelay) {
    ++s->frameCounter;
  } else {
    ++s->frame;
    s->frameCounter = 0;
  }
  // The end frame is exclusive: a range of 8 to 12 shows 8, 9, 10 and 11, then returns 1 as it
  // goes back to 8.
  if (s->frame < s->endFrame) return 0;
  s->frame = s->firstFrame;
  return 1;
}

// Writes both the sprite's alpha and the alpha of each vertex colour, so the two agree whether or
// not the vertex alpha flag is set. Values are cut to bytes, so an alpha of 256 becomes 0.
void SetEffectSpriteColor(EffectObject* s, int r, int g, int b, int a) {
  s->alpha = Byte(a);
  for (auto& set : s->blocks)
    for (EffectVertexBlock& block : set)
      for (auto& c : block.colour) {
        c[0] = Byte(r);
        c[1] = Byte(g);
        c[2] = Byte(b);
        c[3] = Byte(a);
      }
}

// Sets the fog flag and nothing else; whether the sprite is drawn depends on viewFilter and the
// clip tests.
void ShowEffectSprite(EffectObject* s) { s->flags |= kEffectFogged; }

// Rolls the x axis by the angle in work[1], then turns it with the camera, so the orbit is a ring
// that faces the current view. The radius is work[2] and the ring's middle is work[4] to work[7].
// The result depends on the camera, so it is worked out again for each view while drawing.
void PlaceEffectSpriteOnOrbit(EffectObject* s) {
  Vec4 angles{};
  GetCameraAngles(CurrentCamera(), &angles);
  const float angle = s->work[1].f;
  const Mat4 r = MatrixMultiply(MatrixMultiply(MatrixRotationZ(angle), MatrixRotationX(angles.x)),
                                MatrixRotationY(angles.y));
  const Vec4 d = Vec4Transform({1, 0, 0, 1}, r);
  const float radius = s->work[2].f;
  s->centre.x = s->work[4].f + radius * d.x;
  s->centre.y = s->work[5].f + radius * d.y;
  s->centre.z = s->work[6].f + radius * d.z;
  s->centre.w = s->work[7].f;
  // The sprite rolls with its angle, keeping the same side towards the ring's middle.
  s->rotation.z = angle;
}

// Read from the corners, so scale is not included.
float GetEffectSpriteWidth(const EffectObject* s) { return s->corners[2].x - s->corners[0].x; }
float GetEffectSpriteHeight(const EffectObject* s) { return s->corners[1].y - s->corners[0].y; }

Mat4 ApplyEffectRotationMode(int mode, const Mat4& m, const Vec4& r, float pitch, float yaw) {
  auto x = MatrixRotationX, y = MatrixRotationY, z = MatrixRotationZ;
  // Applies the rotations left to right after m, which already holds the scale.
  auto chain = [&](std::initializer_list<Mat4> rotations) {
    Mat4 out = m;
    for (const Mat4& rot : rotations) out = MatrixMultiply(out, rot);
    return out;
  };
  // Modes 0, 1, 2 and 4 roll, pitch and yaw in that order and differ only in which angles come
  // from the camera: 2 takes both, 0 the pitch, 1 the yaw and 4 none.
  switch (mode & 7) {
    case 0:
      return chain({z(r.z), x(pitch), y(r.y)});
    case 1:
      return chain({z(r.z), x(r.x), y(yaw)});
    case 2:
      return chain({z(r.z), x(pitch), y(yaw)});
    case 3:
      // With r.x at 0 the two turns add up to the camera's yaw. A tilt between them makes the quad
      // turn towards the camera about a leaning axis.
      return chain({y(WrapAngleToPi(yaw - r.y)), x(r.x), y(r.y)});
    case 4:
      return chain({z(r.z), x(r.x), y(r.y)});
    case 5:
      return chain({x(r.y), x(r.x), z(r.z), y(r.w)});
    case 6:
      return chain({y(r.y), x(r.x), z(r.z)});
    default:
      return chain({y(r.y), x(r.x), y(r.w)});
  }
}

// --- draw callbacks

void DrawEffectSprite3D(EffectObject* s, std::uint32_t parity) {
  if (!g_Device) return;
  const int camera = CurrentCamera();
  if (!PassesWorldTests(s, camera, true)) return;
  Vec4 angles{};
  GetCameraAngles(camera, &angles);
  const Mat4 m = MatrixMultiply(
      ApplyEffectRotationMode(s->rotationMode, MatrixScaling(s->scale.x, s->scale.y, s->scale.z),
                              s->rotation, angles.x, angles.y),
      Translation(s->centre));
  // Uses the centre after orbit placement, unlike the clip test, which ran before it.
  if ((s->flags & kEffectGuardBandTest) && IsOutsideGuardBand(camera, s->centre)) return;
  const EffectVertexBlock& block = BlockFor(s, camera, parity);
  // A world quad has one colour for all four corners, so in vertex alpha mode the first corner's
  // alpha stands for the whole quad.
  const std::uint32_t alpha = (s->flags & kEffectVertexAlpha) ? block.colour[0][3] : s->alpha;
  if (g_EffectSpriteDrawHook) g_EffectSpriteDrawHook("DrawEffectSprite3D", s, int(alpha));
  FillWorldQuad(s, Argb(alpha, block.colour[0][0], block.colour[0][1], block.colour[0][2]));
  SetEffectBlendMode(g_Device, s->blendKind);
  // Has to follow SetEffectBlendMode, because it overrides the blend states set there.
  if (s->blendKind == kEffectBlendAlphaMask) SetAlphaMaskStates();
  SetBlendPresetCache(s->blendKind);
  BindWorldQuad(s, m, camera);
  BindSpriteTexture(block.texture, true);
  g_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  RestoreAfterDraw(s->blendKind, block.texture, true);
}

// Takes its turn from the matrix stored for the view, so rotation and rotationMode have no effect.
// The guard band flag is ignored too: a centre outside the view is not drawn.
void DrawEffectSpriteBillboard(EffectObject* s, std::uint32_t parity) {
  if (!g_Device) return;
  const int camera = CurrentCamera();
  if (!PassesWorldTests(s, camera, false)) return;
  const Mat4 m =
      MatrixMultiply(MatrixMultiply(g_billboard, MatrixScaling(s->scale.x, s->scale.y, s->scale.z)),
                     Translation(s->centre));
  const EffectVertexBlock& block = BlockFor(s, camera, parity);
  if (g_EffectSpriteDrawHook) g_EffectSpriteDrawHook("DrawEffectSpriteBillboard", s, s->alpha);
  FillWorldQuad(s, Argb(s->alpha, block.colour[0][0], block.colour[0][1], block.colour[0][2]));
  // Kept as the game has it: billboards draw additive whatever their blend kind.
  if (GetBlendPresetCache() != kEffectBlendAdditive) {
    g_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    g_Device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    g_Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    g_Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    if (s->blendKind == kEffectBlendAlphaMask)
      g_Device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_ALPHA);
    SetBlendPresetCache(kEffectBlendAdditive);
  }
  BindWorldQuad(s, m, camera);
  BindSpriteTexture(block.texture, true);
  g_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  RestoreAfterDraw(s->blendKind, block.texture, true);
}

void DrawEffectSpriteScreen(EffectObject* s, std::uint32_t parity) {
  if (!g_Device || !g_screenQuad) return;
  const int camera = CurrentCamera();
  if (s->viewFilter < 8 && s->viewFilter != camera) return;
  const EffectVertexBlock& block = BlockFor(s, camera, parity);
  Mat4 t = MatrixIdentity();
  Vec4 o = s->centre;
  // The split layout applies only while neither an event scene nor a one-view flag is set.
  const bool split = (g_BattleFlags & BATTLE_SPLIT_SCREEN) &&
                     !(g_BattleFlags & (BATTLE_EVENT_SCENE | BATTLE_ONE_VIEW_MASK));
  if (!split) {
    t = MatrixRotationZ(s->rotation.z);
  } else {
    t.m[1][0] = 0;
    t.m[1][1] = 0.5f;
    t.m[1][2] = 0;
    t.m[1][3] = 0;
    // Each half shows the full layout at half height. On a 480 high buffer a sprite at y 240 moves
    // by 120, to 120 for camera 1 and 360 for camera 2, the middles of the two halves.
    const float quarter = static_cast<float>(CurrentAppView().backBufferHeight) * 0.25f;
    if (camera == 1) o.y -= quarter;
    if (camera == 2) o.y += quarter;
  }
  // 1 and kEffectScreenFrontDepth pass through unchanged as ready depths. Other values are
  // distances turned round, larger being nearer: 13107 gives 0.8, and anything above 65535 is held
  // at 0.
  float z;
  if (s->centre.z == 1.0f)
    z = 1.0f;
  else if (s->centre.z == kEffectScreenFrontDepth)
    z = kEffectScreenFrontDepth;
  else
    z = std::max(1.0f - s->centre.z / 65535.0f, 0.0f);
  if (g_EffectSpriteDrawHook) g_EffectSpriteDrawHook("DrawEffectSpriteScreen", s, s->alpha);
  void* data = nullptr;
  if (FAILED(g_screenQuad->Lock(0, kScreenQuadBytes, &data, D3DLOCK_DISCARD)) || !data) return;
  auto* v = static_cast<EffectScreenVertex*>(data);
  for (int i = 0; i < 4; ++i) {
    const Vec4 p = Vec4Transform(s->corners[i], t);
    const auto& c = block.colour[i];
    // Unlike the world quads, each corner keeps its own colour and, in vertex alpha mode, its own
    // alpha, so a screen sprite can carry a gradient.
    const std::uint32_t a = (s->flags & kEffectVertexAlpha) ? c[3] : s->alpha;
    // A w of 1 goes with positions already in pixels, which the device does not transform again.
    v[i] = {p.x + o.x, p.y + o.y, z, 1.0f, Argb(a, c[0], c[1], c[2]), s->uv[i][0], s->uv[i][1]};
  }
  g_screenQuad->Unlock();
  // The states are sent only when the kind differs from the last one recorded in the cache.
  if (s->blendKind != GetBlendPresetCache()) {
    SetEffectBlendMode(g_Device, s->blendKind);
    if (s->blendKind == kEffectBlendAlphaMask)
      g_Device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_ALPHA);
    SetBlendPresetCache(s->blendKind);
  }
  if (s->flags & kEffectFogged) {
    std::uint8_t r = 0, g = 0, b = 0;
    GetViewFogColour(camera, &r, &g, &b);
    g_Device->SetRenderState(D3DRS_FOGCOLOR, Argb(255, r, g, b));
    g_Device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  }
  BindSpriteTexture(block.texture, true);
  SetVertexDeclarationCached(g_Device, g_DeclScreenColorUv);
  SetStreamSourceCached(g_Device, g_screenQuad, sizeof(EffectScreenVertex));
  g_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  RestoreAfterDraw(s->blendKind, block.texture, true);
  // Fog is switched off whether or not this sprite used it, so the next screen sprite starts
  // without it.
  g_Device->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

void DrawEffectSpriteNoDepth(EffectObject* s, std::uint32_t parity) {
  if (!g_Device) return;
  const int camera = CurrentCamera();
  if (!PassesWorldTests(s, camera, true)) return;
  Vec4 angles{};
  GetCameraAngles(camera, &angles);
  const Mat4 m = MatrixMultiply(
      ApplyEffectRotationMode(s->rotationMode, MatrixScaling(s->scale.x, s->scale.y, s->scale.z),
                              s->rotation, angles.x, angles.y),
      Translation(s->centre));
  if ((s->flags & kEffectGuardBandTest) && IsOutsideGuardBand(camera, s->centre)) return;
  const EffectVertexBlock& block = BlockFor(s, camera, parity);
  const std::uint32_t alpha = (s->flags & kEffectVertexAlpha) ? block.colour[0][3] : s->alpha;
  if (g_EffectSpriteDrawHook) g_EffectSpriteDrawHook("DrawEffectSpriteNoDepth", s, int(alpha));
  FillWorldQuad(s, Argb(alpha, block.colour[0][0], block.colour[0][1], block.colour[0][2]));
  if (s->blendKind != GetBlendPresetCache()) {
    SetEffectBlendMode(g_Device, s->blendKind);
    SetBlendPresetCache(s->blendKind);
  }
  BindWorldQuad(s, m, camera);
  // False leaves the stage 0 operations alone when there is no texture, and RestoreAfterDraw gets
  // the same value below.
  BindSpriteTexture(block.texture, false);
  // Without the depth test the sprite also covers geometry that stands in front of it.
  g_Device->SetRenderState(D3DRS_ZENABLE, FALSE);
  g_Device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  g_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  g_Device->SetRenderState(D3DRS_ZENABLE, TRUE);
}

// --- visibility

int GetClipOutcode(const Vec4& point) {
  // Returns 0 inside the view, else one bit for each plane crossed. No division by w is needed:
  // with x = -3 and w = 2, x becomes -0.5 and sets bit 1. The two values tested on an axis add up
  // to w, so a point with negative w always sets a bit.
  Vec4 c = Vec4Transform(point, *GetCameraCullMatrix(CurrentCamera()));
  // The cameras' cull table is view x projection (x and y in -w..w); the test wants the
  // visible volume at 0..w on every axis.
  c.x = (c.x + c.w) * 0.5f;
  c.y = (c.y + c.w) * 0.5f;
  int code = 0;
  if (std::signbit(c.x)) code |= 1;
  if (std::signbit(c.w - c.x)) code |= 2;
  if (std::signbit(c.y)) code |= 4;
  if (std::signbit(c.w - c.y)) code |= 8;
  if (std::signbit(c.z)) code |= 16;
  if (std::signbit(c.w - c.z)) code |= 32;
  return code;
}

bool IsOutsideGuardBand(int camera, const Vec4& point) {
  const int i = camera & 7;
  const Vec4 c = Vec4Transform(point, MatrixMultiply(g_CameraViews[i], g_CameraProjections[i]));
  const float x = c.x / c.w, y = c.y / c.w, z = c.z / c.w;
  // The band is three times the visible width and height, so a large sprite whose centre has left
  // the screen is still drawn. Written as a negation so that a NaN from a zero w counts as
  // outside.
  return !(x >= -3.0f && x <= 3.0f && y >= -3.0f && y <= 3.0f && z >= 0.0f && z <= 1.0f);
}

// --- per view

void ApplyEffectSpriteFog(int view) {
  if (!g_Device) return;
  // Shader constants keep their values between draws, so both registers are put back to ones for
  // every fogged sprite.
  const float one[4] = {1, 1, 1, 1};
  g_Device->SetVertexShaderConstantF(1, one, 1);
  g_Device->SetVertexShaderConstantF(kRegEffectColour, one, 1);
  SetShaderFogConstant(GetViewFogNear(view), 1.0f / 255.0f, GetViewFogBias(view),
                       GetViewFogScale(view));
  std::uint8_t r = 0, g = 0, b = 0;
  GetViewFogColour(view, &r, &g, &b);
  g_Device->SetRenderState(D3DRS_FOGCOLOR, Argb(255, r, g, b));
}

// Only pitch and yaw are used. Call it whenever the view changes, since billboards read the stored
// matrix and not the camera.
void SetEffectBillboardMatrix(int view) {
  Vec4 angles{};
  GetCameraAngles(view & 7, &angles);
  g_billboard = MatrixMultiply(MatrixRotationX(angles.x), MatrixRotationY(angles.y));
}

void ComputeBillboardAxes(int view) {
  Vec4 f{};
  GetCameraForward(view & 7, &f);
  // The right axis is level and square to the view direction: a forward of (0, 0, 1) gives (1, 0,
  // 0), and the cross product then gives (0, 1, 0). The forward vector needs a part in x or z.
  g_billboardRight = Vec3Normalize({f.z, 0, -f.x, 0});
  g_billboardUp = Vec3Cross(f, g_billboardRight);
  g_billboardRight.w = g_billboardUp.w = 0;
}

const Mat4& GetEffectBillboardMatrix() { return g_billboard; }
void GetEffectBillboardAxes(Vec4* right, Vec4* up) {
  if (right) *right = g_billboardRight;
  if (up) *up = g_billboardUp;
}

// Rebuilds the view's matrices and stores them in the shared camera tables, so later projections
// and guard band tests for this view use them too.
void SetupEffectLensProjection(int view) {
  const int i = view & 7;
  Vec4 eye{}, target{}, down{};
  GetCameraEye(i, &eye);
  GetCameraTarget(i, &target);
  GetCameraUp(i, &down);
  // In the cameras' own frame (right-handed, up against the down axis, as their transforms
  // are built), so that what the flare projects lands where the cameras draw it.
  const D3DXVECTOR3 from{eye.x, eye.y, eye.z}, at{target.x, target.y, target.z},
      upward{-down.x, -down.y, -down.z};
  D3DXMATRIX v, p;
  D3DXMatrixLookAtRH(&v, &from, &at, &upward);
  float aspect = 4.0f / 3.0f;
  // Views 1 and 2 are twice as wide for their height as the default, which suits the halves of a
  // split screen.
  if (i == 1 || i == 2) aspect = 8.0f / 3.0f;
  if (i == 3) aspect = 1.8666667f;
  if (i == 4) aspect = 1.6969697f;
  const CameraRecord& c = g_Cameras[i];
  // The camera's field of view is horizontal, while the projection wants the vertical one. For 90
  // degrees at 4:3, tan 45 / 1.333 = 0.75, which gives about 73.7 degrees.
  const float halfAngles = (c.fovDegrees + c.extraFovDegrees) * kPi / 180.0f * 0.5f;
  const float fovy = 2.0f * std::atan(std::tan(halfAngles) / aspect);
  float farPlane = GetViewFogFar(i) + g_CameraExtraFar[i];
  if (i == 4) farPlane += 800.0f;
  D3DXMatrixPerspectiveFovRH(&p, fovy, aspect, 64.0f, farPlane);
  std::memcpy(g_CameraViews[i].m, &v, sizeof(Mat4));
  std::memcpy(g_CameraProjections[i].m, &p, sizeof(Mat4));
  // Kept in step with the two matrices above, since it is their product.
  g_CameraCullMatrices[i] = MatrixMultiply(g_CameraViews[i], g_CameraProjections[i]);
  // The tables are filled even without a device; only the device's own transforms need one.
  if (!g_Device) return;
  D3DMATRIX identity{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
  g_Device->SetTransform(D3DTS_WORLD, &identity);
  g_Device->SetTransform(D3DTS_VIEW, &v);
  g_Device->SetTransform(D3DTS_PROJECTION, &p);
}

// --- quad buffers

void CreateEffectVertexBuffers() {
  // Each buffer is made only if it is missing, so calling this again is harmless. Buffers in the
  // default pool have to be released before a device reset and made again after it.
  if (!g_Device) return;
  if (!g_worldQuad)
    g_Device->CreateVertexBuffer(kWorldQuadBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                 D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, D3DPOOL_DEFAULT,
                                 &g_worldQuad, nullptr);
  if (!g_screenQuad)
    g_Device->CreateVertexBuffer(kScreenQuadBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                 D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, D3DPOOL_DEFAULT,
                                 &g_screenQuad, nullptr);
}

void ReleaseEffectVertexBuffers() {
  // A buffer still bound to stream 0 would keep the device from resetting.
  if (g_Device) {
    IDirect3DVertexBuffer9* current = nullptr;
    UINT offset = 0, stride = 0;
    g_Device->GetStreamSource(0, &current, &offset, &stride);
    if (current) {
      // GetStreamSource added a reference, which is given back at once; after that the pointer is
      // only compared.
      current->Release();
      if (current == g_worldQuad || current == g_screenQuad)
        g_Device->SetStreamSource(0, nullptr, 0, 0);
    }
  }
  if (g_worldQuad) g_worldQuad->Release();
  if (g_screenQuad) g_screenQuad->Release();
  // Cleared so that HasEffectVertexBuffers reports false and the next create call makes new
  // buffers.
  g_worldQuad = g_screenQuad = nullptr;
}

bool HasEffectVertexBuffers() { return g_worldQuad && g_screenQuad; }
IDirect3DVertexBuffer9* GetEffectWorldQuadBuffer() { return g_worldQuad; }
IDirect3DVertexBuffer9* GetEffectScreenQuadBuffer() { return g_screenQuad; }
