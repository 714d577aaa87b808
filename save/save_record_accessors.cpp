/*
 * Reads and changes single fields of the working copy g_SaveData and derives ranks, levels, sizes
 * and tiers from the points stored there. Small null-or-record helpers do the index checks, so the
 * getters and setters on top of them stay one-liners. The derived values come from constant
 * threshold tables, and most exist in two forms: one takes raw points, the other takes an officer
 * or team and feeds its stored points to the first. Edit officers live in two places, their full
 * record and the stats mirror at officers 42..45, and StoreEditOfficer brings the two into step.
 * Nothing here touches the backup copy, so a change stays unsaved until a whole-record operation
 * takes it over.
 */
#include "save/save_record_accessors.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/random_numbers.h"
#include "save/save_record.h"

namespace {

// The end is exclusive, and a negative index fails too, so one test covers both sides.
bool InRange(int i, int end) { return i >= 0 && i < end; }

// Setters store min(value, cap), compared signed.
std::uint8_t Capped(int value, int cap) { return static_cast<std::uint8_t>(std::min(value, cap)); }

// The one home kingdom of each officer; the mask table below always contains this bit too, and the
// two must be changed together.
constexpr std::uint8_t kOfficerKingdom[kFixedOfficers] = {2, 2, 2, 0, 0, 0, 1, 1, 1, 3, 2, 0, 4, 1,
                                                          2, 1, 1, 3, 5, 2, 2, 0, 0, 0, 1, 1, 2, 6,
                                                          0, 0, 0, 1, 1, 2, 2, 7, 7, 1, 1, 0, 1, 2};
// Bit k set means the officer counts as one of kingdom k. Officers 2, 9, 22 and 29 belong to more
// than one: officer 22 has 81 = 64 + 16 + 1, so kingdoms 0, 4 and 6.
constexpr std::uint8_t kOfficerKingdomMask[kFixedOfficers] = {
    4, 4,  68, 1, 1, 1, 2,  2, 2,  24, 4, 1, 16, 2, 4,   2,   2, 8, 32, 4, 4,
    1, 81, 1,  2, 2, 4, 64, 1, 97, 1,  2, 2, 4,  4, 128, 128, 2, 2, 1,  2, 4};
// One past the last real kingdom, so it must not be used as an index into the kingdom records.
constexpr int kAllKingdoms = 8;  // the kingdom of every edit officer

constexpr int kMeritRanks = 17;
// Lowest merit of each rank, ascending, as the search in GetMeritRank needs. The last one lies
// below the merit cap of 99999, so the top rank can be reached.
constexpr std::uint32_t kMeritRankThresholds[kMeritRanks] = {
    0,     1000,  2000,  4000,  6000,  8000,  10000, 12000, 16000,
    20000, 24000, 28000, 32000, 36000, 40000, 48000, 60000};
constexpr std::uint8_t kMeritRankValue[kMeritRanks] = {1, 1, 1, 1, 2, 2, 2, 2, 2,
                                                       4, 4, 4, 4, 4, 4, 4, 6};
// Steps at ranks 4, 9 and 16, the same ranks where the rank value above changes.
constexpr std::uint8_t kWeaponLevelBonus[kMeritRanks] = {0, 0, 0, 0, 1, 1, 1, 1, 1,
                                                         2, 2, 2, 2, 2, 2, 2, 3};
// Only the first count entries are real choices; the rest are zero filler that the random pick
// must not reach.
struct TitleChoices {
  std::uint8_t count;
  std::uint8_t titles[4];
};
constexpr TitleChoices kMeritTitles[kMeritRanks] = {
    {1, {46}},
    {1, {45}},
    {4, {44, 43, 42, 41}},
    {2, {40, 39}},
    {2, {38, 37}},
    {2, {36, 35}},
    {2, {34, 33}},
    {2, {32, 31}},
    {2, {30, 29}},
    {4, {28, 27, 26, 25}},
    {4, {24, 23, 22, 21}},
    {4, {20, 19, 18, 17}},
    {4, {16, 15, 14, 13}},
    {4, {12, 11, 10, 9}},
    {4, {8, 7, 6, 5}},
    {3, {4, 3, 2}},
    {1, {1}},
};

// Indexed by the result of GetItemKind. A cap of 0 means an owned item of that kind has level 0
// and no other.
constexpr int kItemLevelCap[4] = {19, 3, 0, 0};

constexpr int kOfficerLevels = 10;
// Lowest experience of each level. Level 9 starts a single point after level 8, which is why the
// span and next-level functions treat the top end apart.
constexpr int kOfficerLevelThresholds[kOfficerLevels] = {0,     1000,  3000,  6000,  10000,
                                                         15000, 21000, 28000, 36000, 36001};

constexpr int kBodyguardStats = 11;
constexpr std::uint8_t kBodyguardDefaultStats[kBodyguardStats] = {140, 140, 45,  60, 20, 20,
                                                                  110, 80,  120, 0,  0};
// Makes the min in Capped a no-op, so that stat is limited only by the byte it is stored in.
constexpr int kNoCap = std::numeric_limits<int>::max();
constexpr int kBodyguardStatCaps[kBodyguardStats] = {240, 240, 115, 100,    70, 70,
                                                     140, 100, 150, kNoCap, 19};
constexpr int kBodyguardTypes = 5;
// Rows are team types, columns the tiers 0..3 from GetBodyguardTierForExp.
constexpr std::uint8_t kBodyguardTierValue[kBodyguardTypes][4] = {
    {48, 49, 51, 45}, {50, 50, 50, 50}, {56, 56, 57, 59}, {58, 58, 58, 58}, {54, 54, 54, 55}};

// Edit presets by body type and row: the stat block (available, values 1..5, weapon level,
// value 7, empty item slots, no merit, bytes 20..23 = 0 0 1 0) and the identity block.
using PresetRow = std::uint8_t[24];
constexpr std::uint8_t kEditStatValues[2][4][8] = {
    {{0, 150, 165, 50, 50, 44, 4, 46},
     {0, 160, 155, 52, 48, 45, 4, 46},
     {0, 170, 145, 54, 46, 46, 3, 46},
     {0, 180, 135, 56, 44, 42, 3, 46}},
    {{0, 130, 165, 46, 52, 44, 4, 46},
     {0, 140, 155, 48, 50, 45, 4, 46},
     {0, 150, 145, 50, 48, 46, 3, 46},
     {0, 160, 135, 52, 46, 43, 5, 46}},
};
// The first two bytes are the name id in little-endian order, 96 + 1 * 256 = 352, which is right
// for slot 0 only; StoreEditOfficer replaces it with the slot's own. Byte 4 is the base officer,
// 42 for the first body type and 43 for the second.
constexpr PresetRow kEditIdentityPresets[2][4] = {
    {{96, 1, 0, 42, 42, 0, 47, 0, 50, 50, 75, 75, 75, 75, 130, 90, 150, 0, 0, 0, 0, 44, 0, 0},
     {96, 1, 0, 42, 42, 0, 51, 0, 52, 48, 75, 75, 75, 75, 120, 85, 145, 0, 0, 0, 0, 45, 0, 0},
     {96, 1, 0, 42, 42, 0, 53, 0, 54, 46, 75, 75, 75, 75, 110, 80, 135, 0, 0, 0, 0, 46, 0, 0},
     {96, 1, 0, 42, 42, 0, 42, 0, 56, 44, 75, 75, 75, 75, 100, 75, 125, 0, 0, 0, 0, 42, 0, 0}},
    {{96, 1, 0, 43, 43, 0, 47, 0, 46, 52, 75, 75, 75, 75, 130, 90, 150, 0, 0, 0, 0, 44, 0, 0},
     {96, 1, 0, 43, 43, 0, 51, 0, 48, 50, 75, 75, 75, 75, 120, 85, 145, 0, 0, 0, 0, 45, 0, 0},
     {96, 1, 0, 43, 43, 0, 53, 0, 50, 48, 75, 75, 75, 75, 110, 80, 135, 0, 0, 0, 0, 46, 0, 0},
     {96, 1, 0, 43, 43, 0, 43, 0, 52, 46, 75, 75, 75, 75, 135, 95, 155, 0, 0, 0, 0, 43, 0, 0}},
};

// Widens the eight listed values to full 24-byte rows at compile time. Byte 0 stays 0, so a preset
// counts as unused until StoreEditOfficer marks it.
struct StatPresets {
  PresetRow rows[2][4];
  // The zero fill supplies the merit and the other bytes that the loops do not set.
  constexpr StatPresets() : rows{} {
    for (int t = 0; t < 2; ++t)
      for (int r = 0; r < 4; ++r) {
        for (int i = 0; i < 8; ++i) rows[t][r][i] = kEditStatValues[t][r][i];
        for (int i = 8; i < 16; ++i) rows[t][r][i] = kEmptyItemSlot;
        rows[t][r][22] = 1;
      }
  }
};
constexpr StatPresets kEditStatPresets;
// Handed out for a bad type or row, so a caller can still read 24 bytes.
constexpr PresetRow kNoPresetRow = {};

// The officer's record, or null for an officer out of range.
OfficerSaveRecord* Officer(int n) {
  return InRange(n, kSaveOfficers) ? &g_SaveData.officers[n] : nullptr;
}
BodyguardTeamRecord* Team(int t) {
  return InRange(t, kBodyguardTeams) ? &g_SaveData.teams[t] : nullptr;
}
KingdomRecord* Kingdom(int k) { return InRange(k, kKingdoms) ? &g_SaveData.kingdoms[k] : nullptr; }

int OfficerStat(int n, int i) {
  const OfficerSaveRecord* o = Officer(n);
  return o ? o->stats[i] : 0;
}
void SetOfficerStat(int n, int i, int value, int cap) {
  if (OfficerSaveRecord* o = Officer(n)) o->stats[i] = Capped(value, cap);
}

int BodyguardStat(int t, int i) {
  const BodyguardTeamRecord* team = Team(t);
  return team ? team->stats[i] : 0;
}
void SetBodyguardStat(int t, int i, int value) {
  if (BodyguardTeamRecord* team = Team(t)) team->stats[i] = Capped(value, kBodyguardStatCaps[i]);
}

// Byte `at` (1..5 or 7) of the officer's 24-byte block as versus sees it: for officers 0..41
// their default row (whose first eight entries are those bytes), for an edit officer its own
// block while its slot is in use, else the edit default.
int VersusStat(int n, int at) {
  // Progress made in the save does not count here: a fixed officer gets the default row even when
  // the stored stats have grown.
  if (InRange(n, kFixedOfficers)) return GetOfficerDefaultRow(n)[at];
  if (!InRange(n, kSaveOfficers)) return 0;
  if (!g_SaveData.officers[n].available) return GetOfficerDefaultRow(kFixedOfficers)[at];
  // Reads the edit record and not its mirror in officers, because the officer setters change only
  // the mirror. Versus therefore sees the values as they were last stored by StoreEditOfficer.
  return reinterpret_cast<const std::uint8_t*>(
      &g_SaveData.editOfficers[n - kFixedOfficers].stats)[at];
}

// Position of an unordered pair in the triangle, where row lo holds the pairs (lo, lo) to (lo,
// 41). Row lo starts after 42 + 41 + ... entries: for the pair 5 and 3, 3 * 42 - 3 + 2 = 125. The
// last pair, 41 with itself, gives 902. Both arguments must be in 0..41.
int AffinityIndex(int a, int b) {
  const int lo = std::min(a, b), hi = std::max(a, b);
  return lo * kFixedOfficers - lo * (lo - 1) / 2 + (hi - lo);
}

}  // namespace

