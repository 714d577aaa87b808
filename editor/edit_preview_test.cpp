// The preview's entries without the mode: the carousel layouts, its points, the steps between a
// start and an end, the turn with the page buttons, the unit-type rows it rewrites and gives
// back, and the tables of soldier kinds and appearances.
#include "editor/edit_preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "battle/state/unit_type_test_table.h"
#include "core/angles.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "editor/edit_mode_test_fixture.h"
#include "render/battle_skeletons.h"
#include "render/cameras.h"
#include "render/lights.h"

namespace {

constexpr float kHalf = 3.14159265358979f;

class EditPreviewTest : public ::testing::Test {
 protected:
  // The preview queues its models' reads, which these tests never run: they are dropped, so
  // that no later test runs them into buffers the preview has freed.
  void SetUp() override {
    ASSERT_TRUE(InitEditPreview());
    ResetQueuedReads();
  }
  void TearDown() override {
    FreeEditPreview();
    g_InputHeld = 0;
  }
};

TEST(EditCarousel, ItemsSitOnTheirLayoutsAngles) {
  const float sector5 = 2 * kHalf / 5;
  struct Case {
    float x;
    int i, n;
    float degrees;
  } cases[] = {
      // Five items turned to item 2: it is in front, its neighbours 112.5 degrees away.
      {2 * sector5, 2, 5, 0.0f},
      {2 * sector5, 1, 5, 112.5f},
      {2 * sector5, 3, 5, 360.0f - 112.5f},
      // Two items: 0, 7, 16 eighths of pi; the other item sits at 7 pi / 8.
      {0.0f, 0, 2, 0.0f},
      {0.0f, 1, 2, 157.5f},
      // Half way through sector 0 of two items: 3.5 eighths.
      {kHalf / 2, 0, 2, 78.75f},
      // Four items, item 1 after a quarter turn back: sector 2 starts at 8 eighths.
      {-kHalf / 2, 1, 4, 180.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << " " << c.i << "/" << c.n);
    EXPECT_NEAR(CarouselAngle(c.x, c.i, c.n) * 180.0f / kHalf, c.degrees, 1e-3f);
  }
}

TEST(EditCarousel, PointsAreTheEllipseTurnedEightyDegreesAroundTheCentre) {
  // (290, -24, 0) turned by -80 degrees about Y, then moved by (-110, 0, -100).
  const Vec4 front = CarouselPosition(0.0f);
  EXPECT_NEAR(front.x, 290.0f * std::cos(80.0f * kHalf / 180) - 110.0f, 1e-3f);
  EXPECT_NEAR(front.y, -24.0f, 1e-5f);
  EXPECT_NEAR(front.z, 290.0f * std::sin(80.0f * kHalf / 180) - 100.0f, 1e-3f);
  EXPECT_FLOAT_EQ(front.w, 1.0f);
  // Opposite points average to the centre.
  const Vec4 a = CarouselPosition(0.7f), b = CarouselPosition(0.7f + kHalf);
  EXPECT_NEAR((a.x + b.x) / 2, -110.0f, 1e-3f);
  EXPECT_NEAR((a.z + b.z) / 2, -100.0f, 1e-3f);
}

TEST_F(EditPreviewTest, StepsTruncateTheAlphaAndWriteOnlyWhatDiffersFromItsEnd) {
  SetPreviewAlpha(PreviewKind::kSoldier, 3, 0);
  SetPreviewAlphaTarget(3, 128);
  StepPreviewAlpha(PreviewKind::kSoldier, 3, 1, 3);
  EXPECT_EQ(GetPreviewModel(3)->alpha, 42);  // 42.67
  StepPreviewAlpha(PreviewKind::kSoldier, 3, 3, 3);
  EXPECT_EQ(GetPreviewModel(3)->alpha, 128);

  SetPreviewPosition(PreviewKind::kSoldier, 1, {10, 20, 30, 0});
  SetPreviewPositionTarget(1, {30, 0, -30, 0});
  StepPreviewPosition(PreviewKind::kSoldier, 1, 1, 2);
  const Vec4 p = GetPreviewModel(1)->position;
  EXPECT_FLOAT_EQ(p.x, 20);
  EXPECT_FLOAT_EQ(p.y, 10);
  EXPECT_FLOAT_EQ(p.z, 0);
  EXPECT_FLOAT_EQ(p.w, 1);

  // Values already at their ends stay, whatever their starts say.
  PreviewModel* m = GetPreviewModel(2);
  SetPreviewYaw(PreviewKind::kSoldier, 2, 0.5f);
  SetPreviewBrightness(PreviewKind::kSoldier, 2, 0.5f);
  SetPreviewAlpha(PreviewKind::kSoldier, 2, 64);
  m->yawStart = 2.0f;
  m->brightnessStart = 1.0f;
  m->alphaStart = 0;
  StepPreviewYaw(PreviewKind::kSoldier, 2, 1, 2);
  StepPreviewBrightness(PreviewKind::kSoldier, 2, 1, 2);
  StepPreviewAlpha(PreviewKind::kSoldier, 2, 1, 2);
  EXPECT_FLOAT_EQ(m->yaw, 0.5f);
  EXPECT_FLOAT_EQ(m->brightness, 0.5f);
  EXPECT_EQ(m->alpha, 64);
  // A brightness step reaches the body that draws with it.
  SetPreviewBrightnessTarget(2, 1.0f);
  StepPreviewBrightness(PreviewKind::kSoldier, 2, 1, 2);
  EXPECT_FLOAT_EQ(g_EditPreview->bodies[2].brightness, 0.75f);
}

TEST_F(EditPreviewTest, PageButtonsTurnSixDegreesAFrameOneAtATimeAndWrap) {
  PreviewModel* m = GetPreviewModel(0);
  SetPreviewYaw(PreviewKind::kOfficer, 0, 0.0f);
  g_InputHeld = INPUT_PAGE_LEFT | INPUT_PAGE_RIGHT;
  TurnPreviewWithPageButtons(PreviewKind::kOfficer, 0);
  EXPECT_FLOAT_EQ(m->yaw, 0.0f);
  g_InputHeld = INPUT_PAGE_LEFT;
  TurnPreviewWithPageButtons(PreviewKind::kOfficer, 0);
  TurnPreviewWithPageButtons(PreviewKind::kOfficer, 0);
  EXPECT_NEAR(m->yaw, 2 * 0.10471976f, 1e-6f);
  // Right alone turns back; across -pi it comes out just below pi.
  SetPreviewYaw(PreviewKind::kOfficer, 0, -kHalf + 0.05f);
  g_InputHeld = INPUT_PAGE_RIGHT;
  TurnPreviewWithPageButtons(PreviewKind::kOfficer, 0);
  EXPECT_NEAR(m->yaw, kHalf + 0.05f - 0.10471976f, 1e-5f);
  EXPECT_LE(m->yaw, kHalf);
  EXPECT_FLOAT_EQ(WrapToHalfTurn(kHalf), WrapToHalfTurn(-kHalf));
}

TEST(EditPreviewRows, TheSevenRowsAreRewrittenAndComeBackByteForByte) {
  std::vector<UnitTypeRecord> rows(60);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    auto* b = reinterpret_cast<std::uint8_t*>(&rows[r]);
    for (std::size_t i = 0; i < sizeof(UnitTypeRecord); ++i)
      b[i] = static_cast<std::uint8_t>(r * 7 + i * 3 + 1);
  }
  unit_type_testing::TestUnitTypeTable table(rows);
  ASSERT_EQ(GetUnitTypeCount(), 60);
  const int expected[kPreviewSavedRows] = {44, 45, 46, 47, 48, 56, 57};
  for (int i = 0; i < kPreviewSavedRows; ++i) EXPECT_EQ(GetPreviewUnitTypeRow(i), expected[i]);

