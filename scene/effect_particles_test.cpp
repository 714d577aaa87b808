/*
 * Exercises the particle systems of loaded effects one rule at a time: slot lists, lifetime,
 * commands, culling, curves and cell sequences, refused records and the motion hook. A test fills
 * a SystemSpec, writes it as a binary body, loads it through the manager and then reads raw
 * particle bytes by offset. Loading comes before any spawn, update or command, since these work on
 * the system found in the loaded node. Culling needs a Collect as well, which fills the queue that
 * the tests count. The last test loads whole emitter, spawner and system chains and can write them
 * out as fuzz seeds.
 */
#include "scene/effect_particles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/draw/billboards.h"
#include "scene/effect_particle_fixture.h"
#include "scene/lattice_noise.h"

namespace {

using namespace effect_test;

// Adds to the base fixture the one system under test. The helpers below act on `system`, so a test
// that builds its own body has to set it before calling them.
class ParticleSystems : public ParticleEffectTest {
 protected:
  // One system written from `spec` (a SystemSpec); `system` set when it loads.
  EffectBodyNode* LoadSystem(SystemSpec spec) {
    // A refused load leaves `system` null rather than pointing at the previous one, so tests check
    // the returned node before going on.
    BodyWriter w;
    const std::uint32_t at = AddSystem(w, spec);
    EffectBodyNode* node = Load(w, {at});
    system = node ? node->Object(kEffectSystems, 0) : nullptr;
    return node;
  }
  // Returns the new particle, or null when none stays. A spawn goes to the head of the live list,
  // so success shows as a changed head; a full system or a particle that dies at birth leaves the
  // head as it was.
  std::uint8_t* Spawn(Vec4 position = {0, 0, 0, 1}, float offset = 0.0f) {
    const std::uint8_t* before = NextLiveEffectParticle(system, nullptr);
    ParticleSpawnContext c;
    c.position = position;
    SpawnEffectParticle(system, c, offset);
    std::uint8_t* head = NextLiveEffectParticle(system, nullptr);
    return head != before ? head : nullptr;
  }
  // Walks the live or the free list in its own order and turns each pointer into a slot number,
  // its byte distance from the array divided by the particle size. The order of the result is
  // therefore the order of the list, not of memory.
  std::vector<std::uint32_t> Indexes(bool live) {
    std::vector<std::uint32_t> out;
    const std::uint8_t* array = EffectParticleArray(system);
    const std::uint32_t size = EffectParticleBytes(system);
    for (const std::uint8_t* p = live ? NextLiveEffectParticle(system, nullptr)
                                      : NextFreeEffectParticle(system, nullptr);
         p; p = live ? NextLiveEffectParticle(system, p) : NextFreeEffectParticle(system, p))
      out.push_back(static_cast<std::uint32_t>((p - array) / size));
    return out;
  }
  static SystemSpec Sprites(std::int16_t kind = 0) {
    SystemSpec s;
    s.kind = kind;
    s.slots = SpriteSlots();
    s.program = {{0, 0}, {1, 0}};  // the sprite's initialiser, then world position := P
    return s;
  }
  // The value is passed by pointer, so `v` has to live through the call; the enable command passes
  // null because it needs no value.
  void Command(std::uint32_t word, EffectValue* v) {
    CommandEffectParticleSystem(system, word, EffectCommandArg::Pointer(v));
  }

