// The battle's spoken lines: one voice message kept loaded or loading in the voice bank, started
// on request, and one further line waiting behind it. Stepped once per tick.
#pragma once
#include <cstdint>

// The sequencer's record: its state, the line loaded, the one waiting behind it and the one
// playing (-1 for none), and its playing mark with the ticks that hold it.
struct VoiceSequencer {
  int state = 0;
  int loaded = -1, next = -1, playing = -1;
  int playingFlag = 0, hold = 0, deferred = 0;
};

void ResetStageMusic();
void PrepareVoiceMessage(int voice);
// True when the line starts now; otherwise it is being prepared (and starts by itself when the
// voice bank was busy at the time of asking).
bool StartVoiceMessage(int voice);
bool IsVoiceMessagePlaying();
bool IsVoiceMessageFree(int voice);
void UpdateStageMusic();
int GetVoiceSequencerState();
const VoiceSequencer& GetVoiceSequencer();
// The sound system's voice message stream: stop it, and whether no load is pending.
void StopVoiceMessageLine();
bool IsVoiceMessageLoadIdle();  // 0 idle, 1 loading, 2 loaded, 4 handing over, 5 ready, 6 playing

// What the sequencer and the scenario program ask of the sound system; tests put their own in
// (null puts back the sound system's).
struct ScenarioSound {
  void (*requestVoice)(int voice);
  void (*playLoaded)();
  bool (*isIdle)();  // no voice message load pending
  std::uint32_t (*loadedSize)();
  bool (*isVoiceBankPlaying)();
  void (*playFallback)();
  void (*stopVoice)();
  void (*duck)();
  void (*unduck)();
  int (*streamStatus)();  // the music stream's status bits
  void (*requestVolume)(int volume);
};
void SetScenarioSound(const ScenarioSound* sound);
const ScenarioSound& GetScenarioSound();
