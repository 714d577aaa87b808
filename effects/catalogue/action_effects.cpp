#include "effects/catalogue/action_effects.h"

#include "effects/catalogue/anchored_glows.h"
#include "effects/catalogue/colour_blasts.h"

void SpawnFinishingEffect(const Vec4& p, int colour) { SpawnActionColourBlast(p, colour); }

void SpawnChargeGlow(int anchor, const Vec4& p) { SpawnAnchorGlowEmitter(anchor, p); }

void SpawnStatusAura0x100(int anchor, const Vec4& p) { SpawnAttachEffect(0, anchor, p); }
void SpawnStatusAura0x800(int anchor, const Vec4& p) { SpawnAttachEffect(1, anchor, p); }
