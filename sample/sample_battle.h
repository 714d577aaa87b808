// The sample battle's looks beyond the tests' synthetic stage: the fighters' body model, the
// effect pictures, the stages' distant view and the radar's map picture. Test data drawn here,
// nothing of the game.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "battle/flow/runner/testing/synthetic_stage_media.h"
#include "render/model_test_files.h"

namespace sample {

// The fighters' body model (weapon type 0, every costume), beside the synthetic fighter files,
// and the enemy commander's (his weapon type's) after it.
inline constexpr std::uint32_t kFighterBodyFile = synthetic_stage::kFighterPoseFile + 1;
inline constexpr std::uint32_t kCommanderBodyFile = kFighterBodyFile + 1;

// The time the story and free battles give the player to find the enemy commander and strike
// him down (the versus battles keep their minute).
inline constexpr int kBattleMinutes = 3;

// The fighters stand 120 units high, the size the game's cameras are made for: a player's
// camera rests 140 over the feet tilted 13.5 degrees down, which leaves a taller figure's head
// above a split-screen view's top edge. Their pieces are laid out for a figure 183 high and
// drawn at this scale (the edit officers' part models too).
inline constexpr float kFighterScale = 120.0f / 183.0f;
// A point or extent laid out for the 183-high figure, brought to the fighters' size.
inline void ToFighterScale(float* xyz) {
  for (int k = 0; k < 3; ++k) xyz[k] *= kFighterScale;
}

// Hangs a fighter's piece from the pose bone (synthetic_stage::kPoseBone) above the foot of the
// chain, which the falls lay down and the rises stand up: a second bone under the model's root.
void HangFromPoseBone(model_test_files::ModelSpec& spec);

// The fighters' model: body, head and a blade held ahead, standing at the origin facing +z;
// the body blue, or red for the enemy commander. Untextured: the model stage's doubling needs a
// texture, so a face shows its vertex colour times half the stage's character light and ambient.
std::vector<std::uint8_t> FighterBody(bool commander = false);
inline constexpr std::uint32_t kFighterBodyColour = 0xFF5878C8u;
inline constexpr std::uint32_t kCommanderBodyColour = 0xFFE03830u;
inline constexpr std::uint32_t kFighterHeadColour = 0xFFD09870u;
inline constexpr std::uint32_t kFighterBladeColour = 0xFFE0E8F0u;

// A file of the sample and the media indices that name it.
struct SampleFile {
  std::string name;  // under media/
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> indices;
};

// The body models, the effect texture pack, one distant view for every map and one radar
// picture pack for every map in both asset qualities.
std::vector<SampleFile> BattleLooks();

}  // namespace sample
