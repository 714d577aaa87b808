/*
 * Checks the beams, heads, panels and flares of flying projectiles by spawning them into real
 * pools and reading the records back. Each test starts with one fresh anchor at a fixed point;
 * sprites are then stepped either by calling their own update or by running a whole pass over the
 * pools. The difference matters, since anchors go stale over passes that nobody refreshes, while
 * direct calls leave them alone. Fixed quantities are compared with tables of literals, and
 * randomly shed puffs with rates or ratios. The kind table is tested by replaying each entry
 * against a direct call under the same random seed.
 */
#include "effects/catalogue/projectile_beams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <tuple>
#include <vector>

#include "core/random_numbers.h"
#include "effects/catalogue/anchored_glows.h"
#include "effects/catalogue/burst_emitters.h"
#include "effects/catalogue/catalogue_test_fixture.h"
#include "effects/catalogue/colour_blasts.h"
#include "effects/catalogue/ground_bursts.h"
#include "effects/catalogue/ground_flash.h"
#include "effects/catalogue/hit_flashes.h"
#include "effects/catalogue/hit_sparks.h"
#include "effects/catalogue/orbit_auras.h"
#include "effects/catalogue/smoke_puffs.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"

namespace catalogue_testing {
namespace {

// World y grows downward, so this point is 200 above zero and a raised effect has a smaller y.
const Vec4 kBeamAt{100, -200, 1500, 1};
// About (0.588, -0.196, 0.784): no component is zero and no two match, so a swapped axis or a lost
// sign shows up in the tests that compare directions.
const Vec4 kD = Vec3Normalize({3, -1, 4, 0});

// Gives every test an anchor already taken and placed at kBeamAt, as the projectile pass would
// before it calls an anchored entry. Tests that clear the anchors or move this one change shared
// effect state, which is why both ends of the fixture clear it.
class ProjectileBeams : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this check the
    // anchor calls would run on a fixture that failed to build.
    if (HasFatalFailure()) return;
    // Empties the anchor table first, so the allocation below doesn't depend on what an earlier
    // test left taken.
    ClearEffectAnchors();
    anchor = AllocEffectAnchor();
    ASSERT_GE(anchor, 0);
    // The anchor has to be fresh before a test body runs: many of the entry points return without
    // spawning on a stale one.
    UpdateEffectAnchor(anchor, kBeamAt);
  }
  // Undoes SetUp in reverse, anchors first and then the base fixture.
  void TearDown() override {
    ClearEffectAnchors();
    CatalogueTest::TearDown();
  }
  // Compares the four corners of a quad given its extents. y changes fastest: corners 0 and 1
  // share x0, corners 2 and 3 share x1. The x and y checks allow 1e-3 because callers multiply the
  // extents by a fractional size factor, while z and w must be exactly 0 and 1.
  static void ExpectCorners(const EffectObject* s, float x0, float x1, float y0, float y1) {
    const float want[4][2] = {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(s->corners[i].x, want[i][0], 1e-3f) << "corner " << i;
      EXPECT_NEAR(s->corners[i].y, want[i][1], 1e-3f) << "corner " << i;
      EXPECT_FLOAT_EQ(s->corners[i].z, 0);
      EXPECT_FLOAT_EQ(s->corners[i].w, 1);
    }
  }
  // Every live record of pools 0..5 as (pool, update, centre): what a call left behind.
  static std::vector<std::tuple<int, const void*, float, float, float>> Snapshot() {
    // Each tuple keeps the update's address as the identity of the effect, since records carry no
    // name, and the centre to show where it was put. Colours, sizes and work words are not
    // compared.
    std::vector<std::tuple<int, const void*, float, float, float>> v;
    for (int pool : {0, 1, 2})
      for (EffectObject* s : Records(pool))
        v.emplace_back(pool, reinterpret_cast<const void*>(s->update), s->centre.x, s->centre.y,
                       s->centre.z);
    // Emitters are recorded by update alone, with zeros in place of a centre, so two emitters of
    // one kind at different places look the same here.
    for (EffectEmitter* e : Records<EffectEmitter>(3))
      v.emplace_back(3, reinterpret_cast<const void*>(e->update), 0.f, 0.f, 0.f);
    // For these two pools only the number of live records is compared, stored in the x slot.
    for (int pool : {4, 5})
      v.emplace_back(pool, nullptr, static_cast<float>(CountEffectRecords(pool)), 0.f, 0.f);
    return v;
  }
  // Holds no valid index until SetUp has allocated one.
  int anchor = -1;
};

