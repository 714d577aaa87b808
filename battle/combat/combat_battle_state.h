// What combat keeps for one battle (the field items, the projectiles, the mounts and carts,
// the attack hits, the stage objects' gimmicks, the stage's wind): its reset at a battle's
// start and its digest.
#pragma once

class BattleDigest;

void ResetCombatBattleState();
void DigestCombatBattleState(BattleDigest& digest);
