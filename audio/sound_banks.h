// The sound pool and the bank files in it, the five sound sets that fill the driver's 39 bank
// slots, the officers' voice-bank queues, the narration clips from the voice pack, and the
// voice-message state of the battle's message sequencer.
#pragma once
#include <cstdint>
#include <string>

#include "platform/files/files.h"

// The driver as the game configures it.
inline constexpr std::uint32_t kSoundBankSlots = 39;
inline constexpr std::uint32_t kSoundVoiceCount = 180;
inline constexpr std::uint32_t kSoundEmitterCount = 64;
inline constexpr std::uint32_t kSoundRingBytes = 12288;

// The pool: bank bodies (the resident system body first), bank headers, and the scratch area
// for a voice clip read from the pack and decoded behind it.
inline constexpr std::uint32_t kSoundPoolBytes = 22167552;
inline constexpr std::uint32_t kSoundBodyAreaBytes = 20971520;
inline constexpr std::uint32_t kSoundResidentBodyBytes = 241664;
inline constexpr std::uint32_t kSoundHeaderAreaStart = 20971520;
inline constexpr std::uint32_t kSoundHeaderAreaBytes = 65536;
inline constexpr std::uint32_t kSoundScratchStart = 21037056;
inline constexpr std::uint32_t kSoundScratchBytes = 1130496;
static_assert(kSoundHeaderAreaStart + kSoundHeaderAreaBytes == kSoundScratchStart);
static_assert(kSoundScratchStart + kSoundScratchBytes == kSoundPoolBytes);

inline constexpr int kSoundLoadFailed = -99;
// Tries of a bank file or pack read before it is given up.
inline constexpr int kSoundFileTries = 3;

// Sound sets.
inline constexpr int kSoundSetFrontEnd = 0;
inline constexpr int kSoundSetVoiceClips = 1;
inline constexpr int kSoundSetMenu = 2;
inline constexpr int kSoundSetBattle = 3;
inline constexpr int kSoundSetTwoPlayerBattle = 4;

// Bank kinds: effect banks by index (0 "system" .. 5 "env_3d"), action-voice banks by voice set
// (0..54), voice-pack clips and messages.
inline constexpr int kSoundBankEffect = 0;
inline constexpr int kSoundBankActionVoice = 1;
inline constexpr int kSoundBankClip = 2;
inline constexpr int kSoundBankMessage = 3;
inline constexpr int kEffectBankCount = 6;
inline constexpr int kVoiceSetCount = 55;
inline constexpr int kPlayableVoiceSets = 42;  // 0..41, stems set with SetActionVoiceStem
inline constexpr std::uint8_t kNoVoiceBank = 255;

inline constexpr int kMainVoiceQueueRoom = 49;
inline constexpr int kGenericVoiceQueueRoom = 5;
inline constexpr int kOfficerVoiceSlots = 18;  // slots 16..33
inline constexpr std::uint32_t kFirstOfficerVoiceSlot = 16;
inline constexpr std::uint32_t kFirstGenericVoiceSlot = 34;
// At most one clip per slot behind the system bank.
inline constexpr int kVoiceClipListRoom = 38;
inline constexpr std::uint32_t kClipBankHeaderBytes = 68;
inline constexpr std::uint32_t kMessageBankBodyReserve = 300000;

// A header image and a body image, each with its size; both null when not loaded.
struct SoundBankPair {
  std::uint8_t* header = nullptr;
  std::uint32_t headerSize = 0;
  std::uint8_t* body = nullptr;
  std::uint32_t bodySize = 0;
};

// One row of a set's slot parameter table.
struct SoundSlotParams {
  std::int16_t volumeOffset;  // hundredths of a decibel
  std::uint8_t voiceLimit;
  std::uint8_t priorityBias;
};
static_assert(sizeof(SoundSlotParams) == 4);