// Covers both families of beam: tilting ones, whose pitch follows the vertical part of the
// direction, and level ones, whose pitch is fixed and which only yaw.
TEST_F(ProjectileBeams, BeamsTiltAlongTheirDirectionOrLieLevel) {
  const float pi = 3.14159265f;
  // Fired straight down: yaw atan2(0, 0) = 0, pitch -pi/2 - pi/2.
  EffectObject* down = SpawnStreakBeam({0, 1, 0, 0}, anchor, kBeamAt, 19, 600, 150, 0.3f, 1);
  ASSERT_NE(down, nullptr);
  EXPECT_FLOAT_EQ(down->rotation.w, 0);
  EXPECT_NEAR(down->rotation.x, -pi, 1e-5f);
  EXPECT_EQ(down->rotationMode, 7u);
  EXPECT_FLOAT_EQ(down->rotation.y, 0.3f);
  // Level beams keep -pi/2 whatever the vertical part.
  for (float dy : {-0.9f, 0.0f, 0.9f}) {
    // Normalising scales x and z alike, so the yaw stays atan2(1, 1) = pi/4 for all three slopes
    // and only the pitch could give a tilt away.
    const Vec4 d = Vec3Normalize({1, dy, 1, 0});
    EffectObject* s = SpawnAmberBeam(d, anchor, kBeamAt, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->rotation.x, -pi / 2);
    EXPECT_NEAR(s->rotation.w, pi / 4, 1e-5f);
  }
  // Turned by pitch then yaw, a tilting beam's +y axis lies along the flight line, reaching
  // back from the head: the beam trails its projectile.
  EffectObject* t = SpawnTrailingBeam(kD, anchor, kBeamAt, 60, 300, 0);
  ASSERT_NE(t, nullptr);
  // Starts from the identity with zero spin, so the matrix holds only the beam's own pitch and
  // yaw.
  const Mat4 m = ApplyEffectRotationMode(7, MatrixIdentity(), t->rotation, 0, 0);
  // With w = 0 the axis is transformed as a direction. For kD the result should be about (-0.588,
  // 0.196, -0.784).
  const Vec4 y = Vec4Transform({0, 1, 0, 0}, m);
  EXPECT_NEAR(y.x, -kD.x, 1e-4f);
  EXPECT_NEAR(y.y, -kD.y, 1e-4f);
  EXPECT_NEAR(y.z, -kD.z, 1e-4f);
}

