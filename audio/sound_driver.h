// The sound driver: bank slots, a fixed pool of voices (one DirectSound buffer per layer of a
// sound), 3D emitters and the listener, driven by SoundCommand packets queued in a byte ring
// and run once per frame by the pump.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/base/sync.h"
#include "platform/dsound/dsound.h"

// Packet kinds (byte 0 of a SoundCommand).
inline constexpr std::uint8_t kSoundCmdPadding = 0;
inline constexpr std::uint8_t kSoundCmdBankVolume = 64;
inline constexpr std::uint8_t kSoundCmdBankStop = 65;
inline constexpr std::uint8_t kSoundCmdBankRelease = 66;
inline constexpr std::uint8_t kSoundCmdKeyOn = 128;
inline constexpr std::uint8_t kSoundCmdKeyOff = 129;
inline constexpr std::uint8_t kSoundCmdVolume = 130;
inline constexpr std::uint8_t kSoundCmdPitch = 131;
inline constexpr std::uint8_t kSoundCmdListenerAll = 192;
inline constexpr std::uint8_t kSoundCmdListenerDistanceFactor = 193;
inline constexpr std::uint8_t kSoundCmdListenerDopplerFactor = 194;
inline constexpr std::uint8_t kSoundCmdListenerOrientation = 195;
inline constexpr std::uint8_t kSoundCmdListenerPosition = 196;
inline constexpr std::uint8_t kSoundCmdListenerRolloffFactor = 197;
inline constexpr std::uint8_t kSoundCmdListenerVelocity = 198;
inline constexpr std::uint8_t kSoundCmdEmitterAll = 199;
inline constexpr std::uint8_t kSoundCmdEmitterConeAngles = 200;
inline constexpr std::uint8_t kSoundCmdEmitterConeOrientation = 201;
inline constexpr std::uint8_t kSoundCmdEmitterConeOutsideVolume = 202;
inline constexpr std::uint8_t kSoundCmdEmitterMaxDistance = 206;
inline constexpr std::uint8_t kSoundCmdEmitterMinDistance = 207;
inline constexpr std::uint8_t kSoundCmdEmitterMode = 208;
inline constexpr std::uint8_t kSoundCmdEmitterPosition = 209;
inline constexpr std::uint8_t kSoundCmdEmitterVelocity = 212;
inline constexpr std::uint8_t kSoundCmdEmitterStop = 213;
inline constexpr std::uint8_t kSoundCmdEmitterRelease = 214;

// Voice flags.
inline constexpr std::uint8_t kVoicePlaying = 0x01;
inline constexpr std::uint8_t kVoiceStopped = 0x40;
inline constexpr std::uint8_t kVoiceReleased = 0x80;

// Ordinary sounds carry this tag; sounds addressed again later carry (tag slot × 256).
inline constexpr std::uint16_t kSoundTagOrdinary = 0xFF00;

// One packet: byte 0 kind, byte 1 length (0 = 256, always even), then the kind's fields,
// little-endian at any alignment.
class SoundCommand {
 public:
  SoundCommand(std::uint8_t kind, unsigned length) {
    bytes_[0] = kind;
    bytes_[1] = static_cast<std::uint8_t>(length);
  }
  SoundCommand& U8(unsigned at, std::uint8_t v) {
    bytes_[at] = v;
    return *this;
  }
  SoundCommand& U16(unsigned at, std::uint16_t v) { return Put(at, &v, 2); }
  SoundCommand& U32(unsigned at, std::uint32_t v) { return Put(at, &v, 4); }
  SoundCommand& I32(unsigned at, std::int32_t v) { return Put(at, &v, 4); }
  SoundCommand& F32(unsigned at, float v) { return Put(at, &v, 4); }
  SoundCommand& Bytes(unsigned at, const void* p, unsigned n) { return Put(at, p, n); }
  const std::uint8_t* data() const { return bytes_; }

 private:
  SoundCommand& Put(unsigned at, const void* p, unsigned n) {
    std::memcpy(bytes_ + at, p, n);
    return *this;
  }
  std::uint8_t bytes_[256] = {};
};

