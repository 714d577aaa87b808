/*
 * Fills the sound driver's bank slots from one fixed block of pool memory. Choosing a sound set
 * rewinds the pool to just behind the resident system bank, empties the slots, then reads header
 * and body images into the pool and registers them with the volume, voice limit and priority bias
 * of the chosen slot table. Officer voice sets and narration clips are queued or listed
 * beforehand, because the set functions only load what is already there. The driver plays straight
 * from pool memory, so slots have to be emptied before that memory is used again. A small state
 * record follows the voice messages.
 */
#include "audio/sound_banks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/bgm_requests.h"
#include "audio/ogg_memory.h"
#include "audio/sound_driver.h"
#include "audio/sound_emitters.h"
#include "audio/sound_front_end.h"
#include "audio/sound_volume.h"
#include "audio/voice_pack.h"
#include "core/app_view.h"
#include "core/debug_log.h"
#include "core/game_memory.h"
#include "save/save_options.h"

namespace {

// The position in this array is the bank index, so the order has to agree with kAttackBank to
// kEnv3dBank below; index 0 is the resident system bank.
constexpr const char* kEffectBankNames[kEffectBankCount] = {"system", "attack",    "move",
                                                            "vsmode", "env_multi", "env_3d"};
constexpr const char* kEffectBankFolder = ".\\media\\data\\sound\\se\\";
// Indexed by voice language. Language 0 has no voices, and BuildSoundBankPath turns it away before
// the empty entry is used.
constexpr const char* kActionVoiceFolders[6] = {
    "",
    ".\\media\\data\\sound\\se\\actionvoice_US\\",
    ".\\media\\data\\sound\\se\\actionvoice_JP\\",
    ".\\media\\data\\sound\\se\\actionvoice_KR\\",
    ".\\media\\data\\sound\\se\\actionvoice_FR\\",
    ".\\media\\data\\sound\\se\\actionvoice_GR\\",
};
constexpr int kAttackBank = 1, kMoveBank = 2, kVsModeBank = 3, kEnvMultiBank = 4, kEnv3dBank = 5;
// Voice sets fall into ranges that decide the file name: 0 to 41 use a stem, 42 and 43 are the
// edit officers, 44 to 49 are "famous" and 50 to 54 are "general".
constexpr int kEditManVoiceSet = 42, kEditWomanVoiceSet = 43;
constexpr int kFirstGenericVoiceSet = 50;

// The slot parameter rows of the five sets: volume offset, voice limit, priority bias.
constexpr SoundSlotParams kSlotTables[5][16] = {
    {{-400, 10, 100}},
    {{-400, 10, 100}, {0, 1, 50}, {0, 1, 50}, {0, 1, 50}},
    {{-400, 10, 100}, {-400, 10, 50}},
    {{-400, 2, 100},
     {-400, 1, 90},
     {0, 8, 50},
     {-400, 48, 50},
     {0, 4, 50},
     {-400, 32, 50},
     {-400, 16, 50},
     {-400, 8, 80},
     {-400, 8, 80},
     {-400, 16, 80},
     {0, 2, 70},
     {-400, 8, 60}},
    {{-400, 2, 100},
     {-400, 1, 90},
     {0, 8, 50},
     {-400, 48, 50},
     {0, 4, 50},
     {-400, 32, 50},
     {-400, 16, 50},
     {-400, 8, 80},
     {-400, 8, 80},
     {-400, 16, 80},
     {0, 2, 70},
     {-400, 8, 60},
     {-400, 2, 50},
     {0, 8, 50},
     {0, 4, 50},
     {0, 2, 70}},
};
// The same values as the rows left out of kSlotTables, which are zero-filled; used where a slot or
// row number has no table row.
constexpr SoundSlotParams kNoSlotParams{0, 0, 0};

// A bank of one 16-bit 22050 Hz mono sound; the clip loader patches the data length.
constexpr std::uint32_t kClipFormatWord = (22050u << 4) | (1u << 1) | 0x80000000u;
// The 48 bytes not listed are zero: no volume change, data at offset 0 of the body, data length 0
// until patched, and no loop, so a clip plays once.
constexpr std::uint8_t kClipBankHeaderTemplate[kClipBankHeaderBytes] = {
    0,
    100,
    1,
    0,  // flags, bank priority, one sound
    0,
    0,
    0,
    0,  // the decoded size
    12,
    0,
    0,
    0,  // entry offset
    0,
    0,
    100,
    1,  // entry: sound priority, one layer
    static_cast<std::uint8_t>(kClipFormatWord),
    static_cast<std::uint8_t>(kClipFormatWord >> 8),
    static_cast<std::uint8_t>(kClipFormatWord >> 16),
    static_cast<std::uint8_t>(kClipFormatWord >> 24)};
// Lands in the bank header word at offset 4, which the header image reader does not use.
constexpr std::uint32_t kClipDecodedSizeAt = 4;
// The entry starts at byte 12, its header takes 4 bytes, and the data length is 16 bytes into the
// layer record, which makes byte 32.
constexpr std::uint32_t kClipDataLengthAt = 12 + 4 + 16;

// headerUsed counts from the start of the header area, but bodyOffset counts from the start of the
// pool and begins behind the room kept for the system body.
struct PoolState {
  std::uint8_t* pool = nullptr;
  void* driverBlock = nullptr;
  std::uint32_t headerUsed = 0;
  std::uint32_t bodyOffset = kSoundResidentBodyBytes;
  std::uint32_t residentHeaderSize = 0;
} g_pool;

// These pairs point into the pool and own nothing, so they have to be dropped whenever the pool is
// rewound or freed.
struct Banks {
  SoundBankPair system, message, vsMode, attack, move, envMulti, env3d;
  SoundBankPair players[2];
  SoundBankPair officers[kOfficerVoiceSlots];
  SoundBankPair generic[kGenericVoiceQueueRoom];
  SoundBankPair clips[kVoiceClipListRoom];
} g_banks;

// Read at registration time: changing it does not alter the parameters of banks the driver already
// has.
int g_slotTable = 0;
std::string g_stems[kPlayableVoiceSets];
std::vector<int> g_mainQueue, g_genericQueue;
// Voice set to driver slot, with kNoVoiceBank for sets that are not loaded. ResetSoundBankSlots
// writes that marker, so it has to run before the first lookup.
std::uint8_t g_voiceBankMap[kVoiceSetCount];
std::uint8_t g_clipList[kVoiceClipListRoom];
int g_clipCount = 0;

// current starts at -1 so that a first request for message 0 differs from it and is not ignored as
// a repeat.
struct VoiceMessage {
  int state = 0;  // 0 idle, 2 cancelling a read, 3 requested, 6 playing
  int current = -1;
  std::uint32_t loadedSize = 0;
} g_voiceMessage;

// Works in 64 bits so that a 32-bit size near its maximum does not wrap to a small number. For
// example 70 rounded to 4 gives 72, and 0 stays 0; `to` must not be 0.
constexpr std::uint64_t RoundUp(std::uint64_t n, std::uint64_t to) {
  return (n + to - 1) / to * to;
}

// The system pair is carried over because its header and body lie in the parts of the pool that a
// rewind leaves alone.
void ClearOtherBanks() {
  const SoundBankPair system = g_banks.system;
  g_banks = Banks{};
  g_banks.system = system;
}

void SayUnreadable(const char* path) {
  DebugLog("sound: cannot read \"%s\" (%d tries); its bank stays empty\n", path, kSoundFileTries);
}

void SayNoRoom(const char* path, const char* area) {
  DebugLog("sound: no room in the %s for \"%s\"; its bank stays empty\n", area, path);
}

// Each try opens the file anew. A size of 0 fails on all tries, since ReadFileRange refuses empty
// reads, so an empty bank file counts as unreadable.
bool ReadWholeSoundFile(const char* path, std::uint32_t size, void* destination) {
  for (int t = 0; t < kSoundFileTries; ++t)
    if (ReadFileRange(path, 0, size, destination)) return true;
  SayUnreadable(path);
  return false;
}

// Slots 0 to 15 have their own row. The officer slots 16 to 33 share row 11 and the generic voice
// slots 34 to 38 share row 6; -1 marks a slot the driver does not have.
int SlotRow(std::uint32_t slot) {
  if (slot < 16) return static_cast<int>(slot);
  if (slot < 34) return 11;
  if (slot < kSoundBankSlots) return 6;
  return -1;
}

// Ascending, in place.
void SortIntsAscending(int* v, int n) {
  // Each pass moves the largest remaining value to the end, so the next one can stop one earlier:
  // 9, 3, 7 becomes 3, 7, 9 in the first pass. With n of 0 or 1 nothing is touched.
  for (int pass = 0; pass + 1 < n; ++pass)
    for (int i = 0; i + 1 < n - pass; ++i)
      if (v[i] > v[i + 1]) std::swap(v[i], v[i + 1]);
}

// Gives the lowest voice sets of the queue one slot each, up to `room`. A queue of 9, 3, 7 with
// first slot 16 puts set 3 in slot 16, set 7 in 17 and set 9 in 18.
void LoadQueuedVoiceBanks(std::vector<int>& queue, int room, std::uint32_t firstSlot,
                          SoundBankPair* pairs) {
  // Sorts the caller's queue itself, so positions returned earlier by QueueOfficerVoiceBank no
  // longer hold after this.
  SortIntsAscending(queue.data(), static_cast<int>(queue.size()));
  const int n = std::min(static_cast<int>(queue.size()), room);
  for (int i = 0; i < n; ++i) {
    const int v = queue[static_cast<std::size_t>(i)];
    if (v < 0 || v >= kVoiceSetCount) continue;
    // The slot follows from i, so a set that fails to load leaves its slot empty instead of moving
    // the later ones down, and its map entry stays kNoVoiceBank.
    if (LoadSoundBankPair(kSoundBankActionVoice, v, &pairs[i]) != 0) continue;
    const std::uint32_t slot = firstSlot + static_cast<std::uint32_t>(i);
    RegisterSoundBankInSlot(slot, pairs[i]);
    g_voiceBankMap[v] = static_cast<std::uint8_t>(slot);
  }
}

// The template has to be copied into the pool because each clip patches its own lengths into its
// header.
std::uint8_t* NewClipBankHeader() {
  std::uint8_t* header = AllocSoundPoolHeader(kClipBankHeaderBytes);
  if (header) std::memcpy(header, kClipBankHeaderTemplate, kClipBankHeaderBytes);
  return header;
}

// Writes the low byte first, the byte order the header image is read in.
void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Reads clip `clipId` from the pack, decodes it behind itself in the scratch area and registers
// it in `slot`. Clips that cannot be had leave the slot empty.
void LoadVoiceClip(std::uint32_t slot, int clipId, SoundBankPair* pair) {
  const std::uint32_t language = GetSoundVoiceLanguage();
  // Clips are loaded only for voice languages 2 and 3; for the others the slot keeps the empty
  // bank from the reset.
  if (language != 2 && language != 3) return;
  // Header room taken here is not returned when a later step gives up; it comes back with the next
  // pool rewind.
  std::uint8_t* header = NewClipBankHeader();
  if (!header) return;
  const SoundFileRef ref = GetSoundBankBodyFile(kSoundBankClip, clipId);
  if (ref.handle == INVALID_HANDLE_VALUE) return;
  const char* packPath = GetVoicePackPath(static_cast<int>(language));
  // The sector number is masked and widened before the multiplication, so the byte position cannot
  // wrap in 32 bits.
  const std::uint64_t start =
      std::uint64_t{ref.offset & kVoicePackSectorMask} * kVoicePackSectorBytes;
  const std::uint64_t sectors = RoundUp(ref.size, kVoicePackSectorBytes) / kVoicePackSectorBytes;
  // Two limits apply: the clip's exact bytes must end inside the pack, while the whole sectors,
  // which may run past the clip's end, must fit the scratch area.
  if (start + ref.size > GetVoicePackSize() ||
      sectors * kVoicePackSectorBytes > kSoundScratchBytes) {
    DebugLog(
        "sound: voice clip %d does not lie inside \"%s\" and the scratch area; "
        "skipped\n",
        clipId, packPath);
    return;
  }
  std::uint8_t* scratch = GetSoundPoolScratch(0);
  const bool read = ReadVoicePackSectors(&g_VoicePackRead, ref.handle, scratch, ref.offset,
                                         static_cast<std::uint32_t>(sectors), ref.size);
  if (!read) {
    DebugLog("sound: cannot read voice clip %d of \"%s\" (%d tries); skipped\n", clipId, packPath,
             kVoicePackReadTries);
    return;
  }
  *pair = SoundBankPair{header, kClipBankHeaderBytes, nullptr, 0};
  std::size_t decoded = 0;
  // The samples are written directly behind the compressed bytes, overwriting only the rest of the
  // last sector. Input and output share the scratch area, so a clip of 100000 bytes leaves 1030496
  // bytes for its samples.
  if (DecodeOggFromMemory(scratch, ref.size, scratch + ref.size, kSoundScratchBytes - ref.size,
                          &decoded)) {
    // Asks for 2047 bytes more than the samples need; the sizes recorded below count only the
    // samples.
    std::uint8_t* body = AllocSoundPoolBody(static_cast<std::uint32_t>(decoded) + 2047);
    if (!body) {
      *pair = SoundBankPair{};
      return;
    }
    std::memcpy(body, scratch + ref.size, decoded);
    // Both length fields get the decoded size. Without the data length the layer would stay at the
    // template's 0 bytes and have nothing to play.
    PutU32(header + kClipDecodedSizeAt, static_cast<std::uint32_t>(decoded));
    PutU32(header + kClipDataLengthAt, static_cast<std::uint32_t>(decoded));
    pair->body = body;
    pair->bodySize = static_cast<std::uint32_t>(decoded);
  } else if (OggImageOpens(scratch, ref.size)) {
    DebugLog("sound: voice clip %d is too long for the scratch area; skipped\n", clipId);
    *pair = SoundBankPair{};
    return;
  }
  // A clip that does not decode is registered with no data: it cannot play.
  RegisterSoundBankInSlot(slot, *pair);
}

// Slots 2 to 5, 7 and 8 show the pattern: one loaded bank is registered in two slots so that each
// gets its own parameters, for example attack with 8 voices in slot 2 and 48 at 4 dB less in slot
// 3. Two-player battles add slots 12 to 15 for the second player. Loading order matters, since
// banks loaded first get pool room first.
void SelectBattleSet(bool twoPlayers) {
  // Comes before the registrations, because each of them copies its parameters from the selected
  // table.
  SelectSoundSlotTable(twoPlayers ? kSoundSetTwoPlayerBattle : kSoundSetBattle);
  ResetSoundBankSlots();
  RegisterSoundBankInSlot(0, g_banks.system);
  if (twoPlayers) RegisterSoundBankInSlot(12, g_banks.system);
  // The message bank only gets its memory here: a clip header and a body of 300000 bytes, kept
  // from the banks loaded after it.
  g_banks.message.header = NewClipBankHeader();
  g_banks.message.headerSize = g_banks.message.header ? kClipBankHeaderBytes : 0;
  g_banks.message.body = AllocSoundPoolBody(GetSoundSetBodyReserve(9));
  g_banks.message.bodySize = g_banks.message.body ? GetSoundSetBodyReserve(9) : 0;
  LoadSoundBankPair(kSoundBankEffect, kAttackBank, &g_banks.attack);
  // A failed load leaves the pair null, so registering it without a check simply gives the slot an
  // empty bank.
  RegisterSoundBankInSlot(2, g_banks.attack);
  if (twoPlayers) RegisterSoundBankInSlot(13, g_banks.attack);
  RegisterSoundBankInSlot(3, g_banks.attack);
  LoadSoundBankPair(kSoundBankEffect, kMoveBank, &g_banks.move);
  RegisterSoundBankInSlot(4, g_banks.move);
  if (twoPlayers) RegisterSoundBankInSlot(14, g_banks.move);
  RegisterSoundBankInSlot(5, g_banks.move);
  LoadQueuedExtraVoiceBanks();
  LoadSoundBankPair(kSoundBankEffect, kEnvMultiBank, &g_banks.envMulti);
  RegisterSoundBankInSlot(7, g_banks.envMulti);
  RegisterSoundBankInSlot(8, g_banks.envMulti);
  LoadSoundBankPair(kSoundBankEffect, kEnv3dBank, &g_banks.env3d);
  RegisterSoundBankInSlot(9, g_banks.env3d);
  for (int p = 0; p < (twoPlayers ? 2 : 1); ++p) {
    const int voiceSet = PlayerVoiceSetForSound(p);
    LoadSoundBankPair(kSoundBankActionVoice, voiceSet, &g_banks.players[p]);
    RegisterSoundBankInSlot(p == 0 ? 10 : 15, g_banks.players[p]);
  }
  LoadQueuedOfficerVoiceBanks();
}

}  // namespace

