// Stand-ins for the mode screens.
#pragma once
// --- the pre-battle screen's panels until they are built: set-up, step and drawing do
// nothing; the three handlers return 4 when player 2 has joined, else 9 after one
// StepPreBattleFrame.
void InitWeaponCard();
void DrawWeaponCard();
void InitItemCard();
void DrawItemCard();
void InitConditionPanel();
void UpdateConditionPointers();
int RunPreparationMenu(int player);
int RunMapTabPanel(int player);
int RunEquipmentView(int player);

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
