/*
 * Holds the state of the running battle in one plain block, g_session, and drives it from set-up
 * to end. BeginBattleSession either builds a fresh battle step by step or hands over to
 * ResumeBattleSession, which repeats part of that set-up and then lays the stored state over it.
 * UpdateBattleClock advances the time, turns defeats and the time limit into end flags and samples
 * the history. Flag changes are collected in two words and take effect in ApplyPendingBattleFlags.
 * The rest are accessors and small fixed-size logs whose empty entries carry a marker value.
 */
#include "battle/flow/runner/battle_session.h"

#include <algorithm>
#include <cstring>

#include "audio/sound_front_end.h"
#include "battle/combat/hits/field_items.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/flow/events/battle_messages.h"
#include "battle/flow/hud/battle_log.h"
#include "battle/flow/runner/battle_lifetime.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/campaign_progress.h"
#include "battle/flow/runner/resume_marker.h"
#include "battle/flow/runner/scenario_file.h"
#include "battle/flow/runner/scenario_program.h"
#include "battle/units/army_groups.h"
#include "battle/units/battle_snapshot.h"
#include "battle/units/encounters.h"
#include "battle/units/field_grid.h"
#include "battle/units/player_control.h"
#include "battle/units/player_guards.h"
#include "battle/units/player_records.h"
#include "battle/units/unit_ai.h"
#include "battle/units/unit_placement.h"
#include "battle/units/unit_table.h"
#include "battle/units/unit_types.h"
#include "core/byte_fields.h"
#include "core/debug_log.h"
#include "core/game_tables.h"
#include "effects/core/screen_fade.h"
#include "render/model_roster.h"
#include "save/save_options.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "ui/kit/text_renderer.h"

// The flags in force now. The two words after it collect bits to be set and cleared at the next
// ApplyPendingBattleFlags, so code that runs in between still sees the old state.
std::uint32_t g_BattleFlags;
std::uint32_t g_BattleFlagsSetNext;
std::uint32_t g_BattleFlagsClearNext;

namespace {

// Copied as raw bytes by CopyBattleSession and cleared with memset, so it has to stay plain data
// without pointers or owning members.
BattleSession g_session;
// Kept outside g_session, so CopyBattleSession does not include it.
int g_challengeScore;
// The process starts with empty logs and no officers chosen, as after a reset.
[[maybe_unused]] const bool g_sessionReset = (ResetBattleSession(), true);

constexpr int kArmyGroups = 10;
// The highest stage and map numbers that a stored session may name; the numbers themselves are
// still accepted.
constexpr int kLastStage = 96;
constexpr int kLastMap = 57;
constexpr int kHistoryCells = 32;  // 5000-unit cells across the field

// The fixed difficulty of the versus and challenge stages (the other stages take the option):
// game_tables.txt [stage_difficulty], one row per stage.
int FixedStageDifficulty(int stage) {
  return static_cast<int>(GetGameTableInt("stage_difficulty", static_cast<std::size_t>(stage), 0, 0));
}

// Zeroed entries would not be empty: duel outcome 0 is a real result and frame 0 a real time. That
// is why this must follow the memset in ResetBattleSession.
void EmptyLogs() {
  for (auto& e : g_session.itemPickups) e = {kNoPickupItem, kNoPickupItem};
  for (auto& d : g_session.duels) d = {kNoDuelOutcome, 0, kNoDuelOfficer};
  for (auto& l : g_session.layoutChanges) l = {kNoLayoutFrame, kNoLayoutVariant};
}

// A demo counts here too, because BeginBattleSession stores its kind 1 as 5.
bool IsStoryOrFree() { return g_session.modeKind == 4 || g_session.modeKind == 5; }

// The cell number fits in five bits whatever the position: 12500 gives 2, a negative position 0
// and 170000 is held at 31.
int HistoryCell(float v) {
  return std::clamp(static_cast<int>(v / 5000.0f), 0, kHistoryCells - 1);
}

// The first half of the placement. It is separate from PlacePlayersAndOfficers because a fresh
// battle works out the duel budget between the two; a resumed one runs them back to back.
void PlaceSetUp() {
  InitPlacement();
  SubstituteRandomOfficers();
  InitPlayerBattleRecords();
}

// The backups are freed in the last step, so a step that needs them has to go before it.
void PlacePlayersAndOfficers() {
  ApplyStageSpecificSetUp();
  ClearUnusedReservedSlots();
  RetargetPlayerSlots();
  InsertVolunteerOrRival();
  FreePlacementBackups();
}

// What the save record asks of the battle: its mode kind, the campaign record, the suspend
// state's writers, and the edit officers' looks with their name glyphs.
[[maybe_unused]] const bool g_saveRecordHooksSet = [] {
  SaveRecordHooks hooks;
  hooks.battleModeKind = GetBattleModeKind;
  hooks.campaignProgress = GetCampaignProgress;
  hooks.resetCampaignRecord = ResetCampaignRecord;
  hooks.isCampaignRecordSlotUsed = IsCampaignRecordSlotUsed;
  hooks.clearPlayerSlotTeam = ResetGuardSlotParams;
  // Each part of the block is filled by the module that owns that state; the units, items, player
  // control and stage objects go to their own fields.
  hooks.writeSuspendState = [](SuspendBlock* block) {
    CaptureBattleSuspendState(block);
    SaveBattleSnapshot(block->units);
    SaveFieldItemState(block->fieldItems);
    SavePlayerControlState(block->playerControl);
    SaveStageObjectState(block->stageObjects);
  };
  // Rewrites the unit type rows of all the edit officers, not just the changed one, and then
  // refreshes the name glyphs.
  hooks.editOfficersChanged = [] {
    for (int n = 0; n < kEditOfficers; ++n)
      SetEditOfficerUnitTypeRow(
          n, reinterpret_cast<const std::uint8_t*>(&g_SaveData.editOfficers[n].identity));
    RefreshNameGlyphCache(0, 1);
  };
  SetSaveRecordHooks(hooks);
  return true;
}();

}  // namespace

