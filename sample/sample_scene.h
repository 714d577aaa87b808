// The sample's scene resource file: the settings' scene viewer plays its sequence script, and
// the endings (the ending viewer's, a campaign's close) their start scripts, each of which hands
// over to one cut-scene (a fighter pacing under a lit camera, sparks rising round him).
#pragma once
#include <cstdint>
#include <vector>

namespace sample {

// How long the cut-scene plays once it has the screen.
inline constexpr float kSampleSceneSeconds = 12.0f;

// Written at the scene resource path under the installation folder.
std::vector<std::uint8_t> SceneResourceFile();

// The words of the sequence's title card, one character a cell (a space leaves its tile bare).
inline constexpr char kSequenceCardWords[] = "A SAMPLE CUT-SCENE";
inline constexpr int kSequenceCardTexels = 32;  // each cell's picture is this square
// The title card's picture file (media file 93): a group file of its 18 cells, each tile a
// letter of kSequenceCardWords in gold on dark blue, 8-bit indexed with one shared palette.
std::vector<std::uint8_t> SequenceCardPictures();

}  // namespace sample
