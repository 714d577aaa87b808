#include "battle/stage/collision_tables.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "battle/stage/collision_queries.h"
#include "battle/stage/stage_test_files.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"

namespace stage_testing {
namespace {

class CollisionTables : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CreateGameHeaps(), S_OK); }
  void TearDown() override { bound.Release(); }

  // Section-5 mesh 0: a floor 1000 square at local y -400; mesh 1: a wall facing -x.
  static CollisionSpec TwoMeshes() {
    CollisionSpec c;
    c.meshes = {{Floor(0, 0, 1000, 1000, -400)}, {WallX(0, 0, 1000, -1000, 0, true)}};
    return c;
  }
  std::array<Bytes, 5> Sections(const CollisionSpec& c) {
    return {c.Section5(), c.Section6(), c.Section7(), c.Section8(), c.Section9()};
  }

  BoundCollision bound;
};

// Offsets become game addresses in place; lists end with 0; the tables are indexed [z][x].
TEST_F(CollisionTables, BindingTurnsOffsetsIntoGameAddresses) {
  CollisionSpec c = TwoMeshes();
  c.ground = {{Floor(3300, 6500, 3400, 6600, -50), Floor(3300, 6600, 3400, 6700, -50)}};
  CollisionPartSpec none = Part(-1, 0, 0, 0);
  none.ownBox = true;
  none.box = {{100, -10, 100, 1}, {200, 0, 200, 1}};
  c.props = {{{Part(1, 100, 0, 100), none}}, {{Part(0, 9700, 0, 100)}}};
  c.blocks = {{4, {0, 112}}, {9, {0}}};
  c.lines = {{{15000, 1, 25000, 1}, {15500, 1, 25000, 1}}};
  ASSERT_TRUE(bound.Bind(Sections(c)));

  const std::uint8_t* s5 = bound.Section(5);
  const auto* mesh0 = reinterpret_cast<const CollisionMesh*>(s5);
  EXPECT_EQ(mesh0->faces, GameAddress(s5) + 48);
  EXPECT_EQ(mesh0->vertices, GameAddress(s5) + 48 + 32);
  const std::uint32_t mesh1 = GameAddress(s5) + 48 + 32 + 4 * 16;
  EXPECT_EQ(bound.Part(0, 0)->mesh, mesh1);
  EXPECT_EQ(bound.Part(0, 1)->mesh, 0u);
  EXPECT_EQ(bound.Part(1, 0)->mesh, GameAddress(s5));

  const std::uint32_t* props = GetPropList(0, 0);
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(props[0], GameAddress(bound.Prop(0)));
  EXPECT_EQ(props[1], 0u);
  ASSERT_NE(GetPropList(3, 0), nullptr);  // x 9700 to 10700
  EXPECT_EQ(GetPropList(3, 0)[0], GameAddress(bound.Prop(1)));
  EXPECT_EQ(GetPropList(0, 3), nullptr);
  EXPECT_EQ(GetPropList(50, 0), nullptr);
  const std::uint32_t* ground = GetGroundMeshList(1, 2);
  ASSERT_NE(ground, nullptr);
  EXPECT_EQ(ground[0], GameAddress(bound.Section(6)));
  EXPECT_EQ(GetGroundMeshList(2, 1), nullptr);

  // The later block of a key is found; key 9 has no slot; record words point into the block.
  std::uint8_t* block = GetKeyedObjectBlock(4);
  ASSERT_EQ(block, bound.Section(8));
  EXPECT_EQ(Get32(block + 112 + 96), GameAddress(block));
  EXPECT_EQ(Get32(block + 224 + 96), GameAddress(block) + 112);
  EXPECT_EQ(GetKeyedObjectBlock(9), nullptr);

  const Vec4* line = GetBoundaryList(1, 2);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line[0].x, 15000.0f);
  EXPECT_EQ(line[2].w, kBoundaryEndMark);
  EXPECT_EQ(GetBoundaryList(2, 1), nullptr);
  EXPECT_EQ(GetBoundaryList(16, 0), nullptr);

  // A forgotten stage answers nothing.
  ResetCollisionTables();
  EXPECT_EQ(GetPropList(0, 0), nullptr);
  EXPECT_EQ(GetKeyedObjectBlock(4), nullptr);
  EXPECT_EQ(GetPropSectionBase(), nullptr);
}

TEST_F(CollisionTables, TwoBlocksOfOneKeyGiveTheLater) {
  CollisionSpec c;
  c.blocks = {{3, {0}}, {3, {0, 0}}};
  ASSERT_TRUE(bound.Bind(Sections(c)));
  EXPECT_EQ(GetKeyedObjectBlock(3), bound.Section(8) + 224);
  EXPECT_EQ(Get32(GetKeyedObjectBlock(3) + 96), 2u);
}

