/*
 * Turns sword swings into fading, additive strips. Each battle tick UpdateWeaponTrails finds the
 * hit shape each swing uses, moves its two end points into world space with the slot's bone
 * matrix, and fits a cubic to the recent positions; DrawWeaponTrail later evaluates those cubics
 * and projects them for one view. A WeaponTrail carries the state between the two, while the fit
 * tables, the texture entry and the vertex buffer are shared. InitWeaponTrails must run before the
 * first update, because the fit divides by table entries that are zero until then. Vertex blocks
 * are kept per view set and frame parity, so tick and draw choose theirs by the current parity.
 */
#include "render/weapon_trails.h"

#include <cstring>

#include "battle/state/attack_record.h"
#include "battle/state/character_table.h"
#include "battle/state/hit_shapes.h"
#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/draw/texture_sets.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "render/battle_skeletons.h"
#include "render/cameras.h"
#include "render/model_roster.h"
#include "render/unit_model_pool.h"

namespace {

float g_fitFactors[4][4];             // G = U^T D U, factored in place
float g_fitPowers[4][kTrailSamples];  // T[i][k] = (k/7)^i
void* g_textureFile = nullptr;        // the trail texture's file, in the load heap
int g_textureIndex = -1;              // its entry in the model texture list
// Shared by the trails: DrawWeaponTrail refills it before each draw call, so nothing in it
// outlives one strip.
IDirect3DVertexBuffer9* g_trailBuffer = nullptr;

// 16 bytes of position, 4 of colour and 8 of u, v: the 28 bytes of TrailVertex.
constexpr DWORD kTrailFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// Under MODULATE2X this grey multiplies by 2 x 127/255, about 0.996, so a vertex leaves the
// texture's colour almost unchanged and does its fading through alpha.
constexpr std::uint32_t kGrey = 0x7F7F7F;

Pool* LoadPool() { return &GetLoadHeap()->pool; }

// Fills G with the power sums of the least-squares normal equations, then factors it over itself.
// G depends on the sample times and not on the samples, so one factoring serves every later fit.
// Running it again is harmless, since G is rebuilt first.
void BuildFitTables() {
  float(&g)[4][4] = g_fitFactors;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      for (int k = 0; k < kTrailSamples; ++k) {
        const float t = static_cast<float>(k) * 0.14285715f;
        float power = 1;  // 0^0 = 1
        for (int e = 0; e < i + j; ++e) power *= t;
        sum += power;
      }
      g[i][j] = sum;
    }
  // Rows go top down because each uses the finished rows above it. From G[0][0] = 8 and G[0][1] =
  // 4 come D0 = 8 and U01 = 0.5; then D1 = 20/7 - 8 x 0.25, about 0.857.
  for (int i = 0; i < 4; ++i) {
    float d = g[i][i];
    for (int e = 0; e < i; ++e) d -= g[e][e] * g[e][i] * g[e][i];
    g[i][i] = d;
    for (int j = i + 1; j < 4; ++j) {
      float s = g[i][j];
      for (int e = 0; e < i; ++e) s -= g[e][i] * g[e][e] * g[e][j];
      // d cannot be zero: eight distinct sample times are more than a cubic's four coefficients
      // need, which makes G positive definite.
      g[i][j] = s / d;
    }
    for (int k = 0; k < kTrailSamples; ++k) {
      const float t = static_cast<float>(k) * 0.14285715f;
      float power = 1;
      for (int e = 0; e < i; ++e) power *= t;
      g_fitPowers[i][k] = power;
    }
  }
}

