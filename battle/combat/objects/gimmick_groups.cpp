/*
 * Turns two byte sections of stage data into checked tables and runs them against the stage's
 * props. Binding the commands also numbers the props; a group then expands to pairs, and a command
 * starts animations on its prop before it writes a bit field into the prop's flag word. The
 * tables, the prop numbers, the restoring flag and the suspend record are shared globals.
 * InitStageGimmicks therefore has to run after both sections are bound, and saving and resuming
 * must walk the props in the same order, because the record holds broken props by position.
 */
#include "battle/combat/objects/gimmick_groups.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/sound_front_end.h"
#include "battle/combat/objects/ambient_objects.h"
#include "battle/combat/objects/area_environment.h"
#include "battle/combat/objects/gimmick_animations.h"
#include "battle/combat/objects/stage_object_motions.h"
#include "battle/combat/objects/stage_props.h"
#include "battle/stage/collision_tables.h"
#include "battle/stage/stage_files.h"
#include "battle/stage/stage_objects.h"
#include "battle/stage/stage_surfaces.h"
#include "battle/state/resume_marker.h"
#include "core/byte_fields.h"
#include "core/debug_log.h"
#include "core/draw/stage_data.h"
#include "save/save_record.h"

namespace {

// Ends a prop list; in the two start-group words of the group header it means that the stage has
// no such group.
constexpr std::uint32_t kListEnd = 0xffff;
constexpr std::uint32_t kRecordBytes = 10;

// A view of a loaded section, which it does not own. Has is false for a null section, while U16
// checks nothing, so a read relies on an earlier Has or on the tests made while binding.
struct Section {
  std::uint8_t* at = nullptr;
  std::uint32_t bytes = 0;
  bool Has(std::uint64_t offset, std::uint64_t n) const {
    return at && FieldFits(offset, n, bytes);
  }
  std::uint16_t U16(std::uint64_t offset) const { return ReadLe16(at + offset); }
};

Section g_commands, g_groups;
std::uint32_t g_commandCount = 0;   // K
std::uint64_t g_recordsAt = 0;      // 12 + 6K
std::vector<bool> g_commandOk;      // index c: its animation list ends inside the section
std::uint32_t g_groupCount = 0;     // N
std::uint64_t g_pairsAt = 0;        // 18 + 2N
std::uint64_t g_listsAt = 0;        // the prop lists
std::vector<bool> g_groupOk;
// Pointers into the prop section itself, good for indexes below g_propCount. A reset clears just
// the count, so entries above it can be stale.
StageProp* g_props[kMaxNumberedProps];
std::uint32_t g_propCount = 0;
// Limits the log to one fault for each bind of the command section, which clears it; binding the
// groups leaves it as it stands.
bool g_faultNoted = false;
bool g_listFullNoted = false;

std::uint32_t g_opened = 0;
// While set, triggered groups are not recorded, so a replay cannot reorder the list it is reading
// from.
bool g_restoring = false;
GimmickSuspendRecord g_record{};

void DefaultSound(const Vec4* position, int bank, int id, std::int32_t volume,
                  std::int32_t pitch) {
  PlaySoundAt(position, bank, id, volume, pitch);
}
GimmickSoundPlayer g_soundPlayer = DefaultSound;

void NoteFault(const char* what) {
  if (g_faultNoted) return;
  g_faultNoted = true;
  DebugLog("stage gimmicks: %s\n", what);
}

// Drops the top bit of the kind word, so 0x80000008 is handled as kind 8.
std::uint32_t KindOf(const StageProp* prop) { return GetStagePropKindWord(prop) & 0x7fffffffu; }

void SetPropFlag(StageProp* prop, int bit) {
  SetStagePropFlagBits(prop, GetStagePropFlagBits(prop) | std::uint64_t{1} << bit);
}
bool HasPropFlag(const StageProp* prop, int bit) {
  return GetStagePropFlagBits(prop) >> bit & 1;
}

// The list of prop indices at `offset` (u16 units from the start of the prop lists), or null
// when it does not end inside the section.
const std::uint16_t* PropList(std::uint32_t offset) {
  const std::uint64_t at = g_listsAt + std::uint64_t{offset} * 2;
  // The walk must end: the offset grows by 2 each time, and Has fails once it passes the section.
  for (std::uint64_t p = at;; p += 2) {
    if (!g_groups.Has(p, 2)) return nullptr;
    if (g_groups.U16(p) == kListEnd) break;
  }
  return reinterpret_cast<const std::uint16_t*>(g_groups.at + at);
}
// Read through bytes: a list may lie at an odd offset.
std::uint16_t ListEntry(const std::uint16_t* list, std::size_t i) {
  return ReadLeField<std::uint16_t>(list, 2 * i);
}

// The (target, command) pairs of group g; null when the group has no checked list.
const std::uint8_t* GroupPairs(std::uint32_t g) {
  if (g >= g_groupCount || !g_groupOk[g]) return nullptr;
  // The index word counts 4-byte pairs from g_pairsAt. With N = 3 the pairs begin at 24, so index
  // 2 lies at 32.
  return g_groups.at + g_pairsAt + std::uint64_t{g_groups.U16(18 + 2 * g)} * 4;
}

// The first pair's target list of group g, null when it targets no list.
const std::uint16_t* FirstTargetList(std::uint32_t g) {
  const std::uint8_t* pairs = GroupPairs(g);
  if (!pairs) return nullptr;
  const std::uint32_t target = ReadLe16(pairs);
  // Bit 0 tells the two target forms apart: set, the rest is an offset into the prop lists; clear,
  // the rest is a prop index or kStageTarget.
  if (!(target & 1)) return nullptr;
  return PropList(target >> 1);
}

bool InList(const std::uint16_t* list, const StageProp* prop) {
  for (std::size_t i = 0; ListEntry(list, i) != kListEnd; ++i)
    if (GetStageProp(ListEntry(list, i)) == prop) return true;
  return false;
}

// Gives the props their indexes by walking the section, where each prop is followed directly by
// its parts. The walk stops at a prop without parts, at one that would overrun the section, or
// when the table is full; the props found before that keep their numbers.
void NumberProps() {
  g_propCount = 0;
  std::uint8_t* base = GetPropSectionBase();
  const std::uint64_t bytes = GetPropSectionBytes();
  if (!base) return;
  std::uint64_t at = 0;
  while (g_propCount < kMaxNumberedProps && at + sizeof(StageProp) <= bytes) {
    auto* prop = reinterpret_cast<StageProp*>(base + at);
    if (prop->partCount == 0) break;
    const std::uint64_t size =
        sizeof(StageProp) + std::uint64_t{sizeof(StagePropPart)} * prop->partCount;
    if (size > bytes - at) break;
    g_props[g_propCount++] = prop;
    at += size;
  }
}

// Bitmap kinds: flags bit 0 for the first list, bit 1 for the second; -1 for no bit.
int CountedFlag(std::uint32_t kind) {
  // Decides both which props take a bit in the record and which flag that bit stands for. Adding
  // or removing a kind here shifts the bits of the counted props after it, so existing records
  // would then restore the wrong props.
  switch (kind) {
    case 1: case 16: case 17: case 41: case 42: case 100: case 105: case 108: case 109:
      return 0;
    case 19: case 24: case 107:
      return 1;
    default:
      return -1;
  }
}

// Puts a prop whose broken flag was just restored into its broken pose, without hits or debris.
// Kinds 19, 24 and 107 also try to promote bit 1 to bit 0 across their linked props; as props are
// restored one by one, the promotion succeeds when the last of a set gets its bit.
void RestBroken(StageProp* prop, std::uint32_t kind) {
  StagePropPart* parts = prop->Parts();
  switch (kind) {
    case 1: case 17: case 41: case 42: case 105: case 108:
      SettlePropPart(&parts[0]);
      break;
    case 100:
      SetPropFlag(prop, 1);
      [[fallthrough]];
    case 16:
      for (std::uint32_t i = 0; i < prop->partCount; ++i) SettlePropPart(&parts[i]);
      break;
    case 19: case 107:
      for (std::uint32_t i = 0; i < prop->partCount; ++i) SettlePropPart(&parts[i]);
      PromoteLinkedPropsFlag(prop, 1, 0, true);
      break;
    case 24:
      SettlePropPart(&parts[0]);
      PromoteLinkedPropsFlag(prop, 1, 0, true);
      break;
    default:
      break;
  }
}

GimmickAnimation* FindPlatformMotion() {
  // The kind is tested before the cast, because the target is read as a StageProp only for kind 1.
  for (GimmickAnimation* r = FirstAnimation(); r; r = r->next)
    if (r->kind == 1 && KindOf(static_cast<StageProp*>(r->target)) == kPlatformPropKind)
      return r;
  return nullptr;
}

// The platform rule of the stage data: groups 12 and 8 move it to one of two heights, 33 and 35
// stop it, and 39 continues its motion after a resume. Kept as the game has it.
int PlatformHeightOf(const GimmickSuspendRecord& record, bool countStops) {
  int b = 0;
  // The latest matching id wins, which is why the started list must stay in the order last
  // started: 12 then 8 gives 2, 8 then 12 gives 1. Callers turn the result into a height of 42000
  // + 10000 * b, so 52000 or 62000, and read 0 as no height when saving.
  for (std::uint32_t i = 0; i < record.startedCount && i < kMaxStartedGroups; ++i) {
    const std::uint8_t id = record.started[i];
    if (id == 8) b = 2;
    if (id == 12) b = 1;
    if (countStops && (id == 33 || id == 35)) b = 0;
  }
  return b;
}

// Moves the id to the end of the started list, so starting 0, 1, 0 leaves 1, 0. The start groups
// are stored as 254 and 255 instead of the group they resolve to, and a replay looks them up
// again.
void RecordStarted(std::uint32_t id) {
  std::uint8_t byte;
  if (id == kStartGroupA) {
    byte = 254;
  } else if (id == kStartGroupB) {
    byte = 255;
  } else if (id < 254) {
    byte = static_cast<std::uint8_t>(id);
  } else {
    return;  // a byte cannot name it, and 254 and 255 stand for the start groups
  }
  // Compacts in place: n cannot pass i, so no entry is overwritten before it is read. Removing the
  // old entry first also means that an id already listed still fits when the list is full.
  std::uint32_t n = 0;
  const std::uint32_t count = std::min<std::uint32_t>(g_record.startedCount, kMaxStartedGroups);
  for (std::uint32_t i = 0; i < count; ++i)
    if (g_record.started[i] != byte) g_record.started[n++] = g_record.started[i];
  if (n >= kMaxStartedGroups) {
    if (!g_listFullNoted)
      DebugLog(
          "stage gimmicks: more than %u groups started; group %u and later "
          "ones not recorded\n",
          kMaxStartedGroups, id);
    g_listFullNoted = true;
    g_record.startedCount = static_cast<std::uint8_t>(n);
    return;
  }
  g_record.started[n++] = byte;
  g_record.startedCount = static_cast<std::uint8_t>(n);
}

// The stage form of a command: byte 0 picks the operation and byte 2, the low byte of the value,
// is its argument. Operations share the state byte, so each masks its own bits; layer 13 puts 5 in
// the low three and leaves the rest.
void RunOnStage(const std::uint8_t* entry) {
  const std::uint8_t argument = entry[2];
  switch (entry[0]) {
    case 1:
      SetAreaMapLayer(argument);
      SetGimmickState(static_cast<std::uint8_t>((GetGimmickState() & ~7u) | (argument & 7u)));
      break;
    case 2:
      if (argument == 1) {
        SetGimmickState(GetGimmickState() | 8);
        RaiseWaterSurface(g_restoring ? 1 : 0);
      }
      break;
    case 3:
      SetGimmickState(
          static_cast<std::uint8_t>((GetGimmickState() & ~0x10u) | (argument & 1u) << 4));
      break;
    case 4:
      SetGimmickState(
          static_cast<std::uint8_t>((GetGimmickState() & ~0x20u) | (argument & 1u) << 5));
      break;
    default:
      break;
  }
}

// Takes the angle as lying between -pi and pi. An angle of pi / 2 slides along x, 0 or pi along z,
// and exactly pi / 4 still counts as z.
bool SlidesAlongX(const StagePropPart& first) {
  const float a = first.rotation[1];
  return (a > kPi / 4 && a < 3 * kPi / 4) || (a > -3 * kPi / 4 && a < -kPi / 4);
}

void SetEveryPart(StageProp* prop, bool resting) {
  StagePropPart* parts = prop->Parts();
  for (std::uint32_t i = 0; i < prop->partCount; ++i) {
    if (resting) {
      SettlePropPart(&parts[i]);
    } else {
      parts[i].flags |= kPartMoving;
    }
  }
}

void StartOnEveryPart(StageProp* prop, const std::uint8_t* record) {
  StagePropPart* parts = prop->Parts();
  for (std::uint32_t i = 0; i < prop->partCount; ++i) StartPartAnimation(&parts[i], record, prop);
}

// Kind 29: shift 9 starts (0) or stops (1) the slide; shift 0 value 1 breaks it. True when
// the command was the prop's own.
bool SlidingPropCommand(StageProp* prop, std::uint32_t shift, std::uint32_t value) {
  StagePropPart* parts = prop->Parts();
  if (shift == 9) {
    StageJob* job = FindStageJobByKey(prop);
    if (value == 1) {
      if (job) {
        // Stopping moves the first part back to the coordinate stored when the slide started and
        // shifts the others by the same amount, which keeps their spacing. With a target of 700
        // and the first part at 300, d is 400 and a part at 250 ends at 650.
        const float target = StageJobArgumentFloat(job);
        const int axis = SlidesAlongX(parts[0]) ? 0 : 2;
        const float d = target - parts[0].position[axis];
        for (std::uint32_t i = 0; i < prop->partCount; ++i) {
          parts[i].position[axis] += d;
          BuildPropPartMatrix(&parts[i]);
        }
        ReleaseStageJob(TakeStageJobByKey(prop));
      }
      SetEveryPart(prop, true);
    } else if (value == 0 && !job) {
      // The job carries the starting coordinate for the later stop. Both ends derive the axis from
      // the first part's rotation, so that angle has to stay in the same quadrant during a slide.
      const float target = parts[0].position[SlidesAlongX(parts[0]) ? 0 : 2];
      if (StageJob* slide = CreateStageJob(SlideJob, prop, nullptr, 0)) {
        SetStageJobArgumentFloat(slide, target);
        slide->counter.f = 0.0f;
      }
      SetEveryPart(prop, false);
    }
    return true;
  }
  if (shift == 0 && value == 1) {
    PlayPropPartSound(&parts[0], 45);
    // Unlike a stop, a break drops the job without moving the parts back, so the debris comes from
    // where they are now.
    if (StageJob* job = TakeStageJobByKey(prop)) ReleaseStageJob(job);
    for (std::uint32_t i = 0; i < prop->partCount; ++i) BreakPartIntoDebris(&parts[i], {});
    SetEveryPart(prop, true);
    return true;
  }
  return false;
}

}  // namespace

