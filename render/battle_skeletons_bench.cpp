// One battle tick of a full unit model pool: 42 persons of 103 bones (with face channels and four
// dynamic bones each), 10 horses, 6 elephants and 6 engines, each sampling its motion, building
// its local matrices and root matrix and composing its world matrices. Reported in ms per tick,
// and against a flat loop that makes the same local matrix builds and matrix products over plain
// arrays (ratio = pool tick / flat loop).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "core/app_view.h"
#include "core/game_memory.h"
#include "render/battle_motion.h"
#include "render/battle_skeletons.h"
#include "render/battle_test_skeletons.h"
#include "render/unit_model_pool.h"

namespace {

using namespace battle_test_skeletons;
using Clock = std::chrono::steady_clock;

// Length of the body motions, also used for the start frames and for the wrap in Tick. The keys in
// BodyMotion end at 8 · 8 = 64, so the two must change together.
constexpr std::uint32_t kFrames = 64;

// Rotations keyed every 8 frames, translations constant except bone 0's.
Bytes BodyMotion(std::uint32_t bones, std::mt19937& rng) {
  std::uniform_real_distribution<float> small(-0.05f, 0.05f);
  std::vector<ChannelSpec> channels;
  for (std::uint32_t b = 0; b < bones; ++b) {
    for (std::uint8_t k = 0; k < 6; ++k) {
      // Channels 0 to 2 are keyed on each bone, 3 to 5 on bone 0 only. For 103 bones that makes
      // 309 + 3 = 312 keyed channels out of 618.
      const bool keyed = k < 3 || b == 0;
      ChannelSpec c{static_cast<std::uint8_t>(b),
                    k,
                    static_cast<std::uint8_t>(keyed ? 5 : 1),
                    keyed ? 8u : 1u,
                    {}};
      if (keyed) {
        for (std::uint32_t key = 0; key < 8; ++key) {
          // Five words a key, the frame first: 8, 16, up to 64. A braced list is evaluated left to
          // right, so the random values land in the same words on each run.
          c.words.insert(c.words.end(), {8.0f * static_cast<float>(key + 1), small(rng), small(rng),
                                         small(rng), small(rng) * 10});
        }
      } else {
        c.words.push_back(k == 3 ? 2.0f : 0.5f);
      }
      channels.push_back(c);
    }
  }
  return WriteMotion(kFrames, channels);
}

// The test slot is held by pointer, so growing the vector moves the pointer and not the slot
// itself.
struct PoolSlot {
  std::unique_ptr<TestSlot> slot;
  CharacterRecord* owner;
  std::uint8_t type;
};

// Owns the motions, rows, node list and view whose addresses go to slots, character records and
// the published view. It must therefore stay at one address and outlive their use.
struct UnitPool {
  std::vector<std::unique_ptr<TestMotion>> motions;
  std::unique_ptr<TestMotion> face;
  std::unique_ptr<TestNodeList> engineNodes;
  ModelParamRecord rows[4] = {};
  std::vector<PoolSlot> slots;  // in pose order: engines first, persons last
  AppView view;
  // Its lowest bit is the frame parity written by the tick.
  std::uint32_t tick = 0;

