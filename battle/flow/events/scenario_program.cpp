/*
 * Runs a battle's scenario entries, which pair a condition tree with a list of actions.
 * UpdateScenarioEvents drives a tick: the condition pass marks an entry fired and queues it by
 * priority, the queue pass rechecks the head and then runs one action step per call, and the voice
 * step opens the message window once the voice starts or the wait runs out. This state lives in
 * g_rt, which action and condition handlers reach through the accessors. ResetScenarioRuntime has
 * to run after the scenario entries and placements are loaded and before RestoreScenarioRuntime,
 * because it clears the whole record, the resumed mark included.
 */
#include "battle/flow/events/scenario_program.h"

#include <algorithm>
#include <cstring>

#include "audio/bgm_requests.h"
#include "audio/sound_front_end.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/flow/events/battle_log.h"
#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/scenario_actions.h"
#include "battle/flow/events/scenario_conditions.h"
#include "battle/flow/events/scenario_file.h"
#include "battle/flow/hud/battle_message_window.h"
#include "battle/flow/hud/voice_messages.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/battle_clock.h"
#include "battle/units/field_grid.h"
#include "battle/units/unit_ai.h"
#include "core/byte_fields.h"
#include "core/debug_log.h"
#include "core/game_tables.h"
#include "core/random_numbers.h"
#include "effects/core/screen_fade.h"
#include "save/save_options.h"

namespace {

// The last slot is never given to a request, so the queue always ends in a -1 and RemoveHead can
// shift the whole array down without losing anything.
constexpr int kQueueRequests = kScenarioQueueSlots - 1;
constexpr int kVoiceWaitTicks = 180;
// Largest change of the music volume in one tick, up or down.
constexpr int kRampStep = 546;
constexpr int kMaxScriptedDuels = 3;
constexpr int kDuelOpcode = 7;
// The suspend block keeps fired and executed bits of the first 128 entries only; later entries
// come back unfired after a resume, as the game's own saves did.
constexpr int kSavedEntryBits = 128;

// frames grows by one per tick while running is nonzero; stopping a timer keeps its count.
struct Timer {
  std::uint32_t running;
  std::uint32_t frames;
};

// Everything the scenario keeps between ticks. Only part of it goes into the suspend block, so a
// new field that must survive a resume has to be added to both SaveScenarioRuntime and
// RestoreScenarioRuntime.
struct Runtime {
  // Bit 0x1 must come up during evaluation for a start entry to run; bit 0x2 tells that a recheck
  // handler was called. Both are cleared before the evaluation that reads them.
  int evalFlags;
  int subjectMask;
  // Packed words, highest priority first and without gaps: bits 0-7 index, bit 8 message, bits
  // 9-10 mask, bits 11-18 priority. -1 is an empty slot.
  std::int32_t queue[kScenarioQueueSlots];
  std::uint8_t meritExempt[3];
  int objectCounter;
  int mountFlag;
  std::uint8_t eventArea[4];
  std::uint8_t item[4];  // state, mask, index, step
  char message[kScenarioMessageBufferBytes];
  int chime;
  int windowKind;
  int voiceId;
  int speaker;
  std::uint8_t objective[2];
  std::int16_t variables[kScenarioVariables];
  std::uint8_t voiceSets[2][kVoiceSetsPerSide];
  Timer timers[kScenarioTimers];
  int stateBits;
  std::uint32_t flags;
  std::uint64_t storyFlags;
  // One bit per officer id below 42 for each side, taken from the placements at reset. Nothing
  // here clears a bit when the officer is defeated.
  std::uint64_t presence[2];
  // The volume last reached by the ramp; target is where it is heading. Code that wants a fade
  // sets only target.
  int volume;
  int target;
  int voiceWait;
  int duelCount;
  bool resumed;
};

Runtime g_rt{};

int ConfiguredVolume() { return GetBgmVolumeScaled(1); }

// The priority is a signed byte. An empty slot also reads as -1 here, so callers must test the
// word itself for -1 before they trust the priority.
int SlotPriority(std::int32_t v) { return static_cast<std::int8_t>((v >> 11) & 0xFF); }

// --- condition trees
enum class Pass { Running, Recheck, Start };

// Walks a tree stored flat, each parent before its children and without subtree sizes. The
// position only moves forward, so recursion is bounded by the node count. Results are two-bit
// masks, and the pass decides which leaves are asked.
struct Walker {
  Pass pass;
  const std::uint8_t* nodes;
  int count;
  int at = 0;
  bool malformed = false;

