/*
 * Keeps one music stream filled from a background thread while callers open, stop and set volumes
 * from theirs. Init makes the lock, the events and the thread; Open builds a stream and hands it
 * the notification and command events; the thread then starts playback on the command event and
 * refills on the notification event. A third event carries answers back to WaitForStreamThread.
 * The stream pointer is swapped and used under the lock, and Shutdown frees things only once the
 * thread has ended.
 */
#include "audio/music_stream_player.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

#include "audio/music_container.h"
#include "audio/sound_volume.h"
#include "audio/wav_sound_source.h"
#include "core/debug_log.h"
#include "platform/base/clock.h"

// Constant-initialised and never torn down: the streaming thread may outlive static destruction.
constinit BgmStreamPlayer g_BgmStream;
static_assert(std::is_trivially_destructible_v<BgmStreamPlayer>);

namespace {

// Creation flags of the stream buffer: volume control and position notification, accurate
// cursors (the manager adds global focus and a software buffer).
constexpr DWORD kStreamCreationFlags = 0x10180;

// Scoped hold on a critical section that may also be told to hold nothing. Critical sections are
// recursive, so SetMute can keep its own hold while ApplyVolume(true) enters a second time.
class Hold {
 public:
  // With take false the pointer stays null and the destructor leaves nothing; callers use this
  // before Init, when the section is not yet initialised.
  Hold(CRITICAL_SECTION* lock, bool take) : lock_(take ? lock : nullptr) {
    if (lock_) EnterCriticalSection(lock_);
  }
  ~Hold() {
    if (lock_) LeaveCriticalSection(lock_);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  CRITICAL_SECTION* lock_;
};

// The source is a local, so it is gone again on return and CreateStream opens the file anew.
// Either output pointer may be null.
template <class Source>
HRESULT ReadInfo(const char* path, WORD* blockAlign, DWORD* rate) {
  Source source;
  HRESULT hr = source.Open(path, nullptr, kSoundSourceRead, 0);
  if (FAILED(hr)) return hr;
  const WAVEFORMATEX* format = source.GetFormat();
  if (!format || source.GetSize() == 0) return E_FAIL;
  if (blockAlign) *blockAlign = format->nBlockAlign;
  if (rate) *rate = format->nSamplesPerSec;
  return S_OK;
}

}  // namespace

// A second call while running returns S_OK and keeps the first device.
HRESULT BgmStreamPlayer::Init(IDirectSound8* directSound) {
  if (running_) return S_OK;
  if (!directSound) return E_INVALIDARG;
  manager_ = new SoundBufferManager();
  manager_->Attach(directSound);
  InitializeCriticalSection(&lock_);
  // In-process and unnamed: nothing else has any business setting it.
  notificationEvent_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  commandEvent_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  syncEvent_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  volume_ = attenuation_ = savedVolume_ = 0;
  mute_ = 0;
  quitPosted_ = false;
  // The lock and the events must exist first: the thread copies the event handles as soon as it
  // starts.
  thread_ = CreateThread(nullptr, 0, RunBgmStreamThread, this, 0, &threadId_);
  if (!notificationEvent_ || !commandEvent_ || !syncEvent_ || !thread_) {
    std::fprintf(stderr, "music: the streaming thread could not be started; no music plays\n");
    for (HANDLE h : {notificationEvent_, commandEvent_, syncEvent_, thread_})
      if (h) CloseHandle(h);
    notificationEvent_ = commandEvent_ = syncEvent_ = thread_ = nullptr;
    DeleteCriticalSection(&lock_);
    delete manager_;
    manager_ = nullptr;
    return E_OUTOFMEMORY;
  }
  running_ = true;
  return S_OK;
}

// Three seconds split into six blocks, in 64 bits so that no rate can overflow, then cut down to
// whole frames. For 11025 Hz and 4-byte frames: 44100 × 3 / 6 = 22050, less the remainder 2, gives
// 22048.
std::uint64_t BgmStreamPlayer::BlockSizeFor(DWORD rate, WORD blockAlign) {
  if (blockAlign == 0) return 0;
  const std::uint64_t n = std::uint64_t{rate} * blockAlign * 3 / 6;
  return n - n % blockAlign;
}

HRESULT BgmStreamPlayer::ReadWavInfo(const char* path, WORD* blockAlign, DWORD* rate) {
  return ReadInfo<WavSoundSource>(path, blockAlign, rate);
}

HRESULT BgmStreamPlayer::ReadWbsInfo(const char* path, WORD* blockAlign, DWORD* rate) {
  return ReadInfo<WbsSoundSource>(path, blockAlign, rate);
}

// The format is read before the lock is taken, so the old stream goes on being refilled meanwhile,
// and a failure up to there leaves it playing. A failure after the old stream is deleted leaves no
// stream at all.
HRESULT BgmStreamPlayer::Open(const char* path, int loops, int, float volume, int kind) {
  if (!running_) return CO_E_NOTINITIALIZED;
  WORD blockAlign = 0;
  DWORD rate = 0;
  HRESULT hr = kind == kSoundSourceWav         ? ReadWavInfo(path, &blockAlign, &rate)
               : kind == kSoundSourceContainer ? ReadWbsInfo(path, &blockAlign, &rate)
                                               : E_INVALIDARG;
  const std::uint64_t blockSize = SUCCEEDED(hr) ? BlockSizeFor(rate, blockAlign) : 0;
  if (SUCCEEDED(hr) && (blockSize == 0 || blockSize > kBgmStreamMaxBlockBytes)) hr = E_FAIL;
  if (SUCCEEDED(hr)) {
    Hold hold(&lock_, true);
    delete stream_;
    stream_ = nullptr;
    hr = manager_->CreateStream(&stream_, path, kStreamCreationFlags, GUID_NULL, kBgmStreamBlocks,
                                static_cast<DWORD>(blockSize), notificationEvent_, loops,
                                commandEvent_, kind);
    if (SUCCEEDED(hr)) hr = stream_->ResetStream();
    if (FAILED(hr)) {
      delete stream_;
      stream_ = nullptr;
    } else {
      // The lock is already held here. A player that is muted stays silent: the new volume goes to
      // the saved one.
      SetVolume(volume, false);
    }
  }
  if (FAILED(hr))
    DebugLog("music: cannot play \"%s\" (error 0x%08X)\n", path ? path : "",
             static_cast<unsigned>(hr));
  return hr;
}

HRESULT BgmStreamPlayer::Stop() {
  if (!running_) return S_OK;
  Hold hold(&lock_, true);
  return stream_ ? stream_->StopAll() : S_OK;
}

std::uint8_t BgmStreamPlayer::GetStatus() {
  if (!running_) return 0;
  Hold hold(&lock_, true);
  return stream_ ? stream_->Status() : 0;
}

// While muted, only the saved volume changes. Before Init the value is stored without locking.
// Pass takeLock false only with the lock already held.
HRESULT BgmStreamPlayer::SetVolume(float x, bool takeLock) {
  const LONG volume = ConvertVolumeToMillibels(x);
  Hold hold(&lock_, takeLock && running_);
  if (mute_)
    savedVolume_ = volume;
  else
    volume_ = volume;
  return ApplyVolume(takeLock);
}

HRESULT BgmStreamPlayer::SetVolumeScale(float x) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(x >= 0.0f && x <= 1.0f)) return E_INVALIDARG;
  Hold hold(&lock_, running_);
  // Millibels are zero or negative, so the attenuation is zero or positive: 0.5 gives 602.
  attenuation_ = -ConvertVolumeToMillibels(x);
  return ApplyVolume(true);
}