// ---- the pool

void CreateSoundPool() {
  HeapArena* heap = GetMainHeap();
  if (!heap || !heap->IsCreated()) {
    std::fprintf(stderr, "sound: no main heap for the sound pool; sound stays silent\n");
    return;
  }
  const std::size_t driverBytes = SoundDriver::MemorySize(kSoundBankSlots, kSoundVoiceCount,
                                                          kSoundEmitterCount, kSoundRingBytes);
  // The driver gets its own block, separate from the pool. The configuration is written at the
  // start of that block after clearing it, and Init receives the same address.
  g_pool.driverBlock = AllocPoolAligned(&heap->pool, 16, driverBytes);
  if (g_pool.driverBlock) {
    std::memset(g_pool.driverBlock, 0, driverBytes);
    auto* config = static_cast<SoundDriverConfig*>(g_pool.driverBlock);
    *config = {0, kSoundBankSlots, kSoundVoiceCount, kSoundEmitterCount, kSoundRingBytes};
    g_SoundDriver.Init(g_DirectSound, config);
  }
  g_pool.pool = static_cast<std::uint8_t*>(AllocPoolAligned(&heap->pool, 16, kSoundPoolBytes));
  // With a null pool the two allocators return null, so later loads fail without touching memory.
  g_pool.headerUsed = 0;
  g_pool.bodyOffset = kSoundResidentBodyBytes;
  g_pool.residentHeaderSize = 0;
  if (!g_pool.driverBlock || !g_pool.pool)
    std::fprintf(stderr, "sound: the main heap has no room for the sound pool; sounds stay out\n");
}

