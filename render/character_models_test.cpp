/*
 * Checks the pose pass, the hand-over of bone matrices and the per-view drawing of characters
 * against a small pool of model slots. One fixture puts characters into person slots and points
 * them at a test-made action entry; a second builds on it with shaders and a box model, so that
 * draws can be recorded and their device state read back. The tests steer the code through shared
 * globals such as the battle flags, the player controls, the slots and the draw record tables. In
 * each pose or draw test the pool has to exist before a character is attached, and the character
 * has to be attached before it is posed or drawn. Expected numbers are mostly worked out by hand
 * in case tables.
 */
#include "render/character_models.h"

#include <gtest/gtest.h>

#include <cstring>

#include "battle/combat/hits/field_items.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/state/battle_session.h"
#include "battle/units/player_control.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_targets.h"
#include "core/draw/shader_library.h"
#include "render/battle_skeletons.h"
#include "render/draw_nodes.h"
#include "render/edit_officer_model.h"
#include "render/lights.h"
#include "render/model_roster.h"
#include "render/stage_draw_passes.h"
#include "render/unit_model_pool_test_fixture.h"
#include "render/weapon_set.h"

namespace {

using unit_pool_testing::UnitPoolTest;

// The record keeps a pointer to the action entry, so the entry is a member of the fixture and
// lives as long as the test body.
class CharacterPoses : public UnitPoolTest {
 protected:
  // Character i shown in view 0 through a person slot, its action entry taking the motion from
  // the shared set or not.
  CharacterRecord* Shown(int i, bool shared, int action = 0) {
    CharacterRecord* c = Fighter(i, 500);
    // One buffer serves every character, so a later call also changes the motion source of those
    // shown earlier. Byte 15 holds 2 for the shared set and 0 for the character's own motion.
    std::memset(entry, 0, sizeof entry);
    entry[15] = shared ? 2 : 0;
    c->actionEntry = entry;
    c->action = static_cast<std::int16_t>(action);
    EXPECT_NE(AttachUnitDrawRecordByRow(0, i), nullptr);
    return c;
  }
  std::uint8_t entry[16] = {};
};

// The posed flag tells whether the pass touched the slot. It must stay 0 after the release and
// become 1 once the same character is attached again, which lands in slot 0 because that slot is
// free.
TEST_F(CharacterPoses, AFreeSlotIsNotPosed) {
  Pool(1);
  CharacterRecord* c = Shown(2, false);
  ReleaseUnitDrawRecordsOfUnit(2);
  UpdateSlotPose(0);
  EXPECT_EQ(g_BattleModelSlots[0].posed[0], 0);
  ASSERT_NE(AttachUnitDrawRecordByRow(0, 2), nullptr);
  EXPECT_EQ(c->modelSlot, 0);
  UpdateSlotPose(0);
  EXPECT_EQ(g_BattleModelSlots[0].posed[0], 1);
  // A person slot beyond the visible count is never posed, whatever it holds.
  g_BattleModelSlots[30].owner = 2;
  UpdateSlotPose(30);
  EXPECT_EQ(g_BattleModelSlots[30].posed[0], 0);
}

// The character's own motion scales by its height over the reference height, 200 / 100 = 2, and
// actions 76 and 77 multiply that by 1.0686145. A shared motion scales by height alone, 200 *
// 0.008512956 = about 1.70, and ignores the action. An event scene uses the shared rule even when
// the entry is not shared.
TEST_F(CharacterPoses, MotionScaleRules) {
  Pool(1);
  params[15].height = 200;  // weapon type 5
  params[0].height = 100;   // the model kind's reference
  struct Case {
    bool shared;
    int action;
    std::uint32_t flags;
    float ownHeight;
    float scale;
  };
  const Case cases[] = {
      {false, 0, 0, 200, 2.0f},
      {false, 76, 0, 200, 2.0f * 1.0686145f},
      {false, 77, 0, 200, 2.0f * 1.0686145f},
      {true, 76, 0, 200, 200 * 0.008512956f},
      {false, 0, BATTLE_EVENT_SCENE, 200, 200 * 0.008512956f},
      {true, 0, 0, 0, 1.0f},  // no height: scale 1
  };
  for (const Case& k : cases) {
    g_BattleFlags = k.flags;
    params[15].height = 200;
    Shown(3, k.shared, k.action);
    // The case's height is set only after the character is attached, so the zero height reaches
    // the scale computation and not the attachment.
    params[15].height = k.ownHeight;
    EXPECT_FLOAT_EQ(ComputeSlotMotionScale(0), k.scale)
        << "shared " << k.shared << " action " << k.action << " flags " << k.flags;
    // Releasing the character frees slot 0 for the next case, and slot 0 is the one the scale is
    // read from.
    ReleaseUnitDrawRecordsOfUnit(3);
  }
  // Mounts and engines sample at scale 1.
  g_BattleModelSlots[42].owner = 3;
  EXPECT_EQ(ComputeSlotMotionScale(42), 1.0f);
}

// In the test skeleton bone 32 rests at (32, 0, 0) without rotation. Types 29 and 35 turn bones 32
// and 33 by opposite quarter turns, type 39 replaces the position of bone 32, and type 40 changes
// both its rotation and position. Type 12 stands for a type left alone, and with an unshared
// motion all five must keep the rest values.
TEST_F(CharacterPoses, SharedMotionsRePoseTheWeaponBonesOfFourTypes) {
  Pool(1);
  struct Case {
    int weaponType;
    float rotation32[3], rotation33[3], position32[3];
  };
  constexpr float h = kPi / 2;
  const Case cases[] = {
      {29, {h, 0, 0}, {-h, 0, 0}, {32, 0, 0}},
      {35, {-h, 0, 0}, {h, 0, 0}, {32, 0, 0}},
      {39, {0, 0, 0}, {0, 0, 0}, {0, 16.938299f, 0}},
      {40, {kPi, 3.0944688f, 0}, {0, 0, 0}, {29.5602f, 0, 0}},
      {12, {0, 0, 0}, {0, 0, 0}, {32, 0, 0}},
  };
  for (bool shared : {true, false}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << "type " << k.weaponType << " shared " << shared);
      CharacterRecord* c = Shown(4, shared);
      // The type is changed after the attachment, so the pose has to read it from the character
      // record at pose time.
      c->weaponType = static_cast<std::uint8_t>(k.weaponType);
      UpdateSlotPose(0);
      const SkeletonBone* b = g_BattleModelSlots[0].bones;
      for (int j = 0; j < 3; ++j) {
        EXPECT_FLOAT_EQ(b[32].rotation[j], shared ? k.rotation32[j] : 0.0f);
        EXPECT_FLOAT_EQ(b[33].rotation[j], shared ? k.rotation33[j] : 0.0f);
        EXPECT_FLOAT_EQ(b[32].translation[j], shared ? k.position32[j] : j == 0 ? 32.0f : 0.0f);
      }
      ReleaseUnitDrawRecordsOfUnit(4);
    }
  }
}

