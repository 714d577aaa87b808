#include "effects/pending.h"

#include <string>

#include "core/stand_in_calls.h"

void SpawnAction111Effect(const Vec4& point) {
  NoteStandInCall("SpawnAction111Effect " + std::to_string(static_cast<int>(point.x)) + " " +
                  std::to_string(static_cast<int>(point.y)) + " " +
                  std::to_string(static_cast<int>(point.z)));
}
