// The ending overlay driven by a fake movie clock: the card pictures of each campaign and their
// conditions, the schedule of cards, characters and final pictures, the grade, the choice of
// the characters, and the release of everything when the movie ends.
#include "screens/ending_overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "battle/state/campaign_progress.h"
#include "battle/state/mode_tables.h"
#include "core/draw/texture_registry.h"
#include "core/draw/texture_test_fixture.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "platform/dinput/dinput.h"
#include "platform/dshow/testing/movie_fixtures.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "ui/menu_screen_test_fixture.h"

namespace {

void AddResult(int stage, int officer, int kos = 0, std::uint32_t frames = 0,
               std::uint32_t points = 0) {
  StageResultRecord& r = g_CampaignRecord.results[g_CampaignRecord.resultCount++];
  InitStageResult(&r);
  r.stage = static_cast<std::uint8_t>(stage);
  r.officer1 = static_cast<std::uint8_t>(officer);
  r.koCount = static_cast<std::uint16_t>(kos);
  r.clearFrames = frames;
  r.points = points;
}

class EndingOverlayTest : public ui_testing::MenuScreenTest {
 protected:
  void SetUp() override {
    MenuScreenTest::SetUp();
    StartMenuScreens();
    GameSrand(1);
  }
  void TearDown() override {
    FreeEndingOverlay();
    BeginCampaignRecord(kNoCampaign);
    GameSrand(1);
    MenuScreenTest::TearDown();
  }
  void Campaign(int kingdom) {
    BeginCampaignRecord(kNoCampaign);
    g_CampaignRecord.kingdom = static_cast<std::uint8_t>(kingdom);
    g_CampaignRecord.chapter = kCampaignComplete;
  }
};

TEST_F(EndingOverlayTest, CardPicturesFollowTheirConditions) {
  Campaign(0);
  EXPECT_EQ(GetEndingCardPicture(0, 0, 1), 2);  // neither 29 nor 54 recorded
  AddResult(54, 0);
  EXPECT_EQ(GetEndingCardPicture(0, 0, 1), 1);
  EXPECT_EQ(GetEndingCardPicture(0, 0, 0), 0);
  // Route cards: chapter 7's node 4 shows the first picture, another node the second.
  g_CampaignRecord.chapters[7].battle = 4;
  EXPECT_EQ(GetEndingCardPicture(0, 4, 0), 12);
  EXPECT_EQ(GetEndingCardPicture(0, 4, 1), 14);
  g_CampaignRecord.chapters[7].battle = 5;
  EXPECT_EQ(GetEndingCardPicture(0, 4, 0), 13);
  EXPECT_EQ(GetEndingCardPicture(0, 4, 1), 15);
  EXPECT_EQ(GetEndingCardPicture(0, 6, 1), kEndingNoPicture);
  EXPECT_EQ(GetEndingCardPicture(7, 3, 1), 116);
  EXPECT_EQ(GetEndingCardPicture(4, 5, 0), kEndingNoPicture);
  EXPECT_EQ(GetEndingCardPicture(8, 0, 0), kEndingNoPicture);
  EXPECT_EQ(GetEndingCardCount(2), 13);
  EXPECT_EQ(GetEndingCardCount(3), 9);
  EXPECT_EQ(GetEndingCardTime(0, 1), 465);
  EXPECT_EQ(GetEndingCardTime(0, 14), 3690);
  EXPECT_EQ(GetEndingCardTime(0, 15), -1);
  EXPECT_EQ(GetEndingCardTime(5, 7), 2490);
  EXPECT_EQ(GetEndingMovieIndex(3), 35);
}

TEST_F(EndingOverlayTest, GradeGoesFromTheWorstToTheBestAverages) {
  Campaign(1);
  EXPECT_EQ(GetEndingGradePicture(), 120);  // no record: averages 0, time below 20 minutes
  AddResult(1, 0, 199, 72000, 3999);
  AddResult(2, 0, 0, 72000, 0);
  EXPECT_EQ(GetEndingGradePicture(), 119);
  Campaign(1);
  AddResult(1, 0, 300, 71000, 5000);
  AddResult(2, 0, 100, 72000, 3000);  // averages 200, 4000, 71500
  EXPECT_EQ(GetEndingGradePicture(), 126);
}

TEST_F(EndingOverlayTest, CharactersAreFixedOrTheMostPlayedFilledByUnlockedOfficers) {
  std::int32_t o[3];
  Campaign(4);
  ChooseEndingCharacters(4, o);
  EXPECT_EQ(std::vector<int>(o, o + 3), (std::vector<int>{12, 22, 9}));
  ChooseEndingCharacters(6, o);
  EXPECT_EQ(std::vector<int>(o, o + 3), (std::vector<int>{27, 46, 46}));

  // Ties keep their first-seen order; officers 42 and above do not count.
  Campaign(0);
  for (int officer : {5, 7, 7, 43, 43, 43, 5, 9}) AddResult(1, officer);
  ChooseEndingCharacters(0, o);
  EXPECT_EQ(std::vector<int>(o, o + 3), (std::vector<int>{5, 7, 9}));

  // One officer: he comes first, then two unlocked officers of the kingdom, by chance.
  Campaign(0);
  AddResult(1, 3);
  std::vector<int> kingdom;
  for (int n = 0; n < 42; ++n)
    if (IsOfficerUnlocked(n) && IsOfficerOfKingdom(0, n) && n != 3) kingdom.push_back(n);
  ASSERT_GE(kingdom.size(), 2u);
  GameSrand(7);
  ChooseEndingCharacters(0, o);
  EXPECT_EQ(o[0], 3);
  EXPECT_NE(o[1], o[2]);
  for (int i : {1, 2}) EXPECT_NE(std::find(kingdom.begin(), kingdom.end(), o[i]), kingdom.end());
  std::int32_t again[3];
  GameSrand(7);
  ChooseEndingCharacters(0, again);
  EXPECT_EQ(std::vector<int>(o, o + 3), std::vector<int>(again, again + 3));

  // A tie larger than the places left is decided by the letters.
  Campaign(0);
  for (int officer : {1, 1, 2, 3, 4, 5}) AddResult(1, officer);
  ChooseEndingCharacters(0, o);
  EXPECT_EQ(o[0], 1);
  for (int i : {1, 2}) EXPECT_TRUE(o[i] >= 2 && o[i] <= 5) << o[i];
  EXPECT_NE(o[1], o[2]);
}

TEST_F(EndingOverlayTest, ShuffleLettersNeverReadsPastItsTwentySixLetters) {
  char letters[40];
  std::memset(letters, '#', sizeof letters);
  std::memcpy(letters, "abcdefghijklmnopqrstuvwxyz", 26);
  ShuffleLetters(letters, 35);
  std::string run(letters, 26);
  std::sort(run.begin(), run.end());
  EXPECT_EQ(run, "abcdefghijklmnopqrstuvwxyz");
  for (int i = 26; i < 40; ++i) EXPECT_EQ(letters[i], '#');
}

TEST_F(EndingOverlayTest, CardsScrollOnTheMovieClockThenCharactersAndFinalPictures) {
  Campaign(0);
  AddResult(54, 0);  // card 1 shows picture 1
  ASSERT_TRUE(InitEndingOverlay());
  EndingOverlayWork& w = *GetEndingOverlay();
  EXPECT_EQ(w.cards[1].picture, 1);
  EXPECT_EQ(w.cards[13].picture, kEndingNoPicture);
  EXPECT_EQ(w.cards[26].picture, 118);
  EXPECT_EQ(w.cards[28].picture, 127);
  EXPECT_EQ(w.characters[0].officer, 0);
  // Card 0 starts at 8 s; one movie tick moves it a pixel.
  DrawEndingOverlayFrame(239);
  EXPECT_EQ(w.cards[0].update, nullptr);
  DrawEndingOverlayFrame(240);
  ASSERT_NE(w.cards[0].update, nullptr);
  EXPECT_FLOAT_EQ(w.cards[0].y, 437);
  for (int t = 241; t <= 340; ++t) DrawEndingOverlayFrame(t);
  EXPECT_FLOAT_EQ(w.cards[0].y, 337);
  for (int t = 341; t <= 447; ++t) DrawEndingOverlayFrame(t);
  EXPECT_FLOAT_EQ(w.cards[0].y, 238);  // arrived at 200 ticks, and stays
  EXPECT_EQ(w.cards[0].alpha, 128);
  // It fades out over its last 16 ticks and ends with its slot (225 ticks).
  DrawEndingOverlayFrame(448);
  EXPECT_EQ(w.cards[0].alpha, 128);
  DrawEndingOverlayFrame(449);
  EXPECT_EQ(w.cards[0].alpha, 120);
  for (int t = 450; t <= 464; ++t) DrawEndingOverlayFrame(t);
  EXPECT_EQ(w.cards[0].alpha, 0);
  DrawEndingOverlayFrame(465);  // card 1's time
  ASSERT_NE(w.cards[1].update, nullptr);
  DrawEndingOverlayFrame(466);
  EXPECT_EQ(w.cards[0].update, nullptr);
  EXPECT_EQ(w.cards[0].draw, nullptr);
  // Ticks skipped by the movie move the card as far.
  DrawEndingOverlayFrame(476);
  EXPECT_FLOAT_EQ(w.cards[1].y, 438 - 12);
  EXPECT_EQ(EndingBandAlpha(430), 64);
  EXPECT_EQ(EndingBandAlpha(439), 0);
  EXPECT_EQ(EndingBandAlpha(300), 128);

  // The last timed card starts the characters; the time after it the final pictures.
  for (int t = 477; t < 2940; t += 3) DrawEndingOverlayFrame(t);
  EXPECT_EQ(w.next, 12);
  EXPECT_EQ(w.characters[0].update, nullptr);
  DrawEndingOverlayFrame(2940);
  EXPECT_NE(w.cards[12].update, nullptr);
  EXPECT_NE(w.characters[0].update, nullptr);
  EXPECT_EQ(w.cards[26].update, nullptr);
  // The characters count frames: character 2 (starting 60 frames in) is halfway at 105.
  for (int t = 2941; t <= 3045; ++t) DrawEndingOverlayFrame(t);
  EXPECT_EQ(w.characters[1].alpha, 128);
  EXPECT_FLOAT_EQ(w.characters[1].x, -80 + 64 * 45 / 90.0f);
  for (int t = 3046; t < 3240; ++t) DrawEndingOverlayFrame(t);
  EXPECT_NE(w.characters[0].update, nullptr);
  EXPECT_EQ(w.characters[1].update, nullptr);
  EXPECT_EQ(w.cards[26].update, nullptr);
  DrawEndingOverlayFrame(3240);
  EXPECT_EQ(w.characters[0].update, nullptr);  // after 300 frames
  EXPECT_EQ(w.phase, 1);
  ASSERT_NE(w.cards[26].update, nullptr);
  EXPECT_EQ(w.cards[26].alpha, 0);
  for (int n = 1; n <= 30; ++n) DrawEndingOverlayFrame(3240 + n);
  EXPECT_EQ(w.cards[26].alpha, 128);
  EXPECT_EQ(w.cards[27].alpha, 0);
  // The next time ends the schedule; the final pictures run their frames out.
  for (int t = 3271; t <= 3690; ++t) DrawEndingOverlayFrame(t);
  EXPECT_EQ(w.schedule, nullptr);
  for (int t = 3691; t < 3800; ++t) DrawEndingOverlayFrame(t);
  for (int k = 26; k < 29; ++k) EXPECT_EQ(w.cards[k].update, nullptr) << k;
  ExitEndingOverlay();
  FreeEndingOverlay();
  EXPECT_EQ(GetEndingOverlay(), nullptr);
}

TEST_F(EndingOverlayTest, ACardWithoutPictureLetsItsSlotPassEmpty) {
  Campaign(3);
  ASSERT_TRUE(InitEndingOverlay());
  EndingOverlayWork& w = *GetEndingOverlay();
  EXPECT_EQ(w.cards[9].slot, -1);  // past the count: entry 4's odd card has none
  EXPECT_FALSE(w.cards[9].visible);
  w.cards[3].visible = false;  // as a card of picture 135
  for (int t = 0; t <= GetEndingCardTime(3, 3) + 5; ++t) DrawEndingOverlayFrame(t);
  EXPECT_EQ(w.next, 4);
  EXPECT_EQ(w.cards[3].update, nullptr);
  EXPECT_EQ(w.cards[3].draw, nullptr);
  for (int t = GetEndingCardTime(3, 3) + 6; t <= GetEndingCardTime(3, 4); ++t)
    DrawEndingOverlayFrame(t);
  EXPECT_NE(w.cards[4].update, nullptr);
}

TEST_F(EndingOverlayTest, NoCampaignBuildsNoCardsAndTheEndingFreesEverything) {
  Campaign(8);
  ASSERT_TRUE(InitEndingOverlay());
  for (const EndingCard& card : GetEndingOverlay()->cards) EXPECT_FALSE(card.visible);
  EXPECT_EQ(GetEndingOverlay()->schedule, nullptr);
  DrawEndingOverlayFrame(5000);
  ExitEndingOverlay();
  FreeEndingOverlay();

}

TEST_F(EndingOverlayTest, SkippingTheMovieReleasesEveryPictureAndTheWorkArea) {
  // The card and character picture files, and campaign 2's ending movie.
  auto writePack = [&](const std::string& name, int members) {
    std::vector<texture_testing::Bytes> m;
    for (int i = 0; i < members; ++i) m.push_back(texture_testing::Png(8, 8, 0xFFFFFFFFu));
    const texture_testing::Bytes pack = texture_testing::MakePack(m);
    std::ofstream(folder / ("media/data/" + name), std::ios::binary)
        .write(reinterpret_cast<const char*>(pack.data()),
               static_cast<std::streamsize>(pack.size()));
  };
  std::filesystem::create_directories(folder / "media/data/movie");
  writePack("sed_ts.pd2", 135);
  writePack("sed_chara.pd2", 46);
  std::vector<std::string> table(2308, "data/none.bin");
  table[95] = table[2307] = "data/sed_ts.pd2";
  table[94] = table[2306] = "data/sed_chara.pd2";
  SetMediaFileTable(table);
  InitMediaFileSizes();
  platform::dshow::testing::MovieFixture movie;
  movie.frames = 250;  // 10 s: card 0 comes at 8 s
  movie.sound = false;
  std::string error;
  ASSERT_TRUE(platform::dshow::testing::WriteMovieFixture(
      folder / "media/data/movie/cmp2_se.wmv", movie, &error))
      << error;

  Campaign(2);
  AddResult(1, 4);
  const std::uint64_t before = CountPoolFreeBytes(&GetMainHeap()->pool);
  // Played to its end: card 0's strips show over the movie, textured, scrolling up from 438.
  ASSERT_TRUE(harness->Run([&] {
    PlayEndingWithOverlay();
    return 0;
  }));
  int shown = 0;
  for (int f = 0; f <= harness->Frames() && !shown; ++f) {
    int strips = 0, top = 1000;
    for (const auto& r : SpriteDraws(f))
      if (r.x0 == 360 && r.x1 == 616 && r.y1 - r.y0 == 22 && r.texture) {
        ++strips;
        top = std::min(top, r.y0);
      }
    if (strips >= 2 && top < 438 && top > 238) shown = f;
  }
  EXPECT_GT(shown, 0);
  EXPECT_EQ(GetEndingOverlay(), nullptr);
  EXPECT_EQ(g_TextureRegistry.Find(kEndingTextureBlock, 0), nullptr);
  EXPECT_EQ(CountPoolFreeBytes(&GetMainHeap()->pool), before);

  // Skipped a few frames in.
  harness->TapKey(5, DIK_RETURN);
  ASSERT_TRUE(harness->Run([&] {
    PlayEndingWithOverlay();
    return 0;
  }));
  EXPECT_LT(harness->Frames(), 20);
  EXPECT_EQ(GetEndingOverlay(), nullptr);
  EXPECT_EQ(g_TextureRegistry.Find(kEndingTextureBlock, 0), nullptr);
  EXPECT_EQ(CountPoolFreeBytes(&GetMainHeap()->pool), before);
}

}  // namespace
