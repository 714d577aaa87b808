/*
 * Keeps one guard record for each of two players: the bodyguard team, the soldiers' type and
 * colour, the team's stats and the members still present. SetUpPlayerGuard fills a record from the
 * player's slot choices and the save data, then writes the guard's placement. The refresh
 * functions later bring the unit row and placement up to date with the record. Most other
 * functions read or change single fields, and the save and restore functions move both records as
 * one block.
 */
#include "battle/state/player_guards.h"

#include <algorithm>
#include <cstring>

#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/character_brains.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_types.h"
#include "core/byte_fields.h"
#include "core/random_numbers.h"
#include "save/save_record_accessors.h"

namespace {

PlayerGuardSetup g_Guards[2];

constexpr int kModeVersus = 6;
constexpr int kModeChallenge = 7;
constexpr int kLevelItem = 26;
constexpr int kGuardTeams = 4;
constexpr int kFirstGuardNameId = 356;

constexpr std::uint8_t kItemByRank[9] = {0, 0, 0, 0, 2, 1, 5, 4, 3};
constexpr std::uint8_t kLevelByRank[9] = {8, 9, 10, 11, 12, 12, 12, 12, 13};
// Five team types with four tiers each, indexed by tier + 4 * teamType.
constexpr std::uint8_t kVoiceByTier[20] = {50, 51, 54, 44, 52, 52, 52, 52, 50, 51,
                                           54, 44, 52, 52, 52, 52, 50, 51, 54, 44};
constexpr std::uint8_t kOfficerNoByType[5] = {44, 45, 46, 47, 48};
constexpr std::uint8_t kBehaviourByType[5] = {0, 1, 2, 4, 4};
constexpr std::uint8_t kPlacementKindByType[5] = {1, 1, 1, 2, 3};
constexpr std::uint8_t kColourByChoice[7] = {6, 0, 1, 2, 3, 4, 5};
// Five soldier types with nine ranks each, indexed by TypeRow: type 2 at rank 8 reads entry 26,
// model 53.
constexpr std::uint8_t kModelByType[45] = {
    46, 46, 48, 48, 48, 48, 48, 48, 48, 50, 50, 51, 51, 51, 51, 51, 51, 51, 52, 52, 53, 53, 53,
    53, 53, 53, 53, 44, 44, 44, 44, 44, 44, 44, 44, 44, 45, 45, 45, 45, 45, 45, 45, 45, 45};
// The team stats' caps as the save data keeps them; the rank has none there, its tables end at 8.
constexpr int kStatCaps[10] = {240, 240, 115, 100, 70, 70, 140, 100, 150, 8};

// A player number other than 1 gets record 0, so a wrong number changes player 0's guards and
// isn't reported.
PlayerGuardSetup& Rec(int p) { return g_Guards[p == 1 ? 1 : 0]; }
std::uint8_t Byte(int v) { return static_cast<std::uint8_t>(v); }

// The rank and the soldier type come from save data: both are kept inside their tables.
int Rank(const PlayerGuardSetup& r) { return std::min<int>(r.stats[9], 8); }
int Type(const PlayerGuardSetup& r) { return std::min<int>(r.soldierType, 4); }
int TypeRow(const PlayerGuardSetup& r) { return Rank(r) + 9 * Type(r); }

bool GuardsInMode() {
  const int mode = GetBattleModeKind();
  return mode != kModeVersus && mode != kModeChallenge;
}

// There are only two records, so the count is held to two.
int Players() { return std::clamp(g_PlayerCount, 0, 2); }

}  // namespace

PlayerGuardSetup& GetPlayerGuardSetup(int p) { return Rec(p); }

void ResetPlayerGuardSetups() {
  std::memset(g_Guards, 0, sizeof g_Guards);
  // Zero is a valid unit index, so a record without a unit needs kNoSlot after the clearing.
  for (PlayerGuardSetup& r : g_Guards) r.unitIndex = kNoSlot;
}

