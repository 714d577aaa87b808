// graphics.cfg and sound.cfg: the application's GraphicsSettings and SoundSettings records as
// they stand, written to "VEMO/Orvantide 3/" in the documents folder when a settings page is
// left. The files are output only: every start uses the built-in start-up values.
#pragma once
#include <array>
#include <cstdint>

struct GraphicsSettings;
struct SoundSettings;

inline constexpr char kSettingsFolder[] = "\\VEMO\\Orvantide 3\\";

// The file images (little-endian fields in record order).
std::array<std::uint8_t, 56> EncodeGraphicsSettings(const GraphicsSettings& settings);
std::array<std::uint8_t, 6> EncodeSoundSettings(const SoundSettings& settings);

// True when the file was written. The record's format tag is set first (1.7 and 1.0). False,
// with nothing written, when there is no application record, no documents folder, or the
// folder or the file cannot be made; an earlier file then stays whole.
bool WriteGraphicsConfigFile();
bool WriteSoundConfigFile();
