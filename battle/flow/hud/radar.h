// The radar in the top-right corner of each view. Map mode: the stage's battlefield picture
// north up, a marker per unit, pulsing rings round the army commanders, alert pings, the
// player's riderless mount and an arrow for the player. Local mode: a disc of the map around
// the player's officer turned with the camera, with the officers near by (see local_radar).
//
// Positions are those of a 640 x 448 screen; drawing adds the top-right pixel anchoring. The
// marker lists live here (static storage, keys in place of addresses); the sprite and strip
// batches in the battle arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include "battle/state/battle_hooks.h"

struct UnitRecord;
struct CharacterBrain;
struct PrimitiveBatch;

inline constexpr std::uint32_t kRadarMapModePlayer0 = 0x1;
inline constexpr std::uint32_t kRadarMapModePlayer1 = 0x2;
inline constexpr std::uint32_t kRadarReady = 0x4;
inline constexpr std::uint32_t kRadarPingsActive = 0x8;
extern std::uint32_t g_RadarFlags;

inline constexpr int kRadarMaps = 58;
// The map pictures: media file 297 + 3 x map, or 2314 + map in the high-resolution asset set.
inline constexpr std::uint32_t kRadarMapFile[2] = {297, 2314};
inline constexpr int kRadarUnitMarkers = 510;
inline constexpr int kRadarOfficerMarkers = 192;
inline constexpr int kRadarPings = 32;
inline constexpr int kRadarAlerts = 8;
inline constexpr int kRadarPingTicks = 54;
inline constexpr int kRadarAlertInterval = 23;
inline constexpr int kRadarAlertPings = 8;
inline constexpr int kRadarPhaseTicks = 240;
inline constexpr int kRadarRingTicks = 180;
// The pictures of the skin the radar draws with.
inline constexpr int kRadarPingImage = 23, kRadarMarkerImage = 24, kRadarArrowImage = 25;

// --- the map table: origin in 500-unit steps, used size of the picture in texels
struct RadarMapInfo {
  std::int8_t originX, originZ;
  std::uint8_t width, height;
};
// From the [radar_map_info] section of game_tables.txt (row = map); a map without its row
// takes the loaded stage's terrain origin and size (cells of 500), clamped to the picture.
RadarMapInfo GetRadarMapInfo(int map);
// The pack member shown for layout variant v of a map.
int GetRadarLayoutMember(int map, int variant);

struct RadarView {
  float zoom;
  float left, top;
  float width, height;  // map size x zoom
};
const RadarView& GetRadarView(int player);
// The map row the radar was set up with.
const RadarMapInfo& GetRadarMap();
// Zoom and placement of both views for a map of w x h texels.
void ComputeRadarViews(int w, int h, bool split);
// World (x, z) on player p's radar, in 640 x 448 positions.
void ProjectToRadar(int player, float x, float z, float* rx, float* ry);
// The pixel anchoring added to player p's radar.
void GetRadarAnchor(int player, float* dx, float* dy);
// A drawn position rounded to a whole pixel. Packets hold positions in signed 16 bits: one far
// off the screen (a unit far out, a NaN) holds at their ends instead of wrapping back onto it.
std::int32_t RadarPixel(float v);

