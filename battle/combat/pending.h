// Tables behind the stage-object stand-in (pending.cpp).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

struct PendingStageParts {
  struct Step {
    std::uint32_t part, a, group;
    bool operator==(const Step&) const = default;
  };
  std::array<std::int32_t, 8> first{-1, -1, -1, -1, -1, -1, -1, -1};
  std::array<std::int32_t, 16> next{};
  std::array<std::uint32_t, 16> handle{};
  std::vector<Step> steps;
};
extern PendingStageParts g_PendingStageParts;

// Stage state, field items and projectiles.
void ResetStageState();
void LoadFieldItemModels();
void FreeFieldItemModels();
void LoadProjectileResources();
void FreeProjectileResources();
