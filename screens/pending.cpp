// Stand-ins until the mode screens are built.
#include "screens/pending.h"

#include <map>
#include <utility>

namespace {
// Keyed by {table, level}; pairs that were never set are simply absent.
std::map<std::pair<int, int>, int> g_itemLevelValues;
}  // namespace

int GetItemLevelValue(int table, int level) {
  // find rather than operator[], so asking for an unset pair answers 0 without adding an entry to
  // the map.
  const auto it = g_itemLevelValues.find({table, level});
  return it == g_itemLevelValues.end() ? 0 : it->second;
}
void SetItemLevelValueStandIn(int table, int level, int value) { g_itemLevelValues[{table, level}] = value; }
void ResetItemLevelValueStandIn() { g_itemLevelValues.clear(); }

#include "core/stand_in_calls.h"

void InitVersusResult() { NoteStandInCall("InitVersusResult"); }
void FreeVersusResult() { NoteStandInCall("FreeVersusResult"); }
// The player number is ignored.
int RunVersusResult(int) {
  NoteStandInCall("RunVersusResult");
  return StandInResult("RunVersusResult");
}
