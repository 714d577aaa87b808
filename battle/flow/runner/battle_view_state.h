// What the pause menu's screens may change of the battle's view and is put back when the
// battle resumes: the eight cameras, the screen layout and the stage lights' directions and
// ambient colours.
#pragma once

// 1 keeps the state (the cameras pushed on their stacks), 0 puts it back (and pops them).
void SaveBattleViewState(int save);