void FreeSoundPool() {
  // The driver is released before its block and the sample memory are given back, as it works in
  // both.
  g_SoundDriver.Release();
  HeapArena* heap = GetMainHeap();
  if (heap && heap->IsCreated()) {
    if (g_pool.pool) FreePoolBlock(&heap->pool, g_pool.pool);
    if (g_pool.driverBlock) FreePoolBlock(&heap->pool, g_pool.driverBlock);
  }
  // Forgets the pointers even when the heap is already gone, so a second call frees nothing twice.
  g_pool = PoolState{};
  g_banks = Banks{};
}

// Hands out room front to back and has no single free; only ResetSoundPoolHeaders takes room back.
// The sum is made in 64 bits, so a huge n is refused and does not wrap.
std::uint8_t* AllocSoundPoolHeader(std::uint32_t n) {
  const std::uint64_t bytes = RoundUp(n, 4);
  if (!g_pool.pool || g_pool.headerUsed + bytes > kSoundHeaderAreaBytes) return nullptr;
  std::uint8_t* p = g_pool.pool + kSoundHeaderAreaStart + g_pool.headerUsed;
  g_pool.headerUsed += static_cast<std::uint32_t>(bytes);
  return p;
}

// Works like the header allocator. The first body after a rewind starts at 241664, directly behind
// the resident area, and n of 0 returns the current position without using room.
std::uint8_t* AllocSoundPoolBody(std::uint32_t n) {
  const std::uint64_t bytes = RoundUp(n, 8);
  if (!g_pool.pool || g_pool.bodyOffset + bytes > kSoundBodyAreaBytes) return nullptr;
  std::uint8_t* p = g_pool.pool + g_pool.bodyOffset;
  g_pool.bodyOffset += static_cast<std::uint32_t>(bytes);
  return p;
}

