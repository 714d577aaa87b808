/*
 * Runs mounts through UpdateVehicles, UpdateMountMotion and PlayMountSteps and checks what they
 * leave behind in the records: action, facing, gauge, slot use, shots, sounds and dust. The
 * fixture starts each test with a fresh vehicle table and new effect pools. Mount() then puts one
 * mount at the origin and keeps its character index in mount_, from which Slot() finds the vehicle
 * slot the update calls take, so Mount() has to run before Slot(). Stick() writes the mount's pad
 * directly, and other inputs such as frame, action and bone matrices are also set by hand before a
 * tick.
 */
#include "battle/combat/hits/mount_motion.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "battle/combat/hits/hits_test_fixture.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/state/unit_types.h"
#include "core/game_memory.h"
#include "effects/catalogue/colour_blasts.h"
#include "effects/catalogue/ground_dust.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"

namespace {

using namespace hits_testing;

// The live records of an effect pool that run `update`.
template <class Record, class Update>
std::vector<const Record*> LiveEffects(int pool, Update update) {
  std::vector<const Record*> v;
  for (EffectRecordHeader* h = GetEffectListHead(pool); h; h = h->next) {
    // The cast holds only if Record is the type this pool stores, so the two wrappers below fix
    // the pairing of type, pool and update function.
    const auto* r = reinterpret_cast<const Record*>(h);
    if (h->state != kEffectFinished && r->update == update) v.push_back(r);
  }
  return v;
}
std::vector<const EffectEmitter*> GroundBlasts() {
  return LiveEffects<EffectEmitter>(kEffectPoolEmitters, UpdateColourBlastEmitter);
}
std::vector<const EffectObject*> DustPuffs() {
  return LiveEffects<EffectObject>(kEffectPoolSorted, UpdateDustPuff);
}

// Radians in one degree: 90 * kMountDeg is about 1.5708.
constexpr float kMountDeg = 0.017453292f;
constexpr int kMountRider = 1;
constexpr int kHorseSeatForDust = 43;

class MountMotion : public HitsFixture {
 protected:
  void SetUp() override {
    HitsFixture::SetUp();
    InitVehicles();
    // The heaps are made before the effect pools. A failed assert here skips the test body, but
    // TearDown still runs.
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    AllocateEffectPools();
    ASSERT_TRUE(AreEffectPoolsAllocated());
    // Each rumble is logged as the text "Rumble p a b c d", so a test can count calls by their
    // exact arguments.
    SetPlayerRumbleSink([](int p, int a, int b, int c, int d) {
      NoteStandInCall("Rumble " + std::to_string(p) + " " + std::to_string(a) + " " +
                      std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d));
    });
  }
  void TearDown() override {
    SetPlayerRumbleSink(nullptr);
    FreeEffectPools();
    InitVehicles();
    // The stomp test leaves a burst bit in this global, which would otherwise carry over into the
    // next test.
    g_BattleFlagsSetNext = 0;
    HitsFixture::TearDown();
  }
  // A mount of `kind` (ridden by fighter 1 unless riderless) idle at the origin facing +z.
  CharacterRecord* Mount(int kind, bool ridden = true) {
    // A ridden mount is made by seating the rider, and its index is read back from the rider's
    // mountLink; a riderless one is spawned directly.
    if (ridden) {
      Fighter(kMountRider, 0, 0, 0);
      EXPECT_EQ(MountUnitOnVehicle(kMountRider, kNoVehicle, kind), 1);
      mount_ = GetCharacterRecord(kMountRider)->mountLink;
    } else {
      mount_ = SpawnVehicle(kind, {0, 0, 0, 1}, {});
    }
    CharacterRecord* m = GetCharacterRecord(mount_);
    // The fixture's action table goes in before SetCharacterMotion, so that motion 0 is started
    // with that table in place.
    m->actionTable = table_;
    m->actionCount = kActionIdCount;
    m->root.rotation[1] = 0;
    SetCharacterMotion(0, 0, mount_);
    return m;
  }
  // Angle 0 is straight ahead (x 0, z 127) and positive angles go right: 100 degrees gives x 125,
  // z -22. The command word is overwritten each time, so leaving it out clears bits set earlier.
  void Stick(CharacterRecord* m, float angle, std::uint32_t word = 0) {
    m->pad.stickX = static_cast<std::int16_t>(std::lround(std::sin(angle) * 127));
    m->pad.stickZ = static_cast<std::int16_t>(std::lround(std::cos(angle) * 127));
    m->pad.commandWord = word;
  }
  int Slot() const { return GetVehicleSlotOfCharacter(mount_); }

