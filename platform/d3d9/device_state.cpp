/*
 * Maps D3D transform states to storage slots and puts a DeviceState at its start values.
 * SetDefaultStates writes values only: bound textures, streams, indices, declaration, shaders and
 * targets keep their pointers, so the caller must deal with those. It ends with every dirty bit
 * set, so that a drawing device takes over the whole record again.
 */
#include "platform/d3d9/device_state.h"

namespace platform::d3d9 {

int TransformSlotOf(D3DTRANSFORMSTATETYPE state) {
  if (state == D3DTS_WORLD) return kWorld;
  if (state == D3DTS_VIEW) return kView;
  if (state == D3DTS_PROJECTION) return kProjection;
  // Relies on the eight texture values being consecutive: D3DTS_TEXTURE2 gives kTexture0 + 2,
  // which is slot 5.
  if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7)
    return kTexture0 + (state - D3DTS_TEXTURE0);
  // World matrices other than the first also end here, so check for -1 before indexing transforms.
  return -1;
}

void SetDefaultStates(DeviceState& s, UINT width, UINT height, bool autoDepth) {
  auto& rs = s.renderStates;
  // Must come first: states not named below start at 0.
  rs.fill(0);
  rs[D3DRS_ZENABLE] = autoDepth ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  // Float states are stored as bit patterns, so 1.0f is held as 0x3F800000 and not as the integer
  // 1.
  rs[D3DRS_FOGEND] = FloatToDword(1.0f);
  rs[D3DRS_FOGDENSITY] = FloatToDword(1.0f);
  rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_POINTSIZE] = FloatToDword(1.0f);
  rs[D3DRS_POINTSIZE_MIN] = FloatToDword(1.0f);
  rs[D3DRS_POINTSCALE_A] = FloatToDword(1.0f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  rs[D3DRS_POINTSIZE_MAX] = FloatToDword(64.0f);
  rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
      rs[D3DRS_COLORWRITEENABLE3] = 0xF;
  rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
  rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;

  for (DWORD i = 0; i < D3D_MAX_TEXTURE_STAGES; ++i) {
    auto& ts = s.stageStates[i];
    ts.fill(0);
    // Stage 0 modulates; D3DTOP_DISABLE at stage 1 ends the texture cascade there.
    ts[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    ts[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    ts[D3DTSS_COLORARG1] = ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_COLORARG2] = ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    ts[D3DTSS_COLORARG0] = ts[D3DTSS_ALPHAARG0] = ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    ts[D3DTSS_TEXCOORDINDEX] = i;
  }
  for (auto& ss : s.samplerStates) {
    ss.fill(0);
    ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    ss[D3DSAMP_MAXANISOTROPY] = 1;
  }
  s.fvf = 0;
  for (auto& c : s.vsConstants) c = {0, 0, 0, 0};
  for (auto& c : s.psConstants) c = {0, 0, 0, 0};
  s.vsConstantsUsed = s.psConstantsUsed = 0;
  // No register counts as used, yet the ranges span all of them, [0, 256) and [0, 32), so the
  // zeros replace whatever a drawing device took earlier.
  s.vsConstantsDirty = {0, kVertexConstants};
  s.psConstantsDirty = {0, kPixelConstants};
  D3DMATRIX identity{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
  s.transforms.fill(identity);
  s.viewport = {0, 0, width, height, 0.0f, 1.0f};
  s.scissor = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  for (int i = 0; i < 256; ++i) {
    // Multiplying by 257 spreads 8 bits over 16 and gives a linear ramp: 0 stays 0, 128 becomes
    // 32896 and 255 becomes 65535.
    WORD v = static_cast<WORD>(i * 257);
    s.gamma.red[i] = s.gamma.green[i] = s.gamma.blue[i] = v;
  }
  s.dirty = kDirtyAll;
}

}  // namespace platform::d3d9
