/*
 * Keeps scene resources in two banks, each a binary tree of entries by id with its own pool for
 * the nodes, and fills them from one packed file. Opening the file checks its header and loads its
 * table; LoadEntry then looks in the tree, and on a miss reads the data into the caller's heap and
 * links a node. Failures return null or 0, and some of them also raise a shared error flag that
 * stays set until it is taken. Clearing a bank resets its node pool, so entry pointers obtained
 * from that bank must be dropped first.
 */
#include "scene/scene_resource_file.h"

#include <atomic>
#include <cstring>

#include "platform/base/sync.h"
#include "platform/files/files.h"

namespace {

std::atomic<int> g_SceneResourceError{0};

enum class ReadResult { kOk, kShort, kError };

// Reads at a file offset without touching the handle's position: the worker and the main
// thread share the handle.
ReadResult ReadAt(HANDLE file, std::uint64_t offset, void* buffer, std::uint32_t size) {
  // The offset travels with the call, split into two halves: 0x100000010 becomes Offset 0x10 and
  // OffsetHigh 1. No separate seek is needed that another thread could disturb.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!ReadFile(file, buffer, size, &got, &at)) return ReadResult::kError;
  return got == size ? ReadResult::kOk : ReadResult::kShort;
}

}  // namespace

void RaiseSceneResourceError() { g_SceneResourceError.exchange(1); }
// Reads and clears in one atomic step, so an error raised by another thread at that moment is
// either returned now or kept for the next call.
int TakeSceneResourceError() { return g_SceneResourceError.exchange(0); }
int PeekSceneResourceError() { return g_SceneResourceError.load(); }

// --- banks and trees

bool SceneResourceRegistry::Init(void* memory, std::uint32_t units) {
  std::uint32_t half = units / 2;
  roots_[0] = roots_[1] = nullptr;
  // Units are 16 bytes and an odd one is left over: 101 units give two pools of 50, the second
  // starting at byte 800. If either pool fails, both are emptied.
  bool ok =
      InitPool(&pools_[0], memory, half) &&
      InitPool(&pools_[1], static_cast<std::uint8_t*>(memory) + std::uint64_t{half} * 16, half);
  if (!ok) pools_[0] = pools_[1] = Pool{};
  return ok;
}

void SceneResourceRegistry::ClearBank(int bank) {
  if (!IsBank(bank)) return;
  roots_[bank] = nullptr;
  // A pool without a rover was not set up and is skipped. The entries' data lies in the callers'
  // heaps and is not freed here.
  if (pools_[bank].rover) ResetPool(&pools_[bank]);
}

void SceneResourceRegistry::ClearCurrentBank() { ClearBank(currentBank_); }

// The base class has nothing to load from and returns null even for an id that is already in the
// tree.
RegistryEntry* SceneResourceRegistry::GetOrLoad(int, Pool*, std::uint32_t) { return nullptr; }

RegistryEntry* SceneResourceRegistry::GetOrLoadCurrent(Pool* contextHeap, std::uint32_t id) {
  return GetOrLoad(currentBank_, contextHeap, id);
}

RegistryEntry* SceneResourceRegistry::Find(int bank, std::uint32_t id) const {
  if (!IsBank(bank)) return nullptr;
  // Equal ids are stored on the greaterOrEqual side, so with duplicates the walk stops at the one
  // inserted first.
  RegistryEntry* node = roots_[bank];
  while (node && node->id != id) node = node->id > id ? node->less : node->greaterOrEqual;
  return node;
}

RegistryEntry* SceneResourceRegistry::FindCurrent(std::uint32_t id) const {
  return Find(currentBank_, id);
}

void SceneResourceRegistry::SetCurrentBank(int bank) {
  if (IsBank(bank)) currentBank_ = bank;
}

void SceneResourceRegistry::Insert(int bank, RegistryEntry* entry) {
  if (!IsBank(bank) || !entry) return;
  // The links are reset, so an entry that already sits in a tree must not be inserted again: it
  // would lose its subtrees.
  entry->less = entry->greaterOrEqual = nullptr;
  // Points at the link to fill, at first the root itself, so an empty tree needs no special case.
  // The tree is not balanced; ids inserted in rising order form a chain.
  RegistryEntry** place = &roots_[bank];
  while (*place) place = (*place)->id > entry->id ? &(*place)->less : &(*place)->greaterOrEqual;
  *place = entry;
}

void SceneResourceRegistry::InsertCurrent(RegistryEntry* entry) { Insert(currentBank_, entry); }

// --- the resource file

ResourceBinRegistry::~ResourceBinRegistry() { CloseResourceFile(); }

