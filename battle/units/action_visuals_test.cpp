#include "battle/units/action_visuals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "battle/combat/hits/projectiles.h"
#include "battle/combat/objects/ambient_objects.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/hit_shapes.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_test_fixture.h"
#include "battle/units/player_control.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"
#include "effects/catalogue/anchored_glows.h"
#include "effects/catalogue/burst_emitters.h"
#include "effects/catalogue/colour_blasts.h"
#include "effects/catalogue/hit_sparks.h"
#include "effects/catalogue/smoke_puffs.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"
#include "render/screen_copy.h"
#include "render/unit_model_pool.h"
#include "render/weapon_trails.h"

namespace {

constexpr int kChar = 7;
constexpr int kBoneCount = 103;

// The seven effect pools of a battle for one test.
struct EffectPoolsScope {
  // Allocation is skipped when the heaps cannot be made, which is why tests that depend on records
  // assert AreEffectPoolsAllocated first. The fixed seed makes chance-gated effects repeatable.
  EffectPoolsScope() {
    if (CreateGameHeaps() == S_OK) AllocateEffectPools();
    GameSrand(1);
  }
  ~EffectPoolsScope() { FreeEffectPools(); }
  // A copy would free the pools a second time when it is destroyed.
  EffectPoolsScope(const EffectPoolsScope&) = delete;
  EffectPoolsScope& operator=(const EffectPoolsScope&) = delete;
};

// The list links live in the header at the start of each record, and the cast relies on that.
// Nothing checks the type: the tests read pools 1 and 2 as EffectObject and pool 3 as
// EffectEmitter. The pointers are good only until the pools are freed.
template <class Record = EffectObject>
std::vector<Record*> Records(int pool) {
  std::vector<Record*> v;
  for (EffectRecordHeader* r = GetEffectListHead(pool); r; r = r->next)
    v.push_back(reinterpret_cast<Record*>(r));
  return v;
}
template <class Record, class Update>
int CountRecords(int pool, Update update) {
  // An effect is recognised by its update function, and each match adds one as a bool.
  int n = 0;
  for (Record* r : Records<Record>(pool)) n += r->update == update;
  return n;
}

// Person slot 0 owned by character 7 (standing at its feet, posed in both frame parities), its
// bones' world matrices all the identity moved to (100, −50, 200), and engine slot 58 free.
class ActionVisualsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedFlags_[0] = g_BattleFlags;
    savedFlags_[1] = g_BattleFlagsSetNext;
    savedFlags_[2] = g_BattleFlagsClearNext;
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    savedTimer_ = GetStageEffectTimer();
    savedSlots_[0] = g_BattleModelSlots[0];
    savedSlots_[1] = g_BattleModelSlots[58];
    ClearStandIns();
    RecordStandInCalls(true);
    InitCharacterTable();
    ClearEffectAnchors();
    ResetScreenCopyState();
    g_rumbles.clear();
    // The sink collects pulses in a global list instead of sending them to a pad. TearDown removes
    // it again.
    SetPlayerRumbleSink([](int p, int a, int b, int c, int d) {
      g_rumbles.push_back({p, a, b, c, d});
    });

