// The DirectSound objects over the mixer: the device, secondary buffers (with their 3D and
// notification interfaces), and the primary buffer with the listener.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/dsound/mixer.h"
#include "platform/dsound/sdl_output.h"
#include "platform/dsound/sound_output.h"
#include "platform/dsound/spatial.h"

namespace platform::dsound {
namespace {

// Read once, when DirectSoundCreate8 makes a device. A later change affects the next device, not
// those that exist.
std::atomic<bool> g_headless{false};

// The size DSBUFFERDESC has on 32-bit Windows, which callers may still write.
constexpr DWORD kWin32BufferDescSize = 36;
// How far the write cursor runs ahead of the play cursor.
constexpr DWORD kWriteLeadDivisor = 100;  // 10 ms of the buffer's own frames

class SecondaryBuffer;

// What the device and everything it made share; outlives the device while buffers live.
// Every field is guarded by mixer.lock().
struct DeviceCore {
  Mixer mixer;
  DS3DLISTENER listener = DefaultListener();  // in effect
  DS3DLISTENER pending = DefaultListener();   // with the deferred settings
  // Not owned. A buffer enters itself in its constructor and takes itself out in its destructor,
  // both under the lock, so the pointers here stay valid while the lock is held.
  std::vector<SecondaryBuffer*> buffers;
  // Below zero the countdown is off. A value n lets n calls of Play through and fails the next:
  // with 1, the first call passes and leaves 0, the second fails and leaves -1, which switches it
  // off again.
  int playFailCountdown = -1;
  void Commit();
};

// NaN and infinity are refused here so that they do not reach the stored settings the gains are
// computed from.
bool Finite(const D3DVECTOR& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The mode test relies on DS3DMODE_DISABLE being the largest mode value. Finite checks come before
// the comparisons with zero because infinity would pass those.
bool ValidBuffer3D(const DS3DBUFFER& p) {
  return p.dwSize == sizeof(DS3DBUFFER) && Finite(p.vPosition) && Finite(p.vVelocity) &&
         Finite(p.vConeOrientation) && p.dwInsideConeAngle <= DS3D_MAXCONEANGLE &&
         p.dwOutsideConeAngle <= DS3D_MAXCONEANGLE && p.lConeOutsideVolume >= DSBVOLUME_MIN &&
         p.lConeOutsideVolume <= DSBVOLUME_MAX && std::isfinite(p.flMinDistance) &&
         p.flMinDistance > 0 && std::isfinite(p.flMaxDistance) && p.flMaxDistance > 0 &&
         p.dwMode <= DS3DMODE_DISABLE;
}

// NaN compares false with both bounds, so it is refused without a separate finite check.
bool ValidFactor(D3DVALUE f, D3DVALUE lo, D3DVALUE hi) { return f >= lo && f <= hi; }

// The orientation vectors need only be finite here; their length and the angle between them are
// not looked at.
bool ValidListener(const DS3DLISTENER& l) {
  return l.dwSize == sizeof(DS3DLISTENER) && Finite(l.vPosition) && Finite(l.vVelocity) &&
         Finite(l.vOrientFront) && Finite(l.vOrientTop) && std::isfinite(l.flDistanceFactor) &&
         l.flDistanceFactor > 0 &&
         ValidFactor(l.flRolloffFactor, DS3D_MINROLLOFFFACTOR, DS3D_MAXROLLOFFFACTOR) &&
         ValidFactor(l.flDopplerFactor, DS3D_MINDOPPLERFACTOR, DS3D_MAXDOPPLERFACTOR);
}

// One sound of the game, seen through three COM interfaces that share a single reference count, so
// a pointer to one of them keeps the whole buffer alive. The game writes into staging_ through
// Lock, Unlock copies the region into the voice's data, and the mixer reads only the voice.
// Volume, pan and 3D settings are kept as the caller gave them and turned into the voice's gains
// by UpdateGains.
class SecondaryBuffer final : public IDirectSoundBuffer8,
                              public IDirectSound3DBuffer,
                              public IDirectSoundNotify {
 public:
  // The format must have passed DescribeFormat first: wave is read here without a null check, for
  // as many bytes as its kind calls for.
  SecondaryBuffer(std::shared_ptr<DeviceCore> core, DWORD flags, DWORD bytes,
                  const SourceFormat& format, const WAVEFORMATEX* wave)
      : core_(std::move(core)), flags_(flags), size_(bytes), staging_(bytes) {
    // The description as far as the format defines it: a PCM caller's extra size is not read.
    const std::size_t formatBytes =
        format.coding == SourceFormat::Coding::kAdpcm ? sizeof(WAVEFORMATEX) + 2
        : wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE  ? sizeof(WAVEFORMATEXTENSIBLE)
                                                      : sizeof(WAVEFORMATEX);
    format_.assign(reinterpret_cast<const std::uint8_t*>(wave),
                   reinterpret_cast<const std::uint8_t*>(wave) + formatBytes);
    // The stored extra size is set to what was really kept, 0 for plain PCM and 2 for the
    // block-coded format, so GetFormat does not hand back a stray value from the caller.
    const WORD extra = static_cast<WORD>(formatBytes - sizeof(WAVEFORMATEX));
    std::memcpy(format_.data() + offsetof(WAVEFORMATEX, cbSize), &extra, sizeof extra);
    voice_.format = format;
    voice_.data.assign(bytes, 0);
    voice_.frames = FramesIn(format, bytes);
    voice_.SetRate(format.rate);
    params3d_ = pending3d_ = DefaultBuffer3D();
    // UpdateGains reads the shared listener, so it needs the lock as well. The voice is filled in
    // and has its gains before Attach gives it to the mixer.
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    UpdateGains();
    core_->mixer.Attach(&voice_);
    core_->buffers.push_back(this);
  }

  // Leaving the mixer and leaving the list happen under one lock, so neither the mixer nor a walk
  // over the buffers meets a half-destroyed object. The guard ends with this body, before the
  // members are destroyed, so the core that holds the mutex still exists when it is unlocked.
  ~SecondaryBuffer() {
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    core_->mixer.Detach(&voice_);
    auto& all = core_->buffers;
    all.erase(std::find(all.begin(), all.end(), this));
  }

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // IUnknown is answered with the same base each time, as COM identity requires; the three bases
    // have different addresses inside the object. The 3D and notification interfaces are given out
    // only if the buffer was created with their flag.
    if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer || riid == IID_IDirectSoundBuffer8)
      *object = static_cast<IDirectSoundBuffer8*>(this);
    else if (riid == IID_IDirectSound3DBuffer && (flags_ & DSBCAPS_CTRL3D))
      *object = static_cast<IDirectSound3DBuffer*>(this);
    else if (riid == IID_IDirectSoundNotify && (flags_ & DSBCAPS_CTRLPOSITIONNOTIFY))
      *object = static_cast<IDirectSoundNotify*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is held in a local because the member is gone once the object has deleted itself.
    const ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }

  // IDirectSoundBuffer
  HRESULT GetCaps(DSBCAPS* caps) override {
    if (!caps || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
    caps->dwFlags = flags_;
    // A buffer created without a location flag reports software. One with deferred location keeps
    // reporting just that flag.
    if (!(flags_ & (DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE | DSBCAPS_LOCDEFER)))
      caps->dwFlags |= DSBCAPS_LOCSOFTWARE;
    caps->dwBufferBytes = size_;
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
  }

  // One of the two pointers may be null. Both cursors come from a single look at the voice under
  // the lock, so they belong to the same moment.
  HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
    if (!play && !write) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    DWORD p = 0, w = 0;
    CursorsLocked(&p, &w);
    if (play) *play = p;
    if (write) *write = w;
    return DS_OK;
  }

  // A null format asks for the size alone. Otherwise the copy is cut to the caller's room and
  // written tells how many bytes went over. No lock is needed, since format_ does not change after
  // construction.
  HRESULT GetFormat(WAVEFORMATEX* format, DWORD bytes, DWORD* written) override {
    const DWORD size = static_cast<DWORD>(format_.size());
    if (!format) {
      if (!written) return DSERR_INVALIDPARAM;
      *written = size;
      return DS_OK;
    }
    const DWORD n = std::min(bytes, size);
    std::memcpy(format, format_.data(), n);
    if (written) *written = n;
    return DS_OK;
  }

  HRESULT GetVolume(LONG* volume) override {
    if (!volume) return DSERR_INVALIDPARAM;
    if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    *volume = volume_;
    return DS_OK;
  }

  HRESULT GetPan(LONG* pan) override {
    if (!pan) return DSERR_INVALIDPARAM;
    if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    *pan = pan_;
    return DS_OK;
  }

  // A stored 0 stands for the format's own rate and is reported as that rate, so the caller does
  // not see the 0.
  HRESULT GetFrequency(DWORD* frequency) override {
    if (!frequency) return DSERR_INVALIDPARAM;
    if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    *frequency = frequency_ ? frequency_ : voice_.format.rate;
    return DS_OK;
  }

  // Looping is reported only while the buffer plays, and a deferred buffer names software as its
  // location only then too. The lost flag is independent of both: a buffer can be playing and lost
  // at once.
  HRESULT GetStatus(DWORD* status) override {
    if (!status) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    DWORD s = 0;
    if (voice_.playing) {
      s |= DSBSTATUS_PLAYING;
      if (voice_.looping) s |= DSBSTATUS_LOOPING;
      if (flags_ & DSBCAPS_LOCDEFER) s |= DSBSTATUS_LOCSOFTWARE;
    }
    if (lost_) s |= DSBSTATUS_BUFFERLOST;
    *status = s;
    return DS_OK;
  }

