/*
 * Shows one officer as a posed, turning model outside a battle, with one character for each
 * costume. Loading saves six unit-type rows, writes the officer into them and queues his model
 * files. Once those reads are done, set-up builds the model instances and spawns the characters;
 * from then on the update poses the shown character and the draw puts it on screen. One state
 * block, g_preview, carries the buffers, draw records and progress flags between the calls.
 * Release undoes the steps whose flags are set, and a new load releases the earlier one first.
 */
#include "screens/officer_preview.h"

#include <cmath>
#include <cstring>

#include "battle/state/character_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_actions.h"
#include "battle/units/character_motion.h"
#include "battle/units/character_spawn.h"
#include "core/angles.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "render/battle_motion.h"
#include "render/battle_skeletons.h"
#include "render/cameras.h"
#include "render/character_models.h"
#include "render/lights.h"
#include "render/model_files.h"
#include "render/model_params.h"
#include "render/model_roster.h"
#include "render/unit_model_pool.h"
#include "render/views.h"
#include "render/weapon_set.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"

namespace {

constexpr int kFirstEditOfficer = 42, kLastOfficer = 45;
constexpr int kSpecialOfficerNumber = 49;
constexpr std::uint32_t kSector = 2048;
constexpr float kPreviewPi = 3.14159265358979f;

// A count of 1 keeps the costume remainder defined before a load, and baseRow -1 makes Row give
// null.
OfficerPreviewState Fresh() {
  OfficerPreviewState s{};
  s.officer = 46;
  s.count = 1;
  s.baseRow = -1;
  s.position = {0, 0, 0, 1};
  return s;
}
OfficerPreviewState g_preview = Fresh();

bool IsEditOfficer(int officer) { return officer >= kFirstEditOfficer && officer <= kLastOfficer; }

// The appearance id of an officer number: its weapon data row.
int AppearanceOf(int number) {
  // Apart from the one special number, the id is the number times ten plus the level: number 12 at
  // level 3 gives 123.
  return number == kSpecialOfficerNumber ? kSpecialAppearance : number * 10 + GetOfficerLevel(number);
}

// Keeps the count usable as a divisor when costumes wrap, and within the arrays that hold one
// entry per costume.
int ClampCount(int value) { return value < 1 ? 1 : value > kPreviewRows ? kPreviewRows : value; }

UnitTypeRecord* Row(int i) {
  return g_preview.baseRow < 0 ? nullptr : GetUnitTypeRecord(g_preview.baseRow + i);
}

const std::uint8_t* EditRecordBytes(int officer) {
  return reinterpret_cast<const std::uint8_t*>(GetEditOfficer(officer - kFirstEditOfficer));
}

// The remainder by 2 puts costume 2 in buffer 0 and costume 3 in buffer 1. The size is counted in
// whole sectors, so a file of 3000 bytes takes two, 4096 bytes. The buffer holds no file data
// until the queued reads have run. No file, a zero size or a failed allocation leaves the entry
// null, and no extra instance is built.
void QueueExtraPartsFile(int costume) {
  const int m = GetOfficerModelNo(g_preview.officer);
  const long file = GetOfficerFileRow(m).costumes[costume][0];
  if (file < 0 || file >= static_cast<long>(kNoMediaFile)) return;
  const std::uint32_t sectors = GetFileSizeById(static_cast<std::uint32_t>(file), true);
  if (sectors == 0) return;
  void* buffer = AllocPoolAligned(&GetLoadHeap()->pool, 128, std::uint64_t{sectors} * kSector);
  if (!buffer) return;
  g_preview.extraBuffers[costume % 2] = buffer;
  QueueFileReadInto(static_cast<std::uint32_t>(file), buffer);
}

void LoadFixedOfficer() {
  const int officer = g_preview.officer;
  g_preview.count = ClampCount(GetOfficerMeritRankValue(officer));
  const int m = GetOfficerModelNo(officer);
  // All six rows get the same values, so entering the base row alone in the rosters below is
  // enough for every costume.
  for (int i = 0; i < kPreviewRows; ++i)
    if (UnitTypeRecord* r = Row(i)) {
      r->weapon = static_cast<std::uint8_t>(m);
      r->colour = 0;
      r->modelId = static_cast<std::uint8_t>(m);
      r->officerNo = static_cast<std::uint8_t>(GetOfficerStat5(officer));
    }
  ClearModelRosters();
  AddUnitTypeToModelRosters(g_preview.baseRow);
  LoadRosterModelTypeFiles(kModelTypeRosterEnd, kModelTypeRosterEnd);
  MarkWeaponSetForModelTypeRoster();
  // One roster entry per costume; BuildPreviewModelInstances counts them to learn how many slots
  // to fill.
  SetOfficerModelRosterRepeated(m, g_preview.count);
  for (int i = 0; i < g_preview.count; ++i) {
    LoadOfficerModelFilesAsync(m, i, &g_OfficerModelSlots[i], &g_OfficerPartsSlots[i], false);
    if (i == 2 || i == 3) QueueExtraPartsFile(i);
  }
}

// Only row 0 is written, since an edit officer has a single costume. Without a record the row
// keeps its old values and no officer model is queued.
void LoadEditOfficer() {
  const std::uint8_t* record = EditRecordBytes(g_preview.officer);
  g_preview.count = 1;
  if (UnitTypeRecord* r = Row(0); r && record) {
    r->weapon = record[28];
    r->colour = record[29];
    r->modelId = record[30];
    r->officerNo = record[45];
  }
  ClearModelRosters();
  AddUnitTypeToModelRosters(g_preview.baseRow);
  LoadRosterModelTypeFiles(kModelTypeRosterEnd, kModelTypeRosterEnd);
  if (!record) return;
  MarkWeaponRow(AppearanceOf(record[45]));
  LoadOfficerModelFilesAsync(record[28], 0, &g_OfficerModelSlots[0], &g_OfficerPartsSlots[0], false);
  // Only the two edit bodies have part models; any other byte is a damaged save.
  const int body = record[28] - kFirstEditOfficer;
  if (body != 0 && body != 1) return;
  InitEditOfficerModel(&g_preview.edit, body, record + 48);
  LoadEditOfficerModelParts(&g_preview.edit);
  // Set only once the part model is started, because building and release both go by this flag.
  g_preview.editModel = true;
}

const ModelParamRecord* ParamsOf(std::uint32_t row) {
  return g_ModelParams && row < g_ModelParamCount ? &g_ModelParams[row] : nullptr;
}

void BuildPreviewModelInstances() {
  const std::uint8_t* roster = GetOfficerModelRoster();
  int n = 0;
  while (n < kOfficerRosterCapacity && roster[n] != kOfficerRosterEnd) ++n;
  for (int i = 0; i < n; ++i) {
    OfficerModelSlot& slot = g_OfficerModelSlots[i];
    OfficerModelSlot& parts = g_OfficerPartsSlots[i];
    const int w = roster[i];
    const int costume = IsEditOfficer(g_preview.officer) ? 0 : i;
    // Two neighbouring costumes share one parameter row: weapon type 3 with costume 5 gives 3 * 3
    // + 5 / 2 = 11. Types above 43 have a single row each, so 50 gives 138.
    slot.modelParams = ParamsOf(w > 43 ? static_cast<std::uint32_t>(w + 88)
                                       : static_cast<std::uint32_t>(w * 3 + costume / 2));
    if (slot.textureBlock.data)
      slot.textureId = RegisterModelTexture(slot.textureBlock.data, slot.textureBlock.bytes);
    InstantiateSlotModel(&slot);
    // The parts share the body's texture, so the body's texture id must be settled before this
    // copy.
    parts.textureId = slot.textureId;
    InstantiateSlotModel(&parts);
  }
  for (int k = 0; k < 2; ++k) {
    const int costume = 2 + k;
    if (!g_preview.extraBuffers[costume % 2] || costume >= n) continue;
    const long file = GetOfficerFileRow(roster[costume]).costumes[costume][0];
    const std::uint32_t bytes = GetFileSizeById(static_cast<std::uint32_t>(file));
    g_preview.extraInstances[costume % 2] =
        CreateModelInstance(g_preview.extraBuffers[costume % 2], bytes,
                            static_cast<int>(g_OfficerModelSlots[costume].textureId));
  }
  // Slots past the roster are emptied so that nothing from an earlier use stays in them.
  for (int i = n; i < kOfficerRosterCapacity; ++i) {
    g_OfficerModelSlots[i] = {};
    g_OfficerPartsSlots[i] = {};
  }
  if (g_preview.editModel) BuildEditOfficerModel(&g_preview.edit);
}

// The bones hang from the character's root: its matrix is turned before they are composed, or
// the whole body collapses onto one point.
void PoseCharacter(int c) {
  BattleModelSlot* slot = GetCharacterModelSlot(c);
  CharacterRecord* character = GetCharacterRecord(c);
  if (!slot || !character) return;
  SampleModelMotion(slot, character, 1.0f);
  UpdateBoneLocalMatrices(slot, slot->skeletonType == kSkeletonHuman);
  BuildBoneMatrixTurned(&character->root);
  UpdateSkeletonWorldMatrices(slot, slot->skeletonType);
}

}  // namespace