// ---- officers

bool IsOfficerUnlocked(int n) {
  const OfficerSaveRecord* o = Officer(n);
  return o && o->available != 0;
}
void SetOfficerUnlocked(int n, int on) {
  if (OfficerSaveRecord* o = Officer(n)) o->available = on != 0;
}
int GetOfficerStat1(int n) { return OfficerStat(n, 0); }
int GetOfficerStat2(int n) { return OfficerStat(n, 1); }
int GetOfficerStat3(int n) { return OfficerStat(n, 2); }
int GetOfficerStat4(int n) { return OfficerStat(n, 3); }
void SetOfficerStat1(int n, int v) { SetOfficerStat(n, 0, v, 240); }
void SetOfficerStat2(int n, int v) { SetOfficerStat(n, 1, v, 240); }
void SetOfficerStat3(int n, int v) { SetOfficerStat(n, 2, v, 150); }
void SetOfficerStat4(int n, int v) { SetOfficerStat(n, 3, v, 210); }
int GetOfficerStat5(int n) { return OfficerStat(n, 4); }

int GetOfficerStat7(int n) {
  const OfficerSaveRecord* o = Officer(n);
  return o ? o->stat7 : 0;
}
void SetOfficerStat7(int n, int v) {
  if (OfficerSaveRecord* o = Officer(n)) o->stat7 = Capped(v, 46);
}

