#pragma once

// Fields of the game's little-endian records, read and written in place at any alignment.
#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "records are read in place");

template <class T>
T ReadLeField(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline std::uint16_t ReadLe16(const std::uint8_t* p) { return ReadLeField<std::uint16_t>(p); }
inline std::int16_t ReadLeI16(const std::uint8_t* p) { return ReadLeField<std::int16_t>(p); }
inline std::uint32_t ReadLe32(const std::uint8_t* p) { return ReadLeField<std::uint32_t>(p); }
inline std::int32_t ReadLeI32(const std::uint8_t* p) { return ReadLeField<std::int32_t>(p); }
inline float ReadLeF32(const std::uint8_t* p) { return ReadLeField<float>(p); }
inline void WriteLe16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
inline void WriteLe32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
inline void WriteLeF32(std::uint8_t* p, float v) { std::memcpy(p, &v, 4); }
