/*
 * Builds small effect bodies word by word, loads them and checks how carriers treat what they
 * carry. AddCarrier writes the raw record, and LoadCarrier and LoadEmitting put it in a body and
 * set node, carrier and attached, which the tests then rely on. Several tests spawn particles by
 * hand, change their fields in place, run updates and tell followers apart by the frame address
 * they store. Another lets the manager drive everything, and the last expects damaged bodies to be
 * refused at load.
 */
#include "scene/effect_carriers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/game_address_space.h"
#include "scene/effect_dynamics_blobs.h"
#include "scene/effect_emitters.h"
#include "scene/effect_frames.h"
#include "scene/effect_particle_fixture.h"

namespace {

using namespace effect_test;

struct CarrierSpec {
  // The number of particles: it is written as the record's first count, and the second is fixed at
  // 1.
  std::uint32_t a = 1;
  std::vector<std::uint32_t> systems, emitters, spawners;  // body offsets
  std::uint32_t flags = kParticleKillAtLifetime;
  // Must not be longer than emitters, because the template is sized by the emitters and further
  // rates would be written past its end.
  std::vector<float> rates;  // each emitter's rate in the template
  // Steps as pairs of operation and argument; when empty, the record gets no program.
  std::vector<std::pair<std::int16_t, std::int16_t>> program;
};

// Writes the list's count at `countAt` and its offset array at `arrayAt`.
void PutList(BodyWriter& w, std::uint32_t at, std::uint32_t countAt, std::uint32_t arrayAt,
             const std::vector<std::uint32_t>& objects) {
  if (objects.empty()) return;
  const std::uint32_t array = w.Reserve(4 * objects.size());
  // Entries are offsets from the carrier record, as RelocateList resolves them. An object that
  // lies before the carrier wraps: 100 - 400 is stored as 0xFFFFFED4.
  for (std::size_t i = 0; i < objects.size(); ++i) w.Put(array + 4 * i, objects[i] - at);
  w.Put(at + countAt, static_cast<std::uint32_t>(objects.size()));
  w.Link(at, arrayAt, array);
}

// A carrier of fixed-frame particles (lifetime 100) with its per-particle emitters, spawners and
// attached systems.
std::uint32_t AddCarrier(BodyWriter& w, const CarrierSpec& c) {
  const std::uint32_t at = w.Reserve(kCarrierRecordBytes);
  // One emitter makes a particle of 320 + 12 = 332 bytes, the least that Relocate accepts for it.
  const auto size = static_cast<std::uint32_t>(kCarrierRatesAt + 12 * c.emitters.size());
  const std::uint32_t templ = w.Reserve(size);
  w.Put16(at + 4, 3);
  w.Put(at + 12, c.a);
  w.Put(at + 16, 1);
  w.Link(at, 20, templ);
  w.Put(at + 40, 1);
  // All slots start as -1, meaning absent, so none can fail the check against the particle size.
  for (int slot = 0; slot < 52; ++slot) w.Put(at + 64 + 4 * slot, 0xFFFFFFFFu);
  if (!c.program.empty()) {
    // The first word is the number of steps, then each step is one word with the operation in the
    // low half and the argument in the high half: {0, 2} becomes 0x00020000 and {16, 0} becomes
    // 0x00000010. Going through 16 bits first keeps a negative operation from filling the
    // argument's half with sign bits.
    std::vector<std::uint32_t> words = {static_cast<std::uint32_t>(c.program.size())};
    for (const auto& [op, arg] : c.program)
      words.push_back(static_cast<std::uint16_t>(op) |
                      static_cast<std::uint32_t>(static_cast<std::uint16_t>(arg)) << 16);
    w.Link(at, 56, w.AddWords(words));
  }
  w.Put(at + 284, c.flags);
  PutList(w, at, 296, 312, c.emitters);
  PutList(w, at, 300, 316, c.spawners);
  PutList(w, at, 304, 320, c.systems);
  // The template starts with its own size, which Relocate reads as the size of each particle.
  w.Put(templ, size);
  w.Put(templ + kCarrierFrameAt + 4, 4);  // a fixed frame
  const Mat4 identity = MatrixIdentity();
  w.PutBytes(templ + kCarrierFrameAt + 16, &identity, sizeof identity);
  // Far longer than the tests run, so a carrier particle dies of age only where a test shortens
  // its lifetime.
  w.PutF(templ + kCarrierLifetimeAt, 100.0f);
  for (std::size_t i = 0; i < c.rates.size(); ++i)
    w.PutF(templ + kCarrierRatesAt + 12 * i, c.rates[i]);
  return at;
}

// Short form for carriers without emitters, spawners or a program.
std::uint32_t AddCarrier(BodyWriter& w, std::uint32_t a, const std::vector<std::uint32_t>& systems,
                         std::uint32_t flags = kParticleKillAtLifetime) {
  CarrierSpec c;
  c.a = a;
  c.systems = systems;
  c.flags = flags;
  return AddCarrier(w, c);
}

class Carriers : public ParticleEffectTest {
 protected:
  // The flags go to the attached system, not to the carrier, which keeps its default of killing at
  // the lifetime. The carrier has room for two particles and the attached system for four.
  bool LoadCarrier(std::uint32_t flags) {
    BodyWriter w;
    SystemSpec s;
    s.a = 4;
    s.lifetime = 100.0f;
    s.flags = flags;
    s.slots = SpriteSlots();
    // Slot 26 at byte 200 is where a particle keeps its attachment; Followers reads it there.
    s.slots.push_back({26, 200});
    s.program = {{0, 0}, {1, 0}, {4, 0}};
    const std::uint32_t attached = AddSystem(w, s);
    const std::uint32_t carrier = AddCarrier(w, 2, {attached});
    // Only the carrier is in the body's list of systems. The attached one is reached through it,
    // so any update it gets comes from the carrier.
    const std::vector<std::uint32_t> lists[4] = {{}, {}, {carrier}, {}};
    node = LoadBody(w.Finish(lists));
    if (!node) return false;
    this->carrier = node->Object(kEffectSystems, 0);
    this->attached = static_cast<std::uint8_t*>(node->body) + attached;
    return true;
  }
  // Returns the head of the live list, which is the particle just spawned because new ones are put
  // in front.
  std::uint8_t* Spawn(void* system, EffectFrame* attachment = nullptr) {
    ParticleSpawnContext c;
    c.attachment = attachment;
    SpawnEffectParticle(system, c, 0.0f);
    return NextLiveEffectParticle(system, nullptr);
  }
  static EffectFrame* FrameOf(std::uint8_t* p) {
    return reinterpret_cast<EffectFrame*>(p + kCarrierFrameAt);
  }

