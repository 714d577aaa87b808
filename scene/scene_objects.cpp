/*
 * Keeps the tree of scene objects: its links, its passes, and the pool blocks the objects live in.
 * An object is created, given an id and attached; from then on the update, draw, reset and release
 * passes reach it through WalkSubtree, while lookups by id or type go through WalkSearchOrder.
 * Both walks use just the tree's links and no stack or visited marks, so the links must be
 * consistent and must not change while a walk runs. A tree ends in ReleaseSceneObjects, which
 * destroys the objects, or in ForgetSceneObjects, which merely drops them.
 */
#include "scene/scene_objects.h"

namespace {

// Pre-order over `start`'s subtree, children in list order, without recursion. enter(object)
// says whether to go below it; leave(object) runs once its children are done (entered objects
// only).
template <class Enter, class Leave>
void WalkSubtree(SceneObject* start, Enter enter, Leave leave) {
  // A refused object gets no leave call and its children are not looked at.
  if (!enter(start)) return;
  SceneObject* node = start->firstChild;
  if (!node) {
    leave(start);
    return;
  }
  // At the top of the loop node lies below start and has not been entered yet. For S with children
  // A (child A1) and B the order is: enter S, A, A1, leave A1, A, enter B, leave B, S.
  for (;;) {
    if (enter(node)) {
      if (node->firstChild) {
        node = node->firstChild;
        continue;
      }
      leave(node);
    }
    // Running out of siblings means the parent's children are done, so the parent is left on the
    // way up. The test against start comes before its siblings are looked at, which keeps the walk
    // inside the subtree.
    while (!node->nextSibling) {
      node = node->parent;
      leave(node);
      if (node == start) return;
    }
    node = node->nextSibling;
  }
}

// FindById's order: at each object the object, then its later siblings with their subtrees,
// then its first child's subtree. That is a pre-order over the tree seen as a binary tree with
// the next sibling on the left and the first child on the right, walked here through the
// previous-sibling and parent links. visit(object) returns true to stop there.
template <class Visit>
SceneObject* WalkSearchOrder(SceneObject* start, Visit visit) {
  // The start's own later siblings belong to the search too, unlike in WalkSubtree.
  SceneObject* node = start;
  for (;;) {
    if (visit(node)) return node;
    if (node->nextSibling) {
      node = node->nextSibling;
      continue;
    }
    if (node->firstChild) {
      node = node->firstChild;
      continue;
    }
    // Back up to the nearest object whose later siblings are done and whose children are not.
    for (;;) {
      // Tested before the links are followed, so a start with earlier siblings or a parent does
      // not let the walk escape upwards.
      if (node == start) return nullptr;
      // A node with an earlier sibling was reached from that sibling, whose children are still
      // due. A first child was reached from its parent, which is then finished as well. With
      // children 1 (11, 12), 2 (21) and 3 the order is 1, 2, 3, 21, 11, 12.
      if (SceneObject* before = node->previousSibling) {
        if (before->firstChild) {
          node = before->firstChild;
          break;
        }
        node = before;
      } else {
        node = node->parent;
      }
    }
  }
}

}  // namespace

// --- the base operations

int SceneObject::Command(std::int32_t*, std::int32_t, const ScriptArgs&) { return 0; }

bool SceneObject::EnterUpdatePass(SceneRenderContext*& context, float dt) {
  // Either flag stops the whole subtree, so the clocks below a disabled object stand still.
  if (!ready || !enabled) return false;
  OwnUpdate(context, dt);
  return true;
}
void SceneObject::LeaveUpdatePass(SceneRenderContext*, float) {}

bool SceneObject::EnterDrawPass(SceneRenderContext*& context) {
  if (!ready) return false;
  // Hiding an object skips its own drawing but not its children's.
  if (visible) OwnDraw(context);
  return true;
}
void SceneObject::LeaveDrawPass(SceneRenderContext*) {}

void SceneObject::OwnUpdate(SceneRenderContext*, float dt) { clock += dt; }
void SceneObject::OwnDraw(SceneRenderContext*) {}
// Leaves ready, the id and the links alone, so a reset object keeps its place and its setup.
void SceneObject::Reset(SceneRenderContext*) {
  clock = 0.0f;
  visible = 1;
  enabled = 1;
}
void SceneObject::EndRelease(SceneRenderContext*) {}
void SceneObject::ReuseRelease() {}

