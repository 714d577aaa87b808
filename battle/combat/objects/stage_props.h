// The stage props that react to hits (section 7 of the stage): crates and pots that burst into
// fragments, barricades that shake and give way after enough damage, bells that swing. The
// flags of a prop are 64 bits at byte 40 of its header; the damage-taking kinds keep their
// damage, shake group and last counted tick in bytes 42-47 of the same word, so they are read
// and written by byte offset. Main thread only.
#pragma once
#include <cstdint>

#include "battle/stage/collision_tables.h"
#include "battle/stage/stage_objects.h"
#include "core/math3d.h"

inline constexpr std::uint64_t kPropDone = 1;       // broken, or a hit is being handled
inline constexpr std::uint64_t kPropDestroyed = 2;  // counts for the linked set
inline constexpr std::uint32_t kNoFieldItem = 55;
inline constexpr std::uint16_t kNoShakeGroup = 0xffff;

std::uint32_t GetStagePropKindWord(const StageProp* prop);
std::uint64_t GetStagePropFlagBits(const StageProp* prop);
void SetStagePropFlagBits(StageProp* prop, std::uint64_t flags);
std::uint16_t GetStagePropDamage(const StageProp* prop);
void SetStagePropDamage(StageProp* prop, std::uint16_t damage);
std::uint16_t GetStagePropShakeGroup(const StageProp* prop);  // group slot, kNoShakeGroup
void SetStagePropShakeGroup(StageProp* prop, std::uint16_t slot);
std::uint16_t GetStagePropLastHit(const StageProp* prop);
void SetStagePropLastHit(StageProp* prop, std::uint16_t tick);
// A part no longer collides nor is drawn by the static pass.
void SettlePropPart(StagePropPart* part);

// At stage load: forgets the pending fade-backs.
void ResetStagePropStates();

// power: the weapon's strength x 4, 50 for projectiles, 70 for a mount, 100 for a gimmick.
void HitStageProp(StageProp* prop, const Vec4& hitVector, int power, const Vec4& hitPoint);
void HitStagePropByMount(StageProp* prop, const Vec4& velocity);
// A kind-24 prop hit by a charging character; true when it blew up. The whole linked set is
// done once every prop of it is destroyed.
bool BlastStageProp(StageProp* prop);

StageObjectGroup* SpawnPartGroup(StagePropPart* part, StageJobTick job, const Vec4& velocity,
                                 std::int32_t counter);
StageObjectGroup* SpawnPropShakeGroup(StageProp* prop, StagePropPart* part, const Vec4& hitPoint,
                                      const Vec4& velocity, bool chips, std::int32_t fadeDelay);
void BreakPropIntoFragments(const Vec4& hitVector, StageProp* prop);
void SpawnGroupRandomDust(StageObjectGroup* group, float size, int alpha);

// A weapon swung inside the crown of a tree a player stands under sheds a shower of leaves at
// the swing's point.
void ShakeLeavesFromTree(const Vec4& point, const Vec4& swingVector);

// A breakable model instance (an engine's pose record, render/pose_records.h) falls apart into
// debris; nothing for a record whose state value is above 8.
void BreakModelInstanceIntoDebris(const std::uint8_t* instance, const Vec4& velocity);
// SpawnPartGroup for one part node of a pose record, its y angle turned half round.
StageObjectGroup* SpawnPartGroupTurned(const std::uint8_t* node, StageJobTick job,
                                       const Vec4& velocity, std::int32_t counter);

// A character stands on a stage object. No prop rule reacts to it, so it is only noted:
// "NotifyStoodObject".
void NotifyStoodObject(StageProp* prop);

// Where a sounding stage object (a prop part) stands: the sound emitters' hook.
void GetStageObjectPosition(const void* object, Vec4* out);
