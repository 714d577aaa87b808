/*
 * Turns hits on stage props into damage, debris, sounds and item drops. HitStageProp picks a rule
 * by the prop's kind word: some kinds burst at once, some collect damage behind a shaking group of
 * pieces, one swings; mount crashes and blasts enter through functions of their own. The flag word
 * and the counters packed into its upper bytes carry state from hit to hit, while g_fadeBacks
 * holds the timers that make a damaged prop whole again. Breaking a prop must cancel that timer
 * before its shake group is handed over to the falling jobs.
 */
#include "battle/combat/objects/stage_props.h"

#include <array>
#include <vector>
#include <cstring>

#include "audio/sound_front_end.h"
#include "battle/combat/hits/field_items.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/combat/objects/ambient_objects.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/combat/objects/stage_object_motions.h"
#include "battle/combat/stage_object_parts.h"
#include "battle/stage/stage_files.h"
#include "battle/stage/stage_sway.h"
#include "battle/state/battle_hooks.h"
#include "core/byte_fields.h"
#include "core/delayed_callbacks.h"
#include "core/game_address_space.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"
#include "effects/catalogue/burst_emitters.h"
#include "effects/catalogue/ground_dust.h"
#include "render/pose_records.h"
#include "render/stage_draw_passes.h"
#include "save/save_options.h"

