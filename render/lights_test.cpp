/*
 * Checks the lights through the data they change: the bytes of a colour grid, the light table and
 * the shader registers read back from the device. The fixture places a light block with its pool
 * and a grid in game address space and applies the stage lighting; tests then allocate, move or
 * fade lights and look at the grid's words or compare it with a snapshot. Word 3 of a cell holds
 * claim and amounts, word 4 the colour bytes. The later tests fill the block or the table and read
 * colours, brightness or registers.
 */
#include "render/lights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "battle/stage/stage_files.h"
#include "battle/state/character_table.h"
#include "battle/units/player_control.h"
#include "battle/units/units_battle_state.h"
#include "core/game_address_space.h"
#include "effects/core/lens_flare.h"
#include "render/camera_test_fixture.h"
#include "render/sun_table.h"

namespace {

using namespace camera_testing;

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::uint32_t kGuardBytes = 256;

// Stage data in the game address space: the light block with its pool, and a colour grid
// between guard bytes that must never change.
class Lights : public CameraFixture {
 protected:
  // The address space must exist before anything is allocated in it, and the pool and grid must be
  // attached before ApplyStageLighting, which also resets the light count and flash left in
  // globals by an earlier test.
  void SetUp() override {
    CameraFixture::SetUp();
    ASSERT_TRUE(EnsureGameAddressSpace());
    block = static_cast<std::uint8_t*>(AllocGameSpace(kLightPoolBlockBytes, 16));
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(SetLightPoolBase(block, kLightPoolBlockBytes));
    MakeGrid(7, 7, 0, 0);
    ApplyStageLighting();
  }
  // Detaches grid and pool so that those globals do not keep pointing at this test's memory or at
  // the fixture's stageHeader.
  void TearDown() override {
    PlaceColourGrid(nullptr, 0);
    SetLightPoolBase(nullptr, 0);
    g_SunPositions[0] = {};
    ResetUnitsBattleState();
    CameraFixture::TearDown();
  }

  // A grid of (width + 1) x (height + 1) cells; `declaredBytes` (when set) is the size the
  // stage claims for it.
  void MakeGrid(std::int32_t width, std::int32_t height, std::int32_t originColumn,
                std::int32_t originRow, std::uint32_t declaredBytes = 0) {
    cellsAcross = width + 1;
    // A 16-byte header and 24 bytes a cell: 7 x 7 as last indices makes 64 cells and 1552 bytes.
    gridBytes = 16 + std::uint32_t(width + 1) * std::uint32_t(height + 1) * 24;
    raw = static_cast<std::uint8_t*>(AllocGameSpace(gridBytes + 2 * kGuardBytes, 16));
    ASSERT_NE(raw, nullptr);
    std::memset(raw, kGuard, gridBytes + 2 * kGuardBytes);
    grid = raw + kGuardBytes;
    std::memset(grid, 0, gridBytes);
    const StageColourGridHeader h{width, height, originColumn, originRow};
    std::memcpy(grid, &h, sizeof h);
    origin[0] = originColumn;
    origin[1] = originRow;
    PlaceColourGrid(grid, declaredBytes ? declaredBytes : gridBytes);
  }
  // The stage's terrain as the grid: its header's four words, the cells after them.
  void PlaceColourGrid(std::uint8_t* at, std::uint32_t bytes) {
    // Dropped first, so a null or a size below the 16-byte header leaves no grid at all.
    g_StageHeader = nullptr;
    g_TerrainVertices = nullptr;
    g_TerrainVertexCount = 0;
    if (!at || bytes < 16) return;
    stageHeader = {};
    std::memcpy(&stageHeader, at, 16);
    g_StageHeader = &stageHeader;
    g_TerrainVertices = reinterpret_cast<TerrainVertex*>(at + 16);
    // Rounded down, so a claimed size one byte short loses a whole cell.
    g_TerrainVertexCount = (bytes - 16) / 24;
  }
  std::uint8_t* Cell(int column, int row) {
    return grid + 16 + ((row - origin[1]) * cellsAcross + (column - origin[0])) * 24;
  }
  std::uint32_t Word(int column, int row, int k) {
    std::uint32_t v;
    std::memcpy(&v, Cell(column, row) + 4 * k, 4);
    return v;
  }
  void SetWord(int column, int row, int k, std::uint32_t v) {
    std::memcpy(Cell(column, row) + 4 * k, &v, 4);
  }
  std::vector<std::uint8_t> GridBytes() { return {grid, grid + gridBytes}; }
  bool GuardsIntact() {
    const std::uint8_t* after = grid + gridBytes;
    return std::all_of(raw, grid, [](std::uint8_t b) { return b == kGuard; }) &&
           std::all_of(after, after + kGuardBytes, [](std::uint8_t b) { return b == kGuard; });
  }
  Vec4 Register(UINT r) {
    Vec4 v{};
    device->GetVertexShaderConstantF(r, &v.x, 1);
    return v;
  }
  void PutVector(int k, const Vec4& v) { std::memcpy(block + 16 * k, &v, 16); }
  void PutInts(int k, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    const std::int32_t w[4] = {a, b, c, d};
    std::memcpy(block + 16 * k, w, 16);
  }