// Clearing wins over setting: with flags 1, set 6 and clear 4 the result is 3. Both request words
// are emptied, so a request acts once.
void ApplyPendingBattleFlags() {
  g_BattleFlags = (g_BattleFlags | g_BattleFlagsSetNext) & ~g_BattleFlagsClearNext;
  g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
}

BattleSession& GetBattleSession() { return g_session; }

// The memset comes first, then the fields whose empty value is a marker. The flags and the
// challenge score lie outside the block and are cleared separately.
void ResetBattleSession() {
  std::memset(&g_session, 0, sizeof g_session);
  EmptyLogs();
  g_session.musicTrack = kNoMusicTrack;
  g_session.volunteer = g_session.rival = kNoSessionOfficer;
  g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
  g_challengeScore = 0;
}

// Checks the three fields that choose the battle, in the order stage, map, mode kind, and names
// the first bad one. On success *why becomes null. Kinds 4 to 7 suffice because a demo is held as
// 5. Other fields are brought into range in ResumeBattleSession.
bool IsStoredBattleSessionValid(const std::uint8_t* block, const char** why) {
  const auto* s = reinterpret_cast<const BattleSession*>(block + kSuspendSessionAt);
  const char* fault = nullptr;
  if (s->stageId > kLastStage)
    fault = "stage";
  else if (s->mapId > kLastMap)
    fault = "map";
  else if (s->modeKind < 4 || s->modeKind > 7)
    fault = "mode kind";
  if (why) *why = fault;
  return fault == nullptr;
}

