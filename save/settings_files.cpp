#include "save/settings_files.h"

#include <bit>
#include <string>

#include "core/app_view.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"

namespace {

template <std::size_t N>
void PutU32(std::array<std::uint8_t, N>& out, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The settings folder in the documents folder, made when missing. False when there is no
// documents folder (on Linux the data folder is only a name until something makes it, so a
// missing one counts as none) or the settings folder cannot be made.
bool GetSettingsFolder(std::string* folder) {
  char documents[MAX_PATH];
  if (!SHGetSpecialFolderPathA(nullptr, documents, CSIDL_PERSONAL, FALSE)) return false;
  if (!platform::IsFolder(documents)) return false;
  *folder = std::string(documents) + kSettingsFolder;
  const int made = SHCreateDirectoryExA(nullptr, folder->c_str(), nullptr);
  return made == 0 || made == static_cast<int>(ERROR_FILE_EXISTS) ||
         made == static_cast<int>(ERROR_ALREADY_EXISTS);
}

}  // namespace

std::array<std::uint8_t, 56> EncodeGraphicsSettings(const GraphicsSettings& g) {
  const std::uint32_t fields[14] = {std::bit_cast<std::uint32_t>(g.formatTag),
                                    g.width,
                                    g.height,
                                    g.windowed,
                                    g.shadowDetail,
                                    g.fogDepth,
                                    g.reserved,
                                    g.textureFilter,
                                    g.anisotropy,
                                    g.multisample,
                                    g.vsync,
                                    g.gamma,
                                    g.characterCount,
                                    g.timing};
  std::array<std::uint8_t, 56> out{};
  for (std::size_t i = 0; i < 14; ++i) PutU32(out, i * 4, fields[i]);
  return out;
}

std::array<std::uint8_t, 6> EncodeSoundSettings(const SoundSettings& s) {
  std::array<std::uint8_t, 6> out{};
  PutU32(out, 0, std::bit_cast<std::uint32_t>(s.formatTag));
  out[4] = s.bgmVolume;
  out[5] = s.seVolume;
  return out;
}

bool WriteGraphicsConfigFile() {
  GraphicsSettings* g = AppGraphicsSettings();
  std::string folder;
  if (!g || !GetSettingsFolder(&folder)) return false;
  g->formatTag = 1.7f;
  const auto bytes = EncodeGraphicsSettings(*g);
  return platform::ReplaceFileContents(platform::ResolvePath(folder + "graphics.cfg"), bytes.data(),
                                       bytes.size());
}

bool WriteSoundConfigFile() {
  SoundSettings* s = AppSoundSettings();
  std::string folder;
  if (!s || !GetSettingsFolder(&folder)) return false;
  s->formatTag = 1.0f;
  const auto bytes = EncodeSoundSettings(*s);
  return platform::ReplaceFileContents(platform::ResolvePath(folder + "sound.cfg"), bytes.data(),
                                       bytes.size());
}
