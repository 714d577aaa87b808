// Test helpers: force fields, masks, falloffs and particle operators written into effect
// bodies, and a particle system whose template holds every attribute the operators read. Shared
// by the tests, the benchmark and the fuzz target's seeds.
#pragma once
#include <cstdint>
#include <vector>

#include "core/math3d.h"
#include "scene/effect_particle_blobs.h"

namespace effect_test {

// Copies the whole vector, w included, so a caller that means a direction has to give w as 0
// itself.
inline void PutVec(BodyWriter& w, std::uint32_t at, const Vec4& v) {
  w.PutBytes(at, &v, sizeof v);
}

// A field of `kind` (bytes enough for any kind but groups); rest parameters as given.
inline std::uint32_t AddField(BodyWriter& w, std::int32_t kind,
                              const std::vector<std::pair<std::uint32_t, float>>& values = {},
                              std::uint32_t mask = 0) {
  // Offsets in `values` count from the start of the record, so with 144 bytes reserved the last
  // float that fits is the one at +140.
  const std::uint32_t at = w.Reserve(144);
  w.Put(at + 4, static_cast<std::uint32_t>(kind));
  for (const auto& [offset, value] : values) w.PutF(at + offset, value);
  // A mask of 0 means no mask, so +28 gets no link; a real mask is given by the body offset its
  // Add function returned.
  if (mask) w.Link(at, 28, mask);
  return at;
}
// The kind follows from the mask: 11 links it at +28, 1 goes without, and both take their vector
// at +48.
inline std::uint32_t AddUniformField(BodyWriter& w, const Vec4& v, std::uint32_t mask = 0) {
  const std::uint32_t at = AddField(w, mask ? 11 : 1, {}, mask);
  PutVec(w, at + 48, v);
  return at;
}
// The centre fills +48 to +63, clear of the two floats at +72 and +76, so writing it after
// AddField overwrites nothing.
inline std::uint32_t AddPointField(BodyWriter& w, const Vec4& centre, float core, float k) {
  const std::uint32_t at = AddField(w, 2, {{72, core}, {76, k}});
  PutVec(w, at + 48, centre);
  return at;
}
// A group of sub-fields, with a fixed frame (kind 4, no source) when `frame` is given.
inline std::uint32_t AddGroupField(BodyWriter& w, const std::vector<std::uint32_t>& fields,
                                   const Mat4* frame = nullptr, std::uint32_t mask = 0) {
  // The count sits at +44 and the links start at +48, so a group of three fields takes 48 + 12 =
  // 60 bytes.
  const std::uint32_t at = w.Reserve(48 + 4 * fields.size());
  w.Put(at + 4, mask ? 10 : 0);
  if (mask) w.Link(at, 28, mask);
  w.Put(at + 44, static_cast<std::uint32_t>(fields.size()));
  for (std::size_t i = 0; i < fields.size(); ++i) w.Link(at, 48 + 4 * i, fields[i]);
  if (frame) {
    // The frame is a separate record of 224 bytes. Its matrix fills +16 to +79, and the two 16-bit
    // words of -1 are what leave it without a source.
    const std::uint32_t f = w.Reserve(224);
    w.Put(f + 4, 4);
    w.PutBytes(f + 16, frame, sizeof *frame);
    w.Put16(f + 216, -1);
    w.Put16(f + 220, -1);
    w.Link(at, 32, f);
  }
  return at;
}

// Falloff words (kind, t0, length) placed at `at`.
inline void PutFalloff(BodyWriter& w, std::uint32_t at, std::uint32_t kind, float t0,
                       float length) {
  // Only +4, +16 and +20 are written, so a falloff can be embedded in a larger record without
  // touching the words between them.
  w.Put(at + 4, kind);
  w.PutF(at + 16, t0);
  w.PutF(at + 20, length);
}
inline std::uint32_t AddSphereMask(BodyWriter& w, const Vec4& centre, std::uint32_t falloff,
                                   float t0, float length = 1.0f) {
  // The 76 bytes end exactly with the falloff: placed at +52, its kind lands at +56, t0 at +68 and
  // the length at +72. The centre at +32 to +47 stays clear of it.
  const std::uint32_t at = w.Reserve(76);
  w.Put(at + 4, 4);
  PutVec(w, at + 32, centre);
  PutFalloff(w, at + 52, falloff, t0, length);
  return at;
}
inline std::uint32_t AddCombinerMask(BodyWriter& w, std::uint32_t kind,
                                     const std::vector<std::uint32_t>& children) {
  // Twenty bytes of head, whose last word is the child count, then one link per child: two
  // children make 28 bytes.
  const std::uint32_t at = w.Reserve(20 + 4 * children.size());
  w.Put(at + 4, kind);
  w.Put(at + 16, static_cast<std::uint32_t>(children.size()));
  for (std::size_t i = 0; i < children.size(); ++i) w.Link(at, 20 + 4 * i, children[i]);
  return at;
}

// ---- operators

// A record of `kind` with room for `bytes`; parameters as floats from +16.
inline std::uint32_t AddOperator(BodyWriter& w, std::int32_t kind, std::uint32_t bytes = 32,
                                 const std::vector<float>& parameters = {}) {
  // Parameters start at +16, so the default 32 bytes hold four floats; a caller with more must
  // pass a larger `bytes`, for example 36 for five.
  const std::uint32_t at = w.Reserve(bytes);
  w.Put(at + 4, static_cast<std::uint32_t>(kind));
  for (std::size_t i = 0; i < parameters.size(); ++i) w.PutF(at + 16 + 4 * i, parameters[i]);
  return at;
}
// A list record (count at `countAt`, offsets after it).
inline std::uint32_t AddListOperator(BodyWriter& w, std::int32_t kind,
                                     const std::vector<std::uint32_t>& items,
                                     std::uint32_t countAt = 16) {
  // The count word and the links follow `countAt` directly: with the default 16 and three items
  // the record takes 16 + 4 + 12 = 32 bytes.
  const std::uint32_t at = w.Reserve(countAt + 4 + 4 * items.size());
  w.Put(at + 4, static_cast<std::uint32_t>(kind));
  w.Put(at + countAt, static_cast<std::uint32_t>(items.size()));
  for (std::size_t i = 0; i < items.size(); ++i) w.Link(at, countAt + 4 + 4 * i, items[i]);
  return at;
}
// An expression holder at +16 of a record of `kind` (the root at +28).
inline std::uint32_t AddExpressionOperator(BodyWriter& w, std::int32_t kind, const ExprWords& e) {
  // Seven words come first: four of header with the kind in the second, then three of holder,
  // which puts the expression's root at 7 * 4 = 28.
  std::vector<std::uint32_t> words = {0, static_cast<std::uint32_t>(kind), 0, 0, 0, 0, 0};
  words.insert(words.end(), e.words.begin(), e.words.end());
  return w.AddWords(words);
}
inline ExprWords VectorConstant(const Vec4& v) {
  return ExprWords().Op(19).C(v.x).C(v.y).C(v.z).F(v.w);
}

// Particle attributes of the dynamics system's template.
namespace dyn {
// Byte offsets from the start of the template. Vectors and matrices lie on multiples of 16 and
// each matrix needs 64 bytes, so a new field has to fit a gap or go behind kAge with kBytes
// raised.
inline constexpr std::int32_t kWorldPosition = 112, kLocalPosition = 144, kVelocity = 160,
                              kAngular = 176, kMass = 192, kDrag = 196, kCharge = 200,
                              kIndex = 204, kLocalMatrix = 208, kInverse = 272, kWorld = 336,
                              kOffset = 400, kSampling = 464, kInertia = 528, kPivot = 544,
                              kAttachment = 560, kAge = 564, kBytes = 576;
}

// Each slot entry pairs a slot number with the template offset of its attribute. AddDynamicsSystem
// fills the template through the same constants, so slots and values move together.
inline SystemSpec DynamicsSystem() {
  SystemSpec s;
  s.size = dyn::kBytes;
  s.lifetime = 100.0f;
  s.hasProgram = false;
  s.slots = {{1, 80},           {3, dyn::kAge},        {5, dyn::kWorld},
             {6, dyn::kWorldPosition}, {7, dyn::kLocalMatrix}, {8, dyn::kInverse},
             {9, dyn::kLocalPosition}, {10, dyn::kVelocity},   {11, dyn::kAngular},
             {12, dyn::kOffset},       {13, dyn::kSampling},   {15, dyn::kPivot},
             {16, dyn::kInertia},      {26, dyn::kAttachment}, {27, dyn::kMass},
             {28, dyn::kDrag},         {29, dyn::kCharge},     {50, dyn::kIndex}};
  return s;
}
// The system with identity matrices and mass 1 in its template; `motion` links its operator.
inline std::uint32_t AddDynamicsSystem(BodyWriter& w, std::uint32_t motion,
                                       SystemSpec s = DynamicsSystem()) {
  // The template is taken to start 304 bytes after the record, which ties this to the layout
  // AddSystem writes. A caller with its own spec must keep the dyn offsets, since the values go
  // there whatever its slots say.
  const std::uint32_t at = AddSystem(w, s);
  const std::uint32_t templ = at + 304;
  const Mat4 identity = MatrixIdentity();
  for (std::int32_t m : {dyn::kLocalMatrix, dyn::kInverse, dyn::kWorld, dyn::kOffset,
                         dyn::kSampling})
    w.PutBytes(templ + static_cast<std::uint32_t>(m), &identity, sizeof identity);
  w.PutF(templ + dyn::kMass, 1.0f);
  PutVec(w, templ + dyn::kInertia, {1, 1, 1, 0});
  if (motion) w.Link(at, 276, motion);
  return at;
}

// ---- trails

struct TrailSpec {
  std::int16_t kind = 5;
  std::uint32_t a = 1, b = 1;
  std::uint16_t points = 8;
  // The alpha reaches only the template of a trail; a ribbon, kind 6, gets `axis` instead.
  float interval = 0.1f, fade = 0.0f, width = 1.0f, lifetime = 100.0f, alpha = 1.0f;
  std::int16_t headSprite = 0;
  std::uint32_t colour = 0xFFFFFFFF;
  std::uint32_t flags = 1;
  Vec4 head{0, 0, 0, 1};
  Vec4 axis{0, 1, 0, 0};  // ribbons
  std::uint32_t motion = 0;
  std::uint32_t extra = 0;  // bytes behind the ring, for the slots below
  // Pairs of slot number and template offset, written after the built-in slots, so an entry here
  // can also replace slot 1 or 6.
  std::vector<std::pair<int, std::int32_t>> slots;
  std::vector<std::pair<std::int16_t, std::int16_t>> program;  // none when empty
};

// The ring follows a fixed head. Eight points make 160 + 256 = 416 bytes for a trail and 224 + 384
// = 608 for a ribbon, and `extra` begins right after that.
inline std::uint32_t TrailTemplateBytes(const TrailSpec& t) {
  return (t.kind == 6 ? 224 + 48u * t.points : 160 + 32u * t.points) + t.extra;
}

// A trail or ribbon system; slot 6 (the world position) is the head.
inline std::uint32_t AddTrailSystem(BodyWriter& w, const TrailSpec& t) {
  const std::uint32_t at = w.Reserve(320);
  const std::uint32_t size = TrailTemplateBytes(t);
  const std::uint32_t templ = w.Reserve(size);
  const bool ribbon = t.kind == 6;
  w.Put16(at + 4, t.kind);
  w.Put(at + 12, t.a);
  w.Put(at + 16, t.b);
  w.Link(at, 20, templ);
  w.Put(at + 40, 1);
  // All 52 slots start as absent, filling +64 to +271, and only then are the used ones set; this
  // loop has to come first or it would wipe them.
  for (int slot = 0; slot < 52; ++slot) w.Put(at + 64 + 4 * slot, 0xFFFFFFFFu);
  w.Put(at + 64 + 4 * 6, ribbon ? 144 : 96);
  w.Put(at + 64 + 4 * 1, ribbon ? 160 : 112);
  for (const auto& [slot, offset] : t.slots)
    w.Put(at + 64 + 4 * slot, static_cast<std::uint32_t>(offset));
  if (!t.program.empty()) {
    // A program is its instruction count followed by one word per instruction, the operation in
    // the low half and the argument in the high half. Going through 16 bits keeps a negative
    // argument out of the operation: 3 with -1 gives 0xFFFF0003.
    std::vector<std::uint32_t> words = {static_cast<std::uint32_t>(t.program.size())};
    for (const auto& [op, arg] : t.program)
      words.push_back(static_cast<std::uint16_t>(op) |
                      static_cast<std::uint32_t>(static_cast<std::uint16_t>(arg)) << 16);
    w.Link(at, 56, w.AddWords(words));
  }
  if (t.motion) w.Link(at, 276, t.motion);
  w.Put(at + 288, t.flags);
  w.Put16(at + 304, t.headSprite);
  w.Put16(at + 306, static_cast<std::int16_t>(t.points));
  w.PutF(at + 308, t.interval);
  w.PutF(at + 312, t.fade);
  // The template's first word is its own size, from which its extent in the body is read, so it
  // must include the ring and `extra`.
  w.Put(templ, size);
  w.PutF(templ + 88, t.width);
  // Head and colour must land where slots 6 and 1 point: 144 and 160 for a ribbon, 96 and 112 for
  // a trail.
  if (ribbon) {
    PutVec(w, templ + 112, t.axis);
    PutVec(w, templ + 144, t.head);
    w.Put(templ + 160, t.colour);
    w.PutF(templ + 184, t.lifetime);
  } else {
    PutVec(w, templ + 96, t.head);
    w.Put(templ + 112, t.colour);
    w.PutF(templ + 116, t.alpha);
    w.PutF(templ + 136, t.lifetime);
  }
  return at;
}

}  // namespace effect_test
