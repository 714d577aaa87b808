// The battlefield's solid geometry besides the terrain, from stage sections 5-9: collision
// meshes in local space (5), ground meshes in the world (6), props whose parts place a
// section-5 mesh with a matrix (7), keyed blocks of 112-byte records (8) and boundary lines
// (9). The sections are checked whole before a stage loads; InitCollisionTables then turns
// their offsets into 32-bit game addresses in place and indexes them in three grids from the
// game heap: ground meshes and props on 50 x 50 cells of 3200 units, boundary lines on 16 x 16
// cells of 10000 units. The primitive tests of the ground and segment queries are here too.
// World y grows downward. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/draw/stage_data.h"
#include "core/math3d.h"

inline constexpr int kCollisionGridCells = 50;
inline constexpr float kCollisionCellSize = 3200.0f;
inline constexpr int kBoundaryGridCells = 16;
inline constexpr float kBoundaryEndMark = 9999.0f;
inline constexpr int kKeyedBlockSlots = 9;
inline constexpr std::uint32_t kKeyedRecordBytes = 112;

struct CollisionFace {
  Vec4 normal;
  std::uint32_t flags;  // bit 0: a quad of 4 vertices, else a triangle
  std::uint32_t unread0;
  float inverseNormalY;
  std::uint32_t unread1;
};
static_assert(sizeof(CollisionFace) == 32);
inline constexpr std::uint32_t kFaceQuad = 1;

// Faces and vertices follow the header; the face and vertex words hold their game addresses
// once bound. A face owns the next 3 or 4 vertices, in face order.
struct CollisionMesh {
  Vec4 min, max;
  std::uint32_t faceCount;
  std::uint32_t vertexCount;
  std::uint32_t faces;
  std::uint32_t vertices;
};
static_assert(sizeof(CollisionMesh) == 48);

// StagePropPart (144 bytes) is a stage record: core/draw/stage_data.h.

inline constexpr std::uint32_t kPartCollides = 1u << 23;
inline constexpr std::uint32_t kPartBarrier = 1u << 24;
inline constexpr std::uint32_t kPartSightWall = 1u << 25;
inline constexpr std::uint32_t kPartMarkedWall = 1u << 26;
inline constexpr std::uint32_t kPartTypeEndsScan = 26;
inline constexpr std::uint8_t kOpaqueAlpha = 128;
inline std::uint32_t PartClass(const StagePropPart& p) { return p.flags >> 21 & 3; }
inline std::uint32_t PartType(const StagePropPart& p) { return p.typeWord >> 10u; }

// Its parts follow the header.
struct StageProp {
  Vec4 min, max;
  std::uint32_t partCount;
  std::uint32_t kindAndFlags[3];
  StagePropPart* Parts() { return reinterpret_cast<StagePropPart*>(this + 1); }
  const StagePropPart* Parts() const { return reinterpret_cast<const StagePropPart*>(this + 1); }
};
static_assert(sizeof(StageProp) == 48);

// --- binding (the stage loader)
// Null when the five sections (at[0] is section 5; null for an absent one) keep their
// formats: every chain ends inside its section with its faces, vertices, parts and records;
// grid entries name meshes and props of the chains; part meshes name section-5 meshes; keyed
// records' words name records of their block; the boundary lists end. Else the fault.
const char* CheckCollisionSections(std::uint8_t* const at[5], const std::uint32_t bytes[5]);
// Keeps section n (5-9); the stage must lie in the game address space.
void BindCollisionSection(int n, std::uint8_t* section, std::uint32_t bytes);
// Takes the three grid tables from the game heap unless held; false when there is no memory.
bool AllocCollisionGrids();
// Binds and indexes the kept sections (after they were checked) and clears the see-through
// slots. False, with empty tables, when the sections break their formats or no grid memory.
bool InitCollisionTables();
// Forgets the sections (the stage data is going) and resets the area map.
void ResetCollisionTables();
// Gives the three grid tables back (the stage data's release).
void FreeCollisionGrid();
std::uint8_t* GetPropSectionBase();
std::uint32_t GetPropSectionBytes();
// The block of a key 0-8, null for none.
std::uint8_t* GetKeyedObjectBlock(int key);

