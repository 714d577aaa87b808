/*
 * Completes the working officer and team records from the choices made on the edit screens, stores
 * them in the save record and writes the save file. Both save functions change the save record
 * first and then enter RunEditSaveLoop, which holds the caller, presenting frames itself, until
 * the write succeeds or the player gives up. The working record has to be prepared before that, by
 * SetOfficerDefaults for an officer or CopyTeamToWorkingRecord for a team, because the saves
 * overwrite only part of it.
 */
#include "editor/edit_save.h"

#include <cstring>

#include "core/random_numbers.h"
#include "editor/edit_bodyguard_screens.h"
#include "editor/edit_mode.h"
#include "editor/edit_preview.h"
#include "editor/edit_officer_screens.h"
#include "save/save_file.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "ui/kit/message_window.h"
#include "ui/save_task.h"

namespace {

void CopyName(char* to, const char* from) {
  std::memset(to, 0, kNameBytes);
  if (from) std::strncpy(to, from, kNameBytes - 1);
}

// Runs save task `kind` until it saves or the player gives the save up after a failure (the
// question of the kind's message); the save-file lock is let go meanwhile.
bool RunEditSaveLoop(int kind, int argument, int failMessageKind, void (*onGiveUp)()) {
  // The states run 0 start, 1 poll, 2 ask, 3 wait for the answer, 4 done. A failure answered with
  // no goes 0, 1, 2, 3 and back to 0.
  LockSaveFile(0);
  int state = 0;
  bool saved = false;
  while (state != 4) {
    switch (state) {
      case 0:
        StartSaveDataTask(kind, 0, argument, 0, 0);
        state = 1;
        break;
      case 1: {
        const int result = RunSaveDataTask();
        if (result == 1) {
          saved = true;
          state = 4;
        } else if (result != 0) {
          state = 2;
        }
        break;
      }
      case 2:
        // After a retry that fails again, the previous question may still be closing, so this
        // waits until the window is free.
        if (GetMessageWindowState() == kWindowClosed) {
          SetupMessageWindow(20, 20, 140, 160, kEditPromptDepth, 360, 104);
          SetMessageWindowTextArea(20, 20, 320, 40);
          SetMessageWindowText(GetSaveFailMessage(failMessageKind));
          StartYesNoPrompt(0, 0, 1);
          OpenMessageWindow(0);
          state = 3;
        }
        break;
      case 3:
        if (GetMessageWindowState() == kWindowOpen) {
          const int answer = GetYesNoState();
          if (answer == kYesNoYes || answer == kYesNoNo) {
            ClearYesNoState();
            CloseMessageWindow(0);
            if (answer == kYesNoYes) {
              if (onGiveUp) onGiveUp();
              state = 4;
            } else {
              state = 0;
            }
          }
        }
        break;
    }
    PresentEditFrame();
  }
  LockSaveFile(1);
  // Runs on both ways out. After giving up it undoes what was stored before the loop; after a
  // successful write the new data stays.
  RevertSaveData();
  return saved;
}

void HideChosenOfficerModel() {
  const int gender = GetEditGender();
  SetPreviewAlphaTarget(gender == 1 ? 1 : 0, 0);
}

}  // namespace

void SetOfficerDefaults(int gender, int statClass) {
  EditOfficerRecord* r = GetWorkingOfficer();
  if (!r) return;
  // An index out of range falls back to 0, not to the nearest row: class 7 reads row 0, not row 3.
  if (gender < 0 || gender > 1) gender = 0;
  if (statClass < 0 || statClass > 3) statClass = 0;
  auto* bytes = reinterpret_cast<std::uint8_t*>(r);
  std::memcpy(bytes, GetEditStatPresetRow(gender, statClass), 24);
  std::memcpy(bytes + 24, GetEditIdentityPresetRow(gender, statClass), 24);
  // The name's bytes and the three after it are written by the save.
  std::memset(bytes + 48, 0, 16);
}

int RollBonusMask() {
  // This first roll guarantees a bit. The loop may hit the same one again, so the result has one
  // to six bits.
  int mask = 1 << (GameRand() % 6);
  for (int i = 0; i < 6; ++i)
    if (GameRand() % 100 < 16) mask |= 1 << i;
  return mask;
}

int RollExtraValue() {
  static constexpr int kChance[5] = {30, 50, 70, 90, 100};
  for (int i = 0; i < 4; ++i)
    if (GameRand() % 100 < kChance[i]) return i;
  // The last try cannot miss, so its number is thrown away, but drawing it still moves the
  // generator on for later rolls.
  GameRand();
  return 4;
}

bool SaveNewOfficer() {
  EditOfficerRecord* r = GetWorkingOfficer();
  if (!r) return false;
  int slot = GetEditSlot();
  if (slot < 0 || slot >= kEditOfficers) slot = 0;
  const int gender = GetEditGender() == 1 ? 1 : 0;
  auto* bytes = reinterpret_cast<std::uint8_t*>(r);
  CopyName(r->name, GetEnteredOfficerName());
  // From here on single bytes of the preset rows are replaced, so calling SetOfficerDefaults later
  // would wipe these choices.
  bytes[28] = static_cast<std::uint8_t>(42 + gender);
  bytes[29] = static_cast<std::uint8_t>(GetEditColour());
  for (int p = 0; p < 4; ++p) r->parts[p] = static_cast<std::uint8_t>(GetEditPart(p));
  bytes[30] = static_cast<std::uint8_t>(GetEditTypeOfficer());
  bytes[20] = static_cast<std::uint8_t>(GetEditBonusMask());
  bytes[26] = static_cast<std::uint8_t>(GetEditZeroByte());
  bytes[43] = static_cast<std::uint8_t>(GetEditExtraValue());
  StoreEditOfficer(slot, r);
  return RunEditSaveLoop(kSaveTaskSave6, slot, 0, HideChosenOfficerModel);
}

void CopyTeamToWorkingRecord(int team) {
  BodyguardTeamRecord* to = GetWorkingTeam();
  const BodyguardTeamRecord* from = GetBodyguardTeam(team);
  if (to && from) std::memmove(to, from, sizeof *to);
}

void SetBodyguardDefaults() {
  BodyguardTeamRecord* t = GetWorkingTeam();
  if (!t) return;
  for (int i = 0; i < 9; ++i) t->stats[i] = static_cast<std::uint8_t>(GetBodyguardDefaultStat(i));
  t->stats[9] = 0;
  t->stats[10] = 0;
  t->exp = 0;
}

bool SaveBodyguardUnit() {
  BodyguardTeamRecord* t = GetWorkingTeam();
  if (!t) return false;
  int team = GetTeamListCursor();
  if (team < 0 || team >= kBodyguardTeams) team = 0;
  int type = GetChosenSoldierType();
  if (type < 0 || type > 4) type = 0;
  t->type = static_cast<std::uint8_t>(type);
  CopyName(t->teamName, GetEnteredTeamName());
  for (int i = 0; i < 8; ++i) CopyName(t->memberNames[i], GetEnteredMemberName(i));
  SetBodyguardDefaults();
  BodyguardTeamRecord* stored = GetBodyguardTeam(team);
  // Copies the whole record, so a byte not set above, such as byte 93, comes from the earlier
  // CopyTeamToWorkingRecord.
  if (stored) std::memmove(stored, t, sizeof *stored);
  for (int i = 0; i < 8; ++i) SetBodyguardMemberName(team, i, t->memberNames[i]);
  return RunEditSaveLoop(kSaveTaskTeamChanged, team, 1, nullptr);
}
