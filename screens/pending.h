// Stand-ins for the mode screens.
#pragma once
// --- the item system's four per-level value tables (item 0..3, by item level) until they are
// built: 0 unless a test set an answer.
int GetItemLevelValue(int table, int level);
void SetItemLevelValueStandIn(int table, int level, int value);
void ResetItemLevelValueStandIn();

// --- the versus result the battle calls until it is built: noted "InitVersusResult",
// "FreeVersusResult" and "RunVersusResult"; the runner answers StandInResult of its name
// (0: resume).
void InitVersusResult();
void FreeVersusResult();
int RunVersusResult(int player);
