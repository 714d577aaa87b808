// The edit officer's part models: which media files a gender, part and code pick, the load of
// the four parts through the queued reads (the texture into the load heap), the build, and a
// release that frees once however often it is called.
#include "render/edit_officer_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/game_memory.h"
#include "core/media_files.h"
#include "editor/edit_mode_test_fixture.h"

namespace edit_testing {
namespace {

TEST(EditOfficerParts, FilesByGenderPartAndCode) {
  struct Case {
    int gender, part, code;
    std::uint32_t model, texture;
  } cases[] = {{0, 0, 0, 1433, 1445},
               {0, 3, 2, 1444, 1456},
               {1, 0, 0, 1457, 1469},
               {1, 2, 1, 1464, 1476},
               {1, 3, 2, 1468, 1480},
               // Out of range reads as 0.
               {1, 2, 7, 1463, 1475},
               {5, 0, 0, 1433, 1445}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gender * 100 + c.part * 10 + c.code);
    EXPECT_EQ(GetEditPartModelFile(c.gender, c.part, c.code), c.model);
    EXPECT_EQ(GetEditPartTextureFile(c.gender, c.part, c.code), c.texture);
  }
}

class EditOfficerModelTest : public EditModeTest {};

TEST_F(EditOfficerModelTest, AFemalesPartsLoadTheirFilesBuildAndAreFreedOnce) {
  // Only part 2 at code 1 of the female files exists: a 300-byte model, a 5000-byte texture.
  std::vector<std::string> table(1481, "data/none.bin");
  table[1464] = "data/model/p_w_a1.xvm";
  table[1476] = "data/model/p_w_a1.xft";
  std::vector<std::uint8_t> texture(5000);
  for (std::size_t i = 0; i < texture.size(); ++i) texture[i] = static_cast<std::uint8_t>(i * 7);
  for (const auto& [name, bytes] : {std::pair{table[1464], std::vector<std::uint8_t>(300, 0xAB)},
                                    std::pair{table[1476], texture}}) {
    const std::filesystem::path path = std::filesystem::path(folder / "media") / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  SetMediaFileTable(table);
  InitMediaFileSizes();
  const std::uint64_t loadFree = CountPoolFreeBytes(&GetLoadHeap()->pool);

  EditOfficerModel model{};
  const std::uint8_t codes[4] = {0, 0, 1, 9};
  InitEditOfficerModel(&model, 1, codes);
  EXPECT_EQ(model.inUse, 1);
  EXPECT_EQ(model.partCodes[3], 0);
  EXPECT_EQ(LoadEditOfficerModelParts(&model), 0);
  BuildQueuedReadList();
  RunQueuedReads();
  WaitQueuedReads();
  const OfficerModelSlot& arms = model.parts[2];
  ASSERT_NE(arms.textureBlock.data, nullptr);
  EXPECT_EQ(arms.textureBlock.bytes, 5000u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(arms.textureBlock.data) % 128, 0u);
  EXPECT_EQ(std::vector<std::uint8_t>(arms.textureBlock.data, arms.textureBlock.data + 5000),
            texture);
  ASSERT_NE(arms.modelFile.data, nullptr);
  EXPECT_EQ(arms.modelFile.bytes, 300u);
  EXPECT_EQ(arms.state[1], 1);
  for (int p : {0, 1, 3}) {
    EXPECT_EQ(model.parts[p].modelFile.data, nullptr) << p;
    EXPECT_EQ(model.parts[p].textureBlock.data, nullptr) << p;
  }
  // The texture takes whole sectors of the load heap until the release.
  EXPECT_LE(CountPoolFreeBytes(&GetLoadHeap()->pool), loadFree - 3 * 2048);

  BuildEditOfficerModel(&model);
  EXPECT_EQ(arms.modelFile.data, nullptr);  // freed once the instance is built
  EXPECT_EQ(arms.state[1], 0);

  FreeEditOfficerModel(&model);
  EXPECT_EQ(model.inUse, 0);
  EXPECT_EQ(arms.textureBlock.data, nullptr);
  EXPECT_EQ(CountPoolFreeBytes(&GetLoadHeap()->pool), loadFree);
  // A second release finds nothing built.
  model.parts[2].textureBlock.data = reinterpret_cast<std::uint8_t*>(&model);
  FreeEditOfficerModel(&model);
  EXPECT_EQ(model.parts[2].textureBlock.data, reinterpret_cast<std::uint8_t*>(&model));
  model.parts[2].textureBlock.data = nullptr;
}

}  // namespace
}  // namespace edit_testing
