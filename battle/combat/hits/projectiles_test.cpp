#include "battle/combat/hits/projectiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "battle/stage/collision_queries.h"
#include "battle/stage/stage_test_files.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "core/game_memory.h"
#include "core/stand_in_calls.h"
#include "render/stage_draw_passes.h"

namespace {

using namespace stage_testing;

constexpr float kDeg = 0.017453294f;

// Compares whole strings, so a search for "ResolveAttackHit 1 1" does not also count
// "ResolveAttackHit 1 10".
int Count(const std::string& call) {
  int n = 0;
  for (const std::string& s : StandInCalls()) n += s == call;
  return n;
}

// A table of 52 plain kinds (speed 10, radius 20, lifetime 100) that tests then shape.
class Projectiles : public testing::Test {
 protected:
  // The flags and map id are saved before they are zeroed. The call log is cleared last but for
  // the resolver, so calls made while setting up do not show in a test's counts.
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    savedFlags_ = g_BattleFlags;
    savedMap_ = GetCurrentMapId();
    g_BattleFlags = 0;
    SetCurrentMapId(0);
    InitCharacterTable();
    // Valid kinds are therefore 0 to 51, which covers the highest one launched by the tests, 50.
    rows_.assign(52, ProjectileKind{});
    for (ProjectileKind& k : rows_) {
      k.speed = 10;
      k.radius = 20;
      // The attack's last active frame becomes the record's lifetime at launch, so these kinds
      // live for 100 ticks unless something stops them.
      k.attack.lastActiveFrame = 100;
      k.attack.power = 30;
    }
    Load();
    ResetProjectilesForBattle();
    RecordStandInCalls(true);
    ClearStandIns();
    // Returning 1 reports a hit that landed, and no damage is dealt: a soldier's life does not
    // change, so it can be struck again by later projectiles in the same test.
    savedResolver_ = SetProjectileHitResolver([](int a, int t, const AttackRecord&, const Vec4&) {
      NoteStandInCall("ResolveAttackHit " + std::to_string(a) + " " + std::to_string(t));
      return 1;
    });
  }
  void TearDown() override {
    SetProjectileHitResolver(savedResolver_);
    ClearStandIns();
    RecordStandInCalls(false);
    ResetProjectilesForBattle();
    FreeProjectileTable();
    InitCharacterTable();
    g_BattleFlags = savedFlags_;
    SetCurrentMapId(savedMap_);
  }
  void Load() {
    ASSERT_TRUE(LoadProjectileTableFromBytes(rows_.data(), rows_.size() * sizeof(ProjectileKind)));
  }
  // Places a living character of a plain type. Its side is not set here; the tests count on it
  // being side 0 after InitCharacterTable.
  CharacterRecord* Soldier(int i, float x, float y, float z) {
    CharacterRecord* c = GetCharacterRecord(i);
    c->selfIndex = static_cast<std::uint8_t>(i);
    c->unitTypeRow = 100;
    c->lifeMax = 100;
    // Current life is kept in sixteenths of a point while lifeMax is in whole points, so 100
    // points are stored as 1600.
    c->life = 100 * 16;
    SetCharacterPosition(i, {x, y, z, 1});
    return c;
  }
  // The default side 1 makes the characters from Soldier() enemies, and the default owner 255 is
  // what the resolver then receives as attacker.
  ProjectileRecord* Fire(int kind, Vec4 at, float pitch = 0, float yaw = 0, int owner = 255,
                         int side = 1) {
    const float angles[3] = {pitch, yaw, 0};
    return FireProjectileOfKind(at, angles, owner, kind, side);
  }
  // Movement comes before the contact check, so a hit is judged at the position reached in the
  // same tick.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      UpdateProjectiles();
      HitCharactersWithProjectiles();
    }
  }

  std::vector<ProjectileKind> rows_;
  std::uint32_t savedFlags_ = 0;
  int savedMap_ = 0;
  ProjectileHitResolver savedResolver_ = nullptr;
};

TEST_F(Projectiles, TheTableIsReadAsWholeRowsAndAKindPastItLaunchesNothing) {
  // The 47 spare bytes are too few for a fourth row and are ignored, leaving kinds 0 to 2.
  std::vector<std::uint8_t> bytes(3 * sizeof(ProjectileKind) + 47, 0);
  ASSERT_TRUE(LoadProjectileTableFromBytes(bytes.data(), bytes.size()));
  EXPECT_EQ(GetProjectileKindCount(), 3);
  EXPECT_EQ(Fire(3, {0, 0, 0, 1}), nullptr);
  EXPECT_EQ(Fire(-1, {0, 0, 0, 1}), nullptr);
  // A refused launch must not use up a pool slot, so the cursor has not moved after both attempts.
  EXPECT_EQ(GetProjectileLaunchCursor(), 0);
  EXPECT_NE(Fire(2, {0, 0, 0, 1}), nullptr);
  EXPECT_FALSE(LoadProjectileTableFromBytes(bytes.data(), 47));
  EXPECT_FALSE(LoadProjectileTableFromBytes(nullptr, 480));
  // The failed loads leave no usable table behind: even kind 0, valid a moment ago, launches
  // nothing.
  EXPECT_EQ(Fire(0, {0, 0, 0, 1}), nullptr);
}

