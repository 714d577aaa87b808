// Stand-ins until the scene player and the scene object types are built.
#include "scene/pending.h"

#include <new>

#include "core/stand_in_calls.h"
#include "scene/scene_objects.h"

void ResetSoftBodyScratch() { NoteStandInCall("ResetSoftBodyScratch"); }

namespace {

class StandInSceneObject : public SceneObject {
 public:
  int Command(std::int32_t*, std::int32_t command, const ScriptArgs& args) override {
    if (command == 0) {
      ready = 1;
      return 1;
    }
    if (command == 1) return MoveUnder(args.Int(0));
    return 0;
  }
};

}  // namespace

std::size_t SceneObjectTypeSize(std::int32_t type) {
  if (type < 0 || type >= kSceneObjectTypeCount || type == kSceneNoObject) return 0;
  return sizeof(StandInSceneObject);
}

SceneObject* ConstructSceneObjectOfType(std::int32_t type, void* memory) {
  if (SceneObjectTypeSize(type) == 0) return nullptr;
  return new (memory) StandInSceneObject;
}
