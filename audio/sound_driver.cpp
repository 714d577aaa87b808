// The driver's tables, voice pool and per-frame update, key-on with voice stealing and bank
// limits, and the setters called directly under the lock.
#include "audio/sound_driver.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/sound_bank_image.h"
#include "core/byte_fields.h"

SoundDriver g_SoundDriver;

namespace {

constexpr std::size_t kTableAlign = 16;
// Rounds up to a multiple of 16: 20 becomes 35 & ~15 = 32, and 32 stays 32.
constexpr std::size_t AlignUp(std::size_t v) { return (v + kTableAlign - 1) & ~(kTableAlign - 1); }

// Byte offsets from the start of the configuration; total is the size of the whole block, the
// configuration included.
struct Layout {
  std::size_t slots, voices, emitters, ring, total;
};
// Shared by MemorySize and Init, so the size a caller reserves and the tables Init places cannot
// drift apart. The order is configuration, slots, voices, emitters, ring, with each table starting
// at a multiple of 16.
Layout MakeLayout(std::uint32_t banks, std::uint32_t voices, std::uint32_t emitters,
                  std::uint32_t ringSize) {
  Layout l{};
  std::size_t at = AlignUp(sizeof(SoundDriverConfig));
  l.slots = at;
  at = AlignUp(at + std::size_t{banks} * sizeof(SoundBankSlot));
  l.voices = at;
  at = AlignUp(at + std::size_t{voices} * sizeof(SoundVoice));
  l.emitters = at;
  at = AlignUp(at + std::size_t{emitters} * sizeof(SoundEmitter));
  l.ring = at;
  l.total = at + (ringSize & ~3u);
  return l;
}

// Takes 64 bits so that a sum of several 32-bit volumes can be made without overflow before it is
// cut to the DirectSound range of -10000 to 0.
constexpr std::int32_t ClampVolume(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, DSBVOLUME_MIN, DSBVOLUME_MAX));
}

// If the lock fails the buffer is left as it is. Locking the whole buffer may give one region, in
// which case the second pointer is null.
void ZeroBuffer(IDirectSoundBuffer* buffer) {
  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  if (FAILED(buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER))) return;
  std::memset(p1, 0, n1);
  if (p2) std::memset(p2, 0, n2);
  buffer->Unlock(p1, n1, p2, n2);
}

// Also clears the list and layer links, so it must not be used on a voice that is still in a list
// or a chain. The format is 16-bit mono at 22050 Hz, hence 2 bytes a block and 44100 bytes a
// second.
void DefaultVoice(SoundVoice* v) {
  *v = SoundVoice{};
  WAVEFORMATEX& f = v->format.Format;
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 1;
  f.nSamplesPerSec = 22050;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 2;
  f.nAvgBytesPerSec = 44100;
}

// A cone of 360 degrees inside and outside gives a source without direction, so the cone
// orientation has no effect until the angles are changed.
void DefaultEmitter(SoundEmitter* e) {
  *e = SoundEmitter{};
  DS3DBUFFER& p = e->params;
  p.dwSize = sizeof(DS3DBUFFER);
  p.dwInsideConeAngle = 360;
  p.dwOutsideConeAngle = 360;
  p.vConeOrientation = {0, 0, 1.0f};
  p.flMinDistance = 1.0f;
  p.flMaxDistance = 1000000000.0f;
  p.dwMode = DS3DMODE_NORMAL;
}

// Overwrites both links, so the voice must be in no list when it is added.
void PushBack(SoundVoiceList& list, SoundVoice* v) {
  v->next = nullptr;
  v->prev = list.tail;
  if (list.tail)
    list.tail->next = v;
  else
    list.head = v;
  list.tail = v;
  ++list.count;
}

// Returns null on an empty list. The layer chain of the voice is not touched; AllocVoice sets that
// up itself.
SoundVoice* PopFront(SoundVoiceList& list) {
  SoundVoice* v = list.head;
  if (!v) return nullptr;
  list.head = v->next;
  if (list.head)
    list.head->prev = nullptr;
  else
    list.tail = nullptr;
  v->next = v->prev = nullptr;
  --list.count;
  return v;
}

