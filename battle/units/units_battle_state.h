// What the units keep for one battle (the characters, their brains and lists, the units, the
// players' controls and records, the duel, encounters, guards and the unit AI): its reset at
// a battle's start and its digest.
#pragma once

class BattleDigest;

void ResetUnitsBattleState();
void DigestUnitsBattleState(BattleDigest& digest);
