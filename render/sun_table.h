// The sun of every battlefield map: a position, a disc or a soft glow sprite and a flag for its
// area sky effect; and each view's sun position, which event scenes may move. The lens flare of
// the effects draws them.
#pragma once
#include <array>
#include <cstdint>

#include "core/math3d.h"

inline constexpr int kSunMapCount = 58;
inline constexpr int kSunViewCount = 8;

// sunFlags bits.
inline constexpr std::uint8_t kSunDisc = 0x1;
inline constexpr std::uint8_t kSunGlow = 0x2;
inline constexpr std::uint8_t kSunAreaSkyEffect = 0x4;

struct SunRecord {
  Vec4 sunPosition;  // w = 0; world y grows downward, so the sky is at negative y
  float discSize;
  std::int32_t discTexture;
  std::uint8_t sunFlags;
  std::uint8_t zero[3];
  std::uint8_t sunColour[4];  // r, g, b, a of the disc
};
static_assert(sizeof(SunRecord) == 32);

extern const std::array<SunRecord, kSunMapCount> g_SunTable;

extern const std::array<SunRecord, kSunMapCount> g_SunTable;
// Per view.
extern Vec4 g_SunPositions[kSunViewCount];

// The sun record of the current map; null for a map id outside the table.
const SunRecord* GetCurrentSunRecord();
void SetSunPositionFromMap(int view);
void GetSunPosition(int view, Vec4* out);
int GetSunAreaEffectFlag(int map);