  // Gives out pointers into staging_, not into what the mixer reads, so a region can stay locked
  // for a long time without holding up or changing the sound. Each successful call is remembered
  // in held_ until its Unlock, and several may be open together. On failure the outputs stay null
  // and zero.
  HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, DWORD* bytes1, LPVOID* ptr2, DWORD* bytes2,
               DWORD flags) override {
    if (!ptr1 || !bytes1) return DSERR_INVALIDPARAM;
    *ptr1 = nullptr;
    *bytes1 = 0;
    if (ptr2) *ptr2 = nullptr;
    if (bytes2) *bytes2 = 0;
    {
      std::lock_guard<std::mutex> hold(core_->mixer.lock());
      if (lost_) return DSERR_BUFFERLOST;
      // The write cursor takes the place of the caller's offset. It is read under the lock, since
      // the mixer moves the position.
      if (flags & DSBLOCK_FROMWRITECURSOR) {
        DWORD play = 0;
        CursorsLocked(&play, &offset);
      }
    }
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = size_;
    // The entire buffer normally starts at 0, but together with the write cursor flag it starts at
    // that cursor and wraps around the end.
    if (flags & DSBLOCK_ENTIREBUFFER && !(flags & DSBLOCK_FROMWRITECURSOR)) offset = 0;
    // These limits keep both pieces inside staging_ and apart from each other: what wraps is at
    // most offset bytes long, so the second piece ends where the first begins or earlier.
    if (bytes == 0 || bytes > size_ || offset >= size_) return DSERR_INVALIDPARAM;
    // In a 16-byte buffer, 8 bytes from offset 12 become 4 bytes at 12 and 4 bytes at 0.
    Held held{staging_.data() + offset, std::min(bytes, size_ - offset), nullptr, 0};
    if (held.n1 < bytes) {
      // A wrapped region needs somewhere to report its second piece; without that the call is
      // refused before it is recorded.
      if (!ptr2 || !bytes2) return DSERR_INVALIDPARAM;
      held.p2 = staging_.data();
      held.n2 = bytes - held.n1;
    }
    // The region is recorded after the last parameter check, so a refused call leaves nothing
    // behind to unlock.
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    held_.push_back(held);
    *ptr1 = held.p1;
    *bytes1 = held.n1;
    if (ptr2) *ptr2 = held.p2;
    if (bytes2) *bytes2 = held.n2;
    return DS_OK;
  }

