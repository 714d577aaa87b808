/*
 * Gathers music requests as bits in one flag byte with a single set of parameters, so a later
 * request of a kind replaces an earlier one, and applies them to g_BgmStream when
 * ProcessBgmRequests runs. The fade-over is a small state machine on top: each UpdateBgmCrossfade
 * call posts ordinary requests, which take effect only at the next ProcessBgmRequests. The volume
 * is held twice, in g_requests for the running stream and in g_music as the level at which the
 * next track opens.
 */
#include "audio/bgm_requests.h"

#include <cstdio>

#include "audio/music_stream_player.h"
#include "audio/sound_buffers.h"
#include "audio/sound_front_end.h"
#include "core/debug_log.h"
#include "save/save_options.h"

namespace {

// Bits the play and stop requests clear besides each other's.
constexpr std::uint8_t kBgmRequestBit2 = 0x04;

// currentTrack is set when a track is requested, not when it starts, and neither a stop nor
// ResetBgmState clears it; -1 means none requested yet.
struct Requests {
  std::uint8_t flags = 0;
  int track = 0;
  int loops = 0;
  int volume = 0;
  int currentTrack = -1;
} g_requests;

struct Music {
  int volume = 0;  // the next track starts with it; the fade-over lowers it
  int eventFlag = 0;
  int fadeState = kBgmFadeIdle;
  int fadeTrack = 0;
  int fadeLoops = 0;
  int fadeTarget = 0;
} g_music;

// Indexed by track number, so the order of the entries matters.
const char* const kTrackPaths[kBgmTrackCount] = {
    ".\\media\\bgm\\wbs4\\BG00_4ch.wbs", ".\\media\\bgm\\wbs4\\BG01_4ch.wbs",
    ".\\media\\bgm\\wbs4\\BG02_4ch.wbs", ".\\media\\bgm\\wbs4\\BG03_4ch.wbs",
    ".\\media\\bgm\\wbs4\\BG04_4ch.wbs", ".\\media\\bgm\\wbs4\\BG05_4ch.wbs",
    ".\\media\\bgm\\wbs4\\BG06_4ch.wbs", ".\\media\\bgm\\wbs4\\BG07_4ch.wbs",
    ".\\media\\bgm\\wbs4\\BG08_4ch.wbs", ".\\media\\bgm\\wbs4\\BG09_4ch.wbs",
    ".\\media\\bgm\\wbs4\\BG10_4ch.wbs", ".\\media\\bgm\\wbs4\\BG11_4ch.wbs",
    ".\\media\\bgm\\wbs4\\BG12_4ch.wbs", ".\\media\\bgm\\wbs4\\BG13_4ch.wbs",
    ".\\media\\bgm\\wbs4\\BG14_4ch.wbs", ".\\media\\bgm\\wbs4\\BG15_4ch.wbs",
    ".\\media\\bgm\\wbs4\\BG16_4ch.wbs", ".\\media\\bgm\\wbs4\\BG17_4ch.wbs",
    ".\\media\\bgm\\wbs4\\BG18_4ch.wbs", ".\\media\\bgm\\wbs4\\BG19_4ch.wbs",
    ".\\media\\bgm\\wbs4\\BG20_4ch.wbs", ".\\media\\bgm\\wbs4\\BG21_4ch.wbs",
    ".\\media\\bgm\\wbs4\\BG22_4ch.wbs", ".\\media\\bgm\\wbs4\\BG23_4ch.wbs",
    ".\\media\\bgm\\wbs4\\BG24_4ch.wbs", ".\\media\\bgm\\wbs4\\BG25_4ch.wbs",
    ".\\media\\bgm\\wbs4\\BG26_4ch.wbs", ".\\media\\bgm\\wbs4\\BG27_4ch.wbs",
    ".\\media\\bgm\\wbs4\\BG28_4ch.wbs", ".\\media\\bgm\\wbs4\\BG29j.wbs",
    ".\\media\\bgm\\wbs4\\BG30_4ch.wbs", ".\\media\\bgm\\wbs4\\BG31_4ch.wbs",
    ".\\media\\bgm\\wbs4\\BG32_4ch.wbs", ".\\media\\bgm\\wbs4\\BG33_4ch.wbs",
    ".\\media\\bgm\\wbs4\\BG34_4ch.wbs", ".\\media\\bgm\\wbs4\\BG35_4ch.wbs",
    ".\\media\\bgm\\wbs4\\BG36_4ch.wbs", ".\\media\\bgm\\wbs4\\BG37_4ch.wbs",
    ".\\media\\bgm\\wbs4\\BG38_4ch.wbs", ".\\media\\bgm\\wbs4\\BG39_4ch.wbs",
    ".\\media\\bgm\\wbs4\\BG40_4ch.wbs", ".\\media\\bgm\\wbs4\\BG41_4ch.wbs",
};

// Scales the 14-bit volume to 0..1: 16383 gives 1.0 and 8000 about 0.49.
float PlayerVolume(int v) { return static_cast<float>(v) / 16383.0f; }

}  // namespace

