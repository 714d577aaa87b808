// libFuzzer target: random word streams validated as an expression of the kind the first byte
// names, then evaluated when the validator takes them. The evaluation must stay inside the
// blob and the input records and end exactly where the validator measured the node.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/game_address_space.h"
#include "scene/effect_expressions.h"
#include "scene/lattice_noise.h"

namespace {

struct Inputs {
  Inputs() {
    BuildNoiseValueTable();
    BuildNoiseVectorTable();
    target = static_cast<float*>(AllocGameSpace(256, 16));
    for (int i = 0; i < 16; ++i) record[i] = static_cast<float>(i) * 0.25f;
    // Indirect operations find a record of the game address space at offsets 0 and 8.
    std::uint32_t address = target ? GameAddress(target) : 0;
    std::memcpy(&record[0], &address, 4);
    std::memcpy(&record[2], &address, 4);
  }
  float record[16];
  float* target;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Inputs* inputs = new Inputs;
  if (size < 5) return 0;
  auto kind = static_cast<ExprNodeKind>(data[0] % 5);
  std::vector<std::uint32_t> words((size - 1) / 4);
  std::memcpy(words.data(), data + 1, words.size() * 4);
  auto* begin = reinterpret_cast<const std::uint8_t*>(words.data());
  EffectBlobRange blob{begin, begin + words.size() * 4};
  std::uint32_t length = 0;
  if (!ValidateEffectExpression(kind, words.data(), blob, &length)) return 0;

  const std::uint32_t* pos = words.data();
  const void* input = inputs->record;
  const std::size_t bytes = sizeof inputs->record;
  Vec4 v;
  Mat4 m;
  float a, b;
  switch (kind) {
    case ExprNodeKind::kScalar: (void)EvaluateScalarExpression(pos, input, bytes); break;
    case ExprNodeKind::kVector: v = *EvaluateVectorExpression(pos, input, &v, bytes); break;
    case ExprNodeKind::kMatrix: m = *EvaluateMatrixExpression(pos, input, &m, bytes); break;
    case ExprNodeKind::kPair: EvaluatePairExpression(pos, input, &a, &b, bytes); break;
    case ExprNodeKind::kStatement: ExecuteExpressionStatement(pos, input, bytes); break;
  }
  if (pos != words.data() + length) std::abort();  // the evaluator and validator disagree
  return 0;
}
