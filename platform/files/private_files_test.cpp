/*
 * Checks private temporary folders, link-refusing checks and reads, and owner-only modes on real
 * files. Expected failures are compared by exact errno where the call returns one, so a refused
 * link can be told from a missing file.
 */
#include "platform/files/private_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/environment_guard.h"
#include "platform/testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Keeps the permission bits with set-user-ID, set-group-ID and sticky. The failure value 0xFFFF is
// larger than any masked mode (at most 0xFFF), so it cannot pass for a real one.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
}

TEST(PrivateFiles, TheTempFolderIsFreshAndForTheUserAlone) {
  platform::testing::TempFolder temp;
  platform::testing::EnvironmentGuard env;
  env.Set("TMPDIR", temp.path());
  const std::string a = platform::CreatePrivateTempFolder("vl3-run-");
  const std::string b = platform::CreatePrivateTempFolder("vl3-run-");
  // TempFolder takes TMPDIR without checking that it exists, so the failure comes from mkdtemp and
  // yields an empty name.
  env.Set("TMPDIR", temp / "no such folder");
  const std::string none = platform::CreatePrivateTempFolder("vl3-run-");
  env.Restore();

  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  for (const std::string& f : {a, b}) {
    EXPECT_EQ(fs::path(f).parent_path(), fs::path(temp.path()));
    EXPECT_EQ(fs::path(f).filename().string().rfind("vl3-run-", 0), 0u) << f;
    // "vl3-run-" has eight characters, followed by the six that mkdtemp fills in.
    EXPECT_EQ(fs::path(f).filename().string().size(), 8u + 6u) << f;
    EXPECT_TRUE(fs::is_empty(f));
    EXPECT_EQ(ModeOf(f), 0700u);
  }
  EXPECT_EQ(none, "");
}

TEST(PrivateFiles, OnlyARegularFileItselfIsOne) {
  platform::testing::TempFolder temp;
  std::ofstream(temp / "file") << "x";
  fs::create_symlink(temp / "file", temp / "link");
  fs::create_directory(temp / "folder");
  EXPECT_TRUE(platform::IsRegularFileNotLink(temp / "file"));
  EXPECT_FALSE(platform::IsRegularFileNotLink(temp / "link"));
  EXPECT_FALSE(platform::IsRegularFileNotLink(temp / "folder"));
  EXPECT_FALSE(platform::IsRegularFileNotLink(temp / "missing"));
}

TEST(PrivateFiles, ReadsTheWholeFileInPiecesWithoutFollowingALink) {
  platform::testing::TempFolder temp;
  std::string bytes(10000, '\0');
  // i * 13 alone repeats every 256 bytes, so 4096-byte pieces would look alike. Adding i / 251
  // shifts them: byte 0 is 0, byte 4096 is 16, and swapped or repeated pieces show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 251);
  std::ofstream(temp / "file", std::ios::binary) << bytes;
  std::ofstream(temp / "empty", std::ios::binary).flush();
  fs::create_symlink(temp / "file", temp / "link");
  fs::create_directory(temp / "folder");

  // `pieces` lists the size of each call to `take`, in order: 10000 bytes in pieces of 4096 give
  // 4096, 4096 and 1808. A folder can be opened for reading but not read, hence EISDIR from the
  // first read; a piece size of 0 is refused before the file is opened.
  struct Case {
    std::string name;
    std::size_t piece;
    int result;
    std::vector<std::size_t> pieces;
  } cases[] = {
      {"file", 4096, 0, {4096, 4096, 1808}},
      {"file", 10000, 0, {10000}},
      {"file", 1 << 20, 0, {10000}},
      {"empty", 4096, 0, {}},
      {"link", 4096, ELOOP, {}},
      {"missing", 4096, ENOENT, {}},
      {"folder", 4096, EISDIR, {}},
      {"file", 0, EINVAL, {}},
  };
  for (const Case& c : cases) {
    std::string got;
    std::vector<std::size_t> pieces;
    EXPECT_EQ(platform::ReadFilePiecesNoLink(temp / c.name, c.piece,
                                             [&](const unsigned char* p, std::size_t n) {
                                               got.append(reinterpret_cast<const char*>(p), n);
                                               pieces.push_back(n);
                                             }),
              c.result)
        << c.name << " " << c.piece;
    EXPECT_EQ(pieces, c.pieces) << c.name << " " << c.piece;
    // Cases without pieces deliver nothing, so there are no contents to compare.
    if (!c.pieces.empty()) {
      EXPECT_EQ(got, bytes);
    }
  }
}

TEST(PrivateFiles, AProgramIsTheOwnersAlone) {
  platform::testing::TempFolder temp;
  std::ofstream(temp / "program") << "x";
  // Starts at mode 0674, so the 0700 expected below shows that group and other rights are taken
  // away as well as the owner's run right added.
  fs::permissions(temp / "program", fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_all | fs::perms::others_read);
  EXPECT_TRUE(platform::MakeOwnerOnlyProgram(temp / "program"));
  EXPECT_EQ(ModeOf(temp / "program"), 0700u);
  EXPECT_FALSE(platform::MakeOwnerOnlyProgram(temp / "missing"));
}

}  // namespace
