// The players' bodyguard set-ups: the bodyguard team a player's officer takes into battle,
// turned into the bodyguards' unit-type row and placement, and during the battle which
// members are still alive, the player's orders and the bodyguards' KO count. The pair is
// also the suspend block's layout.
#pragma once
#include <cstddef>
#include <cstdint>

struct PlayerGuardSetup {
  std::uint8_t unitIndex;     // side 0; 255 none
  std::uint8_t team;          // bodyguard team of the save data
  std::uint8_t soldierType;   // 0..4
  std::uint8_t colourChoice;  // 0 the army group's colour, 1..6 fixed
  std::uint8_t count;         // members at the start, at most 8
  std::uint8_t alive;
  std::uint8_t absentBits;  // bit m: member m absent or defeated
  std::uint8_t orders;
  std::uint16_t koCount;  // at most 9999
  std::uint8_t teamType;
  std::uint8_t stats[10];  // team stats 1..10; stat 10 the rank
  std::uint8_t tier;
  std::uint8_t tierValue;  // the row's weapon type
  std::uint8_t voiceSet;
  std::uint8_t level;
  std::uint8_t itemKind;
  std::uint8_t model;
  std::uint8_t officerNo;
  std::uint8_t typeFlag;
  std::uint8_t placementKind;
  std::uint8_t behaviour;
  std::uint8_t reserved;
};
static_assert(sizeof(PlayerGuardSetup) == 32);
static_assert(offsetof(PlayerGuardSetup, team) == 1 &&
              offsetof(PlayerGuardSetup, soldierType) == 2);
static_assert(offsetof(PlayerGuardSetup, colourChoice) == 3 &&
              offsetof(PlayerGuardSetup, count) == 4);
static_assert(offsetof(PlayerGuardSetup, alive) == 5 &&
              offsetof(PlayerGuardSetup, absentBits) == 6);
static_assert(offsetof(PlayerGuardSetup, orders) == 7 && offsetof(PlayerGuardSetup, koCount) == 8);
static_assert(offsetof(PlayerGuardSetup, teamType) == 10 &&
              offsetof(PlayerGuardSetup, stats) == 11);
static_assert(offsetof(PlayerGuardSetup, tier) == 21 &&
              offsetof(PlayerGuardSetup, tierValue) == 22);
static_assert(offsetof(PlayerGuardSetup, voiceSet) == 23 &&
              offsetof(PlayerGuardSetup, level) == 24);
static_assert(offsetof(PlayerGuardSetup, itemKind) == 25 &&
              offsetof(PlayerGuardSetup, model) == 26);
static_assert(offsetof(PlayerGuardSetup, officerNo) == 27 &&
              offsetof(PlayerGuardSetup, typeFlag) == 28);
static_assert(offsetof(PlayerGuardSetup, placementKind) == 29 &&
              offsetof(PlayerGuardSetup, behaviour) == 30 &&
              offsetof(PlayerGuardSetup, reserved) == 31);

inline constexpr int kPlayerGuardsSaveOffset = 2028;  // in the suspend block, 64 bytes
inline constexpr int kNoGuardMember = 8;

// The set-up of player p (1 gives the second, anything else the first); tests fill it.
PlayerGuardSetup& GetPlayerGuardSetup(int p);
// Both set-ups zeroed with no bodyguard unit.
void ResetPlayerGuardSetups();

// --- set-up
void InitPlayerGuardSetups();
void SetUpPlayerGuard(int p);
void SetPlayerGuardType(int p, int type);
void RefreshPlayerGuardStats(int p);
void RefreshAllPlayerGuards();
void RefreshPlayerGuard(int p);
void SetPlayerGuardTeamPreview(int p, int team);

// --- readers and writers
int GetPlayerGuardUnitIndex(int p);
int GetPlayerGuardTeam(int p);
int GetPlayerGuardType(int p);
int GetPlayerGuardColour(int p);
void SetPlayerGuardColour(int p, int choice);
int GetPlayerGuardCount(int p);
int GetPlayerGuardsAlive(int p);
void SetPlayerGuardCount(int p, int n);
int GetPlayerGuardOrders(int p);
void SetPlayerGuardOrders(int p, int orders);
int GetPlayerGuardKoCount(int p);
void AddPlayerGuardKo(int p);
int GetPlayerGuardWeapon(int p);
int GetPlayerGuardVoiceSet(int p);
int GetPlayerGuardModel(int p);
int GetPlayerGuardBaseLife(int p);
int GetPlayerGuardAttack(int p);
int GetPlayerGuardDefence(int p);
int GetPlayerGuardAttackRatio(int p);
int GetPlayerGuardDefenceRatio(int p);
int GetPlayerGuardSpeedFactor(int p);
int GetPlayerGuardMoveFactor(int p);
int GetPlayerGuardJumpFactor(int p);
int GetPlayerGuardLevel(int p);
int GetPlayerGuardBehaviour(int p);
int GetPlayerGuardOfficerNo(int p);
int GetPlayerGuardItemKind(int p);
int GetPlayerGuardPlacementKind(int p);
// A fixed colour by choice, or with choice 0 the colour of the army group of the player's unit.
int GetPlayerGuardRowColour(int p);
int FindPlayerByGuardUnit(int unit);  // 2: none
void MarkPlayerGuardDefeated(int p, int member);
bool IsPlayerGuardMemberPresent(int p, int member);
// One of the present members, each as likely (GameRand); kNoGuardMember when none is alive.
int PickRandomPlayerGuardMember(int p);
int GetPlayerGuardMemberNameId(int p, int member);
// Name id of character i when it fights in a player's bodyguard unit; -1 otherwise.
int GetGuardCharacterNameId(int character);

// block: the session part of a suspend block; the pair sits at kPlayerGuardsSaveOffset.
void SavePlayerGuardSetup(std::uint8_t* block);
void RestorePlayerGuardSetup(const std::uint8_t* block);
