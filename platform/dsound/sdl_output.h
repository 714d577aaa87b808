// The mixer's way to the speakers: SDL's default playback device, 48 kHz stereo, mixing in
// SDL's audio callback.
#pragma once
#include <memory>
#include <string>

#include "platform/dsound/mixer.h"

namespace platform::dsound {

class SdlOutput {
 public:
  // Opens and starts the device; null with the reason in `error` when there is none.
  static std::unique_ptr<SdlOutput> Open(Mixer* mixer, std::string* error);
  // Closes the device: SDL joins its audio thread, which at most finishes one callback.
  ~SdlOutput();
  void Pause(bool paused);

 private:
  explicit SdlOutput(unsigned device) : device_(device) {}
  unsigned device_;
};

}  // namespace platform::dsound
