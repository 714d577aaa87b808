// What the stage result stores of a cleared stage beside its result record: each player's
// bodyguard choice in the campaign's player slot.
#pragma once

// Bytes 2..5 of player slot p (0 or 1): team, count, type and colour, as given.
void SetPlayerSlotGuard(int player, int team, int count, int type, int colour);
