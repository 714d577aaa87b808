#include "core/battle_digest.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/base/fnv1a.h"

namespace {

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
  std::uint64_t h = platform::kFnv1aBasis;
  std::size_t i = 0;
  if (misalign) {
    i = std::min<std::size_t>(bytes, 8 - misalign);
    h = platform::Fnv1a(p, i, h);
  }
  for (; i + 8 <= bytes; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    std::uint64_t stable;
    if (word && map_.Stabilize(word, &stable)) word = stable;
    h = platform::Fnv1a(&word, 8, h);
  }
  h = platform::Fnv1a(p + i, bytes - i, h);
  entries_.push_back({std::string(name), h});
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
  for (const auto& [name, hash] : right)
    if (!left.count(name)) names.push_back(name);
  return names;
}
