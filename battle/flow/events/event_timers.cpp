/*
 * Steps the timed parts of a stage event from one static block of state. The Start, Set and
 * Schedule calls store a target and mostly an absolute end frame, and UpdateEventTimers compares
 * those with the current event frame. ResetEventTimers has to come first, because in a zeroed
 * block an end frame or BGM target of 0 is a real value, not the idle mark. Within an update the
 * finished spoken line is settled before the scheduled line is shown.
 */
#include "battle/flow/events/event_timers.h"

#include "audio/bgm_requests.h"
#include "audio/sound_front_end.h"
#include "audio/sound_volume.h"
#include "battle/flow/events/event_cast.h"
#include "battle/flow/events/event_commands.h"
#include "battle/flow/events/event_effects.h"
#include "battle/flow/events/stage_events.h"
#include "battle/flow/hud/event_overlays.h"
#include "battle/flow/hud/voice_messages.h"
#include "battle/stage/stage_event_file.h"
#include "render/screen_copy.h"
#include "save/save_options.h"

namespace {

EventTimers g_timers;

constexpr std::uint16_t kNone = 0xFFFF;

int Frame() { return GetStageEventFrame(); }

// The end frame counts: a repeater taken at frame 100 for 20 frames still runs at frame 120.
bool Runs(const EventRepeater& r) { return r.end >= Frame(); }

void StepRepeaters(EventRepeater* slots, int count, bool sound) {
  for (int i = 0; i < count; ++i) {
    EventRepeater& r = slots[i];
    if (!Runs(r)) continue;
    if (r.counter == 0) {
      if (const std::uint8_t* c = CheckEventCommand(r.command)) {
        if (sound) {
          RunEventSoundAtUnit(c);
        } else if (GetEventOpcode(c) == 24) {
          RunEventScatter(c);
        } else {
          RunEventBoneEffect(c);
        }
      }
      // The reload is followed by the decrement in the same tick, so period 5 fires every fifth
      // tick. It also happens when the command check fails, which skips just that firing.
      r.counter = r.period;
    }
    // An 8-bit counter: period 0 comes round again after 256 ticks.
    --r.counter;
  }
}

bool Take(EventRepeater* slots, int count, const std::uint8_t* command, int period, int duration) {
  for (int i = 0; i < count; ++i) {
    EventRepeater& r = slots[i];
    if (Runs(r)) continue;
    // Zero makes the command fire on the next step instead of after a full period.
    r.counter = 0;
    r.period = static_cast<std::uint8_t>(period);
    r.end = static_cast<std::int16_t>(Frame() + duration);
    r.command = command;
    return true;
  }
  return false;
}

// One step of a level fade; true when a level is to be sent.
bool StepFade(EventLevelFade& f) {
  if (f.end == kNone) return false;
  const int frame = Frame();
  if (frame >= f.end) {
    // The end mark stays set on arrival, so the target level is sent again on every later tick
    // until a new fade or a reset.
    f.level = f.target;
  } else {
    // Dividing what is left by the frames left absorbs the rounding: from 127 to 0 with 30 frames
    // left the level goes to 123, then 119. The branch above keeps the divisor from being 0.
    f.level = static_cast<std::uint8_t>(f.level + (f.target - f.level) / (f.end - frame));
  }
  return true;
}
std::int32_t Millibels(std::uint8_t level) { return ConvertVolumeToMillibels(level / 127.0f); }

void StepBgmFade() {
  if (g_timers.bgmTarget == kNone) return;
  const ScenarioSound& s = GetScenarioSound();
  if (!s.isIdle() || (s.streamStatus() & 0x48)) {
    // Moves the end back one frame for each tick spent waiting, so the fade keeps its length and
    // does not jump when it resumes.
    ++g_timers.bgmEnd;
    return;
  }
  const int frame = Frame();
  if (frame >= g_timers.bgmEnd) {
    s.requestVolume(g_timers.bgmTarget);
    g_timers.bgmTarget = kNone;
    return;
  }
  const int v = GetBgmVolume();
  // Starts from the volume read back on this tick, not from a stored one: at 1000 with target 0
  // and 10 frames left it asks for 900.
  s.requestVolume(v + (g_timers.bgmTarget - v) / (g_timers.bgmEnd - frame));
}

void StepVoicedLines() {
  StageEventState& e = GetStageEventState();
  if (e.voicedLines == 0 || !IsVoiceMessageFree(g_timers.lineVoice)) return;
  --e.voicedLines;
  g_timers.lineVoice = kNoEventLineVoice;
  // The caption goes only with the last counted line; while others remain it stays up.
  if (e.voicedLines == 0) HideCaptionLine2(false);
}

void StepScheduledLine() {
  EventScheduledLine& l = g_timers.line;
  if (!l.pending) return;
  // A delay of 0 shows the line on the next step; a delay of 3 counts down over three steps and
  // shows it on the fourth.
  if (l.delay != 0) {
    --l.delay;
    return;
  }
  // Cleared before the call, so a line scheduled from inside it would stay pending.
  l.pending = 0;
  ShowEventDialogueLine(GetEventMessageText(kEventPartB, l.message),
                        GetEventMessageFaces(kEventPartB, l.message), l.speaker);
}

}  // namespace

