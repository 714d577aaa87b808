// The versus title and the versus stage select run frame by frame on the screen harness, and
// the stage wheel they share with the challenge course select.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "audio/movie_background.h"
#include "battle/state/player_records.h"
#include "core/draw/texture_test_fixture.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "save/save_record.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/menu_music.h"
#include "ui/menu_screen_test_fixture.h"
#include "ui/stage_carousel.h"
#include "ui/versus_select.h"
#include "ui/versus_title.h"

namespace ui_testing {
namespace {

// ---- the wheel

TEST(StageCarousel, SlotsHoldTheCardsAroundTheCentreAndACardTurnsIntoItsNeighboursPlace) {
  std::int32_t cards[kCarouselSlots];
  PlaceCarouselCards(0, cards);
  EXPECT_EQ(std::vector<int>(cards, cards + 5), (std::vector<int>{2, 3, 0, 1, 2}));
  PlaceCarouselCards(3, cards);
  EXPECT_EQ(std::vector<int>(cards, cards + 5), (std::vector<int>{1, 2, 3, 0, 1}));

  const CarouselCard centre = PlaceCarouselCard(2, 0, kCarouselIntroSteps);
  EXPECT_EQ(centre.x, 140 - 120);
  EXPECT_EQ(centre.y, 180 - 62);
  EXPECT_EQ(centre.width, 240);
  EXPECT_EQ(centre.height, 124);
  EXPECT_EQ(centre.alpha, 128);
  auto same = [](const CarouselCard& a, const CarouselCard& b) {
    return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1 && a.width == b.width &&
           a.height == b.height && a.alpha == b.alpha;
  };
  // A whole turn up brings slot 1 to the centre, down brings slot 3; the end slots stay.
  struct Case {
    int slot, offset, restsOn;
  } cases[] = {{1, 100, 2}, {3, -100, 2}, {0, 100, 1}, {4, 100, 4}, {0, -100, 0}, {4, -100, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " offset " << c.offset);
    EXPECT_TRUE(same(PlaceCarouselCard(c.slot, c.offset, 10), PlaceCarouselCard(c.restsOn, 0, 10)));
  }
  // Halfway the card is between both places.
  const CarouselCard half = PlaceCarouselCard(1, 50, 10);
  EXPECT_EQ(half.width, 2 * 110);
  EXPECT_EQ(half.alpha, 96);
}

TEST(StageCarousel, TheIntroSlidesTheWheelInAndSwingsTheDiscUpItsCircle) {
  for (int intro = 0; intro <= 10; ++intro)
    for (int slot = 0; slot < kCarouselSlots; ++slot)
      EXPECT_EQ(PlaceCarouselCard(slot, 0, intro).x,
                PlaceCarouselCard(slot, 0, 10).x - 30 * (10 - intro));
  struct Case {
    int intro;
    float degrees;
  } cases[] = {{0, -18.0f}, {5, -54.0f}, {10, -90.0f}};
  for (const Case& c : cases) {
    float x, y;
    GetCarouselDiscCorner(c.intro, &x, &y);
    const float a = c.degrees * 3.14159265f / 180.0f;
    EXPECT_NEAR(x, 192.0f + 500.0f * std::cos(a), 0.05f) << c.intro;
    EXPECT_NEAR(y, 500.0f + 500.0f * std::sin(a), 0.05f) << c.intro;
  }
}

// ---- the title

TEST(VersusTitle, EditOfficersShowTheLastFixedOfficersPortrait) {
  ResetSaveData();
  for (auto& edit : g_SaveData.editOfficers) edit.identity.baseOfficer = 7;
  for (auto [officer, member] : {std::pair{3, 3}, {41, 41}, {42, 41}, {45, 41}})
    EXPECT_EQ(GetVersusPortraitMember(officer), member) << officer;
}

TEST(VersusTitle, TheMovieTakesAFrameEverySecondFrameFor134FramesThenHolds) {
  VersusTitleMovieStep movie;
  std::vector<int> requests;
  for (int f = 0; f < kVersusTitleFrames; ++f)
    if (StepVersusTitleMovie(&movie)) requests.push_back(f);
  ASSERT_EQ(requests.size(), 134u);
  for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i] - requests[i - 1], 2);
  EXPECT_EQ(movie.wraps, 1);
  EXPECT_EQ(movie.step, 89);
}