// Uses the selected stage. The argument kind and the stored modeKind differ for a demo (1 against
// 5), so the later checks for a demo look at kind and the others at modeKind.
void BeginBattleSession(int kind) {
  // A resumed battle's state was put back to its start before its stored parts came back.
  if (!IsBattleResumePending()) ResetBattleState();
  SetStageBgmTrack(kNoMusicTrack);
  g_session.elapsedFrames = 0;
  g_session.modeKind = static_cast<std::uint8_t>(kind);
  const int stage = GetSelectedStage();
  g_session.stageId = static_cast<std::uint8_t>(stage);
  g_session.mapId = static_cast<std::uint8_t>(FindBattleOfStage(stage));
  g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
  if (kind == 1) {
    g_BattleFlags = BATTLE_DEMO;
    g_session.modeKind = 5;
  } else if (kind == 6) {
    g_BattleFlags = BATTLE_SPLIT_SCREEN;
    if (stage == 89) g_BattleFlags |= BATTLE_VERSUS_STAGE_89;
    if (stage == 90) g_BattleFlags |= BATTLE_VERSUS_STAGE_90;
    if (stage == 91) g_BattleFlags |= BATTLE_VERSUS_STAGE_91;
  } else if (kind == 7) {
    if (stage == 95) g_BattleFlags = BATTLE_CHALLENGE_STAGE_95;
    if (stage == 96) g_BattleFlags = BATTLE_CHALLENGE_STAGE_96;
  }
  // Must follow the branches above, since some of them assign the flags outright and would wipe
  // this bit.
  if (GetPlayerSlotOfficer(1) < kNoOfficer) g_BattleFlags |= BATTLE_SPLIT_SCREEN;

  if (IsBattleResumePending()) {
    // A stored session that names no stage, map or mode a battle can have starts fresh, and
    // no set-up step may read the marker before it is cleared.
    const char* why = nullptr;
    // A valid stored session replaces g_session whole, so the fields set above matter just for a
    // fresh start. The flags built above stay in force.
    if (IsStoredBattleSessionValid(GetSuspendSessionBlock(), &why)) {
      ResumeBattleSession();
      return;
    }
    DebugLog("suspended battle not resumed: bad %s\n", why);
    SetBattleResumePending(false);
  }

  // Versus and challenge battles have no kingdoms and take their difficulty from the table instead
  // of the player's option.
  const bool versusOrChallenge = g_session.modeKind >= 6;
  for (int side = 0; side < 2; ++side)
    g_session.kingdom[side] =
        static_cast<std::uint8_t>(versusOrChallenge ? 0 : GetStageForceId(stage, side));
  // A demo plays at level 0, a battle of kind 4 at the campaign chapter's level and the others at
  // the level of their stage.
  if (kind == 1)
    g_session.stageLevel = 0;
  else if (g_session.modeKind == 4)
    g_session.stageLevel = static_cast<std::uint8_t>(GetCampaignChapterLevel());
  else
    g_session.stageLevel = static_cast<std::uint8_t>(GetStageLevelOfStage(stage));
  g_session.difficulty = static_cast<std::uint8_t>(
      versusOrChallenge ? FixedStageDifficulty(stage) : GetSaveOptions()->difficulty);

  EmptyLogs();
  g_session.messageBits = 0;
  // A starting value; SetDuelBudget replaces it with 0 to 3 once PlaceSetUp has run.
  g_session.duelBudget = 3;
  g_session.officerFlagsA = g_session.officerFlagsB = 0;
  g_session.endFlags = 0;

  // Loaded before the placement and the scenario steps. EndBattleSession frees it again.
  LoadScenarioFile(stage);

  PlaceSetUp();
  SetDuelBudget();
  PlacePlayersAndOfficers();
  // The reset goes before the start entries, or it would undo what they set.
  ResetScenarioRuntime();
  RunScenarioStartEntries();
  ResetArmyGroups();
  // The groups have to exist before the army values are averaged from their morale.
  BuildArmyGroups();
  BuildGroupMemberLists();
  UpdateArmyValues();
  InitEncounters();
  InitBattleUnits();
  if (IsStoryOrFree())
    for (int p = 0; p < 2; ++p)
      if ((g_ActivePlayerMask >> p) & 1) RefreshPlayerGuard(p);
  BuildStageModelRoster();
  // No frame has passed yet, so the opening layout is logged with frame 0.
  LogFieldLayoutChange();
  ResetBattleLog();
  BuildVoiceSetLists();
  ResetBattleMessages();

  g_challengeScore = 0;
}