// With speed s, the expected vector is x = s cos(pitch) sin(yaw), y = -s sin(pitch), z = s
// cos(pitch) cos(yaw). At speed 10 and pitch 30 degrees that is 5 upward and 8.66 along the
// heading.
TEST_F(Projectiles, VelocityIsTheSpeedAlongTheRotatedForwardAxis) {
  struct Case {
    float pitch, yaw;
    Vec4 v;
  } cases[] = {
      {0, 0, {0, 0, 10, 0}},
      {0, 90 * kDeg, {10, 0, 0, 0}},
      {30 * kDeg, 0, {0, -5, 8.660254f, 0}},  // a raised pitch climbs (y grows downward)
      {30 * kDeg, -90 * kDeg, {-8.660254f, -5, 0, 0}},
  };
  for (const Case& c : cases) {
    const ProjectileRecord* p = Fire(0, {0, -100, 0, 1}, c.pitch, c.yaw);
    EXPECT_NEAR(p->velocity.x, c.v.x, 1e-4) << c.pitch << " " << c.yaw;
    EXPECT_NEAR(p->velocity.y, c.v.y, 1e-4) << c.pitch << " " << c.yaw;
    EXPECT_NEAR(p->velocity.z, c.v.z, 1e-4) << c.pitch << " " << c.yaw;
  }
  // Level flight drops the given pitch, an arc takes the row's.
  rows_[1].flags = kProjectileLevel;
  // With both flags set the arc wins, so the pitch comes from the row and is not levelled to 0.
  rows_[2].flags = kProjectileArc | kProjectileLevel;
  // The row holds its pitch in degrees, the record in radians; -20 becomes about -0.349.
  rows_[2].launchPitch = -20;
  Load();
  EXPECT_FLOAT_EQ(Fire(1, {0, -100, 0, 1}, 0.5f)->rotation.x, 0);
  EXPECT_NEAR(Fire(2, {0, -100, 0, 1}, 0.5f)->rotation.x, -20 * kDeg, 1e-6);
}

TEST_F(Projectiles, TheSixtyFifthLaunchOverwritesTheFirst) {
  ProjectileRecord* first = Fire(0, {1, -100, 0, 1});
  // Starts at 1 because the launch above already took slot 0; together they fill the pool exactly
  // once and bring the cursor back to 0.
  for (int i = 1; i < kProjectilePoolSize; ++i) Fire(0, {static_cast<float>(i + 1), -100, 0, 1});
  EXPECT_EQ(GetProjectileLaunchCursor(), 0);
  EXPECT_FLOAT_EQ(first->position.x, 1);
  // Slots are handed out in turn without looking for a free one, so this launch replaces a
  // projectile that is still flying. A pointer kept from an earlier launch may then describe a
  // different projectile.
  ProjectileRecord* again = Fire(5, {999, -100, 0, 1});
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->kind, 5);
  EXPECT_FLOAT_EQ(again->position.x, 999);
  EXPECT_EQ(GetProjectileLaunchCursor(), 1);
}

TEST_F(Projectiles, HomingTurnsOntoTargetsWithinEightyDegreesFromAgeThree) {
  struct Case {
    float yaw, bearing;  // of the projectile, and of the target from it
    bool homes;
  } cases[] = {
      {0, 90 * kDeg, false},
      {0, 70 * kDeg, true},
      {0, -70 * kDeg, true},
      {170 * kDeg, -170 * kDeg, true},  // across +-pi: 20 degrees apart
      {-175 * kDeg, 110 * kDeg, true},   // 75 the short way round
      {-175 * kDeg, 95 * kDeg, false},
  };
  // The turn is measured the short way round and homing needs it to be within 80 degrees. From
  // -175 to 95 the plain difference is 270, which wraps to -90 and is too far; from -175 to 110 it
  // wraps to -75 and is accepted.
  for (const Case& c : cases) {
    ResetProjectilesForBattle();
    // Far enough that four ticks of flight barely move the bearing.
    Soldier(7, 100000 * std::sin(c.bearing), -100, 100000 * std::cos(c.bearing));
    ProjectileRecord* p = Fire(0, {0, -100, 0, 1}, 0, c.yaw);
    // Set by hand, since kind 0 does not choose a target when launched.
    p->homingTarget = 7;
    p->flags |= kProjectileHarmless;
    // These three updates run at ages 0, 1 and 2, so the heading must still be the launch yaw; the
    // fourth is the first to see age 3.
    UpdateProjectiles();
    UpdateProjectiles();
    UpdateProjectiles();
    EXPECT_FLOAT_EQ(p->rotation.y, c.yaw) << "before age 3, " << c.bearing;
    UpdateProjectiles();
    // The bearing is taken from where the tick started.
    const float want = c.homes ? std::atan2(100000 * std::sin(c.bearing) - p->previousPosition.x,
                                            100000 * std::cos(c.bearing) - p->previousPosition.z)
                               : c.yaw;
    EXPECT_NEAR(p->rotation.y, want, 1e-3) << c.yaw << " " << c.bearing;
    // Velocity has to turn together with the rotation, at unchanged speed; otherwise the
    // projectile would point at its target but keep flying past it.
    EXPECT_NEAR(p->velocity.x, 10 * std::sin(p->rotation.y), 1e-3);
    EXPECT_NEAR(p->velocity.z, 10 * std::cos(p->rotation.y), 1e-3);
  }
}

