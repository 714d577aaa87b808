// Sound started on the headless mixer for the life of the object, for the tests of the folders
// that call the sound front end: no sound device is needed, and ShutdownSound ends it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio/sound_banks.h"
#include "audio/sound_driver.h"
#include "audio/sound_front_end.h"
#include "core/game_memory.h"
#include "platform/dsound/sound_output.h"

namespace audio_testing {

using Packet = std::vector<std::uint8_t>;

// The packets queued in the driver's ring, oldest first (padding left out).
inline std::vector<Packet> QueuedPackets() {
  std::vector<Packet> out;
  const std::uint8_t* ring = g_SoundDriver.RingBytes();
  if (!ring) return out;
  std::uint32_t at = g_SoundDriver.RingReadPosition();
  for (std::uint32_t left = g_SoundDriver.RingUsed(); left > 0;) {
    const std::uint32_t len = ring[at + 1] ? ring[at + 1] : 256;
    if (ring[at] != kSoundCmdPadding) out.emplace_back(ring + at, ring + at + len);
    at = (at + len) % kSoundRingBytes;
    left -= std::min(left, len);
  }
  return out;
}

// The ids of the system bank's sounds keyed on since the last call; the ring is emptied.
inline std::vector<int> TakeSystemSounds() {
  std::vector<int> ids;
  for (const Packet& p : QueuedPackets())
    if (p[0] == kSoundCmdKeyOn && p[2] == 0) ids.push_back(p[4]);
  g_SoundDriver.ClearCommands();
  return ids;
}

class HeadlessSound {
 public:
  HeadlessSound() {
    CreateGameHeaps();
    platform::dsound::UseHeadlessOutput(true);
    InitSound(nullptr);
  }
  ~HeadlessSound() {
    ShutdownSound();
    platform::dsound::UseHeadlessOutput(false);
  }
  HeadlessSound(const HeadlessSound&) = delete;
  HeadlessSound& operator=(const HeadlessSound&) = delete;
};

}  // namespace audio_testing
