// The stage mesh build: when a stage is prepared its textures are looked up once into the
// stage texture table, and every field-object mesh of its mesh table (full and low detail) is
// converted from its packets into a static vertex buffer with draw records per block; the
// sway records of swaying meshes go into their vertices. Released with the stage.
#pragma once
#include <cstdint>

#include "core/draw/mesh_packets.h"
#include "core/draw/stage_mesh_buffers.h"

struct StageTextureDescription;

// One record per mesh table entry in each array; both null and the count 0 when none.
extern StageMesh* g_StageMeshes;     // full detail
extern StageMesh* g_StageLowMeshes;  // low detail
extern std::uint32_t g_StageMeshCount;

// The texture table (published as the stage texture list), the meshes, alpha reference 128.
void PrepareStageTextures();
void ReleaseStageTextures();
// Both mesh arrays from the stage's mesh table, then the sway-list block goes back to the
// load heap.
void BuildStageMeshArrays();
void ReleaseStageMeshArrays();
// One mesh from its data (the chain and the stage data after it); descriptions may be null.
void BuildStageMesh(StageMesh* record, MeshChain meshData,
                    const StageTextureDescription* descriptions, std::uint32_t descriptionCount,
                    bool lit);
