// Stand-ins until the battle models, weapons and model parameters are built.
#include "render/pending.h"

#include <cstring>

#include "core/game_memory.h"
#include "core/stand_in_calls.h"
#include "render/model_params.h"

void SaveBattleSessionState(std::uint8_t*) { NoteStandInCall("SaveBattleSessionState"); }
void InitBattleModelSystem() { NoteStandInCall("InitBattleModelSystem"); }
void ShutdownBattleModelSystem() { NoteStandInCall("ShutdownBattleModelSystem"); }
void MarkModelTextureBase() { NoteStandInCall("MarkModelTextureBase"); }
void InitWeaponSet() { NoteStandInCall("InitWeaponSet"); }
void ShutdownWeaponSet() { NoteStandInCall("ShutdownWeaponSet"); }

const ModelParamRecord* g_ModelParams = nullptr;
std::uint32_t g_ModelParamCount = 0;

std::array<std::uint8_t, kWeaponDataRows> g_PendingWeaponHandKinds{};

std::uint8_t GetWeaponHandKind(std::int32_t appearanceId) {
  return appearanceId >= 0 && appearanceId < kWeaponDataRows
             ? g_PendingWeaponHandKinds[static_cast<std::size_t>(appearanceId)]
             : 0;
}

void FollowAuxiliaryBones(BattleModelSlot*) { NoteStandInCall("FollowAuxiliaryBones"); }

std::uint16_t g_PendingModelChunkElementCount = 0;

// Runs on the scene worker: it notes no call (the record of calls belongs to the main thread).
ModelChunk* CreateModelChunk(Pool* pool, const void* data, std::size_t size) {
  if (!data || size < 4) return nullptr;
  std::uint32_t kind;
  std::memcpy(&kind, data, 4);
  const bool known = kind == 81 || std::memcmp(data, "TOD2", 4) == 0 ||
                     std::memcmp(data, "FCSD", 4) == 0 || std::memcmp(data, "FCVQ", 4) == 0 ||
                     std::memcmp(data, "FCVD", 4) == 0;
  if (!known) return nullptr;
  auto* chunk = static_cast<ModelChunk*>(AllocPool(pool, sizeof(ModelChunk)));
  if (!chunk) return nullptr;
  chunk->kind = kind;
  chunk->elementCount = g_PendingModelChunkElementCount;
  return chunk;
}
