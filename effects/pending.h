// Stand-ins for effects not built yet: the projectile-trail sprites the element sparks use.
#pragma once

#include "core/math3d.h"

// Noted as "SpawnFlatFlare <alpha>" and "SpawnSparkGlow <r> <g> <b> <a>"; nothing is spawned.
void SpawnFlatFlare(const Vec4& p, int alpha);
void SpawnSparkGlow(const Vec4& p, int r, int g, int b, int a);
