// Views: what camera i draws is view i. Each view has a fog record (distances scaled by the
// player's draw-distance setting, the coefficients derived from them, a colour) with a
// display packet that carries its colour, a full-view tint quad, and a tint mark; the
// camera-shot view 3 has a quad that clears its background to its fog colour. View indexes
// come from code and are not checked.
#pragma once
#include <cstdint>

#include "core/math3d.h"

struct AreaEnvironment;

inline constexpr int kViewCount = 8;

struct ViewFogRecord {
  float fogMin;  // fog value at the far distance: 0
  float fogMax;  // at the near distance: 255
  float fogNear;
  float fogFar;  // also the base of the far clip plane
  float fogBias;
  float fogScale;
  float depthScale;
  float depthBias;
  std::uint8_t colourR, colourG, colourB, spare;
};
static_assert(sizeof(ViewFogRecord) == 36);

extern ViewFogRecord g_ViewFog[kViewCount];
extern std::uint32_t g_ViewTintMarks[kViewCount];

// The 48-byte display packet of view i that writes its fog colour (FOGCOL); the packet list
// refers to it by game address. Null until InitViewEnvironments.
inline constexpr std::uint32_t kViewFogPacketBytes = 48;
std::uint8_t* GetViewFogPacket(int i);

// Pre-transformed tint vertex (20 bytes) and clear-quad vertex (28 bytes).
struct BackdropVertex {
  float x, y, z, rhw;
  std::uint32_t colour;
};
static_assert(sizeof(BackdropVertex) == 20);
struct InsetClearVertex {
  float x, y, z, rhw;
  std::uint32_t colour;
  float u, v;
};
static_assert(sizeof(InsetClearVertex) == 28);
const BackdropVertex* GetViewBackdropQuad(int i);  // four vertices
const InsetClearVertex* GetInsetClearQuad();

// --- fog
void ResetViewFog();
// Tint quads, every view's fog as ResetViewFog, and the fog packets (taken from the game
// address space on the first call).
void InitViewEnvironments();
// Views 1 to 3 are first limited to 2500 (near) and 3000 (far); the coefficients stay.
void SetViewFogNear(int i, float d);
void SetViewFogFar(int i, float d);
float GetViewFogNear(int i);
float GetViewFogFar(int i);
float GetViewFogBias(int i);
float GetViewFogScale(int i);
float GetViewDepthScale(int i);
float GetViewDepthBias(int i);
// The stored distance divided by the factor of the setting as it is now.
float GetViewFogNearUnscaled(int i);
float GetViewFogFarUnscaled(int i);
void GetViewFogColour(int i, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b);
void SetViewFogColour(int i, std::uint8_t r, std::uint8_t g, std::uint8_t b);
void SetAllViewFogColours(std::uint8_t r, std::uint8_t g, std::uint8_t b);
void GetFogColour(std::uint8_t* r, std::uint8_t* g, std::uint8_t* b);
// The fog colour an area asks for: its own, else the common one.
void GetAreaFogColour(const AreaEnvironment& area, std::uint8_t out[3]);
// The same for the area under a point (the ground's tint of dust and smoke).
void GetGroundTintColor(const Vec4& point, int* r, int* g, int* b);
void UpdateViewFogCoefficients(int i);
// Coefficients, the fog packet into the current list, and the camera's view fog.
void ApplyViewFog(int i);
// Event-scene tick: the event view's coefficients (fog and depth range) and its camera's view
// fog from the distances the event's fog settings left in its record.
void UpdateEventViewFog();
void QueueFogColourPacket(int i, std::uint8_t r, std::uint8_t g, std::uint8_t b);
void SaveViewFogState(int i);
void RestoreViewFogState(int i);

// --- tint
void BuildViewBackdropQuads();
// Alpha 0..128 (128 opaque).
void SetViewBackdropColour(int i, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                           std::uint8_t alpha);
void GetViewBackdropColour(int i, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b,
                           std::uint8_t* alpha);
void SetAllViewBackdropColours(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t alpha);
void GetBackdropColour(std::uint8_t* r, std::uint8_t* g, std::uint8_t* b, std::uint8_t* alpha);
void SetViewTintMark(int i, std::uint32_t v);
std::uint32_t GetViewTintMark(int i);
// Darkens the views of the players in a special moment (battle ticks of the special kinds).
void DarkenViewsForSpecialTick();
void DrawViewBackdropQuad(int i);

// --- camera-shot view
void BuildInsetClearQuad();
// Battle start: the tint quads and the camera-shot clear quad for the screen as it is laid out
// now; the tints the views already have stay on them.
void SetUpViewRects();
// Fills view 3's rectangle with its fog colour at depth nearly 1.
void ClearInsetView();