    for (int p = 0; p < 2; ++p) {
      matrices_[p].assign(kBoneCount, MatrixIdentity());
      // Row 3 holds the translation. With no rotation, a point at x = 18 on any bone ends up at x
      // = 118, so expected positions can be worked out by hand.
      for (Mat4& m : matrices_[p]) {
        m.m[3][0] = 100;
        m.m[3][1] = -50;
        m.m[3][2] = 200;
      }
    }
    bones_.assign(kBoneCount, SkeletonBone{});
    // Both parities hold equal matrices, so results do not depend on which frame parity is
    // current. The bones point into these vectors, which must not be resized after this.
    for (int b = 0; b < kBoneCount; ++b)
      for (int p = 0; p < 2; ++p) bones_[b].world[p] = &matrices_[p][b];
    swing_ = WeaponSwingRecord{};
    BattleModelSlot& s = g_BattleModelSlots[0];
    s = BattleModelSlot{};
    s.owner = kChar;
    s.skeletonType = kSkeletonHuman;
    s.bones = bones_.data();
    s.boneCount = kBoneCount;
    s.worldBlocks[0] = matrices_[0].data();
    s.worldBlocks[1] = matrices_[1].data();
    s.posed[0] = s.posed[1] = 1;
    s.weaponSwing = &swing_;
    // Kind 0 is a real aura, so a slot without one has to say kNoAura. The anchors below need 255
    // for the same reason.
    s.auraKind = kNoAura;
    std::fill(std::begin(s.effectAnchors), std::end(s.effectAnchors), kNoEffectAnchor);
    std::fill(std::begin(s.handAnchors), std::end(s.handAnchors), kNoEffectAnchor);
    g_BattleModelSlots[58] = BattleModelSlot{};
    g_BattleModelSlots[58].owner = kFreeSlotOwner;

