/*
 * Keeps two byte lists for a stage, one of officer weapon types and one of model types, and loads,
 * builds and frees the models, textures and motion sets they name. Entry i of a list belongs to
 * slot i of the matching array, so a list must keep its order from loading to release. The usual
 * path is to build the lists, read or queue the files, make textures and instances, then turn the
 * motion numbers in the action tables into addresses. Textures above a marked base go with the
 * stage, while the common motion set and the parameter rows stay until shutdown.
 */
#include "render/model_roster.h"

#include <array>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/sound_emitters.h"
#include "battle/stage/collision_tables.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_types.h"
#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/debug_log.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/game_tables.h"
#include "core/media_files.h"
#include "render/battle_motion.h"
#include "render/edit_officer_model.h"
#include "render/model_files.h"
#include "render/model_params.h"
#include "render/weapon_set.h"
#include "save/save_record.h"
#include "save/settings_files.h"

namespace {

constexpr std::uint32_t kSetHeaderAlign = 16;

ModelKindRow g_kindRows[kModelTypeCount];
OfficerFileRow g_fileRows[kWeaponTypeCount];
bool g_tablesLoaded = false;

// The lists have one byte more than their capacity, so the end byte still fits behind a full list.
// An end byte in front makes them start empty.
std::uint8_t g_officerRoster[kOfficerRosterCapacity + 1] = {kOfficerRosterEnd};
std::uint8_t g_modelTypeRoster[kModelTypeRosterCapacity + 1] = {kModelTypeRosterEnd};
std::uint8_t g_ownersA[kModelTypeRosterCapacity + 1] = {kModelTypeRosterEnd};
std::uint8_t g_ownersB[kModelTypeRosterCapacity + 1] = {kModelTypeRosterEnd};
// Texture entries below this count survive FreeStageModels; those from it upwards belong to the
// stage.
std::uint32_t g_textureBase = 0;

// A row whose six file numbers mean no file. It stands in for rows the table lacks or holds
// wrongly and for model types out of range.
ModelKindRow NeutralKindRow() {
  ModelKindRow row{};
  row.normalSetFile = row.firstAttackSetFile = row.actionTableFile = row.commandTableFile =
      row.secondAttackSetFile = row.playerSetFile = static_cast<std::int16_t>(kNoMediaFile);
  return row;
}

OfficerFileRow NeutralFileRow() {
  OfficerFileRow row{};
  for (auto& pair : row.pairs) std::fill(std::begin(pair), std::end(pair), kNoMediaFile);
  for (auto& costume : row.costumes)
    std::fill(std::begin(costume), std::end(costume), kNoMediaFile);
  row.faceMotions = static_cast<std::int16_t>(kNoMediaFile);
  return row;
}

// Field f of a row as a number inside lo..hi, or -1.
long TableField(std::string_view section, std::size_t row, std::size_t f, long lo, long hi) {
  // A missing field reads as -1 and fails the range test as well, since the callers pass 0 as the
  // lower bound. Callers therefore test for one value only.
  const long v = GetGameTableInt(section, row, f, -1);
  return v >= lo && v <= hi ? v : -1;
}

bool ReadKindRow(std::size_t r, ModelKindRow* out) {
  constexpr std::string_view s = "model_kind_rows";
  // Columns 0 to 13 are used; anything in column 14 means the row is too long, and the whole row
  // is refused.
  if (!GetGameTableField(s, r, 14).empty()) return false;
  const long bytes[8] = {TableField(s, r, 0, 0, 255), TableField(s, r, 1, 0, 7),
                         TableField(s, r, 2, 0, 255), TableField(s, r, 3, 0, 70),
                         TableField(s, r, 4, 0, 67),  TableField(s, r, 5, 0, 67),
                         TableField(s, r, 6, 0, 255), TableField(s, r, 7, 0, 255)};
  long files[6];
  for (int i = 0; i < 6; ++i) files[i] = TableField(s, r, 8 + i, 0, kNoMediaFile);
  if (std::find(std::begin(bytes), std::end(bytes), -1) != std::end(bytes) ||
      std::find(std::begin(files), std::end(files), -1) != std::end(files))
    return false;
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(bytes[i]);
  // The bytes are copied over the start of the row in column order, so the first eight bytes of
  // ModelKindRow must keep that layout.
  std::memcpy(out, b, 8);
  out->normalSetFile = static_cast<std::int16_t>(files[0]);
  out->firstAttackSetFile = static_cast<std::int16_t>(files[1]);
  out->actionTableFile = static_cast<std::int16_t>(files[2]);
  out->commandTableFile = static_cast<std::int16_t>(files[3]);
  out->secondAttackSetFile = static_cast<std::int16_t>(files[4]);
  out->playerSetFile = static_cast<std::int16_t>(files[5]);
  return true;
}

bool ReadFileRow(std::size_t r, OfficerFileRow* out) {
  constexpr std::string_view s = "officer_model_files";
  if (!GetGameTableField(s, r, 28).empty()) return false;
  std::int16_t v[28];
  for (int i = 0; i < 28; ++i) {
    const long f = TableField(s, r, static_cast<std::size_t>(i), 0, kNoMediaFile);
    if (f < 0) return false;
    v[i] = static_cast<std::int16_t>(f);
  }
  // The numbers are copied over the row in one go, so OfficerFileRow must remain a plain run of
  // 16-bit file numbers in column order.
  std::memcpy(out, v, sizeof(v));
  return true;
}

template <class Row, class Read>
void LoadTable(std::string_view section, Row* rows, int count, Row neutral, Read read) {
  const std::size_t present = GetGameTableRowCount(section);
  int refused = 0;
  for (int r = 0; r < count; ++r) {
    // Starting from neutral means that rows past the end of the table name no files. Only a row
    // that is present and fails its checks counts as refused.
    rows[r] = neutral;
    if (static_cast<std::size_t>(r) < present && !read(static_cast<std::size_t>(r), &rows[r])) {
      rows[r] = neutral;
      ++refused;
    }
  }
  // The file is optional; a table it lacks is no error, but rows it holds wrongly are.
  if (present == 0)
    DebugLog("game tables: no [%.*s]: every model file is none\n", static_cast<int>(section.size()),
             section.data());
  else if (refused)
    std::fprintf(stderr, "game tables: [%.*s]: %d rows refused\n", static_cast<int>(section.size()),
                 section.data(), refused);
}

// Lets the row getters work before InitBattleModelSystem has run. The flag is set even when a
// table is absent, so the getters do not try again on each call.
void EnsureTables() {
  if (!g_tablesLoaded) LoadModelFileTables();
}

// Every list holds its end byte within its capacity + 1 bytes.
int ListLength(const std::uint8_t* list, std::uint8_t end) {
  // The end byte also tells which capacity applies, so a list must be passed with its own end
  // byte.
  const int capacity = end == kOfficerRosterEnd ? kOfficerRosterCapacity : kModelTypeRosterCapacity;
  int n = 0;
  while (n < capacity && list[n] != end) ++n;
  return n;
}

// Appends the value and moves the end byte behind it. The result is 1 only when the list grew; a
// duplicate or a full list gives 0, and AddPlayerGuardModelsToRoster uses this to decide whether
// files must be read.
int AddToList(std::uint8_t* list, int capacity, std::uint8_t end, int value) {
  const int n = ListLength(list, end);
  if (std::find(list, list + n, static_cast<std::uint8_t>(value)) != list + n) return 0;
  if (n >= capacity) return 0;
  list[n] = static_cast<std::uint8_t>(value);
  list[n + 1] = end;
  return 1;
}

bool InList(const std::uint8_t* list, std::uint8_t end, int value) {
  const int n = ListLength(list, end);
  return std::find(list, list + n, static_cast<std::uint8_t>(value)) != list + n;
}

bool PlayerActive(int p) { return (g_ActivePlayerMask >> p & 1u) != 0; }
bool SplitScreen() { return (g_BattleFlags & BATTLE_SPLIT_SCREEN) != 0; }

// The player whose entry entry i is (players take entries 0 and 1 in order), or -1.
int EntryPlayer(int entry) {
  int k = 0;
  for (int p = 0; p < 2; ++p) {
    // Inactive players take no entry: with only player 1 active, entry 0 is player 1 and entry 1
    // gives -1.
    if (!PlayerActive(p)) continue;
    if (k == entry) return p;
    ++k;
  }
  return -1;
}

// A costume outside 0..5 counts as 0, which keeps the lookups by costume inside the file rows.
int PlayerCostume(int p) {
  const int c = GetPlayerSlotCostume(p);
  return c >= 0 && c <= 5 ? c : 0;
}

// Negative numbers, kNoMediaFile itself and anything above it count as no file.
bool IsMediaFile(long file) { return file >= 0 && file < static_cast<long>(kNoMediaFile); }

// An empty result stands for no file, a file of size 0 and a failed load alike, so callers need to
// test the data pointer only.
LoadedFile LoadWhole(long file) {
  if (!IsMediaFile(file)) return {};
  const std::uint32_t bytes = GetFileSizeById(static_cast<std::uint32_t>(file));
  if (bytes == 0) return {};
  auto* data = static_cast<std::uint8_t*>(LoadFileById(static_cast<std::uint32_t>(file)));
  return data ? LoadedFile{data, bytes} : LoadedFile{};
}

// Works like LoadWhole, but the read is only queued, so the caller must not count on the contents
// of the block yet.
LoadedFile QueueWhole(long file) {
  if (!IsMediaFile(file)) return {};
  const std::uint32_t bytes = GetFileSizeById(static_cast<std::uint32_t>(file));
  if (bytes == 0) return {};
  auto* data = static_cast<std::uint8_t*>(QueueFileLoadById(static_cast<std::uint32_t>(file)));
  return data ? LoadedFile{data, bytes} : LoadedFile{};
}

LoadedFile LoadFile(long file, bool queued) { return queued ? QueueWhole(file) : LoadWhole(file); }

// Motion files are registered as battle motion blocks while loaded.
LoadedFile LoadMotionFile(long file, bool queued) {
  LoadedFile f = LoadFile(file, queued);
  // The registration is undone in FreeMotionFile, so a block loaded here must be freed there and
  // not through FreeFile.
  if (f.data) RegisterBattleMotionBlock(f.data, f.bytes);
  return f;
}

void FreeFile(LoadedFile* f) {
  if (f->data) FreeGameMemory(f->data);
  *f = {};
}

void FreeMotionFile(LoadedFile* f) {
  // This has to come before FreeFile, which gives the memory back and clears the pointer.
  if (f->data) ForgetBattleMotionBlock(f->data);
  FreeFile(f);
}

// A load-heap block of the file's sectors at 128-byte alignment, read into at once or queued.
LoadedFile LoadTextureBlock(long file, bool queued) {
  if (!IsMediaFile(file)) return {};
  const auto index = static_cast<std::uint32_t>(file);
  const std::uint32_t bytes = GetFileSizeById(index);
  const std::uint32_t sectors = GetFileSizeById(index, true);
  if (bytes == 0) return {};
  // The block is sized in whole sectors and can be larger than the file, while the result carries
  // the file's own byte count.
  auto* block = static_cast<std::uint8_t*>(
      AllocPoolAligned(&GetLoadHeap()->pool, 128, std::uint64_t{sectors} * kSectorBytes));
  if (!block) return {};
  const bool ok =
      queued ? QueueFileReadInto(index, block) == 1 : ReadFileByIdInto(index, block) == S_OK;
  if (!ok) {
    FreePoolBlock(&GetLoadHeap()->pool, block);
    return {};
  }
  return {block, bytes};
}

// Texture blocks come from the load heap's pool and must go back to it, unlike the blocks that
// FreeFile handles.
void FreeTextureBlock(LoadedFile* f) {
  if (f->data) FreePoolBlock(&GetLoadHeap()->pool, f->data);
  *f = {};
}

const ModelParamRecord* ModelParamRow(std::uint32_t row) {
  return g_ModelParams && row < g_ModelParamCount ? &g_ModelParams[row] : nullptr;
}

// The engine node list of weapon types 63..70.
void* EngineNodeList(int weaponType) {
  // The list numbers skip 3: type 65 gives list 2, type 66 gives list 4.
  static constexpr int kLists[8] = {0, 1, 2, 4, 5, 6, 7, 8};
  return weaponType >= 63 && weaponType <= 70 ? GetKeyedObjectBlock(kLists[weaponType - 63])
                                              : nullptr;
}

// Types 44, 45 and 63 always take a player set, other types only when they equal a or b. Passing
// the end byte for both leaves just those three.
bool WantsPlayerSet(int modelType, int a, int b) {
  return modelType == 44 || modelType == 45 || modelType == 63 || modelType == a || modelType == b;
}

}  // namespace