// A bad index reads as 32 and not 0, since 0 is a real item number.
int GetOfficerItemSlot(int n, int s) {
  const OfficerSaveRecord* o = Officer(n);
  return o && InRange(s, 8) ? o->itemSlots[s] : kEmptyItemSlot;
}
void SetOfficerItemSlot(int n, int s, int item) {
  OfficerSaveRecord* o = Officer(n);
  if (o && InRange(s, 8)) o->itemSlots[s] = Capped(item, kEmptyItemSlot);
}

std::uint32_t GetOfficerMerit(int n) {
  const OfficerSaveRecord* o = Officer(n);
  return o ? o->merit : 0;
}
void SetOfficerMerit(int n, std::int32_t points) {
  if (OfficerSaveRecord* o = Officer(n))
    o->merit = static_cast<std::uint32_t>(std::min(points, 99999));
}

int GetOfficerByte20(int n) {
  const OfficerSaveRecord* o = Officer(n);
  return o ? o->byte20 : 0;
}

// A fixed officer is its own model; an edit officer borrows that of its base officer, whether or
// not the slot is in use.
int GetOfficerModelNo(int n) {
  if (InRange(n, kFixedOfficers)) return n;
  if (!InRange(n, kSaveOfficers)) return 0;
  return g_SaveData.editOfficers[n - kFixedOfficers].identity.baseOfficer;
}