// Lists of the grids (null for an empty list or a cell outside): entries are game addresses of
// meshes or props, ended by 0; a boundary list is a run of points ended by w = 9999.0.
const std::uint32_t* GetGroundMeshList(int cx, int cz);
const std::uint32_t* GetPropList(int cx, int cz);
const Vec4* GetBoundaryList(int cx, int cz);

// Cell indices: truncated toward zero, a negative result clamped to 0.
int CollisionCellOf(float v);
int AreaCellOf(float v);
int BoundaryCellOf(float v);

// --- primitives
struct CollisionBox {
  Vec4 min, max;
};
void BoundsOfPoints(const Vec4* points, int n, CollisionBox* out);
bool BoxesOverlap(const CollisionBox& a, const CollisionBox& b);
float PlaneDistance(const Vec4& p, const Vec4& q, const Vec4& n);
float DistanceSquared3(const Vec4& a, const Vec4& b);
bool IsOutsideEdge2D(const Vec4* vertices, const Vec4& p, int i, int j);
// The vertices of a face come after those of the faces before it.
inline int FaceVertexCount(const CollisionFace& f) { return f.flags & kFaceQuad ? 4 : 3; }
const CollisionFace* MeshFaces(const CollisionMesh& mesh);
const Vec4* MeshVertices(const CollisionMesh& mesh);
const CollisionMesh* PartMesh(const StagePropPart& part);
bool HeightInFace(const CollisionFace& face, const Vec4* vertices, const Vec4& p, float* y);
bool HitGroundMeshFromAbove(const CollisionMesh& mesh, const Vec4& p, float* y, Vec4* normal);
bool IntersectQuadOneSided(const Vec4* c, const Vec4& n, const Vec4& p0, const Vec4& p1, Vec4* hit);
bool IntersectGroundMesh(const CollisionMesh& mesh, const CollisionBox& box, const Vec4& p0,
                         const Vec4& p1, Vec4* hit, Vec4* normal);
bool IntersectPartFace(const StagePropPart& part, const CollisionFace& face, const Vec4* vertices,
                       const Vec4& p0, const Vec4& p1, Vec4* hit, Vec4* normal);
bool HeightInPartFace(const StagePropPart& part, const CollisionFace& face, const Vec4* vertices,
                      const Vec4& p, float* y, Vec4* normal);
void UpdatePropPartBounds(StagePropPart* part);

// Part filters: each tests the part's faces in order and stops at the first hit.
bool HitPartSolid(const StagePropPart& part, const Vec4& p0, const Vec4& p1,
                  const CollisionBox& box, Vec4* hit, Vec4* normal);
bool HitPartHard(const StagePropPart& part, const Vec4& p0, const Vec4& p1, const CollisionBox& box,
                 Vec4* hit, Vec4* normal);
// Class 1 reports; class 0 or 3 is faded for the camera and does not report.
bool HitPartForCamera(StagePropPart* part, int camera, const Vec4& p0, const Vec4& p1,
                      const CollisionBox& box, Vec4* hit, Vec4* normal);
bool GroundOfPart(const StagePropPart& part, const Vec4& p, float* y, Vec4* normal);
bool CameraGroundOfPart(const StagePropPart& part, const Vec4& p, float* y, Vec4* normal);

// The props tested by one query: a stamp per prop, so the record cannot fill up. The queries
// share it (main thread, no nesting).
void BeginPropQuery();
// True when the prop was tested already since BeginPropQuery; marks it tested.
bool WasPropTested(const StageProp* prop);

// Defined with the queries (the see-through slots live there).
void FadeSeeThroughWall(StagePropPart* part, int camera);
void ClearSeeThroughWalls();