TextureSet g_ModelTextureList{};
OfficerModelSlot g_OfficerModelSlots[kOfficerRosterCapacity];
OfficerModelSlot g_OfficerPartsSlots[kOfficerRosterCapacity];
ModelTypeRecord g_ModelTypeRecords[kModelTypeRosterCapacity];
ModelTypeRecord g_GenericModelType;

// Can be called again to read the tables anew, as LoadTable rebuilds each row from neutral.
void LoadModelFileTables() {
  LoadTable("model_kind_rows", g_kindRows, kModelTypeCount, NeutralKindRow(), ReadKindRow);
  LoadTable("officer_model_files", g_fileRows, kWeaponTypeCount, NeutralFileRow(), ReadFileRow);
  g_tablesLoaded = true;
}

const ModelKindRow& GetModelKindRow(int modelType) {
  static const ModelKindRow neutral = NeutralKindRow();
  EnsureTables();
  return modelType >= 0 && modelType < kModelTypeCount ? g_kindRows[modelType] : neutral;
}

const OfficerFileRow& GetOfficerFileRow(int weaponType) {
  static const OfficerFileRow neutral = NeutralFileRow();
  EnsureTables();
  return weaponType >= 0 && weaponType < kWeaponTypeCount ? g_fileRows[weaponType] : neutral;
}