// Takes over the stored session, rebuilds what can be rebuilt from the scenario file, and then
// restores the saved parts on top. The order matters: a restore placed before its set-up step
// would be overwritten. The duel budget, level and difficulty are not worked out again, as they
// come with the stored block.
void ResumeBattleSession() {
  g_session = ReadLeField<BattleSession>(GetSuspendSessionBlock() + kSuspendSessionAt);
  // Save data: the counts and indices the logs give are brought back into their ranges.
  for (auto& e : g_session.itemPickups)
    if (e.item > kNoPickupItem) e.item = kNoPickupItem;
  // A value past the marker is read as an empty entry, so it is left out of the counts.
  for (auto& d : g_session.duels)
    if (d.outcome > kNoDuelOutcome) d.outcome = kNoDuelOutcome;
  for (auto& l : g_session.layoutChanges)
    if (l.variant > kNoLayoutVariant) l.variant = kNoLayoutVariant;
  for (auto& k : g_session.kingdom) k = std::min<std::uint8_t>(k, kNoForce);
  g_session.musicTrack = std::min<std::uint8_t>(g_session.musicTrack, kNoMusicTrack);

  // The stage comes from the stored session, not from the menu's selection.
  LoadScenarioFile(g_session.stageId);
  PlaceSetUp();
  PlacePlayersAndOfficers();
  ResetScenarioRuntime();
  RunScenarioStartEntries();
  RestorePlayerBattleRecords(GetSuspendSessionBlock());
  RestorePlayerGuardSetup(GetSuspendSessionBlock());
  RestoreArmyGroupHistory(GetSuspendSessionBlock());
  RestoreEncounterState(GetSuspendSessionBlock());
  // Built after the group history and the encounters are back. EndBattleSession frees the lists.
  BuildGroupMemberLists();
  for (int p = 0; p < 2; ++p)
    if ((g_ActivePlayerMask >> p) & 1) WritePlayerPlacement(p);
  InitBattleUnits();
  for (int p = 0; p < 2; ++p) {
    if (!((g_ActivePlayerMask >> p) & 1)) continue;
    SetUpPlayerUnitTypeRow(p);
    RefreshPlayerGuard(p);
  }
  BuildStageModelRoster();
  BuildVoiceSetLists();
  // The messages are reset before their saved state is read back; the other way round the reset
  // would discard it.
  ResetBattleMessages();
  RestoreBattleLog(GetSuspendSessionBlock() + kSuspendBattleLogAt);
  RestoreScenarioRuntime(GetSuspendSessionBlock() + kSuspendScenarioAt);
  RestoreBattleMessages(GetSuspendSessionBlock() + kSuspendScenarioAt);
  // BeginBattleSession set the track to none before coming here, so the stored one is set again.
  SetStageBgmTrack(g_session.musicTrack);
}

// Gives back what the set-up of either path allocated, so it belongs after each
// BeginBattleSession.
void EndBattleSession() {
  FreeGroupMemberLists();
  FreeScenarioFile();
  FreeBattleMessageText();
}

// The destination needs room for a whole BattleSession. ResumeBattleSession reads the same layout
// back.
void CopyBattleSession(std::uint8_t* dest) { std::memcpy(dest, &g_session, sizeof g_session); }

// The better merit rank of the active players decides: 16 and up gives 3 duels, 9 to 15 gives 2, 4
// to 8 gives 1 and less gives none. Ranks 5 and 12 together give 2. A demo has none.
void SetDuelBudget() {
  if (g_BattleFlags & BATTLE_DEMO) {
    g_session.duelBudget = 0;
    return;
  }
  int rank = 0;
  for (int p = 0; p < 2; ++p)
    if ((g_ActivePlayerMask >> p) & 1)
      rank = std::max(rank, GetOfficerMeritRank(GetPlayerOfficerId(p)));
  g_session.duelBudget = static_cast<std::uint8_t>(rank >= 16 ? 3 : rank >= 9 ? 2 : rank >= 4 ? 1 : 0);
}

// --- clock