// --- binding

void BindGimmickCommands(std::uint8_t* section, std::uint32_t bytes) {
  g_commands = {section, section ? bytes : 0};
  g_commandCount = 0;
  g_commandOk.assign(1, false);
  g_faultNoted = false;
  ForgetSavedPlatformPosition();
  // Comes before the null check, so a stage without commands still gets numbered props. The prop
  // section has to be in place by now.
  NumberProps();
  if (!section) return;
  if (!g_commands.Has(0, 12)) {
    NoteFault("command table shorter than its header");
    return;
  }
  const std::uint32_t k = g_commands.U16(8);
  g_recordsAt = 12 + 6ull * k;
  if (!g_commands.Has(12, 6ull * k)) {
    NoteFault("commands run past the command table");
    return;
  }
  g_commandCount = k;
  g_commandOk.assign(k + 1u, false);
  for (std::uint32_t c = 1; c <= k; ++c) {
    // Commands count from 1, which makes entry c start at 6 + 6c: command 1 lies at 12, right
    // after the header. Its last word is a record index, not a byte offset.
    const std::uint64_t first = g_recordsAt + std::uint64_t{g_commands.U16(6 + 6ull * c + 4)} * kRecordBytes;
    for (std::uint64_t at = first;; at += kRecordBytes) {
      // One byte is enough for the end mark, since a list may close on the section's last byte; a
      // record that is not the end needs its full ten.
      if (!g_commands.Has(at, 1)) break;
      if (g_commands.at[at] == 0) {
        g_commandOk[c] = true;
        break;
      }
      if (!g_commands.Has(at, kRecordBytes)) break;
    }
    if (!g_commandOk[c]) NoteFault("an animation list runs past the command table");
  }
}

