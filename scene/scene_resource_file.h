// The scene resource file ("LINK": every script, model, motion, effect, cloth and texture
// package of the cut-scenes, addressed by resource id) and the registry that loads a resource
// the first time a script asks for it. The registry keeps two banks: one for the scene that
// plays and one for the scene the worker prepares; at a scene switch they change roles and the
// old one is emptied in one step.
#pragma once
#include <cstdint>

#include "core/game_memory.h"
#include "platform/base/types.h"

// The file's header and entry table (little-endian).
struct SceneResourceFileHeader {
  char magic[4];        // "LINK"
  std::uint32_t count;  // entries
  std::uint32_t unit;   // bytes per offset unit, also the alignment of loaded data
  std::uint32_t unused;
};
static_assert(sizeof(SceneResourceFileHeader) == 16);

struct SceneResourceFileEntry {
  std::uint32_t offset;  // in units
  std::uint32_t size;    // bytes; 0: no such resource
};
static_assert(sizeof(SceneResourceFileEntry) == 8);

enum RegistryEntryState : std::int32_t {
  kEntryLoaded = 0,          // bytes only
  kEntryModel = 1,           // built as a model by a model object
  kEntryModelChunk = 2,      // built as a model chunk record
  kEntryTexturePackage = 3,  // prepared as a texture package by a scene renderer
  kEntrySoftBody = 4,        // prepared as a soft-body blob by a soft-body host
};

// One loaded resource, a node of its bank's tree (from the bank's pool).
struct RegistryEntry {
  std::uint32_t id;
  std::int32_t state;
  void* data;          // the loaded bytes, in the requesting context's heap
  std::uint32_t size;  // bytes at data, so builders can bound what they read
  void* built;         // what the state says was built from the bytes
  Pool* bankPool;
  RegistryEntry* less;            // ids below this one
  RegistryEntry* greaterOrEqual;  // ids at or above
};

class SceneResourceRegistry {
 public:
  SceneResourceRegistry() = default;
  SceneResourceRegistry(const SceneResourceRegistry&) = delete;
  SceneResourceRegistry& operator=(const SceneResourceRegistry&) = delete;
  virtual ~SceneResourceRegistry() = default;

  // Splits `units` 16-byte units of game memory into one pool per bank; both trees empty.
  virtual bool Init(void* memory, std::uint32_t units);
  // Empties the bank's tree and resets its pool: all its entries vanish at once.
  virtual void ClearBank(int bank);
  virtual void ClearCurrentBank();
  // The entry, loading it into `contextHeap` first when the bank lacks it. The base class has
  // no loader and answers null.
  virtual RegistryEntry* GetOrLoad(int bank, Pool* contextHeap, std::uint32_t id);
  virtual RegistryEntry* GetOrLoadCurrent(Pool* contextHeap, std::uint32_t id);
  // Binary search by id (unsigned); with equal ids the one inserted first.
  virtual RegistryEntry* Find(int bank, std::uint32_t id) const;
  virtual RegistryEntry* FindCurrent(std::uint32_t id) const;
  virtual void SetCurrentBank(int bank);
  // Equal ids go right of the ones already there.
  virtual void Insert(int bank, RegistryEntry* entry);
  virtual void InsertCurrent(RegistryEntry* entry);

  int CurrentBank() const { return currentBank_; }
  int OtherBank() const { return 1 - currentBank_; }
  Pool* BankPool(int bank) { return IsBank(bank) ? &pools_[bank] : nullptr; }

 protected:
  static bool IsBank(int bank) { return bank == 0 || bank == 1; }

  int currentBank_ = 0;
  RegistryEntry* roots_[2] = {nullptr, nullptr};
  Pool pools_[2];
};

// The registry over the scene resource file.
class ResourceBinRegistry : public SceneResourceRegistry {
 public:
  ~ResourceBinRegistry() override;

  // Opens the file and reads its table. 0 when it cannot be opened or read (the resource error
  // flag is raised) or is no resource file: a wrong magic or a table longer than the file
  // (refused without the flag). Any unit is taken: a unit of 0 places every resource at byte 0,
  // and the pool aligns data to the unit's whole 16-byte units.
  int OpenResourceFile(const char* path);
  // Frees the table and closes the file.
  void CloseResourceFile();

  RegistryEntry* GetOrLoad(int bank, Pool* contextHeap, std::uint32_t id) override {
    return LoadEntry(bank, contextHeap, id);
  }
  // Reads resource `id` whole into `contextHeap` (aligned to the file's unit) on its first
  // request; null when it does not exist or memory is short, and null with the resource error
  // flag raised when the file cannot give its bytes.
  RegistryEntry* LoadEntry(int bank, Pool* contextHeap, std::uint32_t id);

  std::uint32_t EntryCount() const { return table_ ? table_->count : 0; }
  bool IsOpen() const { return file_ != nullptr; }

 private:
  const SceneResourceFileEntry* Entries() const {
    return reinterpret_cast<const SceneResourceFileEntry*>(table_ + 1);
  }

  SceneResourceFileHeader* table_ = nullptr;  // header and entries, from the main heap
  HANDLE file_ = nullptr;
  std::uint64_t fileBytes_ = 0;
};

// The one registry of the event scenes, and the registry in use.
ResourceBinRegistry* GetEventSceneRegistry();
extern SceneResourceRegistry* g_SceneRegistry;
SceneResourceRegistry* GetSceneRegistry();
void SetSceneRegistry(SceneResourceRegistry* registry);

// The resource error flag: raised by the reader when the file fails to open, seek or read, and
// taken (read and cleared) by the scene's tick, which ends the scene through its skip path.
void RaiseSceneResourceError();
int TakeSceneResourceError();
int PeekSceneResourceError();
