#include "audio/sound_front_end.h"

#include <cstdio>
#include <cstdlib>

#include "audio/bgm_requests.h"
#include "audio/music_stream_player.h"
#include "audio/sound_banks.h"
#include "audio/sound_driver.h"
#include "audio/sound_emitters.h"
#include "audio/sound_volume.h"
#include "audio/voice_pack.h"
#include "core/random_numbers.h"
#include "save/save_options.h"

IDirectSound8* g_DirectSound = nullptr;

namespace {

bool g_soundReady = false;
std::int32_t g_effectVolume = 0;
std::int32_t g_duckOffset = 0;
bool g_ducked = false;
std::uint32_t g_loopedMasks[3] = {};

constexpr int kEnvironmentTableIds = 46;
constexpr int kEnv3dSlot = 9;
constexpr std::uint16_t kOrdinaryTag = kSoundTagOrdinary;

constexpr bool IsEnv3dSound(int id) {
  switch (id) {
    case 5:
    case 6:
    case 15:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 26:
    case 27:
    case 29:
    case 35:
    case 39:
    case 40:
    case 41:
    case 42:
    case 44:
    case 45:
      return true;
    default:
      return false;
  }
}

// The env_multi sounds that play from slot 7; the others take slot 8.
constexpr bool IsSlot7Sound(int id) {
  return (id >= 0 && id <= 4) || (id >= 7 && id <= 14) || id == 16 || id == 20 || id == 25 ||
         id == 43;
}

constexpr bool IsEnvironmentBank(int bank) { return bank == 7 || bank == 8; }

std::uint16_t TagOf(int tagSlot) { return static_cast<std::uint16_t>((tagSlot & 0xFF) << 8); }

std::int32_t Volume14(int v) {
  return ConvertVolumeToMillibels(static_cast<float>(v & 0x3FFF) / 16383.0f);
}

// r uniform in 0..k-1 over the C runtime generator.
int RandomBelow(int k) { return GameRand() * k / 32768; }

void KeyOn(int slot, int id, int emitter, std::uint16_t tag, std::int32_t volume,
           std::int32_t pitch, int flat) {
  SoundCommand c(kSoundCmdKeyOn, 18);
  c.U8(2, static_cast<std::uint8_t>(slot)).U8(3, 0).U8(4, static_cast<std::uint8_t>(id));
  c.U8(5, static_cast<std::uint8_t>(emitter)).U16(6, tag).I32(8, volume).I32(12, pitch);
  c.U8(16, static_cast<std::uint8_t>(flat));
  g_SoundDriver.PushCommand(c);
}

// Key-off (129) or a new volume (130) for the matching voices.
void NoteCommand(std::uint8_t kind, int slot, int id, std::uint16_t tag, std::int32_t volume = 0) {
  SoundCommand c(kind, kind == kSoundCmdKeyOff ? 8 : 12);
  c.U8(2, static_cast<std::uint8_t>(slot)).U8(3, 0).U8(4, static_cast<std::uint8_t>(id));
  c.U16(6, tag);
  if (kind == kSoundCmdVolume) c.I32(8, volume);
  g_SoundDriver.PushCommand(c);
}

void BankCommand(std::uint8_t kind, int slot, std::uint8_t subBank) {
  SoundCommand c(kind, 4);
  c.U8(2, static_cast<std::uint8_t>(slot)).U8(3, subBank);
  g_SoundDriver.PushCommand(c);
}

template <class Each>
void ForEachGroupSlot(int bank, Each each) {
  if (bank == kGenericVoiceGroup) {
    for (int s = 34; s <= 38; ++s) each(s);
  } else if (bank == kOfficerVoiceGroup) {
    for (int s = 16; s <= 33; ++s) each(s);
  } else {
    each(bank);
  }
}

// Bank 7 or 8 goes to slot 9 for the sounds of env_3d; every other bank stays.
int PitchedSlot(int bank, int id) {
  return IsEnvironmentBank(bank) && GetEnvironmentSoundBank(id) == kEnv3dSlot ? kEnv3dSlot : bank;
}

void NoteForBank(std::uint8_t kind, int bank, int id, int tagSlot, std::int32_t volume) {
  const std::uint16_t tag = TagOf(tagSlot);
  if (IsEnvironmentBank(bank)) {
    if (id < 128) {
      NoteCommand(kind, PitchedSlot(bank, id), id, tag, volume);
      return;
    }
    if (id == 254 || id == 255) NoteCommand(kind, kEnv3dSlot, id, tag, volume);
  }
  NoteCommand(kind, bank, id, tag, volume);
}

void PushBankVolumes(bool withSlot1) {
  for (std::uint32_t s = 0; s < kSoundBankSlots; ++s) {
    if (s == 1 && !withSlot1) continue;
    SoundCommand c(kSoundCmdBankVolume, 8);
    c.U8(2, static_cast<std::uint8_t>(s));
    c.I32(4, GetSoundBankVolumeOffset(s) + g_effectVolume + (s == 1 ? 0 : g_duckOffset));
    g_SoundDriver.PushCommand(c);
  }
}

bool ValidLoopedSlot(int set, int slot) { return set >= 0 && set < 3 && slot >= 0 && slot < 32; }

// One frame's work of the sound frame.
void RunSoundFrame(int untilEmpty) {
  UpdateBgmCrossfade();
  if (BattleFactsForSound().playing) UpdateSoundEmitters();
  PumpSoundCommands(untilEmpty);
  ProcessBgmRequests();
  g_SoundDriver.CommitListener();
}

// The sound levels of the options take effect through the music requests and the front end.
[[maybe_unused]] const bool g_soundLevelHooksSet = [] {
  SoundLevelHooks hooks;
  hooks.requestBgmVolume = [](int volume) { RequestBgmVolume(volume); };
  hooks.setSoundEffectsVolume = SetSoundEffectsVolume;
  hooks.updateSoundFrame = UpdateSoundFrame;
  SetSoundLevelHooks(hooks);
  return true;
}();

}  // namespace

