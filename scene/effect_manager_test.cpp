#include "scene/effect_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/app_view.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/stand_in_calls.h"
#include "platform/d3d9/test_device.h"
#include "scene/effect_test_blobs.h"

namespace {

using namespace effect_test;

// Copies the word out, so `at` need not be aligned. Nothing checks the range: four bytes must be
// readable there.
std::uint32_t GetWordAt(const std::uint8_t* p, std::size_t at) {
  std::uint32_t w;
  std::memcpy(&w, p + at, 4);
  return w;
}

// A manager of a pool in the game address space on the state device.
class EffectManagerTest : public platform::d3d9::testing::DeviceTest {
 protected:
  static constexpr std::uint32_t kUnits = 0x10000;  // 1 MiB

  void SetUp() override {
    DeviceTest::SetUp();
    SetGlobalDevice(device);
    // The block is allocated on the first set-up and serves every later test in the process; only
    // the pool laid over it is new each time.
    static void* const block = AllocGameSpace(std::size_t{kUnits} * 16, 4096);
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(InitPool(&pool, block, kUnits));
    ASSERT_EQ(manager.Init(&pool, &pool, 8192, 128), 1);
    RecordStandInCalls(true);
    ClearStandIns();
  }
  void TearDown() override {
    // The manager shuts down while the global device is still set, the state in which its effects
    // were made.
    manager.Shutdown();
    RecordStandInCalls(false);
    ClearStandIns();
    SetGlobalDevice(nullptr);
    DeviceTest::TearDown();
  }

  // The outputs start at -1, so after a refused load the caller's variables hold -1 and not their
  // old values. A test of untouched outputs has to call LoadEffectBlob itself.
  int Load(const std::vector<std::uint8_t>& blob, std::int32_t* first = nullptr,
           std::int32_t* count = nullptr, std::int32_t cellBase = 0) {
    std::int32_t f = -1, c = -1;
    const int r = manager.LoadEffectBlob(blob.data(), blob.size(), &f, &c, cellBase);
    if (first) *first = f;
    if (count) *count = c;
    return r;
  }

  // What `p` must point to depends on the operation: for 0 only null or non-null counts, 2 and 3
  // take a raw vector or matrix, and 6 takes an EffectValue.
  static void Send(EffectInstance* e, std::uint32_t word, const void* p = nullptr) {
    e->Command(word, EffectCommandArg::Pointer(p));
  }

