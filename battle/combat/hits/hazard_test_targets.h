// Tests only: fighters standing in shown model slots where the moving props strike, to see the
// props' hazard hits land. The model slots and the character table are put back afterwards.
#pragma once
#include <cstring>
#include <memory>

#include "battle/state/character_table.h"
#include "render/unit_model_pool.h"

namespace hits_testing {

class HazardTargets {
 public:
  HazardTargets() : saved_(std::make_unique<BattleModelSlot[]>(kBattleModelSlotCount)) {
    std::memcpy(saved_.get(), g_BattleModelSlots, sizeof g_BattleModelSlots);
    std::memset(g_BattleModelSlots, 0, sizeof g_BattleModelSlots);
    for (BattleModelSlot& s : g_BattleModelSlots) s.owner = kFreeSlotOwner;
    InitCharacterTable();
  }
  ~HazardTargets() {
    InitCharacterTable();
    std::memcpy(g_BattleModelSlots, saved_.get(), sizeof g_BattleModelSlots);
  }
  HazardTargets(const HazardTargets&) = delete;
  HazardTargets& operator=(const HazardTargets&) = delete;

  // Fighter k (in slot k, k below 22) standing at `at` with 400 life.
  CharacterRecord* Place(int k, const Vec4& at) {
    CharacterRecord* c = GetCharacterRecord(k);
    c->selfIndex = static_cast<std::uint8_t>(k);
    c->unitTypeRow = 100;
    c->centre = at;
    c->modelSlot = kNoModelSlot;
    c->mountLink = kNoMount;
    c->lifeMax = 400;
    c->life = 400 * 16;
    c->speed = c->nextSpeed = 1;
    g_BattleModelSlots[k].owner = k;
    g_BattleModelSlots[k].posed[0] = g_BattleModelSlots[k].posed[1] = 1;
    return c;
  }
  // A hit leaves its knock-back on the fighter.
  static bool Struck(int k) { return GetCharacterRecord(k)->knockBack != 0; }

 private:
  std::unique_ptr<BattleModelSlot[]> saved_;
};

}  // namespace hits_testing