void UpdateBattleClock() {
  // Once the ending flag is in force, the time, the end flags and the history stand still.
  if (g_BattleFlags & BATTLE_ENDING) return;
  for (int p = 0; p < 2; ++p) {
    if (!((g_ActivePlayerMask >> p) & 1)) continue;
    const int side = GetPlayerSide(p);
    const int unit = GetPlayerUnitIndex(p);
    const UnitRecord* record = IsPlacementUsed(side, unit) ? GetUnitRecord(side, unit) : nullptr;
    // A player still stands if the placement is used, the record exists, the leader is not
    // defeated and the unit is not removed. Otherwise the player has fallen, and bit 0 or 1 is set
    // for player 1 or 2.
    if (record && !IsUnitLeaderDefeated(record) && !IsUnitRemoved(record)) continue;
    CheckGroupCommanderFall(side, unit);
    g_session.endFlags |= p == 0 ? 0x1u : 0x2u;
  }
  // During end processing the clock no longer runs; new end flags are still acted on.
  if (g_BattleFlags & BATTLE_END_PROCESSING) {
    EndBattleIfFlagged();
    return;
  }
  // Running out of time sets a different bit by mode: 0x8 for kinds 4 and 5, 0x10 for versus and
  // challenge. It is added to the others, so a fall in the same frame is kept.
  if (g_session.elapsedFrames >= g_session.timeLimit) g_session.endFlags |= IsStoryOrFree() ? 0x8u : 0x10u;
  const bool decided = EndBattleIfFlagged();
  UpdateArmyValues();
  // Frame 0 writes sample 0, and after that one sample is taken per kHistoryInterval frames.
  if (g_session.elapsedFrames % kHistoryInterval == 0)
    RecordHistorySample(static_cast<int>(g_session.elapsedFrames / kHistoryInterval));
  // The deciding frame is not counted; the final state is written to the history instead.
  if (decided) {
    UpdateBattleHistoryNow();
  } else {
    ++g_session.elapsedFrames;
  }
}

// True as soon as any end flag is set. The ending and the end of a camera shot are merely
// requested here, so they show in g_BattleFlags after the next ApplyPendingBattleFlags.
bool EndBattleIfFlagged() {
  if (!g_session.endFlags) return false;
  g_BattleFlagsSetNext |= BATTLE_ENDING;
  g_BattleFlagsClearNext |= BATTLE_CAMERA_SHOT;
  UnduckSoundEffects();
  if (g_BattleFlags & BATTLE_DEMO) StartScreenFade(1, 24, 0);
  return true;
}

// An inactive group still counts in the divisor but adds no morale: active groups with 600 and 300
// and one inactive group give 900 / 3 = 300. The result stays within 1 to 899, and a side without
// groups gets 1, so the balance never divides by zero after this.
void UpdateArmyValues() {
  for (int side = 0; side < 2; ++side) {
    int n = 0, sum = 0;
    for (int g = 0; g < kArmyGroups; ++g) {
      if (!IsGroupInUse(side, g)) continue;
      ++n;
      if (GetGroupActiveFlag(side, g)) sum += GetGroupMorale(side, g);
    }
    g_session.armyValue[side] = static_cast<std::uint16_t>(n ? std::clamp(sum / n, 1, 899) : 1);
  }
}

// Rounds up, so the closing state goes into the sample after the last regular one. On an exact
// multiple of the interval it writes that same sample again.
void UpdateBattleHistoryNow() {
  UpdateArmyValues();
  RecordHistorySample(
      static_cast<int>((g_session.elapsedFrames + kHistoryInterval - 1) / kHistoryInterval));
}

void RecordHistorySample(int p) {
  // Battles longer than the history keep their last sample.
  if (p < 0 || p >= kHistorySamples) return;
  g_session.balanceHistory[p] = static_cast<std::uint8_t>(GetArmyBalancePercent());
  std::uint32_t owners = 0;
  // Two bits per base, so 16 bases fill the 32-bit word. Owner 1 at base 0 and owner 2 at base 2
  // give 1 + (2 << 4) = 33.
  const int bases = std::min(GetBaseCount(), 16);
  for (int i = 0; i < bases; ++i) owners |= static_cast<std::uint32_t>(GetBaseOwner(i) & 3) << (2 * i);
  g_session.baseHistory[p] = owners;
  for (int side = 0; side < 2; ++side) {
    for (int g = 0; g < kArmyGroups; ++g) {
      if (!IsGroupInUse(side, g)) continue;
      const UnitRecord* unit = GetUnitRecord(side, GetGroupCommanderUnit(side, g));
      // A group whose commander has no record keeps what the sample held before.
      if (!unit) continue;
      float xz[2];
      GetUnitPosition(unit, xz);
      // Morale takes bits 0 to 3 in hundreds, the first coordinate's cell bits 4 to 8 and the
      // second's bits 9 to 13. Morale 750 at (12500, 40000) packs as 7 + (2 << 4) + (8 << 9) =
      // 4135.
      const int morale = std::clamp(GetGroupMorale(side, g) / 100, 0, 15);
      // The group keeps the sample's top two bits itself.
      SetGroupHistorySample(side, g, p, HistoryCell(xz[0]) << 4 | morale | HistoryCell(xz[1]) << 9);
    }
  }
  for (int pl = 0; pl < 2; ++pl) {
    if (!((g_ActivePlayerMask >> pl) & 1)) continue;
    // Points into the player's own track, which is changed in place. The layout is that of the
    // groups with the morale bits left at 0, and the entry's top two bits are kept.
    std::uint16_t* entry = GetPlayerTrackEntry(pl, p);
    const UnitRecord* unit = GetUnitRecord(GetPlayerSide(pl), GetPlayerUnitIndex(pl));
    if (!entry || !unit) continue;
    float xz[2];
    GetUnitPosition(unit, xz);
    *entry = static_cast<std::uint16_t>(ClearHistorySample(*entry) | HistoryCell(xz[1]) << 9 |
                                        (HistoryCell(xz[0]) & 31) << 4);
  }
}

