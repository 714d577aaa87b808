// Stand-ins until the projectile trails are built.
#include "effects/pending.h"

#include <string>

#include "core/stand_in_calls.h"

void SpawnFlatFlare(const Vec4&, int alpha) {
  NoteStandInCall("SpawnFlatFlare " + std::to_string(alpha));
}
void SpawnSparkGlow(const Vec4&, int r, int g, int b, int a) {
  NoteStandInCall("SpawnSparkGlow " + std::to_string(r) + " " + std::to_string(g) + " " +
                  std::to_string(b) + " " + std::to_string(a));
}
