// Every battle tick the mounts of the vehicle table are driven: a ridden mount follows its
// rider's stick, a riderless one idles, a unit cart trails its unit's leader, an elephant
// carries its rider's attacks and valdo stomp, and far-away riderless mounts are despawned.
// Main thread only.
#pragma once
#include <cstdint>

#include "core/math3d.h"

// The control word bits a rider writes on its mount.
inline constexpr std::uint32_t kMountAttackA = 0x1;
inline constexpr std::uint32_t kMountAttackB = 0x2;
inline constexpr std::uint32_t kMountValdo = 0x4;
inline constexpr std::uint32_t kMountSpecial = 0x400;
inline constexpr std::uint32_t kMountValdoHeld = 0x4000;
inline constexpr std::uint32_t kMountRun = 0x10000;

// Per battle tick (normal and event ticks), after the players' control.
void UpdateVehicles();
void UpdateMountControl(int slot);
void UpdateMountMotion(int slot);
// The facing turns by d clamped to the kind's turn rate; the home point turns with it.
void TurnMountTowardStick(int slot, float d);
void UpdateUnitVehicle(int slot);
// Hoof sounds, footsteps and ground dust of the mount's current frame.
void PlayMountSteps(int slot);

// Where the mounts' sounds go: (position or null, bank, id, random pitch). Null restores the
// sound front end; the previous player is returned.
using MountSoundPlayer = void (*)(const Vec4* position, int bank, int id, bool randomPitch);
MountSoundPlayer SetMountSoundPlayer(MountSoundPlayer player);
