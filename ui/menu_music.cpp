/*
 * Passes a music request on only when it differs from the remembered track; a stop forgets the
 * track, so the next request goes through.
 */
#include "ui/menu_music.h"

#include "audio/bgm_requests.h"
#include "audio/sound_front_end.h"

namespace {
int g_menuTrack = kNoMenuTrack;
}  // namespace

void RequestMenuBgm(int track) {
  if (track == g_menuTrack) return;
  RequestBgmTrack(track, -1);
  g_menuTrack = track;
}

void StopMenuMusic() {
  StopAllSoundEffects();
  RequestBgmStop();
  UpdateSoundFrame(1);
  g_menuTrack = kNoMenuTrack;
}

int GetMenuBgmTrack() { return g_menuTrack; }
void ClearMenuBgmTrack() { g_menuTrack = kNoMenuTrack; }