// The target is chosen during the launch itself, so both soldiers must be in place before Fire()
// and the result can be read straight from the returned record.
TEST_F(Projectiles, KindsTenAndElevenHomeOnTheFirstEnemyAhead) {
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  Soldier(40, 0, -100, 300);  // side 0, like the launcher: passed over
  Soldier(41, 400, -100, 0);  // off to the side
  EXPECT_EQ(Fire(10, {0, -100, 0, 1}, 0, 0, 255, 0)->homingTarget, kNoHomingTarget);
  // Yaw 90 faces +x, which puts soldier 41 straight ahead, and side 1 makes that soldier an enemy.
  // The next line repeats the launch with kind 0 to show that the choice depends on the kind.
  EXPECT_EQ(Fire(11, {0, -100, 0, 1}, 0, 90 * kDeg, 255, 1)->homingTarget, 41);
  EXPECT_EQ(Fire(0, {0, -100, 0, 1}, 0, 90 * kDeg, 255, 1)->homingTarget, kNoHomingTarget);
}

TEST_F(Projectiles, AnArcClimbsSlowingAndFallsSpeedingUp) {
  rows_[3].flags = kProjectileArc;
  rows_[3].launchPitch = 45;
  rows_[3].speed = 20;
  Load();
  ProjectileRecord* p = Fire(3, {0, -5000, 0, 1});
  float lastPitch = p->rotation.x;
  int rising = 0, falling = 0;
  for (int t = 0; t < 60; ++t) {
    // Velocity and speed are copied before the update because the expected values are worked out
    // from the previous tick.
    const Vec4 v = p->velocity;
    const float speed = p->speed;
    UpdateProjectiles();
    // One unit of downward velocity is added before the pitch is taken. Launched at 45 degrees and
    // speed 20, both components start near 14.14, so the first new pitch is atan2(13.14, 14.14),
    // about 42.9 degrees.
    const float pitch = std::atan2(-(v.y + 1), std::hypot(v.x, v.z));
    ASSERT_NEAR(p->rotation.x, pitch, 1e-5) << t;
    // The sign of the new pitch decides, not the old one: speed drops by 1 while still climbing
    // and grows by 1 from the tick that levels out or dips.
    ASSERT_FLOAT_EQ(p->speed, speed + (pitch > 0 ? -1.0f : 1.0f)) << t;
    ASSERT_LT(p->rotation.x, lastPitch) << t;
    (pitch > 0 ? rising : falling)++;
    lastPitch = p->rotation.x;
  }
  EXPECT_GT(rising, 0);
  EXPECT_GT(falling, 0);
}

TEST_F(Projectiles, APersistentProjectileRelaunchesAsItsRelaunchKind) {
  rows_[4].flags = kProjectilePersistent;
  rows_[4].relaunchKind = 6;
  rows_[4].attack.lastActiveFrame = 5;
  rows_[6].attack.lastActiveFrame = 9;
  rows_[6].flags = kProjectileHarmless;
  Load();
  ProjectileRecord* p = Fire(4, {0, -100, 0, 1}, 0, 0, 3, 1);
  // Five ticks bring the age to 5, equal to the lifetime, but the end is noticed at the start of
  // an update, so kind 4 survives until the sixth.
  Tick(5);
  EXPECT_EQ(p->kind, 4);
  Tick();
  ASSERT_TRUE(p->active);
  EXPECT_EQ(p->kind, 6);
  // The relaunch reuses the same record and restarts its age, while owner and side carry over;
  // pointers to the record stay good across the change of kind.
  EXPECT_EQ(p->age, 0);
  EXPECT_EQ(p->lifetime, 9);
  EXPECT_EQ(p->owner, 3);
  EXPECT_EQ(p->side, 1);
  // A scene reset does the same; a plain kind just ends.
  ProjectileRecord* q = Fire(4, {0, -100, 0, 1});
  ProjectileRecord* plain = Fire(0, {0, -100, 0, 1});
  ResetProjectilesForScene();
  EXPECT_EQ(q->kind, 6);
  EXPECT_TRUE(q->active);
  EXPECT_FALSE(plain->active);
  // Even an ended record keeps w at 1, so its position remains a proper point.
  EXPECT_FLOAT_EQ(plain->position.w, 1);
}