int GetOfficerNameId(int n) {
  if (InRange(n, kFixedOfficers)) return n;
  if (!InRange(n, kSaveOfficers)) return 0;
  return g_SaveData.editOfficers[n - kFixedOfficers].identity.nameId;
}

int GetOfficerKingdom(int n) {
  return InRange(n, kFixedOfficers) ? kOfficerKingdom[n] : kAllKingdoms;
}

// An edit officer belongs to every kingdom, whatever k is; a number outside 0..45 belongs to none.
bool IsOfficerOfKingdom(int k, int n) {
  if (!InRange(n, kFixedOfficers)) return InRange(n, kSaveOfficers);
  return InRange(k, kKingdoms) && ((kOfficerKingdomMask[n] >> k) & 1);
}

// Searches from the top for the first threshold reached: 15999 points give rank 7, 16000 give rank
// 8. The 64-bit parameter holds any stored unsigned merit unchanged and keeps a negative value
// negative, which ends at rank 0.
int GetMeritRank(std::int64_t points) {
  for (int r = kMeritRanks - 1; r >= 1; --r)
    if (points >= kMeritRankThresholds[r]) return r;
  return 0;
}

int GetMeritRankValue(int n, int r) {
  // Edit officers keep the lowest value at any rank, and this test comes before the rank is
  // checked.
  if (n >= kFixedOfficers) return 1;
  if (n < 0) return 0;
  return InRange(r, kMeritRanks) ? kMeritRankValue[r] : 0;
}

int GetOfficerMeritRank(int n) { return GetMeritRank(GetOfficerMerit(n)); }

int GetOfficerMeritRankValue(int n) { return GetMeritRankValue(n, GetOfficerMeritRank(n)); }

int GetWeaponLevelBonus(int r) { return InRange(r, kMeritRanks) ? kWeaponLevelBonus[r] : 0; }

int GetOfficerWeaponLevel(int n, bool withBonus) {
  const OfficerSaveRecord* o = Officer(n);
  if (!o) return 0;
  int level = o->weaponLevel;
  if (withBonus) level += GetWeaponLevelBonus(GetOfficerMeritRank(n));
  // The limit of 8 applies with or without the bonus: a stored 7 at rank 16 would be 7 + 3 = 10
  // and reads as 8.
  return level > 7 ? 8 : level;
}

int PickRandomOfficerTitle(int n, int r) {
  // Officer 27 has a title of its own at the top rank. Title 0 is not in the table, and a bad rank
  // also returns it.
  if (n == 27 && r == 16) return 0;
  if (!InRange(r, kMeritRanks)) return 0;
  const TitleChoices& c = kMeritTitles[r];
  return c.titles[GameRand() % c.count];
}

