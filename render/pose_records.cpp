/*
 * Reads an engine's pose record straight from its bytes: slot and parity give the record, a part
 * number gives a node inside it.
 */
#include "render/pose_records.h"

#include <algorithm>
#include <cstring>

#include "core/byte_fields.h"
#include "render/battle_skeletons.h"
#include "render/unit_model_pool.h"

std::uint8_t* GetSlotPoseRecord(int slot, int parity) {
  if (slot < 0 || slot >= kBattleModelSlotCount) return nullptr;
  return GetSlotNodeData(&g_BattleModelSlots[slot], parity);
}

std::uint32_t GetPoseRecordStateValue(const std::uint8_t* record) {
  return ReadLe32(record + kPoseRecordModelAt);
}

std::uint32_t GetPoseRecordPartCount(const std::uint8_t* record) {
  // Capped so that a loop over the parts stays within the node list whatever count the bytes hold.
  return std::min(ReadLe32(record + kPoseRecordCountAt), kMaxEngineFurtherNodes);
}

const std::uint8_t* GetPoseRecordPart(const std::uint8_t* record, std::uint32_t k) {
  // Node 0 is the record itself, so k = 2 starts two node sizes in.
  return record + std::size_t{k} * kEngineNodeBytes;
}

Vec4 GetPoseNodePosition(const std::uint8_t* node) {
  return ReadLeField<Vec4>(node + kPoseRecordPositionAt);
}
Vec4 GetPoseNodeRotation(const std::uint8_t* node) {
  return ReadLeField<Vec4>(node + kPoseRecordRotationAt);
}
std::uint32_t GetPoseNodeModel(const std::uint8_t* node) { return ReadLe32(node + kPoseRecordModelAt); }
