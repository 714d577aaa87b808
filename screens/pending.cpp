// Stand-ins until the mode screens are built.
#include "screens/pending.h"

#include "core/stand_in_calls.h"

void ReleaseModeScreenModel() { NoteStandInCall("ReleaseModeScreenModel"); }
void FreeBattlefieldMap() { NoteStandInCall("FreeBattlefieldMap"); }
