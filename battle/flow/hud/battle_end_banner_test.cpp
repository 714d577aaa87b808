#include "battle/flow/hud/battle_end_banner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "battle/state/battle_session.h"
#include "core/app_view.h"
#include "core/draw/texture_registry.h"
#include "core/draw/texture_test_fixture.h"
#include "core/game_tables.h"
#include "core/media_files.h"
#include "ui/menu_screen_test_fixture.h"

namespace {

constexpr std::uint32_t kPictureFile = 3;

// The pictures come from the pack the game tables name; the program's frames draw them.
class BattleEndBannerPictures : public ui_testing::MenuScreenTest {
 protected:
  void TearDown() override {
    ReleaseBattleEndBanner();
    LoadGameTablesFromText("");
    ResetBattleSession();
    ui_testing::MenuScreenTest::TearDown();
  }
  // Media file kPictureFile: a pack of n 256 x 64 pictures, member k of colour k.
  void InstallPack(int n) {
    std::vector<std::string> table(kPictureFile + 1, "data/none.bin");
    table[kPictureFile] = "data/result.bin";
    std::vector<texture_testing::Bytes> members;
    for (int k = 0; k < n; ++k)
      members.push_back(texture_testing::Png(256, 64, 0xFF000000u | static_cast<std::uint32_t>(k)));
    const texture_testing::Bytes bytes = texture_testing::MakePack(members);
    std::filesystem::create_directories(folder / "media/data");
    std::ofstream(folder / "media/data/result.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    SetMediaFileTable(table);
    InitMediaFileSizes();
  }
  static bool AnyPicture() {
    for (int n = 0; n < 8; ++n)
      if (GetBattleEndBannerTexture(n)) return true;
    return false;
  }
};

TEST_F(BattleEndBannerPictures, ATimedOutBattleDrawsItsResultPictureAndGlowFromTheNamedPack) {
  StartMenuScreens();
  InstallPack(12);
  ASSERT_TRUE(LoadGameTablesFromText("[battle_end_banner_pictures]\n3 | 2\n"));
  LoadBattleEndBannerPictures();
  // A free battle that ran out of time: result kind 1, the pack's members 4 (glow) and 5.
  ResetBattleSession();
  SetBattleModeKind(5);
  SetBattleEndFlagBit(3);
  IDirect3DTexture9* glow = g_TextureRegistry.Find(kBattleEndBannerTextureId, 2);
  IDirect3DTexture9* picture = g_TextureRegistry.Find(kBattleEndBannerTextureId, 3);
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(glow, nullptr);
  EXPECT_EQ(texture_testing::Texel(glow, 0, 0), 0xFF000004u) << "member 2 + 2";
  EXPECT_EQ(texture_testing::Texel(picture, 0, 0), 0xFF000005u);

  harness->SetFrameBudget(400);
  const std::optional<int> result = harness->Run([] {
    SetupBattleEndBanner();
    EXPECT_EQ(GetBattleEndBannerChoice().kind, 1);
    while (!StepBattleEndBanner(true)) {
      DrawBattleEndBanner();
      FlipAppFrame();
    }
    return 0;
  });
  ASSERT_EQ(result, 0);
  // Held open, the picture and its glow cover (128, 176) 384 x 96, the glow first.
  int held = -1;
  for (int f = 0; f < harness->Frames() && held < 0; ++f)
    if (DrawsAt(f, 128, 176, 384, 96).size() == 2 && DrawsAt(f, 128, 176, 384, 96)[1].alpha > 0)
      held = f;
  ASSERT_GE(held, 0) << "the picture was never drawn open";
  const std::vector<ui_testing::DrawnRect> drawn = DrawsAt(held, 128, 176, 384, 96);
  EXPECT_EQ(drawn[0].texture, glow);
  EXPECT_EQ(drawn[1].texture, picture);
  EXPECT_EQ(drawn[1].alpha, 128);

  ReleaseBattleEndBanner();
  EXPECT_EQ(g_TextureRegistry.Find(kBattleEndBannerTextureId, 3), nullptr) << "freed";
  EXPECT_FALSE(AnyPicture());
}

// The kinds read differently by mode: a row naming a mode kind serves that mode's battles, the
// first row naming none every other.
TEST_F(BattleEndBannerPictures, ABattleTakesTheRowOfItsModeKindElseTheFirstRowNamingNone) {
  StartMenuScreens();
  InstallPack(40);
  ASSERT_TRUE(
      LoadGameTablesFromText("[battle_end_banner_pictures]\n"
                             "3 | 8 | 7\n3 | 0\n3 | 16 | 6\n3 | 24\n3 | 32 | 6\n"));
  struct Case {
    int modeKind;
    std::uint32_t first;
  } cases[] = {{6, 16}, {7, 8}, {4, 0}, {5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modeKind);
    ResetBattleSession();
    SetBattleModeKind(c.modeKind);
    LoadBattleEndBannerPictures();
    IDirect3DTexture9* picture = g_TextureRegistry.Find(kBattleEndBannerTextureId, 5);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(texture_testing::Texel(picture, 0, 0), 0xFF000000u | (c.first + 5));
    ReleaseBattleEndBanner();
  }
  // Only rows for other modes: no picture, and nothing to say.
  ASSERT_TRUE(LoadGameTablesFromText("[battle_end_banner_pictures]\n3 | 8 | 7\n"));
  ResetBattleSession();
  SetBattleModeKind(6);
  testing::internal::CaptureStderr();
  LoadBattleEndBannerPictures();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(AnyPicture());
}

TEST_F(BattleEndBannerPictures, WithoutAWholeNamedSetTheBannerHasNoPicture) {
  StartMenuScreens();
  InstallPack(9);
  struct Case {
    const char* tables;
    bool note;  // a line on standard error
  };
  const Case cases[] = {
      {"", false},
      {"[battle_end_banner_pictures]\n3 | 2\n", true},  // members 2..9 of 9
      {"[battle_end_banner_pictures]\n4 | 0\n", true},  // past the file table
      {"[battle_end_banner_pictures]\n3 | -1\n", true},
      {"[battle_end_banner_pictures]\n0 | 0\n", true},  // no such file on disc
      {"[battle_end_banner_pictures]\n3 | 1\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tables);
    ASSERT_TRUE(LoadGameTablesFromText(c.tables));
    testing::internal::CaptureStderr();
    LoadBattleEndBannerPictures();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(!said.empty(), c.note) << said;
    const bool whole = &c == &cases[5];
    EXPECT_EQ(AnyPicture(), whole);
    EXPECT_EQ(g_TextureRegistry.Find(kBattleEndBannerTextureId, 7) != nullptr, whole);
    ReleaseBattleEndBanner();
  }
}

}  // namespace
