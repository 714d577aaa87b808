/*
 * Brings leftover renderer state back to a fixed start and feeds the renderer's battle state into
 * a BattleDigest as named entries. Plain tables go in directly, while the model roster is first
 * flattened into 64-bit words, with addresses passed through AddressWord. Motion addresses inside
 * action tables are rewritten as set and offset, so where a set was loaded does not change the
 * result. The reset matters to the digest, because several of the arrays it clears are digested
 * whole.
 */
#include "render/render_battle_state.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/battle_digest.h"
#include "core/byte_fields.h"
#include "core/game_address_space.h"
#include "render/cameras.h"
#include "render/edit_officer_model.h"
#include "render/lights.h"
#include "render/model_roster.h"
#include "render/stage_draw_passes.h"
#include "render/sun_table.h"
#include "render/unit_model_pool.h"
#include "render/views.h"

namespace {

// The roster's records field by field: see BattleDigest::AddWords.
using Words = std::vector<std::uint64_t>;

// Only the address word and the size go in; the file's contents are not read here.
void Put(Words& w, const LoadedFile& file) {
  w.push_back(BattleDigest::AddressWord(file.data));
  w.push_back(file.bytes);
}

// Words carry no field names, so a value is known by its position alone: a field added or moved
// here shifts what follows it.
void Put(Words& w, const OfficerModelSlot& slot) {
  w.push_back(static_cast<std::uint64_t>(slot.textureId));
  for (const LoadedFile* file :
       {&slot.modelFile, &slot.extraFile, &slot.textureBlock, &slot.faceMotions, &slot.poseData})
    Put(w, *file);
  w.push_back(slot.state[0]);
  w.push_back(slot.state[1]);
  w.push_back(BattleDigest::AddressWord(slot.modelParams));
  w.push_back(BattleDigest::AddressWord(slot.objectData));
  w.push_back(BattleDigest::AddressWord(slot.instance));
}

// Gives one entry for the record's own fields and, if an action table is loaded, a second one
// named with ".actions".
void DigestModelType(BattleDigest& digest, const std::string& name, const ModelTypeRecord& r) {
  Words w;
  for (const LoadedFile* file : {&r.actionTable, &r.commandTable, &r.normalSet, &r.firstAttackSet,
                                 &r.secondAttackSet, &r.playerSet})
    Put(w, *file);
  w.insert(w.end(), {r.ownerKeyA, r.ownerKeyB, r.actionCount, r.modelType});
  digest.AddWords(name, w);
  if (!r.actionTable.data) return;
  // The action table as resolved: each entry's motion address taken as which set it points
  // into and where, since the sets lie wherever the game's memory had room for them.
  const LoadedFile* sets[] = {&r.normalSet, &r.firstAttackSet, &r.secondAttackSet, &r.playerSet,
                              &g_GenericModelType.normalSet};
  // Works on a copy, since the live table must keep its real addresses.
  std::vector<std::uint8_t> table(r.actionTable.data, r.actionTable.data + r.actionTable.bytes);
  // Entries are 16 bytes with the motion address at +4; a shorter tail is digested unchanged.
  for (std::size_t at = 0; at + 16 <= table.size(); at += 16) {
    const std::uint32_t address = ReadLe32(table.data() + at + 4);
    const auto* p = static_cast<const std::uint8_t*>(GameAddressToPointer(address));
    // Zero stays zero, and a non-zero address that falls in none of the sets becomes 0xFFFFFFFF.
    std::uint32_t stable = address ? 0xFFFFFFFFu : 0;
    for (std::uint32_t k = 0; p && k < std::size(sets); ++k)
      if (sets[k]->data && p >= sets[k]->data && p < sets[k]->data + sets[k]->bytes) {
        // The set's number goes in the top four bits and the offset below: 0x120 bytes into
        // secondAttackSet (k = 2) gives 0x30000120. Counting from 1 keeps offset 0 of the first
        // set apart from a zero address.
        stable = (k + 1) << 28 | static_cast<std::uint32_t>(p - sets[k]->data);
        break;
      }
    WriteLe32(table.data() + at + 4, stable);
  }
  digest.AddBytes(name + ".actions", table.data(), table.size());
}

// A list up to its end mark: what lies past it is an earlier, longer list's and nobody reads it.
void DigestList(BattleDigest& digest, std::string_view name, const std::uint8_t* list,
                int capacity, std::uint8_t end) {
  int n = 0;
  while (n < capacity && list[n] != end) ++n;
  // The end mark is included, so an empty list still adds one byte, and two items add three.
  digest.AddBytes(name, list, static_cast<std::size_t>(n) + 1);
}

void DigestModelRoster(BattleDigest& digest) {
  DigestList(digest, "render.officerRoster", GetOfficerModelRoster(), kOfficerRosterCapacity,
             kOfficerRosterEnd);
  DigestList(digest, "render.modelTypeRoster", GetModelTypeRoster(), kModelTypeRosterCapacity,
             kModelTypeRosterEnd);
  DigestList(digest, "render.motionOwnersA", GetMotionOwnerList(0), kModelTypeRosterCapacity,
             kModelTypeRosterEnd);
  DigestList(digest, "render.motionOwnersB", GetMotionOwnerList(1), kModelTypeRosterCapacity,
             kModelTypeRosterEnd);
  digest.AddValue("render.modelTextureBase", GetModelTextureBase());
  digest.AddValue("render.modelTextures", g_ModelTextureList.entriesUsed);
  // Goes through every slot up to the capacity, not just those the roster lists, so leftovers in
  // unlisted slots count too.
  for (int i = 0; i < kOfficerRosterCapacity; ++i) {
    Words w;
    Put(w, g_OfficerModelSlots[i]);
    Put(w, g_OfficerPartsSlots[i]);
    digest.AddWords("render.officerModel" + std::to_string(i), w);
  }
  for (int i = 0; i < kModelTypeRosterCapacity; ++i)
    DigestModelType(digest, "render.modelType" + std::to_string(i), g_ModelTypeRecords[i]);
  DigestModelType(digest, "render.genericModelType", g_GenericModelType);
  // An event slot without a record adds no entry at all.
  for (int n = 0; n < 2; ++n)
    if (const ModelTypeRecord* r = GetEventModelSlot(n))
      DigestModelType(digest, "render.eventModelType" + std::to_string(n), *r);
  // Both players' models are digested whether or not inUse is set; the flag itself is the last
  // word.
  for (int p = 0; p < 2; ++p) {
    const EditOfficerModel& m = g_PlayerEditOfficerModels[p];
    Words w;
    for (const OfficerModelSlot& part : m.parts) Put(w, part);
    for (int k = 0; k < 4; ++k) {
      w.push_back(m.partCodes[k]);
      w.push_back(BattleDigest::AddressWord(m.nodes[k]));
    }
    w.push_back(static_cast<std::uint64_t>(m.bodyType));
    w.push_back(static_cast<std::uint64_t>(m.inUse));
    digest.AddWords("render.editOfficerModel" + std::to_string(p), w);
  }
  for (int n = 0; n < kFieldItemModelCount; ++n) {
    Words w;
    Put(w, *GetFieldItemModel(n));
    digest.AddWords("render.fieldItemModel" + std::to_string(n), w);
  }
}

}  // namespace

