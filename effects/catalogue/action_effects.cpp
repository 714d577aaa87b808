/*
 * Gives the callers' names for character and action effects to looks that live elsewhere in the
 * catalogue. Nearly every function is a straight pass-through that keeps no state, so chance gates
 * and stale-anchor tests happen in the function it calls. The two that take a character number
 * look up the record first, because they need a position from it and must cope with there being
 * none.
 */
#include "effects/catalogue/action_effects.h"

#include "battle/state/character_table.h"
#include "effects/catalogue/anchored_glows.h"
#include "effects/catalogue/burst_emitters.h"
#include "effects/catalogue/colour_blasts.h"
#include "effects/catalogue/ground_bursts.h"
#include "effects/catalogue/hit_flashes.h"
#include "effects/catalogue/hit_sparks.h"
#include "effects/catalogue/orbit_auras.h"

void SpawnFinishingEffect(const Vec4& p, int colour) { SpawnActionColourBlast(p, colour); }

void SpawnChargeGlow(int anchor, const Vec4& p) { SpawnAnchorGlowEmitter(anchor, p); }

// The first argument is a position in g_AttachEffectTable, so reordering that table changes which
// aura appears here.
void SpawnStatusAura0x100(int anchor, const Vec4& p) { SpawnAttachEffect(0, anchor, p); }
void SpawnStatusAura0x800(int anchor, const Vec4& p) { SpawnAttachEffect(1, anchor, p); }

void SpawnValdoChargeAura(int anchor, const Vec4& p) { SpawnConvergingStreakEmitter(anchor, p); }
void SpawnValdoFullAura(int anchor, const Vec4& p) { AttachIdleAuraTeal(anchor, p); }
void SpawnLowLifeValdoAura(int anchor, const Vec4& p) { AttachIdleAuraAmber(anchor, p); }
void SpawnSpecialReadyAura(int anchor, const Vec4& p) { AttachIdleAuraViolet(anchor, p); }
void SpawnVolunteerAura(int anchor, const Vec4& p) { AttachIdleAuraTeal(anchor, p); }
void SpawnAiAura(int anchor, const Vec4& p) { AttachIdleAuraTeal(anchor, p); }

void SpawnElementEffect0(const Vec4& p) { SpawnElementWisp(p); }
void SpawnElementEffect1(const Vec4& p) { SpawnElementGlowPuff(p); }
void SpawnElementEffect4(const Vec4& p) { SpawnElementSmokeShard(p); }
void SpawnElementEffect5(const Vec4& p) { SpawnElementSmokeFlare(p); }
void SpawnElementEffect6(const Vec4& p) { SpawnElementDarkPuff(p); }
void SpawnElementGlow3(int anchor, const Vec4& p) { SpawnElementTrailEmitter(anchor, p); }

void SpawnStatusAura0x8000(int anchor, const Vec4& p, int colour, int model) {
  SpawnModelAuraAt(anchor, p, colour, model);
}

void SpawnHeldStateEffect(const Vec4& p) { SpawnOrbitMoteChance(p); }
void SpawnContestEffect(const Vec4& p) { SpawnFireColumn(p); }
void SpawnAction111Effect(const Vec4& p) { SpawnShardFlash(p); }
void SpawnValdoShotEffect(const Vec4& p, int colour) { SpawnTypedSparkBurst(p, colour); }

void SpawnValdoFullEffect(int character) {
  // The column stands at the record's centre, while the get-up effect below uses the root
  // translation. A null record ends the call without an effect.
  if (const CharacterRecord* c = GetCharacterRecord(character)) SpawnChargeSpiralBurst(c->centre);
}

void SpawnChargeShotEffect(const Vec4& p) { SpawnHitFlash(p); }

void SpawnGetUpEffect(int character) {
  const CharacterRecord* c = GetCharacterRecord(character);
  if (!c) return;
  // The root translation holds three floats, so the point is rebuilt with w = 1 to make it a
  // position.
  const float* feet = c->root.translation;
  SpawnOrbitRingBurst(Vec4{feet[0], feet[1], feet[2], 1});
}