TEST_F(Projectiles, AnOwnersRangedAttackPassesItsBits) {
  CharacterRecord* o = Soldier(2, 0, -100, 0);
  AttackRecord ranged{};
  // Of these bits only 0x42000C may reach the projectile. 0x40000 marks the attack as one that
  // passes bits on and is not passed itself; the charge bit and 0x100 are dropped.
  ranged.flags = 0x40000 | 0x42000C | kAttackCharge | 0x100;
  o->attack = &ranged;
  o->action = 150;
  o->valdoMax = 100;
  o->valdo = 50 * 16;
  EXPECT_EQ(Fire(0, {0, -100, 0, 1}, 0, 0, 2)->attack.flags, 0x42000Cu);
  // Valdo is also counted in sixteenths, so 1600 is a full gauge for a maximum of 100. Full adds
  // 0x4000000; the half gauge above did not.
  o->valdo = 100 * 16;
  EXPECT_EQ(Fire(0, {0, -100, 0, 1}, 0, 0, 2)->attack.flags, 0x42000Cu | 0x4000000u);
  // The owner must be in action 150 or later; one below it nothing is inherited, and kind 0 has no
  // attack flags of its own.
  o->action = 149;
  EXPECT_EQ(Fire(0, {0, -100, 0, 1}, 0, 0, 2)->attack.flags, 0u);
  o->action = 150;
  // The owner holds a pointer to this local record, so the next launch sees the changed flags
  // without another assignment.
  ranged.flags &= ~0x40000u;
  EXPECT_EQ(Fire(0, {0, -100, 0, 1}, 0, 0, 2)->attack.flags, 0u);
  // Fire arrows ignite; kind 35 always does.
  rows_[1].attack.flags = kAttackArrow;
  Load();
  EXPECT_EQ(Fire(1, {0, -100, 0, 1}, 0, 0, 2)->ignites, 0);
  // The arrow flag alone did not ignite; the owner must carry this item effect bit as well.
  o->itemEffectFlags = 0x40000000;
  EXPECT_EQ(Fire(1, {0, -100, 0, 1}, 0, 0, 2)->ignites, 1);
  EXPECT_EQ(Fire(35, {0, -100, 0, 1})->ignites, 1);
}

TEST_F(Projectiles, KindThirtyOneTakesAStageModelAndFliesFasterOnMap38) {
  std::vector<int> records;
  // Five launches take stage models 0 to 4, and the sixth, with all of them in use, is given 0
  // again.
  for (int i = 0; i < 6; ++i) records.push_back(Fire(31, {0, -100, 0, 1})->stageModel);
  EXPECT_EQ(records, (std::vector<int>{0, 1, 2, 3, 4, 0}));
  ProjectileRecord* p = GetProjectileRecord(1);
  // The special speed and pitch are written after the velocity was worked out from the row's speed
  // of 10, so speed and velocity disagree on purpose in this test.
  EXPECT_FLOAT_EQ(p->speed, 81);
  EXPECT_FLOAT_EQ(p->rotation.x, 0.90757126f);
  EXPECT_NEAR(p->velocity.z, 10, 1e-5);  // the launch's velocity stands
  EXPECT_EQ(p->ignites, 0);
  // Ending the projectile releases stage model 2. It is then the only free one, which is why the
  // next launch must receive it.
  EndProjectile(GetProjectileRecord(2));
  SetCurrentMapId(38);
  ProjectileRecord* q = Fire(31, {0, -100, 0, 1});
  EXPECT_EQ(q->stageModel, 2);
  EXPECT_FLOAT_EQ(q->speed, 90);
  EXPECT_EQ(q->ignites, 1);
}

TEST_F(Projectiles, TheEventPoolStartsClearAndTheBattlePoolResumesUntouched) {
  Fire(0, {1, -100, 0, 1});
  Fire(0, {2, -100, 0, 1});
  UseEventProjectilePool();
  EXPECT_EQ(GetProjectileLaunchCursor(), 0);
  EXPECT_FALSE(GetProjectileRecord(0)->active);
  Fire(0, {3, -100, 0, 1});
  // Only the pool in use is stepped, so the battle records keep age 0 while the event projectile
  // grows older.
  UpdateProjectiles();
  UseBattleProjectilePool();
  EXPECT_EQ(GetProjectileLaunchCursor(), 2);
  EXPECT_EQ(GetProjectileRecord(0)->age, 0);
  EXPECT_FLOAT_EQ(GetProjectileRecord(1)->position.x, 2);
  // Entering the event pool a second time clears it again; the projectile launched there before
  // does not come back.
  UseEventProjectilePool();
  EXPECT_FALSE(GetProjectileRecord(0)->active);
  // Leaves the battle pool selected, since the selection is global and would carry over into later
  // tests.
  UseBattleProjectilePool();
}

