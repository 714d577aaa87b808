/*
 * Keeps, culls and draws particles that drag a history of past positions behind them. The
 * stepping, culling and drawing code first decodes the system record through TrailOf, then works
 * on the particle's raw bytes through offset helpers that hide the two layouts. Each particle
 * holds a ring whose head index names the newest point and whose tail index names the oldest.
 * ResetTrailHistory seeds that ring with one point, and StepTrailParticle then ages the points,
 * records new ones and trims the tail, in that order. FillTrailItem installs DrawTrail as the
 * item's callback, which finds its particle again from the item's address.
 */
#include "scene/effect_trails.h"

#include <cmath>
#include <cstring>

#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/billboards.h"
#include "core/draw/render_state_helpers.h"
#include "core/game_address_space.h"
#include "scene/effect_particles.h"
#include "scene/particle_programs.h"

namespace {

Vec4 Add(const Vec4& a, const Vec4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
Vec4 Sub(const Vec4& a, const Vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
Vec4 Scale(const Vec4& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }

const std::uint8_t* Bytes(const void* system) { return static_cast<const std::uint8_t*>(system); }
std::int32_t KindOf(const void* system) {
  return static_cast<const EffectParticleSystemRecord*>(system)->kind;
}

// The decoded record as the helpers below use it. An n of 0 means that no ring can be used, and
// callers that index the ring return before doing so.
struct Trail {
  std::int32_t kind;
  std::uint32_t n;
  float interval, fade;
  bool headSprite;
};
Trail TrailOf(const void* system) {
  const std::uint8_t* r = Bytes(system);
  Trail t;
  t.kind = KindOf(system);
  t.n = ReadLe16(r + kTrailPointsAt);
  t.interval = ReadLeF32(r + kTrailIntervalAt);
  t.fade = ReadLeF32(r + kTrailFadeAt);
  t.headSprite = static_cast<std::int16_t>(ReadLe16(r + kTrailHeadSpriteAt)) != 0;
  // The ring never reaches past the particle, whatever the record says by now.
  const std::uint32_t bytes = EffectParticleBytes(system);
  // The room is what the particle's stride leaves after the fixed part, in whole points. For kind
  // 4 with a stride of 300 bytes that is (300 - 160) / 32 = 4, so a record asking for 8 points
  // gets 4. Another kind has a fixed part of 0 and ends with n = 0.
  const std::uint32_t fixed = TrailParticleBytes(t.kind, 0);
  const std::uint32_t each = TrailParticleBytes(t.kind, 1) - fixed;
  const std::uint32_t room = bytes > fixed && each ? (bytes - fixed) / each : 0;
  if (fixed == 0) t.n = 0;
  if (t.n > room) t.n = room;
  return t;
}

bool IsRibbon(const Trail& t) { return t.kind == 6; }
std::uint32_t RingAt(const Trail& t) { return IsRibbon(t) ? kRibbonRingAt : kTrailRingAt; }
// A trail point is one position followed by age, alpha and colour; a ribbon point has two
// positions before them. Edge e therefore sits at 16 * e in both layouts.
std::uint32_t PointBytes(const Trail& t) {
  return IsRibbon(t) ? kRibbonPointBytes : kTrailPointBytes;
}
// Where a point's age, alpha and colour sit inside it.
std::uint32_t PointAgeAt(const Trail& t) { return IsRibbon(t) ? 32 : 16; }
std::uint8_t* Point(const Trail& t, std::uint8_t* p, std::uint32_t i) {
  return p + RingAt(t) + PointBytes(t) * i;
}
const std::uint8_t* Point(const Trail& t, const std::uint8_t* p, std::uint32_t i) {
  return p + RingAt(t) + PointBytes(t) * i;
}
// The ring grows downwards: a new point goes in at Back(head), so with N = 8 the head runs 0, 7,
// 6. Back leads to newer points and Forward to older ones. Both need n > 0.
std::uint32_t Back(const Trail& t, std::uint32_t i) { return i == 0 ? t.n - 1 : i - 1; }
std::uint32_t Forward(const Trail& t, std::uint32_t i) { return i + 1 == t.n ? 0 : i + 1; }

std::uint8_t AlphaByte(float alpha) {
  const float v = alpha * 255.0f + 0.5f;
  // The negated test also sends NaN to 0, which a plain v <= 0 would let through to the cast.
  // Otherwise the value is rounded: an alpha of 0.5 gives 128.
  if (!(v > 0.0f)) return 0;
  return v >= 255.0f ? 255 : static_cast<std::uint8_t>(v);
}

// The edges a point records: one for trails, two for ribbons (A at the head, B across it).
int Edges(const Trail& t) { return IsRibbon(t) ? 2 : 1; }
Vec4 HeadEdge(const Trail& t, const std::uint8_t* p, int edge) {
  if (!IsRibbon(t)) return ReadLeField<Vec4>(p + kTrailHeadAt);
  const Vec4 head = ReadLeField<Vec4>(p + kRibbonHeadAt);
  if (edge == 0) return head;
  // Edge B is not stored for the head; it is derived from the current axis and width, so a change
  // to either moves it at once. Recorded points keep the B they were written with.
  const float width = ReadLeF32(p + kTrailWidthAt);
  const Vec4 axis = ReadLeField<Vec4>(p + kRibbonAxisAt);
  return {head.x + axis.x * width, head.y + axis.y * width, head.z + axis.z * width, head.w};
}
std::uint32_t VelocityAt(const Trail& t, int edge) {
  return !IsRibbon(t) ? kTrailVelocityAt : edge == 0 ? kRibbonVelocityAAt : kRibbonVelocityBAt;
}
std::uint32_t ColourAt(const Trail& t) { return IsRibbon(t) ? kRibbonColourAt : kTrailColourAt; }

// The alpha is stored twice: as a float, which later fading works on without accumulating byte
// rounding, and as the top byte of the colour, which is what the vertices use.
void WritePointColour(const Trail& t, std::uint8_t* particle, std::uint8_t* point, float alpha) {
  const std::uint32_t at = PointAgeAt(t);
  WriteLeF32(point + at + 4, alpha);
  std::uint8_t colour[4];
  std::memcpy(colour, particle + ColourAt(t), 4);
  colour[3] = AlphaByte(alpha);
  std::memcpy(point + at + 8, colour, 4);
}

float InitialAlpha(const Trail& t, const std::uint8_t* p) {
  // Ribbons keep no initial alpha of their own: their colour's alpha starts every point.
  return IsRibbon(t) ? p[kRibbonColourAt + 3] / 255.0f : ReadLeF32(p + kTrailAlphaAt);
}

// Fills the time since the newest point with points one interval apart. It depends on that point's
// age already including the current step, so StepTrailParticle ages the ring first.
void Record(const Trail& t, std::uint8_t* p) {
  const std::uint32_t head = ReadLe16(p + kTrailHeadIndexAt);
  std::uint8_t* newest = Point(t, p, head);
  const float a = ReadLeF32(newest + PointAgeAt(t));
  // Past this test both a and the interval are above zero, so the divisions below are defined. A
  // NaN age or interval also returns here.
  if (!(a > t.interval) || !(t.interval > 0.0f)) return;
  const float width = ReadLeF32(p + kTrailWidthAt);
  // The count stays a float until it has been compared with n, because converting an out-of-range
  // float to an integer is undefined.
  const float count = std::floor(a / t.interval);
  // A stall of many intervals records at most one ring's worth.
  const std::uint32_t n = count > static_cast<float>(t.n) ? t.n : static_cast<std::uint32_t>(count);
  const bool single = head == ReadLe16(p + kTrailTailIndexAt);
  Vec4 heads[2], velocities[2], bends[2];
  for (int e = 0; e < Edges(t); ++e) {
    heads[e] = HeadEdge(t, p, e);
    heads[e].w = width;
    // This is read before the loop below, which may overwrite the newest point's slot once the
    // ring wraps.
    const Vec4 last = ReadLeField<Vec4>(newest + 16 * e);
    const Vec4 step = Scale(Sub(heads[e], last), 1.0f / a);
    if (single) {
      velocities[e] = step;
      bends[e] = {0, 0, 0, 0};
    } else {
      // The curve is head - velocity * r - bend * r * r / a, with r the age. At r = a it gives the
      // last point, and its slope there is the stored velocity v, so the path has no kink. Its
      // slope at r = 0 is 2 * step - v, which is stored for the next record.
      const Vec4 v = ReadLeField<Vec4>(p + VelocityAt(t, e));
      bends[e] = Sub(v, step);
      velocities[e] = Sub(v, Scale(bends[e], 2.0f));
    }
    WriteLeField<Vec4>(p + VelocityAt(t, e), velocities[e]);
  }
  const float alpha0 = InitialAlpha(t, p);
  std::uint32_t h = head, tail = ReadLe16(p + kTrailTailIndexAt);
  for (std::uint32_t k = 1; k <= n; ++k) {
    // Points are written oldest first. With a = 0.25 and an interval of 0.1, two are made, aged
    // 0.15 and 0.05; the remaining 0.05 carries over as the new head point's age, so the spacing
    // does not drift with the frame rate.
    const float r = a - static_cast<float>(k) * t.interval;
    h = Back(t, h);
    // When the head runs into the tail the ring is full, and the tail steps back to give up the
    // oldest point.
    if (h == tail) tail = Back(t, tail);
    std::uint8_t* point = Point(t, p, h);
    for (int e = 0; e < Edges(t); ++e) {
      Vec4 at = Sub(heads[e], Scale(velocities[e], r));
      at = Sub(at, Scale(bends[e], r * r / a));
      at.w = heads[e].w;
      WriteLeField<Vec4>(point + 16 * e, at);
    }
    WriteLeF32(point + PointAgeAt(t), r);
    // A new point gets the fade for the age it is born with, since the fading loop in
    // StepTrailParticle has already run for this step.
    WritePointColour(t, p, point, alpha0 / (t.fade * r + 1.0f));
  }
  WriteLe16(p + kTrailHeadIndexAt, static_cast<std::uint16_t>(h));
  WriteLe16(p + kTrailTailIndexAt, static_cast<std::uint16_t>(tail));
  // The width rode on the head's w only for the new points; whatever w the motion left, the
  // head goes on as a point (the cull transforms it with its w).
  WriteLeF32(p + (IsRibbon(t) ? kRibbonHeadAt : kTrailHeadAt) + 12, 1.0f);
}

// Shortens the trail to (N - 1) intervals by moving the tail point along the last segment. The
// tail index stays where it is, so no point is removed.
void Trim(const Trail& t, std::uint8_t* p) {
  const std::uint32_t head = ReadLe16(p + kTrailHeadIndexAt);
  const std::uint32_t tail = ReadLe16(p + kTrailTailIndexAt);
  // A lone point is left alone, because Record measures the elapsed time from its age.
  if (head == tail) return;
  const float limit = static_cast<float>(t.n - 1) * t.interval;
  std::uint8_t* last = Point(t, p, tail);
  const float age = ReadLeF32(last + PointAgeAt(t));
  if (!(age > limit)) return;
  const std::uint8_t* neighbour = Point(t, p, Back(t, tail));
  const float nearAge = ReadLeF32(neighbour + PointAgeAt(t));
  for (int e = 0; e < Edges(t); ++e) {
    Vec4 at = ReadLeField<Vec4>(neighbour + 16 * e);
    if (nearAge < limit) {
      // Here nearAge < limit < age, so the divisor is positive and u lies between 0 and 1. Ages
      // 0.15 and 0.25 with a limit of 0.2 give u = 0.5, half way. If the neighbour is itself at or
      // past the limit, the tail takes the neighbour's position.
      const float u = (limit - nearAge) / (age - nearAge);
      at = Add(Scale(at, 1.0f - u), Scale(ReadLeField<Vec4>(last + 16 * e), u));
    }
    WriteLeField<Vec4>(last + 16 * e, at);
  }
  WriteLeF32(last + PointAgeAt(t), limit);
}

const CellSequence* TrailSequence(const void* system) {
  return static_cast<const CellSequence*>(
      GameAddressToPointer(ReadLe32(Bytes(system) + kTrailSequenceAt), sizeof(CellSequence)));
}

// ---- drawing

std::uint8_t* ParticleOfItem(void* system, const BillboardItem* item) {
  // An item's index in the system's item array is also its particle's slot. An item outside that
  // array, such as a copy, yields null and is not drawn.
  std::uint8_t* array = EffectParticleArray(system);
  const BillboardItem* items = array ? EffectParticleItem(system, array) : nullptr;
  if (!items || item < items || item >= items + EffectParticleCapacity(system)) return nullptr;
  return array + static_cast<std::uint64_t>(item - items) * EffectParticleBytes(system);
}

Vec4 Placed(const Vec4& v, const Mat4* parent) { return parent ? Vec4Transform(v, *parent) : v; }

void DrawRibbon(const Trail& t, void* system, std::uint8_t* p, BillboardItem* item,
                BillboardBatch* batch, const Mat4* parent) {
  SelectBillboardTexture(item, batch);
  SetBillboardBlendMode(item, batch);
  float rect[4] = {0, 0, 1, 1};
  if (const CellSequence* s = TrailSequence(system)) {
    if (const float* r = CellSequenceRecord(s, ReadLe16(p + kRibbonCellAt)))
      std::memcpy(rect, r, sizeof rect);
  }
  const float span = static_cast<float>(t.n - 1) * t.interval;
  // Texture u follows age, not point index, so the image slides smoothly as points age. With N =
  // 4, an interval of 0.1 and a rect from 0 to 1, a point aged 0.15 lands at u = 0.5. A ribbon of
  // one point has no span and keeps the left edge's u.
  const float du = span > 0.0f ? (rect[2] - rect[0]) / span : 0.0f;
  std::uint32_t start = 0;
  const Vec4 head = ReadLeField<Vec4>(p + kRibbonHeadAt);
  if (t.headSprite) {
    // A sprite turned along the head's velocity, as wide as the ribbon.
    const Vec4 v = ReadLeField<Vec4>(p + kRibbonVelocityAAt);
    Mat4 m = batch->inverseViewRotation;
    const Vec4 along = Vec3Normalize(v);
    // Only the matrix row along the quad's height is replaced. If the normalised velocity is zero,
    // the camera's own row stays and the sprite simply faces the view.
    if (along.x != 0.0f || along.y != 0.0f || along.z != 0.0f)
      std::memcpy(m.m[1], &along, sizeof along);
    std::memcpy(m.m[3], &head, sizeof head);
    m.m[3][3] = 1.0f;
    if (parent) m = MatrixMultiply(m, *parent);
    const float width = ReadLeF32(p + kTrailWidthAt);
    item->width = item->height = 2.0f * width;
    DrawBillboardQuad(m, item);
    // The strip starts behind the four vertices of the sprite's quad.
    start = 4;
  }
  IDirect3DVertexBuffer9* buffer = item->vertexBuffer;
  if (!g_Device || !buffer) return;
  // The strip's vertices are written untransformed, so the parent is applied by the shader; the
  // sprite above had it multiplied into its own matrix.
  SetVertexShaderMatrix(0, parent ? *parent : MatrixIdentity());
  void* data = nullptr;
  if (FAILED(buffer->Lock(start * kBillboardVertexStride,
                          kBillboardBufferBytes - start * kBillboardVertexStride, &data,
                          D3DLOCK_NOOVERWRITE)) ||
      !data)
    return;
  auto* out = static_cast<BillboardVertex*>(data);
  const std::uint32_t colour = ReadLe32(p + kRibbonColourAt);
  std::uint32_t pairs = 0;
  const auto put = [&](const Vec4& a, const Vec4& b, std::uint32_t c, float u) {
    out[2 * pairs] = {a.x, a.y, a.z, c, u, rect[1], {}};
    out[2 * pairs + 1] = {b.x, b.y, b.z, c, u, rect[3], {}};
    ++pairs;
  };
  // The first pair is the moving head itself, in the particle's current colour, which joins the
  // strip to the newest recorded point.
  put(HeadEdge(t, p, 0), HeadEdge(t, p, 1), colour, rect[0]);
  const std::uint32_t tail = ReadLe16(p + kTrailTailIndexAt);
  std::uint32_t i = ReadLe16(p + kTrailHeadIndexAt);
  // The guard ends the walk after n points even if the tail is never met, so at most n + 1 pairs
  // are written. CheckTrailRecord's limits on N are chosen for that number.
  for (std::uint32_t guard = 0; guard < t.n; ++guard) {
    const std::uint8_t* point = Point(t, p, i);
    put(ReadLeField<Vec4>(point), ReadLeField<Vec4>(point + 16), ReadLe32(point + 40),
        rect[0] + ReadLeF32(point + 32) * du);
    if (i == tail) break;
    i = Forward(t, i);
  }
  buffer->Unlock();
  SetStreamSourceCached(g_Device, buffer, kBillboardVertexStride);
  // A strip of V vertices holds V - 2 triangles: five pairs make 10 vertices and 8 triangles.
  g_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, start, 2 * pairs - 2);
}

void DrawTrail(BillboardItem* item, BillboardBatch* batch, std::uintptr_t user,
               const Mat4* parent) {
  void* system = reinterpret_cast<void*>(user);
  std::uint8_t* p = system ? ParticleOfItem(system, item) : nullptr;
  if (!p) return;
  const Trail t = TrailOf(system);
  // Drawing cannot restart a history as StepTrailParticle does, so a particle whose indices lie
  // outside the ring is skipped.
  if (t.n == 0 || ReadLe16(p + kTrailHeadIndexAt) >= t.n || ReadLe16(p + kTrailTailIndexAt) >= t.n)
    return;
  switch (t.kind) {
    case 4: {
      SelectBillboardTexture(item, batch);
      SetBillboardBlendMode(item, batch);
      if (const CellSequence* s = TrailSequence(system))
        if (const float* r = CellSequenceRecord(s, ReadLe32(p + kTrailCellAt)))
          std::memcpy(&item->leftU, r, 16);
      if (!t.headSprite) return;
      const float width = ReadLeF32(p + kTrailWidthAt);
      item->width = item->height = 2.0f * width;
      Vec4 head = ReadLeField<Vec4>(p + kTrailHeadAt);
      head.w = 1.0f;
      // Only the head's position goes through the parent, so the sprite keeps facing the camera
      // however the parent is turned.
      DrawBillboardQuad(FacingBillboardMatrix(batch->inverseViewRotation, Placed(head, parent)),
                        item);
      return;
    }
    case 5:
      SetBillboardBlendMode(item, batch);
      return;
    default:
      DrawRibbon(t, system, p, item, batch, parent);
      return;
  }
}

}  // namespace

std::uint32_t TrailPointCount(const void* system) {
  return ReadLe16(Bytes(system) + kTrailPointsAt);
}

std::uint32_t TrailParticleBytes(std::int32_t kind, std::uint32_t points) {
  if (kind == 4 || kind == 5) return kTrailRingAt + kTrailPointBytes * points;
  if (kind == 6) return kRibbonRingAt + kRibbonPointBytes * points;
  return 0;
}

// Reads N raw instead of through TrailOf, whose clamping would hide a bad count. The interval and
// fade of this Trail stay unset, so only helpers that need neither may take it.
bool CheckTrailRecord(const void* system) {
  Trail t;
  t.kind = KindOf(system);
  t.n = TrailPointCount(system);
  t.headSprite = static_cast<std::int16_t>(ReadLe16(Bytes(system) + kTrailHeadSpriteAt)) != 0;
  if (t.n < 1) return false;
  // Mended: a ribbon longer than the shared vertex buffer holds is refused at load.
  if (IsRibbon(t) && t.n > (t.headSprite ? kRibbonMaxPointsWithSprite : kRibbonMaxPoints))
    return false;
  return true;
}

std::uint32_t TrailColourOffset(std::int32_t kind) {
  return kind == 6 ? kRibbonColourAt : kTrailColourAt;
}
std::uint32_t TrailMainSequenceOffset(std::int32_t kind) {
  return kind == 6 ? kRibbonMainSequenceAt : kTrailMainSequenceAt;
}

// Copies the head, width, axis, colour and alpha as they are now, so those must be set beforehand.
// With head and tail equal, the next Record takes a straight step and does not read the zeroed
// velocities.
void ResetTrailHistory(void* system, std::uint8_t* p) {
  const Trail t = TrailOf(system);
  if (t.n == 0) return;
  WriteLe16(p + kTrailHeadIndexAt, 0);
  WriteLe16(p + kTrailTailIndexAt, 0);
  std::uint8_t* point = Point(t, p, 0);
  for (int e = 0; e < Edges(t); ++e) {
    Vec4 at = HeadEdge(t, p, e);
    at.w = 1.0f;
    WriteLeField<Vec4>(point + 16 * e, at);
    WriteLeField<Vec4>(p + VelocityAt(t, e), {0, 0, 0, 0});
  }
  WriteLeF32(point + PointAgeAt(t), 0.0f);
  WritePointColour(t, p, point, InitialAlpha(t, p));
}

void StepTrailParticle(void* system, std::uint8_t* p, float dt) {
  const Trail t = TrailOf(system);
  if (t.n == 0) return;
  // A ring position outside the ring (a template that never held one) starts the history anew.
  if (ReadLe16(p + kTrailHeadIndexAt) >= t.n || ReadLe16(p + kTrailTailIndexAt) >= t.n)
    ResetTrailHistory(system, p);
  if (t.kind != 5) {
    if (const CellSequence* s = TrailSequence(system)) {
      const std::uint32_t main = TrailMainSequenceOffset(t.kind);
      // The main sequence block holds the lifetime at +8 and the age at +12; the age is the field
      // StepTrailKind sets to zero.
      const float age = ReadLeF32(p + main + 12), lifetime = ReadLeF32(p + main + 8);
      if (t.kind == 4) {
        WriteLe32(p + kTrailCellAt,
                  CellSequenceCellAt(s, ReadLe32(p + kTrailCellStartAt), age, lifetime));
      } else {
        const std::uint32_t cell =
            CellSequenceCellAt(s, ReadLe16(p + kRibbonCellStartAt), age, lifetime);
        WriteLe16(p + kRibbonCellAt, static_cast<std::uint16_t>(cell));
      }
    }
  }
  // 1: fade and age every recorded point.
  const std::uint32_t tail = ReadLe16(p + kTrailTailIndexAt);
  std::uint32_t i = ReadLe16(p + kTrailHeadIndexAt);
  for (std::uint32_t guard = 0; guard < t.n; ++guard) {
    std::uint8_t* point = Point(t, p, i);
    const std::uint32_t at = PointAgeAt(t);
    // Dividing keeps the alpha from going negative however long the step: 0.8 at rate 2 over 0.05
    // s becomes 0.8 / 1.1, about 0.727.
    const float alpha = ReadLeF32(point + at + 4) / (t.fade * dt + 1.0f);
    WriteLeF32(point + at, ReadLeF32(point + at) + dt);
    WriteLeF32(point + at + 4, alpha);
    // Only the alpha byte changes, so a point keeps the colour the particle had when it was
    // recorded.
    point[at + 8 + 3] = AlphaByte(alpha);
    if (i == tail) break;
    i = Forward(t, i);
  }
  // 2 and 3: record what the interval gives, then trim the tail.
  Record(t, p);
  Trim(t, p);
}

// Tests the head and the tail end only, not the points between them. The depth output is left
// unwritten when the head fails the depth test, and is written even if the side tests then fail.
bool IsTrailVisible(const void* system, const std::uint8_t* p, const Mat4& m, const Mat4& sort,
                    float* depth) {
  const Trail t = TrailOf(system);
  if (t.n == 0) return false;
  const float width = ReadLeF32(p + kTrailWidthAt);
  const Vec4 head =
      IsRibbon(t) ? ReadLeField<Vec4>(p + kRibbonHeadAt) : ReadLeField<Vec4>(p + kTrailHeadAt);
  const Vec4 h = Vec4Transform(head, m);
  const float hw = std::fabs(h.w);
  // The head alone decides the depth range, so a trail whose head leaves it is culled although its
  // tail may still be inside. NaN fails the z test too.
  if (hw > 1.0f || !(h.z > -hw && h.z < hw)) return false;
  Vec4 points[4];
  int count = 0;
  points[count++] = h;
  // The modulo keeps the read inside the ring for an index that no step has corrected yet.
  const std::uint32_t tail = ReadLe16(p + kTrailTailIndexAt) % t.n;
  const std::uint8_t* last = Point(t, p, tail);
  if (IsRibbon(t)) {
    points[count++] = Vec4Transform(HeadEdge(t, p, 1), m);
    points[count++] = Vec4Transform(ReadLeField<Vec4>(last), m);
    points[count++] = Vec4Transform(ReadLeField<Vec4>(last + 16), m);
  } else {
    Vec4 q = ReadLeField<Vec4>(last);
    // Recorded points carry the width in w, so it is replaced before the transform.
    q.w = 1.0f;
    points[count++] = Vec4Transform(q, m);
  }
  // Kind 4 widens the side bounds by its width, which is how far the head sprite reaches to each
  // side. The other kinds test their bare points.
  const float ex = t.kind == 4 ? std::fabs(sort.m[0][0] * width) : 0.0f;
  const float ey = t.kind == 4 ? std::fabs(sort.m[1][1] * width) : 0.0f;
  bool left = false, right = false, below = false, above = false;
  for (int k = 0; k < count; ++k) {
    const float w = std::fabs(points[k].w);
    // Each flag needs just one point on the inner side of its plane. A trail is culled only when
    // its tested points all lie beyond the same side, so one that crosses the whole view is kept.
    left = left || points[k].x > -(w + ex);
    right = right || points[k].x < w + ex;
    below = below || points[k].y > -(w + ey);
    above = above || points[k].y < w + ey;
  }
  *depth = hw;
  return left && right && below && above;
}

void FillTrailItem(void* system, const std::uint8_t* p, BillboardItem* item) {
  const std::int32_t kind = KindOf(system);
  item->kind = kBillboardCallback;
  item->blendMode = p[26];
  item->textureGroup = ReadLeI16(p + 24);
  item->textureFrame = 0;
  item->colour = ReadLe32(p + TrailColourOffset(kind));
  item->width = item->height = 2.0f * ReadLeF32(p + kTrailWidthAt);
  item->leftU = item->topV = 0.0f;
  item->rightU = item->bottomV = 1.0f;
  item->call.callback = DrawTrail;
  // The user value names the system, not the particle; DrawTrail works out the slot from the
  // item's address, so it must be handed this same item.
  item->call.user = reinterpret_cast<std::uintptr_t>(system);
}

void StepTrailKind(void* system, std::uint8_t* particle, int operation, int argument) {
  if (!system || !particle) return;
  const std::int32_t kind = KindOf(system);
  if (!IsTrailKind(kind)) return;
  // Every initialiser starts the particle's life as the sprites' does.
  const std::uint32_t ageAt = TrailMainSequenceOffset(kind) + 12;
  // The size check keeps the write inside the particle: kind 4 has its age at 140 and needs 144
  // bytes, kind 6 has it at 188 and needs 192.
  if (operation == 0 && ageAt + 4 <= EffectParticleBytes(system))
    WriteLeF32(particle + ageAt, 0.0f);
  const bool reset = (operation == 0 && argument == 2) || operation == 16 ||
                     (operation == 100 && argument >= 2 && argument <= 5);
  if (reset) ResetTrailHistory(system, particle);
}
