// Camera shots: short fixed views of a place of the battlefield, drawn by camera 3 as an inset
// over the battle while the battle goes on. The shots are the 32-byte records of section 8 of
// the stage's scenario file; a scenario action starts one, a shot may chain to a next one, and
// battle flag 0x2000 is set while shots run.
#pragma once
#include <cstdint>

inline constexpr int kShotCamera = 3;
inline constexpr std::uint16_t kNoCameraShot = 0xFFFF;
inline constexpr int kShotClipTicks = 12;

// No shot, countdown 0 (stage set-up).
void ResetCameraShot();
// Starts shot n; false (nothing changes) when section 8 of the loaded file has no record n.
bool StartCameraShot(int n);
// Once per battle tick: counts the shot down, chains or ends it.
void UpdateCameraShot();
// Before camera 3's view is drawn: the scissor box of the opening and closing ticks.
void UpdateCameraShotClip();

// The box UpdateCameraShotClip sets (inclusive corners); false while the inset is unclipped or
// no shot runs.
bool GetCameraShotClipBox(int* left, int* right, int* top, int* bottom);
int GetCameraShotNumber();     // 0xFFFF: none
int GetCameraShotCountdown();  // 0: no shot running
bool IsCameraShotValid(int n);