  // A system of `a` particles that follow their attachment (flag bit 4) and die at `lifetime`,
  // and a spawner of one each that gives them the spawn point's velocity.
  static std::pair<std::uint32_t, std::uint32_t> AddFollowers(
      BodyWriter& w, std::uint32_t a, float lifetime,
      std::vector<std::pair<std::int16_t, std::int16_t>> program) {
    SystemSpec f;
    f.a = a;
    f.lifetime = lifetime;
    f.flags = kParticleKillAtLifetime | kParticleKillDetached;
    f.slots = SpriteSlots();
    f.slots.push_back({26, 200});
    f.program = std::move(program);
    const std::uint32_t followers = AddSystem(w, f);
    SpawnerSpec s;
    s.target = followers;
    s.count = AddConstant(w, 1.0f);
    s.takeVelocity = 1;
    return {followers, AddSpawner(w, s)};
  }
  // A carrier of `a` particles with one per-particle emitter `e` (its shape a point one unit up,
  // one spawner of one particle each) feeding the attached system, whose particles take the
  // spawn point through their attachment and follow it (flag bit 4).
  bool LoadEmitting(EmitterSpec e, std::uint32_t a,
                    std::vector<std::pair<std::int16_t, std::int16_t>> program = {}) {
    BodyWriter w;
    const auto [followers, spawner] = AddFollowers(w, 16, 100.0f, {{0, 0}, {1, 0}, {4, 0}, {2, 2}});
    e.shape = AddShape(w, {0, 1, 0, 1});
    e.spawners = {spawner};
    CarrierSpec c;
    c.a = a;
    c.systems = {followers};
    c.emitters = {AddEmitter(w, e)};
    // The carrier has to list the spawner its emitter feeds, otherwise the body is refused, as the
    // last test shows.
    c.spawners = {spawner};
    // Written to the template; tests that need another rate set it on the particle after spawning.
    c.rates = {1.5f};
    c.program = std::move(program);
    const std::uint32_t at = AddCarrier(w, c);
    const std::vector<std::uint32_t> lists[4] = {{}, {}, {at}, {}};
    node = LoadBody(w.Finish(lists));
    if (!node) return false;
    carrier = node->Object(kEffectSystems, 0);
    attached = static_cast<std::uint8_t*>(node->body) + followers;
    return true;
  }
  // Row 3 of the matrix is the translation, so the frame moves without turning.
  static void MoveFrame(std::uint8_t* p, float x, float y, float z) {
    FrameOf(p)->world.m[3][0] = x;
    FrameOf(p)->world.m[3][1] = y;
    FrameOf(p)->world.m[3][2] = z;
  }
  // The attached particles that follow the carrier particle's frame, most recent first.
  std::vector<std::uint8_t*> Followers(std::uint8_t* p) const {
    // The match is by the frame's address, so followers of two particles stay apart even if their
    // frames stand in the same place.
    std::vector<std::uint8_t*> out;
    for (std::uint8_t* q = NextLiveEffectParticle(attached, nullptr); q;
         q = NextLiveEffectParticle(attached, q))
      if (Field<std::uint32_t>(q, 200) == GameAddress(FrameOf(p))) out.push_back(q);
    return out;
  }
  static Vec4 PositionOf(const std::uint8_t* q) { return Field<Vec4>(q, 112); }