void BindGimmickGroups(std::uint8_t* section, std::uint32_t bytes) {
  g_groups = {section, section ? bytes : 0};
  g_groupCount = 0;
  g_groupOk.clear();
  if (!section) return;
  if (!g_groups.Has(0, 18)) {
    NoteFault("group table shorter than its header");
    // Dropping the section matters here: TriggerGimmickGroup reads the start-group words at 14 and
    // 16 with no test beyond a non-null section.
    g_groups = {};
    return;
  }
  const std::uint32_t n = g_groups.U16(8);
  if (!g_groups.Has(18, 2ull * n)) {
    NoteFault("group indexes run past the group table");
    return;
  }
  g_groupCount = n;
  g_pairsAt = 18 + 2ull * n;
  g_listsAt = g_pairsAt + 4ull * g_groups.U16(10);
  g_groupOk.assign(n, false);
  for (std::uint32_t g = 0; g < n; ++g) {
    for (std::uint64_t at = g_pairsAt + 4ull * g_groups.U16(18 + 2ull * g);; at += 4) {
      if (!g_groups.Has(at, 4)) break;
      const std::uint32_t target = g_groups.U16(at);
      if (g_groups.U16(at + 2) == 0) {
        g_groupOk[g] = true;
        break;
      }
      // A bad list does not disqualify the group. TriggerGimmickGroup skips that pair and runs the
      // others.
      if ((target & 1) && !PropList(target >> 1))
        NoteFault("a pair names a prop list past the lists");
    }
    if (!g_groupOk[g]) NoteFault("a group's pairs run past the group table");
  }
}

