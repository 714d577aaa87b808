// A battle's state from its start to the next battle's: every room's per-battle records are
// put back to their start by one call, at the start of every battle, and can be digested to
// compare two runs. What lives for a session or mode (the save, the settings, the campaign,
// the mode's choices) or for the process (the media tables, the device) keeps its owners.
#pragma once

class BattleDigest;

// The rooms' resets in a fixed order: the flow (session, scenario, events, HUD), the units,
// combat, the effects, the renderer, the stage, sound.
void ResetBattleState();
// Every room's per-battle records, in the same order.
void DigestBattleState(BattleDigest& digest);
