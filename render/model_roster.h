// The battle model roster: which body models (one per weapon type) and which motion sets (one
// per model type) the stage needs, their loading through the batched reads, the model texture
// list, the resolution of action tables into motion addresses, and the release at stage end.
//
// The two tables that map weapon types and model types to media files are not in any media
// file: they come from game_tables.txt ([model_kind_rows], [officer_model_files]); without a
// row every file of it is "none" (kNoMediaFile).
//
// Loaded files are outside input: every file keeps its byte size, a motion set's header must fit
// its file, a motion that runs past the file or does not start with the channel clip's word
// resolves as "no channels", and action tables resolve only the entries their file holds.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/draw/texture_sets.h"

struct DrawNode;
struct ModelInstance;
struct ModelParamRecord;

inline constexpr std::uint32_t kNoMediaFile = 2372;
inline constexpr std::uint8_t kOfficerRosterEnd = 'G';    // 71: also the weapon type count
inline constexpr std::uint8_t kModelTypeRosterEnd = 'D';  // 68: also the model type count
inline constexpr int kWeaponTypeCount = 71;
inline constexpr int kModelTypeCount = 68;
inline constexpr int kOfficerRosterCapacity = 35;
inline constexpr int kModelTypeRosterCapacity = 31;
inline constexpr std::uint8_t kNoRosterEntry = 255;  // a player's entry before it is filled
inline constexpr int kCommonMotionModelType = 65;
inline constexpr std::uint32_t kMotionClipWord = 81;          // first word of every motion
inline constexpr std::uint32_t kCommandTableBytes = 97 * 32;  // a row per command action

// Model classes (byte 1 of a model kind row).
enum ModelClass : std::uint8_t {
  kModelClassOwnMotions = 3,
  kModelClassCommon = 4,
  kModelClassEvent = 5,
  kModelClassHorse = 6,
  kModelClassElephant = 7,
};

struct ModelKindRow {
  std::uint8_t weaponGroup;
  std::uint8_t modelClass;
  std::uint8_t byte2;
  std::uint8_t heightWeaponType;
  std::uint8_t normalOwner;
  std::uint8_t firstAttackOwner;
  std::uint8_t byte6, byte7;
  std::int16_t normalSetFile;
  std::int16_t firstAttackSetFile;
  std::int16_t actionTableFile;
  std::int16_t commandTableFile;
  std::int16_t secondAttackSetFile;
  std::int16_t playerSetFile;
};
static_assert(sizeof(ModelKindRow) == 20);

struct OfficerFileRow {
  std::int16_t pairs[3][3];     // per costume / 2: body model, parts model, pose data
  std::int16_t costumes[6][3];  // per costume: texture, split-screen texture, parts texture
  std::int16_t faceMotions;
};
static_assert(sizeof(OfficerFileRow) == 56);

// Reads both tables from game_tables.txt; rows that are absent or fail their checks (file
// indexes 0..2372, classes 0..7, owner model types below 68) take the neutral row. One line on
// standard output when a table is missing or a row was refused.
void LoadModelFileTables();
const ModelKindRow& GetModelKindRow(int modelType);       // the neutral row outside 0..67
const OfficerFileRow& GetOfficerFileRow(int weaponType);  // the neutral row outside 0..70

// A loaded file and its size in bytes.
struct LoadedFile {
  std::uint8_t* data;
  std::uint32_t bytes;
};

// One body model: a roster entry, its parts slot, a weapon slot or a vehicle model.
struct OfficerModelSlot {
  std::int64_t textureId;
  LoadedFile modelFile;  // until the instance is built
  LoadedFile extraFile;
  LoadedFile textureBlock;  // load heap
  std::uint8_t state[2];    // [1]: 1 while the model file waits for its instance; weapons: column
  const ModelParamRecord* modelParams;
  LoadedFile faceMotions;
  void* objectData;  // engines: the stage's engine node list
  ModelInstance* instance;
  LoadedFile poseData;
};

struct ModelTypeRecord {
  LoadedFile actionTable;
  LoadedFile commandTable;
  LoadedFile normalSet;
  LoadedFile firstAttackSet;
  LoadedFile secondAttackSet;
  LoadedFile playerSet;
  std::uint8_t ownerKeyA;  // kModelTypeRosterEnd: the normal set is borrowed
  std::uint8_t ownerKeyB;
  std::uint16_t actionCount;
  std::uint16_t modelType;
};

