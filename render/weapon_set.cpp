/*
 * Keeps the models, texture and lookup tables for fighters' weapons and turns an appearance id
 * into things to draw. InitWeaponSet comes first and loads the texture, the data rows and the
 * range entries. For a stage, marking follows rows to weapon slots and queues their model files in
 * g_WeaponSet; once those reads have finished, InstantiateWeaponModels builds the instances.
 * Attaching then hands a fighter pointers into the shared slots and tables, so FreeWeaponModels
 * and ShutdownWeaponSet must wait until no fighter uses them.
 */
#include "render/weapon_set.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "battle/state/unit_placement.h"
#include "battle/state/unit_types.h"
#include "core/app_view.h"
#include "core/debug_log.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "core/game_memory.h"
#include "core/game_tables.h"
#include "core/media_files.h"
#include "render/character_models.h"
#include "render/draw_nodes.h"
#include "render/lights.h"
#include "render/model_files.h"
#include "render/model_node_draw.h"
#include "save/save_record_accessors.h"

namespace {

constexpr std::uint16_t kFirstHandBone = 32;
constexpr std::uint16_t kSecondHandBone = 33;
// Weapons that draw from further images of the weapon texture group: columns 1..10.
constexpr int kColumnWeapons[10] = {95, 96, 97, 198, 199, 123, 201, 136, 137, 134};

std::uint32_t g_modelFiles[kWeaponSlotCount];
bool g_modelFilesLoaded = false;
LoadedFile g_weaponData{};
LoadedFile g_weaponRanges{};
LoadedFile g_weaponTexture{};  // load heap

// The column is the position in the list plus one: slot 95 gives 1, slot 96 gives 2 and slot 134
// gives 10. A slot outside the list gives 0.
std::uint8_t TextureColumn(int slot) {
  for (int i = 0; i < 10; ++i)
    if (kColumnWeapons[i] == slot) return static_cast<std::uint8_t>(i + 1);
  return 0;
}

LoadedFile LoadTable(std::uint32_t file) {
  const std::uint32_t bytes = GetFileSizeById(file);
  if (bytes == 0) return {};
  auto* data = static_cast<std::uint8_t*>(LoadFileById(file));
  return data ? LoadedFile{data, bytes} : LoadedFile{};
}

// Clears the entry after freeing it, so a second call does nothing. The block goes back through
// FreeGameMemory, which is why the weapon texture, taken from the load heap's pool, is not
// released here.
void FreeTable(LoadedFile* f) {
  if (f->data) FreeGameMemory(f->data);
  *f = {};
}

// The weapon slot of hand byte b (0: second hand, 1: first hand) of a row, 255 for none.
std::uint8_t RowWeapon(const std::uint8_t* row, int b) { return row ? row[b] : kNoWeapon; }

// Ten rows per officer: officer 3 with variant 4 is row 34. Officer 49 has one row for all
// variants, since 49 * 10 + variant would pass the last row, 490, from variant 1 on.
std::int32_t LeaderRow(int officerNo, int variant) {
  return officerNo == 49 ? kSpecialAppearance : officerNo * 10 + variant;
}

}  // namespace

OfficerModelSlot g_WeaponSet[kWeaponSlotCount];
std::int64_t g_WeaponTextureId = 0;

// With d as the level less the stage offset, 9 and 10 both give 0, 12 gives 2, and 19 or more
// gives 9.
int ComputeCostumeFromLevel(int level) {
  const int d = level - GetStageLevelOffset();
  // Costume 10 and up would name the next officer's weapon rows.
  return d > 9 ? std::min(d - 10, 9) : 0;
}

// Rebuilds the slot-to-file map from the game tables. Slots beyond the rows present become
// kNoMediaFile without counting as refused; a negative or too large number is refused.
// kNoMediaFile itself is accepted, so a row can say outright that its slot has no model.
void LoadWeaponModelFileTable() {
  constexpr std::string_view s = "weapon_model_files";
  const std::size_t present = GetGameTableRowCount(s);
  int refused = 0;
  for (int i = 0; i < kWeaponSlotCount; ++i) {
    g_modelFiles[i] = kNoMediaFile;
    if (static_cast<std::size_t>(i) >= present) continue;
    const long f = GetGameTableInt(s, static_cast<std::size_t>(i), 0, -1);
    if (f >= 0 && f <= static_cast<long>(kNoMediaFile))
      g_modelFiles[i] = static_cast<std::uint32_t>(f);
    else
      ++refused;
  }
  if (present == 0)
    DebugLog("game tables: no [weapon_model_files]: every weapon model is none\n");
  else if (refused)
    std::fprintf(stderr, "game tables: [weapon_model_files]: %d rows refused\n", refused);
  // Set even when the table is absent, so GetWeaponModelFile does not retry and log on each
  // lookup. Newly loaded game tables take effect here only through another direct call.
  g_modelFilesLoaded = true;
}