// The screens over synthetic picture packs: media file n is the pack of the given members.
class VersusScreenTest : public MenuScreenTest {
 protected:
  void InstallPacks(const std::map<std::uint32_t, std::vector<texture_testing::Bytes>>& packs) {
    std::map<std::uint32_t, texture_testing::Bytes> files;
    for (const auto& [file, members] : packs) files[file] = texture_testing::MakePack(members);
    InstallFiles(files);
  }
  // Media file n holds the given bytes.
  void InstallFiles(const std::map<std::uint32_t, texture_testing::Bytes>& files) {
    std::vector<std::string> table(files.rbegin()->first + 1, "data/none.bin");
    const std::filesystem::path media = folder / "media";
    std::filesystem::create_directories(media / "data");
    for (const auto& [file, bytes] : files) {
      const std::string name = "data/pack" + std::to_string(file) + ".bin";
      std::ofstream(media / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
      table[file] = name;
    }
    SetMediaFileTable(table);
    InitMediaFileSizes();
    for (const auto& [file, bytes] : files) ASSERT_GT(GetFileSizeById(file), 0u) << file;
  }
  static std::vector<texture_testing::Bytes> Pictures(int n) {
    return std::vector<texture_testing::Bytes>(n, texture_testing::Png(4, 4, 0xFF808080u));
  }
  // The file of the asset quality in use (the tests' back buffer is high resolution).
  static std::uint32_t FileOf(const std::uint32_t (&files)[2]) {
    return files[CurrentAppView().assetQuality ? 1 : 0];
  }
  static std::uint64_t HeapFree() { return CountPoolFreeBytes(&GetMainHeap()->pool); }
};

class VersusTitleTest : public VersusScreenTest {
 protected:
  // The draws of frame n of size w x h centred at (cx, cy).
  int CountCentred(int n, int cx, int cy, int w, int h) const {
    return static_cast<int>(DrawsAt(n, cx - w / 2, cy - h / 2, w, h).size());
  }
  std::vector<std::pair<int, int>> BankSounds() const {
    std::vector<std::pair<int, int>> out;
    for (int f = 0; f <= harness->Frames(); ++f)
      for (auto [bank, id] : harness->Frame(f).bankSounds)
        if (bank == 1) out.emplace_back(f, id);
    return out;
  }
};

TEST_F(VersusTitleTest, TheFixedPresentationKeepsItsTimetableAndReleasesWhatItLoaded) {
  StartMenuScreens();
  InstallPacks({{FileOf(kVersusPortraitFile), Pictures(42)}, {FileOf(kVersusEmblemFile), Pictures(4)}});
  // Player 2 has an edit officer; the pack has portraits 0..41 only, and the edit officers'
  // own looks name none of them.
  GetPlayerBattleRecord(0).officerId = 5;
  GetPlayerBattleRecord(1).officerId = 43;
  for (auto& edit : g_SaveData.editOfficers) edit.identity.baseOfficer = 50;
  const std::uint64_t heapFree = HeapFree();
  EXPECT_EQ(harness->Run(RunVersusTitle), 0);
  EXPECT_EQ(harness->Frames(), kVersusTitleFrames + 2);
  EXPECT_EQ(BankSounds(), (std::vector<std::pair<int, int>>{{24, 0}, {62, 1}, {144, 2}, {180, 3}}));
  EXPECT_EQ(harness->FrameOfCall("StartScreenFade 0 24 0"), 0);
  EXPECT_EQ(harness->FrameOfCall("StartScreenFade 1 0 0"), 254);
  // The band from 24, the portraits from 40 (sliding in), the emblem from 128.
  EXPECT_EQ(CountCentred(23, 320, 224, 144, 448), 0);
  EXPECT_EQ(CountCentred(24, 320, 224, 144, 448), 1);
  int portraits39 = 0, portraits40 = 0;
  for (const DrawnRect& r : SpriteDraws(39)) portraits39 += r.x1 - r.x0 == 288 && r.y1 - r.y0 == 384;
  for (const DrawnRect& r : SpriteDraws(40)) portraits40 += r.x1 - r.x0 == 288 && r.y1 - r.y0 == 384;
  EXPECT_EQ(portraits39, 0);
  EXPECT_EQ(portraits40, 2);
  // Both portraits were loaded: the edit officer's is portrait 41.
  for (int x : {0, 352}) {
    const auto portrait = DrawsAt(100, x, 48, 288, 384);
    ASSERT_EQ(portrait.size(), 1u) << x;
    EXPECT_NE(portrait[0].texture, nullptr) << x;
  }
  EXPECT_EQ(CountCentred(127, 320, 320, 248, 184), 0);
  EXPECT_EQ(CountCentred(200, 320, 320, 248, 184), 1);
  // The closing overlay (a black screen, with the movie, which this test has not) from 180 on,
  // darkening over 90 frames.
  const auto overlay = [&](int n) {
    const auto draws = DrawsAt(n, 0, 0, 640, 448);
    return draws.empty() ? -1 : static_cast<int>(draws.back().alpha);
  };
  EXPECT_EQ(overlay(179), -1);
  EXPECT_GE(overlay(180), 0);
  EXPECT_LT(overlay(181), overlay(250));
  // Everything it loaded is gone: the movie is closed and the heap is as it was.
  ASSERT_NE(GetMovieBackground(), nullptr);
  EXPECT_EQ(GetMovieBackground()->open, 0u);
  EXPECT_EQ(HeapFree(), heapFree);
}

// Both name plates and the stage's picture lie at the shared picture block from its start, so
// each is drawn from its own upload: player 1 (officer 3) and player 2 (officer 0) each show
// their own plate and the header the chosen stage's title.
TEST_F(VersusTitleTest, EachPlayerShowsHisOwnNamePlateAndTheHeaderTheChosenStage) {
  StartMenuScreens();
  using texture_testing::Bytes;
  const auto plateColour = [](int n) { return 0xFF400000u | static_cast<std::uint32_t>(n); };
  const auto stageColour = [](int k) { return 0xFF004000u | static_cast<std::uint32_t>(k); };
  const std::uint32_t plateBytes =
      (CurrentAppView().assetQuality ? kVersusPlateSectors[1] : kVersusPlateSectors[0]) *
      kSectorBytes;
  Bytes plates;
  for (int n = 0; n < kVersusPlateCount; ++n) {
    Bytes plate = texture_testing::MakePack({texture_testing::Png(4, 4, plateColour(n))});
    plate.resize(plateBytes, 0);
    plates.insert(plates.end(), plate.begin(), plate.end());
  }
  std::vector<Bytes> stages(kFirstVersusStage + 1, texture_testing::MakePack({}));
  std::vector<Bytes> pictures;
  for (int k = 0; k < 4; ++k) pictures.push_back(texture_testing::Png(4, 4, stageColour(k)));
  stages[kFirstVersusStage] = texture_testing::MakePack(pictures);
  InstallFiles({{FileOf(kVersusPortraitFile), texture_testing::MakePack(Pictures(42))},
                {FileOf(kVersusEmblemFile), texture_testing::MakePack(Pictures(4))},
                {FileOf(kStageScreenFile), texture_testing::MakePack(stages)},
                {FileOf(kVersusPlateFile), plates}});
  GetPlayerBattleRecord(0).officerId = 3;
  GetPlayerBattleRecord(1).officerId = 0;
  LoadStageScreenTextures(kFirstVersusStage);
  LoadVersusNamePlates(3, 0);
  EXPECT_EQ(harness->Run(RunVersusTitle), 0);

  const auto colourAt = [&](int frame, int x, int y, int w, int h) -> std::uint32_t {
    const auto draws = DrawsAt(frame, x, y, w, h);
    if (draws.size() != 1 || !draws[0].texture) return 0;
    return texture_testing::Texel(static_cast<IDirect3DTexture9*>(draws[0].texture), 0, 0);
  };
  for (int frame : {70, 200}) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(colourAt(frame, 64, 320, 160, 64), plateColour(3)) << "player 1's plate";
    EXPECT_EQ(colourAt(frame, 416, 320, 160, 64), plateColour(0)) << "player 2's plate";
    EXPECT_EQ(colourAt(frame, 200, 32, 240, 40), stageColour(1)) << "the stage's title";
  }
  ReleaseVersusNamePlates();
  ReleaseStageScreenTextures();
}

