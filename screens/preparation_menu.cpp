/*
 * Keeps one file-local menu record whose three options run small timed state machines. Setters
 * start a state at timer 0, and the step function counts every timer and moves finished
 * transitions on.
 */
#include "screens/preparation_menu.h"

namespace {

PreparationMenuRecord g_menu;

}  // namespace

int MovePreparationCursor(int option, int delta) {
  // C++ remainders can be negative: option 0 with delta -1 gives -1, then 2 after adding 3.
  return ((option + delta) % kPreparationOptions + kPreparationOptions) % kPreparationOptions;
}

void SetPreparationOptionState(int option, int state) {
  if (option < 0 || option >= kPreparationOptions) return;
  g_menu.options[option].state = state;
  g_menu.options[option].timer = 0;
}

void SetPreparationMarks(int cursor) {
  for (int i = 0; i < kPreparationOptions; ++i) g_menu.options[i].mark = i == cursor ? 0 : 2;
}

void InitPreparationMenu() { g_menu = PreparationMenuRecord{}; }

void StepPreparationMenu() {
  ++g_menu.blinkCounter;
  for (PreparationOption& o : g_menu.options) {
    if (++o.timer < kPreparationTransitionFrames) continue;
    switch (o.state) {
      case 0:
      case 5: o.state = 1; break;
      case 2: o.state = 6; break;
      case 3: o.state = 4; break;
      default: break;
    }
  }
}

PreparationMenuRecord& GetPreparationMenuRecord() { return g_menu; }
