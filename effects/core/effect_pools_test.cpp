/*
 * Drives the effect record pools through whole life cycles and checks states, links and order
 * after each step. A taken record is new, a walk with UpdateEffectObjects runs its callback and
 * makes it live, a kill marks it finished, and a later walk frees the slot. Tests therefore change
 * something, walk, then look at the header. Update callbacks report through g_log and draws
 * through g_drawn, so the order of entries is the order of the walks. The rest covers anchors, the
 * depth sort, vertex buffers that stay with their slots, and the screen copy pass.
 */
#include "effects/core/effect_pools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/stand_in_calls.h"
#include "effects/core/effects_test_fixture.h"
#include "platform/d3d9/resources.h"
#include "platform/testing/debug_output_capture.h"
#include "render/screen_copy.h"
#include "render/screen_copy_test_quad.h"

namespace effects_testing {
namespace {

// What the callbacks of a test saw, in order.
std::vector<std::string> g_log;
// Set inside an emitter's callback, which has no way to return the sprite; null means the callback
// has not got that far.
EffectObject* g_spawned = nullptr;

// The kind goes into the entry so that the three sprite pools can be told apart in one log.
void LogSprite(EffectObject* s) { g_log.push_back("sprite " + std::to_string(s->header.kind)); }
void KillSelf(EffectObject* s) { KillEffectObject(s); }
void LogEmitter(EffectEmitter*) { g_log.push_back("emitter"); }
void LogRibbon(EffectRibbon*) { g_log.push_back("ribbon"); }
void LogParticles(EffectParticleSystem*) { g_log.push_back("particles"); }
void LogRain(EffectRainSystem*) { g_log.push_back("rain"); }

// An emitter that spawns one pool-1 sprite in front of the camera.
void SpawnSortedSprite(EffectEmitter*) {
  g_spawned = AllocEffectObject(1);
  // A failed ASSERT leaves only this callback, not the test that started the walk, so the test
  // checks g_spawned again itself.
  ASSERT_NE(g_spawned, nullptr);
  InitEffectSprite(g_spawned, {0, 0, 1000, 1}, 10, 10, 46, 128);
  g_spawned->update = LogSprite;
}
// A sprite whose update starts an emitter.
EffectEmitter* g_childEmitter = nullptr;
void SpawnEmitterFromSprite(EffectObject* s) {
  // The update runs on each tick the sprite lives; without this stop the second walk would start a
  // second emitter.
  if (g_childEmitter) return;
  g_childEmitter = AllocEffectEmitter();
  g_childEmitter->update = LogEmitter;
  (void)s;
}

class EffectPools : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    g_log.clear();
    g_spawned = nullptr;
    g_childEmitter = nullptr;
  }
};

// A kill alone does not make room: the slot stays taken until a walk has passed over the record.
TEST_F(EffectPools, AFullPoolGivesNullAndAKilledSlotComesBackLowestFirstAfterAWalk) {
  std::vector<EffectObject*> taken;
  while (EffectObject* s = AllocEffectObject(1)) taken.push_back(s);
  ASSERT_EQ(taken.size(), 250u);
  for (std::uint32_t i = 0; i < taken.size(); ++i) {
    EXPECT_EQ(taken[i]->header.slot, i);
    EXPECT_EQ(taken[i]->header.state, kEffectNew);
  }
  // The higher slot is killed first, so a hand-out in order of the kills would give 200 before 17.
  KillEffectObject(taken[200]);
  KillEffectObject(taken[17]);
  EXPECT_EQ(AllocEffectObject(1), nullptr) << "killed records wait for the walk";
  UpdateEffectObjects();
  EXPECT_EQ(AllocEffectObject(1), taken[17]);
  EXPECT_EQ(AllocEffectObject(1), taken[200]);
  EXPECT_EQ(AllocEffectObject(1), nullptr);
  // Every pool has its size; kinds outside 0..6 and the typed form's other kinds give none.
  for (int kind = 0; kind < kEffectPoolCount; ++kind) {
    // Counting starts from the records already taken: pool 1 is full again here, so its loop adds
    // nothing and n stays 250.
    std::uint32_t n = CountEffectRecords(kind);
    while (AllocEffectRecord(kind)) ++n;
    EXPECT_EQ(n, kEffectPoolSlots[kind]) << kind;
  }
  EXPECT_EQ(AllocEffectRecord(7), nullptr);
  EXPECT_EQ(AllocEffectRecord(-1), nullptr);
  // Pool 3 holds emitters, which have another layout, so the sprite form must refuse a kind that
  // AllocEffectRecord accepts.
  EXPECT_EQ(AllocEffectObject(3), nullptr);
}