// --- passes

void SceneObject::UpdatePass(SceneRenderContext* context, float dt) {
  WalkSubtree(
      this,
      [&](SceneObject* o) {
        // The parent was entered earlier in this same walk, so its passContext_ is current.
        // EnterUpdatePass gets the local copy by reference and may replace it.
        SceneRenderContext* c = o == this ? context : o->parent->passContext_;
        if (!o->EnterUpdatePass(c, dt)) return false;
        // Stored per object after entering, so a replaced context reaches the descendants and this
        // object's Leave call, but not its siblings.
        o->passContext_ = c;
        return true;
      },
      [&](SceneObject* o) { o->LeaveUpdatePass(o->passContext_, dt); });
}

void SceneObject::DrawPass(SceneRenderContext* context) {
  WalkSubtree(
      this,
      [&](SceneObject* o) {
        // The draw pass uses the same passContext_ field and rewrites it on the way down, so
        // nothing left by the update pass is read.
        SceneRenderContext* c = o == this ? context : o->parent->passContext_;
        if (!o->EnterDrawPass(c)) return false;
        o->passContext_ = c;
        return true;
      },
      [&](SceneObject* o) { o->LeaveDrawPass(o->passContext_); });
}

void SceneObject::ResetPass(SceneRenderContext* context) {
  WalkSubtree(
      this,
      [&](SceneObject* o) {
        // The starting object is skipped, and testing that first also avoids its parent, which is
        // null for the root. Returning true in any case lets the walk pass a parent that is not
        // ready: its child is skipped, but a grandchild under a ready child is still reset.
        if (o != this && o->parent->ready) o->Reset(context);
        return true;
      },
      [](SceneObject*) {});
}

void SceneObject::EndReleasePass(SceneRenderContext* context) {
  WalkSubtree(
      this,
      [&](SceneObject* o) {
        if (o != this && o->parent->ready) o->EndRelease(context);
        return true;
      },
      [](SceneObject*) {});
}

void SceneObject::ReuseReleasePass() {
  WalkSubtree(
      this,
      [&](SceneObject* o) {
        if (o != this && o->parent->ready) o->ReuseRelease();
        return true;
      },
      [](SceneObject*) {});
}

// --- the tree

bool SceneObject::AttachChild(SceneRootObject* root, SceneObject* child, SceneObject* parent) {
  if (!parent) parent = root;
  // Catches a null child, and a null parent when there was no root to fall back on.
  if (!child || !parent) return false;
  // Only an object with children can be an ancestor of the new parent.
  if (parent == child) return false;
  // The climb to the top is skipped for a childless object. It runs before anything is unlinked,
  // so a refusal leaves the tree as it was.
  if (child->firstChild)
    for (SceneObject* above = parent->parent; above; above = above->parent)
      if (above == child) return false;
  // Attaching to the same parent again therefore moves the child to the end of the list.
  if (child->parent) DetachChild(root, child);
  child->parent = parent;
  child->nextSibling = nullptr;
  child->previousSibling = nullptr;
  if (!parent->firstChild) {
    parent->firstChild = child;
    return true;
  }
  // No tail pointer is kept, so attaching costs one step per existing sibling.
  SceneObject* last = parent->firstChild;
  while (last->nextSibling) last = last->nextSibling;
  last->nextSibling = child;
  child->previousSibling = last;
  return true;
}

void SceneObject::DetachChild(SceneRootObject*, SceneObject* child) {
  if (!child || !child->parent) return;
  // A first child has no previous sibling, so the parent's firstChild has to move on instead. The
  // child's own firstChild is untouched: its subtree goes with it.
  if (child->previousSibling)
    child->previousSibling->nextSibling = child->nextSibling;
  else
    child->parent->firstChild = child->nextSibling;
  if (child->nextSibling) child->nextSibling->previousSibling = child->previousSibling;
  child->nextSibling = nullptr;
  child->previousSibling = nullptr;
  child->parent = nullptr;
}

SceneObject* SceneObject::FindById(SceneObject* root, std::int32_t id) {
  if (!root) return nullptr;
  // Ids need not be unique; the first match in search order wins.
  return WalkSearchOrder(root, [id](SceneObject* o) { return o->id == id; });
}

