// Music requests: game code posts play, stop, volume, mute and unmute requests; the sound frame
// carries them out on the music stream player once per frame, in a fixed order. On top sits the
// fade-over (the current track lowered frame by frame, stopped, the next one started) and the
// table of the 42 tracks. Requests return -1 and change nothing while sound is not ready.
#pragma once
#include <cstdint>

inline constexpr int kBgmTrackCount = 42;
inline constexpr int kBgmVolumeMax = 0x3FFF;
inline constexpr int kBgmFadeStep = 256;

// Request flags.
inline constexpr std::uint8_t kBgmRequestPlay = 0x01;
inline constexpr std::uint8_t kBgmRequestStop = 0x02;
inline constexpr std::uint8_t kBgmRequestVolume = 0x08;
inline constexpr std::uint8_t kBgmRequestMute = 0x40;
inline constexpr std::uint8_t kBgmRequestUnmute = 0x80;

// Fade-over states.
inline constexpr int kBgmFadeIdle = 0;
inline constexpr int kBgmFadeLowering = 1;
inline constexpr int kBgmFadeStarting = 2;
inline constexpr int kBgmFadeStarted = 3;

// ".\media\bgm\wbs4\BG07_4ch.wbs" for track 7 (29 is "BG29j.wbs"); null outside 0..41.
const char* GetBgmTrackPath(int track);

// loops: -1 endless, 0 once, n further passes. Marks the track heard even without sound.
int RequestBgmTrack(int track, int loops);
int RequestBgmStop();
// 14-bit volume; it also becomes the current volume.
int RequestBgmVolume(int volume);
// 1 mutes, 0 unmutes, anything else nothing; always 0.
int RequestBgmMute(int mute);
// Carries out the pending requests: mute, unmute, volume, stop, play. The argument is not read.
void ProcessBgmRequests(int notRead = 0);
// Opens the track's file on the stream player; always 0.
int StartBgmTrack(int track, int loops, int volume);
void StartBgmCrossfade(int track, int loops);
void UpdateBgmCrossfade();
int GetBgmCrossfadeState();
// Clears requests, the fade-over and the event-music flag; takes the configured volume.
bool ResetBgmState();
int GetBgmStreamStatus();

int GetCurrentBgmTrack();
int GetBgmVolume();
void SetEventBgmFlag(int on);
int GetEventBgmFlag();
std::uint8_t GetBgmRequestFlags();