// Every section fault is refused with empty tables; the checks read nothing outside.
TEST_F(CollisionTables, MalformedSectionsAreRefused) {
  struct Case {
    const char* fault;
    std::function<void(std::array<Bytes, 5>&)> change;
  };
  CollisionSpec c = TwoMeshes();
  c.ground = {{Floor(0, 0, 100, 100, -10)}};
  c.props = {{{Part(0, 0, 0, 0)}}};
  c.blocks = {{1, {112}}};
  c.lines = {{{10, 1, 10, 1}, {20, 1, 10, 1}}};
  const std::size_t propEnd = 48 + 144;
  const std::vector<Case> cases = {
      {"run past section 5", [](auto& s) { s[0].resize(100); }},
      {"run past section 5", [](auto& s) { Put32(s[0], 32, 0x7FFFFFFF); }},
      {"vertices run past its mesh in section 5", [](auto& s) { Put32(s[0], 36, 3); }},
      {"run past section 6", [](auto& s) { s[1].resize(40); }},
      {"ground-mesh grid runs past", [](auto& s) { s[1].resize(s[1].size() - 4); }},
      {"ground-mesh grid names no mesh", [](auto& s) { Put32(s[1], 48 + 32 + 64 + 48, 4); }},
      {"props run past", [](auto& s) { s[2].resize(propEnd + 20); }},
      {"prop parts run past", [](auto& s) { Put32(s[2], 32, 2); }},
      {"names no mesh of section 5", [](auto& s) { Put32(s[2], 48 + 128, 8); }},
      {"prop grid names no prop", [=](auto& s) { Put32(s[2], propEnd + 48, 48); }},
      {"prop grid runs past", [](auto& s) { s[2].resize(s[2].size() - 4); }},
      {"keyed blocks run past", [](auto& s) { s[3].resize(224 + 60); }},
      {"keyed records run past", [](auto& s) { Put32(s[3], 96, 5); }},
      {"names no record of its block", [](auto& s) { Put32(s[3], 112 + 96, 113); }},
      {"boundary lines run past", [](auto& s) { s[4].resize(s[4].size() - 16); }},
  };
  for (const Case& k : cases) {
    std::array<Bytes, 5> s = Sections(c);
    k.change(s);
    std::uint8_t* at[5];
    std::uint32_t bytes[5];
    for (int i = 0; i < 5; ++i) {
      at[i] = static_cast<std::uint8_t*>(AllocGameMemory(16, s[i].size() + 16));
      std::memcpy(at[i], s[i].data(), s[i].size());
      bytes[i] = static_cast<std::uint32_t>(s[i].size());
    }
    const char* fault = CheckCollisionSections(at, bytes);
    ASSERT_NE(fault, nullptr) << k.fault;
    EXPECT_NE(std::string(fault).find(k.fault), std::string::npos) << k.fault << ": " << fault;
    for (std::uint8_t* p : at) FreeGameMemory(p);
    EXPECT_FALSE(bound.Bind(s)) << k.fault;
    EXPECT_EQ(GetPropList(0, 0), nullptr) << k.fault;
  }
  // Absent sections are empty ones.
  std::uint8_t* none[5] = {};
  const std::uint32_t zero[5] = {};
  EXPECT_EQ(CheckCollisionSections(none, zero), nullptr);
  // Outside the game address space nothing is bound.
  Bytes outside = c.Section5();
  std::uint8_t* heap[5] = {outside.data()};
  const std::uint32_t size[5] = {static_cast<std::uint32_t>(outside.size())};
  EXPECT_NE(CheckCollisionSections(heap, size), nullptr);
}

TEST_F(CollisionTables, BoxesAndEdgesCountTheirBorders) {
  const CollisionBox a{{0, 0, 0, 1}, {10, 10, 10, 1}};
  EXPECT_TRUE(BoxesOverlap(a, {{10, 10, 10, 1}, {20, 20, 20, 1}}));  // a corner touches
  EXPECT_FALSE(BoxesOverlap(a, {{10.5f, 0, 0, 1}, {20, 10, 10, 1}}));
  EXPECT_FALSE(BoxesOverlap(a, {{0, -20, 0, 1}, {10, -0.5f, 10, 1}}));
  const Vec4 points[3] = {{5, 1, 9, 7}, {-3, 4, 2, 0}, {8, -6, 0, 0}};
  CollisionBox b;
  BoundsOfPoints(points, 3, &b);
  EXPECT_EQ(b.min.x, -3.0f);
  EXPECT_EQ(b.min.y, -6.0f);
  EXPECT_EQ(b.max.z, 9.0f);
  EXPECT_EQ(b.min.w, 7.0f);
  EXPECT_EQ(b.max.w, 7.0f);

  const CollisionFaceSpec f = Floor(0, 0, 100, 100, -5);
  EXPECT_FALSE(IsOutsideEdge2D(f.data(), {50, 0, 0, 1}, 0, 1));  // on the edge: inside
  EXPECT_FALSE(IsOutsideEdge2D(f.data(), {50, 0, 10, 1}, 0, 1));
  EXPECT_TRUE(IsOutsideEdge2D(f.data(), {50, 0, -1, 1}, 0, 1));
  EXPECT_FLOAT_EQ(PlaneDistance({0, -30, 0, 1}, {0, -5, 0, 1}, {0, -1, 0, 0}), 25.0f);
  EXPECT_FLOAT_EQ(DistanceSquared3({1, 2, 3, 9}, {4, 6, 3, 0}), 25.0f);
}