  int mount_ = 255;
};

TEST_F(MountMotion, AStickAtAHundredDegreesStartsARightWalkTurningTwoDegreesATick) {
  CharacterRecord* m = Mount(0);
  Stick(m, 100 * kMountDeg);
  UpdateVehicles();
  EXPECT_EQ(m->action, 6) << "walk right";
  // The tick that starts the walk does not turn the mount yet; turning begins with the next one.
  EXPECT_NEAR(m->root.rotation[1], 0, 1e-6);
  float last = m->root.rotation[1];
  for (int t = 0; t < 10; ++t) {
    UpdateVehicles();
    // The stick asks for far more than 2 degrees, so every tick turns by the full clamped rate, 20
    // degrees over the loop.
    EXPECT_NEAR(m->root.rotation[1] - last, 2 * kMountDeg, 1e-5) << t;
    last = m->root.rotation[1];
  }
  EXPECT_EQ(m->action, 6) << "keeps walking";
  // Let go: the walk stops.
  m->pad.stickZ = m->pad.stickX = 0;
  UpdateVehicles();
  EXPECT_EQ(m->action, 0);
}

TEST_F(MountMotion, WalkAndRunSectorsAndAnElephantTurnsSlower) {
  struct Case {
    float angle;
    bool run;
    int motion;
  };
  // Walking uses 3 ahead, 4 back, 5 left and 6 right, and the run bit gives the motion 7 higher,
  // as 3 becomes 10. The 44 and 46 degree rows pin the edge between ahead and right near 45; -136
  // already counts as back.
  const Case cases[] = {{0, false, 3},   {180, false, 4}, {90, false, 6},  {-90, false, 5},
                        {44, false, 3},  {46, false, 6},  {0, true, 10},   {180, true, 11},
                        {90, true, 13},  {-90, true, 12}, {-136, true, 11}};
  for (const Case& c : cases) {
    // Clearing the table gives every case a newly made idle mount, so no case continues the motion
    // of the one before.
    InitVehicles();
    CharacterRecord* m = Mount(0);
    Stick(m, c.angle * kMountDeg, c.run ? kMountRun : 0);
    UpdateVehicles();
    EXPECT_EQ(m->action, c.motion) << c.angle << " " << c.run;
  }
  // Running on without the run bit goes back to idle.
  CharacterRecord* m = GetCharacterRecord(mount_);
  // The stick is still pushed to -136 degrees from the last case, so it is the missing run bit
  // alone that ends the run.
  m->pad.commandWord = 0;
  UpdateVehicles();
  EXPECT_EQ(m->action, 0);
  InitVehicles();
  m = Mount(13);
  Stick(m, 90 * kMountDeg);
  UpdateVehicles();
  UpdateVehicles();
  // 0.013962635 is 0.8 degrees, against 2 for kind 0. Two ticks are needed because the first only
  // starts the motion.
  EXPECT_NEAR(m->root.rotation[1], 0.013962635f, 1e-6);
}

TEST_F(MountMotion, ARiderlessHorseFarFromBothPlayersVanishesOnceNotDrawn) {
  // Both players stand near the origin, so z -6000 is far from each. The steps below hold back one
  // condition at a time (still drawn, tracked, near a player), and the slot is freed only when
  // none is left.
  g_PlayerControls[0].active = g_PlayerControls[1].active = 1;
  g_PlayerControls[0].character = 2;
  g_PlayerControls[1].character = 3;
  Fighter(2, 0, 0, 0);
  Fighter(3, 0, 100, 0);
  CharacterRecord* m = Mount(0, false);
  m->centre = {0, 0, -6000, 1};
  m->modelSlot = 50;  // still drawn
  UpdateVehicles();
  EXPECT_EQ(GetVehicleSlot(Slot())->inUse, 1);
  EXPECT_EQ(GetVehicleSlot(Slot())->idleTicks, 1);
  m->modelSlot = kNoModelSlot;
  GetVehicleSlot(Slot())->flags = kVehicleOwnP1;  // tracked: stays
  UpdateVehicles();
  EXPECT_EQ(GetVehicleSlot(Slot())->inUse, 1);
  GetVehicleSlot(Slot())->flags = 0;
  m->centre.z = -4999;  // within the box of a player
  UpdateVehicles();
  EXPECT_EQ(GetVehicleSlot(Slot())->inUse, 1);
  m->centre.z = -6000;
  UpdateVehicles();
  EXPECT_EQ(GetVehicleSlot(Slot())->inUse, 0);
}