  std::uint8_t* block = nullptr;
  std::uint8_t* raw = nullptr;
  std::uint8_t* grid = nullptr;
  StageHeader stageHeader{};
  std::uint32_t gridBytes = 0;
  int cellsAcross = 0;
  int origin[2] = {};
};

TEST_F(Lights, ALightOnACellCornerLightsThatCellOnly) {
  // The light sits exactly on the corner of cell (1, 1), so d is 0 there and the full 128 goes
  // into all three channels.
  const int id = AllocPointLight({500, -50, 500, 1}, 7, 128);
  ASSERT_EQ(id, 0);
  EXPECT_EQ(g_PointLightCount, 1);
  EXPECT_EQ(Word(1, 1, 4) & 0xFFFFFF, 0x808080u);
  EXPECT_EQ(Word(1, 1, 3), 1u << 8 | 128u << 16 | 128u << 24);
  // 500 away along an axis: reach exactly, nothing added; diagonal: beyond reach.
  for (auto [c, r] : {std::pair{0, 1}, {1, 0}, {0, 0}, {2, 2}, {0, 2}}) {
    EXPECT_EQ(Word(c, r, 4), 0u) << c << "," << r;
    EXPECT_EQ(Word(c, r, 3), 1u << 8) << c << "," << r;  // claimed all the same
  }
  const PointLightRecord& e = GetPointLightPool()[id];
  EXPECT_EQ(e.firstCellX, 0);
  EXPECT_EQ(e.firstCellZ, 0);
  EXPECT_EQ(e.firstCell, GameAddress(Cell(0, 0)));
  EXPECT_EQ(e.pointFlags, kPointLightInUse | kPointLightPlaced | 7u << 8 | 128u << 16);

  // A second light on the same cells adds nothing twice.
  const std::vector<std::uint8_t> before = GridBytes();
  // (700, 600) also falls in cell (1, 1) and wants the same nine cells, which the first light
  // holds; it gets a slot but no cell.
  EXPECT_EQ(AllocPointLight({700, -50, 600, 1}, 7, 128), 1);
  EXPECT_EQ(GridBytes(), before);

  // From the middle of a cell, the cell and its three neighbours towards the light share.
  EXPECT_EQ(AllocPointLight({2750, 0, 2750, 1}, 1, 128), 2);
  // 250 off on both axes makes d = 125000, half the reach, so half of 128 is added; cell (4, 4) is
  // 750 away on each axis and gets none.
  EXPECT_EQ(Word(5, 5, 4), 64u);
  EXPECT_EQ(Word(6, 6, 4), 64u);
  EXPECT_EQ(Word(4, 4, 4), 0u);
}

TEST_F(Lights, FadeTakesBackExactlyWhatAChannelTook) {
  SetWord(1, 1, 4, 250);   // first channel nearly full
  SetWord(1, 1, 3, 0x5A);  // the stage's own low byte
  const int id = AllocPointLight({500, 0, 500, 1}, 1, 128);
  EXPECT_EQ(Word(1, 1, 4), 255u);
  EXPECT_EQ(Word(1, 1, 3), 0x5Au | 1u << 8 | 5u << 16 | 5u << 24);
  FadeOutPointLight(id);
  // FadeOutPointLight has already taken one step, so the list starts at 5 x 7 / 8 = 4, not at 5.
  std::vector<std::uint32_t> applied = {Word(1, 1, 3) >> 16 & 0xFF};
  for (int tick = 0; tick < 7; ++tick) {
    UpdatePointLights();
    applied.push_back(Word(1, 1, 3) >> 16 & 0xFF);
  }
  // 7/8, 6/8 ... of 5, kept while any of it is left in the cell.
  EXPECT_EQ(applied, (std::vector<std::uint32_t>{4, 3, 3, 2, 1, 1, 0, 0}));
  EXPECT_EQ(Word(1, 1, 4), 250u);
  // The claim and both amounts are gone while the low byte 0x5A survives, since the fade clears
  // the word down to that byte.
  EXPECT_EQ(Word(1, 1, 3), 0x5Au);
  EXPECT_EQ(g_PointLightCount, 0);
  EXPECT_EQ(GetPointLightPool()[id].pointFlags, 0u);
  EXPECT_EQ(AllocPointLight({500, 0, 500, 1}, 1, 128), id);  // free again
}

TEST_F(Lights, FadingEveryLightRestoresTheGrid) {
  SetWord(2, 3, 4, 0x102030);
  const std::vector<std::uint8_t> before = GridBytes();
  // The three 3 x 3 blocks of cells do not overlap, so each light owns what it claims.
  const Vec4 places[] = {{510, 0, 990, 1}, {1640, 0, 2410, 1}, {3333, 0, 1777, 1}};
  for (std::uint32_t intensity : {8u, 64u, 128u, 255u}) {
    for (const Vec4& p : places) FadeOutPointLight(AllocPointLight(p, 7, intensity));
    for (int tick = 0; tick < 8; ++tick) UpdatePointLights();
    EXPECT_EQ(GridBytes(), before) << intensity;
    EXPECT_EQ(g_PointLightCount, 0);
  }
}

TEST_F(Lights, AMovingLightNeverAccumulates) {
  const int id = AllocPointLight({1200, 0, 1300, 1}, 7, 64);
  const std::vector<std::uint8_t> placed = GridBytes();
  // A hundred moves through changing cells and rounding: one unit left behind by a move would show
  // when the light returns to its first place.
  for (int tick = 0; tick < 100; ++tick)
    MovePointLight(id,
                   {1200.0f + float(tick % 7) * 137.0f, 0, 1300.0f - float(tick % 5) * 91.0f, 1});
  MovePointLight(id, {1200, 0, 1300, 1});
  EXPECT_EQ(GridBytes(), placed);
  EXPECT_EQ(g_PointLightCount, 1);
}

TEST_F(Lights, AFullPoolRefusesAndMinusOneDoesNothing) {
  for (int i = 0; i < kPointLightCount; ++i)
    ASSERT_EQ(AllocPointLight({float(i % 8) * 500.0f + 250.0f, 0, float(i / 8) * 500.0f, 1}, 7, 64),
              i);
  EXPECT_EQ(AllocPointLight({100, 0, 100, 1}, 7, 64), -1);
  EXPECT_EQ(g_PointLightCount, kPointLightCount);
  const std::vector<std::uint8_t> before = GridBytes();
  for (int id : {-1, kPointLightCount, 0xFFFF}) {
    MovePointLight(id, {2000, 0, 2000, 1});
    FadeOutPointLight(id);
  }
  UpdatePointLights();
  EXPECT_EQ(GridBytes(), before);
  EXPECT_EQ(g_PointLightCount, kPointLightCount);
}

TEST_F(Lights, LightsAtTheGridsEdgesStayInsideIt) {
  // Column and row -1 of a light at 0 and the clamped column 319 of a light far east lie off
  // this grid; placing, moving and fading them touches only the grid's own cells.
  MakeGrid(2, 2, 0, 0);
  const int west = AllocPointLight({0, 0, 0, 1}, 7, 128);
  // 1e7 / 500 would be column 20000; the clamp makes it 319, so the corner is 318.
  const int east = AllocPointLight({1.0e7f, 0, 200, 1}, 7, 128);
  EXPECT_EQ(GetPointLightPool()[west].firstCellX, -1);
  EXPECT_EQ(GetPointLightPool()[west].firstCell, 0u);
  EXPECT_EQ(GetPointLightPool()[east].firstCellX, 318);
  EXPECT_EQ(Word(0, 0, 4) & 0xFF, 128u);
  // Moving starts by undoing cells from the corner (-1, -1), where five of the nine lie off the
  // grid and are skipped.
  MovePointLight(west, {250, 0, 900, 1});
  FadeOutPointLight(west);
  FadeOutPointLight(east);
  for (int tick = 0; tick < 8; ++tick) UpdatePointLights();
  EXPECT_TRUE(GuardsIntact());
  for (int r = 0; r <= 2; ++r)
    for (int c = 0; c <= 2; ++c) EXPECT_EQ(Word(c, r, 4), 0u) << c << "," << r;

  // A grid whose origin is not 0 takes the columns from its origin on.
  MakeGrid(3, 3, 5, 5);
  AllocPointLight({2600, 0, 2600, 1}, 1, 128);  // cell 5: columns 4 .. 6
  EXPECT_EQ(Word(5, 5, 4), 117u);               // (250000 - 100² - 100²) x 128 / 250000
  EXPECT_TRUE(GuardsIntact());

  // Stage positions that are not numbers place nothing outside the grid either.
  AllocPointLight({std::nanf(""), 0, -1.0e30f, 1}, 7, 128);
  // NaN counts as 0 and -1e30 is clamped, so both give cell 0, outside a grid that starts at 5.
  EXPECT_TRUE(GuardsIntact());
}

TEST_F(Lights, GridSizeIsCheckedBeforeAnyCell) {
  // In turn: one byte short of 64 cells, less than a header, a negative width, and dimensions
  // whose 2^62 cells are far more than the grid holds. A bytes value of 0 stands for the true grid
  // size.
  struct Case {
    std::int32_t width, height;
    std::uint32_t bytes;
  } cases[] = {{7, 7, 16 + 64 * 24 - 1}, {7, 7, 15}, {-1, 7, 0}, {0x7FFFFFFF, 0x7FFFFFFF, 0}};
  for (const Case& c : cases) {
    MakeGrid(7, 7, 0, 0);
    StageColourGridHeader h{c.width, c.height, 0, 0};
    std::memcpy(grid, &h, sizeof h);
    PlaceColourGrid(grid, c.bytes ? c.bytes : gridBytes);
    const std::vector<std::uint8_t> before = GridBytes();
    // The pool is intact, so the light still gets a slot and fades out as usual; without a valid
    // grid it just touches no cell.
    FadeOutPointLight(AllocPointLight({500, 0, 500, 1}, 7, 128));
    for (int tick = 0; tick < 8; ++tick) UpdatePointLights();
    EXPECT_EQ(GridBytes(), before) << c.width << " " << c.bytes;
    EXPECT_TRUE(GuardsIntact());
  }
}

TEST_F(Lights, ThePoolMustFitInTheBlock) {
  // One byte short is enough to refuse, and the pool set up by the fixture is dropped with it.
  EXPECT_FALSE(SetLightPoolBase(block, kLightPoolBlockBytes - 1));
  EXPECT_EQ(GetPointLightPool(), nullptr);
  EXPECT_EQ(AllocPointLight({500, 0, 500, 1}, 7, 128), -1);
  UpdatePointLights();
  EXPECT_FALSE(SetLightPoolBase(block + 2, kLightPoolBlockBytes));  // misaligned
  EXPECT_TRUE(SetLightPoolBase(block, kLightPoolBlockBytes));
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(GetPointLightPool()), block + 160);
}