TEST_F(EffectPools, WithoutPoolsNothingIsTakenAndAFailedBlockGivesTheOthersBack) {
  FreeEffectPools();
  EXPECT_EQ(AllocEffectObject(2), nullptr);
  UpdateEffectObjects();  // walks nothing
  DrawEffectObjects(0, 0);

  // A heap that holds a few pools but not all: nothing of it stays taken.
  HeapArena* heap = GetMainHeap();
  // Measured while no pool is allocated, so the equality near the end also catches a pool 1 block
  // left behind by the failed attempt.
  const std::uint64_t freeBefore = CountPoolFreeBytes(&heap->pool);
  std::vector<void*> fillers;
  // Leave room for pool 1 (250 sprites, taken first) but not for pool 2 after it.
  const std::uint64_t keep = 250ull * sizeof(EffectObject) + 4096;
  for (;;) {
    const std::uint64_t left = CountPoolFreeBytes(&heap->pool);
    if (left <= keep + 64) break;
    // The check above guarantees left > keep + 64, so this unsigned difference is over 32 and
    // cannot wrap. With left at keep + 100 the block is 68 bytes; with plenty left it is capped at
    // 1 MiB.
    void* p = AllocGameMemory(16, std::min<std::uint64_t>(left - keep - 32, 1u << 20));
    if (!p) break;
    fillers.push_back(p);
  }
  platform::testing::CaptureDebugOutput();
  AllocateEffectPools();
  const std::string err = platform::testing::GetCapturedDebugOutput();
  EXPECT_NE(err.find("effect pool"), std::string::npos);
  EXPECT_FALSE(AreEffectPoolsAllocated());
  EXPECT_EQ(AllocEffectObject(1), nullptr);
  // The fillers have to go first, as the count can match the baseline only when nothing else is
  // held.
  for (void* p : fillers) FreeGameMemory(p);
  EXPECT_EQ(CountPoolFreeBytes(&heap->pool), freeBefore);
  // One failure must not stick: with the room back, the same call succeeds.
  AllocateEffectPools();
  EXPECT_TRUE(AreEffectPoolsAllocated());
}

TEST_F(EffectPools, AKillInTheOwnCallbackIsNotDrawnAndFreesTheSlotNextTick) {
  EffectObject* s = LiveSprite(2, {0, 0, 1000, 1});
  // Back to new, so that the walk meets the record as on its first tick, when going live and the
  // kill in the callback happen in the same step. The kill has to win.
  s->header.state = kEffectNew;
  s->update = KillSelf;
  UpdateEffectObjects();
  EXPECT_EQ(s->header.state, kEffectFinished);
  DrawEffectObjects(0, 0);
  EXPECT_TRUE(g_drawn.empty());
  // The walk that ran the callback leaves the record finished; this second one unlinks it and
  // frees the slot.
  UpdateEffectObjects();
  EXPECT_EQ(s->header.state, kEffectFree);
  EXPECT_EQ(CountEffectRecords(2), 0u);
  EXPECT_EQ(AllocEffectObject(2), s);
}

