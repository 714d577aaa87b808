// Save images as a damaged or foreign save file may hold them: installed, their options applied,
// every getter and suspend query read over every index and beyond, the images of kinds 2, 3, 5
// and 7 built from them, and the unsaved changes reverted. Getters never write, every name
// ends inside its 9 bytes, and out-of-range writes land nowhere.
//
// Input: bytes 0-1 the argument of kinds 2 and 7 (signed), then bytes repeated over the whole
// image, so a short input reaches every field.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "save/save_options.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"

namespace {

// Every index from -2 to 63, then a few far ones.
constexpr int kIndices[] = {-2, -1, 0,  1,  2,  3,  4,  5,  6,  7,   8,   9,   10, 11, 12,
                            13, 14, 15, 16, 17, 18, 19, 20, 21, 22,  23,  24,  25, 26, 27,
                            28, 29, 30, 31, 32, 33, 34, 35, 36, 37,  38,  39,  40, 41, 42,
                            43, 44, 45, 46, 47, 48, 49, 50, 51, 52,  53,  54,  55, 56, 57,
                            58, 59, 60, 61, 62, 63, 96, 97, 99, 100, 255, 1000};

// Aborts instead of using assert, which a build with NDEBUG would drop; the fuzzer reports the
// abort as a crash.
void Check(bool ok) {
  if (!ok) std::abort();
}

// strnlen stops at kNameBytes, so the check itself does not run past a name without a NUL: it then
// returns kNameBytes and the check fails.
void CheckName(const char* name) { Check(strnlen(name, kNameBytes) < kNameBytes); }

// Reads everything the accessors give; the result only keeps the reads from being dropped.
std::uint64_t ReadAll() {
  std::uint64_t sum = 0;
  std::uint8_t row[46];
  // The same index goes to every table whatever its size, so an index that is good for officers is
  // out of range for teams or kingdoms.
  for (int i : kIndices) {
    sum += IsOfficerUnlocked(i) + GetOfficerStat1(i) + GetOfficerStat2(i) + GetOfficerStat3(i) +
           GetOfficerStat4(i) + GetOfficerStat5(i) + GetOfficerStat7(i) + GetOfficerMerit(i) +
           GetOfficerByte20(i) + GetOfficerModelNo(i) + GetOfficerNameId(i) + GetOfficerKingdom(i) +
           GetOfficerMeritRank(i) + GetOfficerMeritRankValue(i) + GetOfficerWeaponLevel(i, true) +
           GetOfficerWeaponLevel(i, false) + GetVersusOfficerStat1(i) + GetVersusOfficerStat2(i) +
           GetVersusOfficerStat3(i) + GetVersusOfficerStat4(i) + GetVersusOfficerStat5(i) +
           GetVersusOfficerStat7(i);
    // In C++ the remainder keeps the sign, so -2 % 50 stays -2 and the negative officers are still
    // tried, while 1000 becomes officer 0.
    sum += GetWeaponLevelBonus(i) + GetMeritRankValue(i % 50, i) + GetBodyguardDefaultStat(i);
    for (int s = -1; s < 10; ++s) sum += GetOfficerItemSlot(i, s) + IsOfficerOfKingdom(s, i);
    // The returned addresses are read at once even for a bad index, so these accessors must give
    // readable memory and not null.
    sum += GetEditOfficerPart(i, i % 6 - 1) + GetEditOfficerSlot(i)->stats.merit +
           GetEditOfficerIdentity(i)->nameId + GetEditStatPresetRow(i % 4, i)[0] +
           GetEditIdentityPresetRow(i, i % 6)[4];
    CheckName(GetEditOfficerName(i));
    GetOfficerAffinityRow(i, row);
    for (std::uint8_t v : row) sum += v;
    CheckName(GetBodyguardTeamName(i));
    for (int m = -1; m < 10; ++m) CheckName(GetBodyguardMemberName(i, m));
    sum += GetBodyguardTeamType(i) + GetBodyguardStat1(i) + GetBodyguardStat2(i) +
           GetBodyguardStat3(i) + GetBodyguardStat4(i) + GetBodyguardStat5(i) +
           GetBodyguardStat6(i) + GetBodyguardStat7(i) + GetBodyguardStat8(i) +
           GetBodyguardStat9(i) + GetBodyguardStat10(i) + GetBodyguardStat11(i) +
           GetBodyguardTeamExp(i) + GetBodyguardTeamSize(i) + HasBodyguardTeamExp(i, i % 5) +
           GetBodyguardTeamTier(i) + GetBodyguardTeamTierValue(i) +
           GetBodyguardTierValue(i, i * 40);
    sum += IsKingdomOpen(i) + GetKingdomProgress(i) + GetItemKind(i) + GetItemLevel(i) +
           IsItemOwned(i) + GetOfficerExp(i) + GetOfficerLevel(i) + GetOfficerLevelTier(i) +
           GetOfficerLevelSpan(i) + GetOfficerExpToNextLevel(i);
    // Runs from one before the ranks 0..9 to two past them; r % 3 gives the sides -1 to 2, of
    // which 0 and 1 exist.
    for (int r = -1; r < 12; ++r)
      sum += GetChallengeRankOfficer(i, r) + GetChallengeRankScore(i, r) +
             GetScenarioBattleId(i, r) + GetBattleStageId(i, r) + GetStageForceId(i, r % 3);
    sum += GetScenarioBattleCount(i) + GetBattleStageCount(i) + FindScenarioOfBattle(i) +
           FindBattleOfStage(i) + IsStageUnlocked(i);
    sum += IsBgmTrackHeard(i) + GetBgmTrackKey(i) + IsMovieSeen(i) + GetMovieKey(i) +
           GetScenePlaylistEntry(i) + IsForceFeedbackOff(i) + GetPlayerTurnDirection(i) +
           IsEndingSeen(i % 10, i % 5);
    sum += IsBodyguardTeamInSuspend(i) + IsEditOfficerInSuspend(i) + GetSuspendPlayerOfficer(i);
  }
  sum += GetSuspendStageId() + GetSuspendTimeLeft() + HasAnyStoryFile() + IsSubtitlesOn() +
         GetGammaValue() + GetDifficultyOption() + GetEventSkipOption() + GetSceneOrderOption() +
         GetSceneRepeatOption() + *IsSuspendPresent() + *GetSuspendModeKind() +
         *GetLastStoryFileIndex();
  return sum;
}

// Writes through every accessor with an index out of range; none may reach the record.
void WriteOutOfRange() {
  // Ones instead of zeros, to make a stray write more likely to change the record.
  std::uint8_t row[46];
  std::memset(row, 1, sizeof row);
  // 47 and not 46, because officer experience has entries 0..46 and a write to 46 would rightly
  // land.
  for (int i : {-1, 47, 255}) {
    SetOfficerUnlocked(i, 1);
    SetOfficerStat1(i, 9);
    SetOfficerMerit(i, 9);
    SetOfficerItemSlot(i, 0, 9);
    SetOfficerItemSlot(0, i, 9);
    SetOfficerExp(i, 9);
    SetItemLevel(i, 9);
    SetKingdomOpen(i, 1);
    SetKingdomProgress(i, 9);
    SetBodyguardStat1(i, 9);
    SetBodyguardTeamExp(i, 9);
    SetBodyguardMemberName(i, 0, "x");
    SetBodyguardMemberName(0, i, "x");
    SetChallengeRankEntry(i, 0, 1, 1);
    SetChallengeRankEntry(0, i, 1, 1);
    SetOfficerAffinityRow(i, row);
    MarkEndingSeen(i, 0);
    MarkEndingSeen(0, i);
    SetScenePlaylistEntry(i, 1);
    SetForceFeedbackOff(i, 1);
    SetPlayerTurnDirection(i, 1);
    // The address accessors hand out a scratch record for a bad index, so writing through the
    // pointer must leave the save record alone.
    GetOfficerSaveRecord(i)->merit = 9;
    *GetOfficerExpSlot(i) = 9;
    *GetItemLevelSlot(i) = 9;
    GetKingdomRecord(i)->open = 9;
    GetBodyguardTeam(i)->exp = 9;
    GetEditOfficer(i)->stats.merit = 9;
    GetBodyguardTeamName(i)[0] = 'x';
    GetBodyguardMemberName(i, 0)[0] = 'x';
    GetEditOfficerName(i)[0] = 'x';
    GetEditOfficerIdentity(i)->nameId = 9;
    const EditOfficerRecord blank{};
    // The mirror into officer record 42 + slot needs the check as well: slot -1 would otherwise
    // overwrite officer 41, who exists.
    StoreEditOfficer(i, &blank);
  }
  // Story files run to 99 and stages to 96, so 47 is valid for both and they need loops of their
  // own.
  for (int i : {-1, 100, 255}) GetStoryFile(i)[0] = 9;
  for (int i : {-1, 97, 255}) UnlockStage(i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The argument needs two bytes. With exactly two, the image stays all zero.
  if (size < 2) return 0;
  // Low byte first, then cast to 16 bits for the sign: FF FF gives -1.
  const int arg = static_cast<std::int16_t>(data[0] | data[1] << 8);
  static SaveRecord image;
  auto* bytes = reinterpret_cast<std::uint8_t*>(&image);
  // The image is static and keeps the previous run's bytes; without clearing, a two-byte input
  // would depend on the input before it.
  std::memset(bytes, 0, sizeof image);
  // The guard also keeps the loop finite, since a step of size - 2 = 0 would not advance. A 5-byte
  // input writes its last 3 bytes at 0, 3, 6 and so on, and the final copy is cut at the end of
  // the image.
  if (size > 2)
    for (std::size_t at = 0; at < sizeof image; at += size - 2)
      std::memcpy(bytes + at, data + 2, std::min(size - 2, sizeof image - at));

  LoadSaveDataImage(&image);
  ApplySaveOptions();
  // Installing must leave the working copy and its backup equal, and applying the options must not
  // part them.
  Check(std::memcmp(&g_SaveData, &g_SaveDataBackup, sizeof g_SaveData) == 0);

  // Taken after the install, which may change the image (it ends the names), so the later
  // comparisons measure just the reads and stray writes.
  const SaveRecord before = g_SaveData;
  volatile std::uint64_t sink = ReadAll();
  (void)sink;
  WriteOutOfRange();
  Check(std::memcmp(&before, &g_SaveData, sizeof before) == 0);

  static SaveRecord built;
  for (int kind :
       {kSaveImageNewStory, kSaveImageNoSuspend, kSaveImageSuspend, kSaveImageTeamChanged}) {
    BuildSaveImage(kind, &built, arg);
    // Building an image may change the output alone; the suspend left out or filled in must not
    // show in the working record.
    Check(std::memcmp(&before, &g_SaveData, sizeof before) == 0);
  }

  // The raw argument may be negative or far too large. Gamma survives the revert, so the check
  // below sees what was made of it.
  SetGammaLevel(arg);
  // The remainder lies between -96 and 96: a real stage or a negative index that must be ignored.
  UnlockStage(arg % 97);
  RevertSaveData();
  Check(g_SaveData.options.gammaLevel <= 15);
  ReloadSaveData();
  return 0;
}