  ASSERT_TRUE(InitEditPreview());
  ResetQueuedReads();
  for (int e = 0; e < kPreviewEntries; ++e) SetSoldierPreviewType(e, e, 3);
  const UnitTypeRecord* r4 = GetUnitTypeRecord(48);
  EXPECT_EQ(r4->weapon, 55);
  EXPECT_EQ(r4->colour, 0);
  EXPECT_EQ(r4->modelId, 46);
  EXPECT_EQ(r4->officerNo, 44);
  // Rows beside them are untouched.
  EXPECT_EQ(std::memcmp(GetUnitTypeRecord(43), &rows[43], sizeof(UnitTypeRecord)), 0);
  GetUnitTypeRecord(56)->weapon = 42;
  GetUnitTypeRecord(57)->weapon = 43;
  FreeEditPreview();
  for (int r = 0; r < 60; ++r)
    EXPECT_EQ(std::memcmp(GetUnitTypeRecord(r), &rows[r], sizeof(UnitTypeRecord)), 0) << r;
}

TEST(EditPreviewTables, SoldierKindsByTierAndAppearancesByClass) {
  const int kinds[5][4] = {
      {48, 49, 51, 45}, {50, 50, 50, 50}, {56, 56, 57, 59}, {58, 58, 58, 58}, {54, 54, 54, 55}};
  for (int t = 0; t < 5; ++t)
    for (int r = 0; r < 4; ++r) EXPECT_EQ(GetSoldierPreviewKind(t, r), kinds[t][r]) << t << r;
  // A type or tier out of range reads as 0.
  EXPECT_EQ(GetSoldierPreviewKind(9, 2), 51);
  EXPECT_EQ(GetSoldierPreviewKind(2, -1), 56);

  struct Case {
    int statClass, weapon, appearance;
  } cases[] = {{0, 42, 446}, {1, 43, 456}, {2, 42, 466}, {3, 42, 426}, {3, 43, 436}, {7, 43, 446}};
  for (const Case& c : cases)
    EXPECT_EQ(GetPreviewAppearance(c.statClass, c.weapon), c.appearance) << c.statClass;
}

}  // namespace