TEST_F(MountMotion, TheElephantsStompSpendsTheGaugeAndDrainsItWhileHeld) {
  // The rider becomes the character of player control 0, which matches the P1 burst flag and the
  // rumble calls for player 0 expected below.
  g_PlayerControls[0].character = kMountRider;
  CharacterRecord* m = Mount(13);
  std::uint8_t row[16];
  SetRowFlags(m, 0x4, row);  // actions allowed
  CharacterRecord* r = GetCharacterRecord(kMountRider);
  r->unitTypeRow = GetPlayerUnitTypeRow(0);
  // The gauge is stored in sixteenths of a point. The stomp needs it full and leaves 70 points,
  // stored as 1120; one held tick then takes 16, leaving 1104.
  r->valdo = static_cast<std::int16_t>(r->valdoMax * 16);
  ClearStandIns();
  m->pad.commandWord = kMountValdo;
  UpdateMountMotion(Slot());
  EXPECT_EQ(m->queuedAction, 22);
  EXPECT_EQ(r->valdo, 70 * 16);
  EXPECT_EQ(g_BattleFlagsSetNext & BATTLE_VALDO_BURST_P1, BATTLE_VALDO_BURST_P1);
  // One stomp reaches the sink as two calls, each filling two of the four values and passing -1
  // for the others.
  EXPECT_EQ(CountCalls("Rumble 0 60 -1 20000 -1"), 1) << "rumble (60, 1, 40, 255)";
  EXPECT_EQ(CountCalls("Rumble 0 -1 40 -1 65535"), 1);
  const auto blasts = GroundBlasts();
  ASSERT_EQ(blasts.size(), 1u) << "the ground blast";
  EXPECT_FLOAT_EQ(GetEmitterPoint(blasts[0], 0).x, 0);
  EXPECT_FLOAT_EQ(GetEmitterPoint(blasts[0], 0).z, 0);

  // Held: one point a tick, not while power-up 3 keeps the gauge.
  m->action = 22;
  // The queued stomp is made the current action by hand, because the test calls only
  // UpdateMountMotion.
  m->actionEntry = table_;
  m->pad.commandWord = kMountValdoHeld;
  UpdateMountMotion(Slot());
  EXPECT_EQ(r->valdo, 69 * 16);
  EXPECT_EQ(m->queuedAction, 22);
  r->status |= kStatusValdoKeptFull;
  UpdateMountMotion(Slot());
  EXPECT_EQ(r->valdo, 69 * 16);
  m->pad.commandWord = 0;
  UpdateMountMotion(Slot());
  EXPECT_EQ(m->queuedAction, 21) << "let go: the second attack follows";
  // A gauge not full, or another rider, does not stomp.
  InitVehicles();
  m = Mount(13);
  SetRowFlags(m, 0x4, row);
  // 16 is a single point, short of a full gauge, so the same command bit must not queue the stomp.
  GetCharacterRecord(kMountRider)->valdo = 16;
  m->pad.commandWord = kMountValdo;
  UpdateMountMotion(Slot());
  EXPECT_NE(m->queuedAction, 22);
}

TEST_F(MountMotion, TheElephantsSecondAttackShootsFromBoneFourteenAtFrameSeventy) {
  CharacterRecord* m = Mount(13);
  Seat(mount_, 52);
  g_BattleModelSlots[52].boneCount = kBones;
  // Each model seat has two sets of kBones matrices, picked by frame parity: seat 52 uses set 104
  // or 105, and bone 14 is counted from the start of that set.
  Mat4& bone = matrices_[(2 * 52 + (app_.frameParity & 1)) * kBones + 14];
  bone.m[3][0] = 11;
  bone.m[3][1] = -222;
  bone.m[3][2] = 33;
  m->action = 21;
  m->actionEntry = table_;
  m->speed = 1;
  ResetProjectilesForBattle();
  // Three ticks, one frame apart, pass over frame 70; a test for "at or after 70" would shoot
  // twice and fail the count.
  for (float f : {69.0f, 70.0f, 71.0f}) {
    m->frame = f;
    UpdateMountMotion(Slot());
  }
  int shots = 0;
  for (int k = 0; k < kProjectilePoolSize; ++k) {
    const ProjectileRecord* p = GetProjectileRecord(k);
    if (!p->active) continue;
    ++shots;
    EXPECT_FLOAT_EQ(p->position.x, 11);
    EXPECT_FLOAT_EQ(p->position.y, -222);
    // The shot belongs to the rider, not to the elephant's own character.
    EXPECT_EQ(p->owner, kMountRider);
  }
  EXPECT_EQ(shots, 1);
}

