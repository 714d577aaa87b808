// The save record: the whole progress of the game in one 69,568-byte record that is also the
// exact image of the save file. The working copy g_SaveData is what menus, modes and battle
// set-up read and change; the backup g_SaveDataBackup holds the last image loaded from or
// written to the file. Also the constant scenario, battle and stage-force tables that go with
// the stage-unlock set.
//
// Every accessor checks its index: an index out of range reads as the default (0, or the
// field's "none") and writes nothing, and an address accessor then gives a zeroed scratch
// record instead of an address inside the save record. Indices come from the save file too.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

#include "save/save_options.h"

static_assert(std::endian::native == std::endian::little, "the save image is little-endian");

inline constexpr int kFixedOfficers = 42;  // officers 0..41
inline constexpr int kSaveOfficers = 46;   // 42..45 mirror the four edit officers
inline constexpr int kNoOfficer = 46;      // "none" in player slots
inline constexpr int kEditOfficers = 4;
inline constexpr int kBodyguardTeams = 4;
inline constexpr int kKingdoms = 8;
inline constexpr int kOfficerExpEntries = 47;  // officers 0..46
inline constexpr int kItems = 32;
inline constexpr int kEmptyItemSlot = 32;
inline constexpr int kItemNotOwned = 255;
inline constexpr int kAffinityPairs = 903;  // 42 x 43 / 2, self-pairs included
inline constexpr int kNeutralAffinity = 8;
inline constexpr int kChallengeCourses = 4;
inline constexpr int kChallengeRanks = 10;
inline constexpr int kStoryFiles = 100;
inline constexpr int kCampaignRecordSize = 408;
inline constexpr int kStages = 97;  // stages 0..96
inline constexpr int kNoStage = 97;
inline constexpr int kScenarios = 17;
inline constexpr int kNoScenario = 17;
inline constexpr int kBattles = 58;
inline constexpr int kNoBattle = 58;
inline constexpr int kNoForce = 18;
inline constexpr std::uint16_t kSaveFormatVersion = 10;
inline constexpr int kNameBytes = 9;                // Shift-JIS, NUL-terminated
inline constexpr int kMaxSuspendTimeLeft = 324000;  // 90 minutes of 60 Hz frames

// One officer's progress. The same 24 bytes start an edit officer's record.
struct OfficerSaveRecord {
  std::uint8_t available;     // 0 or 1; for an edit slot: the slot is used
  std::uint8_t stats[5];      // values 1..5 (caps 240, 240, 150, 210; value 5 uncapped)
  std::uint8_t weaponLevel;   // 0..8 with the merit bonus
  std::uint8_t stat7;         // cap 46
  std::uint8_t itemSlots[8];  // 32 = empty
  std::uint32_t merit;        // cap 99999
  std::uint8_t byte20;        // read by the item code
  std::uint8_t tail[3];       // byte 22 is 1 in an edit officer's stat preset
};
static_assert(sizeof(OfficerSaveRecord) == 24);
static_assert(offsetof(OfficerSaveRecord, stats) == 1 &&
              offsetof(OfficerSaveRecord, weaponLevel) == 6 &&
              offsetof(OfficerSaveRecord, stat7) == 7 &&
              offsetof(OfficerSaveRecord, itemSlots) == 8 &&
              offsetof(OfficerSaveRecord, merit) == 16 &&
              offsetof(OfficerSaveRecord, byte20) == 20);

struct BodyguardTeamRecord {
  char teamName[kNameBytes];
  char memberNames[8][kNameBytes];
  std::uint8_t type;
  std::uint8_t stats[11];
  std::uint8_t zero;
  std::uint16_t exp;  // cap 9999
};
static_assert(sizeof(BodyguardTeamRecord) == 96);
static_assert(offsetof(BodyguardTeamRecord, memberNames) == 9 &&
              offsetof(BodyguardTeamRecord, type) == 81 &&
              offsetof(BodyguardTeamRecord, stats) == 82 &&
              offsetof(BodyguardTeamRecord, exp) == 94);

// The looks of an edit officer, set by the officer editor.
struct EditOfficerIdentity {
  std::uint16_t nameId;  // 352 + slot
  std::uint8_t looks1[2];
  std::uint8_t baseOfficer;  // models and portraits
  std::uint8_t looks2[19];
};
static_assert(sizeof(EditOfficerIdentity) == 24 && offsetof(EditOfficerIdentity, baseOfficer) == 4);

struct EditOfficerRecord {
  OfficerSaveRecord stats;  // byte 0: the slot is used
  EditOfficerIdentity identity;
  std::uint8_t parts[4];
  char name[kNameBytes];
  std::uint8_t zero[3];
};
static_assert(sizeof(EditOfficerRecord) == 64);
static_assert(offsetof(EditOfficerRecord, identity) == 24 &&
              offsetof(EditOfficerRecord, identity.nameId) == 24 &&
              offsetof(EditOfficerRecord, identity.baseOfficer) == 28 &&
              offsetof(EditOfficerRecord, parts) == 48 && offsetof(EditOfficerRecord, name) == 52);

