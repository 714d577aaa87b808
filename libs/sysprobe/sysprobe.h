// The probe library's one export: what the launcher needs to judge a PC.
#pragma once
#include <cstdint>

struct SystemData {
  std::uint32_t physicalMemoryMb;
  std::uint32_t textureMemoryMb;
  std::uint32_t vertexShaderMajor;
  std::uint32_t vertexShaderMinor;
  std::uint32_t pixelShaderMajor;
  std::uint32_t pixelShaderMinor;
};
static_assert(sizeof(SystemData) == 24);

// True when every value was measured; false when the graphics part failed, with only the
// memory value filled and the other five 0.
extern "C" __attribute__((visibility("default"))) bool GetSystemData(SystemData* data);