TEST_F(MountMotion, AUnitCartWalksAheadOfItsLeaderAndGoesWithItsUnit) {
  CharacterRecord* l = Fighter(4, 1, 1000, 2000, 1.5707964f);
  UnitRecord* u = GetUnitRecord(1, 4);
  u->leaderBrain = GetCharacterBrain(4);
  u->flags = kUnitDeployed;
  u->position[0] = 1000;
  u->position[1] = 2000;
  const int cart = SpawnUnitVehicle(u);
  ASSERT_NE(cart, kNoVehicle);
  CharacterRecord* m = GetCharacterRecord(cart);
  m->actionTable = table_;
  m->actionCount = kActionIdCount;
  l->pad.stickAngle = 0.5f;
  l->pad.stickZ = 100;
  UpdateVehicles();
  // The leader at x 1000 faces 90 degrees, which is +x, so a cart 320 units ahead stands at 1320
  // with z unchanged.
  EXPECT_NEAR(m->root.translation[0], 1320, 1e-3);
  EXPECT_NEAR(m->root.translation[2], 2000, 1e-3);
  EXPECT_FLOAT_EQ(m->root.rotation[1], 1.5707964f);
  EXPECT_EQ(m->action, 10) << "runs while the leader's stick is set";
  EXPECT_EQ(m->pad.commandWord, kMountRun);
  // Halting the unit cuts the cart's link and clears the run bit it was given.
  u->flags |= kUnitHalted;
  UpdateVehicles();
  EXPECT_EQ(GetVehicleSlot(GetVehicleSlotOfCharacter(cart))->linkedUnit, nullptr);
  EXPECT_EQ(m->pad.commandWord, 0u);
  // A cart whose unit is gone goes too.
  const int second = SpawnUnitVehicle(u);
  // Zero flags also drop kUnitDeployed, and this time the cart's slot itself is freed.
  u->flags = 0;
  UpdateVehicles();
  EXPECT_EQ(GetVehicleSlot(GetVehicleSlotOfCharacter(second))->inUse, 0);
}

struct Heard {
  bool positioned;
  int bank, id;
  bool randomPitch;
};
// A global, because MountSoundPlayer is a plain function pointer and its lambda cannot capture
// anything.
std::vector<Heard> g_heard;

