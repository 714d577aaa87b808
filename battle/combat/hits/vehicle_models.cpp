// The horse and elephant models: the two horse bodies (colour sets A and B), the elephant, the
// harness parts of kinds 4..11 and 14, and the two animals' motions.
#include <cstdint>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/state/battle_session.h"
#include "core/media_files.h"
#include "render/model_params.h"
#include "render/model_roster.h"

namespace {

constexpr int kHorseModelType = 55, kElephantModelType = 56;
constexpr std::uint32_t kHorseWeaponType = 61, kElephantWeaponType = 62;
// The bodies take models 0..2, so the nine harness parts follow as models 3..11, in the order of
// kParts.
constexpr int kFirstPartsModel = 3, kPartsModels = 9;
constexpr std::uint16_t kVehicleActionCount = 256;

struct BodyFiles {
  const char* model;
  const char* pose;
  const char* texture[2];  // full, and the light one of split screen
};
// The row number is also the model index, so the elephant row has to stay at kElephantModel. The
// two horses share mesh and pose and differ by texture.
constexpr BodyFiles kBodies[3] = {
    {"data/vehicle/horse.xvm", "data/vehicle/horse.ini",
     {"data/vehicle/horse_a.xft", "data/vehicle/horse_al.xft"}},
    {"data/vehicle/horse.xvm", "data/vehicle/horse.ini",
     {"data/vehicle/horse_b.xft", "data/vehicle/horse_bl.xft"}},
    {"data/vehicle/elephant.xvm", "data/vehicle/elephant.ini",
     {"data/vehicle/elephant.xft", "data/vehicle/elephantl.xft"}},
};
// Kinds 4..7 share one harness; then kinds 8..11 and 14.
constexpr const char* kParts[kPartsModels] = {
    "data/vehicle/horse_parts0.xvm", "data/vehicle/horse_parts0.xvm",
    "data/vehicle/horse_parts0.xvm", "data/vehicle/horse_parts0.xvm",
    "data/vehicle/horse_parts1.xvm", "data/vehicle/horse_parts2.xvm",
    "data/vehicle/horse_parts3.xvm", "data/vehicle/horse_parts4.xvm",
    "data/vehicle/elephant_parts.xvm",
};
constexpr char kPartsTexture[] = "data/vehicle/horse_parts.xft";

// Set between the load and the build: a second build would resolve resolved motions again.
bool g_loaded = false;

// An index at or past the file count counts as not found and becomes kNoMediaFile, so a missing
// file is passed to the loaders as no file.
long MediaFile(const char* name) {
  const std::uint32_t i = FindMediaFile(name);
  return i < GetMediaFileCount() ? static_cast<long>(i) : static_cast<long>(kNoMediaFile);
}

std::int64_t Register(const OfficerModelSlot& s) {
  return RegisterModelTexture(s.textureBlock.data, s.textureBlock.bytes);
}

}  // namespace

VehicleModelRecords g_VehicleModelRecords{};

// Kind 4 gives model 3, kind 11 model 10 and kind 14 model 11. The other kinds, such as 0..3, 12
// and 13, have no harness and give null.
OfficerModelSlot* GetMountModelSource(int kind) {
  if (kind >= 4 && kind <= 11) return &g_VehicleModelRecords.models[kFirstPartsModel + kind - 4];
  return kind == 14 ? &g_VehicleModelRecords.models[kFirstPartsModel + 8] : nullptr;
}

void LoadVehicleModels() {
  VehicleModelRecords& r = g_VehicleModelRecords;
  const int light = (g_BattleFlags & BATTLE_SPLIT_SCREEN) ? 1 : 0;
  for (int b = 0; b < 3; ++b)
    LoadSlotModelFiles(&r.models[b], MediaFile(kBodies[b].model),
                       MediaFile(kBodies[b].texture[light]), MediaFile(kBodies[b].pose), true);
  // The harness texture is loaded once, into the first part's slot. The other parts pass no
  // texture file and get the registered id in BuildVehicleModels.
  for (int k = 0; k < kPartsModels; ++k)
    LoadSlotModelFiles(&r.models[kFirstPartsModel + k], MediaFile(kParts[k]),
                       k == 0 ? MediaFile(kPartsTexture) : static_cast<long>(kNoMediaFile),
                       kNoMediaFile, true);
  // These reads are asynchronous and have to be finished before BuildVehicleModels resolves the
  // motions of the two records.
  LoadModelTypeFilesAsync(&r.horse, kHorseModelType);
  LoadModelTypeFilesAsync(&r.elephant, kElephantModelType);
  r.horse.actionCount = r.elephant.actionCount = kVehicleActionCount;
  g_loaded = true;
}

// InitVehicles calls this at each start of the vehicles, but only the first call after a load does
// the work. Clearing the flag up front keeps the textures from being registered twice.
void BuildVehicleModels() {
  if (!g_loaded) return;
  g_loaded = false;
  VehicleModelRecords& r = g_VehicleModelRecords;
  for (int b = 0; b < 3; ++b) {
    OfficerModelSlot& s = r.models[b];
    s.modelParams = GetModelParamRow(ModelParamRowOfWeaponType(
        b == kElephantModel ? kElephantWeaponType : kHorseWeaponType, 0));
    s.textureId = Register(s);
    InstantiateSlotModel(&s);
  }
  // Every harness wears the one parts texture.
  const std::int64_t parts = Register(r.models[kFirstPartsModel]);
  for (int k = 0; k < kPartsModels; ++k) {
    OfficerModelSlot& s = r.models[kFirstPartsModel + k];
    s.textureId = parts;
    InstantiateSlotModel(&s);
  }
  ResolveModelTypeMotions(&r.horse);
  ResolveModelTypeMotions(&r.elephant);
}

// Each slot and record is reset after it is freed, so no freed pointer stays behind. With g_loaded
// cleared, a later InitVehicles builds nothing until the next load.
void FreeVehicleModels() {
  VehicleModelRecords& r = g_VehicleModelRecords;
  for (OfficerModelSlot& s : r.models) {
    FreeOfficerModelSlot(&s);
    s = {};
  }
  FreeModelTypeRecord(&r.horse);
  FreeModelTypeRecord(&r.elephant);
  r.horse = r.elephant = {};
  g_loaded = false;
}

namespace {

// The roster takes a mount's models, and the pool its harness colour, from the vehicle slots.
[[maybe_unused]] const bool g_mountModelHooksSet = [] {
  // The variable exists for the side effect of its initialiser, which installs both hooks.
  MountModelHooks hooks;
  hooks.source = [](int character, OfficerModelSlot** slot, OfficerModelSlot** parts) {
    const int mount = character - kFirstMountCharacter;
    // Characters outside the vehicle slots are not answered here, and the two pointers are left as
    // they were.
    if (mount < 0 || mount >= GetVehicleSlotCount()) return false;
    const int kind = GetVehicleKind(mount);
    const int mountKind = GetVehicleMountKind(mount);
    *slot = nullptr;
    // Horses of kind 4 and up wear colour set B. Kind 12 therefore gets the second horse body too,
    // though it has no harness.
    if (mountKind == 0)
      *slot = &g_VehicleModelRecords.models[kind >= 4 ? kSecondHorseModel : kFirstHorseModel];
    else if (mountKind == 1)
      *slot = &g_VehicleModelRecords.models[kElephantModel];
    *parts = GetMountModelSource(kind);
    return true;
  };
  hooks.colour = [](int character) { return GetVehicleColour(character - kFirstMountCharacter); };
  SetMountModelHooks(hooks);
  return true;
}();

}  // namespace