  // Points into the loaded node, so after a ReleaseAll it must be set again by a new load before
  // use.
  void* system = nullptr;
};

// Capacity is a x b, here 2 x 3 = 6. Both lists take and give at the head, which fixes the orders
// expected below.
TEST_F(ParticleSystems, TwoByThreeHoldSixListedMostRecentFirstWithTheirSpawnIndex) {
  SystemSpec spec = Sprites();
  spec.a = 2;
  spec.b = 3;
  ASSERT_NE(LoadSystem(spec), nullptr);
  ASSERT_EQ(EffectParticleCapacity(system), 6u);
  EXPECT_EQ(Indexes(false), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_FALSE(IsEffectParticleSystemAlive(system));
  for (int i = 0; i < 6; ++i) ASSERT_NE(Spawn(), nullptr) << i;
  EXPECT_EQ(Spawn(), nullptr);  // the seventh is dropped
  EXPECT_EQ(Indexes(true), (std::vector<std::uint32_t>{5, 4, 3, 2, 1, 0}));
  EXPECT_TRUE(Indexes(false).empty());
  EXPECT_TRUE(IsEffectParticleSystemAlive(system));
  std::uint8_t* array = EffectParticleArray(system);
  const std::uint32_t size = EffectParticleBytes(system);
  // Slot i holds spawn number i only because the free list began in array order, so this loop has
  // to run before any slot is reused.
  for (std::int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(Field<std::int32_t>(array + i * size, 192), NoisePermute(i));
    EXPECT_EQ(Field<std::uint16_t>(array + i * size, kParticleFlagsAt), 7);
  }
  // Freeing 2 and then 4 puts 4 in front of 2 on the free list. The two calls after that must
  // change neither list, or a slot would be listed twice.
  KillEffectParticle(system, array + 2 * size);
  KillEffectParticle(system, array + 4 * size);
  KillEffectParticle(system, array + 4 * size);  // already free
  KillEffectParticle(system, array + 4 * size + 1);  // not a slot
  EXPECT_EQ(Indexes(true), (std::vector<std::uint32_t>{5, 3, 1, 0}));
  EXPECT_EQ(Indexes(false), (std::vector<std::uint32_t>{4, 2}));
  EXPECT_EQ(Field<std::uint16_t>(array + 4 * size, kParticleFlagsAt), 0);
  // The slot freed last is reused first, so this spawn lands in slot 4.
  ASSERT_NE(Spawn(), nullptr);
  EXPECT_EQ(Indexes(true).front(), 4u);
  // Binding again frees them all in array order.
  CommandEffectParticleSystem(system, EffectCommandWord(1, kEffectSystemSelector, 0, 0), {});
  EXPECT_EQ(Indexes(false), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(ParticleSystems, ALifetimeOfOneEndsWhenTheAgeReachesItWithinTheMargin) {
  ASSERT_NE(LoadSystem(Sprites()), nullptr);
  struct Case {
    float age;
    bool dies;
  } cases[] = {{0.9999991f, true}, {0.999998f, false}, {1.0f, true}, {0.5f, false}};
  for (const Case& c : cases) {
    // Binding frees the survivor of the case before, so the count afterwards is 0 or 1 for this
    // age alone.
    CommandEffectParticleSystem(system, EffectCommandWord(1, kEffectSystemSelector, 0, 0), {});
    ASSERT_NE(Spawn(), nullptr);
    UpdateEffectParticleSystem(system, nullptr, c.age);
    EXPECT_EQ(CountLiveEffectParticles(system), c.dies ? 0u : 1u) << c.age;
  }
  // A spawn part-way through a frame starts that much older.
  CommandEffectParticleSystem(system, EffectCommandWord(1, kEffectSystemSelector, 0, 0), {});
  std::uint8_t* p = Spawn({0, 0, 0, 1}, 0.25f);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Field<float>(p, kSpriteAgeAt), 0.25f);
  EXPECT_EQ(Spawn({0, 0, 0, 1}, 2.0f), nullptr);  // dead at birth
}

// A colour command scales live channels by new value / template value instead of overwriting them,
// so a particle already part-way through a fade keeps its proportion. The template's value moves
// with each command, and later steps depend on what earlier ones left there.
TEST_F(ParticleSystems, ColourCommandsRescaleLiveParticlesAndTheirLinkedValues) {
  SystemSpec spec = Sprites();
  spec.colour = 0xFF808080;
  spec.a = 2;
  ASSERT_NE(LoadSystem(spec), nullptr);
  std::uint8_t* p = Spawn();
  ASSERT_NE(p, nullptr);
  p[kParticleColourAt + 3] = 200;
  SetField(p, 188, 0.8f);  // slot 35
  // Alpha in the template is 255, so the live 200 becomes 200 x 128 / 255 = 100.4, stored as 100.
  // Slot 35 holds the same alpha as a float and has to follow, or the two would disagree.
  EffectValue v;
  v.selector = 12;
  v.payload.i = 128;
  Command(EffectCommandWord(6, kEffectSystemSelector2, 0, 0), &v);
  EXPECT_EQ(p[kParticleColourAt + 3], 100);
  EXPECT_FLOAT_EQ(Field<float>(p, 188), 0.8f * 128.0f / 255.0f);
  // Only the template with selector byte 147: a later spawn sees it, the live one does not.
  v.payload.i = 64;
  Command(EffectCommandWord(6, kEffectSystemSelector, 0, 0), &v);
  EXPECT_EQ(p[kParticleColourAt + 3], 100);
  std::uint8_t* q = Spawn();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q[kParticleColourAt + 3], 64);
  // From 0 no ratio exists: the channel is set and the live particles keep theirs.
  v.selector = 9;
  // The template channel starts at 0x80, so the first command scales the live one to 0. The second
  // finds 0 in the template, has nothing to divide by, and leaves the live 0 alone.
  v.payload.i = 0;
  Command(EffectCommandWord(6, kEffectSystemSelector2, 0, 0), &v);
  EXPECT_EQ(p[kParticleColourAt + 2], 0);
  v.payload.i = 90;
  Command(EffectCommandWord(6, kEffectSystemSelector2, 0, 0), &v);
  EXPECT_EQ(p[kParticleColourAt + 2], 0);
  // Raising a channel clamps at 255.
  p[kParticleColourAt + 1] = 250;
  v.selector = 10;
  // The ratio is 255 / 128, which would take 250 to about 498, beyond a byte.
  v.payload.i = 255;
  Command(EffectCommandWord(6, kEffectSystemSelector2, 0, 0), &v);
  EXPECT_EQ(p[kParticleColourAt + 1], 255);
  // The whole colour as one word, A R G B from high to low.
  v.selector = 13;
  // Alpha here is 0x80 = 128. The divisor is 64 because the template-only command above left that
  // value in the template while the live particle stayed at 100.
  v.payload.u = 0x80FFFFFF;
  p[kParticleColourAt + 3] = 100;
  Command(EffectCommandWord(6, kEffectSystemSelector2, 0, 0), &v);
  EXPECT_EQ(p[kParticleColourAt + 3], 200);  // 100 x 128 / 64
  // Texture cell and blend follow by difference; other selectors write live particles only.
  v.selector = 14;
  // The template goes from 0 to 5, so the live cell moves from 2 to 2 + 5 = 7 and keeps its own
  // offset.
  v.payload.i = 5;
  SetField<std::int16_t>(p, kParticleCellAt, 2);
  Command(EffectCommandWord(6, kEffectSystemSelector2, 0, 0), &v);
  EXPECT_EQ(Field<std::int16_t>(p, kParticleCellAt), 7);
  v.selector = 0;  // slot 9
  v.format = kEffectValueFloat;
  v.payload.f = 2.5f;
  Command(EffectCommandWord(6, kEffectSystemSelector2, 0, 0), &v);
  EXPECT_EQ(Field<float>(p, 144), 2.5f);
  v.selector = 2;  // ignored
  Command(EffectCommandWord(6, kEffectSystemSelector2, 0, 0), &v);
  v.selector = 5;  // slot 27 is absent
  Command(EffectCommandWord(6, kEffectSystemSelector2, 0, 0), &v);
  // Enable word.
  Command(EffectCommandWord(0, kEffectSystemSelector2, 0, 0), nullptr);
  EXPECT_EQ(static_cast<EffectParticleSystemRecord*>(system)->enabled, 0u);
}

// The long lifetime rules out death by age, so the particle that goes can only have been culled.
// Its flags read 0 afterwards because killing a particle clears them.
TEST_F(ParticleSystems, BehindTheCameraIsNotQueuedAndDiesWithFlagBitThree) {
  SystemSpec spec = Sprites();
  spec.a = 4;
  spec.flags = 1 | kParticleKillInvisible;
  spec.lifetime = 100.0f;
  ASSERT_NE(LoadSystem(spec), nullptr);
  Spawn({0, 0, 0, 1});
  std::uint8_t* behind = Spawn({0, 0, 20, 1});
  ASSERT_NE(behind, nullptr);
  manager.Update(&view, 0.01f);
  manager.Collect(0, nullptr, &view);
  EXPECT_EQ(manager.Queue().table.itemCount, 1);
  EXPECT_EQ(CountLiveEffectParticles(system), 1u);
  EXPECT_EQ(Field<std::uint16_t>(behind, kParticleFlagsAt), 0);
  // The queued item carries the particle's fields.
  const BillboardItem* item = EffectParticleItem(system, NextLiveEffectParticle(system, nullptr));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->kind, kBillboardFacing);
  EXPECT_EQ(item->colour, 0xFFFFFFFFu);
  EXPECT_EQ(item->width, 1.0f);
  EXPECT_EQ(item->position.z, 0.0f);
  EXPECT_EQ(item->vertexBuffer, GetBillboardBuffer());
}

TEST_F(ParticleSystems, KindsCullOnTheirEdges) {
  // View and sort matrices that keep the arithmetic plain: c = position / 2.
  view.view = MatrixIdentity();
  Mat4 half = MatrixScaling(0.5f, 0.5f, 0.5f);
  // Scaling w too puts the edge of the view at position 1. A sprite 0.5 wide reaches 0.25 past its
  // centre, so 1.2 still overlaps and 1.3 does not. Kind 1 is allowed more reach: 1.45 is in and
  // 1.6 is out. Depth gets no such allowance, as 1.1 and -1.1 are already out.
  half.m[3][3] = 0.5f;
  SetEffectSortMatrix(&view, half);
  struct Case {
    std::int16_t kind;
    Vec4 position;
    bool visible;
  } cases[] = {
      {0, {1.2f, 0, 0, 1}, true},  {0, {1.3f, 0, 0, 1}, false}, {0, {0, -1.2f, 0, 1}, true},
      {0, {0, 0, 1.1f, 1}, false}, {1, {1.4f, 0, 0, 1}, true},  {1, {1.6f, 0, 0, 1}, false},
      {1, {0, 1.45f, 0, 1}, true}, {2, {1.2f, 0, 0, 1}, true},  {2, {1.3f, 0, 0, 1}, false},
      {2, {0, 0, -0.9f, 1}, true}, {2, {0, 0, -1.1f, 1}, false},
  };
  for (const Case& c : cases) {
    // Dropping the previous case's system leaves a single particle to account for the item count.
    manager.ReleaseAll(0);
    SystemSpec spec = Sprites(c.kind);
    spec.width = spec.height = 0.5f;
    // With no kill flags a culled particle stays live, so visibility shows only in the queue.
    spec.flags = 0;
    if (c.kind == 2) spec.slots = {{6, 160}};
    ASSERT_NE(LoadSystem(spec), nullptr);
    std::uint8_t* p = Spawn(c.position);
    ASSERT_NE(p, nullptr);
    // The update runs without a view; the cull takes its matrices from the one given to Collect.
    manager.Update(nullptr, 0.01f);
    manager.Collect(0, nullptr, &view);
    EXPECT_EQ(manager.Queue().table.itemCount, c.visible ? 1 : 0)
        << c.kind << " " << c.position.x << " " << c.position.y << " " << c.position.z;
    if (c.visible) {
      const BillboardItem* item = EffectParticleItem(system, p);
      EXPECT_EQ(item->kind, c.kind == 0 ? kBillboardFacing
                            : c.kind == 1 ? kBillboardRotatedFacing
                                          : kBillboardFree);
      if (c.kind == 2) {
        // The translation sits in the last row of the matrix, so the free billboard carries its
        // position there.
        EXPECT_EQ(item->matrix.m[3][2], c.position.z);
      }
    }
  }
}

TEST_F(ParticleSystems, CurvesAndTheCellSequenceRunInTheUpdate) {
  SystemSpec spec = Sprites();
  spec.lifetime = 10.0f;
  spec.hasSequence = true;
  spec.sequence.kind = 1;
  spec.sequence.rate = 10.0f;
  for (int i = 0; i < 8; ++i) spec.sequence.cells.push_back({float(i), 0, float(i) + 1, 1});
  spec.program = {{1, 0}, {0, 0}};
  BodyWriter w;
  // Width from 1 to 3 over the first two seconds of age.
  spec.curves = {AddRampCurve(w, kParticleWidthAt, kSpriteAgeAt, 0, 2, 1, 3)};
  const std::uint32_t at = AddSystem(w, spec);
  EffectBodyNode* node = Load(w, {at});
  ASSERT_NE(node, nullptr);
  system = node->Object(kEffectSystems, 0);
  std::uint8_t* p = Spawn();
  ASSERT_NE(p, nullptr);
  // The starting cell is picked at spawn, so the test reads it and states later cells relative to
  // it. Cell i has left edge i, which lets the rectangle reveal the cell in use.
  const std::uint32_t start = Field<std::uint32_t>(p, kSpriteSequenceAt);
  EXPECT_LT(start, 8u);
  EXPECT_EQ(Field<float>(p, kParticleRectAt), static_cast<float>(start));
  // Width at age 1.25 is 1 + (3 - 1) x 1.25 / 2 = 2.25. The node is passed here because this
  // system has a curve; the lifetime test has none and passes null.
  UpdateEffectParticleSystem(system, node, 1.25f);
  EXPECT_FLOAT_EQ(Field<float>(p, kParticleWidthAt), 2.25f);
  // 1.25 s at 10 cells a second is 12.5, so 12 whole steps, wrapped over 8 cells: a start of 3
  // gives 15 % 8 = 7.
  const std::uint32_t cell = (start + 12) % 8;
  EXPECT_EQ(Field<std::uint32_t>(p, kSpriteSequenceAt + 4), cell);
  EXPECT_EQ(Field<float>(p, kParticleRectAt), static_cast<float>(cell));
  EXPECT_EQ(Field<float>(p, kParticleRectAt + 8), static_cast<float>(cell) + 1);
}

TEST_F(ParticleSystems, TransparentParticlesDieWithFlagBitOne) {
  SystemSpec spec = Sprites();
  spec.flags = kParticleKillTransparent;
  // Alpha 1 already counts as transparent and alpha 2 does not, so the threshold lies between them
  // and not at 0.
  spec.colour = 0x01FFFFFF;
  ASSERT_NE(LoadSystem(spec), nullptr);
  ASSERT_EQ(Spawn(), nullptr);  // its first update kills it
  spec.colour = 0x02FFFFFF;
  manager.ReleaseAll(0);
  ASSERT_NE(LoadSystem(spec), nullptr);
  EXPECT_NE(Spawn(), nullptr);
}

// Each fault makes one change to a spec that otherwise loads, so a refusal can be put down to that
// change. A refused load must also give back all the pool memory it took.
TEST_F(ParticleSystems, RecordsThatDoNotHoldTogetherMakeNoNode) {
  struct Fault {
    const char* what;
    void (*change)(SystemSpec&);
  } faults[] = {
      {"template smaller than the fixed fields", [](SystemSpec& s) { s.size = 140; }},
      {"oriented template smaller than its fields", [](SystemSpec& s) {
         s.kind = 2;
         s.size = 188;
       }},
      {"slot past the particle", [](SystemSpec& s) { s.slots.push_back({7, 200}); }},
      {"negative slot", [](SystemSpec& s) { s.slots.push_back({4, -8}); }},
      {"operation 17", [](SystemSpec& s) { s.program.push_back({17, 0}); }},
      {"placement 16", [](SystemSpec& s) { s.program.push_back({1, 16}); }},
      {"no cells", [](SystemSpec& s) {
         s.hasSequence = true;
         s.sequence.kind = 1;
       }},
      {"sequence kind 4", [](SystemSpec& s) {
         s.hasSequence = true;
         // One valid cell is supplied so that the kind is the only thing wrong.
         s.sequence.kind = 4;
         s.sequence.cells.push_back({0, 0, 1, 1});
       }},
      {"more than 32 bits of particles", [](SystemSpec& s) {
         // That is 2^28 particles of at least 196 bytes, since a four-byte field sits at 192. The
         // total is far above 2^32, where a 32-bit product would wrap to a small size.
         s.a = 0x10000;
         s.b = 0x1000;
       }},
      {"more than the pool", [](SystemSpec& s) {
         // 2^20 particles come to some 200 million bytes, which fits in 32 bits, so here the
         // refusal comes from the pool and not from the size arithmetic.
         s.a = 0x1000;
         s.b = 0x100;
       }},
      {"kind 7", [](SystemSpec& s) { s.kind = 7; }},
  };
  // The unchanged spec has to load first; otherwise the refusals below would prove nothing.
  ASSERT_NE(LoadSystem(Sprites()), nullptr);
  for (const Fault& f : faults) {
    manager.ReleaseAll(0);
    // Both counts are taken just after a ReleaseAll, so they compare the same empty state and a
    // difference means memory was kept.
    const std::uint64_t before = CountPoolFreeBytes(&pool);
    SystemSpec spec = Sprites();
    f.change(spec);
    EXPECT_EQ(LoadSystem(spec), nullptr) << f.what;
    manager.ReleaseAll(0);
    EXPECT_EQ(CountPoolFreeBytes(&pool), before) << f.what;
  }
  // A curve that reaches past the particle.
  manager.ReleaseAll(0);
  BodyWriter w;
  SystemSpec spec = Sprites();
  spec.curves = {AddRampCurve(w, 206, kSpriteAgeAt, 0, 1, 0, 1)};
  EXPECT_EQ(Load(w, {AddSystem(w, spec)}), nullptr);
  // A reference outside the body.
  BodyWriter v;
  const std::uint32_t at = AddSystem(v, Sprites());
  // The word at +20 is a reference, and a distance of 0x100000 bytes leads far beyond this small
  // body.
  v.Put(at + 20, 0x100000);
  EXPECT_EQ(Load(v, {at}), nullptr);
}

TEST_F(ParticleSystems, AHookFollowsTheMotionOperator) {
  RecordStandInCalls(true);
  BodyWriter w;
  SystemSpec spec = Sprites();
  spec.lifetime = 10.0f;
  const std::uint32_t at = AddSystem(w, spec);
  w.Link(at, 276, w.AddWords({0, 3, 0, 0}));  // a motion operator that does nothing
  EffectBodyNode* node = Load(w, {at});
  ASSERT_NE(node, nullptr);
  system = node->Object(kEffectSystems, 0);
  // A lambda that captures nothing is needed for the plain function pointer, so the counter is
  // static; it is reset by hand because a static keeps its value if the test runs again.
  static int calls;
  calls = 0;
  EffectParticleHookValue hook{[](void*, void*, float, std::uint32_t user) { calls += user; }, 3};
  CommandEffectParticleSystem(system, EffectCommandWord(8, kEffectSystemSelector, 0, 0),
                              EffectCommandArg::Pointer(&hook));
  ClearStandIns();
  Spawn();
  UpdateEffectParticleSystem(system, node, 0.1f);
  // The hook adds its user value, 3, on each call: once for the update a spawn performs on its new
  // particle and once for the explicit update.
  EXPECT_EQ(calls, 6);
}

}  // namespace

