#include "audio/audio_battle_state.h"

#include "audio/bgm_requests.h"
#include "audio/sound_banks.h"
#include "audio/sound_emitters.h"
#include "core/battle_digest.h"

void ResetAudioBattleState() {
  // What still sounds goes first; the lists start over whether or not a device plays them.
  StopPlayerAreaAmbient(0);
  StopPlayerAreaAmbient(1);
  ResetAmbientSourceEmitters();
  InitSoundEmitterLists();
  for (AreaAmbientState& a : g_SoundEmitters.area) a = AreaAmbientState{kNoAreaAmbient, 0, 0, 0, 0};
  SetEventBgmFlag(0);
}

void DigestAudioBattleState(BattleDigest& digest) {
  digest.Add("audio.emitters", g_SoundEmitters);
  digest.AddValue("audio.eventBgmFlag", GetEventBgmFlag());
  const std::int64_t voice[] = {GetVoiceMessageState(), GetCurrentVoiceMessage(),
                                GetVoiceMessageLoadedSize()};
  digest.Add("audio.voiceMessage", voice);
}