// Floors give heights on their edges, walls never; a segment in a face's plane hits at p0;
// the first face hit wins, not the nearest.
TEST_F(CollisionTables, FacesOfGroundMeshes) {
  CollisionSpec c;
  c.ground = {
      {WallX(50, 0, 100, -100, 0, true), Floor(0, 0, 100, 100, -20), Floor(0, 0, 100, 100, -60)}};
  ASSERT_TRUE(bound.Bind(Sections(c)));
  const auto& mesh = *reinterpret_cast<const CollisionMesh*>(bound.Section(6));
  float y = 0;
  Vec4 n{};
  ASSERT_TRUE(HitGroundMeshFromAbove(mesh, {100, -500, 100, 1}, &y, &n));  // a corner
  EXPECT_FLOAT_EQ(y, -20.0f);  // the first floor in face order, not the highest
  EXPECT_FLOAT_EQ(n.y, -1.0f);
  EXPECT_FALSE(HitGroundMeshFromAbove(mesh, {100.5f, -500, 50, 1}, &y, &n));
  EXPECT_FALSE(HitGroundMeshFromAbove(mesh, {50, 1, 50, 1}, &y, &n));  // below the box
  // The wall alone: never a height.
  const CollisionFace* faces = MeshFaces(mesh);
  EXPECT_FALSE(HeightInFace(faces[0], MeshVertices(mesh), {50, -500, 50, 1}, &y));

  const Vec4 v[4] = {{0, 0, 0, 1}, {100, 0, 0, 1}, {100, 0, 100, 1}, {0, 0, 100, 1}};
  Vec4 hit{};
  EXPECT_TRUE(IntersectQuadOneSided(v, {0, -1, 0, 0}, {10, 0, 10, 3}, {90, 0, 90, 1}, &hit));
  EXPECT_EQ(hit.x, 10.0f);
  EXPECT_EQ(hit.w, 3.0f);
  EXPECT_FALSE(IntersectQuadOneSided(v, {0, -1, 0, 0}, {10, 10, 10, 1}, {10, -10, 10, 1}, &hit));

  const Vec4 p0{20, -200, 20, 1}, p1{20, 200, 20, 1};
  const Vec4 pts[2] = {p0, p1};
  CollisionBox box;
  BoundsOfPoints(pts, 2, &box);
  ASSERT_TRUE(IntersectGroundMesh(mesh, box, p0, p1, &hit, &n));
  EXPECT_FLOAT_EQ(hit.y, -20.0f);
  EXPECT_FALSE(IntersectGroundMesh(mesh, {{500, 0, 0, 1}, {600, 0, 0, 1}}, p0, p1, &hit, &n));
}

// A part moved by its matrix: its faces and normals through the matrix, its ground found
// between the mesh's own top and the part's world box, its box rebuilt from the mesh.
TEST_F(CollisionTables, PartsPlaceTheirMeshesWithTheirMatrix) {
  CollisionSpec c = TwoMeshes();
  CollisionPartSpec lowered = Part(0, 2000, 300, 0);  // the floor at world y -100
  CollisionPartSpec turned = Part(1, 0, 0, 0);
  turned.matrix = MatrixRotationY(kPi);
  turned.matrix.m[3][0] = 5000;
  c.props = {{{lowered}}, {{turned}}};
  ASSERT_TRUE(bound.Bind(Sections(c)));
  StagePropPart* part = bound.Part(0, 0);
  float y = 0;
  Vec4 n{};
  // -200 lies below the mesh's own top (-400) but above the lowered floor.
  ASSERT_TRUE(GroundOfPart(*part, {2500, -200, 500, 1}, &y, &n));
  EXPECT_FLOAT_EQ(y, -100.0f);
  EXPECT_FALSE(GroundOfPart(*part, {2500, -50, 500, 1}, &y, &n));      // under the floor
  EXPECT_FALSE(GroundOfPart(*part, {3000.5f, -500, 500, 1}, &y, &n));  // beside it
  EXPECT_TRUE(GroundOfPart(*part, {3000, -500, 1000, 1}, &y, &n));     // on its edge

  // The wall turned half round faces +x at x 5000.
  const StagePropPart& wall = *bound.Part(1, 0);
  const Vec4 p0{5100, -500, -500, 1}, p1{4900, -500, -500, 1};
  const Vec4 pts[2] = {p0, p1};
  CollisionBox box;
  BoundsOfPoints(pts, 2, &box);
  Vec4 hit{};
  ASSERT_TRUE(HitPartSolid(wall, p0, p1, box, &hit, &n));
  EXPECT_NEAR(hit.x, 5000.0f, 1e-2f);
  EXPECT_NEAR(n.x, 1.0f, 1e-6f);
  EXPECT_FALSE(HitPartSolid(wall, p1, p0, box, &hit, &n));  // from behind

  part->min = part->max = {};
  UpdatePropPartBounds(part);
  EXPECT_FLOAT_EQ(part->min.x, 2000.0f);
  EXPECT_FLOAT_EQ(part->max.x, 3000.0f);
  EXPECT_FLOAT_EQ(part->min.y, -100.0f);
  EXPECT_FLOAT_EQ(part->max.z, 1000.0f);
}

