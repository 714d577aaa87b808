// Stand-ins until the mode screens are built.
#include "screens/pending.h"

#include "screens/pre_battle_screen.h"

namespace {
int g_statusPanelState = 6;

int PanelHandlerStandIn() {
  if (GetPreBattleControl().joined) return 4;
  StepPreBattleFrame();
  return GetPreBattleControl().joined ? 4 : 9;
}
}  // namespace

void InitStatusPanel() { g_statusPanelState = 6; }
void StepStatusPanel() {}
void DrawStatusPanel() {}
void InitWeaponCard() {}
void DrawWeaponCard() {}
void InitItemCard() {}
void DrawItemCard() {}
void InitPreparationMenu() {}
void StepPreparationMenu() {}
void DrawPreparationMenu() {}
void InitEquipPanel() {}
void StepEquipPanel() {}
void DrawEquipPanel() {}
void InitGuardPanel() {}
void StepGuardPanel() {}
void DrawGuardPanel() {}
void InitConditionPanel() {}
void UpdateConditionPointers() {}
int RunPreparationMenu(int) { return PanelHandlerStandIn(); }
int RunMapTabPanel(int) { return PanelHandlerStandIn(); }
int RunEquipmentView(int) { return PanelHandlerStandIn(); }
void OpenStatusPanel(int, int) { g_statusPanelState = 1; }
void CloseStatusPanel() { g_statusPanelState = 6; }
int GetStatusPanelState() { return g_statusPanelState; }
