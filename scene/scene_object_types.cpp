// Creation by type code: the construction of each object type in its block.
#include <new>

#include "scene/effect_object.h"
#include "scene/scene_models.h"
#include "scene/scene_objects.h"
#include "scene/scene_renderer.h"
#include "scene/scene_staging.h"

// CreateSceneObject allocates this many bytes plus a header and constructs into them, so this
// switch and the one in ConstructSceneObjectOfType must name the same class for each type. A
// larger class there would write past its block.
std::size_t SceneObjectTypeSize(std::int32_t type) {
  switch (type) {
    case kSceneModel:
      return sizeof(SceneModel);
    case kSceneCamera:
      return sizeof(SceneCamera);
    case kSceneLight:
      return sizeof(SceneLight);
    case kScenePath:
      return sizeof(ScenePath);
    case kSceneCurve:
      return sizeof(SceneCurve);
    case kSceneEffect:
      return sizeof(SceneEffectObject);
    case kSceneSoftBodyHost:
      return sizeof(SoftBodyHost);
    case kSceneScreenFilter:
      return sizeof(SceneScreenFilter);
    case kSceneRenderer:
      return sizeof(SceneRenderer);
    default:
      // Covers kSceneNoObject (6) as well as codes outside the enum; the 0 is what makes creation
      // fail before it allocates.
      return 0;
  }
}

// The memory stays the caller's and must be large and aligned enough for the class.
// DestroySceneObject steps back from the SceneObject pointer to find the block header, so
// SceneObject has to sit at the very start of each class built here.
SceneObject* ConstructSceneObjectOfType(std::int32_t type, void* memory) {
  switch (type) {
    case kSceneModel:
      return new (memory) SceneModel;
    case kSceneCamera:
      return new (memory) SceneCamera;
    case kSceneLight:
      return new (memory) SceneLight;
    case kScenePath:
      return new (memory) ScenePath;
    case kSceneCurve:
      return new (memory) SceneCurve;
    case kSceneEffect:
      return new (memory) SceneEffectObject;
    case kSceneSoftBodyHost:
      return new (memory) SoftBodyHost;
    case kSceneScreenFilter:
      return new (memory) SceneScreenFilter;
    case kSceneRenderer:
      return new (memory) SceneRenderer;
    default:
      return nullptr;
  }
}