const char* GetBgmTrackPath(int track) {
  return track >= 0 && track < kBgmTrackCount ? kTrackPaths[track] : nullptr;
}

int RequestBgmTrack(int track, int loops) {
  MarkBgmTrackHeard(track);
  if (!IsSoundReady()) return -1;
  g_requests.track = track;
  g_requests.currentTrack = track;
  g_requests.loops = loops;
  // The mask keeps volume, mute and unmute but drops a pending stop, so the later of play and stop
  // wins: volume and stop (0x0A) become volume and play (0x09).
  g_requests.flags = static_cast<std::uint8_t>((g_requests.flags & 0xC9) | kBgmRequestPlay);
  return 0;
}

int RequestBgmStop() {
  if (!IsSoundReady()) return -1;
  // The reverse of the play mask: a pending play is dropped, so 0x09 becomes 0x0A.
  g_requests.flags = static_cast<std::uint8_t>((g_requests.flags & 0xCA) | kBgmRequestStop);
  return 0;
}

int RequestBgmVolume(int volume) {
  if (!IsSoundReady()) return -1;
  g_requests.flags |= kBgmRequestVolume;
  // The mask wraps rather than clamps: 16384 becomes 0, so callers must stay within 0..16383.
  g_requests.volume = g_music.volume = volume & kBgmVolumeMax;
  return 0;
}

int RequestBgmMute(int mute) {
  if (!IsSoundReady()) return 0;
  if (mute == 1) g_requests.flags |= kBgmRequestMute;
  if (mute == 0) g_requests.flags |= kBgmRequestUnmute;
  return 0;
}

// Volume and stop bits are cleared only on success, so a failed call is tried again next time;
// mute, unmute and play are tried once. If mute and unmute are both pending, unmute runs second
// and decides.
void ProcessBgmRequests(int) {
  if (!IsSoundReady() || g_requests.flags == 0) return;
  std::uint8_t& flags = g_requests.flags;
  if (flags & kBgmRequestMute) {
    g_BgmStream.SetMute(1);
    flags &= static_cast<std::uint8_t>(~kBgmRequestMute);
  }
  if (flags & kBgmRequestUnmute) {
    g_BgmStream.SetMute(0);
    flags &= static_cast<std::uint8_t>(~kBgmRequestUnmute);
  }
  if ((flags & kBgmRequestVolume) &&
      SUCCEEDED(g_BgmStream.SetVolume(PlayerVolume(g_requests.volume), true)))
    flags &= static_cast<std::uint8_t>(~kBgmRequestVolume);
  if ((flags & kBgmRequestStop) && SUCCEEDED(g_BgmStream.Stop()))
    flags &= static_cast<std::uint8_t>(~(kBgmRequestPlay | kBgmRequestStop | kBgmRequestBit2));
  if (flags & kBgmRequestPlay) {
    // Takes g_music.volume, so the track opens at the latest requested level even if SetVolume has
    // just failed.
    StartBgmTrack(g_requests.track, g_requests.loops, g_music.volume);
    flags &= static_cast<std::uint8_t>(~(kBgmRequestPlay | kBgmRequestBit2));
  }
}

