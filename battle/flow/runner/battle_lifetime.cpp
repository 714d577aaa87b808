/*
 * Resets and digests a battle's state by handing each call on to the seven rooms that own the
 * records.
 */
#include "battle/flow/runner/battle_lifetime.h"

#include "audio/audio_battle_state.h"
#include "battle/combat/combat_battle_state.h"
#include "battle/flow/runner/flow_battle_state.h"
#include "battle/stage/stage_battle_state.h"
#include "battle/units/units_battle_state.h"
#include "effects/core/effects_battle_state.h"
#include "render/render_battle_state.h"

void ResetBattleState() {
  ResetFlowBattleState();
  ResetUnitsBattleState();
  ResetCombatBattleState();
  ResetEffectsBattleState();
  ResetRenderBattleState();
  ResetStageBattleState();
  ResetAudioBattleState();
}

// A room reset above but left out here could keep old state without a comparison of two digests
// showing it.
void DigestBattleState(BattleDigest& digest) {
  DigestFlowBattleState(digest);
  DigestUnitsBattleState(digest);
  DigestCombatBattleState(digest);
  DigestEffectsBattleState(digest);
  DigestRenderBattleState(digest);
  DigestStageBattleState(digest);
  DigestAudioBattleState(digest);
}