// Who collides with what: the class, the collide bit and the mesh decide each filter.
TEST_F(CollisionTables, PartFiltersFollowTheClasses) {
  CollisionSpec c = TwoMeshes();
  c.props = {{{Part(0, 0, 0, 0), Part(0, 0, 0, 0, kClass1), Part(0, 0, 0, 0, kClass2),
               Part(0, 0, 0, 0, kClass3), Part(-1, 0, 0, 0), Part(0, 0, 0, 0)}}};
  c.props[0].parts[4].ownBox = true;
  c.props[0].parts[4].box = {{0, -500, 0, 1}, {1000, 0, 1000, 1}};
  c.props[0].parts[5].flags = kClass1;  // the collide bit clear
  ASSERT_TRUE(bound.Bind(Sections(c)));
  const Vec4 p0{500, -900, 500, 1}, p1{500, 900, 500, 1};
  const Vec4 pts[2] = {p0, p1};
  CollisionBox box;
  BoundsOfPoints(pts, 2, &box);
  struct Expect {
    bool solid, hard, camera, ground, cameraGround;
  } expect[] = {{true, false, false, true, false},   {true, true, true, true, true},
                {true, false, false, true, false},   {false, false, false, false, false},
                {false, false, false, false, false}, {false, false, false, false, false}};
  for (int k = 0; k < 6; ++k) {
    StagePropPart* part = bound.Part(0, static_cast<std::size_t>(k));
    Vec4 hit, n;
    float y;
    EXPECT_EQ(HitPartSolid(*part, p0, p1, box, &hit, &n), expect[k].solid) << k;
    EXPECT_EQ(HitPartHard(*part, p0, p1, box, &hit, &n), expect[k].hard) << k;
    EXPECT_EQ(HitPartForCamera(part, 0, p0, p1, box, &hit, &n), expect[k].camera) << k;
    EXPECT_EQ(GroundOfPart(*part, p0, &y, &n), expect[k].ground) << k;
    EXPECT_EQ(CameraGroundOfPart(*part, p0, &y, &n), expect[k].cameraGround) << k;
  }
  // The camera faded classes 0 and 3 and left the others opaque.
  EXPECT_EQ(bound.Part(0, 0)->alphaA, 112);
  EXPECT_EQ(bound.Part(0, 1)->alphaA, 128);
  EXPECT_EQ(bound.Part(0, 2)->alphaA, 128);
  EXPECT_EQ(bound.Part(0, 3)->alphaA, 112);
}

// A part of type 26 ends its prop's scans, though parts follow it.
TEST_F(CollisionTables, TypeTwentySixEndsThePropsScan) {
  CollisionSpec c = TwoMeshes();
  CollisionPartSpec end = Part(0, 0, -100, 0);
  end.typeWord = 26 << 10;
  c.props = {{{Part(0, 0, 0, 0, kClass3), end, Part(0, 0, -200, 0)}}};
  ASSERT_TRUE(bound.Bind(Sections(c)));
  float y = 0;
  Vec4 n{};
  EXPECT_FALSE(GroundOfProp(*bound.Prop(0), {500, -900, 500, 1}, &y, &n));
  const Vec4 p0{500, -900, 500, 1}, p1{500, 900, 500, 1};
  const Vec4 pts[2] = {p0, p1};
  CollisionBox box;
  BoundsOfPoints(pts, 2, &box);
  EXPECT_FALSE(IntersectPropSolid(*bound.Prop(0), p0, p1, box, nullptr, &n));
  bound.Part(0, 1)->typeWord = 25 << 10;
  EXPECT_TRUE(GroundOfProp(*bound.Prop(0), {500, -900, 500, 1}, &y, &n));
  EXPECT_FLOAT_EQ(y, -600.0f);  // the highest of the two
}

}  // namespace
}  // namespace stage_testing
