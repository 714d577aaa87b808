// The rope step: follows the frame bone's motion, applies gravity, drag, wind and the frame's
// fictitious forces to the joints, bends and twists the joints back towards the rest shape,
// pushes the root segment away from the root, collides joints or whole segments, keeps each
// strand inextensible with a tridiagonal solve and restores its lengths, and resets the rope
// with a pre-roll when the frame jumps or accelerates beyond limits.
//
// Threads: main thread only (the hooked model's update).
#pragma once

struct RopeInstance;

// One step of the rope's step time in its substeps; a frame jump or an extreme acceleration
// resets it with its pre-roll, a step that leaves a value not finite resets it to rest.
void StepRope(RopeInstance* rope, float stepTime);
// Reset to rest, then steps of the pre-roll step until the pre-roll time is reached (none when
// the step is 0 or less, or the pre-roll would take more than 10,000 steps).
void ResetRopeWithPreRoll(RopeInstance* rope);
// Joints inside an active collider are pushed out along their segment's direction (the
// reset's correction; nothing with collision mode 0).
void PushRopeOutOfColliders(RopeInstance* rope);
// Each end-anchored strand's last joint gets the velocity that takes it to its anchor (its
// end bone's current place) over the step.
void AimRopeEndsAtAnchors(RopeInstance* rope, float stepTime);