// Clears the counts as well as the sections, because the lookups test the counts before they touch
// any pointer. The sound player is left as it was set.
void ResetStageGimmicks() {
  ClearStageObjectAnimations();
  g_commands = {};
  g_groups = {};
  g_commandCount = g_groupCount = 0;
  g_commandOk.clear();
  g_groupOk.clear();
  g_propCount = 0;
  g_faultNoted = false;
  g_listFullNoted = false;
  SetGimmickState(0);
  g_opened = 0;
  g_restoring = false;
  g_record = {};
  ForgetSavedPlatformPosition();
}

// --- running

void TriggerGimmickGroup(std::uint32_t id) {
  if (!g_groups.at) return;
  std::uint32_t group = id;
  if (id == kStartGroupA || id == kStartGroupB) {
    group = g_groups.U16(id == kStartGroupA ? 14 : 16);
    if (group == kListEnd) return;
  }
  const std::uint8_t* pairs = GroupPairs(group);
  if (!pairs) return;
  // Records the id as passed in, before the start-group lookup, so that RecordStarted can tell a
  // start group from an ordinary one.
  if (!g_restoring) RecordStarted(id);
  for (;; pairs += 4) {
    const std::uint32_t target = ReadLe16(pairs), command = ReadLe16(pairs + 2);
    if (command == 0) break;
    if (!(target & 1)) {
      RunGimmickCommand(target >> 1, command);
      continue;
    }
    const std::uint16_t* list = PropList(target >> 1);
    if (!list) continue;
    for (std::size_t i = 0; ListEntry(list, i) != kListEnd; ++i)
      RunGimmickCommand(ListEntry(list, i), command);
  }
}

