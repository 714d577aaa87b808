#include "scene/script_contexts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>

#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "platform/base/clock.h"
#include "platform/files/files.h"
#include "platform/testing/temp_folder.h"
#include "render/model_test_files.h"
#include "scene/event_scene_driver.h"
#include "scene/scene_players.h"
#include "scene/scene_resource_file.h"
#include "scene/scene_test_files.h"

namespace {

using namespace scene_testing;

// The driver on a synthesised resource.bin in a temporary working folder, with the players'
// memory blocks; no device and no application.
class ScriptContextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    char here[4096];
    ASSERT_GT(GetCurrentDirectory(sizeof here, here), 0u);
    cwd_ = here;
    ASSERT_TRUE(SetCurrentDirectory(folder_.path().c_str()));
    block_ = AllocGameMemory(64, kSceneBlockBytes);
    pool_ = AllocPoolAligned(&GetLoadHeap()->pool, 16, std::uint64_t{kScenePoolUnits} * 16);
    ASSERT_NE(block_, nullptr);
    ASSERT_NE(pool_, nullptr);
    std::memset(block_, 0, kSceneBlockBytes);
    std::memset(pool_, 0, std::uint64_t{kScenePoolUnits} * 16);
    TakeSceneResourceError();
  }
  void TearDown() override {
    EndEventScene();
    FreeGameMemory(block_);
    FreePoolBlock(&GetLoadHeap()->pool, pool_);
    EXPECT_TRUE(SetCurrentDirectory(cwd_.c_str()));
  }
  void Write(const std::map<std::uint32_t, Bytes>& resources) {
    WriteFile(folder_ / "media/data/etc/resource.bin", MakeResourceFile(resources));
  }
  int Start(std::int32_t script, std::int32_t slotZero = 0, std::uint32_t slotZeroBytes = 0) {
    return StartEventScene(block_, kSceneBlockUnits, pool_, kScenePoolUnits, script, slotZero,
                           slotZeroBytes);
  }
  static ScriptContext& Current() { return GetScriptContexts()->Current(); }
  static std::int32_t Result(ScriptContext& c, int k) { return c.vm.stack()[kResultSlot + k]; }
  // Ticks (a frame each) until the predicate holds, at most ~10 s of waiting for the worker.
  template <class F>
  bool TickUntil(F done, int* tickResult = nullptr) {
    for (int i = 0; i < 5000; ++i) {
      const int r = TickEventScene(1.0f / 60);
      if (tickResult) *tickResult = r;
      if (done()) return true;
      Sleep(2);
    }
    return false;
  }

  platform::testing::TempFolder folder_;
  std::string cwd_;
  void* block_ = nullptr;
  void* pool_ = nullptr;
};

TEST_F(ScriptContextsTest, NativesOfTheInitPart) {
  Script s;
  s.Native(0, 4, {5}).Keep(0).Native(0, 4, {-1}).Keep(1);
  s.Native(0, 1, {10, kSceneModel}).Native(0, 1, {11, kSceneModel});
  s.Native(0, 1, {10, kSceneCamera}).Set(2, 1);  // the duplicate succeeds
  s.Native(0, 2, {999, 11}).Set(3, 1);           // unknown parent: the root
  s.Native(0, 2, {10, 11}).Native(0, 2, {-1, 11});
  s.Native(3, 0, {INT_MAX, INT_MIN}).Keep(4);  // the whole 32-bit range
  s.Main();
  Write({{7, s.Blob()}});
  SeedMt19937(77);
  const std::uint32_t raw = [] {
    SeedMt19937(77);
    const std::uint32_t first = NextRandomU32();
    SeedMt19937(77);
    return first;
  }();
  ASSERT_EQ(Start(7), 0);
  ScriptContext& c = Current();
  EXPECT_EQ(Result(c, 0), 5);
  EXPECT_EQ(Result(c, 1), 6);
  EXPECT_EQ(Result(c, 2), 1);
  EXPECT_EQ(Result(c, 3), 1);
  EXPECT_EQ(static_cast<std::uint32_t>(Result(c, 4)), static_cast<std::uint32_t>(INT_MIN) + raw);
  // 10 and 11 under the root in creation order, 10 still a model; 11 went under 10 and back.
  SceneObject* first = c.root.firstChild;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->id, 10);
  EXPECT_EQ(first->type, kSceneModel);
  EXPECT_EQ(first->firstChild, nullptr);
  ASSERT_NE(first->nextSibling, nullptr);
  EXPECT_EQ(first->nextSibling->id, 11);
  EXPECT_EQ(first->nextSibling->nextSibling, nullptr);
  EXPECT_EQ(GetSceneObjectHeap(), &c.heap);  // the main thread's heap is the playing context's
}