// The voice has to be a member of this very list: at either end its neighbours' links are replaced
// by the list's head or tail, and the count drops by one.
void Unlink(SoundVoiceList& list, SoundVoice* v) {
  (v->prev ? v->prev->next : list.head) = v->next;
  (v->next ? v->next->prev : list.tail) = v->prev;
  v->next = v->prev = nullptr;
  --list.count;
}

// Every layer's buffer stopped and rewound.
void StopLayers(SoundVoice* head) {
  for (SoundVoice* l = head; l; l = l->nextLayer) {
    if (!l->buffer) continue;
    l->buffer->Stop();
    // Stop leaves the play position where it was, so without this a later Play would go on from
    // the middle.
    l->buffer->SetCurrentPosition(0);
  }
}

}  // namespace

SoundDriver::SoundDriver() { InitializeCriticalSection(&lock_); }

// Release enters the lock, so the lock has to outlive it.
SoundDriver::~SoundDriver() {
  Release();
  DeleteCriticalSection(&lock_);
}

// The bytes the caller must provide from the configuration onward. Ranges are not checked here;
// Init does that.
std::size_t SoundDriver::MemorySize(std::uint32_t bankCount, std::uint32_t voiceCount,
                                    std::uint32_t emitterCount, std::uint32_t ringSize) {
  return MakeLayout(bankCount, voiceCount, emitterCount, ringSize).total;
}

// The caller supplies one block that starts with the configuration and is at least MemorySize
// long. The driver places its tables in it and does not free it, so the block must stay valid
// until Release. Arguments are checked before anything is acquired.
HRESULT SoundDriver::Init(IDirectSound8* directSound, SoundDriverConfig* config) {
  Held hold(&lock_);
  if (initialised_) return E_FAIL;
  if (!directSound || !config) return E_INVALIDARG;
  // Rounded down to a multiple of 4, so 255 becomes 252 and fails the minimum below. The minimum
  // of 256 lets the longest packet fit.
  const std::uint32_t ring = config->ringSize & ~3u;
  if (config->bankCount < 1 || config->bankCount > 240 || config->voiceCount < 1 ||
      config->voiceCount > 188 || config->emitterCount < 1 || config->emitterCount > 64 ||
      ring < 256)
    return E_INVALIDARG;
  // The table offsets are aligned relative to the configuration, so its own address has to be
  // aligned as well.
  if (reinterpret_cast<std::uintptr_t>(config) % alignof(SoundVoice) != 0) return E_INVALIDARG;

  directSound->AddRef();
  directSound_ = directSound;
  // The listener interface is obtained from a primary buffer made with 3D control. DirectSound
  // wants the size 0 and the format null for a primary buffer.
  DSBUFFERDESC desc{
      sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, 0, nullptr, GUID_NULL};
  IDirectSoundBuffer* primary = nullptr;
  if (FAILED(directSound->CreateSoundBuffer(&desc, &primary, nullptr))) {
    ReleaseAll();
    return E_FAIL;
  }
  const HRESULT hr =
      primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener_));
  // The listener interface holds its own reference, so the local one can go whether or not the
  // query succeeded.
  primary->Release();
  if (FAILED(hr)) {
    // ReleaseAll releases any non-null listener, so a failed query must leave none behind.
    listener_ = nullptr;
    ReleaseAll();
    return E_FAIL;
  }

  const Layout l = MakeLayout(config->bankCount, config->voiceCount, config->emitterCount, ring);
  auto* base = reinterpret_cast<std::uint8_t*>(config);
  // Clears everything behind the configuration, which itself is kept. The tables and the ring
  // start from zero even in a block that was used before.
  std::memset(base + sizeof(SoundDriverConfig), 0, l.total - sizeof(SoundDriverConfig));
  bankCount_ = config->bankCount;
  voiceCount_ = config->voiceCount;
  emitterCount_ = config->emitterCount;
  slots_ = reinterpret_cast<SoundBankSlot*>(base + l.slots);
  voices_ = reinterpret_cast<SoundVoice*>(base + l.voices);
  emitters_ = reinterpret_cast<SoundEmitter*>(base + l.emitters);
  for (std::uint32_t i = 0; i < bankCount_; ++i) {
    new (&slots_[i]) SoundBankSlot{};
    slots_[i].index = static_cast<std::uint8_t>(i);
  }
  // A voice that is free is on free_; the head of a sound is on active_. At the start the whole
  // pool is free.
  free_ = active_ = SoundVoiceList{};
  for (std::uint32_t i = 0; i < voiceCount_; ++i) {
    new (&voices_[i]) SoundVoice{};
    DefaultVoice(&voices_[i]);
    PushBack(free_, &voices_[i]);
  }
  for (std::uint32_t i = 0; i < emitterCount_; ++i) {
    new (&emitters_[i]) SoundEmitter{};
    DefaultEmitter(&emitters_[i]);
  }
  ring_ = base + l.ring;
  ringSize_ = ring;
  readPos_ = used_ = 0;
  releasedCount_ = 0;
  // Set last, once the tables and lists are complete, because the other calls test it before
  // touching them.
  initialised_ = true;
  return S_OK;
}

