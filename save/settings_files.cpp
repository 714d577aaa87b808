#include "save/settings_files.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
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
// missing one counts as none) or the settings folder cannot be made; `why` then says so.
bool GetSettingsFolder(std::string* folder, std::string* why) {
  char documents[MAX_PATH];
  if (!SHGetSpecialFolderPathA(nullptr, documents, CSIDL_PERSONAL, FALSE) ||
      !platform::IsFolder(documents)) {
    *why = "there is no data folder ($XDG_DATA_HOME or ~/.local/share)";
    return false;
  }
  *folder = std::string(documents) + kSettingsFolder;
  const int made = SHCreateDirectoryExA(nullptr, folder->c_str(), nullptr);
  if (made == 0 || made == static_cast<int>(ERROR_FILE_EXISTS) ||
      made == static_cast<int>(ERROR_ALREADY_EXISTS))
    return true;
  *why = "cannot make the folder " + platform::ResolvePath(*folder);
  return false;
}

// Writes one settings file; a failure is said on standard error (no page shows one).
bool WriteSettingsFile(const char* name, const void* data, std::size_t size) {
  std::string folder, why;
  if (GetSettingsFolder(&folder, &why)) {
    const std::string path = platform::ResolvePath(folder + name);
    if (platform::ReplaceFileContents(path, data, size)) return true;
    why = "cannot write " + path + ": " + std::strerror(errno);
  }
  std::fprintf(stderr, "vl3: %s was not written: %s\n", name, why.c_str());
  return false;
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
  if (!g) return false;
  g->formatTag = 1.7f;
  const auto bytes = EncodeGraphicsSettings(*g);
  return WriteSettingsFile("graphics.cfg", bytes.data(), bytes.size());
}

bool WriteSoundConfigFile() {
  SoundSettings* s = AppSoundSettings();
  if (!s) return false;
  s->formatTag = 1.0f;
  const auto bytes = EncodeSoundSettings(*s);
  return WriteSettingsFile("sound.cfg", bytes.data(), bytes.size());
}