void RunGimmickCommand(std::uint32_t target, std::uint32_t command) {
  // Past this test the entry and its whole animation list are known to lie inside the section, so
  // the reads below need no further checks.
  if (command == 0 || command > g_commandCount || !g_commandOk[command]) return;
  std::uint8_t* entry = g_commands.at + 6 + 6ull * command;
  // 0x7fff cannot clash with a prop, as indexes stay below kMaxNumberedProps.
  if (target == kStageTarget) {
    RunOnStage(entry);
    return;
  }
  StageProp* prop = GetStageProp(target);
  if (!prop || prop->partCount == 0) return;
  StagePropPart* parts = prop->Parts();
  const std::uint32_t shift = entry[0];
  const std::uint32_t width = entry[1];
  const std::uint32_t value = g_commands.U16(6 + 6ull * command + 2);
  std::uint8_t* record =
      g_commands.at + g_recordsAt + std::uint64_t{g_commands.U16(6 + 6ull * command + 4)} * kRecordBytes;

  // Commands 7 and 8 rumble when their first motion lasts more than one tick and a player is less
  // than two cells away. The end-mark test has to come first, because an empty list may have just
  // one byte left in the section.
  if ((command == 7 || command == 8) && record[0] != 0 &&
      ReadGimmickAnimationRecord(record).duration > 1 && !g_restoring &&
      DistanceFromPlayersInCells(&parts[0]) < 2) {
    const Vec4 at{parts[0].position[0], parts[0].position[1], parts[0].position[2], 1.0f};
    PlayGimmickSound(&at, 7, 18, 0, -6826);
  }

  const std::uint32_t kind = KindOf(prop);
  // The kind rules below run once per animation record, not once per command: a gate command with
  // two records plays its sound twice, and one with an empty list plays none.
  for (; record[0] != 0; record += kRecordBytes) {
    if (record[0] == 0xff) {
      // The command's field is written into the loaded record each time, as the game does.
      record[1] = static_cast<std::uint8_t>(shift);
      record[2] = static_cast<std::uint8_t>(width);
      record[4] = static_cast<std::uint8_t>(value);
      record[5] = static_cast<std::uint8_t>(value >> 8);
      StartWholePropMotion(record, prop);
      continue;
    }
    const bool opening = shift == 0 && value == 1;
    switch (kind) {
      case 8: case 9: case 40:
        if (opening) {
          PlayPropPartSound(&parts[0], kind == 8 ? 39 : 42);
          g_opened = 1;
        }
        break;
      case 34: case 36:
        if (shift == 1 && value == 1) {
          PlayPropPartSound(&parts[0], 41);
          g_opened = 1;
        }
        break;
      case 19:
        if (opening) {
          // A prop already done or destroyed is left alone. Otherwise its damage is set to 255
          // between two hits, so the second one lands on a prop at that damage whatever its state
          // was before.
          if (!(GetStagePropFlagBits(prop) & (kPropDone | kPropDestroyed))) {
            const Vec4 at{parts[0].position[0], parts[0].position[1], parts[0].position[2], 1.0f};
            HitStageProp(prop, {}, 100, at);
            SetStagePropDamage(prop, 255);
            HitStageProp(prop, {}, 100, at);
          }
          // Skips the part animations of this record, but the flag field below is still written
          // once the loop ends.
          continue;
        }
        break;
      case 29:
        if (SlidingPropCommand(prop, shift, value)) continue;
        break;
      default:
        break;
    }
    StartOnEveryPart(prop, record);
  }

  // The field is written after the loop, so motions start while the prop still has its old flags.
  // The width is cut to the room above the shift: shift 62 with width 16 leaves 2 bits, and value
  // 3 sets bits 62 and 63. A full 64 bits gets its own mask, since shifting by 64 is undefined.
  if (width == 0 || shift >= 64) return;
  const std::uint32_t bits = std::min<std::uint32_t>(width, 64 - shift);
  const std::uint64_t mask = (bits >= 64 ? ~0ull : (1ull << bits) - 1) << shift;
  const std::uint64_t flags = GetStagePropFlagBits(prop);
  SetStagePropFlagBits(prop, (flags & ~mask) | (std::uint64_t{value} << shift & mask));
}