HRESULT SoundDriver::Release() {
  Held hold(&lock_);
  ReleaseAll();
  return S_OK;
}

// Also cleans up after an Init that failed halfway, so it copes with null interfaces. It goes
// through the voice table instead of the lists, which reaches layers and heads alike. The counts
// are zeroed, which keeps a second call off the tables.
void SoundDriver::ReleaseAll() {
  for (std::uint32_t i = 0; voices_ && i < voiceCount_; ++i) {
    SoundVoice& v = voices_[i];
    if (v.buffer) ZeroBuffer(v.buffer);
    if (v.buffer3d) v.buffer3d->Release();
    if (v.buffer) v.buffer->Release();
    v.buffer = nullptr;
    v.buffer3d = nullptr;
  }
  for (std::uint32_t i = 0; slots_ && i < bankCount_; ++i) {
    slots_[i].header = slots_[i].body = nullptr;
    slots_[i].headerSize = slots_[i].bodySize = 0;
  }
  bankCount_ = voiceCount_ = emitterCount_ = 0;
  free_ = active_ = SoundVoiceList{};
  releasedCount_ = 0;
  readPos_ = used_ = 0;
  ringSize_ = 0;
  if (listener_) listener_->Release();
  listener_ = nullptr;
  if (directSound_) directSound_->Release();
  directSound_ = nullptr;
  initialised_ = false;
}

// Returns 1 when the ring has been emptied and 0 when a key-on is still waiting. With untilEmpty
// the passes repeat until nothing waits.
int SoundDriver::PumpCommands(int untilEmpty) {
  Held hold(&lock_);
  if (!initialised_) return 1;
  int empty;
  do {
    // Has to come before the commands: it frees the voices stolen in the last pass, so the key-on
    // at the head of the ring finds them when it is tried again.
    UpdateVoices();
    empty = RunCommands();
  } while (!empty && untilEmpty);
  return empty;
}

// Recounts the bank and release counters from nothing, refills buffers that had been lost, and
// returns finished sounds to the pool. StopVoice merely stops and marks; the voice is freed here,
// once none of its layers plays.
void SoundDriver::UpdateVoices() {
  for (std::uint32_t i = 0; i < bankCount_; ++i) slots_[i].activeCount = 0;
  releasedCount_ = 0;
  for (SoundVoice* v = active_.head; v;) {
    // FreeVoice moves the voice to the free list and overwrites its links, so the successor must
    // be read first.
    SoundVoice* next = v->next;
    if (v->flags & kVoicePlaying) {
      DWORD any = 0;
      for (SoundVoice* l = v; l; l = l->nextLayer) {
        if (!l->buffer) continue;
        DWORD status = 0;
        l->buffer->GetStatus(&status);
        // A restored buffer has lost its contents: its layer's data goes in again.
        if ((status & DSBSTATUS_BUFFERLOST) && SUCCEEDED(l->buffer->Restore()) &&
            slots_[v->slot].body)
          l->FillFromBank(slots_[v->slot].body);
        any |= status;
      }
      // A sound lasts as long as its longest layer. When none plays, the playing flag is dropped
      // and the test below frees the voice.
      if (!(any & DSBSTATUS_PLAYING)) v->flags = kVoiceStopped | kVoiceReleased;
      if (v->refill) v->Refill();
    }
    if (v->flags & kVoicePlaying) {
      // The two counters have different units. A released sound counts one voice for itself and
      // one for each extra layer, which is what StealVoices needs; an active sound counts once
      // toward its bank's limit.
      if (v->flags & kVoiceReleased)
        releasedCount_ += v->extraLayers + 1u;
      else
        ++slots_[v->slot].activeCount;
    } else {
      FreeVoice(v);
    }
    v = next;
  }
}

