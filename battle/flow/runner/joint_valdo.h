// The joint Valdo attack of two partners: the partner of player 1's character (player 2's in
// split screen, else the volunteer unit's leader) and, at its tick, the shared blast.
#pragma once

inline constexpr int kJointBlastProjectile = 37, kJointBlastMotion = 182;

// Nothing until tick 105; then the blast from the partners' midpoint, both characters into
// the blast motion, the pads shaken and the freeze ended. True when it ended.
bool UpdateJointValdoAttack(int c);
