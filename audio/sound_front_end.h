// The game's way to the sound driver: start-up, the per-frame pump, volumes and ducking, and the
// play, stop and change functions that turn a bank slot, a sound id and a few values into
// SoundCommand packets. Nothing plays until the next pump. While sound is not ready (no
// DirectSound) every function returns at once.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "platform/base/types.h"
#include "platform/dsound/dsound.h"

extern IDirectSound8* g_DirectSound;

// Emitters of unpositioned sounds: centred, at full level.
inline constexpr std::uint8_t kFrontEmitter = 63;
inline constexpr std::uint8_t kFrontEmitterNear = 0;
inline constexpr std::int32_t kDuckingOffset = -300;
// Slot groups of the stop and release functions.
inline constexpr int kGenericVoiceGroup = 6;   // slots 34..38
inline constexpr int kOfficerVoiceGroup = 11;  // slots 16..33

// ---- start-up and frame
bool IsSoundReady();
// Creates DirectSound on the default device, the music player, the pool and the resident bank;
// without a device sound stays off for the run (0). Then the volumes are reset.
int InitSound(HWND window);
// Ends sound: the music thread, the driver, the pool and DirectSound (sound is off afterwards).
void ShutdownSound();
void UpdateSoundFrame(int untilEmpty);
int PumpSoundCommands(int untilEmpty);
void StopAllSound();
void ResetSoundVolumes();

// ---- volumes
// 14-bit volume (0..16383): every slot's bank volume from it.
void SetSoundEffectsVolume(int volume);
std::int32_t GetSoundEffectsVolume();  // hundredths of a decibel
void ApplySoundBankVolumes();
void DuckSoundEffects();
void UnduckSoundEffects();
bool IsSoundEffectsDucked();
void StopAllSoundEffects();
void ResetSoundEffects();
bool IsSoundBankPlaying(std::uint32_t slot);

// ---- environment banks (7 and 8 hold env_multi, 9 env_3d)
int GetEnvironmentSoundBank(int id);
int MapEnvironmentSoundBank(int bank, int id);
// Pitch of a note (60 unchanged, 12 per octave).
std::int32_t NotePitch(int note);

// ---- play, stop and change
void PlayBankSound(int bank, int id, std::int32_t volume, std::int32_t pitch, int emitter,
                   int flat);
void PlayBankSoundDefault(int bank, int id, std::int32_t volume, std::int32_t pitch, int emitter);
void PlayBankSoundPitched(int bank, int id, int tagSlot, std::int32_t volume, std::int32_t pitch,
                          int emitter);
void StopBankSound(int bank, int id);
void StopBankSoundNote(int bank, int id, int tagSlot);
void ChangeBankSoundNote(int bank, int id, int tagSlot, std::int32_t volume);
void StopSoundBankGroup(int bank);
void ReleaseSoundBankGroup(int bank);
void PlayLoopedSoundOnce(int set, int id, int slot, std::int32_t volume, std::int32_t pitch);
void StopLoopedSound(int set, int id, int slot);
void ChangeLoopedSound(int set, int id, int slot, std::int32_t volume);
int IsLoopedSoundPlaying(int set, int slot);
void PlayTaggedSound(int bank, int id, int slot, std::int32_t volume, std::int32_t pitch);
void StopTaggedSound(int bank, int slot);
void ChangeTaggedSound(int bank, int slot, std::int32_t volume);
void PlaySystemSound(int id);
void PlayBank1Sound(int id);
void PlayBank8Sound(int id);
void PlayBankSoundUnpositioned(int bank, int id);
// Positions are world positions (game units); null plays unpositioned.
void PlaySoundAt(const Vec4* position, int bank, int id, std::int32_t volume, std::int32_t pitch);
void PlayBankSoundAt(const Vec4* position, int bank, int id, std::int32_t volume,
                     std::int32_t pitch);
void PlayBankSoundAtNote(int bank, int id, int note, const Vec4* position);
void PlayOfficerVoiceAt(int voiceSet, int id, const Vec4* position);
void PlayOfficerVoiceVariantAt(int voiceSet, int id, const Vec4* position);
void PlaySoundRandomPitchAt(int bank, int id, const Vec4* position);
void PlaySoundJitteredAt(int bank, int id, const Vec4* position);
void PlayEnvironmentSoundAt(int bank, int id, const Vec4* position);
void PlayScriptSound(int bank, int id, int volume7, int notRead, int note);
void PlayBankSoundInternal(std::int32_t pitch, std::int32_t volume, int tagFlag, int bank,
                           const Vec4* position, int id);