  EffectBodyNode* node = nullptr;
  void* carrier = nullptr;
  void* attached = nullptr;
};

// Compares x, y and z to within 0.0001 and ignores w.
MATCHER_P3(IsAt, x, y, z, "") {
  return std::fabs(arg.x - x) < 1e-4f && std::fabs(arg.y - y) < 1e-4f &&
         std::fabs(arg.z - z) < 1e-4f;
}

TEST_F(Carriers, KillingACarrierParticleKillsWhatFollowedItInTheSameUpdate) {
  ASSERT_TRUE(LoadCarrier(kParticleKillAtLifetime | kParticleKillDetached));
  std::uint8_t* dying = Spawn(carrier);
  std::uint8_t* staying = Spawn(carrier);
  ASSERT_NE(dying, nullptr);
  ASSERT_NE(staying, dying);
  // Shorter than one step of 0.1, so this particle is past its lifetime after the first update,
  // while the other keeps 100.
  SetField(dying, kCarrierLifetimeAt, 0.05f);
  // Two followers on the dying particle and one on the staying one: the drop has to take exactly
  // the two, going by frame and not by order or age.
  Spawn(attached, FrameOf(dying));
  Spawn(attached, FrameOf(dying));
  std::uint8_t* survivor = Spawn(attached, FrameOf(staying));
  ASSERT_EQ(CountLiveEffectParticles(attached), 3u);
  EXPECT_TRUE(IsEffectParticleSystemAlive(carrier));

  // The age is checked before it grows: the first update ages, the second kills.
  UpdateEffectParticleSystem(carrier, node, 0.1f);
  EXPECT_EQ(CountLiveEffectParticles(carrier), 2u);
  EXPECT_EQ(CountLiveEffectParticles(attached), 3u);
  UpdateEffectParticleSystem(carrier, node, 0.1f);
  EXPECT_EQ(CountLiveEffectParticles(carrier), 1u);
  EXPECT_EQ(CountLiveEffectParticles(attached), 1u);
  EXPECT_EQ(NextLiveEffectParticle(attached, nullptr), survivor);
  // The carrier updated what it carries, and aged its living particle.
  EXPECT_NEAR(Field<float>(survivor, kSpriteAgeAt), 0.2f, 1e-6f);
  EXPECT_NEAR(Field<float>(staying, kCarrierAgeAt), 0.2f, 1e-6f);
  EXPECT_EQ(FrameOf(dying)->bound, 1u) << "the free particle's frame is armed again";
}

// The same death as above, but the attached system lacks kParticleKillDetached, so the drop pass
// leaves its particle alone. With no carrier particle left, the last check can only be met through
// the attached system.
TEST_F(Carriers, WithoutFlagBitFourTheFollowersLiveOn) {
  ASSERT_TRUE(LoadCarrier(kParticleKillAtLifetime));
  std::uint8_t* dying = Spawn(carrier);
  SetField(dying, kCarrierLifetimeAt, 0.05f);
  Spawn(attached, FrameOf(dying));
  UpdateEffectParticleSystem(carrier, node, 0.1f);
  UpdateEffectParticleSystem(carrier, node, 0.1f);
  EXPECT_EQ(CountLiveEffectParticles(carrier), 0u);
  EXPECT_EQ(CountLiveEffectParticles(attached), 1u);
  EXPECT_TRUE(IsEffectParticleSystemAlive(carrier)) << "alive while what it carries is";
}

TEST_F(Carriers, EachParticleRunsItsEmittersAtItsOwnRateFromItsOwnFrame) {
  EmitterSpec e;
  e.mode = 1;
  // At this rate two updates of 1/60 would give about 33 particles, far from the one and two
  // expected below.
  e.rate = 1000.0f;  // the emitter's own rate is not the particles'
  ASSERT_TRUE(LoadEmitting(e, 3));
  std::uint8_t* slow = Spawn(carrier);
  std::uint8_t* fast = Spawn(carrier);
  std::uint8_t* idle = Spawn(carrier);
  SetField(slow, kCarrierRatesAt, 30.0f);
  SetField(fast, kCarrierRatesAt, 60.0f);
  SetField(idle, kCarrierRatesAt, 60.0f);
  SetField<std::uint16_t>(idle, kParticleFlagsAt, kParticleFlagAges);  // bit 0 clear
  // The frames stand well apart, so a particle's position shows which frame it was emitted from.
  MoveFrame(slow, 5, 0, 0);
  MoveFrame(fast, -5, 0, 0);
  MoveFrame(idle, 0, 0, 9);
  UpdateEffectParticleSystem(carrier, node, 1.0f / 60);
  UpdateEffectParticleSystem(carrier, node, 1.0f / 60);
  // 30 a second: 0.5, then 1.5 with the particle's own fraction carried.
  const auto a = Followers(slow), b = Followers(fast);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_TRUE(Followers(idle).empty()) << "a particle without flag bit 0 does not emit";
  // The shape's point is one unit above the frame, so a frame at (5, 0, 0) emits at (5, 1, 0).
  EXPECT_THAT(PositionOf(a[0]), IsAt(5, 1, 0));
  for (const std::uint8_t* q : b) EXPECT_THAT(PositionOf(q), IsAt(-5, 1, 0));
}

TEST_F(Carriers, InterpolatedRunsSpreadBackAlongTheParticlesMotion) {
  EmitterSpec e;
  // In this mode the rate counts per update and not per second: the rate of 3 set below gives
  // three particles in half a second, not one and a half.
  e.mode = 0;
  e.interpolate = 1;
  ASSERT_TRUE(LoadEmitting(e, 1));
  std::uint8_t* p = Spawn(carrier);
  SetField(p, kCarrierRatesAt, 3.0f);
  // The particle moves from the origin one unit along x in one update of half a second.
  MoveFrame(p, 1, 0, 0);
  UpdateEffectParticleSystem(carrier, node, 0.5f);
  const auto f = Followers(p);
  ASSERT_EQ(f.size(), 3u);
  // Most recent first. The oldest was emitted a third of the way along, at x = 1/3, with two
  // thirds of the half second still to go, which makes its age 1/3. The newest is at the end of
  // the path with age 0.
  const float x[3] = {1.0f, 2.0f / 3, 1.0f / 3};
  const float age[3] = {0.0f, 0.5f / 3, 1.0f / 3};
  for (int i = 0; i < 3; ++i) {
    EXPECT_THAT(PositionOf(f[i]), IsAt(x[i], 1, 0)) << i;
    EXPECT_NEAR(Field<float>(f[i], kSpriteAgeAt), age[i], 1e-6f) << i;
    // One unit in half a second is a velocity of 2 along x, the same for all three.
    EXPECT_THAT(Field<Vec4>(f[i], 160), IsAt(2, 0, 0)) << "the particle's velocity, " << i;
  }
}

TEST_F(Carriers, RunningTheProgramBackwardDropsWhatFollowedTheParticle) {
  // The single step gives the carrier a program to run backward; its argument 0 does not restart
  // the particle.
  ASSERT_TRUE(LoadEmitting(EmitterSpec{}, 2, {{0, 0}}));
  std::uint8_t* p = Spawn(carrier);
  std::uint8_t* other = Spawn(carrier);
  Spawn(attached, FrameOf(p));
  std::uint8_t* kept = Spawn(attached, FrameOf(other));
  // No update follows, so the drop checked below comes from this call itself. The carrier particle
  // stays alive with its frame bound again, and the follower of the other particle is untouched.
  RunEffectParticleProgramBackward(carrier, p);
  EXPECT_EQ(CountLiveEffectParticles(attached), 1u);
  EXPECT_EQ(NextLiveEffectParticle(attached, nullptr), kept);
  EXPECT_EQ(FrameOf(p)->bound, 1u);
  EXPECT_EQ(CountLiveEffectParticles(carrier), 2u);
}

// How a carrier particle is restarted: its program run backward on it, or the particle killed
// and its slot spawned again.
struct RestartCase {
  const char* name;
  std::vector<std::pair<std::int16_t, std::int16_t>> program;
  // True kills the particle and spawns into its slot; false runs the program backward on it while
  // it lives.
  bool respawn;
  // The expected outcome: whether age, rate, accumulator and frame all start over.
  bool resets;
};

// GoogleTest calls this to print the parameter, so a failure shows the case's name instead of raw
// bytes.
void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class CarrierRestarts : public Carriers, public testing::WithParamInterface<RestartCase> {};

TEST_P(CarrierRestarts, AResetParticleEmitsAtItsRestRateFromItsRestartedFrame) {
  const RestartCase& c = GetParam();
  EmitterSpec e;
  e.mode = 0;
  e.rate = 1.5f;  // the rest rate
  ASSERT_TRUE(LoadEmitting(e, 1, c.program));
  std::uint8_t* p = Spawn(carrier);
  // What a particle has after living a while: older, its rate animated, a fraction carried, and
  // its frame moved away.
  SetField(p, kCarrierAgeAt, 3.0f);
  // Together with the fraction below, this makes a partial reset show in the count: 1.5 + 0.9
  // would emit two and 3 + 0 three, while a full reset emits one.
  SetField(p, kCarrierRatesAt, 3.0f);
  SetField(p, kCarrierRatesAt + 4, 0.9f);
  MoveFrame(p, 5, 0, 0);
  UpdateEffectFrame(FrameOf(p), 1.0f);
  // Clears the attached system so that only what the tested update emits is counted. The loop
  // starts from the head each time because the kill takes q off the live list.
  for (std::uint8_t* q = NextLiveEffectParticle(attached, nullptr); q;
       q = NextLiveEffectParticle(attached, nullptr))
    KillEffectParticle(attached, q);
  // Killing and spawning does not clear the old values by itself: the case SpawnInitialiser0
  // expects them all to survive, so any reset seen here comes from the program.
  if (c.respawn) {
    KillEffectParticle(carrier, p);
    // The carrier has a single particle, so the spawn has to take the slot just freed.
    ASSERT_EQ(Spawn(carrier), p) << "the same slot again";
  } else {
    RunEffectParticleProgramBackward(carrier, p);
  }
  const float dt = 1.0f / 60;
  UpdateEffectParticleSystem(carrier, node, dt);
  const auto f = Followers(p);
  if (c.resets) {
    // 1.5 from an empty accumulator: one, at the point the restarted frame puts it.
    EXPECT_NEAR(Field<float>(p, kCarrierAgeAt), dt, 1e-6f);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_THAT(PositionOf(f[0]), IsAt(0, 1, 0));
  } else {
    // 3 + 0.9: three, where the particle went.
    ASSERT_EQ(f.size(), 3u);
    for (const std::uint8_t* q : f) EXPECT_THAT(PositionOf(q), IsAt(5, 1, 0));
  }
}

// Run backward, an initialiser restarts the particle for arguments 2 to 5, and argument 0 leaves
// it as it was. On a spawn, {16, 0} and {0, 2} restart it whole, while {0, 0} touches only the
// age.
INSTANTIATE_TEST_SUITE_P(
    Programs, CarrierRestarts,
    testing::Values(RestartCase{"BackwardInitialiser2", {{0, 2}}, false, true},
                    RestartCase{"BackwardInitialiser5", {{0, 5}}, false, true},
                    RestartCase{"BackwardInitialiser0", {{0, 0}}, false, false},
                    RestartCase{"SpawnReset", {{16, 0}}, true, true},
                    RestartCase{"SpawnInitialiser2", {{0, 2}}, true, true},
                    RestartCase{"SpawnInitialiser0", {{0, 0}}, true, false}),
    [](const testing::TestParamInfo<RestartCase>& i) { return std::string(i.param.name); });

// A seed for the effect file fuzz target, written when VL3_EFFECT_FUZZ_SEEDS names a folder: an
// emitter of the body spawns carrier particles (restarted whole by their program), whose own
// emitter feeds the attached system, all run by the manager; command words in its last 16 bytes.
TEST_F(Carriers, TheFuzzSeedRunsThroughTheManagerAndIsWrittenWhenAFolderIsGiven) {
  BodyWriter w;
  // These particles live for half a second, as long as the whole run below, so both spawning and
  // ageing are exercised.
  const auto [followers, followSpawner] =
      AddFollowers(w, 32, 0.5f, {{0, 0}, {1, 1}, {4, 0}, {2, 2}});
  EmitterSpec own;
  own.rate = 30.0f;
  own.interpolate = 1;
  own.orient = 1;
  own.shape = AddShape(w, {0, 1, 0, 1}, 1, {1.0f, 1.0f, 1.0f});
  own.spawners = {followSpawner};
  CarrierSpec c;
  c.a = 4;
  c.systems = {followers};
  c.emitters = {AddEmitter(w, own)};
  c.spawners = {followSpawner};
  // Both steps restart a spawned particle whole, which gives it the emitter's rest rate of 30;
  // this carrier sets no rates in its template.
  c.program = {{0, 2}, {16, 0}};
  const std::uint32_t carrierAt = AddCarrier(w, c);
  SpawnerSpec make;
  make.target = carrierAt;
  make.count = AddConstant(w, 1.0f);
  const std::uint32_t makeSpawner = AddSpawner(w, make);
  EmitterSpec body;
  body.rate = 4.0f;
  body.spawners = {makeSpawner};
  const std::uint32_t emitter = AddEmitter(w, body);
  // The body lists the emitter and spawner that make carrier particles, and the carrier. The
  // followers and their spawner are found only through the carrier's own lists.
  const std::vector<std::uint32_t> lists[4] = {{emitter}, {makeSpawner}, {carrierAt}, {}};
  node = LoadBody(w.Finish(lists));
  ASSERT_NE(node, nullptr);
  for (int i = 0; i < 10; ++i) manager.Update(&view, 0.05f);
  manager.Collect(0, nullptr, &view);
  carrier = node->Object(kEffectSystems, 0);
  attached = static_cast<std::uint8_t*>(node->body) + followers;
  EXPECT_GT(CountLiveEffectParticles(carrier), 0u);
  EXPECT_GT(CountLiveEffectParticles(attached), 0u) << "the carriers' own emitter ran";
  const char* folder = std::getenv("VL3_EFFECT_FUZZ_SEEDS");
  // Without a folder the test ends here, after the checks on the run.
  if (!folder) return;
  std::vector<std::uint8_t> bytes = blob;
  // Four words of four bytes fill the last 16 bytes. Bits 8 to 15 choose the target: 0x94 is 148,
  // the force fields, and 0x92 is 146, the spawners, here object 1.
  for (std::uint32_t word : {0x00ff9401u, 0x0000ff04u, 0x01ff9206u, 0xffff9506u})
    PutWord(bytes, word);
  std::ofstream(std::string(folder) + "/carrier", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

TEST_F(Carriers, RecordsThatDoNotHoldTogetherAreRefused) {
  {
    BodyWriter w;
    const std::uint32_t c = AddCarrier(w, 1, {});
    // The word at +20 is the template's offset from the record, so this overwrites the template's
    // size with 316, four bytes under the least a carrier particle may have.
    w.Put(c + w.Get(c + 20), kCarrierParticleBytes - 4);  // template too small
    const std::vector<std::uint32_t> lists[4] = {{}, {}, {c}, {}};
    EXPECT_EQ(LoadBody(w.Finish(lists)), nullptr);
  }
  {
    BodyWriter w;
    // Each carrier is sound by itself. The outer one is refused in BindEffectCarrier, where an
    // attached system of kind 3 ends the binding.
    const std::uint32_t inner = AddCarrier(w, 1, {});
    const std::uint32_t outer = AddCarrier(w, 1, {inner});
    const std::vector<std::uint32_t> lists[4] = {{}, {}, {outer}, {}};
    EXPECT_EQ(LoadBody(w.Finish(lists)), nullptr) << "a carrier of carriers";
  }
  {
    BodyWriter w;
    // The entry 0 is a placeholder that makes the list's count 1. The next line then points the
    // list at another array, whose only offset leads far past the end of the body.
    const std::uint32_t c = AddCarrier(w, 1, {0});
    w.Link(c, 320, w.AddWords({0x7fff0000u}));
    const std::vector<std::uint32_t> lists[4] = {{}, {}, {c}, {}};
    EXPECT_EQ(LoadBody(w.Finish(lists)), nullptr) << "an attached system outside the body";
  }
  {
    BodyWriter w;
    SpawnerSpec s;
    s.count = AddConstant(w, 1.0f);
    EmitterSpec e;
    e.spawners = {AddSpawner(w, s)};
    // The carrier's spawner list stays empty and so does the body's, while the emitter still
    // refers to a spawner. LoadEmitting differs by listing it, and loads.
    CarrierSpec c;
    c.emitters = {AddEmitter(w, e)};
    const std::vector<std::uint32_t> lists[4] = {{}, {}, {AddCarrier(w, c)}, {}};
    EXPECT_EQ(LoadBody(w.Finish(lists)), nullptr)
        << "an emitter feeding a spawner neither the carrier nor the body lists";
  }
}

}  // namespace