namespace {

// Seeds for the effect file fuzz target, written when VL3_EFFECT_FUZZ_SEEDS names a folder:
// bodies with every kind of object, and command words in their last 16 bytes.
using EffectFuzzSeeds = effect_test::ParticleEffectTest;

// Without the folder this is still a test: each of the three kinds has to load and have live
// particles after one update.
TEST_F(EffectFuzzSeeds, LoadAndAreWrittenWhenAFolderIsGiven) {
  const char* folder = std::getenv("VL3_EFFECT_FUZZ_SEEDS");
  using namespace effect_test;
  for (std::int16_t kind = 0; kind < 3; ++kind) {
    BodyWriter w;
    SystemSpec s;
    s.kind = kind;
    s.a = 16;
    s.flags = kParticleKillAtLifetime | kParticleKillInvisible;
    s.slots = kind == 2 ? std::vector<std::pair<int, std::int32_t>>{{6, 160}, {1, 80}}
                        : SpriteSlots();
    s.program = {{0, 0}, {1, 1}, {2, 0}, {4, 0}, {10, 3}, {15, 42}, {1, 13}};
    s.hasSequence = true;
    // The loop index also picks the sequence kind and the spawner's orientation, so three bodies
    // cover three values of each.
    s.sequence.kind = static_cast<std::uint32_t>(kind);
    s.sequence.rate = 4.0f;
    s.sequence.cells = {{0, 0, 0.5f, 1}, {0.5f, 0, 1, 1}};
    // The curve is driven by age, which kind 2 keeps at byte 188 and the other kinds at 140.
    s.curves = {AddRampCurve(w, kParticleWidthAt, kind == 2 ? 188 : 140, 0, 1, 1, 3)};
    // Records are written from the end of the chain backwards, because the spawner needs the
    // system's offset and the emitter needs the spawner's.
    const std::uint32_t system = AddSystem(w, s);
    SpawnerSpec spawner;
    spawner.target = system;
    spawner.count = AddConstant(w, 1.5f);
    spawner.orientation = static_cast<std::uint32_t>(kind);
    spawner.takeVelocity = 1;
    spawner.shape1 = AddShape(w, {0, 1, 0, 1});
    if (kind == 1) spawner.placement = AddExpression(w, ExprWords().Op(7).Op(3).Op(1).N(4).Fs({0, 0, 2, 0}));
    const std::uint32_t sp = AddSpawner(w, spawner);
    EmitterSpec e;
    e.rate = 30.0f;
    e.interpolate = 1;
    e.orient = 1;
    e.shape = AddShape(w, {0, 0, 0, 1}, 1, {2, 2, 2});
    e.spawners = {sp};
    e.curves = {AddRampCurve(w, 100, 8, 0, 1, 30, 0)};
    const std::uint32_t emitter = AddEmitter(w, e);
    manager.ReleaseAll(0);
    EffectBodyNode* node = Load(w, {system}, {emitter}, {sp});
    ASSERT_NE(node, nullptr) << kind;
    manager.Update(&view, 0.1f);
    EXPECT_TRUE(IsEffectParticleSystemAlive(node->Object(kEffectSystems, 0))) << kind;
    // A copy is taken so that the command words added below do not alter the fixture's own bytes.
    std::vector<std::uint8_t> blob = this->blob;
    if (!folder) continue;
    // Four words of four bytes make up the 16 bytes of commands at the end of the seed.
    for (std::uint32_t word : {0x05ff8005u, 0x10000004u, 0x0cff9306u, 0xffff9506u})
      PutWord(blob, word);
    const std::string path = std::string(folder) + "/particles_" + std::to_string(kind);
    // Binary mode keeps the bytes from being translated as text, and the temporary stream closes
    // the file at the end of the statement.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
  }
}

}  // namespace