  // One subtree from node `at`; skip walks it without calling any handler.
  int Subtree(bool skip) {
    // A child count that runs past the last node sets malformed, which stops the loops of all
    // enclosing nodes and makes Walk return 0, so a truncated tree counts as not met.
    if (at >= count) {
      malformed = true;
      return 0;
    }
    const std::uint8_t* node = nodes + kConditionNodeBytes * static_cast<std::size_t>(at++);
    const std::uint16_t id = ReadLe16(node);
    std::uint16_t ops[9];
    for (int k = 0; k < 9; ++k) ops[k] = ReadLe16(node + 2 + 2 * k);
    if (id == kConditionOr || id == kConditionAnd) {
      const bool isOr = id == kConditionOr;
      // Start from the neutral value: 0 for Or, 3 for And. The two bits combine independently, so
      // children 1 and 2 give 3 under Or but 0 under And, and an And without children gives 3.
      int result = isOr ? 0 : 3;
      for (int c = 0; c < ops[0] && !malformed; ++c) {
        // Only the running pass stops asking once the result can't change, as when an Or has
        // reached 3. The other two passes visit every leaf, since a later one may still raise an
        // evaluation flag.
        const bool decided = pass == Pass::Running && (isOr ? result == 3 : result == 0);
        // A decided node must still walk its remaining children, or `at` would point into them
        // when the parent looks for its next child.
        const int child = Subtree(skip || decided);
        if (!skip && !decided) result = isOr ? (result | child) : (result & child);
      }
      return result;
    }
    if (skip) return 0;
    switch (pass) {
      case Pass::Running:
        return EvaluateScenarioCondition(id, ops);
      case Pass::Recheck:
        // A leaf that can't be rechecked counts as met: it leaves an And unchanged, but fills an
        // Or completely.
        if (!HasRecheckHandler(id)) return 3;
        g_rt.evalFlags |= 0x2;
        return EvaluateScenarioCondition(id, ops);
      case Pass::Start:
        // The opposite default from the recheck: a leaf without a start handler gives 0, so an And
        // containing one can't hold at battle start.
        return HasStartHandler(id) ? EvaluateScenarioCondition(id, ops) : 0;
    }
    return 0;
  }
};

// consumed receives the number of nodes walked, skipped ones included, even when the tree is
// malformed.
int Walk(Pass pass, const std::uint8_t* nodes, int count, int* consumed) {
  Walker w{pass, nodes, count};
  int result = w.Subtree(false);
  if (w.malformed) result = 0;
  if (consumed) *consumed = w.at;
  return result & 3;
}

// Runs a whole entry within the tick, past the queue and its waits. An action is eight 16-bit
// words: the opcode, then seven operands.
void RunAllActions(const std::uint8_t* entry, int mask) {
  for (int k = 0; k < EntryActionCount(entry); ++k) {
    const std::uint8_t* action = EntryAction(entry, k);
    std::uint16_t ops[7];
    for (int n = 0; n < 7; ++n) ops[n] = ReadLe16(action + 2 + 2 * n);
    RunScenarioAction(ReadLe16(action), mask, ops);
  }
}

void HalfVolumeUnlessEventMusic() {
  if (!GetEventBgmFlag()) g_rt.target = ConfiguredVolume() / 2;
}

// Battle-end processing: A (priority 7) or B (priority 8).
void StartBattleEndProcessing(bool b) {
  if (g_BattleFlags & BATTLE_DEMO) return;
  g_BattleFlags |= BATTLE_END_PROCESSING;
  g_BattleFlagsClearNext |= BATTLE_CAMERA_SHOT;
  UpdateBattleHistoryNow();
  HalfVolumeUnlessEventMusic();
  GetScenarioSound().duck();
  for (int side = 0; side < kUnitSides; ++side) {
    const int n = std::min(GetPlacementUnitCount(side), kUnitsPerSide);
    for (int i = 0; i < n; ++i) {
      UnitRecord* u = GetUnitRecord(side, i);
      if (!u || !IsPlacementUsed(side, i) || IsPlayerUnit(u) || IsUnitPending(u)) continue;
      SetUnitHalted(u, true);
      const bool holdsBase = GetUnitRole(u) == 5;
      if (!b && side == 1 && holdsBase) OrderUnitRetreat(u);
      if (b && side == 0 && !holdsBase && !IsPlayerGuardUnit(u)) OrderUnitRetreat(u);
    }
  }
}

void EndItem() {
  std::memset(g_rt.item, 0, sizeof g_rt.item);
  ClearBattleLogSpeaker();
}

void RemoveHead() {
  std::memmove(g_rt.queue, g_rt.queue + 1, sizeof(std::int32_t) * (kScenarioQueueSlots - 1));
  g_rt.queue[kScenarioQueueSlots - 1] = -1;
}

void EmptyQueue() { std::fill(std::begin(g_rt.queue), std::end(g_rt.queue), -1); }

bool ValidTimer(int t) { return t >= 0 && t < kScenarioTimers; }
bool ValidVariable(int v) { return v >= 0 && v < kScenarioVariables; }

}  // namespace

// --- evaluators
int EvaluateConditionTree(const std::uint8_t* nodes, int count, int* consumed) {
  return Walk(Pass::Running, nodes, count, consumed);
}
int RecheckConditionTree(const std::uint8_t* nodes, int count, int* consumed) {
  return Walk(Pass::Recheck, nodes, count, consumed);
}
int EvaluateStartConditionTree(const std::uint8_t* nodes, int count, int* consumed) {
  return Walk(Pass::Start, nodes, count, consumed);
}
int GetScenarioEvaluationFlags() { return g_rt.evalFlags; }
void SetScenarioEvaluationFlag(int bit) { g_rt.evalFlags |= bit; }