// ---- the lists

void ClearModelRosters() {
  // Only the first byte changes. Old entries stay behind the end byte, so readers must stop at it.
  g_officerRoster[0] = kOfficerRosterEnd;
  g_modelTypeRoster[0] = g_ownersA[0] = g_ownersB[0] = kModelTypeRosterEnd;
}

const std::uint8_t* GetOfficerModelRoster() { return g_officerRoster; }
const std::uint8_t* GetModelTypeRoster() { return g_modelTypeRoster; }
const std::uint8_t* GetMotionOwnerList(int list) { return list ? g_ownersB : g_ownersA; }

int AddOfficerModelToRoster(int weaponType) {
  if (weaponType < 0 || weaponType >= kWeaponTypeCount) return 0;
  return AddToList(g_officerRoster, kOfficerRosterCapacity, kOfficerRosterEnd, weaponType);
}

int AddModelTypeToRoster(int modelType) {
  if (modelType < 0 || modelType >= kModelTypeCount) return 0;
  return AddToList(g_modelTypeRoster, kModelTypeRosterCapacity, kModelTypeRosterEnd, modelType);
}

// The two lists fill independently: a unit whose weapon type is already listed can still bring a
// new model type.
void AddUnitTypeToModelRosters(int unitType) {
  AddOfficerModelToRoster(GetUnitTypeWeapon(unitType));
  AddModelTypeToRoster(GetUnitTypeModelId(unitType));
}

void MergeModelRosterLists(const std::uint8_t* weaponTypes, const std::uint8_t* modelTypes) {
  // Either list may be null and is then skipped. The add functions drop duplicates and types out
  // of range.
  for (int i = 0; weaponTypes && weaponTypes[i] != kOfficerRosterEnd && i < 256; ++i)
    AddOfficerModelToRoster(weaponTypes[i]);
  for (int i = 0; modelTypes && modelTypes[i] != kModelTypeRosterEnd && i < 256; ++i)
    AddModelTypeToRoster(modelTypes[i]);
}

// Writes the entries directly, because AddOfficerModelToRoster would refuse the repeats. A type
// out of range leaves an empty roster, and a count outside 0 to the capacity is clamped.
void SetOfficerModelRosterRepeated(int weaponType, int count) {
  if (weaponType < 0 || weaponType >= kWeaponTypeCount) count = 0;
  count = count < 0 ? 0 : count > kOfficerRosterCapacity ? kOfficerRosterCapacity : count;
  for (int i = 0; i < count; ++i) g_officerRoster[i] = static_cast<std::uint8_t>(weaponType);
  g_officerRoster[count] = kOfficerRosterEnd;
}