TEST_F(EffectPools, AnEmittersSpriteIsDrawnThatTickAndARecordJoiningAWalkedListWaits) {
  EffectEmitter* e = AllocEffectEmitter();
  e->update = SpawnSortedSprite;
  // One walk does both steps: emitters come before pool 1, so the sprite added by the callback is
  // still ahead of the walk and goes live in the same tick.
  UpdateEffectObjects();
  ASSERT_NE(g_spawned, nullptr);
  EXPECT_EQ(g_spawned->header.state, kEffectLive);
  EXPECT_EQ(g_log, (std::vector<std::string>{"sprite 1"}));
  DrawEffectObjects(0, 0);
  EXPECT_EQ(g_drawn, (std::vector<const EffectObject*>{g_spawned}));

  // A pool-1 sprite that starts an emitter: the emitter list was walked already.
  e->update = nullptr;
  g_spawned->update = SpawnEmitterFromSprite;
  g_log.clear();
  UpdateEffectObjects();
  ASSERT_NE(g_childEmitter, nullptr);
  // The other direction waits: the emitter list is behind the walk by the time pool 1 runs, so the
  // new emitter gets its first callback a tick later.
  EXPECT_EQ(g_childEmitter->header.state, kEffectNew);
  EXPECT_TRUE(g_log.empty());
  UpdateEffectObjects();
  EXPECT_EQ(g_childEmitter->header.state, kEffectLive);
  EXPECT_EQ(g_log, (std::vector<std::string>{"emitter"}));
}

TEST_F(EffectPools, TwoKillsInARowAreFreedInOneWalkAndTheListStaysWhole) {
  EffectObject* s[4];
  for (EffectObject*& x : s) {
    x = LiveSprite(2, {0, 0, 1000, 1});
    x->update = LogSprite;
  }
  // Neighbours are killed on purpose: after freeing s[1] the walk must still find its way through
  // s[2] to s[3].
  KillEffectObject(s[1]);
  KillEffectObject(s[2]);
  UpdateEffectObjects();
  EXPECT_EQ(s[1]->header.state, kEffectFree);
  EXPECT_EQ(s[2]->header.state, kEffectFree);
  // Only s[0] and s[3] log, so a killed record gets no last callback.
  EXPECT_EQ(g_log.size(), 2u);
  EXPECT_EQ(GetEffectListHead(2), &s[0]->header);
  EXPECT_EQ(s[0]->header.next, &s[3]->header);
  EXPECT_EQ(s[3]->header.prev, &s[0]->header);
  // Head, tail and only element go as well.
  KillEffectObject(s[0]);
  KillEffectObject(s[3]);
  UpdateEffectObjects();
  EXPECT_EQ(GetEffectListHead(2), nullptr);
  // New records join behind the tail, so it must be emptied along with the head.
  EXPECT_EQ(g_EffectPools[2].tail, nullptr);
}

// Taking a slot clears nothing but the header. A spawner must therefore set each field it relies
// on, or it inherits the last effect's value.
TEST_F(EffectPools, AReusedSlotKeepsThePreviousBody) {
  EffectObject* s = LiveSprite(2, {1, 2, 3, 1});
  s->work[5].u = 0xABCD;
  s->blendKind = 7;
  KillEffectObject(s);
  UpdateEffectObjects();
  EXPECT_EQ(s->header.slot, 0u);
  EXPECT_EQ(s->header.kind, 2u);
  // Kept as the game has it: only the header is set on taking a slot.
  EffectObject* again = AllocEffectObject(2);
  ASSERT_EQ(again, s);
  EXPECT_EQ(again->work[5].u, 0xABCDu);
  EXPECT_EQ(again->blendKind, 7u);
  EXPECT_EQ(again->centre.y, 2.0f);
}