    std::memset(row_, 0, sizeof row_);
    c_ = GetCharacterRecord(kChar);
    c_->selfIndex = kChar;
    // Stands for a character that is neither a player's nor in the engine rows 290 to 297.
    // MakePlayer swaps the row when a test needs a player.
    c_->unitTypeRow = 100;
    c_->viewBits = 1;
    c_->modelSlot = 0;
    c_->mountLink = kNoMount;
    c_->commandRow = row_;
    c_->speed = 1;
    c_->valdoMax = 100;
    // Well above the 50 x 16 limit, so low life does not show unless a test asks for it.
    c_->life = 200 * 16;
    // Unlike the bones' (100, -50, 200), so an effect placed at the root by mistake would not pass
    // a check for a bone point.
    c_->root.translation[0] = 10;
    c_->root.translation[1] = -20;
    c_->root.translation[2] = 30;
  }
  void TearDown() override {
    SetPlayerRumbleSink(nullptr);
    // The slot points into the fixture's vectors and swing record, so it has to be restored before
    // they are destroyed.
    g_BattleModelSlots[0] = savedSlots_[0];
    g_BattleModelSlots[58] = savedSlots_[1];
    InitCharacterTable();
    ClearEffectAnchors();
    ResetScreenCopyState();
    RequestStageEffectTimer(savedTimer_);
    RecordStandInCalls(false);
    ClearStandIns();
    g_BattleFlags = savedFlags_[0];
    g_BattleFlagsSetNext = savedFlags_[1];
    g_BattleFlagsClearNext = savedFlags_[2];
  }

  // Writes the parts of a command row the visuals read: flags at byte 4, trail kinds at byte 10
  // with hand 0 in the low half, window start and end at bytes 12 and 13. The flags are copied
  // bytewise because the row is a plain byte array.
  void SetRow(std::uint32_t flags, std::uint8_t trails, std::uint8_t start, std::uint8_t end) {
    std::memcpy(row_ + 4, &flags, 4);
    row_[10] = trails;
    row_[12] = start;
    row_[13] = end;
  }
  // Matches by prefix, so a test can name just the function or include its leading arguments.
  int Noted(const std::string& prefix) {
    return static_cast<int>(
        std::count_if(StandInCalls().begin(), StandInCalls().end(),
                      [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
  }
  void MakePlayer(int p) { c_->unitTypeRow = GetPlayerUnitTypeRow(p); }

  std::uint32_t savedFlags_[3] = {};
  std::int32_t savedTimer_ = 0;
  BattleModelSlot savedSlots_[2];
  std::vector<Mat4> matrices_[2];
  std::vector<SkeletonBone> bones_;
  WeaponSwingRecord swing_{};
  std::uint8_t row_[32];
  CharacterRecord* c_ = nullptr;
};

TEST_F(ActionVisualsTest, ChargingPlayerFeelsAPulseEverySixteenFramesUntilNearlyFull) {
  MakePlayer(0);
  c_->action = 120;
  struct Case {
    int valdo;
    bool player;
    int pulses;
  } cases[] = {{50, true, 3}, {95, true, 3}, {96, true, 0}, {50, false, 0}};
  for (const Case& k : cases) {
    c_->unitTypeRow = k.player ? GetPlayerUnitTypeRow(0) : 100;
    c_->valdo = static_cast<std::int16_t>(k.valdo * 16);
    g_rumbles.clear();
    for (int f = 0; f < 48; ++f) {
      c_->frame = static_cast<float>(f);
      UpdateActionVisuals();
    }
    // One pulse arrives at the sink as two records, so three pulses make six. The check below
    // looks at the second record of the first pulse.
    EXPECT_EQ(static_cast<int>(g_rumbles.size()), 2 * k.pulses) << k.valdo;
    if (k.pulses) {
      EXPECT_EQ(g_rumbles[1], (Rumble{0, -1, 14, -1, 16500}));
    }
  }
  // Nothing once the battle is decided.
  c_->unitTypeRow = GetPlayerUnitTypeRow(0);
  // An empty gauge at frame 0 would pulse, so silence here comes from the ending flag alone.
  c_->valdo = 0;
  c_->frame = 0;
  g_rumbles.clear();
  ClearStandIns();
  g_BattleFlags = BATTLE_ENDING;
  UpdateActionVisuals();
  EXPECT_TRUE(g_rumbles.empty());
  EXPECT_TRUE(StandInCalls().empty());
}

TEST_F(ActionVisualsTest, AuraKindsByStatusActionAndGauge) {
  // The first two rows carry two status bits each and show which one wins. The 0x20000 row uses
  // charging action 120 and still gives 9, so status goes before action. In the gauge rows the
  // 0x100000 battle flag beats the life test.
  struct Case {
    std::uint32_t status;
    int action;
    bool player, full, lowLife;
    std::uint32_t flags, entry;
    int kind;
  } cases[] = {
      {0x8000 | 0x80, 0, false, false, false, 0, 0, 7},
      {0x80 | 0x100, 0, false, false, false, 0, 0, 0},
      {0x100, 0, false, false, false, 0, 0, 1},
      {0x800, 0, false, false, false, 0, 0, 2},
      {0x10000, 0, false, false, false, 0, 0, 8},
      {0x20000, 120, false, false, false, 0, 0, 9},
      {0, 121, true, true, false, 0, 0, 3},
      {0, 0, true, true, false, 0x100000, 0, 6},
      {0, 0, true, true, true, 0, 0, 5},
      {0, 0, true, true, false, 0, 0, 4},
      {0, 0, true, false, false, 0, 0, 10},
      {0, 0, false, true, false, 0, 0, 10},
      {0, 0, true, true, false, 0, 0x08000000, 10},  // mounted
  };
  // Stands in for the action entry. Its first four bytes are the entry flags, and the loop
  // rewrites them for each case.
  std::uint8_t entry[16] = {};
  c_->actionEntry = entry;
  for (const Case& k : cases) {
    c_->status = k.status;
    c_->action = static_cast<std::int16_t>(k.action);
    c_->unitTypeRow = k.player ? GetPlayerUnitTypeRow(1) : 100;
    c_->valdo = static_cast<std::int16_t>(k.full ? 100 * 16 : 0);
    c_->life = static_cast<std::int16_t>(k.lowLife ? 50 * 16 : 51 * 16);
    g_BattleFlags = k.flags;
    std::memcpy(entry, &k.entry, 4);
    EXPECT_EQ(ChooseAuraKind(kChar), k.kind) << k.status << " " << k.action;
  }
  // The item effect's flag shows the low-life aura at any life.
  g_BattleFlags = 0;
  std::memset(entry, 0, 4);
  // The last case left a player with a full gauge and 51 x 16 life, which alone gives kind 4, so
  // the 5 comes from the item flag. It has the same bit value as the mounted entry flag but lies
  // in another word.
  c_->itemEffectFlags = 0x08000000;
  EXPECT_EQ(ChooseAuraKind(kChar), 5);
}

TEST_F(ActionVisualsTest, AuraChangingKindTakesANewAnchor) {
  EffectPoolsScope pools;
  // Counts idle aura emitters of one variant: 0 belongs to the full gauge and 1 to low life. Both
  // share an update function, so the kind word tells them apart.
  const auto idleAuras = [](int variant) {
    int n = 0;
    for (EffectEmitter* e : Records<EffectEmitter>(3))
      n += e->update == UpdateIdleAuraEmitter && e->work[kEmitterWordKind].i == variant;
    return n;
  };
  MakePlayer(0);
  c_->valdo = 100 * 16;
  UpdateActionVisuals();
  const int a = g_BattleModelSlots[0].effectAnchors[0];
  ASSERT_NE(a, kNoEffectAnchor);
  EXPECT_EQ(g_BattleModelSlots[0].auraKind, 4);
  UpdateActionVisuals();  // kept: no second spawn
  EXPECT_EQ(g_BattleModelSlots[0].effectAnchors[0], a);
  EXPECT_EQ(idleAuras(0), 1) << "the full gauge's aura, once";
  Vec4 at;
  GetEffectAnchor(a, &at);
  EXPECT_EQ(at.x, 100) << "skeleton point 10 of the posed slot";

  // Below 50 x 16 the kind changes from 4 to 5. The slot drops its anchor, so a second emitter
  // starts on a new one.
  c_->life = 40 * 16;
  UpdateActionVisuals();
  const int b = g_BattleModelSlots[0].effectAnchors[0];
  EXPECT_EQ(g_BattleModelSlots[0].auraKind, 5);
  EXPECT_NE(b, a);
  EXPECT_EQ(idleAuras(1), 1) << "low life's aura on the new anchor";

  // Damage over time: three anchors; no aura for a model-less character.
  c_->status = 0x80;
  UpdateActionVisuals();
  for (int k = 0; k < 3; ++k) EXPECT_NE(g_BattleModelSlots[0].effectAnchors[k], kNoEffectAnchor);
  c_->status = 0x100;
  // Without a model slot the bone position cannot be found, so the anchor goes back to none even
  // though status 0x100 does call for an aura.
  c_->modelSlot = kNoModelSlot;
  UpdateActionVisuals();
  EXPECT_EQ(g_BattleModelSlots[0].effectAnchors[0], kNoEffectAnchor);
}

TEST_F(ActionVisualsTest, EnginesGetNoAuraAndNoCommandEffect) {
  // Everything else here would produce effects for a person: the aura status, a command action, a
  // charge row with an element, and frame 11 inside the window 10 to 14. Only the engine row stops
  // it.
  c_->unitTypeRow = 290;
  c_->status = 0x100 | 0x4000;
  c_->action = 160;
  c_->itemEffectKind = 1;
  SetRow(0x20001, 0x02, 10, 14);
  c_->frame = 11;
  UpdateActionVisuals();
  EXPECT_EQ(g_BattleModelSlots[0].auraKind, kNoAura);
  EXPECT_EQ(g_BattleModelSlots[0].effectAnchors[0], kNoEffectAnchor);
  EXPECT_EQ(g_BattleModelSlots[0].handAnchors[0], kNoEffectAnchor);
  EXPECT_TRUE(StandInCalls().empty());
}

TEST_F(ActionVisualsTest, ChargeRowsAnchorTheGlowThenTheElementWindow) {
  const EffectPoolsScope pools;
  ASSERT_TRUE(AreEffectPoolsAllocated());
  c_->action = 160;
  c_->status = 0x4000;
  SetRow(0x20001, 0x02, 10, 14);  // hand 0: fixed kind 2 on bone 18
  // Element 1: a one-shot each tick of the window, at the bone's point (−14 + 64 / 2, 0, 0).
  c_->itemEffectKind = 1;
  for (int f = 0; f <= 16; ++f) {
    c_->frame = static_cast<float>(f);
    UpdateActionVisuals();
    if (f == 5) {
      EXPECT_NE(g_BattleModelSlots[0].handAnchors[0], kNoEffectAnchor);
    }
  }
  // Element 1's puff comes one tick in two.
  const int puffs = CountRecords<EffectObject>(2, UpdateDriftPuff);
  EXPECT_GE(puffs, 1);
  EXPECT_LE(puffs, 5);
  // ... within its ring (a third of its size) round the bone's point.
  for (EffectObject* s : Records(2))
    if (s->update == UpdateDriftPuff) {
      // 118 is the bone's x of 100 plus 18, the middle of the trail. The ring allows 0.33 x 70 =
      // 23.1 round it, plus a small margin for rounding.
      EXPECT_LE(std::hypot(s->centre.x - 118, s->centre.z - 200), 0.33f * 70 + 0.01f);
      EXPECT_FLOAT_EQ(s->centre.y, -50);
    }
  EXPECT_EQ(g_BattleModelSlots[0].handAnchors[1], kNoEffectAnchor);  // hand 1 has no trail

  // Element 3: an anchored glow, new at the window's first frame.
  ClearStandIns();
  c_->itemEffectKind = 3;
  // One frame before the window, so the hand holds a charge glow. Frame 10 has to replace that
  // anchor and frame 11 has to keep the new one.
  c_->frame = 9;
  UpdateActionVisuals();
  const int glow = g_BattleModelSlots[0].handAnchors[0];
  c_->frame = 10;
  UpdateActionVisuals();
  const int element = g_BattleModelSlots[0].handAnchors[0];
  EXPECT_NE(element, glow);
  c_->frame = 11;
  UpdateActionVisuals();
  EXPECT_EQ(g_BattleModelSlots[0].handAnchors[0], element);
  int trails = 0;
  for (EffectEmitter* e : Records<EffectEmitter>(3))
    if (e->update == UpdateElementTrailEmitter) {
      ++trails;
      EXPECT_EQ(GetEmitterVariant(e), element) << "the trail rides the element's anchor";
    }
  // Two ticks inside the window, but one emitter: the second tick only moved the anchor.
  EXPECT_EQ(trails, 1);

  // Without the row's element flag the element is 0; an element out of range, or a trail kind
  // past the fixed descriptors, gives nothing.
  struct Case {
    std::uint32_t flags;
    std::uint8_t trails;
    int element, zero, any;
  } cases[] = {{0x1, 0x02, 1, 1, 1},
               {0x20001, 0x02, 9, 0, 0},
               {0x20001, 0x02, -1, 0, 0},
               {0x20001, 0x07, 1, 0, 0}};
  // Twenty ticks inside the window: a chance-gated spark all but surely shows.
  for (const Case& k : cases) {
    // Freeing and allocating again empties the pools, so a record found after a case was made by
    // that case.
    FreeEffectPools();
    AllocateEffectPools();
    SetRow(k.flags, k.trails, 10, 14);
    c_->itemEffectKind = static_cast<std::int8_t>(k.element);
    c_->frame = 12;
    // The frame stands still at 12, yet effects keep coming: the window's one-shots do not ask
    // whether the clock moved.
    for (int n = 0; n < 20; ++n) UpdateActionVisuals();
    EXPECT_EQ(CountRecords<EffectObject>(2, UpdateRisingWisp) > 0, k.zero == 1)
        << k.flags << " " << k.element;
    EXPECT_EQ(CountEffectRecords(2) > 0, k.any == 1) << k.flags << " " << k.element;
  }
  EXPECT_EQ(GetFixedTrailDescriptor(6, nullptr), nullptr);
  int bone = 0;
  ASSERT_NE(GetFixedTrailDescriptor(5, &bone), nullptr);
  EXPECT_EQ(bone, 4);
}

TEST_F(ActionVisualsTest, SlashWaveLeavesAtTheStartFrameAlongTheTrail) {
  c_->action = 155;
  // Trail kind 1 takes its bone and shape from the weapon swing. Without a shape for the hand, the
  // update would skip the hand before it reached the wave.
  HitShape shape{{0, 0, 0}, {40, 0, 0}};
  swing_.shapes[0] = &shape;
  swing_.bones[0] = 20;
  SetRow(0, 0x01, 12, 20);
  // Samples are stored by axis, then age: the newest is (10, 20, 30) and the one before it (4, 20,
  // 30). The wave should start at the newest and travel by the difference, (6, 0, 0).
  WeaponTrail& t = swing_.trails[0];
  t.samples[0][0] = 10;
  t.samples[1][0] = 20;
  t.samples[2][0] = 30;
  t.samples[0][1] = 4;
  t.samples[1][1] = 20;
  t.samples[2][1] = 30;
  struct Case {
    float frame;
    int samples, waves;
  } cases[] = {{12, 2, 1}, {11, 2, 0}, {13, 2, 0}, {12, 1, 0}};
  for (const Case& k : cases) {
    ClearStandIns();
    t.sampleCount = k.samples;
    c_->frame = k.frame;
    UpdateActionVisuals();
    EXPECT_EQ(Noted("LaunchSlashWave 10 20 30 6 0 0"), k.waves) << k.frame << " " << k.samples;
  }
}

TEST_F(ActionVisualsTest, FinishingActionsRequestTheirFlags) {
  struct Case {
    int action, player;
    std::uint32_t flags;
    int messageShown;
    std::uint32_t setNext, clearNext;
    bool rumble;
  } cases[] = {
      {173, 0, 0, 0, 0x10000, 0, false},
      {173, 1, 0, 0, 0x20000, 0, false},
      {169, 0, 0, 0, 0x40000, 0, true},
      {204, 1, 0, 0, 0x80000, 0, true},
      {169, 1, 0x100000, 0, 0x80000 | 0x200000, 0x100000, true},
      {173, 0, 0x100000, 1, 0x10000 | 0x400000, 0x100000, false},  // model slots released
  };
  for (const Case& k : cases) {
    MakePlayer(k.player);
    c_->action = static_cast<std::int16_t>(k.action);
    c_->speed = 1.5f;
    // This tick makes the slot remember frame 0. The flags and lists are reset afterwards, so only
    // the tick at 1.5 is measured.
    c_->frame = 0;  // the action's first tick; the next reaches the speed
    UpdateActionVisuals();
    c_->frame = 1.5f;
    // Also forgets a posted message, so the disadvantage state comes from the case's own column.
    ResetBattleSession();
    if (k.messageShown) SetDisadvantageMessagePosted();
    g_BattleFlags = k.flags;
    g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    RequestStageEffectTimer(0);
    g_rumbles.clear();
    UpdateActionVisuals();
    EXPECT_EQ(g_BattleFlagsSetNext, k.setNext) << k.action << " " << k.player;
    EXPECT_EQ(g_BattleFlagsClearNext, k.clearNext) << k.action;
    EXPECT_EQ(GetStageEffectTimer(), 60);
    if (k.rumble) {
      EXPECT_EQ(g_rumbles.front(), (Rumble{k.player, 60, -1, 20000, -1}));
    } else {
      EXPECT_TRUE(g_rumbles.empty());
    }
  }
  // Only on the tick when the frame equals the speed, and only for the players.
  g_BattleFlags = 0;
  g_BattleFlagsSetNext = 0;
  // Moving to 2.5 and back to 1.5 makes the clock count as moved, so the second tick is held back
  // only by the row, which no longer belongs to a player.
  c_->frame = 2.5f;
  UpdateActionVisuals();
  c_->frame = 1.5f;
  c_->unitTypeRow = 100;
  UpdateActionVisuals();
  EXPECT_EQ(g_BattleFlagsSetNext, 0u);
  ResetBattleSession();
}

TEST_F(ActionVisualsTest, HeldContestAndAfterimage) {
  const EffectPoolsScope pools;
  ASSERT_TRUE(AreEffectPoolsAllocated());
  c_->action = 51;
  // The frame does not change over these twenty ticks: action 51 spawns on each tick, without a
  // clock test.
  for (int n = 0; n < 20; ++n) UpdateActionVisuals();
  // An orbit mote round the held point nine ticks in ten.
  const int motes = CountRecords<EffectObject>(1, UpdateOrbitMote);
  EXPECT_GE(motes, 12);
  EXPECT_LE(motes, 20);
  for (EffectObject* s : Records(1)) {
    // For these motes the velocity field holds the point they circle, which is why it is compared
    // with the bone's position.
    const Vec4 base = GetEffectSpriteVelocity(s);  // skeleton point 11 of the posed slot
    EXPECT_EQ(base.x, 100);
    EXPECT_EQ(base.y, -50);
    EXPECT_EQ(base.z, 200);
  }
  CharacterRecord other{};
  c_->action = 109;
  c_->root.local = MatrixIdentity();
  c_->root.local.m[3][0] = 1000;
  c_->frame = 1;
  UpdateActionVisuals();
  EXPECT_EQ(CountRecords<EffectEmitter>(3, UpdateFireColumn), 0) << "only with a target";
  // Frame 1 has already been noted, so going back to 0 is needed before frame 1 can count again,
  // this time with a target.
  c_->frame = 0;  // the action again
  UpdateActionVisuals();
  c_->target = &other;
  c_->frame = 1;
  UpdateActionVisuals();
  std::vector<EffectEmitter*> columns;
  for (EffectEmitter* e : Records<EffectEmitter>(3))
    if (e->update == UpdateFireColumn) columns.push_back(e);
  ASSERT_EQ(columns.size(), 1u);
  const Vec4 at = GetEmitterPoint(columns[0], 0);
  // The effect's offset (0, 120, 64) taken through the root matrix, which here only moves it 1000
  // along x.
  EXPECT_EQ(at.x, 1000);
  EXPECT_EQ(at.y, 120);
  EXPECT_EQ(at.z, 64);

  // Ground hurt: the half afterimage pulse, for players only.
  c_->action = 0;
  c_->status = 0x800;
  // The character still has the ordinary row at this point, so the status alone must leave the
  // afterimage at 0.
  UpdateActionVisuals();
  EXPECT_EQ(GetScreenAfterimageIntensity(), 0);
  MakePlayer(1);
  UpdateActionVisuals();
  EXPECT_EQ(GetScreenAfterimageIntensity(), kAfterimageHalf);
}

TEST_F(ActionVisualsTest, SiegeEngineRingAtFrameForty) {
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  AllocateEffectPools();
  ASSERT_TRUE(AreEffectPoolsAllocated());
  CharacterRecord* e = GetCharacterRecord(60);
  e->selfIndex = 60;
  e->unitTypeRow = 293;
  e->action = 150;
  // Slot 58 belongs to the second pass of the update, which looks at engine slots. The character
  // in slot 0 plays no part in the ring.
  g_BattleModelSlots[58].owner = 60;
  struct Case {
    int type;
    float frame;
    bool ring;
  } cases[] = {{292, 40, false}, {293, 39, false}, {293, 40, true}};
  for (const Case& k : cases) {
    e->unitTypeRow = k.type;
    e->frame = k.frame;
    UpdateActionVisuals();
    EXPECT_EQ(g_EffectPools[0].head != nullptr, k.ring) << k.type << " " << k.frame;
  }
  FreeEffectPools();
}

// A one-shot comes on the tick the action's clock reaches its frame. The visuals run every tick
// of a duel while the clock of everyone outside it stands: nothing comes again until the clock
// has moved and reaches the frame anew.
TEST_F(ActionVisualsTest, OneShotsComeOnceWhileTheClockStandsStill) {
  CharacterRecord other{};
  HitShape shape{{0, 0, 0}, {40, 0, 0}};
  CharacterRecord* engine = GetCharacterRecord(60);
  struct Case {
    const char* name;
    // The frame is where the one-shot comes, and away is a frame that spawns nothing new. For
    // element 3, away is 11, still inside the window, where the glow just keeps its anchor.
    float frame, away;
    std::function<void()> setup;
    CharacterRecord* clock;  // whose clock stands; the fixture's character when null
  } cases[] = {
      {"contest effect", 1, 2,
       [&] {
         c_->action = 109;
         c_->target = &other;
       },
       nullptr},
      {"finishing request", 1.5f, 3,
       [&] {
         MakePlayer(0);
         c_->action = 169;
         c_->speed = 1.5f;
       },
       nullptr},
      {"valdo charge pulse", 16, 17,
       [&] {
         MakePlayer(0);
         c_->action = 120;
         c_->valdo = 50 * 16;
       },
       nullptr},
      {"slash wave", 12, 11,
       [&] {
         c_->action = 155;
         swing_.shapes[0] = &shape;
         swing_.bones[0] = 20;
         swing_.trails[0].sampleCount = 2;
         SetRow(0, 0x01, 12, 20);
       },
       nullptr},
      {"charge glow renewed at frame 0", 0, 5,
       [&] {
         c_->action = 160;
         SetRow(0x1, 0x02, 10, 14);
       },
       nullptr},
      {"element 3 glow new at the window's start", 10, 11,
       [&] {
         c_->action = 160;
         c_->status = 0x4000;
         c_->itemEffectKind = 3;
         SetRow(0x20001, 0x02, 10, 14);
       },
       nullptr},
      {"engine ring", 40, 41,
       [&] {
         engine->selfIndex = 60;
         engine->unitTypeRow = 293;
         engine->action = 150;
         g_BattleModelSlots[58].owner = 60;
       },
       engine},
  };
  // One number for everything that can appear: pulses, slash waves and the records of all pools.
  // The test never runs the effects' own updates, so records do not expire and the total can only
  // grow within a case.
  const auto happened = [&] {
    int n = static_cast<int>(g_rumbles.size()) + Noted("LaunchSlashWave");
    for (int pool = 0; pool < kEffectPoolCount; ++pool)
      n += static_cast<int>(CountEffectRecords(pool));
    return n;
  };
  const EffectPoolsScope pools;
  ASSERT_TRUE(AreEffectPoolsAllocated());
  for (const Case& k : cases) {
    FreeEffectPools();
    AllocateEffectPools();
    ClearEffectAnchors();
    ClearStandIns();
    g_rumbles.clear();
    BattleModelSlot& slot = g_BattleModelSlots[0];
    slot.auraKind = kNoAura;
    std::fill(std::begin(slot.effectAnchors), std::end(slot.effectAnchors), kNoEffectAnchor);
    std::fill(std::begin(slot.handAnchors), std::end(slot.handAnchors), kNoEffectAnchor);
    g_BattleModelSlots[58].owner = kFreeSlotOwner;
    // Clearing the swing and the row removes the last case's trails. The engine case relies on it,
    // since the character keeps its former action while the engine's clock is the one being
    // stepped.
    swing_ = WeaponSwingRecord{};
    std::memset(row_, 0, sizeof row_);
    c_->unitTypeRow = 100;
    c_->status = 0;
    c_->valdo = 0;
    c_->speed = 1;
    c_->target = nullptr;
    c_->itemEffectKind = 0;
    k.setup();
    CharacterRecord* who = k.clock ? k.clock : c_;
    int seen[4];
    // Reach the frame, stand on it, leave it, reach it again. The total must rise on the first and
    // last tick and hold on the two between.
    const float frames[4] = {k.frame, k.frame, k.away, k.frame};
    for (int t = 0; t < 4; ++t) {
      who->frame = frames[t];
      UpdateActionVisuals();
      seen[t] = happened();
    }
    EXPECT_GT(seen[0], 0) << k.name;
    EXPECT_EQ(seen[1], seen[0]) << k.name << ": the clock stood";
    EXPECT_EQ(seen[2], seen[1]) << k.name;
    EXPECT_GT(seen[3], seen[2]) << k.name << ": the frame reached again";
  }
}

}  // namespace