// Leaves both globals untouched unless every step succeeds, so a non-null g_textureFile also means
// that g_textureIndex was set. That is what the early return here and the one in
// ReleaseWeaponTrails rely on.
void LoadTrailTexture() {
  if (g_textureFile) return;
  const std::uint32_t bytes = GetFileSizeById(kTrailTextureFile);
  const std::uint32_t sectors = GetFileSizeById(kTrailTextureFile, true);
  if (bytes == 0 || !GetLoadHeap()->IsCreated()) return;
  // The block is sized in whole sectors, while the list is later given the file's length in bytes.
  void* block = AllocPoolAligned(LoadPool(), 128, std::uint64_t{sectors} * kSectorBytes);
  if (!block) return;
  TextureSet* list = GetModelTextureList();
  // Read before the add: the first free place is where the file's entry will land, and also the
  // length to cut back to if the add is refused.
  const int index = list ? list->entriesUsed : -1;
  if (FAILED(ReadFileByIdInto(kTrailTextureFile, block)) || !list ||
      !AddTextureSetGroup(&GetMainHeap()->pool, list, block, bytes, false, false)) {
    // Refused: what the list made of the file goes with it, and trails draw untextured.
    if (list && index >= 0 && list->entriesUsed > index)
      TruncateTextureSet(nullptr, list, static_cast<std::uint32_t>(index));
    FreePoolBlock(LoadPool(), block);
    return;
  }
  g_textureFile = block;
  g_textureIndex = index;
}

// The index is checked again at each call because the list is shared and may have become shorter.
// Null means an untextured draw. A paletteCount of 0 stands for one frame, and a currentFrame out
// of range falls back to frame 0.
IDirect3DTexture9* TrailTexture() {
  if (g_textureIndex < 0 || g_textureIndex >= g_ModelTextureList.entriesUsed) return nullptr;
  const TextureSetGroupEntry& e = g_ModelTextureList.entries[g_textureIndex];
  if (!e.frames) return nullptr;
  const std::uint32_t frames = e.paletteCount ? e.paletteCount : 1;
  return e.frames[e.currentFrame < frames ? e.currentFrame : 0];
}

std::uint32_t Alpha(std::uint32_t colour) { return colour & 0xFF000000u; }

// The bone's world matrix of the frame parity, or null when the slot has no such bone.
const Mat4* BoneMatrix(const BattleModelSlot& slot, int bone, std::uint32_t parity) {
  const Mat4* block = slot.worldBlocks[parity & 1];
  if (!block || bone < 0 ||
      static_cast<std::uint32_t>(bone) >= SkeletonBoneCapacity(slot.skeletonType))
    return nullptr;
  return &block[bone];
}

// One trail of a slot for this tick: sampled when the owner is swinging with that shape
// slot, else emptied.
void UpdateSlotTrail(const BattleModelSlot& slot, WeaponSwingRecord* swing,
                     const CharacterRecord& c, int k, std::uint32_t parity) {
  WeaponTrail* trail = &swing->trails[k];
  // A null actionEntry reads as the flag that stops trails, so the test below handles both cases.
  const std::uint32_t motionFlags = c.actionEntry ? ReadLe32(c.actionEntry) : 0x80000000u;
  const AttackRecord* r = c.attack;
  // The trail outlasts the hit by eight frames: with lastActiveFrame 10, frame 18 still samples
  // and 18.5 resets.
  if ((motionFlags & 0x80000000u) || c.action < 150 || !r ||
      c.frame > static_cast<float>(r->lastActiveFrame + 8)) {
    ResetWeaponTrail(trail);
    return;
  }
  // Four bits per trail: 0x21 gives trail 0 selector 1 (the weapon's own shape) and trail 1
  // selector 2 (a body shape). Selector 0 leaves shape null, which resets the trail below.
  const int selector = (r->shapeSelectors >> (4 * k)) & 0xF;
  const HitShape* shape = nullptr;
  int bone = -1;
  if (selector == 1) {
    shape = swing->shapes[k];
    bone = swing->bones[k];
  } else if (selector >= 2 && !(r->flags & 0x40000)) {
    // Flag 0x40000 shuts out body shapes alone; selector 1 is taken before it is looked at.
    shape = GetBodyHitShape(selector);
    bone = GetBodyShapeBaseBone(selector) + k;
  }
  const Mat4* m = shape ? BoneMatrix(slot, bone, parity) : nullptr;
  if (!m) {
    ResetWeaponTrail(trail);
    return;
  }
  // Flag 0x800 wins over longReach; the two do not multiply.
  const float reach = (r->flags & 0x800) ? 2.0f : c.longReach ? 1.5f : 1.0f;
  SetWeaponTrailColours(trail, (r->flags & (0x4 | 0x8 | 0x400000)) != 0);
  SampleAndFitWeaponTrail(k != 0, *m, trail, shape, reach);
}

}  // namespace

