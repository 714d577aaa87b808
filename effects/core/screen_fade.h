// The one screen fade of the program: a flat black or white rectangle over the back buffer
// whose alpha follows a frame counter, or a horizontal wipe with a soft leading edge; and
// DrawScreenRect, the flat rectangle of the HUD's and menus' dimming and solid boxes.
//
// Screens start a fade, step it once a frame, draw it last and wait for it to be done. The
// loading-screen thread uses it while a stage loads, so every operation holds one lock.
#pragma once
#include <cstdint>

struct ScreenFadeState {
  std::int32_t direction;   // 0 in (from the colour to the picture), 1 out
  std::int32_t kind;        // 0 flat rectangle, 1 wipe
  std::int32_t framesLeft;  // done at 0
  std::int32_t length;      // never 0
  std::int32_t colour;      // 0 black, else white
  std::int32_t active;      // drawn only while set
};
static_assert(sizeof(ScreenFadeState) == 24);

inline constexpr char kScreenFadeTextureName[] = "data/effect/FadeTexture.png";  // under media/

// A copy of the fade, taken under its lock.
ScreenFadeState GetScreenFadeState();

// Start-up and device restore: reset, the two fade packets, the wipe texture and buffers.
void InitScreenFade();
void InitScreenFadePackets();
// The texture (when not loaded) and the two wipe buffers (each when missing); a buffer that
// cannot be made stops it. A missing or undecodable picture leaves the wipe's edge untextured.
void LoadScreenFadeTexture();
void ReleaseScreenFadeTextures();

// Returns the length (1 for 0 frames, which is done at once).
int StartScreenFade(int direction, int frames, int colour);
void StartScreenWipe(int direction, int frames, int colour);
void StepScreenFade();
bool IsScreenFadeDone();
void ResetScreenFade();
void DrawScreenFade();

// One flat rectangle of the current frame's packet list: design coordinates, depth 0xFFFF,
// a packet blend mode and a colour with 128 as full.
void DrawScreenRect(int x, int y, int width, int height, int mode, int r, int g, int b, int a);

// Tests watch starts and resets through this hook ("StartScreenFade", "StartScreenWipe",
// "ResetScreenFade" with their arguments). Null in the program.
extern void (*g_ScreenFadeHook)(const char* operation, int direction, int frames, int colour);
