// A headless two-army field for the unit AI's tests and benchmark: every cell of the 32 x 32
// grid exists with 25 passable sub-cells, the placement holds the two sides' slots, and the
// unit records are filled by hand. Everything set is put back on tear-down.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_table.h"
#include "battle/state/resume_marker.h"
#include "battle/state/unit_table.h"
#include "battle/units/abstract_combat.h"
#include "battle/units/brains_membership.h"
#include "battle/units/field_grid.h"
#include "battle/units/guard_orders.h"
#include "battle/units/unit_ai.h"
#include "battle/units/units_battle_state.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"
#include "render/views.h"

namespace army_ai_testing {

struct ArmyField {
  FieldCell cells[kFieldGridSize * kFieldGridSize];
  placement_testing::Section section;
  std::uint32_t savedFlags = 0;
  ViewFogRecord savedFog[2];

  // Sides of n0 (at least 7) and n1 slots, every slot its own root; kinds[i] is side s's
  // placement kind of slot i (0 when the list is shorter).
  bool Build(int n0, int n1, int leaderClass = 7) {
    savedFlags = g_BattleFlags;
    savedFog[0] = g_ViewFog[0];
    savedFog[1] = g_ViewFog[1];
    g_BattleFlags = 0;
    SetFog(0);
    SetFog(1);
    SetBattleModeKind(4);
    SetBattleResumePending(false);
    std::memset(cells, 0, sizeof cells);
    for (int k = 0; k < kFieldGridSize * kFieldGridSize; ++k) {
      cells[k].passableCount = kSubCellsPerCell;
      g_FieldGrid[k] = &cells[k];
    }
    placement_testing::Side s0, s1;
    for (int i = 0; i < n0; ++i) s0.Add(-1, 10, leaderClass);
    for (int i = 0; i < n1; ++i) s1.Add(-1, 10, leaderClass);
    sides[0] = s0;
    sides[1] = s1;
    return Reinstall();
  }
  placement_testing::Side sides[2];
  bool Reinstall() {
    ResetUnitsBattleState();
    return section.Install(sides[0], sides[1]);
  }
  void TearDown() {
    for (FieldCell*& c : g_FieldGrid) c = nullptr;
    ResetUnitsBattleState();
    SetUnitMessagePosters(nullptr);
    for (auto& c : g_UnitAiModeCounters) c = 0;
    g_ViewFog[0] = savedFog[0];
    g_ViewFog[1] = savedFog[1];
    g_BattleFlags = savedFlags;
    SetBattleModeKind(0);
    GameSrand(1);
  }
  static void SetFog(int view, float r = 0) {
    g_ViewFog[view].fogNear = r;
    g_ViewFog[view].fogFar = r;
  }

  // A unit of members with the given life, standing at (x, z) with its cells, move point and
  // destination there, its sub-cell marked and counted in its cell.
  static UnitRecord* Unit(int side, int index, int members, float x, float z, int state = 0) {
    UnitRecord* u = GetUnitRecord(side, index);
    u->memberCount = static_cast<std::uint8_t>(members);
    u->leaderLife = u->leaderMaxLife = 100;
    u->totalLife = u->totalMaxLife = static_cast<std::int16_t>(100 + 75 * (members - 1));
    u->attack = u->defence = 60;
    u->leaderClass = 7;
    u->group = kNoUnitGroup;
    u->role = 1;
    u->aiState = static_cast<std::uint8_t>(state);
    u->defeatedBy = kNoDefeater;
    Put(u, x, z);
    u->destination[0] = u->movePoint[0] = u->home[0] = x;
    u->destination[1] = u->movePoint[1] = u->home[1] = z;
    for (int k = 0; k < 2; ++k) u->routeGoalCell[k] = u->goalCell[k] = u->nextRouteCell[k] = u->cell[k];
    MarkUnitPositionSubCell(u);
    AddUnitToCellCounts(u, u->cell);
    return u;
  }
  static void Put(UnitRecord* u, float x, float z) {
    u->position[0] = x;
    u->position[1] = z;
    u->cell[0] = static_cast<std::uint8_t>(x * 0.0002f);
    u->cell[1] = static_cast<std::uint8_t>(z * 0.0002f);
    u->coarseCell[0] = static_cast<std::uint8_t>(x * 0.001f);
    u->coarseCell[1] = static_cast<std::uint8_t>(z * 0.001f);
  }
  FieldCell* CellAt(int x, int z) { return &cells[x * kFieldGridSize + z]; }
};

}  // namespace army_ai_testing