// One table row per spawner. Corners follow from the arguments: the streak of width 40, length 300
// and back 100 spans x -20 to 20 and y -100 to 200, while the flat beam of width 75 spans -37.5 to
// 37.5 and starts at y 0.
TEST_F(ProjectileBeams, EachBeamRowSetsItsCornersColourAndWords) {
  struct Row {
    const char* name;
    std::function<EffectObject*()> spawn;
    float x0, x1, y0, y1;  // before c
    bool scaled;           // x and y times c (work word 1)
    int alpha;  // after the colour, whose alpha wins
    // True when the row sets the guard band flag and stores its flight direction. For a false row
    // only the absence of the flag is checked.
    bool guardAndDirection;
  };
  const Row rows[] = {
      {"streak", [&] { return SpawnStreakBeam(kD, anchor, kBeamAt, 40, 300, 100, 0, 0); }, -20, 20,
       -100, 200, false, 128, true},
      {"trailing", [&] { return SpawnTrailingBeam(kD, anchor, kBeamAt, 60, 300, 0); }, -30, 30, -50,
       250, false, 128, true},
      {"amber", [&] { return SpawnAmberBeam(kD, anchor, kBeamAt, 0); }, -50, 50, 0, 600, true, 64,
       true},
      {"flat", [&] { return SpawnFlatBeam(kD, anchor, kBeamAt, 0, 75, 150, 15, 128, 35, 35, 100); },
       -37.5f, 37.5f, 0, 150, false, 100, true},
      {"scaled",
       [&] { return SpawnScaledBeam(kD, anchor, kBeamAt, 0, 150, 450, 25, 64, 128, 113, 128); },
       -75, 75, 0, 450, true, 128, true},
      {"needle", [&] { return SpawnNeedleBeam(kD, anchor, kBeamAt, 0); }, -9.25f, 9.25f, 0, 225,
       false, 128, true},
      {"sheath", [&] { return SpawnNeedleSheath(kD, anchor, kBeamAt, 0, 64); }, -12.5f, 12.5f, 0,
       325, false, 64, false},
      {"wake ring", [&] { return SpawnWakeRing(kD, anchor, kBeamAt, 0); }, -150, 150, 0, 300, false,
       32, true},
      {"wake stream", [&] { return SpawnWakeStream(kD, anchor, kBeamAt, 0); }, -75, 75, 0, 300,
       false, 32, true},
      {"wake sheet", [&] { return SpawnWakeSheet(64, kBeamAt, anchor, kD, 0); }, -100, 100, 0, 400,
       false, 64, false},
      {"wake sheet high", [&] { return SpawnWakeSheetHigh(64, kBeamAt, anchor, kD, 0); }, -50, 50,
       0, 400, false, 64, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EffectObject* s = r.spawn();
    ASSERT_NE(s, nullptr);
    // The factor is chosen inside the spawner, so it is read back from the sprite instead of
    // predicted. With c = 0.85, for example, the amber beam's far edge moves from 600 to 510 and
    // its half width from 50 to 42.5.
    const float c = r.scaled ? s->work[kSpriteWordAngle].f : 1.0f;
    if (r.scaled) {
      EXPECT_GE(c, 0.7f);
      EXPECT_LE(c, 1.0f);
    }
    ExpectCorners(s, r.x0 * c, r.x1 * c, r.y0 * c, r.y1 * c);
    EXPECT_EQ(s->alpha, static_cast<std::uint8_t>(r.alpha));
    // The mask drops the high half, which may hold a puff flag or a fade step beside the anchor
    // index.
    EXPECT_EQ(s->work[0].u & 0xFFFF, static_cast<std::uint32_t>(anchor));
    EXPECT_TRUE(s->flags & kEffectFogged);
    EXPECT_EQ((s->flags & kEffectGuardBandTest) != 0, r.guardAndDirection);
    if (r.guardAndDirection) {
      // The velocity accessor reads the same words that hold the direction for these rows, so it
      // should give kD's z, about 0.784.
      EXPECT_FLOAT_EQ(GetEffectSpriteVelocity(s).z, kD.z);
    }
  }
  // Countdown halves: the streak's puff flag, the sheets' alpha / 10.
  EXPECT_EQ(SpawnStreakBeam(kD, anchor, kBeamAt, 6, 200, 0, 0, 1)->work[0].u >> 16, 1u);
  // Integer division: 64 / 10 leaves 6 in the high half, above the anchor index.
  EXPECT_EQ(SpawnWakeSheet(64, kBeamAt, anchor, kD, 0)->work[0].u >> 16, 6u);
  EffectObject* amber = SpawnAmberBeam(kD, anchor, kBeamAt, 0);
  EXPECT_EQ(amber->blocks[0][0].colour[0][1], 75u);
}

// Kind 5 runs two effects from one entry, so it is tested here by content and order and has no row
// in the kind table test below.
TEST_F(ProjectileBeams, Kind5LaysNeedlesThenWakeStreamsOnOneAnchor) {
  const ProjectileEffect* e = FindProjectileEffect(5, false, false);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->timing, ProjectileEffectTiming::OnNewAnchor);
  e->entry(anchor, kBeamAt, kD);
  const auto all = Records(2);
  // Three needles, one sheath and five wake streams. The index checks that follow rely on Records
  // listing them in the order they were spawned.
  ASSERT_EQ(all.size(), 3u + 1u + 5u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(all[i]->update, UpdateFollowAnchor);
  EXPECT_EQ(all[3]->alpha, 64u);  // the sheath closes the needles
  for (std::size_t i = 4; i < all.size(); ++i) EXPECT_EQ(all[i]->update, UpdateWakeStream);
  for (EffectObject* s : all) EXPECT_EQ(s->work[0].u & 0xFFFF, static_cast<std::uint32_t>(anchor));

  // Each wake stream's spin is a quarter turn +- 0.066: it stands 150 above the anchor.
  const Vec4 q{300, -250, 1700, 1};
  // Moves the anchor after the spawn, so the centres checked below can only come from the update
  // following it and not from the spawn position.
  UpdateEffectAnchor(anchor, q);
  for (std::size_t i = 4; i < all.size(); ++i) {
    EXPECT_NEAR(all[i]->rotation.y, 1.5707963f, 0.0661f);
    all[i]->update(all[i]);
    // Up is negative y: -250 - 150 = -400. The height is the same for all five streams although
    // their spins differ slightly.
    EXPECT_FLOAT_EQ(all[i]->centre.y, q.y - 150);
    EXPECT_FLOAT_EQ(all[i]->centre.x, q.x);
  }
}

// Spawns nearly every anchored effect on one anchor and follows them through the anchor's life:
// refreshed, they all stay; left alone, they all go within one pass of it turning stale.
TEST_F(ProjectileBeams, EveryAnchoredSpriteEndsInTheStepAfterItsAnchorTurnsStale) {
  SpawnWakeRings(anchor, kBeamAt, kD);
  SpawnWakeStreams(anchor, kBeamAt, kD);
  SpawnNeedleBeams(anchor, kBeamAt, kD);
  SpawnTwinStreakBeams(anchor, kBeamAt, kD);
  SpawnTwinAmberBeams(anchor, kBeamAt, kD);
  SpawnBeamSparkHead(anchor, kBeamAt, kD);
  SpawnRedFanBeams(anchor, kBeamAt, kD);
  SpawnBeamOrbitHeads(anchor, kBeamAt, kD);
  SpawnJadeStarBeams(anchor, kBeamAt, kD);
  SpawnJadeBeams(anchor, kBeamAt, kD);
  SpawnVioletSparkHead(anchor, kBeamAt);
  SpawnDarkProjectileHead(anchor, kBeamAt);
  // Only updates that depend on the anchor are listed. Puffs, glows and flares shed along the way
  // live on their own clocks and would otherwise disturb the count.
  const std::vector<EffectObjectUpdate> anchored = {
      UpdateFollowAnchor, UpdateStreakBeam,   UpdateTrailingBeam,    UpdateAmberBeam,
      UpdateFlatBeam,     UpdateScaledBeam,   UpdateScaledBeamQuiet, UpdateWakeRing,
      UpdateWakeStream,   UpdateSparkHead,    UpdateOrbitingHead,    UpdateVioletHead,
      UpdateDarkHead};
  auto countAnchored = [&] {
    std::size_t n = 0;
    for (EffectObjectUpdate u : anchored) n += Count(2, u);
    return n;
  };
  const std::size_t spawned = countAnchored();
  // Makes sure there is a real crowd to lose, since the final count of zero would also hold if
  // nothing had been spawned.
  EXPECT_GT(spawned, 40u);
  // The projectile keeps the anchor fresh: everything rides it.
  for (int i = 0; i < 5; ++i) {
    // The refresh comes before each pass, so the anchor never gets the chance to go stale during
    // these five.
    UpdateEffectAnchor(anchor, kBeamAt);
    UpdateEffectObjects();
  }
  EXPECT_EQ(countAnchored(), spawned);
  // It stops: the pass that finds the anchor stale kills every one of them.
  int passes = 0;
  // Runs passes without a refresh until the anchor goes stale. The count is checked only after
  // passes that leave it fresh, because the sprites owe their end to the pass that follows.
  while (!IsEffectAnchorStale(anchor)) {
    UpdateEffectObjects();
    ++passes;
    // Stops the loop if the anchor never turns stale, which would otherwise hang the test.
    ASSERT_LT(passes, 10);
    if (!IsEffectAnchorStale(anchor)) {
      EXPECT_EQ(countAnchored(), spawned);
    }
  }
  // The one further pass in which every anchored update must see the stale anchor and end its
  // sprite.
  UpdateEffectObjects();
  EXPECT_EQ(countAnchored(), 0u);
}

TEST_F(ProjectileBeams, ShockPanelsTakeEightYawsAndMove30ATickFor16) {
  SpawnRaisedShockPanels(kBeamAt);
  const auto panels = Sprites(2, UpdateShockPanel);
  ASSERT_EQ(panels.size(), 8u);
  const float pi = 3.14159265f;
  // In spawn order: five yaws from 0 up to pi, then the three negative ones, which together fill
  // the circle in steps of an eighth of a turn.
  const float yaws[] = {0, pi / 4, pi / 2, 3 * pi / 4, pi, -pi / 4, -pi / 2, -3 * pi / 4};
  for (int i = 0; i < 8; ++i) {
    EffectObject* s = panels[i];
    EXPECT_FLOAT_EQ(s->rotation.y, yaws[i]);
    EXPECT_FLOAT_EQ(s->rotation.x, -pi / 2);
    EXPECT_EQ(s->rotationMode, 4u);
    EXPECT_FLOAT_EQ(s->centre.y, kBeamAt.y - 100);
    // Copied by value before the panel is stepped, because its centre moves in place.
    const Vec4 start = s->centre;
    // Sixteen calls move the panel and the seventeenth kills it without a further move, so it
    // covers 16 * 30 = 480. At yaw pi/4 that is about 339.4 along both x and z.
    EXPECT_EQ(CallsUntilKilled(s), 17);
    const Vec4 moved{s->centre.x - start.x, 0, s->centre.z - start.z, 0};
    EXPECT_NEAR(moved.x, 16 * 30 * std::sin(yaws[i]), 1e-2f);
    EXPECT_NEAR(moved.z, 16 * 30 * std::cos(yaws[i]), 1e-2f);
    EXPECT_EQ(s->alpha, 0u);
  }
}

// Runs each row twice from the same starting state, once through a direct call and once through
// the table entry, and expects the same records from both. A new kind needs a row here, or a place
// in the list of kinds without an effect.
TEST_F(ProjectileBeams, TheKindTableCallsEachEntryWithItsArgumentsAndTiming) {
  using Call = std::function<void(int, const Vec4&, const Vec4&)>;
  const auto once = ProjectileEffectTiming::AtFirstPass;
  const auto anchored = ProjectileEffectTiming::OnNewAnchor;
  struct Row {
    int kind;
    bool arrow, igniting;
    ProjectileEffectTiming timing;
    Call expected;
  };
  // These wrappers bring spawners that take fewer arguments to the common three-argument shape;
  // the ones that already take all three are used as they are.
  const Call impact = [](int, const Vec4& p, const Vec4&) { SpawnImpactBurst(p); };
  const Call panels = [](int, const Vec4& p, const Vec4&) { SpawnShockPanels(p); };
  const Call spiral = [](int, const Vec4& p, const Vec4&) { SpawnSpiralBurst(p); };
  const Call flash = [](int, const Vec4& p, const Vec4&) { SpawnGroundFlashEmitter(p); };
  const Call white = SpawnAnchoredFireJetWhite;
  const Call magenta = SpawnAnchoredFireJetMagenta;
  const Call dark = [](int a, const Vec4& p, const Vec4&) { SpawnDarkProjectileHead(a, p); };
  const Call fuse = [](int a, const Vec4& p, const Vec4&) { SpawnFuseGlowAt(a, p); };
  const Call burst = [](int, const Vec4& p, const Vec4&) { SpawnGroundBurstSequence(p); };
  const Call tall = [](int a, const Vec4& p, const Vec4&) { SpawnTallGlowAt(a, p); };
  // The last four rows show that an igniting arrow is looked up apart from its plain kind: kind 0
  // gives the impact burst normally but the tall glow as an igniting arrow, and kind 40 has an
  // effect only in that form.
  const Row rows[] = {
      {0, false, false, once, impact},
      {1, false, false, once, impact},
      {2, false, false, anchored, SpawnWakeRings},
      {3, false, false, once, panels},
      {43, false, false, once, panels},
      {4, false, false, anchored, SpawnWakeStreams},
      {6, false, false, once, spiral},
      {7, false, false, once, spiral},
      {8, false, false, once, flash},
      {9, false, false, once, flash},
      {10, false, false, anchored, white},
      {29, false, false, anchored, white},
      {11, false, false, anchored, magenta},
      {39, false, false, anchored, magenta},
      {12, false, false, anchored, dark},
      {41, false, false, anchored, dark},
      {42, false, false, anchored, dark},
      {13, false, false, anchored,
       [](int a, const Vec4& p, const Vec4&) { SpawnSmokeTrailProjectile(a, p); }},
      {14, false, false, anchored, fuse},
      {28, false, false, anchored, fuse},
      {15, false, false, once, burst},
      {30, false, false, once, burst},
      {48, false, false, once, burst},
      {49, false, false, once, burst},
      {18, false, false, anchored, SpawnHaloEmitter},
      {19, false, false, anchored, SpawnTwinStreakBeams},
      {20, false, false, anchored, SpawnTwinAmberBeams},
      {21, false, false, anchored, SpawnBeamSparkHead},
      {22, false, false, anchored, SpawnRedFanBeams},
      {23, false, false, anchored, SpawnBeamOrbitHeads},
      {24, false, false, anchored, SpawnJadeStarBeams},
      {25, false, false, anchored,
       [](int a, const Vec4& p, const Vec4&) { SpawnVioletSparkHead(a, p); }},
      {26, false, false, once, [](int, const Vec4& p, const Vec4&) { SpawnGroundBlastSequence(p); }},
      {27, false, false, once, [](int, const Vec4& p, const Vec4&) { SpawnFlashBurstEmitter(p); }},
      {31, false, true, anchored,
       [](int a, const Vec4& p, const Vec4&) { SpawnGlowEmitterProjectile(a, p); }},
      {37, false, false, once, [](int, const Vec4& p, const Vec4&) { SpawnRaisedShockPanels(p); }},
      {38, false, false, anchored,
       [](int a, const Vec4& p, const Vec4&) { SpawnSparkleGlowAt(a, p); }},
      {47, false, false, once,
       [](int, const Vec4& p, const Vec4&) { SpawnTwoLevelBurstEmitter(p); }},
      {50, false, false, once,
       [](int, const Vec4& p, const Vec4&) { SpawnThreeLevelBurstEmitter(p); }},
      {51, false, false, anchored,
       [](int a, const Vec4& p, const Vec4&) { SpawnBigSmokeTrailProjectile(a, p); }},
      {33, true, true, anchored, SpawnTwinNeedleStreaks},
      {34, true, true, anchored, SpawnJadeBeams},
      {0, true, true, anchored, tall},
      {40, true, true, anchored, tall},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "kind " << r.kind << (r.arrow ? " arrow" : ""));
    const ProjectileEffect* e = FindProjectileEffect(r.kind, r.arrow, r.igniting);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->timing, r.timing);
    ResetPools();
    ClearEffectAnchors();
    const int a = AllocEffectAnchor();
    UpdateEffectAnchor(a, kBeamAt);
    // Both runs draw the same random numbers, so scattered positions can be compared exactly
    // instead of within a tolerance.
    GameSrand(7);
    r.expected(a, kBeamAt, kD);
    const auto want = Snapshot();
    ResetPools();
    ClearEffectAnchors();
    const int b = AllocEffectAnchor();
    // After the clear the allocator should hand out the same slot again, so the entry gets the
    // same arguments as the direct call.
    ASSERT_EQ(a, b);
    UpdateEffectAnchor(b, kBeamAt);
    GameSrand(7);
    e->entry(b, kBeamAt, kD);
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(Snapshot(), want);
  }
  // Kinds without an entry, outside the table, or a plain arrow: nothing.
  for (int kind : {16, 17, 31, 32, 33, 34, 35, 36, 40, 44, 45, 46, -1, 52, 1000})
    EXPECT_EQ(FindProjectileEffect(kind, false, false), nullptr) << kind;
  // Being an arrow isn't enough: kind 33 has its row only while igniting.
  EXPECT_EQ(FindProjectileEffect(33, true, false), nullptr);
}

