// Rows of the model parameter file (mdlparam.bin): 144 bytes each, no header. Row of weapon type
// w: 3 × w + costume / 2 for w ≤ 43, w + 88 above. The fields declared here are those the
// skeleton and motion code read; the file's loader fills the table.
#pragma once
#include <cstddef>
#include <cstdint>

// One dynamic bone's parameters P0..P7: rest offset from the parent bone (P0..P3, y and z
// negated when used), maximum distance from the rest position (P4), constraint distance (P5),
// pull speed toward the rest position (P6), droop added to y each tick (P7).
inline constexpr std::uint32_t kDynamicBoneParams = 8;
inline constexpr std::uint32_t kMaxDynamicBones = 4;

struct ModelParamRecord {
  float dynamicBones[kMaxDynamicBones][kDynamicBoneParams];
  float height;
  std::uint8_t constraintKinds[kMaxDynamicBones];
  std::uint8_t firstMotionBone;
  std::uint8_t motionBoneCount;
  std::uint8_t firstDynamicBone;
  std::uint8_t dynamicBoneCount;  // at most 4 are used
  std::uint8_t firstFaceBone;
  std::uint8_t faceBoneCount;
  std::uint8_t reserved[2];
};
static_assert(sizeof(ModelParamRecord) == 144);
static_assert(offsetof(ModelParamRecord, height) == 128);
static_assert(offsetof(ModelParamRecord, constraintKinds) == 132);
static_assert(offsetof(ModelParamRecord, firstMotionBone) == 136);
static_assert(offsetof(ModelParamRecord, motionBoneCount) == 137);
static_assert(offsetof(ModelParamRecord, firstDynamicBone) == 138);
static_assert(offsetof(ModelParamRecord, dynamicBoneCount) == 139);
static_assert(offsetof(ModelParamRecord, firstFaceBone) == 140);
static_assert(offsetof(ModelParamRecord, faceBoneCount) == 141);

inline constexpr std::uint32_t kModelParamFile = 858;  // mdlparam.bin

// The loaded rows (a 16-byte aligned block) and how many whole rows it holds; null and 0 while
// the file is not loaded.
extern const ModelParamRecord* g_ModelParams;
extern std::uint32_t g_ModelParamCount;

// The file read whole at the battle model system's start; only whole rows count. Free forgets
// the rows (a second call does nothing).
void LoadModelParams();
void FreeModelParams();
// Row r, or null past the loaded rows.
const ModelParamRecord* GetModelParamRow(std::uint32_t row);
// 3 × w + costume / 2 for weapon types up to 43, w + 88 above.
std::uint32_t ModelParamRowOfWeaponType(std::uint32_t weaponType, std::uint32_t costume);