int StartBgmTrack(int track, int loops, int volume) {
  const char* path = GetBgmTrackPath(track);
  // An unknown track is only logged, and the stream is left as it was.
  if (path)
    g_BgmStream.Open(path, loops, 0, PlayerVolume(volume), kSoundSourceContainer);
  else
    DebugLog("music: there is no track %d\n", track);
  return 0;
}

// Calling this during a fade replaces the next track and goes on lowering from the present volume.
// The target is read once here, so a setting changed during the fade is not picked up.
void StartBgmCrossfade(int track, int loops) {
  if (!IsSoundReady()) return;
  g_music.fadeTrack = track;
  g_music.fadeLoops = loops;
  g_music.fadeState = kBgmFadeLowering;
  g_music.fadeTarget = GetBgmVolumeScaled(loops == -1 ? 1 : 0);
}

// Moves the fade on by one step per call. From volume 1000, three calls lower it to 744, 488 and
// 232, the fourth posts the stop, the fifth requests the new track and the sixth returns to idle.
void UpdateBgmCrossfade() {
  if (!IsSoundReady()) return;
  switch (g_music.fadeState) {
    case kBgmFadeLowering:
      if (g_music.volume >= kBgmFadeStep) {
        RequestBgmVolume(g_music.volume - kBgmFadeStep);
      } else {
        // Drops everything still pending, mute and unmute included, leaving just the stop.
        g_requests.flags = 0;
        RequestBgmStop();
        g_music.fadeState = kBgmFadeStarting;
      }
      break;
    case kBgmFadeStarting:
      // Also restores g_music.volume; without this the new track would open at the faded level.
      RequestBgmVolume(g_music.fadeTarget);
      RequestBgmTrack(g_music.fadeTrack, g_music.fadeLoops);
      g_music.fadeState = kBgmFadeStarted;
      break;
    case kBgmFadeStarted:
      g_music.fadeState = kBgmFadeIdle;
      break;
    default:
      break;
  }
}

int GetBgmCrossfadeState() { return g_music.fadeState; }

// The states and pending requests are cleared even without sound, but then the volume stays as it
// was and the result is false. A track already playing is not stopped.
bool ResetBgmState() {
  g_music.fadeState = kBgmFadeIdle;
  g_music.eventFlag = 0;
  g_requests.flags = 0;
  if (!IsSoundReady()) return false;
  g_requests.volume = g_music.volume = GetBgmVolumeScaled(0) & kBgmVolumeMax;
  return true;
}

int GetBgmStreamStatus() {
  if (!IsSoundReady()) return 0;
  const std::uint8_t s = g_BgmStream.GetStatus();
  // Rearranges the player's status bits: 0, 3, 1, 6, 2 and 7 move to 0, 1, 2, 3, 5 and 6, and
  // result bit 4 stays 0. For example 0x09 becomes 0x03 and 0x82 becomes 0x44.
  return (s & 0x01) | ((s >> 3) & 1) << 1 | ((s >> 1) & 1) << 2 | ((s >> 6) & 1) << 3 |
         ((s >> 2) & 1) << 5 | ((s >> 7) & 1) << 6;
}

int GetCurrentBgmTrack() { return g_requests.currentTrack; }
int GetBgmVolume() { return g_music.volume; }
void SetEventBgmFlag(int on) { g_music.eventFlag = on; }
int GetEventBgmFlag() { return g_music.eventFlag; }
std::uint8_t GetBgmRequestFlags() { return g_requests.flags; }
