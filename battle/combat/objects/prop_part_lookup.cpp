/*
 * Walks the variable-length props of section 7 from its base, stopping at a zero part count or a
 * prop that overruns the section.
 */
#include "battle/combat/objects/prop_part_lookup.h"

#include <cstdint>

#include "battle/stage/collision_tables.h"

StagePropPart* FindStagePropPartOfType(int type) {
  std::uint8_t* base = GetPropSectionBase();
  const std::uint64_t bytes = GetPropSectionBytes();
  if (!base || type < 0) return nullptr;
  std::uint64_t at = 0;
  while (at + sizeof(StageProp) <= bytes) {
    auto* prop = reinterpret_cast<StageProp*>(base + at);
    if (prop->partCount == 0) break;
    const std::uint64_t size =
        sizeof(StageProp) + std::uint64_t{sizeof(StagePropPart)} * prop->partCount;
    // The size is 64-bit, so a huge part count cannot wrap, and the loop condition keeps the
    // subtraction from going negative.
    if (size > bytes - at) break;
    StagePropPart* parts = prop->Parts();
    for (std::uint32_t k = 0; k < prop->partCount; ++k)
      if (static_cast<int>(PartType(parts[k])) == type) return &parts[k];
    at += size;
  }
  return nullptr;
}