void SetBattleTimeLimit(int frames) { g_session.timeLimit = static_cast<std::uint32_t>(frames); }
int GetBattleElapsedFrames() { return static_cast<int>(g_session.elapsedFrames); }
void SetBattleElapsedFrames(int frames) { g_session.elapsedFrames = static_cast<std::uint32_t>(frames); }
int GetBattleTimeLimit() { return static_cast<int>(g_session.timeLimit); }

bool CanOfferDuel() {
  // Duels counted by the scenario use up the budget too.
  if (g_session.duelBudget - GetScenarioDuelCount() <= 0) return false;
  // Signed 64-bit, so a clock past its limit gives a negative rest and not a huge unsigned one.
  // The division drops the remainder: 17999 frames left give 4 and no duel, 18000 give 5 and allow
  // one.
  const std::int64_t left =
      static_cast<std::int64_t>(g_session.timeLimit) - static_cast<std::int64_t>(g_session.elapsedFrames);
  return left / 3600 > 4;
}

// Bits 0 and 1 are the falls of player 1 and 2, bit 2 the stage clear, bits 3 and 4 the two kinds
// of time-out. A number outside 0 to 31 is ignored, as shifting by it would be undefined.
void SetBattleEndFlagBit(int n) {
  if (n >= 0 && n < 32) g_session.endFlags |= 1u << n;
}
void SetPlayer1Fallen() { g_session.endFlags |= 0x1; }
void SetPlayer2Fallen() { g_session.endFlags |= 0x2; }
void SetBattleEndTimeUp() { g_session.endFlags |= 0x10; }
std::uint32_t GetBattleEndFlags() { return g_session.endFlags; }
bool IsPlayer1Fallen() { return g_session.endFlags & 0x1; }
bool IsPlayer2Fallen() { return g_session.endFlags & 0x2; }
bool IsStageClearEnd() { return g_session.endFlags & 0x4; }
bool IsTimeLimitEnd() { return g_session.endFlags & 0x8; }
bool IsBattleTimeUp() { return g_session.endFlags & 0x10; }
// Any bit will do, including those without a named query here.
bool IsBattleEnded() { return g_session.endFlags != 0; }

// --- plain fields