const float (*GetTrailFitFactors())[4] { return g_fitFactors; }
const float (*GetTrailFitPowers())[kTrailSamples] { return g_fitPowers; }
int GetWeaponTrailTextureIndex() { return g_textureIndex; }
IDirect3DVertexBuffer9* GetWeaponTrailBuffer() { return g_trailBuffer; }

void InitWeaponTrails() {
  BuildFitTables();
  LoadTrailTexture();
}

// Truncating also drops whatever follows the index, so it is used for the last entry alone; an
// entry with others behind it is destroyed in place. The entry goes before the file block it was
// made from.
void ReleaseWeaponTrails() {
  if (!g_textureFile) return;
  // The last entry gives its place back, so a later start adds the texture there again.
  if (g_textureIndex >= 0 && g_textureIndex + 1 == g_ModelTextureList.entriesUsed)
    TruncateTextureSet(nullptr, &g_ModelTextureList, static_cast<std::uint32_t>(g_textureIndex));
  else if (g_textureIndex >= 0 && g_textureIndex < g_ModelTextureList.entriesUsed)
    DestroyTextureSetEntry(&g_ModelTextureList.entries[g_textureIndex]);
  if (GetLoadHeap()->IsCreated()) FreePoolBlock(LoadPool(), g_textureFile);
  g_textureFile = nullptr;
  g_textureIndex = -1;
}

void CreateWeaponTrailBuffer() {
  if (g_trailBuffer || !g_Device) return;
  if (FAILED(g_Device->CreateVertexBuffer(kTrailBufferBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                          kTrailFvf, D3DPOOL_DEFAULT, &g_trailBuffer, nullptr)))
    g_trailBuffer = nullptr;
}

// Direct3D 9 cannot reset a device while default-pool resources are alive. The pointer is nulled
// because CreateWeaponTrailBuffer does nothing while it is set.
void ReleaseWeaponTrailBuffer() {
  if (g_trailBuffer) g_trailBuffer->Release();
  g_trailBuffer = nullptr;
}

// Must run before a trail is drawn: the other steps rewrite positions and colours but leave u and
// v as set here.
void InitWeaponTrailVertices(WeaponTrail* trail) {
  for (auto& block : trail->blocks)
    for (int i = 0; i < kTrailSteps; ++i) {
      const float u = static_cast<float>(i) * 0.0625f;
      const auto a = static_cast<std::uint32_t>(16 - i);
      block[2 * i].u = block[2 * i + 1].u = u;
      block[2 * i].v = 0;
      block[2 * i + 1].v = 1;
      block[2 * i].colour = a << 24;
      // The v = 1 edge has four times the alpha of the other: 64 against 16 at the newest step,
      // both 0 at the oldest.
      block[2 * i + 1].colour = (a * 4) << 24;
    }
}

void ResetWeaponTrail(WeaponTrail* trail) {
  std::memset(trail->samples, 0, sizeof trail->samples);
  std::memset(trail->coefficients, 0, sizeof trail->coefficients);
  trail->sampleCount = 0;
  for (auto& block : trail->blocks)
    for (TrailVertex& v : block) v.colour = Alpha(v.colour) | 0x808080;
}

