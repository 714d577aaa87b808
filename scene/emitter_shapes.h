// Emitter shapes of the scene effects: records inside effect blobs that place new particles at
// random points of a volume, surface, curve or point, report their measure (emission rates
// scale by it) and answer whether a local point lies inside.
//
// Record: +0 u32 size in bytes, +4 u32 kind (0..10), +8 u32 derived values stale, +12 32-bit
// address of the kind's operation row (written when bound), +16 the placement matrix (row 3 the
// position), +80 the kind's f32 parameters and then its derived values.
#pragma once
#include <cstdint>

#include "core/math3d.h"

inline constexpr std::uint32_t kShapeKindCount = 11;
inline constexpr std::uint32_t kShapeParametersOffset = 80;

enum ShapeKind : std::uint32_t {
  kShapeSphereShellSector = 0,
  kShapeBox = 1,
  kShapeCylinderShellSector = 2,
  kShapeSphereSurfaceSector = 3,
  kShapeDiscSector = 4,
  kShapeRectangle = 5,
  kShapeCylinderSide = 6,
  kShapeConeSurfaceSector = 7,
  kShapeArc = 8,
  kShapeSegment = 9,
  kShapePoint = 10,
};

struct ShapeOperationRow {
  std::uint32_t (*dimension)(const void* shape);  // 3 volume, 2 surface, 1 curve, 0 point
  float (*measure)(const void* shape);            // scaled by the placement where the kind says
  void (*sample)(const void* shape, Vec4* out);   // placed point, w = 1
  void (*sampleMany)(const void* shape, std::uint32_t count, Vec4* out);
  int (*contains)(const void* shape, float x, float y, float z);  // local point
  void (*prepare)(void* shape);                                   // derived values
  std::uint32_t floatCount;      // parameters and derived values from +80
  std::uint32_t parameterCount;  // animatable parameters from +80
};

// Copies the eleven rows into the game address space once (a bound shape keeps the 32-bit
// address of its row). False when the space has no room.
bool InstallShapeOperationTable();
void RemoveShapeOperationTable();
// The row a bound shape's +12 names, or null.
const ShapeOperationRow* GetShapeOperationRow(std::uint32_t rowAddress);
const ShapeOperationRow* GetShapeKindRow(std::uint32_t kind);

// Binds the record's row and marks its derived values stale. A kind outside the table, a size
// too small for the kind, or a record outside its blob (see EffectBlobScope) leaves it unbound.
bool BindShape(void* shape);

// Through the bound row, preparing stale derived values first. An unbound shape has dimension
// 0 and measure 0, samples (0, 0, 0, 1) and contains nothing.
std::uint32_t ShapeDimension(void* shape);
float ShapeMeasure(void* shape);
void SampleShape(void* shape, Vec4* out);
void SampleShapeMany(void* shape, std::uint32_t count, Vec4* out);
int ShapeContains(void* shape, float x, float y, float z);
void PrepareShape(void* shape);