std::uint32_t GetWeaponModelFile(int slot) {
  if (!g_modelFilesLoaded) LoadWeaponModelFileTable();
  return slot >= 0 && slot < kWeaponSlotCount ? g_modelFiles[slot] : kNoMediaFile;
}

// A file that is missing or fails to load leaves its table empty, and the lookups then answer
// none. The loop wipes each slot without freeing it, so no stage models may be held at this point.
void InitWeaponSet() {
  LoadWeaponModelFileTable();
  const std::uint32_t bytes = GetFileSizeById(kWeaponTextureFile);
  const std::uint32_t sectors = GetFileSizeById(kWeaponTextureFile, true);
  g_weaponTexture = {};
  if (bytes != 0) {
    // The block is sized in whole sectors, while g_weaponTexture keeps the size in bytes. If the
    // read fails, the block is returned to the pool at once.
    auto* block = static_cast<std::uint8_t*>(
        AllocPoolAligned(&GetLoadHeap()->pool, 128, std::uint64_t{sectors} * kSectorBytes));
    if (block && ReadFileByIdInto(kWeaponTextureFile, block) == S_OK)
      g_weaponTexture = {block, bytes};
    else if (block)
      FreePoolBlock(&GetLoadHeap()->pool, block);
  }
  g_WeaponTextureId = RegisterModelTexture(g_weaponTexture.data, g_weaponTexture.bytes);
  g_weaponData = LoadTable(kWeaponDataFile);
  g_weaponRanges = LoadTable(kWeaponRangeFile);
  for (int i = 0; i < kWeaponSlotCount; ++i) {
    g_WeaponSet[i] = {};
    g_WeaponSet[i].textureId = g_WeaponTextureId;
    g_WeaponSet[i].state[1] = TextureColumn(i);
  }
}

// Stage models are not released here; that is the work of FreeWeaponModels. Range pointers handed
// out earlier become invalid.
void ShutdownWeaponSet() {
  FreeTable(&g_weaponData);
  FreeTable(&g_weaponRanges);
  if (g_weaponTexture.data) FreePoolBlock(&GetLoadHeap()->pool, g_weaponTexture.data);
  g_weaponTexture = {};
}

void SetWeaponTables(const void* data, std::size_t dataBytes, const void* ranges,
                     std::size_t rangeBytes) {
  FreeTable(&g_weaponData);
  FreeTable(&g_weaponRanges);
  // A copy is needed because FreeTable later frees whatever these tables hold, and the caller
  // keeps its own buffer. Null or empty input gives an empty table.
  auto copy = [](const void* from, std::size_t bytes) -> LoadedFile {
    if (!from || bytes == 0) return {};
    auto* to = static_cast<std::uint8_t*>(AllocGameMemory(16, bytes));
    if (!to) return {};
    std::memcpy(to, from, bytes);
    return {to, static_cast<std::uint32_t>(bytes)};
  };
  g_weaponData = copy(data, dataBytes);
  g_weaponRanges = copy(ranges, rangeBytes);
}

const std::uint8_t* GetWeaponRangeTable(std::size_t* bytes) {
  *bytes = g_weaponRanges.bytes;
  return g_weaponRanges.data;
}

// The whole row must fit in the file: with 48 bytes loaded, row 2 covers bytes 32 to 47 and is
// found, while row 3 is none.
const std::uint8_t* GetWeaponRow(std::int32_t appearanceId) {
  if (appearanceId < 0 || appearanceId >= kWeaponDataRows || !g_weaponData.data) return nullptr;
  const std::size_t at = static_cast<std::size_t>(appearanceId) * kWeaponRowBytes;
  return at + kWeaponRowBytes <= g_weaponData.bytes ? g_weaponData.data + at : nullptr;
}

std::uint8_t GetWeaponHandKind(std::int32_t appearanceId) {
  const std::uint8_t* row = GetWeaponRow(appearanceId);
  return row && row[3] <= 3 ? row[3] : 0;
}

