#include "battle/flow/hud/voice_messages.h"

#include "audio/bgm_requests.h"
#include "audio/sound_banks.h"
#include "audio/sound_front_end.h"

namespace {

constexpr int kIdle = 0, kLoading = 1, kLoaded = 2, kHandingOver = 4, kReady = 5, kPlaying = 6;
// Keeps a just-started line marked as playing while the sound system starts it.
constexpr int kHoldTicks = 60;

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

int g_state = kIdle;
int g_loaded = -1, g_next = -1, g_playing = -1;
int g_playingFlag = 0, g_hold = 0, g_deferred = 0;

}  // namespace

void SetScenarioSound(const ScenarioSound* sound) { g_backend = sound ? sound : &kSoundSystem; }
const ScenarioSound& GetScenarioSound() { return *g_backend; }

void ResetStageMusic() {
  g_state = kIdle;
  g_loaded = g_next = g_playing = -1;
  g_playingFlag = g_hold = g_deferred = 0;
}

void PrepareVoiceMessage(int voice) {
  if (voice != g_loaded) {
    if (g_state == kLoaded) {
      g_next = voice;
      return;
    }
    g_backend->requestVoice(voice);
    g_loaded = voice;
    g_state = kLoading;
  } else if (g_state == kIdle) {
    g_state = kReady;
  }
}

bool StartVoiceMessage(int voice) {
  if (voice != g_loaded) {
    PrepareVoiceMessage(voice);
    return false;
  }
  if (g_state != kReady) {
    if (g_backend->isVoiceBankPlaying()) g_deferred = 1;
    UpdateStageMusic();
    return false;
  }
  if (g_backend->loadedSize() == 0) g_backend->playFallback();
  g_playing = voice;
  g_state = kPlaying;
  g_playingFlag = 1;
  g_hold = kHoldTicks;
  return true;
}

bool IsVoiceMessagePlaying() { return g_playingFlag != 0; }

bool IsVoiceMessageFree(int voice) {
  if (voice == g_playing && g_playingFlag) return false;
  if (voice == g_loaded && g_deferred) return false;
  return true;
}

int GetVoiceSequencerState() { return g_state; }

void UpdateStageMusic() {
  switch (g_state) {
    case kLoading:
      if (g_backend->isIdle()) g_state = kLoaded;
      break;
    case kLoaded:
      if (!g_backend->isVoiceBankPlaying()) {
        g_backend->playLoaded();
        g_state = kHandingOver;
      }
      break;
    case kHandingOver:
      if (g_backend->isIdle()) g_state = kReady;
      break;
    case kReady:
      if (g_deferred) {
        g_deferred = 0;
        StartVoiceMessage(g_loaded);
      }
      break;
    case kPlaying:
      if (g_next < 0) {
        g_state = kIdle;
      } else {
        g_backend->requestVoice(g_next);
        g_loaded = g_next;
        g_next = -1;
        g_state = kLoading;
      }
      break;
    default:
      break;
  }
  if (g_hold > 0) {
    --g_hold;
  } else if (g_playingFlag) {
    g_playingFlag = g_backend->isVoiceBankPlaying() ? 1 : 0;
    if (!g_playingFlag) g_playing = -1;
  }
}
