// What the effects keep for one battle (the pools and their live records, the anchors, the
// atlas cells, the view overlays, the lens flare, the screen fade): its reset at a battle's start
// and its digest.
#pragma once

class BattleDigest;

void ResetEffectsBattleState();
void DigestEffectsBattleState(BattleDigest& digest);
