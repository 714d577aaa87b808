// libFuzzer target: arbitrary bytes as a stage-description text table, read both as the member
// itself and as the text member of a pack (member 79 of the stage select's pack, member 0 of a
// chapter map pack). Every text given must lie, with its end, inside the member.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/media_files.h"
#include "screens/stage_select_tables.h"

namespace {

void CheckAll(const std::uint8_t* member, std::size_t bytes) {
  for (int stage = -2; stage <= kStageIds + 1; ++stage) {
    const char* text = GetStageDescription(member, bytes, stage);
    if (!text) std::abort();
    if (*text == 0) continue;
    const auto* p = reinterpret_cast<const std::uint8_t*>(text);
    if (p < member || p >= member + bytes) std::abort();
    if (!std::memchr(p, 0, bytes - static_cast<std::size_t>(p - member))) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact copy, so that a read past the member is past the allocation.
  std::vector<std::uint8_t> member(data, data + size);
  CheckAll(member.data(), member.size());
  for (std::uint32_t index : {0u, 79u}) {
    const void* m = GetPackMemberData(member.data(), member.size(), index);
    if (!m) continue;
    const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(m) - member.data());
    const std::size_t blocks = std::size_t{GetPackMemberBlocks(member.data(), member.size(), index)} * 16;
    CheckAll(static_cast<const std::uint8_t*>(m), std::min(blocks, member.size() - at));
  }
  return 0;
}
