// Stand-ins until the effects are built.
#include "effects/pending.h"

#include <algorithm>
#include <string>

#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "core/stand_in_calls.h"
#include "render/cameras.h"

namespace {
bool g_effectBuffers = false;
bool g_particleStrip = false;
int g_fadeFramesLeft = 0;
}  // namespace

void InitScreenFade() { NoteStandInCall("InitScreenFade"); }
void ReleaseScreenFadeTextures() { NoteStandInCall("ReleaseScreenFadeTextures"); }
int StartScreenFade(int direction, int frames, int colour) {
  NoteStandInCall("StartScreenFade " + std::to_string(direction) + " " + std::to_string(frames) +
                  " " + std::to_string(colour));
  g_fadeFramesLeft = std::max(frames, 0);
  return std::max(frames, 1);
}
void StepScreenFade() {
  if (g_fadeFramesLeft > 0) --g_fadeFramesLeft;
}
void DrawScreenFade() {}
bool IsScreenFadeDone() { return g_fadeFramesLeft == 0; }
void ResetScreenFade() {
  NoteStandInCall("ResetScreenFade");
  g_fadeFramesLeft = 0;
}
void InitWeaponTrails() { NoteStandInCall("InitWeaponTrails"); }
void ReleaseWeaponTrails() { NoteStandInCall("ReleaseWeaponTrails"); }
void CreateWeaponTrailVertexBuffer() { NoteStandInCall("CreateWeaponTrailVertexBuffer"); }
void ReleaseWeaponTrailVertexBuffer() { NoteStandInCall("ReleaseWeaponTrailVertexBuffer"); }
bool HasEffectVertexBuffers() { return g_effectBuffers; }
void CreateEffectVertexBuffers() {
  NoteStandInCall("CreateEffectVertexBuffers");
  g_effectBuffers = true;
}
void ReleaseEffectVertexBuffers() {
  NoteStandInCall("ReleaseEffectVertexBuffers");
  g_effectBuffers = false;
}
bool HasParticleStripVertexBuffer() { return g_particleStrip; }
void CreateParticleStripVertexBuffer() {
  NoteStandInCall("CreateParticleStripVertexBuffer");
  g_particleStrip = true;
}
void ReleaseParticleStripVertexBuffer() {
  NoteStandInCall("ReleaseParticleStripVertexBuffer");
  g_particleStrip = false;
}
void CreateScreenCaptureTarget(D3DFORMAT, UINT width, UINT height) {
  NoteStandInCall("CreateScreenCaptureTarget " + std::to_string(width) + "x" +
                  std::to_string(height));
}
void ReleaseScreenCaptureTarget() { NoteStandInCall("ReleaseScreenCaptureTarget"); }
void SetEffectBlendMode(IDirect3DDevice9* device, int kind) {
  NoteStandInCall("SetEffectBlendMode " + std::to_string(kind));
  if (!device) return;
  if (kind == 0) device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  if (kind != 2 && kind != 8) return;
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}
void SetDefaultEffectRenderStates() { NoteStandInCall("SetDefaultEffectRenderStates"); }
IDirect3DTexture9* GetScreenCopyTexture() { return nullptr; }

void InitEffectSprite(EffectObject* sprite, const Vec4& centre, float width, float height,
                      int texture, int alpha) {
  *sprite = {};
  sprite->centre = centre;
  sprite->width = width;
  sprite->height = height;
  sprite->texture = static_cast<std::uint16_t>(texture);
  sprite->alpha = static_cast<std::uint16_t>(alpha);
  sprite->blendKind = 1;
  sprite->viewByte = 8;
  std::fill(std::begin(sprite->colour), std::end(sprite->colour), std::uint8_t{128});
  sprite->draw = DrawEffectSprite3D;
}

