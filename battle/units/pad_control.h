// A player's pad as a character reads it: the command word (held buttons in the high bits,
// pressed ones twelve bits lower) and the stick turned into the camera's ground directions.
#pragma once
#include <cstdint>

struct PadControl;

// Word k is what held action bit k of a player's pad adds to the command word; pressed, the
// word shifted right by 12.
std::uint32_t GetPadCommandBits(int action);

// Command word 0, sticks 0, stick angle 2π (centred).
void InitPadControl(PadControl* pad);
// Pad 0 or 1 (player 1 or 2) seen from camera 0..3: the player's own action bits only.
void ReadPadControl(PadControl* pad, int player, int camera);