int GetSideArmyValue(int side) { return side == 0 || side == 1 ? g_session.armyValue[side] : 0; }
void SetSideArmyValue(int side, int value) {
  if (side == 0 || side == 1) g_session.armyValue[side] = static_cast<std::uint16_t>(value);
}
// Side 0's share, rounded down: 600 against 300 gives 66. The divisor is at least 1, so two values
// of 0 give 0.
int GetArmyBalancePercent() {
  const int a = g_session.armyValue[0], b = g_session.armyValue[1];
  const int sum = a + b;
  return a * 100 / (sum < 2 ? 1 : sum);
}
int GetCurrentMapId() { return g_session.mapId; }
void SetCurrentMapId(int map) { g_session.mapId = static_cast<std::uint8_t>(map); }
int GetCurrentStageId() { return g_session.stageId; }
void SetCurrentStageId(int stage) { g_session.stageId = static_cast<std::uint8_t>(stage); }
int GetSideKingdom(int side) { return side == 0 || side == 1 ? g_session.kingdom[side] : 0; }
void SetSideKingdom(int side, int kingdom) {
  if (side == 0 || side == 1) g_session.kingdom[side] = static_cast<std::uint8_t>(kingdom);
}
int GetStageLevel() { return g_session.stageLevel; }
void SetStageLevel(int level) { g_session.stageLevel = static_cast<std::uint8_t>(level); }
int GetBattleModeKind() { return g_session.modeKind; }
void SetBattleModeKind(int kind) { g_session.modeKind = static_cast<std::uint8_t>(kind); }
int GetBattleDifficulty() { return g_session.difficulty; }
void SetBattleDifficulty(int difficulty) { g_session.difficulty = static_cast<std::uint8_t>(difficulty); }
int GetCombinedBattleLevel() { return g_session.difficulty + g_session.stageLevel; }
int GetStageBgmTrackOfSession() { return g_session.musicTrack; }
void SetStageBgmTrackOfSession(int track) { g_session.musicTrack = static_cast<std::uint8_t>(track); }
int GetDuelBudget() { return g_session.duelBudget; }
// Stops at 0; the field is unsigned and would wrap round.
void DecrementDuelBudget() {
  if (g_session.duelBudget > 0) --g_session.duelBudget;
}
// Bits 0 and 1 remember that each message has been posted. A fresh battle clears them and a
// resumed one brings them back.
bool IsDisadvantageMessagePosted() { return g_session.messageBits & 0x1; }
void SetDisadvantageMessagePosted() { g_session.messageBits |= 0x1; }
bool IsAdvantageMessagePosted() { return g_session.messageBits & 0x2; }
void SetAdvantageMessagePosted() { g_session.messageBits |= 0x2; }
int GetSavedVolunteerId() { return g_session.volunteer; }
void SetSavedVolunteerId(int id) { g_session.volunteer = static_cast<std::uint8_t>(id); }
int GetSavedRivalId() { return g_session.rival; }
void SetSavedRivalId(int id) { g_session.rival = static_cast<std::uint8_t>(id); }
int GetSavedSubstitute(int k) { return k >= 0 && k < 8 ? g_session.placementChoices[k] : kNoSubstitute; }
void SetSavedSubstitute(int k, int row) {
  if (k >= 0 && k < 8) g_session.placementChoices[k] = static_cast<std::uint8_t>(row);
}
// The 1 has to be 64 bits wide, or shifting it by 32 and more would be undefined.
void SetOfficerFlagA(int n) {
  if (n >= 0 && n < 64) g_session.officerFlagsA |= std::uint64_t{1} << n;
}
bool TestOfficerFlagA(int n) { return n >= 0 && n < 64 && ((g_session.officerFlagsA >> n) & 1); }
void SetOfficerFlagB(int n) {
  if (n >= 0 && n < 64) g_session.officerFlagsB |= std::uint64_t{1} << n;
}
bool TestOfficerFlagB(int n) { return n >= 0 && n < 42 && ((g_session.officerFlagsB >> n) & 1); }

// --- logs

void AddItemPickup(int item, int level) {
  for (auto& e : g_session.itemPickups) {
    if (e.item != kNoPickupItem) continue;
    e.item = static_cast<std::uint8_t>(item);
    e.level = static_cast<std::uint8_t>(level);
    return;
  }
  DebugLog("取得アイテム数オーバー\n");
}
// Counts the used entries over the whole log, so a gap left when a resumed log was brought into
// range does not end the count early.
int GetItemPickupCount() {
  return static_cast<int>(std::count_if(std::begin(g_session.itemPickups), std::end(g_session.itemPickups),
                                        [](const auto& e) { return e.item != kNoPickupItem; }));
}
int GetItemPickupItem(int i) { return i >= 0 && i < kSessionItemPickups ? g_session.itemPickups[i].item : kNoPickupItem; }
int GetItemPickupLevel(int i) { return i >= 0 && i < kSessionItemPickups ? g_session.itemPickups[i].level : 0; }

// Works like AddItemPickup: first empty entry, or dropped with a debug line when full.
void AddDuelResult(int outcome, int officer) {
  for (auto& d : g_session.duels) {
    if (d.outcome != kNoDuelOutcome) continue;
    d.outcome = static_cast<std::uint8_t>(outcome);
    d.officer = static_cast<std::uint16_t>(officer);
    return;
  }
  DebugLog("一騎討ち回数オーバー\n");
}
int GetDuelResultCount() {
  return static_cast<int>(std::count_if(std::begin(g_session.duels), std::end(g_session.duels),
                                        [](const auto& d) { return d.outcome != kNoDuelOutcome; }));
}
int GetDuelResultOutcome(int i) { return i >= 0 && i < kSessionDuels ? g_session.duels[i].outcome : kNoDuelOutcome; }
int GetDuelResultOfficer(int i) { return i >= 0 && i < kSessionDuels ? g_session.duels[i].officer : kNoDuelOfficer; }