struct KingdomRecord {
  std::uint8_t open;      // 0 or 1
  std::uint8_t progress;  // cap 255; above 0: the kingdom's campaign has been played
};
static_assert(sizeof(KingdomRecord) == 2);

struct ChallengeRankings {
  std::uint8_t officers[kChallengeCourses][kChallengeRanks];
  std::uint32_t scores[kChallengeCourses][kChallengeRanks];
};
static_assert(sizeof(ChallengeRankings) == 200 && offsetof(ChallengeRankings, scores) == 40);

// A suspended battle. Each part belongs to the battle subsystem that writes it and reads it
// back on resume; the save record only reserves and clears the space.
struct SuspendBlock {
  std::uint8_t present;   // 1: a suspended battle is stored
  std::uint8_t modeKind;  // 4 story, 5 free, 6 versus, 7 challenge
  std::uint8_t zero[6];
  std::uint8_t campaign[kCampaignRecordSize];
  std::uint8_t session[11584];
  std::uint8_t units[12452];
  std::uint8_t vehicles[240];
  std::uint8_t fieldItems[640];
  std::uint8_t playerControl[40];
  std::uint8_t stageObjects[164];
};
static_assert(sizeof(SuspendBlock) == 25536);
static_assert(offsetof(SuspendBlock, campaign) == 8 && offsetof(SuspendBlock, session) == 416 &&
              offsetof(SuspendBlock, units) == 12000 && offsetof(SuspendBlock, vehicles) == 24452 &&
              offsetof(SuspendBlock, fieldItems) == 24692 &&
              offsetof(SuspendBlock, playerControl) == 25332 &&
              offsetof(SuspendBlock, stageObjects) == 25372);

// What the menus read inside the stored parts, at the offsets their owners give.
inline constexpr int kCampaignSelectedStage = 3;
inline constexpr int kCampaignPlayerSlots[2] = {392, 400};
inline constexpr int kPlayerSlotSize = 8;
inline constexpr int kSessionElapsedFrames = 1012;  // in the stored battle session
inline constexpr int kSessionTimeLimit = 1016;
inline constexpr int kSessionGuardSetups = 2028;  // two 32-byte player guard set-ups
inline constexpr int kGuardSetupSize = 32;
inline constexpr std::uint8_t kNoGuardUnit = 255;

struct SaveRecord {
  std::uint32_t reserved;
  std::uint16_t version;  // always 10
  std::uint16_t lastStoryFile;
  SaveOptions options;
  OfficerSaveRecord officers[kSaveOfficers];
  BodyguardTeamRecord teams[kBodyguardTeams];
  EditOfficerRecord editOfficers[kEditOfficers];
  KingdomRecord kingdoms[kKingdoms];
  std::uint16_t officerExp[kOfficerExpEntries];
  std::uint8_t itemLevels[kItems];  // 255: not owned
  std::uint8_t affinity[kAffinityPairs];
  std::uint8_t unused1[3];
  ChallengeRankings rankings;
  std::uint8_t storyFiles[kStoryFiles][kCampaignRecordSize];
  std::uint64_t unlockedStages[2];  // stage s: bit s mod 64 of word s div 64
  SuspendBlock suspend;
  std::uint8_t unused2[16];
  std::uint8_t check[20];  // byte sum, then 16 zero bytes
  std::uint8_t unused3[4];
};
inline constexpr std::size_t kSaveRecordSize = 69568;
static_assert(sizeof(SaveRecord) == kSaveRecordSize);
static_assert(offsetof(SaveRecord, version) == 4 && offsetof(SaveRecord, lastStoryFile) == 6 &&
              offsetof(SaveRecord, options) == 8 && offsetof(SaveRecord, officers) == 184 &&
              offsetof(SaveRecord, teams) == 1288 && offsetof(SaveRecord, editOfficers) == 1672 &&
              offsetof(SaveRecord, kingdoms) == 1928 && offsetof(SaveRecord, officerExp) == 1944 &&
              offsetof(SaveRecord, itemLevels) == 2038 && offsetof(SaveRecord, affinity) == 2070 &&
              offsetof(SaveRecord, unused1) == 2973 && offsetof(SaveRecord, rankings) == 2976 &&
              offsetof(SaveRecord, storyFiles) == 3176 &&
              offsetof(SaveRecord, unlockedStages) == 43976 &&
              offsetof(SaveRecord, suspend) == 43992 && offsetof(SaveRecord, unused2) == 69528 &&
              offsetof(SaveRecord, check) == 69544 && offsetof(SaveRecord, unused3) == 69564);
