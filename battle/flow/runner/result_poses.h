// The result poses: once the result music allows, each player's character is taken off its
// mount, stood at the stage's result spot nearest to it (where it stands when the stage has
// none) in its result pose, and its camera aimed at it.
#pragma once

// Height of a character's body centre above its feet (y grows downward).
inline constexpr float kResultPoseCentreHeight = 30.0f;

void PlaceResultPoses();
