// Weapon trails: the fit tables and the cubic fit, which swings sample which shapes for how
// long, the reach and the alphas, and the projection of a trail into a view.
#include "render/weapon_trails.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "battle/state/attack_record.h"
#include "battle/state/character_table.h"
#include "battle/state/hit_shapes.h"
#include "core/draw/texture_sets.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "platform/testing/temp_folder.h"
#include "render/camera_test_fixture.h"
#include "render/model_roster.h"
#include "render/unit_model_pool.h"
#include "save/settings_files.h"

namespace {

// Puts one visible fighter in the middle of a swing, so that a bare UpdateWeaponTrails samples
// both trails. Each test then changes the one condition it is about.
class WeaponTrails : public camera_testing::CameraFixture {
 protected:
  void SetUp() override {
    CameraFixture::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so this one has to
    // stop by itself.
    if (HasFatalFailure()) return;
    InitWeaponTrails();
    CreateWeaponTrailBuffer();
    InitCharacterTable();
    // Parity 0 makes the tick colour blocks 0 and 2.
    app.frameParity = 0;
    // Slot 3 holds character 7, a human with identity bones but bone 32 moved to (1000, 0, 0).
    bones.assign(2 * 103, MatrixIdentity());
    // The bone is moved in both parity blocks, 103 matrices apart, so the sampled positions do not
    // depend on the frame parity. Row 3 of the matrix holds the translation.
    bones[32].m[3][0] = bones[103 + 32].m[3][0] = 1000;
    swing = std::make_unique<WeaponSwingRecord>();
    for (WeaponTrail& t : swing->trails) {
      // The order matters: this call writes RGB 0 and the reset then turns it grey while keeping
      // the alpha ramp.
      InitWeaponTrailVertices(&t);
      ResetWeaponTrail(&t);
    }
    // Both trails get the same shape and bone, so any difference between them comes from the
    // swapped ends.
    swing->shapes[0] = swing->shapes[1] = &blade;
    swing->bones[0] = swing->bones[1] = 32;
    // Zeroed slots have a null weaponSwing and are skipped, which leaves the fighter's slot as the
    // one that is updated.
    std::memset(g_BattleModelSlots, 0, sizeof g_BattleModelSlots);
    BattleModelSlot& slot = g_BattleModelSlots[kSlot];
    slot.owner = 7;
    slot.skeletonType = kSkeletonHuman;
    slot.worldBlocks[0] = bones.data();
    slot.worldBlocks[1] = bones.data() + 103;
    slot.weaponSwing = swing.get();
    settings.characterCount = 15;  // 42 slots shown
    app.graphicsSettings = &settings;
    attack = {};
    attack.lastActiveFrame = 10;
    attack.shapeSelectors = 0x11;
    CharacterRecord* c = GetCharacterRecord(7);
    // The lowest action that counts as a swing; 149 resets the trails.
    c->action = 150;
    c->frame = 5;
    // Must not be null, since a missing row is treated as one whose flags stop the trail.
    c->actionEntry = motionRow;
    c->attack = &attack;
  }
  void TearDown() override {
    // The slot points at bones and swing, which die with the fixture, so the global table must let
    // go of them.
    std::memset(g_BattleModelSlots, 0, sizeof g_BattleModelSlots);
    app.graphicsSettings = nullptr;
    InitCharacterTable();
    ReleaseWeaponTrailBuffer();
    ReleaseWeaponTrails();
    CameraFixture::TearDown();
  }
  CharacterRecord* Owner() { return GetCharacterRecord(7); }
  WeaponTrail& Trail(int k) { return swing->trails[k]; }
  // Where the newest sample of the first (0) or second (1) point of trail k lies.
  Vec4 Newest(int k, int point) {
    const WeaponTrail& t = Trail(k);
    return {t.samples[3 * point][0], t.samples[3 * point + 1][0], t.samples[3 * point + 2][0], 1};
  }