void InitPlayerGuardSetups() {
  ResetPlayerGuardSetups();
  // In the two excluded modes the records stay cleared and no unit is looked up.
  if (!GuardsInMode()) return;
  for (int p = 0; p < Players(); ++p) SetUpPlayerGuard(p);
}

// The order matters: the team must be known before RefreshPlayerGuardStats looks up its stats, and
// the placement is written last, once the record is filled.
void SetUpPlayerGuard(int p) {
  PlayerGuardSetup& r = Rec(p);
  // Clamping comes before the cast to a byte, where -1 would turn into 255.
  r.team = Byte(std::clamp(GetPlayerSlotGuardTeam(p), 0, kGuardTeams - 1));
  r.colourChoice = Byte(std::clamp(GetPlayerSlotGuardColour(p), 0, 6));
  SetPlayerGuardType(p, GetPlayerSlotGuardType(p));
  SetPlayerGuardCount(p, GetPlayerSlotGuardCount(p));
  r.orders = 0;
  RefreshPlayerGuardStats(p);
  r.unitIndex = Byte(GetPlayerGuardSlot(p));
  CopyPlayerLooksToGuardRow(p);
  WritePlayerGuardPlacement(p, GetPlayerGuardUnitTypeRow(p));
}

void SetPlayerGuardType(int p, int type) {
  PlayerGuardSetup& r = Rec(p);
  r.soldierType = Byte(std::clamp(type, 0, 4));
  r.officerNo = kOfficerNoByType[r.soldierType];
  r.placementKind = kPlacementKindByType[r.soldierType];
  r.behaviour = kBehaviourByType[r.soldierType];
  // The rank is the one held now: at set-up that is still the cleared record's.
  r.model = kModelByType[TypeRow(r)];
  // These rows are rank 8 of soldier types 0, 1 and 2; types 3 and 4 never set the flag.
  r.typeFlag = TypeRow(r) == 8 || TypeRow(r) == 17 || TypeRow(r) == 26;
}

// Reads the team's values from the save data again. The model and typeFlag also depend on the
// rank, but they are set with the type and stay unchanged here.
void RefreshPlayerGuardStats(int p) {
  PlayerGuardSetup& r = Rec(p);
  const int team = r.team;
  r.teamType = Byte(GetBodyguardTeamType(team));
  // The order of these functions decides what each index of stats holds. The getters, kStatCaps
  // and Rank, which reads index 9, all rely on it.
  static int (*const kStat[10])(int) = {GetBodyguardStat1, GetBodyguardStat2, GetBodyguardStat3,
                                        GetBodyguardStat4, GetBodyguardStat5, GetBodyguardStat6,
                                        GetBodyguardStat7, GetBodyguardStat8, GetBodyguardStat9,
                                        GetBodyguardStat10};
  for (int i = 0; i < 10; ++i) r.stats[i] = Byte(kStat[i](team));
  r.tier = Byte(GetBodyguardTeamTier(team));
  r.tierValue = Byte(GetBodyguardTeamTierValue(team));
  // Tier 2 of team type 2 reads entry 10, voice set 54. The cap at 19 keeps larger values inside
  // the table.
  r.voiceSet = kVoiceByTier[std::min(r.tier + 4 * r.teamType, 19)];
  r.level = kLevelByRank[Rank(r)];
  r.itemKind = kItemByRank[Rank(r)];
  // Item 26 in one of the eight slots raises the level to 13, as rank 8 does. It has to follow the
  // level taken from the rank, which would overwrite it.
  for (int i = 0; i < 8; ++i)
    if (GetPlayerItemSlot(p, i) == kLevelItem) r.level = 13;
}

void RefreshAllPlayerGuards() {
  if (!GuardsInMode()) return;
  for (int p = 0; p < Players(); ++p) {
    RefreshPlayerGuardStats(p);
    FillPlayerGuardUnitTypeRow(p);
    RefreshPlayerGuardPlacement(p);
  }
}

