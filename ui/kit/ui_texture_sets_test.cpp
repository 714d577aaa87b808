/*
 * Checks the UI picture sets against synthetic packs that the fixture writes into a temporary
 * media folder. The pictures are 2x2 images whose colour encodes a set number and a member number,
 * so one texel read back tells which file and member a texture came from. Tests load a set, then
 * look at registry entries, record fields and the packets that the Bind functions append to the
 * current list. The fixture publishes an AppView whose asset quality a test can change, and after
 * the releases in TearDown it compares the main heap's free bytes with the count taken at the end
 * of SetUp.
 */
#include "ui/kit/ui_texture_sets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "battle/flow/hud/loading_screen_thread.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_test_fixture.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "core/stand_in_calls.h"
#include "platform/testing/temp_folder.h"
#include "ui/kit/ui_test_fixture.h"

namespace {

using texture_testing::Bytes;
using texture_testing::MakePack;
using texture_testing::Png;
using texture_testing::Texel;

// Colours of the synthetic pictures: the set in the high byte of RGB, the member below.
constexpr std::uint32_t Colour(std::uint32_t set, std::uint32_t n) {
  // Colour(7, 9) gives 0xFF070009. n must stay below 65536 or it runs into the set's byte; the
  // largest used here is 359, image 3 of stage 89.
  return 0xFF000000u | set << 16 | n;
}
// The high-quality skin has a number of its own, so a test can tell which of the two station files
// was read.
constexpr std::uint32_t kSkin = 1, kSkinHigh = 2, kStation2 = 3, kStationx = 4, kFaces = 5,
                        kIcons = 6, kWeapons = 7, kStages = 8, kPlates = 9;
// Three types of four levels: type 2 level 1 is member 9, while type 46 level 3 is member 187 and
// lies past the end of this pack.
constexpr int kWeaponMembers = 12;  // types 0..2
// Stage 89, the last member, is the first stage that uses stationx; stage 95 is outside the pack.
constexpr int kStageMembers = 90;   // stages 0..89
// 22 sectors of 2048 bytes make 45056 bytes, the low-quality size in kVersusPlateSectors.
constexpr std::uint32_t kPlateBytes = 22 * 2048;

// Member i carries the colour numbered i, so a test that asks for image n expects Colour(set, n).
Bytes PackOf(std::uint32_t set, int n) {
  std::vector<Bytes> members;
  for (int i = 0; i < n; ++i)
    members.push_back(Png(2, 2, Colour(set, static_cast<std::uint32_t>(i))));
  return MakePack(members);
}

// The device texture behind a registered record, or null.
IDirect3DTexture9* TextureOf(const GsTexture* record) {
  // The entry number is used after the magic has matched, since a record without the marker names
  // no registry entry.
  if (!record || record->marker.magic != kUploadMarkerMagic) return nullptr;
  const TextureSlot entry = g_TextureRegistry.Entry(record->marker.entry);
  return entry.textures && entry.count ? entry.textures[0] : nullptr;
}

// Counts the entries that hold textures. The skin sets do not show up in it: with the skin loaded
// the first test still expects just 61 faces and 33 icons.
std::uint32_t UsedEntries() {
  std::uint32_t used = 0;
  for (std::uint32_t i = 0; i < g_TextureRegistry.EntryCapacity(); ++i)
    used += g_TextureRegistry.Entry(i).textures != nullptr;
  return used;
}

class UiTextureSetsTest : public texture_testing::TextureTest {
 protected:
  // The media root outlives a test, so the earlier one is kept here and put back in TearDown.
  std::string savedRoot;
  void SetUp() override {
    TextureTest::SetUp();
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    ASSERT_TRUE(InitPacketBuffers());
    PublishAppView(&view);
    savedRoot = GetMediaRoot();
    SetMediaRoot(folder.path());
    log = std::tmpfile();
    SetMediaLogFile(log);
    // Indices go up to 2229, hence 2230 names. Slots without a name of their own point at
    // none.bin, which is not written, so reading them finds no file.
    std::vector<std::string> names(2230, "none.bin");
    auto name = [&](std::uint32_t low, std::uint32_t high, const std::string& dir,
                    const std::string& file) {
      names[low] = "data/common/" + dir + "low/" + file;
      names[high] = "data/common/" + dir + "high/" + file;
    };
    // The table spells the folder "Japanese/" while the files are written below "japanese/", so
    // these tests need a file lookup that ignores case.
    name(4, 2220, "Japanese/", "station.pd2");
    name(5, 2221, "Japanese/", "station2.pd2");
    name(6, 2222, "Japanese/", "stationx.pd2");
    name(8, 2223, "", "face.pd2");
    name(9, 2224, "", "sk_stl_s.pd2");
    name(10, 2225, "", "wp_stl_s.pd2");
    name(13, 2228, "Japanese/", "scntex.pd2");
    name(14, 2229, "Japanese/", "vsname.bin");
    SetMediaFileTable(names);

    Write("data/common/japanese/low/station.pd2", PackOf(kSkin, 69));
    Write("data/common/japanese/high/station.pd2", PackOf(kSkinHigh, 69));
    Write("data/common/japanese/low/station2.pd2", PackOf(kStation2, 11));
    Write("data/common/japanese/low/stationx.pd2", PackOf(kStationx, 7));
    Write("data/common/low/face.pd2", PackOf(kFaces, kFacePictureCount));
    Write("data/common/low/sk_stl_s.pd2", PackOf(kIcons, kIconPictureCount));
    std::vector<Bytes> weapons, stages;
    // The weapon file is a pack of packs: a member is itself a pack holding one picture.
    for (std::uint32_t m = 0; m < kWeaponMembers; ++m)
      weapons.push_back(MakePack({Png(2, 2, Colour(kWeapons, m))}));
    Write("data/common/low/wp_stl_s.pd2", MakePack(weapons));
    // Stages are nested packs as well, with four pictures per stage; picture i of stage s has the
    // number s * 4 + i.
    for (std::uint32_t s = 0; s < kStageMembers; ++s) {
      std::vector<Bytes> images;
      for (std::uint32_t i = 0; i < 4; ++i) images.push_back(Png(2, 2, Colour(kStages, s * 4 + i)));
      stages.push_back(MakePack(images));
    }
    Write("data/common/japanese/low/scntex.pd2", MakePack(stages));
    // The name plate file has no outer pack. Plates sit at fixed distances of kPlateBytes, and the
    // space behind each small pack stays zero.
    Bytes plates(std::size_t{kVersusPlateCount} * kPlateBytes);
    for (std::uint32_t p = 0; p < kVersusPlateCount; ++p) {
      const Bytes plate = MakePack({Png(2, 2, Colour(kPlates, p))});
      std::copy(plate.begin(), plate.end(), plates.begin() + p * kPlateBytes);
    }
    Write("data/common/japanese/low/vsname.bin", plates);
    // Comes after the writes so that the sizes match the files on disk; the name plate test calls
    // it again after cutting a file.
    InitMediaFileSizes();
    ClearStandIns();
    RecordStandInCalls(true);
    // Taken last, so that the heaps, packet buffers and tables set up above do not count as a loss
    // in TearDown.
    heapFree = CountPoolFreeBytes(&GetMainHeap()->pool);
  }
  void TearDown() override {
    // The three releases come before the heap is compared, since loaded sets may still hold
    // memory. They also run after tests that have already released their sets, so they must bear
    // being called twice.
    ReleaseUiTextureSets();
    ReleaseStageScreenTextures();
    ReleaseVersusNamePlates();
    SetMediaRoot(savedRoot);
    EXPECT_EQ(CountPoolFreeBytes(&GetMainHeap()->pool), heapFree) << "file buffers freed";
    RecordStandInCalls(false);
    ClearStandIns();
    // The view is a member of this fixture, so its pointer is withdrawn before the object goes
    // away.
    PublishAppView(nullptr);
    SetMediaFileTable({});
    SetMediaLogFile(nullptr);
    std::fclose(log);
    TextureTest::TearDown();
  }
  // Names in the table are relative to the "media" folder below the root, so the file goes there;
  // missing parent folders are created first.
  void Write(const std::string& rel, const Bytes& bytes) {
    const std::filesystem::path p = std::filesystem::path(folder.path()) / "media" / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // Gives 0 when there is no texture. That cannot pass for a picture's colour, because Colour sets
  // the top byte to 0xFF.
  static std::uint32_t ColourOf(const GsTexture* record) {
    IDirect3DTexture9* t = TextureOf(record);
    return t ? Texel(t, 0, 0) : 0;
  }

  AppView view;
  platform::testing::TempFolder folder;
  std::FILE* log = nullptr;
  std::uint64_t heapFree = 0;
};

TEST_F(UiTextureSetsTest, SkinFacesAndIconsLoadAndRelease) {
  LoadUiTextureSets();
  // The first, a middle and the last of the 69 skin images; image 69 must not exist.
  for (std::uint32_t n : {0u, 31u, 68u}) {
    IDirect3DTexture9* t = g_TextureRegistry.Find(kUiSkinTextureId, n);
    ASSERT_NE(t, nullptr) << n;
    EXPECT_EQ(Texel(t, 0, 0), Colour(kSkin, n));
  }
  EXPECT_EQ(g_TextureRegistry.Find(kUiSkinTextureId, 69), nullptr);
  const std::uint64_t word = GetStationTexture(47);
  EXPECT_EQ(GetTextureWordLow(word), kUiSkinTextureId);
  EXPECT_EQ(TextureWordVariant(GetTextureWordHigh(word)), 47u);
  EXPECT_EQ(GetTextureWordHigh(word) & kTex0HighAlphaBit, kTex0HighAlphaBit);

  for (int n : {0, 48, 60}) {
    const GsTexture* face = GetFaceTextureRecord(n);
    EXPECT_TRUE(IsInGameAddressSpace(face, sizeof(GsTexture)));
    // Faces share one block, so a single word serves them all and the last upload bound decides
    // which face is seen. Icons use the same block, hence the equal words below.
    EXPECT_EQ(face->baseBlock, kUiPictureBlock);
    EXPECT_EQ(ColourOf(face), Colour(kFaces, static_cast<std::uint32_t>(n)));
  }
  EXPECT_EQ(ColourOf(GetIconTextureRecord(32)), Colour(kIcons, 32));
  EXPECT_EQ(GetTextureWordLow(GetFaceTextureWord()) & kTextureIdMask, kUiPictureBlock);
  EXPECT_EQ(GetIconTextureWord(), GetFaceTextureWord());
  EXPECT_EQ(UsedEntries(), 61u + 33u);
  EXPECT_EQ(GetWeaponPictureNumber(0), kWeaponPictureEmpty);
  EXPECT_EQ(GetWeaponPictureNumber(1), kWeaponPictureEmpty);

  ReleaseUiTextureSets();
  EXPECT_EQ(UsedEntries(), 0u);
  EXPECT_EQ(TextureOf(GetFaceTextureRecord(0)), nullptr);
  EXPECT_NE(g_TextureRegistry.Find(kUiSkinTextureId, 0), nullptr) << "the skin stays";

  // High asset quality reads the other files.
  view.assetQuality = 1;
  // Loads over the skin that is still registered: image 3 must now come from the high-quality
  // file, not from the earlier set.
  LoadUiTextureSets();
  EXPECT_EQ(Texel(g_TextureRegistry.Find(kUiSkinTextureId, 3), 0, 0), Colour(kSkinHigh, 3));
  // The high face and icon files have names in the table but were never written, so their loads
  // leave no entries.
  EXPECT_EQ(UsedEntries(), 0u) << "no faces or icons in the high-resolution files";
}

TEST_F(UiTextureSetsTest, FacesAboveSixtyShowFace48) {
  LoadUiTextureSets();
  // Emptied first, so that the packets counted below come from these binds alone.
  ResetPacketList(CurrentPacketList());
  // Faces 61 and -1 both fall back to face 48, while icon 33 appends nothing: five calls leave
  // four packets.
  BindFaceTexture(61);
  BindFaceTexture(-1);
  BindFaceTexture(60);
  BindIconTexture(33);
  BindIconTexture(2);
  const auto packets = ui_testing::AppendedPackets();
  ASSERT_EQ(packets.size(), 4u);
  const auto* face48 = reinterpret_cast<const std::uint8_t*>(GetFaceTextureRecord(48));
  EXPECT_EQ(packets[0].block, face48);
  // An upload record is appended as 8 quadwords, 128 bytes.
  EXPECT_EQ(packets[0].quadwords, 8u);
  EXPECT_EQ(packets[1].block, face48);
  EXPECT_EQ(packets[2].block, reinterpret_cast<const std::uint8_t*>(GetFaceTextureRecord(60)));
  EXPECT_EQ(packets[3].block, reinterpret_cast<const std::uint8_t*>(GetIconTextureRecord(2)));
}

TEST_F(UiTextureSetsTest, WeaponPicturesComeFromTheirMemberOrNotAtAll) {
  LoadWeaponPicture(0, 2, 1);
  EXPECT_EQ(GetWeaponPictureNumber(0), 9);
  EXPECT_EQ(ColourOf(GetWeaponPictureRecord(0)), Colour(kWeapons, 9));
  EXPECT_EQ(GetTextureWordLow(GetWeaponPictureWord()) & kTextureIdMask, kUiPictureBlock);
  // Counted with slot 0 filled; the same count after the slot is reloaded shows that the old
  // picture's entry was given back.
  const std::uint32_t entries = UsedEntries();

  // A member the pack does not hold, or no weapon type at all: no picture.
  for (auto [type, level] : {std::pair{46, 3}, std::pair{-1, 0}, std::pair{47, 0}}) {
    // Type 46 level 3 is a valid number, 187, but the pack has 12 members; types -1 and 47 lie
    // outside the 47 weapon types. In all three cases the slot must read 188.
    LoadWeaponPicture(1, type, level);
    EXPECT_EQ(GetWeaponPictureNumber(1), kWeaponPictureEmpty) << type;
  }
  ResetPacketList(CurrentPacketList());
  BindWeaponPicture(1);
  EXPECT_TRUE(ui_testing::AppendedPackets().empty());
  BindWeaponPicture(0);
  ASSERT_EQ(ui_testing::AppendedPackets().size(), 1u);

  // Another picture in the slot takes the place of the first.
  LoadWeaponPicture(0, 0, 3);
  EXPECT_EQ(GetWeaponPictureNumber(0), 3);
  EXPECT_EQ(ColourOf(GetWeaponPictureRecord(0)), Colour(kWeapons, 3));
  EXPECT_EQ(UsedEntries(), entries);

  ReleaseWeaponPictureTextures();
  EXPECT_EQ(TextureOf(GetWeaponPictureRecord(0)), nullptr);
  // Releasing the textures keeps the slot's number, and only ReleaseWeaponPictures sets it back to
  // 188.
  EXPECT_EQ(GetWeaponPictureNumber(0), 3);
  ReleaseWeaponPictures();
  EXPECT_EQ(GetWeaponPictureNumber(0), kWeaponPictureEmpty);
}

TEST_F(UiTextureSetsTest, StagePicturesAndTheExtraSkinOfTheStage) {
  LoadStageScreenTextures(89);
  EXPECT_EQ(GetStageScreenStage(), 89);
  EXPECT_TRUE(IsLoadingPanelTextureLoaded());  // image 0 goes to the loading panel
  // Records 1 to 3 lie 32 blocks apart, so all three can be in texture memory at once, unlike the
  // faces.
  const std::uint32_t blocks[3] = {kUiPictureBlock, kUiPictureBlock + 32, kUiPictureBlock + 64};
  for (int n = 1; n <= 3; ++n) {
    const GsTexture* record = GetStageScreenTextureRecord(n);
    EXPECT_TRUE(IsInGameAddressSpace(record, sizeof(GsTexture)));
    EXPECT_EQ(record->baseBlock, blocks[n - 1]);
    EXPECT_EQ(GetTextureWordLow(GetStageScreenTextureWord(n)) & kTextureIdMask, blocks[n - 1]);
    EXPECT_EQ(ColourOf(record), Colour(kStages, 89 * 4 + static_cast<std::uint32_t>(n)));
  }
  EXPECT_EQ(GetStageScreenTextureRecord(0), nullptr);
  EXPECT_EQ(GetStationExtraSet(), 1);
  EXPECT_EQ(Texel(g_TextureRegistry.Find(kUiSkinExtraTextureId, 6), 0, 0), Colour(kStationx, 6));
  EXPECT_EQ(g_TextureRegistry.Find(kUiSkinExtraTextureId, 7), nullptr);
  EXPECT_EQ(TextureWordVariant(GetTextureWordHigh(GetStationExtraTexture(5))), 5u);

  ResetPacketList(CurrentPacketList());
  BindStageScreenTexture(2, CurrentPacketList());
  // Image 0 has no record, so this bind appends nothing and one packet remains.
  BindStageScreenTexture(0, CurrentPacketList());
  ASSERT_EQ(ui_testing::AppendedPackets().size(), 1u);

  ClearStandIns();
  // Stage 88 is the last one with station2. It is loaded without a release first, so the load
  // itself has to replace the pictures and the extra skin of stage 89.
  LoadStageScreenTextures(88);
  EXPECT_EQ(GetStationExtraSet(), 0);
  EXPECT_EQ(Texel(g_TextureRegistry.Find(kUiSkinExtraTextureId, 10), 0, 0), Colour(kStation2, 10));
  EXPECT_EQ(ColourOf(GetStageScreenTextureRecord(1)), Colour(kStages, 88 * 4 + 1));

  // A stage the pack does not hold: no pictures, but the extra skin all the same.
  LoadStageScreenTextures(95);
  EXPECT_FALSE(IsLoadingPanelTextureLoaded());
  EXPECT_EQ(TextureOf(GetStageScreenTextureRecord(1)), nullptr);
  EXPECT_EQ(GetStationExtraSet(), 1);

  // Loads a stage that exists again, so that the release below has pictures to free.
  LoadStageScreenTextures(89);
  ReleaseStageScreenTextures();
  EXPECT_FALSE(IsLoadingPanelTextureLoaded());
  // After the release the getter returns null for the record itself, not just a record without a
  // texture.
  EXPECT_EQ(GetStageScreenTextureRecord(1), nullptr);
  EXPECT_EQ(g_TextureRegistry.Find(kUiSkinExtraTextureId, 0), nullptr);
  EXPECT_EQ(GetStationExtraSet(), -1);
  EXPECT_EQ(UsedEntries(), 0u);
}

TEST_F(UiTextureSetsTest, NamePlatesStopAtPlate41AndAShortPlateHasNoPicture) {
  // Officer 50 is above the last plate and gets plate 41; officer 3 gets his own.
  LoadVersusNamePlates(50, 3);
  EXPECT_EQ(ColourOf(GetVersusNamePlateRecord(0)), Colour(kPlates, 41));
  EXPECT_EQ(ColourOf(GetVersusNamePlateRecord(1)), Colour(kPlates, 3));
  EXPECT_EQ(GetVersusNamePlateRecord(0)->baseBlock, kUiPictureBlock);
  EXPECT_EQ(GetVersusNamePlateRecord(1)->baseBlock, kUiPictureBlock + 32);
  EXPECT_EQ(GetTextureWordLow(GetVersusNamePlateWord(1)) & kTextureIdMask, kUiPictureBlock + 32);
  ResetPacketList(CurrentPacketList());
  BindVersusNamePlate(1, CurrentPacketList());
  ASSERT_EQ(ui_testing::AppendedPackets().size(), 1u);

  // The file ends inside plate 41's picture.
  const auto file =
      std::filesystem::path(folder.path()) / "media/data/common/japanese/low/vsname.bin";
  // Plates 0 to 40 stay whole and 40 bytes of plate 41 remain: 41 * 45056 + 40 = 1847336 bytes.
  std::filesystem::resize_file(file, std::uint64_t{41} * kPlateBytes + 40);
  InitMediaFileSizes();
  // The damaged plate must not spoil the other player's: plate 40 still loads next to it.
  LoadVersusNamePlates(41, 40);
  EXPECT_EQ(TextureOf(GetVersusNamePlateRecord(0)), nullptr);
  EXPECT_EQ(ColourOf(GetVersusNamePlateRecord(1)), Colour(kPlates, 40));
  ReleaseVersusNamePlates();
  EXPECT_EQ(UsedEntries(), 0u);
}

}  // namespace
