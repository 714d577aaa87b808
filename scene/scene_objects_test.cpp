#include "scene/scene_objects.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "core/game_address_space.h"
#include "platform/testing/small_stack_thread.h"

namespace {

using Log = std::vector<std::string>;

// An object that notes each operation as a letter and its id: u update, d draw, r reset,
// e end-release, q reuse-release, x destroyed; U and D when its update or draw pass leaves it.
class Probe : public SceneObject {
 public:
  explicit Probe(Log* log) : log_(log) {}
  ~Probe() override { Note("x"); }
  bool EnterUpdatePass(SceneRenderContext*& context, float dt) override {
    bool down = SceneObject::EnterUpdatePass(context, dt);
    if (down && substitute) context = substitute;
    return down;
  }
  void LeaveUpdatePass(SceneRenderContext*, float) override { Note("U"); }
  void LeaveDrawPass(SceneRenderContext*) override { Note("D"); }
  void OwnUpdate(SceneRenderContext* context, float dt) override {
    SceneObject::OwnUpdate(context, dt);
    seen = context;
    Note("u");
  }
  void OwnDraw(SceneRenderContext*) override {
    Note("d");
    sceneRoot->drawWord += 1;
  }
  void Reset(SceneRenderContext* context) override {
    SceneObject::Reset(context);
    Note("r");
  }
  void EndRelease(SceneRenderContext*) override { Note("e"); }
  void ReuseRelease() override { Note("q"); }

  SceneRenderContext* substitute = nullptr;
  SceneRenderContext* seen = nullptr;

 private:
  void Note(const char* what) {
    if (log_) log_->push_back(what + std::to_string(id));
  }
  Log* log_;
};

class SceneObjectsTest : public ::testing::Test {
 protected:
  SceneObjectsTest() {
    memory = AllocGameSpace(kUnits * 16, 4096);
    EXPECT_TRUE(InitPool(&heap, memory, kUnits));
    root.Init(&heap, nullptr);
  }

  // A probe in the root's heap, laid out as CreateSceneObject lays out objects.
  Probe* Make(std::int32_t id, SceneObject* parent, std::int32_t ready = 1) {
    void* block = AllocPool(&heap, sizeof(SceneObjectBlockHeader) + sizeof(Probe));
    EXPECT_NE(block, nullptr);
    static_cast<SceneObjectBlockHeader*>(block)->pool = &heap;
    auto* p = new (static_cast<SceneObjectBlockHeader*>(block) + 1) Probe(&log);
    p->id = id;
    p->ready = ready;
    p->sceneRoot = &root;
    EXPECT_TRUE(SceneObject::AttachChild(&root, p, parent));
    return p;
  }

  // The ids in walk order of every object of the type.
  std::vector<int> Walk(SceneObject* start, std::int32_t type) {
    std::vector<int> ids;
    WalkSceneObjectsOfType(
        start, type,
        [](SceneObject* o, void* user) {
          static_cast<std::vector<int>*>(user)->push_back(o->id);
          return 1;
        },
        &ids);
    return ids;
  }

