/*
 * Keeps the screen settings of each view: fog distances and colour with the coefficients derived
 * from them, a tint quad, and the background fill of view 3. The distance setters write g_ViewFog
 * and leave the coefficients stale; ApplyViewFog and UpdateEventViewFog derive them anew, then
 * hand distances and colour to the camera. The fog colour also travels in a packet per view, which
 * exists once InitViewEnvironments has got memory for it. Tints are held twice, as given in
 * g_viewTints and as vertex colours in the quads, so SetUpViewRects can lay the quads out for
 * another screen and colour them again.
 */
#include "render/views.h"

#include <cstring>

#include "battle/stage/area_maps.h"
#include "battle/state/battle_session.h"
#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/packet_lists.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/game_address_space.h"
#include "render/cameras.h"
#include "render/effect_render_states.h"

ViewFogRecord g_ViewFog[kViewCount];
std::uint32_t g_ViewTintMarks[kViewCount];

namespace {

// What SaveViewFogState keeps of a view: limits, distances and colour. The derived coefficients
// are left out, so after a restore they must be computed again.
struct FogBackup {
  float fogMin, fogMax, fogNear, fogFar;
  std::uint8_t r, g, b;
};
FogBackup g_fogBackups[kViewCount];

// The colours last given to all views at once. Setting a single view leaves them alone, so they
// can differ from what a view holds.
std::uint8_t g_commonFog[3];
std::uint8_t g_commonTint[4];
std::uint8_t g_viewTints[kViewCount][4];

// Eight packets of 48 bytes in the game address space, kept for the whole run.
std::uint8_t* g_fogPackets = nullptr;

BackdropVertex g_backdropQuads[kViewCount][4];
InsetClearVertex g_insetQuad[4];

constexpr float kBaseFogNear[kViewCount] = {7000, 2500, 2500, 2500, 7000, 7000, 7000, 7000};
constexpr float kBaseFogFar[kViewCount] = {8000, 3000, 3000, 3000, 8000, 8000, 8000, 8000};
constexpr float kBackdropDepth = 0.0009765774f;
constexpr int kEventView = 4;
constexpr float kInsetDepth = 0.999985f;

float FogDepthSetting() { return static_cast<float>(AppFogDepth()); }
// 0.06666667 is 1/15: a setting of 15 gives a near factor of 2 and a far factor of 2.5. The
// setting is read on each call, so distances stored earlier keep the factor they were stored with.
float NearFactor() { return 1.0f + FogDepthSetting() * 0.06666667f; }
float FarFactor() { return 1.0f + 1.5f * FogDepthSetting() * 0.06666667f; }
bool IsSplitScreenView(int i) { return i >= 1 && i <= 3; }

// Low word first, which makes the eight bytes little-endian whatever the alignment of p.
void Put64(std::uint8_t* p, std::uint64_t v) {
  WriteLe32(p, static_cast<std::uint32_t>(v));
  WriteLe32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// Turns a row of the 448-row layout into a whole pixel row, dropping the fraction: on a 768-row
// screen row 48 becomes 82.28, so 82.
std::int32_t ScaledRow(float design) {
  return static_cast<std::int32_t>(design * CurrentAppView().scale2dY);
}

// Black at alpha 40 of 128, a vertex alpha of 79. The mark records that the view was darkened;
// nothing here takes it back.
void DarkenView(int i) {
  SetViewBackdropColour(i, 0, 0, 0, 40);
  g_ViewTintMarks[i] = 1;
}

}  // namespace

std::uint8_t* GetViewFogPacket(int i) {
  return g_fogPackets ? g_fogPackets + kViewFogPacketBytes * static_cast<std::uint32_t>(i)
                      : nullptr;
}

const BackdropVertex* GetViewBackdropQuad(int i) { return g_backdropQuads[i]; }
const InsetClearVertex* GetInsetClearQuad() { return g_insetQuad; }

// ---- fog

void ResetViewFog() {
  // Both factors are read once, so the views agree on one setting. Colours are not touched.
  const float nearFactor = NearFactor(), farFactor = FarFactor();
  for (int i = 0; i < kViewCount; ++i) {
    ViewFogRecord& f = g_ViewFog[i];
    f.fogMin = 0.0f;
    f.fogMax = 255.0f;
    f.fogNear = kBaseFogNear[i] * nearFactor;
    f.fogFar = kBaseFogFar[i] * farFactor;
    UpdateViewFogCoefficients(i);
  }
}

void InitViewEnvironments() {
  BuildViewBackdropQuads();
  ResetViewFog();
  // The memory is taken once and reused by later calls, which just write the fixed words again. If
  // it can't be had, quads and fog are still set up and QueueFogColourPacket does nothing.
  if (!g_fogPackets && EnsureGameAddressSpace())
    g_fogPackets = static_cast<std::uint8_t*>(AllocGameSpace(kViewCount * kViewFogPacketBytes, 64));
  if (!g_fogPackets) return;
  for (int i = 0; i < kViewCount; ++i) {
    std::uint8_t* p = GetViewFogPacket(i);
    WriteLe32(p, 0x11000000);  // FLUSH
    WriteLe32(p + 4, 0);
    WriteLe32(p + 8, 0);
    WriteLe32(p + 12, 0x50000002);         // DIRECT, 2 quadwords
    // Bytes 32 to 39 stay unwritten here: they hold the colour, which QueueFogColourPacket fills
    // in before each use. The register number after them never changes.
    Put64(p + 16, 0x1000000000008001ull);  // one loop, end of packet, one register
    Put64(p + 24, 0xE);                    // A+D
    Put64(p + 40, 0x3D);                   // FOGCOL
  }
}

void SetViewFogNear(int i, float d) {
  // The limit applies before the factor, so a split-screen view can still hold more than 2500: at
  // setting 15 a request for 9000 is cut to 2500 and stored as 5000.
  if (IsSplitScreenView(i) && d > 2500.0f) d = 2500.0f;
  g_ViewFog[i].fogNear = d * NearFactor();
}

void SetViewFogFar(int i, float d) {
  if (IsSplitScreenView(i) && d > 3000.0f) d = 3000.0f;
  g_ViewFog[i].fogFar = d * FarFactor();
}

float GetViewFogNear(int i) { return g_ViewFog[i].fogNear; }
float GetViewFogFar(int i) { return g_ViewFog[i].fogFar; }
float GetViewFogBias(int i) { return g_ViewFog[i].fogBias; }
float GetViewFogScale(int i) { return g_ViewFog[i].fogScale; }
float GetViewDepthScale(int i) { return g_ViewFog[i].depthScale; }
float GetViewDepthBias(int i) { return g_ViewFog[i].depthBias; }
// Gives back the distance that was set only while the setting is the same as then. 1000 stored at
// setting 0 reads as 500 at setting 15.
float GetViewFogNearUnscaled(int i) { return g_ViewFog[i].fogNear / NearFactor(); }
float GetViewFogFarUnscaled(int i) { return g_ViewFog[i].fogFar / FarFactor(); }

void GetViewFogColour(int i, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b) {
  const ViewFogRecord& f = g_ViewFog[i];
  *r = f.colourR;
  *g = f.colourG;
  *b = f.colourB;
}

// Changes the record alone. The camera and the packet get the colour at the next ApplyViewFog.
void SetViewFogColour(int i, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  ViewFogRecord& f = g_ViewFog[i];
  f.colourR = r;
  f.colourG = g;
  f.colourB = b;
}

void SetAllViewFogColours(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  for (int i = 0; i < kViewCount; ++i) SetViewFogColour(i, r, g, b);
  g_commonFog[0] = r;
  g_commonFog[1] = g;
  g_commonFog[2] = b;
}

void GetFogColour(std::uint8_t* r, std::uint8_t* g, std::uint8_t* b) {
  *r = g_commonFog[0];
  *g = g_commonFog[1];
  *b = g_commonFog[2];
}

// Solves for fog = bias + scale / z, with fogMax at the near distance and fogMin at the far one.
// For near 1000, far 3000 and limits 0 to 255, bias is -127.5 and scale 382500: at 1000 that is
// 382.5 - 127.5 = 255, at 3000 it is 127.5 - 127.5 = 0.
void UpdateViewFogCoefficients(int i) {
  ViewFogRecord& f = g_ViewFog[i];
  // A span of 0 (an area asking for equal fog distances) has no slope: the coefficients
  // already held stay rather than turning into NaN, which would reach every fogged colour.
  const float depthFar = f.fogFar + 1000.0f;
  if (depthFar != 64.0f) {
    // Depth has the same form, between a near plane at 64 and a far plane 1000 beyond the fog.
    // Bias + scale / z is 0 at depthFar and 4190144 / 64 = 65471 at z = 64. With fogFar 3000 the
    // divisor is 4000 - 64 = 3936.
    f.depthScale = depthFar * 4190144.0f / (depthFar - 64.0f);
    f.depthBias = (depthFar * 0.0f - 4190144.0f) / (depthFar - 64.0f);
  }
  if (f.fogFar != f.fogNear) {
    f.fogBias = ((f.fogFar + f.fogNear) * (f.fogMin - f.fogMax) / (f.fogFar - f.fogNear) +
                 (f.fogMax + f.fogMin)) *
                0.5f;
    f.fogScale = (f.fogMax - f.fogMin) * f.fogFar * f.fogNear / (f.fogFar - f.fogNear);
  }
}

namespace {
// The camera's view takes the record's distances and colour.
void SetCameraViewFog(int i) {
  // The camera gets distances and colour but none of the coefficients, so it does not matter to it
  // whether they are up to date.
  const ViewFogRecord& f = g_ViewFog[i];
  // The byte after fogMax is always 255 in a view record.
  SetViewFog(GetCameraViewTransform(i), f.fogNear, f.fogFar,
             static_cast<std::uint8_t>(static_cast<int>(f.fogMax)), f.colourR, f.colourG,
             f.colourB);
}
}  // namespace

// Needs a current packet list, since the colour packet is appended to it. This is the step that
// makes earlier SetViewFog calls take effect.
void ApplyViewFog(int i) {
  UpdateViewFogCoefficients(i);
  const ViewFogRecord& f = g_ViewFog[i];
  QueueFogColourPacket(i, f.colourR, f.colourG, f.colourB);
  SetCameraViewFog(i);
}

// ApplyViewFog for view 4 without the packet, so a tick can call it without adding to the draw
// list.
void UpdateEventViewFog() {
  UpdateViewFogCoefficients(kEventView);
  SetCameraViewFog(kEventView);
}

void QueueFogColourPacket(int i, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::uint8_t* packet = GetViewFogPacket(i);
  if (!packet) return;
  // Red is in the lowest byte, unlike the vertex colours, which have blue there. The list refers
  // to this packet instead of copying it, so queuing another colour for the same view also changes
  // what earlier references to it read.
  Put64(packet + 32, std::uint64_t{r} | std::uint64_t{g} << 8 | std::uint64_t{b} << 16);
  // 3 quadwords of 16 bytes are the whole 48-byte packet.
  AppendRefPacket(CurrentPacketList(), GameAddress(packet), 3, 0, 0, 0);
}

// One slot per view: a second save before the restore replaces the first.
void SaveViewFogState(int i) {
  const ViewFogRecord& f = g_ViewFog[i];
  g_fogBackups[i] = {f.fogMin, f.fogMax, f.fogNear, f.fogFar, f.colourR, f.colourG, f.colourB};
}

void RestoreViewFogState(int i) {
  const FogBackup& s = g_fogBackups[i];
  ViewFogRecord& f = g_ViewFog[i];
  f.fogMin = s.fogMin;
  f.fogMax = s.fogMax;
  f.fogNear = s.fogNear;
  f.fogFar = s.fogFar;
  SetViewFogColour(i, s.r, s.g, s.b);
}

// ---- tint

void BuildViewBackdropQuads() {
  // Leaves the vertices with colour 0, fully transparent. A caller that wants to keep the tints
  // must set them again, as SetUpViewRects does.
  const float width = static_cast<float>(CurrentAppView().backBufferWidth);
  for (int i = 0; i < kViewCount; ++i) {
    float top = 0.0f, bottom = 448.0f;
    // View 1 takes the upper half of the 448 rows and view 2 the lower half. View 3 gets the full
    // height here; its own rectangle is the clear quad's business.
    if (i == 1) bottom = 224.0f;
    if (i == 2) top = 224.0f;
    if (i == 4) {
      top = 48.0f;
      bottom = 544.0f;  // past the screen: the event view's viewport clips it
    }
    // The width is already in back-buffer pixels, so just the rows are scaled. Both halves scale
    // row 224 the same way, which leaves no gap or overlap between views 1 and 2.
    const float t = static_cast<float>(ScaledRow(top)), b = static_cast<float>(ScaledRow(bottom));
    BackdropVertex* q = g_backdropQuads[i];
    q[0] = {0.0f, t, kBackdropDepth, 1.0f, 0};
    q[1] = {width, t, kBackdropDepth, 1.0f, 0};
    q[2] = {width, b, kBackdropDepth, 1.0f, 0};
    q[3] = {0.0f, b, kBackdropDepth, 1.0f, 0};
  }
}

void SetViewBackdropColour(int i, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                           std::uint8_t alpha) {
  // Maps 0..128 to 0..255, rounding down: 40 gives 10200 >> 7 = 79, 64 gives 127, 128 gives 255.
  // Alpha must not exceed 128, as 129 gives 256, whose bit is lost in the shift below and leaves
  // alpha 0.
  const std::uint32_t a = std::uint32_t{alpha} * 255 >> 7;
  const std::uint32_t colour = a << 24 | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
  for (BackdropVertex& v : g_backdropQuads[i]) v.colour = colour;
  // Alpha is kept as given, not scaled, so feeding the stored values back in yields the same
  // vertex colour.
  std::uint8_t* stored = g_viewTints[i];
  stored[0] = r;
  stored[1] = g;
  stored[2] = b;
  stored[3] = alpha;
}

void GetViewBackdropColour(int i, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b,
                           std::uint8_t* alpha) {
  const std::uint8_t* stored = g_viewTints[i];
  *r = stored[0];
  *g = stored[1];
  *b = stored[2];
  *alpha = stored[3];
}

void SetAllViewBackdropColours(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t alpha) {
  // Goes through the single-view setter so quads and stored tints stay in step.
  for (int i = 0; i < kViewCount; ++i) SetViewBackdropColour(i, r, g, b, alpha);
  g_commonTint[0] = r;
  g_commonTint[1] = g;
  g_commonTint[2] = b;
  g_commonTint[3] = alpha;
}

void GetBackdropColour(std::uint8_t* r, std::uint8_t* g, std::uint8_t* b, std::uint8_t* alpha) {
  *r = g_commonTint[0];
  *g = g_commonTint[1];
  *b = g_commonTint[2];
  *alpha = g_commonTint[3];
}

void SetViewTintMark(int i, std::uint32_t v) { g_ViewTintMarks[i] = v; }
std::uint32_t GetViewTintMark(int i) { return g_ViewTintMarks[i]; }

void DarkenViewsForSpecialTick() {
  const std::uint32_t flags = g_BattleFlags;
  // Outside the split screen, and in the moments that take over the whole screen, only the
  // single view exists.
  if (!(flags & BATTLE_SPLIT_SCREEN) || (flags & (BATTLE_EVENT_SCENE | BATTLE_ONE_VIEW_MASK))) {
    DarkenView(0);
    return;
  }
  // Two separate tests, because both players can be in such a moment in the same tick; then both
  // halves darken.
  if (flags & (BATTLE_VALDO_FINISH_P1 | BATTLE_VALDO_BURST_P1)) DarkenView(1);
  if (flags & (BATTLE_VALDO_FINISH_P2 | BATTLE_VALDO_BURST_P2)) DarkenView(2);
}

void DrawViewBackdropQuad(int i) {
  if (!g_Device) return;
  // The defaults come first so that the stage and blend settings below are the ones in force at
  // the draw.
  SetDefaultEffectRenderStates();
  // Colour and alpha both come from the vertex alone, so a texture left bound has no effect.
  g_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  g_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  g_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  g_Device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  SetEffectBlendMode(g_Device, 2);
  SetVertexDeclarationCached(g_Device, g_DeclScreenColor);
  // The vertices are already in screen coordinates and need no transform.
  ClearVertexShader();
  g_Device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, g_backdropQuads[i], sizeof(BackdropVertex));
}