// Uses the stats already in the record; unlike RefreshAllPlayerGuards it doesn't call
// RefreshPlayerGuardStats or check the mode.
void RefreshPlayerGuard(int p) {
  FillPlayerGuardUnitTypeRow(p);
  RefreshPlayerGuardPlacement(p);
}

// Fills the record for a team with fixed choices: soldier type 0, colour choice 0 and two members.
// The literals repeat the type 0 entries of the tables above and must change with them. Neither
// the unit row nor the placement is written, and unitIndex and koCount keep their values.
void SetPlayerGuardTeamPreview(int p, int team) {
  PlayerGuardSetup& r = Rec(p);
  r.team = Byte(std::clamp(team, 0, kGuardTeams - 1));
  r.soldierType = 0;
  r.colourChoice = 0;
  r.placementKind = 1;
  r.behaviour = 0;
  r.officerNo = 44;
  r.model = kModelByType[TypeRow(r)];
  r.typeFlag = TypeRow(r) == 8;
  SetPlayerGuardCount(p, 2);
  r.orders = 0;
  RefreshPlayerGuardStats(p);
}

int GetPlayerGuardUnitIndex(int p) { return Rec(p).unitIndex; }
int GetPlayerGuardTeam(int p) { return Rec(p).team; }
int GetPlayerGuardType(int p) { return Rec(p).soldierType; }
int GetPlayerGuardColour(int p) { return Rec(p).colourChoice; }
void SetPlayerGuardColour(int p, int choice) {
  Rec(p).colourChoice = Byte(std::clamp(choice, 0, 6));
}
int GetPlayerGuardCount(int p) { return Rec(p).count; }
int GetPlayerGuardsAlive(int p) { return Rec(p).alive; }
// Also brings back defeated members, since alive and the bits start afresh from the new count.
void SetPlayerGuardCount(int p, int n) {
  PlayerGuardSetup& r = Rec(p);
  n = std::clamp(n, 0, 8);
  r.count = r.alive = Byte(n);
  // Members from n on are marked absent: n = 3 gives 0xF8, which leaves members 0 to 2, and n = 8
  // shifts every set bit out of the byte.
  r.absentBits = Byte(0xFF << n);
}
int GetPlayerGuardOrders(int p) { return Rec(p).orders; }
void SetPlayerGuardOrders(int p, int orders) { Rec(p).orders = Byte(orders); }
int GetPlayerGuardKoCount(int p) { return Rec(p).koCount; }
void AddPlayerGuardKo(int p) {
  if (Rec(p).koCount < 9999) ++Rec(p).koCount;
}
int GetPlayerGuardWeapon(int p) { return Rec(p).tierValue; }
int GetPlayerGuardVoiceSet(int p) { return Rec(p).voiceSet; }
int GetPlayerGuardModel(int p) { return Rec(p).model; }
int GetPlayerGuardBaseLife(int p) { return Rec(p).stats[0]; }
int GetPlayerGuardAttack(int p) { return Rec(p).stats[2]; }
int GetPlayerGuardDefence(int p) { return Rec(p).stats[3]; }
int GetPlayerGuardAttackRatio(int p) { return Rec(p).stats[4]; }
int GetPlayerGuardDefenceRatio(int p) { return Rec(p).stats[5]; }
int GetPlayerGuardSpeedFactor(int p) { return Rec(p).stats[6]; }
int GetPlayerGuardMoveFactor(int p) { return Rec(p).stats[7]; }
int GetPlayerGuardJumpFactor(int p) { return Rec(p).stats[8]; }
int GetPlayerGuardLevel(int p) { return Rec(p).level; }
int GetPlayerGuardBehaviour(int p) { return Rec(p).behaviour; }
int GetPlayerGuardOfficerNo(int p) { return Rec(p).officerNo; }
int GetPlayerGuardItemKind(int p) { return Rec(p).itemKind; }
int GetPlayerGuardPlacementKind(int p) { return Rec(p).placementKind; }