  static constexpr std::uint32_t kUnits = 0x10000;  // 1 MiB
  void* memory = nullptr;
  Pool heap;
  SceneRootObject root;
  Log log;
};

TEST_F(SceneObjectsTest, FindByIdSearchesLaterSiblingsBeforeChildren) {
  EXPECT_EQ(SceneObject::FindById(&root, -1), &root);
  Probe* a = Make(1, nullptr);
  Probe* b = Make(2, nullptr);
  Probe* c = Make(3, nullptr);
  Probe* b1 = Make(21, b);
  Probe* a1 = Make(11, a);
  Make(12, a);
  Make(111, a1);
  (void)c;
  for (SceneObject* o = root.firstChild; o; o = o->nextSibling) o->type = 3;
  for (int id : {21, 11, 12, 111}) SceneObject::FindById(&root, id)->type = 3;
  EXPECT_EQ(Walk(&root, 3), (std::vector<int>{1, 2, 3, 21, 11, 12, 111}));
  // Two objects of one id: the later sibling's subtree comes before the first child's.
  b1->id = 11;
  EXPECT_EQ(SceneObject::FindById(&root, 11), b1);
  EXPECT_EQ(SceneObject::FindById(&root, 99), nullptr);
  // From an object: itself, its later siblings with their subtrees, then its own children.
  EXPECT_EQ(Walk(b, 3), (std::vector<int>{2, 3, 11}));
  EXPECT_EQ(Walk(a1, 3), (std::vector<int>{11, 12, 111}));
}

TEST_F(SceneObjectsTest, AStoppedWalkAnswersZero) {
  for (int id = 1; id <= 5; ++id) Make(id, nullptr)->type = kSceneRenderer;
  struct Count {
    int calls = 0;
  } count;
  auto stopAtThird = [](SceneObject*, void* user) {
    return ++static_cast<Count*>(user)->calls == 3 ? 0 : 1;
  };
  EXPECT_EQ(WalkSceneObjectsOfType(&root, kSceneRenderer, stopAtThird, &count), 0);
  EXPECT_EQ(count.calls, 3);
  // The last renderer in walk order, as models and effects look for theirs.
  SceneObject* last = nullptr;
  auto keep = [](SceneObject* o, void* user) {
    *static_cast<SceneObject**>(user) = o;
    return 1;
  };
  EXPECT_EQ(WalkSceneObjectsOfType(&root, kSceneRenderer, keep, &last), 1);
  EXPECT_EQ(last->id, 5);
}

TEST_F(SceneObjectsTest, NotReadyObjectsGateTheirSubtree) {
  Probe* p = Make(1, nullptr, 0);  // not ready
  Probe* c = Make(2, p);
  Make(3, c);
  Probe* q = Make(4, nullptr);
  q->enabled = 0;
  Make(5, q);
  Probe* r = Make(6, nullptr);
  r->visible = 0;
  Make(7, r);

  UpdateSceneObjects(&root, 0.5f);
  EXPECT_EQ(log, (Log{"u6", "u7", "U7", "U6"}));
  EXPECT_EQ(c->clock, 0.0f);
  EXPECT_EQ(root.clock, 0.5f);

  log.clear();
  EXPECT_EQ(DrawSceneObjects(&root, 40), 40 + 3);  // each own draw adds 1 to the word
  EXPECT_EQ(log, (Log{"d4", "d5", "D5", "D4", "d7", "D7", "D6"}));

  // Resets and releases: each gated by the parent's ready flag, the walk going on below.
  log.clear();
  root.ResetPass(nullptr);
  EXPECT_EQ(log, (Log{"r1", "r3", "r4", "r5", "r6", "r7"}));
  EXPECT_EQ(r->visible, 1);
  EXPECT_EQ(q->enabled, 1);
  log.clear();
  root.EndReleasePass(nullptr);
  EXPECT_EQ(log, (Log{"e1", "e3", "e4", "e5", "e6", "e7"}));
  log.clear();
  ForgetSceneObjects(&root);
  EXPECT_EQ(log, (Log{"q1", "q3", "q4", "q5", "q6", "q7"}));
  EXPECT_EQ(root.firstChild, nullptr);
}

TEST_F(SceneObjectsTest, AContextGivenToChildrenStaysWithThem) {
  int contextA = 0;
  auto* own = reinterpret_cast<SceneRenderContext*>(&contextA);
  Probe* x = Make(1, nullptr);
  x->substitute = own;
  Probe* x1 = Make(2, x);
  Probe* x11 = Make(3, x1);
  Probe* y = Make(4, nullptr);
  UpdateSceneObjects(&root, 1.0f);
  EXPECT_EQ(x->seen, nullptr);
  EXPECT_EQ(x1->seen, own);
  EXPECT_EQ(x11->seen, own);
  EXPECT_EQ(y->seen, nullptr);
  EXPECT_EQ(log, (Log{"u1", "u2", "u3", "U3", "U2", "U1", "u4", "U4"}));
}

TEST_F(SceneObjectsTest, ReleaseDestroysEachObjectAfterItsSubtree) {
  std::uint64_t freeBefore = CountPoolFreeBytes(&heap);
  Probe* a = Make(1, nullptr);
  Probe* a1 = Make(2, a);
  Make(3, a1);
  Make(4, a);
  Make(5, nullptr);
  a->ready = 0;  // its children's end-release is skipped, their destruction is not
  ReleaseSceneObjects(&root);
  EXPECT_EQ(log, (Log{"e1", "e3", "e5", "x3", "x2", "x4", "x1", "x5"}));
  EXPECT_EQ(root.firstChild, nullptr);
  EXPECT_EQ(CountPoolFreeBytes(&heap), freeBefore);
}

TEST_F(SceneObjectsTest, MovesNeverMakeACycle) {
  std::uint64_t freeBefore = CountPoolFreeBytes(&heap);
  SceneObject* a = CreateSceneObject(&root, kSceneCamera);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->type, kSceneCamera);
  EXPECT_EQ(a->sceneRoot, &root);
  EXPECT_EQ(a->ready, 0);
  EXPECT_EQ(a->parent, nullptr);
  a->id = 1;
  SceneObject::AttachChild(&root, a, nullptr);
  SceneObject* b = CreateSceneObject(&root, kSceneLight);
  b->id = 2;
  SceneObject::AttachChild(&root, b, a);
  SceneObject* c = CreateSceneObject(&root, kSceneModel);
  c->id = 3;
  SceneObject::AttachChild(&root, c, nullptr);