TEST_F(ScriptContextsTest, RandomIntegerWithLowEqualHighEndsTheScript) {
  Script s;
  s.Main().Native(3, 0, {3, 3}).Set(0, 1).Wait(100);
  Write({{1, s.Blob()}});
  ASSERT_EQ(Start(1), 0);
  TickEventScene(1.0f / 60);
  EXPECT_EQ(Current().vm.state(), kScriptFinished);
  EXPECT_EQ(Result(Current(), 0), 0);
  EXPECT_EQ(IsEventSceneFinished(), 1);
}

TEST_F(ScriptContextsTest, BuiltMotionGivesItsFrameCountAndPacksStayBytes) {
  Script s;
  s.Native(0, 0, {2}).Native(0, 3, {2}).Native(0, 0, {3}).Native(0, 3, {3});
  s.Main().Native(3, 2, {2}).Keep(0).Native(3, 2, {3}).Set(1, 1).Wait(100);
  model_test_files::CurveSpec curve;
  curve.keys = {{0, 1.0f}, {400, 2.0f}};
  const model_test_files::Bytes clip = model_test_files::WriteCurveClip(321, {curve});
  Bytes chunk(clip.begin(), clip.end());
  Bytes pack = {'P', 'A', 'C', '0', 0, 0, 0, 0};
  Write({{1, s.Blob()}, {2, chunk}, {3, pack}});
  ASSERT_EQ(Start(1), 0);
  TickEventScene(1.0f / 60);
  EXPECT_EQ(Result(Current(), 0), 321);
  EXPECT_EQ(Result(Current(), 1), 0);  // a pack is no chunk: the value ends the script
  EXPECT_EQ(Current().vm.state(), kScriptFinished);
}

TEST_F(ScriptContextsTest, SwitchWithoutNextSceneIsGrantedNextTick) {
  Script s;
  s.Main().Native(3, 4, {}).Wait(100);
  Write({{1, s.Blob()}});
  ASSERT_EQ(Start(1), 0);
  const std::int32_t before = GetScriptContexts()->current;
  EXPECT_EQ(TickEventScene(1.0f / 60), 1);
  EXPECT_EQ(GetEventSceneStep(), 0);
  EXPECT_EQ(TickEventScene(1.0f / 60), 1);
  EXPECT_EQ(GetEventSceneStep(), 1);
  EXPECT_NE(GetScriptContexts()->current, before);
  EXPECT_EQ(Current().vm.state(), kScriptLoaded);  // the other context, as it was
}

TEST_F(ScriptContextsTest, ChainedSceneFromTheWorkerBecomesStepOne) {
  Script start;
  start.Main().Native(3, 3, {2}).Native(3, 4, {}).Wait(100);
  Script next;
  next.Native(0, 4, {42}).Keep(0).Native(0, 1, {5, kSceneLight}).Main().Wait(100);
  Write({{1, start.Blob()}, {2, next.Blob()}});
  ASSERT_EQ(Start(1), 0);
  ASSERT_TRUE(TickUntil([] { return GetEventSceneStep() == 1; }));
  EXPECT_EQ(Result(Current(), 0), 42);
  ASSERT_NE(Current().root.firstChild, nullptr);
  EXPECT_EQ(Current().root.firstChild->id, 5);
  EXPECT_EQ(GetScriptWorker()->thread, nullptr);
  EXPECT_EQ(GetSceneObjectHeap(), &Current().heap);
}

TEST_F(ScriptContextsTest, JoinStopsAWorkerBusyInItsInitPartAndWaitsForIt) {
  Script start;
  start.Main().Native(3, 3, {2}).Wait(100);
  Script busy;
  busy.Native(0, 4, {77}).Spin();
  Write({{1, start.Blob()}, {2, busy.Blob()}});
  ASSERT_EQ(Start(1), 0);
  g_SceneSequenceCounter = 0;
  TickEventScene(1.0f / 60);
  std::atomic_ref<std::int32_t> counter(g_SceneSequenceCounter);
  for (int i = 0; i < 5000 && counter.load() != 78; ++i) Sleep(1);
  ASSERT_EQ(counter.load(), 78) << "the worker never began its init part";
  ScriptContext& preparing = GetScriptContexts()->Other();
  JoinScriptWorker();
  EXPECT_EQ(GetScriptWorker()->thread, nullptr);
  // Ended by the stop request, not by the instruction budget it would have reached.
  EXPECT_EQ(preparing.vm.state(), kScriptFinished);
  EXPECT_EQ(preparing.vm.fault(), ScriptFault::kNone);
  EXPECT_EQ(IsEventSceneFinished(), 1);
  // TearDown ends the scene and frees the memory the worker used: ASan sees any late access.
}

