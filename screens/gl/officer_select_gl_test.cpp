// The officer select's portrait row at rest, read back from the display: flat-colour faces (one
// colour per officer) centred on x = 48 + 32 i, and the current officer's face enlarged over
// its place inside the cursor frame at (32 n + 12, 336). The skin is transparent; 0.15 of the
// design screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/app_view.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_test_fixture.h"
#include "core/media_files.h"
#include "core/testing/media_root_scope.h"
#include "platform/testing/temp_folder.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "screens/officer_select.h"
#include "ui/kit/gl/ui_gl_fixture.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

using texture_testing::Bytes;
using ui_gl::Argb;
using ui_gl::Rgb;

constexpr float kScale = 0.15f;
constexpr Rgb kOfficerBackground{0x10, 0x10, 0x10};
// The faces of officers 3, 4, 5 and 11 (kingdom 0's page in this save).
constexpr int kOfficers[4] = {3, 4, 5, 11};
constexpr Rgb kFace[4] = {{0xE0, 0x20, 0x20}, {0x20, 0xE0, 0x20}, {0x20, 0x20, 0xE0},
                          {0xE0, 0xE0, 0x20}};

class OfficerSelectGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartScreen(kScale);
    if (HasFatalFailure()) return;
    TextureArray skin = NewTextureArray(kUiSkinImageCount);
    for (int n = 0; n < kUiSkinImageCount; ++n)
      skin[n] = PaintedTexture(8, 8, [](int, int) { return Rgb{}; }, 0);
    g_TextureRegistry.RegisterTextures(skin, kUiSkinImageCount, kUiSkinTextureId);

    std::vector<Bytes> faces(kFacePictureCount, texture_testing::Png(8, 8, 0xFF000000u));
    for (int i = 0; i < 4; ++i)
      faces[static_cast<std::size_t>(kOfficers[i])] = texture_testing::Png(8, 8, Argb(kFace[i]));
    const Bytes pack = texture_testing::MakePack(faces);
    const std::string name = "data/etc/face.pd2";
    std::filesystem::create_directories(folder.path() + "/media/data/etc");
    std::ofstream(folder.path() + "/media/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
    std::vector<std::string> table(16, "data/none.bin");
    table[kFaceFile[0]] = name;
    SetMediaRoot(folder.path());
    SetMediaFileTable(table);
    InitMediaFileSizes();
    LoadFaceTextures();

    ResetSaveData();
    for (int o = 0; o < kNoOfficer; ++o) SetOfficerUnlocked(o, 0);
    for (int o : kOfficers) SetOfficerUnlocked(o, 1);
  }
  void TearDown() override {
    FreeOfficerSelect();
    ReleaseFaceTextures();
    ResetSaveData();
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }

  screen_testing::MediaRootScope mediaRoot;
  platform::testing::TempFolder folder;
};

TEST_F(OfficerSelectGl, TheRowShowsEveryFaceAndTheCurrentOneEnlargedInItsFrame) {
  for (int current : {1, 3}) {
    SCOPED_TRACE(current);
    ASSERT_TRUE(InitOfficerSelect(kOfficerSelectFree, 1, {{kOfficers[current], kNoOfficer}, {0, 0}}));
    ShowOfficerPagesAtRest(8, 0);
    ResetPacketList(CurrentPacketList());
    StepOfficerSelectFrame();
    const platform::Image frame = Execute(CurrentPacketList(), kOfficerBackground);
    auto px = [](double design) { return static_cast<int>(design * kScale); };
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      // Below the enlarged face's reach (it ends at y 396 too, so test near each face's own
      // centre, away from the enlarged face's sides).
      const int centre = 48 + 32 * i;
      if (i == current) continue;
      const int x = i < current ? px(centre - 10) : px(centre + 10);
      EXPECT_PIXEL_NEAR(frame, x, px(380), kFace[i].r, kFace[i].g, kFace[i].b, 24);
      // Above the row nothing but the background.
      EXPECT_PIXEL_NEAR(frame, px(centre), px(330), kOfficerBackground.r, kOfficerBackground.g,
                        kOfficerBackground.b, 8);
    }
    // The enlarged face: 48 x 60 from (32 n + 24, 336), above the row's top too.
    const int n = current;
    EXPECT_PIXEL_NEAR(frame, px(32 * n + 48), px(344), kFace[n].r, kFace[n].g, kFace[n].b, 24);
    EXPECT_PIXEL_NEAR(frame, px(32 * n + 48), px(385), kFace[n].r, kFace[n].g, kFace[n].b, 24);
    // Past the last face the row is empty.
    EXPECT_PIXEL_NEAR(frame, px(48 + 32 * 5), px(376), kOfficerBackground.r, kOfficerBackground.g,
                      kOfficerBackground.b, 8);
    FreeOfficerSelect();
  }
}

}  // namespace
