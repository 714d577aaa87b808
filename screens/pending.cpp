// Stand-ins until the mode screens are built.
#include "screens/pending.h"

#include <map>
#include <utility>

#include "screens/pre_battle_screen.h"

namespace {
int PanelHandlerStandIn() {
  if (GetPreBattleControl().joined) return 4;
  StepPreBattleFrame();
  return GetPreBattleControl().joined ? 4 : 9;
}
}  // namespace

void InitWeaponCard() {}
void DrawWeaponCard() {}
void InitItemCard() {}
void DrawItemCard() {}
void InitConditionPanel() {}
void UpdateConditionPointers() {}
int RunPreparationMenu(int) { return PanelHandlerStandIn(); }
int RunMapTabPanel(int) { return PanelHandlerStandIn(); }
int RunEquipmentView(int) { return PanelHandlerStandIn(); }

namespace {
std::map<std::pair<int, int>, int> g_itemLevelValues;
}  // namespace

int GetItemLevelValue(int table, int level) {
  const auto it = g_itemLevelValues.find({table, level});
  return it == g_itemLevelValues.end() ? 0 : it->second;
}
void SetItemLevelValueStandIn(int table, int level, int value) { g_itemLevelValues[{table, level}] = value; }
void ResetItemLevelValueStandIn() { g_itemLevelValues.clear(); }

#include "core/stand_in_calls.h"

void InitVersusResult() { NoteStandInCall("InitVersusResult"); }
void FreeVersusResult() { NoteStandInCall("FreeVersusResult"); }
int RunVersusResult(int) {
  NoteStandInCall("RunVersusResult");
  return StandInResult("RunVersusResult");
}
