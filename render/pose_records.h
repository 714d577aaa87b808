// The pose record of a battle model slot: for an engine, the copy of its node list that the
// pool keeps behind the bone matrices of one frame parity. The record is what breaks into
// debris when the engine is destroyed. Node 0 holds the number of part nodes that follow it
// (u32 at +96) and the record's state value, the list's index (u32 at +100; 0-8 for a
// breakable one); each part node holds its position (4 x f32 at +64), rotation (4 x f32 at +80)
// and stage model index (u32 at +100).
#pragma once
#include <cstdint>

#include "core/math3d.h"

inline constexpr std::uint32_t kPoseRecordPositionAt = 64;
inline constexpr std::uint32_t kPoseRecordRotationAt = 80;
inline constexpr std::uint32_t kPoseRecordCountAt = 96;
inline constexpr std::uint32_t kPoseRecordModelAt = 100;

// Null for a slot out of range, not an engine, or without matrix blocks.
std::uint8_t* GetSlotPoseRecord(int slot, int parity);
std::uint32_t GetPoseRecordStateValue(const std::uint8_t* record);
// Part nodes 1..count; never more than an engine's node list can hold.
std::uint32_t GetPoseRecordPartCount(const std::uint8_t* record);
const std::uint8_t* GetPoseRecordPart(const std::uint8_t* record, std::uint32_t k);  // k >= 1
// Position and rotation of node 0 (the record's own) or of a part node.
Vec4 GetPoseNodePosition(const std::uint8_t* node);
Vec4 GetPoseNodeRotation(const std::uint8_t* node);
std::uint32_t GetPoseNodeModel(const std::uint8_t* node);