// --- the lists
void ClearModelRosters();
const std::uint8_t* GetOfficerModelRoster();  // 36 bytes, 'G'-ended
const std::uint8_t* GetModelTypeRoster();     // 32 bytes, 'D'-ended
// The model types whose normal (list 0) or first attack (list 1) motion sets the roster loads
// for others to borrow: 32 bytes, 'D'-ended.
const std::uint8_t* GetMotionOwnerList(int list);
int AddOfficerModelToRoster(int weaponType);  // 1 when added
int AddModelTypeToRoster(int modelType);      // 1 when added
void AddUnitTypeToModelRosters(int unitType);
void MergeModelRosterLists(const std::uint8_t* weaponTypes, const std::uint8_t* modelTypes);
// The officer roster as `count` entries (at most the capacity) of one weapon type: the menus'
// preview loads one body per costume.
void SetOfficerModelRosterRepeated(int weaponType, int count);
void BuildStageModelRoster();
// The costume entry i of the officer roster loads in (0..5).
int GetOfficerRosterCostume(int entry);
int FindPlayerSlotOfOfficerModel(int weaponType);  // 0, 1, or 2 for none

// --- the model texture list
extern TextureSet g_ModelTextureList;
// The list, made on the main heap when missing; null when the heap has no room.
TextureSet* GetModelTextureList();
void ReleaseModelTextureList();
// The entry of the list where the file's images begin; 0 for a null file or no list.
std::int64_t RegisterModelTexture(const void* file, std::size_t bytes);
// The entries registered so far stay when a stage's models are freed; the mark is kept across
// the system's shut-down and start-up around a display-mode change.
void MarkModelTextureBase();
std::uint32_t GetModelTextureBase();

// --- officer models
extern OfficerModelSlot g_OfficerModelSlots[kOfficerRosterCapacity];
extern OfficerModelSlot g_OfficerPartsSlots[kOfficerRosterCapacity];
void LoadOfficerModelFiles(int weaponType, int costume, OfficerModelSlot* slot,
                           OfficerModelSlot* parts, bool splitScreen, bool queued);
void LoadOfficerModelFilesAsync(int weaponType, int costume, OfficerModelSlot* slot,
                                OfficerModelSlot* parts, bool splitScreen);
void LoadRosterOfficerModels();
// A model of files of its own (media files, kNoMediaFile for none): the model file and the
// texture block queued or read at once, the pose data read at once.
void LoadSlotModelFiles(OfficerModelSlot* slot, long model, long texture, long pose, bool queued);
void InstantiateSlotModel(OfficerModelSlot* slot);
void BuildRosterModelInstances();
void FreeOfficerModelSlot(OfficerModelSlot* slot);
// The model source of a character: its body slot and its parts slot (null when none).
void GetUnitModelSource(int character, OfficerModelSlot** slot, OfficerModelSlot** parts);
// What the roster and the pool ask of the mounts (battle/combat/hits/vehicle_models.cpp sets it):
// a mount character's body model and parts (false for a character that is no mount), and the
// colour of a mount's harness. Without it no character is a mount and every colour is 0.
struct MountModelHooks {
  bool (*source)(int character, OfficerModelSlot** slot, OfficerModelSlot** parts) = nullptr;
  int (*colour)(int character) = nullptr;
};
void SetMountModelHooks(const MountModelHooks& hooks);
int GetMountColour(int character);

// --- edit-officer models of the players
struct EditOfficerModel;
extern EditOfficerModel g_PlayerEditOfficerModels[2];
void LoadPlayerEditOfficerModels();
void BuildPlayerEditOfficerModels();
void ReleasePlayerEditOfficerModels();
void AddPlayerGuardModelsToRoster();

// --- model types
extern ModelTypeRecord g_ModelTypeRecords[kModelTypeRosterCapacity];
extern ModelTypeRecord g_GenericModelType;
void LoadModelTypeFiles(ModelTypeRecord* record, int modelType, bool queued);
void LoadModelTypeFilesAsync(ModelTypeRecord* record, int modelType);
// a and b: the players' model types (68 for none).
void LoadRosterModelTypeFiles(int a, int b);
void LoadPlayerModelTypes();
ModelTypeRecord* GetModelTypeRecord(int modelType);  // null when not in the roster
// The event models' records (model types 66 and 67), set n (0 or 1; null otherwise), which the
// event motion sets fill; empty until built.
ModelTypeRecord* GetEventModelSlot(int n);
// The field items' model records (0..22; null past them), which the field items load.
inline constexpr int kFieldItemModelCount = 23;
OfficerModelSlot* GetFieldItemModel(int n);
const LoadedFile* FindMotionOwnerA(int key);
const LoadedFile* FindMotionOwnerB(int key);
// The battle data (address + 4) of motion n of a set, or of the set's first motion when motion
// n is missing, malformed or has no channels; null when the set has no first motion.
const std::uint8_t* GetMotionSetMotion(const LoadedFile& set, std::uint32_t n);
void ResolveModelTypeMotionTable(std::uint32_t count, const LoadedFile& normal,
                                 const LoadedFile& firstAttack, LoadedFile* actionTable,
                                 const LoadedFile& secondAttack, const LoadedFile& player);
void ResolveModelTypeMotions(ModelTypeRecord* record);
void ResolveRosterModelTypeMotions();
void FreeModelTypeRecord(ModelTypeRecord* record);

// --- release and life
void FreeStageModels();
void ReleaseStageModels();
void InitBattleModelSystem();
void ShutdownBattleModelSystem();
