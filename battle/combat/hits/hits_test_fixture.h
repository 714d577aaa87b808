// Tests only: fighters on two sides with a shared action table (every action a motion of 30
// frames), battle model slots faked over test bone matrices, and every global put back.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/combat/hits/attack_hits.h"
#include "battle/combat/hits/projectile_test_table.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/hit_shapes.h"
#include "battle/state/unit_table.h"
#include "battle/units/character_motion.h"
#include "battle/units/player_control.h"
#include "battle/units/units_battle_state.h"
#include "core/app_view.h"
#include "core/game_address_space.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"
#include "render/battle_motion.h"
#include "render/unit_model_pool.h"
#include "render/weapon_trails.h"
#include "save/settings_files.h"

namespace hits_testing {

// Matrices in one bone block. Seat gives each slot two consecutive blocks of this length, so slot
// 3 uses the blocks starting at matrix 618 and matrix 721.
inline constexpr int kBones = 103;
inline constexpr int kBladeBone = 5;
inline constexpr int kMotionFrames = 30;

// A test places people with Fighter, shows them with Seat, then shapes an attack with Attack,
// Swing and Blade. The order matters for a new character: Fighter clears the model slot of a
// record that was free, so a Seat call made before it would be lost.
class HitsFixture : public ::testing::Test {
 protected:
  static constexpr int kTableBytes = kActionIdCount * kActionEntryBytes;
  static constexpr int kMotionBytes = 8;

  void SetUp() override {
    ASSERT_TRUE(EnsureGameAddressSpace());
    // Static, so the block is allocated once per process and shared by the tests that follow. It
    // is cleared on each set-up because flags written by SetEntryFlags would otherwise reach the
    // next test.
    static std::uint8_t* block =
        static_cast<std::uint8_t*>(AllocGameSpace(kTableBytes + kMotionBytes));
    ASSERT_NE(block, nullptr);
    table_ = block;
    std::memset(table_, 0, kTableBytes + kMotionBytes);
    motion_ = table_ + kTableBytes;
    const std::uint32_t frames = kMotionFrames;
    // The frame count sits at byte 4 of the motion block, and the copy avoids assuming that the
    // address is aligned.
    std::memcpy(motion_ + 4, &frames, 4);
    ASSERT_TRUE(RegisterBattleMotionBlock(motion_, kMotionBytes));
    // Each action entry stores its motion as a four-byte address at offset 4, which is why the
    // block comes from the game address space and not from the ordinary heap.
    const std::uint32_t address = GameAddress(motion_);
    for (int a = 0; a < kActionIdCount; ++a)
      std::memcpy(table_ + a * kActionEntryBytes + 4, &address, 4);

    savedSlots_ = std::make_unique<BattleModelSlot[]>(kBattleModelSlotCount);
    std::memcpy(savedSlots_.get(), g_BattleModelSlots, sizeof g_BattleModelSlots);
    std::memset(g_BattleModelSlots, 0, sizeof g_BattleModelSlots);
    // Zero is the index of a real character, so a slot that was merely cleared would look owned by
    // character 0.
    for (BattleModelSlot& s : g_BattleModelSlots) s.owner = kFreeSlotOwner;
    savedFlags_ = g_BattleFlags;
    g_BattleFlags = BATTLE_STAGE_RUNNING;
    savedControls_[0] = g_PlayerControls[0];
    savedControls_[1] = g_PlayerControls[1];
    settings_.characterCount = 15;  // all 42 person slots in play
    app_.graphicsSettings = &settings_;
    app_.frameParity = 0;
    // The published view points into this fixture object, so TearDown withdraws it before the
    // object is destroyed.
    PublishAppView(&app_);
    ResetUnitsBattleState();
    ResetAttackHitMasks();
    ClearStandIns();
    RecordStandInCalls(true);
    // A fixed seed makes code that draws random numbers repeat the same choices on every run.
    GameSrand(1);
    matrices_.assign(kBattleModelSlotCount * 2 * kBones, MatrixIdentity());
    std::memset(swings_, 0, sizeof swings_);
    blade_ = {{0, 0, 0}, {100, 0, 0}};
  }
  void TearDown() override {
    RecordStandInCalls(false);
    ClearStandIns();
    ResetProjectilesForBattle();
    ResetAttackHitMasks();
    ResetUnitsBattleState();
    PublishAppView(nullptr);
    g_PlayerControls[0] = savedControls_[0];
    g_PlayerControls[1] = savedControls_[1];
    g_BattleFlags = savedFlags_;
    std::memcpy(g_BattleModelSlots, savedSlots_.get(), sizeof g_BattleModelSlots);
    ForgetBattleMotionBlock(motion_);
    GameSrand(1);
  }