// State 2 needs a push from here on each call. State 0 counts as done, so a caller with no list
// under way does not wait.
bool PollQueuedReadsDone() {
  if (g_MediaReadList.state == 2) RunQueuedReads();
  return g_MediaReadList.state == 0 || IsQueuedReadListDone();
}

// An officer number out of range falls back to officer 0. The rows are saved before either loader
// writes to them, as release copies these bytes back.
void LoadOfficerPreviewModels(int officer) {
  if (g_preview.loaded) FreeOfficerPreviewModels();
  g_preview = Fresh();
  g_preview.officer = officer >= 0 && officer <= kLastOfficer ? officer : 0;
  ClearUnitDrawRecordTables();
  // With 60 rows the base is 45, and rows 45 to 50 are lent. A table of fewer than 15 rows lends
  // none.
  const int base = GetUnitTypeCount() - kPreviewRowsBackFromEnd;
  g_preview.baseRow = base >= 0 ? base : -1;
  for (int i = 0; i < kPreviewRows; ++i)
    if (const UnitTypeRecord* r = Row(i))
      std::memcpy(g_preview.savedRows + i * kPreviewRowBytes, r, kPreviewRowBytes);
  g_preview.loaded = true;
  if (IsEditOfficer(g_preview.officer))
    LoadEditOfficer();
  else
    LoadFixedOfficer();
}