// Clears the matrices of all kCameraCount cameras, used or not, so it has to run before a battle
// works out its own. The camera records in g_Cameras are not assigned here.
void ResetRenderBattleState() {
  // The matrices of the cameras a battle does not use are never worked out again.
  for (Mat4* matrices :
       {g_CameraViewMatrices, g_CameraToWorldMatrices, g_CameraClipMatrices, g_CameraScreenMatrices,
        g_CameraGuardMatrices, g_CameraLodMatrices, g_CameraProjections, g_CameraViews,
        g_CameraTextureMatrices, g_CameraBackViewMatrices, g_CameraCullMatrices})
    std::fill(matrices, matrices + kCameraCount, Mat4{});
  ResetCameraStateStacks();
  g_FlashLight = FlashLight{};
  // What the stage pass noted of the last stage's parts.
  ResetStageSpecialParts();
  ClearStageExtraDraw();
  ClearVisiblePartBitmaps();
}

// Slot numbers are part of the entry names, so a difference can be traced to one model slot.
void DigestRenderBattleState(BattleDigest& digest) {
  digest.Add("render.cameras", g_Cameras);
  digest.AddValue("render.currentCamera", g_CurrentCameraIndex);
  digest.Add("render.cameraViews", g_CameraViewMatrices);
  digest.Add("render.cameraToWorld", g_CameraToWorldMatrices);
  digest.Add("render.cameraClips", g_CameraClipMatrices);
  digest.Add("render.cameraProjections", g_CameraProjections);
  digest.Add("render.cameraAnchors", g_CameraAnchors);
  digest.Add("render.cameraExtraFar", g_CameraExtraFar);
  digest.Add("render.lights", g_LightTable);
  digest.Add("render.stageLights", g_StageLightCopies);
  digest.AddValue("render.pointLights", g_PointLightCount);
  digest.Add("render.flashLight", g_FlashLight);
  digest.Add("render.sunPositions", g_SunPositions);
  for (int i = 0; i < kBattleModelSlotCount; ++i)
    digest.Add("render.modelSlot" + std::to_string(i), g_BattleModelSlots[i]);
  digest.Add("render.drawLists", g_UnitDrawLists);
  digest.Add("render.viewFog", g_ViewFog);
  digest.Add("render.viewTints", g_ViewTintMarks);
  DigestModelRoster(digest);
}