TEST_F(EffectPools, TheWalkRunsTheListsInItsFixedOrder) {
  // Taken in pool order 0 to 6, so the expected order 3, 1, 5, 6, 4, 2, 0 can come only from the
  // walk.
  for (int kind : {0, 1, 2, 3, 4, 5, 6}) {
    EffectRecordHeader* r = AllocEffectRecord(kind);
    ASSERT_NE(r, nullptr);
    switch (kind) {
      case 3:
        reinterpret_cast<EffectEmitter*>(r)->update = LogEmitter;
        break;
      case 4:
        reinterpret_cast<EffectRibbon*>(r)->update = LogRibbon;
        break;
      case 5:
        reinterpret_cast<EffectParticleSystem*>(r)->update = LogParticles;
        break;
      case 6:
        reinterpret_cast<EffectRainSystem*>(r)->update = LogRain;
        break;
      default:
        reinterpret_cast<EffectObject*>(r)->update = LogSprite;
    }
  }
  // One without a callback stays new.
  EffectObject* idle = AllocEffectObject(2);
  // Set explicitly, because taking a slot does not clear the callback. The record shares pool 2
  // with a logging sprite, yet that pool makes a single entry.
  idle->update = nullptr;
  UpdateEffectObjects();
  EXPECT_EQ(g_log, (std::vector<std::string>{"emitter", "sprite 1", "particles", "rain", "ribbon",
                                             "sprite 2", "sprite 0"}));
  EXPECT_EQ(idle->header.state, kEffectNew);
}

TEST_F(EffectPools, AnchorsAgeOutUnlessRefreshed) {
  std::vector<int> taken;
  for (int i = 0; i < kEffectAnchorCount; ++i) taken.push_back(AllocEffectAnchor());
  EXPECT_EQ(taken.front(), 0);
  EXPECT_EQ(taken.back(), 254);
  // All 255 anchors, 0 to 254, are taken; -1 says there is none left, so callers must check before
  // using the index.
  EXPECT_EQ(AllocEffectAnchor(), -1);
  ClearEffectAnchors();

  const int never = AllocEffectAnchor();
  const int kept = AllocEffectAnchor();
  std::vector<bool> stale;
  // Six ageings, one more than it takes to free the anchor, show that a freed anchor still reads
  // as stale.
  for (int tick = 1; tick <= 6; ++tick) {
    // Refreshing before each ageing keeps this anchor from going stale; x carries the tick, so 6
    // at the end proves the last write is the one kept.
    UpdateEffectAnchor(kept, {float(tick), 0, 0, 1});
    AgeEffectAnchors();
    stale.push_back(IsEffectAnchorStale(never));
    EXPECT_FALSE(IsEffectAnchorStale(kept)) << tick;
    if (tick == 5) {
      // Age 0 marks a free anchor, which is why the index can be handed out again below.
      EXPECT_EQ(g_EffectAnchors[never].age, 0u);
    }
  }
  // Fresh through the second ageing, stale from the third, free after the fifth.
  EXPECT_EQ(stale, (std::vector<bool>{false, false, true, true, true, true}));
  EXPECT_EQ(AllocEffectAnchor(), never);
  Vec4 p{};
  GetEffectAnchor(kept, &p);
  EXPECT_EQ(p.x, 6.0f);
}