// --- marker lists (unit markers here, officer markers in local_radar)
struct RadarMarker {
  float position[2][2];  // per view: x, y
  std::int16_t width, height;
  std::int16_t phase;
  std::int8_t colourA[2];
  std::int8_t colourB;
  std::uint8_t alpha[2];
  std::uint8_t flags;  // bit 0 hidden
};
struct RadarMarkerList {
  int capacity = 0;
  int count = 0;
  int staticCount = 0;  // slots [0, staticCount) are static, the rest animated
  RadarMarker* markers = nullptr;
  std::int16_t* keyToSlot = nullptr;
  std::int16_t* slotToKey = nullptr;
  PrimitiveBatch* batch[2] = {};
};
inline constexpr std::uint8_t kRadarMarkerHidden = 0x1;
// Empties the list (every key unmapped); batches of the given capacity when `withBatches`.
void ResetRadarMarkerList(RadarMarkerList& list, bool withBatches);
// The marker of a key, null when it has none.
RadarMarker* FindRadarMarker(RadarMarkerList& list, int key);
// A new marker for the key (an old one is dropped first), in the static or animated group;
// null when the list is full or the key is outside it.
RadarMarker* AddRadarMarker(RadarMarkerList& list, int key, bool animated);
void RemoveRadarMarker(RadarMarkerList& list, int key);
// Moves the key's marker into the other group (nothing when it is there already).
void SetRadarMarkerAnimated(RadarMarkerList& list, int key, bool animated);
bool IsRadarMarkerAnimated(const RadarMarkerList& list, int key);
void AdvanceRadarMarkerPhases(RadarMarkerList& list);
// Colour of a marker in a view, palette scale 128 (alpha 0 when hidden).
struct RadarColour {
  int r, g, b, a;
};
RadarColour MixRadarMarkerColour(const RadarMarker& m, int view);
// Writes the markers into the view's batch (colours, rectangles, count) and appends it.
void DrawRadarMarkerList(RadarMarkerList& list, int view, int player);
// Palette entry i (0..8) on the 128 scale.
void GetRadarPalette(int i, int rgb[3]);
// Unit marker key of (side, index).
inline int RadarUnitKey(int side, int index) { return side * 255 + index; }
RadarMarkerList& GetRadarUnitMarkers();

// --- life
// Process start and tests: no flags, pings, alerts or markers, nothing built.
void ResetRadar();
void InitRadarViews();
int GetRadarLayoutMemberShown();
// The pictures of the map pack were registered.
bool HasRadarMapPicture();
// The map pack in memory: every member must lie inside it; its pictures become the variants
// of one texture that the map sprites and the local discs show. False (nothing shown) for a
// pack that is not whole.
bool LoadRadarMapPack(const void* pack, std::size_t bytes);
// The map's `members` pictures registered by the caller under `word`, as the pack's would be.
void SetRadarMapTexture(std::uint64_t word, int members);
// The pack member the map sprites show now (a variant past the pack shows member 0).
int GetRadarMapMemberDrawn();
std::uint64_t GetRadarMapTextureWord();
PrimitiveBatch* GetRadarMapSprite(int view);
PrimitiveBatch* GetRadarPingBatch(int view);
PrimitiveBatch* GetRadarRingBatch(int view);
PrimitiveBatch* GetRadarMountBatch(int view);
PrimitiveBatch* GetRadarArrowBatch(int view);

// Bit 0 (player 1) or 1 (player 2) of the radar flag word and the player's record flag.
void SetRadarFlagPlayer1(bool on);
void SetRadarFlagPlayer2(bool on);

// --- unit markers (battle_hooks.h: the units update and place them)

// --- pings and alerts
struct RadarPing {
  float centre[2][2];
  std::uint8_t alpha[2];  // 255: not shown in that view
  int timer;              // 0: free
};
struct RadarAlert {
  bool active;
  float position[2];
  int viewBits;
  int ticks;  // since the last ping
  int pings;
};
void AddRadarPing(float x, float z, int viewBits);
void AddRadarAlert(float x, float z);
const RadarPing& GetRadarPing(int i);
const RadarAlert& GetRadarAlert(int i);
// Whether an active alert stands at (x, z).
bool HasRadarAlertAt(float x, float z);
// Square side of a ping in a view (2 r).
float GetRadarPingSize(int i, int view);

void SetRadarMode(int player, bool mapMode);
bool IsRadarMapMode(int player);
int GetRadarRingClock();

void UpdateRadar();
void DrawRadar();
// No radar on the versus and challenge stages.
bool IsRadarStage();
