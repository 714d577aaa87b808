/*
 * Steps a voice line from request to playback, at most one state change per update: loading,
 * loaded, handing over, ready, playing. Callers ask for a line with PrepareVoiceMessage or
 * StartVoiceMessage, and UpdateStageMusic moves the shared record on, calling the sound system
 * through a replaceable table. The playing mark runs apart from the state, so a next line can load
 * while the current one is still heard.
 */
#include "battle/flow/hud/voice_messages.h"

#include "audio/bgm_requests.h"
#include "audio/sound_banks.h"
#include "audio/sound_front_end.h"

namespace {

constexpr int kIdle = 0, kLoading = 1, kLoaded = 2, kHandingOver = 4, kReady = 5, kPlaying = 6;
// Keeps a just-started line marked as playing while the sound system starts it.
constexpr int kHoldTicks = 60;

// Filled by position, so the order must match the members of ScenarioSound.
const ScenarioSound kSoundSystem = {
    RequestVoiceMessage,
    PlayLoadedVoiceMessage,
    IsVoiceMessageIdle,
    GetVoiceMessageLoadedSize,
    [] { return IsSoundBankPlaying(kSoundBankActionVoice); },
    [] { PlayTaggedSound(kSoundBankActionVoice, 6, 0, 0, 0); },
    StopVoiceMessage,
    DuckSoundEffects,
    UnduckSoundEffects,
    GetBgmStreamStatus,
    [](int volume) { RequestBgmVolume(volume); },
};
const ScenarioSound* g_backend = &kSoundSystem;

VoiceSequencer g_voice;

}  // namespace

// Keeps the pointer, so the table passed in must outlive its use.
void SetScenarioSound(const ScenarioSound* sound) { g_backend = sound ? sound : &kSoundSystem; }
const ScenarioSound& GetScenarioSound() { return *g_backend; }

void ResetStageMusic() { g_voice = VoiceSequencer{}; }

void PrepareVoiceMessage(int voice) {
  if (voice != g_voice.loaded) {
    if (g_voice.state == kLoaded) {
      // The loaded line still waits for the bank; a further line is parked here, replacing one
      // parked earlier.
      g_voice.next = voice;
      return;
    }
    g_backend->requestVoice(voice);
    g_voice.loaded = voice;
    g_voice.state = kLoading;
  } else if (g_voice.state == kIdle) {
    g_voice.state = kReady;
  }
}

bool StartVoiceMessage(int voice) {
  if (voice != g_voice.loaded) {
    PrepareVoiceMessage(voice);
    return false;
  }
  if (g_voice.state != kReady) {
    if (g_backend->isVoiceBankPlaying()) g_voice.deferred = 1;
    UpdateStageMusic();
    return false;
  }
  if (g_backend->loadedSize() == 0) g_backend->playFallback();
  g_voice.playing = voice;
  g_voice.state = kPlaying;
  g_voice.playingFlag = 1;
  g_voice.hold = kHoldTicks;
  return true;
}

bool IsVoiceMessagePlaying() { return g_voice.playingFlag != 0; }

bool IsVoiceMessageFree(int voice) {
  if (voice == g_voice.playing && g_voice.playingFlag) return false;
  if (voice == g_voice.loaded && g_voice.deferred) return false;
  return true;
}

int GetVoiceSequencerState() { return g_voice.state; }
const VoiceSequencer& GetVoiceSequencer() { return g_voice; }

void UpdateStageMusic() {
  switch (g_voice.state) {
    case kLoading:
      if (g_backend->isIdle()) g_voice.state = kLoaded;
      break;
    case kLoaded:
      if (!g_backend->isVoiceBankPlaying()) {
        g_backend->playLoaded();
        g_voice.state = kHandingOver;
      }
      break;
    case kHandingOver:
      if (g_backend->isIdle()) g_voice.state = kReady;
      break;
    case kReady:
      if (g_voice.deferred) {
        g_voice.deferred = 0;
        // The state is ready and the line is the loaded one, so this call starts it and does not
        // step the machine again.
        StartVoiceMessage(g_voice.loaded);
      }
      break;
    case kPlaying:
      if (g_voice.next < 0) {
        // Playing lasts one step as a state; the sound may continue, tracked by playingFlag.
        g_voice.state = kIdle;
      } else {
        g_backend->requestVoice(g_voice.next);
        g_voice.loaded = g_voice.next;
        g_voice.next = -1;
        g_voice.state = kLoading;
      }
      break;
    default:
      break;
  }
  if (g_voice.hold > 0) {
    // The bank is not consulted for 60 updates; the 61st may clear the mark.
    --g_voice.hold;
  } else if (g_voice.playingFlag) {
    g_voice.playingFlag = g_backend->isVoiceBankPlaying() ? 1 : 0;
    if (!g_voice.playingFlag) g_voice.playing = -1;
  }
}