// Builds both rosters from the unit placements, with the active players' officer entries in front.
// Placeholders hold those places while the units are added, and the real weapon types are written
// last. A unit with a player's weapon type thus gets an entry of its own, which the duplicate test
// would otherwise drop.
void BuildStageModelRoster() {
  // An owner left over from the last stage would make LoadModelTypeFiles take a shared set as
  // loaded when it is not.
  g_ownersA[0] = g_ownersB[0] = kModelTypeRosterEnd;
  int n = 0;
  for (int p = 0; p < 2; ++p)
    if (PlayerActive(p)) g_officerRoster[n++] = kNoRosterEntry;
  g_officerRoster[n] = kOfficerRosterEnd;
  g_modelTypeRoster[0] = kModelTypeRosterEnd;
  for (int side = 0; side < 2; ++side) {
    for (int slot = 0; slot < GetPlacementUnitCount(side); ++slot) {
      if (!IsPlacementUsed(side, slot)) continue;
      const int leader = GetPlacementLeaderUnitType(side, slot);
      const int leaderClass = GetPlacementLeaderClass(side, slot);
      // Leaders of class 0 or 5 add only their model type, so they bring no officer entry of their
      // own.
      if (leaderClass == 0 || leaderClass == 5)
        AddModelTypeToRoster(GetUnitTypeModelId(leader));
      else
        AddUnitTypeToModelRosters(leader);
      AddUnitTypeToModelRosters(GetPlacementSoldierUnitType(side, slot));
    }
  }
  // The placeholders are replaced in the same player order that EntryPlayer counts in, so entry
  // and player keep matching.
  n = 0;
  for (int p = 0; p < 2; ++p)
    if (PlayerActive(p))
      g_officerRoster[n++] = static_cast<std::uint8_t>(GetUnitTypeWeapon(GetPlayerUnitTypeRow(p)));
}

int FindPlayerSlotOfOfficerModel(int weaponType) {
  for (int p = 0; p < 2; ++p)
    if (PlayerActive(p) && GetUnitTypeWeapon(GetPlayerUnitTypeRow(p)) == weaponType) return p;
  // 2 means that no active player has this weapon type.
  return 2;
}

// A player's entry takes that player's costume. Another entry takes 0, or 4 when the first active
// player with the same weapon type wears 0, so the two differ: with a player of type 10 in costume
// 0, a later entry of type 10 gets 4. Types above 43 and entries past the list get 0.
int GetOfficerRosterCostume(int entry) {
  if (entry < 0 || entry >= ListLength(g_officerRoster, kOfficerRosterEnd)) return 0;
  const int p = EntryPlayer(entry);
  if (p >= 0) return PlayerCostume(p);
  const int w = g_officerRoster[entry];
  if (w > 43) return 0;
  const int owner = FindPlayerSlotOfOfficerModel(w);
  return owner < 2 && PlayerCostume(owner) == 0 ? 4 : 0;
}

// ---- the model texture list

TextureSet* GetModelTextureList() {
  // The list is made on first use. The result is null as long as the main heap does not exist or
  // the set cannot be created.
  if (!g_ModelTextureList.entries && GetMainHeap()->IsCreated() &&
      !CreateTextureSet(&GetMainHeap()->pool, &g_ModelTextureList, 64, 64))
    return nullptr;
  return g_ModelTextureList.entries ? &g_ModelTextureList : nullptr;
}

void ReleaseModelTextureList() {
  if (g_ModelTextureList.entries) DestroyTextureSet(&GetMainHeap()->pool, &g_ModelTextureList);
  // The remembered last set must not go on pointing at a list that has been destroyed.
  if (g_LastTextureSet == &g_ModelTextureList) g_LastTextureSet = nullptr;
}

std::int64_t RegisterModelTexture(const void* file, std::size_t bytes) {
  TextureSet* list = file ? GetModelTextureList() : nullptr;
  if (!list) return 0;
  // The new group starts where the list ends now, so the id must be taken before the group is
  // added. An id of 0 can mean the first group or that nothing was registered.
  const std::int64_t id = list->entriesUsed;
  const GraphicsSettings* settings = AppGraphicsSettings();
  AddTextureSetGroup(&GetMainHeap()->pool, list, file, bytes,
                     settings && settings->textureFilter == 1, true);
  return id;
}

// Call this once the textures that outlast a stage are registered; whatever is added later is cut
// off by FreeStageModels.
void MarkModelTextureBase() { g_textureBase = g_ModelTextureList.entriesUsed; }
std::uint32_t GetModelTextureBase() { return g_textureBase; }

// ---- officer models

void LoadOfficerModelFiles(int weaponType, int costume, OfficerModelSlot* slot,
                           OfficerModelSlot* parts, bool splitScreen, bool queued) {
  const OfficerFileRow& row = GetOfficerFileRow(weaponType);
  if (costume < 0 || costume > 5) costume = 0;
  // Costumes share model and pose files in twos, so 4 and 5 both use pair 2, while the texture
  // numbers are looked up per costume.
  const std::int16_t* pair = row.pairs[costume / 2];
  const std::int16_t* files = row.costumes[costume];
  slot->modelFile = LoadFile(pair[0], queued);
  // state[1] is 1 while a model file waits to be made into an instance; InstantiateSlotModel sets
  // it back to 0.
  slot->state[1] = slot->modelFile.data ? 1 : 0;
  slot->textureBlock = LoadTextureBlock(files[splitScreen ? 1 : 0], queued);
  slot->faceMotions = LoadMotionFile(row.faceMotions, queued);
  // Pose data is read at once, even when the other files are queued.
  slot->poseData = LoadWhole(pair[2]);
  parts->modelFile = LoadFile(pair[1], queued);
  parts->state[1] = parts->modelFile.data ? 1 : 0;
  // The motions and the instance are cleared without being freed, so the parts slot must own
  // neither when it is loaded.
  parts->faceMotions = {};
  parts->instance = nullptr;
}

void LoadOfficerModelFilesAsync(int weaponType, int costume, OfficerModelSlot* slot,
                                OfficerModelSlot* parts, bool splitScreen) {
  LoadOfficerModelFiles(weaponType, costume, slot, parts, splitScreen, true);
}

void LoadRosterOfficerModels() {
  const int n = ListLength(g_officerRoster, kOfficerRosterEnd);
  for (int i = 0; i < n; ++i)
    LoadOfficerModelFilesAsync(g_officerRoster[i], GetOfficerRosterCostume(i),
                               &g_OfficerModelSlots[i], &g_OfficerPartsSlots[i], SplitScreen());
}

