// For tests of the code that launches projectiles: a table of plain kinds for the test's life.
#pragma once
#include <vector>

#include "battle/combat/hits/projectiles.h"

namespace projectile_testing {

// 52 kinds of speed 10, radius 20 and lifetime 100; both pools cleared before and after.
class PlainProjectileTable {
 public:
  PlainProjectileTable() {
    std::vector<ProjectileKind> rows(52, ProjectileKind{});
    for (ProjectileKind& k : rows) {
      k.speed = 10;
      k.radius = 20;
      k.attack.lastActiveFrame = 100;
    }
    LoadProjectileTableFromBytes(rows.data(), rows.size() * sizeof(ProjectileKind));
    ResetProjectilesForBattle();
  }
  PlainProjectileTable(const PlainProjectileTable&) = delete;
  PlainProjectileTable& operator=(const PlainProjectileTable&) = delete;
  ~PlainProjectileTable() {
    ResetProjectilesForBattle();
    FreeProjectileTable();
  }
};

// Live projectiles of a kind in the active pool.
inline int CountLaunched(int kind) {
  int n = 0;
  for (int i = 0; i < kProjectilePoolSize; ++i) {
    const ProjectileRecord* p = GetProjectileRecord(i);
    n += p->active && p->kind == kind;
  }
  return n;
}

}  // namespace projectile_testing
