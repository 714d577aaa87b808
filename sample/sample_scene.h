// The sample's scene resource file: the settings' scene viewer plays its sequence script, which
// hands over to one cut-scene (a fighter pacing under a lit camera, sparks rising round him).
#pragma once
#include <cstdint>
#include <vector>

namespace sample {

// How long the cut-scene plays once it has the screen.
inline constexpr float kSampleSceneSeconds = 12.0f;

// Written at the scene resource path under the installation folder.
std::vector<std::uint8_t> SceneResourceFile();

}  // namespace sample
