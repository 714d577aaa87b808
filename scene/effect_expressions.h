// The expression machine of the scene effects: small programs stored in effect blobs as
// streams of 32-bit words, walked as trees in prefix order. A node is its opcode, its operand
// words and its children; the parent's layout fixes each child's kind (scalar, vector, matrix,
// pair or statement), so one opcode number means different things in different kinds.
//
// Code comes from files: every expression is validated once before its first use (opcodes
// inside their tables, counts in range, lengths and self-relative offsets inside the blob,
// nesting at most 64 deep). The evaluators trust validated code; what they read of input
// records is checked per read (an offset outside the record reads as 0, the zero vector or the
// identity). A holder whose expression was refused answers those same values.
//
// The four vector and two matrix registers are per thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/byte_fields.h"
#include "core/math3d.h"

enum class ExprNodeKind : std::uint8_t { kScalar, kVector, kMatrix, kPair, kStatement };

inline constexpr std::uint32_t kExprMaxDepth = 64;
inline constexpr std::size_t kExprUnboundedInput = ~std::size_t{0};

// The bytes of one loaded effect blob: where an expression's words and constants may lie.
struct EffectBlobRange {
  const std::uint8_t* begin = nullptr;
  const std::uint8_t* end = nullptr;
  // Where, from begin, the record a self-relative `offset` of `holder` names lies, when all
  // `bytes` of it fit in the blob on a four-byte boundary; -1 for offset 0, a holder outside
  // the blob, or a record that does not fit.
  std::int64_t OffsetOf(const void* holder, std::uint32_t offset, std::uint64_t bytes) const;
  // Whether `bytes` from `p` lie in the blob.
  bool Holds(const void* p, std::uint64_t bytes) const { return FieldInside(begin, end, p, bytes); }
};

// While alive, the binding on this thread takes records as lying in this blob. Without one, a
// record inside the game address space is taken to extend to the top of the space's handed-out
// blocks, and any other record is refused.
class EffectBlobScope {
 public:
  EffectBlobScope(const void* begin, std::size_t bytes);
  ~EffectBlobScope();
  EffectBlobScope(const EffectBlobScope&) = delete;
  EffectBlobScope& operator=(const EffectBlobScope&) = delete;

 private:
  EffectBlobRange saved_;
};
// The blob that holds `record`, false when there is none (see EffectBlobScope).
bool FindEffectBlobRange(const void* record, EffectBlobRange* out);
// True when [p, p + bytes) lies inside the blob.
bool IsInEffectBlob(const EffectBlobRange& blob, const void* p, std::size_t bytes);

// True when the node at `root` and everything it reaches is well formed inside the blob;
// `words` (optional) receives the node's length in words.
bool ValidateEffectExpression(ExprNodeKind kind, const std::uint32_t* root,
                              const EffectBlobRange& blob, std::uint32_t* words = nullptr);

// Evaluation of validated code. Each leaves `position` just behind the node. `input` is the
// record that input operations read (null reads nothing); `inputBytes` its size when known.
float EvaluateScalarExpression(const std::uint32_t*& position, const void* input,
                               std::size_t inputBytes = kExprUnboundedInput);
// The result is the scratch or storage owned elsewhere (a constant, the input, a register):
// read it before the scratch is reused or a statement runs.
const Vec4* EvaluateVectorExpression(const std::uint32_t*& position, const void* input,
                                     Vec4* scratch, std::size_t inputBytes = kExprUnboundedInput);
const Mat4* EvaluateMatrixExpression(const std::uint32_t*& position, const void* input,
                                     Mat4* scratch, std::size_t inputBytes = kExprUnboundedInput);
// A pair is the cosine (first) and sine (second) of an angle for every consumer.
void EvaluatePairExpression(const std::uint32_t*& position, const void* input, float* first,
                            float* second, std::size_t inputBytes = kExprUnboundedInput);
void ExecuteExpressionStatement(const std::uint32_t*& position, const void* input,
                                std::size_t inputBytes = kExprUnboundedInput);

// Holders: three words (two not read, then the ready word) before the root node.
inline constexpr std::uint32_t kExprHolderReadyWord = 2;
inline constexpr std::uint32_t kExprHolderWords = 3;
inline constexpr std::uint32_t kExprReady = 1;
inline constexpr std::uint32_t kExprRefused = 0xFFFFFFFFu;
// Validates the root against the blob and marks the holder ready or refused; true when ready.
bool ReadyEffectExpression(std::uint32_t* holder, ExprNodeKind kind, const EffectBlobRange& blob);
void UnreadyEffectExpression(std::uint32_t* holder);
bool IsEffectExpressionReady(const std::uint32_t* holder);
// Entries for holders: a holder that is not ready gives 0, the zero vector or the identity.
float EvaluateHeldScalar(const std::uint32_t* holder, const void* input,
                         std::size_t inputBytes = kExprUnboundedInput);
const Vec4* EvaluateHeldVector(const std::uint32_t* holder, const void* input, Vec4* scratch,
                               std::size_t inputBytes = kExprUnboundedInput);
const Mat4* EvaluateHeldMatrix(const std::uint32_t* holder, const void* input, Mat4* scratch,
                               std::size_t inputBytes = kExprUnboundedInput);

// This thread's registers V0..V3 and M0, M1 (zero at start).
Vec4* GetExprVectorRegisters();
Mat4* GetExprMatrixRegisters();
void ResetExprRegisters();
