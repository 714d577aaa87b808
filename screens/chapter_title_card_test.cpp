// The chapter title card on the screen harness: its movie group and title member, the fades
// of its two pictures, and how it ends (with the jingle, after 510 frames without sound, or on
// cancel).
#include "screens/chapter_title_card.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "audio/bgm_requests.h"
#include "audio/movie_background.h"
#include "audio/sound_front_end.h"
#include "core/draw/texture_test_fixture.h"
#include "core/media_files.h"
#include "ui/menu_screen_test_fixture.h"

namespace {

// Each pair of cases sits on both edges of a range, so a boundary moved by one stage fails: groups
// 0 to 2 span twelve stages each, groups 3 to 6 four each, and 52 onward is group 7.
TEST(ChapterTitleCard, StagesPickTheirMovieGroupAndTheLastChapterItsOwnTitles) {
  struct Case {
    int stage, group;
  } groups[] = {{0, 0},  {11, 0}, {12, 1}, {23, 1}, {24, 2}, {35, 2}, {36, 3}, {39, 3},
                {40, 4}, {43, 4}, {44, 5}, {47, 5}, {48, 6}, {51, 6}, {52, 7}, {96, 7}};
  for (const Case& c : groups) EXPECT_EQ(GetChapterTitleGroup(c.stage), c.group) << c.stage;
  // Stage 15 is in group 1, so chapter 9 gives 56 + 1 = 57. The same stage in chapter 8, checked
  // last, keeps its own number.
  EXPECT_EQ(GetChapterTitleMember(15, 9), 57);
  EXPECT_EQ(GetChapterTitleMember(20, 9), 57);
  EXPECT_EQ(GetChapterTitleMember(3, 9), 56);
  EXPECT_EQ(GetChapterTitleMember(30, 9), 58);
  EXPECT_EQ(GetChapterTitleMember(40, 9), 40);  // group 4 keeps its stage
  EXPECT_EQ(GetChapterTitleMember(15, 8), 15);
}

// Records every frame of a card run through the frame hook, and lets a test act on a given frame
// through `react`. The hooks are plain function pointers, so their lambdas cannot capture and
// reach the running test through the static `self`.
class ChapterTitleTest : public ui_testing::MenuScreenTest {
 protected:
  void SetUp() override {
    MenuScreenTest::SetUp();
    StartMenuScreens();
    self = this;
    g_ChapterTitleFrameHook = [](const ChapterTitleFrameState& s) {
      self->states.push_back(s);
      // Taken once a frame, so requests[i] belongs to states[i].
      self->requests.push_back(TakeMovieFrameRequest());
      // Runs after the push, so the index passed is that of the frame just recorded; an input set
      // for index + 1 reaches the next frame.
      if (self->react) self->react(static_cast<int>(self->states.size()) - 1, s);
    };
    g_ChapterTitleSoundReady = [] { return self->soundReady; };
    g_ChapterTitleStreamStatus = [] { return self->status; };
  }
  void TearDown() override {
    // The hooks go back to their defaults before `self` is cleared, since the lambdas dereference
    // it.
    g_ChapterTitleFrameHook = nullptr;
    g_ChapterTitleSoundReady = IsSoundReady;
    g_ChapterTitleStreamStatus = GetBgmStreamStatus;
    self = nullptr;
    MenuScreenTest::TearDown();
  }
  // Clears the recordings but not `react`, `status` or `soundReady`; a test that runs the card
  // twice has to set those again itself.
  int Run(int stage, int chapter) {
    states.clear();
    requests.clear();
    // Drops a request left from before the run, which would otherwise be counted as the first
    // frame's.
    TakeMovieFrameRequest();
    const auto result = harness->Run([&] { return RunChapterTitleCard(stage, chapter); });
    EXPECT_TRUE(result.has_value());
    return result.value_or(-1);
  }
  int Count(int phase) const {
    int n = 0;
    for (const auto& s : states) n += s.phase == phase;
    return n;
  }