// Solves U^T D U x = T y in two passes over the tables of BuildFitTables. It smooths rather than
// interpolates, so the curve need not pass through the samples.
void FitTrailCurve(const float y[kTrailSamples], float c[4]) {
  const float(&g)[4][4] = g_fitFactors;
  float b[4];
  for (int i = 0; i < 4; ++i) {
    b[i] = 0;
    for (int k = 0; k < kTrailSamples; ++k) b[i] += g_fitPowers[i][k] * y[k];
  }
  // Forward pass: i must rise, since b[j] has to be final before later rows use it. For eight
  // samples of 42.5, b[0] = 340 and b[1] = 170 - 0.5 x 340 = 0.
  for (int i = 1; i < 4; ++i)
    for (int j = 0; j < i; ++j) b[i] -= g[j][i] * b[j];
  float x[4];
  // Backward pass, dividing by D on the way, so x[k] is known for every k above i. In the same
  // example x[0] = 340 / 8 = 42.5 and the rest are 0.
  for (int i = 3; i >= 0; --i) {
    x[i] = b[i] / g[i][i];
    for (int k = i + 1; k < 4; ++k) x[i] -= g[i][k] * x[k];
  }
  // x[i] belongs to t^i; the order is reversed to suit EvaluateTrailCurve, which starts from the
  // highest power.
  c[0] = x[3];
  c[1] = x[2];
  c[2] = x[1];
  c[3] = x[0];
}

float EvaluateTrailCurve(const float c[4], float t) {
  return ((c[0] * t + c[1]) * t + c[2]) * t + c[3];
}

void SampleWeaponTrailPoints(const HitShape* shape, WeaponTrail* trail, const Mat4& bone,
                             float reach, bool swapped) {
  for (auto& channel : trail->samples)
    std::memmove(&channel[1], &channel[0], sizeof(float) * (kTrailSamples - 1));
  // The ends lie on the middle line of the shape in y and z; reach stretches the x extent alone,
  // so the base stays put.
  const float y = shape->p[1] + 0.5f * shape->d[1];
  const float z = shape->p[2] + 0.5f * shape->d[2];
  const Vec4 base{shape->p[0], y, z, 1};
  const Vec4 extended{shape->p[0] + reach * shape->d[0], y, z, 1};
  const Vec4 first = Vec4Transform(swapped ? extended : base, bone);
  const Vec4 second = Vec4Transform(swapped ? base : extended, bone);
  const float values[kTrailChannels] = {first.x, first.y, first.z, second.x, second.y, second.z};
  for (int ch = 0; ch < kTrailChannels; ++ch) trail->samples[ch][0] = values[ch];
}

void SampleAndFitWeaponTrail(bool swapped, const Mat4& bone, WeaponTrail* trail,
                             const HitShape* shape, float reach) {
  SampleWeaponTrailPoints(shape, trail, bone, reach, swapped);
  // Kept as the game has it: the first sample fills the whole history, so the first strip
  // drawn of a swing is a line at the blade.
  if (trail->sampleCount == 0)
    for (auto& channel : trail->samples)
      for (int k = 1; k < kTrailSamples; ++k) channel[k] = channel[0];
  // Stops at eight, but the fit below uses all eight samples from the first tick on, thanks to the
  // fill above.
  if (trail->sampleCount < kTrailSamples) ++trail->sampleCount;
  for (int ch = 0; ch < kTrailChannels; ++ch)
    FitTrailCurve(trail->samples[ch], trail->coefficients[ch]);
}

void SetWeaponTrailColours(WeaponTrail* trail, bool heavy) {
  const std::uint32_t parity = CurrentAppView().frameParity & 1;
  for (int set = 0; set < 2; ++set) {
    TrailVertex* block = trail->blocks[2 * set + parity];
    for (int i = 0; i < kTrailSteps; ++i) {
      // Integer steps: at i = 8 a heavy swing gets 127 and, on the other edge, 31; a light one
      // gets 32 and 8.
      const auto a = static_cast<std::uint32_t>(heavy ? (16 - i) * 255 / 16 : (16 - i) * 4);
      block[2 * i].colour = (a >> 2) << 24 | kGrey;
      block[2 * i + 1].colour = a << 24 | kGrey;
    }
  }
}

