/*
 * Puts the unit side of a battle back to its starting state and feeds that state, piece by piece,
 * to a digest. Neither function keeps anything itself: they work on globals and tables of other
 * modules, through reset calls, accessors and the arrays themselves. The digest gets labelled
 * entries in a fixed order, so a changed label or order changes what it is given. The snapshot,
 * the players' last targets and the suspend image are reset but have no entry of their own in the
 * digest.
 */
#include "battle/units/units_battle_state.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "battle/state/army_groups.h"
#include "battle/state/battle_end_image.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/units/battle_snapshot.h"
#include "battle/units/brains_membership.h"
#include "battle/units/duel.h"
#include "battle/units/duel_hud.h"
#include "battle/units/encounters.h"
#include "battle/units/guard_orders.h"
#include "battle/units/player_control.h"
#include "battle/units/unit_ai.h"
#include "core/battle_digest.h"

void ResetUnitsBattleState() {
  InitCharacterTable();
  ResetCharacterBrains();
  InitBrainLists();
  // The bounds come from g_BrainModeCounters itself, so the fill still covers it after its length
  // changes.
  std::fill(std::begin(g_BrainModeCounters), std::end(g_BrainModeCounters), 0);
  ResetDeployedCounts();
  ClearUnitTable();
  ResetArmyGroups();
  ResetPlayerGuardSetups();
  ResetPlayerTable();
  ResetPlayerControls();
  // Taken by reference, so the empty value lands in g_PlayerDuelStash and not in a copy.
  for (PlayerDuelStash& stash : g_PlayerDuelStash) stash = {};
  ResetPlayerBattleRecords();
  g_PlayerGuardUnits[0] = g_PlayerGuardUnits[1] = nullptr;
  ResetGuardAi();
  ResetUnitAi();
  ResetBattleSnapshot();
  ClearPlayerLastTargets();
  ResetDuel();
  ResetBattleEndSuspendImage();
}

void DigestUnitsBattleState(BattleDigest& digest) {
  // The count goes in before the records, so an empty table still leaves an entry; a count of 3
  // gives units.character0 to units.character2.
  digest.AddValue("units.characterCount", GetCharacterTableCount());
  for (int i = 0; i < GetCharacterTableCount(); ++i)
    digest.Add("units.character" + std::to_string(i), *GetCharacterRecord(i));
  digest.Add("units.brains", g_CharacterBrains);
  digest.Add("units.brainNodes", g_BrainNodes);
  digest.Add("units.brainListHeads", g_BrainListHeads);
  digest.Add("units.brainModeCounters", g_BrainModeCounters);
  digest.AddValue("units.deployed0", GetDeployedCount(0));
  digest.AddValue("units.deployed1", GetDeployedCount(1));
  digest.Add("units.table", g_UnitTable);
  digest.Add("units.armyGroups", g_ArmyGroups);
  digest.Add("units.guardAi", g_GuardAi);
  digest.Add("units.guardUnits", g_PlayerGuardUnits);
  digest.Add("units.playerControls", g_PlayerControls);
  digest.Add("units.playerDuelStash", g_PlayerDuelStash);
  digest.AddValue("units.activePlayers", g_ActivePlayerMask);
  digest.AddValue("units.playerCount", g_PlayerCount);
  digest.Add("units.playerUnits", g_PlayerUnits);
  digest.Add("units.playerBrains", g_PlayerBrains);
  // The order is record 0, guard 0, record 1, guard 1.
  for (int p = 0; p < 2; ++p) {
    digest.Add("units.playerRecord" + std::to_string(p), GetPlayerBattleRecord(p));
    digest.Add("units.playerGuard" + std::to_string(p), GetPlayerGuardSetup(p));
  }
  digest.AddValue("units.aiFlags", g_UnitAiFlags);
  digest.AddValue("units.routeRefresh", g_RouteRefreshCountdown);
  digest.Add("units.aiModeCounters", g_UnitAiModeCounters);
  digest.Add("units.duel", GetDuelRecord());
  digest.Add("units.duelCore", GetDuelCore());
  digest.Add("units.duelHud", GetDuelHudState());
  digest.Add("units.encounters", GetEncounterState());
}
