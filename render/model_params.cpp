/*
 * Loads the model parameter file into one block and hands out its rows by index, null past the
 * end. LoadModelParams drops the block of an earlier load first, and a missing or too short file
 * publishes no rows.
 */
#include "render/model_params.h"

#include "core/game_memory.h"
#include "core/media_files.h"

const ModelParamRecord* g_ModelParams = nullptr;
std::uint32_t g_ModelParamCount = 0;

namespace {
ModelParamRecord* g_ownedParams = nullptr;  // the block this file loaded (tests may place others)
}  // namespace

void LoadModelParams() {
  FreeModelParams();
  const std::uint32_t bytes = GetFileSizeById(kModelParamFile);
  const std::uint32_t rows = bytes / sizeof(ModelParamRecord);
  if (rows == 0) return;
  auto* data = static_cast<ModelParamRecord*>(LoadFileById(kModelParamFile));
  if (!data) return;
  // A tail shorter than a row is not a row.
  g_ownedParams = data;
  g_ModelParams = data;
  g_ModelParamCount = rows;
}

void FreeModelParams() {
  if (g_ownedParams) {
    // Rows placed by someone else stay published; only the block loaded here is withdrawn.
    if (g_ModelParams == g_ownedParams) {
      g_ModelParams = nullptr;
      g_ModelParamCount = 0;
    }
    FreeGameMemory(g_ownedParams);
    g_ownedParams = nullptr;
  }
}

const ModelParamRecord* GetModelParamRow(std::uint32_t row) {
  return g_ModelParams && row < g_ModelParamCount ? &g_ModelParams[row] : nullptr;
}

// Type 43 ends at row 129 + 2 = 131 and type 44 starts at 132, so the ranges never overlap.
std::uint32_t ModelParamRowOfWeaponType(std::uint32_t weaponType, std::uint32_t costume) {
  return weaponType <= 43 ? 3 * weaponType + costume / 2 : weaponType + 88;
}
