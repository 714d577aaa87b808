/*
 * Checks and evaluates expression trees stored as streams of 32-bit words in effect blobs, where
 * each node is an opcode followed by its operands and child nodes. The checker walks a tree once
 * against the blob's bounds. The evaluators then walk the same words through a shared position
 * reference without checking the code again, so a tree has to pass the check first. Held
 * expressions keep the outcome of that check in a holder word, which the held evaluators read
 * before they run. Statement nodes write thread-local registers that vector and matrix nodes read
 * back.
 */
#include "scene/effect_expressions.h"

#include <cmath>
#include <cstring>

#include "core/byte_fields.h"
#include "core/game_address_space.h"
#include "core/random_numbers.h"
#include "scene/lattice_noise.h"

// Turns a signed offset relative to holder into an offset from the blob's start, or -1 when it is
// zero or leads outside the blob. For a holder at byte 100, the offset 0xFFFFFFF0 is -16 and gives
// 84.
std::int64_t EffectBlobRange::OffsetOf(const void* holder, std::uint32_t offset,
                                       std::uint64_t bytes) const {
  const auto* h = static_cast<const std::uint8_t*>(holder);
  if (offset == 0 || !FieldInside(begin, end, h, 1)) return -1;
  const std::int64_t at =
      (h - begin) + static_cast<std::int64_t>(static_cast<std::int32_t>(offset));
  // The sign is tested first because a negative value would turn into a huge unsigned one in the
  // cast.
  if (at < 0 || at % 4 != 0 ||
      !FieldFits(static_cast<std::uint64_t>(at), bytes, static_cast<std::uint64_t>(end - begin)))
    return -1;
  return at;
}