  UnitPool() {
    if (CreateGameHeaps() != S_OK) std::abort();
    InitCharacterTable();
    ForgetAllBattleMotionBlocks();
    g_BattleFlags = BATTLE_STAGE_RUNNING;
    PublishAppView(&view);
    // A fixed seed, so repeated runs pose the same curves and their times can be compared.
    std::mt19937 rng(7);
    // In SkeletonType order, since motions and rows are indexed by type. The engine has 14 bones,
    // node 0 and 13 further nodes, well below the 39 its slot can hold.
    const std::uint32_t boneCounts[4] = {103, 39, 58, 14};
    for (std::uint32_t t = 0; t < 4; ++t) {
      motions.push_back(std::make_unique<TestMotion>(BodyMotion(boneCounts[t], rng)));
      rows[t] = MakeParamRow(0, static_cast<std::uint8_t>(boneCounts[t]));
    }
    std::vector<ChannelSpec> faceChannels;
    for (std::uint8_t b = 0; b < 16; ++b) {
      faceChannels.push_back({b, 0, 5, 1, {200, 0, 0, 0.01f, 0}});
    }
    face = std::make_unique<TestMotion>(WriteMotion(200, faceChannels));
    // Face bones are 46 to 61, matching the 16 bones of the face motion; the dynamic bones are 99
    // to 102, the last four of 103.
    ModelParamRecord& human = rows[kSkeletonHuman];
    human.firstFaceBone = 46;
    human.faceBoneCount = 16;
    human.firstDynamicBone = 99;
    human.dynamicBoneCount = 4;
    const std::uint8_t kinds[4] = {0, 2, 4, 5};
    for (int i = 0; i < 4; ++i) {
      human.constraintKinds[i] = kinds[i];
      float* p = human.dynamicBones[i];
      p[1] = 5, p[3] = 1, p[4] = 20, p[5] = 3, p[6] = 0.5f, p[7] = 0.2f;
    }
    std::vector<std::uint32_t> parents;
    // A binary tree: nodes 1 and 2 hang from 0, node 13 from 6. Parents always come before their
    // children, which FlatCopy insists on.
    for (std::uint32_t i = 1; i <= kMaxEngineFurtherNodes; ++i) parents.push_back((i - 1) / 2);
    engineNodes = std::make_unique<TestNodeList>(parents);

    // Indexed by type 0 to 2. A compose count of 0 is enough here, because only the engine type
    // composes by that count.
    const Bytes poses[3] = {WritePose(TreePose(103), 0), WritePose(TreePose(39), 0),
                            WritePose(TreePose(58), 0)};
    struct Group {
      std::uint8_t type;
      int count, firstOwner;
    };
    // The owner ranges do not overlap: persons 0 to 41, engines 42 to 47, horses 192 to 201,
    // elephants 202 to 207. Together they make 64 slots.
    const Group groups[] = {{kSkeletonEngine, 6, 42},
                            {kSkeletonElephant, 6, 202},
                            {kSkeletonHorse, 10, 192},
                            {kSkeletonHuman, 42, 0}};
    for (const Group& g : groups) {
      for (int i = 0; i < g.count; ++i) {
        PoolSlot s{std::make_unique<TestSlot>(g.type), GetCharacterRecord(g.firstOwner + i),
                   g.type};
        s.owner->motion = motions[g.type]->data();
        // 7 and 64 share no factor, so even the 42 persons all start on different frames: 0, 7, up
        // to 63, then 6.
        s.owner->frame = static_cast<float>((i * 7) % kFrames);
        s.owner->root.rotation[1] = 0.1f * static_cast<float>(i);
        BattleModelSlot& b = s.slot->slot;
        bool built;
        if (g.type == kSkeletonEngine) {
          built = BuildObjectBonePose(engineNodes->data(), &s.owner->root, b.bones,
                                      s.slot->capacity(), &b.composeCount, &b.boneCount);
          s.slot->Taken(g.firstOwner + i, &rows[g.type]);
        } else {
          built =
              s.slot->TakeWithPose(poses[g.type], &s.owner->root, g.firstOwner + i, &rows[g.type]);
        }
        // A refused skeleton has no bones and would make the tick look faster, so the run ends
        // instead.
        if (!built) std::abort();
        if (g.type == kSkeletonHuman) {
          for (int c = 0; c < kFaceMotionChannels; ++c) {
            s.slot->face()[c].motion = face->address();
            s.slot->face()[c].clock = -1;
          }
        }
        slots.push_back(std::move(s));
      }
    }
  }

  // One tick: the motion clocks advance, every slot is posed into the next frame parity.
  void Tick() {
    // Counted up first, so the first tick writes parity 1. The parities must alternate because
    // dynamic bones continue from the matrices of the other one.
    ++tick;
    view.frameParity = tick & 1;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      PoolSlot& s = slots[i];
      BattleModelSlot* slot = &s.slot->slot;
      s.owner->frame += 1.0f;
      // A full round runs from −4 to 63 and takes 68 ticks.
      if (s.owner->frame >= kFrames) s.owner->frame = -4.0f;  // blend into the next loop
      // The order matters: motion values first, then local matrices built from them, then the root
      // matrix, and last the world matrices, which multiply all of these.
      SampleModelMotion(slot, s.owner, 1.0f);
      if (s.type == kSkeletonHuman) {
        FaceMotionChannel* face = s.slot->face();
        // The slot index staggers the restarts: each face restarts every 20 ticks, so two or three
        // of the 42 do so in one tick.
        if ((tick + i) % 20 == 0) {
          face[0].clock = -4;
          face[0].poseFrame = static_cast<float>((tick / 20) % 100);
          face[0].targetSampled = 0;
        }
        UpdateFaceMotionChannels(face, slot->bones, s.slot->capacity(),
                                 slot->modelParams->firstFaceBone);
      }
      UpdateBoneLocalMatrices(slot, s.type == kSkeletonHuman);
      BuildBoneMatrixTurned(&s.owner->root);
      UpdateSkeletonWorldMatrices(slot, s.type);
    }
  }
};

UnitPool& ThePool() {
  // Built on first use, before any timed loop, and shared by the benchmarks; each goes on from the
  // tick the last one reached.
  static UnitPool pool;
  return pool;
}

// The same matrix work on plain arrays: each slot's local matrices and root matrix built from
// its values, then its composed bones multiplied by their parents' world matrices, parents first.
struct FlatSkeleton {
  std::vector<float> angles, translations, scales;  // 3, 3 and 4 per bone
  std::vector<std::int32_t> parents;                // −1: the root
  std::vector<std::uint32_t> composed;              // in index order
  std::vector<Mat4> local, world;
  float rootAngles[3] = {}, rootTranslation[3] = {};
  Mat4 rootLocal{};
};

