// Sound started on the headless mixer for the life of the object, for the tests of the folders
// that call the sound front end: no sound device is needed, and ShutdownSound ends it.
#pragma once
#include "audio/sound_front_end.h"
#include "core/game_memory.h"
#include "platform/dsound/sound_output.h"

namespace audio_testing {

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
