// The sample battle's looks beyond the tests' synthetic stage: the fighters' body model, the
// effect pictures and the stage's distant view. Test data drawn here, nothing of the game.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "battle/flow/runner/testing/synthetic_stage_media.h"

namespace sample {

// The fighters' body model (weapon type 0, every costume), beside the synthetic fighter files.
inline constexpr std::uint32_t kFighterBodyFile = synthetic_stage::kFighterPoseFile + 1;

using MediaWriter = std::function<bool(std::uint32_t index, const std::vector<std::uint8_t>&)>;

// The body model, the effect texture pack and every map's distant view, by media index.
bool WriteBattleLooks(const MediaWriter& write);

}  // namespace sample
