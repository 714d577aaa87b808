// Stand-in for the stage objects until they are built: part lists and handles kept in
// small tables that the callers' tests fill, and the stage data the tests place.
#include "battle/combat/pending.h"

#include <map>
#include <string>

#include "battle/combat/stage_object_parts.h"
#include "core/stand_in_calls.h"

PendingStageParts g_PendingStageParts;

void SaveVehicleState(std::uint8_t*) { NoteStandInCall("SaveVehicleState"); }
void SaveFieldItemState(std::uint8_t*) { NoteStandInCall("SaveFieldItemState"); }
void SaveStageObjectState(std::uint8_t*) { NoteStandInCall("SaveStageObjectState"); }

std::int32_t FirstStageObjectPart(std::uint32_t group) {
  return group < g_PendingStageParts.first.size() ? g_PendingStageParts.first[group]
                                                  : kNoStageObjectPart;
}

std::int32_t NextStageObjectPart(std::uint32_t part) {
  return part < g_PendingStageParts.next.size() ? g_PendingStageParts.next[part]
                                                : kNoStageObjectPart;
}

void SetStageObjectPartCallback(std::uint32_t part, std::uint32_t handle) {
  if (part < g_PendingStageParts.handle.size()) g_PendingStageParts.handle[part] = handle;
}

void StepStageObjectPart(std::uint32_t part, std::uint32_t a, std::uint32_t group) {
  g_PendingStageParts.steps.push_back({part, a, group});
}

void ResetStageState() { NoteStandInCall("ResetStageState"); }
void LoadFieldItemModels() { NoteStandInCall("LoadFieldItemModels"); }
void FreeFieldItemModels() { NoteStandInCall("FreeFieldItemModels"); }
void LoadProjectileResources() { NoteStandInCall("LoadProjectileResources"); }
void FreeProjectileResources() { NoteStandInCall("FreeProjectileResources"); }

float g_PendingGroundHeight = 0.0f;
std::array<std::uint8_t*, 9> g_PendingStageNodeLists{};

float QueryGroundBelow(const Vec4&, Vec4* normal, CollisionMesh** mesh) {
  if (normal) *normal = {0.0f, 1.0f, 0.0f, 1.0f};
  if (mesh) *mesh = nullptr;
  return g_PendingGroundHeight;
}

std::uint8_t* GetStageNodeList(int k) {
  return k >= 0 && k < static_cast<int>(g_PendingStageNodeLists.size())
             ? g_PendingStageNodeLists[static_cast<std::size_t>(k)]
             : nullptr;
}

namespace {
void* g_colourGrid = nullptr;
std::uint32_t g_colourGridBytes = 0;
}  // namespace

void* GetStageColourGrid(std::uint32_t* bytes) {
  *bytes = g_colourGridBytes;
  return g_colourGrid;
}

void SetPendingStageColourGrid(void* block, std::uint32_t bytes) {
  g_colourGrid = block;
  g_colourGridBytes = block ? bytes : 0;
}

PendingStageMeshData g_PendingStageMeshData;

namespace {

const std::uint8_t* PendingStageData(std::uint32_t* bytes) {
  *bytes = g_PendingStageMeshData.data ? g_PendingStageMeshData.dataBytes : 0;
  return g_PendingStageMeshData.data;
}

const StageMeshTableEntry* PendingMeshTable(std::uint32_t* entries) {
  *entries = g_PendingStageMeshData.meshTable ? g_PendingStageMeshData.meshTableEntries : 0;
  return g_PendingStageMeshData.meshTable;
}

const StageTextureDescription* PendingDescriptions(std::uint32_t* count) {
  *count = g_PendingStageMeshData.descriptions ? g_PendingStageMeshData.descriptionCount : 0;
  return g_PendingStageMeshData.descriptions;
}

void* PendingSwayBlock(std::uint32_t* bytes, std::uint32_t* firstRecord) {
  const PendingStageMeshData& d = g_PendingStageMeshData;
  *bytes = d.swayBlock ? d.swayBlockBytes : 0;
  *firstRecord = d.swayBlock ? d.swayChain : 0;
  return d.swayBlock;
}

void ForgetPendingSwayBlock() {
  g_PendingStageMeshData.swayBlock = nullptr;
  g_PendingStageMeshData.swayBlockBytes = 0;
  g_PendingStageMeshData.swayChain = 0;
}

const StageSurfaceRow* PendingSurfaceRow(std::uint32_t index) {
  const PendingStageMeshData& d = g_PendingStageMeshData;
  return d.surfaces && index < d.surfaceCount ? &d.surfaces[index] : nullptr;
}

std::uint32_t PendingTextureCount() { return g_PendingStageMeshData.textureCount; }

// The stage data that the mesh build and the stage drawers read is what a test placed.
[[maybe_unused]] const bool g_stageDataSourceSet = [] {
  StageDataSource source;
  source.data = PendingStageData;
  source.meshTable = PendingMeshTable;
  source.textureDescriptions = PendingDescriptions;
  source.swayBlock = PendingSwayBlock;
  source.forgetSwayBlock = ForgetPendingSwayBlock;
  source.surfaceRow = PendingSurfaceRow;
  source.textureCount = PendingTextureCount;
  SetStageDataSource(source);
  return true;
}();

}  // namespace

std::array<std::int32_t, 8> g_PendingViewAreas{};
std::array<std::uint8_t, 16> g_PendingAreaFlareKinds{};

int GetViewAreaIndex(int view) { return g_PendingViewAreas[static_cast<std::size_t>(view & 7)]; }

std::uint8_t GetAreaFlareKind(int area) {
  return area >= 0 && area < static_cast<int>(g_PendingAreaFlareKinds.size())
             ? g_PendingAreaFlareKinds[static_cast<std::size_t>(area)]
             : 0;
}

std::uint32_t SetStageObjectArray(StageObject*, std::uint32_t count) {
  NoteStandInCall("SetStageObjectArray " + std::to_string(count));
  return (count + 31) / 32;
}

void ResetStageObjects() { NoteStandInCall("ResetStageObjects"); }

StageDrawTables g_StageDrawTables;

void DrawStageBaseList(int view) { NoteStandInCall("DrawStageBaseList " + std::to_string(view)); }
void DrawStageDetailList(int view) {
  NoteStandInCall("DrawStageDetailList " + std::to_string(view));
}
void DrawStageLateLists(int view) { NoteStandInCall("DrawStageLateLists " + std::to_string(view)); }
namespace {
std::map<const void*, Vec4> g_stageObjectPositions;
}

void GetStageObjectPosition(const void* object, Vec4* out) {
  const auto at = g_stageObjectPositions.find(object);
  *out = at != g_stageObjectPositions.end() ? at->second : Vec4{};
}
void SetStandInStageObjectPosition(const void* object, const Vec4& position) {
  g_stageObjectPositions[object] = position;
}