namespace edit_testing {
namespace {

class EditPreviewModeTest : public EditModeTest {};

TEST_F(EditPreviewModeTest, TheModeSetsThePreviewsLightsAndCameraAndClearsTheMenuFlagAtItsEnd) {
  UseFakeScreens();
  Vec4 ambient{}, direction{}, colour{}, light1{}, eye{}, target{};
  int menuFlag = -1;
  g_fakeUpdate = [&](int n) {
    if (n != 1) return;
    GetAmbientColour(&ambient);
    GetLightDirection(0, &direction);
    GetLightColour(0, &colour);
    GetLightColour(1, &light1);
    GetCameraEye(0, &eye);
    GetCameraTarget(0, &target);
    menuFlag = g_MenuModelViewActive;
    SetTransitionTimes(16, 16, 0);
    GoToEditScreen(0, nullptr);
  };
  ASSERT_EQ(harness->Run([] {
    RunEditMode();
    return 0;
  }),
            0);
  EXPECT_EQ(menuFlag, 1);
  EXPECT_EQ(g_MenuModelViewActive, 0);
  EXPECT_NEAR(ambient.x, 38.4f, 1e-3f);
  EXPECT_NEAR(ambient.y, 39.68f, 1e-3f);
  EXPECT_NEAR(ambient.z, 43.52f, 1e-3f);
  EXPECT_FLOAT_EQ(direction.x, -0.13f);
  EXPECT_FLOAT_EQ(direction.y, 0.57f);
  EXPECT_FLOAT_EQ(direction.z, -0.81f);
  // The table keeps colours divided by 256.
  EXPECT_NEAR(colour.x * 256, 158.72f, 1e-3f);
  EXPECT_NEAR(colour.y * 256, 160.0f, 1e-3f);
  EXPECT_NEAR(colour.z * 256, 162.56f, 1e-3f);
  EXPECT_FLOAT_EQ(light1.x + light1.y + light1.z, 0.0f);
  EXPECT_FLOAT_EQ(eye.y, -200.0f);
  EXPECT_FLOAT_EQ(eye.z, 600.0f);
  EXPECT_FLOAT_EQ(target.y, -100.0f);
  EXPECT_FLOAT_EQ(target.z, 0.0f);
}

}  // namespace
}  // namespace edit_testing
