#include "scene/scene_resource_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/game_address_space.h"
#include "platform/testing/temp_folder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A resource file: the header, one entry per resource (an empty resource has size 0), then
// each resource at the next multiple of the unit.
Bytes WriteLink(std::uint32_t unit, const std::vector<Bytes>& resources,
                const char* magic = "LINK") {
  Bytes file(16 + 8 * resources.size(), 0);
  std::memcpy(file.data(), magic, 4);
  std::uint32_t words[2] = {static_cast<std::uint32_t>(resources.size()), unit};
  std::memcpy(file.data() + 4, words, 8);
  for (std::size_t i = 0; i < resources.size(); ++i) {
    if (resources[i].empty()) continue;
    file.resize((file.size() + unit - 1) / unit * unit, 0xEE);
    std::uint32_t entry[2] = {static_cast<std::uint32_t>(file.size() / unit),
                              static_cast<std::uint32_t>(resources[i].size())};
    std::memcpy(file.data() + 16 + 8 * i, entry, 8);
    file.insert(file.end(), resources[i].begin(), resources[i].end());
  }
  return file;
}

Bytes Resource(std::size_t size, std::uint8_t seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

class SceneResourceFileTest : public ::testing::Test {
 protected:
  SceneResourceFileTest() {
    EXPECT_EQ(CreateGameHeaps(), S_OK);
    void* banks = AllocGameSpace(std::size_t{kBankUnits} * 16, 4096);
    EXPECT_TRUE(registry.Init(banks, kBankUnits));
    EXPECT_TRUE(InitPool(&heap, AllocGameSpace(kHeapUnits * 16, 4096), kHeapUnits));
    TakeSceneResourceError();
  }
  ~SceneResourceFileTest() override {
    registry.CloseResourceFile();
    TakeSceneResourceError();
  }

  void Write(const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  int Open(const Bytes& bytes) {
    Write(bytes);
    return registry.OpenResourceFile(path.c_str());
  }

  static constexpr std::uint32_t kBankUnits = 0x800;
  static constexpr std::uint32_t kHeapUnits = 0x1000;
  ResourceBinRegistry registry;
  Pool heap;
  platform::testing::TempFolder temp;
  const std::string path = temp / "scene_resource.bin";
};

TEST_F(SceneResourceFileTest, LoadsEachResourceOnceAlignedToTheUnit) {
  std::vector<Bytes> resources = {Resource(100, 1), Resource(33, 2), {}, Resource(7, 3)};
  ASSERT_EQ(Open(WriteLink(64, resources)), 1);
  EXPECT_EQ(registry.EntryCount(), 4u);
  for (std::uint32_t id : {0u, 1u, 3u}) {
    RegistryEntry* e = registry.GetOrLoad(1, &heap, id);
    ASSERT_NE(e, nullptr) << id;
    EXPECT_EQ(e->id, id);
    EXPECT_EQ(e->state, kEntryLoaded);
    EXPECT_EQ(e->bankPool, registry.BankPool(1));
    ASSERT_EQ(e->size, resources[id].size());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(e->data) % 64, 0u);
    EXPECT_EQ(std::memcmp(e->data, resources[id].data(), e->size), 0);
  }
  // A second request answers the same entry without reading again, even once the file changed.
  RegistryEntry* first = registry.Find(1, 1);
  std::uint64_t heapFree = CountPoolFreeBytes(&heap);
  resources[1] = Resource(33, 99);
  Write(WriteLink(64, resources));
  EXPECT_EQ(registry.GetOrLoad(1, &heap, 1), first);
  EXPECT_EQ(CountPoolFreeBytes(&heap), heapFree);
  EXPECT_EQ(static_cast<std::uint8_t*>(first->data)[0], 2);
  EXPECT_EQ(registry.Find(0, 1), nullptr);  // the other bank knows nothing of it
  EXPECT_EQ(PeekSceneResourceError(), 0);
}

TEST_F(SceneResourceFileTest, AnyUnitPlacesResourcesByItsMultiples) {
  // A unit that is no power of two: offsets count in 48-byte steps, data sits on 48 bytes.
  const std::vector<Bytes> resources = {Resource(30, 1), Resource(70, 2)};
  ASSERT_EQ(Open(WriteLink(48, resources)), 1);
  for (std::uint32_t id : {0u, 1u}) {
    RegistryEntry* e = registry.GetOrLoad(0, &heap, id);
    ASSERT_NE(e, nullptr) << id;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(e->data) % 48, 0u);
    ASSERT_EQ(e->size, resources[id].size());
    EXPECT_EQ(std::memcmp(e->data, resources[id].data(), e->size), 0) << id;
  }
  // A unit of 0 puts every resource at the file's first byte.
  Bytes zero = WriteLink(16, {Resource(8, 3)});
  zero[8] = 0;
  ASSERT_EQ(Open(zero), 1);
  RegistryEntry* e = registry.GetOrLoad(1, &heap, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::memcmp(e->data, "LINK", 4), 0);
  EXPECT_EQ(PeekSceneResourceError(), 0);
}