// Depth equals z here, and both limits are exclusive: 0 and 5000 are dropped while 100 and 3000
// are drawn.
TEST_F(EffectPools, SortedSpritesAreCulledByTheCameraPlaneAndTheFogEndNearestFirst) {
  EffectObject* onPlane = LiveSprite(1, {0, 0, 0, 1});
  EffectObject* atFogEnd = LiveSprite(1, {0, 0, 5000, 1});
  // Taken before the nearer one, so list order would draw 3000 first; only the sort puts 100 in
  // front.
  EffectObject* far = LiveSprite(1, {0, 0, 3000, 1});
  EffectObject* near = LiveSprite(1, {0, 0, 100, 1});
  EffectObject* behindUnsorted = LiveSprite(2, {0, 0, 4999, 1});
  EffectObject* pending = LiveSprite(1, {0, 0, 200, 1});
  // A record no walk has made live yet is skipped, although its depth of 200 is within range.
  pending->header.state = kEffectNew;
  DrawEffectObjects(0, 0);
  EXPECT_EQ(g_drawn, (std::vector<const EffectObject*>{near, far, behindUnsorted}));
  EXPECT_FLOAT_EQ(near->depth, 100.0f);
  (void)onPlane;
  (void)atFogEnd;
  // Pool 2 is never culled by the walk: its sprite at the fog end goes to its callback.
  g_drawn.clear();
  behindUnsorted->centre.z = 20000;
  // A bare callback takes the place of the draw, so the entry shows what the walk hands over,
  // whatever a sprite's own drawing may reject.
  behindUnsorted->draw = [](EffectObject* s, std::uint32_t) { g_drawn.push_back(s); };
  DrawEffectObjects(0, 0);
  EXPECT_EQ(g_drawn.back(), behindUnsorted);
}

TEST_F(EffectPools, TheDepthSortIsAscendingForEveryShapeOfBuffer) {
  static EffectObject records[kEffectSortBufferSize];
  EffectObject* buffer[kEffectSortBufferSize];
  auto check = [&](const char* name, auto depthOf) {
    for (int i = 0; i < kEffectSortBufferSize; ++i) {
      records[i].depth = depthOf(i);
      buffer[i] = &records[i];
    }
    // Both bounds are inclusive, hence the last index and not the count.
    SortEffectsByDepth(buffer, 0, kEffectSortBufferSize - 1);
    for (int i = 1; i < kEffectSortBufferSize; ++i)
      ASSERT_LE(buffer[i - 1]->depth, buffer[i]->depth) << name << " at " << i;
    std::vector<EffectObject*> sorted(buffer, buffer + kEffectSortBufferSize);
    // Ascending order alone would also pass if a record were lost and another stored twice.
    // Sorting by address puts equal pointers side by side, where unique finds them.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << name;
  };
  GameSrand(7);
  check("random", [](int) { return static_cast<float>(GameRand()); });
  // Runs of equal keys, here and in the two-value case, are where a partition can overrun its ends
  // or fail to shrink.
  check("equal", [](int) { return 5.0f; });
  check("sorted", [](int i) { return static_cast<float>(i); });
  check("reversed", [](int i) { return static_cast<float>(-i); });
  check("two values", [](int i) { return static_cast<float>(i % 2); });
}

TEST_F(EffectPools, RibbonParticleAndRainSlotsOwnTwoBuffersForTheBattle) {
  CreateEffectPoolVertexBuffers();
  struct Case {
    int kind;
    UINT bytes;
  } cases[] = {{4, kRibbonBufferBytes}, {5, kParticleBufferBytes}, {6, kRainBufferBytes}};
  for (const Case& c : cases) {
    for (std::uint32_t i = 0; i < kEffectPoolSlots[c.kind]; ++i) {
      EffectRecordHeader* r = AllocEffectRecord(c.kind);
      ASSERT_NE(r, nullptr);
      // The buffers lie in each record type's own body, not in the shared header, so the pointer
      // has to be fetched by kind.
      IDirect3DVertexBuffer9** b = c.kind == 4 ? reinterpret_cast<EffectRibbon*>(r)->vertexBuffers
                                   : c.kind == 5
                                       ? reinterpret_cast<EffectParticleSystem*>(r)->vertexBuffers
                                       : reinterpret_cast<EffectRainSystem*>(r)->vertexBuffers;
      for (int k = 0; k < 2; ++k) {
        ASSERT_NE(b[k], nullptr);
        auto* vb = static_cast<platform::d3d9::VertexBuffer*>(b[k]);
        EXPECT_EQ(vb->Bytes().size(), c.bytes);
        EXPECT_EQ(vb->Usage(), DWORD(D3DUSAGE_WRITEONLY));
      }
      // The kill does not free the slot before a walk, so the next turn still gets a different one
      // and the loop visits the whole pool.
      KillEffectRecord(r);
    }
  }
  // The buffers stay with the slots across reuse; the release empties every slot.
  UpdateEffectObjects();
  EffectRibbon* again = AllocEffectRibbon();
  EXPECT_NE(again->vertexBuffers[0], nullptr);
  // Release also reaches records that are taken: the pointers in the live ribbon become null.
  ReleaseEffectPoolVertexBuffers();
  EXPECT_EQ(again->vertexBuffers[0], nullptr);
  EXPECT_EQ(again->vertexBuffers[1], nullptr);
}

