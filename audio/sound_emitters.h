// Positioned sounds of the battle: the listener on the player (or the event camera), five lists
// of 3D emitter slots in which near sounds displace far ones, up to four looped sources of stage
// objects on four fixed emitters, and the area ambience per player that fades as the ground
// under the player changes. The driver gets positions × 0.01 with y negated.
#pragma once
#include <cstdint>

#include "core/math3d.h"

// Slot flags.
inline constexpr std::uint8_t kEmitterSlotPlaying = 0x01;
inline constexpr std::uint8_t kEmitterSlotMoved = 0x02;
inline constexpr std::uint8_t kEmitterSlotKeyOnPending = 0x04;
inline constexpr std::uint8_t kEmitterSlotGrace = 5;

inline constexpr int kEmitterListCount = 5;
inline constexpr int kAmbientSourceCount = 32;
inline constexpr int kFixedEmitterSlots = 4;
inline constexpr std::uint8_t kFirstFixedEmitter = 59;
inline constexpr float kQueuedSoundRadius = 10000.0f;
inline constexpr float kAmbientSourceRange2 = 100000000.0f;  // within 10000 units
inline constexpr std::uint8_t kAmbientSourceBank = 9;
inline constexpr std::uint8_t kAmbientSourceSound = 20;
inline constexpr std::uint8_t kNoAreaAmbient = 255;
inline constexpr std::uint8_t kAreaAmbientFull = 127;

// What sound needs to know of the battle's state, as the battle's flags say it.
struct BattleSoundFacts {
  bool playing = false;      // the battle loop runs and the battle is not decided
  bool paused = false;       // a player's pause, or an event scene waiting for its fade
  bool eventScene = false;   // the listener is the event camera
  bool splitScreen = false;  // two players: the nearer of them hears
};

// What sound reads of the battle: the facts of its state, the players' positions, sound areas
// and voice sets, the event camera's sound area, the looped sources' stage objects and the
// cameras the listener faces with. The battle sets them at start-up; without them there is no
// battle (no fact true, positions left as they are, areas and voice sets 0).
struct BattleSoundHooks {
  BattleSoundFacts (*battleFacts)() = nullptr;
  void (*playerPosition)(int player, Vec4* out) = nullptr;
  int (*playerSoundArea)(int player) = nullptr;
  int (*playerVoiceSet)(int player) = nullptr;
  int (*eventCameraSoundArea)() = nullptr;
  void (*stageObjectPosition)(const void* object, Vec4* out) = nullptr;
  void (*cameraEye)(int camera, Vec4* out) = nullptr;
  void (*cameraForward)(int camera, Vec4* out) = nullptr;
  void (*cameraUp)(int camera, Vec4* out) = nullptr;
};
void SetBattleSoundHooks(const BattleSoundHooks& hooks);
// The level (0..127) the looped ambient sources play at, read every frame; the stage sets it
// (its rolling logs' shared level). Without it they play at full level. Answers the previous.
using AmbientSourceLevel = int (*)();
AmbientSourceLevel SetAmbientSourceLevel(AmbientSourceLevel level);
BattleSoundFacts BattleFactsForSound();
int PlayerVoiceSetForSound(int player);

struct EmitterSlot {
  EmitterSlot* next;
  EmitterSlot* prev;
  float x, y, z;  // sound orientation: y negated
  float distance2;
  std::int32_t volume;
  std::int32_t pitch;
  std::int32_t tagFlag;  // non-zero: the key-on uses the sound id as its tag slot
  std::uint8_t bank;
  std::uint8_t id;
  std::uint8_t emitter;  // fixed at set-up
  std::uint8_t flags;
  std::uint8_t grace;
};

struct EmitterList {
  EmitterSlot* head;
  EmitterSlot* tail;
  std::uint32_t count;
  EmitterSlot* slots;
  std::uint32_t slotCount;
  std::uint8_t firstEmitter;
};

struct AmbientSource {
  float x, y, z;  // sound orientation
  float distance2;
  const void* owner;          // the stage object; null = free
  std::int32_t fixedEmitter;  // 59..62, or -1
};

struct AreaAmbientState {
  std::uint8_t current;  // ambient id, 255 none
  std::uint8_t level;    // 0..127
  std::uint8_t switchPending;
  std::uint8_t applyVolume;
  std::uint32_t counter;
};

struct SoundEmitterSystem {
  EmitterList lists[kEmitterListCount];
  EmitterSlot list1[20], list2[8], list3[8], list4[10], list5[12];
  AmbientSource sources[kAmbientSourceCount];
  EmitterSlot fixed[kFixedEmitterSlots];
  AreaAmbientState area[2];

  void Update();
};
extern SoundEmitterSystem g_SoundEmitters;

// The offset and distance of a world position: (x, -y, z) and the squared distance to the
// listener in w. `relative`: the position is an offset from the listener.
Vec4 ComputeEmitterOffset(const Vec4& position, int relative);

void InitSoundEmitterLists();
void InitBattleSoundState();
void UpdateSoundListener();
// list 1..5; the sound is dropped beyond the radius or without a slot to take.
void QueueEmitterSound(int list, const Vec4& position, float radius, int bank, int id,
                       std::int32_t volume, std::int32_t pitch, int tagFlag);
void UpdateSoundEmitters();
void UpdateSoundEmitter(EmitterSlot* slot);
void UpdateSoundEmitterList(EmitterList* list);
void UpdateAmbientSourceEmitters();
void TrackAmbientSource(const void* owner);
void ResetAmbientSourceEmitters();
void UpdateAreaAmbientSound(int player);
void StopPlayerAreaAmbient(int player);
void ResetAreaAmbientState();