// The start script's init part runs in the context that is not current yet: a next scene
// started from there would be prepared in that very context, by the worker, while the start
// script runs in it. The start is refused, which ends the init part; the main part plays.
TEST_F(ScriptContextsTest, AStartFromTheStartScriptsInitPartIsRefused) {
  Script start;
  start.Native(3, 3, {2}).Set(0, 1).Main().Set(1, 1).Wait(100);
  Script next;
  next.Native(0, 4, {42}).Keep(0).Main().Wait(100);
  Write({{1, start.Blob()}, {2, next.Blob()}});
  ASSERT_EQ(Start(1), 0);
  EXPECT_EQ(GetScriptWorker()->thread, nullptr);
  TickEventScene(1.0f / 60);
  EXPECT_EQ(Result(Current(), 0), 0);
  EXPECT_EQ(Result(Current(), 1), 1);
  EXPECT_EQ(GetEventSceneStep(), 0);
}

TEST_F(ScriptContextsTest, SecondStartWhileTheWorkerRunsIsRefused) {
  Script start;
  start.Main().Native(3, 3, {2}).Native(3, 3, {2}).Set(0, 1).Wait(100);
  Script busy;
  busy.Native(0, 4, {1}).Spin();
  Write({{1, start.Blob()}, {2, busy.Blob()}});
  ASSERT_EQ(Start(1), 0);
  TickEventScene(1.0f / 60);
  EXPECT_EQ(Result(Current(), 0), 0);
  EXPECT_EQ(Current().vm.state(), kScriptFinished);
  EXPECT_NE(GetScriptWorker()->thread, nullptr);
  JoinEventSceneWorker();
  EXPECT_EQ(GetScriptWorker()->thread, nullptr);
}

// The bank the worker prepares is the worker's: the playing script's load and build fail (its
// script ends) until the preparation is over, and then go to the prepared context's heap.
TEST_F(ScriptContextsTest, LoadAndBuildFromThePlayingScriptAreRefusedWhileTheWorkerPrepares) {
  const Bytes pack = {'P', 'A', 'C', '0', 0, 0, 0, 0};
  for (int native : {0, 3}) {
    SCOPED_TRACE(native);
    Script start;
    start.Main().Native(3, 3, {2}).Wait(0.05f).Native(0, native, {3}).Set(0, 1).Wait(100);
    Script busy;  // loads resource 3 into the bank it prepares, then keeps busy
    busy.Native(0, 0, {3}).Native(0, 4, {77}).Spin();
    Write({{1, start.Blob()}, {2, busy.Blob()}, {3, pack}});
    ASSERT_EQ(Start(1), 0);
    g_SceneSequenceCounter = 0;
    TickEventScene(1.0f / 60);
    std::atomic_ref<std::int32_t> counter(g_SceneSequenceCounter);
    for (int i = 0; i < 5000 && counter.load() != 78; ++i) Sleep(1);
    ASSERT_EQ(counter.load(), 78) << "the worker never began its init part";
    for (int i = 0; i < 10; ++i) TickEventScene(1.0f / 60);
    EXPECT_EQ(Result(Current(), 0), 0);
    EXPECT_EQ(Current().vm.state(), kScriptFinished);
    EXPECT_EQ(Current().vm.fault(), ScriptFault::kNone);  // ended by the native's failure
    EXPECT_NE(GetScriptWorker()->thread, nullptr);
    EndEventScene();
  }

  // With the preparation over, a load lands in the prepared context's heap.
  Script start;
  start.Main().Native(3, 3, {2}).Wait(0.05f).Native(0, 0, {3}).Set(0, 1).Wait(100);
  Script quick;
  quick.Main().Wait(100);
  Write({{1, start.Blob()}, {2, quick.Blob()}, {3, pack}});
  ASSERT_EQ(Start(1), 0);
  TickEventScene(1.0f / 60);
  for (int i = 0; i < 5000 && !IsScriptWorkerDone(); ++i) Sleep(2);
  ASSERT_TRUE(TickUntil([] { return Result(Current(), 0) == 1; }));
  SceneResourceRegistry* registry = GetEventSceneRegistry();
  RegistryEntry* entry = registry->Find(registry->OtherBank(), 3);
  ASSERT_NE(entry, nullptr);
  const Pool& prepared = GetScriptContexts()->Other().heap;
  const auto* data = static_cast<const std::uint8_t*>(entry->data);
  EXPECT_GE(data, prepared.memory);
  EXPECT_LT(data, prepared.memory + std::uint64_t{prepared.units} * 16);
}

