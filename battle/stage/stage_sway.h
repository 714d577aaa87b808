// Stage sway: the wind that vegetation and cloth of the stage sway in. Four phase angles turn a
// little every tick (faster in a gust); the stage passes upload the angles with the constant
// block below to the stage vertex shader, and stage-object jobs and ambient objects read the
// two rings of recent wind offsets and the strength. At load, section 13 of the stage file
// becomes sorted per-mesh lists of swaying vertices that the stage mesh build consumes.
// Main thread only.
#pragma once
#include <cstdint>

#include "core/math3d.h"

inline constexpr int kSwayRingA = 120;
inline constexpr int kSwayRingB = 60;
inline constexpr float kSwayMaxStrength = 5.5f;
// Vertex-shader registers 80..93.
inline constexpr int kSwayShaderRegister = 80;
inline constexpr int kSwayShaderRegisters = 14;

struct StageWind {
  float base[4];
  float phase[4];
  float strength;
  std::uint32_t gustTicks;
  float angles[4];
  Vec4 ringA[kSwayRingA];  // harmonics 0 and 1
  std::uint32_t indexA;
  Vec4 ringB[kSwayRingB];  // harmonics 2 and 3
  std::uint32_t indexB;
};
extern StageWind g_StageWind;
// The constant block of registers 80..93 (angles, amplitudes, strength, series coefficients).
extern float g_SwayShaderConstants[kSwayShaderRegisters][4];

// One swaying mesh's head in the work buffer (game addresses); its entries follow it.
struct SwayListHead {
  std::uint32_t geometry;
  std::uint32_t count;
  std::uint32_t previous;
  std::uint32_t next;
};
struct SwayListEntry {
  std::uint32_t vertex;  // 0xffffffff ends a mesh's entries
  float weight;
  float phaseA;
  float phaseB;
};
static_assert(sizeof(SwayListHead) == 16 && sizeof(SwayListEntry) == 16);
inline constexpr std::uint32_t kSwayListEnd = 0xffffffffu;

// The work buffer (load heap) and its list. BindSwaySection fills it; the mesh build hands the
// block back; tests of the build may place their own.
struct SwayTables {
  const std::uint8_t* section = nullptr;
  void* workBuffer = nullptr;
  std::uint32_t usedBytes = 0;
  std::uint32_t firstHead = 0;  // game address of the head with the lowest geometry
};
extern SwayTables g_SwayTables;

// The wind's start values (program start; persists across battles).
void ResetStageWind();
float WrapAngle(float x);
void SampleSway(int firstHarmonic, Vec4* out);
void UpdateStageSwayMotion();
void SetSwayGust(std::uint32_t ticks);

// Section 13 of `bytes` bytes (checked by the loader), its meshes in section 3.
void BindSwaySection(const std::uint8_t* section, std::uint32_t bytes);
// Forgets section 13 and gives back a work buffer the mesh build did not take.
void ResetSwayTables();

// What the mesh build reads: the block holding the list, its used size and the first head.
void* GetStageSwayBlock(std::uint32_t* bytes, std::uint32_t* firstRecord);
// The block went back to the load heap.
void ForgetStageSwayBlock();