// ---- camera-shot view

void BuildInsetClearQuad() {
  // Lays out columns 440 to 632 and rows 240 to 336 of the design screen, cut to whole pixels. At
  // 1024 by 768 that is 704 to 1011 and 411 to 576. The colour stays 0 until ClearInsetView fills
  // it in.
  const AppView& app = CurrentAppView();
  const float l = static_cast<float>(static_cast<std::int32_t>(440.0f * app.scale2dX));
  const float r = static_cast<float>(static_cast<std::int32_t>(632.0f * app.scale2dX));
  const float t = static_cast<float>(ScaledRow(240.0f));
  const float b = static_cast<float>(ScaledRow(336.0f));
  g_insetQuad[0] = {l, t, kInsetDepth, 1.0f, 0, 0.0f, 0.0f};
  g_insetQuad[1] = {r, t, kInsetDepth, 1.0f, 0, 1.0f, 0.0f};
  g_insetQuad[2] = {r, b, kInsetDepth, 1.0f, 0, 1.0f, 1.0f};
  g_insetQuad[3] = {l, b, kInsetDepth, 1.0f, 0, 0.0f, 1.0f};
}

void SetUpViewRects() {
  BuildViewBackdropQuads();
  // The stage's lighting has already tinted the views: rebuilding the quads must not drop it.
  for (int i = 0; i < kViewCount; ++i) {
    // t points into the array that SetViewBackdropColour writes. The four values are passed by
    // value, so it simply stores them back.
    const std::uint8_t* t = g_viewTints[i];
    SetViewBackdropColour(i, t[0], t[1], t[2], t[3]);
  }
  BuildInsetClearQuad();
}