// --- reset and the passes
void ResetScenarioRuntime() {
  g_rt = Runtime{};
  EmptyQueue();
  EndItem();
  g_rt.chime = -1;
  std::fill(&g_rt.voiceSets[0][0], &g_rt.voiceSets[0][0] + 2 * kVoiceSetsPerSide, kNoVoiceSet);
  // Timer 0 runs from the start of the battle; the others wait for StartScenarioTimer.
  g_rt.timers[0].running = 1;
  g_rt.storyFlags = GetStoryEventBits();
  for (int side = 0; side < 2; ++side) {
    const int n = std::min(GetPlacementUnitCount(side), kUnitsPerSide);
    for (int i = 0; i < n; ++i) {
      if (!IsPlacementUsed(side, i)) continue;
      const int officer = ClampOfficerIdForTables(GetPlacementLeaderUnitType(side, i));
      if (officer >= 0 && officer < 42) g_rt.presence[side] |= std::uint64_t{1} << officer;
    }
  }
  // Equal values keep the ramp in UpdateScenarioEvents from moving until something changes the
  // target.
  g_rt.volume = g_rt.target = ConfiguredVolume();
  std::fill(std::begin(g_rt.meritExempt), std::end(g_rt.meritExempt), 255);
  std::fill(std::begin(g_rt.eventArea), std::end(g_rt.eventArea), 255);
  for (int i = 0; i < GetScenarioEntryCount(); ++i) {
    std::uint8_t* e = GetScenarioEntry(i);
    e[0] = 0;  // the file should carry 0; a battle starts with nothing fired
    for (int k = 0; k < EntryActionCount(e); ++k)
      if (ReadLe16(EntryAction(e, k)) == kDuelOpcode) ++g_rt.duelCount;
  }
  // Counts duel actions in all entries, whether or not they will ever run, so five of them still
  // give 3.
  g_rt.duelCount = std::min(g_rt.duelCount, kMaxScriptedDuels);
}

void RunScenarioStartEntries() {
  for (int i = 0; i < GetScenarioEntryCount(); ++i) {
    std::uint8_t* e = GetScenarioEntry(i);
    // Walker never sets this bit itself. A nonzero mask is not enough to run the entry; something
    // called during this evaluation must also raise the bit through SetScenarioEvaluationFlag.
    g_rt.evalFlags &= ~0x1;
    const int mask = EvaluateStartConditionTree(EntryNodes(e), EntryNodeCount(e));
    if (mask == 0 || !(g_rt.evalFlags & 0x1)) continue;
    // Marked before the actions run, so the condition pass skips the entry from then on.
    e[0] |= kEntryFired | kEntryExecuted;
    RunAllActions(e, mask);
  }
}

void RunScenarioConditionPass() {
  // Tested once per pass: if an entry starts the battle's end processing, the entries after it are
  // still evaluated this time, and the next pass returns here.
  if (g_BattleFlags & (BATTLE_ENDING | BATTLE_END_PROCESSING)) return;
  for (int i = 0; i < GetScenarioEntryCount(); ++i) {
    std::uint8_t* e = GetScenarioEntry(i);
    if (e[0] & kEntryFired) continue;
    const int mask = EvaluateConditionTree(EntryNodes(e), EntryNodeCount(e));
    if (mask == 0) continue;
    e[0] |= kEntryFired;
    // Priority 6 never enters the queue: its actions all run now, without a recheck and without
    // waiting for fades or open windows.
    if (EntryPriority(e) == 6) {
      e[0] |= kEntryExecuted;
      RunAllActions(e, mask);
    } else {
      EnqueueMessageRequest(i, 0, mask, EntryPriority(e));
    }
  }
}

// Inserts behind requests of the same or higher priority, so equals keep their arrival order: a
// new 3 in a queue of 5, 3, 2 lands between the 3 and the 2. Only the low 8 bits of index are
// stored, so it has to be below 256.
void EnqueueMessageRequest(int index, int isMessage, int mask, int priority) {
  // Priority 7 starts the end processing at once but then waits in the queue as priority 1, while
  // 8 keeps its place. Entry 5 with mask 3 and priority 7 is stored as 5 + 0x600 + 0x800 = 0xE05.
  if (priority == 7) {
    StartBattleEndProcessing(false);
    priority = 1;
  } else if (priority == 8) {
    StartBattleEndProcessing(true);
  }
  const std::int32_t value = static_cast<std::int32_t>(
      (static_cast<std::uint32_t>(index) & 0xFF) | ((isMessage ? 1u : 0u) << 8) |
      ((static_cast<std::uint32_t>(mask) & 3) << 9) |
      ((static_cast<std::uint32_t>(priority) & 0xFF) << 11));
  const int prio = SlotPriority(value);
  // An empty slot sorts below every priority, a negative one too.
  int at = 0;
  while (at < kQueueRequests && g_rt.queue[at] != -1 && SlotPriority(g_rt.queue[at]) >= prio) ++at;
  // A request that pushes the last one out of a full queue is as much an overflow as one that
  // finds no room, so both are told.
  if (at == kQueueRequests || g_rt.queue[kQueueRequests - 1] != -1)
    DebugLog("実行待ち行列オーバー\n");
  if (at == kQueueRequests) return;
  // Shifts the lower requests down one slot. In a full queue the last one falls off, and the slot
  // kept empty at the end stays untouched.
  std::memmove(g_rt.queue + at + 1, g_rt.queue + at,
               sizeof(std::int32_t) * static_cast<std::size_t>(kQueueRequests - 1 - at));
  g_rt.queue[at] = value;
}

