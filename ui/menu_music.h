// The menus' music: the track last requested, so that a screen asking again for what plays
// does not restart it.
#pragma once

inline constexpr int kNoMenuTrack = 42;

// Requests the track (endless, at the configured volume) unless it is the menu track already.
void RequestMenuBgm(int track);
// Stops the sound effects and the music, pumps the sound frame once; no menu track after it.
void StopMenuMusic();
int GetMenuBgmTrack();
// Forgets the menu track without touching sound (start of a run, tests).
void ClearMenuBgmTrack();