void ClearInsetView() {
  if (!g_Device) return;
  const ViewFogRecord& f = g_ViewFog[3];
  // Built on each call, so a fog colour changed since the last clear is picked up. Alpha is fixed
  // at opaque.
  const std::uint32_t colour =
      0xFF000000u | std::uint32_t{f.colourR} << 16 | std::uint32_t{f.colourG} << 8 | f.colourB;
  for (InsetClearVertex& v : g_insetQuad) v.colour = colour;
  IDirect3DDevice9* d = g_Device;
  // With the test always passing and depth writes on, the quad replaces whatever colour and depth
  // its rectangle held. What is drawn next at a smaller depth then passes LESSEQUAL.
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  d->SetTexture(0, nullptr);
  SetVertexDeclarationCached(d, g_DeclScreenColorUv);
  ClearVertexShader();
  d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, g_insetQuad, sizeof(InsetClearVertex));
  // Sets the stage and depth states for textured drawing, whatever they were before. Blending
  // stays off and the texture stays unbound, so a later draw that needs either must set it.
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X);
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
}

void GetAreaFogColour(const AreaEnvironment& area, std::uint8_t out[3]) {
  // Without the flag the area's own colour bytes are ignored and the common fog colour is used,
  // not that of any one view.
  if (area.flags & kAreaOwnFog) {
    std::memcpy(out, area.fogColour, 3);
  } else {
    GetFogColour(&out[0], &out[1], &out[2]);
  }
}

void GetGroundTintColor(const Vec4& point, int* r, int* g, int* b) {
  // The lookup runs from the point to its ground attribute, to that area's record, to the colour,
  // which is widened to int for the caller.
  std::uint8_t c[3];
  GetAreaFogColour(GetAreaEnvironment(GetGroundAttribute(point)), c);
  *r = c[0];
  *g = c[1];
  *b = c[2];
}