  // Half the y and z extents bring the middle line to y 0 and z 5. Along x the blade runs from 10
  // to 110 at reach 1 and to 210 at reach 2.
  HitShape blade{{10, -4, 2}, {100, 8, 6}};
  AttackRecord attack{};
  // The first four bytes are the flags the tick reads; all zero lets a swing through.
  std::uint8_t motionRow[16] = {};
  std::vector<Mat4> bones;
  std::unique_ptr<WeaponSwingRecord> swing;
  GraphicsSettings settings;
  // Chosen between the two visible counts the tests use: shown among 42 slots, hidden when there
  // are 22.
  static constexpr int kSlot = 30;
};

TEST_F(WeaponTrails, TheFitTablesFactorGIntoUTransposeDU) {
  const float(*f)[4] = GetTrailFitFactors();
  EXPECT_FLOAT_EQ(f[0][0], 8.0f) << "D[0] is G[0][0]: eight samples";
  double g[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      g[i][j] = 0;
      // Computes the power sums again in double precision, apart from the code under test; pow(0,
      // 0) is 1 here too.
      for (int k = 0; k < 8; ++k) g[i][j] += std::pow(k / 7.0, i + j);
    }
  // U unit upper-triangular above the diagonal, D on it.
  auto u = [&](int i, int j) { return i == j ? 1.0 : i < j ? double(f[i][j]) : 0.0; };
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // Multiplies the factors back together: entry (i, j) of U^T D U.
      double sum = 0;
      for (int e = 0; e < 4; ++e) sum += u(e, i) * f[e][e] * u(e, j);
      // The tolerance grows with the entry, to 8e-4 for G[0][0] = 8.
      EXPECT_NEAR(sum, g[i][j], 1e-4 * std::max(1.0, g[i][j])) << i << "," << j;
    }
  EXPECT_FLOAT_EQ(GetTrailFitPowers()[0][5], 1.0f);
  // Compared with a tolerance because seven times the float nearest 1/7 need not be exactly 1.
  EXPECT_NEAR(GetTrailFitPowers()[2][7], 1.0f, 1e-6f);
}

TEST_F(WeaponTrails, TheFitFindsAConstantAndAKnownCubic) {
  float y[8], c[4];
  // A constant must come back as the t^0 coefficient alone, with the three higher ones near zero.
  for (float& v : y) v = 42.5f;
  FitTrailCurve(y, c);
  EXPECT_NEAR(c[3], 42.5f, 1e-3f);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], 0.0f, 1e-2f) << i;
  // p(t) = 3t^3 - 2t^2 + 5t - 7 sampled at t = k / 7.
  for (int k = 0; k < 8; ++k) {
    const float t = k / 7.0f;
    // The samples lie exactly on a cubic, so the least-squares error can reach zero and the fit
    // must return these very coefficients, highest power first.
    y[k] = ((3 * t - 2) * t + 5) * t - 7;
  }
  FitTrailCurve(y, c);
  EXPECT_NEAR(c[0], 3, 2e-3f);
  EXPECT_NEAR(c[1], -2, 2e-3f);
  EXPECT_NEAR(c[2], 5, 2e-3f);
  EXPECT_NEAR(c[3], -7, 2e-3f);
  // t = 0.5 falls between the samples at 3/7 and 4/7, so this checks the curve itself; the
  // expected value is -4.625.
  EXPECT_NEAR(EvaluateTrailCurve(c, 0.5f), ((3 * 0.5f - 2) * 0.5f + 5) * 0.5f - 7, 1e-3f);
}

TEST_F(WeaponTrails, ASwingSamplesUntilEightFramesAfterItsLastActiveFrame) {
  UpdateWeaponTrails();
  EXPECT_EQ(Trail(0).sampleCount, 1);
  // The first sample fills the history: every channel is constant.
  for (int ch = 0; ch < kTrailChannels; ++ch)
    for (int k = 1; k < kTrailSamples; ++k)
      EXPECT_EQ(Trail(0).samples[ch][k], Trail(0).samples[ch][0]);
  // Base (10, -4 + 4, 2 + 3) and the blade's end (10 + 100, 0, 5), moved by the bone.
  EXPECT_FLOAT_EQ(Newest(0, 0).x, 1010);
  EXPECT_FLOAT_EQ(Newest(0, 0).y, 0);
  EXPECT_FLOAT_EQ(Newest(0, 0).z, 5);
  EXPECT_FLOAT_EQ(Newest(0, 1).x, 1110);
  // Trail 1 has the two points the other way round.
  EXPECT_FLOAT_EQ(Newest(1, 0).x, 1110);
  EXPECT_FLOAT_EQ(Newest(1, 1).x, 1010);
  // Ten ticks in all, yet the count stays at the length of the history.
  for (int i = 0; i < 9; ++i) UpdateWeaponTrails();
  EXPECT_EQ(Trail(0).sampleCount, 8);
  Owner()->frame = 18;  // last active frame + 8
  UpdateWeaponTrails();
  EXPECT_EQ(Trail(0).sampleCount, 8);
  // One frame past the limit, as 19 > 10 + 8: both trails empty at once rather than shrinking
  // sample by sample.
  Owner()->frame = 19;
  UpdateWeaponTrails();
  EXPECT_EQ(Trail(0).sampleCount, 0);
  EXPECT_EQ(Trail(1).sampleCount, 0);
  EXPECT_EQ(Trail(0).samples[0][0], 0.0f);
}

