// Each player's status panel in the bottom-left corner of the view: portrait, name plate, life
// gauge with a draining damage trail, valdo gauge that pulses when full, four timed power-up
// bars, the arrow count, the bodyguard order icon and an emblem that grows as life runs low.
// It keeps its pixel size at every resolution, anchored to the bottom-left corner.
#pragma once
#include <cstdint>

inline constexpr int kStatusQuads = 11;
inline constexpr int kStatusSprites = 18;
inline constexpr int kStatusNameGlyphs = 4;  // the name's 80-pixel box

struct StatusPanelState {
  std::int32_t weaponType;
  std::int32_t nameId;
  std::int32_t maxLife;
  std::int32_t life;
  std::int32_t damageTrail;  // twice the life lost and not yet drained
  std::int32_t maxValdo;
  std::int32_t valdo;
  std::int32_t fullTicks;
  std::int32_t arrowCount;
  std::int32_t guardOrder;
  std::int32_t ticks;
  std::int32_t powerBar[4];  // 0..60 pixels
  std::int32_t powerPhase[4];
  std::int32_t nameGlyphs;
  std::int32_t nameWidth;
};

// A parity block of 358 quadwords: header, 11 gouraud quads (untextured, in the quad packet's
// 208 bytes), 18 sprite packets, then the name's glyphs (quads with their state packets).
struct StatusPanelBlock {
  std::uint8_t header[16];
  std::uint8_t quads[kStatusQuads][208];
  std::uint8_t sprites[kStatusSprites][144];
  std::uint8_t name[kStatusNameGlyphs][208];
};
static_assert(sizeof(StatusPanelBlock) == 358 * 16);

const StatusPanelState& GetStatusPanel(int player);
StatusPanelBlock* GetStatusPanelBlock(int player, int parity);

void InitStatusPanel(int player, int split);
void UpdateStatusPanel(int player);
void DrawStatusPanel(int player, int split);