  // Members are destroyed in reverse order, so the manager, which keeps a pointer to this pool,
  // goes first. Keep the pool declared above it.
  Pool pool{};
  EffectManager manager;
};

TEST_F(EffectManagerTest, VersionsFromZeroOneHundredToOneHundredTenLoad) {
  // `loads` is both the expected return value and the number of slots gained, because the blob has
  // one entry.
  const struct {
    const char* version;
    int loads;
  } cases[] = {{"0105", 1}, {"0100", 1}, {"0110", 1}, {"0111", 0},
               {"0099", 0}, {"01A0", 0}, {"1000", 0}, {"010", 0}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> blob = SimpleEffectBlob(1, "0105");
    std::memcpy(blob.data() + 4, c.version, std::strlen(c.version));
    // The copy leaves out the terminator, so "010" would keep the old fourth byte '5' and read as
    // the accepted "0105". The zero makes it a truly short version.
    if (std::strlen(c.version) < 4) blob[7] = 0;
    const std::int32_t used = manager.UsedCount();
    EXPECT_EQ(Load(blob), c.loads) << c.version;
    EXPECT_EQ(manager.UsedCount(), used + c.loads) << c.version;
  }
  std::vector<std::uint8_t> blob = SimpleEffectBlob(1);
  blob[0] = 'X';
  EXPECT_EQ(Load(blob), 0);
}

TEST_F(EffectManagerTest, LoadsTakeConsecutiveSlotsAndAFullManagerRefusesWithoutChange) {
  std::int32_t first = -1, count = -1;
  ASSERT_EQ(Load(SimpleEffectBlob(3), &first, &count), 1);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(Load(SimpleEffectBlob(3), &first, &count), 1);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(count, 3);
  for (int i = 0; i < 6; ++i) EXPECT_NE(manager.GetInstance(i), nullptr);
  const std::uint64_t freeBefore = CountPoolFreeBytes(&pool);
  // -7 is a value no load produces, so finding it afterwards shows that the refused load did not
  // write its outputs.
  first = count = -7;
  // Six slots are used and 126 more would make 132 of 128. The two temporaries are built alike and
  // live until the call returns, so the pointer stays valid.
  EXPECT_EQ(manager.LoadEffectBlob(SimpleEffectBlob(126).data(), SimpleEffectBlob(126).size(),
                                   &first, &count, 0),
            0);
  EXPECT_EQ(first, -7);
  EXPECT_EQ(count, -7);
  EXPECT_EQ(manager.UsedCount(), 6);
  EXPECT_EQ(CountPoolFreeBytes(&pool), freeBefore);
  EXPECT_EQ(manager.GetInstance(6), nullptr);
  EXPECT_EQ(manager.GetInstance(-1), nullptr);
  // 122 still fit.
  EXPECT_EQ(Load(SimpleEffectBlob(122), &first), 1);
  // 6 + 122 = 128 fills the manager exactly, which is why not even one free slot is found next.
  EXPECT_EQ(first, 6);
  EXPECT_EQ(manager.FindFreeSlots(1), -1);
}

TEST_F(EffectManagerTest, MalformedBlobsLoadNothing) {
  InstanceSpec two;
  two.nodes = {NodeSpec{}, NodeSpec{}};
  // Counts are indexed by EffectBodyList, so index 2 asks for two particle systems.
  two.nodes[1].counts[2] = 2;
  const std::vector<std::uint8_t> good = WriteEffectBlob({two, two});
  ASSERT_TRUE(CheckEffectBlob(good.data(), good.size()));
  const std::uint64_t freeBefore = CountPoolFreeBytes(&pool);
  // Every cut short of the whole.
  for (std::size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(CheckEffectBlob(good.data(), n)) << n;

  // The entry table starts at byte 16 with one four-byte offset per entry. An instance record has
  // its node count at +80 and its nodes from +84; a node is a kind word, 80 bytes, then the body.
  const std::size_t firstInstance = GetWord(good, 16);
  const std::size_t lastInstance = GetWord(good, 20);
  const std::size_t firstKind = firstInstance + 84;
  const std::size_t firstBody = firstKind + 4 + 80;
  struct Fault {
    // Offsets are from the blob's start, and each case spoils a copy of the good blob. 0x40000000
    // entries of four bytes make 2^32 bytes, which is 0 in 32 bits, so that count also catches a
    // size computed too narrowly. A body size of 40 is just under the 44-byte header.
    const char* what;
    std::size_t at;
    std::uint32_t value;
  } faults[] = {
      {"entry count past the table", 12, 0x40000000},
      {"instance offset past the end", 16, static_cast<std::uint32_t>(good.size())},
      {"node count past the blob", lastInstance + 80, 1000},
      {"body size past the blob", firstBody, 0x10000},
      {"body size under its header", firstBody, 40},
      {"emitter count past the body", firstBody + 8, 1000},
      {"spawner array inside the header", firstBody + 12, 1},
  };
  for (const Fault& f : faults) {
    std::vector<std::uint8_t> bad = good;
    SetWord(bad, f.at, f.value);
    // This case needs two words: a spawner count of 1 at +12 and a list offset of 8 at +28, which
    // falls inside the 44-byte header.
    if (std::string(f.what) == "spawner array inside the header") SetWord(bad, firstBody + 28, 8);
    EXPECT_EQ(Load(bad), 0) << f.what;
  }
  EXPECT_EQ(manager.UsedCount(), 0);
  EXPECT_EQ(CountPoolFreeBytes(&pool), freeBefore);
}

TEST_F(EffectManagerTest, InstancesKeepTheNodesMadeBeforeOneThatCannotBe) {
  // A node of another kind ends its instance's nodes; the entry still loads.
  InstanceSpec three;
  three.nodes = {NodeSpec{}, NodeSpec{}, NodeSpec{}};
  // The third node is of kind 1 again but is not made either, hence the count of 1 below.
  three.nodes[1].kind = 2;
  // A node whose object does not hold together: a particle system's template past the body.
  InstanceSpec broken;
  broken.nodes = {NodeSpec{}, NodeSpec{}};
  broken.nodes[1].counts[2] = 1;
  std::vector<std::uint8_t> blob =
      WriteEffectBlob({three, broken, InstanceSpec{MatrixIdentity(), 0, 0, 1, {NodeSpec{}}}});
  // Skips the instance's 84 bytes, the first node with its bare 44-byte body (128 bytes), and the
  // second node's 84 bytes before its body.
  const std::size_t brokenBody = GetWord(blob, 20) + 84 + (4 + 80 + 44) + (4 + 80);
  // The 44-byte header and a list of one entry put the system at +48, and its word at +20 is the
  // template's offset. The blob check does not look that deep, so the load succeeds and the fault
  // shows only when the node binds.
  SetWord(blob, brokenBody + 48 + 20, 0x7FF0);
  std::int32_t first = -1, count = -1;
  ASSERT_EQ(Load(blob, &first, &count), 1);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(manager.GetInstance(0)->nodeCount, 1u);
  EXPECT_EQ(manager.GetInstance(1)->nodeCount, 1u);
  // The instance after the broken one is complete: a failed node ends its own instance, not the
  // load.
  EXPECT_EQ(manager.GetInstance(2)->nodeCount, 1u);

  // Bodies that the pool cannot hold: every instance takes its slot, the later ones without.
  static void* const small = AllocGameSpace(16 * 0x800, 4096);
  // 0x800 units of 16 bytes are 32 KiB, room for two of the 14 KiB bodies at most, so the fourth
  // instance must be left without a node.
  Pool tiny{};
  ASSERT_TRUE(InitPool(&tiny, small, 0x800));
  EffectManager m;
  ASSERT_EQ(m.Init(&tiny, &tiny, 16, 128), 1);
  InstanceSpec big;
  big.nodes = {NodeSpec{}};
  big.nodes[0].counts[0] = 38;  // a body of about 14 KiB
  const std::vector<std::uint8_t> bigs = WriteEffectBlob(std::vector<InstanceSpec>(4, big));
  ASSERT_EQ(m.LoadEffectBlob(bigs.data(), bigs.size(), &first, &count, 0), 1);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(m.GetInstance(0)->nodeCount, 1u);
  EXPECT_EQ(m.GetInstance(3)->nodeCount, 0u);
  m.Shutdown();

  // Instances the pool cannot hold end the load; the whole entries before stay.
  Pool tinier{};
  // The memory is laid out again only after the manager using it has shut down. 0x100 units are 4
  // KiB, while the local matrices of 128 instances alone take 128 * 64 = 8 KiB, so the load must
  // stop partway.
  ASSERT_TRUE(InitPool(&tinier, small, 0x100));
  ASSERT_EQ(m.Init(&tinier, &tinier, 16, 128), 1);
  const std::vector<std::uint8_t> many =
      WriteEffectBlob(std::vector<InstanceSpec>(128, InstanceSpec{}));
  // Here 0 does not mean that nothing changed: `count` tells how many entries from `first` on were
  // loaded and stay.
  EXPECT_EQ(m.LoadEffectBlob(many.data(), many.size(), &first, &count, 0), 0);
  EXPECT_EQ(first, 0);
  ASSERT_GE(count, 1);
  ASSERT_LT(count, 128);
  for (std::int32_t i = 0; i < count; ++i) EXPECT_NE(m.GetInstance(i), nullptr);
  for (std::int32_t i = count; i < 128; ++i) EXPECT_EQ(m.GetInstance(i), nullptr);
  // All 128 slots were reserved before the first instance was made, so GetInstance can return null
  // inside the used range as well.
  EXPECT_EQ(m.UsedCount(), 128);  // the reserved slots stay empty
  m.Shutdown();
  EXPECT_FALSE(m.Ready());
}

TEST_F(EffectManagerTest, EntriesMayShareAnInstanceRecord) {
  InstanceSpec one;
  one.nodes = {NodeSpec{}};
  one.nodes[0].counts[2] = 1;
  std::vector<std::uint8_t> blob = WriteEffectBlob({one, one, one});
  // Every entry names the first record; the other two are left unused.
  SetWord(blob, 20, GetWord(blob, 16));
  SetWord(blob, 24, GetWord(blob, 16));
  ASSERT_TRUE(CheckEffectBlob(blob.data(), blob.size()));
  std::int32_t count = -1;
  ASSERT_EQ(Load(blob, nullptr, &count), 1);
  ASSERT_EQ(count, 3);
  // Each entry has its own instance and body copy.
  std::set<const void*> bodies;
  for (int i = 0; i < 3; ++i) {
    EffectInstance* e = manager.GetInstance(i);
    ASSERT_EQ(e->nodeCount, 1u) << i;
    bodies.insert(static_cast<EffectBodyNode*>(e->nodes[0])->body);
  }
  // Binding turns the offsets in a body into addresses and names one owner node, so instances from
  // one record cannot share a copy.
  EXPECT_EQ(bodies.size(), 3u);
}

TEST_F(EffectManagerTest, DisabledInstanceIdlesUntilEnabledAndStartDelayHoldsTheNodes) {
  InstanceSpec idle;
  idle.flags = 0;
  idle.nodes = {NodeSpec{}};
  InstanceSpec delayed;
  delayed.startDelay = 2.0f;
  delayed.nodes = {NodeSpec{}};
  ASSERT_EQ(Load(WriteEffectBlob({idle, delayed, idle})), 1);
  EffectInstance* a = manager.GetInstance(0);
  EffectInstance* b = manager.GetInstance(1);
  EffectInstance* c = manager.GetInstance(2);
  manager.Update(nullptr, 0.5f);
  EXPECT_EQ(a->clock, 0.0f);
  EXPECT_EQ(a->nodes[0]->clock, 0.0f);
  // `this` is merely a handy non-null pointer; operation 0 reads it as a flag.
  Send(a, EffectCommandWord(0, 0, 0, 0), this);  // enable: a non-null pointer
  // The trigger carries a number instead of a pointer. It also wakes the disabled instance, whose
  // node clock runs to 1.5 below.
  c->Command(EffectCommandWord(4, 0, 0, 0), EffectCommandArg::Number(2.5f));
  EXPECT_EQ(StandInCalls(), std::vector<std::string>{});  // no emitters to trigger
  // With the first update, b reaches 4 * 0.5 = 2.0, exactly its start delay. Halves are exact in
  // binary, so the clocks can be compared with EXPECT_EQ.
  for (int i = 0; i < 3; ++i) manager.Update(nullptr, 0.5f);  // clock 2.0 for b
  EXPECT_EQ(a->clock, 1.5f);
  EXPECT_EQ(a->nodes[0]->clock, 1.5f);
  EXPECT_EQ(c->nodes[0]->clock, 1.5f);
  EXPECT_EQ(b->clock, 2.0f);
  EXPECT_EQ(b->nodes[0]->clock, 0.5f);  // ran only from the update that reached 2.0
  EXPECT_TRUE(b->flags & kEffectStarted);
  Send(a, EffectCommandWord(0, 0, 0, 0), nullptr);
  EXPECT_FALSE(a->flags & kEffectEnabled);
  // Disabling the instance passes down to its nodes.
  EXPECT_FALSE(a->nodes[0]->flags & kEffectEnabled);
}

TEST_F(EffectManagerTest, TypedSetsAndRawCopies) {
  ASSERT_EQ(Load(SimpleEffectBlob(1)), 1);
  EffectInstance* e = manager.GetInstance(0);
  EffectValue v;
  // Selector 14 of the typed set, operation 6, is the texture cell base.
  v.selector = 14;
  v.payload.i = 3;
  Send(e, EffectCommandWord(6, 0, 0, 0), &v);
  EXPECT_EQ(e->textureCellBase, 3);
  v.format = kEffectValueFloat;
  v.payload.f = 3.9f;
  // Cleared first, so that the 3 expected next cannot be left over from the integer set.
  e->textureCellBase = 0;
  Send(e, EffectCommandWord(6, 0, 0, 0), &v);
  EXPECT_EQ(e->textureCellBase, 3);
  v.payload.f = -3.9f;
  Send(e, EffectCommandWord(6, 0, 0, 0), &v);
  // Truncation goes toward zero; rounding down would give -4.
  EXPECT_EQ(e->textureCellBase, -3);

  const Vec4 t{7, 8, 9, 1};
  EffectValue tv;
  // Selector 0 sets the translation, row 3 of the local matrix, from the vector the payload points
  // to.
  tv.selector = 0;
  tv.payload.p = &t;
  Send(e, EffectCommandWord(6, 0, 0, 0), &tv);
  EXPECT_EQ(e->local.m[3][0], 7.0f);
  EXPECT_EQ(e->local.m[3][2], 9.0f);
  const Vec4 raw{1, 2, 3, 1};
  Send(e, EffectCommandWord(2, 0, 0, 0), &raw);
  EXPECT_EQ(e->local.m[3][1], 2.0f);
  Mat4 m = MatrixScaling(2, 3, 4);
  Send(e, EffectCommandWord(3, 0, 0, 0), &m);
  EXPECT_EQ(e->local.m[1][1], 3.0f);
  // The raw matrix replaces the whole local matrix, so the translation set just before is gone.
  EXPECT_EQ(e->local.m[3][0], 0.0f);
}

TEST_F(EffectManagerTest, ValueReadersTakeStaticsAndAskCallbacks) {
  EffectValue v;
  v.format = kEffectValueFloat;
  v.payload.f = 300.7f;
  EXPECT_EQ(ReadEffectValueI32(&v), 300);
  // The float is first truncated to 300 = 0x12C, then cut to its low byte 0x2C = 44, not clamped
  // to 255.
  EXPECT_EQ(ReadEffectValueByte(&v), 44);  // 300 as a byte
  EXPECT_EQ(ReadEffectValueI16(&v), 300);
  v.payload.f = 1e20f;
  EXPECT_EQ(ReadEffectValueI32(&v), 0);
  v.format = kEffectValueInt;
  v.payload.i = -2;
  EXPECT_EQ(ReadEffectValueF32(&v), -2.0f);
  EXPECT_EQ(ReadEffectValueU16(&v), 0xfffe);
  v.payload.p = nullptr;
  EXPECT_EQ(ReadEffectValueVector(&v).x, 0.0f);
  EXPECT_EQ(ReadEffectValueMatrix(&v).m[2][2], 1.0f);

  // Static because only a lambda without captures converts to the plain function pointer. It
  // outlives the test body, hence the clear.
  static std::vector<std::pair<int, int>> asked;
  asked.clear();
  // The reader writes the size and format it wants into the value before it calls. Only vector and
  // integer requests are answered here; the other four reads are made for their request alone and
  // their results dropped.
  v.callback = [](EffectValue* value, void* out) {
    asked.emplace_back(value->size, value->format);
    if (value->format == kEffectValueVector) *static_cast<Vec4*>(out) = {5, 6, 7, 8};
    if (value->format == kEffectValueInt) *static_cast<std::int32_t*>(out) = 41;
  };
  EXPECT_EQ(ReadEffectValueI32(&v), 41);
  EXPECT_EQ(ReadEffectValueVector(&v).z, 7.0f);
  ReadEffectValueByte(&v);
  ReadEffectValueMatrix(&v);
  ReadEffectValueF32(&v);
  ReadEffectValuePointer(&v);
  const std::vector<std::pair<int, int>> expected = {{4, 0}, {16, 7}, {1, 4},
                                                     {64, 8}, {4, 1}, {4, 2}};
  EXPECT_EQ(asked, expected);
}

TEST_F(EffectManagerTest, NodeResetLeavesTheInstanceClockAndRoutesReachTheirObjects) {
  InstanceSpec spec;
  spec.nodes = {NodeSpec{}, NodeSpec{}};
  spec.nodes[0].counts[0] = 2;  // emitters
  spec.nodes[1].counts[1] = 1;  // a spawner
  spec.nodes[1].counts[2] = 3;  // particle systems
  ASSERT_EQ(Load(WriteEffectBlob({spec})), 1);
  EffectInstance* e = manager.GetInstance(0);
  ASSERT_EQ(e->nodeCount, 2u);
  manager.Update(nullptr, 0.75f);
  EXPECT_TRUE(e->nodes[1]->flags & kEffectStarted);
  Send(e, EffectCommandWord(1, kEffectNodeSelector, kEffectAll, 0));
  // A node reset leaves the instance's clock and started flag as they were, unlike ResetAll, which
  // clears both.
  EXPECT_EQ(e->clock, 0.75f);
  EXPECT_TRUE(e->flags & kEffectStarted);
  for (std::uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(e->nodes[i]->clock, 0.0f);
    EXPECT_FALSE(e->nodes[i]->flags & kEffectStarted);
  }
  // One node; a node index past the list does nothing.
  manager.Update(nullptr, 0.25f);
  // Both node clocks stand at 0.25 after the update. Index 1 resets the second node only, and
  // index 2 is past the two nodes.
  Send(e, EffectCommandWord(1, kEffectNodeSelector, 1, 0));
  Send(e, EffectCommandWord(1, kEffectNodeSelector, 2, 0));
  EXPECT_EQ(e->nodes[0]->clock, 0.25f);
  EXPECT_EQ(e->nodes[1]->clock, 0.0f);

  // Routing by selector and object index (past the list: nothing).
  EffectValue v;
  v.selector = 9;
  v.payload.u = 0x80;
  // All nodes and all objects are addressed, though only the second node has particle systems.
  // Selector 9 puts the payload's 0x80 into each template's red byte.
  Send(e, EffectCommandWord(6, kEffectSystemSelector2, kEffectAll, kEffectAll), &v);
  // The value passed is only a non-null flag here. Object 1 is the second emitter of node 0, and
  // object 2 in the next call is past the list.
  Send(e, EffectCommandWord(0, kEffectEmitterSelector, 0, 1), &v);
  Send(e, EffectCommandWord(0, kEffectEmitterSelector, 0, 2), &v);
  Send(e, EffectCommandWord(1, kEffectForceFieldSelector, kEffectAll, kEffectAll));
  auto* bodies = static_cast<EffectBodyNode*>(e->nodes[1]);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const auto* system = static_cast<const std::uint8_t*>(bodies->Object(kEffectSystems, i));
    // Once bound, the word at +20 holds the template's game address and no longer an offset, so it
    // has to be translated before use.
    const auto* templ = static_cast<const std::uint8_t*>(
        GameAddressToPointer(GetWordAt(system, 20), 144));
    ASSERT_NE(templ, nullptr);
    EXPECT_EQ(templ[80 + 2], 0x80) << i;  // the red byte
  }
  auto* emitters = static_cast<EffectBodyNode*>(e->nodes[0]);
  const auto enabled = [&](std::uint32_t i) {
    return GetWordAt(static_cast<const std::uint8_t*>(emitters->Object(kEffectEmitters, i)), 140);
  };
  EXPECT_EQ(enabled(0), 0u);
  EXPECT_EQ(enabled(1), 1u);
  EXPECT_TRUE(StandInCalls().empty());
}

TEST_F(EffectManagerTest, BodiesAreRelocatedOnceAndEntriesOutsideTheirBodyMeanNone) {
  InstanceSpec spec;
  spec.nodes = {NodeSpec{}};
  spec.nodes[0].counts[0] = 2;
  spec.nodes[0].counts[2] = 1;
  std::vector<std::uint8_t> blob = WriteEffectBlob({spec});
  const std::size_t body = GetWord(blob, 16) + 84 + 4 + 80;
  SetWord(blob, body + 4, 1);  // a bound word in the file is not trusted
  const std::uint32_t emitters = GetWord(blob, body + 24);
  const std::uint32_t size = GetWord(blob, body);
  // Only four bytes are left from there to the end, fewer than the eight an emitter needs to be
  // bound at all.
  SetWord(blob, body + emitters + 4, size - 4);  // the second emitter runs past the body
  ASSERT_EQ(Load(blob), 1);
  auto* node = static_cast<EffectBodyNode*>(manager.GetInstance(0)->nodes[0]);
  const auto* h = reinterpret_cast<const EffectBodyHeader*>(node->body);
  EXPECT_EQ(h->bound, 1u);
  EXPECT_EQ(h->owner, GameAddress(node));
  EXPECT_EQ(h->arrays[kEffectEmitters], GameAddress(node->body + emitters));
  // An empty list has address 0 once bound.
  EXPECT_EQ(h->arrays[kEffectSpawners], 0u);
  EXPECT_EQ(node->Object(kEffectEmitters, 0),
            node->body + GetWord(blob, body + emitters));
  // A null comes back both for an entry that did not fit and for an index past the count. Such an
  // entry costs only its own object: the node is kept and its particle system still binds.
  EXPECT_EQ(node->Object(kEffectEmitters, 1), nullptr);
  EXPECT_EQ(node->Object(kEffectEmitters, 2), nullptr);
  EXPECT_NE(node->Object(kEffectSystems, 0), nullptr);
  EXPECT_EQ(node->IsAlive(), 1);  // an emitter whose clock never ran
}

TEST_F(EffectManagerTest, CollectSavesTheCombinedMatrixAndBankWordAndResetsAndReleases) {
  ASSERT_EQ(Load(SimpleEffectBlob(2)), 1);
  ViewTransform view{};
  InitViewTransform(&view, {0, 0, 10, 1}, {0, 0, 0, 1}, 1.0f, 100.0f, 1.0f);
  // Overwritten with a scaling that is easy to recognise, so the copy saved by the collect can be
  // told from the matrix computed above.
  view.viewProjection = MatrixScaling(2, 3, 4);
  manager.textureBankWord = 0x12345;
  // Draw hands back the word it was given. Its collect step also copies the manager's bank word
  // into the queue's table.
  EXPECT_EQ(manager.Draw(77, nullptr, &view), 77u);
  EXPECT_EQ(GetEffectSavedCombinedMatrix(&view).m[1][1], 3.0f);
  EXPECT_EQ(manager.Queue().table.batchWord, 0x12345);
  EXPECT_EQ(manager.Queue().table.itemCount, 0);

  manager.Update(&view, 0.5f);
  EXPECT_EQ(manager.time, 0.5f);
  EffectInstance* e = manager.GetInstance(1);
  Mat4 camera;
  e->frameList[1]->Matrix(&camera, 0);
  EXPECT_NEAR(camera.m[3][2], 10.0f, 1e-5f);  // the camera frame follows the given view
  manager.ResetAll();
  EXPECT_EQ(manager.time, 0.0f);
  EXPECT_EQ(e->clock, 0.0f);
  EXPECT_FALSE(e->flags & kEffectStarted);
  EXPECT_FALSE(e->nodes[0]->flags & kEffectStarted);

  const std::uint64_t before = CountPoolFreeBytes(&pool);
  // Destroys the effects and returns their memory but leaves the manager ready, as the next load
  // shows.
  manager.ReleaseAll(0);
  EXPECT_EQ(manager.UsedCount(), 0);
  EXPECT_GT(CountPoolFreeBytes(&pool), before);
  ASSERT_EQ(Load(SimpleEffectBlob(1)), 1);
  manager.ReleaseAll(1);  // the objects stay in the pool
  EXPECT_EQ(manager.GetInstance(0), nullptr);
  manager.Shutdown();
  EXPECT_FALSE(manager.Ready());
  // After a shutdown a load is refused until Init has run again.
  EXPECT_EQ(Load(SimpleEffectBlob(1)), 0);
  // A second start after the shutdown starts clean.
  ASSERT_EQ(manager.Init(&pool, &pool, 8192, 128), 1);
  EXPECT_EQ(manager.UsedCount(), 0);
  EXPECT_EQ(manager.textureBankWord, 0u);
}

TEST_F(EffectManagerTest, InstanceFrameSourceFollowsItsAttachment) {
  ASSERT_EQ(Load(SimpleEffectBlob(1)), 1);
  EffectInstance* e = manager.GetInstance(0);
  e->local = MatrixScaling(2, 2, 2);
  e->local.m[3][0] = 5;
  Vec4 p;
  e->Transform(&p, {1, 0, 0, 1}, 0);
  // The scaling applies before the translation: 1 * 2 + 5 = 7. The inverse halves, so its
  // translation is -5 / 2 = -2.5.
  EXPECT_EQ(p.x, 7.0f);
  Mat4 inverse;
  e->InverseMatrix(&inverse, 0);
  EXPECT_NEAR(inverse.m[3][0], -2.5f, 1e-6f);
  // Attached to the other instance of a second load, which stands 10 up.
  ASSERT_EQ(Load(SimpleEffectBlob(1)), 1);
  EffectInstance* carrier = manager.GetInstance(1);
  carrier->local.m[3][1] = 10;
  e->attachment = carrier;
  Mat4 world;
  // The result is the local matrix times the carrier's: the scaling of 2 and x = 5 are its own, y
  // = 10 comes from the carrier.
  e->Matrix(&world, 0);
  EXPECT_EQ(world.m[3][0], 5.0f);
  EXPECT_EQ(world.m[3][1], 10.0f);
  EXPECT_EQ(world.m[0][0], 2.0f);
}

}  // namespace