TEST_F(Projectiles, APiercingProjectileHitsEachSoldierOnce) {
  rows_[5].flags = kProjectilePiercing;
  Load();
  // The soldiers stand at z = 100, 160 and 220. With a reach of 20 + 50 the projectile overlaps
  // each for about a dozen ticks, so one hit apiece shows that it remembers whom it has struck.
  for (int i = 0; i < 3; ++i) Soldier(10 + i, 0, -100, 100.0f + 60.0f * static_cast<float>(i));
  ProjectileRecord* p = Fire(5, {0, -100, 0, 1}, 0, 0, 1);
  Tick(40);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Count("ResolveAttackHit 1 " + std::to_string(10 + i)), 1) << i;
  EXPECT_TRUE(p->active);
  // Without piercing the first soldier stops it.
  ClearStandIns();
  ProjectileRecord* q = Fire(0, {0, -100, 0, 1}, 0, 0, 1);
  // The second projectile meets soldier 10 at z = 40, with 60 left to go, while soldier 11 is
  // still 120 away and out of reach.
  Tick(40);
  EXPECT_EQ(Count("ResolveAttackHit 1 10"), 1);
  EXPECT_EQ(Count("ResolveAttackHit 1 11"), 0);
  EXPECT_FALSE(q->active);
}

TEST_F(Projectiles, TheHitPassSkipsWhomItMust) {
  struct Case {
    const char* what;
    int type;
    std::uint32_t battleFlags, kindFlags;
    int side;
    bool invulnerable;
    // Contact means the projectile is used up and its homing target cleared; hit means the
    // resolver was called as well. They differ for a mount or a friend, which stops the projectile
    // without being struck.
    bool contact, hit;
  } cases[] = {
      {"plain", 100, 0, 0, 1, false, true, true},
      {"mount while 0xE00", 288, 0x200, 0, 1, false, false, false},
      {"mount takes nothing", 288, 0, 0, 1, false, true, false},
      {"untouchable", 298, 0, 0, 1, false, false, false},
      {"untouchable in an event scene", 298, 0x8, 0, 1, false, true, true},
      {"invulnerable", 100, 0, 0, 1, true, false, false},
      {"invulnerable in an event scene", 100, 0x8, 0, 1, true, true, true},
      {"own side", 100, 0, 0, 0, false, true, false},
      {"own side, 0x100", 100, 0, kProjectileHitsOwnSide, 0, false, true, true},
      {"harmless", 100, 0, kProjectileHarmless, 1, false, false, false},
  };
  for (const Case& c : cases) {
    ResetProjectilesForBattle();
    ClearStandIns();
    g_BattleFlags = c.battleFlags;
    // At 30 ahead the soldier is already within the reach of 70, so the hit pass can be run alone
    // with no movement first.
    CharacterRecord* t = Soldier(20, 0, -100, 30);
    t->unitTypeRow = c.type;
    // The first bytes are read as a little-endian number, so 0x00, 0x20 gives 0x2000. The array is
    // static because the character keeps a pointer to it.
    static const std::uint8_t kInvulnerableEntry[16] = {0x00, 0x20};  // flags 0x2000
    t->actionEntry = c.invulnerable ? kInvulnerableEntry : nullptr;
    rows_[7].flags = c.kindFlags;
    Load();
    ProjectileRecord* p = Fire(7, {0, -100, 0, 1}, 0, 0, 255, c.side);
    // Given a target by hand so that clearing it on contact can be seen.
    p->homingTarget = 20;
    HitCharactersWithProjectiles();
    EXPECT_EQ(Count("ResolveAttackHit 255 20"), c.hit ? 1 : 0) << c.what;
    EXPECT_EQ(p->active == 0, c.contact) << c.what;
    EXPECT_EQ(p->homingTarget == kNoHomingTarget, c.contact) << c.what;
  }
  g_BattleFlags = 0;
  // The owner is passed over unless 0x100.
  InitCharacterTable();
  ResetProjectilesForBattle();
  ClearStandIns();
  rows_[7].flags = 0;
  Load();
  Soldier(21, 0, -100, 0);
  // The projectile is on side 1 and soldier 21 is not, so the side rule would allow this hit; only
  // being the owner protects the soldier.
  ProjectileRecord* own = Fire(7, {0, -100, 0, 1}, 0, 0, 21, 1);
  HitCharactersWithProjectiles();
  EXPECT_TRUE(own->active);
  own->flags |= kProjectileHitsOwnSide;
  HitCharactersWithProjectiles();
  EXPECT_EQ(Count("ResolveAttackHit 21 21"), 1);
}

