#include "sample/sample_scene.h"

#include "render/model_test_files.h"
#include "sample/sample_battle.h"
#include "scene/scene_objects.h"
#include "scene/scene_players.h"
#include "scene/scene_test_files.h"

namespace sample {
namespace {

using scene_testing::Script;

constexpr std::int32_t kRenderer = 1, kCamera = 2, kLight = 3, kModel = 4;
constexpr std::uint32_t kScene = 1, kFighter = 10, kWalk = 20, kPackage = 30;
constexpr float kSceneSeconds = 4;

std::int32_t F(float v) { return ScriptFloatBits(v); }

// The cut-scene: renderer, camera, light and the fighter, who walks 120 units across in two
// seconds and on while the camera looks on from the front; it ends after four seconds.
std::vector<std::uint8_t> CutScene() {
  Script s;
  s.Native(0, 0, {kFighter}).Native(0, 0, {kWalk}).Native(0, 3, {kWalk}).Native(0, 0, {kPackage});
  s.Native(0, 1, {kRenderer, kSceneRenderer}).Native(0, 1, {kCamera, kSceneCamera});
  s.Native(0, 1, {kLight, kSceneLight}).Native(0, 1, {kModel, kSceneModel});
  for (std::int32_t child : {kCamera, kLight, kModel}) s.Native(0, 2, {kRenderer, child});
  s.Command(kRenderer, 0);
  s.Command(kCamera, 0);
  s.Command(kLight, 0);
  s.Command(kModel, 0, {static_cast<std::int32_t>(kFighter), static_cast<std::int32_t>(kPackage)});
  s.Main();
  s.Command(kRenderer, 2, {kCamera});
  s.Command(kRenderer, 3, {kLight});
  s.Command(kCamera, 3, {F(0.0f), F(120.0f), F(420.0f)});
  s.Command(kCamera, 4, {F(0.0f), F(90.0f), F(0.0f)});
  s.Command(kLight, 4, {0, F(-0.4f), F(-0.5f), F(-1.0f)});
  s.Command(kLight, 6, {0, F(1.0f), F(1.0f), F(0.95f)});
  s.Command(kLight, 6, {1, F(0.0f), F(0.0f), F(0.0f)});
  s.Command(kLight, 6, {2, F(0.0f), F(0.0f), F(0.0f)});
  s.Command(kLight, 7, {F(0.35f), F(0.35f), F(0.4f)});
  s.Command(kModel, 7, {F(-60.0f), F(0.0f), F(0.0f)});
  s.Command(kModel, 4, {static_cast<std::int32_t>(kWalk), F(0.0f)});
  s.Wait(kSceneSeconds);
  return s.Blob();
}

// The sequence's start: the cut-scene prepared, then switched to.
std::vector<std::uint8_t> SequenceStart() {
  Script s;
  s.Native(3, 3, {static_cast<std::int32_t>(kScene)}).Native(3, 4, {});
  s.Main();
  return s.Blob();
}

// The walk: the fighter's root carried 1 unit a frame along +x for 120 frames.
std::vector<std::uint8_t> Walk() {
  std::vector<std::vector<model_test_files::PacketSpec>> frames(121);
  for (std::size_t i = 0; i < frames.size(); ++i)
    frames[i] = {{0, 1, {{0, 0, 0, 0}, {static_cast<float>(i), 0, 0, 1}}}};
  return model_test_files::WriteFrameClip(frames);
}

}  // namespace

std::vector<std::uint8_t> SceneResourceFile() {
  std::vector<std::uint8_t> package(16, 0);  // an empty texture package
  model_test_files::Put(package, 8, std::uint32_t{16});
  return scene_testing::MakeResourceFile({{static_cast<std::uint32_t>(kSceneSequenceStartScript),
                                           SequenceStart()},
                                          {kScene, CutScene()},
                                          {kFighter, FighterBody()},
                                          {kWalk, Walk()},
                                          {kPackage, package}});
}

}  // namespace sample