// The mask is stored first because handlers don't receive it as an argument; they can read it with
// GetScenarioSubjectMask. Opcodes out of range still change the mask but do nothing else.
void RunScenarioAction(int opcode, int mask, const std::uint16_t* operands) {
  g_rt.subjectMask = mask;
  if (opcode >= 0 && opcode < kScenarioOpcodes) RunScenarioActionHandler(opcode, operands);
}

// Advances the queue by at most one step per call. The loop only repeats to pass over finished or
// dropped items and to give a newly taken one its first step in the same tick. A pending voice or
// an open window holds everything, so actions after a message wait until it closes.
void RunScenarioQueuePass() {
  if (GetBattleEndFlags() & 0x3) return;
  while (!(g_rt.stateBits & (kStateVoicePending | kStateWindowOpen))) {
    if (!IsScreenFadeDone() || (g_BattleFlags & BATTLE_EVENT_SCENE)) return;
    if (g_rt.item[0] & kItemRunning) {
      if (g_rt.item[0] & kItemMessage) {
        // During the battle's end processing only banner messages go on; another message that was
        // already running is ended here.
        const bool steps = !(g_BattleFlags & BATTLE_END_PROCESSING) || (g_rt.item[0] & kItemBanner);
        if (!steps || !StepSystemMessage(g_rt.item[3]++)) EndItem();
        return;
      }
      const std::uint8_t* e = GetScenarioEntry(g_rt.item[2]);
      const int step = g_rt.item[3];
      if (!e || step >= EntryActionCount(e)) {
        EndItem();
        continue;
      }
      const std::uint8_t* action = EntryAction(e, step);
      std::uint16_t ops[7];
      for (int n = 0; n < 7; ++n) ops[n] = ReadLe16(action + 2 + 2 * n);
      // The step is advanced before the action runs, so a handler that reads GetScenarioItemStep
      // sees the number of the next one.
      g_rt.item[3] = static_cast<std::uint8_t>(step + 1);
      RunScenarioAction(ReadLe16(action), g_rt.item[1], ops);
      if (step + 1 >= EntryActionCount(e)) EndItem();
      return;
    }
    // These conditions only keep a new item from starting; one already running was handled above
    // and goes on.
    if (GetBattleEndFlags() != 0 || (g_BattleFlags & BATTLE_CAMERA_SHOT)) return;
    const std::int32_t head = g_rt.queue[0];
    if (head == -1) return;
    const int index = head & 0xFF;
    const int mask = (head >> 9) & 3;
    const int prio = SlotPriority(head);
    if (head & 0x100) {
      // Once end processing has begun, a queued message is dropped unless its priority is 9, which
      // also marks it as a banner.
      if (!(g_BattleFlags & BATTLE_END_PROCESSING) || prio == 9) {
        g_rt.item[0] =
            static_cast<std::uint8_t>(kItemRunning | kItemMessage | (prio == 9 ? kItemBanner : 0));
        g_rt.item[1] = static_cast<std::uint8_t>(mask);
        g_rt.item[2] = static_cast<std::uint8_t>(index);
        g_rt.item[3] = 0;
        if (!RunSystemMessage(index)) EndItem();
      }
    } else if (std::uint8_t* e = GetScenarioEntry(index)) {
      g_rt.evalFlags &= ~0x2;
      const int recheck = RecheckConditionTree(EntryNodes(e), EntryNodeCount(e));
      // An entry runs if the recheck still holds or if no leaf had a recheck handler. It runs with
      // the mask stored when it fired, not with the one from the recheck.
      if (recheck != 0 || !(g_rt.evalFlags & 0x2)) {
        if (EntryActionCount(e) > 0) {
          g_rt.item[0] = kItemRunning;
          g_rt.item[1] = static_cast<std::uint8_t>(mask);
          g_rt.item[2] = static_cast<std::uint8_t>(index);
          g_rt.item[3] = 0;
        }
        // Set when the entry is taken from the queue, before its first action, and also for an
        // entry without actions.
        e[0] |= kEntryExecuted;
      } else {
        // The condition no longer holds, so the entry is dropped but may fire again in a later
        // condition pass.
        e[0] &= static_cast<std::uint8_t>(~kEntryFired);
      }
    }
    // Reached whether the head was started, dropped or sent back, so the loop can't meet the same
    // request twice.
    RemoveHead();
  }
}

// Tries to start the voice each tick and opens the window only when that succeeds. After 179
// failed ticks it keeps waiting; the 180th failure stops the voice and shows the text anyway, so a
// voice that won't start can't block the queue for good.
void RunVoicedMessageStep() {
  if (!(g_rt.stateBits & kStateVoicePending)) {
    g_rt.voiceWait = 0;
    return;
  }
  if (StartVoiceMessage(g_rt.voiceId)) {
    HalfVolumeUnlessEventMusic();
    GetScenarioSound().duck();
  } else {
    if (++g_rt.voiceWait < kVoiceWaitTicks) return;
    GetScenarioSound().stopVoice();
  }
  g_rt.stateBits &= ~kStateVoicePending;
  ShowBattleMessageWithFace(g_rt.speaker, g_rt.message);
  g_rt.stateBits |= kStateWindowOpen;
}