  std::int32_t result = 0;
  bool fault = false;
  auto command = [&](SceneObject* o, std::int32_t cmd, std::int32_t arg) {
    std::int32_t slots[] = {99, arg};
    return o->Command(&result, cmd, ScriptArgs(slots, 1, 1, &fault));
  };
  EXPECT_EQ(command(a, 0, 0), 1);  // stand-in setup: ready
  EXPECT_EQ(a->ready, 1);
  EXPECT_EQ(command(a, 1, 2), 0);  // under its own child: refused
  EXPECT_EQ(command(a, 1, 1), 0);  // under itself: refused
  EXPECT_EQ(a->parent, &root);
  EXPECT_EQ(b->parent, a);
  EXPECT_EQ(root.firstChild, a);
  EXPECT_EQ(a->nextSibling, c);
  EXPECT_FALSE(SceneObject::AttachChild(&root, &root, b));  // the root under its descendant
  EXPECT_EQ(command(c, 1, 77), 0);                          // no such id: stays
  EXPECT_EQ(c->parent, &root);
  EXPECT_EQ(command(a, 1, 3), 1);  // a legal move: detach, then last child of c
  EXPECT_EQ(a->parent, c);
  EXPECT_EQ(root.firstChild, c);
  EXPECT_EQ(c->firstChild, a);
  EXPECT_EQ(command(a, 1, -1), 1);  // back under the root, at the end
  EXPECT_EQ(root.firstChild, c);
  EXPECT_EQ(c->nextSibling, a);
  EXPECT_EQ(a->previousSibling, c);
  EXPECT_EQ(c->firstChild, nullptr);
  EXPECT_FALSE(fault);

  ReleaseSceneObjects(&root);
  EXPECT_EQ(CountPoolFreeBytes(&heap), freeBefore);
}

TEST_F(SceneObjectsTest, CreationRefusesUnknownTypesAndAFullHeap) {
  for (std::int32_t type : {-1, 6, 10, 1000}) EXPECT_EQ(CreateSceneObject(&root, type), nullptr);
  for (std::int32_t type : {0, 1, 2, 3, 4, 5, 7, 8, 9}) {
    SceneObject* o = CreateSceneObject(&root, type);
    ASSERT_NE(o, nullptr) << type;
    EXPECT_EQ(o->type, type);
    EXPECT_EQ(o->id, -1);
    EXPECT_EQ((reinterpret_cast<SceneObjectBlockHeader*>(o) - 1)->pool, &heap);
  }
  int created = 0;
  while (CreateSceneObject(&root, kSceneModel)) ++created;
  EXPECT_GT(created, 100);
  EXPECT_EQ(CreateSceneObject(&root, kSceneModel), nullptr);
}

// A chain of objects, each under the one before: deep enough that any walk recursing along it
// would overflow the small stack the walks run on here.
struct DeepChain {
  SceneRootObject* root;
  int depth;
  float updatedClock = -1.0f;
  float resetClock = -1.0f;
  int walked = 0;
};

void* WalkDeepChain(void* p) {
  auto* chain = static_cast<DeepChain*>(p);
  SceneRootObject* root = chain->root;
  UpdateSceneObjects(root, 1.0f);
  DrawSceneObjects(root, 0);
  SceneObject* deepest = SceneObject::FindById(root, chain->depth);
  if (!deepest) return nullptr;
  chain->updatedClock = deepest->clock;
  root->ResetPass(nullptr);
  chain->resetClock = deepest->clock;
  WalkSceneObjectsOfType(
      root, kScenePath,
      [](SceneObject*, void* user) {
        ++static_cast<DeepChain*>(user)->walked;
        return 1;
      },
      chain);
  ReleaseSceneObjects(root);
  return nullptr;
}

TEST(SceneObjectTree, DeepTreesWalkWithoutRecursion) {
  constexpr std::uint32_t units = 0x100000;  // 16 MiB
  Pool heap;
  ASSERT_TRUE(InitPool(&heap, AllocGameSpace(std::size_t{units} * 16, 4096), units));
  SceneRootObject root;
  root.Init(&heap, nullptr);
  constexpr int depth = 20000;  // far deeper than a 256 KiB stack recurses
  SceneObject* parent = nullptr;
  for (int id = 1; id <= depth; ++id) {
    SceneObject* o = CreateSceneObject(&root, kScenePath);
    ASSERT_NE(o, nullptr);
    o->id = id;
    o->ready = 1;
    ASSERT_TRUE(SceneObject::AttachChild(&root, o, parent));
    parent = o;
  }
  // Moving the top of the chain under its deepest object is refused.
  EXPECT_FALSE(SceneObject::AttachChild(&root, root.firstChild, parent));

  DeepChain chain{&root, depth};
  ASSERT_TRUE(platform::testing::RunOnSmallStack(256 * 1024, WalkDeepChain, &chain));
  EXPECT_EQ(chain.updatedClock, 1.0f);
  EXPECT_EQ(chain.resetClock, 0.0f);
  EXPECT_EQ(chain.walked, depth);
  EXPECT_EQ(root.firstChild, nullptr);
}

}  // namespace