// Where a bank's header or body lives: a file by path, or an entry of the voice pack.
struct SoundFileRef {
  char path[128];        // empty for pack entries
  HANDLE handle;         // the pack's; INVALID_HANDLE_VALUE for paths and for a missing pack
  std::uint32_t offset;  // bytes for paths, the first sector for pack entries
  std::uint32_t size;    // bytes of a pack entry; 0 for paths (their size is asked of the file)
  std::uint8_t isPath;
};

// ---- the pool (from the main heap, for the whole run)
// Also sizes, allocates and initialises the driver. Without room the pool stays null.
void CreateSoundPool();
// Gives the pool and the driver's block back (at the end of sound).
void FreeSoundPool();
// Null when the header area has no room for n bytes (rounded up to 4).
std::uint8_t* AllocSoundPoolHeader(std::uint32_t n);
// Null when the body area has no room for n bytes (rounded up to 8).
std::uint8_t* AllocSoundPoolBody(std::uint32_t n);
void ResetSoundPoolHeaders(std::uint32_t residentHeaderSize);
std::uint8_t* GetSoundPoolBase();
std::uint8_t* GetSoundPoolScratch(std::uint32_t k);

// ---- bank files
// The voice language (GameApp::GetVoiceLanguage): 2 Japanese, 1 English, 0 none.
std::uint32_t GetSoundVoiceLanguage();
// The name stem of a playable officer's action voices ("07" and a name); empty until set, and
// a voice set without a stem has no bank.
void SetActionVoiceStem(int voiceSet, const std::string& stem);
// The bank's path with `extension` (".pchd" or ".pcbd"); empty when it has none.
std::string BuildSoundBankPath(int kind, int index, const char* extension);
SoundFileRef GetSoundBankHeaderFile(int kind, int index);
SoundFileRef GetSoundBankBodyFile(int kind, int index);
// The file's size; -1 when it could not be opened or sized in kSoundFileTries tries (named on
// stderr).
std::int64_t GetSoundFileSize(const char* path);
// Exactly n bytes from offset into destination.
bool ReadFileRange(const char* path, std::uint32_t offset, std::uint32_t n, void* destination);
// 0, or kSoundLoadFailed with both images null.
int LoadSoundBankPair(int kind, int index, SoundBankPair* pair);
int LoadSystemSoundBankFiles();
const SoundBankPair& GetSystemSoundBank();
std::uint32_t GetSoundSetBodyReserve(int bank);

// ---- slots and sets
void SelectSoundSlotTable(int set);
int GetSelectedSoundSlotTable();
const SoundSlotParams& GetSoundSlotParams(std::uint32_t slot);
std::int32_t GetSoundBankVolumeOffset(std::uint32_t slot);
void RegisterSoundBank(std::uint32_t slot, const SoundBankPair& pair, int row);
void RegisterSoundBankInSlot(std::uint32_t slot, const SoundBankPair& pair);
void ResetSoundBankSlots();
void InitResidentSoundBanks();
void LoadSoundSet(int kind);
void SelectFrontEndSoundSet();
void SelectVoiceClipSoundSet();
void SelectMenuSoundSet();
void SelectBattleSoundSet();
void SelectTwoPlayerBattleSoundSet();

// ---- officer voice banks
void ResetVoiceBankQueues();
// The voice set's position in its queue; 0 for the edit officers (42, 43), which are not
// queued; -1 when the main queue already holds 49 others.
int QueueOfficerVoiceBank(int voiceSet);
std::uint8_t GetOfficerVoiceBank(int voiceSet);
void LoadQueuedOfficerVoiceBanks();
void LoadQueuedExtraVoiceBanks();
void SetVoiceClipList(const std::uint8_t* clipIds, int n);
// The message bank of the battle sets (reserved, never registered).
const SoundBankPair& GetMessageSoundBank();

// ---- voice messages
void RequestVoiceMessage(int id);
void SelectVoiceMessage(int id);
void PlayLoadedVoiceMessage();
bool IsVoiceMessageIdle();
std::uint32_t GetVoiceMessageLoadedSize();
void StopVoiceMessage();
void ResetVoiceMessageState();
int GetVoiceMessageState();
int GetCurrentVoiceMessage();  // the message last asked for, -1 for none
