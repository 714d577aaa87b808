/*
 * Turns records into named hashes that can be compared between runs, and keeps the bytes behind
 * each hash. AddBytes first replaces address words by their stable form, then hashes the result,
 * so the hash text and the hex text describe the same data. The two comparing functions work on
 * those texts alone: one finds the differing names, the other shows the bytes under them.
 */
#include "core/battle_digest.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/base/fnv1a.h"

namespace {

// Splits on whitespace, so entry names must contain none; of a repeated name the last line wins.
std::map<std::string, std::string> Lines(const std::string& text) {
  std::map<std::string, std::string> lines;
  std::istringstream in(text);
  std::string name, hash;
  while (in >> name >> hash) lines[name] = hash;
  return lines;
}

}  // namespace

BattleDigest::BattleDigest() : map_(platform::AddressMap::Current()) {}

void BattleDigest::AddBytes(std::string_view name, const void* data, std::size_t bytes) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  const auto misalign = reinterpret_cast<std::uintptr_t>(p) % 8;
  std::string kept(reinterpret_cast<const char*>(p), bytes);
  // Bytes before the first 8-byte boundary are kept as they are. For 17 bytes at an address 3 past
  // a boundary, 5 are skipped, one word is examined and the last 4 stay raw.
  std::size_t i = misalign ? std::min<std::size_t>(bytes, 8 - misalign) : 0;
  for (; i + 8 <= bytes; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    std::uint64_t stable;
    // Zero words are left alone, so null stays distinct from an address. The replacement has the
    // same width, so byte offsets still match the record.
    if (word && map_.Stabilize(word, &stable)) std::memcpy(kept.data() + i, &stable, 8);
  }
  const std::uint64_t h = platform::Fnv1a(kept.data(), kept.size());
  entries_.push_back({std::string(name), h, std::move(kept)});
}

std::string BattleDigest::BytesText() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const Entry& e : entries_) {
    out += e.name;
    out += ' ';
    for (unsigned char c : e.bytes) {
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    out += '\n';
  }
  return out;
}

std::string DescribeDifferingBytes(const std::string& a, const std::string& b,
                                   const std::vector<std::string>& names) {
  constexpr int kShown = 8;
  const auto left = Lines(a), right = Lines(b);
  std::ostringstream out;
  for (const std::string& name : names) {
    const auto l = left.find(name), r = right.find(name);
    if (l == left.end() || r == right.end()) continue;
    out << name << ':';
    const std::string &x = l->second, &y = r->second;
    int shown = 0;
    // Two hex digits make one byte, so a difference at digit 2 is printed as +1. The list stops
    // after kShown differences.
    for (std::size_t i = 0; i + 1 < std::min(x.size(), y.size()) && shown < kShown; i += 2)
      if (x.compare(i, 2, y, i, 2) != 0) {
        out << " +" << i / 2 << ' ' << x.substr(i, 2) << '/' << y.substr(i, 2);
        ++shown;
      }
    if (x.size() != y.size()) out << " (sizes " << x.size() / 2 << '/' << y.size() / 2 << ')';
    out << '\n';
  }
  return out.str();
}

std::string BattleDigest::Text() const {
  std::ostringstream out;
  for (const Entry& e : entries_) out << e.name << ' ' << std::hex << e.hash << std::dec << '\n';
  return out.str();
}

std::vector<std::string> DifferingDigestEntries(const std::string& a, const std::string& b) {
  const auto left = Lines(a), right = Lines(b);
  std::vector<std::string> names;
  for (const auto& [name, hash] : left) {
    auto other = right.find(name);
    if (other == right.end() || other->second != hash) names.push_back(name);
  }
  // The first pass covers changed names and those missing on the right; this one adds names found
  // only on the right.
  for (const auto& [name, hash] : right)
    if (!left.count(name)) names.push_back(name);
  return names;
}