namespace {

using Pos = const std::uint32_t*&;

// Statement nodes write these, and the values outlive an evaluation: an expression that reads a
// register before writing it sees what the thread stored last, until ResetExprRegisters clears it.
thread_local Vec4 t_vectorRegisters[4];
thread_local Mat4 t_matrixRegisters[2];
// The blob of the innermost EffectBlobScope on this thread; FindEffectBlobRange looks here first.
thread_local EffectBlobRange t_blob;

// ----- layouts. Letters: S V M P T child nodes; f a constant; n a count; o an input offset;
// R and Q self-relative offsets of a 16- and a 64-byte constant. Null: checked by hand.
const char* const kScalarLayouts[47] = {
    "f",  "o",  "ff", "Sfn", "Sfn", "SS", nullptr, "S",  "SS", nullptr, "SS", "Sf", "SS",
    "SS", "Sf", "SS", nullptr, nullptr, "S", "S", nullptr, "S", "S", "S", "S", "S", "S",
    nullptr, nullptr, nullptr, nullptr, nullptr, "ooo", "ooooo", "ooooooo", "SS", "Sf", "SS",
    "Sf", "V", "V", "VV", "VV", "VV", "TS", "oS", nullptr};
// A layout must list operands in the order the evaluator reads them. Op 19, "SSSf", is three
// scalar nodes and then a constant for w. If only one side changes, checker and evaluator measure
// the node differently. The empty layouts, ops 24 to 35, read registers and take no operands.
const char* const kVectorLayouts[38] = {
    "V",  "R",  "o",  "V",  "VV", "VV", nullptr, nullptr, "VS", "Vf", "VV", "VM", "VV",
    "VVV", "VV", "VVV", "VV", "VVP", "VVVP", "SSSf", "PPSf", "PSSf", nullptr, nullptr, "", "",
    "",   "",   "",   "",   "",   "",   "",   "",   "",   "",   "TV", "oV"};
// Ops 13 and 14 are the selections, hence null. Op 3 is the identity and ops 15 and 16 are
// registers, so they take no operands.
const char* const kMatrixLayouts[19] = {"M",  "Q",  "o",     "",      "MM", "MV", "MVP",
                                        "MV", "V",  "VP",    "M",     "M",  "VVVV", nullptr,
                                        nullptr, "", "", "TM", "oM"};
const char* const kPairLayouts[4] = {"ff", "S", "VV", "VV"};
// Ops 0 to 3 store a vector register, ops 4 and 5 a matrix register.
const char* const kStatementLayouts[6] = {"V", "V", "V", "V", "M", "M"};

// Copies the bits rather than converting the integer: 0x3F800000 becomes 1.0, not about a billion.
float AsFloat(std::uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// Measures a tree without computing anything: at_ moves past each accepted word and the walk stops
// at the first failure. at_ never passes count_, which keeps the subtraction in Skip from
// wrapping.
class Checker {
 public:
  // The root must already lie inside the blob. The division rounds down, so a partial word at the
  // blob's end cannot be read.
  Checker(const std::uint32_t* root, const EffectBlobRange& blob)
      : words_(root),
        count_(static_cast<std::size_t>(blob.end - reinterpret_cast<const std::uint8_t*>(root)) / 4),
        blob_(blob) {}

  // Checks one node and all below it. The depth limit bounds this recursion and also that of the
  // evaluators, which descend through the same tree.
  bool Node(ExprNodeKind kind, std::uint32_t depth) {
    if (depth > kExprMaxDepth) return false;
    std::uint32_t op;
    if (!Take(&op)) return false;
    const char* layout = nullptr;
    switch (kind) {
      case ExprNodeKind::kScalar:
        if (op >= 47) return false;
        layout = kScalarLayouts[op];
        // A null layout marks an op whose size depends on count or length words in the code, or
        // whose constant has to be checked.
        if (!layout) return ScalarSpecial(op, depth + 1);
        break;
      case ExprNodeKind::kVector:
        if (op >= 38) return false;
        layout = kVectorLayouts[op];
        if (!layout) return VectorSpecial(op, depth + 1);
        break;
      case ExprNodeKind::kMatrix:
        if (op >= 19) return false;
        layout = kMatrixLayouts[op];
        // Only ops 13 and 14 get here; 14 computes its thresholds, 13 stores them as constants.
        if (!layout) return Selection(ExprNodeKind::kMatrix, op == 14, depth + 1);
        break;
      case ExprNodeKind::kPair:
        if (op >= 4) return false;
        layout = kPairLayouts[op];
        break;
      case ExprNodeKind::kStatement:
        if (op >= 6) return false;
        layout = kStatementLayouts[op];
        break;
    }
    return Layout(layout, depth + 1);
  }

  std::size_t at() const { return at_; }

 private:
  bool Take(std::uint32_t* word) {
    if (at_ >= count_) return false;
    *word = words_[at_++];
    return true;
  }
  // Takes a 64-bit count so that callers can multiply a 32-bit one without wrapping: 0xFFFFFFFF
  // segments need 0x200000000 knot words, which is refused. Comparing with the words left avoids
  // an overflowing sum.
  bool Skip(std::uint64_t n) {
    if (n > count_ - at_) return false;
    at_ += static_cast<std::size_t>(n);
    return true;
  }
  bool Child(char letter, std::uint32_t depth) {
    switch (letter) {
      case 'S': return Node(ExprNodeKind::kScalar, depth);
      case 'V': return Node(ExprNodeKind::kVector, depth);
      case 'M': return Node(ExprNodeKind::kMatrix, depth);
      case 'P': return Node(ExprNodeKind::kPair, depth);
      case 'T': return Node(ExprNodeKind::kStatement, depth);
      case 'R': return Relative(16);
      case 'Q': return Relative(64);
      // Input offsets are passed over unchecked because the record's size is unknown here;
      // InputSpan tests them during evaluation.
      default: return Skip(1);  // f, n, o
    }
  }
  bool Layout(const char* layout, std::uint32_t depth) {
    for (const char* c = layout; *c; ++c)
      if (!Child(*c, depth)) return false;
    return true;
  }
  // The offset counts bytes from its own word, not from the root, just as RelativeTarget reads it.
  // A word at byte 40 holding 24 points to byte 64, so a 16-byte constant there needs a blob of at
  // least 80 bytes.
  bool Relative(std::size_t bytes) {
    if (at_ >= count_) return false;
    const auto* word = reinterpret_cast<const std::uint8_t*>(words_ + at_);
    std::int32_t rel = static_cast<std::int32_t>(words_[at_++]);
    if (rel % 4 != 0) return false;
    std::ptrdiff_t fromBegin = (word - blob_.begin) + rel;
    if (fromBegin < 0) return false;
    return IsInEffectBlob(blob_, blob_.begin + fromBegin, bytes);
  }
  // A child that must take exactly `length` words (its parent skips it by that length).
  bool Sized(ExprNodeKind kind, std::uint32_t length, std::uint32_t depth) {
    std::size_t start = at_;
    return Node(kind, depth) && at_ - start == length;
  }
  // A selection is a scalar selector, n, a length, n entries of threshold, entry length and node,
  // and then a default node. The length covers the entries and the default: one constant threshold
  // with a two-word node and a two-word default make 1 + 1 + 2 + 2 = 6.
  bool Selection(ExprNodeKind result, bool expressionThresholds, std::uint32_t depth) {
    std::uint32_t n, length, entryLength;
    if (!Node(ExprNodeKind::kScalar, depth) || !Take(&n) || !Take(&length)) return false;
    std::size_t start = at_;
    for (std::uint32_t i = 0; i < n; ++i) {
      bool threshold = expressionThresholds ? Node(ExprNodeKind::kScalar, depth) : Skip(1);
      if (!threshold || !Take(&entryLength) || !Sized(result, entryLength, depth)) return false;
    }
    // The length must match exactly because Select uses it to jump to the node's end without
    // walking the entries.
    return Node(result, depth) && at_ - start == length;
  }
  bool ScalarSpecial(std::uint32_t op, std::uint32_t depth) {
    std::uint32_t n, word;
    switch (op) {
      case 6:  // n values (at most 8) into a record, then the node that reads it
        // The evaluator gathers the values in a local array of eight floats, so a larger count
        // would write past it.
        if (!Take(&n) || n > 8) return false;
        for (std::uint32_t i = 0; i < n; ++i)
          if (!Node(ExprNodeKind::kScalar, depth)) return false;
        return Node(ExprNodeKind::kScalar, depth);
      case 9: {  // constant modulus
        if (!Node(ExprNodeKind::kScalar, depth) || !Take(&word)) return false;
        float m = AsFloat(word);
        return m > 0.0f && std::isfinite(m);
      }
      case 16:
      case 17:
        // A sum or product reads its first operand before looking at the count, so a count of zero
        // would consume words that are not its own.
        if (!Take(&n) || n == 0) return false;
        for (std::uint32_t i = 0; i < n; ++i)
          if (!Node(ExprNodeKind::kScalar, depth)) return false;
        return true;
      case 20:
        if (!Take(&n) || n == 0) return false;
        // The n constants are polynomial coefficients, lowest power first, and at least one is
        // read regardless of the count.
        return Node(ExprNodeKind::kScalar, depth) && Skip(n);
      case 27:
        // The body must be exactly n words long, since a negative condition jumps over it by that
        // number.
        return Node(ExprNodeKind::kScalar, depth) && Take(&n) &&
               Sized(ExprNodeKind::kScalar, n, depth);
      case 28:
      case 29:
        return Selection(ExprNodeKind::kScalar, op == 29, depth);
      case 30:  // n segments: n + 1 knots of two words
        return Node(ExprNodeKind::kScalar, depth) && Take(&n) &&
               Skip((std::uint64_t{n} + 1) * 2);
      case 31:  // x0, n segments of five words, the value beyond
        // At least one segment is needed because an x before the start takes its value from the
        // first segment.
        if (!Node(ExprNodeKind::kScalar, depth) || !Take(&n) || n == 0) return false;
        return Skip(std::uint64_t{n} * 5 + 2);
      case 46:  // S x, f k, n, f b, f c
        if (!Node(ExprNodeKind::kScalar, depth) || !Skip(1) || !Take(&n) || n == 0) return false;
        return Skip(2);
      default:
        return false;
    }
  }
  // Weighted sums may have a count of zero, which evaluates to the zero vector. Op 6 has a
  // constant weight after each vector, op 7 a scalar node.
  bool VectorSpecial(std::uint32_t op, std::uint32_t depth) {
    std::uint32_t n;
    switch (op) {
      case 6:
      case 7:
        if (!Take(&n)) return false;
        for (std::uint32_t i = 0; i < n; ++i) {
          if (!Node(ExprNodeKind::kVector, depth)) return false;
          if (!(op == 6 ? Skip(1) : Node(ExprNodeKind::kScalar, depth))) return false;
        }
        return true;
      case 22:
      case 23:
        return Selection(ExprNodeKind::kVector, op == 23, depth);
      default:
        return false;
    }
  }

  const std::uint32_t* words_;
  // Whole words from the root to the blob's end, not the length of the expression.
  std::size_t count_;
  // Index of the next unread word, which after success is the number of words the tree takes.
  std::size_t at_ = 0;
  EffectBlobRange blob_;
};

// ----- evaluation

struct Input {
  // The record that input offsets count from. A null pointer goes with size zero, and reads then
  // give default values instead of failing.
  const std::uint8_t* p;
  std::size_t size;
};

// Reads and steps on without a bounds test; only the earlier check of the tree keeps this inside
// the blob.
std::uint32_t Word(Pos pos) { return *pos++; }
float Constant(Pos pos) { return AsFloat(*pos++); }

// Returns the bytes at the offset, or null when they do not all lie in the record. In a 64-byte
// record a float fits at offset 60 but not at 61. Negative offsets are refused before the unsigned
// cast.
const std::uint8_t* InputSpan(const Input& in, std::int32_t offset, std::size_t bytes) {
  if (!in.p || offset < 0) return nullptr;
  auto off = static_cast<std::size_t>(offset);
  if (!FieldFits(off, bytes, in.size)) return nullptr;
  return in.p + off;
}

float InputFloat(const Input& in, std::int32_t offset) {
  const std::uint8_t* p = InputSpan(in, offset, 4);
  return p ? ReadLeF32(p) : 0.0f;
}

float InputFloatAt(Pos pos, const Input& in) {
  return InputFloat(in, static_cast<std::int32_t>(Word(pos)));
}

// The record whose 32-bit game address is stored at input + offset; reads through it are
// bounded by the top of the space's handed-out blocks.
Input Indirect(const Input& in, std::int32_t offset) {
  const std::uint8_t* p = InputSpan(in, offset, 4);
  if (!p) return Input{nullptr, 0};
  const std::uint32_t address = ReadLe32(p);
  auto* target = static_cast<const std::uint8_t*>(GameAddressToPointer(address, 0));
  // An address that yields no pointer gives an empty record, so the child node still runs and
  // reads defaults.
  if (!target) return Input{nullptr, 0};
  return Input{target, static_cast<std::size_t>(GameSpaceUsedBytes() - address)};
}

Mat4 Identity() {
  Mat4 m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

const std::uint8_t* RelativeTarget(Pos pos) {
  // The word's own address is taken before Word moves pos on, because the offset counts from
  // there.
  const auto* word = reinterpret_cast<const std::uint8_t*>(pos);
  std::int32_t rel = static_cast<std::int32_t>(Word(pos));
  return word + rel;
}

// a wrapped into [0, m) by repeated addition or subtraction of m; far-out values are first
// brought near with fmod so that no value loops for long.
float WrapModulo(float a, float m) {
  if (!(m > 0.0f) || !std::isfinite(m) || !std::isfinite(a)) return 0.0f;
  // With a = 1000 and m = 3, fmod brings a to 1 at once; with a = -1 and m = 4, one addition gives
  // 3. Additions come before subtractions because a tiny negative a plus m can round to m itself,
  // which the second loop then takes to 0.
  if (std::fabs(a) > 64.0f * m) a = std::fmod(a, m);
  while (a < 0.0f) a += m;
  while (a >= m) a -= m;
  return a;
}

float Dot3(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float Scalar(Pos pos, const Input& in);
// The result may point to scratch, to a constant in the blob, into the input record or at a live
// register. Callers that evaluate anything more before using it need a copy, as VectorValue and
// MatrixValue make.
const Vec4* Vector(Pos pos, const Input& in, Vec4* scratch);
const Mat4* Matrix(Pos pos, const Input& in, Mat4* scratch);
void Pair(Pos pos, const Input& in, float* first, float* second);
void Statement(Pos pos, const Input& in);

// Copies the result so that a later operand cannot change it. In an addition whose first operand
// reads a register and whose second writes it, the sum still uses the old value.
Vec4 VectorValue(Pos pos, const Input& in) {
  Vec4 scratch;
  return *Vector(pos, in, &scratch);
}

Mat4 MatrixValue(Pos pos, const Input& in) {
  Mat4 scratch;
  return *Matrix(pos, in, &scratch);
}

// Reads a selection's selector, count and length, leaves `pos` at the end of the whole node and
// returns where the chosen node (an entry's or the default) starts.
const std::uint32_t* Select(Pos pos, const Input& in, bool expressionThresholds) {
  // The first entry whose threshold is greater than x wins. With thresholds 1 and 2, an x of 1
  // picks the second entry and an x of 2 the default, as does an x that is not a number.
  float x = Scalar(pos, in);
  std::uint32_t n = Word(pos);
  std::uint32_t length = Word(pos);
  const std::uint32_t* at = pos;
  // pos goes straight to the end of the node while a separate cursor walks the entries, so the
  // caller resumes correctly whichever entry is chosen.
  pos += length;
  for (std::uint32_t i = 0; i < n; ++i) {
    float threshold = expressionThresholds ? Scalar(at, in) : Constant(at);
    std::uint32_t entryLength = Word(at);
    // Later thresholds are not evaluated, so statements or random draws inside them do not happen.
    if (threshold > x) return at;
    at += entryLength;
  }
  return at;
}

// Interpolates between knots of x and y, holding the end values outside them. Knots (0, 10) and
// (2, 20) give 12.5 at x = 0.5.
float LinearTable(Pos pos, const Input& in) {
  float x = Scalar(pos, in);
  std::uint32_t n = Word(pos);
  const std::uint32_t* knots = pos;
  // Moved past the table up front, so that each early return leaves pos at the node's end.
  pos += (std::size_t{n} + 1) * 2;
  auto kx = [&](std::uint32_t j) { return AsFloat(knots[2 * j]); };
  auto ky = [&](std::uint32_t j) { return AsFloat(knots[2 * j + 1]); };
  if (x < kx(0)) return ky(0);
  for (std::uint32_t j = 1; j <= n; ++j) {
    // The previous knot was already found not to be above x, so x lies between the two knots and a
    // repeated knot is stepped over rather than divided by.
    if (kx(j) > x) return ky(j - 1) + (ky(j) - ky(j - 1)) * (x - kx(j - 1)) / (kx(j) - kx(j - 1));
  }
  return ky(n);
}

// Each segment is five words: its end and four coefficients, lowest power first. Before the start
// the result is the first segment's constant term; from the last end on it is the value stored
// after the segments.
float CubicTable(Pos pos, const Input& in) {
  float x = Scalar(pos, in);
  std::uint32_t n = Word(pos);
  float start = Constant(pos);
  const std::uint32_t* segments = pos;
  pos += std::size_t{n} * 5;
  float beyond = Constant(pos);
  if (x < start) return AsFloat(segments[1]);
  for (std::uint32_t j = 0; j < n; ++j) {
    const std::uint32_t* s = segments + std::size_t{j} * 5;
    float end = AsFloat(s[0]);
    if (end > x) {
      // The polynomial is in the distance from the segment's start, not in x: in a segment from 1
      // to 2, x = 1.5 gives t = 0.5.
      float t = x - start;
      return AsFloat(s[1]) + AsFloat(s[2]) * t + AsFloat(s[3]) * t * t + AsFloat(s[4]) * t * t * t;
    }
    start = end;
  }
  return beyond;
}

// Adds n terms of c cos + b sin, doubling the angle and halving the weight each time. For n = 3
// the angles are kx, 2kx and 4kx with weights 1, 1/2 and 1/4.
float HarmonicSum(Pos pos, const Input& in) {
  float x = Scalar(pos, in);
  float k = Constant(pos);
  std::uint32_t n = Word(pos);
  float b = Constant(pos);
  float c = Constant(pos);
  float theta = k * x;
  float cs = std::cos(theta), sn = std::sin(theta);
  float sum = c * cs + b * sn;
  float weight = 1.0f;
  // Once the weight has halved to zero every further term adds nothing.
  for (std::uint32_t i = 1; i < n && weight != 0.0f; ++i) {
    // The new cosine waits in a local because the sine's doubling on the next line still needs the
    // old one.
    float doubledCos = 2.0f * cs * cs - 1.0f;
    sn = 2.0f * sn * cs;
    cs = doubledCos;
    weight *= 0.5f;
    sum += weight * (c * cs + b * sn);
  }
  return sum;
}

// Evaluates one scalar node and leaves pos just after it, also on paths that skip part of the
// node. Parents rely on this to find their next operand.
float Scalar(Pos pos, const Input& in) {
  std::uint32_t op = Word(pos);
  switch (op) {
    case 0: return Constant(pos);
    case 1: return InputFloatAt(pos, in);
    case 2: {
      float a = Constant(pos);
      float b = Constant(pos);
      float r = NextRandomFloat();
      // Spreads the result around a by b: r = 0 gives a - b and r = 0.5 gives a. Each evaluation
      // draws a new number, so repeated runs differ.
      return a + b * (2.0f * r - 1.0f);
    }
    case 3:
    case 4: {
      float x = Scalar(pos, in);
      float k = Constant(pos);
      std::uint32_t octaves = Word(pos);
      return op == 3 ? FbmNoise1D(k * x, octaves) : SignedFbmNoise1D(k * x, octaves);
    }
    case 5: {
      float record = Scalar(pos, in);
      // The child sees a record holding only the value just computed, at offset 0; the outer input
      // is hidden from it.
      return Scalar(pos, Input{reinterpret_cast<const std::uint8_t*>(&record), 4});
    }
    case 6: {
      std::uint32_t n = Word(pos);
      float record[8];
      for (std::uint32_t i = 0; i < n; ++i) record[i] = Scalar(pos, in);
      // The size covers only the n computed values, so an offset beyond them reads as zero rather
      // than unset array elements.
      return Scalar(pos, Input{reinterpret_cast<const std::uint8_t*>(record), std::size_t{n} * 4});
    }
    case 7: return -Scalar(pos, in);
    case 8: {
      float a = Scalar(pos, in);
      float m = Scalar(pos, in);
      // A negative modulus works like its absolute value, and a zero one gives 0 through
      // WrapModulo.
      return WrapModulo(a, std::fabs(m));
    }
    case 9: {
      float a = Scalar(pos, in);
      return WrapModulo(a, Constant(pos));
    }
    // The first operand goes into a local because C++ does not fix which side of a + is evaluated
    // first, and each call moves pos. The other two-operand cases do the same.
    case 10: { float a = Scalar(pos, in); return a + Scalar(pos, in); }
    case 11: { float a = Scalar(pos, in); return a + Constant(pos); }
    case 12: { float a = Scalar(pos, in); return a - Scalar(pos, in); }
    case 13: { float a = Scalar(pos, in); return a * Scalar(pos, in); }
    case 14: { float a = Scalar(pos, in); return a * Constant(pos); }
    case 15: { float a = Scalar(pos, in); return a / Scalar(pos, in); }
    case 16:
    case 17: {
      std::uint32_t n = Word(pos);
      float r = Scalar(pos, in);
      for (std::uint32_t i = 1; i < n; ++i) {
        float v = Scalar(pos, in);
        r = op == 16 ? r + v : r * v;
      }
      return r;
    }
    case 18: { float a = Scalar(pos, in); return a * a; }
    case 19: { float a = Scalar(pos, in); return a * a * a; }
    case 20: {
      std::uint32_t n = Word(pos);
      float x = Scalar(pos, in);
      // Coefficients 1, 2, 3 at x = 2 give 1 + 2 * 2 + 3 * 4 = 17.
      float sum = Constant(pos), power = x;
      for (std::uint32_t i = 1; i < n; ++i) {
        sum += Constant(pos) * power;
        power *= x;
      }
      return sum;
    }
    case 21: return std::sqrt(Scalar(pos, in));
    case 22: return std::sin(Scalar(pos, in));
    case 23: return std::cos(Scalar(pos, in));
    case 24: return std::tan(Scalar(pos, in));
    case 25: return std::exp(Scalar(pos, in));
    case 26: return std::log(Scalar(pos, in));
    case 27: {
      float c = Scalar(pos, in);
      std::uint32_t length = Word(pos);
      if (c < 0.0f) {  // a condition that is not a number runs the body
        // The skipped body must still be stepped over, and any statements in it leave the
        // registers untouched.
        pos += length;
        return 0.0f;
      }
      return Scalar(pos, in);
    }
    case 28:
    case 29: {
      const std::uint32_t* node = Select(pos, in, op == 29);
      // Evaluates through the separate pointer, since Select has already placed pos after the
      // whole selection.
      return Scalar(node, in);
    }
    case 30: return LinearTable(pos, in);
    case 31: return CubicTable(pos, in);
    case 32: {
      // Each declarator is completed before the next, so the three offsets are read in stream
      // order; as operands of a single product they might not be.
      float a = InputFloatAt(pos, in), b = InputFloatAt(pos, in), c = InputFloatAt(pos, in);
      return a * (b / c);
    }
    case 33: {
      float v[5];
      for (float& f : v) f = InputFloatAt(pos, in);
      return v[0] * (v[1] * v[2]) / (v[3] * v[4]);
    }
    case 34: {
      float v[7];
      for (float& f : v) f = InputFloatAt(pos, in);
      return v[0] * (v[1] * (v[2] * v[3])) / (v[4] * (v[5] * v[6]));
    }
    // When either operand is not a number the comparison fails and b is returned, so swapping the
    // operands changes that case. The minimum in op 37 behaves alike.
    case 35: { float a = Scalar(pos, in), b = Scalar(pos, in); return a > b ? a : b; }
    case 36: { float a = Scalar(pos, in), k = Constant(pos); return a > k ? a : k; }
    case 37: { float a = Scalar(pos, in), b = Scalar(pos, in); return a < b ? a : b; }
    case 38: { float a = Scalar(pos, in), k = Constant(pos); return a < k ? a : k; }
    case 39: { Vec4 v = VectorValue(pos, in); return std::sqrt(Dot3(v, v)); }
    case 40: { Vec4 v = VectorValue(pos, in); return Dot3(v, v); }
    case 41: { Vec4 a = VectorValue(pos, in); Vec4 b = VectorValue(pos, in); return Dot3(a, b); }
    case 42:
    case 43: {
      Vec4 a = VectorValue(pos, in);
      Vec4 b = VectorValue(pos, in);
      Vec4 d{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
      return op == 42 ? std::sqrt(Dot3(d, d)) : Dot3(d, d);
    }
    // The statement runs first so that the value node can read the register it sets.
    case 44: Statement(pos, in); return Scalar(pos, in);
    case 45: {
      Input target = Indirect(in, static_cast<std::int32_t>(Word(pos)));
      // Offsets in the child count from the record that the stored address leads to, not from the
      // current input.
      return Scalar(pos, target);
    }
    case 46: return HarmonicSum(pos, in);
    default: return 0.0f;  // unreachable for validated code
  }
}

// Gives the zero vector when the record does not hold all 16 bytes at the offset.
const Vec4* InputVector(Pos pos, const Input& in, Vec4* scratch) {
  const std::uint8_t* p = InputSpan(in, static_cast<std::int32_t>(Word(pos)), sizeof(Vec4));
  if (!p) {
    *scratch = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    return scratch;
  }
  // An aligned vector is returned in place; a misaligned one is copied, since reading it through a
  // Vec4 pointer would be undefined.
  if (reinterpret_cast<std::uintptr_t>(p) % alignof(Vec4) == 0)
    return reinterpret_cast<const Vec4*>(p);
  *scratch = ReadLeField<Vec4>(p);
  return scratch;
}

// Evaluates one vector node. Computed results go to scratch, while constants, aligned inputs and
// registers are returned in place and leave scratch unused.
const Vec4* Vector(Pos pos, const Input& in, Vec4* scratch) {
  std::uint32_t op = Word(pos);
  Vec4& r = *scratch;
  switch (op) {
    case 0: r = VectorValue(pos, in); return scratch;
    case 1: return reinterpret_cast<const Vec4*>(RelativeTarget(pos));
    case 2: return InputVector(pos, in, scratch);
    case 3: {
      Vec4 a = VectorValue(pos, in);
      r = Vec3Normalize(a);
      // The length covers x, y and z only; w is carried over from the operand.
      r.w = a.w;
      return scratch;
    }
    case 4:
    case 5:
    case 16: {
      Vec4 a = VectorValue(pos, in);
      Vec4 b = VectorValue(pos, in);
      if (op == 4) r = Vec4{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
      else if (op == 5) r = Vec4{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
      else r = Vec4{a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
      return scratch;
    }
    case 6:
    case 7: {
      std::uint32_t n = Word(pos);
      Vec4 sum{0.0f, 0.0f, 0.0f, 0.0f};
      for (std::uint32_t i = 0; i < n; ++i) {
        Vec4 v = VectorValue(pos, in);
        float k = op == 6 ? Constant(pos) : Scalar(pos, in);
        // Only the first term contributes to w, so two points with w = 1 and weights of 0.5 sum to
        // w = 0.5, not 1.
        if (i == 0) {
          sum = Vec4{v.x * k, v.y * k, v.z * k, v.w * k};
        } else {
          sum.x += v.x * k;
          sum.y += v.y * k;
          sum.z += v.z * k;
        }
      }
      r = sum;
      return scratch;
    }
    case 8:
    case 9: {
      Vec4 a = VectorValue(pos, in);
      float s = op == 8 ? Scalar(pos, in) : Constant(pos);
      r = Vec4{a.x * s, a.y * s, a.z * s, a.w * s};
      return scratch;
    }
    case 10: {
      Vec4 a = VectorValue(pos, in);
      Vec4 b = VectorValue(pos, in);
      r = Vec3Cross(a, b);
      r.w = a.w;
      return scratch;
    }
    case 11: {
      Vec4 a = VectorValue(pos, in);
      Mat4 m = MatrixValue(pos, in);
      r = Vec4Transform(a, m);
      return scratch;
    }
    case 12: {
      Vec4 a = VectorValue(pos, in);
      Vec4 n = VectorValue(pos, in);
      float d = Dot3(a, n);
      // The projection of a onto n. n is not normalised here, so a length other than 1 scales the
      // result by its square.
      r = Vec4{n.x * d, n.y * d, n.z * d, n.w};
      return scratch;
    }
    case 13: {
      Vec4 a = VectorValue(pos, in);
      Vec4 n = VectorValue(pos, in);
      Vec4 c = VectorValue(pos, in);
      float d = Dot3(n, Vec4{a.x - c.x, a.y - c.y, a.z - c.z, 0.0f});
      // The nearest point to a on the line through c along a unit n. The w values add up, so a
      // point with w = 1 and a direction with w = 0 give 1.
      r = Vec4{c.x + n.x * d, c.y + n.y * d, c.z + n.z * d, c.w + n.w};
      return scratch;
    }
    case 14: {
      Vec4 a = VectorValue(pos, in);
      Vec4 n = VectorValue(pos, in);
      float d = Dot3(n, a);
      r = Vec4{a.x - n.x * d, a.y - n.y * d, a.z - n.z * d, a.w};
      return scratch;
    }
    case 15: {
      Vec4 a = VectorValue(pos, in);
      Vec4 n = VectorValue(pos, in);
      Vec4 c = VectorValue(pos, in);
      Vec4 d{a.x - c.x, a.y - c.y, a.z - c.z, 0.0f};
      float k = Dot3(n, d);
      // Drops a onto the plane through c with unit normal n. With n = (0, 1, 0), a = (3, 5, 0) and
      // c = (0, 2, 0), d is (3, 3, 0), k is 3 and the result is (3, 2, 0).
      r = Vec4{d.x - n.x * k + c.x, d.y - n.y * k + c.y, d.z - n.z * k + c.z, a.w};
      return scratch;
    }
    case 17:
    case 18: {
      Vec4 v = VectorValue(pos, in);
      Vec4 k = VectorValue(pos, in);
      Vec4 c{0.0f, 0.0f, 0.0f, 0.0f};
      if (op == 18) c = VectorValue(pos, in);
      float cosine, sine;
      Pair(pos, in, &cosine, &sine);
      // Op 18 rotates about an axis through c: c is taken off before the rotation and added back
      // after it. In op 17 c stays zero and the axis passes through the origin.
      Vec4 d{v.x - c.x, v.y - c.y, v.z - c.z, v.w};
      RotateVectorAboutAxis(&r, k, d, cosine, sine);
      r = Vec4{r.x + c.x, r.y + c.y, r.z + c.z, v.w};
      return scratch;
    }
    case 19: {
      float x = Scalar(pos, in);
      float y = Scalar(pos, in);
      float z = Scalar(pos, in);
      r = Vec4{x, y, z, Constant(pos)};
      return scratch;
    }
    case 20: {
      float t1, t2, p1, p2;
      Pair(pos, in, &t1, &t2);
      Pair(pos, in, &p1, &p2);
      float radius = Scalar(pos, in);
      // The second pair sets the height along y and the radius of the ring around it, the first
      // the place on that ring. Pairs (1, 0) and (0, 1) give (0, 0, radius).
      r = Vec4{radius * p2 * t2, radius * p1, radius * p2 * t1, Constant(pos)};
      return scratch;
    }
    case 21: {
      float t1, t2;
      Pair(pos, in, &t1, &t2);
      float h = Scalar(pos, in);
      float radius = Scalar(pos, in);
      r = Vec4{radius * t2, h, radius * t1, Constant(pos)};
      return scratch;
    }
    case 22:
    case 23: {
      const std::uint32_t* node = Select(pos, in, op == 23);
      return Vector(node, in, scratch);
    }
    case 24: case 25: case 26: case 27:
      return &t_vectorRegisters[op - 24];
    case 28: case 29: case 30: case 31:
      // Views one row of a matrix register as a vector: op 30 is row 2 of the first register, and
      // op 32 is row 0 of the second.
      return reinterpret_cast<const Vec4*>(t_matrixRegisters[0].m[op - 28]);
    case 32: case 33: case 34: case 35:
      return reinterpret_cast<const Vec4*>(t_matrixRegisters[1].m[op - 32]);
    case 36: Statement(pos, in); return Vector(pos, in, scratch);
    case 37: {
      Input target = Indirect(in, static_cast<std::int32_t>(Word(pos)));
      return Vector(pos, target, scratch);
    }
    default:
      r = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
      return scratch;
  }
}

// Follows the same rules as Vector for pos and for the returned pointer, but falls back to the
// identity, so a missing matrix leaves what it multiplies unchanged.
const Mat4* Matrix(Pos pos, const Input& in, Mat4* scratch) {
  std::uint32_t op = Word(pos);
  Mat4& r = *scratch;
  switch (op) {
    case 0: r = MatrixValue(pos, in); return scratch;
    case 1: return reinterpret_cast<const Mat4*>(RelativeTarget(pos));
    case 2: {
      const std::uint8_t* p = InputSpan(in, static_cast<std::int32_t>(Word(pos)), sizeof(Mat4));
      if (!p) {
        r = Identity();
        return scratch;
      }
      if (reinterpret_cast<std::uintptr_t>(p) % alignof(Mat4) == 0)
        return reinterpret_cast<const Mat4*>(p);
      *scratch = ReadLeField<Mat4>(p);
      return scratch;
    }
    case 3: r = Identity(); return scratch;
    case 4: {
      Mat4 a = MatrixValue(pos, in);
      Mat4 b = MatrixValue(pos, in);
      r = MatrixMultiply(a, b);
      return scratch;
    }
    case 5: {
      Mat4 a = MatrixValue(pos, in);
      Vec4 v = VectorValue(pos, in);
      // Scales the columns, including the fourth by v.w, which is a product with a diagonal matrix
      // on the right.
      for (auto& row : a.m) {
        row[0] *= v.x;
        row[1] *= v.y;
        row[2] *= v.z;
        row[3] *= v.w;
      }
      r = a;
      return scratch;
    }
    case 6:
    case 9: {
      // Op 9 has no matrix operand, so nothing may be read for it here.
      Mat4 a = op == 6 ? MatrixValue(pos, in) : Identity();
      Vec4 k = VectorValue(pos, in);
      float cosine, sine;
      Pair(pos, in, &cosine, &sine);
      Mat4 rotation;
      BuildAxisRotationMatrix(&rotation, k, cosine, sine);
      r = op == 6 ? MatrixMultiply(a, rotation) : rotation;
      return scratch;
    }
    case 7: {
      Mat4 a = MatrixValue(pos, in);
      Vec4 t = VectorValue(pos, in);
      Mat4 translation = Identity();
      // The translation sits in the fourth row, for row vectors, and is the right-hand factor, so
      // it acts after a.
      translation.m[3][0] = t.x;
      translation.m[3][1] = t.y;
      translation.m[3][2] = t.z;
      r = MatrixMultiply(a, translation);
      return scratch;
    }
    case 8: {
      Vec4 v = VectorValue(pos, in);
      r = Mat4{};
      r.m[0][0] = v.x;
      r.m[1][1] = v.y;
      r.m[2][2] = v.z;
      // The corner stays 1 whatever v.w holds, so scaling leaves a point's w alone.
      r.m[3][3] = 1.0f;
      return scratch;
    }
    case 10: {
      Mat4 a = MatrixValue(pos, in);
      // A singular matrix has no inverse: the identity stands for it.
      if (!InvertAffineMatrix(&r, a)) r = Identity();
      return scratch;
    }
    case 11: r = MatrixTranspose(MatrixValue(pos, in)); return scratch;
    case 12: {
      Mat4 m;
      for (auto& row : m.m) {
        Vec4 v = VectorValue(pos, in);
        row[0] = v.x;
        row[1] = v.y;
        row[2] = v.z;
        row[3] = v.w;
      }
      r = m;
      return scratch;
    }
    case 13:
    case 14: {
      const std::uint32_t* node = Select(pos, in, op == 14);
      return Matrix(node, in, scratch);
    }
    case 15: return &t_matrixRegisters[0];
    case 16: return &t_matrixRegisters[1];
    case 17: Statement(pos, in); return Matrix(pos, in, scratch);
    case 18: {
      Input target = Indirect(in, static_cast<std::int32_t>(Word(pos)));
      return Matrix(pos, target, scratch);
    }
    default:
      r = Identity();
      return scratch;
  }
}

// Fills the two values that the rotation ops take as cosine and sine. Ops 2 and 3 derive them from
// the angle between two vectors.
void Pair(Pos pos, const Input& in, float* first, float* second) {
  std::uint32_t op = Word(pos);
  switch (op) {
    case 0:
      *first = Constant(pos);
      *second = Constant(pos);
      return;
    case 1: {
      // The one pair whose first value is a sine: stored effects rely on driving rotations
      // and spherical positions by the angle pi/2 - x through it.
      float x = Scalar(pos, in);
      *first = std::sin(x);
      *second = std::cos(x);
      return;
    }
    case 2:
    case 3: {
      Vec4 a = VectorValue(pos, in);
      Vec4 b = VectorValue(pos, in);
      float c = Dot3(a, b);
      // Op 2 divides by the lengths, so (2, 0, 0) and (0, 3, 0) give the pair (0, 1). Op 3 skips
      // this and expects unit vectors. The second value is a square root and so never negative:
      // the direction of the turn is not kept.
      if (op == 2) c = c / std::sqrt(Dot3(a, a) * Dot3(b, b));
      *first = c;
      *second = std::sqrt(1.0f - c * c);
      return;
    }
    default:
      *first = 1.0f;
      *second = 0.0f;
  }
}

void Statement(Pos pos, const Input& in) {
  std::uint32_t op = Word(pos);
  if (op < 4) {
    // The operand is fully evaluated before the store, so it may read the register it is about to
    // replace, for instance to add to it.
    t_vectorRegisters[op] = VectorValue(pos, in);
  } else if (op < 6) {
    t_matrixRegisters[op - 4] = MatrixValue(pos, in);
  }
}

// A null input gets size zero whatever the caller passed, which makes its reads return defaults.
Input MakeInput(const void* input, std::size_t bytes) {
  return Input{static_cast<const std::uint8_t*>(input), input ? bytes : 0};
}

}  // namespace

// Saves the thread's current blob so that scopes can nest; they must end in reverse order for each
// destructor to put back the right one.
EffectBlobScope::EffectBlobScope(const void* begin, std::size_t bytes) : saved_(t_blob) {
  auto* b = static_cast<const std::uint8_t*>(begin);
  t_blob = EffectBlobRange{b, b ? b + bytes : nullptr};
}

EffectBlobScope::~EffectBlobScope() { t_blob = saved_; }

// A pointer equal to the end is accepted for zero bytes. Comparing with the bytes left avoids
// forming an address beyond the blob or overflowing.
bool IsInEffectBlob(const EffectBlobRange& blob, const void* p, std::size_t bytes) {
  auto* q = static_cast<const std::uint8_t*>(p);
  if (!blob.begin || !q || q < blob.begin || q > blob.end) return false;
  return bytes <= static_cast<std::size_t>(blob.end - q);
}

bool FindEffectBlobRange(const void* record, EffectBlobRange* out) {
  // The zero-byte test lets the end pointer through, so it is excluded separately: no record can
  // start there.
  if (IsInEffectBlob(t_blob, record, 0) && record != t_blob.end) {
    *out = t_blob;
    return true;
  }
  // While a scope is open, a record outside its blob is refused; the whole used address space
  // serves as the range only when there is no scope.
  if (t_blob.begin || !IsInGameAddressSpace(record, 1)) return false;
  auto* first = static_cast<const std::uint8_t*>(GameAddressToPointer(1, 0));
  if (!first) return false;
  *out = EffectBlobRange{first, first - 1 + GameSpaceUsedBytes()};
  return true;
}

// Success means that the tree starting at root can be evaluated as this kind and no other. words
// may be null and is written only on success.
bool ValidateEffectExpression(ExprNodeKind kind, const std::uint32_t* root,
                              const EffectBlobRange& blob, std::uint32_t* words) {
  if (!IsInEffectBlob(blob, root, 4) || reinterpret_cast<std::uintptr_t>(root) % 4 != 0)
    return false;
  Checker checker(root, blob);
  if (!checker.Node(kind, 1)) return false;
  if (words) *words = static_cast<std::uint32_t>(checker.at());
  return true;
}

float EvaluateScalarExpression(const std::uint32_t*& position, const void* input,
                               std::size_t inputBytes) {
  return Scalar(position, MakeInput(input, inputBytes));
}

const Vec4* EvaluateVectorExpression(const std::uint32_t*& position, const void* input,
                                     Vec4* scratch, std::size_t inputBytes) {
  return Vector(position, MakeInput(input, inputBytes), scratch);
}

const Mat4* EvaluateMatrixExpression(const std::uint32_t*& position, const void* input,
                                     Mat4* scratch, std::size_t inputBytes) {
  return Matrix(position, MakeInput(input, inputBytes), scratch);
}

void EvaluatePairExpression(const std::uint32_t*& position, const void* input, float* first,
                            float* second, std::size_t inputBytes) {
  Pair(position, MakeInput(input, inputBytes), first, second);
}

void ExecuteExpressionStatement(const std::uint32_t*& position, const void* input,
                                std::size_t inputBytes) {
  Statement(position, MakeInput(input, inputBytes));
}

// Checks the code that follows the holder's header and stores the verdict there. The verdict is
// not refreshed by itself, so code that changes later has to be readied again before use.
bool ReadyEffectExpression(std::uint32_t* holder, ExprNodeKind kind, const EffectBlobRange& blob) {
  // Returns without storing a verdict, because the holder's own words may lie outside the blob.
  if (!IsInEffectBlob(blob, holder, kExprHolderWords * 4)) return false;
  bool ok = ValidateEffectExpression(kind, holder + kExprHolderWords, blob);
  holder[kExprHolderReadyWord] = ok ? kExprReady : kExprRefused;
  return ok;
}

void UnreadyEffectExpression(std::uint32_t* holder) {
  if (holder) holder[kExprHolderReadyWord] = 0;
}

// The ready word does not say which kind was checked, so the caller must evaluate with the kind it
// gave to ReadyEffectExpression.
bool IsEffectExpressionReady(const std::uint32_t* holder) {
  return holder && holder[kExprHolderReadyWord] == kExprReady;
}

// Works on a local position, so the holder stays unchanged and can be evaluated again. A null,
// refused or unready holder gives 0.
float EvaluateHeldScalar(const std::uint32_t* holder, const void* input, std::size_t inputBytes) {
  if (!IsEffectExpressionReady(holder)) return 0.0f;
  const std::uint32_t* position = holder + kExprHolderWords;
  return EvaluateScalarExpression(position, input, inputBytes);
}

const Vec4* EvaluateHeldVector(const std::uint32_t* holder, const void* input, Vec4* scratch,
                               std::size_t inputBytes) {
  if (!IsEffectExpressionReady(holder)) {
    *scratch = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    return scratch;
  }
  const std::uint32_t* position = holder + kExprHolderWords;
  return EvaluateVectorExpression(position, input, scratch, inputBytes);
}

const Mat4* EvaluateHeldMatrix(const std::uint32_t* holder, const void* input, Mat4* scratch,
                               std::size_t inputBytes) {
  if (!IsEffectExpressionReady(holder)) {
    *scratch = Identity();
    return scratch;
  }
  const std::uint32_t* position = holder + kExprHolderWords;
  return EvaluateMatrixExpression(position, input, scratch, inputBytes);
}

// Hands out the calling thread's live array of four, so writes through the pointer are seen by its
// next evaluation.
Vec4* GetExprVectorRegisters() { return t_vectorRegisters; }
Mat4* GetExprMatrixRegisters() { return t_matrixRegisters; }

// Clears the calling thread's registers only. Matrices become all zero rather than the identity,
// so transforming by an unset one gives zeros.
void ResetExprRegisters() {
  for (Vec4& v : t_vectorRegisters) v = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
  for (Mat4& m : t_matrixRegisters) m = Mat4{};
}