// The half turn points the bone's 8 units toward negative x, so it ends at 100 - 8 = 92 while y
// and z stay those of the root. Up is negative y: the rider's lift of 4 takes -20 to -24, and the
// root itself must not be written.
TEST_F(CharacterPoses, PosingComposesTheSkeletonUnderTheFeet) {
  Pool(1);
  CharacterRecord* c = Shown(5, false);
  c->root.translation[0] = 100;
  c->root.translation[1] = -20;
  c->root.translation[2] = 300;
  UpdateSlotPose(0);
  // Bone 8 stands 8 units out from the root, the model turned half a turn.
  const Mat4& m = g_BattleModelSlots[0].worldBlocks[0][8];
  EXPECT_NEAR(m.m[3][0], 100 - 8, 1e-3);
  EXPECT_NEAR(m.m[3][1], -20, 1e-3);
  EXPECT_NEAR(m.m[3][2], 300, 1e-3);
  // An event scene lifts a rider's model by 4, not its feet.
  g_BattleFlags = BATTLE_EVENT_SCENE;
  c->mountLink = 200;
  UpdateSlotPose(0);
  EXPECT_NEAR(g_BattleModelSlots[0].worldBlocks[0][8].m[3][1], -24, 1e-3);
  EXPECT_EQ(c->root.translation[1], -20.0f);
}

// One tick has to add a record in the view that now sees the character and drop it from the view
// that no longer does. View bits hold one bit per view, so 2 means the second view alone.
TEST_F(CharacterPoses, TheTickShowsAndPosesCharactersComingIntoEachView) {
  Pool(2);
  g_BattleFlags = BATTLE_STAGE_RUNNING | BATTLE_SPLIT_SCREEN;
  // Camera 2 sees only what lies to its right.
  g_CameraLodMatrices[2].m[3][0] = -2000;
  CharacterRecord* c = Fighter(4, 500);
  // A negative motion clock must have reached 0 by the end of the tick.
  c->frame = -5;
  UpdateUnitModelPoses();
  ASSERT_NE(FindUnitDrawRecord(4, 0), nullptr);
  EXPECT_EQ(FindUnitDrawRecord(4, 1), nullptr);
  EXPECT_EQ(c->frame, 0.0f);
  EXPECT_EQ(g_BattleModelSlots[c->modelSlot].posed[0], 1);
  c->centre.x = 2000;  // out of camera 1's sight, into camera 2's
  UpdateUnitModelPoses();
  EXPECT_EQ(FindUnitDrawRecord(4, 0), nullptr);
  EXPECT_NE(FindUnitDrawRecord(4, 1), nullptr);
  EXPECT_EQ(c->viewBits, 2);
  // Outside a running stage the lists are kept but not sorted into records.
  ReleaseAllUnitDrawRecords();
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  // The character still stands at x = 2000, so the second view's list holds it and the first
  // view's is empty, yet no view bit is set because no record was attached.
  UpdateUnitModelPoses();
  EXPECT_EQ(c->viewBits, 0);
  EXPECT_EQ(g_UnitDrawLists[0].count, 0);
  EXPECT_EQ(g_UnitDrawLists[1].count, 1);
}

