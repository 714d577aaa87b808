// What the mode runners share: the menu music, the movie tables, the full-progress preset and
// the pad control of a player's character.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "audio/bgm_requests.h"
#include "battle/flow/runner/full_progress_preset.h"
#include "battle/state/character_table.h"
#include "battle/state/mode_tables.h"
#include "battle/units/pad_control.h"
#include "core/input_devices.h"
#include "core/testing/screen_test_fixture.h"
#include "render/cameras.h"
#include "save/save_options.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "ui/kit/text_renderer.h"
#include "ui/menu_music.h"

namespace {

class MenuMusicTest : public screen_testing::ScreenTest {};

// Menu music remembers its own track apart from what is playing. A jingle does not change that
// memory, so asking for track 30 again is ignored until StopMenuMusic forgets it.
TEST_F(MenuMusicTest, TheCurrentTrackIsNotRequestedAgainUntilTheMusicIsStopped) {
  StartScreens();
  ClearMenuBgmTrack();
  // Each FlipAppFrame closes one recorded frame, so Frame(0) holds the first request, Frame(1) the
  // jingle, Frame(2) the ignored request, Frame(3) the stop and Frame(4) the request that counts
  // again.
  const auto result = harness->Run([] {
    RequestMenuBgm(30);
    FlipAppFrame();
    RequestBgmTrack(35, -1);  // a jingle of a screen in between
    FlipAppFrame();
    RequestMenuBgm(30);  // the menu track still: nothing
    FlipAppFrame();
    StopMenuMusic();  // a runner leaves
    FlipAppFrame();
    RequestMenuBgm(30);
    return GetMenuBgmTrack();
  });
  ASSERT_EQ(result, 30);
  EXPECT_EQ(harness->Frame(0).musicTrack, 30);
  EXPECT_EQ(harness->Frame(2).musicTrack, 35);
  // The track number alone would not show a restart, so the play request bit is checked as well.
  EXPECT_FALSE(harness->Frame(2).musicRequests & kBgmRequestPlay);
  EXPECT_EQ(harness->Frame(4).musicTrack, 30);
  StopMenuMusic();
  EXPECT_EQ(GetMenuBgmTrack(), kNoMenuTrack);
}

TEST(ModeTables, ChapterTitleMoviesByBattleRowAndTheCampaignsTwoEndingMovies) {
  // Pairs of battle row and movie. Several rows share movie 3, so a movie does not lead back to
  // one row.
  const int shown[][2] = {{0, 4},   {1, 3},   {5, 8},   {12, 9},  {13, 3}, {17, 13},
                          {24, 14}, {25, 3},  {29, 18}, {36, 19}, {40, 20}, {44, 21},
                          {45, 3},  {48, 22}, {52, 23}};
  for (const auto& s : shown) EXPECT_EQ(GetChapterTitleMovie(s[0]), s[1]) << s[0];
  // Rows between the titled ones, and rows outside the table on either side, all give the no-movie
  // value.
  for (int row : {-1, 6, 11, 18, 30, 37, 41, 46, 53, 55, 56, 200})
    EXPECT_EQ(GetChapterTitleMovie(row), kNoChapterMovie) << row;
  // The two sets adjoin: indices 0 to 7 give movies 24 to 31 for the closing and 32 to 39 for the
  // ending.
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(GetCampaignClosingMovieIndex(k), 24 + k);
    EXPECT_EQ(GetEndingMovieIndex(k), 32 + k);
  }
  for (int k : {-1, 8}) {
    EXPECT_EQ(GetCampaignClosingMovieIndex(k), -1);
    EXPECT_EQ(GetEndingMovieIndex(k), -1);
  }
}

class FullProgressPresetTest : public ::testing::Test {
 protected:
  // The save data is global, so it is reset before and after each test; otherwise the preset would
  // leak into later ones.
  void SetUp() override { ResetSaveData(); }
  void TearDown() override { ResetSaveData(); }
};

