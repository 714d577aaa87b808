// The battle's running commentary: posters pack a happening into a message code and queue it;
// composers turn a code into display codes (possibly by chance, GameRand); display handlers
// show a text, speak a line, raise a radar alert, change morale, ask for an event scene or
// bring an officer onto the field. Everything they ask of the units, the groups and the
// players goes through one replaceable table (tests put stubs in).
#pragma once

#include <cstdint>
#include "battle/state/battle_hooks.h"

// Display code: kind 0..16 | side A << 6 | side B << 8 | text << 10 | unit A << 16 | unit B << 24;
// some kinds read bits 8..15 as one byte.
constexpr std::uint32_t DisplayCode(int kind, int sideA, int sideB, int text, int unitA,
                                    int unitB) {
  return static_cast<std::uint32_t>(kind & 0x3F) | static_cast<std::uint32_t>(sideA & 3) << 6 |
         static_cast<std::uint32_t>(sideB & 3) << 8 | static_cast<std::uint32_t>(text & 0x3F) << 10 |
         static_cast<std::uint32_t>(unitA & 0xFF) << 16 |
         static_cast<std::uint32_t>(unitB & 0xFF) << 24;
}
constexpr std::uint32_t DisplayBytes(int kind, int sideA, int b1, int b2, int b3) {
  return static_cast<std::uint32_t>(kind & 0x3F) | static_cast<std::uint32_t>(sideA & 3) << 6 |
         static_cast<std::uint32_t>(b1 & 0xFF) << 8 | static_cast<std::uint32_t>(b2 & 0xFF) << 16 |
         static_cast<std::uint32_t>(b3 & 0xFF) << 24;
}
inline constexpr int kNoSide = 2;
inline constexpr int kNoUnit = 255;
inline constexpr int kWholeSide = 255;

struct BattleMessageWorld {
  // battle
  int (*modeKind)();
  int (*elapsedFrames)();
  int (*balancePercent)();  // side 0's share of the army balance
  int (*difficulty)();
  bool (*activePlayer)(int p);
  // units (side, unit index)
  bool (*inPlay)(int side, int unit);  // in play and not pending
  bool (*deployed)(int side, int unit);
  int (*groupOf)(int side, int unit);
  int (*voiceSet)(int side, int unit);
  int (*unitTypeRow)(int side, int unit);
  int (*koCount)(int side, int unit);
  int (*aiState)(int side, int unit);
  int (*memberCount)(int side, int unit);
  bool (*isArmyCommander)(int side, int unit);
  bool (*isOfficerUnit)(int side, int unit);  // its leader is of an officer class
  bool (*isUsed)(int side, int unit);         // the slot holds a placement
  int (*placementKind)(int side, int unit);
  int (*officerUnitOf)(int side, int unit);  // itself or its nearest officer parent
  int (*placementParent)(int side, int unit);
  void (*placementCell)(int side, int unit, int* x, int* z);
  int (*firstOfficer)(int side);  // 255: none
  int (*volunteerSlot)();
  int (*rivalSlot)();
  int (*officersDefeatedBy)(int side, int unit);  // side-0 officers the unit defeated
  // groups
  bool (*groupOnField)(int side, int group);
  bool (*groupInUse)(int side, int group);
  bool (*groupExcluded)(int side, int group);
  int (*groupLeader)(int side, int group);     // root leader unit
  int (*groupCommander)(int side, int group);  // current commander unit
  int (*groupMorale)(int side, int group);
  int (*groupFlags)(int side, int group);
  void (*setGroupFlags)(int side, int group, int flags);
  int (*otherGroup)(int side, int group);
  int (*otherGroupBeyondFirst)(int side, int group);
  int (*engagingGroups)(int side, int unit, int out[10]);  // other side's, ascending
  int (*engagedSide0Groups)(int group1);  // side-0 groups engaged with a side-1 group
  // players
  int (*playerUnit)(int p);
  int (*playerSide)(int p);
  int (*playerOfUnit)(int side, int unit);  // 2: none
  int (*playerGuardUnit)(int p);
  int (*pickGuardMember)(int p);  // 8: no bodyguard
  int (*playerOfficerId)(int p);
  int (*playerKoCount)(int p);
  int (*playerLife)(int p);  // current life rounded up
  int (*playerMaxLife)(int p);
  bool (*playerSurrounded)(int p);
  int (*growthLevel)(int p, int officer);
  void (*addGrowthLevel)(int p, int officer, int delta);
  void (*addScoreTerm)(int p, int delta);
  void (*recordKnockedOut)(int p, int side, int unit);
  int (*officerMerit)(int officerId);
  int (*officerMeritRank)(int officerId);
  bool (*officerFlagB)(int row);
  bool (*beatenInDuel)(int row);
  bool (*stageKeyOfficer)(int row);
  void (*checkCommanderFall)(int side, int unit);
  void (*checkChallengeKo)(int p, int count);
  void (*armDuel)(int p, int unit);  // the duel pending flag and the armed duel
  // what the display kinds do
  void (*showText)(const char* text, int windowKind);
  void (*addRadarAlert)(float x, float z);
  void (*unitPosition)(int side, int unit, float out[2]);
  void (*unitCoarseCell)(int side, int unit, int* x, int* z);
  void (*requestStageEvent)(const std::uint8_t request[8], int fade);
  int (*mountKind)(int side, int unit);
  void (*addGroupMorale)(int side, int group, int delta);
  void (*placeNearPlayer)(int side, int unit);
  void (*activateGroup)(int side, int group);
  void (*setPowerLevel)(int side, int unit, int level);
  void (*setEndFlagBit)(int bit);
  const char* (*leaderName)(int side, int unit);
  int (*leaderWeapon)(int side, int unit);
  int (*guardOwner)(int guardUnit);  // the player whose bodyguard unit it is, 2: none
  const char* (*guardMemberName)(int guardUnit, int member);
  const char* (*armyName)(int side);
  const char* (*weaponName)(int side, int unit);  // the unit's officer's weapon at level 3
};
// The game's own answers.
const BattleMessageWorld& DefaultBattleMessageWorld();
// Null puts the game's own back.
void SetBattleMessageWorld(const BattleMessageWorld* world);
const BattleMessageWorld& GetBattleMessageWorld();

// --- posters (each registers and queues; nothing when the ring is full); those the units call
// are declared in battle_hooks.h
void PostLowLifeMessages();
void PostVolunteerMessage();
void PostRivalMessage();
void PostWeaponAwardMessage(int player);
// Per battle tick: the low-life, volunteer and rival checks.
void UpdateBattleMessages();