// The current parity is 0, so its matrices are overwritten from parity 1 and the source stays as
// it was. Entry 102 is checked as well as a low bone, to show that the copy reaches that far into
// the block.
TEST_F(CharacterPoses, PausedFramesCopyTheOtherParitysMatrices) {
  Pool(1);
  Shown(6, false);
  BattleModelSlot& s = g_BattleModelSlots[0];
  s.worldBlocks[1][5].m[3][0] = 42;
  s.worldBlocks[0][5].m[3][0] = 1;
  s.worldBlocks[1][102].m[0][0] = 9;
  CopySlotMatricesToOtherParity();
  EXPECT_EQ(s.worldBlocks[0][5].m[3][0], 42);
  EXPECT_EQ(s.worldBlocks[0][102].m[0][0], 9);
  EXPECT_EQ(s.worldBlocks[1][5].m[3][0], 42);
}

// Bone 0 belongs to the header node, so bone j + 1 goes into part j, with its second and third
// rows negated. The alpha moves by 8 a call, down to 48 while the engine is nearer than the player
// and up again once it is behind.
TEST_F(CharacterPoses, EnginesHandTheirBonesToTheStageAndFadeBeforeThePlayer) {
  Pool(1);
  ClearStageExtraDraw();
  g_ActivePlayerMask = 1;
  g_PlayerControls[0].character = 1;
  Shown(1, false);
  FindUnitDrawRecord(1, 0)->viewPosition.z = 500;
  BattleModelSlot& e = g_BattleModelSlots[58];
  e.owner = 200;
  e.boneCount = 3;  // the header node and two parts
  // Both parity copies get the part count, while the bones below are written for parity 0 only,
  // the one the pass reads here.
  for (int parity : {0, 1}) {
    auto* copy = reinterpret_cast<KeyedBlockHeader*>(GetSlotNodeData(&e, parity));
    ASSERT_NE(copy, nullptr);
    copy->partCount = 2;
  }
  for (int j = 0; j < 3; ++j) {
    e.worldBlocks[0][j] = MatrixIdentity();
    e.worldBlocks[0][j].m[3][0] = static_cast<float>(j);
  }
  UnitDrawRecord& r = g_UnitDrawRecordTables[0][58];
  r.inUse = 1;
  r.owner = 200;
  r.viewPosition.z = 300;  // nearer than the player: fades to 48
  PrepareBattleModelSlotMatrices();
  ASSERT_EQ(GetStageExtraDrawCount(), 1);
  EXPECT_EQ(GetStageExtraDrawFlags(0), kExtraDrawKeyedBlock);
  auto* block = reinterpret_cast<KeyedBlockHeader*>(GetSlotNodeData(&e, 0));
  const KeyedPartRecord* parts = block->Parts();
  EXPECT_EQ(parts[0].world.m[3][0], 1) << "bone 1 into the first part";
  EXPECT_EQ(parts[1].world.m[3][0], 2);
  EXPECT_EQ(parts[1].world.m[1][1], -1);
  EXPECT_EQ(parts[1].world.m[2][2], -1);
  EXPECT_EQ(parts[1].world.m[0][0], 1);
  for (const KeyedPartRecord* part : {&parts[0], &parts[1]}) {
    EXPECT_EQ(part->alpha[0], 120);
    EXPECT_EQ(part->alpha[1], 128);
  }
  // The first call took the alpha from 128 to 120. Nine more reach 48, so the last three of these
  // twelve show that it stops there.
  for (int i = 0; i < 12; ++i) PrepareBattleModelSlotMatrices();
  EXPECT_EQ(e.engineAlpha[0], 48);
  EXPECT_EQ(parts[1].alpha[0], 48);
  r.viewPosition.z = 900;
  PrepareBattleModelSlotMatrices();
  EXPECT_EQ(e.engineAlpha[0], 56);
  // 1 + 12 + 1 calls were made since the list was cleared, which gives 14 entries.
  EXPECT_EQ(GetStageExtraDrawCount(), 14) << "queued every tick (the list is the tick's to clear)";
  // Special ticks hand nothing over.
  ClearStageExtraDraw();
  g_BattleFlags = BATTLE_DUEL_STARTING;
  PrepareBattleModelSlotMatrices();
  EXPECT_EQ(GetStageExtraDrawCount(), 0);
  ClearStageExtraDraw();
}

}  // namespace

