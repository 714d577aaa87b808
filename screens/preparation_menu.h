// The preparation menu's three options (weapon, equipment, bodyguards) over the status panel:
// each option moves through 12-frame transitions.
#pragma once

inline constexpr int kPreparationOptions = 3, kPreparationTransitionFrames = 12;

struct PreparationOption {
  int state = 6;  // 0 appearing, 1 idle, 2 leaving, 3 rising, 4 open, 5 returning, 6 hidden
  int timer = 0;
  int mark = 2;   // 0 under the cursor, 1 opened, 2 other
};

struct PreparationMenuRecord {
  PreparationOption options[kPreparationOptions];
  int blinkCounter = 0;
};

// The option after an up (-1) or down (+1) move, wrapping over 0..2.
int MovePreparationCursor(int option, int delta);
// Starts a transition of one option (timer 0).
void SetPreparationOptionState(int option, int state);
// Cursor option mark 0, the others 2.
void SetPreparationMarks(int cursor);

void InitPreparationMenu();
void StepPreparationMenu();
void DrawPreparationMenu();
PreparationMenuRecord& GetPreparationMenuRecord();
