// Campaign progress: where a kingdom's story route stands, the results of the stages played,
// the story event bits the scenarios read and write, the two players' selections and the stage
// chosen for the next battle (every mode). The working record is g_CampaignRecord; the save
// data's story files and suspend block keep records of the same layout, so every count and
// index read from a record is checked before it is used.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int kCampaignChapters = 10;
inline constexpr int kCampaignResults = 18;
inline constexpr int kCampaignComplete = 10;
inline constexpr int kNoCampaign = 8;
inline constexpr int kNoBattleRow = 56;
inline constexpr int kBattleRows = 56;

#pragma pack(push, 1)
struct StageResultRecord {
  std::uint8_t stage;     // 97: none
  std::uint8_t officer1;  // 46: none
  std::uint8_t officer2;
  struct {
    std::uint8_t outcome;  // 0 player 1 won, 1 lost, 2 player 2 won, 3 lost, 4 none
    std::uint8_t officer;  // 46: none
  } duels[3];
  std::uint8_t unused;
  std::uint16_t koCount;
  std::uint32_t clearFrames;
  std::uint32_t points;  // at most 99999
};
struct PlayerSlot {
  std::uint8_t officer;  // 46: none
  std::uint8_t costume;
  std::uint8_t guardColour;  // 0..3, 4: none
  std::uint8_t guardParams[3];
  std::uint8_t unused[2];
};
struct CampaignRecord {
  std::uint8_t kingdom;  // 0..7, 8: no campaign
  std::uint8_t chapter;  // 0..9, 10: complete
  std::uint8_t resultCount;
  std::uint8_t selectedStage;  // 97: none
  struct {
    std::uint8_t battle;  // battle row, 56: none
    std::uint8_t cleared;
  } chapters[kCampaignChapters];
  StageResultRecord results[kCampaignResults];
  std::uint32_t eventBits[2];
  PlayerSlot players[2];
};
#pragma pack(pop)
static_assert(sizeof(StageResultRecord) == 20 && offsetof(StageResultRecord, duels) == 3 &&
              offsetof(StageResultRecord, koCount) == 10 &&
              offsetof(StageResultRecord, clearFrames) == 12 &&
              offsetof(StageResultRecord, points) == 16);
static_assert(sizeof(PlayerSlot) == 8 && offsetof(PlayerSlot, guardParams) == 3);
static_assert(sizeof(CampaignRecord) == 408 && offsetof(CampaignRecord, chapters) == 4 &&
              offsetof(CampaignRecord, results) == 24 &&
              offsetof(CampaignRecord, eventBits) == 384 &&
              offsetof(CampaignRecord, players) == 392);

extern CampaignRecord g_CampaignRecord;

void BeginCampaignRecord(int kingdom);  // 8: reset only
void ResetCampaignRecord(std::uint8_t* record);
std::uint8_t* GetCampaignProgress();  // the working record's bytes, for the save data
bool IsCampaignRecordSlotUsed(const std::uint8_t* record);
void ResetGuardSlotParams(std::uint8_t* record, int colour);
void RestoreCampaignFromSuspend(const std::uint8_t* block);  // 408 bytes
void LoadCampaignFromStoryFile(int n);

int GetSelectedStage();
void SetSelectedStage(int stage);
void SetPlayerSlot(int slot, int officer, int costume);
int GetPlayerSlotOfficer(int slot);  // 46 when none
int GetPlayerSlotCostume(int slot);
// A slot's bodyguard choice as the stage result stores it (bytes 2..5: team, count, type,
// colour); a slot outside 0..1 reads the reset values 4, 2, 0, 0.
int GetPlayerSlotGuardTeam(int slot);
int GetPlayerSlotGuardCount(int slot);
int GetPlayerSlotGuardType(int slot);
int GetPlayerSlotGuardColour(int slot);

int GetCampaignKingdom();
int GetCampaignChapter();
bool IsCampaignComplete();
int GetChapterBattle(int chapter);  // 56 when none
int GetChapterClearedBits(int chapter);
bool IsChapterStageCleared(int chapter, int slot);
int GetCampaignResultCount();                       // at most 18
const StageResultRecord* GetCampaignResult(int i);  // null outside the records in use

// Result record builders (the stage result screen).
void InitStageResult(StageResultRecord* r);
void SetStageResultStage(StageResultRecord* r, int stage);
void SetStageResultOfficer(StageResultRecord* r, int player, int officer);
void SetStageResultDuel(StageResultRecord* r, int i, int outcome, int officer);
void SetStageResultKoCount(StageResultRecord* r, int count);
void SetStageResultTime(StageResultRecord* r, std::uint32_t frames);
void SetStageResultPoints(StageResultRecord* r, std::uint32_t points);
void RecordCampaignStageClear(int stage, const StageResultRecord* result);

// The battle row of chapter c of kingdom k's route (from the results, event bits and the
// kingdoms completed), or 56 when the route skips the chapter.
int NextChapterBattle(int kingdom, int chapter);

bool TestStoryEventBit(int n);
void SetStoryEventBit(int n);
std::uint64_t GetStoryEventBits();
bool HasStageResult(int stage);
int GetLastDuelOutcome(int officer, int duelOfficer);
bool IsFinalChapterRequiredStage();
int ChooseEndingKind(int kingdom);  // 0..3

// The battle table row (6 bytes: stage count, required mask, stage slots 0..3) and the levels.
const std::uint8_t* GetBattleTableRow(int row);  // null outside 0..55
int GetCampaignChapterLevel();                   // the working kingdom's chapter
int GetStageLevelOfStage(int stage);
// The display tables of the story file rows, by battle row and variant 0 or 1.
std::uint8_t GetStageSummaryValueA(int row, int variant);
std::uint8_t GetStageSummaryValueB(int row, int variant);

// Whether officer (a unit-type row below 89, or 89..254) is a story officer of this stage
// (never in free battles): a campaign result of this stage played with it, or the stage's
// officer mask and two officer bytes of the [stage_key_officers] table.
bool IsStageKeyOfficer(int officer);
