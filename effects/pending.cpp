#include "effects/pending.h"

#include <string>

#include "core/stand_in_calls.h"
#include "effects/core/effect_pools.h"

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

namespace {
void NotePointEffect(const char* name, const Vec4& p) {
  NoteStandInCall(std::string(name) + " " + std::to_string(static_cast<int>(p.x)) + " " +
                  std::to_string(static_cast<int>(p.y)) + " " + std::to_string(static_cast<int>(p.z)));
}
void NoteAnchoredEffect(const std::string& name, int anchor) {
  if (IsEffectAnchorStale(anchor)) return;
  NoteStandInCall(name + " " + std::to_string(anchor));
}
}  // namespace
void SpawnElementEffect0(const Vec4& p) { NotePointEffect("SpawnElementEffect0", p); }
void SpawnElementEffect1(const Vec4& p) { NotePointEffect("SpawnElementEffect1", p); }
void SpawnElementEffect4(const Vec4& p) { NotePointEffect("SpawnElementEffect4", p); }
void SpawnElementEffect5(const Vec4& p) { NotePointEffect("SpawnElementEffect5", p); }
void SpawnElementEffect6(const Vec4& p) { NotePointEffect("SpawnElementEffect6", p); }
void SpawnHeldStateEffect(const Vec4& p) { NotePointEffect("SpawnHeldStateEffect", p); }
void SpawnContestEffect(const Vec4& p) { NotePointEffect("SpawnContestEffect", p); }
void SpawnElementGlow3(int a, const Vec4&) { NoteAnchoredEffect("SpawnElementGlow3", a); }
void SpawnStatusAura0x8000(int a, const Vec4&, int colour, int model) {
  if (IsEffectAnchorStale(a)) return;
  NoteStandInCall("SpawnStatusAura0x8000 " + std::to_string(a) + " " + std::to_string(colour) +
                  " " + std::to_string(model));
}
void SpawnValdoChargeAura(int a, const Vec4&) { NoteAnchoredEffect("SpawnValdoChargeAura", a); }
void SpawnVolunteerAura(int a, const Vec4&) { NoteAnchoredEffect("SpawnVolunteerAura", a); }
void SpawnAiAura(int a, const Vec4&) { NoteAnchoredEffect("SpawnAiAura", a); }
void SpawnValdoFullAura(int a, const Vec4&) { NoteAnchoredEffect("SpawnValdoFullAura", a); }
void SpawnLowLifeValdoAura(int a, const Vec4&) { NoteAnchoredEffect("SpawnLowLifeValdoAura", a); }
void SpawnSpecialReadyAura(int a, const Vec4&) { NoteAnchoredEffect("SpawnSpecialReadyAura", a); }