// The voice must be the head of a sound on the active list. Its interfaces are released while the
// layer chain is still whole, then the chain is taken apart and the voices go back one by one.
void SoundDriver::FreeVoice(SoundVoice* head) {
  if (head->emitter) --head->emitter->useCount;
  head->emitter = nullptr;
  for (SoundVoice* l = head; l; l = l->nextLayer) {
    if (l->buffer) ZeroBuffer(l->buffer);
    if (l->buffer3d) l->buffer3d->Release();
    if (l->buffer) l->buffer->Release();
    l->buffer3d = nullptr;
    l->buffer = nullptr;
  }
  // Must precede PushBack, which overwrites the links that tie the voice to the active list.
  Unlink(active_, head);
  SoundVoice* layer = head->nextLayer;
  while (layer) {
    SoundVoice* following = layer->nextLayer;
    layer->nextLayer = nullptr;
    PushBack(free_, layer);
    layer = following;
  }
  head->nextLayer = nullptr;
  head->extraLayers = 0;
  head->refill = 0;
  PushBack(free_, head);
}

// Stops the sound but leaves it on the active list for UpdateVoices to free, so callers can walk
// the list while stopping. With release it is also marked as on its way out, which moves it from
// the bank's active count to the released count. Repeated calls change nothing further.
void SoundDriver::StopVoice(SoundVoice* head, bool release) {
  if (release) {
    if (head->flags & kVoiceReleased) return;
    head->flags |= kVoiceReleased;
  }
  if (head->flags & kVoiceStopped) return;
  head->flags |= kVoiceStopped;
  StopLayers(head);
}

// Rebuilds each layer's volume from its stored parts, in hundredths of a decibel, so one part can
// change without disturbing the others. Master -6000, bank -3000 and key-on -2000 with a layer at
// 0 make -11000, which is cut to -10000.
void SoundDriver::ApplyVolume(SoundVoice* head) {
  const SoundBankSlot& s = slots_[head->slot];
  for (SoundVoice* l = head; l; l = l->nextLayer) {
    if (!l->buffer) continue;
    l->buffer->SetVolume(ClampVolume(std::int64_t{s.masterVolume} + s.bankVolume +
                                     head->keyOnVolume + l->layerVolume));
  }
}