TEST_F(SceneResourceFileTest, MissingResourcesAnswerNullWithoutTheFlag) {
  ASSERT_EQ(Open(WriteLink(16, {Resource(10, 1), {}})), 1);
  EXPECT_EQ(registry.GetOrLoad(0, &heap, 2), nullptr);  // id = count
  EXPECT_EQ(registry.GetOrLoad(0, &heap, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(registry.GetOrLoad(0, &heap, 1), nullptr);  // size 0
  EXPECT_EQ(registry.GetOrLoad(2, &heap, 0), nullptr);  // no such bank
  EXPECT_EQ(registry.GetOrLoad(0, nullptr, 0), nullptr);
  EXPECT_EQ(PeekSceneResourceError(), 0);
  // A heap too small for the data: null, no flag.
  Pool tiny;
  ASSERT_TRUE(InitPool(&tiny, AllocGameSpace(4 * 16, 4096), 4));
  ASSERT_EQ(Open(WriteLink(16, {Resource(200, 1)})), 1);
  EXPECT_EQ(registry.GetOrLoad(0, &tiny, 0), nullptr);
  EXPECT_EQ(PeekSceneResourceError(), 0);
  // The base registry has no loader.
  SceneResourceRegistry base;
  EXPECT_EQ(base.GetOrLoad(0, &heap, 0), nullptr);
}

TEST_F(SceneResourceFileTest, FilesThatAreNoResourceFileAreRefusedWithoutTheFlag) {
  Bytes good = WriteLink(16, {Resource(10, 1)});
  Bytes wrongMagic = WriteLink(16, {Resource(10, 1)}, "LINX");
  Bytes longTable = good;
  longTable[4] = 200;  // 200 entries do not fit in the file
  Bytes hugeTable = good;
  std::memset(hugeTable.data() + 4, 0xFF, 4);
  for (const Bytes* bytes : {&wrongMagic, &longTable, &hugeTable}) {
    EXPECT_EQ(Open(*bytes), 0);
    EXPECT_FALSE(registry.IsOpen());
  }
  for (std::size_t size : {0, 3, 4, 15}) {
    EXPECT_EQ(Open(Bytes(good.begin(), good.begin() + size)), 0) << size;
  }
  EXPECT_EQ(PeekSceneResourceError(), 0);
  EXPECT_EQ(registry.GetOrLoad(0, &heap, 0), nullptr);  // no table
  // A file that cannot be opened raises the flag.
  EXPECT_EQ(registry.OpenResourceFile((path + ".missing").c_str()), 0);
  EXPECT_EQ(TakeSceneResourceError(), 1);
  EXPECT_EQ(PeekSceneResourceError(), 0);
  EXPECT_EQ(Open(good), 1);
}

TEST_F(SceneResourceFileTest, DataPastTheEndIsAReadError) {
  Bytes file = WriteLink(16, {Resource(40, 1), Resource(40, 2)});
  Bytes cut(file.begin(), file.end() - 1);  // the second resource lacks its last byte
  ASSERT_EQ(Open(cut), 1);
  std::uint64_t heapFree = CountPoolFreeBytes(&heap);
  EXPECT_NE(registry.GetOrLoad(0, &heap, 0), nullptr);
  EXPECT_EQ(PeekSceneResourceError(), 0);
  EXPECT_EQ(registry.GetOrLoad(0, &heap, 1), nullptr);
  EXPECT_EQ(TakeSceneResourceError(), 1);
  // An offset far past the end, whatever its size.
  Bytes far = file;
  std::uint32_t offset = 0x10000000;
  std::memcpy(far.data() + 16 + 8, &offset, 4);
  ASSERT_EQ(Open(far), 1);
  EXPECT_EQ(registry.GetOrLoad(1, &heap, 1), nullptr);
  EXPECT_EQ(TakeSceneResourceError(), 1);
  // A file that shrinks after it was opened: the short read is an error too, and the data
  // block goes back to the heap.
  ASSERT_EQ(Open(file), 1);
  std::uint64_t before = CountPoolFreeBytes(&heap);
  std::filesystem::resize_file(path, file.size() - 10);
  EXPECT_EQ(registry.GetOrLoad(1, &heap, 1), nullptr);
  EXPECT_EQ(TakeSceneResourceError(), 1);
  EXPECT_EQ(CountPoolFreeBytes(&heap), before);
  EXPECT_LT(CountPoolFreeBytes(&heap), heapFree);  // the first load's data is still held
}

TEST_F(SceneResourceFileTest, EqualIdsHangRightAndFindAnswersTheFirst) {
  Pool* pool = registry.BankPool(0);
  auto make = [&](std::uint32_t id) {
    auto* e = static_cast<RegistryEntry*>(AllocPoolZeroed(pool, sizeof(RegistryEntry)));
    e->id = id;
    return e;
  };
  RegistryEntry* a = make(10);
  RegistryEntry* b = make(5);
  RegistryEntry* c = make(10);
  RegistryEntry* d = make(0x80000000u);  // compared unsigned
  registry.Insert(0, a);
  registry.Insert(0, b);
  registry.Insert(0, c);
  registry.Insert(0, d);
  EXPECT_EQ(a->less, b);
  EXPECT_EQ(a->greaterOrEqual, c);
  EXPECT_EQ(c->greaterOrEqual, d);
  EXPECT_EQ(registry.Find(0, 10), a);
  EXPECT_EQ(registry.Find(0, 5), b);
  EXPECT_EQ(registry.Find(0, 0x80000000u), d);
  EXPECT_EQ(registry.Find(0, 7), nullptr);
}

TEST_F(SceneResourceFileTest, BanksChangeRolesAndAClearedBankForgetsAll) {
  ASSERT_EQ(Open(WriteLink(16, {Resource(10, 1), Resource(20, 2), Resource(30, 3)})), 1);
  registry.SetCurrentBank(0);
  EXPECT_EQ(registry.OtherBank(), 1);
  RegistryEntry* preparing = registry.GetOrLoad(registry.OtherBank(), &heap, 0);
  ASSERT_NE(preparing, nullptr);
  registry.GetOrLoad(1, &heap, 2);
  RegistryEntry* playing = registry.GetOrLoadCurrent(&heap, 1);
  ASSERT_NE(playing, nullptr);
  EXPECT_EQ(registry.FindCurrent(1), playing);
  EXPECT_EQ(registry.FindCurrent(0), nullptr);
  // The switch: the prepared bank becomes current, the old one is emptied at once.
  registry.SetCurrentBank(1);
  registry.ClearBank(0);
  EXPECT_EQ(registry.FindCurrent(0), preparing);
  EXPECT_EQ(registry.Find(0, 1), nullptr);
  registry.ClearCurrentBank();
  EXPECT_EQ(registry.Find(1, 0), nullptr);
  EXPECT_EQ(registry.Find(1, 2), nullptr);
  // A cleared bank loads anew.
  RegistryEntry* again = registry.GetOrLoadCurrent(&heap, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(registry.FindCurrent(0), again);
}

TEST_F(SceneResourceFileTest, TheRegistryInUseIsSetAndRead) {
  SceneResourceRegistry* before = GetSceneRegistry();
  SetSceneRegistry(GetEventSceneRegistry());
  EXPECT_EQ(GetSceneRegistry(), GetEventSceneRegistry());
  EXPECT_EQ(g_SceneRegistry, GetEventSceneRegistry());
  SetSceneRegistry(before);
}

}  // namespace