HRESULT BgmStreamPlayer::SetMute(std::uint8_t mute) {
  mute = mute ? 1 : 0;
  Hold hold(&lock_, running_);
  // Muting twice would otherwise overwrite the saved volume with DSBVOLUME_MIN.
  if (mute == mute_) return S_OK;
  mute_ = mute;
  if (mute) {
    savedVolume_ = volume_;
    volume_ = DSBVOLUME_MIN;
  } else {
    volume_ = savedVolume_;
  }
  return ApplyVolume(true);
}

HRESULT BgmStreamPlayer::ApplyVolume(bool takeLock) {
  if (!running_) return S_OK;
  Hold hold(&lock_, takeLock);
  IDirectSoundBuffer* buffer = stream_ ? stream_->BufferAt(0) : nullptr;
  if (!buffer) return S_OK;
  // The sum can leave the valid range: muted at -10000 with 602 of attenuation gives -10602,
  // clamped to -10000.
  return buffer->SetVolume(std::clamp(volume_ - attenuation_, DSBVOLUME_MIN, DSBVOLUME_MAX));
}

HRESULT BgmStreamPlayer::Shutdown(DWORD joinMilliseconds) {
  if (!running_) return S_OK;
  // Posted once, however often a timed-out Shutdown is repeated; a failed post leaves the flag
  // false, so the next call tries again.
  if (!quitPosted_) quitPosted_ = PostThreadMessage(threadId_, WM_QUIT, 0, 0) != FALSE;
  // Waits without the lock, since the thread may need it to finish the event in hand.
  if (WaitForSingleObject(thread_, joinMilliseconds) != WAIT_OBJECT_0) {
    std::fprintf(stderr,
                 "music: the streaming thread has not ended within %u ms; it keeps the player\n",
                 static_cast<unsigned>(joinMilliseconds));
    return HRESULT_FROM_WIN32(WAIT_TIMEOUT);
  }
  delete stream_;
  stream_ = nullptr;
  delete manager_;
  manager_ = nullptr;
  DeleteCriticalSection(&lock_);
  for (HANDLE h : {notificationEvent_, commandEvent_, syncEvent_, thread_}) CloseHandle(h);
  notificationEvent_ = commandEvent_ = syncEvent_ = thread_ = nullptr;
  threadId_ = 0;
  running_ = quitPosted_ = false;
  return S_OK;
}