namespace {

using namespace model_test_files;
using battle_test_skeletons::StarPose;
using battle_test_skeletons::WritePose;

// Characters drawn through a one-bone box model; weapons are boxes too.
class CharacterDrawing : public CharacterPoses {
 protected:
  void SetUp() override {
    CharacterPoses::SetUp();
    // A fatal assertion in the base set-up only returns from that function, so its failure has to
    // be tested here before going on.
    if (HasFatalFailure()) return;
    ASSERT_EQ(CreateShaderLibrary(), 1);
    ASSERT_EQ(CreateModelShaderSet(), 1);
    const Bytes file = WriteModelFile(BoxModel(10, 20, 5));
    // One instance stands in for the officer, field item, body and weapon models. The slots only
    // point to it, so it is destroyed once, in TearDown.
    box = CreateModelInstance(file.data(), file.size(), 0);
    ASSERT_NE(box, nullptr);
    savedSlot0 = g_OfficerModelSlots[0];
    g_OfficerModelSlots[0] = {};
    g_OfficerModelSlots[0].instance = box;
    GetFieldItemModel(0)->instance = box;
    body.instance = box;
    g_OfficerModelSlots[1] = body;
    weapon.instance = box;
  }
  void TearDown() override {
    ReleaseBattleModelPool();
    g_OfficerModelSlots[0] = savedSlot0;
    *GetFieldItemModel(0) = {};
    // The pointer is still null if set-up stopped before the model was made. The model goes before
    // the shader set and library, the reverse of the order of creation.
    if (box) DestroyModelInstance(box);
    ReleaseModelShaderSet();
    ReleaseShaderLibrary();
    CharacterPoses::TearDown();
  }
  // Cull modes of the recorded draws.
  std::vector<DWORD> CullModes() const {
    // Each recorded draw carries its own device state, so the modes come out in draw order and the
    // last element belongs to the model drawn last.
    std::vector<DWORD> out;
    for (const auto& d : state->Draws()) out.push_back(d.state->RenderState(D3DRS_CULLMODE));
    return out;
  }