TEST_F(EffectPools, TheScreenCopyPassAsksForTheCopyFirstThenDrawsTheMasks) {
  CreateScreenCopyTexture(device, D3DFMT_A8R8G8B8, 640, 480);
  app.drawScreenCopyQuad = DrawTestScreenCopyQuad;
  SetScreenCopyRequest(1);
  DrawScreenCopyPass(0, 0, 0);
  EXPECT_EQ(IsScreenCopyRequested(), 0u) << "no masks: the request is lowered";

  EffectObject* mask = LiveSprite(0, {0, 0, 1000, 1});
  mask->blendKind = kEffectBlendAlphaMask;
  // The request is down at this point, so the pass raises it and draws nothing; a copy has to
  // exist before masks can show it.
  DrawScreenCopyPass(0, 0, 0);
  EXPECT_EQ(IsScreenCopyRequested(), 1u);
  EXPECT_TRUE(g_drawn.empty()) << "the first frame only asks for the copy";
  // Forgets earlier draws, so indices 0 to 3 below belong to the second pass alone.
  state->ClearDraws();
  DrawScreenCopyPass(0, 0, 0);
  EXPECT_EQ(g_drawn, (std::vector<const EffectObject*>{mask}));
  // The alpha cleared, the mask, the copy through the mask, the alpha set again.
  ASSERT_EQ(state->Draws().size(), 4u);
  const auto& clear = *state->Draws()[0].state;
  // Reverse subtract takes the source away from the destination, and with only alpha writable the
  // colours on screen stay as they are.
  EXPECT_EQ(clear.RenderState(D3DRS_BLENDOP), DWORD(D3DBLENDOP_REVSUBTRACT));
  EXPECT_EQ(clear.RenderState(D3DRS_COLORWRITEENABLE), DWORD(D3DCOLORWRITEENABLE_ALPHA));
  // The masks write the destination alpha only.
  const auto& d = *state->Draws()[1].state;
  EXPECT_EQ(d.RenderState(D3DRS_COLORWRITEENABLE), DWORD(D3DCOLORWRITEENABLE_ALPHA));
  // One and zero replace the old alpha with the mask's instead of mixing them.
  EXPECT_EQ(d.RenderState(D3DRS_SRCBLEND), DWORD(D3DBLEND_ONE));
  EXPECT_EQ(d.RenderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_ZERO));
  const auto& composite = *state->Draws()[2].state;
  EXPECT_EQ(composite.textures[0], GetScreenCopyTexture());
  // The copy is weighted by the alpha the masks have just written, so it shows only where a mask
  // was drawn.
  EXPECT_EQ(composite.RenderState(D3DRS_SRCBLEND), DWORD(D3DBLEND_DESTALPHA));
  EXPECT_EQ(state->Draws()[3].state->RenderState(D3DRS_BLENDOP), DWORD(D3DBLENDOP_ADD));
  // Pool 0 is never drawn by the view's walk.
  g_drawn.clear();
  DrawEffectObjects(0, 0);
  EXPECT_TRUE(g_drawn.empty());
  SetScreenCopyRequest(0);
  app.drawScreenCopyQuad = nullptr;
  ReleaseScreenCopyTexture();
}

}  // namespace
}  // namespace effects_testing
