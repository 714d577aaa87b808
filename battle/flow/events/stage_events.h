// Stage events: short cut-scenes played on the battlefield while the battle stands still.
// Requests (from the scenario actions, the battle messages and the duels) are started at once
// or queued; the running event enters the event scene (the event character table, fog, lights,
// letterbox), steps its command list on the event frame clock (time only passes at 'S'),
// applies the camera and light key tracks, and ends, is skipped by the pause action, or hands
// over to the next queued request.
#pragma once
#include <cstddef>
#include <cstdint>

#include "battle/state/battle_hooks.h"
#include "core/math3d.h"

struct StagePropPart;

inline constexpr std::uint32_t kEventEnded = 0x1;
inline constexpr std::uint32_t kEventSkipping = 0x2;
inline constexpr std::uint32_t kEventSkippedWithFade = 0x4;
inline constexpr std::uint32_t kEventCameraRunning = 0x10;
inline constexpr std::uint32_t kEventReapplyArea = 0x20;
inline constexpr std::uint32_t kEventFogPending = 0x40;
inline constexpr std::uint32_t kEventSystem = 0x80;
inline constexpr std::uint32_t kEventDuel = 0x100;
inline constexpr std::uint32_t kEventDuelAccepted = 0x200;

inline constexpr int kEventRequestBytes = 14;
inline constexpr int kEventQueueSlots = 8;
// One tick runs at most this many commands; a list that loops without 'S' ends as skipped.
inline constexpr int kEventCommandsPerTick = 65536;
inline constexpr int kEventLastOpcode = 83;
inline constexpr int kEventOpcodeSkipIf = 70, kEventOpcodeSkipIfLast = 80;
inline constexpr int kEventOpcodeSkip = 81, kEventOpcodeWait = 83;
inline constexpr int kEventOpcodeJump = 35, kEventOpcodeCancelGimmick = 37;

enum StageEventPhase : std::uint8_t { kEventNotEntered, kEventRunning, kEventEnding };
enum StageEventFade : std::uint8_t { kFadeShown, kFadeOut, kFadingIn, kFadingOut };

struct StageEventState {
  std::uint8_t request[kEventRequestBytes];
  std::uint32_t flags;
  std::uint16_t frame;
  std::uint16_t waitUntil;
  const std::uint8_t* listStart;
  const std::uint8_t* command;
  std::uint8_t phase;
  std::uint8_t fadeState;
  std::uint32_t flagWord;  // tested by command 'F'
  const std::uint8_t* cameraTrack;
  std::uint16_t cameraFrame;
  const std::uint8_t* lightTrack;
  std::uint16_t lightFrame;
  std::uint8_t voicedLines;
  Mat4 origin;  // event space to world
  float originYaw;
  float fog[2];                     // command 11: fog end, fog start
  StagePropPart* heldObject;  // the prop part a cast member holds, put away at the end
  std::uint8_t soundFadeMask;  // sound-fade slots in use (4 bits)
};

struct StageEventQueue {
  std::uint8_t count;  // the running request included
  std::uint8_t slots[kEventQueueSlots][kEventRequestBytes];
  std::uint8_t read;
  std::uint8_t write;
};

// --- life of the stage
// Stage start: the HUD's event overlays afresh, the state cleared, the event file loaded and
// both motion sets built. Nothing for stages 89 and above.
void LoadEventScript();
void ReleaseEventScript();
// The same on a file image from AllocGameMemory (the fuzz target); false when it is refused.
bool LoadEventScriptFromImage(std::uint8_t* image, std::size_t bytes);
// Triggers the scenario's gimmick groups (section 7), then stage 90's or 91's random one.
void StartScenarioGimmicks();
// Everything forgotten, the file freed (tests, program end).
void ResetStageEvents();

// --- requests and the tick
// RequestStageEvent (battle_hooks.h) queues a request.
void UpdateStageEvent();
void SkipStageEvent();
// Tests of the requesters: a hook that takes every request in place of the queue (null puts
// the queue back).
using StageEventRequestHook = void (*)(const std::uint8_t request[8], int fade);
void SetStageEventRequestHook(StageEventRequestHook hook);

// --- what the commands and the cast use
StageEventState& GetStageEventState();
const StageEventQueue& GetStageEventQueue();
int GetStageEventFrame();
void SetEventWaitFrame(int frame);
// Part of the running event: 1 for a system event, else 0.
int GetRunningEventPart();
// Chooses the camera or light track n of the running event's part (null track when absent);
// the frame restarts at 0.
void SetEventCameraTrack(int n);
void SetEventLightTrack(int n);
// The event origin: a position and a yaw in radians.
void SetEventOrigin(const Vec4& position, float yaw);
void ApplyEventCameraTrack();
void ApplyEventLightTrack();
// Runs the list from `command` in skip mode: branches, 'Q' and '%' only.
void RunEventCommandsSkipping(const std::uint8_t* command);
// Label search: the first command of `opcode` met at label >= from; null when none.
const std::uint8_t* FindEventLabel(int from, int opcode, int* label);
void PreloadNextEventVoice(int from);

// --- speaker selectors (read the current request)
int GetFirstSpeakerUnitType();
int GetSecondSpeakerUnitType();
int GetFirstSpeakerLeaderType();
int GetSecondSpeakerLeaderType();
int GetFirstSpeakerVoiceSet();
int GetSecondSpeakerVoiceSet();
int GetFirstSpeakerOfficerNo();
int GetSecondSpeakerOfficerNo();
int GetSecondSpeakerWeapon();
int GetSecondSpeakerLevel();
int GetSecondSpeakerTableOfficer();
int GetFirstSpeakerPlayer();
int GetFirstSpeakerPlayerOfficer();
int GetFirstSpeakerMountClass();
int GetSecondSpeakerMountClass();
int GetFirstSpeakerMountKind();
// 2 for kinds 13 and 14, 0 for 15 (on foot), 1 otherwise.
int GetMountClass(int mountKind);

// The always-play mask of a map (bit n: list n plays even when events are skipped).
int GetEventAlwaysPlayMask(int map);
