// A character's voices and sounds.
#pragma once

#include "core/math3d.h"

// Voice n: players on their voice bank (10, 15) unpositioned; none for rows 290..297; voice
// sets below 50 from the officer's bank, the others a generic variant of n (0..10).
void PlayCharacterVoice(int i, int n);
// Sound effect id at the character, pitch jittered, on bank 2 / 13 (the players') or 3.
void PlayCharacterSe(int i, int id);
// The valdo charge loop (28) and the gauge-full sound (29) of player p.
void StartValdoChargeSound(int p, const Vec4* at);
void PlayValdoFullSound(int p, const Vec4* at);
