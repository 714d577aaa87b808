// The parts of stage objects: a group's part list, parts named by their slot index in the
// stage-object array, and the delayed-callback handle each part keeps.
#pragma once
#include <cstdint>

#include "core/delayed_callbacks.h"

inline constexpr std::int32_t kNoStageObjectPart = -1;

// Slot index of the group's first part / of the part after `part`, or kNoStageObjectPart.
// A group is named by a 32-bit value, as delayed callbacks carry it.
std::int32_t FirstStageObjectPart(std::uint32_t group);
std::int32_t NextStageObjectPart(std::uint32_t part);
void SetStageObjectPartCallback(std::uint32_t part, std::uint32_t handle);

// Queues a fade-out over `ticks` for every part of a stage-object group, each after
// base + a random spread (rand & 0xFFFF mod spread; no spread when it is 0), and stores each
// handle in its part. Returns the last handle.
DelayedCallbackHandle ScheduleStageObjectPartCallbacks(std::uint32_t group, std::int32_t base,
                                                       std::int32_t spread, std::uint32_t ticks);