namespace {

constexpr std::uint16_t kNoPresets[2] = {0, 0};
constexpr std::uint32_t kOpaqueDrawKind = 0;
constexpr std::uint32_t kListCDrawKind = kStageListC + 1;
constexpr Vec4 kZero{};

// The pending fade-back of each shake group, so that a break can cancel it.
std::array<DelayedCallbackHandle, kStageObjectGroups> g_fadeBacks{};

std::uint8_t* Bytes(StageProp* prop) { return reinterpret_cast<std::uint8_t*>(prop); }
const std::uint8_t* Bytes(const StageProp* prop) {
  return reinterpret_cast<const std::uint8_t*>(prop);
}
// The 16-bit fields are addressed by byte offset from the start of the header and kept
// little-endian.
std::uint16_t ReadU16(const StageProp* prop, std::size_t at) { return ReadLe16(Bytes(prop) + at); }
void WriteU16(StageProp* prop, std::size_t at, std::uint16_t v) { WriteLe16(Bytes(prop) + at, v); }

Vec4 PartPosition(const StagePropPart& part) {
  return {part.position[0], part.position[1], part.position[2], part.position[3]};
}
Vec4 PartRotation(const StagePropPart& part) {
  return {part.rotation[0], part.rotation[1], part.rotation[2], part.rotation[3]};
}

// ((rand mod 5) - 2) x 4096 / 12, truncated toward zero.
std::int32_t RandomPitch() { return (GameRand() % 5 - 2) * 4096 / 12; }
void Sound(const Vec4& at, int bank, int id, std::int32_t pitch = 0) {
  PlaySoundAt(&at, bank, id, 0, pitch);
}

// Reads and rewrites all 64 bits, so the damage, shake group and last-hit tick in the upper bytes
// survive a flag change.
void SetFlag(StageProp* prop, std::uint64_t bit) {
  SetStagePropFlagBits(prop, GetStagePropFlagBits(prop) | bit);
}

// Puts the alphas back to opaque as well as settling, because a fade-back interrupted halfway
// leaves partial levels in the parts.
void SettleAndClear(StageProp* prop) {
  StagePropPart* parts = prop->Parts();
  for (std::uint32_t i = 0; i < prop->partCount; ++i) {
    SettlePropPart(&parts[i]);
    parts[i].alphaA = parts[i].alphaB = kOpaqueAlpha;
  }
}

void HideParts(StageProp* prop) {
  StagePropPart* parts = prop->Parts();
  for (std::uint32_t i = 0; i < prop->partCount; ++i) parts[i].flags |= kPartHidden;
}

// Stops a fade-back in either of its two stages: still waiting in the callback queue, or already
// running as a FadeBackJob on this prop. Group references count from 1 and the handle array from
// 0, hence the minus one.
void CancelFadeBack(StageObjectGroup* group, StageProp* prop) {
  if (group) {
    DelayedCallbackHandle& handle = g_fadeBacks[StageGroupRef(group) - 1];
    CancelDelayedCallback(handle);
    handle = 0;
  }
  for (StageJob* job = FirstStageJob(); job; job = job->next)
    if (job->tick == FadeBackJob && job->argument == prop) {
      ReleaseStageJob(job);
      // Leaving the loop here also keeps it from reading the next link of a job that was just
      // released.
      break;
    }
}

void BurstProp(StageProp* prop, const Vec4& hitVector, const Vec4& hitPoint, int bank, int id,
               std::int32_t pitch) {
  BreakPropIntoFragments(hitVector, prop);
  Sound(hitPoint, bank, id, pitch);
  SetFlag(prop, kPropDone);
}

// Every prop of the linked set has been destroyed: the whole set is done.
void PromoteLinkedSet(StageProp* prop) { PromoteLinkedPropsFlag(prop, 1, 0, true); }

// Kind 19 shakes its type-41 part and gives null if it has none; other kinds shake their first
// part, so the caller must have ruled out an empty prop.
StagePropPart* ShakingPart(StageProp* prop, std::uint32_t kind) {
  StagePropPart* parts = prop->Parts();
  if (kind != 19) return &parts[0];
  for (std::uint32_t i = 0; i < prop->partCount; ++i)
    if (PartType(parts[i]) == 41) return &parts[i];
  return nullptr;
}

// Kind 19 throws every part but its shaking one before the shake group breaks.
void ThrowLooseParts(StageProp* prop, Vec4 hitVector) {
  StagePropPart* parts = prop->Parts();
  for (std::uint32_t i = 0; i < prop->partCount; ++i) {
    StagePropPart& part = parts[i];
    if (PartType(part) == 41) continue;
    // Scaled again for every part, as the game does.
    hitVector = {hitVector.x * 0.05f, hitVector.y * 0.05f, hitVector.z * 0.05f,
                 hitVector.w * 0.05f};
    StageObjectGroup* group = SpawnPartGroup(&part, FallJobB, hitVector,
                                             static_cast<std::int32_t>(GameAddress(&part)));
    // The parts left over when no group can be made are not thrown, but SettleAndClear in the
    // caller still hides them.
    if (!group) break;
    PrepareBreakFragments(group);
    SetStageObjectGroupColour(group, 1.0f, 1.0f, 1.0f, 110.0f);
    if (part.alphaA != kOpaqueAlpha) SetGroupDrawList(group, 1, 0);
    if (part.alphaB != kOpaqueAlpha) SetGroupDrawList(group, 1, 1);
    part.flags |= kPartHidden;
  }
}

// Kinds 16, 19, 100 and 107: a shake group stands for the prop while it takes damage; it fades
// back when the prop is left alone and falls apart when the damage passes 254.
void HitDamageTakingProp(StageProp* prop, std::uint32_t kind, const Vec4& hitVector, int power,
                         const Vec4& hitPoint) {
  // ShakingPart reads the first part without checking, so an empty prop has to leave here.
  if (prop->partCount == 0) return;
  const bool mount = power == 70;
  const bool fixed = kind == 107;
  static constexpr std::int32_t kDamageByOption[3] = {65, 26, 15};
  const int option = GetDifficultyOption();
  // The comparison below is strict, so a counted hit needs at least 11 ticks since the last one,
  // or 46 for a mount.
  const std::int32_t interval = mount ? 45 : 10;
  const std::int32_t hitDamage =
      mount ? 70 : fixed ? 18 : kDamageByOption[option >= 0 && option < 3 ? option : 1];
  // The tick is kept in 16 bits; a hit far below the last one is taken as the counter wrapped.
  const std::int32_t tick = static_cast<std::uint16_t>(GetDelayedTickCount());
  std::int32_t damage = GetStagePropDamage(prop);
  StagePropPart* shaking = ShakingPart(prop, kind);
  // A kind-19 prop without a type-41 part takes no damage at all.
  if (!shaking) return;
  // A gimmick breaks the prop by a second hit with the damage set to 255 in between; only a
  // prop that already broke ignores it.
  if ((GetStagePropFlagBits(prop) & kPropDone) ||
      (damage >= 255 && (GetStagePropFlagBits(prop) & kPropDestroyed))) {
    if (!mount) Sound(hitPoint, 3, fixed ? 11 : 49, RandomPitch());
    return;
  }
  // The shake job gets the part's address as its counter, which ties the moving group to the part
  // it replaces.
  const auto record = static_cast<std::int32_t>(GameAddress(shaking));
  StageObjectGroup* group = nullptr;
  // Zero damage means there is no shake group yet: the first hit makes one, hides what it replaces
  // and always counts. The largest single hit is 70, so it cannot break the prop.
  if (damage == 0) {
    group = SpawnPropShakeGroup(prop, shaking, hitPoint, kZero, fixed, fixed ? 1800 : 2400);
    const auto d = static_cast<float>(hitDamage);
    if (group) {
      if (fixed) {
        RandomiseGroupParts(group, 0.0f, 0.2f, 0.0018f);
        SpawnGroupRandomDust(group, 110.0f, 56);
      } else if (kind == 19) {
        RandomiseGroupParts(group, 0.0f, d * 0.05f, d * 0.0002f);
      } else {
        RandomiseGroupParts(group, 0.0f, d / 18.0f, d * 0.0003f);
      }
    }
    // For kinds 16 and 100 the group replaces the whole prop; for 19 and 107 only the shaking part
    // is swapped and the others stay visible.
    if (kind == 16 || kind == 100) {
      HideParts(prop);
    } else {
      shaking->flags |= kPartHidden;
    }
    SetStagePropLastHit(prop, static_cast<std::uint16_t>(tick));
    damage = hitDamage;
    if (!fixed) Sound(hitPoint, 3, 49, RandomPitch());
  } else {
    // The prop stores a slot counted from 0, while StageGroupOf wants a reference counted from 1.
    const std::uint16_t slot = GetStagePropShakeGroup(prop);
    if (slot != kNoShakeGroup) group = StageGroupOf(slot + 1u);
    // This dust and sound answer hits that come too soon to count as well, so the prop never seems
    // dead to the player.
    if (kind == 19) {
      SpawnBreakDustWithSplinters(hitPoint);
    } else if (!mount && !fixed) {
      SpawnBreakDustWithSplinters(hitPoint);
      Sound(hitPoint, 3, 49, RandomPitch());
    }
    const std::int32_t last = GetStagePropLastHit(prop);
    // With a last hit at 100, ticks from 111 on count for a weapon. A tick more than 30 below the
    // last one means the counter wrapped: last 65530 and tick 5 counts at once.
    if (last + interval < tick || tick < last - 30) {
      // Attaching the job again restarts the shaking for this hit.
      if (group) AttachGroupPartsJob(group, ShakeStepJob, record);
      damage += hitDamage;
      SetStagePropLastHit(prop, static_cast<std::uint16_t>(tick));
      if (fixed) {
        SpawnBreakDustWithChips(hitPoint);
        if (group) SpawnGroupRandomDust(group, 110.0f, 56);
      } else {
        SpawnBreakDustWithSplinters(hitPoint);
        // The remaining kinds hit by a weapon already played this sound above.
        if (mount || kind == 19) Sound(hitPoint, 3, 49, RandomPitch());
      }
    }
  }
  if (fixed && damage < 255) Sound(hitPoint, 3, 11, RandomPitch());
  // At 26 a hit the tenth counted hit gives 260 and breaks the prop. A damage of 255 set from
  // outside also lands here, even if the hit itself came too soon to count.
  if (damage > 254) {
    damage = 255;
    if (kind == 19) ThrowLooseParts(prop, hitVector);
    // Has to come before the group changes jobs: the pending callback holds this group and prop
    // and would otherwise fade back a prop that is already broken.
    CancelFadeBack(group, prop);
    // The group may be missing if none could be created; the prop is then settled and flagged
    // without debris.
    if (group) {
      if (fixed) {
        AttachGroupPartsJob(group, FallJobA, 0);
        SetGroupPartsDust(group, 150, 70.0f);
        RandomiseGroupParts(group, 0.0f, 8.0f, 0.04f);
      } else {
        ReattachGroupPartJobs(group, FallJobB, group);
        PrepareBreakFragments(group);
      }
      SetGroupPoolMarks(group, kPoolMarkEvictable, 0);
      // The group's own job is the see-through follower from SpawnPropShakeGroup. It must end and
      // its reference be zeroed, since the debris no longer mirrors a part.
      ReleaseStageJob(StageJobOf(group->job));
      group->job = 0;
      SetGroupDrawList(group, kListCDrawKind, 0);
      SetGroupDrawList(group, kListCDrawKind, 1);
      const float alpha = fixed ? 80.0f : kind == 19 ? 110.0f : 128.0f;
      SetStageObjectGroupColour(group, 1.0f, 1.0f, 1.0f, alpha);
    }
    SettleAndClear(prop);
    // Kind 16 ends as done only, kind 100 as done and destroyed. Kinds 19 and 107 are marked
    // destroyed and become done through their linked set, which is why the promotion follows the
    // flag.
    if (kind != 16) SetFlag(prop, kPropDestroyed);
    if (kind == 16 || kind == 100) SetFlag(prop, kPropDone);
    if (kind == 19 || fixed) PromoteLinkedSet(prop);
    Sound(hitPoint, 9, fixed ? 22 : 23);
    Sound(hitPoint, 3, 34);
  }
  // Stored after the cap, so the value always fits and 255 marks a broken prop.
  SetStagePropDamage(prop, static_cast<std::uint16_t>(damage));
  SetStagePropShakeGroup(prop, group ? static_cast<std::uint16_t>(StageGroupRef(group) - 1)
                                     : kNoShakeGroup);
}

void HitSwingingProp(StageProp* prop, const Vec4& hitVector, const Vec4& hitPoint) {
  if (prop->partCount == 0) return;
  // Here the flag is only a 60-tick marker. It does not block a further hit, whose impulse goes
  // into StartSwing as well.
  SetFlag(prop, kPropDone);
  Sound(hitPoint, 9, 19);
  const StagePropPart& first = prop->Parts()[0];
  // Negative y is up, so the ring appears 100 above the first part.
  SpawnExpandingRingSprite({first.position[0], first.position[1] - 100.0f, first.position[2],
                            first.position[3]});
  // Brings the hit into the prop's own frame so that one component drives the swing. With an
  // unturned prop, a hit of 1000 along x becomes z = -1000 and an impulse of -0.7.
  const float turn = WrapAngle(kPi / 2 - first.rotation[1]);
  const Vec4 turned = Vec4Transform(hitVector, MatrixRotationY(turn));
  StartSwing(prop, turned.z * 0.0007f);
  // The prop travels as a 32-bit game address because the callback takes only integer arguments.
  // Clearing the single bit leaves the rest of the flag word as it is by then.
  QueueDelayedCallback(60, [](std::uint32_t user, std::uint32_t, std::uint32_t) {
    if (auto* p = static_cast<StageProp*>(GameAddressToPointer(user)))
      SetStagePropFlagBits(p, GetStagePropFlagBits(p) & ~kPropDone);
  }, GameAddress(prop));
}

}  // namespace

