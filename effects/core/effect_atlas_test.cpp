/*
 * Builds small packs and stage images whose colours tell member and palette apart, feeds them to
 * the atlas loaders and checks what the cells and cut-outs then hold. Most tests load from memory,
 * and the last two go through a temporary media folder to cover file numbers and sizes as well.
 * The fixture resets the cell table before each test and frees cells and cut-outs after it,
 * because both are globals that would otherwise carry over.
 */
#include "effects/core/effect_atlas.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/draw/gs_textures.h"
#include "core/draw/tim2_images.h"
#include "core/media_files.h"
#include "effects/core/effect_atlas_test_files.h"
#include "platform/testing/debug_output_capture.h"

namespace effects_testing {
namespace {

using texture_testing::Texel;

class EffectAtlas : public texture_testing::TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    // The table is global, so each test starts from the bare layout with no textures.
    ResetEffectAtlasCells();
  }
  void TearDown() override {
    // The atlas gives its textures back before the base fixture is torn down, since the frees go
    // through the texture registry.
    FreeEffectAtlasTextures();
    FreeStageEffectTextures();
    ReleaseEffectSubTextures();
    // The folder exists only if the test called UseMediaFile; the media root and file table are
    // global as well and are put back here.
    if (!root.empty()) {
      SetMediaRoot(".");
      SetMediaFileTable({});
      std::filesystem::remove_all(root);
    }
    TextureTest::TearDown();
  }
  std::uint32_t Block(int id) {
    // The low 14 bits of the word are the block the image was uploaded to, which holds values up
    // to 16383.
    return static_cast<std::uint32_t>(g_EffectAtlasCells[std::size_t(id)].tex0) & 0x3FFF;
  }
  // A media folder holding `bytes` as file `index`.
  void UseMediaFile(std::uint32_t index, const Bytes& bytes) {
    if (root.empty()) {
      // The seed and the test's name go into the path so that tests do not share a folder.
      root = std::filesystem::temp_directory_path() /
             ("effect_atlas_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
      std::filesystem::create_directories(root / "media");
    }
    // The table has to reach up to the wanted index; the entries before it name a file that is not
    // created.
    std::vector<std::string> names(index + 1, "none.bin");
    names[index] = "file" + std::to_string(index) + ".bin";
    std::ofstream(root / "media" / names[index], std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    SetMediaFileTable(names);
    SetMediaRoot(root.string());
    SetMediaLogFile(nullptr);
    // Comes last because the sizes can be read only once the file, the table and the root are in
    // place, and the loaders ask for the size by file number.
    InitMediaFileSizes();
  }
  std::filesystem::path root;
};

TEST_F(EffectAtlas, ThePackUploadsAtItsBlocksAndRegistersEveryCellWithItsPalette) {
  const Bytes pack = MakeAtlasPack();
  LoadEffectAtlasFromPack(pack.data(), pack.size());
  // Each member starts where the upload before it ended.
  const Bytes one = MakeAtlasImage(0);
  std::uint32_t end = 0;
  // A trial upload at block 100 measures how many blocks one image takes, so the expected
  // addresses do not rest on a fixed number. It is freed again straight away.
  ASSERT_NE(LoadTim2Texture(one.data(), one.size(), 100, 0, &end, 0, false), 0u);
  GetTextureRegistry()->FreeId(100);
  const std::uint32_t blocks = end - 100;
  ASSERT_GT(blocks, 0u);
  // The images are all the same size, so members 0 to 4 lie one step apart from 9600, while 5 and
  // 6 count from 9344.
  const std::uint32_t want[7] = {
      9600, 9600 + blocks, 9600 + 2 * blocks, 9600 + 3 * blocks, 9600 + 4 * blocks,
      9344, 9344 + blocks};
  for (int id = 0; id < 40; ++id) {
    SCOPED_TRACE(id);
    const EffectAtlasCellLayout& l = kEffectAtlasLayout[id];
    EXPECT_EQ(Block(id), want[l.member]);
    IDirect3DTexture9* t = GetEffectCellTexture(id);
    ASSERT_NE(t, nullptr);
    // A cell marked as uploaded shows palette 0, hence the change from -1 to 0.
    EXPECT_EQ(Texel(t, 0, 0), AtlasColour(l.member, l.palette < 0 ? 0 : l.palette));
    EXPECT_EQ(g_EffectAtlasCells[std::size_t(id)].endFrame, l.endFrame);
  }
  EXPECT_EQ(GetEffectCellTexture(40), nullptr);
  // The five cut-outs: each cell's first frame.
  const int sizes[5] = {32, 64, 64, 32, 64};
  for (int slot = 0; slot < kEffectSubTextureCount; ++slot) {
    IDirect3DTexture9* sub = GetEffectSubTexture(slot);
    ASSERT_NE(sub, nullptr) << slot;
    D3DSURFACE_DESC desc{};
    sub->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, UINT(sizes[slot]));
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  }
  // A second load keeps the cut-outs it has; the release empties them.
  IDirect3DTexture9* first = GetEffectSubTexture(0);
  LoadEffectAtlasFromPack(pack.data(), pack.size());
  EXPECT_EQ(GetEffectSubTexture(0), first);
  FreeEffectAtlasTextures();
  ReleaseEffectSubTextures();
  EXPECT_EQ(GetEffectSubTexture(0), nullptr);
  EXPECT_EQ(GetEffectCellTexture(0), nullptr);
  // One free is enough after two loads: the registry no longer finds the image at its block.
  EXPECT_EQ(LookupTextureByTex0(9600, 0, nullptr, nullptr), nullptr);
}

TEST_F(EffectAtlas, FrameRectanglesFollowTheCellGrids) {
  struct Case {
    int id;
    EffectFrameRect rect;
  } cases[] = {{29, {192, 192, 16, 64}}, {44, {384, 0, 128, 128}}, {45, {384, 128, 128, 128}},
               {16, {0, 0, 32, 128}},    {17, {128, 0, 32, 128}},  {5, {32, 128, 32, 32}},
               {40, {0, 0, 256, 256}},   {41, {0, 0, 128, 128}},   {46, {0, 0, 0, 0}}};
  // No image is loaded here, as the rectangles come from the layout alone. Cell 17 has frame 4 of
  // 32 x 128, so column 4 of 8 at x 128; cell 46 is past the table and gives an empty rectangle.
  for (const Case& c : cases) {
    const EffectFrameRect r = GetEffectCellFrameRect(c.id);
    EXPECT_EQ(r.x, c.rect.x) << c.id;
    EXPECT_EQ(r.y, c.rect.y) << c.id;
    EXPECT_EQ(r.width, c.rect.width) << c.id;
    EXPECT_EQ(r.height, c.rect.height) << c.id;
  }
  // Cell 29's animation runs over the last row: frames 60..63 of a 16 x 4 grid.
  EXPECT_EQ(g_EffectAtlasCells[29].firstFrame, 60u);
  EXPECT_EQ(g_EffectAtlasCells[29].endFrame, 64u);
}

TEST_F(EffectAtlas, RefusedMembersLeaveTheirCellsPlain) {
  platform::testing::CaptureDebugOutput();
  const Bytes six = MakeAtlasPack(6);
  LoadEffectAtlasFromPack(six.data(), six.size());
  EXPECT_NE(platform::testing::GetCapturedDebugOutput().find("6 of its 7"), std::string::npos);
  // Six of the images are present, yet no cell gets one, because a short pack is turned down as a
  // whole.
  for (int id = 0; id < 40; ++id) EXPECT_EQ(GetEffectCellTexture(id), nullptr) << id;
  for (int slot = 0; slot < kEffectSubTextureCount; ++slot)
    EXPECT_EQ(GetEffectSubTexture(slot), nullptr);

  // Member 3 is no TIM2; member 6, the last, claims more than the file holds.
  std::vector<Bytes> images;
  for (int m = 0; m < 7; ++m) images.push_back(MakeAtlasImage(m));
  images[3] = Bytes(64, 0x55);
  Bytes pack = texture_testing::MakePack(images);
  // Overwrites the word at byte 28, the entry of member 6 in the table after the leading count.
  texture_testing::Put32(pack, 4 + 4 * 6, 0x0FFFFFFF);
  platform::testing::CaptureDebugOutput();
  LoadEffectAtlasFromPack(pack.data(), pack.size());
  const std::string err = platform::testing::GetCapturedDebugOutput();
  EXPECT_NE(err.find("image 3"), std::string::npos);
  EXPECT_NE(err.find("image 6"), std::string::npos);
  // Cells 0 and 25 belong to members 0 and 5, cells 16 and 32 to the two broken members, so one
  // bad image must not take the others with it.
  EXPECT_NE(GetEffectCellTexture(0), nullptr);
  EXPECT_EQ(GetEffectCellTexture(16), nullptr);
  EXPECT_EQ(GetEffectCellTexture(32), nullptr);
  EXPECT_NE(GetEffectCellTexture(25), nullptr);
  // No pack at all.
  platform::testing::CaptureDebugOutput();
  LoadEffectAtlasFromPack(nullptr, 0);
  platform::testing::GetCapturedDebugOutput();
  EXPECT_EQ(GetEffectCellTexture(0), nullptr);
}

TEST_F(EffectAtlas, SmallImagesGiveCutOutsClippedToThem) {
  std::vector<Bytes> images;
  // The cells' rectangles still assume a 256 x 256 image, so a 64-square one leaves most frames
  // outside it.
  for (int m = 0; m < 7; ++m) images.push_back(MakeAtlasImage(m, 64, 64));
  const Bytes pack = texture_testing::MakePack(images);
  LoadEffectAtlasFromPack(pack.data(), pack.size());
  // Cell 5's first frame (33 of 32 x 32) lies at (32, 128), past a 64-square image: none.
  EXPECT_EQ(GetEffectSubTexture(3), nullptr);
  // Cell 4's (frame 1 of 64 x 64) at (64, 0): none either; cell 3's at (0, 0) fits.
  EXPECT_EQ(GetEffectSubTexture(1), nullptr);
  ASSERT_NE(GetEffectSubTexture(0), nullptr);
}

TEST_F(EffectAtlas, ParticleAndRibbonCoordinatesComeFromTheCellsAndCutOuts) {
  const Bytes pack = MakeAtlasPack();
  LoadEffectAtlasFromPack(pack.data(), pack.size());
  EffectParticleSystem system{};
  SetParticleSystemCellUV(&system, 29);
  EXPECT_EQ(system.texture, GetEffectCellTexture(29));
  EXPECT_FLOAT_EQ(system.uvRect[0], 192.5f / 256);
  EXPECT_FLOAT_EQ(system.uvRect[1], 192.5f / 256);
  EXPECT_FLOAT_EQ(system.uvRect[2], (192.5f + 15) / 255);
  EXPECT_FLOAT_EQ(system.uvRect[3], (192.5f + 63) / 255);
  // Cell 8 is third in the cut-out list, so slot 2; cell 7 below has no cut-out and must clear the
  // texture.
  SetParticleSystemSubTexture(&system, 8);
  EXPECT_EQ(system.texture, GetEffectSubTexture(2));
  EXPECT_EQ(system.uvRect[2], 1.0f);
  SetParticleSystemSubTexture(&system, 7);
  EXPECT_EQ(system.texture, nullptr);

  // Kept as the game has it: atlas texels over the cut-out's size.
  EffectRibbon ribbon{};
  SetRibbonCellUV(&ribbon, 4);  // frame 1 of 64 x 64: (64, 0); cut-out 64 square
  EXPECT_EQ(ribbon.texture, GetEffectSubTexture(1));
  // The start lies past 1, at about 1.008, because x 64 is measured against a cut-out only 64
  // wide.
  EXPECT_FLOAT_EQ(ribbon.uvRect[0], 64.5f / 64);
  EXPECT_FLOAT_EQ(ribbon.uvRect[2], (64.5f + 63) / 63);
  SetRibbonCellUV(&ribbon, 12);
  EXPECT_EQ(ribbon.texture, nullptr);
}

TEST_F(EffectAtlas, TheStageImageOfAMapGivesCellsFortyOneToFortyFive) {
  // File 2079 is 2022 + 57, the stage image of the last valid map.
  UseMediaFile(2079, MakeAtlasImage(3, 512, 256));
  LoadStageEffectTextures(57);
  for (int id = 41; id <= 45; ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Block(id), kEffectStageImageBlock);
    ASSERT_NE(GetEffectCellTexture(id), nullptr);
    // Cell 41 shows the image as uploaded, which is palette 0, and cells 42 to 45 select palettes
    // 1 to 4, so id - 41 names the palette.
    EXPECT_EQ(Texel(GetEffectCellTexture(id), 0, 0), AtlasColour(3, id - 41));
  }
  FreeStageEffectTextures();
  EXPECT_EQ(GetEffectCellTexture(41), nullptr);
  // Maps outside 0..57 load nothing.
  LoadStageEffectTextures(58);
  LoadStageEffectTextures(-1);
  EXPECT_EQ(GetEffectCellTexture(41), nullptr);
}

TEST_F(EffectAtlas, TheBattlePackIsReadFromItsMediaFile) {
  UseMediaFile(kEffectPackFile, MakeAtlasPack());
  LoadEffectAtlas();
  // Cell 39 uses palette 7 of member 6, the last image, so its colour shows that the file was read
  // to its end.
  EXPECT_NE(GetEffectCellTexture(39), nullptr);
  EXPECT_EQ(Texel(GetEffectCellTexture(39), 0, 0), AtlasColour(6, 7));
}

}  // namespace
}  // namespace effects_testing
