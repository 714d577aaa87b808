/*
 * Turns addresses into a form two processes can compare. Current parses /proc/self/maps into
 * ranges sorted by start, and Stabilize searches them for the one that holds a word, so the search
 * depends on that sort.
 */
#include "platform/base/address_map.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/base/fnv1a.h"

namespace platform {

AddressMap AddressMap::Current() {
  AddressMap map;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // start-end perms offset dev inode [path]
    std::istringstream in(line);
    std::string span, perms, offset, dev, inode, path;
    in >> span >> perms >> offset >> dev >> inode;
    // Takes the rest of the line, so a path with spaces stays whole; an anonymous mapping leaves
    // it empty.
    std::getline(in >> std::ws, path);
    Range r{};
    if (std::sscanf(span.c_str(), "%lx-%lx", &r.start, &r.end) != 2) continue;
    r.fileOffset = std::stoull(offset, nullptr, 16);
    r.file = -1;
    // Names such as [heap] and [stack] do not begin with a slash and stay anonymous.
    if (!path.empty() && path[0] == '/') {
      // The file's name, not its place in the map: libraries need not load in one order.
      r.file = static_cast<int>(Fnv1a(path.data(), path.size()) & 0xFFFF);
    }
    map.ranges_.push_back(r);
  }
  std::sort(map.ranges_.begin(), map.ranges_.end(),
            [](const Range& a, const Range& b) { return a.start < b.start; });
  return map;
}

bool AddressMap::Stabilize(std::uint64_t word, std::uint64_t* stable) const {
  const bool inBand = word >= kAddressBandStart && word < kAddressBandEnd;
  auto after = std::upper_bound(ranges_.begin(), ranges_.end(), word,
                                [](std::uint64_t w, const Range& r) { return w < r.start; });
  // The search finds the first range starting after the word, so the one before it is the only
  // candidate; end is exclusive.
  const Range* r = after == ranges_.begin() ? nullptr : &*(after - 1);
  if (r && word >= r->end) r = nullptr;
  // A mapped file gives the tag in bits 56 to 63, the name's hash in bits 40 to 55 and the file
  // offset below: start 0x5000 with offset 0x2000 turns 0x5010 into 0x2010.
  if (!r) {
    if (inBand) *stable = kAnonymousTag;
    return inBand;
  }
  *stable = r->file < 0 ? kAnonymousTag
                        : kFileTag | static_cast<std::uint64_t>(r->file) << 40 |
                              ((r->fileOffset + word - r->start) & ((1ull << 40) - 1));
  return true;
}

}  // namespace platform
