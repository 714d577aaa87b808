// One hit-detection pass over 16, 32 and 64 shown model slots, every owner swinging inside its
// active window among enemies on a grid 100 apart; the blades pass over the heads, so every pair
// within reach goes through the whole test. Reported in ns per tested pair.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "battle/combat/combat_battle_state.h"
#include "battle/combat/hits/attack_hits.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/hit_shapes.h"
#include "battle/state/unit_table.h"
#include "battle/units/units_battle_state.h"
#include "core/app_view.h"
#include "render/battle_skeletons.h"
#include "render/unit_model_pool.h"
#include "render/weapon_trails.h"
#include "save/settings_files.h"

namespace {

// Each pose block holds kBones matrices, so the blade's bone index has to stay below that count.
constexpr int kBones = 103, kBladeBone = 5;

// Owns everything the global model slots point into, so it must outlive each pass run over them.
struct Field {
  std::vector<Mat4> matrices;
  std::unique_ptr<WeaponSwingRecord[]> swings;
  HitShape blade{{0, 0, 0}, {100, 0, 0}};
  AttackRecord attack{};
  AppView app;
  GraphicsSettings settings;
  // Pairs are ordered: two enemies in reach of each other count twice, once as attacker and once
  // as target.
  long pairs = 0;  // the pairs one pass tests

  explicit Field(int slots)
      : matrices(static_cast<std::size_t>(kBattleModelSlotCount) * 2 * kBones, MatrixIdentity()),
        swings(std::make_unique<WeaponSwingRecord[]>(kBattleModelSlotCount)) {
    settings.characterCount = 15;
    app.graphicsSettings = &settings;
    PublishAppView(&app);
    g_BattleFlags = BATTLE_STAGE_RUNNING;
    ResetUnitsBattleState();
    ResetCombatBattleState();
    std::memset(g_BattleModelSlots, 0, sizeof g_BattleModelSlots);
    // The memset leaves owner 0, which is a real character index here, so unused slots need the
    // explicit free marker.
    for (BattleModelSlot& s : g_BattleModelSlots) s.owner = kFreeSlotOwner;
    attack.flags = 0x80000;
    attack.shapeSelectors = 0x01;
    // Frame 100, set below for each fighter, lies well inside this window of 0 to 200.
    attack.firstActiveFrame = 0;
    attack.lastActiveFrame = 200;
    for (int s = 0; s < slots; ++s) {
      const int i = s;
      // Sides alternate by slot, so neighbours along a row of eight are enemies. Slot 10, for
      // example, is on side 0 at x 200, z 100.
      const int side = s & 1;
      const float x = 100.0f * static_cast<float>(s % 8), z = 100.0f * static_cast<float>(s / 8);
      CharacterRecord* c = GetCharacterRecord(i);
      c->selfIndex = static_cast<std::uint8_t>(i);
      c->unitTypeRow = 100;
      c->centre = {x, 0, z, 1};
      c->mountLink = kNoMount;
      c->action = 150;
      c->attack = &attack;
      c->frame = 100;
      c->lifeMax = 400;
      // Full life: the life field counts sixteenths of a lifeMax point.
      c->life = 400 * 16;
      c->modelSlot = static_cast<std::uint8_t>(s);
      UnitRecord* u = GetUnitRecord(side, i);
      u->side = static_cast<std::uint8_t>(side);
      GetCharacterBrain(i)->unit = u;
      BattleModelSlot& slot = g_BattleModelSlots[s];
      slot.owner = i;
      slot.posed[0] = slot.posed[1] = 1;
      slot.skeletonType = static_cast<std::uint8_t>(UnitModelGroupOf(s));
      // Slot s takes blocks 2s (current pose) and 2s + 1 (previous pose) of the matrix vector,
      // which is never resized, so these pointers stay valid.
      slot.worldBlocks[0] = &matrices[static_cast<std::size_t>(2 * s) * kBones];
      slot.worldBlocks[1] = &matrices[static_cast<std::size_t>(2 * s + 1) * kBones];
      swings[s].shapes[0] = &blade;
      swings[s].bones[0] = kBladeBone;
      slot.weaponSwing = &swings[s];
      // The blade sweeps across the owner's spot 300 above the heads.
      Mat4& previous = slot.worldBlocks[1][kBladeBone];
      Mat4& current = slot.worldBlocks[0][kBladeBone];
      // With the 100 long blade along x, the sweep runs from x - 150..x - 50 to x + 50..x + 150. A
      // miss leaves no target marked as already hit, so later passes repeat the same work.
      previous.m[3][0] = x - 150;
      current.m[3][0] = x + 50;
      previous.m[3][1] = current.m[3][1] = -300;
      previous.m[3][2] = current.m[3][2] = z;
    }
    // Mirrors the pass's own filter: enemies only, no mount slots, and |dx| + |dz| at most 900.
    // With 16 slots the farthest pair is 800 apart, so all 8 * 8 * 2 = 128 pairs count.
    for (int a = 0; a < slots; ++a) {
      if (!Attacks(a)) continue;
      for (int t = 0; t < slots; ++t) {
        if (t == a || !Attacks(t) || (a & 1) == (t & 1)) continue;
        const Vec4& p = GetCharacterRecord(a)->centre;
        const Vec4& q = GetCharacterRecord(t)->centre;
        if (std::fabs(p.x - q.x) + std::fabs(p.z - q.z) <= 900) ++pairs;
      }
    }
  }
  // The slots are cleared here, before the members they point to are destroyed.
  ~Field() {
    std::memset(g_BattleModelSlots, 0, sizeof g_BattleModelSlots);
    ResetUnitsBattleState();
    ResetCombatBattleState();
    PublishAppView(nullptr);
    g_BattleFlags = 0;
  }
  // Mount slots neither attack nor are attacked.
  static bool Attacks(int s) { return s < 42 || s >= 58; }
};

// The field is built outside the timed loop, so only the passes are measured.
void BM_UpdateAttackHits(benchmark::State& state) {
  Field field(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    UpdateAttackHits();
    benchmark::ClobberMemory();
  }
  const double pairs = static_cast<double>(field.pairs) * static_cast<double>(state.iterations());
  state.counters["pairs_per_pass"] = static_cast<double>(field.pairs);
  // kIsRate divides the pairs by the elapsed time and kInvert turns that into time per pair.
  state.counters["ns_per_pair"] =
      benchmark::Counter(pairs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UpdateAttackHits)->Arg(16)->Arg(32)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
