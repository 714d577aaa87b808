// The fighters' special actions by number (the officer AI starts 0, 1, 2, 3, 17 and 18 when its
// valdo gauge is full): each number's table entry holds what starts the action and what sets
// the fighter up for it. The code of an action registers its entry.
#pragma once

inline constexpr int kSpecialActionCount = 32;

struct SpecialActionEntry {
  void (*start)(int character);
  void (*setUp)(int character);
};

// Entry `action` (outside 0..31: ignored); an empty entry clears it.
void SetSpecialActionEntry(int action, const SpecialActionEntry& entry);
SpecialActionEntry GetSpecialActionEntry(int action);
void ResetSpecialActionEntries();

// The entry's start, then its set-up, for fighter `character`; nothing for an empty entry, an
// action outside the table, or a character that is not a fighter in play.
void StartSpecialAction(int action, int character);