// Covers the entries that check the anchor themselves. Wake rings, wake streams and needles are
// left out of the list.
TEST_F(ProjectileBeams, FreshEntriesDoNothingOnAStaleAnchor) {
  ClearEffectAnchors();  // the fixture's anchor is free again, so stale
  ASSERT_TRUE(IsEffectAnchorStale(anchor));
  const std::function<void()> fresh[] = {
      [&] { SpawnGlowEmitterProjectile(anchor, kBeamAt); },
      [&] { SpawnDarkProjectileHead(anchor, kBeamAt); },
      [&] { SpawnSmokeTrailProjectile(anchor, kBeamAt); },
      [&] { SpawnBigSmokeTrailProjectile(anchor, kBeamAt); },
      [&] { SpawnFuseGlowAt(anchor, kBeamAt); },
      [&] { SpawnTallGlowAt(anchor, kBeamAt); },
      [&] { SpawnTwinStreakBeams(anchor, kBeamAt, kD); },
      [&] { SpawnTwinNeedleStreaks(anchor, kBeamAt, kD); },
      [&] { SpawnTwinAmberBeams(anchor, kBeamAt, kD); },
      [&] { SpawnBeamSparkHead(anchor, kBeamAt, kD); },
      [&] { SpawnRedFanBeams(anchor, kBeamAt, kD); },
      [&] { SpawnBeamOrbitHeads(anchor, kBeamAt, kD); },
      [&] { SpawnJadeStarBeams(anchor, kBeamAt, kD); },
      [&] { SpawnJadeBeams(anchor, kBeamAt, kD); },
      [&] { SpawnVioletSparkHead(anchor, kBeamAt); },
  };
  for (const auto& call : fresh) call();
  for (int pool = 0; pool < 6; ++pool) EXPECT_EQ(CountEffectRecords(pool), 0u) << pool;
  // The entries must test for staleness before they refresh the anchor with p. In the other order
  // the anchor would come back to life here.
  EXPECT_TRUE(IsEffectAnchorStale(anchor));
}

