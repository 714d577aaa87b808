// The bodyguard page of the preparation menu: a player's team, count, soldier type and colour,
// each change stored in the player's bodyguard set-up at once.
#pragma once

struct GuardPanelRecord {
  int state = 6;  // 0 sliding in, 1 shown, 2 sliding out, 6 hidden
  int slideCounter = 0, blinkCounter = 0;
  int rowCursor = 4;  // 0 team, 1 count, 2 type, 3 colour, 4 none
  int team = 0, count = 0, type = 0, colour = 0;
};

// Each returns whether the value changed (and plays the row's sound when it did).
bool CycleGuardTeam(int player, bool right);
bool StepGuardCount(int player, bool right);
bool CycleGuardType(int player, bool right);
bool CycleGuardColour(int player, bool right);
bool IsGuardColourOffered(int colour);
// Rereads the set-up; a hidden panel starts sliding in with no row chosen.
void RefreshGuardPanel(int player);

void InitGuardPanel();
void StepGuardPanel();
void DrawGuardPanel();
GuardPanelRecord& GetGuardPanelRecord();