namespace {
// Finds the n-th duel, counted from 0, whose officer lies in the session's officer range. n goes
// down just for entries that pass both tests, because && stops at the first that fails. With a
// fitting, an unfitting and a fitting entry, n = 1 gives the third. Past the last one it returns
// null.
const BattleSession::Duel* OfficerDuel(int n) {
  for (const auto& d : g_session.duels)
    if (d.outcome != kNoDuelOutcome && ClampOfficerIdForTables(d.officer) < kNoSessionOfficer && n-- == 0)
      return &d;
  return nullptr;
}
}  // namespace

int CountOfficerDuelResults() {
  // Asks for one entry after another until there is none, so the count always agrees with what
  // GetOfficerDuelOutcome can find.
  int n = 0;
  while (OfficerDuel(n)) ++n;
  return n;
}
int GetOfficerDuelOutcome(int n) {
  const auto* d = OfficerDuel(n);
  return d ? d->outcome : kNoDuelOutcome;
}
int GetOfficerDuelOfficer(int n) {
  const auto* d = OfficerDuel(n);
  return d ? d->officer : kNoSessionOfficer;
}
// Outcomes 0 and 2 count as beaten. The logged officer number is compared as it is, without the
// clamping of OfficerDuel.
bool WasOfficerBeatenInDuel(int officer) {
  return std::any_of(std::begin(g_session.duels), std::end(g_session.duels), [&](const auto& d) {
    return d.officer == officer && (d.outcome == 0 || d.outcome == 2);
  });
}

// Adds an entry when the variant, cut to four bits, differs from the last one logged, so calling
// it again without a change does nothing.
void LogFieldLayoutChange() {
  const std::uint32_t v = static_cast<std::uint32_t>(GetFieldLayoutVariant()) & 15;
  const int used = GetFieldLayoutChangeCount();
  const std::uint32_t last = used ? g_session.layoutChanges[used - 1].variant : kNoLayoutVariant;
  if (v == last) return;
  // A full log keeps its last entry as the variant now.
  const int at = std::min(used, kSessionLayoutChanges - 1);
  g_session.layoutChanges[at] = {g_session.elapsedFrames, v};
}
// Stops at the first empty entry, so the used entries must stay together at the front.
int GetFieldLayoutChangeCount() {
  int n = 0;
  while (n < kSessionLayoutChanges && g_session.layoutChanges[n].frame != kNoLayoutFrame) ++n;
  return n;
}
int GetFieldLayoutChangeFrame(int i) {
  return i >= 0 && i < kSessionLayoutChanges ? static_cast<int>(g_session.layoutChanges[i].frame)
                                             : static_cast<int>(kNoLayoutFrame);
}
// An entry outside the log and a variant beyond the marker both read as kNoLayoutVariant.
int GetFieldLayoutChangeVariant(int i) {
  return i >= 0 && i < kSessionLayoutChanges
             ? static_cast<int>(std::min(g_session.layoutChanges[i].variant, kNoLayoutVariant))
             : static_cast<int>(kNoLayoutVariant);
}
int GetCurrentLayoutVariant() {
  const int n = GetFieldLayoutChangeCount();
  return n ? GetFieldLayoutChangeVariant(n - 1) : static_cast<int>(kNoLayoutVariant);
}

int GetArmyBalanceSample(int i) { return i >= 0 && i < kHistorySamples ? g_session.balanceHistory[i] : 0; }
std::uint32_t GetBaseOwnershipSample(int i) { return i >= 0 && i < kHistorySamples ? g_session.baseHistory[i] : 0; }
int GetChallengeScore() { return g_challengeScore; }
void AddChallengeScore(int points) { g_challengeScore += points; }
// Keeps the top two bits and clears the 14 bits that hold the position cells and the morale.
std::uint16_t ClearHistorySample(std::uint16_t sample) { return sample & 0xC000; }
