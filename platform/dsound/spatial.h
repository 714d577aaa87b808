// How a 3D buffer sounds to the listener on two speakers: level from distance and cone, and
// the balance between the sides. Velocities and the Doppler factor change nothing (buffers
// play at their own frequency); the distance factor only names the unit of both positions.
#pragma once
#include "platform/dsound/dsound.h"

namespace platform::dsound {

// Linear gains of the left and right output for a mono buffer with these 3D parameters.
//  - mode disabled: full level on both sides;
//  - distance d (head-relative: the buffer's position as an offset in the listener's frame):
//    full level up to the minimum distance, then min / (min + rolloff × (d − min)), held
//    beyond the maximum distance;
//  - cone: full level inside the inside angle, the outside volume beyond the outside angle,
//    the volume in hundredths of a decibel interpolated between them;
//  - balance: a source straight ahead, behind, above or below is heard alike on both sides;
//    one to the side keeps the near side at the level above and lowers the far side by up to
//    20 dB (10^(−|x|), x the sideways share of the direction).
void SpatialGains(const DS3DLISTENER& listener, const DS3DBUFFER& buffer, float* left,
                  float* right);

// The listener DirectSound starts with: at the origin, looking along +z with +y up.
DS3DLISTENER DefaultListener();
// A 3D buffer's parameters when created.
DS3DBUFFER DefaultBuffer3D();

}  // namespace platform::dsound