// ---- the stage select

constexpr int kVersusFirstInput = 40;  // faded in, the wheel slid in, the help bar shown

class VersusSelectTest : public VersusScreenTest {
 protected:
  std::optional<int> Run(std::int32_t* stage) {
    return harness->Run([stage] { return RunVersusSelect(stage); });
  }
  std::vector<int> FramesOfSound(int id) const {
    std::vector<int> out;
    for (int f = 0; f <= harness->Frames(); ++f)
      for (int s : harness->Frame(f).sounds)
        if (s == id) out.push_back(f);
    return out;
  }
};

TEST_F(VersusSelectTest, TurnsMoveTheWheelRoundAndConfirmGivesTheCentreStage) {
  struct Case {
    std::vector<std::uint32_t> turns;
    int stage;
  } cases[] = {{{}, 89},
               {{INPUT_UP}, 92},
               {{INPUT_DOWN, INPUT_DOWN}, 91},
               {{INPUT_UP, INPUT_DOWN}, 89},
               {{INPUT_DOWN, INPUT_DOWN, INPUT_DOWN, INPUT_DOWN, INPUT_DOWN}, 90}};
  StartMenuScreens();
  InstallPacks({{FileOf(kVersusSelectPackFile), Pictures(8)}});
  const std::uint64_t heapFree = HeapFree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    harness->ClearScript();
    for (std::size_t i = 0; i < c.turns.size(); ++i)
      harness->Press(kVersusFirstInput + 20 * static_cast<int>(i), c.turns[i]);
    const int confirm = kVersusFirstInput + 20 * static_cast<int>(c.turns.size());
    harness->Press(confirm, INPUT_CONFIRM);
    std::int32_t stage = -1;
    EXPECT_EQ(Run(&stage), 0);
    EXPECT_EQ(stage, c.stage);
    EXPECT_EQ(harness->FrameOfSound(2), confirm);
    EXPECT_EQ(FramesOfSound(1).size(), c.turns.size());
    // The flash, two frames, the fade out and two more flips.
    EXPECT_EQ(harness->Frames(), confirm + 60 + 2 + 16 + 2);
    EXPECT_EQ(harness->Frame(0).musicTrack, 30);
    // The pack, its pictures, the movie and the work area are gone.
    EXPECT_EQ(HeapFree(), heapFree);
    EXPECT_EQ(GetMovieBackground()->open, 0u);
  }
}