void InitStageGimmicks() {
  SetGimmickState(0);
  g_listFullNoted = false;
  if (IsBattleResumePending()) {
    g_record = ReadLeField<GimmickSuspendRecord>(GetSuspendStageObjectBlock());
    // The count comes from the save, so it is cut to the array before anything loops over it.
    if (g_record.startedCount > kMaxStartedGroups) g_record.startedCount = kMaxStartedGroups;
    g_restoring = true;
    const GimmickSuspendRecord saved = g_record;
    for (std::uint32_t i = 0; i < saved.startedCount; ++i) {
      const std::uint8_t id = saved.started[i];
      if (id == 254) {
        TriggerGimmickGroup(kStartGroupA);
      } else if (id == 255) {
        TriggerGimmickGroup(kStartGroupB);
      } else if (id < g_groupCount) {
        TriggerGimmickGroup(id);
      }
    }
    // Runs after the replay, which has to have put the platform's motion back in the animation
    // list. For b = 2 and level 126 the first part goes to 62000 - 12600 = 49400, and the motion
    // keeps (1 - 125 * 0.004) * 10800 = 5400 ticks.
    if (const int level = saved.platformLevel) {
      if (GimmickAnimation* motion = FindPlatformMotion()) {
        auto* prop = static_cast<StageProp*>(motion->target);
        StagePropPart* parts = prop->Parts();
        const int b = PlatformHeightOf(saved, false);
        const float dz = static_cast<float>(b * 10000 + 42000 - level * 100) - parts[0].position[2];
        // Shifting by a difference keeps the parts' heights relative to each other.
        for (std::uint32_t i = 0; i < prop->partCount; ++i) parts[i].position[2] += dz;
        motion->remaining =
            static_cast<std::int32_t>(std::trunc((1.0 - (level - 1) * 0.004) * 10800.0));
      }
      TriggerGimmickGroup(39);
    }
    // n numbers the counted props just as BuildGimmickSuspendRecord does, and the two loops must
    // stay alike. Broken flags go in after the replay, because a replayed command may overwrite
    // part of the flag word.
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < g_propCount && n < 48 * 8; ++i) {
      StageProp* prop = g_props[i];
      const std::uint32_t kind = KindOf(prop);
      const int flag = CountedFlag(kind);
      if (flag < 0) continue;
      if (saved.broken[n / 8] >> (n % 8) & 1) {
        SetPropFlag(prop, flag);
        RestBroken(prop, kind);
      }
      ++n;
    }
    g_record = saved;
  } else {
    g_record = {};
  }
  // Cleared before group B starts, so B runs with its own timing and is recorded; on a resume that
  // moves 255 to the end of the list.
  g_restoring = false;
  TriggerGimmickGroup(kStartGroupB);
  // Gates opened by the replay or by group B do not count as opened during play.
  g_opened = 0;
}

