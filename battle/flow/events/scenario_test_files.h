// Builds scenario files for the tests, the benchmark and the fuzz seeds: entries of a condition
// tree (pre-order nodes) and a list of actions, behind the eight-offset header, with an
// optional unit placement section and sections 3 to 8 each in its own place.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace scenario_testing {

using Bytes = std::vector<std::uint8_t>;

struct Node {
  std::uint16_t id = 0;
  std::array<std::uint16_t, 9> ops{};
};
inline Node Leaf(std::uint16_t id, std::initializer_list<std::uint16_t> ops = {}) {
  Node n{id, {}};
  std::size_t k = 0;
  for (std::uint16_t v : ops) n.ops[k++] = v;
  return n;
}
inline Node Or(std::uint16_t children) { return Leaf(0xFFFE, {children}); }
inline Node And(std::uint16_t children) { return Leaf(0xFFFF, {children}); }
// Condition 3 on scenario flag bit: true while the flag is set.
inline Node FlagSet(std::uint16_t bit) { return Leaf(3, {bit, 1}); }

struct Action {
  std::uint16_t opcode = 0;
  std::array<std::uint16_t, 7> ops{};
};
inline Action Act(std::uint16_t opcode, std::initializer_list<std::uint16_t> ops = {}) {
  Action a{opcode, {}};
  std::size_t k = 0;
  for (std::uint16_t v : ops) a.ops[k++] = v;
  return a;
}

struct Entry {
  std::uint8_t priority = 1;
  std::vector<Node> nodes;
  std::vector<Action> actions;
};

inline void PutU32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
inline void AppendU16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline Bytes EntryBytes(const Entry& e) {
  Bytes b{0, e.priority, static_cast<std::uint8_t>(e.nodes.size()),
          static_cast<std::uint8_t>(e.actions.size())};
  for (const Node& n : e.nodes) {
    AppendU16(b, n.id);
    for (std::uint16_t v : n.ops) AppendU16(b, v);
  }
  for (const Action& a : e.actions) {
    AppendU16(b, a.opcode);
    for (std::uint16_t v : a.ops) AppendU16(b, v);
  }
  return b;
}

// Sections 3 to 8; each defaults to the least a stage's file holds.
struct ScenarioSections {
  Bytes situations = Bytes(4, 0);  // 3, 4, 5: string tables (a count, offsets, texts)
  Bytes dialogue = Bytes(4, 0);
  Bytes player = Bytes(4, 0);
  Bytes gimmickRows = Bytes();           // 6: 7-byte rows
  Bytes startGimmicks = Bytes(32, 255);  // 7: 32 group ids, 255 = none
  Bytes cameraShots = Bytes(4, 0);       // 8: a header not read, then 32-byte shots
};

// Header, section 1 (units), section 2 (the program), then sections 3..8 in order.
inline Bytes ScenarioFileBytes(const std::vector<Entry>& entries, const Bytes& units = {},
                               const ScenarioSections& more = {}) {
  Bytes file(36, 0);
  PutU32(file, 4, static_cast<std::uint32_t>(file.size()));
  file.insert(file.end(), units.begin(), units.end());
  const std::size_t program = file.size();
  PutU32(file, 8, static_cast<std::uint32_t>(program));
  file.resize(program + 4 + 4 * entries.size(), 0);
  PutU32(file, program, static_cast<std::uint32_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    PutU32(file, program + 4 + 4 * i, static_cast<std::uint32_t>(file.size() - program));
    const Bytes e = EntryBytes(entries[i]);
    file.insert(file.end(), e.begin(), e.end());
  }
  const Bytes* sections[6] = {&more.situations,  &more.dialogue,      &more.player,
                              &more.gimmickRows, &more.startGimmicks, &more.cameraShots};
  for (int n = 3; n <= 8; ++n) {
    PutU32(file, 4 * static_cast<std::size_t>(n), static_cast<std::uint32_t>(file.size()));
    const Bytes& s = *sections[n - 3];
    file.insert(file.end(), s.begin(), s.end());
  }
  return file;
}

}  // namespace scenario_testing
