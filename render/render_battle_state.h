// What the renderer keeps for one battle (the cameras, their matrices and state stacks, the
// lights, the suns' positions, the battle model pool and its draw lists, the views' fog, the
// stage pass's notes of drawn parts): its reset at a battle's start and its digest.
#pragma once

class BattleDigest;

void ResetRenderBattleState();
void DigestRenderBattleState(BattleDigest& digest);