// Rewinds both areas. Pointers handed out before this will be overlaid by the next loads, except
// the resident header, which is kept because it sits at the start of the header area.
void ResetSoundPoolHeaders(std::uint32_t residentHeaderSize) {
  g_pool.headerUsed = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(RoundUp(residentHeaderSize, 4), kSoundHeaderAreaBytes));
  g_pool.bodyOffset = kSoundResidentBodyBytes;
}

std::uint8_t* GetSoundPoolBase() { return g_pool.pool; }

// k is a byte offset that is not checked; it has to stay below kSoundScratchBytes.
std::uint8_t* GetSoundPoolScratch(std::uint32_t k) {
  return g_pool.pool ? g_pool.pool + kSoundScratchStart + k : nullptr;
}

// ---- bank files

std::uint32_t GetSoundVoiceLanguage() { return AppVoiceLanguage(); }

void SetActionVoiceStem(int voiceSet, const std::string& stem) {
  if (voiceSet >= 0 && voiceSet < kPlayableVoiceSets)
    g_stems[static_cast<std::size_t>(voiceSet)] = stem;
}

// Language 1 with voice set 42 gives "42editman" in the actionvoice_US folder, and set 50 gives
// "50general". An index out of range, a language without voices, a missing stem or a kind that
// lives in the voice pack gives an empty string.
std::string BuildSoundBankPath(int kind, int index, const char* extension) {
  std::string path;
  if (kind == kSoundBankEffect && index >= 0 && index < kEffectBankCount) {
    path = std::string(kEffectBankFolder) + kEffectBankNames[index];
  } else if (kind == kSoundBankActionVoice && index >= 0 && index < kVoiceSetCount) {
    const std::uint32_t language = GetSoundVoiceLanguage();
    if (language < 1 || language > 5) return {};
    if (index < kPlayableVoiceSets) {
      if (g_stems[static_cast<std::size_t>(index)].empty()) return {};
      path = g_stems[static_cast<std::size_t>(index)];
    } else {
      path = std::to_string(index) + (index == kEditManVoiceSet       ? "editman"
                                      : index == kEditWomanVoiceSet   ? "editwoman"
                                      : index < kFirstGenericVoiceSet ? "famous"
                                                                      : "general");
    }
    path = kActionVoiceFolders[language] + path;
  } else {
    return {};
  }
  path += extension;
  // Kept with its terminator in a 128-byte field.
  return path.size() < sizeof(SoundFileRef::path) ? path : std::string();
}

