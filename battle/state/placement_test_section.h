// Builds a scenario's section 1 (the two sides' unit slots and leader entries) for the tests
// and fuzz targets of the groups and the bodyguards, and installs it as the placement.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "battle/flow/events/scenario_file.h"
#include "battle/state/unit_placement.h"

namespace placement_testing {

struct Side {
  std::vector<UnitPlacement> slots;
  std::vector<PlacementLeader> leaders;

  // A slot leading with its own leader entry; returns its index.
  int Add(int parent, int leaderType, int leaderClass = 2, int appearance = 0,
          int moraleTens = 30) {
    const int i = static_cast<int>(slots.size());
    UnitPlacement u{};
    u.leaderSlot = static_cast<std::uint8_t>(leaders.size());
    u.parent = static_cast<std::uint8_t>(parent < 0 ? i : parent);
    u.appearance = static_cast<std::uint8_t>(appearance);
    u.x = static_cast<std::int16_t>(10 * i);
    u.z = static_cast<std::int16_t>(10 * i);
    slots.push_back(u);
    PlacementLeader l{};
    l.baseLife = 100;
    l.leaderType = static_cast<std::uint16_t>(leaderType);
    l.soldierType = static_cast<std::uint16_t>(leaderType);
    l.memberCount = 5;
    l.leaderClass = static_cast<std::uint8_t>(leaderClass);
    l.morale = static_cast<std::uint8_t>(moraleTens);
    leaders.push_back(l);
    return i;
  }
};

// Section 1's bytes: the four list offsets, then each list as a u32 count and its entries.
inline std::vector<std::uint8_t> SectionBytes(const Side& s0, const Side& s1) {
  std::vector<std::uint8_t> out(20, 0);
  auto put = [&](std::size_t header, const void* data, std::size_t count, std::size_t size) {
    const auto at = static_cast<std::uint32_t>(out.size());
    std::memcpy(out.data() + header, &at, 4);
    const auto n = static_cast<std::uint32_t>(count);
    const auto* c = reinterpret_cast<const std::uint8_t*>(&n);
    out.insert(out.end(), c, c + 4);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + count * size);
  };
  put(4, s0.slots.data(), s0.slots.size(), sizeof(UnitPlacement));
  put(8, s0.leaders.data(), s0.leaders.size(), sizeof(PlacementLeader));
  put(12, s1.slots.data(), s1.slots.size(), sizeof(UnitPlacement));
  put(16, s1.leaders.data(), s1.leaders.size(), sizeof(PlacementLeader));
  return out;
}

class Section {
 public:
  // Installs the two sides; false when the placement refuses them.
  bool Install(const Side& s0, const Side& s1) {
    bytes_ = SectionBytes(s0, s1);
    SetScenarioUnitSection(bytes_.data(), bytes_.size());
    return InitPlacement();
  }
  ~Section() {
    FreePlacementBackups();
    ResetPlacement();
    SetScenarioUnitSection(nullptr, 0);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace placement_testing
