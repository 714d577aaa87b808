#include "platform/dsound/sdl_output.h"

#include <dlfcn.h>

#include "platform/base/sdl_api.h"

namespace platform::dsound {
namespace {

constexpr Uint16 kCallbackFrames = 512;  // about 11 ms at 48 kHz

void MixCallback(void* user, Uint8* stream, int bytes) {
  static_cast<Mixer*>(user)->Render(reinterpret_cast<std::int16_t*>(stream),
                                    static_cast<std::uint32_t>(bytes) / 4);
}

extern "C" void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

// ALSA reports each failed step of finding a card on standard error itself, several lines for
// one missing card; SDL's own error already says why no device opened. The library stays
// loaded, so SDL's later load of it finds it with the handler in place.
void QuietAlsa() {
  static const bool done = [] {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return true;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
      set(QuietAlsaError);
    return true;
  }();
  (void)done;
}

}  // namespace

std::unique_ptr<SdlOutput> SdlOutput::Open(Mixer* mixer, std::string* error) {
  QuietAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *error = SDL_GetError();
    return nullptr;
  }
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(kOutputRate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kCallbackFrames;
  want.callback = MixCallback;
  want.userdata = mixer;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to the device's own format when it differs.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    *error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  SDL_PauseAudioDevice(device, 0);
  return std::unique_ptr<SdlOutput>(new SdlOutput(device));
}

SdlOutput::~SdlOutput() {
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlOutput::Pause(bool paused) { SDL_PauseAudioDevice(device_, paused ? 1 : 0); }

}  // namespace platform::dsound