void SetEffectSpriteColor(EffectObject* sprite, int r, int g, int b, int a) {
  sprite->colour[0] = static_cast<std::uint8_t>(r);
  sprite->colour[1] = static_cast<std::uint8_t>(g);
  sprite->colour[2] = static_cast<std::uint8_t>(b);
  sprite->colour[3] = static_cast<std::uint8_t>(a);
  sprite->alpha = static_cast<std::uint16_t>(a);
}

namespace {

int g_effectView = 0;

void NoteSprite(const char* name, const EffectObject* s) {
  NoteStandInCall(std::string(name) + " " + std::to_string(s->texture) + " " +
                  std::to_string(static_cast<int>(s->width)) + "x" +
                  std::to_string(static_cast<int>(s->height)) + " " + std::to_string(s->alpha));
}

// A square of the sprite's size facing the camera, enough to cover its pixels.
void DrawPlainQuad(const EffectObject* s) {
  if (!g_Device) return;
  Mat4 m{};
  GetInverseViewRotation(&g_Cameras[g_effectView].view, &m);
  m.m[3][0] = s->centre.x;
  m.m[3][1] = s->centre.y;
  m.m[3][2] = s->centre.z;
  m.m[3][3] = 1.0f;
  SetVertexShaderMatrix(0, m);
  auto byte = [](int v) { return static_cast<std::uint32_t>(std::min(v * 2, 255)); };
  const std::uint32_t colour = byte(std::min<int>(s->alpha, 128)) << 24 | byte(s->colour[0]) << 16 |
                               byte(s->colour[1]) << 8 | byte(s->colour[2]);
  struct Vertex {
    float x, y, z;
    std::uint32_t colour;
    float u, v;
  };
  const float hw = s->width / 2, hh = s->height / 2;
  const Vertex quad[4] = {{-hw, hh, 0, colour, 0, 0},
                          {hw, hh, 0, colour, 1, 0},
                          {-hw, -hh, 0, colour, 0, 1},
                          {hw, -hh, 0, colour, 1, 1}};
  g_Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
}

struct PendingEffectPool {
  EffectObject objects[kPendingEffectPoolSlots];
  bool used[kPendingEffectPoolSlots];
};
PendingEffectPool g_pool2{};

}  // namespace

void DrawEffectSprite2D(EffectObject* sprite, std::uint32_t) {
  NoteSprite("DrawEffectSprite2D", sprite);
}

void DrawEffectSprite3D(EffectObject* sprite, std::uint32_t) {
  NoteSprite("DrawEffectSprite3D", sprite);
  if (g_Device) g_Device->SetRenderState(D3DRS_ZENABLE, TRUE);
  DrawPlainQuad(sprite);
}

void DrawEffectSpriteNoDepth(EffectObject* sprite, std::uint32_t) {
  NoteSprite("DrawEffectSpriteNoDepth", sprite);
  if (g_Device) {
    g_Device->SetRenderState(D3DRS_ZENABLE, FALSE);
    g_Device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  }
  DrawPlainQuad(sprite);
  if (g_Device) g_Device->SetRenderState(D3DRS_ZENABLE, TRUE);
}

int IsOutsideEffectView(int, const Vec4&) { return StandInResult("IsOutsideEffectView"); }

void SetEffectViewTransforms(int view) {
  NoteStandInCall("SetEffectViewTransforms " + std::to_string(view));
  g_effectView = view & 7;
  SetCameraShaderConstants(g_effectView);
}

EffectObject* AllocEffectObject(int pool) {
  if (pool != 2) return nullptr;
  for (int i = 0; i < kPendingEffectPoolSlots; ++i) {
    if (g_pool2.used[i]) continue;
    g_pool2.used[i] = true;
    g_pool2.objects[i] = {};
    return &g_pool2.objects[i];
  }
  return nullptr;
}

void KillEffectObject(EffectObject* sprite) {
  NoteStandInCall("KillEffectObject");
  for (int i = 0; i < kPendingEffectPoolSlots; ++i)
    if (sprite == &g_pool2.objects[i]) g_pool2.used[i] = false;
}