// The configuration record at the start of the driver's memory block.
struct SoundDriverConfig {
  std::uint32_t reserved;
  std::uint32_t bankCount;     // 1..240
  std::uint32_t voiceCount;    // 1..188
  std::uint32_t emitterCount;  // 1..64
  std::uint32_t ringSize;      // rounded down to a multiple of 4, at least 256
};
static_assert(sizeof(SoundDriverConfig) == 20);

struct SoundBankSlot {
  std::int32_t bankVolume;    // -10000..0
  std::int32_t masterVolume;  // -10000..0
  std::uint8_t index;
  std::uint8_t priorityBias;  // added to every sound's priority
  std::uint8_t voiceLimit;    // 0 = none
  std::uint8_t activeCount;   // playing, not released voices, recounted at every update
  // The registered bank, both null when empty; the images belong to the caller.
  const std::uint8_t* header;
  const std::uint8_t* body;
  std::uint32_t headerSize;
  std::uint32_t bodySize;
};

struct SoundEmitter {
  std::int32_t useCount;  // voices attached
  DS3DBUFFER params;
};

struct SoundBankSlot;
class SoundDriver;

// One layer of a playing sound; the head layer stands for the sound.
struct SoundVoice {
  SoundVoice* next;  // in the free or the active list
  SoundVoice* prev;
  IDirectSoundBuffer* buffer;
  IDirectSound3DBuffer* buffer3d;
  WAVEFORMATEXTENSIBLE format;
  std::uint32_t dataOffset;
  std::uint32_t dataLength;
  std::uint8_t refill;  // head: the loop-point refill runs each update
  std::uint32_t loopStart;
  std::uint32_t loopLength;
  std::uint32_t loopPosition;
  std::uint32_t lastRefillPosition;
  const std::uint8_t* loopRegion;
  SoundVoice* nextLayer;
  std::int32_t layerVolume;
  SoundEmitter* emitter;
  std::uint8_t flags;  // kVoicePlaying, kVoiceStopped, kVoiceReleased
  std::uint16_t tag;
  std::int32_t keyOnVolume;
  std::int32_t pitch;  // stored, never applied
  std::uint16_t priority;
  std::uint8_t slot;
  std::uint8_t subBank;
  std::uint8_t soundId;
  std::uint8_t extraLayers;  // head only
  std::uint32_t bufferSize;

  // Creates and fills one buffer per layer of `entry` (validated by the key-on).
  HRESULT Setup(IDirectSound8* directSound, const SoundBankSlot& bank, std::uint8_t bankSlot,
                std::uint8_t subBankIndex, std::uint8_t id, std::uint16_t voiceTag,
                std::int32_t volume, std::int32_t pitchValue, std::uint16_t voicePriority,
                SoundEmitter* voiceEmitter, bool want3d, const std::uint8_t* entry);
  HRESULT CreateBuffer(IDirectSound8* directSound, const WAVEFORMATEXTENSIBLE& wanted,
                       std::uint32_t length, bool want3d);
  // Starts every layer; the first failure is returned.
  HRESULT Play();
  void Refill();
  // Whole buffer zeroed, then the layer's data copied in again.
  void FillFromBank(const std::uint8_t* body);
};

struct SoundVoiceList {
  SoundVoice* head;
  SoundVoice* tail;
  std::uint32_t count;
};

// Wave format of a layer's format word: bit 0 block-coded, bits 1-3 channels, bits 4-30
// rate, bit 31 16-bit samples.
void MakeLayerWaveFormat(std::uint32_t formatWord, WAVEFORMATEXTENSIBLE* format);

class SoundDriver {
 public:
  SoundDriver();
  virtual ~SoundDriver();
  SoundDriver(const SoundDriver&) = delete;
  SoundDriver& operator=(const SoundDriver&) = delete;

  // Bytes for the configuration record, the tables and the ring.
  static std::size_t MemorySize(std::uint32_t bankCount, std::uint32_t voiceCount,
                                std::uint32_t emitterCount, std::uint32_t ringSize);
  // `config` starts a zeroed block of MemorySize bytes, 16-byte aligned, kept for the run.
  HRESULT Init(IDirectSound8* directSound, SoundDriverConfig* config);
  HRESULT Release();

  // 1 when stored, 0 when uninitialised or the ring has no room (the packet is lost).
  int PushCommand(const void* packet);
  int PushCommand(const SoundCommand& packet) { return PushCommand(packet.data()); }
  void ClearCommands();
  // 1 when the ring ended empty, 0 when packets are left.
  int PumpCommands(int untilEmpty);

