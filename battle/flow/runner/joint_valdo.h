// The joint Valdo attack of two partners: the invitation one player's Valdo opens to the
// other, the partner of player 1's character (player 2's in split screen, else the volunteer
// unit's leader) and, at its tick, the shared blast.
#pragma once

inline constexpr int kJointBlastProjectile = 37, kJointBlastMotion = 182;

// The player who did not start a Valdo (player 2 when player 1's character is in action 169
// or 173, else player 1) joins with a Valdo press: its character into the Valdo, a ground
// blast, the two characters each other's targets and the joint attack next tick. Without a
// press, or busy, the window closes after tick 125. A partner already in its own Valdo cannot
// join, and without a partner character the window closes at once. True when it ended.
bool UpdateJointValdoInvite(int c);
// Nothing until tick 105; then the blast from the partners' midpoint, both characters into
// the blast motion, the pads shaken and the freeze ended. True when it ended.
bool UpdateJointValdoAttack(int c);
