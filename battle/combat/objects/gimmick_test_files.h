// Small stage sections for the gimmick tests: props (section 7), commands with their
// animation lists (14) and groups with their prop lists (15), bound from game memory.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "battle/combat/objects/gimmick_groups.h"
#include "battle/combat/objects/stage_props.h"
#include "battle/stage/collision_tables.h"
#include "core/game_memory.h"

namespace gimmick_testing {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes* b, std::size_t at, std::uint32_t v) {
  if (b->size() < at + 2) b->resize(at + 2);
  (*b)[at] = static_cast<std::uint8_t>(v);
  (*b)[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

struct PropSpec {
  std::uint32_t kind;
  std::vector<std::uint16_t> types;  // part types
  std::uint64_t flags = 0;
  std::uint32_t model = 0x80000000u;  // the stage model that draws every part (none)
};

// Section 7: the props, the terminating header and the prop grid's 2500 lists, all empty.
// Part i of a prop stands at (100 i, -50, 0), has no collision mesh, collides and is opaque.
inline Bytes PropSection(const std::vector<PropSpec>& props) {
  Bytes out;
  for (const PropSpec& spec : props) {
    const std::size_t at = out.size();
    out.resize(at + sizeof(StageProp) + sizeof(StagePropPart) * spec.types.size(), 0);
    StageProp header{};
    header.partCount = static_cast<std::uint32_t>(spec.types.size());
    header.kindAndFlags[0] = spec.kind;
    std::memcpy(out.data() + at, &header, sizeof header);
    std::memcpy(out.data() + at + 40, &spec.flags, 8);
    for (std::size_t i = 0; i < spec.types.size(); ++i) {
      StagePropPart part{};
      part.position[0] = 100.0f * static_cast<float>(i);
      part.position[1] = -50.0f;
      part.position[3] = 1.0f;
      part.mesh = 0xFFFFFFFFu;  // negative: none
      part.model = spec.model;
      part.flags = kPartCollides;
      part.alphaA = part.alphaB = 128;
      part.typeWord = static_cast<std::uint16_t>(spec.types[i] << 10);
      std::memcpy(out.data() + at + sizeof(StageProp) + sizeof(StagePropPart) * i, &part,
                  sizeof part);
    }
  }
  out.resize(out.size() + sizeof(StageProp), 0);  // part count 0 ends the table
  for (int list = 0; list < kCollisionGridCells * kCollisionGridCells; ++list) {
    const std::uint32_t end = 0x80000000u;
    out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&end),
               reinterpret_cast<const std::uint8_t*>(&end) + 4);
  }
  return out;
}

struct Anim {
  std::uint8_t partType, stateShift, stateWidth;
  std::uint16_t stateValue, delay, duration;
};
struct Command {
  std::uint8_t shift, width;  // on the stage: operation and argument
  std::uint16_t value;
  std::vector<Anim> anims;
};

inline Command StageOp(std::uint8_t operation, std::uint8_t argument) {
  Command c{operation, 0, 0, {}};
  c.value = argument;  // byte 2 of the entry
  return c;
}

// Command c (from 1) is commands[c - 1]; each animation list is ended by a zero record.
inline Bytes CommandSection(const std::vector<Command>& commands) {
  Bytes out(12 + 6 * commands.size(), 0);
  Put16(&out, 8, static_cast<std::uint32_t>(commands.size()));
  std::uint32_t record = 0;
  Bytes records;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const Command& c = commands[i];
    const std::size_t at = 12 + 6 * i;
    out[at] = c.shift;
    out[at + 1] = c.width;
    Put16(&out, at + 2, c.value);
    Put16(&out, at + 4, record);
    for (const Anim& a : c.anims) {
      const std::size_t r = records.size();
      records.resize(r + 10, 0);
      records[r] = a.partType;
      records[r + 1] = a.stateShift;
      records[r + 2] = a.stateWidth;
      Put16(&records, r + 4, a.stateValue);
      Put16(&records, r + 6, a.delay);
      Put16(&records, r + 8, a.duration);
    }
    records.resize(records.size() + 10, 0);
    record += static_cast<std::uint32_t>(c.anims.size()) + 1;
  }
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

struct Pair {
  std::uint16_t target, command;
};
inline std::uint16_t PropTarget(std::uint32_t index) { return static_cast<std::uint16_t>(index << 1); }
inline constexpr std::uint16_t kStage = 0xfffe;

// Pair targets of lists: ListTarget(lists, k) names list k.
inline std::uint16_t ListTarget(const std::vector<std::vector<std::uint16_t>>& lists, std::size_t k) {
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < k; ++i) offset += static_cast<std::uint32_t>(lists[i].size()) + 1;
  return static_cast<std::uint16_t>(offset << 1 | 1);
}

inline Bytes GroupSection(const std::vector<std::vector<Pair>>& groups,
                          const std::vector<std::vector<std::uint16_t>>& lists = {},
                          std::uint16_t a = 0xffff, std::uint16_t b = 0xffff) {
  const std::size_t pairsAt = 18 + 2 * groups.size();
  Bytes out(pairsAt, 0);
  Put16(&out, 8, static_cast<std::uint32_t>(groups.size()));
  Put16(&out, 14, a);
  Put16(&out, 16, b);
  std::uint32_t units = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    Put16(&out, 18 + 2 * g, units);
    for (const Pair& p : groups[g]) {
      Put16(&out, pairsAt + 4 * units, p.target);
      Put16(&out, pairsAt + 4 * units + 2, p.command);
      ++units;
    }
    Put16(&out, pairsAt + 4 * units, 0);
    Put16(&out, pairsAt + 4 * units + 2, 0);
    ++units;
  }
  Put16(&out, 10, units);
  for (const auto& list : lists) {
    for (std::uint16_t v : list) Put16(&out, out.size(), v);
    Put16(&out, out.size(), 0xffff);
  }
  return out;
}

// Binds sections 7, 14 and 15 from game memory (the heaps must exist); unbinds them after.
class BoundGimmicks {
 public:
  BoundGimmicks(const Bytes& props, const Bytes& commands, const Bytes& groups) {
    at_[0] = Copy(props);
    at_[1] = Copy(commands);
    at_[2] = Copy(groups);
    BindCollisionSection(7, at_[0], static_cast<std::uint32_t>(props.size()));
    BindGimmickCommands(at_[1], static_cast<std::uint32_t>(commands.size()));
    BindGimmickGroups(at_[2], static_cast<std::uint32_t>(groups.size()));
  }
  ~BoundGimmicks() {
    ResetStageGimmicks();
    BindCollisionSection(7, nullptr, 0);
    for (std::uint8_t* p : at_) FreeGameMemory(p);
  }
  BoundGimmicks(const BoundGimmicks&) = delete;
  BoundGimmicks& operator=(const BoundGimmicks&) = delete;
  std::uint8_t* commands() const { return at_[1]; }

 private:
  static std::uint8_t* Copy(const Bytes& b) {
    auto* p = static_cast<std::uint8_t*>(AllocGameMemory(16, b.size() + 16));
    std::memset(p, 0, b.size() + 16);
    std::memcpy(p, b.data(), b.size());
    return p;
  }
  std::uint8_t* at_[3];
};

}  // namespace gimmick_testing