// Each weapon owns two neighbouring entries, one per hand. With first-hand weapon 10 and
// second-hand weapon 3, kinds 0 and 2 give entries 20 and 21, kind 1 gives 6 and 7, and kind 3
// gives 20 and 6.
const std::uint8_t* GetWeaponRangeEntry(std::int32_t appearanceId, int hand) {
  const std::uint8_t* row = GetWeaponRow(appearanceId);
  if (!row) return nullptr;
  std::uint8_t weapon = row[1];
  switch (GetWeaponHandKind(appearanceId)) {
    case 1:
      weapon = row[0];
      break;
    case 3:
      if (hand == 1) {
        weapon = row[0];
        // Under kind 3 the second hand holds a weapon of its own, so it uses that weapon's entry
        // 0.
        hand = 0;
      }
      break;
    default:
      break;
  }
  // Slots past the set are ignored by marking and attachment; their entries are none too.
  if (weapon >= kWeaponSlotCount || !g_weaponRanges.data || hand < 0 || hand > 1) return nullptr;
  const std::size_t at =
      (std::size_t{weapon} * 2 + static_cast<std::size_t>(hand)) * kWeaponRangeBytes;
  return at + kWeaponRangeBytes <= g_weaponRanges.bytes ? g_weaponRanges.data + at : nullptr;
}

// ---- marking and loading

void QueueWeaponModelLoad(int slot) {
  // A slot that already has a buffer is skipped, so weapons shared by several rows are read once.
  // The bounds test also drops kNoWeapon.
  if (slot < 0 || slot >= kWeaponSlotCount || g_WeaponSet[slot].modelFile.data) return;
  const std::uint32_t file = GetWeaponModelFile(slot);
  if (file >= kNoMediaFile) return;
  const std::uint32_t bytes = GetFileSizeById(file);
  if (bytes == 0) return;
  auto* data = static_cast<std::uint8_t*>(QueueFileLoadById(file));
  // The buffer is recorded when the read is queued; its contents are usable only after the queued
  // reads finish.
  if (data) g_WeaponSet[slot].modelFile = {data, bytes};
}

void QueueWeaponModelLoads(const std::uint8_t* slots) {
  for (int i = 0; slots && slots[i] != kNoWeapon && i < 256; ++i) QueueWeaponModelLoad(slots[i]);
}

void MarkWeaponRow(std::int32_t row) {
  const std::uint8_t* r = GetWeaponRow(row);
  QueueWeaponModelLoad(RowWeapon(r, 1));
  QueueWeaponModelLoad(RowWeapon(r, 0));
}

namespace {
// The weapon group stands in for the officer number, so group 11 with variants 0, 3 and 6 marks
// rows 110, 113 and 116.
void MarkModelTypeRows(const std::uint8_t* modelTypes, std::initializer_list<int> variants) {
  for (int i = 0; modelTypes && modelTypes[i] != kModelTypeRosterEnd && i < 256; ++i) {
    const int o = GetModelKindRow(modelTypes[i]).weaponGroup;
    for (int v : variants) MarkWeaponRow(LeaderRow(o, v));
  }
}
}  // namespace

void MarkWeaponsForModelTypes(const std::uint8_t* modelTypes) {
  MarkModelTypeRows(modelTypes, {0, 3, 6});
}

void MarkWeaponSetForModelTypes(const std::uint8_t* modelTypes) {
  MarkModelTypeRows(modelTypes, {0, 3, 6, 9});
}

void MarkWeaponSetForModelTypeRoster() { MarkWeaponSetForModelTypes(GetModelTypeRoster()); }

void BuildStageWeaponSet() {
  // Pointers are dropped, not freed, so the previous stage's FreeWeaponModels has to run before
  // this. The texture id and column set by InitWeaponSet are kept.
  for (OfficerModelSlot& slot : g_WeaponSet) {
    slot.modelFile = {};
    slot.extraFile = {};
    slot.textureBlock = {};
    slot.instance = nullptr;
  }
  for (int side = 0; side < 2; ++side) {
    for (int unit = 0; unit < GetPlacementUnitCount(side); ++unit) {
      if (!IsPlacementUsed(side, unit)) continue;
      const int leader = GetPlacementLeaderUnitType(side, unit);
      const int officerNo = GetUnitTypeOfficerNo(leader);
      const int level = GetPlacementLeaderLevel(side, unit);
      // A class 0 leader's variant is the officer's own level; other classes derive it from the
      // placement level. The soldiers' row further down uses the leader's placement level in
      // either case.
      const int variant = GetPlacementLeaderClass(side, unit) == 0 ? GetOfficerLevel(officerNo)
                                                                   : ComputeCostumeFromLevel(level);
      MarkWeaponRow(LeaderRow(officerNo, variant));
      const int o =
          GetModelKindRow(GetUnitTypeModelId(GetPlacementSoldierUnitType(side, unit))).weaponGroup;
      MarkWeaponRow(LeaderRow(o, ComputeCostumeFromLevel(level)));
    }
  }
  static constexpr std::uint8_t kAlways[] = {48, 51, 53, 44, 45, kModelTypeRosterEnd};
  MarkWeaponsForModelTypes(kAlways);
  static constexpr std::uint8_t kShared[] = {164, 202, 203, 204, kNoWeapon};
  QueueWeaponModelLoads(kShared);
}

