// The sample's sound: small effect banks of short tones (the six effect banks and the general
// action voices), an empty voice pack, and every music track as a plain looping tone. Paths are
// relative to the installation folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sample {

struct SoundFile {
  std::string path;
  std::vector<std::uint8_t> bytes;
};

// False (and nothing) when the music encoder refuses its format.
bool SoundFiles(std::vector<SoundFile>* out);

}  // namespace sample