// Refreshes the broken bits and the platform level in g_record, then copies it out; the started
// list is already current. The destination needs room for kGimmickRecordBytes.
void BuildGimmickSuspendRecord(std::uint8_t* destination) {
  std::memset(g_record.broken, 0, sizeof g_record.broken);
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < g_propCount && n < 48 * 8; ++i) {
    const StageProp* prop = g_props[i];
    const int flag = CountedFlag(KindOf(prop));
    if (flag < 0) continue;
    if (HasPropFlag(prop, flag)) g_record.broken[n / 8] |= static_cast<std::uint8_t>(1u << (n % 8));
    ++n;
  }
  g_record.platformLevel = 0;
  // Counting the stops gives 0 after group 33 or 35, so a halted platform stores no level. A
  // non-zero result means that 8 or 12 came last, and the resume finds the same height without
  // looking at the stops.
  const int b = PlatformHeightOf(g_record, true);
  if (b != 0) {
    if (GimmickAnimation* motion = FindPlatformMotion()) {
      const auto* prop = static_cast<const StageProp*>(motion->target);
      // The level is one more than the whole hundreds left to the target: at z = 49500 with b = 2,
      // 12500 remain and the level is 126. Starting from 1 keeps 0 free to mean that nothing is
      // saved.
      const float z = prop->Parts()[0].position[2];
      const double level =
          1.0 - std::trunc((static_cast<double>(b * 10000 + 42000) - z) * -0.01);
      // A byte; a platform far off its track gives no sensible level.
      g_record.platformLevel =
          level > 0.0 && level < 256.0 ? static_cast<std::uint8_t>(static_cast<int>(level)) : 0;
    }
  }
  std::memcpy(destination, &g_record, sizeof g_record);
}

void SaveStageObjectState(std::uint8_t* block) {
  // The record fills the first 160 bytes; the last four stay zero.
  std::memset(block, 0, 164);
  BuildGimmickSuspendRecord(block);
}

const GimmickSuspendRecord& GetGimmickRecord() { return g_record; }

StageProp* GetStageProp(std::uint32_t index) {
  return index < g_propCount ? g_props[index] : nullptr;
}
std::uint32_t GetNumberedPropCount() { return g_propCount; }

