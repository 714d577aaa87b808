// FNV-1a, 64 bits: a quick hash for cache keys and state digests, not for security.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr std::uint64_t kFnv1aBasis = 1469598103934665603ull;

// Continues `h` over the bytes; start from kFnv1aBasis.
inline std::uint64_t Fnv1a(const void* data, std::size_t bytes, std::uint64_t h = kFnv1aBasis) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

}  // namespace platform
