// Character motion playback: starting and queueing actions from the model type's action and
// command tables, the per-tick motion clock, the switch at a motion's end (blend-in, entry
// turns), root motion and timed turns.
//
// Action ids are 0..246 (150 and up have a command row). An id read from the tables outside
// that range starts action 0; an action past the model type's action table, or a character
// without tables, is not started. An entry's motion is a game address; a motion that is null or
// lies outside the registered motion blocks plays as 0 frames.
#pragma once
#include <cstdint>

struct CharacterRecord;

inline constexpr int kActionIdCount = 247;
inline constexpr int kFirstCommandAction = 150;
inline constexpr int kActionEntryBytes = 16;
inline constexpr int kCommandRowBytes = 32;

// Entry flags the playback reads.
inline constexpr std::uint32_t kEntryAirborne = 0x20;
inline constexpr std::uint32_t kEntryTurnHalf = 0x4000;
inline constexpr std::uint32_t kEntryTurnRight = 0x8000;  // −π/2
inline constexpr std::uint32_t kEntryTurnLeft = 0x10000;  // +π/2
inline constexpr std::uint32_t kEntryBlendUnlessFromNext = 0x80000;
inline constexpr std::uint32_t kEntryNoRootMotion = 0x800000;
inline constexpr std::uint32_t kEntryVerticalRootMotion = 0x40000000;
// Command row flag: the row's own frame range (bytes 12 and 13).
inline constexpr std::uint32_t kRowOwnFrameRange = 0x800000;

// Frame count of a battle motion; 0 when null or outside the registered motion blocks.
int GetCharacterMotionFrameCount(const std::uint8_t* motion);
// Entry a of the character's action table; null outside it.
const std::uint8_t* GetCharacterActionEntry(const CharacterRecord& c, int a);

// The current frame is the motion's last step.
bool IsCharacterMotionLastFrame(int i);
void SetCharacterMotion(float startFrame, int action, int i);
void QueueCharacterMotion(float untilFrame, int action, int i);
void AdvanceCharacterMotion(int i);
void ApplyCharacterRootMotion(int i, float previousFrame);
void StepCharacterTurn(int i);
// A turn by angle swings the root's offset from the body centre with it, unless the motion
// entry keeps the root still.
void SwingRootAboutCentre(CharacterRecord& c, float angle);
float ApplyEntryTurn(int i);
// Voices, sounds, footsteps and ground impacts of the current frame; only while the battle stage
// runs, for characters with a model in some view that are not event models.
void PlayCharacterFrameEvents(int i);
// k is a mount slot (192..231) whose mount kind is the elephant.
bool IsElephantMount(int k);
void StopValdoChargeSound(int p);