// ---- versus and challenge base values

int GetVersusOfficerStat1(int n) { return VersusStat(n, 1); }
int GetVersusOfficerStat2(int n) { return VersusStat(n, 2); }
int GetVersusOfficerStat3(int n) { return VersusStat(n, 3); }
int GetVersusOfficerStat4(int n) { return VersusStat(n, 4); }
int GetVersusOfficerStat5(int n) { return VersusStat(n, 5); }
int GetVersusOfficerStat7(int n) { return VersusStat(n, 7); }

// ---- edit officers

EditOfficerRecord* GetEditOfficerSlot(int slot) { return GetEditOfficer(slot); }

EditOfficerIdentity* GetEditOfficerIdentity(int slot) { return &GetEditOfficer(slot)->identity; }

int GetEditOfficerPart(int slot, int part) {
  return InRange(slot, kEditOfficers) && InRange(part, 4)
             ? g_SaveData.editOfficers[slot].parts[part]
             : 0;
}

char* GetEditOfficerName(int slot) { return GetEditOfficer(slot)->name; }

// Takes over a whole record, which must not be null, and then corrects the fields that depend on
// the slot. The mirror in officers is replaced entirely, including its merit and item slots.
void StoreEditOfficer(int slot, const EditOfficerRecord* record) {
  if (!InRange(slot, kEditOfficers)) return;
  EditOfficerRecord& e = g_SaveData.editOfficers[slot];
  // The record may be the slot itself, as obtained from GetEditOfficerSlot, so the copy has to
  // allow overlap.
  std::memmove(&e, record, sizeof e);
  e.stats.available = 1;
  e.identity.nameId = static_cast<std::uint16_t>(352 + slot);
  e.name[kNameBytes - 1] = 0;
  // Must come last, so that the mirror also receives the in-use flag set above.
  g_SaveData.officers[kFixedOfficers + slot] = e.stats;
}

const std::uint8_t* GetEditStatPresetRow(int t, int r) {
  return InRange(t, 2) && InRange(r, 4) ? kEditStatPresets.rows[t][r] : kNoPresetRow;
}

const std::uint8_t* GetEditIdentityPresetRow(int t, int r) {
  return InRange(t, 2) && InRange(r, 4) ? kEditIdentityPresets[t][r] : kNoPresetRow;
}

// ---- affinity

void GetOfficerAffinityRow(int a, std::uint8_t out[46]) {
  // Fills all 46 entries. Pairs with an edit officer have no stored value and read as neutral, and
  // so does the whole row when a is not a fixed officer.
  for (int i = 0; i < kSaveOfficers; ++i) {
    std::uint8_t v = kNeutralAffinity;
    if (InRange(a, kFixedOfficers) && i < kFixedOfficers) {
      const int index = AffinityIndex(a, i);
      if (index < kAffinityPairs) v = g_SaveData.affinity[index];
    }
    out[i] = v;
  }
}

// Each pair is stored once, so this also changes what every other officer's row shows for a.
// Entries 42..45 of the input are ignored.
void SetOfficerAffinityRow(int a, const std::uint8_t in[46]) {
  if (!InRange(a, kFixedOfficers)) return;
  for (int i = 0; i < kFixedOfficers; ++i) g_SaveData.affinity[AffinityIndex(a, i)] = in[i];
}

// ---- bodyguard teams

char* GetBodyguardTeamName(int t) { return GetBodyguardTeam(t)->teamName; }

char* GetBodyguardMemberName(int t, int m) {
  // The index -1 asks for the scratch record on purpose: with a valid team but a bad member, a
  // write through the pointer must not land in the save.
  if (!InRange(t, kBodyguardTeams) || !InRange(m, 8)) return GetBodyguardTeam(-1)->memberNames[0];
  return g_SaveData.teams[t].memberNames[m];
}

void SetBodyguardMemberName(int t, int m, const char* text) {
  BodyguardTeamRecord* team = Team(t);
  if (!team || !InRange(m, 8) || !text) return;
  char(&name)[kNameBytes] = team->memberNames[m];
  // Clears the old name first, so no rest of a longer one stays in the file image. At most 8 bytes
  // are then copied, which leaves the ninth as the terminator.
  std::memset(name, 0, sizeof name);
  std::memcpy(name, text, strnlen(text, kNameBytes - 1));
}

