// Key tracks: the camera and light animations of the event file (and the members of the camera
// animation pack, which share the layout). A track is {u32 unused, u32 channel count, u32
// length in frames}, then channels of {u8 unused, u8 id, u8 floats per key, u8 key count} and
// their floats. A channel of one float per key is constant; an animated key is {end frame, a,
// b, c, d, ...}, the cubic ((a u + b) u + c) u + d over the frames since the previous key.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/math3d.h"

inline constexpr int kKeyChannelIds = 256;
// Channel ids of the camera and light tracks.
inline constexpr int kKeyEyeX = 9, kKeyTargetX = 12, kKeyFov = 15, kKeyRoll = 16;
inline constexpr int kKeyLightX = 17, kKeyLightR = 20, kKeyFogFar = 23, kKeyFogNear = 24;
inline constexpr float kKeyFovDegrees = 76.20339f;
inline constexpr float kKeyRollRadians = -0.017453294f;
inline constexpr float kEventDefaultFov = 41.539f;

// The track's length in frames (0 for a track too short to hold its header).
std::uint32_t GetKeyTrackLength(const std::uint8_t* track, std::size_t bytes);
// Evaluates the track at frame t into values[channel id]; channels the track lacks keep what
// the caller put there. `bytes` bounds every read (the track's channels must lie inside).
// Frames past the length read the last frame; a track of length 0 is read at frame 0.
void EvaluateKeyTrack(const std::uint8_t* track, std::size_t bytes, std::uint32_t t,
                      float values[kKeyChannelIds]);

// A camera pose sampled from a track: eye, target, field of view in degrees, roll in radians.
struct EventCameraSample {
  Vec4 eye, target;
  float fov, roll;
};
// Samples a camera-animation member (key-track layout) at a frame; false for a member too short
// for its header.
bool SampleEventCamera(int frame, const std::uint8_t* animation, std::size_t bytes,
                       EventCameraSample* out);
