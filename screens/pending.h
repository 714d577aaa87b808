// Stand-ins for the mode screens.
#pragma once
// --- the pre-battle screen's panels until they are built: set-up, step and drawing do
// nothing; the three handlers return 4 when player 2 has joined, else 9 after one
// StepPreBattleFrame; the status panel switches between shown (1) and hidden (6) at once.
void InitStatusPanel();
void StepStatusPanel();
void DrawStatusPanel();
void InitWeaponCard();
void DrawWeaponCard();
void InitItemCard();
void DrawItemCard();
void InitPreparationMenu();
void StepPreparationMenu();
void DrawPreparationMenu();
void InitEquipPanel();
void StepEquipPanel();
void DrawEquipPanel();
void InitGuardPanel();
void StepGuardPanel();
void DrawGuardPanel();
void InitConditionPanel();
void UpdateConditionPointers();
int RunPreparationMenu(int player);
int RunMapTabPanel(int player);
int RunEquipmentView(int player);
void OpenStatusPanel(int player, int kind);
void CloseStatusPanel();
int GetStatusPanelState();