static_assert(offsetof(SaveRecord, options) + offsetof(SaveOptions, heardMusic) == 136 &&
              offsetof(SaveRecord, options) + offsetof(SaveOptions, gammaLevel) == 180);

extern SaveRecord g_SaveData;
extern SaveRecord g_SaveDataBackup;

// ---- constant tables
int GetScenarioBattleCount(int scenario);
int GetScenarioBattleId(int scenario, int i);  // 58 = none
int GetBattleStageCount(int battle);
int GetBattleStageId(int battle, int i);   // 97 = none
int FindScenarioOfBattle(int battle);      // 17 when none holds it
int FindBattleOfStage(int stage);          // 58 when none holds it
int GetStageForceId(int stage, int side);  // 18 = none

// ---- the stage-unlock set of the working copy
bool IsStageUnlocked(int stage);
void UnlockStage(int stage);

// ---- addresses of fields of the working copy
std::uint16_t* GetLastStoryFileIndex();
std::uint8_t* IsSuspendPresent();    // the flag byte: read it, the address is never null
std::uint8_t* GetSuspendModeKind();  // the mode-kind byte
SaveOptions* GetSaveOptions();
OfficerSaveRecord* GetOfficerSaveRecord(int officer);
BodyguardTeamRecord* GetBodyguardTeam(int team);
EditOfficerRecord* GetEditOfficer(int slot);
KingdomRecord* GetKingdomRecord(int kingdom);
std::uint16_t* GetOfficerExpSlot(int officer);
std::uint8_t* GetItemLevelSlot(int item);
std::uint8_t* GetAffinityTable();
ChallengeRankings* GetChallengeRankings();
std::uint8_t* GetStoryFile(int file);  // 408 bytes
std::uint8_t* GetSuspendScenarioBlock();
std::uint8_t* GetSuspendSessionBlock();
std::uint8_t* GetSuspendUnitBlock();
std::uint8_t* GetSuspendVehicleBlock();
std::uint8_t* GetSuspendItemBlock();
std::uint8_t* GetSuspendPlayerControlBlock();
std::uint8_t* GetSuspendStageObjectBlock();

// ---- the stored suspended battle (false, 0 or "none" while none is stored)
bool IsBodyguardTeamInSuspend(int team);
bool IsEditOfficerInSuspend(int slot);
int GetSuspendStageId();                  // 97 = none, and for a stored byte past the stages
int GetSuspendPlayerOfficer(int player);  // 46 = none, and for a stored byte past 45
int GetSuspendTimeLeft();                 // frames, 0..324000

// ---- whole-record operations
// Kinds of save image.
inline constexpr int kSaveImageNewStory = 2;  // arg: the story file
inline constexpr int kSaveImageNoSuspend = 3;
inline constexpr int kSaveImageSuspend = 5;
inline constexpr int kSaveImageTeamChanged = 7;  // arg: the bodyguard team

// What the whole-record operations ask of the rooms above: the campaign record in play and
// the story files' helpers, the running battle's part of a suspend image, and what follows a
// change of the edit officers (their looks and name glyphs). The battle sets them at start-up;
// a hook not set leaves its part undone (a campaign record then reads as empty).
struct SaveRecordHooks {
  int (*battleModeKind)() = nullptr;
  std::uint8_t* (*campaignProgress)() = nullptr;
  void (*resetCampaignRecord)(std::uint8_t* record) = nullptr;
  bool (*isCampaignRecordSlotUsed)(const std::uint8_t* record) = nullptr;
  void (*clearPlayerSlotTeam)(std::uint8_t* record, int team) = nullptr;
  // Session, units, vehicles, field items, player control and stage objects into the block.
  void (*writeSuspendState)(SuspendBlock* block) = nullptr;
  void (*editOfficersChanged)() = nullptr;
};
void SetSaveRecordHooks(const SaveRecordHooks& hooks);

// The defaults into the working copy, then the backup, then the options take effect.
void ResetSaveData();
// The working copy as a file image of the given kind (the check block is the writer's).
void BuildSaveImage(int kind, SaveRecord* image, int arg);
// Installs an image as the backup and the working copy (the options are the caller's to apply).
void LoadSaveDataImage(const SaveRecord* image);
// The working copy becomes the backup too; the options take effect.
void ReloadSaveData();
// Drops unsaved progress but keeps the options block.
void RevertSaveData();
bool HasAnyStoryFile();

// Default tables: the affinity triangle, and an officer's default row (available, values
// 1..5, weapon level, value 7, value 20), which the versus base values read.
const std::uint8_t* GetDefaultAffinityTable();          // 903 bytes
const std::uint8_t* GetOfficerDefaultRow(int officer);  // 9 bytes; 0..41, 42 the edit default
