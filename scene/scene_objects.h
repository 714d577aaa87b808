// Scene objects: what a scene shows is a tree of them per script context. Scripts create them by
// type code, give them ids, hang them under each other and send them numbered commands; every
// frame the tree is walked once to update and once to draw.
//
// Trees come from scripts, so nothing here recurses along them: the passes, searches and the
// release walk the links iteratively, and an object is never moved under itself or one of its
// descendants, so the tree stays one tree.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/game_memory.h"
#include "scene/scene_script_vm.h"

// The render context of the nearest scene renderer above an object (the scene renderer's own).
class SceneRenderContext;
class SceneRootObject;

enum SceneObjectType : std::int32_t {
  kSceneModel = 0,
  kSceneCamera = 1,
  kSceneLight = 2,
  kScenePath = 3,
  kSceneCurve = 4,
  kSceneEffect = 5,
  kSceneNoObject = 6,  // creation fails
  kSceneSoftBodyHost = 7,
  kSceneScreenFilter = 8,
  kSceneRenderer = 9,
};
inline constexpr std::int32_t kSceneObjectTypeCount = 10;

class SceneObject {
 public:
  SceneObject() = default;
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;
  virtual ~SceneObject() = default;

  // A script's command. `result` is the script machine's return register; the command's own
  // arguments are args[0], args[-1], ... in push order from last to first. 1 or 0 for the
  // caller's bookkeeping only. The base does nothing.
  virtual int Command(std::int32_t* result, std::int32_t command, const ScriptArgs& args);

  // The update and draw passes, as hooks of one walk: Enter runs on the way down and says
  // whether the children are visited (it may hand them another context); Leave runs after
  // the children. Base update: when ready and enabled, own update, then the children. Base
  // draw: when ready, own draw if visible, then the children.
  virtual bool EnterUpdatePass(SceneRenderContext*& context, float dt);
  virtual void LeaveUpdatePass(SceneRenderContext* context, float dt);
  virtual bool EnterDrawPass(SceneRenderContext*& context);
  virtual void LeaveDrawPass(SceneRenderContext* context);

  virtual void OwnUpdate(SceneRenderContext* context, float dt);  // clock += dt
  virtual void OwnDraw(SceneRenderContext* context);              // nothing
  virtual void Reset(SceneRenderContext* context);                // clock 0, visible and enabled 1
  // Frees what the object holds outside the context heap: when the scene ends, and when the
  // context is about to be reused.
  virtual void EndRelease(SceneRenderContext* context);
  virtual void ReuseRelease();

  // The passes over this object's subtree, children in list order.
  void UpdatePass(SceneRenderContext* context, float dt);
  void DrawPass(SceneRenderContext* context);
  // Each child's reset (or release) runs when its parent is ready; the walk goes on below it
  // either way, each level gated by its own parent.
  void ResetPass(SceneRenderContext* context);
  void EndReleasePass(SceneRenderContext* context);
  void ReuseReleasePass();

  // Hangs the child at the end of the parent's children (parent null: the root), taking it out
  // of its old place first. False, nothing changed, when the parent is the child itself or one
  // of its descendants.
  static bool AttachChild(SceneRootObject* root, SceneObject* child, SceneObject* parent);
  // Unlinks the child from its parent's children and clears its sibling and parent links.
  static void DetachChild(SceneRootObject* root, SceneObject* child);
  // Depth-first from `root` itself: at each object the object, then its later siblings with
  // their subtrees, then its first child's subtree. The root answers -1.
  static SceneObject* FindById(SceneObject* root, std::int32_t id);

  // Command 1 of most types: move under the object `parentId`. 0, nothing changed, when no
  // object has that id or it lies in this object's subtree.
  int MoveUnder(std::int32_t parentId);

  std::int32_t id = -1;
  std::int32_t type = -1;
  std::int32_t enabled = 1;  // gates the update pass
  std::int32_t visible = 1;  // gates the object's own drawing
  float clock = 0.0f;        // seconds
  SceneObject* nextSibling = nullptr;
  SceneObject* firstChild = nullptr;
  SceneObject* parent = nullptr;
  SceneObject* previousSibling = nullptr;
  SceneRootObject* sceneRoot = nullptr;
  std::int32_t ready = 0;  // set by the type's setup command once its resources exist

 private:
  SceneRenderContext* passContext_ = nullptr;  // what the walk hands this object's children
};

// The root of a context's tree: id -1, always ready, and the context's memory.
class SceneRootObject : public SceneObject {
 public:
  // (Re)initialises the root over the context's heap and second pool; no children.
  void Init(Pool* heap, Pool* secondPool);

  Pool* heap = nullptr;        // objects and their buffers
  Pool* secondPool = nullptr;  // the context's second pool
  std::int32_t drawWord = 0;   // handed to the draw pass and returned from it
};

// The heaps of the context whose root this thread initialised last (each root's Init sets
// them): the preparing context on the worker, the context that plays on the main thread, which
// sets them again at each switch. Per thread, so neither thread sees the other's context.
void SetSceneObjectHeaps(Pool* heap, Pool* secondPool);
Pool* GetSceneObjectHeap();
Pool* GetSceneObjectSecondPool();

// Every object is one block of its root's heap: this header, then the object.
struct SceneObjectBlockHeader {
  Pool* pool;  // the owning pool
  std::uint8_t unused[16 - sizeof(Pool*)];
};
static_assert(sizeof(SceneObjectBlockHeader) == 16);

// An object of the type from the root's heap, with its type and scene root set; the caller
// gives it an id and attaches it. Null for a type outside the table or when the heap is full.
SceneObject* CreateSceneObject(SceneRootObject* root, std::int32_t type);
// Bytes of an object of the type (0 for no object), and its construction in that many bytes.
std::size_t SceneObjectTypeSize(std::int32_t type);
SceneObject* ConstructSceneObjectOfType(std::int32_t type, void* memory);
// Runs the object's destructor; with bit 0 of flags its block goes back to its pool.
void DestroySceneObject(SceneObject* object, int flags);

// Calls function(object, user) for every object of the type, in FindById's order from `start`.
// A 0 from the function stops the walk and the walk answers 0; else 1.
int WalkSceneObjectsOfType(SceneObject* start, std::int32_t type,
                           int (*function)(SceneObject* object, void* user), void* user);

// The frame's passes over a context's tree, from the root with no render context.
void UpdateSceneObjects(SceneRootObject* root, float dt);
// Stores the draw word in the root, draws, and returns the root's draw word afterwards.
std::int32_t DrawSceneObjects(SceneRootObject* root, std::int32_t drawWord);
// The scene's end: the end-release pass, then every object destroyed after its whole subtree;
// the root keeps no children.
void ReleaseSceneObjects(SceneRootObject* root);
// Before a context is reused: the reuse-release pass, then the root forgets its children
// (their memory goes with the context heap's reset).
void ForgetSceneObjects(SceneRootObject* root);