  static ChapterTitleTest* self;
  std::vector<ChapterTitleFrameState> states;
  std::vector<int> requests;
  bool soundReady = false;
  int status = 1;
  std::function<void(int, const ChapterTitleFrameState&)> react;
};
ChapterTitleTest* ChapterTitleTest::self = nullptr;

// The whole run is 32 + 510 + 16 = 558 frames, and the counter starts at 0 with the first frame of
// phase 1.
TEST_F(ChapterTitleTest, WithoutSoundTheCardShows510FramesAndThePicturesFadeInTurn) {
  ASSERT_EQ(Run(5, 0), 0);
  EXPECT_EQ(Count(0), 32);
  EXPECT_EQ(Count(1), 510);
  EXPECT_EQ(Count(2), 16);
  // The first frame shown: picture 0 by 2, picture 1 by 1; from the 120th frame on picture 1
  // by 2; both stop at 255.
  const std::size_t first = 32;
  ASSERT_EQ(states[first].counter, 0);
  EXPECT_EQ(states[first].alpha[0], 2);
  EXPECT_EQ(states[first].alpha[1], 1);
  EXPECT_EQ(states[first + 119].alpha[1], 120);
  EXPECT_FALSE(states[first + 119].fading[1]);
  // 120 frames by 1 give 120, then steps of 2: 122 here and 255 from counter 187 on. Picture 0
  // reaches its limit at counter 127, where 128 * 2 = 256 is cut to 255.
  EXPECT_EQ(states[first + 120].alpha[1], 122);
  EXPECT_EQ(states[first + 127].alpha[0], 255);
  EXPECT_EQ(states.back().alpha[0], 255);
  EXPECT_EQ(states.back().alpha[1], 255);
  for (std::size_t i = 0; i < first; ++i) EXPECT_EQ(states[i].alpha[1], 0);
  // A movie frame is asked for every second frame.
  for (std::size_t i = 1; i < requests.size(); ++i)
    ASSERT_NE(requests[i], requests[i - 1]) << i;
  // The jingle once, stopped at the end.
  EXPECT_EQ(harness->Frame(0).musicTrack, 40);
  // Sound 4 accompanies a cancel, so its absence shows that the card ended by itself.
  EXPECT_EQ(harness->FrameOfSound(4), -1);
}

TEST_F(ChapterTitleTest, WithSoundTheCardEndsWithTheJingleAndCancelLeavesAtOnce) {
  soundReady = true;
  react = [&](int, const ChapterTitleFrameState& s) {
    // Set while frame 40 is being recorded, so counters 0 to 40 are shown, 41 frames, before the
    // fade out.
    if (s.phase == 1 && s.counter == 40) status = 0;
  };
  ASSERT_EQ(Run(40, 3), 0);
  EXPECT_EQ(Count(1), 41);
  EXPECT_EQ(Count(2), 16);
  EXPECT_EQ(harness->FrameOfSound(4), -1);

  // The first run left the status at 0, which would end this one before the key press.
  status = 1;
  react = [&](int f, const ChapterTitleFrameState& s) {
    if (s.phase == 1 && s.counter == 10) harness->Press(f + 1, 0x100);
  };
  ASSERT_EQ(Run(40, 3), 0);
  EXPECT_EQ(Count(1), 11);
  EXPECT_GE(harness->FrameOfSound(4), 32);
  EXPECT_EQ(Count(2), 16);
}

TEST_F(ChapterTitleTest, TheStagesTitleMemberGivesTheTwoPictures) {
  using texture_testing::Bytes;
  // Member 57 of the title pack is a pack of the two pictures; the other members are empty.
  std::vector<Bytes> members(60, Bytes{});
  members[57] = texture_testing::MakePack(
      {texture_testing::Png(288, 80, 0xFFFFFFFFu), texture_testing::Png(512, 128, 0xFFFFFFFFu)});
  const Bytes pack = texture_testing::MakePack(members);
  std::filesystem::create_directories(folder / "media/data");
  std::ofstream(folder / "media/data/ct.pd2", std::ios::binary)
      .write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
  // 2239 is the highest index used, hence 2240 entries. Both quality variants name the same file,
  // so the result does not depend on the quality setting.
  std::vector<std::string> table(2240, "data/none.bin");
  table[25] = table[2239] = "data/ct.pd2";
  SetMediaFileTable(table);
  InitMediaFileSizes();
  react = [&](int f, const ChapterTitleFrameState& s) {
    if (s.phase == 1 && s.counter == 200) harness->Press(f + 1, 0x10);  // pause leaves too
  };
  int shown = -1;
  ASSERT_EQ(Run(15, 9), 0);
  // The index into `states` doubles as the harness frame number, which is what DrawsAt takes. At
  // counter 150 picture 1 is still fading, at 120 + 31 * 2 = 182, but already drawn.
  for (int f = 0; f <= harness->Frames(); ++f)
    if (states.size() > static_cast<std::size_t>(f) && states[static_cast<std::size_t>(f)].counter == 150 &&
        states[static_cast<std::size_t>(f)].phase == 1)
      shown = f;
  ASSERT_GE(shown, 0);
  // Both pictures are centred on x = 320 (176 + 144 and 64 + 256), and the second starts at y =
  // 200, where the first ends.
  const auto top = DrawsAt(shown, 176, 120, 288, 80);
  const auto bottom = DrawsAt(shown, 64, 200, 512, 128);
  ASSERT_EQ(top.size(), 1u);
  ASSERT_EQ(bottom.size(), 1u);
  EXPECT_NE(top[0].texture, nullptr);
  EXPECT_NE(bottom[0].texture, nullptr);
  EXPECT_GE(harness->FrameOfSound(4), 0);
}

}  // namespace
