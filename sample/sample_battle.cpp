#include "sample/sample_battle.h"

#include <cstring>

#include "battle/flow/runner/battle_session.h"
#include "effects/core/effect_atlas.h"
#include "effects/core/effect_atlas_test_files.h"
#include "render/model_test_files.h"

namespace sample {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A box of the model's one mesh: 24 vertices (position, outward normal, colour, uv 0) around
// `centre` with half extents `half`, 12 triangles.
void AddBox(model_test_files::MeshSpec& mesh, const float centre[3], const float half[3],
            std::uint32_t argb) {
  for (int axis = 0; axis < 3; ++axis)
    for (float sign : {-1.0f, 1.0f}) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      const auto first = static_cast<std::uint32_t>(mesh.vertexBytes.size() / 36);
      for (int corner = 0; corner < 4; ++corner) {
        float position[3], normal[3] = {0, 0, 0};
        position[axis] = centre[axis] + sign * half[axis];
        position[u] = centre[u] + (corner & 1 ? 1.0f : -1.0f) * half[u];
        position[v] = centre[v] + (corner & 2 ? 1.0f : -1.0f) * half[v];
        normal[axis] = sign;
        std::uint8_t vertex[36] = {};
        std::memcpy(vertex, position, 12);
        std::memcpy(vertex + 12, normal, 12);
        std::memcpy(vertex + 24, &argb, 4);
        mesh.vertexBytes.insert(mesh.vertexBytes.end(), vertex, vertex + 36);
      }
      for (std::uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u}) mesh.indices.push_back(first + k);
    }
  mesh.vertexCount = static_cast<std::uint32_t>(mesh.vertexBytes.size() / 36);
}

// A fighter standing on the ground at the origin, facing +z: body, head and a blade held ahead,
// on the root bone. Model space has +y up (the pose turns it onto the world's downward y).
Bytes FighterBody() {
  model_test_files::ModelSpec spec;
  model_test_files::MeshSpec& mesh = spec.meshes[0];
  mesh.indices.clear();
  const float body[3] = {0, 75, 0}, bodyHalf[3] = {24, 75, 15};
  const float head[3] = {0, 168, 0}, headHalf[3] = {13, 15, 13};
  const float blade[3] = {20, 95, 70}, bladeHalf[3] = {3, 4, 62};
  AddBox(mesh, body, bodyHalf, 0xFF5068A8u);
  AddBox(mesh, head, headHalf, 0xFFC89870u);
  AddBox(mesh, blade, bladeHalf, 0xFFE8E8F0u);
  const float lo[3] = {-27, 0, -15}, hi[3] = {27, 183, 132};
  std::memcpy(spec.boundsMin, lo, sizeof lo);
  std::memcpy(spec.boundsMax, hi, sizeof hi);
  spec.groups[0].draws = {{5, 0, static_cast<std::uint32_t>(mesh.indices.size() / 3)}};
  return model_test_files::WriteModelFile(spec);
}

}  // namespace

bool WriteBattleLooks(const MediaWriter& write) {
  return write(kFighterBodyFile, FighterBody());
}

}  // namespace sample