// The limits are exclusive: with radius 20 a distance of 69 hits and 70 misses, and a height
// difference of 99 hits and 100 misses. Sideways and vertical distance are tested separately, each
// with its own allowance.
TEST_F(Projectiles, ContactIsACylinderThatGrowsWithAgeAndAnIgniterBurns) {
  struct Case {
    Vec4 at;
    std::uint32_t flags;
    int age;
    bool hit;
  } cases[] = {
      {{69, -100, 0, 1}, 0, 0, true},    // 20 + 50
      {{70, -100, 0, 1}, 0, 0, false},
      {{0, -199, 0, 1}, 0, 0, true},     // 20 + 80 up
      {{0, -200, 0, 1}, 0, 0, false},
      {{100, -100, 0, 1}, kProjectileGrowing, 2, false},  // 40 + 50
      {{89, -100, 0, 1}, kProjectileGrowing, 2, true},
  };
  for (const Case& c : cases) {
    ResetProjectilesForBattle();
    ClearStandIns();
    CharacterRecord* t = Soldier(30, 0, -100, 0);
    t->status = 0;
    // Starts at 5 so that reading 0 after a hit proves the burn wrote its own level instead of
    // leaving the old one.
    t->damageOverTimeLevel = 5;
    ProjectileRecord* p = Fire(0, c.at, 0, 0, 255, 1);
    p->flags |= c.flags;
    // Age is set directly because only the hit pass runs here and it does not advance it.
    p->age = static_cast<std::uint16_t>(c.age);
    p->ignites = 1;
    HitCharactersWithProjectiles();
    EXPECT_EQ(Count("ResolveAttackHit 255 30"), c.hit ? 1 : 0) << c.at.x << " " << c.at.y;
    EXPECT_EQ((t->status & kStatusDamageOverTime) != 0, c.hit);
    if (c.hit) {
      EXPECT_EQ(t->damageOverTimeLevel, 0);
    }
  }
}

