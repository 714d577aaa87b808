// Saving a created officer or a rebuilt bodyguard team: the officer record's defaults and its
// random rolls, the team's completion, and the save loop that stores either in the save record
// and writes the save file (asking whether to give up after a failed write). Main thread, inside
// the edit mode.
#pragma once
#include <cstdint>

// Bytes 0..47 of the working officer record from the preset of gender 0..1 and stat class 0..3
// (out of range reads as 0); bytes 48..63 cleared.
void SetOfficerDefaults(int gender, int statClass);
// One bit of 0..5 always, each bit besides with 16 %.
int RollBonusMask();
// 0..4, reached with 30, 50, 70, 90, 100 % at each try.
int RollExtraValue();
// Stores the working officer into the chosen slot and writes the save file: true when saved,
// false when the player gave up after a failed write (the save record is then as before).
bool SaveNewOfficer();

// The whole 96-byte team into the working team record.
void CopyTeamToWorkingRecord(int team);
// The rebuilt team's stats and counters: the default stats, bytes 91 and 92 and the experience
// 0 (byte 93 is kept).
void SetBodyguardDefaults();
// Stores the rebuilt team and writes the save file: true when saved, false when given up.
bool SaveBodyguardUnit();
