// The music stream player: one music file at a time through a 3-second streaming buffer of six
// half-second blocks, refilled by its own thread on the buffer's position notifications. The
// main thread opens, stops and sets volumes; every access to the stream, from either thread, is
// made under the player's lock.
#pragma once
#include <atomic>
#include <cstdint>

#include "audio/sound_buffers.h"
#include "platform/base/messages.h"
#include "platform/base/sync.h"

inline constexpr DWORD kBgmStreamBlocks = 6;
// Larger blocks would make a buffer no music needs; such a format is refused.
inline constexpr DWORD kBgmStreamMaxBlockBytes = 1u << 20;
// How long Shutdown waits for the streaming thread.
inline constexpr DWORD kBgmStreamJoinMilliseconds = 2000;
// Posted to the streaming thread: it answers once it has handled every event set before.
inline constexpr UINT kBgmStreamSyncMessage = WM_APP + 0x107;

class BgmStreamPlayer {
 public:
  // Creates the buffer manager around the device, the two events and the streaming thread.
  HRESULT Init(IDirectSound8* directSound);
  // Plays the file (kind 0 WAV, 1 music container) with `loops` further passes from its loop
  // point (-1 endless) at volume x (0..1). The previous stream goes once the file has been read.
  HRESULT Open(const char* path, int loops, int notRead, float volume, int kind);
  HRESULT Stop();
  std::uint8_t GetStatus();
  HRESULT SetVolume(float x, bool takeLock);
  // Attenuation by x (0..1) on top of the volume; outside that E_INVALIDARG.
  HRESULT SetVolumeScale(float x);
  HRESULT SetMute(std::uint8_t mute);
  HRESULT ApplyVolume(bool takeLock);
  // Ends the thread (WM_QUIT) and frees everything. A thread that has not ended within the
  // bound is named on stderr and left running with everything it uses; calling again later
  // finishes the job.
  HRESULT Shutdown(DWORD joinMilliseconds = kBgmStreamJoinMilliseconds);

  // Block alignment and rate of a file, opened briefly as a source of that kind.
  static HRESULT ReadWavInfo(const char* path, WORD* blockAlign, DWORD* rate);
  static HRESULT ReadWbsInfo(const char* path, WORD* blockAlign, DWORD* rate);
  // Half a second of the format, in whole frames.
  static std::uint64_t BlockSizeFor(DWORD rate, WORD blockAlign);

  // True once the streaming thread has handled every event and message that came before the
  // call; false when it did not answer within the time (or there is no thread).
  bool WaitForStreamThread(DWORD milliseconds);

  // For tests and diagnostics. The stream is read under Lock().
  CRITICAL_SECTION* Lock() { return &lock_; }
  StreamingSoundBuffer* Stream() { return stream_; }
  HANDLE NotificationEvent() const { return notificationEvent_; }
  HANDLE Thread() const { return thread_; }
  LONG Volume() const { return volume_; }
  LONG SavedVolume() const { return savedVolume_; }
  LONG Attenuation() const { return attenuation_; }

 private:
  friend DWORD RunBgmStreamThread(LPVOID player);
  void HandleNotification();
  void HandleCommand();
  bool DrainMessages();  // false on WM_QUIT

  SoundBufferManager* manager_ = nullptr;
  StreamingSoundBuffer* stream_ = nullptr;
  CRITICAL_SECTION lock_{};
  LONG volume_ = 0;
  LONG attenuation_ = 0;
  LONG savedVolume_ = 0;
  std::uint8_t mute_ = 0;
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  HANDLE notificationEvent_ = nullptr;
  HANDLE commandEvent_ = nullptr;
  HANDLE syncEvent_ = nullptr;
  bool running_ = false;
  bool quitPosted_ = false;
  std::uint32_t syncTicket_ = 0;
  std::atomic<std::uint32_t> syncAnswered_{0};
};

extern BgmStreamPlayer g_BgmStream;

// The streaming thread: waits on the notification event, the command event and its queue.
DWORD RunBgmStreamThread(LPVOID player);