// ---- start-up and frame

bool IsSoundReady() { return g_soundReady; }

int InitSound(HWND window) {
  if (!g_soundReady) {
    if (FAILED(DirectSoundCreate8(nullptr, &g_DirectSound, nullptr))) {
      g_DirectSound = nullptr;
      return 0;
    }
    g_DirectSound->SetCooperativeLevel(window, DSSCL_PRIORITY);
    if (FAILED(g_BgmStream.Init(g_DirectSound)))
      std::fprintf(stderr, "sound: the music player could not start; no music plays\n");
    CreateSoundPool();
    OpenVoicePackFile(static_cast<int>(GetSoundVoiceLanguage()));
    InitResidentSoundBanks();
    g_soundReady = true;
    // The music thread ends with the program, before the statics it waits on are gone.
    static bool exitHooked = false;
    if (!exitHooked) exitHooked = std::atexit([] { ShutdownSound(); }) == 0;
  }
  ResetSoundVolumes();
  return 1;
}

void ShutdownSound() {
  if (!g_DirectSound) return;
  g_BgmStream.Shutdown();
  ShutdownVoicePack();
  FreeSoundPool();
  g_DirectSound->Release();
  g_DirectSound = nullptr;
  g_soundReady = false;
  g_effectVolume = g_duckOffset = 0;
  g_ducked = false;
  for (std::uint32_t& m : g_loopedMasks) m = 0;
  ResetBgmState();
  ResetVoiceMessageState();
}

void UpdateSoundFrame(int untilEmpty) {
  if (!g_soundReady) return;
  RunSoundFrame(untilEmpty);
}

int PumpSoundCommands(int untilEmpty) { return g_SoundDriver.PumpCommands(untilEmpty); }

void StopAllSound() {
  if (!g_soundReady) return;
  ResetSoundEffects();
  ResetBgmState();
  ResetVoiceMessageState();
  StopAllSoundEffects();
  RequestBgmStop();
  ProcessBgmRequests();
}