void SetUpPreviewCharacters(int costume) {
  if (!g_preview.loaded) return;
  g_MenuModelViewActive = 1;
  // Adding the count before the second remainder wraps negative costumes too: with six costumes, 8
  // becomes 2 and -1 becomes 5.
  g_preview.shown = ((costume % g_preview.count) + g_preview.count) % g_preview.count;
  ResolveRosterModelTypeMotions();
  BuildPreviewModelInstances();
  CreateBattleModelPool(1);
  InstantiateWeaponModels();
  // Character i stands on borrowed row i, so without a borrowed base row no character is spawned
  // and the draw records stay null.
  for (int i = 0; i < g_preview.count && g_preview.baseRow >= 0; ++i) {
    SpawnCharacter(i, g_preview.baseRow + i, g_preview.position);
    SetCharacterMotion(0.0f, 0, i);
    SetCharacterSkinId(i, AppearanceOf(GetUnitTypeRecord(g_preview.baseRow + i)->officerNo));
    SetCharacterYaw(i, kPreviewPi);
    g_preview.records[i] =
        AttachUnitDrawRecordForScene(0, i, &g_OfficerModelSlots[i], &g_OfficerPartsSlots[i]);
    PoseCharacter(i);
  }
  SetAmbientColour({38.4f, 39.68f, 43.52f, 0});
  SetLightDirection(0, {-0.13f, 0.57f, -0.81f, 0});
  SetLightColour(0, {158.72f, 160.0f, 162.56f, 0});
  // Lights 1 and 2 take the shared default light record, which nothing here sets: zero.
  for (int light : {1, 2}) {
    SetLightDirection(light, {0, 0, 0, 0});
    SetLightColour(light, {0, 0, 0, 0});
  }
  ResetViewFog();
  InitCameras();
  SetCameraEye(0, {0, -150, 500, 1});
  // The world's y runs down, so subtracting 100 aims the camera above the officer's feet.
  const Vec4& p = g_preview.position;
  SetCameraTarget(0, {p.x, p.y - 100, p.z, 1});
  UpdateCameraMatrices(0);
  g_preview.setUp = true;
}

void UpdatePreviewModel(float angle) {
  if (!g_preview.setUp || g_preview.baseRow < 0) return;
  const int s = g_preview.shown;
  SetCharacterPosition(s, g_preview.position);
  SetCharacterYaw(s, WrapToHalfTurn(angle));
  // The motions of all costumes advance together, so a change of costume carries on from the same
  // moment. Only the shown one needs its bones composed.
  for (int i = 0; i < g_preview.count; ++i) {
    StepCharacterMotion(i);
    AdvanceCharacterMotion(i);
  }
  PoseCharacter(s);
}

void DrawPreviewModel() {
  if (!g_preview.setUp) return;
  const int s = g_preview.shown;
  ApplyCameraViewport(0);
  BeginCharacterDrawForView(0);
  if (g_preview.records[s]) DrawCharacterModel(g_preview.records[s]);
  // The edit officer's parts go over the body only for the two edit bodies, read from the borrowed
  // row.
  if (const UnitTypeRecord* r = Row(s); r && (r->weapon == 42 || r->weapon == 43))
    DrawEditOfficerOverBody(&g_preview.edit, s, r->colour);
}

void ShowPreviewCostume(int costume) {
  const int n = g_preview.count > 0 ? g_preview.count : 1;
  g_preview.shown = ((costume % n) + n) % n;
}

// The instances go before the buffers they were created from. Clearing the loaded flag makes a
// second call do nothing, which keeps stale saved rows from being copied over the table again.
void FreeOfficerPreviewModels() {
  if (!g_preview.loaded) return;
  for (int i = 0; i < kPreviewRows; ++i)
    if (UnitTypeRecord* r = Row(i))
      std::memcpy(r, g_preview.savedRows + i * kPreviewRowBytes, kPreviewRowBytes);
  if (g_preview.setUp) ReleaseBattleModelPool();
  for (ModelInstance*& instance : g_preview.extraInstances) {
    if (instance) DestroyModelInstance(instance);
    instance = nullptr;
  }
  FreeStageModels();
  if (g_preview.editModel) FreeEditOfficerModel(&g_preview.edit);
  FreeWeaponModels();
  for (void*& buffer : g_preview.extraBuffers) {
    if (buffer) FreePoolBlock(&GetLoadHeap()->pool, buffer);
    buffer = nullptr;
  }
  g_MenuModelViewActive = 0;
  g_preview.loaded = g_preview.setUp = g_preview.editModel = false;
  for (UnitDrawRecord*& record : g_preview.records) record = nullptr;
}

const OfficerPreviewState& GetOfficerPreviewState() { return g_preview; }
