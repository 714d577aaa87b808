/*
 * Keeps a fixed table of function pairs by action number and runs a pair, in order, for a fighter
 * whose character slot is in use.
 */
#include "battle/combat/hits/special_actions.h"

#include "battle/state/character_table.h"

namespace {
SpecialActionEntry g_entries[kSpecialActionCount];
bool InTable(int action) { return action >= 0 && action < kSpecialActionCount; }
}  // namespace

void SetSpecialActionEntry(int action, const SpecialActionEntry& entry) {
  if (InTable(action)) g_entries[action] = entry;
}

SpecialActionEntry GetSpecialActionEntry(int action) {
  return InTable(action) ? g_entries[action] : SpecialActionEntry{};
}

void ResetSpecialActionEntries() {
  for (SpecialActionEntry& e : g_entries) e = {};
}

void StartSpecialAction(int action, int character) {
  if (!InTable(action) || character < 0 || character >= kFighterCount) return;
  const CharacterRecord* c = GetCharacterRecord(character);
  if (!c || c->selfIndex == kFreeCharacterSlot) return;
  // The entry is copied before the calls, so a start function that changes this table entry does
  // not change which set-up runs.
  const SpecialActionEntry entry = g_entries[action];
  if (entry.start) entry.start(character);
  if (entry.setUp) entry.setUp(character);
}
