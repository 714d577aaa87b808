// The sample's scene resource file: the settings' scene viewer plays its sequence script, which
// hands over to one short cut-scene (a fighter walking across under a lit camera) and ends.
#pragma once
#include <cstdint>
#include <vector>

namespace sample {

// Written at the scene resource path under the installation folder.
std::vector<std::uint8_t> SceneResourceFile();

}  // namespace sample
