// The command ring: pushing packets, running them once per frame, purging a slot's packets,
// and the handlers of the bank, voice and control kinds.
#include <cstring>

#include "audio/sound_bank_image.h"
#include "audio/sound_driver.h"
#include "core/byte_fields.h"

namespace {

// A stored length of 0 stands for 256, the one size a byte cannot hold: a byte of 18 gives 18, a
// byte of 0 gives 256. The ring walkers therefore get at least 1 and move on with each packet.
std::uint32_t PacketLength(const std::uint8_t* p) { return p[1] ? p[1] : 256u; }

D3DVECTOR ReadVector(const std::uint8_t* p) { return {ReadLeF32(p), ReadLeF32(p + 4), ReadLeF32(p + 8)}; }

// Takes 64 bytes in the field order of DS3DBUFFER, read one by one so that the packet needs no
// alignment. The caller has to check the length first; dwSize is taken as sent.
DS3DBUFFER ReadBuffer3D(const std::uint8_t* p) {
  DS3DBUFFER b;
  b.dwSize = ReadLe32(p);
  b.vPosition = ReadVector(p + 4);
  b.vVelocity = ReadVector(p + 16);
  b.dwInsideConeAngle = ReadLe32(p + 28);
  b.dwOutsideConeAngle = ReadLe32(p + 32);
  b.vConeOrientation = ReadVector(p + 36);
  b.lConeOutsideVolume = ReadLeI32(p + 48);
  b.flMinDistance = ReadLeF32(p + 52);
  b.flMaxDistance = ReadLeF32(p + 56);
  b.dwMode = ReadLe32(p + 60);
  return b;
}

// Same scheme as ReadBuffer3D: 64 unaligned bytes, the length checked by the caller.
DS3DLISTENER ReadListener(const std::uint8_t* p) {
  DS3DLISTENER l;
  l.dwSize = ReadLe32(p);
  l.vPosition = ReadVector(p + 4);
  l.vVelocity = ReadVector(p + 16);
  l.vOrientFront = ReadVector(p + 28);
  l.vOrientTop = ReadVector(p + 40);
  l.flDistanceFactor = ReadLeF32(p + 52);
  l.flRolloffFactor = ReadLeF32(p + 56);
  l.flDopplerFactor = ReadLeF32(p + 60);
  return l;
}

}  // namespace

// Returns 1 when the packet has been copied in and 0 when it is refused, in which case the ring is
// unchanged. The caller may reuse its memory after the call.
int SoundDriver::PushCommand(const void* packet) {
  Held hold(&lock_);
  if (!initialised_ || !packet) return 0;
  const auto* p = static_cast<const std::uint8_t*>(packet);
  const std::uint32_t len = PacketLength(p);
  // Odd lengths would leave a padding packet no room for its own two bytes.
  if (len & 1) return 0;
  // The write position is derived from the read position and the fill. With size 256, read
  // position 200 and 100 bytes queued it is 300 % 256 = 44.
  std::uint32_t w = (readPos_ + used_) % ringSize_;
  // A packet has to lie in one piece because the handlers read it through a plain pointer. One
  // that would cross the end is moved to offset 0 and the rest of the ring becomes padding. The
  // padding is shorter than the packet, so its length fits the one length byte.
  const std::uint32_t pad = w + len > ringSize_ ? ringSize_ - w : 0;
  // Padding counts against the free room too, and the test comes before the first write so that a
  // refusal leaves nothing half done.
  if (ringSize_ - used_ < len + pad) return 0;
  if (pad > 0) {
    ring_[w] = kSoundCmdPadding;
    ring_[w + 1] = static_cast<std::uint8_t>(pad);
    used_ += pad;
    w = 0;
  }
  std::memcpy(ring_ + w, p, len);
  used_ += len;
  return 1;
}

void SoundDriver::ClearCommands() {
  Held hold(&lock_);
  readPos_ = used_ = 0;
}

// Runs packets from the head until the ring is empty (returns 1) or a key-on has to wait for
// voices (returns 0). Other results, errors included, just consume the packet, so a bad command
// cannot block those behind it.
int SoundDriver::RunCommands() {
  if (used_ == 0) {
    readPos_ = 0;
    return 1;
  }
  while (used_ > 0) {
    const std::uint8_t* p = ring_ + readPos_;
    const std::uint32_t len = PacketLength(p);
    if (used_ < len || readPos_ + len > ringSize_) {
      // A damaged length: what is queued behind it cannot be found again.
      readPos_ = used_ = 0;
      return 1;
    }
    HRESULT result = S_OK;
    // The top two bits of the kind choose the handler: 0-63 are skipped, 64-127 go to the banks,
    // 128-191 to the voices, 192-255 to listener and emitters.
    switch (p[0] & 0xC0) {
      case 0x00:
        break;
      case 0x40:
        result = RunBankCommand(p, len);
        break;
      case 0x80:
        result = RunVoiceCommand(p, len);
        break;
      default:
        result = RunControlCommand(p, len);
    }
    // A key-on that started stealing stays at the head for the next pump.
    if (result == S_FALSE) return 0;
    readPos_ = (readPos_ + len) % ringSize_;
    used_ -= len;
  }
  // Starting again at offset 0 gives the next pushes the whole ring before any padding is needed.
  readPos_ = 0;
  return 1;
}

