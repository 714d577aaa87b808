// Fixed-function pipeline as generated GLSL: a key of the states that change the code, and
// the vertex and fragment sources for a key. Values that do not change the code (texture
// factor, alpha reference, fog parameters, matrices) are uniforms.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "platform/d3d9/device_state.h"

namespace platform::d3d9_gl {

inline constexpr unsigned kFfpStages = 4;

// Generic attribute locations shared by generated and registered programs.
enum AttribLocation : unsigned {
  kAttribPosition = 0,
  kAttribDiffuse = 1,
  kAttribSpecular = 2,
  kAttribNormal = 3,
  kAttribTexCoord0 = 4,  // .. 11
  kAttribBlendWeight = 12,
  kAttribCount = 13
};

// Zeroed, then filled: compared and hashed as bytes.
struct FfpKey {
  std::uint8_t pretransformed;
  std::uint8_t hasDiffuse;
  std::uint8_t hasSpecular;
  std::uint8_t texCoords;    // texture coordinate sets the vertices carry
  std::uint8_t fogMode;      // 0 none, 1 from specular alpha, 2 vertex, 3 table
  std::uint8_t fogFormula;   // D3DFOGMODE for vertex and table fog
  std::uint8_t fogUsesW;     // table fog on a perspective projection
  std::uint8_t alphaFunc;    // D3DCMPFUNC, 0 when the alpha test is off
  std::uint8_t pointSprite;  // points carry the whole texture, top left first
  std::uint8_t pointScale;   // point size shrinks with the distance to the eye
  std::uint8_t addSpecular;  // the specular colour is added after the stages
  std::uint8_t flatShade;    // one colour per triangle, from its first vertex
  struct Stage {
    std::uint8_t colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2, texCoordIndex,
        hasTexture;
  } stages[kFfpStages];

  bool operator==(const FfpKey& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};
static_assert(sizeof(FfpKey) == 12 + 8 * kFfpStages, "FfpKey must have no padding");

struct FfpKeyHash {
  std::size_t operator()(const FfpKey& k) const {
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(&k), sizeof k));
  }
};

// What the vertices carry, from the FVF or the declaration.
struct VertexInputs {
  bool pretransformed = false;
  bool diffuse = false;
  bool specular = false;
  unsigned texCoords = 0;
};

// The key for the current state. `boundTextures` has bit n set when stage n has a texture.
FfpKey MakeFfpKey(const d3d9::DeviceState& state, const VertexInputs& inputs,
                  unsigned boundTextures);

std::string FfpVertexSource(const FfpKey& key);
std::string FfpFragmentSource(const FfpKey& key);

}  // namespace platform::d3d9_gl