namespace {
// The string cannot be cut off here, since BuildSoundBankPath returns nothing longer than 127
// characters. An empty path still counts as a path.
SoundFileRef PathRef(const std::string& path) {
  SoundFileRef r{};
  std::snprintf(r.path, sizeof r.path, "%s", path.c_str());
  r.handle = INVALID_HANDLE_VALUE;
  r.isPath = 1;
  return r;
}
SoundFileRef NoFile() {
  SoundFileRef r{};
  r.handle = INVALID_HANDLE_VALUE;
  return r;
}
}  // namespace

SoundFileRef GetSoundBankHeaderFile(int kind, int index) {
  if (kind == kSoundBankEffect || kind == kSoundBankActionVoice)
    return PathRef(BuildSoundBankPath(kind, index, ".pchd"));
  return NoFile();
}

// For clips and messages the offset is a sector number, not bytes. An entry that is not found ends
// the call before the pack is opened.
SoundFileRef GetSoundBankBodyFile(int kind, int index) {
  if (kind == kSoundBankEffect || kind == kSoundBankActionVoice)
    return PathRef(BuildSoundBankPath(kind, index, ".pcbd"));
  const int language = static_cast<int>(GetSoundVoiceLanguage());
  VoicePackEntry entry{};
  const int table = kind == kSoundBankClip ? kVoiceClipTable : kVoiceMessageTable;
  if ((kind != kSoundBankClip && kind != kSoundBankMessage) ||
      !GetVoicePackEntry(language, table, index, &entry))
    return NoFile();
  SoundFileRef r = NoFile();
  r.handle = OpenVoicePackFile(language);
  r.offset = entry.firstSector;
  r.size = entry.size;
  return r;
}