int SceneObject::MoveUnder(std::int32_t parentId) {
  // Objects without an id also carry -1, but the root is visited first, so -1 moves the object
  // under the root.
  SceneObject* target = FindById(sceneRoot, parentId);
  if (!target) return 0;
  return AttachChild(sceneRoot, this, target) ? 1 : 0;
}

namespace {
thread_local Pool* g_SceneObjectHeap = nullptr;
thread_local Pool* g_SceneObjectSecondPool = nullptr;
}  // namespace

void SetSceneObjectHeaps(Pool* heap, Pool* secondPool) {
  g_SceneObjectHeap = heap;
  g_SceneObjectSecondPool = secondPool;
}
Pool* GetSceneObjectHeap() { return g_SceneObjectHeap; }
Pool* GetSceneObjectSecondPool() { return g_SceneObjectSecondPool; }

void SceneRootObject::Init(Pool* contextHeap, Pool* contextSecondPool) {
  id = -1;
  type = -1;
  enabled = 1;
  visible = 1;
  clock = 0.0f;
  // Only the links are cleared: children from an earlier use are not destroyed here.
  nextSibling = firstChild = parent = previousSibling = nullptr;
  sceneRoot = this;
  ready = 1;
  heap = contextHeap;
  secondPool = contextSecondPool;
  drawWord = 0;
  SetSceneObjectHeaps(contextHeap, contextSecondPool);
}

// --- object memory

SceneObject* CreateSceneObject(SceneRootObject* root, std::int32_t type) {
  if (!root || !root->heap || type < 0 || type >= kSceneObjectTypeCount) return nullptr;
  std::size_t size = SceneObjectTypeSize(type);
  if (size == 0) return nullptr;
  void* block = AllocPool(root->heap, sizeof(SceneObjectBlockHeader) + size);
  if (!block) return nullptr;
  auto* header = static_cast<SceneObjectBlockHeader*>(block);
  // Kept in the block so that DestroySceneObject can return it without knowing the root.
  header->pool = root->heap;
  SceneObject* object = ConstructSceneObjectOfType(type, header + 1);
  if (!object) {
    FreePoolBlock(root->heap, block);
    return nullptr;
  }
  object->type = type;
  object->sceneRoot = root;
  return object;
}

// Does not unlink the object: one that is still in the tree must go through DetachChild first, or
// its neighbours keep pointing at it.
void DestroySceneObject(SceneObject* object, int flags) {
  if (!object) return;
  auto* header = reinterpret_cast<SceneObjectBlockHeader*>(object) - 1;
  Pool* pool = header->pool;
  object->~SceneObject();
  if (flags & 1) FreePoolBlock(pool, header);
}

int WalkSceneObjectsOfType(SceneObject* start, std::int32_t type,
                           int (*function)(SceneObject* object, void* user), void* user) {
  if (!start || !function) return 1;
  SceneObject* stopped = WalkSearchOrder(
      start, [&](SceneObject* o) { return o->type == type && function(o, user) == 0; });
  return stopped ? 0 : 1;
}

// --- per frame and release

void UpdateSceneObjects(SceneRootObject* root, float dt) {
  if (root) root->UpdatePass(nullptr, dt);
}

std::int32_t DrawSceneObjects(SceneRootObject* root, std::int32_t drawWord) {
  if (!root) return drawWord;
  root->drawWord = drawWord;
  root->DrawPass(nullptr);
  return root->drawWord;
}

void ReleaseSceneObjects(SceneRootObject* root) {
  if (!root) return;
  // Runs while the tree is still whole, since each object's end-release depends on its parent's
  // ready flag.
  root->EndReleasePass(nullptr);
  // Destroy the first leaf, then carry on from its parent: every object goes after its whole
  // subtree, and no walk starts over from the root.
  SceneObject* node = root->firstChild;
  while (node) {
    while (node->firstChild) node = node->firstChild;
    // Read before detaching clears the link and destroying frees the object.
    SceneObject* up = node->parent;
    SceneObject::DetachChild(root, node);
    DestroySceneObject(node, 1);
    // The root must not become node: once childless it would count as a leaf and be destroyed. For
    // A (A1, A2) and B the order is A1, A2, A, B.
    node = up == root ? root->firstChild : up;
  }
}

void ForgetSceneObjects(SceneRootObject* root) {
  if (!root) return;
  root->ReuseReleasePass();
  // No destructor runs for the dropped objects, so whatever they hold outside the heap has to be
  // freed by the pass above.
  root->firstChild = nullptr;
}