// Starts a sound from an 18-byte packet. S_FALSE means that voices are being stolen and the packet
// must stay queued; it is then run again from the top. With any other result RunCommands consumes
// it, so S_OK can also mean that the sound was dropped.
HRESULT SoundDriver::KeyOn(const std::uint8_t* p, std::uint32_t len) {
  if (len < 18) return E_INVALIDARG;
  const std::uint8_t slotIndex = p[2], subBank = p[3], id = p[4], emitterIndex = p[5];
  const std::uint16_t tag = ReadLe16(p + 6);
  const std::int32_t volume = ReadLeI32(p + 8), pitch = ReadLeI32(p + 12);
  const bool flat = p[16] != 0;
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX || pitch < -8192 || pitch > 4096 ||
      slotIndex >= bankCount_ || subBank != 0)
    return E_INVALIDARG;
  SoundBankSlot& slot = slots_[slotIndex];
  SoundBankHeader header;
  if (!ReadSoundBankHeader(slot.header, slot.headerSize, &header)) return E_INVALIDARG;
  SoundEmitter* emitter = nullptr;
  // Banks without this flag ignore the emitter byte, so an index out of range is an error just for
  // the banks that have it.
  if (header.flags & 1) {
    if (emitterIndex >= emitterCount_) return E_INVALIDARG;
    emitter = &emitters_[emitterIndex];
  }
  const std::uint32_t entryOffset = FindSoundEntry(slot.header, slot.headerSize, id);
  if (entryOffset == 0) return E_INVALIDARG;
  const std::uint8_t* entry = slot.header + entryOffset;
  const std::uint16_t priority =
      static_cast<std::uint16_t>(entry[2] + slot.priorityBias + header.priority);
  // Refused by the limit: S_OK lets the packet be consumed, where S_FALSE would hold up the ring.
  if (!EnforceBankVoiceLimit(slot, priority)) return S_OK;

  const std::uint32_t layers = entry[3];
  // Checks that the layer records lie inside the header before one of them is read.
  if (layers == 0 || !SoundLayersFit(slot.headerSize, entryOffset, layers)) return E_INVALIDARG;
  if (slot.body) {
    // The sample data of all layers is checked against the body before a voice is taken, so a bad
    // bank needs no undoing.
    for (std::uint32_t i = 0; i < layers; ++i) {
      const SoundLayerRecord r =
          ReadSoundLayer(entry + kSoundEntryHeaderBytes + i * kSoundLayerBytes);
      if (!SoundLayerFits(r, slot.bodySize)) return E_INVALIDARG;
    }
  }

  SoundVoice* head = nullptr;
  const int waiting = AllocVoice(layers, priority, &head);
  if (!head) return waiting;  // 1: stays queued until the stolen voices are freed

  // Slots 0, 1, 7, 8 and 12 are played without 3D whatever the packet says; in the others a
  // non-zero byte 16 asks for the same.
  const bool want3d = !flat && slotIndex != 0 && slotIndex != 1 && slotIndex != 7 &&
                      slotIndex != 8 && slotIndex != 12;
  HRESULT hr = head->Setup(directSound_, slot, slotIndex, subBank, id, tag, volume, pitch, priority,
                           emitter, want3d, entry);
  if (FAILED(hr)) {
    FreeVoice(head);
    return hr;
  }
  head->flags = kVoicePlaying;
  // Set before Play, so the first samples already have the right volume.
  ApplyVolume(head);
  if (FAILED(head->Play())) {
    // Not every layer plays: the sound is not played at all.
    StopLayers(head);
    FreeVoice(head);
    return E_FAIL;
  }
  return S_OK;
}

// Makes room for a sound of this priority in its bank; false means it must not be played. With a
// limit of 2 and voices of priority 5 and 9, a new 5 replaces the old 5, while a new 4 is refused.
// A limit of 0 means no limit.
bool SoundDriver::EnforceBankVoiceLimit(SoundBankSlot& slot, std::uint16_t priority) {
  const std::uint8_t limit = slot.voiceLimit;
  if (limit == 0) return true;
  while (slot.activeCount >= limit) {
    SoundVoice* victim = nullptr;
    // The strict comparison keeps the first voice found on a tie. New sounds are added at the
    // tail, so that is the oldest.
    for (SoundVoice* v = active_.head; v; v = v->next)
      if (v->slot == slot.index && (!victim || v->priority < victim->priority)) victim = v;
    if (!victim) return true;
    // Priorities are compared just for the last place. When the count is above the limit, as after
    // the limit was lowered, the surplus is stopped regardless of priority.
    if (slot.activeCount == limit && victim->priority > priority) return false;
    StopVoice(victim, true);
    --slot.activeCount;
  }
  return true;
}

// Takes n voices, n at least 1, and chains them as the layers of one sound. When too few are free,
// *head stays null and the result says whether to wait (1) or give up (0).
int SoundDriver::AllocVoice(std::uint32_t n, std::uint16_t priority, SoundVoice** head) {
  *head = nullptr;
  if (free_.count < n) return StealVoices(n, priority);
  SoundVoice* first = PopFront(free_);
  SoundVoice* last = first;
  for (std::uint32_t i = 1; i < n; ++i) {
    SoundVoice* layer = PopFront(free_);
    // PopFront leaves an old layer link alone, and the chain has to end at its last layer.
    layer->nextLayer = nullptr;
    last->nextLayer = layer;
    last = layer;
  }
  first->extraLayers = static_cast<std::uint8_t>(n - 1);
  // The head alone joins the active list; the other layers are reached through it. A walk of that
  // list therefore sees each sound once.
  PushBack(active_, first);
  *head = first;
  return 0;
}

