// Stand-ins until the mode screens are built.
#include "screens/pending.h"

#include "core/stand_in_calls.h"

namespace {
struct PendingArmyGroup {
  bool present = false;
  int player = 2;
  int state = 0;
};
PendingArmyGroup g_pendingArmyGroups[2][10];
const PendingArmyGroup* PendingGroup(int side, int group) {
  return side >= 0 && side < 2 && group >= 0 && group < 10 ? &g_pendingArmyGroups[side][group]
                                                           : nullptr;
}
}  // namespace

bool IsArmyGroupPresent(int side, int group) {
  const PendingArmyGroup* g = PendingGroup(side, group);
  return g && g->present;
}
int FindPlayerOfGroupCommander(int side, int group) {
  const PendingArmyGroup* g = PendingGroup(side, group);
  return g ? g->player : 2;
}
int GetArmyGroupStateAtTime(int, int side, int group) {
  const PendingArmyGroup* g = PendingGroup(side, group);
  return g ? g->state : 0;
}
void SetPendingArmyGroup(int side, int group, bool present, int player, int state) {
  if (PendingGroup(side, group)) g_pendingArmyGroups[side][group] = {present, player, state};
}
void ResetPendingArmyGroups() {
  for (auto& side : g_pendingArmyGroups)
    for (PendingArmyGroup& g : side) g = {};
}