// The process's end of the scenes in the middle of one, with the worker busy: nothing runs and
// nothing is registered afterwards, and a start after it begins at step 0.
TEST_F(ScriptContextsTest, ShutdownJoinsTheWorkerAndAStartAfterItBeginsClean) {
  auto* record = static_cast<std::int32_t*>(AllocGameSpace(16, 16));
  Script start;
  start.Main().Native(3, 3, {2}).Native(3, 4, {}).Wait(100);
  Script busy;
  busy.Native(0, 4, {1}).Spin();
  Write({{1, start.Blob()}, {2, busy.Blob()}});
  ASSERT_EQ(Start(1, static_cast<std::int32_t>(GameAddress(record)), 16), 0);
  TickEventScene(1.0f / 60);
  ASSERT_NE(GetScriptWorker()->thread, nullptr);
  ShutdownEventScenes();
  EXPECT_EQ(GetScriptWorker()->thread, nullptr);
  EXPECT_EQ(g_EventSceneActive, 0);
  EXPECT_EQ(GetEventSceneStep(), -1);
  EXPECT_FALSE(GetEventSceneRegistry()->IsOpen());
  EXPECT_EQ(ScriptDataPointer(GameAddress(record), 4), nullptr);

  Script again;
  again.Main().Set(0, 5).Wait(100);
  Write({{1, again.Blob()}});
  ASSERT_EQ(Start(1), 0);
  TickEventScene(1.0f / 60);
  EXPECT_EQ(GetEventSceneStep(), 0);
  EXPECT_EQ(Result(Current(), 0), 5);
}

TEST_F(ScriptContextsTest, NextSceneThatCannotLoadEndsTheSceneByTheSkipPath) {
  Script start;
  start.Main().Native(3, 3, {40}).Native(3, 4, {}).Wait(100);
  Write({{1, start.Blob()}});
  ASSERT_EQ(Start(1), 0);
  int result = 1;
  ASSERT_TRUE(TickUntil([&] { return result == 0; }, &result));
  EXPECT_EQ(GetEventSceneStep(), 0);
}

TEST_F(ScriptContextsTest, StartFailures) {
  EXPECT_EQ(Start(1), -2);  // no file
  WriteFile(folder_ / "media/data/etc/resource.bin",
            MakeResourceFile({{1, Bytes(32)}}, 16, "KNIL"));
  EXPECT_EQ(Start(1), -2);
  Script s;
  s.Main().Wait(1);
  Write({{1, s.Blob()}, {2, Bytes(40, 7)}});
  EXPECT_EQ(Start(5), -3);  // no such resource
  EXPECT_EQ(Start(2), -3);  // not a script
  EXPECT_FALSE(GetEventSceneRegistry()->IsOpen());
  EXPECT_EQ(g_EventSceneActive, 0);
  EXPECT_EQ(IsEventSceneFinished(), 1);
  EXPECT_EQ(PeekSceneResourceError(), 0);
  EXPECT_EQ(Start(1), 0);
}

TEST_F(ScriptContextsTest, ReadErrorWhilePlayingMakesTheTickAskForTheSkip) {
  Script s;
  s.Main().Native(0, 0, {2}).Wait(100);
  Bytes file = MakeResourceFile({{1, s.Blob()}, {2, Bytes(64, 1)}});
  file.resize(file.size() - 10);  // resource 2 runs past the end
  WriteFile(folder_ / "media/data/etc/resource.bin", file);
  ASSERT_EQ(Start(1), 0);
  EXPECT_EQ(TickEventScene(1.0f / 60), 0);
  EXPECT_EQ(TickEventScene(1.0f / 60), 1);
}

TEST_F(ScriptContextsTest, SlotZeroValueReachesTheStartScript) {
  Script s;
  s.Main().Wait(100);
  Write({{1, s.Blob()}});
  ASSERT_EQ(Start(1, 0x1234), 0);
  EXPECT_EQ(Current().vm.stack()[0], 0x1234);
}

// Opcodes 54 and 55 reach the record slot 0 names, and no byte past it.
TEST_F(ScriptContextsTest, TheSlotZeroRecordIsAllTheScriptsMayReadAndWrite) {
  auto* record = static_cast<std::int32_t*>(AllocGameSpace(16, 16));
  record[0] = 55;
  record[2] = 0;
  const auto address = static_cast<std::int32_t>(GameAddress(record));
  Script s;
  s.Peek(0, 0).Set(1, 66).Poke(0, 1);
  s.Main().Set(2, address + 8).Poke(kResultSlot + 2, 1).Set(3, 1).Wait(100);
  Write({{1, s.Blob()}});
  ASSERT_EQ(Start(1, address, 8), 0);
  EXPECT_EQ(Result(Current(), 0), 55);
  EXPECT_EQ(record[0], 66);
  TickEventScene(1.0f / 60);
  EXPECT_EQ(Current().vm.fault(), ScriptFault::kAddress);
  EXPECT_EQ(Result(Current(), 3), 0);
  EXPECT_EQ(record[2], 0);
  EndEventScene();
  EXPECT_EQ(ScriptDataPointer(static_cast<std::uint32_t>(address), 4), nullptr);
}

}  // namespace
