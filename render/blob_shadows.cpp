/*
 * Fills a ten-vertex triangle fan for a flat ellipse, puts the device into the states such fans
 * need, and draws a fan with its own world matrix. The draw sets only that matrix, so it relies on
 * the blend states, camera constants and vertex shader left by the pass, which has to begin first.
 * The vertices stay in local space, so one ellipse can serve many positions.
 */
#include "render/blob_shadows.h"

#include <cmath>

#include "core/app_view.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "render/cameras.h"

namespace {

constexpr float kDegree = 0.017453294f;
constexpr float kHalfPi = 1.57079633f;
constexpr std::uint32_t kCentreColour = 0xC0000000;
constexpr int kBlobShadowVertexShader = 20;

}  // namespace

void BuildBlobShadowEllipse(BlobShadowEllipse* ellipse, float a, float b) {
  if (!ellipse) return;
  ellipse->vertices[0] = {0, 0, 0, kCentreColour};
  for (int i = 0; i <= 8; ++i) {
    // Nine rim points, 0 to 360 degrees: the last lies on the first and closes the fan.
    const float theta = static_cast<float>(i * 45) * kDegree;
    // Behind the quarter turn the shadow is half as deep, unless it is round.
    const float d = a == b || theta < kHalfPi ? a : a / 2;
    // Brings angles above 180 degrees into the negative half: 225 becomes -135, with the same sine
    // and cosine.
    const float wrapped = theta > kPi ? theta - 2 * kPi : theta;
    ellipse->vertices[1 + i] = {b * std::cos(wrapped), 0, d * std::sin(wrapped), 0};
  }
}

void BeginBlobShadowPass(int view) {
  SelectShaderPreset(5, 0, 0);
  if (g_Device) {
    IDirect3DDevice9* d = g_Device;
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHAREF, 0);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, 0);
    d->SetTexture(0, nullptr);
    // Replaces the TRUE set above; the order of these calls decides which value stays in force for
    // the draws.
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // With no pixel shader bound, the fixed texture stage takes colour and alpha straight from the
    // vertices, so the null texture is not needed.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  }
  SetCameraShaderConstants(view);
  SetVertexShaderById(kBlobShadowVertexShader);
}

void DrawBlobShadow(const Vec4& position, float angleX, float angleY,
                    const BlobShadowEllipse* ellipse) {
  if (!ellipse || !g_Device) return;
  Mat4 place = MatrixIdentity();
  place.m[3][0] = position.x;
  place.m[3][1] = position.y - 5.0f;  // y grows downward: up, off the ground
  place.m[3][2] = position.z;
  // Translation comes last, so the two rotations turn the ellipse about its own centre and not
  // about the world origin.
  const Mat4 world =
      MatrixMultiply(MatrixMultiply(MatrixRotationX(angleX), MatrixRotationY(angleY)), place);
  SetVertexShaderMatrix(0, world);
  g_Device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 8, ellipse->vertices, sizeof(BlobShadowVertex));
}

void DrawBlobShadowTurned(const Vec4& position, float angleY, const BlobShadowEllipse* ellipse) {
  DrawBlobShadow(position, 0.0f, angleY, ellipse);
}
