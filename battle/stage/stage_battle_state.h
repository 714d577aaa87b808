// What the loaded stage changes while a battle runs (the wind, the gimmick state, the areas the
// views are in, the animated surfaces, the stage objects with their groups and jobs, the
// see-through walls): its reset at a battle's start and its digest. The stage file's own bytes,
// which the loader checks and relocates once and nothing writes afterwards, are not digested.
#pragma once

class BattleDigest;

void ResetStageBattleState();
void DigestStageBattleState(BattleDigest& digest);
