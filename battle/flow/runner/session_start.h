// The start, resume and end of a battle session: the session record filled for the selected
// stage and mode (or taken back from a suspended battle), then the scenario, the placement, the
// groups, the units, the model roster and the messages set up in their fixed order; and the
// battle's writers of a suspend image.
#pragma once

struct SuspendBlock;

void BeginBattleSession(int kind);  // 1 demo, 4 story, 5 free, 6 versus, 7 challenge
void ResumeBattleSession();
void EndBattleSession();
// The suspend image's battle part, its writers in their order.
void CaptureBattleSuspendState(SuspendBlock* image);
