// The per-tick cost of the fighters: UpdateCharacter (the action step, the motion clock and the
// vitals) and one FindEnemiesInFrontArc per fighter, for 48, 96 and 192 fighters of two sides
// standing in one crowd and running about. The figure: nanoseconds per fighter; the front-arc
// scan walks every fighter for every fighter, so its share grows with the crowd.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/unit_table.h"
#include "battle/units/character_actions.h"
#include "battle/units/character_motion.h"
#include "battle/units/character_update.h"
#include "core/game_address_space.h"
#include "render/battle_motion.h"

namespace {

constexpr int kMotionBytes = 8;
constexpr int kTableBytes = kActionIdCount * kActionEntryBytes;
constexpr int kRowBytes = 97 * kCommandRowBytes;

struct Tables {
  std::uint8_t* block = nullptr;
  std::uint8_t* motion = nullptr;
};

void SetEntry(std::uint8_t* table, int a, std::uint32_t flags, std::uint32_t motionAddress) {
  std::uint8_t* e = table + a * kActionEntryBytes;
  std::memcpy(e, &flags, 4);
  std::memcpy(e + 4, &motionAddress, 4);
}

// One motion of 40 frames; idle, runs and guard accept commands; rows 150..160 ask for the
// attack button, which the crowd never presses, so the scan walks every row.
const Tables& MakeTables() {
  static Tables t = [] {
    Tables r;
    if (!EnsureGameAddressSpace()) std::abort();
    r.block = static_cast<std::uint8_t*>(AllocGameSpace(kTableBytes + kRowBytes + kMotionBytes));
    if (!r.block) std::abort();
    std::memset(r.block, 0, kTableBytes + kRowBytes + kMotionBytes);
    r.motion = r.block + kTableBytes + kRowBytes;
    const std::uint32_t frames = 40;
    std::memcpy(r.motion + 4, &frames, 4);
    if (!RegisterBattleMotionBlock(r.motion, kMotionBytes)) std::abort();
    const std::uint32_t address = GameAddress(r.motion);
    for (int a = 0; a < kActionIdCount; ++a) SetEntry(r.block, a, 0x4, address);
    for (int a = 0; a <= 4; ++a) SetEntry(r.block, a, 0x4 | 0x8 | 0x2 | 0x100, address);
    for (int n = 0; n < 11; ++n) {
      std::uint8_t* row = r.block + kTableBytes + n * kCommandRowBytes;
      const std::int32_t condition = 0x1;
      std::memcpy(row, &condition, 4);
      row[9] = 10;
    }
    return r;
  }();
  return t;
}

UnitRecord g_units[2];

void Populate(int n) {
  const Tables& t = MakeTables();
  InitCharacterTable();
  ResetCharacterBrains();
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  g_units[0] = UnitRecord{};
  g_units[1] = UnitRecord{};
  g_units[1].side = 1;
  for (int i = 0; i < n; ++i) {
    CharacterRecord* c = GetCharacterRecord(i);
    c->selfIndex = static_cast<std::uint8_t>(i);
    c->unitTypeRow = 100;
    c->speed = c->nextSpeed = 1;
    c->actionTable = t.block;
    c->actionCount = kActionIdCount;
    c->commandTable = t.block + kTableBytes;
    c->commandCount = 97;
    c->lifeMax = c->valdoMax = 100;
    c->life = 1600;
    const Vec4 p{static_cast<float>((i % 16) * 60), 0, static_cast<float>((i / 16) * 60), 1};
    SetCharacterPosition(i, p);
    c->root.rotation[1] = static_cast<float>(i) * 0.7f;
    SetBrainUnit(GetCharacterBrain(i), &g_units[i & 1]);
    SetCharacterMotion(static_cast<float>(i % 40), 0, i);
  }
}

void Tick(int n, int tick) {
  std::uint8_t found[4];
  for (int i = 0; i < n; ++i) {
    // Each fighter circles: the stick turns a little every tick, guard now and then.
    const float a = static_cast<float>(tick + i) * 0.05f;
    SetCharacterStick(i, static_cast<int>(std::sin(a) * 100), static_cast<int>(std::cos(a) * 100));
    SetCharacterCommandWord(i, ((tick + i) % 90 < 10) ? (0x10u << 12) : 0);
    UpdateCharacter(i);
    const CharacterRecord* c = GetCharacterRecord(i);
    FindEnemiesInFrontArc(c->centre, c->root.rotation[1], i & 1, found, 4, true);
  }
}

void BM_CharacterTick(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Populate(n);
  int tick = 0;
  for (auto _ : state) {
    Tick(n, tick++);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_fighter"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  InitCharacterTable();
  ResetCharacterBrains();
  g_BattleFlags = 0;
}
BENCHMARK(BM_CharacterTick)->Arg(48)->Arg(96)->Arg(192)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
