// A stage's gimmicks (gates, bridges, sliding walls, the moving platform, switches that change
// the area-map layer or raise the water) are a small data language in two stage sections:
// section 14 holds the commands and their animation lists, section 15 the groups of
// (target, command) pairs and the prop lists. Scenario actions, stage events and the battle
// start fire a group by id; the groups started so far, the broken props and the platform's
// progress make up the 160-byte record of the suspend save, replayed on resume. Both sections
// are checked as they are bound: a command, list or prop a section cannot name does nothing.
// Main thread only.
#pragma once
#include <cstdint>

#include "battle/stage/gimmick_state.h"
#include "core/math3d.h"

struct StageProp;

inline constexpr std::uint32_t kGimmickRecordBytes = 160;
inline constexpr std::uint32_t kMaxNumberedProps = 2048;
inline constexpr std::uint32_t kMaxStartedGroups = 109;
inline constexpr std::uint32_t kStartGroupA = 0xfffe;
inline constexpr std::uint32_t kStartGroupB = 0xffff;
inline constexpr std::uint32_t kStageTarget = 0x7fff;
// The sliding prop's parts: resting once it stopped or broke, moving while it slides.
inline constexpr std::uint32_t kPartMoving = 1u << 28;

struct GimmickSuspendRecord {
  std::uint8_t unused;
  std::uint8_t broken[48];
  std::uint8_t startedCount;
  std::uint8_t started[kMaxStartedGroups];
  std::uint8_t platformLevel;
};
static_assert(sizeof(GimmickSuspendRecord) == kGimmickRecordBytes);

// --- the stage loader
void BindGimmickCommands(std::uint8_t* section, std::uint32_t bytes);
void BindGimmickGroups(std::uint8_t* section, std::uint32_t bytes);
// The animation pool, both sections and the gimmick globals (stage unload and start-up).
void ResetStageGimmicks();

// --- running
void TriggerGimmickGroup(std::uint32_t id);
void RunGimmickCommand(std::uint32_t target, std::uint32_t command);
// Battle start: replays the suspend save's record when the battle resumes, then group B.
void InitStageGimmicks();
void BuildGimmickSuspendRecord(std::uint8_t* destination);
// The stage-object part of the suspend block (164 bytes; the record leads it).
void SaveStageObjectState(std::uint8_t* block);
const GimmickSuspendRecord& GetGimmickRecord();

StageProp* GetStageProp(std::uint32_t index);
std::uint32_t GetNumberedPropCount();
int IsGimmickTargetDone(std::uint32_t group);
StageProp* GetGimmickTargetProp(std::uint32_t group);

// --- the state byte: gimmick_state.h
std::uint32_t GetGimmickOpened();
void ClearGimmickOpened();
// On only while the recorded groups are replayed: every motion jumps to its end.
bool IsRestoringGimmicks();
void SetRestoringGimmicks(bool on);

// --- linked props: the prop list that the first pair of a group (0 to N - 2) targets
const std::uint16_t* FindPropLinkList(const StageProp* prop);
// (count with the flag << 16 | count examined); *all when every examined one has it. A prop
// of no list stands alone.
std::uint32_t CountLinkedPropsWithFlag(const StageProp* prop, int bit, bool stopAtFirstMiss,
                                       bool* all);
void SetLinkedPropsFlag(const std::uint16_t* list, int bit);
void PromoteLinkedPropsFlag(StageProp* prop, int testBit, int setBit, bool stopAtFirstMiss);

// The positioned sounds of the gimmicks (PlaySoundAt unless replaced; returns the one before).
using GimmickSoundPlayer = void (*)(const Vec4* position, int bank, int id, std::int32_t volume,
                                    std::int32_t pitch);
GimmickSoundPlayer SetGimmickSoundPlayer(GimmickSoundPlayer player);
void PlayGimmickSound(const Vec4* position, int bank, int id, std::int32_t volume,
                      std::int32_t pitch);
