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
// The body's height in the 183-high layout, from the feet: the head sits on it.
inline constexpr float kFighterBodyHeight = 150;
inline constexpr std::uint32_t kFighterBodyColour = 0xFF5878C8u;
inline constexpr std::uint32_t kCommanderBodyColour = 0xFFE03830u;
inline constexpr std::uint32_t kFighterHeadColour = 0xFFD09870u;
inline constexpr std::uint32_t kFighterBladeColour = 0xFFE0E8F0u;

// The camera animation pack's result shots (its members 0 to 3 for the victory pose, 4 for the
// other pose), placed at the posing fighter's feet turned as he faces: -z ahead of him, -y up.
// Each eases in over kResultShotFrames from aside and further off to kResultShotEye, at a
// steady field of view, looking at kResultShotTarget, a point straight over his feet, so that he
// stands in the middle of the view from the first frame, whole and taller than the battle-end
// banner's band when it ends. It ends before the banner has opened (33 ticks from the poses), so
// that the banner holds and closes over him at rest. Member 5, the duel's, pans across the arena.
inline constexpr int kResultShotFrames = 30;
inline constexpr float kResultShotEye[3] = {0, -75, -260};
inline constexpr float kResultShotTarget[3] = {0, -60, 0};
inline constexpr float kResultShotFov = 41.539f;
std::vector<std::uint8_t> CameraAnimationPack();

// A file of the sample and the media indices that name it.
struct SampleFile {
  std::string name;  // under media/
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> indices;
};

// The body models, the effect texture pack, the camera animation pack, one distant view for
// every map and one radar picture pack for every map in both asset qualities.
std::vector<SampleFile> BattleLooks();

}  // namespace sample
