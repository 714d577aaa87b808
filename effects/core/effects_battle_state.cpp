/*
 * Resets part of the effects' battle state and adds the wider state to a battle digest. The reset
 * covers overlays, fade and atlas cells; pools, anchors and flare are digested but not touched by
 * it.
 */
#include "effects/core/effects_battle_state.h"

#include <string>

#include "core/battle_digest.h"
#include "effects/core/effect_atlas.h"
#include "effects/core/effect_pools.h"
#include "effects/core/lens_flare.h"
#include "effects/core/screen_fade.h"
#include "effects/core/view_overlays.h"

void ResetEffectsBattleState() {
  ResetViewOverlays();
  ResetScreenFade();
  ResetEffectAtlasCells();
}

void DigestEffectsBattleState(BattleDigest& digest) {
  for (int p = 0; p < kEffectPoolCount; ++p) {
    const EffectPool& pool = g_EffectPools[p];
    const std::string name = "effects.pool" + std::to_string(p);
    digest.Add(name, pool);
    // The live records, in the order they were made.
    int live = 0;
    // The slot count bounds the walk, so even a list linked into a ring ends. Entries are numbered
    // by position, as in effects.pool2.record0, so the same records in another order give a
    // different digest.
    for (const EffectRecordHeader* r = pool.head; r && live < static_cast<int>(pool.slots);
         r = r->next, ++live)
      digest.AddBytes(name + ".record" + std::to_string(live), r, pool.recordBytes);
  }
  digest.Add("effects.anchors", g_EffectAnchors);
  digest.Add("effects.atlasCells", g_EffectAtlasCells);
  digest.Add("effects.overlayBand0", g_ViewOverlayBand0);
  digest.Add("effects.overlayBand1", g_ViewOverlayBand1);
  digest.Add("effects.overlaySky", g_ViewOverlaySky);
  digest.Add("effects.flareAlpha", g_FlareAlpha);
  digest.Add("effects.sunSprites", g_SunSprites);
  digest.Add("effects.flareRings", g_FlareRingSprites);
  digest.Add("effects.flareVeil", g_FlareVeilSprite);
  digest.Add("effects.screenFade", GetScreenFadeState());
}
