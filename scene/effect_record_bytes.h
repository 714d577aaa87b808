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

// Where, from `begin`, the record a self-relative `offset` of `holder` names lies, when all
// `bytes` of it fit in the body [begin, end) on a four-byte boundary; -1 for offset 0, a holder
// outside the body, or a record that does not fit.
inline std::int64_t BodyOffsetOf(const std::uint8_t* begin, const std::uint8_t* end,
                                 const void* holder, std::uint32_t offset, std::uint64_t bytes) {
  const auto* h = static_cast<const std::uint8_t*>(holder);
  if (offset == 0 || !begin || h < begin || h >= end) return -1;
  const std::int64_t at =
      (h - begin) + static_cast<std::int64_t>(static_cast<std::int32_t>(offset));
  if (at < 0 || at % 4 != 0 ||
      static_cast<std::uint64_t>(at) + bytes > static_cast<std::uint64_t>(end - begin))
    return -1;
  return at;
}
// Whether `bytes` from `p` lie in the body [begin, end).
inline bool BodyHolds(const std::uint8_t* begin, const std::uint8_t* end, const void* p,
                      std::uint64_t bytes) {
  const auto* q = static_cast<const std::uint8_t*>(p);
  return begin && q >= begin && q <= end && bytes <= static_cast<std::uint64_t>(end - q);
}

}  // namespace effect_bytes
