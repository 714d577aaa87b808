// What the battle's flow keeps for one battle (the session and its flags, the scenario program,
// the stage events, the HUD, the battle's clock, music and pause, the deferred calls): its
// reset at a battle's start and its digest, which also takes the suspend image the battle
// would be saved as.
#pragma once

class BattleDigest;

void ResetFlowBattleState();
void DigestFlowBattleState(BattleDigest& digest);