void UpdateWeaponTrails() {
  const std::uint32_t parity = CurrentAppView().frameParity;
  int count = GetVisibleUnitModelCount();
  if (count > kBattleModelSlotCount) count = kBattleModelSlotCount;
  for (int s = 0; s < count; ++s) {
    const BattleModelSlot& slot = g_BattleModelSlots[s];
    WeaponSwingRecord* swing = slot.weaponSwing;
    // Skipped slots keep their trails as they are; resetting is left to UpdateSlotTrail.
    if (!swing || slot.owner == kFreeSlotOwner) continue;
    const CharacterRecord* c = GetCharacterRecord(slot.owner);
    if (!c) continue;
    for (int k = 0; k < 2; ++k) UpdateSlotTrail(slot, swing, *c, k, parity);
  }
}

void DrawWeaponTrail(int view, WeaponTrail* trail) {
  IDirect3DDevice9* d = g_Device;
  if (!d || trail->sampleCount == 0) return;
  // View 2 has its own blocks because the same curves project to other positions there.
  TrailVertex* block = trail->blocks[(view == 2 ? 2 : 0) + (CurrentAppView().frameParity & 1)];
  const Mat4& m = GetCameraViewTransform(view)->viewProjection;
  const float width = static_cast<float>(GetCameraViewportWidth(view));
  const float height = static_cast<float>(GetCameraViewportHeight(view));
  const float top = static_cast<float>(GetCameraViewportY(view));
  for (int i = 0; i < kTrailSteps; ++i) {
    const float t = static_cast<float>(i) * 0.0625f;
    for (int p = 0; p < 2; ++p) {
      const float(*c)[4] = &trail->coefficients[3 * p];
      const Vec4 world{EvaluateTrailCurve(c[0], t), EvaluateTrailCurve(c[1], t),
                       EvaluateTrailCurve(c[2], t), 1};
      const Vec4 clip = Vec4Transform(world, m);
      // The two ends alternate, even index first end and odd index second, which is the zigzag
      // order a triangle strip needs.
      TrailVertex& v = block[2 * i + p];
      // A point on the eye's plane has no reciprocal: its vertex keeps its last place rather
      // than turning into NaN.
      if (clip.w == 0.0f) continue;
      const float rhw = 1.0f / clip.w;
      // The viewport's top is added and its left edge is not: only views at x 0 draw trails.
      v.x = (clip.x * rhw + 1.0f) * width * 0.5f;
      v.y = (1.0f - clip.y * rhw) * height * 0.5f + top;
      v.z = clip.z * rhw;
      v.rhw = rhw;
    }
  }
  if (!g_trailBuffer) return;
  void* data = nullptr;
  // Discard leaves the old contents undefined, so the whole buffer is written, and a strip drawn
  // earlier is not disturbed.
  if (FAILED(g_trailBuffer->Lock(0, kTrailBufferBytes, &data, D3DLOCK_DISCARD)) || !data) return;
  std::memcpy(data, block, kTrailBufferBytes);
  g_trailBuffer->Unlock();

  d->SetTexture(0, TrailTexture());
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  // With GREATEREQUAL a reference of 0 lets every pixel pass, even at alpha 0.
  d->SetRenderState(D3DRS_ALPHAREF, 0);
  d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);
  d->SetRenderState(D3DRS_ZENABLE, TRUE);
  // Depth is tested but not written, so a trail does not hide what is drawn after it. The states
  // set here are not restored on return.
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  SetVertexDeclarationCached(d, g_DeclScreenColorUv);
  ClearVertexShader();
  d->SetVertexShader(nullptr);
  SetStreamSourceCached(d, g_trailBuffer, sizeof(TrailVertex));
  d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2 * kTrailSteps - 2);
}
