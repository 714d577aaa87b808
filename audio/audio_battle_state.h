// What sound keeps for one battle (the battle's emitters, looped sources and area ambience, the event music's hold):
// its reset at a battle's start and its digest.
#pragma once

class BattleDigest;

void ResetAudioBattleState();
void DigestAudioBattleState(BattleDigest& digest);