  // Fighter i of `side` at (x, 0, z) facing `facing`; officers lead their own unit (class 1..4).
  CharacterRecord* Fighter(int i, int side, float x, float z, float facing = 0,
                           int leaderClass = 7) {
    CharacterRecord* c = GetCharacterRecord(i);
    // This test has to come before selfIndex is written, since afterwards the record no longer
    // looks free.
    if (c->selfIndex == kFreeCharacterSlot) c->modelSlot = kNoModelSlot;  // a seat is kept
    c->selfIndex = static_cast<std::uint8_t>(i);
    c->unitTypeRow = 100;
    // Equal current and previous centres mean that the fighter starts with no movement between
    // frames.
    c->centre = c->previousCentre = {x, 0, z, 1};
    c->root.translation[0] = x;
    c->root.translation[2] = z;
    c->root.rotation[1] = facing;
    c->mountLink = kNoMount;
    c->speed = c->nextSpeed = 1;
    c->attackPower = c->defencePower = 100;
    c->lifeMax = 400;
    // Life is stored in sixteenths, so 400 points are 6400 here.
    c->life = 400 * 16;
    c->valdoMax = 100;
    c->itemEffectMultiplier = 1;
    c->actionTable = table_;
    c->actionCount = kActionIdCount;
    c->actionEntry = table_;
    c->lastHitPartner = 255;
    c->nearestHitDistance = 250;
    // Indices from kCharacterBrainCount up get a character record but neither unit nor brain, so
    // side and leaderClass have no effect on them.
    if (i < kCharacterBrainCount) {
      UnitRecord* u = GetUnitRecord(side, i);
      u->side = static_cast<std::uint8_t>(side);
      u->index = static_cast<std::uint8_t>(i);
      u->leaderClass = static_cast<std::uint8_t>(leaderClass);
      CharacterBrain* b = GetCharacterBrain(i);
      b->unit = u;
      b->character = static_cast<std::uint8_t>(i);
      // The flag is set up to class 5. The default class of 7 therefore makes a plain soldier.
      if (leaderClass <= 5) b->flags |= kBrainActingLeader;
    }
    return c;
  }
  // Puts character i in model slot s (shown in both parities) with the blade on kBladeBone.
  void Seat(int i, int s, bool ownSlot = true) {
    // With ownSlot false the slot names the character as its owner while the character's own
    // modelSlot stays as it was, which lets a test build a pair that disagrees.
    BattleModelSlot& slot = g_BattleModelSlots[s];
    slot.owner = i;
    slot.posed[0] = slot.posed[1] = 1;
    slot.skeletonType = static_cast<std::uint8_t>(UnitModelGroupOf(s));
    // The blocks are indexed by frame parity. SetUp leaves the parity at 0, so block 0 is the
    // current pose and block 1 the one of the last frame.
    slot.worldBlocks[0] = &matrices_[(2 * s) * kBones];
    slot.worldBlocks[1] = &matrices_[(2 * s + 1) * kBones];
    swings_[s].shapes[0] = &blade_;
    swings_[s].bones[0] = kBladeBone;
    slot.weaponSwing = &swings_[s];
    if (ownSlot) GetCharacterRecord(i)->modelSlot = static_cast<std::uint8_t>(s);
  }
  // The blade bone of slot s at `previous` in the last frame and at `current` now.
  void Blade(int s, const Vec4& previous, const Vec4& current) {
    // Holds for parity 0 alone: a test that flips frameParity swaps the meaning of the two
    // positions. The rotation is reset as well, so only the translation differs between the
    // frames.
    Mat4& cur = matrices_[(2 * s) * kBones + kBladeBone];
    Mat4& prev = matrices_[(2 * s + 1) * kBones + kBladeBone];
    cur = prev = MatrixIdentity();
    prev.m[3][0] = previous.x;
    prev.m[3][1] = previous.y;
    prev.m[3][2] = previous.z;
    cur.m[3][0] = current.x;
    cur.m[3][1] = current.y;
    cur.m[3][2] = current.z;
  }
  // Character i swinging `r` at `frame`.
  void Swing(int i, const AttackRecord* r, float frame) {
    CharacterRecord* c = GetCharacterRecord(i);
    c->action = 150;
    c->attack = r;
    c->frame = frame;
  }
  void SetEntryFlags(int action, std::uint32_t flags) {
    // Changes the shared table, so every character whose current entry is this action sees the new
    // flags. SetRowFlags keeps the change to one character.
    std::memcpy(table_ + action * kActionEntryBytes, &flags, 4);
  }
  // A separate row for a character's current motion.
  void SetRowFlags(CharacterRecord* c, std::uint32_t flags, std::uint8_t* row) {
    // The caller owns the row. It must hold kActionEntryBytes and outlive each use of the
    // character's actionEntry.
    std::memset(row, 0, kActionEntryBytes);
    std::memcpy(row, &flags, 4);
    c->actionEntry = row;
  }
  static AttackRecord Attack(int first, int last, std::uint32_t flags = 0x80000, int power = 10) {
    // Power and frames are narrowed to one byte, so arguments have to lie in 0..255.
    AttackRecord r{};
    r.flags = flags;
    r.shapeSelectors = 0x01;
    r.power = static_cast<std::uint8_t>(power);
    r.firstActiveFrame = static_cast<std::uint8_t>(first);
    r.lastActiveFrame = static_cast<std::uint8_t>(last);
    r.reaction = 17;
    return r;
  }
  static int CountCalls(const std::string& name) {
    const auto& calls = StandInCalls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
  }
  // The division rounds down: a loss of a single sixteenth, 6400 to 6399, already reads as 399.
  static int Life(int i) { return GetCharacterRecord(i)->life / 16; }

  std::uint8_t* table_ = nullptr;
  std::uint8_t* motion_ = nullptr;
  // Slots keep raw pointers into this vector, so it must not be resized once Seat has been called.
  std::vector<Mat4> matrices_;
  WeaponSwingRecord swings_[kBattleModelSlotCount];
  HitShape blade_{};
  AppView app_;
  GraphicsSettings settings_;
  std::unique_ptr<BattleModelSlot[]> savedSlots_;
  PlayerControl savedControls_[2]{};
  std::uint32_t savedFlags_ = 0;
  projectile_testing::PlainProjectileTable projectiles_;
};

}  // namespace hits_testing
