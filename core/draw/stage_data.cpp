#include "core/draw/stage_data.h"

namespace {
StageDataSource g_source;
}  // namespace

void SetStageDataSource(const StageDataSource& source) { g_source = source; }

const std::uint8_t* GetStageData(std::uint32_t* bytes) {
  *bytes = 0;
  return g_source.data ? g_source.data(bytes) : nullptr;
}

const StageMeshTableEntry* GetStageMeshTable(std::uint32_t* entries) {
  *entries = 0;
  return g_source.meshTable ? g_source.meshTable(entries) : nullptr;
}

const StageTextureDescription* GetStageTextureDescriptions(std::uint32_t* count) {
  *count = 0;
  return g_source.textureDescriptions ? g_source.textureDescriptions(count) : nullptr;
}

void* GetStageSwayBlock(std::uint32_t* bytes, std::uint32_t* firstRecord) {
  *bytes = 0;
  *firstRecord = 0;
  return g_source.swayBlock ? g_source.swayBlock(bytes, firstRecord) : nullptr;
}

void ForgetStageSwayBlock() {
  if (g_source.forgetSwayBlock) g_source.forgetSwayBlock();
}

const StageSurfaceRow* GetStageSurfaceRow(std::uint32_t index) {
  return g_source.surfaceRow ? g_source.surfaceRow(index) : nullptr;
}

std::uint32_t GetStageTextureCount() { return g_source.textureCount ? g_source.textureCount() : 0; }