std::uint32_t GetStagePropKindWord(const StageProp* prop) { return prop->kindAndFlags[0]; }
// Bits 0 and 1 are the state flags, bits 16-31 the damage, 32-47 the shake group and 48-63 the
// last hit, as the 16-bit accessors below read them.
std::uint64_t GetStagePropFlagBits(const StageProp* prop) { return ReadLe64(Bytes(prop) + 40); }
void SetStagePropFlagBits(StageProp* prop, std::uint64_t flags) {
  WriteLeField(Bytes(prop) + 40, flags);
}
std::uint16_t GetStagePropDamage(const StageProp* prop) { return ReadU16(prop, 42); }
void SetStagePropDamage(StageProp* prop, std::uint16_t damage) { WriteU16(prop, 42, damage); }
std::uint16_t GetStagePropShakeGroup(const StageProp* prop) { return ReadU16(prop, 44); }
void SetStagePropShakeGroup(StageProp* prop, std::uint16_t slot) { WriteU16(prop, 44, slot); }
std::uint16_t GetStagePropLastHit(const StageProp* prop) { return ReadU16(prop, 46); }
void SetStagePropLastHit(StageProp* prop, std::uint16_t tick) { WriteU16(prop, 46, tick); }

void SettlePropPart(StagePropPart* part) {
  part->flags = (part->flags & ~kPartCollides) | kPartHidden;
}