  HRESULT SetBankVolume(std::uint32_t slot, std::int32_t volume);
  HRESULT SetBankPriorityBias(std::uint32_t slot, std::uint8_t bias);
  HRESULT SetBankVoiceLimit(std::uint32_t slot, std::uint8_t limit);
  HRESULT SetMasterVolume(std::int32_t volume);
  // Releases the slot's voices and waits for them, purges its queued packets, then stores the
  // images (both cleared when either is null). The sizes bound every read of the images.
  HRESULT RegisterBank(std::uint32_t slot, std::uint8_t subBank, const void* header,
                       std::uint32_t headerSize, const void* body, std::uint32_t bodySize);
  HRESULT ReleaseBankVoices(std::uint32_t slot, std::uint8_t subBank, int wait);
  HRESULT ReleaseEmitterVoices(std::uint32_t emitter, int wait);
  std::uint32_t CountBankVoices(std::uint32_t slot, std::uint8_t subBank);
  std::int32_t GetEmitterUseCount(std::uint32_t emitter);
  HRESULT SetEmitterModes(std::uint32_t first, std::uint32_t n, std::uint32_t mode);
  HRESULT SetEmitterDistances(std::uint32_t first, std::uint32_t n, float minimum, float maximum);
  // Not under the driver's lock.
  HRESULT CommitListener();

  // Read-only views for tests and tools (no lock taken).
  bool IsInitialised() const { return initialised_; }
  const SoundBankSlot& Slot(std::uint32_t i) const { return slots_[i]; }
  const SoundVoice& Voice(std::uint32_t i) const { return voices_[i]; }
  const SoundEmitter& Emitter(std::uint32_t i) const { return emitters_[i]; }
  const SoundVoiceList& ActiveVoices() const { return active_; }
  const SoundVoiceList& FreeVoices() const { return free_; }
  std::uint32_t ReleasedVoiceCount() const { return releasedCount_; }
  const std::uint8_t* RingBytes() const { return ring_; }
  std::uint32_t RingReadPosition() const { return readPos_; }
  std::uint32_t RingUsed() const { return used_; }

 private:
  // The driver's lock, held for a scope.
  class Held {
   public:
    explicit Held(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
    ~Held() { LeaveCriticalSection(cs_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    CRITICAL_SECTION* cs_;
  };

  void UpdateVoices();
  int RunCommands();
  HRESULT RunBankCommand(const std::uint8_t* p, std::uint32_t len);
  HRESULT RunVoiceCommand(const std::uint8_t* p, std::uint32_t len);
  HRESULT RunControlCommand(const std::uint8_t* p, std::uint32_t len);
  HRESULT KeyOn(const std::uint8_t* p, std::uint32_t len);
  bool EnforceBankVoiceLimit(SoundBankSlot& slot, std::uint16_t priority);
  int AllocVoice(std::uint32_t n, std::uint16_t priority, SoundVoice** head);
  int StealVoices(std::uint32_t n, std::uint16_t priority);
  void FreeVoice(SoundVoice* head);
  void PurgeBankCommands(std::uint8_t slot, std::uint8_t subBank);
  void ApplyVolume(SoundVoice* head);
  void StopVoice(SoundVoice* head, bool release);
  void WaitForVoices(std::uint32_t slot, std::uint8_t subBank, const SoundEmitter* emitter);
  void ReleaseAll();

  CRITICAL_SECTION lock_;
  bool initialised_ = false;
  IDirectSound8* directSound_ = nullptr;
  IDirectSound3DListener* listener_ = nullptr;
  std::uint32_t bankCount_ = 0, voiceCount_ = 0, emitterCount_ = 0;
  SoundBankSlot* slots_ = nullptr;
  SoundVoice* voices_ = nullptr;
  SoundEmitter* emitters_ = nullptr;
  SoundVoiceList free_{};
  SoundVoiceList active_{};
  std::uint32_t releasedCount_ = 0;
  std::uint8_t* ring_ = nullptr;
  std::uint32_t ringSize_ = 0;
  std::uint32_t readPos_ = 0;
  std::uint32_t used_ = 0;
};

extern SoundDriver g_SoundDriver;
