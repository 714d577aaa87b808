// Test helpers: effect bodies with real emitters, spawners and billboard particle systems,
// written record by record with their self-relative references, for the tests, the benchmark
// and the fuzz target's seeds.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/byte_fields.h"
#include "core/math3d.h"
#include "scene/effect_test_blobs.h"

namespace effect_test {

class BodyWriter {
 public:
  BodyWriter() : bytes(44, 0) {}

  std::uint32_t Reserve(std::size_t n) {
    while (bytes.size() % 16 != 0) bytes.push_back(0);
    const auto at = static_cast<std::uint32_t>(bytes.size());
    bytes.resize(bytes.size() + n, 0);
    return at;
  }
  std::uint32_t AddWords(const std::vector<std::uint32_t>& words) {
    const std::uint32_t at = Reserve(4 * words.size());
    std::memcpy(bytes.data() + at, words.data(), 4 * words.size());
    return at;
  }
  void Put(std::uint32_t at, std::uint32_t w) { std::memcpy(bytes.data() + at, &w, 4); }
  void PutF(std::uint32_t at, float f) { std::memcpy(bytes.data() + at, &f, 4); }
  void Put16(std::uint32_t at, std::int16_t w) { std::memcpy(bytes.data() + at, &w, 2); }
  void PutBytes(std::uint32_t at, const void* p, std::size_t n) {
    std::memcpy(bytes.data() + at, p, n);
  }
  // The field at holder + field refers to target.
  void Link(std::uint32_t holder, std::uint32_t field, std::uint32_t target) {
    Put(holder + field, target - holder);
  }
  std::uint32_t Get(std::uint32_t at) const { return ReadLe32(bytes.data() + at); }

  // The body with its header and four lists (offsets from the body's start).
  std::vector<std::uint8_t> Finish(const std::vector<std::uint32_t> lists[4]) {
    for (int k = 0; k < 4; ++k) {
      Put(8 + 4 * k, static_cast<std::uint32_t>(lists[k].size()));
      Put(24 + 4 * k, lists[k].empty() ? 0 : AddWords(lists[k]));
    }
    Put(0, static_cast<std::uint32_t>(bytes.size()));
    return bytes;
  }