int GetBodyguardTeamType(int t) {
  const BodyguardTeamRecord* team = Team(t);
  return team ? team->type : 0;
}

int GetBodyguardStat1(int t) { return BodyguardStat(t, 0); }
int GetBodyguardStat2(int t) { return BodyguardStat(t, 1); }
int GetBodyguardStat3(int t) { return BodyguardStat(t, 2); }
int GetBodyguardStat4(int t) { return BodyguardStat(t, 3); }
int GetBodyguardStat5(int t) { return BodyguardStat(t, 4); }
int GetBodyguardStat6(int t) { return BodyguardStat(t, 5); }
int GetBodyguardStat7(int t) { return BodyguardStat(t, 6); }
int GetBodyguardStat8(int t) { return BodyguardStat(t, 7); }
int GetBodyguardStat9(int t) { return BodyguardStat(t, 8); }
int GetBodyguardStat10(int t) { return BodyguardStat(t, 9); }
int GetBodyguardStat11(int t) { return BodyguardStat(t, 10); }
void SetBodyguardStat1(int t, int v) { SetBodyguardStat(t, 0, v); }
void SetBodyguardStat2(int t, int v) { SetBodyguardStat(t, 1, v); }
void SetBodyguardStat3(int t, int v) { SetBodyguardStat(t, 2, v); }
void SetBodyguardStat4(int t, int v) { SetBodyguardStat(t, 3, v); }
void SetBodyguardStat5(int t, int v) { SetBodyguardStat(t, 4, v); }
void SetBodyguardStat6(int t, int v) { SetBodyguardStat(t, 5, v); }
void SetBodyguardStat7(int t, int v) { SetBodyguardStat(t, 6, v); }
void SetBodyguardStat8(int t, int v) { SetBodyguardStat(t, 7, v); }
void SetBodyguardStat9(int t, int v) { SetBodyguardStat(t, 8, v); }
void SetBodyguardStat10(int t, int v) { SetBodyguardStat(t, 9, v); }
void SetBodyguardStat11(int t, int v) { SetBodyguardStat(t, 10, v); }

int GetBodyguardTeamExp(int t) {
  const BodyguardTeamRecord* team = Team(t);
  return team ? team->exp : 0;
}
void SetBodyguardTeamExp(int t, int v) {
  if (BodyguardTeamRecord* team = Team(t))
    team->exp = static_cast<std::uint16_t>(std::min(v, 9999));
}

int GetBodyguardDefaultStat(int i) {
  return InRange(i, kBodyguardStats) ? kBodyguardDefaultStats[i] : 0;
}

// Grows from 2 to 8, the number of member names a team record holds; 499 points still give 2, 500
// give 3.
int GetBodyguardTeamSizeForExp(int x) {
  if (x < 500) return 2;
  if (x < 1000) return 3;
  if (x < 1500) return 4;
  if (x < 2000) return 5;
  if (x < 3000) return 6;
  if (x < 4000) return 7;
  return 8;
}

bool HasBodyguardExp(int x, int kind) {
  switch (kind) {
    case 1:
      return x >= 1000;
    case 2:
      return x >= 2000;
    case 4:
      return x >= 3000;
    default:
      // Kinds without a threshold, such as 0 and 3, are always met.
      return true;
  }
}

int GetBodyguardTierForExp(int x) {
  if (x < 1500) return 0;
  if (x < 3000) return 1;
  if (x < 4500) return 2;
  return 3;
}

int GetBodyguardTierValue(int type, int x) {
  return InRange(type, kBodyguardTypes) ? kBodyguardTierValue[type][GetBodyguardTierForExp(x)] : 0;
}

int GetBodyguardTeamSize(int t) { return GetBodyguardTeamSizeForExp(GetBodyguardTeamExp(t)); }
bool HasBodyguardTeamExp(int t, int kind) { return HasBodyguardExp(GetBodyguardTeamExp(t), kind); }
int GetBodyguardTeamTier(int t) { return GetBodyguardTierForExp(GetBodyguardTeamExp(t)); }
int GetBodyguardTeamTierValue(int t) {
  // The team check is needed because a bad team reads as type 0 with 0 experience, which would
  // look up 48 and not 0.
  return Team(t) ? GetBodyguardTierValue(GetBodyguardTeamType(t), GetBodyguardTeamExp(t)) : 0;
}

