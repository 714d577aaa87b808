// The marker of a suspended battle being resumed: set by the runners of the modes that continue
// one, cleared by the others and by the battle loop once it runs; every set-up step that
// restores instead of starting fresh reads it.
#pragma once

bool IsBattleResumePending();
void SetBattleResumePending(bool on);
