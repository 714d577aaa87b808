// Test helpers for the scene effects' blob data: a small assembler for expression words and a
// word buffer that stands for a loaded effect blob. Shared by the tests and the fuzz target.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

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

}  // namespace effect_test