TEST_F(Lights, StageLightingComesFromTheBlock) {
  PutVector(0, {0, 1, 0, 7});
  PutVector(1, {200, 100, 50, 9});
  PutVector(2, {64, 32, 16, 0});
  PutVector(6, {0.1f, 0.2f, 0.3f, 0.4f});
  PutVector(7, {0.5f, 0.25f, 1.0f, 2.0f});
  // 0x1FF checks that the low byte alone is used, here 0xFF.
  PutInts(8, 0x1FF, 2, 3, 0);
  PutInts(9, 10, 20, 30, 40);
  PointLightRecord* pool = GetPointLightPool();
  // Marked in use before ApplyStageLighting, these two act as lights preset by the stage data.
  pool[3].pointFlags = kPointLightInUse;
  pool[3].position = {500, 0, 500, 1};
  pool[10].pointFlags = kPointLightInUse;
  pool[10].position = {2500, 0, 2500, 1};
  g_FlashLight.duration = 5;
  ApplyStageLighting();

  Vec4 v{};
  GetLightDirection(0, &v);
  ExpectVecNear(v, {0, 1, 0, 1}, 0.0f);
  // The block's colours are taken times 128 / 256, as given.
  GetLightColour(0, &v);
  ExpectVecNear(v, {100, 50, 25, 0}, 0.0f);
  GetAmbientColour(&v);
  // Halved on the way into the table and times 256 on the way out: 64 becomes 32 x 256. The alpha
  // is set to 1 and reads 256.
  ExpectVecNear(v, {32 * 256, 16 * 256, 8 * 256, 256}, 0.0f);
  GetLightColour(2, &v);
  ExpectVecNear(v, {}, 0.0f);
  EXPECT_EQ(g_FlashLight.duration, 0);
  EXPECT_EQ(g_PointLightCount, 2);
  EXPECT_TRUE(pool[3].pointFlags & kPointLightStage);
  EXPECT_EQ(Word(1, 1, 4), 8u);  // first channel, intensity 8
  EXPECT_EQ(Word(5, 5, 4), 8u);

  std::uint8_t r, g, b, a;
  GetViewFogColour(6, &r, &g, &b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0xFF, 2, 3}));
  GetViewBackdropColour(2, &r, &g, &b, &a);
  EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{10, 20, 30, 40}));

  GetStageLightPresetDirection(&v, 1);
  ExpectVecNear(v, {0.1f, 0.2f, 0.3f, 0.4f}, 0.0f);
  GetStageLightPresetColour(0x8, &v, 0);
  ExpectVecNear(v, {0.3f, 0.15f, 0.6f, 1.2f}, 1e-6f);

  // Copy 1 (views 2 and above) changes apart from copy 0; the first three vectors also set
  // the light table.
  SetStageLightVector({40, 80, 120, 0}, 1, 3);
  GetStageLightVector(&v, 1, 2);
  ExpectVecNear(v, {40, 80, 120, 0}, 0.0f);
  GetStageLightVector(&v, 1, 1);
  ExpectVecNear(v, {200, 100, 50, 9}, 0.0f);
  // The table takes the vector whichever view it was set for, at 128 / 256: 40 becomes 20.
  GetLightColour(0, &v);
  ExpectVecNear(v, {20, 40, 60, 0}, 0.0f);
  GetStageLightBlockVector(&v, 1);
  ExpectVecNear(v, {200, 100, 50, 9}, 0.0f);
}

