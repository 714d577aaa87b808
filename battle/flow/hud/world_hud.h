// The HUD tied to the 3D scene: the world-to-screen projection, the name labels and small life
// bars over the characters near each player, the pick-up markers that rise over a character,
// the action icon over the player's officer, and the ring that opens round the centre of the
// player's view while the officer aims. Labels, markers and the icon are drawn inside the
// view's scene (their vertices carry the scene's depth, so they sort with it); the ring is
// drawn with the 2D HUD.
#pragma once
#include <cstdint>

#include "battle/state/battle_hooks.h"
#include "core/math3d.h"

inline constexpr int kWorldMarkers = 6;
inline constexpr int kMarkerKinds = 23;
inline constexpr int kMarkerTicks = 96;
inline constexpr int kActionIconTicks = 16;
inline constexpr int kCentreRingTicks = 12;
inline constexpr int kCentreRingSegments = 24;
inline constexpr int kLabelGlyphs = 5;

struct WorldScreenPoint {
  float x, y;  // back-buffer pixels
  std::uint32_t depth;
  int fade;  // 0..255
};
// Projects through camera i's view and projection; false when the point is behind the camera,
// on the eye plane or outside the view.
bool WorldToScreen(int camera, WorldScreenPoint* out, const Vec4& position);

// --- character labels
void InitCharacterLabels();
void UpdateLabelMode(int player);
bool AreLabelsOn(int player);
void DrawCharacterLabels(int camera, int player);
// The point a slot's label hangs from; false when there is none.
bool GetLabelAnchor(int character, Vec4* out);

// --- pick-up markers
struct WorldMarker {
  bool active;
  int character;
  int kind;
  int timer;
};
void InitWorldMarkers();
void UpdateWorldMarkers();
void DrawWorldMarkers(int camera, int player);
const WorldMarker& GetWorldMarker(int slot);
// The slot the last marker went into (the next goes into the one after it).
int GetLastWorldMarkerSlot();
// A marker cell's texels (u, v, width; 16 high), scaled for the high-resolution skin.
void GetMarkerCellTexels(int cell, bool highResolution, int* u, int* v, int* width,
                         int* height);

// --- action icon
struct ActionIcon {
  bool active;
  int icon;
  int timer;
  Vec4 anchor;
};
void InitActionIcons();
void UpdateActionIcon(int player);
void DrawActionIcon(int camera, int player);
const ActionIcon& GetActionIcon(int player);

// --- centre ring
struct CentreRing {
  bool active;
  int ticks;
  int timer;
};
void InitCentreRings();
void UpdateCentreRing(int player);
void DrawCentreRing(int player, int split);
const CentreRing& GetCentreRing(int player);
// Header, then 24 textured quads with their state packets.
std::uint8_t* GetCentreRingBlock(int player, int parity);

// Tests: every block the scene pass draws is also handed here (null: none).
using WorldHudRecorder = void (*)(const std::uint8_t* block, std::uint32_t quadwords);
void SetWorldHudRecorder(WorldHudRecorder recorder);