void ResetEventTimers() {
  g_timers = EventTimers{};
  // An end of 0 would count as running at frame 0, with a null command.
  for (EventRepeater& r : g_timers.effects) r.end = -1;
  for (EventRepeater& r : g_timers.sounds) r.end = -1;
  g_timers.bgmTarget = kNone;
  g_timers.voice.end = kNone;
  for (EventLevelFade& f : g_timers.ambient) f.end = kNone;
  g_timers.line.message = -1;
  g_timers.lineVoice = kNoEventLineVoice;
  GetStageEventState().voicedLines = 0;
  ResetEventAmbientDust();
}

void UpdateEventTimers() {
  StepRepeaters(g_timers.sounds, kEventSoundRepeaters, true);
  StepRepeaters(g_timers.effects, kEventEffectRepeaters, false);
  StepBgmFade();
  if (StepFade(g_timers.voice)) ChangeTaggedSound(1, 0, Millibels(g_timers.voice.level));
  for (int c = 0; c < kEventAmbientChannels; ++c)
    if (StepFade(g_timers.ambient[c])) ChangeTaggedSound(7, c + 1, Millibels(g_timers.ambient[c].level));
  StepVoicedLines();
  UpdateTalkFaces();
  StepScheduledLine();
  if (static_cast<std::uint32_t>(Frame()) < g_timers.afterimageEnd) StartScreenAfterimageFull();
}

const EventTimers& GetEventTimers() { return g_timers; }

void StartRepeater(const std::uint8_t* command) {
  // The two commands keep their period byte and duration operand at different places: 16 and 18
  // for opcode 24, 8 and 10 otherwise.
  const bool scatter = GetEventOpcode(command) == 24;
  Take(g_timers.effects, kEventEffectRepeaters, command, command[scatter ? 16 : 8],
       EventOperand(command, scatter ? 18 : 10));
}

void StartSoundRepeater(const std::uint8_t* command) {
  Take(g_timers.sounds, kEventSoundRepeaters, command, command[12], EventOperand(command, 14));
}

void StartBgmFade(int percent, int frames) {
  int target = GetBgmVolumeScaled(1) * percent / 100;
  // The cap also keeps the stored target clear of 0xFFFF, which means no fade.
  if (target > 0x3FFF) target = 0x3FFF;
  g_timers.bgmTarget = static_cast<std::uint16_t>(target);
  g_timers.bgmEnd = static_cast<std::uint16_t>(Frame() + frames);
}

namespace {
void SetFade(EventLevelFade& f, int level, int target, int frames) {
  f.level = static_cast<std::uint8_t>(level);
  f.target = static_cast<std::uint8_t>(target);
  f.end = static_cast<std::uint16_t>(Frame() + frames);
}
}  // namespace

void StartVoiceFadeOut() { SetFade(g_timers.voice, 127, 0, 30); }

void SetAmbientChannelFade(int channel, int level, int target, int frames) {
  if (channel >= 0 && channel < kEventAmbientChannels)
    SetFade(g_timers.ambient[channel], level, target, frames);
}

void FadeOutAmbientChannel(int channel) {
  if (channel < 0 || channel >= kEventAmbientChannels) return;
  // The level is left alone, so the fade starts from wherever the channel stands, unlike SetFade,
  // which sets a starting level.
  g_timers.ambient[channel].target = 0;
  g_timers.ambient[channel].end = static_cast<std::uint16_t>(Frame() + 30);
}

void ScheduleLine(int speaker, int message, int delay) {
  // A due frame already past waits round the 16-bit clock, as the game does.
  g_timers.line = EventScheduledLine{1, static_cast<std::uint8_t>(speaker),
                                     static_cast<std::uint16_t>(delay), message};
}

void SetAfterimageEnd(int frames) {
  // The window is open while the frame is below this value, so 10 frames set at frame 50 cover
  // frames 50 to 59.
  g_timers.afterimageEnd = static_cast<std::uint32_t>(Frame() + frames);
}

void SetEventLineVoice(int voice) { g_timers.lineVoice = voice; }