// ---- kingdoms

bool IsKingdomOpen(int k) {
  const KingdomRecord* r = Kingdom(k);
  return r && r->open != 0;
}
void SetKingdomOpen(int k, int on) {
  if (KingdomRecord* r = Kingdom(k)) r->open = on != 0;
}
int GetKingdomProgress(int k) {
  const KingdomRecord* r = Kingdom(k);
  return r ? r->progress : 0;
}
void SetKingdomProgress(int k, int v) {
  if (KingdomRecord* r = Kingdom(k)) r->progress = Capped(v, 255);
}

// ---- items

int GetItemKind(int i) {
  if (!InRange(i, kItems)) return 0;
  if (i <= 12) return 0;
  if (i <= 18) return 1;
  if (i <= 23) return 2;
  return 3;
}

int GetItemLevel(int i) { return InRange(i, kItems) ? g_SaveData.itemLevels[i] : kItemNotOwned; }

bool IsItemOwned(int i) { return GetItemLevel(i) != kItemNotOwned; }

// Any level from 0 up makes the item owned: 5 on item 14 stores 3, and even 255 is cut to the cap.
// Only -1, which passes the signed min and wraps to 255, marks it as not owned.
void SetItemLevel(int i, int level) {
  if (InRange(i, kItems)) g_SaveData.itemLevels[i] = Capped(level, kItemLevelCap[GetItemKind(i)]);
}

// ---- officer experience

int GetOfficerExp(int n) { return InRange(n, kOfficerExpEntries) ? g_SaveData.officerExp[n] : 0; }

void SetOfficerExp(int n, int v) {
  if (InRange(n, kOfficerExpEntries)) g_SaveData.officerExp[n] = static_cast<std::uint16_t>(v);
}

// Returns 0..9, and three levels make a tier, so the tiers below run 0..3 with the last one
// holding level 9 alone.
int GetOfficerLevelForExp(int x) {
  for (int level = kOfficerLevels - 1; level >= 1; --level)
    if (x >= kOfficerLevelThresholds[level]) return level;
  return 0;
}

int GetOfficerLevel(int n) { return GetOfficerLevelForExp(GetOfficerExp(n)); }
int GetOfficerLevelTierForLevel(int level) { return level / 3; }
int GetOfficerLevelTierForExp(int x) { return GetOfficerLevelForExp(x) / 3; }
int GetOfficerLevelTier(int n) { return GetOfficerLevelTierForExp(GetOfficerExp(n)); }

int GetOfficerLevelSpan(int level) {
  // Level 9 has no next threshold to subtract, and level 8 is one point wide anyway (36001 -
  // 36000).
  if (level > 7) return 1;
  if (level < 0) return 0;
  return kOfficerLevelThresholds[level + 1] - kOfficerLevelThresholds[level];
}

int GetExpToNextLevelForExp(int x) {
  // From level 8 on there is no next level to report, and -1 says so. Below that, level + 1 stays
  // inside the table: 2500 points are level 1, so 3000 - 2500 = 500 remain.
  if (x > 35999) return -1;
  return kOfficerLevelThresholds[GetOfficerLevelForExp(x) + 1] - x;
}

int GetOfficerExpToNextLevel(int n) { return GetExpToNextLevelForExp(GetOfficerExp(n)); }

// ---- challenge rankings

int GetChallengeRankOfficer(int c, int r) {
  return InRange(c, kChallengeCourses) && InRange(r, kChallengeRanks)
             ? g_SaveData.rankings.officers[c][r]
             : 0;
}

std::uint32_t GetChallengeRankScore(int c, int r) {
  return InRange(c, kChallengeCourses) && InRange(r, kChallengeRanks)
             ? g_SaveData.rankings.scores[c][r]
             : 0;
}

// Overwrites one row and does no sorting or shifting; the caller has to move lower entries down
// before putting a new one in.
void SetChallengeRankEntry(int c, int r, int officer, std::uint32_t score) {
  if (!InRange(c, kChallengeCourses) || !InRange(r, kChallengeRanks)) return;
  g_SaveData.rankings.officers[c][r] = static_cast<std::uint8_t>(officer);
  g_SaveData.rankings.scores[c][r] = score;
}
