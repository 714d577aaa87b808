#include "effects/catalogue/action_effects.h"

#include "effects/catalogue/colour_blasts.h"

void SpawnFinishingEffect(const Vec4& p, int colour) { SpawnActionColourBlast(p, colour); }

void SpawnChargeGlow(int anchor, const Vec4& p) { SpawnAnchorGlowEmitter(anchor, p); }
