// graphics.cfg and sound.cfg: the application's GraphicsSettings and SoundSettings records as
// they stand, written to "VEMO/Orvantide 3/" in the documents folder when a settings page is
// left. The files are output only: every start uses the built-in start-up values.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// The PC display settings (graphics.cfg), fourteen 32-bit fields.
struct GraphicsSettings {
  float formatTag = 1.7f;
  std::uint32_t width = 640;
  std::uint32_t height = 480;
  std::uint32_t windowed = 0;
  std::uint32_t shadowDetail = 0;
  std::uint32_t fogDepth = 0;
  std::uint32_t reserved = 0;
  std::uint32_t textureFilter = 0;
  std::uint32_t anisotropy = 1;
  std::uint32_t multisample = 0;
  std::uint32_t vsync = 1;
  std::uint32_t gamma = 8;
  std::uint32_t characterCount = 0;
  std::uint32_t timing = 0;
};
static_assert(sizeof(GraphicsSettings) == 56);
static_assert(offsetof(GraphicsSettings, anisotropy) == 32 &&
              offsetof(GraphicsSettings, timing) == 52);

// The sound levels (sound.cfg).
#pragma pack(push, 1)
struct SoundSettings {
  float formatTag = 1.0f;
  std::uint8_t bgmVolume = 15;
  std::uint8_t seVolume = 15;
};
#pragma pack(pop)
static_assert(sizeof(SoundSettings) == 6);

inline constexpr char kSettingsFolder[] = "\\VEMO\\Orvantide 3\\";

// The file images (little-endian fields in record order).
std::array<std::uint8_t, 56> EncodeGraphicsSettings(const GraphicsSettings& settings);
std::array<std::uint8_t, 6> EncodeSoundSettings(const SoundSettings& settings);

// True when the file was written. The record's format tag is set first (1.7 and 1.0). False,
// with nothing written, when there is no application record, no documents folder, or the
// folder or the file cannot be made; an earlier file then stays whole, and a line on standard
// error says what failed and where (unless there was no record).
bool WriteGraphicsConfigFile();
bool WriteSoundConfigFile();
