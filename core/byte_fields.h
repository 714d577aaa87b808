#pragma once

// Fields of the game's little-endian records, read and written in place at any alignment, and
// the bounds checks that keep those reads inside their blocks. Every file, pack, save block and
// relocated blob of the game is read through here.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "records are read in place");

template <class T>
T ReadLeField(const std::uint8_t* p) {
  static_assert(std::is_trivially_copyable_v<T>);
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// The field `offset` bytes into `base`.
template <class T>
T ReadLeField(const void* base, std::size_t offset) {
  return ReadLeField<T>(static_cast<const std::uint8_t*>(base) + offset);
}
// `count` consecutive fields from `p` into `out`.
template <class T>
void ReadLeFields(T* out, const std::uint8_t* p, std::size_t count) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (count) std::memcpy(out, p, count * sizeof(T));
}
template <class T>
void WriteLeField(std::uint8_t* p, const T& v) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(p, &v, sizeof v);
}
template <class T>
void WriteLeField(void* base, std::size_t offset, const T& v) {
  WriteLeField(static_cast<std::uint8_t*>(base) + offset, v);
}

inline std::uint16_t ReadLe16(const std::uint8_t* p) { return ReadLeField<std::uint16_t>(p); }
inline std::int16_t ReadLeI16(const std::uint8_t* p) { return ReadLeField<std::int16_t>(p); }
inline std::uint32_t ReadLe32(const std::uint8_t* p) { return ReadLeField<std::uint32_t>(p); }
inline std::int32_t ReadLeI32(const std::uint8_t* p) { return ReadLeField<std::int32_t>(p); }
inline std::uint64_t ReadLe64(const std::uint8_t* p) { return ReadLeField<std::uint64_t>(p); }
inline float ReadLeF32(const std::uint8_t* p) { return ReadLeField<float>(p); }
inline void WriteLe16(std::uint8_t* p, std::uint16_t v) { WriteLeField(p, v); }
inline void WriteLe32(std::uint8_t* p, std::uint32_t v) { WriteLeField(p, v); }
inline void WriteLeF32(std::uint8_t* p, float v) { WriteLeField(p, v); }

// Whether `bytes` bytes from `offset` lie inside a block of `size` bytes; no sum can wrap.
constexpr bool FieldFits(std::uint64_t offset, std::uint64_t bytes, std::uint64_t size) {
  return offset <= size && bytes <= size - offset;
}
// Whether `bytes` bytes from `p` lie inside [begin, end); never without a block.
inline bool FieldInside(const void* begin, const void* end, const void* p, std::uint64_t bytes) {
  const auto b = reinterpret_cast<std::uintptr_t>(begin);
  const auto e = reinterpret_cast<std::uintptr_t>(end);
  const auto q = reinterpret_cast<std::uintptr_t>(p);
  return begin && q >= b && q <= e && bytes <= e - q;
}
