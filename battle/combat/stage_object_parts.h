// The timed fade-outs of a stage-object group's parts (the part lists are stage_objects').
#pragma once
#include <cstdint>

#include "battle/stage/stage_objects.h"
#include "core/delayed_callbacks.h"

// Queues a fade-out over `ticks` for every part of a stage-object group, each after
// base + a random spread (rand & 0xFFFF mod spread; no spread when it is 0), and stores each
// handle in its part. Returns the last handle.
DelayedCallbackHandle ScheduleStageObjectPartCallbacks(std::uint32_t group, std::int32_t base,
                                                       std::int32_t spread, std::uint32_t ticks);
