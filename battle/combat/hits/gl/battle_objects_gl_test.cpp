// A field item, an arrow and a thrown weapon drawn on OpenGL from a top-down camera, read back
// from the frame: each model where its record stands, in its own colour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/combat/hits/field_items.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "render/battle_skeletons.h"
#include "render/cameras.h"
#include "render/character_models.h"
#include "render/gl/model_draw_gl_fixture.h"
#include "render/lights.h"
#include "render/model_files.h"
#include "render/model_roster.h"
#include "render/model_test_files.h"
#include "render/views.h"
#include "render/weapon_set.h"

namespace {

using namespace model_test_files;

// Both are row numbers in the projectile table that SetUp builds. The arrow flag on the row, not
// the number, makes the first one an arrow.
constexpr int kArrowKind = 33;
constexpr int kThrownKind = 14;

// World x and z to the pixel of the top-down camera: 100 units to 32 pixels, z up the screen.
int Px(float x) { return 32 + static_cast<int>(x * 0.32f); }
// A point at 50 on either axis lies 16 pixels from the centre: Px(50) is 48 and Py(50) is 16, as
// larger z is higher on the screen.
int Py(float z) { return 32 - static_cast<int>(z * 0.32f); }

// Three plain boxes in green, red and blue stand in for the item, the arrow and the thrown weapon,
// so that a pixel's strongest channel tells which model covers it.
class BattleObjectsGl : public render_gl_testing::ModelDrawGlTest {
 protected:
  void SetUp() override {
    SetUpModelDrawing(0.001f);
    // A fatal assertion in the helper returns from the helper alone; without this check SetUp
    // would go on without a working device.
    if (HasFatalFailure()) return;
    savedLod_ = g_CameraLodMatrices[0];
    savedFog_ = g_ViewFog[0];
    savedDistance_ = g_Cameras[0].screenDistance;
    // Whatever lies within 300 of the origin is in view 0.
    g_CameraLodMatrices[0] = MatrixIdentity();
    // Moves the origin 1000 units into the view's depth, so things near it lie well between the
    // camera and the fog's far end.
    g_CameraLodMatrices[0].m[3][2] = 1000;
    g_Cameras[0].screenDistance = 1000;
    g_ViewFog[0].fogFar = 20000;
    savedLights_ = g_StageLightCopies[0];
    g_StageLightCopies[0] = {};
    g_StageLightCopies[0].vectors[2] = {1, 1, 1, 0};
    savedAmbient_ = g_LightTable.ambient;
    SetAmbientColour({255, 255, 255, 0});

    // The boxes come first because the item model, the projectile nodes and the weapon set below
    // are all given pointers to them.
    green_ = MakeBox(0xFF20C020);
    red_ = MakeBox(0xFFC02020);
    blue_ = MakeBox(0xFF2020C0);
    ASSERT_TRUE(green_ && red_ && blue_);
    GetFieldItemModel(0)->instance = green_;
    ASSERT_TRUE(CreateFieldItemDrawNodes());
    ASSERT_TRUE(CreateProjectileDrawNodes(red_));
    savedWeapon_ = g_WeaponSet[kThrownWeaponModel];
    g_WeaponSet[kThrownWeaponModel] = {};
    g_WeaponSet[kThrownWeaponModel].instance = blue_;

    // Enough rows to hold both kinds used here. Just the arrow's row gets a flag; the thrown
    // weapon's stays without.
    std::vector<ProjectileKind> rows(52, ProjectileKind{});
    for (ProjectileKind& k : rows) k.attack.lastActiveFrame = 100;
    rows[kArrowKind].attack.flags = kAttackArrow;
    ASSERT_TRUE(LoadProjectileTableFromBytes(rows.data(), rows.size() * sizeof(ProjectileKind)));
    // The record tables are cleared after the projectile table is loaded, so the tests begin with
    // no projectile and no item in flight.
    ResetProjectilesForBattle();
    InitCharacterTable();
    InitFieldItems();
    g_MenuModelViewActive = 1;  // no stage: the ground is at 0
    g_BattleFlags = BATTLE_STAGE_RUNNING;
  }
  void TearDown() override {
    g_BattleFlags = 0;
    g_MenuModelViewActive = 0;
    // Records and draw nodes go before the boxes they refer to are destroyed.
    InitFieldItems();
    ResetProjectilesForBattle();
    FreeProjectileTable();
    FreeProjectileDrawNodes();
    FreeFieldItemDrawNodes();
    *GetFieldItemModel(0) = {};
    g_WeaponSet[kThrownWeaponModel] = savedWeapon_;
    // SetUp can stop early at an assertion, so some of the boxes may still be null.
    for (ModelInstance* m : {green_, red_, blue_})
      if (m) DestroyModelInstance(m);
    g_LightTable.ambient = savedAmbient_;
    g_StageLightCopies[0] = savedLights_;
    g_CameraLodMatrices[0] = savedLod_;
    g_ViewFog[0] = savedFog_;
    g_Cameras[0].screenDistance = savedDistance_;
    // The base class comes last, after the models made under its set-up have been destroyed.
    ModelDrawGlTest::TearDown();
  }
  static ModelInstance* MakeBox(std::uint32_t colour) {
    // The file bytes live until this function returns, while the instance is drawn long
    // afterwards.
    const Bytes file = WriteModelFile(BoxModel(15, 15, 15, colour));
    return CreateModelInstance(file.data(), file.size(), 0);
  }
  // A cleared frame and view 0's model pass begun, as the character drawing begins it.
  void ClearFrame() {
    // White has all channels at 255, so a red reading of 255 means that nothing was drawn there.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0),
              D3D_OK);
    BeginUnitDrawForView(0, 0);
  }
  // Fires without an owner, on side 1 and with no rotation.
  static ProjectileRecord* Fire(int kind, Vec4 at) {
    const float angles[3] = {0, 0, 0};
    return FireProjectileOfKind(at, angles, kNoProjectileOwner, kind, 1);
  }

