// The battle's lights: a table of three directional lights and an ambient colour that the
// vertex shaders read (c18-c24); the stage's light block and its per-view-group working
// copies; a pool of 62 point lights that brighten the stage's colour grid in 500-unit
// cells and light the characters standing there; and one flash light.
//
// Colours are 0-255 with 128 full intensity; the table keeps them divided by 256 and the
// shaders double them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "battle/stage/stage_files.h"
#include "core/math3d.h"

inline constexpr int kLightCount = 3;  // 0 character light, 1 point light, 2 flash
inline constexpr int kPointLightCount = 62;
inline constexpr std::uint32_t kStageLightBlockBytes = 160;

struct LightRecord {
  Vec4 direction;  // w = 1
  Vec4 colour;     // divided by 256, w = 0
};

struct LightTable {
  LightRecord lights[kLightCount];
  Vec4 ambient;  // divided by 256, alpha
};
extern LightTable g_LightTable;

// Ten 16-byte vectors: 0 character light direction, 1 its colour, 2 character ambient, 3-5
// the area environment's, 6 stage shader ambient, 7 stage shader light colour, 8 fog colour
// (three i32), 9 tint colour (four i32, alpha 0..128). Vectors 1 and 2 are factors, 1 full,
// like the areas' light entries that the watchers ease them toward: times a brightness of
// 0-255 (128 full) over 256 they are already in the table's unit.
struct StageLightBlock {
  Vec4 vectors[10];
};
static_assert(sizeof(StageLightBlock) == kStageLightBlockBytes);

// Copy 0 serves views 0 and 1, copy 1 views 2 and above; copy 2 is filled and not read.
inline constexpr int kStageLightCopies = 3;
extern StageLightBlock g_StageLightCopies[kStageLightCopies];

// pointFlags bits.
inline constexpr std::uint32_t kPointLightInUse = 0x1, kPointLightLitCharacter = 0x2,
                               kPointLightFading = 0x4, kPointLightPlaced = 0x10,
                               kPointLightStage = 0x20;

// One point light, inside stage data (the stage file may preset some).
struct PointLightRecord {
  Vec4 position;
  std::uint32_t pointFlags;  // bits 8-10 channels, 16-23 intensity
  std::int32_t fadeSteps;
  std::uint32_t spare[2];
  std::int32_t firstCellX, firstCellZ;  // corner of the light's 3 x 3 cells
  std::uint32_t firstCell;              // game address of that cell (0 when off the grid)
  std::uint32_t spare2;
};
static_assert(sizeof(PointLightRecord) == 48);
static_assert(offsetof(PointLightRecord, firstCell) == 40);
// The light block followed by the pool.
inline constexpr std::uint32_t kLightPoolBlockBytes =
    kStageLightBlockBytes + kPointLightCount * sizeof(PointLightRecord);
static_assert(kLightPoolBlockBytes == kStageLightSectionBytes);

extern std::int32_t g_PointLightCount;

struct FlashLight {
  Vec4 position;
  Vec4 colour;  // 0-255 units
  std::int32_t duration;
  std::int32_t ticksLeft;
  float radius;
  float spare;
};
extern FlashLight g_FlashLight;

// --- light table
void SetLightDirection(int i, const Vec4& v);
void GetLightDirection(int i, Vec4* out);
void SetLightColour(int i, const Vec4& rgb);
void GetLightColour(int i, Vec4* out);
void SetAmbientColour(const Vec4& rgb);
void GetAmbientColour(Vec4* out);  // times 256 again
void SetAmbientAlpha(float a);
void UploadAmbientConstant(float alpha);
// Zero light vectors and colours: no directional light for the caller's draw.
void UploadLightConstants();
void UploadCharacterLightConstants(const Vec4& position);

// --- stage block and presets
// The stage's light block (stage data of `bytes` bytes, 4-aligned), the point-light pool
// following it at 160 bytes; false, with no block and no pool, when they do not fit.
bool SetLightPoolBase(void* block, std::uint32_t bytes);
PointLightRecord* GetPointLightPool();
void ApplyStageLighting();
void GetStageLightPresetDirection(Vec4* out, int copy);
// Vector 7 of the copy, times 0.6 when flags has 0x8.
void GetStageLightPresetColour(std::uint32_t flags, Vec4* out, int copy);
void GetStageLightBlockVector(Vec4* out, int k);
void GetStageLightVector(Vec4* out, int k, int view);
// k = 0, 1, 2 also set light 0's direction, light 0's colour, the ambient.
void SetStageLightVector(const Vec4& v, int k, int view);

// --- point lights
// Channels: bit 0 first, 1 second, 2 third colour byte. Returns the entry or -1 when all 62
// are in use (or there is no pool).
int AllocPointLight(const Vec4& position, std::uint32_t channels, std::uint32_t intensity);
// -1 (and any id outside the pool) does nothing.
void MovePointLight(int id, const Vec4& position);
void FadeOutPointLight(int id);
void PlacePointLight(PointLightRecord* entry, int index, std::uint32_t channels,
                     std::uint32_t intensity);
// step < 0 removes the light's whole contribution.
void FadePointLightStep(PointLightRecord* entry, int index, int step);
void UpdatePointLights();
// One battle tick of the stage's animated surfaces, then the point lights' fade step.
void UpdateStageSurfacesAndLights();

// --- characters and flash
// flags: bits 2-3 dim the character, bits 8-13 the id + 1 of the point light of its cell.
float SetupCharacterLighting(std::uint32_t flags, const Vec4& position, float brightness, int view);
void SetFlashLight(const Vec4& position, int colourRow, std::int32_t duration, float radius);
void TickFlashLight();