TEST_F(Lights, CharacterBrightnessSteps) {
  // A row gives flags, shadow pass on or off, detail, and brightness in and out. With the pass on
  // at detail 1 or 3 the flags do not darken and there is no floor, so 10 becomes 22.8. Otherwise
  // a flagged 30 drops to 17.2 and is raised to 25.6. The cap of 128 holds in both cases.
  struct Case {
    std::uint32_t flags;
    std::uint8_t targets;
    std::uint32_t detail;
    float in, out;
  } cases[] = {
      {0, 0, 0, 20.0f, 32.8f},    {0, 0, 0, 120.0f, 128.0f},   {0x4, 0, 0, 30.0f, 25.6f},
      {0x8, 0, 3, 100.0f, 87.2f}, {0x4, 1, 1, 30.0f, 42.8f},   {0, 1, 3, 10.0f, 22.8f},
      {0x8, 1, 2, 30.0f, 25.6f},  {0xC, 1, 3, 200.0f, 128.0f},
  };
  for (const Case& c : cases) {
    SetShadowPass(c.targets != 0);
    g_shadowDetail = c.detail;
    EXPECT_FLOAT_EQ(SetupCharacterLighting(c.flags, {0, 0, 0, 1}, c.in, 0), c.out)
        << c.flags << " " << int(c.targets) << " " << c.detail << " " << c.in;
  }
}