HRESULT SoundDriver::RunBankCommand(const std::uint8_t* p, std::uint32_t len) {
  const std::uint8_t kind = p[0];
  if (kind != kSoundCmdBankVolume && kind != kSoundCmdBankStop && kind != kSoundCmdBankRelease)
    return E_FAIL;
  // The volume packet carries four bytes more than the others, its value at offset 4.
  if (len < (kind == kSoundCmdBankVolume ? 8u : 4u)) return E_INVALIDARG;
  const std::uint8_t slot = p[2], subBank = p[3];
  if (slot >= bankCount_) return E_INVALIDARG;
  if (kind == kSoundCmdBankVolume) {
    const std::int32_t volume = ReadLeI32(p + 4);
    // Out-of-range bank volumes are clamped, unlike the voice volumes below, which are refused.
    slots_[slot].bankVolume = volume < DSBVOLUME_MIN   ? DSBVOLUME_MIN
                              : volume > DSBVOLUME_MAX ? DSBVOLUME_MAX
                                                       : volume;
    for (SoundVoice* v = active_.head; v; v = v->next)
      if (v->slot == slot) ApplyVolume(v);
    return S_OK;
  }
  // StopVoice marks and silences a voice but leaves it on the active list, so the walk may go on
  // through v->next. Sub-bank 255 matches every sub-bank.
  for (SoundVoice* v = active_.head; v; v = v->next)
    if (v->slot == slot && (subBank == 255 || v->subBank == subBank))
      StopVoice(v, kind == kSoundCmdBankRelease);
  return S_OK;
}

HRESULT SoundDriver::RunVoiceCommand(const std::uint8_t* p, std::uint32_t len) {
  const std::uint8_t kind = p[0];
  if (kind == kSoundCmdKeyOn) return KeyOn(p, len);
  if (kind != kSoundCmdKeyOff && kind != kSoundCmdVolume && kind != kSoundCmdPitch) return E_FAIL;
  if (len < (kind == kSoundCmdKeyOff ? 8u : 12u)) return E_INVALIDARG;
  const std::uint8_t slot = p[2], subBank = p[3], id = p[4];
  const std::uint16_t tag = ReadLe16(p + 6);
  // A key-off may be just 8 bytes long, so offset 8 must not be read for it.
  const std::int32_t value = kind == kSoundCmdKeyOff ? 0 : ReadLeI32(p + 8);
  if (slot >= bankCount_) return E_INVALIDARG;
  if (kind == kSoundCmdVolume && (value < DSBVOLUME_MIN || value > DSBVOLUME_MAX))
    return E_INVALIDARG;
  if (kind == kSoundCmdPitch && (value < -8192 || value > 4096)) return E_INVALIDARG;
  for (SoundVoice* v = active_.head; v; v = v->next) {
    if (v->slot != slot || v->subBank != subBank || v->tag != tag) continue;
    // An id below 254 has to match the voice's sound. 254 and 255 match any sound with the right
    // slot, sub-bank and tag; 254 stops after the first such voice on the list, 255 goes on to the
    // rest.
    if (id < 254 && v->soundId != id) continue;
    if (kind == kSoundCmdKeyOff) {
      StopVoice(v, false);
    } else if (kind == kSoundCmdVolume) {
      // Stored as one part of the sum that ApplyVolume makes, so a later bank or master change
      // keeps it.
      v->keyOnVolume = value;
      ApplyVolume(v);
    } else {
      v->pitch = value;  // stored only: buffers have no frequency control
    }
    if (id == 254) break;
  }
  return S_OK;
}