void ResetSoundVolumes() {
  if (g_soundReady) {
    g_BgmStream.SetVolumeScale(0.0f);
    g_SoundDriver.SetMasterVolume(DSBVOLUME_MIN);
  }
  g_BgmStream.Stop();
  g_BgmStream.SetVolume(0.0f, true);
  if (g_soundReady) {
    g_BgmStream.SetVolumeScale(1.0f);
    g_SoundDriver.SetMasterVolume(DSBVOLUME_MAX);
  }
  ResetBgmState();
  ResetSoundEffects();
  if (g_soundReady) RunSoundFrame(1);
  PumpSoundCommands(1);
}

// ---- volumes

void SetSoundEffectsVolume(int volume) {
  if (!g_soundReady) return;
  g_effectVolume = Volume14(volume);
  PushBankVolumes(true);
}

std::int32_t GetSoundEffectsVolume() { return g_effectVolume; }

void ApplySoundBankVolumes() {
  if (g_soundReady) PushBankVolumes(false);
}

void DuckSoundEffects() {
  if (!g_soundReady || g_ducked) return;
  g_duckOffset = kDuckingOffset;
  ApplySoundBankVolumes();
  g_ducked = true;
}

void UnduckSoundEffects() {
  if (!g_soundReady || !g_ducked) return;
  g_duckOffset = 0;
  ApplySoundBankVolumes();
  g_ducked = false;
}

bool IsSoundEffectsDucked() { return g_ducked; }

void StopAllSoundEffects() {
  if (!g_soundReady) return;
  for (std::uint32_t s = 0; s < kSoundBankSlots; ++s)
    BankCommand(kSoundCmdBankRelease, static_cast<int>(s), 255);
  g_SoundDriver.PumpCommands(1);
  for (std::uint32_t& m : g_loopedMasks) m = 0;
}

void ResetSoundEffects() {
  if (!g_soundReady) return;
  ResetAreaAmbientState();
  for (std::uint32_t& m : g_loopedMasks) m = 0;
  g_duckOffset = 0;
  g_ducked = false;
  // Dropped before the volumes are queued, so they reach the slots (un-ducked) at the next pump.
  g_SoundDriver.ClearCommands();
  SetSoundEffectsVolume(GetSeVolumeScaled());
}

bool IsSoundBankPlaying(std::uint32_t slot) {
  return g_soundReady && g_SoundDriver.CountBankVoices(slot, 255) != 0;
}

// ---- environment banks

int GetEnvironmentSoundBank(int id) {
  return id >= 0 && id < kEnvironmentTableIds && IsEnv3dSound(id) ? kEnv3dSlot : 7;
}

int MapEnvironmentSoundBank(int bank, int id) {
  if (!IsEnvironmentBank(bank)) return bank;
  if (GetEnvironmentSoundBank(id) == kEnv3dSlot) return kEnv3dSlot;
  return IsSlot7Sound(id) ? 7 : 8;
}

std::int32_t NotePitch(int note) { return (note - 60) * 4096 / 12; }

// ---- play, stop and change

void PlayBankSound(int bank, int id, std::int32_t volume, std::int32_t pitch, int emitter,
                   int flat) {
  if (!g_soundReady) return;
  KeyOn(MapEnvironmentSoundBank(bank, id), id, emitter, kOrdinaryTag, volume, pitch, flat);
}

void PlayBankSoundDefault(int bank, int id, std::int32_t volume, std::int32_t pitch, int emitter) {
  PlayBankSound(bank, id, volume, pitch, emitter, 0);
}

void PlayBankSoundPitched(int bank, int id, int tagSlot, std::int32_t volume, std::int32_t pitch,
                          int emitter) {
  if (!g_soundReady) return;
  KeyOn(PitchedSlot(bank, id), id, emitter, TagOf(tagSlot), volume, pitch, 0);
}

void StopBankSound(int bank, int id) {
  if (!g_soundReady) return;
  ForEachGroupSlot(bank, [&](int s) { NoteCommand(kSoundCmdKeyOff, s, id, kOrdinaryTag); });
}

void StopBankSoundNote(int bank, int id, int tagSlot) {
  if (g_soundReady) NoteForBank(kSoundCmdKeyOff, bank, id, tagSlot, 0);
}

