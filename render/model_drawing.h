// The draw-group drawing of models: a node's draw groups drawn with the model shader set of
// core/draw, each group's format column, bone matrices and texture-set cell chosen from its
// record.
//
// The draw path relies on the model loader's checks of palette entries, pair bones, mesh
// indexes and draw records and adds none per draw.
#pragma once
#include <cstdint>

struct DrawNode;
struct ModelInstance;
struct TextureSet;

// Pass selectors of the draw routines.
inline constexpr int kDrawAllGroups = 0;
inline constexpr int kDrawWithoutFourBones = 1;
inline constexpr int kDrawFourBonesOnly = 2;

// The node's groups: `model` null draws the node's own instance. Blend preset 2 draws both
// lists whole, without hooks, with blending and stage 0 alpha off.
void DrawModelGeometry(DrawNode* node, TextureSet* set, ModelInstance* model, int pass);
// One list, then the hooks that follow it.
void DrawModelFirstGroups(DrawNode* node, ModelInstance* model, TextureSet* set, int pass);
void DrawModelSecondGroups(DrawNode* node, ModelInstance* model, TextureSet* set, int pass);
// `count` groups whose header-part offsets are the u32 words at `groupOffsets`.
void DrawGroupList(DrawNode* node, ModelInstance* model, TextureSet* set,
                   const std::uint8_t* groupOffsets, std::uint32_t count, int pass);
// The group at header-part offset `group` of the model.
void DrawRigidGroup(DrawNode* node, ModelInstance* model, std::uint32_t group);
void DrawSkinnedGroup(DrawNode* node, ModelInstance* model, std::uint32_t group, int matrices,
                      int vertexPreset);
