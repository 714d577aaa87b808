// libFuzzer target: the battle model roster's and the weapon set's outside files from one input.
// The input's first ten bytes are the lengths (u16) of a motion set, an action table, a
// game-tables text holding the model kind and officer file tables, and a weapon data file; the
// rest is a weapon range file. The action table is resolved against the motion set in every
// role, every resolved motion must be a whole channel clip inside its registered block, every
// table row must keep to its checked ranges, weapons are attached for every appearance id, and
// everything is freed with the main heap given back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/game_tables.h"
#include "render/battle_motion.h"
#include "render/draw_nodes.h"
#include "render/model_roster.h"
#include "render/weapon_set.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "battle_model_files_fuzz: %s\n", what);
  std::abort();
}

LoadedFile HeapCopy(const Bytes& b) {
  if (b.empty()) return {};
  auto* data = static_cast<std::uint8_t*>(AllocGameMemory(16, b.size()));
  if (data) std::memcpy(data, b.data(), b.size());
  return data ? LoadedFile{data, static_cast<std::uint32_t>(b.size())} : LoadedFile{};
}

void CheckMotion(std::uint32_t address) {
  if (address == 0) return;
  const auto* motion = static_cast<const std::uint8_t*>(GameAddressToPointer(address));
  Require(motion != nullptr, "a motion outside the game address space");
  Require(BattleMotionBytes(motion - 4) >= 4, "a motion outside its set");
  std::uint32_t word;
  std::memcpy(&word, motion - 4, 4);
  Require(word == kMotionClipWord, "a motion that is not a channel clip");
}

void Resolve(const Bytes& setBytes, const Bytes& tableBytes) {
  LoadedFile set = HeapCopy(setBytes);
  if (set.data) Require(RegisterBattleMotionBlock(set.data, set.bytes), "set not registered");
  g_GenericModelType = {};
  g_GenericModelType.normalSet = set;
  const LoadedFile none{};
  for (int role = 0; role < 3; ++role) {
    LoadedFile table = HeapCopy(tableBytes);
    if (!table.data) break;
    ResolveModelTypeMotionTable(256, role == 1 ? none : set, set, &table, role == 2 ? none : set,
                                role == 2 ? set : none);
    for (std::uint32_t e = 0; e < table.bytes / 16 && e < 256; ++e) {
      std::uint32_t address;
      std::memcpy(&address, table.data + 16 * e + 4, 4);
      CheckMotion(address);
    }
    FreeGameMemory(table.data);
  }
  g_GenericModelType = {};
  if (set.data) {
    ForgetBattleMotionBlock(set.data);
    FreeGameMemory(set.data);
  }
}

void Tables(const Bytes& text) {
  LoadGameTablesFromText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  LoadModelFileTables();
  for (int m = -1; m <= kModelTypeCount; ++m) {
    const ModelKindRow& r = GetModelKindRow(m);
    Require(r.modelClass <= 7 && r.normalOwner < kModelTypeCount &&
                r.firstAttackOwner < kModelTypeCount && r.heightWeaponType < kWeaponTypeCount,
            "a model kind row past its checks");
    for (std::int16_t f : {r.normalSetFile, r.firstAttackSetFile, r.actionTableFile,
                           r.commandTableFile, r.secondAttackSetFile, r.playerSetFile})
      Require(f >= 0 && f <= static_cast<std::int16_t>(kNoMediaFile), "a file past the table");
  }
  for (int w = -1; w <= kWeaponTypeCount; ++w) {
    const OfficerFileRow& r = GetOfficerFileRow(w);
    const auto* f = reinterpret_cast<const std::int16_t*>(&r);
    for (int i = 0; i < 28; ++i)
      Require(f[i] >= 0 && f[i] <= static_cast<std::int16_t>(kNoMediaFile),
              "a file past the table");
  }
  LoadGameTablesFromText("");
  LoadModelFileTables();
}

void Weapons(const Bytes& data, const Bytes& ranges) {
  SetWeaponTables(data.data(), data.size(), ranges.data(), ranges.size());
  std::size_t rangeBytes = 0;
  const std::uint8_t* rangeTable = GetWeaponRangeTable(&rangeBytes);
  DrawNode nodes[2] = {};
  for (std::int32_t a = -1; a <= kWeaponDataRows; ++a) {
    UnitWeaponAttachment w{};
    w.nodes[0] = &nodes[0];
    w.nodes[1] = &nodes[1];
    AttachUnitWeaponModels(a, &w);
    for (int h = 0; h < 2; ++h) {
      Require(w.bones[h] == 32 || w.bones[h] == 33, "a weapon on a bone that is not a hand");
      Require(!w.weapons[h] ||
                  (w.weapons[h] >= g_WeaponSet && w.weapons[h] < g_WeaponSet + kWeaponSlotCount),
              "a weapon outside the set");
      if (!w.ranges[h]) continue;
      const auto at = static_cast<std::size_t>(w.ranges[h] - rangeTable);
      Require(w.ranges[h] >= rangeTable && at % kWeaponRangeBytes == 0 &&
                  at + kWeaponRangeBytes <= rangeBytes &&
                  at / kWeaponRangeBytes < 2u * kWeaponSlotCount,
              "a range entry outside its file");
    }
    Require(GetWeaponHandKind(a) <= 3, "a hand kind above 3");
  }
  FreeWeaponModels();
  SetWeaponTables(nullptr, 0, nullptr, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool heaps = CreateGameHeaps() == S_OK;
  Require(heaps, "no game heaps");
  Bytes parts[5];
  std::size_t at = 10;
  for (int p = 0; p < 4; ++p) {
    std::size_t n = size >= 10 ? std::size_t{data[2 * p]} | std::size_t{data[2 * p + 1]} << 8 : 0;
    n = std::min(n, size > at ? size - at : 0);
    parts[p].assign(data + at, data + at + n);
    at += n;
  }
  if (size > at) parts[4].assign(data + at, data + size);
  const std::uint64_t mainFree = CountPoolFreeBytes(&GetMainHeap()->pool);
  Resolve(parts[0], parts[1]);
  Tables(parts[2]);
  Weapons(parts[3], parts[4]);
  Require(CountPoolFreeBytes(&GetMainHeap()->pool) == mainFree, "main heap not given back");
  return 0;
}
