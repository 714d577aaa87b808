/*
 * Walks a group's part list and queues one delayed StartFadeOut per part, leaving the handle with
 * the part.
 */
#include "battle/combat/stage_object_parts.h"

#include "battle/combat/objects/stage_object_motions.h"
#include "core/random_numbers.h"

DelayedCallbackHandle ScheduleStageObjectPartCallbacks(std::uint32_t group, std::int32_t base,
                                                       std::int32_t spread, std::uint32_t ticks) {
  // Returned as 0 when the group has no parts.
  DelayedCallbackHandle last = 0;
  for (std::int32_t part = FirstStageObjectPart(group); part != kNoStageObjectPart;
       part = NextStageObjectPart(static_cast<std::uint32_t>(part))) {
    // Drawn even without a spread, so each part advances the random sequence. Base 10, spread 4
    // and a draw of 7 give 13.
    const std::int32_t random = GameRand() & 0xFFFF;
    const std::int32_t delay = base + (spread != 0 ? random % spread : 0);
    last = QueueDelayedCallbackArgs(delay, StartFadeOut, static_cast<std::uint32_t>(part), ticks,
                                    group);
    SetStageObjectPartCallback(static_cast<std::uint32_t>(part), last);
  }
  return last;
}