void ResetStagePropStates() {
  // Only forgets the handles; nothing is cancelled here.
  g_fadeBacks.fill(0);
  ResetRollingLogs();
}

// Makes a group of loose pieces where the part stands, all running the given job with the same
// counter. Returns null if no group could be created, which callers must check.
StageObjectGroup* SpawnPartGroup(StagePropPart* part, StageJobTick job, const Vec4& velocity,
                                 std::int32_t counter) {
  Vec4 rotation = PartRotation(*part);
  StageObjectGroup* group = CreateStageObjectGroup(part->model, PartPosition(*part), &rotation,
                                                   velocity, 0, 0, kNoPresets, 0, 0,
                                                   kOpaqueDrawKind);
  if (!group) return nullptr;
  AttachGroupPartsJob(group, job, counter);
  PlaceGroupParts(group);
  return group;
}

// Builds the shaking double of a part and starts the timer that will fade the prop back after
// fadeDelay ticks. The dust appears even when no group can be made and null is returned.
StageObjectGroup* SpawnPropShakeGroup(StageProp* prop, StagePropPart* part, const Vec4& hitPoint,
                                      const Vec4& velocity, bool chips, std::int32_t fadeDelay) {
  const auto record = static_cast<std::int32_t>(GameAddress(part));
  StageObjectGroup* group = SpawnPartGroup(part, ShakeStepJob, velocity, record);
  if (chips) {
    SpawnBreakDustWithChips(hitPoint);
  } else {
    SpawnBreakDustWithSplinters(hitPoint);
  }
  if (!group) return nullptr;
  // Kept in group->job so that the break can find this follower and release it.
  if (StageJob* follower = CreateStageJob(SeeThroughFollowerJob, group, nullptr, record))
    group->job = StageJobRef(follower);
  SnapGroupPartsToGround(group);
  // A part that is see-through at the moment of the hit must not flash up opaque, so the group
  // starts in the see-through list.
  if (part->alphaA != kOpaqueAlpha) {
    SetGroupDrawList(group, 1, 0);
    SetGroupDrawList(group, 1, 1);
  }
  // Filed under the group's slot, where CancelFadeBack looks it up.
  g_fadeBacks[StageGroupRef(group) - 1] = QueueDelayedCallbackArgs(
      fadeDelay, StartPropFadeBack, StageGroupRef(group), GameAddress(prop), 0);
  return group;
}

