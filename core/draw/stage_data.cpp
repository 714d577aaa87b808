/*
 * Keeps the callbacks through which drawing code reaches the loaded stage, and forwards each
 * request to them. Installing a source overwrites the previous one as a whole, so a member left
 * null in the new one switches that request off. Getters with outputs zero them before calling, so
 * a caller reads null and zero while no callback is set.
 */
#include "core/draw/stage_data.h"

namespace {
StageDataSource g_data;
StageSwaySource g_sway;
StageSurfaceRowSource g_surfaceRow = nullptr;
}  // namespace

void SetStageDataSource(const StageDataSource& source) { g_data = source; }
void SetStageSwaySource(const StageSwaySource& source) { g_sway = source; }
StageSurfaceRowSource SetStageSurfaceSource(StageSurfaceRowSource row) {
  const StageSurfaceRowSource before = g_surfaceRow;
  g_surfaceRow = row;
  return before;
}

const std::uint8_t* LoadedStageData(std::uint32_t* bytes) {
  *bytes = 0;
  // A callback that returns without writing the size leaves the zero set above.
  return g_data.data ? g_data.data(bytes) : nullptr;
}

const StageMeshTableEntry* LoadedStageMeshTable(std::uint32_t* entries) {
  *entries = 0;
  return g_data.meshTable ? g_data.meshTable(entries) : nullptr;
}

const StageTextureDescription* LoadedStageTextureDescriptions(std::uint32_t* count) {
  *count = 0;
  return g_data.textureDescriptions ? g_data.textureDescriptions(count) : nullptr;
}

std::uint32_t LoadedStageTextureCount() { return g_data.textureCount ? g_data.textureCount() : 0; }

void* LoadedStageSwayBlock(std::uint32_t* bytes, std::uint32_t* firstRecord) {
  *bytes = 0;
  *firstRecord = 0;
  return g_sway.block ? g_sway.block(bytes, firstRecord) : nullptr;
}

void ForgetLoadedStageSwayBlock() {
  if (g_sway.forget) g_sway.forget();
}

const StageSurfaceRow* LoadedStageSurfaceRow(std::uint32_t index) {
  return g_surfaceRow ? g_surfaceRow(index) : nullptr;
}