// Conditions go first so that an entry fired in this tick can also start in it, and the voice step
// goes last so that a message set up by an action can appear without a tick's delay.
void UpdateScenarioEvents() {
  RunScenarioConditionPass();
  RunScenarioQueuePass();
  RunVoicedMessageStep();
  // This also runs in the tick that opened the window, so the window must already report a nonzero
  // state by then or it counts as closed at once.
  if ((g_rt.stateBits & kStateWindowOpen) && GetBattleMessageWindowState() == 0) {
    g_rt.stateBits &= ~kStateWindowOpen;
    GetScenarioSound().unduck();
  }
  for (Timer& t : g_rt.timers)
    if (t.running) ++t.frames;
  // The ramp waits while the sound side is busy. The last step is cut to fit: from 1000 to 0 the
  // volume goes to 454 and then to 0.
  if (g_rt.volume != g_rt.target && GetScenarioSound().isIdle() &&
      !(GetScenarioSound().streamStatus() & 0x48)) {
    g_rt.volume += std::clamp(g_rt.target - g_rt.volume, -kRampStep, kRampStep);
    GetScenarioSound().requestVolume(g_rt.volume);
  }
}

// In mode kinds 4 and 5 a fresh battle evaluates its entries before the first regular update and
// skips the wipe; a resumed one always takes the wipe.
void StartScenarioAtLoopStart() {
  const int kind = GetBattleModeKind();
  if (!g_rt.resumed && (kind == 4 || kind == 5)) {
    RunScenarioConditionPass();
    RunScenarioQueuePass();
    return;
  }
  StartScreenWipe(0, 20, 0);
  // A target of 0 here is what RestoreScenarioRuntime leaves for event music. The volume drops
  // straight to 0 so the stage music isn't heard fading out.
  if (g_rt.target == 0) {
    g_rt.volume = 0;
    GetScenarioSound().requestVolume(0);
    SetEventBgmFlag(1);
  }
}

// --- suspend block
void SaveScenarioState(std::uint8_t* session) {
  SaveBattleLog(session + kSuspendBattleLogAt);
  // Must come before SaveBattleMessages, which is given the same block: this call zeroes the block
  // first and would erase what the other wrote.
  SaveScenarioRuntime(session + kSuspendScenarioAt);
  SaveBattleMessages(session + kSuspendScenarioAt);
}

// Offsets are a fixed layout shared with RestoreScenarioRuntime. Window and voice state, the
// message text and the music volume are not stored.
void SaveScenarioRuntime(std::uint8_t* block) {
  std::memset(block, 0, kScenarioBlockBytes);
  const int n = std::min(GetScenarioEntryCount(), kSavedEntryBits);
  for (int i = 0; i < n; ++i) {
    const std::uint8_t state = GetScenarioEntry(i)[0];
    // Entry 37 is bit 5 of the second word: fired at offset 4, executed at offset 20. The bits are
    // OR-ed in, which relies on the block having been zeroed.
    const std::uint32_t bit = 1u << (i % 32);
    if (state & kEntryFired) WriteLe32(block + 4 * (i / 32), ReadLe32(block + 4 * (i / 32)) | bit);
    if (state & kEntryExecuted)
      WriteLe32(block + 16 + 4 * (i / 32), ReadLe32(block + 16 + 4 * (i / 32)) | bit);
  }
  std::memcpy(block + 32, g_rt.queue, sizeof g_rt.queue);
  std::memcpy(block + 288, g_rt.item, 4);
  std::memcpy(block + 292, g_rt.timers, sizeof g_rt.timers);
  WriteLe32(block + 484, g_rt.flags);
  std::memcpy(block + 488, g_rt.variables, sizeof g_rt.variables);
  std::memcpy(block + 504, &g_rt.storyFlags, 8);
  std::memcpy(block + 512, g_rt.presence, 16);
  std::memcpy(block + 528, g_rt.voiceSets, 32);
  WriteLe32(block + 560, GetEventBgmFlag() ? 1 : 0);
  std::memcpy(block + 564, g_rt.objective, 2);
  WriteLe32(block + 568, static_cast<std::uint32_t>(g_rt.objectCounter));
  WriteLe32(block + 572, static_cast<std::uint32_t>(g_rt.mountFlag));
  std::memcpy(block + 576, g_rt.eventArea, 4);
  std::memcpy(block + 580, g_rt.meritExempt, 3);
}