// Fills a slot from plain file numbers instead of a roster row. It leaves textureId and instance
// alone, so the caller still has to set the texture before InstantiateSlotModel.
void LoadSlotModelFiles(OfficerModelSlot* slot, long model, long texture, long pose, bool queued) {
  slot->modelFile = LoadFile(model, queued);
  slot->state[1] = slot->modelFile.data ? 1 : 0;
  slot->textureBlock = LoadTextureBlock(texture, queued);
  slot->poseData = LoadWhole(pose);
}

// The slot's textureId must be set first, because the instance is made with it. The file is
// released whether or not an instance came out, so a second call does nothing.
void InstantiateSlotModel(OfficerModelSlot* slot) {
  if (!slot->modelFile.data) return;
  slot->instance = CreateModelInstance(slot->modelFile.data, slot->modelFile.bytes,
                                       static_cast<int>(slot->textureId));
  FreeFile(&slot->modelFile);
  slot->state[1] = 0;
}

// Turns the files loaded for the roster into textures and instances. Queued reads must be complete
// by now, since the file contents are used here. The roster and the player costumes must be the
// same as at loading, or the parameter row and the parts texture would not match the loaded files.
void BuildRosterModelInstances() {
  const int n = ListLength(g_officerRoster, kOfficerRosterEnd);
  for (int i = 0; i < n; ++i) {
    OfficerModelSlot& slot = g_OfficerModelSlots[i];
    OfficerModelSlot& parts = g_OfficerPartsSlots[i];
    const int w = g_officerRoster[i];
    const int costume = GetOfficerRosterCostume(i);
    // Type 10 in costume 4 takes row 30 + 2 = 32, type 44 takes row 132 whatever the costume.
    slot.modelParams = ModelParamRow(w > 43 ? static_cast<std::uint32_t>(w + 88)
                                            : static_cast<std::uint32_t>(w * 3 + costume / 2));
    if (slot.textureBlock.data)
      slot.textureId = RegisterModelTexture(slot.textureBlock.data, slot.textureBlock.bytes);
    InstantiateSlotModel(&slot);
    slot.objectData = EngineNodeList(w);
    const long partsTexture = GetOfficerFileRow(w).costumes[costume][2];
    // Parts without a texture file of their own use the slot's texture, so this has to come after
    // the slot's textureId is set.
    if (!IsMediaFile(partsTexture)) {
      parts.textureId = slot.textureId;
    } else {
      // This read is not queued, because the next statement already registers the contents.
      parts.textureBlock = LoadTextureBlock(partsTexture, false);
      parts.textureId = RegisterModelTexture(parts.textureBlock.data, parts.textureBlock.bytes);
    }
    InstantiateSlotModel(&parts);
  }
  // Slots past the roster are blanked without freeing, so they must own nothing at this point.
  for (int i = n; i < kOfficerRosterCapacity; ++i) {
    g_OfficerModelSlots[i] = {};
    g_OfficerPartsSlots[i] = {};
  }
}

// Gives each block back by the function that matches how it was loaded, and clears the pointers so
// that a second call frees nothing. The registered texture stays in the model texture list until
// that list is truncated.
void FreeOfficerModelSlot(OfficerModelSlot* slot) {
  if (slot->instance) DestroyModelInstance(slot->instance);
  slot->instance = nullptr;
  FreeFile(&slot->modelFile);
  FreeFile(&slot->extraFile);
  FreeTextureBlock(&slot->textureBlock);
  FreeMotionFile(&slot->faceMotions);
  FreeFile(&slot->poseData);
  slot->state[1] = 0;
}

namespace {

MountModelHooks g_mountHooks;

}  // namespace

void SetMountModelHooks(const MountModelHooks& hooks) { g_mountHooks = hooks; }
int GetMountColour(int character) {
  // Without a colour hook the result is 0 for any character.
  return g_mountHooks.colour ? g_mountHooks.colour(character) : 0;
}

// Asks the mount hook first and then searches the roster by weapon type. While a stage runs,
// characters other than the players' skip the player entries in front, one or two of them with
// split screen, so they do not pick up a player's model and costume. A character without a record
// searches for -1, which matches nothing. For a match, parts becomes null when its slot has no
// instance.
void GetUnitModelSource(int character, OfficerModelSlot** slot, OfficerModelSlot** parts) {
  if (g_mountHooks.source && g_mountHooks.source(character, slot, parts)) return;
  const CharacterRecord* record = GetCharacterRecord(character);
  const int w = record ? record->weaponType : -1;
  int start = 0;
  if ((g_BattleFlags & BATTLE_STAGE_RUNNING) && GetPlayerCharacter(0) != character &&
      GetPlayerCharacter(1) != character)
    start = SplitScreen() ? 2 : 1;
  // Entries past the terminator are stale: a roster shorter than the start has none to search.
  int end = 0;
  while (end < kOfficerRosterCapacity && g_officerRoster[end] != kOfficerRosterEnd) ++end;
  for (int i = start; i < end; ++i) {
    if (g_officerRoster[i] != w) continue;
    *slot = &g_OfficerModelSlots[i];
    *parts = g_OfficerPartsSlots[i].instance ? &g_OfficerPartsSlots[i] : nullptr;
    return;
  }
  // A roster shorter than the start still ends at its terminator; either way slot 1 stands in.
  *slot = &g_OfficerModelSlots[1];
  *parts = &g_OfficerPartsSlots[1];
}

// ---- edit-officer models of the players

EditOfficerModel g_PlayerEditOfficerModels[2];

namespace {
// The weapon type of the player's active unit type row decides this, so a change of that row
// changes the answer between loading and building.
bool PlaysEditOfficer(int p) {
  const int w = GetUnitTypeWeapon(GetPlayerActiveUnitTypeRow(p));
  return w == 42 || w == 43;
}
}  // namespace

