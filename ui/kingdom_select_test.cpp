// The kingdom select run frame by frame: the open kingdoms in order on the wheel, turning both
// ways round the list, a single kingdom in every slot, confirm and cancel with their sounds,
// the played mark, and a save without an open kingdom.
#include "ui/kingdom_select.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/input_devices.h"
#include "save/save_record_accessors.h"
#include "ui/menu_music.h"
#include "ui/menu_screen_test_fixture.h"

namespace ui_testing {
namespace {

constexpr int kKingdomFirstInput = 50;  // the screen has faded in and opened its panel by then

class KingdomSelectTest : public MenuScreenTest {
 protected:
  void OpenOnly(std::vector<int> kingdoms) {
    for (int k = 0; k < kKingdoms; ++k) {
      SetKingdomOpen(k, 0);
      SetKingdomProgress(k, 0);
    }
    for (int k : kingdoms) SetKingdomOpen(k, 1);
  }
  // Turns the wheel by `turns` (up when positive), one every 20 frames, then confirms or cancels.
  std::optional<int> Run(int turns, std::uint32_t last, int* out) {
    const int n = std::abs(turns);
    for (int i = 0; i < n; ++i)
      harness->Press(kKingdomFirstInput + 20 * i, turns > 0 ? INPUT_UP : INPUT_DOWN);
    harness->Press(kKingdomFirstInput + 20 * n, last);
    return harness->Run([out] { return RunKingdomSelect(out); });
  }
  // The emblems the wheel drew on frame f: side slots are 178 square, the middle one 256.
  int Emblems(int f, int side) const {
    int n = 0;
    for (const DrawnRect& r : SpriteDraws(f))
      n += r.x1 - r.x0 == r.y1 - r.y0 && std::abs(r.x1 - r.x0 - side) <= 1;
    return n;
  }
};

TEST_F(KingdomSelectTest, TheOpenKingdomsAreListedInOrderAndTheWheelTurnsRoundBothWays) {
  struct Case {
    std::vector<int> open;
    int turns, want;
  } cases[] = {
      {{0, 1, 2}, 0, 0},  {{0, 1, 2}, 1, 1}, {{0, 1, 2}, 2, 2},  {{0, 1, 2}, 3, 0},
      {{0, 1, 2}, -1, 2}, {{2, 5, 7}, 1, 5}, {{2, 5, 7}, -2, 5}, {{4}, 2, 4},
  };
  StartMenuScreens();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.open.size() << " open, " << c.turns << " turns");
    OpenOnly(c.open);
    harness->ClearScript();
    int out = kNoKingdom;
    EXPECT_EQ(Run(c.turns, INPUT_CONFIRM, &out), 0);
    EXPECT_EQ(out, c.want);
    // A turn sounds 1 and the confirm 2, each on the frame of its input.
    for (int i = 0; i < std::abs(c.turns); ++i)
      EXPECT_EQ(harness->Frame(kKingdomFirstInput + 20 * i).sounds, std::vector<int>{1});
    EXPECT_EQ(harness->Frame(kKingdomFirstInput + 20 * std::abs(c.turns)).sounds,
              std::vector<int>{2});
    EXPECT_EQ(harness->Frame(0).musicTrack, 30);
  }
}

// At rest the two side slots show their kingdoms at half alpha, and the middle one its emblem
// with a glow; the outer slots are transparent. A single kingdom stands in every slot.
TEST_F(KingdomSelectTest, TheWheelShowsTheNeighboursBesideTheCursorEvenOfASingleKingdom) {
  StartMenuScreens();
  for (const std::vector<int>& open : {std::vector<int>{0, 1, 2}, std::vector<int>{6}}) {
    SCOPED_TRACE(open.size());
    OpenOnly(open);
    harness->ClearScript();
    harness->Press(kKingdomFirstInput, INPUT_CANCEL);
    int out = kNoKingdom;
    EXPECT_EQ(harness->Run([&] { return RunKingdomSelect(&out); }), 2);
    EXPECT_EQ(Emblems(kKingdomFirstInput - 1, 178), 2);
    EXPECT_EQ(Emblems(kKingdomFirstInput - 1, 256), 2);
    // The emblem in the middle sits on slot 2's centre, (215, 179).
    EXPECT_EQ(DrawsAt(kKingdomFirstInput - 1, 215 - 128, 179 - 128, 256, 256).size(), 2u);
  }
}

TEST_F(KingdomSelectTest, CancelReturnsTwoAndLeavesTheChoiceAsItWas) {
  StartMenuScreens();
  OpenOnly({0, 1, 2});
  int out = kNoKingdom;
  EXPECT_EQ(Run(1, INPUT_CANCEL, &out), 2);
  EXPECT_EQ(out, kNoKingdom);
  EXPECT_EQ(harness->Frame(kKingdomFirstInput + 20).sounds, std::vector<int>{4});
  EXPECT_EQ(harness->FrameOfSound(2), -1);
  // Fade out, then two more frames.
  EXPECT_EQ(harness->Frames(), kKingdomFirstInput + 20 + 16 + 2);
}

TEST_F(KingdomSelectTest, OnlyAKingdomAlreadyPlayedShowsThePlayedMark) {
  StartMenuScreens();
  for (int progress : {0, 1}) {
    SCOPED_TRACE(progress);
    OpenOnly({3});
    SetKingdomProgress(3, progress);
    int out = kNoKingdom;
    EXPECT_EQ(Run(0, INPUT_CANCEL, &out), 2);
    EXPECT_EQ(DrawsAt(kKingdomFirstInput - 1, 256, 224, 144, 40).size(), progress ? 1u : 0u);
  }
}

// Only a crafted save has no open kingdom: there is nothing to choose, so the screen is left as
// on a cancel, without a frame.
TEST_F(KingdomSelectTest, WithNoOpenKingdomItReturnsAsOnCancel) {
  StartMenuScreens();
  OpenOnly({});
  int out = kNoKingdom;
  EXPECT_EQ(harness->Run([&] { return RunKingdomSelect(&out); }), 2);
  EXPECT_EQ(out, kNoKingdom);
  EXPECT_EQ(harness->Frames(), 0);
}

}  // namespace
}  // namespace ui_testing
