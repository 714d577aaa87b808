// The three scene players, each a 60 Hz loop of its own on the performance counter with its own
// overlay: the sequence of 18 scenes (the scene playback mode), one story-end scene in a window
// under a roll of pictures, and one scene of the front end's viewer with a fade to black.
#pragma once
#include <cstdint>

inline constexpr int kSceneSequenceLength = 18;
inline constexpr std::int32_t kSceneSequenceStartScript = 55;
inline constexpr std::uint64_t kSceneBlockBytes = 8u << 20;
inline constexpr std::uint32_t kSceneBlockUnits = 0x80000;
inline constexpr std::uint32_t kSequencePoolUnits = 0xd0000;  // 13 MiB
inline constexpr std::uint32_t kScenePoolUnits = 0xa0000;     // 10 MiB

// What the sequence script reads through stack slot 0: a mode, then the scene numbers.
struct SceneSequenceOrderRecord {
  std::int32_t mode;
  std::int32_t scenes[kSceneSequenceLength];
};
static_assert(sizeof(SceneSequenceOrderRecord) == 76);

extern const std::int32_t kScenePresetOrders[4][kSceneSequenceLength];
extern const std::int32_t kSceneStartTable[8][4];

// The record, in the game address space (its 32-bit address is the slot-0 value).
SceneSequenceOrderRecord* GetSceneSequenceOrder();
// Fills the record for an order option 0..6 (others rotate the presets like 0).
void ChooseSceneSequenceOrder(int option);
// The generated order: 17 distinct scene numbers other than 12 from the C runtime generator,
// entry 9 then taking entry 10's value, and 12 last.
void GenerateRandomSceneOrder(std::int32_t scenes[kSceneSequenceLength]);
// The viewer's music fade per frame at step 10, from a 14-bit volume.
std::int32_t ViewerFadeStep(std::int32_t volume);

// 1 when skipped, 0 when the sequence ran to its end, -1 when its start failed.
int PlaySceneSequence();
// Play the start script of the story and variant; 0 (also outside the 8 x 4 table, where
// nothing plays).
int PlayStoryEndScene(int story, int variant);
int PlayViewerScene(int story, int variant);
