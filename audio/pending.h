// Stand-ins for sound and movies.
#pragma once
#include "platform/base/win32.h"
int PlayMovie(int movie, int skippable, void (*callback)());
void SetMovieMute(int mute);
void RequestBgmMute(int mute);
void ProcessBgmRequests(int flag);
void CloseMovie();
void CreateMovieBackground();
void CloseMovieBackground();
void DestroyMovieBackground();
void InitSound(HWND window);
void UpdateSoundFrame(int flag);
// Music volume (14-bit), carried out with the frame's music requests.
void RequestBgmVolume(int volume);
// Volume of every sound effect (14-bit).
void SetSoundEffectsVolume(int volume);