void BreakPropIntoFragments(const Vec4& hitVector, StageProp* prop) {
  if (prop->partCount == 0) return;
  Vec4 v{hitVector.x * 0.07f, hitVector.y * 0.07f, hitVector.z * 0.07f, hitVector.w * 0.07f};
  // Fragments always start upward: a y of 10 scales to 0.7, is mirrored to -0.7 and ends at -2.1.
  if (v.y > 0.0f) v.y = -v.y;
  v.y -= 1.4f;
  StagePropPart* parts = prop->Parts();
  Vec4 rotation = PartRotation(parts[0]);
  // Only the first part's model is thrown; the other parts merely vanish in the loop below.
  if (StageObjectGroup* group = CreateStageObjectGroup(parts[0].model, PartPosition(parts[0]),
                                                       &rotation, v, 0, 0, kNoPresets, 0, 0,
                                                       kOpaqueDrawKind)) {
    for (StageObject* p = StageObjectOf(group->first); p; p = StageObjectOf(p->next))
      AttachPartJob(p, FallJobA, static_cast<std::uint16_t>(GameRand()), kPoolMarkEvictable);
    PlaceGroupParts(group);
    // Sets each fragment's job counter to 100 and its dust size to 60, replacing the random
    // counter given just above.
    SetGroupPartsDust(group, 100, 60.0f);
    RandomiseGroupParts(group, 0.0f, 4.5f, 0.06f);
    SetGroupPoolMarks(group, kPoolMarkEvictable, 0);
    SetGroupDrawList(group, kListCDrawKind, 0);
    SetGroupDrawList(group, kListCDrawKind, 1);
    SetStageObjectGroupColour(group, 1.0f, 1.0f, 1.0f, 120.0f);
  }
  // The item number sits above the two state flags, so item 7 is stored as 28. The kinds that
  // burst keep no hit counters in the higher bytes, which this shift would also pick up.
  const std::uint32_t item = static_cast<std::uint32_t>(GetStagePropFlagBits(prop) >> 2);
  for (std::uint32_t i = 0; i < prop->partCount; ++i) {
    SettlePropPart(&parts[i]);
    if (PartType(parts[i]) == 1 && item != kNoFieldItem)
      SpawnFieldItem(static_cast<int>(item), PartPosition(parts[i]), 6000, kFieldItemHolderNone);
  }
}