TEST_F(FullProgressPresetTest, OpensEverythingAndSurvivesARevert) {
  // One officer is locked and one unlocked by hand, so both branches of the check further down are
  // taken whatever the reset leaves.
  SetOfficerUnlocked(5, 0);
  SetOfficerUnlocked(6, 1);
  bool unlocked[kFixedOfficers];
  std::uint32_t merit[kFixedOfficers];
  // Taken before the preset, because afterwards there is no telling which values a locked officer
  // started with.
  for (int n = 0; n < kFixedOfficers; ++n) {
    unlocked[n] = IsOfficerUnlocked(n);
    merit[n] = GetOfficerMerit(n);
  }
  ApplyFullProgressPreset();
  // The backup took the preset: dropping unsaved progress keeps it.
  RevertSaveData();
  for (int k = 0; k < kKingdoms; ++k) {
    EXPECT_TRUE(IsKingdomOpen(k)) << k;
    EXPECT_EQ(GetKingdomProgress(k), 1) << k;
    for (int e = 0; e < 4; ++e) EXPECT_TRUE(IsEndingSeen(k, e)) << k << " " << e;
  }
  for (int s : {0, 50, 96}) EXPECT_TRUE(IsStageUnlocked(s)) << s;
  // Unlocked officers get the top values, locked ones keep theirs (and stay locked).
  for (int n = 0; n < kFixedOfficers; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(IsOfficerUnlocked(n), unlocked[n]);
    if (!unlocked[n]) {
      EXPECT_EQ(GetOfficerMerit(n), merit[n]);
      continue;
    }
    EXPECT_EQ(GetOfficerMerit(n), 99999u);
    EXPECT_EQ(GetOfficerStat1(n), 240);
    EXPECT_EQ(GetOfficerStat2(n), 240);
    EXPECT_EQ(GetOfficerStat3(n), 150);
    EXPECT_EQ(GetOfficerStat4(n), 210);
  }
  EXPECT_FALSE(IsOfficerUnlocked(5));
  // Every officer gets the top experience, locked or not.
  for (int n : {0, 5, 45, 46}) EXPECT_EQ(GetOfficerExp(n), 36001) << n;
  // The items fall into bands, and 12 and 13 sit on either side of an edge: level 19 up to 12,
  // level 3 from 13.
  EXPECT_EQ(GetItemLevel(0), 19);
  EXPECT_EQ(GetItemLevel(12), 19);
  EXPECT_EQ(GetItemLevel(13), 3);
  EXPECT_EQ(GetItemLevel(20), 0);
  EXPECT_EQ(GetItemLevel(31), 0);
  for (int t = 0; t < kBodyguardTeams; ++t) EXPECT_EQ(GetBodyguardTeamExp(t), 9999);
  // Every music and movie entry the viewers list (keys up to 41 and 39).
  int tracks = 0, movies = 0;
  for (int e = 0; e < 64; ++e) {
    if (GetBgmTrackKey(e) > 0 && GetBgmTrackKey(e) <= 41) {
      ++tracks;
      EXPECT_TRUE(IsBgmTrackHeard(e)) << e;
    }
    if (GetMovieKey(e) > 0 && GetMovieKey(e) <= 39) {
      ++movies;
      EXPECT_TRUE(IsMovieSeen(e)) << e;
    }
  }
  // If no key fell within the limits, the loop above would pass without checking a single entry.
  EXPECT_GT(tracks, 0);
  EXPECT_GT(movies, 0);
}

TEST_F(FullProgressPresetTest, TheFourEditOfficersTakeTheEditorsRowsAndTheirNames) {
  ApplyFullProgressPreset();
  const char* names[4] = {"大剣太郎", "剣二郎", "細剣花子", "戟子"};
  for (int n = 0; n < kEditOfficers; ++n) {
    SCOPED_TRACE(n);
    const EditOfficerRecord* e = GetEditOfficer(n);
    // Officers 0 and 1 have body type 0, officers 2 and 3 type 1. The row number is not restarted
    // for the second type, so the pairs are (0,0), (0,1), (1,2) and (1,3).
    const int bodyType = n < 2 ? 0 : 1;
    EXPECT_EQ(e->stats.available, 1);
    // Byte 0, the available flag, is checked on its own above, so the comparison covers the 15
    // bytes after it.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const std::uint8_t*>(&e->stats) + 1,
                          GetEditStatPresetRow(bodyType, n) + 1, 15),
              0);
    EXPECT_EQ(e->identity.nameId, 352 + n);
    // The first two bytes are left out because the name id is 352 + n and is checked separately.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const std::uint8_t*>(&e->identity) + 2,
                          GetEditIdentityPresetRow(bodyType, n) + 2, 22),
              0);
    EXPECT_STREQ(e->name, names[n]);
    // Shown whole: every character has a glyph of the font, none falls back to the blank.
    for (const char* p = e->name; p[0] && p[1]; p += 2) {
      // Both bytes go through an unsigned type first: a lead byte such as 0x91 in a signed char
      // would widen to 0xFFFFFF91 and spoil the code.
      const std::uint32_t code = std::uint32_t(std::uint8_t(p[0])) << 8 | std::uint8_t(p[1]);
      const int glyph = LookupGlyphIndex(code);
      // ASSERT rather than EXPECT, as the next line uses the glyph as an index into the table.
      ASSERT_LT(glyph, kGlyphCodeCount) << std::hex << code;
      EXPECT_EQ(GlyphCodeTable[glyph], code) << std::hex << code;
    }
    // The mirrored officer record is the unlocked one at the top values.
    EXPECT_TRUE(IsOfficerUnlocked(kFixedOfficers + n));
    EXPECT_EQ(GetOfficerMerit(kFixedOfficers + n), 99999u);
  }
}