void ChangeBankSoundNote(int bank, int id, int tagSlot, std::int32_t volume) {
  if (g_soundReady) NoteForBank(kSoundCmdVolume, bank, id, tagSlot, volume);
}

void StopSoundBankGroup(int bank) {
  if (!g_soundReady) return;
  ForEachGroupSlot(bank, [](int s) { BankCommand(kSoundCmdBankStop, s, 0); });
}

void ReleaseSoundBankGroup(int bank) {
  if (!g_soundReady) return;
  ForEachGroupSlot(bank, [](int s) { BankCommand(kSoundCmdBankRelease, s, 255); });
}

void PlayLoopedSoundOnce(int set, int id, int slot, std::int32_t volume, std::int32_t pitch) {
  if (!g_soundReady || !ValidLoopedSlot(set, slot)) return;
  std::uint32_t& mask = g_loopedMasks[set];
  if (mask & (1u << slot)) return;
  mask |= 1u << slot;
  PlayBankSoundPitched(GetEnvironmentSoundBank(id), id, set * 32 + slot, volume, pitch,
                       kFrontEmitter);
}

void StopLoopedSound(int set, int id, int slot) {
  if (!g_soundReady || !ValidLoopedSlot(set, slot)) return;
  std::uint32_t& mask = g_loopedMasks[set];
  if (!(mask & (1u << slot))) return;
  mask &= ~(1u << slot);
  StopBankSoundNote(GetEnvironmentSoundBank(id), id, set * 32 + slot);
}

void ChangeLoopedSound(int set, int id, int slot, std::int32_t volume) {
  if (!g_soundReady || !ValidLoopedSlot(set, slot)) return;
  if (g_loopedMasks[set] & (1u << slot))
    ChangeBankSoundNote(GetEnvironmentSoundBank(id), id, set * 32 + slot, volume);
}

int IsLoopedSoundPlaying(int set, int slot) {
  if (!g_soundReady) return 1;
  if (!ValidLoopedSlot(set, slot)) return 0;
  return (g_loopedMasks[set] >> slot) & 1;
}

void PlayTaggedSound(int bank, int id, int slot, std::int32_t volume, std::int32_t pitch) {
  if (!g_soundReady || slot < 0 || slot >= 32) return;
  PlayBankSoundPitched(bank, id, slot + 6, volume, pitch, kFrontEmitter);
}

void StopTaggedSound(int bank, int slot) {
  if (!g_soundReady || slot < 0 || slot >= 32) return;
  const std::uint16_t tag = TagOf(slot + 6);
  if (IsEnvironmentBank(bank)) NoteCommand(kSoundCmdKeyOff, kEnv3dSlot, 255, tag);
  NoteCommand(kSoundCmdKeyOff, bank, 255, tag);
}

void ChangeTaggedSound(int bank, int slot, std::int32_t volume) {
  if (!g_soundReady || slot < 0 || slot >= 32) return;
  const std::uint16_t tag = TagOf(slot + 6);
  if (IsEnvironmentBank(bank)) NoteCommand(kSoundCmdVolume, kEnv3dSlot, 255, tag, volume);
  NoteCommand(kSoundCmdVolume, bank, 255, tag, volume);
}

void PlaySystemSound(int id) { PlayBankSound(0, id, 0, 0, kFrontEmitter, 0); }
void PlayBank1Sound(int id) { PlayBankSoundDefault(1, id, 0, 0, kFrontEmitter); }
void PlayBank8Sound(int id) { PlayBankSoundDefault(8, id, 0, 0, kFrontEmitter); }
void PlayBankSoundUnpositioned(int bank, int id) { PlaySoundAt(nullptr, bank, id, 0, 0); }

void PlaySoundAt(const Vec4* position, int bank, int id, std::int32_t volume, std::int32_t pitch) {
  if (!g_soundReady) return;
  PlayBankSoundAt(position, PitchedSlot(bank, id), id, volume, pitch);
}

void PlayBankSoundAt(const Vec4* position, int bank, int id, std::int32_t volume,
                     std::int32_t pitch) {
  PlayBankSoundInternal(pitch, volume, 0, bank, position, id);
}

