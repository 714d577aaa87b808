/*
 * Turns each effect request into a text note passed to NoteStandInCall and draws nothing. The aura
 * functions share NoteAnchoredEffect, which filters by anchor first; the other two always leave a
 * note. Positions are ignored throughout.
 */
#include "effects/pending.h"

#include <string>

#include "core/stand_in_calls.h"
#include "effects/core/effect_pools.h"

void SpawnChargeShotEffect(const Vec4&) { NoteStandInCall("SpawnChargeShotEffect"); }
void SpawnGetUpEffect(int character) {
  NoteStandInCall("SpawnGetUpEffect " + std::to_string(character));
}

namespace {
void NoteAnchoredEffect(const std::string& name, int anchor) {
  // Checked before the note is built, so a request on a stale anchor leaves no trace.
  if (IsEffectAnchorStale(anchor)) return;
  NoteStandInCall(name + " " + std::to_string(anchor));
}
}  // namespace
void SpawnValdoChargeAura(int a, const Vec4&) { NoteAnchoredEffect("SpawnValdoChargeAura", a); }
void SpawnVolunteerAura(int a, const Vec4&) { NoteAnchoredEffect("SpawnVolunteerAura", a); }
void SpawnAiAura(int a, const Vec4&) { NoteAnchoredEffect("SpawnAiAura", a); }
void SpawnValdoFullAura(int a, const Vec4&) { NoteAnchoredEffect("SpawnValdoFullAura", a); }
void SpawnLowLifeValdoAura(int a, const Vec4&) { NoteAnchoredEffect("SpawnLowLifeValdoAura", a); }
void SpawnSpecialReadyAura(int a, const Vec4&) { NoteAnchoredEffect("SpawnSpecialReadyAura", a); }