// Expects the same scenario to be loaded and the runtime to be reset, since fields outside the
// block keep their present values.
void RestoreScenarioRuntime(const std::uint8_t* block) {
  g_rt.resumed = true;
  const int count = GetScenarioEntryCount();
  for (int i = 0; i < count; ++i) {
    std::uint8_t& state = GetScenarioEntry(i)[0];
    state = 0;
    if (i >= kSavedEntryBits) continue;
    const std::uint32_t bit = 1u << (i % 32);
    if (ReadLe32(block + 4 * (i / 32)) & bit) state |= kEntryFired;
    if (ReadLe32(block + 16 + 4 * (i / 32)) & bit) state |= kEntryExecuted;
  }
  // Save data: a queue word must name an entry of this program (or be a message request) and
  // carry nothing above its priority; others are dropped.
  std::int32_t saved[kScenarioQueueSlots];
  ReadLeFields(saved, block + 32, kScenarioQueueSlots);
  EmptyQueue();
  int kept = 0;
  for (int n = 0; n < kQueueRequests; ++n) {
    const std::int32_t v = saved[n];
    // The priority ends at bit 18, so a set bit above it, as in any negative word, marks a value
    // that EnqueueMessageRequest can't have made.
    if (v == -1 || (static_cast<std::uint32_t>(v) >> 19) != 0) continue;
    if (!(v & 0x100) && (v & 0xFF) >= count) continue;
    // Kept words are packed to the front, because the first -1 ends the queue for its readers.
    g_rt.queue[kept++] = v;
  }
  std::memcpy(g_rt.item, block + 288, 4);
  const std::uint8_t* running = GetScenarioEntry(g_rt.item[2]);
  // A running entry must exist, have a step left and carry no state bits besides kItemRunning.
  // Otherwise the item is cleared and the queue goes on with its head.
  const bool itemOk =
      !(g_rt.item[0] & kItemRunning) || (g_rt.item[0] & kItemMessage) ||
      (running && g_rt.item[3] < EntryActionCount(running) && g_rt.item[0] == kItemRunning);
  if (!itemOk || !(g_rt.item[0] & kItemRunning)) std::memset(g_rt.item, 0, 4);
  ReadLeFields(g_rt.timers, block + 292, kScenarioTimers);
  g_rt.flags = ReadLe32(block + 484);
  ReadLeFields(g_rt.variables, block + 488, kScenarioVariables);
  g_rt.storyFlags = ReadLe64(block + 504);
  ReadLeFields(g_rt.presence, block + 512, 2);
  std::memcpy(g_rt.voiceSets, block + 528, 32);
  const bool eventMusic = ReadLe32(block + 560) != 0;
  SetEventBgmFlag(eventMusic ? 1 : 0);
  // Makes StartScenarioAtLoopStart silence the stage music when the loop begins.
  if (eventMusic) g_rt.target = 0;
  std::memcpy(g_rt.objective, block + 564, 2);
  g_rt.objectCounter = static_cast<int>(ReadLe32(block + 568));
  g_rt.mountFlag = static_cast<int>(ReadLe32(block + 572));
  std::memcpy(g_rt.eventArea, block + 576, 4);
  std::memcpy(g_rt.meritExempt, block + 580, 3);
}

// Lists each side's distinct leader voice sets in the order of groups and members. Unused places
// hold kNoVoiceSet, which GetVoiceSetCount takes as the end of the list.
void BuildVoiceSetLists() {
  std::fill(&g_rt.voiceSets[0][0], &g_rt.voiceSets[0][0] + 2 * kVoiceSetsPerSide, kNoVoiceSet);
  for (int side = 0; side < 2; ++side) {
    int n = 0;
    for (int g = 0; g < kArmyGroupsPerSide; ++g) {
      if (!IsGroupInUse(side, g)) continue;
      for (int k = 0; k < CountArmyGroupMembers(side, g); ++k) {
        const int unit = GetArmyGroupMember(side, g, k);
        if (unit == 255) break;
        const int set = GetPlacementLeaderVoiceSet(side, unit);
        // Duplicates are passed over before the size check, so a full list is reported only for a
        // set that isn't in it.
        if (std::find(g_rt.voiceSets[side], g_rt.voiceSets[side] + n, set) !=
            g_rt.voiceSets[side] + n)
          continue;
        if (n == kVoiceSetsPerSide) {
          DebugLog("音声登録数オーバー\n");
          continue;
        }
        g_rt.voiceSets[side][n++] = static_cast<std::uint8_t>(set);
      }
    }
  }
}

// --- queue and item
std::int32_t GetScenarioQueueSlot(int n) {
  return n >= 0 && n < kScenarioQueueSlots ? g_rt.queue[n] : -1;
}
int CountScenarioQueue() {
  int n = 0;
  while (n < kScenarioQueueSlots && g_rt.queue[n] != -1) ++n;
  return n;
}
int GetScenarioItemState() { return g_rt.item[0]; }
int GetScenarioItemIndex() { return g_rt.item[2]; }
int GetScenarioItemStep() { return g_rt.item[3]; }
int GetScenarioSubjectMask() { return g_rt.subjectMask; }

