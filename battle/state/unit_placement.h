// The stage's order of battle: section 1 of the loaded scenario file, per side a list of unit
// slots and a list of leader entries, used and edited in place inside the file image. Before
// the units are built the lists take the players, their bodyguards, drawn officers and a
// volunteer or rival; through the battle they stay the reference of every unit's types,
// parent, role, target and base.
//
// The section is outside input: InitPlacement checks its lists and refuses the section when
// they do not fit. A slot past its side's count, or whose leader index is past the leader
// list, reads as unused (queries answer zero, searches skip it) and takes no write.
#pragma once
#include <cstdint>

inline constexpr int kNoSlot = 255;
inline constexpr int kNoInsertedOfficer = 512;
// A saved substitute for a placeholder that had no officer to draw.
inline constexpr int kNoSubstitute = 255;

#pragma pack(push, 1)
struct UnitPlacement {
  std::uint8_t leaderSlot;  // 255: unused
  std::uint8_t heading;
  std::int16_t x, z;  // hundreds of world units
  std::uint8_t goalCell[2];
  std::uint8_t baseCell[2];
  std::uint8_t parent;
  std::uint8_t role;
  std::uint8_t appearance;
  std::uint8_t target;
  std::uint8_t attackSet;
  std::uint8_t reserved;
};
struct PlacementLeader {
  std::uint16_t baseLife;
  std::uint16_t leaderType;
  std::uint16_t soldierType;
  std::uint8_t memberCount;
  std::uint8_t leaderClass;
  std::uint8_t kind;
  std::uint8_t bonusRow;
  std::uint8_t reserved;
  std::uint8_t morale;  // tens
};
#pragma pack(pop)
static_assert(sizeof(UnitPlacement) == 16 && sizeof(PlacementLeader) == 12);

// --- set-up
// Points the lists into the scenario's section 1 and checks them; false (one line on the
// standard output naming the fault) leaves every side empty.
bool InitPlacement();
void FreePlacementBackups();
void SavePlacementBackup(int slot, int side, int player);
// Forgets the lists (a new scenario file is coming).
void ResetPlacement();

// --- slot queries
int GetPlacementUnitCount(int side);
int GetPlacementHeadingIndex(int side, int slot);
float GetPlacementStartX(int side, int slot);
float GetPlacementStartZ(int side, int slot);
void GetPlacementGoalCell(int side, int slot, std::uint8_t out[2]);
void GetPlacementBaseCell(int side, int slot, std::uint8_t out[2]);
int GetPlacementParentUnit(int side, int slot);
int GetPlacementRole(int side, int slot);
int GetPlacementTargetUnit(int side, int slot);
int GetPlacementAttackSet(int side, int slot);
int GetPlacementAppearance(int side, int slot);
int GetPlacementBaseLife(int side, int slot);
int GetPlacementLeaderUnitType(int side, int slot);
int GetPlacementSoldierUnitType(int side, int slot);
int GetPlacementMemberCount(int side, int slot);
int GetPlacementLeaderClass(int side, int slot);
int GetPlacementKind(int side, int slot);
int GetPlacementBonusRow(int side, int slot);
int GetPlacementMorale(int side, int slot);  // byte x 10
bool IsPlacementUsed(int side, int slot);
void ClearPlacementEntry(int side, int slot);
void SetPlacementPosition(int side, int slot, int x, int z);  // stores x / 100, z / 100
int GetPlacementLeaderNameId(int side, int slot);
const char* GetPlacementLeaderName(int side, int slot);
int GetPlacementLeaderStanding(int side, int slot);
int GetPlacementLeaderWeapon(int side, int slot);
int GetPlacementLeaderVoiceSet(int side, int slot);
int GetPlacementAttack(int side, int slot);   // with the bonus row, 0..250
int GetPlacementDefence(int side, int slot);  // with the bonus row, 0..250
int GetPlacementLeaderLevel(int side, int slot);
int GetPlacementSoldierLevel(int side, int slot);
bool IsPlacementOfficerClass(int side, int slot);
bool IsPlacementUniqueOfficer(int side, int slot);
bool IsPlacementDelayed(int side, int slot);
bool IsPlacementEngineType(int side, int slot);
int FindPlacementRoot(int side, int slot);
int GetPlacementOfficerAncestor(int side, int slot);
bool IsPlacementDescendant(int side, int slot, int a);
int CountRootUnits(int side);
int FindPlacementByLeaderType(int side, int row);
int FindPlacementByLeaderNameId(int side, int nameId);
int FindFirstActiveUnit(int side);
int FindFirstActiveOfficerUnit(int side);
int CountListedOfficers(int side);
int GetListedOfficerSlot(int side, int n);
int GetVolunteerUnitIndex();
int GetRivalUnitIndex();
int GetPlayerGuardSlot(int p);
void SetPlacementLeaderClassIfOfficer(int side, int slot, int leaderClass);

// --- edits, in the order the battle's start makes them
void SubstituteRandomOfficers();
int AssignPlayerSlot(int p);
int TakeReservedPlayerSlot(int p, int side);
void WritePlayerPlacement(int p);
void WritePlayerGuardPlacement(int p, int guardRow);
void RefreshPlayerGuardPlacement(int p);
void ApplyStageSpecificSetUp();
void ClearUnusedReservedSlots();
void RetargetPlayerSlots();
void RetargetTakenSlot(int side, int a);
void InsertVolunteerOrRival();

// --- helpers of the edits
// Playable officers of a kingdom (0..2) that are unlocked and lead no slot outside the last
// seven of either side, ascending; at most 14. Returns the count.
int ListKingdomOfficers(int kingdom, int out[14]);
bool IsOfficerPlacedInStage(int row);
int GetSideKingdomGroup(int side);  // 0..2, -1 none
int PickVolunteerOfficer();         // kNoInsertedOfficer: none
int PickRivalOfficer();
std::uint32_t GetReservedSlotMask();

// The unit section the placement reads: the loaded scenario file's section 1, or one a test or
// the fuzz target put in its place (null, 0 bytes when there is none). The scenario file sets
// it as it loads and frees.
std::uint8_t* GetScenarioUnitSection();
std::size_t GetScenarioUnitSectionSize();
void SetScenarioUnitSection(std::uint8_t* section, std::size_t size);