// Stops sounds, oldest first, whose priority is not above the new one, until the free and released
// voices together reach n. If 3 are needed and 1 is free, stopping a sound of two layers is
// enough. Returns 1 when they will do, though they become usable after the next UpdateVoices.
int SoundDriver::StealVoices(std::uint32_t n, std::uint16_t priority) {
  for (SoundVoice* v = active_.head; v; v = v->next) {
    if (free_.count + releasedCount_ >= n) return 1;
    if ((v->flags & kVoicePlaying) && !(v->flags & kVoiceReleased) && v->priority <= priority) {
      StopVoice(v, true);
      releasedCount_ += v->extraLayers + 1u;
    }
  }
  return free_.count + releasedCount_ >= n ? 1 : 0;
}

// The driver's own waits: the update frees what has stopped, until nothing matching is left.
void SoundDriver::WaitForVoices(std::uint32_t slot, std::uint8_t subBank,
                                const SoundEmitter* emitter) {
  // Runs with the lock held, so the caller must have stopped the matching voices first; otherwise
  // it loops until they end by themselves. A non-null emitter is the sole criterion, and slot and
  // sub-bank are then ignored.
  for (;;) {
    UpdateVoices();
    bool left = false;
    for (SoundVoice* v = active_.head; v && !left; v = v->next)
      left = emitter ? v->emitter == emitter
                     : v->slot == slot && (subBank == 255 || v->subBank == subBank);
    if (!left) return;
  }
}

// Sub-bank 255 takes the whole slot. With wait the call returns after the voices have been freed;
// without it they are stopped but stay on the active list until a later update.
HRESULT SoundDriver::ReleaseBankVoices(std::uint32_t slot, std::uint8_t subBank, int wait) {
  Held hold(&lock_);
  if (!initialised_) return E_FAIL;
  if (slot >= bankCount_) return E_INVALIDARG;
  for (SoundVoice* v = active_.head; v; v = v->next)
    if (v->slot == slot && (subBank == 255 || v->subBank == subBank)) StopVoice(v, true);
  if (wait) WaitForVoices(slot, subBank, nullptr);
  return S_OK;
}

HRESULT SoundDriver::ReleaseEmitterVoices(std::uint32_t emitter, int wait) {
  Held hold(&lock_);
  if (!initialised_) return E_FAIL;
  if (emitter >= emitterCount_) return E_INVALIDARG;
  for (SoundVoice* v = active_.head; v; v = v->next)
    if (v->emitter == &emitters_[emitter]) StopVoice(v, true);
  if (wait) WaitForVoices(0, 0, &emitters_[emitter]);
  return S_OK;
}

// Keeps the pointers without copying, so header and body must stay valid until the slot is
// registered again or the driver released. The order matters: playing voices may be refilled from
// the old body and queued packets refer to the old sounds, so both are gone before the pointers
// change.
HRESULT SoundDriver::RegisterBank(std::uint32_t slot, std::uint8_t subBank, const void* header,
                                  std::uint32_t headerSize, const void* body,
                                  std::uint32_t bodySize) {
  Held hold(&lock_);
  if (!initialised_) return E_FAIL;
  if (slot >= bankCount_) return E_INVALIDARG;
  for (SoundVoice* v = active_.head; v; v = v->next)
    if (v->slot == slot && v->subBank == subBank) StopVoice(v, true);
  WaitForVoices(slot, subBank, nullptr);
  PurgeBankCommands(static_cast<std::uint8_t>(slot), subBank);
  // Only sub-bank 0 can hold a bank. Another one is refused after the clean-up above has run for
  // it.
  if (subBank != 0) return E_INVALIDARG;
  SoundBankSlot& s = slots_[slot];
  // A bank needs both parts; if either is null the slot is emptied, and later key-ons for it fail
  // at the header check.
  if (!header || !body) {
    s.header = s.body = nullptr;
    s.headerSize = s.bodySize = 0;
  } else {
    s.header = static_cast<const std::uint8_t*>(header);
    s.body = static_cast<const std::uint8_t*>(body);
    s.headerSize = headerSize;
    s.bodySize = bodySize;
  }
  return S_OK;
}