HRESULT SoundDriver::RunControlCommand(const std::uint8_t* p, std::uint32_t len) {
  const std::uint8_t kind = p[0];
  auto needs = [len](std::uint32_t n) { return len >= n; };
  if (kind >= kSoundCmdListenerAll && kind <= kSoundCmdListenerVelocity) {
    // Minimum packet lengths, indexed by kind: two header bytes plus the payload. Orientation has
    // six floats, 2 + 24 = 26; the whole listener is 2 + 64 = 66.
    static constexpr std::uint8_t kLengths[] = {66, 6, 6, 26, 14, 6, 14};
    if (!needs(kLengths[kind - kSoundCmdListenerAll])) return E_INVALIDARG;
    // Listener packets have no index, so their data begins at offset 2, against offset 4 for
    // emitters.
    const std::uint8_t* f = p + 2;
    switch (kind) {
      case kSoundCmdListenerAll: {
        const DS3DLISTENER l = ReadListener(f);
        // Deferred like the other listener settings here: the change takes effect when
        // CommitListener is called, together with the rest.
        return listener_->SetAllParameters(&l, DS3D_DEFERRED);
      }
      case kSoundCmdListenerDistanceFactor:
        return listener_->SetDistanceFactor(ReadLeF32(f), DS3D_DEFERRED);
      case kSoundCmdListenerDopplerFactor:
        return listener_->SetDopplerFactor(ReadLeF32(f), DS3D_DEFERRED);
      case kSoundCmdListenerOrientation:
        return listener_->SetOrientation(ReadLeF32(f), ReadLeF32(f + 4), ReadLeF32(f + 8),
                                         ReadLeF32(f + 12), ReadLeF32(f + 16), ReadLeF32(f + 20),
                                         DS3D_DEFERRED);
      case kSoundCmdListenerPosition:
        return listener_->SetPosition(ReadLeF32(f), ReadLeF32(f + 4), ReadLeF32(f + 8), DS3D_DEFERRED);
      case kSoundCmdListenerRolloffFactor:
        return listener_->SetRolloffFactor(ReadLeF32(f), DS3D_DEFERRED);
      default:
        return listener_->SetVelocity(ReadLeF32(f), ReadLeF32(f + 4), ReadLeF32(f + 8), DS3D_DEFERRED);
    }
  }
  // Accepted before the length and index checks, so its 0 in the table below is not used.
  if (kind == 205) return S_OK;
  if (kind < kSoundCmdEmitterAll || kind > kSoundCmdEmitterRelease) return E_FAIL;
  // Emitter kinds 199-214, by kind - 199.
  static constexpr std::uint8_t kLengths[] = {68, 12, 16, 8, 8, 8, 0, 8, 8, 8, 16, 8, 8, 16, 4, 4};
  if (!needs(kLengths[kind - kSoundCmdEmitterAll])) return E_INVALIDARG;
  if (p[2] >= emitterCount_) return E_INVALIDARG;
  SoundEmitter& e = emitters_[p[2]];
  // The emitter's stored parameters are edited in place; a packet for one field leaves the others
  // as they were.
  DS3DBUFFER& b = e.params;
  switch (kind) {
    case kSoundCmdEmitterAll:
      b = ReadBuffer3D(p + 4);
      break;
    case kSoundCmdEmitterConeAngles:
      b.dwInsideConeAngle = ReadLe32(p + 4);
      b.dwOutsideConeAngle = ReadLe32(p + 8);
      break;
    case kSoundCmdEmitterConeOrientation:
      b.vConeOrientation = ReadVector(p + 4);
      break;
    case kSoundCmdEmitterConeOutsideVolume:
      b.lConeOutsideVolume = ReadLeI32(p + 4);
      break;
    case kSoundCmdEmitterMaxDistance:
      b.flMaxDistance = ReadLeF32(p + 4);
      break;
    case kSoundCmdEmitterMinDistance:
      b.flMinDistance = ReadLeF32(p + 4);
      break;
    case kSoundCmdEmitterMode:
      b.dwMode = ReadLe32(p + 4);
      break;
    case kSoundCmdEmitterPosition:
      b.vPosition = ReadVector(p + 4);
      break;
    case kSoundCmdEmitterVelocity:
      b.vVelocity = ReadVector(p + 4);
      break;
    case kSoundCmdEmitterStop:
    case kSoundCmdEmitterRelease:
      for (SoundVoice* v = active_.head; v; v = v->next)
        if (v->emitter == &e) StopVoice(v, kind == kSoundCmdEmitterRelease);
      break;
    default:  // 203, 204, 210, 211: the index only
      break;
  }
  return S_OK;
}

// Turns the slot's bank and voice packets into padding without moving any bytes, then trims dead
// packets from both ends. Padding between live packets stays and is skipped by RunCommands.
void SoundDriver::PurgeBankCommands(std::uint8_t slot, std::uint8_t subBank) {
  std::uint32_t at = 0, firstLive = 0, liveEnd = 0;
  bool anyLive = false;
  while (at < used_) {
    const std::uint32_t pos = (readPos_ + at) % ringSize_;
    std::uint8_t* p = ring_ + pos;
    const std::uint32_t len = PacketLength(p);
    // A damaged ring is left for the next run to reset.
    if (len > used_ - at || pos + len > ringSize_) return;
    // Kinds 64-191 are the bank and voice packets, which hold a slot in byte 2. In listener
    // packets that byte is data and in emitter packets an emitter index, so those kinds are left
    // alone.
    if (p[0] >= 64 && p[0] <= 191 && len >= 4 && p[2] == slot &&
        (subBank == 255 || p[3] == subBank))
      p[0] = kSoundCmdPadding;
    if (p[0] != kSoundCmdPadding) {
      if (!anyLive) firstLive = at;
      anyLive = true;
      liveEnd = at + len;
    }
    at += len;
  }
  if (!anyLive) {
    used_ = 0;
    return;
  }
  // Both offsets count from the old read position. With live packets from 26 to 74 of 100 queued
  // bytes, the read position moves on by 26 and 48 bytes stay queued.
  readPos_ = (readPos_ + firstLive) % ringSize_;
  used_ = liveEnd - firstLive;
}