void PlayBankSoundAtNote(int bank, int id, int note, const Vec4* position) {
  PlayBankSoundInternal(NotePitch(note), 0, 0, bank, position, id);
}

void PlayOfficerVoiceAt(int voiceSet, int id, const Vec4* position) {
  if (!g_soundReady) return;
  const std::uint8_t slot = GetOfficerVoiceBank(voiceSet);
  if (slot != kNoVoiceBank) PlayBankSoundAt(position, slot, id, 0, 0);
}

void PlayOfficerVoiceVariantAt(int voiceSet, int id, const Vec4* position) {
  if (!g_soundReady) return;
  const std::uint8_t slot = GetOfficerVoiceBank(voiceSet);
  if (slot != kNoVoiceBank) PlayBankSoundAt(position, slot, id + RandomBelow(5), 0, 0);
}

void PlaySoundRandomPitchAt(int bank, int id, const Vec4* position) {
  if (!g_soundReady) return;
  const int k = RandomBelow(5) - 2;
  const std::int32_t pitch = id == 38 || id == 40 ? 0 : NotePitch(60 + k);
  PlayBankSoundAt(position, bank, id, 0, pitch);
}

void PlaySoundJitteredAt(int bank, int id, const Vec4* position) {
  if (!g_soundReady) return;
  std::int32_t pitch = 0;
  if (bank == 5) {
    const int size = 1 + RandomBelow(2);
    pitch = NotePitch(60 + (RandomBelow(2) ? size : -size));
  }
  PlayBankSoundAt(position, bank, id, 0, pitch);
}

void PlayEnvironmentSoundAt(int bank, int id, const Vec4* position) {
  if (!g_soundReady) return;
  if (!IsEnvironmentBank(bank)) {
    PlayBankSoundAt(position, bank, id, 0, 0);
  } else if (id < 0 || id >= kEnvironmentTableIds || GetEnvironmentSoundBank(id) == 7) {
    PlayBankSound(7, id, 0, 0, kFrontEmitter, 0);
  } else {
    PlayBankSoundAt(position, kEnv3dSlot, id, 0, 0);
  }
}

void PlayScriptSound(int bank, int id, int volume7, int, int note) {
  if (!g_soundReady) return;
  int slot = bank;
  int sound = id;
  std::int32_t pitch = 0;
  if (bank == kGenericVoiceGroup || bank == kOfficerVoiceGroup) {
    slot = GetOfficerVoiceBank(id);
    if (slot == kNoVoiceBank) return;
    sound = note;
  } else if (bank == 10 || bank == 15) {
    sound = note;
  } else if (note >= 48 && note <= 72) {
    pitch = NotePitch(note);
  }
  PlayBankSound(slot, sound, ConvertVolumeToMillibels(static_cast<float>(volume7) / 127.0f), pitch,
                kFrontEmitter, 0);
}

void PlayBankSoundInternal(std::int32_t pitch, std::int32_t volume, int tagFlag, int bank,
                           const Vec4* position, int id) {
  if (!g_soundReady) return;
  const bool nearEmitter =
      bank == 2 || bank == 4 || bank == 10 || bank == 13 || bank == 14 || bank == 15;
  if (position) {
    int list = 0;
    if (bank == 3)
      list = 1;
    else if (bank == 5)
      list = 2;
    else if (bank == 9)
      list = 5;
    else if (bank >= 16 && bank <= 33)
      list = 3;
    else if (bank >= 34 && bank <= 38)
      list = 4;
    if (list) {
      QueueEmitterSound(list, *position, kQueuedSoundRadius, bank, id, volume, pitch, tagFlag);
      return;
    }
    if (bank == 6 || bank == 11 || bank >= 39 || bank < 0) return;
  }
  const int emitter = nearEmitter ? kFrontEmitterNear : kFrontEmitter;
  if (tagFlag)
    PlayBankSoundPitched(bank, id, id, volume, pitch, emitter);
  else
    PlayBankSound(bank, id, volume, pitch, emitter, 0);
}
