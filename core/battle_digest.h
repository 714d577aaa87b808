// A digest of what a battle holds, fed record by record by the rooms that own the records, so
// that the state of two runs, even in two processes, can be compared entry by entry. A word
// holding an address counts only as where it points in a program file (the same in every
// process) or as "some address" (heaps, whose layout depends on what ran before).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/base/address_map.h"

class BattleDigest {
 public:
  struct Entry {
    std::string name;
    std::uint64_t hash;
    std::string bytes;  // as hashed, addresses in their stable form
  };

  BattleDigest();

  // `bytes` bytes of a record; its aligned 8-byte words that hold addresses are taken in their
  // stable form.
  void AddBytes(std::string_view name, const void* data, std::size_t bytes);
  template <class T>
  void Add(std::string_view name, const T& record) {
    static_assert(std::is_trivially_copyable_v<T>, "a record, not an owner of memory");
    AddBytes(name, &record, sizeof record);
  }
  void AddValue(std::string_view name, std::int64_t value) { Add(name, value); }
  // A record taken field by field (its padding holds whatever was there): each field widened to
  // a word, pointers as AddressWord, which the digest takes in their stable form.
  void AddWords(std::string_view name, const std::vector<std::uint64_t>& words) {
    AddBytes(name, words.data(), words.size() * sizeof(std::uint64_t));
  }
  static std::uint64_t AddressWord(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

  const std::vector<Entry>& Entries() const { return entries_; }
  // One line per entry: its name and hash.
  std::string Text() const;
  // One line per entry: its name and its bytes in hex, to show where two digests part.
  std::string BytesText() const;

 private:
  platform::AddressMap map_;
  std::vector<Entry> entries_;
};

// The entries of two digests' texts that differ (or that one of them lacks), by name.
std::vector<std::string> DifferingDigestEntries(const std::string& a, const std::string& b);
// For each named entry of two `BytesText()`s, the first few byte offsets where they differ and
// the two values there.
std::string DescribeDifferingBytes(const std::string& a, const std::string& b,
                                   const std::vector<std::string>& names);
