// Stand-ins for the parts of the scene engine that are not built yet: the soft-body scratch and
// sets, the effect object (type 5, a plain scene object: command 0 makes it ready, command 1
// moves it under another object) and the effect manager of the scene renderer.
//
// Setup commands run on the scene worker, so these note their calls in a record of their own
// under a lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/math3d.h"

class SceneObject;
struct DrawNode;
struct Pool;
struct TextureSet;

// The cloth and rope scratch stack, emptied when the script contexts are laid out.
void ResetSoftBodyScratch();

// The calls noted by the scene's stand-ins since the last clear, in order.
std::vector<std::string> SceneStandInCalls();
void ClearSceneStandInCalls();

// Bytes of an effect object, and its construction in that many bytes.
std::size_t SceneEffectObjectSize();
SceneObject* ConstructSceneEffectObject(void* memory);

// The scene renderer's effect manager: Init answers g_PendingEffectManagerInitResult (1 unless
// a test chose otherwise); Update, Draw, ResetAll and Shutdown are noted. Draw hands the word
// back.
extern int g_PendingEffectManagerInitResult;
class SceneEffectManager {
 public:
  int Init(Pool* heap, Pool* renderPool, int particleBuckets, int slots);
  void Update(const ViewTransform* view, float dt);
  std::int32_t Draw(std::int32_t word, TextureSet* textures, const ViewTransform* view);
  void ResetAll();
  void Shutdown();

  std::uint32_t textureBankWord = 0;
};

// The soft-body host's set: every call is noted; preparing a blob answers
// g_PendingSoftBodyBlob (null unless a test chose a block).
extern void* g_PendingSoftBodyBlob;
class SoftBodySet {
 public:
  void* PrepareBlob(void* data, std::size_t bytes);
  int Init();
  int AttachBlob(int slot, void* blob);
  void RestartAll();
  void SetVisible(std::int32_t on);
  void SetSimulating(std::int32_t on);
  int HookModel(DrawNode* node, std::int32_t textureBase);
  void Unhook();
  void SetModelSource(std::int32_t slot, DrawNode* node);
  void BindColliders(std::int32_t slot, std::int32_t key);
  void SetPreRoll(float time, float step);
  void SetWind(const Vec4& wind);
};
