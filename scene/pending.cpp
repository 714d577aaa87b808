// Stand-in until the scene player is built: the sequence ends at once.
#include "scene/pending.h"

#include "core/pending.h"

int PlaySceneSequence() {
  NoteStandInCall("PlaySceneSequence");
  return 0;
}