TEST_F(MountMotion, FootstepsFollowTheFrameTablesSurfacesAndChannels) {
  const MountSoundPlayer saved = SetMountSoundPlayer([](const Vec4* at, int bank, int id, bool rp) {
    g_heard.push_back({at != nullptr, bank, id, rp});
  });
  g_PlayerControls[1].character = kMountRider;
  CharacterRecord* m = Mount(0);
  m->viewBits = 1;
  // PlayMountSteps reads this buffer as the action's row: flags in bytes 0 to 3, the row's own
  // sound id at byte 10 and its frame at byte 12. Later writes to it therefore change what the
  // mount plays.
  std::uint8_t row[16];
  SetRowFlags(m, 0, row);
  row[12] = 99;  // the row's own sound at a frame never reached
  struct Case {
    int action;
    std::uint32_t flags;
    int ground;
    bool elephant, player2;
    std::vector<int> frames;
    std::vector<int> ids;
  };
  // Frames are played in order and ids lists the sounds expected from the whole run. Fewer ids
  // than frames means silent frames: the first case plays six frames and expects five sounds, the
  // fourth expects none.
  const Case cases[] = {
      {3, 0, 0, false, false, {1, 2, 8, 13, 25, 33}, {18, 19, 20, 21, 18}},
      {0, 0x80, 6, false, false, {40, 45, 46}, {23, 24}},
      {0, 0x100, 0, false, false, {1, 2, 21}, {18, 19}},
      {0, 0, 0, false, false, {2, 8, 21}, {}},
      {4, 0, 11, true, false, {2, 20, 21}, {30, 31}},
      {0, 0x100, 0, true, true, {1, 20}, {26, 27}},
  };
  for (const Case& c : cases) {
    GetVehicleSlot(Slot())->kind = c.elephant ? 13 : 0;
    // The link between rider and mount is set or cut on both sides. Linked to player control 1's
    // character, steps play on bank 14 without a position; unlinked, they play on bank 5 at a
    // position.
    GetCharacterRecord(kMountRider)->mountLink =
        c.player2 ? static_cast<std::uint8_t>(mount_) : 255;
    m->mountLink = c.player2 ? kMountRider : kNoMount;
    m->action = static_cast<std::int16_t>(c.action);
    std::memcpy(row, &c.flags, 4);
    m->groundAttribute = c.ground;
    g_heard.clear();
    for (int f : c.frames) {
      m->frame = static_cast<float>(f);
      PlayMountSteps(Slot());
    }
    std::vector<int> ids;
    for (const Heard& h : g_heard) {
      ids.push_back(h.id);
      EXPECT_EQ(h.bank, c.player2 ? 14 : 5) << c.action;
      EXPECT_EQ(h.positioned, !c.player2) << c.action;
      EXPECT_FALSE(h.randomPitch);
    }
    EXPECT_EQ(ids, c.ids) << c.action << " " << c.flags;
  }
  // The row's own sound, random pitch on bank 3; no sound for mounts not drawn.
  m->mountLink = kNoMount;
  row[12] = 7;
  row[10] = 42;
  // Frame 7.5 still counts as the row's frame 7, so the match does not need a whole number.
  m->frame = 7.5f;
  g_heard.clear();
  PlayMountSteps(Slot());
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].bank, 3);
  EXPECT_EQ(g_heard[0].id, 42);
  EXPECT_TRUE(g_heard[0].randomPitch);
  m->viewBits = 0;
  g_heard.clear();
  PlayMountSteps(Slot());
  EXPECT_TRUE(g_heard.empty());
  SetMountSoundPlayer(saved);
}

TEST_F(MountMotion, StoppingRaisesDustOneTickInFourAndGallopsAtTheirFrames) {
  CharacterRecord* m = Mount(0);
  m->viewBits = 1;
  Seat(mount_, kHorseSeatForDust);
  g_BattleModelSlots[kHorseSeatForDust].boneCount = kBones;
  std::uint8_t row[16];
  SetRowFlags(m, 0, row);
  row[12] = 99;
  m->action = 8;
  m->frame = 10;
  int dust = 0;
  for (int t = 0; t < 400; ++t) {
    PlayMountSteps(Slot());
    const int raised = static_cast<int>(DustPuffs().size());
    if (raised == 0) continue;
    dust += raised;
    // The pools are emptied after each hit, so no puff is counted twice and they cannot fill up
    // over 400 ticks.
    FreeEffectPools();
    AllocateEffectPools();
  }
  EXPECT_EQ(dust % 2, 0) << "bones 9 and 11 together";
  // One tick in four gives about 100 of 400. The spread of such a random count is about 8.7, so
  // limits of 60 and 140 leave more than four spreads on either side.
  EXPECT_GT(dust / 2, 60);
  EXPECT_LT(dust / 2, 140);
  m->frame = 30;  // past frame 29: none
  for (int t = 0; t < 40; ++t) PlayMountSteps(Slot());
  EXPECT_TRUE(DustPuffs().empty());
  // A galloping row: dust at frames 2, 8, 13, 25 of bones 11, 10, 8, 9, size 60, with chips.
  m->action = 0;
  const std::uint32_t gallop = 0x80;
  std::memcpy(row, &gallop, 4);
  // Only bone 8 gets x 808, so a puff near that value shows that frame 13 picked this bone.
  matrices_[(2 * kHorseSeatForDust + (app_.frameParity & 1)) * kBones + 8].m[3][0] = 808;
  m->frame = 13;
  PlayMountSteps(Slot());
  const auto puffs = DustPuffs();
  ASSERT_EQ(puffs.size(), 1u);
  EXPECT_NEAR(puffs[0]->centre.x, 808, 50) << "at bone 8, give or take the puff's scatter";
  EXPECT_FLOAT_EQ(GetEffectSpriteWidth(puffs[0]), 60);
  EXPECT_EQ(CountEffectRecords(kEffectPoolUnsorted), 3u) << "three chips";
}

}  // namespace
