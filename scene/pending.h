// Stand-ins for the parts of the scene engine that are not built yet: the soft-body scratch, and
// the object types (model, camera, light, path, curve, effect, soft-body host, screen filter, scene
// renderer), which are plain scene objects here: command 0 makes them ready, command 1 moves
// them under another object.
#pragma once
#include <cstddef>
#include <cstdint>

class SceneObject;

// The cloth and rope scratch stack, emptied when the script contexts are laid out.
void ResetSoftBodyScratch();

// Bytes of an object of the type (0 for no object), and its construction in that many bytes.
std::size_t SceneObjectTypeSize(std::int32_t type);
SceneObject* ConstructSceneObjectOfType(std::int32_t type, void* memory);