  // Starts from wherever the position stands, without rewinding. On a buffer that already plays it
  // changes only the looping.
  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override {
    if (reserved != 0) return DSERR_INVALIDPARAM;
    // Choices about location and about ending other voices make sense only when the location is
    // decided at Play, so the other buffers refuse them, and a priority too.
    constexpr DWORD kDeferOnly = DSBPLAY_LOCHARDWARE | DSBPLAY_LOCSOFTWARE |
                                 DSBPLAY_TERMINATEBY_TIME | DSBPLAY_TERMINATEBY_DISTANCE |
                                 DSBPLAY_TERMINATEBY_PRIORITY;
    if (!(flags_ & DSBCAPS_LOCDEFER) && (priority != 0 || (flags & kDeferOnly)))
      return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    if (lost_) return DSERR_BUFFERLOST;
    // Calls refused by the checks above do not use up the countdown.
    if (core_->playFailCountdown >= 0 && core_->playFailCountdown-- == 0) return DSERR_GENERIC;
    // Software voices are never short: the terminate-by flags never have to end another.
    voice_.playing = true;
    // Set on each call, so a plain Play ends the looping asked for by an earlier one.
    voice_.looping = (flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
  }

  // Takes a byte offset and stores a fixed-point position, with the frame number in the upper 32
  // bits and the fraction below it cleared. Byte 9000 of 16-bit mono is frame 4500. Whether the
  // buffer is playing does not matter and is not changed.
  HRESULT SetCurrentPosition(DWORD position) override {
    if (position >= size_) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    const std::uint32_t frame = ByteToFrame(voice_.format, position);
    voice_.position = static_cast<std::uint64_t>(std::min(frame, voice_.frames)) << 32;
    return DS_OK;
  }

  // The value is in hundredths of a decibel, 0 being full level and negative values quieter. The
  // control flag is checked before the range, so a buffer without it gives the same error for
  // every value.
  HRESULT SetVolume(LONG volume) override {
    if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    volume_ = volume;
    UpdateGains();
    return DS_OK;
  }

  HRESULT SetPan(LONG pan) override {
    if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    pan_ = pan;
    UpdateGains();
    return DS_OK;
  }

  // DSBFREQUENCY_ORIGINAL is 0 and lies below the permitted range, so it is let through by a test
  // of its own and then replaced by the format's rate.
  HRESULT SetFrequency(DWORD frequency) override {
    if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    if (frequency != DSBFREQUENCY_ORIGINAL &&
        (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
      return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    frequency_ = frequency;
    voice_.SetRate(frequency ? frequency : voice_.format.rate);
    return DS_OK;
  }

  // The stop events are signalled only when a playing buffer stops; a second Stop signals nothing.
  // The position stays, so the next Play goes on from there.
  HRESULT Stop() override {
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    if (voice_.playing) {
      voice_.playing = false;
      voice_.SignalStop();
    }
    return DS_OK;
  }

  // Finds the open lock by its first pointer. The byte counts may be smaller than those Lock gave
  // but not larger, and the second pointer matters only when bytes2 is not zero. A call that
  // matches no lock changes nothing, so the caller can repeat it with the right values.
  HRESULT Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2) override {
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    // If two open locks begin at the same place, the older one is found first.
    auto it = std::find_if(held_.begin(), held_.end(),
                           [&](const Held& h) { return h.p1 == ptr1 && ptr1 != nullptr; });
    if (it == held_.end() || bytes1 > it->n1 || bytes2 > it->n2 || (bytes2 > 0 && ptr2 != it->p2))
      return DSERR_INVALIDPARAM;
    // Copied out because erasing makes the iterator invalid.
    const Held held = *it;
    held_.erase(it);
    // The lock is over even though the buffer is lost; only the copy is left out, so the cleared
    // contents stay cleared.
    if (lost_) return DSERR_BUFFERLOST;
    // The whole locked region goes over, so the staging copy keeps mirroring what plays.
    auto commit = [&](const std::uint8_t* p, DWORD n) {
      // staging_ and the voice's data have the same size, so an offset into one is valid in the
      // other.
      const std::size_t at = static_cast<std::size_t>(p - staging_.data());
      std::memcpy(voice_.data.data() + at, p, n);
    };
    commit(held.p1, held.n1);
    if (held.p2) commit(held.p2, held.n2);
    // The block decoded last may come from the bytes just replaced. -1 matches no block, so its
    // old samples are not used again.
    if (voice_.format.coding == SourceFormat::Coding::kAdpcm) voice_.decodedBlock = -1;
    return DS_OK;
  }

  // Clears the flag and nothing else. The contents stay zero until the game fills them again, and
  // a buffer that was playing goes on playing.
  HRESULT Restore() override {
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    lost_ = false;
    return DS_OK;
  }

  // IDirectSound3DBuffer
  HRESULT GetAllParameters(DS3DBUFFER* params) override {
    // Reports the pending set, so a deferred change is seen here before it is heard.
    if (!params || params->dwSize != sizeof(DS3DBUFFER)) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    *params = pending3d_;
    return DS_OK;
  }
  // Replaces the whole structure, so the caller has to fill in every field, including dwSize.
  HRESULT SetAllParameters(const DS3DBUFFER* params, DWORD apply) override {
    if (!params || !ValidBuffer3D(*params) || apply > DS3D_DEFERRED) return DSERR_INVALIDPARAM;
    return Change3D([&](DS3DBUFFER& p) { p = *params; }, apply);
  }
  HRESULT GetMode(DWORD* mode) override {
    if (!mode) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    *mode = pending3d_.dwMode;
    return DS_OK;
  }
  HRESULT SetMode(DWORD mode, DWORD apply) override {
    if (mode > DS3DMODE_DISABLE || apply > DS3D_DEFERRED) return DSERR_INVALIDPARAM;
    return Change3D([&](DS3DBUFFER& p) { p.dwMode = mode; }, apply);
  }
  HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override {
    if (!Finite(D3DVECTOR{x, y, z}) || apply > DS3D_DEFERRED) return DSERR_INVALIDPARAM;
    return Change3D([&](DS3DBUFFER& p) { p.vPosition = {x, y, z}; }, apply);
  }

  // IDirectSoundNotify
  HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override {
    // Replaces the whole earlier set; a count of 0 clears it. The new lists are built on the side
    // and moved in at the end, so one bad entry leaves the old set as it was.
    if (count > 0 && !positions) return DSERR_INVALIDPARAM;
    std::vector<std::pair<std::uint32_t, HANDLE>> at;
    std::vector<HANDLE> stop;
    for (DWORD i = 0; i < count; ++i) {
      const DSBPOSITIONNOTIFY& n = positions[i];
      if (!platform::ObjectFromHandle(n.hEventNotify)) return DSERR_INVALIDPARAM;
      // Tested before the range, because the stop marker as a number lies beyond every buffer
      // size. Other offsets are turned into frames: byte 199 of 16-bit mono is frame 99.
      if (n.dwOffset == DSBPN_OFFSETSTOP)
        stop.push_back(n.hEventNotify);
      else if (n.dwOffset < size_)
        at.emplace_back(ByteToFrame(voice_.format, n.dwOffset), n.hEventNotify);
      else
        return DSERR_INVALIDPARAM;
    }
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    // Checked under the same lock as the exchange, so the buffer cannot start playing between the
    // two.
    if (voice_.playing) return DSERR_INVALIDCALL;
    voice_.notifyAt = std::move(at);
    voice_.notifyStop = std::move(stop);
    return DS_OK;
  }

  // Under the mixer's lock.
  void UpdateGains() {
    // The gains are multiplied together: volume, then pan, then the 3D levels. Pan lowers the far
    // side and leaves the near one alone: a pan of 600 multiplies the left by about 0.5 (6 dB
    // down) and keeps the right. FoldToStereo then spreads the pair over the channels of the
    // source.
    const float volume = GainOfVolume(volume_);
    float left = volume, right = volume;
    if (pan_ > 0) left *= GainOfVolume(-pan_);
    if (pan_ < 0) right *= GainOfVolume(pan_);
    // Works from the settings in effect, not the pending ones. Whatever changes the listener or
    // params3d_ must therefore call this again, or the old levels stay.
    if (flags_ & DSBCAPS_CTRL3D) {
      float l3 = 1, r3 = 1;
      SpatialGains(core_->listener, params3d_, &l3, &r3);
      left *= l3, right *= r3;
    }
    FoldToStereo(voice_.format, left, right, voice_.gains);
  }
  // Under the mixer's lock: the deferred 3D settings take effect.
  void CommitLocked() {
    // The listener must already be the new one when this runs, because the gains are computed from
    // both.
    params3d_ = pending3d_;
    if (flags_ & DSBCAPS_CTRL3D) UpdateGains();
  }
  // Both copies are cleared, so a Lock after Restore shows what the voice now holds. The playing
  // state is left alone, and open locks stay recorded until their Unlock, which then reports the
  // loss if Restore has not come first.
  void LoseLocked() {
    lost_ = true;
    std::fill(voice_.data.begin(), voice_.data.end(), 0);
    std::fill(staging_.begin(), staging_.end(), 0);
    voice_.decodedBlock = -1;
  }

 private:
  // One open Lock. When the region does not wrap, p2 is null and n2 is 0.
  struct Held {
    std::uint8_t* p1;
    DWORD n1;
    std::uint8_t* p2;
    DWORD n2;
  };

  // The edit goes into the pending set in both cases, or a later commit would undo an immediate
  // change. It is run on the set in effect separately, instead of copying the pending set over, so
  // other deferred fields keep waiting: an immediate SetMode does not bring a deferred SetPosition
  // into force.
  template <class Change>
  HRESULT Change3D(Change change, DWORD apply) {
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    change(pending3d_);
    if (apply == DS3D_IMMEDIATE) {
      change(params3d_);
      UpdateGains();
    }
    return DS_OK;
  }

  void CursorsLocked(DWORD* play, DWORD* write) const {
    const std::uint32_t frames = voice_.frames;
    if (frames == 0) {
      *play = *write = 0;
      return;
    }
    // The position can stand at the frame count once the buffer has played out; the remainder
    // below turns that into 0.
    const std::uint32_t at = std::min(static_cast<std::uint32_t>(voice_.position >> 32), frames);
    // The lead is a hundredth of the format's rate, at least one frame, and at most one less than
    // the buffer so that the write cursor does not lap the play cursor. In 4800 frames at 48000
    // Hz, frame 1000 gives a write cursor at frame 1480, which is byte 2960 in 16-bit mono.
    const std::uint32_t lead =
        std::min(std::max<std::uint32_t>(voice_.format.rate / kWriteLeadDivisor, 1), frames - 1);
    *play = FrameToByte(voice_.format, at % frames);
    *write = FrameToByte(voice_.format, (at + lead) % frames);
  }

  // Starts at 1 for the creator, so CreateSoundBuffer hands the object out without another AddRef.
  std::atomic<ULONG> refs_{1};
  std::shared_ptr<DeviceCore> core_;
  const DWORD flags_;
  const DWORD size_;
  std::vector<std::uint8_t> format_;
  // Not resized after construction, because the pointers given out by Lock point into it.
  std::vector<std::uint8_t> staging_;  // the game's side; only Unlock copies it over
  // Guarded by the mixer's lock.
  MixVoice voice_;
  std::vector<Held> held_;
  LONG volume_ = 0;
  LONG pan_ = 0;
  // 0 means the format's own rate.
  DWORD frequency_ = 0;
  bool lost_ = false;
  // The 3D settings in effect, from which UpdateGains works; pending3d_ below also holds the
  // deferred ones.
  DS3DBUFFER params3d_;
  DS3DBUFFER pending3d_;
};

// The caller holds the lock. The listener changes first, so each buffer needs its gains computed
// just once, from the new listener and its own new settings. It is defined here because
// SecondaryBuffer has to be complete.
void DeviceCore::Commit() {
  listener = pending;
  for (SecondaryBuffer* b : buffers) b->CommitLocked();
}

// The primary buffer stands for the mixer's output; its 3D interface is the listener.
class PrimaryBuffer final : public IDirectSoundBuffer, public IDirectSound3DListener {
 public:
  PrimaryBuffer(std::shared_ptr<DeviceCore> core, DWORD flags)
      : core_(std::move(core)), flags_(flags) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The listener interface is given out only if the primary buffer was created for 3D.
    if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer)
      *object = static_cast<IDirectSoundBuffer*>(this);
    else if (riid == IID_IDirectSound3DListener && (flags_ & DSBCAPS_CTRL3D))
      *object = static_cast<IDirectSound3DListener*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }

  HRESULT GetCaps(DSBCAPS* caps) override {
    if (!caps || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
    caps->dwFlags = flags_ | DSBCAPS_LOCSOFTWARE;
    // A tenth of a second at 4 bytes per frame. The size is only reported, since Lock gives no
    // access to the mix.
    caps->dwBufferBytes = kOutputRate / 10 * 4;
    caps->dwUnlockTransferRate = caps->dwPlayCpuOverhead = 0;
    return DS_OK;
  }
  // There is no memory behind these cursors for the caller to fill, so both stay at 0.
  HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
    if (!play && !write) return DSERR_INVALIDPARAM;
    if (play) *play = 0;
    if (write) *write = 0;
    return DS_OK;
  }
  // Describes the fixed format of the mix, 16-bit stereo with 4 bytes per frame, and follows the
  // same size-query rule as the secondary buffer.
  HRESULT GetFormat(WAVEFORMATEX* format, DWORD bytes, DWORD* written) override {
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, kOutputRate, kOutputRate * 4, 4, 16, 0};
    if (!format) {
      if (!written) return DSERR_INVALIDPARAM;
      *written = sizeof f;
      return DS_OK;
    }
    const DWORD n = std::min<DWORD>(bytes, sizeof f);
    std::memcpy(format, &f, n);
    if (written) *written = n;
    return DS_OK;
  }
  HRESULT GetVolume(LONG*) override { return DSERR_CONTROLUNAVAIL; }
  HRESULT GetPan(LONG*) override { return DSERR_CONTROLUNAVAIL; }
  HRESULT GetFrequency(DWORD*) override { return DSERR_CONTROLUNAVAIL; }
  // The answer does not depend on earlier calls of Play or Stop, as neither changes any state
  // here.
  HRESULT GetStatus(DWORD* status) override {
    if (!status) return DSERR_INVALIDPARAM;
    *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
    return DS_OK;
  }
  // Only the write-primary level may write the mix itself; nothing here asks for it.
  HRESULT Lock(DWORD, DWORD, LPVOID*, DWORD*, LPVOID*, DWORD*, DWORD) override {
    return DSERR_INVALIDCALL;
  }
  // The mix can only be played looping, so a call without that flag is refused. A correct call has
  // nothing to start.
  HRESULT Play(DWORD reserved, DWORD, DWORD flags) override {
    return reserved == 0 && (flags & DSBPLAY_LOOPING) ? DS_OK : DSERR_INVALIDPARAM;
  }
  HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
  HRESULT SetVolume(LONG) override { return DSERR_CONTROLUNAVAIL; }
  HRESULT SetPan(LONG) override { return DSERR_CONTROLUNAVAIL; }
  HRESULT SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
  HRESULT Stop() override { return DS_OK; }
  HRESULT Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return DSERR_INVALIDCALL; }
  HRESULT Restore() override { return DS_OK; }

  // IDirectSound3DListener
  HRESULT GetAllParameters(DS3DLISTENER* params) override {
    // Like the buffers, the listener reports its pending settings, deferred ones included.
    if (!params || params->dwSize != sizeof(DS3DLISTENER)) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    *params = core_->pending;
    return DS_OK;
  }
  // The apply value is not checked here or in the setters below; Change does it for all of them.
  HRESULT SetAllParameters(const DS3DLISTENER* params, DWORD apply) override {
    if (!params || !ValidListener(*params)) return DSERR_INVALIDPARAM;
    return Change([&](DS3DLISTENER& l) { l = *params; }, apply);
  }
  HRESULT SetDistanceFactor(D3DVALUE factor, DWORD apply) override {
    if (!std::isfinite(factor) || !(factor > 0)) return DSERR_INVALIDPARAM;
    return Change([&](DS3DLISTENER& l) { l.flDistanceFactor = factor; }, apply);
  }
  HRESULT SetDopplerFactor(D3DVALUE factor, DWORD apply) override {
    if (!ValidFactor(factor, DS3D_MINDOPPLERFACTOR, DS3D_MAXDOPPLERFACTOR))
      return DSERR_INVALIDPARAM;
    return Change([&](DS3DLISTENER& l) { l.flDopplerFactor = factor; }, apply);
  }
  // Front and top go in as one edit, so the gains are not computed from the new front with the old
  // top.
  HRESULT SetOrientation(D3DVALUE fx, D3DVALUE fy, D3DVALUE fz, D3DVALUE tx, D3DVALUE ty,
                         D3DVALUE tz, DWORD apply) override {
    if (!Finite(D3DVECTOR{fx, fy, fz}) || !Finite(D3DVECTOR{tx, ty, tz})) return DSERR_INVALIDPARAM;
    return Change(
        [&](DS3DLISTENER& l) {
          l.vOrientFront = {fx, fy, fz};
          l.vOrientTop = {tx, ty, tz};
        },
        apply);
  }
  HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override {
    if (!Finite(D3DVECTOR{x, y, z})) return DSERR_INVALIDPARAM;
    return Change([&](DS3DLISTENER& l) { l.vPosition = {x, y, z}; }, apply);
  }
  HRESULT SetRolloffFactor(D3DVALUE factor, DWORD apply) override {
    if (!ValidFactor(factor, DS3D_MINROLLOFFFACTOR, DS3D_MAXROLLOFFFACTOR))
      return DSERR_INVALIDPARAM;
    return Change([&](DS3DLISTENER& l) { l.flRolloffFactor = factor; }, apply);
  }
  HRESULT SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override {
    if (!Finite(D3DVECTOR{x, y, z})) return DSERR_INVALIDPARAM;
    return Change([&](DS3DLISTENER& l) { l.vVelocity = {x, y, z}; }, apply);
  }
  // Commits the listener and the 3D settings of every buffer under one lock, so the mixer does not
  // catch some of them old and some new.
  HRESULT CommitDeferredSettings() override {
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    core_->Commit();
    return DS_OK;
  }

 private:
  // Follows the rule of Change3D for the shared listener: the pending set is always edited, the
  // one in effect only for an immediate change. The listener bears on every 3D buffer, so all
  // gains are computed again; for the flat ones the result is the same as before.
  template <class Edit>
  HRESULT Change(Edit edit, DWORD apply) {
    if (apply > DS3D_DEFERRED) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(core_->mixer.lock());
    edit(core_->pending);
    if (apply == DS3D_IMMEDIATE) {
      edit(core_->listener);
      for (SecondaryBuffer* b : core_->buffers) b->UpdateGains();
    }
    return DS_OK;
  }

  std::atomic<ULONG> refs_{1};
  std::shared_ptr<DeviceCore> core_;
  const DWORD flags_;
};