// Input words, stick axes and camera matrices are globals shared with other tests, so the fixture
// saves them, starts from released buttons and centred sticks, and puts everything back at the
// end.
class PadControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    held = g_InputHeld;
    pressed = g_InputPressed;
    std::memcpy(axes, g_StickAxes, sizeof axes);
    std::memcpy(views, g_CameraViewMatrices, sizeof views);
    g_InputHeld = g_InputPressed = 0;
    std::memset(g_StickAxes, 0, sizeof g_StickAxes);
  }
  void TearDown() override {
    g_InputHeld = held;
    g_InputPressed = pressed;
    std::memcpy(g_StickAxes, axes, sizeof axes);
    std::memcpy(g_CameraViewMatrices, views, sizeof views);
  }
  static Mat4 Yaw(float c, float s) {
    // Columns 0 and 2: the camera's right and forward in the world.
    Mat4 m{};
    // Right becomes (c, 0, -s) and forward (s, 0, c). With c = 0 and s = 1, right is -z and
    // forward is +x, so pushing the stick up moves along +x.
    m.m[0][0] = c, m.m[2][0] = -s, m.m[0][2] = s, m.m[2][2] = c;
    m.m[1][1] = m.m[3][3] = 1;
    return m;
  }
  std::uint32_t held = 0, pressed = 0;
  std::int8_t axes[4] = {};
  Mat4 views[kCameraCount];
};

TEST_F(PadControlTest, InitClearsToACentredStick) {
  // The fields start away from their cleared values, so one that InitPadControl missed would show.
  PadControl pad{0xFFFFFFFFu, 5, 6, 1.0f, 7, 8};
  InitPadControl(&pad);
  EXPECT_EQ(pad.commandWord, 0u);
  // The OR is zero only if all four values are zero.
  EXPECT_EQ(pad.stickX | pad.stickZ | pad.rawX | pad.rawY, 0);
  EXPECT_FLOAT_EQ(pad.stickAngle, kNoDirection);
}

TEST_F(PadControlTest, HeldActionsGiveTheirWordsAndPressedOnesTheWordTwelveBitsLower) {
  struct Case {
    int player;
    std::uint32_t held, pressed, want;
  } const cases[] = {
      {0, 0x10, 0, 0x80000},                // action 4 held
      {0, 0x10, 0x10, 0x80080},             // and pressed
      {0, 0x20, 0x20, 0x200200},            // action 5
      {0, 0xF, 0xF, 0},                     // the directions add nothing
      {0, 0xC000, 0, 0x10000 | 0x8000},     // actions 14 and 15
      {1, 0x10u << 16, 0x10u << 16, 0x80080},
      // The other player's actions stay out of this player's word.
      {0, 0x10u << 16 | 0x200, 0x200u << 16, 0x4000},
  };
  for (const Case& c : cases) {
    g_InputHeld = c.held;
    g_InputPressed = c.pressed;
    PadControl pad;
    InitPadControl(&pad);
    ReadPadControl(&pad, c.player, 0);
    EXPECT_EQ(pad.commandWord, c.want) << std::hex << c.held << " " << c.pressed;
  }
  // Held words keep the low 12 bits free, so a pressed copy cannot collide with them: action 9 is
  // 0x4000 when held and 0x4000 >> 12 = 0x4 when pressed.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(GetPadCommandBits(k) & 0xFFF, 0u) << k;
}

TEST_F(PadControlTest, TheStickIsTurnedByTheCameraClampedAndCentredMeansNoDirection) {
  g_CameraViewMatrices[0] = Yaw(1, 0);
  g_CameraViewMatrices[1] = Yaw(0, 1);  // facing +x
  const float h = std::sqrt(0.5f);
  g_CameraViewMatrices[2] = Yaw(h, h);
  struct Case {
    int camera, rawX, rawY, x, z;
  } const cases[] = {
      {0, 0, 127, 0, 127},     {0, 127, 0, 127, 0},    {1, 0, 127, 127, 0},
      {1, 127, 0, 0, -127},    {2, 127, 127, 127, 0},  {2, -128, -128, -128, 0},
      {2, -128, 127, 0, 127},  {0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.camera << ": " << c.rawX << ", " << c.rawY);
    g_StickAxes[2] = static_cast<std::int8_t>(c.rawX);  // player 2's stick
    g_StickAxes[3] = static_cast<std::int8_t>(c.rawY);
    PadControl pad;
    InitPadControl(&pad);
    ReadPadControl(&pad, 1, c.camera);
    EXPECT_EQ(pad.rawX, c.rawX);
    EXPECT_EQ(pad.rawY, c.rawY);
    // A tolerance of 1 allows for rounding. Camera 2 with raw (-128, 127) gives x = 0.707 * (-128
    // + 127) = -0.7, expected as 0, and z = 0.707 * (128 + 127) = 180, clamped to 127.
    EXPECT_NEAR(pad.stickX, c.x, 1);
    EXPECT_NEAR(pad.stickZ, c.z, 1);
    // The expected angle is taken from the pad's own rounded stick values, not from the case. With
    // x as the first argument of atan2, +z is angle 0 and +x is a quarter turn.
    if (c.x == 0 && c.z == 0)
      EXPECT_FLOAT_EQ(pad.stickAngle, kNoDirection);
    else
      EXPECT_NEAR(pad.stickAngle, std::atan2(static_cast<float>(pad.stickX),
                                             static_cast<float>(pad.stickZ)), 1e-5f);
  }
}

}  // namespace