TEST_F(Lights, CharacterLightsFromItsCellsPointLight) {
  PutVector(1, {100, 100, 100, 0});
  ApplyStageLighting();
  SetStageLightVector({0, 0, 256, 0}, 1, 2);  // copy 1
  const int id = AllocPointLight({1000, -100, 1000, 1}, 5, 100);
  const std::uint32_t cellWord = std::uint32_t(id + 1) << 8;

  SetupCharacterLighting(cellWord, {1100, -200, 1300, 1}, 64.0f, 2);
  Vec4 v{};
  GetLightColour(0, &v);
  ExpectVecNear(v, {0, 0, 256.0f * 76.8f / 256.0f, 0}, 1e-4f);  // copy 1 at 64 + 12.8
  GetLightDirection(1, &v);
  ExpectVecNear(v, {100, -100, 300, 1}, 0.0f);
  // The reach counts x and y only: q = 100² + 100², so z's 300 does not dim it.
  GetLightColour(1, &v);
  // q = 20000 leaves 230000 / 250000 of 100, which is 92, stored as 92 / 256.
  ExpectVecNear(v, {100 * 230000 * 0.000004f / 256, 0, 100 * 230000 * 0.000004f / 256, 0});
  EXPECT_TRUE(GetPointLightPool()[id].pointFlags & kPointLightLitCharacter);

  // Stage lights count sixteen times, capped at 255.
  GetPointLightPool()[id].pointFlags |= kPointLightStage;
  SetupCharacterLighting(cellWord, {1100, -200, 1300, 1}, 64.0f, 0);
  GetLightColour(1, &v);
  EXPECT_FLOAT_EQ(v.x, 255.0f / 256.0f);

  // Beyond the reach, without a light, or with an id past the pool: no point light.
  for (std::uint32_t flags : {cellWord, 0u, 63u << 8}) {
    // 600 along x gives q = 360000, over the 250000 limit. 63 in the id bits is id 62, one past
    // the pool.
    const float x = flags == cellWord ? 1600.0f : 1100.0f;
    SetupCharacterLighting(flags, {x, -100, 1000, 1}, 64.0f, 0);
    GetLightColour(1, &v);
    ExpectVecNear(v, {}, 0.0f);
    GetLightDirection(1, &v);
    ExpectVecNear(v, {0, 0, 0, 1}, 0.0f);
  }
}

