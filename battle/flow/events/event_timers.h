// The timed machinery of a running stage event, stepped once per event frame: repeaters that
// re-run effect and sound commands, the BGM volume fade, the voice level fade, four ambient
// sound channels (slots 1..4 of bank 7) with level fades, the dialogue line's voice
// bookkeeping, the scheduled standard line and the afterimage window.
#pragma once
#include <cstdint>

inline constexpr int kEventEffectRepeaters = 16;
inline constexpr int kEventSoundRepeaters = 4;
inline constexpr int kEventAmbientChannels = 4;
inline constexpr int kNoEventLineVoice = -1;

struct EventRepeater {
  std::int16_t end;  // -1 free; free as well once below the event frame
  std::uint8_t counter;
  std::uint8_t period;
  const std::uint8_t* command;
};
struct EventLevelFade {
  std::uint8_t target;
  std::uint8_t level;
  std::uint16_t end;  // 0xFFFF none
};
struct EventScheduledLine {
  std::uint8_t pending;
  std::uint8_t speaker;
  std::uint16_t delay;
  std::int32_t message;  // -1 none
};
struct EventTimers {
  EventRepeater effects[kEventEffectRepeaters];
  EventRepeater sounds[kEventSoundRepeaters];
  std::uint16_t bgmTarget;  // 0xFFFF none
  std::uint16_t bgmEnd;
  EventLevelFade voice;
  EventLevelFade ambient[kEventAmbientChannels];
  EventScheduledLine line;
  std::uint32_t afterimageEnd;
  int lineVoice;  // voice of the last dialogue line shown, -1 once seen to finish
};

// On entering the event scene.
void ResetEventTimers();
// Step 6 of every event frame.
void UpdateEventTimers();
const EventTimers& GetEventTimers();

// Commands 24 and 27 (effects) and 62 (sound); a full table drops the command.
void StartRepeater(const std::uint8_t* command);
void StartSoundRepeater(const std::uint8_t* command);
// Target = the reduced BGM volume x percent / 100, at most 0x3FFF, reached after `frames`.
void StartBgmFade(int percent, int frames);
void StartVoiceFadeOut();
void SetAmbientChannelFade(int channel, int level, int target, int frames);
void FadeOutAmbientChannel(int channel);
// A newer schedule replaces a pending one; `delay` is kept as 16 bits.
void ScheduleLine(int speaker, int message, int delay);
void SetAfterimageEnd(int frames);
void SetEventLineVoice(int voice);