void SpawnGroupRandomDust(StageObjectGroup* group, float size, int alpha) {
  // Each piece has about a one in ten chance of raising dust.
  for (StageObject* p = StageObjectOf(group->first); p; p = StageObjectOf(p->next))
    if (GameRand() % 10 == 0) SpawnGroundTintedDust(p->position, size, 166, 153, 134, alpha);
}

void HitStageProp(StageProp* prop, const Vec4& hitVector, int power, const Vec4& hitPoint) {
  // Kinds without a rule fall through to the default and are left untouched.
  const std::uint32_t kind = GetStagePropKindWord(prop);
  // A burst prop is done: its remains must not drop, spawn or count it again.
  const bool bursts = kind == 1 || kind == 42 || kind == 105 || kind == 45 || kind == 46;
  if (bursts && (GetStagePropFlagBits(prop) & kPropDone)) return;
  switch (kind) {
    case 1:
      CountScenarioObject();
      BurstProp(prop, hitVector, hitPoint, 3, 23, RandomPitch());
      return;
    case 42:
    case 105:
      BurstProp(prop, hitVector, hitPoint, 3, 24, 0);
      return;
    case 45:
      BurstProp(prop, hitVector, hitPoint, 9, 23, 0);
      return;
    case 46:
      BurstProp(prop, hitVector, hitPoint, 3, 34, 1365);
      return;
    case 16:
    case 19:
    case 100:
    case 107:
      HitDamageTakingProp(prop, kind, hitVector, power, hitPoint);
      return;
    case 109:
      HitSwingingProp(prop, hitVector, hitPoint);
      return;
    default:
      return;
  }
}