  std::vector<std::uint8_t> bytes;
};

// An expression holder (three words, then the code).
inline std::uint32_t AddExpression(BodyWriter& w, const ExprWords& code) {
  std::vector<std::uint32_t> words = {0, 0, 0};
  words.insert(words.end(), code.words.begin(), code.words.end());
  return w.AddWords(words);
}
inline std::uint32_t AddConstant(BodyWriter& w, float c) {
  return AddExpression(w, ExprWords().C(c));
}

// A shape of the kind with its position and parameters (the point shape by default).
inline std::uint32_t AddShape(BodyWriter& w, Vec4 position, std::uint32_t kind = 10,
                              std::vector<float> parameters = {}) {
  const std::uint32_t at = w.Reserve(80 + 4 * parameters.size());
  w.Put(at, static_cast<std::uint32_t>(80 + 4 * parameters.size()));
  w.Put(at + 4, kind);
  Mat4 m = MatrixIdentity();
  m.m[3][0] = position.x;
  m.m[3][1] = position.y;
  m.m[3][2] = position.z;
  m.m[3][3] = 1.0f;
  w.PutBytes(at + 16, &m, sizeof m);
  for (std::size_t i = 0; i < parameters.size(); ++i) w.PutF(at + 80 + 4 * i, parameters[i]);
  return at;
}

struct SequenceSpec {
  std::uint32_t kind = 1;
  float rate = 0.0f;          // kinds 0-2
  std::uint32_t columns = 0;  // kind 3
  std::vector<std::array<float, 4>> cells;
};

struct SystemSpec {
  std::int16_t kind = 0;
  std::uint32_t a = 1, b = 1;
  std::uint32_t spawnFlags = 0;
  std::uint32_t flags = 1;
  std::uint32_t enabled = 1;
  std::uint32_t size = 208;
  std::vector<std::pair<int, std::int32_t>> slots;  // the rest are -1
  std::uint32_t colour = 0xFFFFFFFF;                // alpha, red, green, blue from high to low
  float width = 1.0f, height = 1.0f, lifetime = 1.0f;
  Vec4 position{0, 0, 0, 1};
  std::int16_t cell = 0;
  std::uint8_t blend = 0;
  bool hasProgram = true;
  std::vector<std::pair<std::int16_t, std::int16_t>> program;
  bool hasSequence = false;
  SequenceSpec sequence;
  std::vector<std::uint32_t> curves;  // offsets of curve records already in the body
  std::uint32_t motion = 0;           // offset of a motion operator already in the body
};

// Slots of the usual sprite layout: colour bytes, world position, and the free space behind
// the fixed fields for the rest.
inline std::vector<std::pair<int, std::int32_t>> SpriteSlots() {
  return {{1, 80}, {6, 112}, {9, 144}, {10, 160}, {32, 176}, {33, 180}, {34, 184}, {35, 188},
          {50, 192}};
}

inline std::uint32_t AddSystem(BodyWriter& w, const SystemSpec& s) {
  const std::uint32_t at = w.Reserve(304);
  const std::uint32_t templ = w.Reserve(s.size);
  w.Put16(at + 4, s.kind);
  w.Put(at + 8, s.spawnFlags);
  w.Put(at + 12, s.a);
  w.Put(at + 16, s.b);
  w.Link(at, 20, templ);
  w.Put(at + 40, s.enabled);
  for (int slot = 0; slot < 52; ++slot) w.Put(at + 64 + 4 * slot, 0xFFFFFFFFu);
  for (const auto& [slot, offset] : s.slots) w.Put(at + 64 + 4 * slot, static_cast<std::uint32_t>(offset));
  w.Put(at + 288, s.flags);
  if (s.motion) w.Link(at, 276, s.motion);
  // The template.
  w.Put(templ, s.size);
  w.Put16(templ + 24, s.cell);
  w.bytes[templ + 26] = s.blend;
  w.Put(templ + 80, s.colour);
  w.PutF(templ + 84, s.width);
  w.PutF(templ + 88, s.height);
  const std::uint32_t position = s.kind == 2 ? 160 : 112;
  w.PutBytes(templ + position, &s.position, sizeof(Vec4));
  if (s.kind == 2) {
    const Mat4 axes = MatrixIdentity();
    w.PutBytes(templ + 112, &axes, 48);
  }
  w.PutF(templ + (s.kind == 2 ? 184 : 136), s.lifetime);
  if (s.hasProgram) {
    std::vector<std::uint32_t> words = {static_cast<std::uint32_t>(s.program.size())};
    for (const auto& [op, arg] : s.program)
      words.push_back(static_cast<std::uint16_t>(op) |
                      static_cast<std::uint32_t>(static_cast<std::uint16_t>(arg)) << 16);
    w.Link(at, 56, w.AddWords(words));
  }
  if (s.hasSequence) {
    std::vector<std::uint32_t> words = {s.sequence.kind, 0, 0,
                                        static_cast<std::uint32_t>(s.sequence.cells.size())};
    if (s.sequence.kind == 3) {
      words[2] = s.sequence.columns;
    } else {
      std::memcpy(&words[2], &s.sequence.rate, 4);
    }
    for (const auto& c : s.sequence.cells)
      for (float f : c) words.push_back(Bits(f));
    w.Link(at, 272, w.AddWords(words));
  }
  if (!s.curves.empty()) {
    std::vector<std::uint32_t> entries;
    const std::uint32_t array = w.Reserve(4 * s.curves.size());
    for (std::size_t i = 0; i < s.curves.size(); ++i) w.Put(array + 4 * i, s.curves[i] - at);
    w.Put(at + 280, static_cast<std::uint32_t>(s.curves.size()));
    w.Link(at, 284, array);
  }
  return at;
}

struct SpawnerSpec {
  std::uint32_t target = 0;        // body offset of the system
  std::uint32_t count = 0;         // body offset of the count expression
  std::uint32_t placement = 0;     // body offset of a matrix expression, 0 none
  std::uint32_t orientation = 0;
  std::uint32_t takeVelocity = 0;
  std::uint32_t shape1 = 0;
  std::uint32_t parameters[9] = {};
};

inline std::uint32_t AddSpawner(BodyWriter& w, const SpawnerSpec& s) {
  const std::uint32_t at = w.Reserve(132);
  w.Link(at, 8, s.target);
  w.Put(at + 12, s.orientation);
  if (s.count) w.Link(at, 16, s.count);
  if (s.placement) w.Link(at, 20, s.placement);
  if (s.shape1) w.Link(at, 24, s.shape1);
  w.Put(at + 28, s.takeVelocity);
  for (int i = 0; i < 9; ++i)
    if (s.parameters[i]) w.Link(at, 48 + 4 * i, s.parameters[i]);
  return at;
}

struct EmitterSpec {
  float rate = 0.0f;
  std::int16_t mode = 1;
  std::uint8_t interpolate = 0;
  std::uint8_t orient = 0;
  std::uint32_t enabled = 1;
  std::uint32_t shape = 0;  // body offset, 0 none
  std::vector<std::uint32_t> spawners;
  std::vector<std::uint32_t> curves;
  float scale = 1.0f;  // the rest parameter at +72, handed to spawners as their scale
  // The frame's source A and B: index into the instance's frame list (0 the instance, 1 its
  // camera) and bone, each.
  std::int16_t frameSources[4] = {0, 0, 0, 0};
};

inline std::uint32_t AddEmitter(BodyWriter& w, const EmitterSpec& e) {
  const std::uint32_t at = w.Reserve(368);
  for (int i = 0; i < 10; ++i) w.PutF(at + 52 + 4 * i, 1.0f);
  w.PutF(at + 72, e.scale);
  if (e.shape) w.Link(at, 92, e.shape);
  w.PutF(at + 104, e.rate);
  w.Put16(at + 112, e.mode);
  w.bytes[at + 114] = e.interpolate;
  w.bytes[at + 115] = e.orient;
  if (!e.spawners.empty()) {
    const std::uint32_t array = w.Reserve(4 * e.spawners.size());
    for (std::size_t i = 0; i < e.spawners.size(); ++i) w.Put(array + 4 * i, e.spawners[i] - at);
    w.Put(at + 116, static_cast<std::uint32_t>(e.spawners.size()));
    w.Link(at, 120, array);
  }
  if (!e.curves.empty()) {
    const std::uint32_t array = w.Reserve(4 * e.curves.size());
    for (std::size_t i = 0; i < e.curves.size(); ++i) w.Put(array + 4 * i, e.curves[i] - at);
    w.Put(at + 128, static_cast<std::uint32_t>(e.curves.size()));
    w.Link(at, 132, array);
  }
  w.Put(at + 140, e.enabled);
  for (int i = 0; i < 4; ++i) w.Put16(at + 360 + 2 * i, e.frameSources[i]);
  return at;
}

// A curve of kind 0 over envelope kind 0: the f32 at `input` of the source drives the value
// written at `destination` from y0 at t0 to y1 at t1.
inline std::uint32_t AddRampCurve(BodyWriter& w, std::int32_t destination, std::int32_t input,
                                  float t0, float t1, float y0, float y1) {
  return w.AddWords({0, 0, static_cast<std::uint32_t>(destination), 0,
                     static_cast<std::uint32_t>(input), 0, 0, 0, 0, 0, 0, 0, Bits(t0), Bits(t1),
                     Bits(y0), Bits(y1)});
}

// A "VSEF" blob of one instance with one node holding `body`.
inline std::vector<std::uint8_t> BlobWithBody(const std::vector<std::uint8_t>& body,
                                              std::uint32_t instanceFlags = 1) {
  std::vector<std::uint8_t> b;
  PutBytes(b, "VSEF", 4);
  PutBytes(b, "0105", 4);
  PutWord(b, 0);
  PutWord(b, 1);
  PutWord(b, 20);
  PutRecordBase(b, MatrixIdentity(), 0, 0, instanceFlags);
  PutWord(b, 1);
  PutWord(b, 1);
  PutRecordBase(b, MatrixIdentity(), 0, 0, 1);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

}  // namespace effect_test
