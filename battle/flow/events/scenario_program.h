// The running scenario program of a battle: its runtime state (timers, variables, flags, the
// priority queue of fired entries and battle messages, the current item), the three condition
// tree evaluators, the battle-start pass, the per-tick condition, queue and voiced-message
// passes, the music ramp, the two battle-end processings, and the suspend block of it all.
#pragma once

#include <cstddef>
#include <cstdint>
#include "battle/state/battle_hooks.h"

inline constexpr int kScenarioQueueSlots = 64;  // 63 requests and a slot that stays empty
inline constexpr int kScenarioTimers = 24;
inline constexpr int kScenarioVariables = 8;
inline constexpr int kVoiceSetsPerSide = 16;
inline constexpr int kNoVoiceSet = 255;
inline constexpr int kScenarioConditionIds = 38;
inline constexpr int kScenarioOpcodes = 58;
inline constexpr std::uint16_t kConditionOr = 0xFFFE;
inline constexpr std::uint16_t kConditionAnd = 0xFFFF;
// Where the scenario block lies in a suspend record, and its own size (the battle messages'
// part follows it).
inline constexpr std::size_t kSuspendScenarioAt = 10728;
inline constexpr std::size_t kScenarioBlockBytes = 584;

// Current item state bits and the runtime's state bits.
inline constexpr int kItemRunning = 0x1;
inline constexpr int kItemMessage = 0x2;
inline constexpr int kItemBanner = 0x4;
inline constexpr int kStateVoicePending = 0x1;
inline constexpr int kStateWindowOpen = 0x2;

void ResetScenarioRuntime();
void RunScenarioStartEntries();
void StartScenarioAtLoopStart();
void UpdateScenarioEvents();
void EnqueueMessageRequest(int index, int isMessage, int mask, int priority);
void RunScenarioAction(int opcode, int mask, const std::uint16_t* operands);
void SaveScenarioRuntime(std::uint8_t* block);  // kScenarioBlockBytes at block
void RestoreScenarioRuntime(const std::uint8_t* block);
// The scenario's part of a suspend record's session block: the battle log, the runtime and the
// battle messages.
void SaveScenarioState(std::uint8_t* session);
void BuildVoiceSetLists();

// The passes of UpdateScenarioEvents one by one (tests and the benchmark).
void RunScenarioConditionPass();
void RunScenarioQueuePass();
void RunVoicedMessageStep();

// Tree evaluators: the mask, and the nodes consumed through *consumed. A tree never reads past
// nodeCount nodes; a group asking for more children than are left counts as false.
int EvaluateConditionTree(const std::uint8_t* nodes, int nodeCount, int* consumed = nullptr);
int RecheckConditionTree(const std::uint8_t* nodes, int nodeCount, int* consumed = nullptr);
int EvaluateStartConditionTree(const std::uint8_t* nodes, int nodeCount, int* consumed = nullptr);
// Evaluation flags: 0x1 the battle-start condition held, 0x2 a re-checkable condition was met.
int GetScenarioEvaluationFlags();
void SetScenarioEvaluationFlag(int bit);

// --- queue and current item
std::int32_t GetScenarioQueueSlot(int n);
int CountScenarioQueue();
int GetScenarioItemState();
int GetScenarioItemIndex();
int GetScenarioItemStep();
int GetScenarioSubjectMask();

// --- accessors
void StartScenarioTimer(int t);
void StopScenarioTimer(int t);
void ResetScenarioTimer(int t);
int GetScenarioTimerSeconds(int t);
bool TestScenarioFlag(int bit);
void SetScenarioFlag(int bit);
void ClearScenarioFlag(int bit);
bool TestScenarioStoryFlag(int bit);
void SetScenarioStoryFlag(int bit);
void ClearScenarioStoryFlag(int bit);
int GetScenarioVariable(int v);
void AddScenarioVariable(int v, int delta);
int GetVoiceSetCount(int side);
int GetVoiceSetEntry(int side, int i);
int FindVoiceSetIndex(int side, int voiceSet);  // 16: none
// Tests and fuzz targets: sets list entry i of side (255 ends the list).
void SetVoiceSetEntry(int side, int i, int voiceSet);
char* GetScenarioMessageBuffer();
inline constexpr std::size_t kScenarioMessageBufferBytes = 512;
void SetScenarioChime(int chime);
int GetScenarioChime();
void PlayScenarioChime();
void SetScenarioWindowKind(int kind);
int GetScenarioWindowKind();
void SetScenarioVoiceId(int voice);
int GetScenarioVoiceId();
void SetScenarioSpeaker(int speaker);
int GetScenarioSpeaker();
int GetObjectiveText(int n);  // n 0 or 1
void SetObjectiveText(int n, int text);
// The pre-battle screen's condition texts: the first objective text is the victory condition,
// the second the defeat condition.
inline int GetVictoryConditionKind() { return GetObjectiveText(0); }
inline int GetDefeatConditionKind() { return GetObjectiveText(1); }
int GetScenarioObjectCount();
int GetScenarioMountFlag();
void SetEventAreaRequest(const std::uint8_t area[4]);
const std::uint8_t* GetEventAreaRequest();
bool IsEventAreaRequestSet();
void ClearEventAreaRequest();
void SetMeritExemptUnits(const std::uint8_t units[3]);
void OrScenarioStateBits(int bits);
int GetScenarioStateBits();
bool IsScenarioEntryExecuted(int entry);
void ClearScenarioEntryExecuted(int entry);
void ClearScenarioEntryFired(int entry);
bool IsOfficerPresent(int side, int officer);
int GetScenarioMusicVolume();
int GetScenarioMusicTarget();
// Music helpers of the scenario and event scenes (RestoreStageBgm: battle_hooks.h).
void HoldStageBgm(int mode);

// --- helpers for the battle messages and encounters
// Side's officer-led units whose leader fell to unit (of the other side).
int CountOfficersDefeatedByUnit(int side, int unit);
// More than 2 side-1 units in the grid cell of player p's unit and exactly one side-0 unit
// (the players' own not counted) in the 3 x 3 cells around it.
bool IsPlayerUnitSurrounded(int p);
// The kind of the vehicle a deployed unit's leader rides (kNoUnitMount on foot); before the
// unit is deployed (or without a leader's brain), the mount type of its placed leader's type.
inline constexpr int kNoUnitMount = 15;
int GetUnitMountKind(int side, int unit);
// A random army group of side other than group that is on the field, not excluded from events
// and not led by a player; group itself when there is none. The second also leaves out the
// group of the side's first active officer unit.
int PickRandomEventGroup(int side, int group);
int PickRandomEventGroupBesidesCommander(int side, int group);