bool BgmStreamPlayer::WaitForStreamThread(DWORD milliseconds) {
  if (!running_ || quitPosted_) return false;
  const std::uint32_t ticket = ++syncTicket_;
  if (!PostThreadMessage(threadId_, kBgmStreamSyncMessage, ticket, 0)) return false;
  const DWORD start = GetTickCount();
  // The signed difference survives wrap-around: answered 0xFFFFFFFF against ticket 0 is -1, so it
  // waits. The loop is needed because the event may still be set by the answer to an earlier call
  // that timed out.
  while (static_cast<std::int32_t>(syncAnswered_.load(std::memory_order_acquire) - ticket) < 0) {
    const DWORD spent = GetTickCount() - start;
    if (spent >= milliseconds) return false;
    WaitForSingleObject(syncEvent_, milliseconds - spent);
  }
  return true;
}

void BgmStreamPlayer::HandleNotification() {
  Hold hold(&lock_, true);
  // An event can outlast its stream, for example when an Open failed after deleting the old one.
  if (!stream_) return;
  const HRESULT hr = stream_->OnNotify();
  if (FAILED(hr)) {
    stream_->StopWithError();
    std::fprintf(stderr, "music: refilling the stream failed (error 0x%08X); it stops\n",
                 static_cast<unsigned>(hr));
  }
}

void BgmStreamPlayer::HandleCommand() {
  Hold hold(&lock_, true);
  if (!stream_) return;
  HRESULT hr = stream_->Restart();
  // Looping makes the cursor wrap from the last block to the first; without it playback would end
  // after one pass of the buffer.
  if (SUCCEEDED(hr)) hr = stream_->PlayBuffer(0, DSBPLAY_LOOPING);
  if (FAILED(hr)) {
    stream_->StopWithError();
    std::fprintf(stderr, "music: starting the stream failed (error 0x%08X); it stops\n",
                 static_cast<unsigned>(hr));
  }
}

bool BgmStreamPlayer::DrainMessages() {
  bool quit = false;
  std::uint32_t sync = 0;
  bool syncAsked = false;
  MSG message;
  // Empties the whole queue, because the thread's wait wakes for new messages, not for ones
  // already seen.
  while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      quit = true;
    } else if (message.message == kBgmStreamSyncMessage) {
      // Later tickets replace earlier ones; answering the newest satisfies every older wait.
      sync = static_cast<std::uint32_t>(message.wParam);
      syncAsked = true;
    }
  }
  if (!syncAsked) return !quit;
  // Events set before the question was posted may still be waiting behind it.
  const HANDLE events[2] = {notificationEvent_, commandEvent_};
  // After WM_QUIT no events are handled, but the ticket is still answered.
  for (bool more = !quit; more;) {
    const DWORD set = WaitForMultipleObjects(2, events, FALSE, 0);
    if (set == WAIT_OBJECT_0)
      HandleNotification();
    else if (set == WAIT_OBJECT_0 + 1)
      HandleCommand();
    else
      more = false;
  }
  // Stored before the event is set, so that a woken waiter finds the new answer.
  syncAnswered_.store(sync, std::memory_order_release);
  SetEvent(syncEvent_);
  return !quit;
}

DWORD RunBgmStreamThread(LPVOID param) {
  auto* player = static_cast<BgmStreamPlayer*>(param);
  const HANDLE events[2] = {player->notificationEvent_, player->commandEvent_};
  for (;;) {
    // A result one past the two handles means messages are waiting.
    const DWORD woke = MsgWaitForMultipleObjects(2, events, FALSE, INFINITE, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) {
      player->HandleNotification();
    } else if (woke == WAIT_OBJECT_0 + 1) {
      player->HandleCommand();
    } else if (woke == WAIT_OBJECT_0 + 2) {
      if (!player->DrainMessages()) return 0;
    } else {
      std::fprintf(stderr, "music: the streaming thread's wait failed (error %u); music stops\n",
                   static_cast<unsigned>(GetLastError()));
      return 1;
    }
  }
}
