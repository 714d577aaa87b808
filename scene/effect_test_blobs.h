// Test helpers for the scene effects' blob data: a small assembler for expression words, a
// word buffer that stands for a loaded effect blob, and a writer of whole "VSEF" blobs. Shared
// by the tests and the fuzz targets.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/math3d.h"
#include "scene/effect_expressions.h"

namespace effect_test {

inline std::uint32_t Bits(float f) {
  std::uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// Expression words in prefix order. Op writes an opcode, F a constant, N a count or offset;
// Hole and Fill write a length word counted up to the point of the Fill.
class ExprWords {
 public:
  ExprWords& Op(std::uint32_t op) { return N(op); }
  ExprWords& F(float f) { return N(Bits(f)); }
  ExprWords& N(std::uint32_t w) {
    words.push_back(w);
    return *this;
  }
  ExprWords& Fs(std::initializer_list<float> fs) {
    for (float f : fs) F(f);
    return *this;
  }
  std::size_t Hole() {
    words.push_back(0);
    return words.size() - 1;
  }
  ExprWords& Fill(std::size_t hole) {
    words[hole] = static_cast<std::uint32_t>(words.size() - hole - 1);
    return *this;
  }
  ExprWords& Append(const ExprWords& other) {
    words.insert(words.end(), other.words.begin(), other.words.end());
    return *this;
  }
  // Scalar constant node.
  ExprWords& C(float f) { return Op(0).F(f); }
  std::vector<std::uint32_t> words;
};

// A blob of words: the code at the start, anything appended after it.
struct Blob {
  explicit Blob(std::vector<std::uint32_t> w) : words(std::move(w)) {}
  EffectBlobRange Range() const {
    auto* b = reinterpret_cast<const std::uint8_t*>(words.data());
    return EffectBlobRange{b, b + words.size() * 4};
  }
  const std::uint32_t* Code() const { return words.data(); }
  std::vector<std::uint32_t> words;
};

// A "VSEF" blob. A node's body holds the header and, per list, its offset array and objects
// of kObjectBytes zero bytes each (a particle system's enabled word set).
struct NodeSpec {
  Mat4 local = MatrixIdentity();
  float clock = 0.0f;
  float startDelay = 0.0f;
  std::uint32_t flags = 1;
  std::uint32_t counts[4] = {0, 0, 0, 0};
  std::uint32_t kind = 1;
};
struct InstanceSpec {
  Mat4 local = MatrixIdentity();
  float clock = 0.0f;
  float startDelay = 0.0f;
  std::uint32_t flags = 1;
  std::vector<NodeSpec> nodes;
};

inline constexpr std::uint32_t kObjectBytes = 48;

inline void PutWord(std::vector<std::uint8_t>& b, std::uint32_t w) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&w);
  b.insert(b.end(), p, p + 4);
}
inline void PutBytes(std::vector<std::uint8_t>& b, const void* p, std::size_t n) {
  const auto* q = static_cast<const std::uint8_t*>(p);
  b.insert(b.end(), q, q + n);
}
inline void SetWord(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t w) {
  std::memcpy(b.data() + at, &w, 4);
}
inline std::uint32_t GetWord(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t w;
  std::memcpy(&w, b.data() + at, 4);
  return w;
}

inline std::vector<std::uint8_t> WriteBody(const std::uint32_t counts[4]) {
  std::vector<std::uint8_t> body(44, 0);
  std::uint32_t at = 44;
  std::uint32_t arrays[4];
  for (int k = 0; k < 4; ++k) {
    arrays[k] = counts[k] ? at : 0;
    at += 4 * counts[k];
  }
  for (int k = 0; k < 4; ++k) {
    SetWord(body, 8 + 4 * k, counts[k]);
    SetWord(body, 24 + 4 * k, arrays[k]);
    for (std::uint32_t i = 0; i < counts[k]; ++i) {
      PutWord(body, at);
      at += kObjectBytes;
    }
  }
  for (int k = 0; k < 4; ++k) {
    for (std::uint32_t i = 0; i < counts[k]; ++i) {
      std::vector<std::uint8_t> object(kObjectBytes, 0);
      if (k == 2) SetWord(object, 40, 1);
      body.insert(body.end(), object.begin(), object.end());
    }
  }
  SetWord(body, 0, static_cast<std::uint32_t>(body.size()));
  return body;
}

inline void PutRecordBase(std::vector<std::uint8_t>& b, const Mat4& m, float clock, float delay,
                          std::uint32_t flags) {
  PutBytes(b, &m, sizeof m);
  PutWord(b, Bits(clock));
  PutWord(b, Bits(delay));
  PutWord(b, Bits(-1.0f));
  PutWord(b, flags);
}

inline std::vector<std::uint8_t> WriteEffectBlob(const std::vector<InstanceSpec>& instances,
                                                 const char* version = "0105") {
  std::vector<std::uint8_t> b;
  PutBytes(b, "VSEF", 4);
  PutBytes(b, version, 4);
  PutWord(b, 0);
  PutWord(b, static_cast<std::uint32_t>(instances.size()));
  const std::size_t table = b.size();
  b.resize(b.size() + 4 * instances.size());
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const InstanceSpec& in = instances[i];
    SetWord(b, table + 4 * i, static_cast<std::uint32_t>(b.size()));
    PutRecordBase(b, in.local, in.clock, in.startDelay, in.flags);
    PutWord(b, static_cast<std::uint32_t>(in.nodes.size()));
    for (const NodeSpec& n : in.nodes) {
      PutWord(b, n.kind);
      PutRecordBase(b, n.local, n.clock, n.startDelay, n.flags);
      const std::vector<std::uint8_t> body = WriteBody(n.counts);
      b.insert(b.end(), body.begin(), body.end());
    }
  }
  return b;
}

// `n` instances of one node with an empty body each.
inline std::vector<std::uint8_t> SimpleEffectBlob(std::size_t n, const char* version = "0105") {
  return WriteEffectBlob(std::vector<InstanceSpec>(n, InstanceSpec{MatrixIdentity(), 0, 0, 1, {NodeSpec{}}}),
                         version);
}

}  // namespace effect_test
