/*
 * Checks the table of animated stage surfaces by feeding it hand-built records and a mask, then
 * reading the rows back. Each test starts from InitAnimatedSurfaces and steps time with
 * UpdateStageSurfacesAndLights; texture offsets move in a tick only if MarkSurfaceDrawn came
 * before it. The table and the game's random generator are global, so the fixture puts both back
 * after each test.
 */
#include "battle/stage/stage_surfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/random_numbers.h"
#include "render/lights.h"

namespace {

std::vector<std::uint8_t> Records(std::initializer_list<float> values) {
  std::vector<std::uint8_t> b(values.size() * 4);
  std::memcpy(b.data(), std::data(values), b.size());
  return b;
}

// A seed whose first draw of the game's generator is `draw`.
std::uint32_t SeedForFirstDraw(int draw) {
  // The loop has no end condition: draw must lie in 0..32767, the range the mask leaves, or no
  // seed ever matches.
  for (std::uint32_t s = 0;; ++s)
    if (static_cast<int>(((s * 214013u + 2531011u) >> 16) & 0x7FFF) == draw) return s;
}

// Mask 0 marks no slot present, so the null records pointer will do. Slot takes 1 to 4 and
// dereferences without a check, since row 0 and row 5 are null.
class StageSurfaces : public testing::Test {
 protected:
  void SetUp() override { InitAnimatedSurfaces(nullptr, 0); }
  void TearDown() override {
    InitAnimatedSurfaces(nullptr, 0);
    GameSrand(1);
  }
  static StageSurfaceRow& Slot(int n) { return *GetStageSurfaceRow(static_cast<std::uint32_t>(n)); }
};

TEST_F(StageSurfaces, PresentSlotsTakeTheirRecordsInMaskOrder) {
  const auto records = Records({0.01f, 0.02f, 0.5f, -0.03f, 0.0f, 2.0f});
  // Bits 0 and 2 are set, so slot 1 takes the first three floats and slot 3 the next three; absent
  // slot 2 uses up none.
  InitAnimatedSurfaces(records.data(), 0b0101);
  EXPECT_EQ(GetStageSurfaceRow(0), nullptr);
  EXPECT_EQ(GetStageSurfaceRow(5), nullptr);
  EXPECT_EQ(Slot(1).flags, 1u);
  EXPECT_FLOAT_EQ(Slot(1).speedU, 0.01f);
  EXPECT_FLOAT_EQ(Slot(1).recordValue, 0.5f);
  EXPECT_EQ(Slot(3).flags, 4u);
  EXPECT_FLOAT_EQ(Slot(3).speedU, -0.03f);
  EXPECT_FLOAT_EQ(Slot(3).recordValue, 2.0f);
  // Absent slots keep the defaults.
  EXPECT_EQ(Slot(2).flags, 0u);
  EXPECT_FLOAT_EQ(Slot(2).speedU, 0.001f);
  EXPECT_FLOAT_EQ(Slot(2).recordValue, 1.0f);
  EXPECT_FLOAT_EQ(Slot(2).amplitude, 0.0f);
}

// With mask bit 3 every present slot takes two draws; a draw of 0 starts the wave at phase 0
// (its reciprocal has no finite value), and both draws are still taken.
TEST_F(StageSurfaces, DriftTakesTwoDrawsPerPresentSlot) {
  const auto records = Records({0, 0, 1, 0, 0, 1, 0, 0, 1});
  GameSrand(SeedForFirstDraw(0));
  GameRand();
  // A rehearsal of the draws, which the same seed then replays for the init below. Slots 1, 2 and
  // 4 take draws 1-2, 3-4 and 5-6.
  const int second = GameRand(), third = GameRand(), fourth = GameRand(), fifth = GameRand(),
            sixth = GameRand(), seventh = GameRand();
  GameSrand(SeedForFirstDraw(0));
  InitAnimatedSurfaces(records.data(), 0b1011);
  EXPECT_EQ(Slot(1).phaseU, 0.0f);
  EXPECT_FLOAT_EQ(Slot(1).phaseV, 1.0f / static_cast<float>(second));
  EXPECT_FLOAT_EQ(Slot(2).phaseU, 1.0f / static_cast<float>(third));
  EXPECT_FLOAT_EQ(Slot(2).phaseV, 1.0f / static_cast<float>(fourth));
  EXPECT_FLOAT_EQ(Slot(4).phaseV, 1.0f / static_cast<float>(sixth));
  EXPECT_FLOAT_EQ(Slot(4).amplitude, 0.1f);
  EXPECT_EQ(Slot(3).amplitude, 0.0f);
  (void)fifth;
  // Getting the seventh draw here proves that init took exactly six, none of them for absent slot
  // 3.
  EXPECT_EQ(GameRand(), seventh);
}

TEST_F(StageSurfaces, WaterRisesAtOnceOrOver320Ticks) {
  const auto records = Records({0, 0, 1});
  InitAnimatedSurfaces(records.data(), 0b0100);
  RaiseWaterSurface(1);
  EXPECT_FLOAT_EQ(Slot(3).level, 60.0f);
  EXPECT_EQ(Slot(3).flags & kSurfaceRising, 0u);

  RaiseWaterSurface(0);
  EXPECT_FLOAT_EQ(Slot(3).level, 0.0f);
  // No surface is marked drawn here, yet the level rises: the rise does not depend on drawing.
  for (int t = 0; t < 319; ++t) UpdateStageSurfacesAndLights();
  EXPECT_NE(Slot(3).flags & kSurfaceRising, 0u);
  UpdateStageSurfacesAndLights();
  EXPECT_FLOAT_EQ(Slot(3).level, 60.0f);
  EXPECT_EQ(Slot(3).flags & kSurfaceRising, 0u);
  UpdateStageSurfacesAndLights();
  EXPECT_FLOAT_EQ(Slot(3).level, 60.0f);
  EXPECT_FLOAT_EQ(MarkSurfaceDrawn(3), 60.0f);

  // Without surface 3 nothing rises.
  InitAnimatedSurfaces(records.data(), 0b0001);
  RaiseWaterSurface(1);
  EXPECT_EQ(Slot(1).level, 0.0f);
}

TEST_F(StageSurfaces, OnlyDrawnSurfacesMoveAndOffsetsWrapWhileTheyScroll) {
  const auto records = Records({0.6f, -0.6f, 1, 0.0f, 0.0f, 1, 0.5f, 0.25f, 1});
  InitAnimatedSurfaces(records.data(), 0b1011);
  // Mask bit 3 gave slot 4 random phases; zeroing them makes the cosines below predictable.
  Slot(4).phaseU = Slot(4).phaseV = 0.0f;
  UpdateStageSurfacesAndLights();  // nothing drawn: nothing moves
  EXPECT_EQ(Slot(1).uOffset, 0.0f);
  EXPECT_EQ(Slot(4).uOffset, 0.0f);

  for (int n : {1, 2, 4}) MarkSurfaceDrawn(static_cast<std::uint32_t>(n));
  UpdateStageSurfacesAndLights();
  EXPECT_FLOAT_EQ(Slot(1).uOffset, 0.6f);
  EXPECT_FLOAT_EQ(Slot(1).vOffset, -0.6f);
  EXPECT_EQ(Slot(1).flags & kSurfaceDrawn, 0u);
  // The phase steps before the cosine is taken: 0 + 0.5 gives cos(0.5), not cos(0).
  EXPECT_FLOAT_EQ(Slot(4).uOffset, std::cos(0.5f) * 0.1f);
  EXPECT_FLOAT_EQ(Slot(4).vOffset, std::cos(0.25f) * 0.1f);

  // The last tick cleared the drawn flag, so the surface must be marked again. 0.6 + 0.6 = 1.2
  // then wraps to 0.2.
  MarkSurfaceDrawn(1);
  UpdateStageSurfacesAndLights();
  EXPECT_NEAR(Slot(1).uOffset, 0.2f, 1e-6f);
  EXPECT_NEAR(Slot(1).vOffset, -0.2f, 1e-6f);

  // A surface that does not scroll keeps an offset past 1.
  Slot(2).uOffset = 1.5f;
  MarkSurfaceDrawn(2);
  UpdateStageSurfacesAndLights();
  EXPECT_FLOAT_EQ(Slot(2).uOffset, 1.5f);

  // The wave's phase stays in (-pi, pi].
  Slot(4).phaseU = 3.0f;
  MarkSurfaceDrawn(4);
  UpdateStageSurfacesAndLights();
  // 3.0 + 0.5 = 3.5 exceeds pi, so one full turn comes off, leaving about -2.78.
  EXPECT_NEAR(Slot(4).phaseU, 3.5f - 2.0f * kPi, 1e-5f);
}

}  // namespace