// Choice 0 follows the colour of the player's own army group; choices 1 to 6 give colours 0 to 5.
int GetPlayerGuardRowColour(int p) {
  const int choice = Rec(p).colourChoice;
  if (choice != 0) return kColourByChoice[std::min(choice, 6)];
  const int side = GetPlayerSide(p);
  return GetArmyGroupColour(side, FindArmyGroupOfUnit(side, GetPlayerUnitIndex(p)));
}

// Returns 2, one past the last player, when no current player's guards have this unit.
int FindPlayerByGuardUnit(int unit) {
  for (int p = 0; p < Players(); ++p)
    if (Rec(p).unitIndex == unit) return p;
  return 2;
}

// To be called once per member: each call lowers alive, even when the member's bit is already set.
void MarkPlayerGuardDefeated(int p, int member) {
  PlayerGuardSetup& r = Rec(p);
  if (r.alive > 0) --r.alive;
  if (member >= 0 && member < 8) r.absentBits = Byte(r.absentBits | (1 << member));
}

bool IsPlayerGuardMemberPresent(int p, int member) {
  return member >= 0 && member < 8 && !((Rec(p).absentBits >> member) & 1);
}

// Collects the present members and picks one by remainder: with 1, 4 and 6 left, a random 5 gives
// entry 2, member 6. With nobody left, no random number is drawn.
int PickRandomPlayerGuardMember(int p) {
  if (Rec(p).alive == 0) return kNoGuardMember;
  int present[8];
  int n = 0;
  for (int m = 0; m < 8; ++m)
    if (IsPlayerGuardMemberPresent(p, m)) present[n++] = m;
  // A restored set-up can count members alive that its bits say are gone.
  return n ? present[GameRand() % n] : kNoGuardMember;
}

// Team 2, member 3 gives 375, which GetOfficerName splits back into the same team and member.
int GetPlayerGuardMemberNameId(int p, int member) {
  return kFirstGuardNameId + Rec(p).team * 8 + member;
}

int GetGuardCharacterNameId(int character) {
  const CharacterBrain* brain = GetCharacterBrain(character);
  const int p = brain ? GetGuardUnitPlayer(brain->unit) : -1;
  if (p < 0) return -1;
  // The mask keeps the member in 0 to 7, so the id can't run into the next team's.
  return GetPlayerGuardMemberNameId(p, brain->memberNo & 7);
}

// Copies the records as they lie in memory, so the layout of PlayerGuardSetup is part of the save
// format.
void SavePlayerGuardSetup(std::uint8_t* block) {
  std::memcpy(block + kPlayerGuardsSaveOffset, g_Guards, sizeof g_Guards);
}

void RestorePlayerGuardSetup(const std::uint8_t* block) {
  ReadLeFields(g_Guards, block + kPlayerGuardsSaveOffset, 2);
  // A save file is outside input: what indexes a table or the units is brought into range.
  for (PlayerGuardSetup& r : g_Guards) {
    // The placement must be loaded before this runs, because an index at or past its unit count is
    // replaced by kNoSlot.
    if (r.unitIndex >= GetPlacementUnitCount(0)) r.unitIndex = kNoSlot;
    r.team = Byte(std::min<int>(r.team, kGuardTeams - 1));
    r.soldierType = Byte(Type(r));
    r.colourChoice = Byte(std::min<int>(r.colourChoice, 6));
    r.count = Byte(std::min<int>(r.count, 8));
    r.alive = Byte(std::min<int>(r.alive, 8));
    r.koCount = static_cast<std::uint16_t>(std::min<int>(r.koCount, 9999));
    for (int i = 0; i < 10; ++i) r.stats[i] = Byte(std::min<int>(r.stats[i], kStatCaps[i]));
  }
}
