// Reads and writes of the effect file's records, which sit at any byte offset of the bound
// blob: every access goes through memcpy.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/math3d.h"

namespace effect_bytes {

inline std::uint16_t Load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Store16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
inline std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline std::int32_t LoadI32(const std::uint8_t* p) { return static_cast<std::int32_t>(Load32(p)); }
inline void Store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
inline float LoadF(const std::uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void StoreF(std::uint8_t* p, float v) { std::memcpy(p, &v, 4); }
inline Vec4 LoadVec(const std::uint8_t* p) {
  Vec4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void StoreVec(std::uint8_t* p, const Vec4& v) { std::memcpy(p, &v, sizeof v); }

}  // namespace effect_bytes