  AppView app;
  ModelInstance *green_ = nullptr, *red_ = nullptr, *blue_ = nullptr;
  OfficerModelSlot savedWeapon_{};
  StageLightBlock savedLights_{};
  Vec4 savedAmbient_{};
  Mat4 savedLod_{};
  ViewFogRecord savedFog_{};
  float savedDistance_ = 0;
};

// The three objects stand apart on the screen, so each sampled pixel can belong to one of them
// alone.
TEST_F(BattleObjectsGl, AFieldItemAnArrowAndAThrownWeaponStandWhereTheirRecordsAre) {
  ASSERT_EQ(SpawnFieldItem(0, {-50, -100, 0, 1}, 3600, kFieldItemHolderNone), 1);
  ASSERT_EQ(SpawnFieldItem(0, {5000, -100, 0, 1}, 3600, kFieldItemHolderNone), 1);  // far off
  UpdateFieldItems();  // the bobbing and the spin put the item in its transform
  ASSERT_NE(Fire(kArrowKind, {50, -40, 0, 1}), nullptr);
  ASSERT_NE(Fire(kThrownKind, {0, -40, 50, 1}), nullptr);

  ClearFrame();
  DrawFieldItems(0);
  DrawProjectilesForView(0);
  EXPECT_EQ(GetArrowListCount(0), 0) << "drawn, then emptied";
  const platform::Image img = Frame();
  // Requires the channel to beat both others by more than 40, which leaves room for lighting to
  // change the exact shade.
  auto dominant = [&](int x, int y, int channel) {
    const std::uint8_t* p = img.Pixel(x, y);
    SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y) + ": " + std::to_string(p[0]) + " " +
                 std::to_string(p[1]) + " " + std::to_string(p[2]));
    for (int c = 0; c < 3; ++c) {
      if (c == channel) continue;
      EXPECT_GT(p[channel], p[c] + 40);
    }
  };
  dominant(Px(-50), Py(0), 1);  // the item, green
  dominant(Px(50), Py(0), 0);   // the arrow, red
  dominant(Px(0), Py(50), 2);   // the thrown weapon, blue
  EXPECT_EQ(img.Pixel(Px(0), Py(-60))[0], 255) << "the background stays white";
  // Bit 0 stands for view 0 and is set by the drawing itself, which the next frame depends on.
  EXPECT_EQ(GetFieldItem(0)->viewBits, 1);
  EXPECT_EQ(GetFieldItem(1)->viewBits, 0) << "out of view: not shown";

  // Shown in this view, the item now lies on its blob shadow: a grey ring around the box.
  ClearFrame();
  // The shadow needs the view bit left by the first drawing, hence a second frame without another
  // update in between.
  DrawFieldItems(0);
  const platform::Image again = Frame();
  // Sampled 22 units to the side of the item's centre, where the shadow shows but the box does
  // not.
  const std::uint8_t* ring = again.Pixel(Px(-50 + 22), Py(0));
  EXPECT_LT(ring[0], 240) << "the shadow's ring";
  EXPECT_NEAR(ring[0], ring[1], 3) << "grey";
  const std::uint8_t* item = again.Pixel(Px(-50), Py(0));
  EXPECT_GT(item[1], item[0] + 40) << "the item is still drawn over it";
}

