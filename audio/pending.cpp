// Stand-ins until sound and movies are built: a movie ends at once.
#include "audio/pending.h"

#include <string>

#include "core/stand_in_calls.h"

int PlayMovie(int movie, int skippable, void (*)()) {
  NoteStandInCall("PlayMovie " + std::to_string(movie) + " " + std::to_string(skippable));
  return 0;
}
void SetMovieMute(int mute) { NoteStandInCall("SetMovieMute " + std::to_string(mute)); }
void RequestBgmMute(int mute) { NoteStandInCall("RequestBgmMute " + std::to_string(mute)); }
void ProcessBgmRequests(int flag) { NoteStandInCall("ProcessBgmRequests " + std::to_string(flag)); }
void CloseMovie() { NoteStandInCall("CloseMovie"); }
void CreateMovieBackground() { NoteStandInCall("CreateMovieBackground"); }
void CloseMovieBackground() { NoteStandInCall("CloseMovieBackground"); }
void DestroyMovieBackground() { NoteStandInCall("DestroyMovieBackground"); }
void InitSound(HWND) { NoteStandInCall("InitSound"); }
void UpdateSoundFrame(int flag) { NoteStandInCall("UpdateSoundFrame " + std::to_string(flag)); }
void RequestBgmVolume(int volume) { NoteStandInCall("RequestBgmVolume " + std::to_string(volume)); }
void SetSoundEffectsVolume(int volume) {
  NoteStandInCall("SetSoundEffectsVolume " + std::to_string(volume));
}