// Compares how many sprites each spawner makes on a full and on a split screen. The wakes drop
// from five to three, while the violet sparks vanish altogether.
TEST_F(ProjectileBeams, SplitScreenThinsTheWakesJadeBeamsAndVioletSparks) {
  struct Case {
    const char* name;
    std::function<void(int)> spawn;
    EffectObjectUpdate update;
    std::size_t full, split;
  };
  const Case cases[] = {
      {"wake rings", [](int a) { SpawnWakeRings(a, kBeamAt, kD); }, UpdateWakeRing, 5, 3},
      {"wake streams", [](int a) { SpawnWakeStreams(a, kBeamAt, kD); }, UpdateWakeStream, 5, 3},
      {"jade star", [](int a) { SpawnJadeStarBeams(a, kBeamAt, kD); }, UpdateScaledBeam, 6, 4},
      {"jade", [](int a) { SpawnJadeBeams(a, kBeamAt, kD); }, UpdateScaledBeamQuiet, 4, 2},
      {"violet sparks", [](int a) { SpawnVioletSparkHead(a, kBeamAt); }, UpdateVioletSpark, 10, 0},
  };
  for (const Case& c : cases) {
    for (bool split : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (split ? " split" : ""));
      // Clears the previous round's sprites, so the count belongs to this spawn alone.
      ResetPools();
      SetSplit(split);
      c.spawn(anchor);
      // Counts by update, so heads and other sprites made by the same entry don't enter into it.
      EXPECT_EQ(Count(2, c.update), split ? c.split : c.full);
    }
  }
}