TEST_F(BattleObjectsGl, AFadingItemLetsTheGroundThroughAndNothingDrawsWhileTheBattleEnds) {
  ASSERT_EQ(SpawnFieldItem(0, {-50, -100, 0, 1}, 3600, kFieldItemHolderNone), 1);
  // After 800 ticks this one has 105 left and an alpha of 105 * 128 / 900 = 14. The other still
  // has 2800 left and is opaque.
  ASSERT_EQ(SpawnFieldItem(0, {50, -100, 0, 1}, 905, kFieldItemHolderNone), 1);
  for (int t = 0; t < 800; ++t) UpdateFieldItems();  // the second has 105 ticks left
  ASSERT_LT(GetFieldItemAlpha(*GetFieldItem(1)), 20);
  ClearFrame();
  DrawFieldItems(0);
  platform::Image img = Frame();
  const std::uint8_t* opaque = img.Pixel(Px(-50), Py(0));
  const std::uint8_t* faded = img.Pixel(Px(50), Py(0));
  // Red is compared because the box has little of it and the white background has 255.
  EXPECT_GT(faded[0], opaque[0] + 60) << "mostly the white behind it";

  ClearFrame();
  // The items are still in the table, so a white pixel shows that the drawing was held back, not
  // that they had expired.
  g_BattleFlags |= BATTLE_DUEL_ENDING;
  DrawFieldItems(0);
  img = Frame();
  EXPECT_EQ(img.Pixel(Px(-50), Py(0))[0], 255);
}

TEST_F(BattleObjectsGl, TheTickPassListsFiftyArrowsInViewPerViewSetAndDrawsNoModel) {
  // The arrows stand at x 0 to 59, so an entry's x tells which arrow it came from.
  for (int i = 0; i < 60; ++i) Fire(kArrowKind, {static_cast<float>(i), -40, 0, 1});
  Fire(kArrowKind, {9000, -40, 0, 1});
  Fire(kThrownKind, {0, -40, 50, 1});
  ClearFrame();
  // This pass lists arrows without drawing them; ending the pass empties the list.
  DrawProjectiles(0, 0);
  EXPECT_EQ(Frame().Pixel(Px(0), Py(50))[0], 255) << "the thrown weapon waits for the model pass";
  EXPECT_EQ(GetArrowListCount(0), kArrowListCapacity);
  EXPECT_EQ(GetArrowListCount(1), 0);
  ASSERT_NE(GetArrowListEntry(0, 49), nullptr);
  // Entry 49 has x 49: the first fifty are kept in firing order and later ones are left out.
  EXPECT_FLOAT_EQ(GetArrowListEntry(0, 49)->m[3][0], 49);
  EndProjectileDrawPass();
  EXPECT_EQ(GetArrowListCount(0), 0);
  // View 2 (the second player's) fills the second set only.
  const Mat4 lod = g_CameraLodMatrices[2];
  const ViewFogRecord fog = g_ViewFog[2];
  const float distance = g_Cameras[2].screenDistance;
  g_CameraLodMatrices[2] = g_CameraLodMatrices[0];
  g_ViewFog[2].fogFar = g_ViewFog[0].fogFar;
  g_Cameras[2].screenDistance = g_Cameras[0].screenDistance;
  // The same arrows are listed again, this time into set 1, while set 0 stays empty.
  DrawProjectiles(2, 0);
  EXPECT_EQ(GetArrowListCount(1), kArrowListCapacity);
  EXPECT_EQ(GetArrowListCount(0), 0);
  EndProjectileDrawPass(2);
  EXPECT_EQ(GetArrowListCount(1), 0);
  g_CameraLodMatrices[2] = lod;
  g_ViewFog[2] = fog;
  g_Cameras[2].screenDistance = distance;
}

}  // namespace