void ResourceBinRegistry::CloseResourceFile() {
  if (table_) FreeGameMemory(table_);
  table_ = nullptr;
  if (file_) CloseHandle(file_);
  file_ = nullptr;
  fileBytes_ = 0;
}

int ResourceBinRegistry::OpenResourceFile(const char* path) {
  // The old file goes first, so a failed open leaves no file open at all.
  CloseResourceFile();
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    RaiseSceneResourceError();
    return 0;
  }
  LARGE_INTEGER length{};
  char magic[4] = {};
  ReadResult read = GetFileSizeEx(file, &length) ? ReadAt(file, 0, magic, 4) : ReadResult::kError;
  if (read == ReadResult::kError) {
    CloseHandle(file);
    RaiseSceneResourceError();
    return 0;
  }
  const std::uint64_t fileBytes = static_cast<std::uint64_t>(length.QuadPart);
  // Anything that cannot be a resource file is refused like a wrong magic: no flag.
  SceneResourceFileHeader header{};
  // The table takes 16 bytes plus 8 per entry, so 10 entries need 96 bytes. The sum is done in 64
  // bits because a count of 0x20000000 times 8 would wrap to 0 in 32 bits and pass the check.
  if (read == ReadResult::kShort || std::memcmp(magic, "LINK", 4) != 0 ||
      ReadAt(file, 0, &header, sizeof header) != ReadResult::kOk ||
      std::uint64_t{header.count} * 8 + 16 > fileBytes) {
    CloseHandle(file);
    return 0;
  }
  const std::uint64_t tableBytes = std::uint64_t{header.count} * 8 + 16;
  auto* table = static_cast<SceneResourceFileHeader*>(AllocGameMemory(16, tableBytes));
  // The header is read again with the table and must equal the first copy, whose count set the
  // buffer's size.
  if (!table || ReadAt(file, 0, table, static_cast<std::uint32_t>(tableBytes)) != ReadResult::kOk ||
      std::memcmp(table, &header, sizeof header) != 0) {
    if (table) FreeGameMemory(table);
    CloseHandle(file);
    RaiseSceneResourceError();
    return 0;
  }
  // The members are set only after every check has passed, so the failure paths above have just
  // local handles to release.
  table_ = table;
  file_ = file;
  fileBytes_ = fileBytes;
  return 1;
}

RegistryEntry* ResourceBinRegistry::LoadEntry(int bank, Pool* contextHeap, std::uint32_t id) {
  if (!IsBank(bank)) return nullptr;
  if (RegistryEntry* found = Find(bank, id)) return found;
  if (!pools_[bank].rover) return nullptr;
  // A node whose load fails stays in the bank's pool until the bank is cleared.
  auto* entry = static_cast<RegistryEntry*>(AllocPoolZeroed(&pools_[bank], sizeof(RegistryEntry)));
  if (!entry) return nullptr;
  entry->id = id;
  entry->bankPool = &pools_[bank];
  if (!table_ || id >= table_->count) return nullptr;
  const SceneResourceFileEntry where = Entries()[id];
  // A size of 0 marks an id without data, which is not an error and raises no flag.
  if (where.size == 0) return nullptr;
  // Offsets count in the file's units: offset 3 with a unit of 2048 is byte 6144.
  const std::uint64_t offset = std::uint64_t{where.offset} * table_->unit;
  if (offset + where.size > fileBytes_) {
    RaiseSceneResourceError();
    return nullptr;
  }
  if (!contextHeap || !contextHeap->rover) return nullptr;
  // The data is aligned in memory to the same unit as in the file.
  void* data = AllocPoolAligned(contextHeap, table_->unit, where.size);
  if (!data) return nullptr;
  if (ReadAt(file_, offset, data, where.size) != ReadResult::kOk) {
    FreePoolBlock(contextHeap, data);
    RaiseSceneResourceError();
    return nullptr;
  }
  entry->data = data;
  entry->size = where.size;
  // Linking comes last, so Find can't return an entry whose load failed.
  Insert(bank, entry);
  return entry;
}

// --- the registries

SceneResourceRegistry* g_SceneRegistry = nullptr;

ResourceBinRegistry* GetEventSceneRegistry() {
  // Never destroyed: its table lives in the main heap, which outlives nothing at exit.
  static ResourceBinRegistry* registry = new ResourceBinRegistry;
  return registry;
}

SceneResourceRegistry* GetSceneRegistry() { return g_SceneRegistry; }
// Stores the pointer without deleting the previous registry; it is null until the first call.
void SetSceneRegistry(SceneResourceRegistry* registry) { g_SceneRegistry = registry; }