void LoadPlayerEditOfficerModels() {
  for (int p = 0; p < 2; ++p) {
    if (!PlayerActive(p)) continue;
    EditOfficerModel* model = &g_PlayerEditOfficerModels[p];
    if (!PlaysEditOfficer(p)) {
      // Keeps a model from an earlier load from counting as in use.
      model->inUse = 0;
      continue;
    }
    const int w = GetUnitTypeWeapon(GetPlayerActiveUnitTypeRow(p));
    const EditOfficerRecord* record = GetEditOfficer(GetPlayerSlotOfficer(p) - 42);
    // Without an edit officer record the four part codes stay 0.
    std::uint8_t codes[4] = {};
    if (record) std::memcpy(codes, record->parts, 4);
    // Weapon type 42 passes 0 here and 43 passes 1.
    InitEditOfficerModel(model, w - 42, codes);
    LoadEditOfficerModelParts(model);
  }
}

void BuildPlayerEditOfficerModels() {
  for (int p = 0; p < 2; ++p)
    if (PlayerActive(p) && PlaysEditOfficer(p))
      BuildEditOfficerModel(&g_PlayerEditOfficerModels[p]);
}

// Goes by the current player mask, so it must run before that mask changes, or a model would be
// left behind.
void ReleasePlayerEditOfficerModels() {
  for (int p = 0; p < 2; ++p)
    if (PlayerActive(p)) FreeEditOfficerModel(&g_PlayerEditOfficerModels[p]);
}

// Adds the players' guards behind rosters that are already loaded. Files are read at once, and
// only for entries that are new, so types already listed keep their slots. Modes 6 and 7 add none.
void AddPlayerGuardModelsToRoster() {
  const int mode = GetBattleModeKind();
  if (mode == 6 || mode == 7) return;
  for (int p = 0; p < 2; ++p) {
    if (!PlayerActive(p) || !IsPlacementUsed(GetPlayerSide(p), GetPlayerGuardSlot(p))) continue;
    const int row = GetPlayerGuardUnitTypeRow(p);
    // Taken before the add: new values go last, so the old length is the index of the new entry
    // and of its slots.
    const int officers = ListLength(g_officerRoster, kOfficerRosterEnd);
    if (AddOfficerModelToRoster(GetUnitTypeWeapon(row)))
      LoadOfficerModelFiles(GetUnitTypeWeapon(row), 0, &g_OfficerModelSlots[officers],
                            &g_OfficerPartsSlots[officers], SplitScreen(), false);
    const int types = ListLength(g_modelTypeRoster, kModelTypeRosterEnd);
    const int m = GetUnitTypeModelId(row);
    if (AddModelTypeToRoster(m)) {
      ModelTypeRecord* record = &g_ModelTypeRecords[types];
      LoadModelTypeFiles(record, m, false);
      // LoadModelTypeFiles resets the count and the player set, so both have to be filled in after
      // it.
      record->actionCount = 256;
      if (WantsPlayerSet(m, kModelTypeRosterEnd, kModelTypeRosterEnd))
        record->playerSet = LoadMotionFile(GetModelKindRow(m).playerSetFile, false);
    }
  }
}

// ---- model types

void LoadModelTypeFiles(ModelTypeRecord* record, int modelType, bool queued) {
  // Classes above 2 load sets of their own. Lower classes share: the first record to need an
  // owner's set loads it and takes the owner's number as its key, while later ones stay empty with
  // the end value as key until ResolveRosterModelTypeMotions gives them a copy. A key other than
  // the end value therefore means that this record owns the block and has to free it.
  const ModelKindRow& row = GetModelKindRow(modelType);
  const auto m = static_cast<std::uint8_t>(modelType);
  record->modelType = m;
  if (row.modelClass > 2) {
    record->normalSet = LoadMotionFile(row.normalSetFile, queued);
    record->ownerKeyA = m;
    AddToList(g_ownersA, kModelTypeRosterCapacity, kModelTypeRosterEnd, m);
    if (row.firstAttackSetFile == static_cast<std::int16_t>(kNoMediaFile)) {
      record->firstAttackSet = {};
      // Here the end value means that there is no set at all; ResolveRosterModelTypeMotions looks
      // for an owner's first attack set only for classes up to 2.
      record->ownerKeyB = kModelTypeRosterEnd;
    } else {
      record->firstAttackSet = LoadMotionFile(row.firstAttackSetFile, queued);
      record->ownerKeyB = m;
      AddToList(g_ownersB, kModelTypeRosterCapacity, kModelTypeRosterEnd, m);
    }
  } else {
    if (InList(g_ownersA, kModelTypeRosterEnd, row.normalOwner)) {
      record->normalSet = {};
      record->ownerKeyA = kModelTypeRosterEnd;
    } else {
      record->normalSet = LoadMotionFile(row.normalSetFile, queued);
      record->ownerKeyA = row.normalOwner;
      AddToList(g_ownersA, kModelTypeRosterCapacity, kModelTypeRosterEnd, row.normalOwner);
    }
    if (InList(g_ownersB, kModelTypeRosterEnd, row.firstAttackOwner)) {
      record->firstAttackSet = {};
      record->ownerKeyB = kModelTypeRosterEnd;
    } else {
      record->firstAttackSet = LoadMotionFile(row.firstAttackSetFile, queued);
      record->ownerKeyB = row.firstAttackOwner;
      AddToList(g_ownersB, kModelTypeRosterCapacity, kModelTypeRosterEnd, row.firstAttackOwner);
    }
  }
  record->actionTable = LoadFile(row.actionTableFile, queued);
  // A command table without its rows for every command action is as good as none.
  const long command = row.commandTableFile;
  record->commandTable =
      IsMediaFile(command) &&
              GetFileSizeById(static_cast<std::uint32_t>(command)) >= kCommandTableBytes
          ? LoadFile(command, queued)
          : LoadedFile{};
  record->secondAttackSet = LoadMotionFile(row.secondAttackSetFile, queued);
  record->playerSet = {};
  record->actionCount = 0;
}

