/*
 * Decodes keyed animation channels from raw little-endian bytes and turns them into plain values
 * or a camera pose. SampleEventCamera fills an array with defaults, lets EvaluateKeyTrack
 * overwrite the channels the track holds, then scales the results to degrees and radians. Nothing
 * is kept between calls, so frames can be sampled in any order.
 */
#include "battle/stage/event_key_tracks.h"

#include <algorithm>

#include "battle/stage/stage_event_file.h"
#include "core/angles.h"
#include "core/byte_fields.h"

std::uint32_t GetKeyTrackLength(const std::uint8_t* track, std::size_t bytes) {
  return track && bytes >= 12 ? ReadLe32(track + 8) : 0;
}

void EvaluateKeyTrack(const std::uint8_t* track, std::size_t bytes, std::uint32_t t,
                      float values[kKeyChannelIds]) {
  if (!track || bytes < 12) return;
  const std::uint32_t length = ReadLe32(track + 8);
  // length - 1 of an empty track would wrap to the far end.
  if (t >= length) t = length ? length - 1 : 0;
  const std::uint32_t channels = ReadLe32(track + 4);
  std::size_t at = 12;
  for (std::uint32_t c = 0; c < channels; ++c) {
    // at never passes bytes, so the subtractions cannot wrap. A truncated channel ends the
    // evaluation, and values from earlier channels stay written.
    if (bytes - at < 4) return;
    const std::uint8_t id = track[at + 1], perKey = track[at + 2], keys = track[at + 3];
    const std::size_t floats = std::size_t{perKey} * keys;
    at += 4;
    if ((bytes - at) / 4 < floats) return;
    const std::uint8_t* data = track + at;
    if (perKey == 1 && keys > 0) {
      values[id] = ReadLeF32(data);
    } else if (perKey >= 5 && keys > 0) {
      // With keys ending at 10 and 30, frame 20 passes the first and gets u = (20 - 10) / (30 -
      // 10) = 0.5. Frame 10 already belongs to the second key, at u = 0.
      float start = 0;
      int k = 0;
      while (k + 1 < keys && static_cast<float>(t) >= ReadLeF32(data + 4 * perKey * k)) {
        start = ReadLeF32(data + 4 * perKey * k);
        ++k;
      }
      const std::uint8_t* key = data + 4 * perKey * k;
      const float end = ReadLeF32(key);
      // A key of zero length starts and ends at once.
      float u = end != start ? (static_cast<float>(t) - start) / (end - start) : 0.0f;
      if (k + 1 == keys && static_cast<float>(t) >= end) u = std::min(u, 1.0f);
      const float a = ReadLeF32(key + 4), b = ReadLeF32(key + 8), cc = ReadLeF32(key + 12),
                  d = ReadLeF32(key + 16);
      values[id] = ((a * u + b) * u + cc) * u + d;
    }
    at += floats * 4;
  }
}

bool SampleEventCamera(int frame, const std::uint8_t* animation, std::size_t bytes,
                       EventCameraSample* out) {
  if (!animation || bytes < 12) return false;
  float v[kKeyChannelIds] = {};
  // Divided by the scale that is multiplied back below, so a track without this channel gives
  // 41.539 degrees.
  v[kKeyFov] = kEventDefaultFov / kKeyFovDegrees;
  EvaluateKeyTrack(animation, bytes, static_cast<std::uint32_t>(std::max(frame, 0)), v);
  out->eye = Vec4{v[kKeyEyeX], v[kKeyEyeX + 1], v[kKeyEyeX + 2], 1};
  out->target = Vec4{v[kKeyTargetX], v[kKeyTargetX + 1], v[kKeyTargetX + 2], 1};
  out->fov = v[kKeyFov] * kKeyFovDegrees;
  out->roll = WrapToHalfTurn(v[kKeyRoll] * kKeyRollRadians);
  return true;
}