// Sizes above 4294967295 are refused, which lets callers narrow the result to 32 bits without
// losing anything.
std::int64_t GetSoundFileSize(const char* path) {
  for (int t = 0; t < kSoundFileTries; ++t) {
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) continue;
    LARGE_INTEGER size{};
    const bool known = GetFileSizeEx(f, &size) && size.QuadPart >= 0 &&
                       size.QuadPart <= static_cast<LONGLONG>(0xFFFFFFFFu);
    CloseHandle(f);
    if (known) return size.QuadPart;
  }
  SayUnreadable(path);
  return -1;
}

// A short read counts as failure, because the caller would otherwise take leftover pool bytes for
// file data. On failure the destination may be partly written.
bool ReadFileRange(const char* path, std::uint32_t offset, std::uint32_t n, void* destination) {
  if (!path || !destination || n == 0) return false;
  HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD got = 0;
  const bool ok = SetFilePointer(f, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == offset &&
                  ReadFile(f, destination, n, &got, nullptr) && got == n;
  CloseHandle(f);
  return ok;
}

// The pair is filled in only after both images are complete, so no caller sees a header without
// its body. Pool room used by a failed load stays taken until the next rewind.
int LoadSoundBankPair(int kind, int index, SoundBankPair* pair) {
  *pair = SoundBankPair{};
  const std::string headerPath = BuildSoundBankPath(kind, index, ".pchd");
  const std::string bodyPath = BuildSoundBankPath(kind, index, ".pcbd");
  if (headerPath.empty() || bodyPath.empty()) return kSoundLoadFailed;
  const std::int64_t headerSize = GetSoundFileSize(headerPath.c_str());
  if (headerSize < 0) return kSoundLoadFailed;
  std::uint8_t* header = AllocSoundPoolHeader(static_cast<std::uint32_t>(headerSize));
  if (!header) {
    SayNoRoom(headerPath.c_str(), "header area");
    return kSoundLoadFailed;
  }
  if (!ReadWholeSoundFile(headerPath.c_str(), static_cast<std::uint32_t>(headerSize), header))
    return kSoundLoadFailed;
  const std::int64_t bodySize = GetSoundFileSize(bodyPath.c_str());
  if (bodySize < 0) return kSoundLoadFailed;
  std::uint8_t* body = AllocSoundPoolBody(static_cast<std::uint32_t>(bodySize));
  if (!body) {
    SayNoRoom(bodyPath.c_str(), "body area");
    return kSoundLoadFailed;
  }
  if (!ReadWholeSoundFile(bodyPath.c_str(), static_cast<std::uint32_t>(bodySize), body))
    return kSoundLoadFailed;
  *pair = SoundBankPair{header, static_cast<std::uint32_t>(headerSize), body,
                        static_cast<std::uint32_t>(bodySize)};
  return 0;
}

// Has to make the first header allocation in the pool: ResetSoundPoolHeaders keeps only the front
// of the header area. The body goes straight to the pool base and not through the body allocator,
// which starts behind this area.
int LoadSystemSoundBankFiles() {
  g_banks.system = SoundBankPair{};
  g_pool.residentHeaderSize = 0;
  const std::string headerPath = BuildSoundBankPath(kSoundBankEffect, 0, ".pchd");
  const std::string bodyPath = BuildSoundBankPath(kSoundBankEffect, 0, ".pcbd");
  const std::int64_t headerSize = GetSoundFileSize(headerPath.c_str());
  if (headerSize < 0) return kSoundLoadFailed;
  std::uint8_t* header = AllocSoundPoolHeader(static_cast<std::uint32_t>(headerSize));
  if (!header) {
    SayNoRoom(headerPath.c_str(), "header area");
    return kSoundLoadFailed;
  }
  if (!ReadWholeSoundFile(headerPath.c_str(), static_cast<std::uint32_t>(headerSize), header))
    return kSoundLoadFailed;
  const std::int64_t bodySize = GetSoundFileSize(bodyPath.c_str());
  if (bodySize < 0) return kSoundLoadFailed;
  if (bodySize > kSoundResidentBodyBytes) {
    SayNoRoom(bodyPath.c_str(), "resident body area");
    return kSoundLoadFailed;
  }
  if (!ReadWholeSoundFile(bodyPath.c_str(), static_cast<std::uint32_t>(bodySize),
                          GetSoundPoolBase()))
    return kSoundLoadFailed;
  // Set only after both files are read, so that a failed load leaves 0 and the next rewind
  // reclaims the header room.
  g_pool.residentHeaderSize = static_cast<std::uint32_t>(headerSize);
  g_banks.system = SoundBankPair{header, static_cast<std::uint32_t>(headerSize), GetSoundPoolBase(),
                                 static_cast<std::uint32_t>(bodySize)};
  return 0;
}

const SoundBankPair& GetSystemSoundBank() { return g_banks.system; }
const SoundBankPair& GetMessageSoundBank() { return g_banks.message; }

std::uint32_t GetSoundSetBodyReserve(int bank) { return bank == 9 ? kMessageBankBodyReserve : 0; }

// ---- slots and sets

void SelectSoundSlotTable(int set) {
  if (set >= 0 && set < 5) g_slotTable = set;
}
int GetSelectedSoundSlotTable() { return g_slotTable; }

// The reference points to constant data, so it stays valid, but it describes the set selected at
// the time of the call.
const SoundSlotParams& GetSoundSlotParams(std::uint32_t slot) {
  const int row = SlotRow(slot);
  return row < 0 ? kNoSlotParams : kSlotTables[g_slotTable][row];
}

std::int32_t GetSoundBankVolumeOffset(std::uint32_t slot) {
  return GetSoundSlotParams(slot).volumeOffset;
}

// The row is a separate argument so that a slot can take another slot's parameters; a row outside
// 0 to 15 means zeros.
void RegisterSoundBank(std::uint32_t slot, const SoundBankPair& pair, int row) {
  g_SoundDriver.RegisterBank(slot, 0, pair.header, pair.headerSize, pair.body, pair.bodySize);
  const SoundSlotParams& p = row >= 0 && row < 16 ? kSlotTables[g_slotTable][row] : kNoSlotParams;
  // The low 14 bits map to 0.0 to 1.0, so 16383 is full volume. The row's offset is then added in
  // hundredths of a decibel: -400 makes the bank 4 dB quieter.
  const float effect = static_cast<float>(GetSeVolumeScaled() & 0x3FFF) / 16383.0f;
  g_SoundDriver.SetBankVolume(slot, ConvertVolumeToMillibels(effect) + p.volumeOffset);
  g_SoundDriver.SetBankPriorityBias(slot, p.priorityBias);
  g_SoundDriver.SetBankVoiceLimit(slot, p.voiceLimit);
}

// Slots the driver does not have are dropped here without a call to it.
void RegisterSoundBankInSlot(std::uint32_t slot, const SoundBankPair& pair) {
  const int row = SlotRow(slot);
  if (row >= 0) RegisterSoundBank(slot, pair, row);
}

// Registers null images in all 39 slots and clears the voice map with them, since its entries name
// slots that are now empty.
void ResetSoundBankSlots() {
  for (std::uint32_t s = 0; s < kSoundBankSlots; ++s)
    g_SoundDriver.RegisterBank(s, 0, nullptr, 0, nullptr, 0);
  std::fill(std::begin(g_voiceBankMap), std::end(g_voiceBankMap), kNoVoiceBank);
}

void InitResidentSoundBanks() {
  // Empties the slots before the load overwrites the resident body that slot 0 may still refer to.
  ResetSoundBankSlots();
  LoadSystemSoundBankFiles();
  SelectSoundSlotTable(kSoundSetFrontEnd);
  ResetSoundBankSlots();
  RegisterSoundBank(0, g_banks.system, 0);
}

void LoadSoundSet(int kind) {
  if (!IsSoundReady()) return;
  ResetSoundVolumes();
  ResetVoiceMessageState();
  // Frees the previous set's memory in one step. The select functions then have to empty the slots
  // before their first load, which would overwrite images the driver still refers to.
  ResetSoundPoolHeaders(g_pool.residentHeaderSize);
  ClearOtherBanks();
  OpenVoicePackFile(static_cast<int>(GetSoundVoiceLanguage()));
  switch (kind) {
    case kSoundSetFrontEnd:
      SelectFrontEndSoundSet();
      break;
    case kSoundSetVoiceClips:
      SelectVoiceClipSoundSet();
      break;
    case kSoundSetMenu:
      SelectMenuSoundSet();
      break;
    case kSoundSetBattle:
      SelectBattleSoundSet();
      break;
    case kSoundSetTwoPlayerBattle:
      SelectTwoPlayerBattleSoundSet();
      break;
    default:
      break;
  }
}

void SelectFrontEndSoundSet() {
  SelectSoundSlotTable(kSoundSetFrontEnd);
  ResetSoundBankSlots();
  RegisterSoundBankInSlot(0, g_banks.system);
}

// Clip k goes into slot k + 1, behind the system bank in slot 0, so 38 clips fill the 39 slots
// exactly.
void SelectVoiceClipSoundSet() {
  SelectSoundSlotTable(kSoundSetVoiceClips);
  ResetSoundBankSlots();
  RegisterSoundBankInSlot(0, g_banks.system);
  for (int k = 0; k < g_clipCount; ++k)
    LoadVoiceClip(static_cast<std::uint32_t>(k) + 1, g_clipList[k], &g_banks.clips[k]);
}

// Only the "vsmode" bank is loaded besides the system bank, and it goes into slot 1.
void SelectMenuSoundSet() {
  ResetSoundBankSlots();
  SelectSoundSlotTable(kSoundSetMenu);
  RegisterSoundBankInSlot(0, g_banks.system);
  LoadSoundBankPair(kSoundBankEffect, kVsModeBank, &g_banks.vsMode);
  RegisterSoundBankInSlot(1, g_banks.vsMode);
}

void SelectBattleSoundSet() { SelectBattleSet(false); }
void SelectTwoPlayerBattleSoundSet() { SelectBattleSet(true); }

// ---- officer voice banks

void ResetVoiceBankQueues() {
  g_mainQueue.clear();
  g_genericQueue.clear();
}

// A set already queued returns its old position, so asking twice uses no extra room. The position
// holds only until the queue is loaded, which sorts it; afterwards GetOfficerVoiceBank gives the
// real slot.
int QueueOfficerVoiceBank(int voiceSet) {
  if (voiceSet == kEditManVoiceSet || voiceSet == kEditWomanVoiceSet) return 0;
  const bool generic = voiceSet >= kFirstGenericVoiceSet && voiceSet < kVoiceSetCount;
  std::vector<int>& queue = generic ? g_genericQueue : g_mainQueue;
  const auto at = std::find(queue.begin(), queue.end(), voiceSet);
  if (at != queue.end()) return static_cast<int>(at - queue.begin());
  // The generic queue needs no limit: it takes only sets 50 to 54 and no duplicates, so it cannot
  // grow beyond five.
  if (!generic && queue.size() >= kMainVoiceQueueRoom) return -1;
  queue.push_back(voiceSet);
  return static_cast<int>(queue.size()) - 1;
}

// Returns the driver slot, or kNoVoiceBank when the set is out of range, was not loaded, or lay
// beyond the slots available.
std::uint8_t GetOfficerVoiceBank(int voiceSet) {
  return voiceSet >= 0 && voiceSet < kVoiceSetCount ? g_voiceBankMap[voiceSet] : kNoVoiceBank;
}

void LoadQueuedOfficerVoiceBanks() {
  LoadQueuedVoiceBanks(g_mainQueue, kOfficerVoiceSlots, kFirstOfficerVoiceSlot, g_banks.officers);
}

void LoadQueuedExtraVoiceBanks() {
  LoadQueuedVoiceBanks(g_genericQueue, kGenericVoiceQueueRoom, kFirstGenericVoiceSlot,
                       g_banks.generic);
}

// Copies the ids, so the caller's array need not outlive the call. A null list or a negative n
// empties the list, and ids beyond 38 are dropped.
void SetVoiceClipList(const std::uint8_t* clipIds, int n) {
  g_clipCount = clipIds ? std::clamp(n, 0, kVoiceClipListRoom) : 0;
  if (g_clipCount) std::memcpy(g_clipList, clipIds, static_cast<std::size_t>(g_clipCount));
}

// ---- voice messages

void RequestVoiceMessage(int id) {
  SelectVoiceMessage(id);
  g_voiceMessage.loadedSize = 0;
}

void SelectVoiceMessage(int id) {
  // A repeat of the current id is ignored whatever the state.
  if (!IsSoundReady() || id == g_voiceMessage.current) return;
  g_voiceMessage.current = id;
  if (g_voiceMessage.state != 0) {
    g_voiceMessage.state = 2;
    // CancelIo reaches only reads started by the calling thread, so this has to run on the thread
    // that issued the read.
    if (PollAsyncFileRead(&g_VoicePackRead, 0) == 0) CancelIo(g_VoicePackRead.handle);
  } else {
    // Pending driver commands and music requests are worked off before the state changes to
    // requested.
    PumpSoundCommands(0);
    ProcessBgmRequests();
    g_voiceMessage.state = 3;
  }
}

// Releases bank group 1 and pumps the commands before the state becomes 6; the state it comes from
// is not checked.
void PlayLoadedVoiceMessage() {
  if (!IsSoundReady()) return;
  ReleaseSoundBankGroup(1);
  PumpSoundCommands(0);
  ProcessBgmRequests();
  g_voiceMessage.state = 6;
}

bool IsVoiceMessageIdle() { return g_voiceMessage.state == 0; }
std::uint32_t GetVoiceMessageLoadedSize() { return g_voiceMessage.loadedSize; }
int GetVoiceMessageState() { return g_voiceMessage.state; }
int GetCurrentVoiceMessage() { return g_voiceMessage.current; }

// The current id is kept, so asking for the same message again does nothing until another id is
// selected or the state is reset.
void StopVoiceMessage() {
  g_voiceMessage.loadedSize = 0;
  g_voiceMessage.state = 0;
}

// Also sets the current id back to -1, after which any message from 0 up counts as new.
void ResetVoiceMessageState() { g_voiceMessage = VoiceMessage{}; }