// Makes the buffers and owns the playback output. Buffers hold the shared core and not the device,
// so the game may release them after it. A null output_ marks a headless device, whose sound is
// fetched through headless::Render.
class Device final : public platform::RefCounted<IDirectSound8> {
 public:
  Device(std::shared_ptr<DeviceCore> core, std::unique_ptr<SdlOutput> output)
      : core_(std::move(core)), output_(std::move(output)) {}
  // The output closes first: after that no callback touches the mixer.
  ~Device() override { output_.reset(); }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(riid == IID_IUnknown || riid == IID_IDirectSound8)) return E_NOINTERFACE;
    *object = static_cast<IDirectSound8*>(this);
    AddRef();
    return S_OK;
  }

  // Once buffer itself is given, it is null after every failure, because it is cleared before the
  // first check.
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                            IUnknown* outer) override {
    if (buffer) *buffer = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    if (!desc || !buffer) return DSERR_INVALIDPARAM;
    // The 32-bit size is 36: four DWORDs, a 4-byte pointer and a 16-byte GUID. A wider pointer
    // makes the structure larger. The size is only compared; the fields are read in the native
    // layout either way.
    if (desc->dwSize != sizeof(DSBUFFERDESC) && desc->dwSize != kWin32BufferDescSize)
      return DSERR_INVALIDPARAM;
    const DWORD flags = desc->dwFlags;
    // At most one of the three locations may be asked for; none at all is fine too.
    const DWORD locations = DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE | DSBCAPS_LOCDEFER;
    if ((flags & locations) != 0 && (flags & locations) != DSBCAPS_LOCHARDWARE &&
        (flags & locations) != DSBCAPS_LOCSOFTWARE && (flags & locations) != DSBCAPS_LOCDEFER)
      return DSERR_INVALIDPARAM;
    // Pan and 3D would both set the balance between left and right, so a buffer has one or the
    // other.
    if ((flags & DSBCAPS_CTRL3D) && (flags & DSBCAPS_CTRLPAN)) return DSERR_INVALIDPARAM;
    // The vectors and objects made below can run out of memory. The exception is turned into an
    // error code here, since callers of a COM interface expect an HRESULT.
    try {
      if (flags & DSBCAPS_PRIMARYBUFFER) {
        // The mix decides the size and format of the primary buffer, so the caller may not name
        // either.
        if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
        *buffer = new PrimaryBuffer(core_, flags);
        return DS_OK;
      }
      SourceFormat format;
      // Has to come before the SecondaryBuffer is made, whose constructor reads the format
      // unchecked. Its error code is passed on as it is.
      const HRESULT hr = DescribeFormat(desc->lpwfxFormat, &format);
      if (FAILED(hr)) return hr;
      if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX)
        return DSERR_INVALIDPARAM;
      // 3D sound comes from one point: only mono buffers have it.
      if ((flags & DSBCAPS_CTRL3D) && format.channels != 1) return DSERR_INVALIDPARAM;
      *buffer = static_cast<IDirectSoundBuffer8*>(
          new SecondaryBuffer(core_, flags, desc->dwBufferBytes, format, desc->lpwfxFormat));
      return DS_OK;
    } catch (const std::bad_alloc&) {
      return DSERR_OUTOFMEMORY;
    }
  }

  HRESULT SetCooperativeLevel(HWND, DWORD level) override {
    if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    level_ = level;
    return DS_OK;
  }

  DeviceCore& core() { return *core_; }
  SdlOutput* output() { return output_.get(); }

 private:
  std::shared_ptr<DeviceCore> core_;
  std::unique_ptr<SdlOutput> output_;
  DWORD level_ = 0;
};

