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
void ApplyBgmVolume(int flag);