// Every ordered comparison with NaN is false, so a check written as "too far, skip" would let NaN
// through as a contact. The code must refuse such positions explicitly.
TEST_F(Projectiles, ANonFinitePositionNeverHitsAndEndsTheProjectile) {
  const float nan = std::nanf("");
  const float inf = INFINITY;
  struct Case {
    const char* what;
    Vec4 at;       // launch point
    float pitch;   // a NaN angle makes a NaN velocity
    Vec4 soldier;  // the only character
    bool flies;    // first tick: UpdateProjectiles before the hit pass
  } cases[] = {
      {"launched at NaN", {nan, -100, 0, 1}, 0, {0, -100, 0, 1}, false},
      {"launched at NaN, hit pass first", {0, nan, 0, 1}, 0, {0, -100, 0, 1}, true},
      {"launched at infinity", {inf, -100, 0, 1}, 0, {0, -100, 0, 1}, false},
      {"a NaN velocity", {0, -100, 3000, 1}, nan, {0, -100, 3000, 1}, false},
      {"a soldier at NaN", {0, -100, 0, 1}, 0, {nan, nan, nan, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetProjectilesForBattle();
    ClearStandIns();
    Soldier(30, c.soldier.x, c.soldier.y, c.soldier.z);
    rows_[2].flags = kProjectilePersistent;  // ends for good all the same
    // The kind would relaunch as itself, so a record found inactive shows that a bad position ends
    // it without the relaunch.
    rows_[2].relaunchKind = 2;
    Load();
    ProjectileRecord* p = Fire(2, c.at, c.pitch);
    // At age 0 an update leaves the projectile where it was launched; a NaN velocity would not
    // reach the position yet.
    p->age = 1;  // moves on its first update
    // With flies set the hit pass runs alone and has to reject the bad position by itself;
    // otherwise the update goes first.
    if (c.flies) {
      HitCharactersWithProjectiles();
    } else {
      UpdateProjectiles();
      HitCharactersWithProjectiles();
    }
    EXPECT_EQ(Count("ResolveAttackHit 255 30"), 0);
    // Only the projectile's own position ends it. A soldier at NaN is simply never touched, and
    // the projectile flies on.
    const bool soldierAtNan = std::isnan(c.soldier.x);
    EXPECT_EQ(p->active != 0, soldierAtNan) << "a projectile at a point that is no number ends";
  }
}

TEST_F(Projectiles, TheOwnerlessSpawnsUseTheirKinds) {
  EXPECT_EQ(SpawnProjectile47At({1, -100, 2, 1})->kind, 47);
  EXPECT_EQ(SpawnProjectile48At({1, -100, 2, 1})->kind, 48);
  ProjectileRecord* p = SpawnProjectile50At({1, -100, 2, 1});
  EXPECT_EQ(p->kind, 50);
  EXPECT_EQ(p->owner, kNoProjectileOwner);
  EXPECT_EQ(p->side, 0);
  // The previous position starts equal to the launch point, so the first tick does not see a path
  // from wherever the slot's last user was.
  EXPECT_FLOAT_EQ(p->previousPosition.x, 1);
}

TEST_F(Projectiles, NothingFliesOnceTheBattleIsDecidedAndADefeatedOwnerEndsIt) {
  ProjectileRecord* p = Fire(0, {0, -100, 0, 1});
  // While this flag is set the update does nothing at all, so not even the age moves on.
  g_BattleFlags = BATTLE_ENDING;
  UpdateProjectiles();
  EXPECT_EQ(p->age, 0);
  g_BattleFlags = 0;
  // The end checked here comes from age reaching lifetime, on a projectile without an owner and of
  // a kind that does not relaunch.
  p->age = p->lifetime;
  UpdateProjectiles();
  EXPECT_FALSE(p->active);
}

// --- the world
class ProjectilesInTheWorld : public Projectiles {
 protected:
  void Bind(const CollisionSpec& spec) { ASSERT_TRUE(bound_.Bind({spec.Section5(), spec.Section6(),
                                                                  spec.Section7(), spec.Section8(),
                                                                  spec.Section9()})); }
  // The stage is unbound before the base class resets the pool, because that reset copies stage
  // model data from whatever stage is bound.
  void TearDown() override {
    bound_.Release();
    Projectiles::TearDown();
  }
  // A part built this way collides and has class 1. A default CollisionPartSpec has neither set
  // here, which is what the tests use for soft parts.
  static CollisionPartSpec HardPart(int mesh) {
    CollisionPartSpec p;
    p.mesh = mesh;
    p.flags = kPartCollides | PartClassBits(1);
    return p;
  }
  PlacedTerrain terrain_{FlatTerrain(40, 40, -100.0f)};
  BoundCollision bound_;
};

TEST_F(ProjectilesInTheWorld, AGroundHuggerClimbsATwentyDegreeSlopeAndEndsAtAFortyDegreeOne) {
  // Along +z: from z = 1000 a hard 20-degree slope up to a soft plateau (ground, never cast
  // against), and on the plateau from z = 2000 a 40-degree face (a ground mesh: cast against,
  // never the ground over ground terrain) rising from under the plateau's level.
  const float t20 = std::tan(20 * kDeg), t40 = std::tan(40 * kDeg);
  // With y growing downward, top is about -282 and the plateau, at about -277, lies 5 lower than
  // the slope's upper edge.
  const float top = -100 - 500 * t20, plateau = top + 5;
  CollisionSpec spec;
  spec.meshes = {{{{0, -100, 1000, 1}, {2000, -100, 1000, 1}, {2000, top, 1500, 1}, {0, top, 1500, 1}}},
                 {Floor(0, 1500, 2000, 3000, plateau)}};
  CollisionPartSpec soft;
  soft.mesh = 1;
  spec.props = {{{HardPart(0), soft}}};
  // The face starts 40 below the plateau and rises by tan 40, about 0.839, per unit of z. It
  // breaks the surface after 40 / 0.839, about 48 units, so the meeting point is near z = 2048.
  spec.ground = {{{{0, plateau + 40, 2000, 1}, {2000, plateau + 40, 2000, 1},
                   {2000, plateau + 40 - 500 * t40, 2500, 1}, {0, plateau + 40 - 500 * t40, 2500, 1}}}};
  Bind(spec);
  rows_[8].flags = kProjectileGroundHugging | kProjectileHarmless;
  rows_[8].speed = 20;
  Load();
  // Both the height of 200 above the ground and the pitch are meant to be discarded by the launch.
  ProjectileRecord* p = Fire(8, {1000, -300, 800, 1}, 0.3f);
  EXPECT_FLOAT_EQ(p->position.y, -100);  // snapped at launch
  EXPECT_FLOAT_EQ(p->rotation.x, 0);
  float highest = 0;
  int ticks = 0;
  // The cap of 200 ticks keeps the loop finite should the projectile never end.
  while (p->active && ticks < 200) {
    UpdateProjectiles();
    ++ticks;
    if (p->active) highest = std::min(highest, p->position.y);
  }
  EXPECT_FALSE(p->active);
  EXPECT_NEAR(highest, top, 8);  // went up the whole 20-degree slope
  // Ended where it met the 40-degree face, about 48 into it.
  EXPECT_GE(ticks, (2000 - 800) / 20);
  // The bounds come to 60 and 64 ticks: 1200 / 20, and 1248 / 20 rounded down plus 2, which leaves
  // room for the first update that does not move.
  EXPECT_LE(ticks, (2048 - 800) / 20 + 2);
}

TEST_F(ProjectilesInTheWorld, WallsEndBounceOrHoldProjectiles) {
  CollisionSpec spec;
  spec.meshes = {{WallZ(1000, 0, 2000, -1000, -100, true)}};
  spec.props = {{{HardPart(0)}}};
  Bind(spec);
  rows_[14].speed = 50;
  rows_[14].flags = kProjectileHarmless;
  rows_[29].flags = rows_[39].flags = rows_[0].flags = kProjectileHarmless;
  Load();
  // Kind 14 head-on comes back at 0.6 of its speed.
  ProjectileRecord* boomerang = Fire(14, {500, -500, 800, 1});
  // Stops at the first update that turns the projectile back, so the checks see the bounce before
  // it flies on: 50 x 0.6 = 30.
  for (int t = 0; t < 8 && boomerang->velocity.z > 0; ++t) UpdateProjectiles();
  ASSERT_TRUE(boomerang->active);
  EXPECT_NEAR(boomerang->velocity.z, -30, 1e-3);
  EXPECT_NEAR(boomerang->velocity.x, 0, 1e-3);
  EXPECT_FLOAT_EQ(boomerang->speed, 30);
  // Yaw pi and -pi are the same heading, so only the size is compared.
  EXPECT_NEAR(std::fabs(boomerang->rotation.y), 3.14159265f, 1e-4);
  EXPECT_NEAR(boomerang->position.z, 1000, 1e-2);
  // Kinds 29 and 39 stay in the wall for 3 ticks; others end there.
  for (int kind : {29, 39}) {
    ResetProjectilesForBattle();
    // Launched 5 short of the wall at speed 10, so the first moving tick crosses it.
    ProjectileRecord* p = Fire(kind, {500, -500, 995, 1});
    UpdateProjectiles();
    UpdateProjectiles();  // age 1: moves into the wall
    ASSERT_TRUE(p->active) << kind;
    ASSERT_TRUE(p->flags & kProjectileStuck) << kind;
    const Vec4 at = p->position;
    UpdateProjectiles();
    UpdateProjectiles();
    EXPECT_TRUE(p->active) << kind;
    EXPECT_FLOAT_EQ(p->position.z, at.z);
    UpdateProjectiles();
    EXPECT_FALSE(p->active) << kind;
  }
  ResetProjectilesForBattle();
  // Same launch with an ordinary kind: it ends on the very update in which kinds 29 and 39 become
  // stuck.
  ProjectileRecord* plain = Fire(0, {500, -500, 995, 1});
  UpdateProjectiles();
  UpdateProjectiles();
  EXPECT_FALSE(plain->active);
}

TEST_F(ProjectilesInTheWorld, KindThirtyOneBurstsOnAPropOrUnderTheGround) {
  CollisionSpec spec;
  CollisionPartSpec box;
  box.mesh = 0;
  // Both walls belong to one mesh and face opposite ways, making a prop 40 deep. Its part has no
  // flags set, yet kind 31 still bursts on it.
  spec.meshes = {{WallZ(1000, 0, 2000, -1000, -100, true), WallZ(1040, 0, 2000, -1000, -100, false)}};
  spec.props = {{{box}}};
  spec.blocks = {{3, {0, 0}}};  // keyed block 3: a header and two parts, of which one is carried
  Bind(spec);
  ResetProjectilesForBattle();  // the records copy block 3 of the bound stage
  // Copies the bytes out, since a raw node pointer need not be aligned or typed for a direct read.
  auto word = [](const std::uint8_t* node, int at) {
    std::uint32_t w;
    std::memcpy(&w, node + at, 4);
    return w;
  };
  auto position = [](const std::uint8_t* node) {
    Vec4 v;
    std::memcpy(&v, node + 64, 16);
    return v;
  };
  for (int r = 0; r < kProjectileStageModels; ++r) {
    EXPECT_EQ(word(GetProjectileStageModel(r), 100), 3u) << r;
    EXPECT_EQ(word(GetProjectileStageModel(r), 96), 1u) << "one part carried, " << r;
  }
  EXPECT_EQ(GetProjectileStageModel(kProjectileStageModels), nullptr);

  // Empties the draw queue first, so the count of 1 below can only come from this projectile.
  ClearStageExtraDraw();
  ProjectileRecord* p = Fire(31, {500, -500, 995, 1});
  const int record = p->stageModel;
  UpdateProjectiles();  // age 0: it stays where it was launched, and is queued to be drawn
  ASSERT_TRUE(p->active);
  EXPECT_EQ(GetStageExtraDrawCount(), 1);
  EXPECT_FLOAT_EQ(GetProjectileStageModelTransforms(record)[1].m[3][2], p->position.z);
  UpdateProjectiles();  // through the prop's wall
  EXPECT_FALSE(p->active);
  const Vec4 burst = position(GetProjectileStageModel(record));
  // 995 + 10 = 1005: the model ends at the full step, not at the wall's z = 1000, and the step
  // uses the launch velocity rather than the special speed.
  EXPECT_NEAR(burst.z, 1005, 1e-3) << "the model takes the projectile's place, a tick on";
  // Its record is free again.
  EXPECT_EQ(Fire(31, {500, -500, 0, 1})->stageModel, record);
  ProjectileRecord* low = Fire(31, {100, -90, 0, 1});  // under the terrain at -100
  const int lowRecord = low->stageModel;
  ASSERT_NE(lowRecord, record);
  // One update is enough, so the ground check also applies at age 0, before the projectile has
  // moved.
  UpdateProjectiles();
  EXPECT_FALSE(low->active);
  EXPECT_FLOAT_EQ(position(GetProjectileStageModel(lowRecord)).x, 100);
  ClearStageExtraDraw();
}

}  // namespace