void LoadModelTypeFilesAsync(ModelTypeRecord* record, int modelType) {
  LoadModelTypeFiles(record, modelType, true);
}

void LoadRosterModelTypeFiles(int a, int b) {
  const int n = ListLength(g_modelTypeRoster, kModelTypeRosterEnd);
  for (int i = 0; i < n; ++i) {
    ModelTypeRecord* record = &g_ModelTypeRecords[i];
    const int m = g_modelTypeRoster[i];
    LoadModelTypeFilesAsync(record, m);
    // 256 is only an upper limit, which ResolveModelTypeMotionTable cuts down to the entries the
    // table holds.
    record->actionCount = 256;
    if (WantsPlayerSet(m, a, b))
      record->playerSet = LoadMotionFile(GetModelKindRow(m).playerSetFile, true);
  }
}

void LoadPlayerModelTypes() {
  // An inactive player keeps the end value, which equals no listed type and so asks for no player
  // set.
  int types[2] = {kModelTypeRosterEnd, kModelTypeRosterEnd};
  for (int p = 0; p < 2; ++p)
    if (PlayerActive(p)) types[p] = GetUnitTypeModelId(GetPlayerUnitTypeRow(p));
  LoadRosterModelTypeFiles(types[0], types[1]);
}

// These slots lie outside the roster arrays, so FreeStageModels does not reach them.
OfficerModelSlot* GetFieldItemModel(int n) {
  static std::array<OfficerModelSlot, kFieldItemModelCount> models{};
  return n >= 0 && n < kFieldItemModelCount ? &models[static_cast<std::size_t>(n)] : nullptr;
}

ModelTypeRecord* GetEventModelSlot(int n) {
  static ModelTypeRecord sets[2];
  return n == 0 || n == 1 ? &sets[n] : nullptr;
}

// Roster and records run in parallel, so the position found in the list is also the record's
// index. A type that is not listed gives null.
ModelTypeRecord* GetModelTypeRecord(int modelType) {
  const int n = ListLength(g_modelTypeRoster, kModelTypeRosterEnd);
  for (int i = 0; i < n; ++i)
    if (g_modelTypeRoster[i] == modelType) return &g_ModelTypeRecords[i];
  return nullptr;
}

// Borrowing records keep the end value as key, so a search for an owner's number finds the record
// that loaded the block and not a copy.
const LoadedFile* FindMotionOwnerA(int key) {
  const int n = ListLength(g_modelTypeRoster, kModelTypeRosterEnd);
  for (int i = 0; i < n; ++i)
    if (g_ModelTypeRecords[i].ownerKeyA == key) return &g_ModelTypeRecords[i].normalSet;
  return nullptr;
}

const LoadedFile* FindMotionOwnerB(int key) {
  const int n = ListLength(g_modelTypeRoster, kModelTypeRosterEnd);
  for (int i = 0; i < n; ++i)
    if (g_ModelTypeRecords[i].ownerKeyB == key) return &g_ModelTypeRecords[i].firstAttackSet;
  return nullptr;
}

namespace {

// Motion n's offset and size inside the set; false when the header or the motion does not fit
// the file or the motion does not start with the channel clip's word.
bool FindMotion(const LoadedFile& set, std::uint32_t n, std::size_t* at, std::size_t* size) {
  if (!set.data || set.bytes < 4) return false;
  // The header holds the count and one size per motion, padded to 16 bytes: 5 motions need 4 + 20
  // = 24 bytes, so the first clip starts at 32. The sum is done in 64 bits, so a huge count cannot
  // wrap round and pass the check below.
  const std::uint32_t count = ReadLe32(set.data);
  const std::uint64_t header = (std::uint64_t{4} + std::uint64_t{4} * count + kSetHeaderAlign - 1) /
                               kSetHeaderAlign * kSetHeaderAlign;
  if (header > set.bytes || n >= count) return false;
  std::uint64_t offset = header;
  // No offsets are stored, so the sizes before motion n are added up, with their low two bits
  // masked off. With a header of 32 and sizes 40 and 60, motion 2 starts at 132.
  for (std::uint32_t k = 0; k <= n; ++k) {
    const std::uint32_t s = ReadLe32(set.data + 4 + 4 * std::size_t{k}) & ~3u;
    if (k == n) {
      // A clip shorter than 4 bytes cannot hold the word that is compared next.
      if (!FieldFits(offset, s, set.bytes) || s < 4) return false;
      if (ReadLe32(set.data + offset) != kMotionClipWord) return false;
      *at = static_cast<std::size_t>(offset);
      *size = s;
      return true;
    }
    offset += s;
    if (offset > set.bytes) return false;
  }
  return false;
}

// The masked size of motion n, 0 when it is not in the set's header.
std::uint32_t MotionSize(const LoadedFile& set, std::uint32_t n) {
  // Checks only that the size entry lies inside the file; the clip itself is not looked at.
  if (!set.data || set.bytes < 4) return 0;
  const std::uint32_t count = ReadLe32(set.data);
  if (n >= count || !FieldFits(4 + 4 * std::uint64_t{n}, 4, set.bytes)) return 0;
  return ReadLe32(set.data + 4 + 4 * std::size_t{n}) & ~3u;
}

}  // namespace

const std::uint8_t* GetMotionSetMotion(const LoadedFile& set, std::uint32_t n) {
  std::size_t at = 0, size = 0;
  // A clip without channels would pose nothing: the action takes the set's first motion.
  if (FindMotion(set, n, &at, &size) && size >= 8 && ReadLe32(set.data + at + 4) != 0)
    return set.data + at + 4;
  // Motion 0 is accepted here even without channels. The result points past the clip word, and
  // null means that not even this motion could be found.
  if (FindMotion(set, 0, &at, &size)) return set.data + at + 4;
  return nullptr;
}

