#include "effects/pending.h"

#include <string>

#include "core/stand_in_calls.h"

void SpawnAction111Effect(const Vec4& point) {
  NoteStandInCall("SpawnAction111Effect " + std::to_string(static_cast<int>(point.x)) + " " +
                  std::to_string(static_cast<int>(point.y)) + " " +
                  std::to_string(static_cast<int>(point.z)));
}
void SpawnChargeShotEffect(const Vec4&) { NoteStandInCall("SpawnChargeShotEffect"); }
void SpawnValdoShotEffect(const Vec4&, int colour) {
  NoteStandInCall("SpawnValdoShotEffect " + std::to_string(colour));
}
void SpawnValdoFullEffect(int character) {
  NoteStandInCall("SpawnValdoFullEffect " + std::to_string(character));
}
void SpawnGetUpEffect(int character) {
  NoteStandInCall("SpawnGetUpEffect " + std::to_string(character));
}