TEST_F(WeaponTrails, WhatStopsOrKeepsATrail) {
  struct Case {
    const char* what;
    std::uint32_t flags;
    std::uint8_t selectors;
    int action;
    std::uint32_t motionFlags;
    // One tick follows a reset, so 1 means the trail was sampled and 0 that it was reset.
    int count0, count1;
  };
  const Case cases[] = {
      {"weapon shapes", 0, 0x11, 150, 0, 1, 1},
      {"selector 0 in slot 1", 0, 0x01, 150, 0, 1, 0},
      {"body shapes", 0, 0x22, 150, 0, 1, 1},
      {"ranged with body shapes", 0x40000, 0x22, 150, 0, 0, 0},
      {"ranged with its weapon", 0x40000, 0x21, 150, 0, 1, 0},
      {"not an attack motion", 0, 0x11, 149, 0, 0, 0},
      {"motion row flag 0x80000000", 0, 0x11, 150, 0x80000000u, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without the resets a count would carry over from the case before.
    ResetWeaponTrail(&Trail(0));
    ResetWeaponTrail(&Trail(1));
    attack.flags = c.flags;
    attack.shapeSelectors = c.selectors;
    Owner()->action = static_cast<std::int16_t>(c.action);
    // Copied in as raw bytes because the tick reads the flags from memory through actionEntry.
    std::memcpy(motionRow, &c.motionFlags, 4);
    UpdateWeaponTrails();
    EXPECT_EQ(Trail(0).sampleCount, c.count0);
    EXPECT_EQ(Trail(1).sampleCount, c.count1);
  }
  // A null weapon shape pointer resets too, and so does a slot past the visible count.
  attack = {};
  // Clearing the attack also cleared the fixture's values, so the frame limit and the selectors
  // are set again.
  attack.lastActiveFrame = 10;
  attack.shapeSelectors = 0x11;
  // The last case left the stopping flag in the row; if it stayed, both trails would reset and the
  // null shape would prove nothing.
  std::memset(motionRow, 0, 4);
  Owner()->action = 150;
  swing->shapes[1] = nullptr;
  UpdateWeaponTrails();
  EXPECT_EQ(Trail(0).sampleCount, 1);
  EXPECT_EQ(Trail(1).sampleCount, 0);
  settings.characterCount = 0;  // 22 slots shown
  // A count of 2 would mean the hidden slot was sampled, and 0 that it was reset.
  UpdateWeaponTrails();
  EXPECT_EQ(Trail(0).sampleCount, 1) << "the slot is not shown: left as it was";
}

TEST_F(WeaponTrails, ReachAndAlphasFollowTheAttack) {
  struct Case {
    std::uint32_t flags;
    std::uint8_t longReach;
    float reach;
    bool heavy;
  };
  // The first case sets both flag 0x800 and longReach: the expected 2.0 shows that the flag
  // decides and the factors are not combined.
  const Case cases[] = {{0x800, 1, 2.0f, false},
                        {0, 1, 1.5f, false},
                        {0, 0, 1.0f, false},
                        {0x4, 0, 1.0f, true},
                        {0x400000, 0, 1.0f, true}};
  for (const Case& c : cases) {
    ResetWeaponTrail(&Trail(0));
    attack.flags = c.flags;
    Owner()->longReach = c.longReach;
    UpdateWeaponTrails();
    // The base stays at 1010 and only the far end moves, for example to 1210 at reach 2.
    EXPECT_FLOAT_EQ(Newest(0, 1).x, 1010 + c.reach * 100) << c.flags;
    for (int block : {0, 2}) {
      const TrailVertex* v = Trail(0).blocks[block];
      for (int i = 0; i <= 16; ++i) {
        // The same integer arithmetic as the tick: at i = 4 a heavy swing has 191 and 47, a light
        // one 48 and 12.
        const std::uint32_t a = c.heavy ? (16 - i) * 255 / 16 : (16 - i) * 4;
        EXPECT_EQ(v[2 * i].colour, (a >> 2) << 24 | 0x7F7F7F) << i;
        EXPECT_EQ(v[2 * i + 1].colour, a << 24 | 0x7F7F7F) << i;
      }
    }
    // The other parity's blocks kept the reset's grey.
    EXPECT_EQ(Trail(0).blocks[1][0].colour, 16u << 24 | 0x808080);
  }
}

TEST_F(WeaponTrails, TheFixedVertexDataAndTheReset) {
  WeaponTrail t{};
  InitWeaponTrailVertices(&t);
  for (const auto& block : t.blocks) {
    // Vertices 10 and 11 are the two edges of step 5, so their alphas are 16 - 5 = 11 and four
    // times that.
    EXPECT_FLOAT_EQ(block[10].u, 5 * 0.0625f);
    EXPECT_FLOAT_EQ(block[10].v, 0);
    EXPECT_FLOAT_EQ(block[11].v, 1);
    EXPECT_EQ(block[10].colour, 11u << 24);
    EXPECT_EQ(block[11].colour, 44u << 24);
  }
  // Gives the reset something to clear; the vertices checked afterwards are in the last block, so
  // the loop has to reach it.
  t.sampleCount = 5;
  t.samples[2][3] = 1;
  ResetWeaponTrail(&t);
  EXPECT_EQ(t.sampleCount, 0);
  EXPECT_EQ(t.samples[2][3], 0.0f);
  EXPECT_EQ(t.blocks[3][11].colour, 44u << 24 | 0x808080);
}

// A projection with w = z: the point (100, 50, 200) lands at clip (0.5, 0.25, 1) with
// rhw 1/200. View 2 (the lower split-screen half, top 240) fills block 2 + parity.
TEST_F(WeaponTrails, APointProjectsThroughTheViewsCamera) {
  Mat4 m{};
  m.m[0][0] = m.m[1][1] = m.m[2][2] = 1;
  // With row vectors this entry copies z into w, so the divide is by the point's depth.
  m.m[2][3] = 1;
  for (int view : {0, 2}) {
    SCOPED_TRACE(view);
    GetCameraViewTransform(view)->viewProjection = m;
    g_Cameras[view].viewportX = 0;
    g_Cameras[view].viewportY = view == 2 ? 240 : 0;
    g_Cameras[view].viewportWidth = 640;
    g_Cameras[view].viewportHeight = view == 2 ? 240 : 480;
    app.frameParity = 1;
    WeaponTrail& t = Trail(0);
    ResetWeaponTrail(&t);
    // Any count above 0 lets the draw go ahead; it does not change the shape of the strip.
    t.sampleCount = 3;
    const float point[6] = {100, 50, 200, 100, 50, 200};
    // The reset left the other coefficients at 0, so each curve is constant and all 34 vertices
    // land on the same point.
    for (int ch = 0; ch < 6; ++ch) t.coefficients[ch][3] = point[ch];
    state->ClearDraws();
    DrawWeaponTrail(view, &t);
    // The last vertex, step 16 of the second end: it is right only if the loops run to the end and
    // read channels 3 to 5.
    const TrailVertex& v = t.blocks[(view == 2 ? 2 : 0) + 1][33];
    const float height = view == 2 ? 240.0f : 480.0f;
    EXPECT_FLOAT_EQ(v.x, 1.5f * 640 * 0.5f);
    // View 0 gives 0.75 x 240 = 180; view 2 gives 0.75 x 120 + 240 = 330.
    EXPECT_FLOAT_EQ(v.y, 0.75f * height * 0.5f + (view == 2 ? 240 : 0));
    EXPECT_FLOAT_EQ(v.z, 1.0f);
    EXPECT_FLOAT_EQ(v.rhw, 1.0f / 200);
    ASSERT_EQ(state->Draws().size(), 1u);
    const auto& d = state->Draws()[0];
    EXPECT_EQ(d.call.type, D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(d.call.primitiveCount, 32u);
    EXPECT_EQ(d.state->stream0.buffer, GetWeaponTrailBuffer());
    EXPECT_EQ(d.state->stream0.stride, 28u);
    EXPECT_EQ(d.state->RenderState(D3DRS_DESTBLEND), DWORD{D3DBLEND_ONE});
    EXPECT_EQ(d.state->RenderState(D3DRS_SRCBLEND), DWORD{D3DBLEND_SRCALPHA});
    EXPECT_EQ(d.state->RenderState(D3DRS_ZWRITEENABLE), DWORD{FALSE});
    EXPECT_EQ(d.state->RenderState(D3DRS_FOGENABLE), DWORD{FALSE});
    EXPECT_EQ(d.state->StageState(0, D3DTSS_COLOROP), DWORD{D3DTOP_MODULATE2X});
    EXPECT_EQ(d.state->vertexShader, nullptr);
  }
  // A point on the eye's plane (w 0) leaves its vertex where the last draw put it.
  WeaponTrail& t = Trail(0);
  // Both ends get z = 0, and under this matrix w equals z.
  t.coefficients[2][3] = t.coefficients[5][3] = 0;
  DrawWeaponTrail(0, &t);
  // Block 1 belongs to view 0 at parity 1. The draw for view 2 wrote block 3 and the reset touched
  // colours alone, so view 0's positions are still here.
  const TrailVertex& kept = t.blocks[1][33];
  EXPECT_FLOAT_EQ(kept.x, 1.5f * 640 * 0.5f);
  EXPECT_FLOAT_EQ(kept.y, 0.75f * 480 * 0.5f);
  EXPECT_FLOAT_EQ(kept.rhw, 1.0f / 200);
  // An empty trail draws nothing.
  state->ClearDraws();
  ResetWeaponTrail(&Trail(0));
  DrawWeaponTrail(0, &Trail(0));
  EXPECT_TRUE(state->Draws().empty());
}

// The trail texture goes through the texture set's checks: a file that is not a group file is
// refused and trails draw untextured; a good one is bound when a trail draws.
TEST_F(WeaponTrails, TheTrailTextureIsCheckedAndBound) {
  // The texture is read into the load heap, and loading gives up early when that heap does not
  // exist.
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  platform::testing::TempFolder folder;
  const std::string oldRoot = GetMediaRoot();
  std::filesystem::create_directories(folder / "media");
  // The table is indexed by file id, so it must reach as far as the texture's id; the other places
  // hold a filler name.
  std::vector<std::string> names(kTrailTextureFile + 1, "none.bin");
  names[kTrailTextureFile] = "locustex.xft";
  SetMediaFileTable(names);
  SetMediaRoot(folder.path());
  SetMediaLogFile(nullptr);
  // Puts new bytes in place and loads them. Sizes are refreshed first because a size of 0 stops
  // the load, and the release is needed because InitWeaponTrails keeps a texture it already holds.
  const auto install = [&](const std::vector<std::uint8_t>& bytes) {
    std::ofstream(folder / "media/locustex.xft", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    InitMediaFileSizes();
    ReleaseWeaponTrails();
    InitWeaponTrails();
  };
  WeaponTrail& t = Trail(0);
  // Set directly, so the draws below need no battle tick.
  t.sampleCount = 1;
  t.coefficients[2][3] = t.coefficients[5][3] = 1;  // w = 1 under the default camera

  install(std::vector<std::uint8_t>(64, 0x5A));
  EXPECT_EQ(GetWeaponTrailTextureIndex(), -1);
  state->ClearDraws();
  // A refused texture must not suppress the trail: the draw still happens, with null bound.
  DrawWeaponTrail(0, &t);
  ASSERT_EQ(state->Draws().size(), 1u);
  EXPECT_EQ(state->Draws()[0].state->textures[0], nullptr);

  // One 16 x 16 true-colour image: count 1 at 12, its header at 32, texels at 64.
  std::vector<std::uint8_t> group(64 + 16 * 16 * 4, 0x80);
  // Clears the first 64 bytes for the fields below and leaves the texels at 0x80.
  std::memset(group.data(), 0, 64);
  group[12] = 1;
  group[16] = 32;
  group[32] = group[34] = 16;
  group[41] = 32;
  group[44] = 64;
  install(group);
  const int index = GetWeaponTrailTextureIndex();
  // Fatal on failure, because the index is used as a subscript below.
  ASSERT_GE(index, 0);
  state->ClearDraws();
  DrawWeaponTrail(0, &t);
  ASSERT_EQ(state->Draws().size(), 1u);
  EXPECT_EQ(state->Draws()[0].state->textures[0], g_ModelTextureList.entries[index].frames[0]);
  // Released and started again, it takes the same place in the list.
  ReleaseWeaponTrails();
  // The entry was the last one, so the release shortened the list instead of leaving a gap.
  EXPECT_EQ(g_ModelTextureList.entriesUsed, index);
  InitWeaponTrails();
  EXPECT_EQ(GetWeaponTrailTextureIndex(), index);
  // The fixture's TearDown releases again, which does nothing once the file block is gone.
  ReleaseWeaponTrails();
  ReleaseModelTextureList();
  // The media root, file table and sizes are global and TearDown does not restore them, so it is
  // done here.
  SetMediaRoot(oldRoot);
  SetMediaFileTable({});
  InitMediaFileSizes();
}

}  // namespace