std::vector<FlatSkeleton> FlatCopy(UnitPool& pool) {
  pool.Tick();  // composition flags of one whole tick
  std::vector<FlatSkeleton> flat;
  for (PoolSlot& s : pool.slots) {
    FlatSkeleton f;
    const BattleModelSlot& slot = s.slot->slot;
    const auto n = static_cast<std::uint32_t>(slot.boneCount);
    for (std::uint32_t i = 0; i < n; ++i) {
      const SkeletonBone& b = slot.bones[i];
      f.angles.insert(f.angles.end(), b.rotation, b.rotation + 3);
      f.translations.insert(f.translations.end(), b.translation, b.translation + 3);
      f.scales.insert(f.scales.end(), {b.scale.x, b.scale.y, b.scale.z, b.scale.w});
      std::int32_t parent = -1;
      for (std::uint32_t j = 0; j < n; ++j) {
        if (b.parent == &slot.bones[j]) parent = static_cast<std::int32_t>(j);
      }
      // FlatTick walks the bones once in index order, so a parent's world matrix has to be ready
      // before its child needs it.
      if (parent >= static_cast<std::int32_t>(i)) std::abort();  // parents first
      f.parents.push_back(parent);
      // Composition sets this flag and the local matrix update clears it, so after a tick it marks
      // the bones composed in that tick.
      if (b.unchanged) f.composed.push_back(i);
    }
    f.local.resize(n);
    f.world.resize(n);
    for (int k = 0; k < 3; ++k) {
      f.rootAngles[k] = s.owner->root.rotation[k];
      f.rootTranslation[k] = s.owner->root.translation[k];
    }
    flat.push_back(std::move(f));
  }
  return flat;
}

// Each row of a is read before that row of out is written, so out may be a, but it must not be b.
void Multiply(Mat4* out, const Mat4& a, const Mat4& b) {
  for (int r = 0; r < 4; ++r) {
    const float a0 = a.m[r][0], a1 = a.m[r][1], a2 = a.m[r][2], a3 = a.m[r][3];
    for (int c = 0; c < 4; ++c) {
      out->m[r][c] = a0 * b.m[0][c] + a1 * b.m[1][c] + a2 * b.m[2][c] + a3 * b.m[3][c];
    }
  }
}

void FlatTick(std::vector<FlatSkeleton>& flat) {
  for (FlatSkeleton& f : flat) {
    // Leaves out the half turn and the axis flips of BuildBoneMatrixTurned; the matrices differ
    // from the pool's, but it is still one build per root.
    BuildBoneLocalMatrix(&f.rootLocal, f.rootTranslation, f.rootAngles);
    const std::size_t n = f.local.size();
    for (std::size_t i = 0; i < n; ++i) {
      Mat4& m = f.local[i];
      BuildBoneLocalMatrix(&m, &f.translations[3 * i], &f.angles[3 * i]);
      const float* s = &f.scales[4 * i];
      // Column c of the three rotation rows is multiplied by scale component c; the translation
      // row stays as it is.
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) m.m[r][c] *= s[c];
      }
    }
    for (std::uint32_t i : f.composed) {
      const std::int32_t p = f.parents[i];
      Multiply(&f.world[i], f.local[i], p < 0 ? f.rootLocal : f.world[p]);
    }
  }
  benchmark::ClobberMemory();
}

void BM_PoolTick(benchmark::State& state) {
  UnitPool& pool = ThePool();
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    pool.Tick();
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    benchmark::ClobberMemory();
  }
  state.counters["ms_per_tick"] = seconds * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PoolTick)->Unit(benchmark::kMillisecond);

void BM_FlatMatrixLoop(benchmark::State& state) {
  // Ticks the pool once outside the timing; after that the values are frozen and each iteration
  // repeats the same work.
  std::vector<FlatSkeleton> flat = FlatCopy(ThePool());
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    FlatTick(flat);
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  state.counters["ms_per_tick"] = seconds * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FlatMatrixLoop)->Unit(benchmark::kMillisecond);

// Both in turn in one run; ratio = pool tick time / flat loop time.
void BM_PoolTickRatio(benchmark::State& state) {
  UnitPool& pool = ThePool();
  std::vector<FlatSkeleton> flat = FlatCopy(pool);
  std::size_t builds = 0, products = 0;
  for (const FlatSkeleton& f : flat) {
    // One more for the root matrix. The pool gives 42 · 104 + 10 · 40 + 6 · 59 + 6 · 15 = 5212
    // builds.
    builds += f.local.size() + 1;
    products += f.composed.size();
  }
  double ours = 0, peer = 0;
  for (auto _ : state) {
    // Taking turns within each iteration lets a change in machine speed hit both sides alike; t1
    // ends one part and starts the other.
    auto t0 = Clock::now();
    pool.Tick();
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    FlatTick(flat);
    auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    peer += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["pool_ms"] = ours * 1e3 / n;
  state.counters["flat_ms"] = peer * 1e3 / n;
  // Quotient of the summed times, so long iterations weigh more than in a mean of single ratios.
  state.counters["ratio"] = ours / peer;
  state.counters["local_builds"] = static_cast<double>(builds);
  state.counters["products"] = static_cast<double>(products);
}
BENCHMARK(BM_PoolTickRatio)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
