// The launcher: checks the PC, warns where it falls short, and starts the game.
#pragma once
#include <cstdint>
#include <string>

#include "platform/base/types.h"

inline constexpr char kInstallKey[] = "Software\\VEMO\\Orvantide 3 Demo\\Install";
inline constexpr char kGameProgramName[] = "vl3-demo";
inline constexpr char kProbeLibraryName[] = "libsysprobe.so";
inline constexpr std::uint32_t kVideoMemoryUnknown = static_cast<std::uint32_t>(-999);

// The probe library the system check loads; by default the one beside the launcher.
extern std::string g_ProbeLibraryPath;

int LauncherMain();
int CheckDirectXVersion(int requiredMajor);
int RunSystemCheck();
std::uint32_t GetAdapterVideoMemoryMb();
DWORD ReadInstallRecord(char* folder);  // folder: 512 bytes
bool StartGameProgram(const char* folder, const char* fileName);

// Substring search that only matches at Shift-JIS character boundaries.
const char* FindMultibyte(const char* haystack, const char* needle);