// Cancel is read from the repeat bit and confirm from the pressed bits: a cancel only held or
// pressed, and a confirm only held, do nothing.
TEST_F(VersusSelectTest, CancelActsOnTheRepeatBitAndConfirmOnThePressedBits) {
  StartMenuScreens();
  harness->SetInput(kVersusFirstInput, {0x100u, 0x100u, 0});
  harness->SetInput(kVersusFirstInput + 5, {0x210, 0, 0});
  harness->SetInput(kVersusFirstInput + 10, {0, 0, 0x100u});
  std::int32_t stage = -1;
  EXPECT_EQ(Run(&stage), 2);
  EXPECT_EQ(stage, -1);
  EXPECT_EQ(FramesOfSound(4), std::vector<int>{kVersusFirstInput + 10});
  EXPECT_EQ(harness->FrameOfSound(2), -1);
  EXPECT_EQ(harness->Frames(), kVersusFirstInput + 10 + 16 + 2);
}

TEST_F(VersusSelectTest, AHeldDirectionTurnsTheWheelOnceEveryTenFrames) {
  StartMenuScreens();
  harness->Hold(kVersusFirstInput, kVersusFirstInput + 29, INPUT_UP);
  harness->Press(kVersusFirstInput + 40, INPUT_CONFIRM);
  std::int32_t stage = -1;
  EXPECT_EQ(Run(&stage), 0);
  EXPECT_EQ(FramesOfSound(1),
            (std::vector<int>{kVersusFirstInput, kVersusFirstInput + 10, kVersusFirstInput + 20}));
  EXPECT_EQ(stage, 89 + 1);  // three up from 0
  // At rest the disc stands at (194, 0).
  EXPECT_EQ(DrawsAt(kVersusFirstInput - 1, 194, 0, 448, 448).size(), 1u);
  // The big stage picture cross-fades while the wheel turns and stands alone once it stopped.
  const auto big = [&](int f) { return DrawsAt(f, 192, 0, 288, 448); };
  const auto turning = big(kVersusFirstInput + 4);
  ASSERT_EQ(turning.size(), 2u);
  EXPECT_NEAR(turning[0].alpha + turning[1].alpha, 128, 2);
  EXPECT_GT(turning[1].alpha, 0);
  EXPECT_EQ(big(kVersusFirstInput + 35).size(), 1u);
}

// The caption strip of the centre stage lies over the selection frame, which would hide it.
TEST_F(VersusSelectTest, TheHelpBarLiesOverTheWheel) {
  StartMenuScreens();
  InstallPacks({{FileOf(kVersusSelectPackFile), Pictures(8)}});
  harness->Press(kVersusFirstInput + 8, INPUT_CONFIRM);
  std::int32_t stage = -1;
  ASSERT_EQ(Run(&stage), 0);
  const HelpBarCover cover = HelpBarCoverIn(kVersusFirstInput + 7);
  EXPECT_GT(cover.drawn, 0);
  EXPECT_EQ(cover.hidden, 0) << "of " << cover.drawn;
}

TEST_F(VersusSelectTest, TheCaptionIsDrawnOverTheSelectionFrame) {
  StartMenuScreens();
  InstallPacks({{FileOf(kVersusSelectPackFile), Pictures(8)}});
  harness->Press(kVersusFirstInput, INPUT_CONFIRM);
  std::int32_t stage = -1;
  ASSERT_EQ(Run(&stage), 0);
  const std::vector<DrawnRect> draws = SpriteDraws(kVersusFirstInput - 1);
  auto at = [&](int x, int y, int w, int h) {
    for (std::size_t i = 0; i < draws.size(); ++i)
      if (std::abs(draws[i].x0 - x) <= 1 && std::abs(draws[i].y0 - y) <= 1 &&
          std::abs(draws[i].x1 - (x + w)) <= 1 && std::abs(draws[i].y1 - (y + h)) <= 1)
        return static_cast<int>(i);
    return -1;
  };
  const int frame = at(100, 340, 440, 48), caption = at(60, 352, 520, 24);
  ASSERT_GE(frame, 0);
  EXPECT_GT(caption, frame);
}

}  // namespace
}  // namespace ui_testing