TEST_F(ProjectileBeams, HeadsRideTheAnchorAndShedTheirPuffs) {
  // The orbiting head keeps its offset from the anchor and sheds its puffs at the anchor.
  EffectObject* head = SpawnOrbitingHead(kBeamAt, anchor);
  ASSERT_NE(head, nullptr);
  const Vec4 o = GetEffectSpriteVelocity(head);
  // The offset's direction is left open and only its length is fixed, at 20 from the anchor.
  EXPECT_NEAR(Length(o), 20, 1e-3f);
  const Vec4 q{-50, -300, 900, 1};
  UpdateEffectAnchor(anchor, q);
  // Calling the update directly doesn't age the anchor, so 200 steps need no refresh. The same
  // number of whole passes would have turned it stale and ended the head.
  for (int i = 0; i < 200; ++i) head->update(head);
  EXPECT_FLOAT_EQ(head->centre.x, q.x + o.x);
  EXPECT_FLOAT_EQ(head->centre.z, q.z + o.z);
  const auto puffs = Sprites(2, UpdateDriftPuff);
  ASSERT_FALSE(puffs.empty());
  // Puffs come by chance, about one step in ten. From 200 steps some 20 are expected, and anything
  // from 10 to 30 passes.
  EXPECT_NEAR(static_cast<double>(puffs.size()) / 200, 0.1, 0.05);

  // Flat beams shed a blue puff and a spark glow together.
  ResetPools();
  EffectObject* beam = SpawnFlatBeam(kD, anchor, q, 0.5f, 75, 150, 15, 128, 35, 35, 128);
  for (int i = 0; i < 200; ++i) beam->update(beam);
  // The beam itself plus two records for each glow: 20 glows, for example, mean 41 records. A puff
  // or glow shed without its partner breaks the sum.
  EXPECT_EQ(Records(2).size(), 1 + 2 * Count(2, UpdateSparkGlow));
  // Needed beside the sum, which would also hold for a beam that shed nothing: 1 = 1 + 0.
  EXPECT_GT(Count(2, UpdateSparkGlow), 0u);

  // Scaled beams leave upright flares facing along the flight.
  ResetPools();
  EffectObject* scaled = SpawnScaledBeam(kD, anchor, q, 0, 150, 150, 15, 64, 128, 113, 255);
  // Only the beam is stepped, so the flares it leaves are still as they were spawned and their
  // whole life can be measured below.
  for (int i = 0; i < 400; ++i) scaled->update(scaled);
  const auto flares = Sprites(2, UpdateFlatFlare);
  ASSERT_FALSE(flares.empty());
  EXPECT_EQ(flares[0]->rotationMode, 4u);
  // The yaw uses only the level part of the flight, atan2(3, 4) or about 0.6435 for kD; its slope
  // plays no part.
  EXPECT_FLOAT_EQ(flares[0]->rotation.y, std::atan2(kD.x, kD.z));
  // Integer division gives a step of 10, so twelve fades take off 120 of 128. The thirteenth call
  // is the one that ends the flare.
  EXPECT_EQ(GetEffectAlphaStep(flares[0]), 128 / 12);
  EXPECT_EQ(CallsUntilKilled(flares[0]), 13);
  const auto glow = SpawnSparkGlow(q, 0, 128, 128, 32);
  EXPECT_EQ(CallsUntilKilled(glow), 17);
}

}  // namespace
}  // namespace catalogue_testing
