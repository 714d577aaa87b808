// The accessors of the working save record by block (officers, edit officers, bodyguard
// teams, kingdoms, items, officer experience, affinity, challenge rankings), and the derived
// rules that turn stored numbers into ranks, levels and tiers.
//
// Setters with a cap store min(value, cap). Every index is checked: out of range, a getter
// gives the default (0, affinity 8, item level 255, item slot 32) and a setter writes nothing.
#pragma once
#include <cstdint>

// Officers 0..45 (42..45: the edit officers in slots n - 42).
bool IsOfficerUnlocked(int officer);
void SetOfficerUnlocked(int officer, int on);
int GetOfficerStat1(int officer);
int GetOfficerStat2(int officer);
int GetOfficerStat3(int officer);
int GetOfficerStat4(int officer);
void SetOfficerStat1(int officer, int value);
void SetOfficerStat2(int officer, int value);
void SetOfficerStat3(int officer, int value);
void SetOfficerStat4(int officer, int value);
int GetOfficerStat5(int officer);
int GetOfficerStat7(int officer);
void SetOfficerStat7(int officer, int value);
int GetOfficerItemSlot(int officer, int slot);
void SetOfficerItemSlot(int officer, int slot, int item);
std::uint32_t GetOfficerMerit(int officer);
void SetOfficerMerit(int officer, std::int32_t points);
int GetOfficerByte20(int officer);
int GetOfficerModelNo(int officer);
int GetOfficerNameId(int officer);
int GetOfficerKingdom(int officer);  // 8 for the edit officers
bool IsOfficerOfKingdom(int kingdom, int officer);
int GetMeritRank(std::int64_t points);  // 0..16
int GetMeritRankValue(int officer, int rank);
int GetOfficerMeritRank(int officer);
int GetOfficerMeritRankValue(int officer);
int GetWeaponLevelBonus(int rank);
int GetOfficerWeaponLevel(int officer, bool withBonus);  // at most 8
int PickRandomOfficerTitle(int officer, int rank);       // draws from the C runtime generator

// The base values of versus and challenge: the default row for officers 0..41, whatever the
// progress; an edit officer's own values while its slot is in use, else the edit default.
int GetVersusOfficerStat1(int officer);
int GetVersusOfficerStat2(int officer);
int GetVersusOfficerStat3(int officer);
int GetVersusOfficerStat4(int officer);
int GetVersusOfficerStat5(int officer);
int GetVersusOfficerStat7(int officer);

// Edit officers, slots 0..3.
struct EditOfficerRecord;
struct EditOfficerIdentity;
EditOfficerRecord* GetEditOfficerSlot(int slot);
EditOfficerIdentity* GetEditOfficerIdentity(int slot);
int GetEditOfficerPart(int slot, int part);
char* GetEditOfficerName(int slot);  // 9 bytes
// Copies the record into the slot, marks it used with name id 352 + slot, and mirrors its
// first 24 bytes into officer record 42 + slot.
void StoreEditOfficer(int slot, const EditOfficerRecord* record);
const std::uint8_t* GetEditStatPresetRow(int bodyType, int row);      // 24 bytes
const std::uint8_t* GetEditIdentityPresetRow(int bodyType, int row);  // 24 bytes

// Affinity of officer a with officers 0..45 (8 for every pair without an entry).
void GetOfficerAffinityRow(int officer, std::uint8_t out[46]);
void SetOfficerAffinityRow(int officer, const std::uint8_t in[46]);

// Bodyguard teams 0..3, members 0..7.
char* GetBodyguardTeamName(int team);                                 // 9 bytes
char* GetBodyguardMemberName(int team, int member);                   // 9 bytes
void SetBodyguardMemberName(int team, int member, const char* text);  // at most 8 bytes kept
int GetBodyguardTeamType(int team);
int GetBodyguardStat1(int team);
int GetBodyguardStat2(int team);
int GetBodyguardStat3(int team);
int GetBodyguardStat4(int team);
int GetBodyguardStat5(int team);
int GetBodyguardStat6(int team);
int GetBodyguardStat7(int team);
int GetBodyguardStat8(int team);
int GetBodyguardStat9(int team);
int GetBodyguardStat10(int team);
int GetBodyguardStat11(int team);
void SetBodyguardStat1(int team, int value);
void SetBodyguardStat2(int team, int value);
void SetBodyguardStat3(int team, int value);
void SetBodyguardStat4(int team, int value);
void SetBodyguardStat5(int team, int value);
void SetBodyguardStat6(int team, int value);
void SetBodyguardStat7(int team, int value);
void SetBodyguardStat8(int team, int value);
void SetBodyguardStat9(int team, int value);
void SetBodyguardStat10(int team, int value);
void SetBodyguardStat11(int team, int value);
int GetBodyguardTeamExp(int team);
void SetBodyguardTeamExp(int team, int value);
int GetBodyguardDefaultStat(int stat);  // 0..10
int GetBodyguardTeamSizeForExp(int exp);
bool HasBodyguardExp(int exp, int kind);
int GetBodyguardTierForExp(int exp);
int GetBodyguardTierValue(int type, int exp);
int GetBodyguardTeamSize(int team);
bool HasBodyguardTeamExp(int team, int kind);
int GetBodyguardTeamTier(int team);
int GetBodyguardTeamTierValue(int team);

// Kingdoms 0..7.
bool IsKingdomOpen(int kingdom);
void SetKingdomOpen(int kingdom, int on);
int GetKingdomProgress(int kingdom);
void SetKingdomProgress(int kingdom, int value);

// Items 0..31.
int GetItemKind(int item);
int GetItemLevel(int item);  // 255: not owned
bool IsItemOwned(int item);
void SetItemLevel(int item, int level);  // capped by kind: 19, 3 or 0

// Officer experience, entries 0..46.
int GetOfficerExp(int officer);
void SetOfficerExp(int officer, int value);
int GetOfficerLevelForExp(int exp);  // 0..9
int GetOfficerLevel(int officer);
int GetOfficerLevelTierForLevel(int level);
int GetOfficerLevelTierForExp(int exp);
int GetOfficerLevelTier(int officer);
int GetOfficerLevelSpan(int level);
int GetExpToNextLevelForExp(int exp);  // -1 at the top
int GetOfficerExpToNextLevel(int officer);

// Challenge rankings: courses 0..3, ranks 0..9 (keeping them sorted is the caller's work).
int GetChallengeRankOfficer(int course, int rank);
std::uint32_t GetChallengeRankScore(int course, int rank);
void SetChallengeRankEntry(int course, int rank, int officer, std::uint32_t score);