// --- accessors
void StartScenarioTimer(int t) {
  if (ValidTimer(t)) g_rt.timers[t].running = 1;
}
void StopScenarioTimer(int t) {
  if (ValidTimer(t)) g_rt.timers[t].running = 0;
}
void ResetScenarioTimer(int t) {
  if (ValidTimer(t)) g_rt.timers[t].frames = 0;
}
// Whole seconds at 60 frames each, rounded down: 119 frames give 1.
int GetScenarioTimerSeconds(int t) {
  return ValidTimer(t) ? static_cast<int>(g_rt.timers[t].frames / 60) : 0;
}
bool TestScenarioFlag(int bit) { return bit >= 0 && bit < 32 && ((g_rt.flags >> bit) & 1); }
void SetScenarioFlag(int bit) {
  if (bit >= 0 && bit < 32) g_rt.flags |= 1u << bit;
}
void ClearScenarioFlag(int bit) {
  if (bit >= 0 && bit < 32) g_rt.flags &= ~(1u << bit);
}
bool TestScenarioStoryFlag(int bit) {
  return bit >= 0 && bit < 64 && ((g_rt.storyFlags >> bit) & 1);
}
void SetScenarioStoryFlag(int bit) {
  if (bit >= 0 && bit < 64) g_rt.storyFlags |= std::uint64_t{1} << bit;
}
void ClearScenarioStoryFlag(int bit) {
  if (bit >= 0 && bit < 64) g_rt.storyFlags &= ~(std::uint64_t{1} << bit);
}
int GetScenarioVariable(int v) { return ValidVariable(v) ? g_rt.variables[v] : 0; }
static void DoSetScenarioVariable(int v, int value) {
  if (ValidVariable(v)) g_rt.variables[v] = static_cast<std::int16_t>(value);
}
// The sum is cut to 16 bits, not clamped: 32767 plus 1 reads back as -32768.
void AddScenarioVariable(int v, int delta) {
  if (ValidVariable(v)) g_rt.variables[v] = static_cast<std::int16_t>(g_rt.variables[v] + delta);
}
int GetVoiceSetCount(int side) {
  if (side < 0 || side > 1) return 0;
  int n = 0;
  while (n < kVoiceSetsPerSide && g_rt.voiceSets[side][n] != kNoVoiceSet) ++n;
  return n;
}
int GetVoiceSetEntry(int side, int i) {
  return side >= 0 && side < 2 && i >= 0 && i < kVoiceSetsPerSide ? g_rt.voiceSets[side][i]
                                                                  : kNoVoiceSet;
}
// Writing kNoVoiceSet in the middle of a list hides the entries behind it from GetVoiceSetCount
// and FindVoiceSetIndex.
void SetVoiceSetEntry(int side, int i, int voiceSet) {
  if (side >= 0 && side < 2 && i >= 0 && i < kVoiceSetsPerSide)
    g_rt.voiceSets[side][i] = static_cast<std::uint8_t>(voiceSet);
}
// Returns kVoiceSetsPerSide, one past the last valid place, when the set isn't listed or the side
// is invalid.
int FindVoiceSetIndex(int side, int voiceSet) {
  const int n = GetVoiceSetCount(side);
  for (int i = 0; i < n; ++i)
    if (g_rt.voiceSets[side][i] == voiceSet) return i;
  return kVoiceSetsPerSide;
}
char* GetScenarioMessageBuffer() { return g_rt.message; }
void SetScenarioChime(int chime) { g_rt.chime = chime; }
int GetScenarioChime() { return g_rt.chime; }
// Other values, such as the -1 set at reset, play nothing.
void PlayScenarioChime() {
  static constexpr int kChimes[4] = {32, 30, 33, 31};
  if (g_rt.chime >= 0 && g_rt.chime < 4)
    PlayBank8Sound(kChimes[g_rt.chime]);
  else if (g_rt.chime == 4)
    PlaySystemSound(5);
}
void SetScenarioWindowKind(int kind) { g_rt.windowKind = kind; }
int GetScenarioWindowKind() { return g_rt.windowKind; }
void SetScenarioVoiceId(int voice) { g_rt.voiceId = voice; }
int GetScenarioVoiceId() { return g_rt.voiceId; }
void SetScenarioSpeaker(int speaker) { g_rt.speaker = speaker; }
int GetScenarioSpeaker() { return g_rt.speaker; }
int GetObjectiveText(int n) { return n == 0 || n == 1 ? g_rt.objective[n] : 0; }
void SetObjectiveText(int n, int text) {
  if (n == 0 || n == 1) g_rt.objective[n] = static_cast<std::uint8_t>(text);
}
static void DoCountScenarioObject() { ++g_rt.objectCounter; }
int GetScenarioObjectCount() { return g_rt.objectCounter; }
static void DoSetScenarioMountFlag(int on) { g_rt.mountFlag = on; }
int GetScenarioMountFlag() { return g_rt.mountFlag; }
void SetEventAreaRequest(const std::uint8_t area[4]) { std::memcpy(g_rt.eventArea, area, 4); }
const std::uint8_t* GetEventAreaRequest() { return g_rt.eventArea; }
// Only the first byte tells whether a request is set, so a real request must not begin with 255.
bool IsEventAreaRequestSet() { return g_rt.eventArea[0] != 255; }
void ClearEventAreaRequest() {
  std::fill(std::begin(g_rt.eventArea), std::end(g_rt.eventArea), 255);
}
void SetMeritExemptUnits(const std::uint8_t units[3]) { std::memcpy(g_rt.meritExempt, units, 3); }
// 255 fills the unused places of the list, so it must not match as a unit.
static bool DoIsMeritExemptUnit(int unit) {
  return unit != 255 && std::find(std::begin(g_rt.meritExempt), std::end(g_rt.meritExempt), unit) !=
                            std::end(g_rt.meritExempt);
}
void OrScenarioStateBits(int bits) { g_rt.stateBits |= bits; }
int GetScenarioStateBits() { return g_rt.stateBits; }
bool IsScenarioEntryExecuted(int entry) {
  const std::uint8_t* e = GetScenarioEntry(entry);
  return e && (e[0] & kEntryExecuted);
}
void ClearScenarioEntryExecuted(int entry) {
  if (std::uint8_t* e = GetScenarioEntry(entry)) e[0] &= static_cast<std::uint8_t>(~kEntryExecuted);
}
// Lets the condition pass evaluate the entry again; a request already in the queue stays there.
void ClearScenarioEntryFired(int entry) {
  if (std::uint8_t* e = GetScenarioEntry(entry)) e[0] &= static_cast<std::uint8_t>(~kEntryFired);
}
bool IsOfficerPresent(int side, int officer) {
  return side >= 0 && side < 2 && officer >= 0 && officer < 42 &&
         ((g_rt.presence[side] >> officer) & 1);
}
static int DoGetScenarioDuelCount() { return g_rt.duelCount; }
int GetScenarioMusicVolume() { return g_rt.volume; }
int GetScenarioMusicTarget() { return g_rt.target; }

