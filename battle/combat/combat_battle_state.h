// What combat keeps for one battle (the field items, the projectiles, the mounts and carts,
// the attack hits, the stage's objects with their gimmicks, jobs and delayed calls, whose
// records the stage's room digests): its reset at a battle's start and its digest.
#pragma once

class BattleDigest;

void ResetCombatBattleState();
void DigestCombatBattleState(BattleDigest& digest);
