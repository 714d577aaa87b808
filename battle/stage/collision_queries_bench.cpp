// The stage collision queries in nanoseconds per call on two synthetic maps: 64 x 64 terrain
// cells with 200 props and 320 x 320 cells with 5,000 props (each prop a floor and a wall of
// the sight-wall kind, classes 0 and 1 alternating), so that growth with the map shows. The
// queries: the ground under a point, the camera's ground, the solid segment cast over 500 and
// 5000 units, the camera cast, the walls' sight test and a character's move.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "battle/stage/collision_queries.h"
#include "battle/stage/map_movement.h"
#include "battle/stage/stage_test_files.h"
#include "core/game_memory.h"

namespace {

using namespace stage_testing;

struct Map {
  std::unique_ptr<PlacedTerrain> terrain;
  std::unique_ptr<BoundCollision> collision;
  float extent = 0.0f;
  std::vector<Vec4> points;
};

std::uint32_t Next(std::uint32_t* state) {
  *state ^= *state << 13;
  *state ^= *state >> 17;
  *state ^= *state << 5;
  return *state;
}
float Fraction(std::uint32_t* state) {
  return static_cast<float>(Next(state) % 1000000u) / 1000000.0f;
}

Map* MapOf(int large) {
  static std::unique_ptr<Map> maps[2];
  static bool heaps = false;
  if (!heaps) {
    if (CreateGameHeaps() != S_OK) std::abort();
    heaps = true;
  }
  // One map bound at a time: the tables are the game's one set.
  static int bound = -1;
  if (bound == large) return maps[large].get();
  for (auto& m : maps) m.reset();
  auto map = std::make_unique<Map>();
  const int cells = large ? 320 : 64;
  const int props = large ? 5000 : 200;
  map->extent = static_cast<float>(cells) * 500.0f - 1000.0f;
  Terrain t = FlatTerrain(cells - 1, cells - 1, -100.0f);
  std::uint32_t state = 12345;
  for (TerrainVertex& v : t.vertices) v.height = -100.0f - 200.0f * Fraction(&state);
  for (int i = 0; i < cells * cells / 50; ++i)
    t.At(static_cast<int>(Next(&state) % static_cast<std::uint32_t>(cells - 1)),
         static_cast<int>(Next(&state) % static_cast<std::uint32_t>(cells - 1)))
        .groundFlags = 0x81;
  map->terrain = std::make_unique<PlacedTerrain>(std::move(t));

  CollisionSpec spec;
  spec.meshes = {{Floor(0, 0, 400, 400, -300)}, {WallX(0, 0, 400, -600, 0, true)}};
  for (int i = 0; i < props; ++i) {
    const float x = 500.0f + (map->extent - 1000.0f) * Fraction(&state);
    const float z = 500.0f + (map->extent - 1000.0f) * Fraction(&state);
    CollisionPartSpec floor, wall;
    floor.mesh = 0;
    wall.mesh = 1;
    floor.matrix = wall.matrix = Translation(x, 0, z);
    floor.flags = kPartCollides | static_cast<std::uint32_t>(i % 2) << 21;
    wall.flags = floor.flags | kPartSightWall;
    spec.props.push_back({{floor, wall}});
  }
  map->collision = std::make_unique<BoundCollision>(spec);
  if (!map->collision->bound()) std::abort();
  for (int i = 0; i < 1024; ++i)
    map->points.push_back({500.0f + (map->extent - 1000.0f) * Fraction(&state),
                           -200.0f - 300.0f * Fraction(&state),
                           500.0f + (map->extent - 1000.0f) * Fraction(&state), 1.0f});
  maps[large] = std::move(map);
  bound = large;
  return maps[large].get();
}

// A segment of the given length from point i, turned by i.
Vec4 Toward(const Vec4& p, int i, float length) {
  const float a = 0.37f * static_cast<float>(i);
  return {p.x + length * std::sin(a), p.y + 50.0f, p.z + length * std::cos(a), p.w};
}

void BM_QueryGroundBelow(benchmark::State& state) {
  Map* map = MapOf(static_cast<int>(state.range(0)));
  std::size_t i = 0;
  Vec4 normal;
  StageProp* prop;
  for (auto _ : state) {
    const Vec4& p = map->points[i++ & 1023];
    benchmark::DoNotOptimize(QueryGroundBelow({p.x, -9000, p.z, 1}, &normal, &prop));
  }
}
void BM_GetGroundHeightForCamera(benchmark::State& state) {
  Map* map = MapOf(static_cast<int>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    const Vec4& p = map->points[i++ & 1023];
    benchmark::DoNotOptimize(GetGroundHeightForCamera({p.x, -9000, p.z, 1}));
  }
}
void BM_IntersectStageSolid(benchmark::State& state) {
  Map* map = MapOf(static_cast<int>(state.range(0)));
  const float length = static_cast<float>(state.range(1));
  std::size_t i = 0;
  Vec4 hit, normal;
  for (auto _ : state) {
    const Vec4& p = map->points[i & 1023];
    benchmark::DoNotOptimize(
        IntersectStageSolid(p, Toward(p, static_cast<int>(i), length), &hit, &normal));
    ++i;
  }
}
void BM_CastCollisionSegment(benchmark::State& state) {
  Map* map = MapOf(static_cast<int>(state.range(0)));
  std::size_t i = 0;
  Vec4 hit, normal;
  for (auto _ : state) {
    const Vec4& p = map->points[i & 1023];
    benchmark::DoNotOptimize(
        CastCollisionSegment(0, p, Toward(p, static_cast<int>(i), 800.0f), &hit, &normal));
    if ((++i & 63) == 0) RestoreSeeThroughWalls();
  }
}
void BM_IsSegmentBlockedByWalls(benchmark::State& state) {
  Map* map = MapOf(static_cast<int>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    const Vec4& p = map->points[i & 1023];
    benchmark::DoNotOptimize(IsSegmentBlockedByWalls(p, Toward(p, static_cast<int>(i), 3000.0f)));
    ++i;
  }
}
void BM_MoveWithCollision(benchmark::State& state) {
  Map* map = MapOf(static_cast<int>(state.range(0)));
  std::size_t i = 0;
  Vec4 at;
  int reason;
  for (auto _ : state) {
    const Vec4& p = map->points[i & 1023];
    benchmark::DoNotOptimize(
        MoveWithCollision(p, Toward(p, static_cast<int>(i), 20.0f), 50.0f, 0, 0, &at, &reason));
    ++i;
  }
}

// Argument 0: the 64 x 64 map with 200 props; 1: the 320 x 320 map with 5,000 props.
BENCHMARK(BM_QueryGroundBelow)->Arg(0)->Arg(1);
BENCHMARK(BM_GetGroundHeightForCamera)->Arg(0)->Arg(1);
BENCHMARK(BM_IntersectStageSolid)->Args({0, 500})->Args({1, 500})->Args({0, 5000})->Args({1, 5000});
BENCHMARK(BM_CastCollisionSegment)->Arg(0)->Arg(1);
BENCHMARK(BM_IsSegmentBlockedByWalls)->Arg(0)->Arg(1);
BENCHMARK(BM_MoveWithCollision)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