// Counts sounds, not layers. One that has been stopped still counts until the next update frees
// it.
std::uint32_t SoundDriver::CountBankVoices(std::uint32_t slot, std::uint8_t subBank) {
  Held hold(&lock_);
  if (!initialised_ || slot >= bankCount_) return 0;
  std::uint32_t n = 0;
  for (SoundVoice* v = active_.head; v; v = v->next)
    if (v->slot == slot && (subBank == 255 || v->subBank == subBank) && (v->flags & kVoicePlaying))
      ++n;
  return n;
}

std::int32_t SoundDriver::GetEmitterUseCount(std::uint32_t emitter) {
  Held hold(&lock_);
  if (!initialised_ || emitter >= emitterCount_) return 0;
  return emitters_[emitter].useCount;
}

// Takes effect at once, ahead of commands still waiting in the ring.
HRESULT SoundDriver::SetBankVolume(std::uint32_t slot, std::int32_t volume) {
  Held hold(&lock_);
  if (!initialised_) return E_FAIL;
  if (slot >= bankCount_) return E_INVALIDARG;
  slots_[slot].bankVolume = ClampVolume(volume);
  for (SoundVoice* v = active_.head; v; v = v->next)
    if (v->slot == slot) ApplyVolume(v);
  return S_OK;
}

// Added to the priority of sounds started from now on; voices already playing keep theirs.
HRESULT SoundDriver::SetBankPriorityBias(std::uint32_t slot, std::uint8_t bias) {
  Held hold(&lock_);
  if (!initialised_) return E_FAIL;
  if (slot >= bankCount_) return E_INVALIDARG;
  slots_[slot].priorityBias = bias;
  return S_OK;
}

HRESULT SoundDriver::SetBankVoiceLimit(std::uint32_t slot, std::uint8_t limit) {
  Held hold(&lock_);
  if (!initialised_) return E_FAIL;
  if (slot >= bankCount_) return E_INVALIDARG;
  // A limit above the size of the pool could not be reached, so it is stored as 0, no limit. The
  // next key-on in the slot applies the new value.
  slots_[slot].voiceLimit = limit > voiceCount_ ? 0 : limit;
  return S_OK;
}

HRESULT SoundDriver::SetMasterVolume(std::int32_t volume) {
  Held hold(&lock_);
  if (!initialised_) return E_FAIL;
  const std::int32_t v = ClampVolume(volume);
  // Stored in each slot, with or without a bank, so sounds started later get it too.
  for (std::uint32_t i = 0; i < bankCount_; ++i) slots_[i].masterVolume = v;
  for (SoundVoice* h = active_.head; h; h = h->next) ApplyVolume(h);
  return S_OK;
}

// Stops at the first index past the table with an error, and the emitters before it keep the new
// mode. A count of 0 succeeds whatever first is.
HRESULT SoundDriver::SetEmitterModes(std::uint32_t first, std::uint32_t n, std::uint32_t mode) {
  Held hold(&lock_);
  if (!initialised_) return E_FAIL;
  for (std::uint32_t i = 0; i < n; ++i) {
    // Added in 64 bits: in 32 bits a first of 0xFFFFFFFF plus 1 would wrap to 0 and pass as a
    // valid index.
    if (std::uint64_t{first} + i >= emitterCount_) return E_INVALIDARG;
    emitters_[first + i].params.dwMode = mode;
  }
  return S_OK;
}

// Same range rule as SetEmitterModes. The two distances are not compared with each other.
HRESULT SoundDriver::SetEmitterDistances(std::uint32_t first, std::uint32_t n, float minimum,
                                         float maximum) {
  Held hold(&lock_);
  if (!initialised_) return E_FAIL;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (std::uint64_t{first} + i >= emitterCount_) return E_INVALIDARG;
    emitters_[first + i].params.flMinDistance = minimum;
    emitters_[first + i].params.flMaxDistance = maximum;
  }
  return S_OK;
}

// The listener packets are set as deferred, so their changes wait for this call and then apply
// together. Without a listener, as after Release, it returns E_FAIL.
HRESULT SoundDriver::CommitListener() {
  IDirectSound3DListener* listener = listener_;
  if (!listener) return E_FAIL;
  return listener->CommitDeferredSettings();
}
