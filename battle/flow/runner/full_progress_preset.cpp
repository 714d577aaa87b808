/*
 * Builds the four preset edit officers and writes a fully opened game into the working save record
 * through the save accessors. Everything is written first and the save data reloaded once at the
 * end, so a new setting belongs before that reload.
 */
#include "battle/flow/runner/full_progress_preset.h"

#include <cstring>

#include "core/byte_fields.h"
#include "save/save_options.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"

namespace {

// Shift-JIS at run time (the sources are compiled to CP932).
constexpr const char* kPresetNames[kEditOfficers] = {"大剣太郎", "剣二郎", "細剣花子", "戟子"};

}  // namespace

EditOfficerRecord MakePresetEditOfficer(int slot) {
  EditOfficerRecord r{};
  // A slot outside the range gives an all-zero record, and neither the preset rows nor the names
  // are indexed.
  if (slot < 0 || slot >= kEditOfficers) return r;
  // The names read as two men and two women: the editor's rows of body types 0 and 1.
  const int bodyType = slot < 2 ? 0 : 1;
  r.stats = ReadLeField<OfficerSaveRecord>(GetEditStatPresetRow(bodyType, slot));
  r.identity = ReadLeField<EditOfficerIdentity>(GetEditIdentityPresetRow(bodyType, slot));
  // The record was zeroed above, so copying at most kNameBytes - 1 bytes leaves the closing zero
  // in place.
  std::strncpy(r.name, kPresetNames[slot], kNameBytes - 1);
  return r;
}

void ApplyFullProgressPreset() {
  for (int k = 0; k < kKingdoms; ++k) SetKingdomOpen(k, 1);
  for (int s = 0; s < kStages; ++s) UnlockStage(s);
  for (int n = 0; n < kEditOfficers; ++n) {
    const EditOfficerRecord record = MakePresetEditOfficer(n);
    StoreEditOfficer(n, &record);
  }
  for (int n = 0; n < kSaveOfficers; ++n) {
    // Officers still locked after the steps above keep their merit and stats.
    if (!IsOfficerUnlocked(n)) continue;
    SetOfficerMerit(n, 99999);
    SetOfficerStat1(n, 240);
    SetOfficerStat2(n, 240);
    SetOfficerStat3(n, 150);
    SetOfficerStat4(n, 210);
  }
  for (int n = 0; n <= kSaveOfficers; ++n) SetOfficerExp(n, 36001);
  for (int i = 0; i < kItems; ++i) {
    const int kind = GetItemKind(i);
    SetItemLevel(i, kind == 0 ? 19 : kind == 1 ? 3 : 0);
  }
  for (int t = 0; t < kBodyguardTeams; ++t) SetBodyguardTeamExp(t, 9999);
  for (int k = 0; k < 42; ++k) MarkBgmTrackHeard(k);
  for (int k = 0; k < 40; ++k) MarkMovieSeen(k);
  for (int k = 0; k < kKingdoms; ++k) {
    for (int e = 0; e < 4; ++e) MarkEndingSeen(k, e);
    SetKingdomProgress(k, 1);
  }
  ReloadSaveData();
}