// Call after the queued reads have finished. An instance left from an earlier call is destroyed
// first, so calling again does not leak, and the model file stays loaded.
void InstantiateWeaponModels() {
  for (OfficerModelSlot& slot : g_WeaponSet) {
    if (!slot.modelFile.data) continue;
    if (slot.instance) DestroyModelInstance(slot.instance);
    slot.instance = CreateModelInstance(slot.modelFile.data, slot.modelFile.bytes,
                                        static_cast<int>(g_WeaponTextureId));
  }
}

// Draw nodes bound to these instances are not reset here, so they must not be drawn afterwards.
// The tables and texture remain, so another stage can be built without InitWeaponSet.
void FreeWeaponModels() {
  for (OfficerModelSlot& slot : g_WeaponSet) {
    if (slot.modelFile.data) {
      FreeGameMemory(slot.modelFile.data);
      slot.modelFile = {};
      if (slot.instance) DestroyModelInstance(slot.instance);
      slot.instance = nullptr;
    }
    if (slot.extraFile.data) FreeGameMemory(slot.extraFile.data);
    slot.extraFile = {};
  }
}

// ---- fighters' weapons

void AttachUnitWeaponModels(std::int32_t appearanceId, UnitWeaponAttachment* w) {
  const std::uint8_t* row = GetWeaponRow(appearanceId);
  const std::uint8_t first = RowWeapon(row, 1), second = RowWeapon(row, 0);
  w->weapons[0] = first < kWeaponSlotCount ? &g_WeaponSet[first] : nullptr;
  w->weapons[1] = second < kWeaponSlotCount ? &g_WeaponSet[second] : nullptr;
  // The numbers are stored as read, so 255 can stand beside a null weapon. Appearance 490 keeps
  // the previous numbers.
  if (appearanceId < kSpecialAppearance) {
    w->slotNumbers[0] = first;
    w->slotNumbers[1] = second;
  }
  w->ranges[0] = GetWeaponRangeEntry(appearanceId, 0);
  w->ranges[1] = GetWeaponRangeEntry(appearanceId, 1);
  const std::uint8_t kind = GetWeaponHandKind(appearanceId);
  // Kind 1 puts both weapons on bone 33 and kind 2 puts both on bone 32; other kinds use 32 and
  // 33.
  w->bones[0] = kind == 1 ? kSecondHandBone : kFirstHandBone;
  w->bones[1] = kind == 2 ? kFirstHandBone : kSecondHandBone;
  for (int h = 0; h < 2; ++h) {
    // A hand without a weapon or node is skipped, leaving its node as it was.
    if (!w->weapons[h] || !w->nodes[h]) continue;
    BindModelToDrawNode(w->nodes[h], w->weapons[h]->instance);
    w->nodes[h]->textureColumn = w->weapons[h]->state[1];
  }
}

void DrawWeaponModel(int slot, const Mat4& matrix, DrawNode* node) {
  if (slot < 0 || slot >= kWeaponSlotCount || !node) return;
  Mat4 m = matrix;
  // Negating two rows turns the model half a turn about its first axis and keeps the determinant's
  // sign. The work is done on a copy, so the caller's matrix is unchanged.
  for (int c = 0; c < 4; ++c) {
    m.m[1][c] = -m.m[1][c];
    m.m[2][c] = -m.m[2][c];
  }
  BeginModelTextureListDraw();
  BindModelToDrawNode(node, g_WeaponSet[slot].instance);
  DrawModelWithBrightness(node, m, 128);
}

// Scales columns, not rows, so the translation in row 3 is scaled too; column 3 is left alone.
void ScaleWeaponMatrixAxes(Mat4* matrix, float x, float y, float z) {
  const float s[3] = {x, y, z};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) matrix->m[r][c] *= s[c];
}