  ModelInstance* box = nullptr;
  OfficerModelSlot savedSlot0{}, weapon{};
};

// Blend 6 appears in the cases with the shadow pass on, detail 2 and view 0 or 2. View 3, detail 0
// or no shadow pass each falls back to {5, 0, 0}.
TEST_F(CharacterDrawing, PresetsFollowTheTargetAndShadowSettings) {
  struct Case {
    std::uint8_t targets;
    std::uint32_t detail;
    int view;
    std::uint32_t mode;
    UnitShaderPreset preset;
  };
  const Case cases[] = {
      {1, 2, 0, 0, {6, 1, 0}}, {1, 2, 2, 1, {6, 2, 0}}, {1, 2, 3, 1, {5, 0, 0}},
      {1, 0, 0, 1, {5, 0, 0}}, {0, 2, 0, 1, {5, 0, 0}},
  };
  std::uint32_t mode = 0;
  app.renderTargetMode = nullptr;
  for (const Case& c : cases) {
    SetShadowPass(c.targets != 0);
    camera_testing::g_shadowDetail = c.detail;
    mode = c.mode;
    // A lambda without captures can read a static but not a local, so the static pointer leads it
    // to the current mode. That variable is declared outside the loop and stays valid for the
    // calls after it.
    static std::uint32_t* modeRef;
    modeRef = &mode;
    app.renderTargetMode = [] { return *modeRef; };
    const UnitShaderPreset p = ChooseUnitShaderPreset(c.view);
    EXPECT_EQ(p.blend, c.preset.blend) << "view " << c.view << " detail " << c.detail;
    EXPECT_EQ(p.pixel, c.preset.pixel) << "view " << c.view << " detail " << c.detail;
    EXPECT_EQ(p.keep, c.preset.keep);
  }
  // Drawing into a colour-form shadow target.
  ASSERT_EQ(CreateRenderTargets(3, 0), 1);
  BeginRenderTargetPass(0);
  ASSERT_TRUE(IsRenderTargetTextureActive());
  const UnitShaderPreset p = ChooseUnitShaderPreset(6);
  EXPECT_EQ(p.blend, 5);
  EXPECT_EQ(p.pixel, 3);
  EXPECT_EQ(p.keep, 1);
  EndRenderTargetPass();
}

// The states set first are the opposite of those expected afterwards, so a state that the view's
// start forgot to set would show up.
TEST_F(CharacterDrawing, AViewPassStartsFromItsOwnStates) {
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  BeginUnitDrawForView(0, 0);
  DWORD v = 0;
  for (auto [state, want] : {std::pair{D3DRS_ALPHABLENDENABLE, DWORD{FALSE}},
                             {D3DRS_CULLMODE, D3DCULL_NONE},
                             {D3DRS_STENCILENABLE, FALSE},
                             {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
                             {D3DRS_ZENABLE, TRUE},
                             {D3DRS_ZWRITEENABLE, TRUE},
                             {D3DRS_LIGHTING, TRUE}}) {
    device->GetRenderState(state, &v);
    EXPECT_EQ(v, want) << "state " << state;
  }
  for (auto [type, want] : {std::pair{D3DTSS_COLOROP, DWORD{D3DTOP_MODULATE2X}},
                            {D3DTSS_ALPHAOP, D3DTOP_MODULATE2X}}) {
    device->GetTextureStageState(0, type, &v);
    EXPECT_EQ(v, want);
  }
  device->GetTextureStageState(1, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, DWORD{D3DTOP_DISABLE});
  EXPECT_EQ(GetUnitCullMode(), DWORD{D3DCULL_NONE});
  EXPECT_EQ(GetBlendPreset(), 5);
}

// A split screen shares the same 22 person places between two views, 11 each. Packets in the
// second record table exist only when there is a second view, and the pool is released before the
// next one is built.
TEST_F(CharacterDrawing, SplitScreenBattlesGetTwoViewsOfRecords) {
  for (std::uint32_t flags : {0u, BATTLE_SPLIT_SCREEN}) {
    g_BattleFlags = flags;
    InitBattleUnitModels();
    EXPECT_EQ(GetUnitModelViewCount(), flags ? 2 : 1);
    EXPECT_EQ(GetUnitModelGroupLimit(0), flags ? 11 : 22);
    EXPECT_EQ(g_UnitDrawRecordTables[1][0].packets[0] != nullptr, flags != 0);
    ReleaseBattleModelPool();
  }
}

// Six steps of 8 make 48 a draw: 128 falls to 80, then 80 - 48 = 32 is held at the floor of 48.
// Behind the player it climbs by the same amount, 48 + 48 = 96. The player's own record stays at
// 128.
TEST_F(CharacterDrawing, AnElephantBeforeThePlayerFadesSixStepsADraw) {
  Pool(1);
  g_PlayerControls[0].character = 1;
  Shown(1, false);
  FindUnitDrawRecord(1, 0)->viewPosition.z = 500;
  InitVehicles();
  GetVehicleSlot(2)->kind = 13;  // an elephant
  g_VehicleModelRecords.models[kElephantModel] = body;
  const Bytes elephantPose = WritePose(StarPose(58), 0);
  g_VehicleModelRecords.models[kElephantModel].poseData = {
      const_cast<std::uint8_t*>(elephantPose.data()), static_cast<std::uint32_t>(elephantPose.size())};
  Fighter(194, 300, 0, 0, 289)->weaponType = 62;
  UnitDrawRecord* r = AttachUnitDrawRecordByRow(0, 194);
  ASSERT_NE(r, nullptr);
  r->viewPosition.z = 300;
  DrawUnitModelsForView(0);
  EXPECT_EQ(r->alpha, 80);
  DrawUnitModelsForView(0);
  EXPECT_EQ(r->alpha, 48);
  EXPECT_EQ(FindUnitDrawRecord(1, 0)->alpha, 128);
  EXPECT_GT(state->Draws().size(), 0u);
  // Once behind the player it comes back.
  r->viewPosition.z = 900;
  DrawUnitModelsForView(0);
  EXPECT_EQ(r->alpha, 96);
  // The model records point into the pose bytes local to this test and to the fixture's box, so
  // they are emptied before either goes away.
  g_VehicleModelRecords = {};
  InitVehicles();
}

// For row 298 the alpha is 40 + 2 * |t - 32| with t the counter modulo 64: counter 5 gives 40 + 54
// = 94, and 45 gives 40 + 26 = 66. A defeated character loses 8 a call in action 47 and regains it
// in action 10.
TEST_F(CharacterDrawing, PulsingTypesAndFadingDefeatedSoldiers) {
  Pool(1);
  Shown(2, false)->unitTypeRow = 298;
  UnitDrawRecord* r = FindUnitDrawRecord(2, 0);
  struct Case {
    int counter, alpha;
  };
  for (const Case& k : {Case{0, 104}, Case{5, 94}, Case{31, 42}, Case{32, 40}, Case{45, 66},
                        Case{64, 104}}) {
    r->counter = static_cast<std::uint16_t>(k.counter);
    UpdateDrawRecordAlpha(r, 0);
    EXPECT_EQ(r->alpha, k.alpha) << k.counter;
  }
  CharacterRecord* c = Shown(3, false, 47);
  GetCharacterBrain(3)->flags |= kBrainDefeated;
  UnitDrawRecord* d = FindUnitDrawRecord(3, 0);
  UpdateDrawRecordAlpha(d, 0);
  EXPECT_EQ(d->alpha, 120);
  c->action = 10;
  UpdateDrawRecordAlpha(d, 0);
  EXPECT_EQ(d->alpha, 128);
  g_PlayerControls[0].character = 3;  // a player never fades out
  c->action = 47;
  UpdateDrawRecordAlpha(d, 0);
  EXPECT_EQ(d->alpha, 128);
}

// A power-up tint rises over 32 counts and falls over the next 32, so t = 8 blends by 8 / 32: 64 +
// 128 / 4 = 96 for red. Tints are applied one after another: the second starts from (96, 72, 72)
// and goes three quarters of the way to its own colour, giving (24, 90, 162).
TEST_F(CharacterDrawing, AmbientOverridesAndPowerUpTints) {
  Pool(1);
  CharacterRecord* c = Shown(2, false);
  const Vec4 base{64, 64, 64, 1};
  struct Case {
    int row;
    float hold;
    std::uint32_t status;
    bool player;
    int remaining[4];
    int counter;
    Vec4 ambient;
  };
  const Case cases[] = {
      {10, 0, 0, false, {}, 0, {64, 64, 64, 1}},
      {298, 0, 0, false, {}, 0, {51.2f, 51.2f, 102.4f, 1}},
      {10, 3, 0, false, {}, 0, {102.4f, 102.4f, 102.4f, 1}},
      {10, 0, kStatusGroundHurt, false, {}, 40, {2 * 24 + 48, 25.6f, 25.6f, 1}},
      {10, 0, kStatusBuff0, false, {8}, 0, {64, 64, 64, 1}},  // not a player: no tint
      // Power-up 0 at t = 8: a quarter of the way to (192, 96, 96).
      {10, 0, kStatusBuff0, true, {8}, 0, {96, 72, 72, 1}},
      // t = 40 is on the falling side: 24 / 32.
      {10, 0, kStatusBuff0, true, {40}, 0, {160, 88, 88, 1}},
      // Power-ups 0 then 2: the second at t0 + 16 = 24, three quarters to (0, 96, 192).
      {10, 0, kStatusBuff0 | (kStatusBuff0 << 2), true, {8, 0, 99}, 0, {24, 90, 162, 1}},
  };
  for (const Case& k : cases) {
    c->unitTypeRow = k.row;
    c->holdFrames = k.hold;
    c->status = k.status;
    // All four timers are rewritten for each case, so none carries over. The 99 in the last case
    // belongs to power-up 2 and must have no effect, as its phase comes from the first active one.
    for (int i = 0; i < 4; ++i) c->buffs[i].remaining = static_cast<std::int16_t>(k.remaining[i]);
    g_PlayerControls[0].character = k.player ? 2 : 255;
    const Vec4 a = ComputeCharacterAmbient(2, k.counter, base);
    EXPECT_NEAR(a.x, k.ambient.x, 1e-3) << k.row << " " << k.status;
    EXPECT_NEAR(a.y, k.ambient.y, 1e-3) << k.row << " " << k.status;
    EXPECT_NEAR(a.z, k.ambient.z, 1e-3) << k.row << " " << k.status;
  }
  c->status = 0;
  c->unitTypeRow = 10;
  c->holdFrames = 0;
  // Channels of 256 and more come out as 254.72, while 255.9 passes through unchanged.
  const Vec4 capped = ComputeCharacterAmbient(2, 0, {300, 255.9f, 256, 1});
  EXPECT_EQ(capped.x, 254.72f);
  EXPECT_EQ(capped.y, 255.9f);
  EXPECT_EQ(capped.z, 254.72f);
}

// The record's alpha is the ambient's alpha for the whole model: the light set the character
// is drawn with carries it, and the table keeps its own alpha afterwards.
TEST_F(CharacterDrawing, TheRecordsAlphaIsTheAmbientAlphaOfItsDraws) {
  Pool(1);
  Shown(2, false);
  UnitDrawRecord* r = FindUnitDrawRecord(2, 0);
  // An ambient alpha of 0 is passed in, so the alpha seen in the draws can only come from the
  // record.
  SetAmbientColour({64, 64, 64, 0});
  for (const int alpha : {48, 0x80}) {
    r->alpha = static_cast<std::uint8_t>(alpha);
    state->ClearDraws();
    DrawUnitModel(r, 0);
    ASSERT_GT(state->Draws().size(), 0u);
    for (const auto& d : state->Draws()) {
      // The record's 0x80 stands for 1.0, so 48 becomes 0.375. The colour is divided by 256, so 64
      // becomes 0.25.
      EXPECT_EQ(d.state->VertexConstant(24)[3], static_cast<float>(alpha) / 128.0f) << alpha;
      EXPECT_EQ(d.state->VertexConstant(24)[0], 0.25f) << alpha;
    }
    EXPECT_EQ(g_LightTable.ambient.w, 1.0f);
  }
}

// Culling needs a far character, ten persons shown, a weapon type other than 3 or 40 and a
// character that is not the player's. Type 50 is culled even with nine shown.
TEST_F(CharacterDrawing, BackFacesAreCulledOnlyFarFromTheEye) {
  Pool(1);
  // Ten persons keep the far ones culled; character 9 is drawn last.
  for (int i = 0; i < 10; ++i) Shown(i, false)->centre = {0, 0, 500, 1};
  CharacterRecord* c = GetCharacterRecord(9);
  struct Case {
    float z;
    int weaponType;
    bool own;
    int shown;
    DWORD cull;
  };
  const Case cases[] = {
      {2000, 5, false, 10, D3DCULL_CW},  {900, 5, false, 10, D3DCULL_NONE},
      {2000, 3, false, 10, D3DCULL_NONE}, {2000, 40, false, 10, D3DCULL_NONE},
      {2000, 5, true, 10, D3DCULL_NONE},  {2000, 5, false, 9, D3DCULL_NONE},
      {2000, 50, false, 9, D3DCULL_CW},
  };
  for (const Case& k : cases) {
    c->centre.z = k.z;
    c->weaponType = static_cast<std::uint8_t>(k.weaponType);
    g_PlayerControls[0].character = k.own ? 9 : 255;
    // Character 0 was attached first and holds record 0, so switching that record off brings the
    // count from ten to nine without touching character 9.
    g_UnitDrawRecordTables[0][0].inUse = k.shown == 10;  // character 0's record
    state->ClearDraws();
    DrawUnitModelsForView(0);
    const std::vector<DWORD> modes = CullModes();
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.back(), k.cull) << k.z << " type " << k.weaponType << " own " << k.own;
  }
  // The casters draw with counter-clockwise culling and then put back the pass's own mode.
  state->ClearDraws();
  DrawUnitShadowCasters(6);
  ASSERT_FALSE(CullModes().empty());
  for (DWORD mode : CullModes()) EXPECT_EQ(mode, DWORD{D3DCULL_CCW});
  DWORD after = 0;
  device->GetRenderState(D3DRS_CULLMODE, &after);
  EXPECT_EQ(after, DWORD{D3DCULL_NONE});
}

// A drawn weapon's node takes the matrix of its bone, so the translations 32 and 33 tell which
// weapons were drawn. With flag 0x10000000 the first weapon shows before frame 10, the command's
// byte 12. With 0x80000000 it goes at frame 0 of action 72 and comes back at frame 10 of action
// 75. The second weapon is not affected by either flag.
TEST_F(CharacterDrawing, WeaponsByStance) {
  Pool(1);
  CharacterRecord* c = Shown(2, false);
  BattleModelSlot& s = g_BattleModelSlots[c->modelSlot];
  s.weapons->weapons[0] = &weapon;
  s.weapons->weapons[1] = &weapon;
  s.weapons->bones[0] = 32;
  s.weapons->bones[1] = 33;
  s.worldBlocks[0][32] = MatrixScaling(1, 1, 1);
  s.worldBlocks[0][32].m[3][0] = 32;
  s.worldBlocks[0][33] = MatrixScaling(1, 1, 1);
  s.worldBlocks[0][33].m[3][0] = 33;
  std::uint8_t command[16] = {};
  command[12] = 10;  // the arrow shows until frame 10
  c->commandRow = command;
  InitVehicles();
  Fighter(194, 500, 0, 0, 289);
  struct Case {
    std::uint32_t flags;
    int action;
    float frame;
    int pass;
    bool onElephant;
    bool first, second;
  };
  const Case cases[] = {
      {0, 0, 0, 0, false, true, true},
      {0, 0, 0, 1, false, false, false},  // pass 1 draws the body only
      {0, 0, 0, 0, true, false, false},   // an elephant's rider holds nothing
      {0x10000000, 0, 9, 0, false, true, true},
      {0x10000000, 0, 10, 0, false, false, true},
      {0x80000000, 72, -1, 0, false, true, true},
      {0x80000000, 72, 0, 0, false, false, true},
      {0x80000000, 75, 10, 0, false, true, true},
      {0x80000000, 75, 9, 0, false, false, true},
  };
  for (const Case& k : cases) {
    // Only the first four bytes of the entry are replaced, so the motion source in byte 15 stays.
    std::memcpy(entry, &k.flags, 4);
    c->action = static_cast<std::int16_t>(k.action);
    c->frame = k.frame;
    c->mountLink = k.onElephant ? 194 : kNoMount;
    // Zeroed matrices keep a weapon drawn in an earlier case from passing for one drawn in this
    // one.
    for (DrawNode* n : s.weapons->nodes) n->world = MatrixScaling(0, 0, 0);
    DrawUnitModel(FindUnitDrawRecord(2, 0), k.pass);
    EXPECT_EQ(s.weapons->nodes[0]->world.m[3][0], k.first ? 32.0f : 0.0f)
        << k.flags << " action " << k.action << " frame " << k.frame;
    EXPECT_EQ(s.weapons->nodes[1]->world.m[3][0], k.second ? 33.0f : 0.0f)
        << k.flags << " action " << k.action << " frame " << k.frame;
  }
}

// The draw count with the model not in use is the baseline. Parts add draws in multiples of four,
// and a character that is not the player's must fall back to exactly the baseline.
TEST_F(CharacterDrawing, AnEditOfficersPartsFollowHisBodyInHisColour) {
  Pool(1);
  CharacterRecord* c = Shown(2, false);
  c->weaponType = 42;
  g_PlayerControls[0].character = 2;
  EditOfficerModel& m = g_PlayerEditOfficerModels[0];
  m = {};
  for (OfficerModelSlot& part : m.parts) part.instance = box;
  MakeEditOfficerDrawNodes(&m);
  for (DrawNode* n : m.nodes) ASSERT_NE(n, nullptr);
  BattleModelSlot& s = g_BattleModelSlots[c->modelSlot];
  // Both parities get the marker 77, so the copied value does not depend on which one the draw
  // uses.
  for (Mat4* block : s.worldBlocks) {
    block[0] = MatrixScaling(1, 1, 1);
    block[0].m[3][0] = 77;
  }
  FindUnitDrawRecord(2, 0)->colour = 4;

  state->ClearDraws();
  DrawUnitModelsForView(0);
  const std::size_t bodyAlone = state->Draws().size();  // not built: no parts
  m.inUse = 1;
  state->ClearDraws();
  DrawUnitModelsForView(0);
  const std::size_t withParts = state->Draws().size();
  EXPECT_GT(withParts, bodyAlone);
  EXPECT_EQ((withParts - bodyAlone) % 4, 0u) << "four parts alike";
  for (DrawNode* n : m.nodes) {
    EXPECT_EQ(n->textureColumn, 4);
    EXPECT_EQ(n->bones[0].m[3][0], 77.0f) << "the body's matrices were copied in";
  }
  // Another player's character shows no parts.
  g_PlayerControls[0].character = 255;
  state->ClearDraws();
  DrawUnitModelsForView(0);
  EXPECT_EQ(state->Draws().size(), bodyAlone);
  // The nodes are freed before the model is cleared, since clearing it first would lose the only
  // pointers to them.
  FreeEditOfficerDrawNodes(&m);
  for (DrawNode* n : m.nodes) EXPECT_EQ(n, nullptr);
  m = {};
}

// The rider stands on mount 193, so his shadow is left out and the horse's takes its place. Each
// shadow is a single triangle fan, which makes the number of draws the number of shadows.
TEST_F(CharacterDrawing, BlobShadowsForUnmountedPersonsAndEveryMount) {
  Pool(1);  // 22 person records: the fewest
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  Shown(2, false);
  CharacterRecord* rider = Shown(3, false);
  rider->mountLink = 193;
  InitVehicles();  // slot 1 is a horse
  g_VehicleModelRecords.models[kFirstHorseModel] = body;
  Fighter(193, 500, 0, 0, 288);
  ASSERT_NE(AttachUnitDrawRecordByRow(0, 193), nullptr);
  state->ClearDraws();
  DrawUnitBlobShadows(0, 0);
  ASSERT_EQ(state->Draws().size(), 2u) << "character 2 and the horse, not the rider";
  for (const auto& d : state->Draws()) EXPECT_EQ(d.call.type, D3DPT_TRIANGLEFAN);
  g_VehicleModelRecords = {};
  InitVehicles();
}

}  // namespace