// An unchecked cast: the pointer must come from DirectSoundCreate8, which makes nothing but Device
// objects.
Device* AsDevice(IDirectSound8* directSound) { return static_cast<Device*>(directSound); }

}  // namespace

void UseHeadlessOutput(bool headless) { g_headless = headless; }

DWORD OutputRate(IDirectSound8* directSound) { return directSound ? kOutputRate : 0; }

// Does nothing for a null or headless device.
void PauseOutput(IDirectSound8* directSound, bool paused) {
  if (directSound && AsDevice(directSound)->output())
    AsDevice(directSound)->output()->Pause(paused);
}

namespace headless {

// Refused for a device with a real output, which already draws from the same mixer; a second
// reader would take sound away from it. The caller provides room for two samples per frame.
bool Render(IDirectSound8* directSound, std::int16_t* out, DWORD frames) {
  if (!directSound || AsDevice(directSound)->output()) return false;
  AsDevice(directSound)->core().mixer.Render(out, frames);
  return true;
}

// The device must not be null here. The whole list is walked under one lock, so all buffers are
// lost at the same moment for the mixer.
void LoseBuffers(IDirectSound8* directSound) {
  DeviceCore& core = AsDevice(directSound)->core();
  std::lock_guard<std::mutex> hold(core.mixer.lock());
  for (SecondaryBuffer* b : core.buffers) b->LoseLocked();
}

// Counts calls of Play over all buffers of the device. A negative number switches the failure off.
void FailPlayAfter(IDirectSound8* directSound, int succeeding) {
  DeviceCore& core = AsDevice(directSound)->core();
  std::lock_guard<std::mutex> hold(core.mixer.lock());
  core.playFailCountdown = succeeding;
}

}  // namespace headless
}  // namespace platform::dsound

HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** directSound, IUnknown* outer) {
  using namespace platform::dsound;
  if (!directSound) return DSERR_INVALIDPARAM;
  *directSound = nullptr;
  if (outer) return DSERR_NOAGGREGATION;
  // Only the default device exists here, named by null, GUID_NULL or the default playback GUID.
  if (device && !(*device == GUID_NULL) && !(*device == DSDEVID_DefaultPlayback))
    return DSERR_NODRIVER;
  try {
    auto core = std::make_shared<DeviceCore>();
    std::unique_ptr<SdlOutput> output;
    // Without an output nothing moves the mix along by itself; time passes only as
    // headless::Render is called.
    if (!g_headless) {
      std::string error;
      // The output keeps a plain pointer to the mixer. Moving the shared pointer into the Device
      // below does not move the core, so that address stays good.
      output = SdlOutput::Open(&core->mixer, &error);
      if (!output) {
        // Said once for each reason: the movies ask for a device of their own as well.
        static std::mutex sayLock;
        static auto* said = new std::string;  // never destroyed: threads may end after exit
        // Held over the comparison, the message and the update, so two threads that fail together
        // for one reason do not both print it.
        std::lock_guard<std::mutex> lock(sayLock);
        if (error != *said)
          std::fprintf(stderr,
                       "sound: no playback device could be opened (%s); the game runs silent\n",
                       error.c_str());
        *said = error;
        return DSERR_NODRIVER;
      }
    }
    *directSound = new Device(std::move(core), std::move(output));
    return DS_OK;
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  }
}