void ResolveModelTypeMotionTable(std::uint32_t count, const LoadedFile& normal,
                                 const LoadedFile& firstAttack, LoadedFile* actionTable,
                                 const LoadedFile& secondAttack, const LoadedFile& player) {
  if (!actionTable || !actionTable->data) return;
  // An entry takes 16 bytes, so a count of 256 on a table of 1600 bytes becomes 100.
  count = std::min<std::uint32_t>(count, actionTable->bytes / 16);
  for (std::uint32_t k = 0; k < count; ++k) {
    std::uint8_t* entry = actionTable->data + 16 * std::size_t{k};
    // The word at +4 is a motion number before this step and an address after it, so a table may
    // be resolved only once per load.
    const std::int32_t number = ReadLeI32(entry + 4);
    auto n = static_cast<std::uint32_t>(number);
    const std::uint8_t source = entry[15];
    const LoadedFile* set = &normal;
    // Bit 1 wins over the other two, and bit 0 over bit 2: source 7 takes the common set, 5 the
    // second attack set and 4 the player set.
    if (source & 2) {
      set = &g_GenericModelType.normalSet;
    } else if (source & 5) {
      set = (source & 1) ? &secondAttack : &player;
      // A set without a single motion stands for none, as a missing one.
      if (!GetMotionSetMotion(*set, 0)) {
        set = &normal;
        n = 0;
      }
    } else if (number >= 129) {
      // Numbers from 129 count on into the first attack set, so 130 is its motion 1. The test is
      // signed: a negative number stays with the normal set, lies past its count and ends up at
      // motion 0.
      set = &firstAttack;
      n -= 129;
    } else if ((entry[0] & 1) && MotionSize(normal, n) == 0) {
      n = 0;
    }
    const std::uint8_t* motion = GetMotionSetMotion(*set, n);
    const std::uint32_t address = motion ? TryGameAddress(motion) : 0;
    // The address points into the motion set, which must outlive its use through this table. For a
    // shared set that block belongs to another record. An entry without a motion gets 0.
    WriteLe32(entry + 4, address);
  }
}

void ResolveModelTypeMotions(ModelTypeRecord* record) {
  ResolveModelTypeMotionTable(record->actionCount, record->normalSet, record->firstAttackSet,
                              &record->actionTable, record->secondAttackSet, record->playerSet);
}

// Runs once the roster's files are completely read. Borrowed sets are filled in before a record's
// table is resolved, because the table takes its motions from them.
void ResolveRosterModelTypeMotions() {
  const int n = ListLength(g_modelTypeRoster, kModelTypeRosterEnd);
  for (int i = 0; i < n; ++i) {
    ModelTypeRecord* record = &g_ModelTypeRecords[i];
    const ModelKindRow& row = GetModelKindRow(record->modelType);
    if (record->ownerKeyA == kModelTypeRosterEnd) {
      const LoadedFile* owner = FindMotionOwnerA(row.normalOwner);
      // The key stays at the end value, which tells FreeModelTypeRecord that this pointer is
      // borrowed.
      record->normalSet = owner ? *owner : LoadedFile{};
    }
    if (row.modelClass <= 2 && record->ownerKeyB == kModelTypeRosterEnd) {
      const LoadedFile* owner = FindMotionOwnerB(row.firstAttackOwner);
      record->firstAttackSet = owner ? *owner : LoadedFile{};
    }
    ResolveModelTypeMotions(record);
  }
  // These records are cleared without freeing, so they must own nothing by now.
  for (int i = n; i < kModelTypeRosterCapacity; ++i) g_ModelTypeRecords[i] = {};
}

void FreeModelTypeRecord(ModelTypeRecord* record) {
  FreeFile(&record->actionTable);
  FreeFile(&record->commandTable);
  // Only the owner frees a shared set. Both fields are cleared afterwards in any case, so a
  // borrower does not keep a pointer to freed memory.
  if (record->ownerKeyA != kModelTypeRosterEnd) FreeMotionFile(&record->normalSet);
  if (record->ownerKeyB != kModelTypeRosterEnd) FreeMotionFile(&record->firstAttackSet);
  record->normalSet = record->firstAttackSet = {};
  FreeMotionFile(&record->secondAttackSet);
  FreeMotionFile(&record->playerSet);
}

// ---- release and life

void FreeStageModels() {
  for (int i = 0; i < kOfficerRosterCapacity; ++i) {
    FreeOfficerModelSlot(&g_OfficerModelSlots[i]);
    FreeOfficerModelSlot(&g_OfficerPartsSlots[i]);
  }
  for (auto& record : g_ModelTypeRecords) FreeModelTypeRecord(&record);
  // The textures are cut off last, when the instances made with them are gone. Entries below the
  // marked base stay.
  TruncateTextureSet(nullptr, &g_ModelTextureList, g_textureBase);
}

void ReleaseStageModels() {
  FreeStageModels();
  ReleasePlayerEditOfficerModels();
  FreeWeaponModels();
}

void InitBattleModelSystem() {
  LoadModelFileTables();
  // The base mark outlives a display-mode change: the start-up textures come back in order.
  GetModelTextureList();
  ClearModelRosters();
  g_GenericModelType = {};
  g_GenericModelType.modelType = kCommonMotionModelType;
  // The record keeps its own type as key because it owns its normal set; the end value below
  // stands for no first attack set.
  g_GenericModelType.ownerKeyA = kCommonMotionModelType;
  g_GenericModelType.ownerKeyB = kModelTypeRosterEnd;
  // Read at once and kept across stages, since action entries of any model type can point into
  // this set through source bit 1.
  g_GenericModelType.normalSet =
      LoadMotionFile(GetModelKindRow(kCommonMotionModelType).normalSetFile, false);
  LoadModelParams();
}

void ShutdownBattleModelSystem() {
  // Resolved action tables can point into this set, so the stage's models should be released
  // before this runs.
  FreeMotionFile(&g_GenericModelType.normalSet);
  FreeModelParams();
  ReleaseModelTextureList();
}