TEST_F(Lights, FlashFadesLinearlyWithinItsRadius) {
  SetFlashLight({0, 0, 0, 1}, 6, 30, 1000.0f);
  const Vec4 near{0, 0, 500, 1}, far{0, 0, 1500, 1};
  for (int tick = 0; tick <= 30; ++tick) {
    UploadCharacterLightConstants(near);
    // Half strength at half the radius, times the share of ticks left; tick 30 is checked after
    // the flash has ended.
    const float want = 243.2f * 0.5f * float(30 - tick) / 30.0f / 256.0f;
    EXPECT_NEAR(Register(23).x, want, 1e-6f) << tick;
    // At tick 30 the direction comes from light 2 of the table again, so it is not compared.
    if (tick < 30) ExpectVecNear(Register(20), {0, 0, -1, 0}, 1e-6f);  // towards the flash
    UploadCharacterLightConstants(far);
    EXPECT_EQ(Register(23).x, 0.0f) << tick;
    TickFlashLight();
  }
  EXPECT_EQ(g_FlashLight.duration, 0);
  EXPECT_EQ(g_FlashLight.ticksLeft, 0);
}

TEST_F(Lights, CharacterLightConstants) {
  // Length 2, to show that the register gets a unit vector, turned round to point towards the
  // light.
  SetLightDirection(0, {0, 2, 0, 0});
  SetLightColour(0, {128, 64, 32, 0});
  SetLightDirection(1, {3, 0, 0, 0});
  SetAmbientColour({64, 64, 64, 0});
  UploadCharacterLightConstants({0, 0, 0, 1});
  ExpectVecNear(Register(18), {0, -1, 0, 0}, 0.0f);
  ExpectVecNear(Register(19), {-1, 0, 0, 0}, 0.0f);
  ExpectVecNear(Register(21), {0.5f, 0.25f, 0.125f, 0}, 0.0f);
  ExpectVecNear(Register(24), {0.25f, 0.25f, 0.25f, 1}, 0.0f);

  // In battle the character light comes from view 0's sun as seen from player 1.
  app.battleInputMode = 1;
  g_SunPositions[0] = {1000, -5000, 0, 0};
  InitCharacterTable();
  g_PlayerControls[0].character = 5;
  GetCharacterRecord(5)->centre = {1000, 0, 0, 1};
  UploadCharacterLightConstants({0, 0, 0, 1});
  // The table's own direction would give this same vector, so the second sun position below is
  // what tells the two sources apart.
  ExpectVecNear(Register(18), {0, -1, 0, 0}, 1e-6f);
  g_SunPositions[0] = {1000, 0, 4000, 0};
  UploadCharacterLightConstants({0, 0, 0, 1});
  ExpectVecNear(Register(18), {0, 0, 1, 0}, 1e-6f);

  UploadLightConstants();
  for (UINT r = 18; r <= 23; ++r) ExpectVecNear(Register(r), {}, 0.0f);
  // The stored alpha of 0.5 does not reach the register; the argument 0.75 does, and the getter
  // still reads 0.5 x 256 = 128.
  SetAmbientAlpha(0.5f);
  UploadAmbientConstant(0.75f);
  ExpectVecNear(Register(24), {0.25f, 0.25f, 0.25f, 0.75f}, 0.0f);
  Vec4 a{};
  GetAmbientColour(&a);
  EXPECT_EQ(a.w, 128.0f);
}

}  // namespace