// The volume is set directly, and the ramp then moves it towards the unchanged target. If the
// stage track is already current it isn't started again.
static void DoRestoreStageBgm() {
  g_rt.volume = GetBgmVolume();
  const int track = GetStageBgmTrackOfSession();
  if (GetCurrentBgmTrack() == track) return;
  if (GetEventBgmFlag())
    RequestBgmTrack(track, -1);
  else
    StartBgmCrossfade(track, -1);
}

// Only the target changes, so the ramp does the fade over the next ticks. Modes other than 0 and 1
// do nothing, and event music is left alone.
void HoldStageBgm(int mode) {
  if (GetEventBgmFlag()) return;
  if (mode == 0) g_rt.target = 0;
  if (mode == 1) g_rt.target = ConfiguredVolume() / 2;
}

// --- helpers
int CountOfficersDefeatedByUnit(int side, int unit) {
  if (side < 0 || side > 1) return 0;
  const int n = std::min(GetPlacementUnitCount(side), kUnitsPerSide);
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const UnitRecord* u = GetUnitRecord(side, i);
    if (u && IsPlacementUsed(side, i) && IsPlacementOfficerClass(side, i) &&
        IsUnitLeaderDefeated(u) && GetUnitDefeatedBy(u) == unit)
      ++count;
  }
  return count;
}

// A deployed unit is judged by what its leader rides now. Without a leader record the answer comes
// from the unit type in the placement.
int GetUnitMountKind(int side, int unit) {
  const UnitRecord* u = GetUnitRecord(side, unit);
  const CharacterRecord* leader = u && IsUnitDeployed(u) && u->leaderBrain
                                      ? GetCharacterRecord(u->leaderBrain->character)
                                      : nullptr;
  if (!leader) return GetUnitTypeMountType(GetPlacementLeaderUnitType(side, unit));
  if (leader->mountLink == kNoMount) return kNoUnitMount;
  return GetVehicleKind(GetVehicleSlotOfCharacter(leader->mountLink));
}

// True with at least three side-1 units in the player's own cell and exactly one side-0 unit in
// the 3 by 3 cells around and including it.
bool IsPlayerUnitSurrounded(int p) {
  UnitRecord* u = GetPlayerUnit(p);
  if (!u) return false;
  const std::uint8_t* cell = GetUnitCellPtr(u);
  if (GetCellUnitCount(1, cell) <= 2) return false;
  // The cell counts leave the players' own units out: one side-0 unit is a lone ally.
  int allies = 0;
  for (int dz = -1; dz <= 1; ++dz)
    for (int dx = -1; dx <= 1; ++dx) {
      const int x = cell[0] + dx, z = cell[1] + dz;
      // Cell coordinates are bytes, so without this test a neighbour at -1 would wrap to 255 on
      // the far edge of the field.
      if (x < 0 || z < 0 || x > 255 || z > 255) continue;
      const std::uint8_t c[2] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(z)};
      allies += GetCellUnitCount(0, c);
    }
  return allies == 1;
}

namespace {

// Picks evenly among the side's active groups that are neither excluded from events nor led by a
// player. With no candidate it returns group itself, without drawing a random number, so callers
// must expect to get back what they passed.
int PickEventGroup(int side, int group, int alsoNot) {
  int candidates[kArmyGroupsPerSide];
  int n = 0;
  for (int g = 0; g < kArmyGroupsPerSide; ++g)
    if (g != group && g != alsoNot && GetGroupActiveFlag(side, g) &&
        !IsGroupExcludedFromEvents(side, g) && !IsGroupLedByPlayer(side, g))
      candidates[n++] = g;
  return n ? candidates[GameRand() % n] : group;
}

}  // namespace

int PickRandomEventGroup(int side, int group) { return PickEventGroup(side, group, -1); }

int PickRandomEventGroupBesidesCommander(int side, int group) {
  // kUnitsPerSide stands for no officer found; then -1 is passed on, which matches no group and
  // excludes nothing more.
  const int unit = side >= 0 && side < 2 ? FindFirstActiveOfficerUnit(side) : kUnitsPerSide;
  return PickEventGroup(side, group, unit < kUnitsPerSide ? GetUnitGroupAt(side, unit) : -1);
}

namespace {

// The battle's records and units call these through battle/state/battle_hooks.h.
[[maybe_unused]] const bool g_scenarioHooksSet = [] {
  ScenarioHooks hooks;
  hooks.setVariable = DoSetScenarioVariable;
  hooks.countObject = DoCountScenarioObject;
  hooks.setMountFlag = DoSetScenarioMountFlag;
  hooks.isMeritExemptUnit = DoIsMeritExemptUnit;
  hooks.duelCount = DoGetScenarioDuelCount;
  hooks.restoreStageBgm = DoRestoreStageBgm;
  SetScenarioHooks(hooks);
  return true;
}();

}  // namespace