StageProp* GetGimmickTargetProp(std::uint32_t group) {
  const std::uint8_t* pairs = GroupPairs(group);
  if (!pairs) return nullptr;
  const std::uint32_t target = ReadLe16(pairs);
  // Rules out the stage itself, which a pair stores as 0x7fff << 1, and the word 0xffff, which
  // would otherwise be taken for a list offset.
  if (target == 0xfffe || target == 0xffff) return nullptr;
  if (!(target & 1)) return GetStageProp(target >> 1);
  const std::uint16_t* list = PropList(target >> 1);
  return list && ListEntry(list, 0) != kListEnd ? GetStageProp(ListEntry(list, 0)) : nullptr;
}

int IsGimmickTargetDone(std::uint32_t group) {
  const StageProp* prop = GetGimmickTargetProp(group);
  return prop ? static_cast<int>(GetStagePropFlagBits(prop) & 1) : 0;
}

std::uint32_t GetGimmickOpened() { return g_opened; }
void ClearGimmickOpened() { g_opened = 0; }
bool IsRestoringGimmicks() { return g_restoring; }
void SetRestoringGimmicks(bool on) { g_restoring = on; }

const std::uint16_t* FindPropLinkList(const StageProp* prop) {
  // Written as g + 1 so that an empty table does not wrap around. A prop in several lists gets the
  // first one found.
  for (std::uint32_t g = 0; g + 1 < g_groupCount; ++g)
    if (const std::uint16_t* list = FirstTargetList(g))
      if (InList(list, prop)) return list;
  return nullptr;
}

std::uint32_t CountLinkedPropsWithFlag(const StageProp* prop, int bit, bool stopAtFirstMiss,
                                       bool* all) {
  // For flags set, clear, set, a full count gives 2 of 3, while stopping at the first miss gives 1
  // of 2. The miss itself is counted as examined, so *all comes out false either way.
  std::uint32_t with = 0, examined = 0;
  const std::uint16_t* list = FindPropLinkList(prop);
  if (!list) {
    examined = 1;
    with = HasPropFlag(prop, bit) ? 1 : 0;
  } else {
    for (std::size_t i = 0; ListEntry(list, i) != kListEnd; ++i) {
      const StageProp* p = GetStageProp(ListEntry(list, i));
      if (!p) continue;
      ++examined;
      if (HasPropFlag(p, bit)) {
        ++with;
      } else if (stopAtFirstMiss) {
        break;
      }
    }
  }
  if (all) *all = with == examined;
  return with << 16 | examined;
}

void SetLinkedPropsFlag(const std::uint16_t* list, int bit) {
  if (!list) return;
  for (std::size_t i = 0; ListEntry(list, i) != kListEnd; ++i)
    if (StageProp* p = GetStageProp(ListEntry(list, i))) SetPropFlag(p, bit);
}

// Sets setBit on the whole list once every linked prop has testBit, and does nothing before that.
// Calling it again after each break is harmless, because the bits are only added.
void PromoteLinkedPropsFlag(StageProp* prop, int testBit, int setBit, bool stopAtFirstMiss) {
  bool all = false;
  CountLinkedPropsWithFlag(prop, testBit, stopAtFirstMiss, &all);
  if (!all) return;
  if (const std::uint16_t* list = FindPropLinkList(prop)) {
    SetLinkedPropsFlag(list, setBit);
  } else {
    SetPropFlag(prop, setBit);
  }
}

GimmickSoundPlayer SetGimmickSoundPlayer(GimmickSoundPlayer player) {
  const GimmickSoundPlayer old = g_soundPlayer;
  // Null brings back the default player, so the pointer is always callable.
  g_soundPlayer = player ? player : DefaultSound;
  return old;
}
void PlayGimmickSound(const Vec4* position, int bank, int id, std::int32_t volume,
                      std::int32_t pitch) {
  g_soundPlayer(position, bank, id, volume, pitch);
}

namespace {

// The stage loader binds the gimmick sections and resets the objects' per-stage records.
[[maybe_unused]] const bool g_stageObjectHooksSet = [] {
  StageObjectHooks hooks;
  hooks.bindGimmickCommands = BindGimmickCommands;
  hooks.bindGimmickGroups = BindGimmickGroups;
  hooks.resetGimmicks = ResetStageGimmicks;
  hooks.resetPropStates = ResetStagePropStates;
  hooks.resetAmbience = ResetStageAmbience;
  hooks.setLeafLevel = SetLeafLevel;
  SetStageObjectHooks(hooks);
  return true;
}();

}  // namespace