void HitStagePropByMount(StageProp* prop, const Vec4& velocity) {
  const std::uint32_t kind = GetStagePropKindWord(prop);
  if (kind == 17 || kind == 108) {
    if (GetStagePropFlagBits(prop) & kPropDone) return;
    // The vector carries over between type-40 parts. A velocity of (100, 10, 50) throws the first
    // with (4, -4.8, 2) and the next with (0.16, -2.304, 0.08).
    Vec4 v = velocity;
    StagePropPart* parts = prop->Parts();
    for (std::uint32_t i = 0; i < prop->partCount; ++i) {
      StagePropPart& part = parts[i];
      if (PartType(part) != 40) continue;
      // Scaled again for every part, as the game does.
      v = {v.x * 0.04f, v.y * 0.48f, v.z * 0.04f, v.w * 0.04f};
      if (v.y > 0.0f) v.y = -v.y;
      Vec4 rotation = PartRotation(part);
      if (StageObjectGroup* group = CreateStageObjectGroup(part.model, PartPosition(part),
                                                           &rotation, v, 0, 0, kNoPresets, 0, 0,
                                                           kOpaqueDrawKind)) {
        for (StageObject* p = StageObjectOf(group->first); p; p = StageObjectOf(p->next))
          AttachPartJob(p, FallJobB, static_cast<std::uint16_t>(GameRand()), kPoolMarkEvictable);
        PlaceGroupParts(group);
        PrepareBreakFragments(group);
        SetGroupPoolMarks(group, kPoolMarkEvictable, 0);
      }
      // Dust and settling do not depend on the group, so a part disappears even if its debris
      // could not be created.
      SpawnGroundTintedDust(PartPosition(part), 500, 166, 153, 134, 96);
      SettlePropPart(&part);
    }
    SetFlag(prop, kPropDone);
    PlayBankSoundUnpositioned(9, 23);
    PlayBankSoundUnpositioned(3, 34);
    return;
  }
  if (kind == 41) {
    // Toppled already: a second crash must not topple (and break) the part again.
    if (GetStagePropFlagBits(prop) & kPropDone) return;
    if (prop->partCount > 0) StartTopple(&prop->Parts()[0], velocity);
    SetFlag(prop, kPropDone);
    return;
  }
  // The power of 70 is what makes HitDamageTakingProp apply the mount's damage and its longer
  // interval.
  HitStageProp(prop, velocity, 70, {0.0f, 0.0f, 0.0f, 1.0f});
}

bool BlastStageProp(StageProp* prop) {
  // Either flag refuses the blast, so a prop blows up once even while the rest of its set still
  // stands.
  if (GetStagePropKindWord(prop) != 24 || prop->partCount == 0 ||
      (GetStagePropFlagBits(prop) & (kPropDone | kPropDestroyed)))
    return false;
  StagePropPart& first = prop->Parts()[0];
  const Vec4 at = PartPosition(first);
  SpawnProjectile48At(at);
  SpawnGroundTintedDust(at, 100, 166, 153, 134, 96);
  SetFlag(prop, kPropDestroyed);
  SettlePropPart(&first);
  // Must follow the destroyed flag above, or the last prop of a set would not count itself.
  PromoteLinkedSet(prop);
  Sound(at, 3, 25, RandomPitch());
  return true;
}

namespace {
// Squared half-diagonal of a stage model's local box (its section-3 record); 0 without one.
float HalfDiagonal2(std::uint32_t model) {
  if (!g_StageMeshRecords || model >= g_StageMeshRecordCount) return 0.0f;
  float box[8];
  // The first three floats are the low corner and floats 4 to 6 the high one. A box from -100 to
  // 100 on each axis gives 3 x 100 squared = 30000.
  ReadLeFields(box, g_StageMeshRecords + std::size_t{kStageMeshRecordBytes} * model + 16, 8);
  float sum = 0.0f;
  for (int k = 0; k < 3; ++k) {
    const float half = (box[4 + k] - box[k]) * 0.5f;
    sum += half * half;
  }
  return sum;
}

// The crown player 1, else player 2, stands well inside.
const StagePropPart* CrownOverAPlayer() {
  for (int player = 0; player < 2; ++player) {
    float d2 = 0.0f;
    const StagePropPart* crown = GetNearestTreeCrown(player, &d2);
    // Both sides are squared distances: with 30000 the limit is 21000, about 145 units. A model
    // without a record gives 0, so only a player exactly at the crown would pass.
    if (crown && d2 <= 0.7f * HalfDiagonal2(crown->model)) return crown;
  }
  return nullptr;
}
}  // namespace

void ShakeLeavesFromTree(const Vec4& point, const Vec4& swingVector) {
  const StagePropPart* crown = CrownOverAPlayer();
  // Negative y is up: for a crown at -1000 a point at -1149 sheds leaves and one at -1150 is too
  // high.
  if (!crown || !(point.y > crown->position[1] - 150.0f)) return;
  const Vec4 at{point.x, point.y + 10.0f, point.z, point.w};
  // The leaves get a fixed upward 7 whatever the swing's own y is.
  const Vec4 v{swingVector.x * 0.2f, -7.0f, swingVector.z * 0.2f, swingVector.w};
  Vec4 rotation{};
  StageObjectGroup* group = CreateStageObjectGroup(crown->model, at, &rotation, v, 0, 0, kNoPresets,
                                                   kPoolMarkEvictable, kPoolMarkEvictable,
                                                   kListCDrawKind);
  if (!group) return;
  SetStageObjectGroupColour(group, 1.0f, 1.0f, 1.0f, 128.0f);
  for (StageObject* p = StageObjectOf(group->first); p; p = StageObjectOf(p->next))
    AttachPartJob(p, TreeLeafJob, static_cast<std::uint16_t>(GameRand()), kPoolMarkEvictable);
  // Each leaf begins to fade after 60 to 89 ticks and takes 360 ticks over it.
  ScheduleStageObjectPartCallbacks(StageGroupRef(group), 60, 30, 360);
  PlaceGroupParts(group);
  RandomiseGroupParts(group, 0.8f, 2.5f, 0.04f);
  // Gives every leaf the crown's height, the level its job measures the fall against.
  for (StageObject* p = StageObjectOf(group->first); p; p = StageObjectOf(p->next))
    p->aux = crown->position[1];
}

StageObjectGroup* SpawnPartGroupTurned(const std::uint8_t* node, StageJobTick job,
                                       const Vec4& velocity, std::int32_t counter) {
  Vec4 rotation = GetPoseNodeRotation(node);
  // Half a turn, wrapped back into range: 0.5 becomes about -2.64.
  rotation.y = WrapAngle(rotation.y - kPi);
  StageObjectGroup* group =
      CreateStageObjectGroup(GetPoseNodeModel(node), GetPoseNodePosition(node), &rotation,
                             velocity, 0, 0, kNoPresets, 0, 0, kOpaqueDrawKind);
  if (!group) return nullptr;
  AttachGroupPartsJob(group, job, counter);
  PlaceGroupParts(group);
  return group;
}

void BreakModelInstanceIntoDebris(const std::uint8_t* instance, const Vec4& velocity) {
  if (!instance || GetPoseRecordStateValue(instance) > 8) return;
  Vec4 v{velocity.x * 0.02f, velocity.y * 0.02f, velocity.z * 0.02f, velocity.w * 0.02f};
  if (v.y > 0.0f) v.y = -v.y;
  v.y -= 1.4f;
  const std::uint32_t count = GetPoseRecordPartCount(instance);
  // Part nodes count from 1 because node 0 is the record itself.
  for (std::uint32_t k = 1; k <= count; ++k) {
    StageObjectGroup* group = SpawnPartGroupTurned(GetPoseRecordPart(instance, k), FallJobA, v,
                                                   static_cast<std::uint16_t>(GameRand()));
    // Stops at the first part that yields no group; the sounds below are played all the same.
    if (!group) break;
    SetGroupPartsDust(group, 130, 45.0f);
    RandomiseGroupParts(group, 0.0f, 4.5f, 0.03f);
    SetGroupPoolMarks(group, kPoolMarkEvictable, 0);
    SetGroupDrawList(group, kListCDrawKind, 0);
    SetGroupDrawList(group, kListCDrawKind, 1);
    SetStageObjectGroupColour(group, 1.0f, 1.0f, 1.0f, 100.0f);
  }
  const Vec4 at = GetPoseNodePosition(instance);
  Sound(at, 9, 23);
  Sound(at, 3, 34);
}

void GetStageObjectPosition(const void* object, Vec4* out) {
  *out = object ? PartPosition(*static_cast<const StagePropPart*>(object)) : Vec4{};
}

void NotifyStoodObject(StageProp*) { NoteStandInCall("NotifyStoodObject"); }
