/*
 * Runs Win32-style file calls and the platform path helpers against real files in a temporary
 * folder. The fixture makes that folder the current one, so tests can pass relative names, often
 * in another letter case than the file on disk. Results are checked both through the calls
 * themselves and through plain Linux streams and stat. Because the current folder and the
 * environment belong to the whole process, these tests must not share a process with threads that
 * depend on either.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/testing/environment_guard.h"
#include "platform/testing/temp_folder.h"

namespace {

// Member order matters: root_ is initialised from temp_, so temp_ must be declared first. TearDown
// runs before members are destroyed, so the process has left the folder by the time temp_ goes.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // getcwd returns the buffer it was given on success and null on failure, hence the comparison
    // with oldCwd_ itself.
    ASSERT_EQ(getcwd(oldCwd_, sizeof(oldCwd_)), oldCwd_);
    ASSERT_EQ(chdir(root_.c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(oldCwd_), 0); }
  static void Write(const std::string& path, const std::string& data) {
    // The unnamed stream closes at the end of this statement, so the data can be read by the next
    // one. The path goes to Linux as written, without case matching.
    std::ofstream(path, std::ios::binary) << data;
  }
  platform::testing::TempFolder temp_;
  std::string root_ = temp_.path();
  char oldCwd_[4096];
};

TEST_F(FilesTest, WindowsPathsFindFilesWhateverTheirCase) {
  ASSERT_TRUE(platform::CreateFolders("media/Data/Sound"));
  Write("media/Data/Sound/BG00.wbs", "x");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {".\\MEDIA\\DATA\\SOUND\\bg00.WBS", "media/Data/Sound/BG00.wbs"},
      {"media/data/sound/bg00.wbs", "media/Data/Sound/BG00.wbs"},
      {".\\media\\data\\missing\\new.cfg",
       "media/Data/missing/new.cfg"},  // unknown tail kept as written
  };
  // In the third case "media" and "data" match media/Data, then "missing" is not found; matching
  // stops there and "new.cfg" is appended unchanged.
  for (const auto& c : cases) EXPECT_EQ(platform::ResolvePath(c.in), c.out) << c.in;
  // The base is used exactly as given; only the elements after it are matched.
  EXPECT_EQ(platform::ResolvePathUnder(root_, "MEDIA\\data"), root_ + "/media/Data");
  EXPECT_NE(GetFileAttributes(".\\MEDIA\\DATA\\SOUND\\BG00.WBS"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FilesTest, OverlappedReadCompletesThroughItsEvent) {
  std::string data(8192, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  Write("voice.bns", data);
  // The file was written as voice.bns, so this open also depends on case-insensitive lookup.
  HANDLE f = CreateFile("VOICE.BNS", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(f, nullptr), 8192u);
  std::vector<char> buf(2048);
  OVERLAPPED ov{};
  // Byte 4096, the third 2048-byte block. Offset and length are whole blocks because unbuffered
  // reads on Windows must be sector-aligned.
  ov.Offset = 2 * 2048;
  // Manual reset and initially unsignalled: a successful wait does not clear the event, so it
  // still shows completion afterwards.
  ov.hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // FALSE with ERROR_IO_PENDING means the read has started, not failed. Both buf and ov must stay
  // alive and in place until it completes.
  EXPECT_FALSE(ReadFile(f, buf.data(), 2048, nullptr, &ov));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  ASSERT_EQ(WaitForSingleObject(ov.hEvent, 5000), WAIT_OBJECT_0);
  DWORD got = 0;
  // No waiting is requested, since the event has already shown that the read is done.
  ASSERT_TRUE(GetOverlappedResult(f, &ov, &got, FALSE));
  EXPECT_EQ(got, 2048u);
  EXPECT_EQ(std::memcmp(buf.data(), data.data() + 4096, 2048), 0);
  // Past the end: the request completes with end of file, reported as a failure.
  ov.Offset = 10000;
  // The return value is not checked because the verdict comes from GetOverlappedResult, which
  // waits this time (TRUE). Offset 10000 lies beyond the 8192 bytes.
  ReadFile(f, buf.data(), 2048, nullptr, &ov);
  EXPECT_FALSE(GetOverlappedResult(f, &ov, &got, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
  CloseHandle(ov.hEvent);
  CloseHandle(f);
}

TEST_F(FilesTest, MissingFileAndDirectoryCreationReportWin32Codes) {
  EXPECT_EQ(CreateFile("nope.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // This call returns its error code directly, 0 being success, and makes the missing parents too.
  EXPECT_EQ(SHCreateDirectoryEx(nullptr, "VEMO\\Orvantide 3\\Savedata", nullptr), 0);
  // The lower-case spelling must find the folders just made instead of creating a second tree
  // beside them.
  EXPECT_EQ(SHCreateDirectoryEx(nullptr, "vemo\\orvantide 3\\savedata", nullptr),
            static_cast<int>(ERROR_ALREADY_EXISTS));
  Write("plain", "");
  // A plain file in the way gives a different code from an existing folder.
  EXPECT_EQ(SHCreateDirectoryEx(nullptr, "plain", nullptr), static_cast<int>(ERROR_FILE_EXISTS));
}

TEST_F(FilesTest, WriteSeekReadAndReadOnlyAttribute) {
  HANDLE f = CreateFile("save.dat", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(f, "abcdef", 6, &n, nullptr));
  // The return value is the new position. Writing "XY" there replaces bytes 2 and 3, so "abcdef"
  // becomes "abXYef".
  EXPECT_EQ(SetFilePointer(f, 2, nullptr, FILE_BEGIN), 2u);
  ASSERT_TRUE(WriteFile(f, "XY", 2, &n, nullptr));
  EXPECT_TRUE(FlushFileBuffers(f));
  CloseHandle(f);
  f = CreateFile("SAVE.DAT", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  char buf[16] = {};
  // Sixteen bytes are requested and six exist: a short read still succeeds, and n tells how much
  // of buf is valid.
  ASSERT_TRUE(ReadFile(f, buf, sizeof(buf), &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "abXYef");
  // A handle opened without the overlapped flag reads at the given offset and returns done.
  OVERLAPPED at{};
  at.Offset = 2;
  // The previous read left the file position at the end, so getting "XYe" proves that the offset
  // in the structure is used instead.
  ASSERT_TRUE(ReadFile(f, buf, 3, &n, &at));
  EXPECT_EQ(std::string(buf, n), "XYe");
  EXPECT_EQ(at.InternalHigh, 3u);
  CloseHandle(f);
  ASSERT_TRUE(SetFileAttributes("save.dat", FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(GetFileAttributes("save.dat") & FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(SetFileAttributes("save.dat", FILE_ATTRIBUTE_NORMAL));
  EXPECT_FALSE(GetFileAttributes("save.dat") & FILE_ATTRIBUTE_READONLY);
}

TEST_F(FilesTest, LockedRangeRefusesASecondHandle) {
  Write("lock.dat", std::string(512, 'z'));
  HANDLE a =
      CreateFile("lock.dat", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // This open must succeed although both handles ask for no sharing, as the test needs two working
  // handles on one file.
  HANDLE b =
      CreateFile("lock.dat", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // The arguments are offset low, offset high, length low, length high, so the length is 255 *
  // 2^32 + 255 bytes, far past the 512-byte file. Unlocking must name the same range.
  ASSERT_TRUE(LockFile(a, 0, 0, 255, 255));
  // Both handles are in one process, so the lock has to belong to the handle; POSIX fcntl record
  // locks, which belong to the process, would not conflict here.
  EXPECT_FALSE(LockFile(b, 0, 0, 255, 255));
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  ASSERT_TRUE(UnlockFile(a, 0, 0, 255, 255));
  EXPECT_TRUE(LockFile(b, 0, 0, 255, 255));
  CloseHandle(a);
  CloseHandle(b);
}

TEST_F(FilesTest, FindFilesMatchesPatternsWithoutCase) {
  ASSERT_TRUE(platform::CreateFolders("Save"));
  Write("Save/A.SAV", "1");
  Write("Save/b.sav", "22");
  Write("Save/c.txt", "");
  WIN32_FIND_DATA fd;
  HANDLE h = FindFirstFile("save\\*.sav", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // FindFirstFile already delivers the first match, so it is stored before the loop asks for more.
  std::vector<std::string> names{fd.cFileName};
  while (FindNextFile(h, &fd)) names.push_back(fd.cFileName);
  // Tells a normal end of the listing from a failed one.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  FindClose(h);
  // Folder entries come in no fixed order. The sort is by byte value, which puts "A.SAV" before
  // "b.sav".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.SAV", "b.sav"}));
  EXPECT_EQ(FindFirstFile("save\\*.zip", &fd), INVALID_HANDLE_VALUE);
}

TEST_F(FilesTest, DocumentsFolderFollowsXdgAndAtomicWritesReplace) {
  platform::testing::EnvironmentGuard env;
  env.Set("XDG_DATA_HOME", root_ + "/data");
  char path[MAX_PATH];
  // The last argument asks for the folder to be made; root_/data does not exist until this call.
  ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_PERSONAL, TRUE));
  EXPECT_EQ(std::string(path), root_ + "/data");
  struct stat st {};
  EXPECT_EQ(stat(path, &st), 0);
  std::string cfg = std::string(path) + "/graphics.cfg";
  ASSERT_TRUE(platform::ReplaceFileContents(cfg, "old", 3));
  ASSERT_TRUE(platform::ReplaceFileContents(cfg, "new!", 4));
  std::ifstream in(cfg);
  std::string s;
  in >> s;
  EXPECT_EQ(s, "new!");
  // The temporary file is made beside the target, so a missing folder fails the write and is not
  // created.
  EXPECT_FALSE(platform::ReplaceFileContents(root_ + "/no/such/dir/x", "a", 1));
  // What a write killed before its rename left goes with the next write of that file only.
  const std::string killed = cfg + ".tmpAb12Z9", other = std::string(path) + "/sound.cfg.tmpAb12Z9";
  std::ofstream(killed) << "half";
  std::ofstream(other) << "half";
  // The cleanup looks for "graphics.cfg.tmp" plus exactly six letters or digits.
  // "graphics.cfg.tmpAb12Z9" fits; "sound.cfg.tmpAb12Z9" has another prefix and stays.
  ASSERT_TRUE(platform::ReplaceFileContents(cfg, "again", 5));
  EXPECT_NE(stat(killed.c_str(), &st), 0);
  EXPECT_EQ(stat(other.c_str(), &st), 0);
}

// The game's own data folder goes before the desktop's; a relative one is not taken.
TEST_F(FilesTest, TheGamesOwnDataFolderGoesFirst) {
  platform::testing::EnvironmentGuard env;
  env.Set("XDG_DATA_HOME", root_ + "/xdg");
  env.Set("VL3_DATA_HOME", root_ + "/own");
  char path[MAX_PATH];
  ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_PERSONAL, TRUE));
  EXPECT_EQ(std::string(path), root_ + "/own");
  EXPECT_TRUE(platform::IsFolder(root_ + "/own"));
  // Only the chosen folder is made; the one passed over is left alone.
  EXPECT_FALSE(platform::IsFolder(root_ + "/xdg"));
  // "own" has no leading slash, so DocumentsFolder skips it and falls back to XDG_DATA_HOME.
  env.Set("VL3_DATA_HOME", "own");
  EXPECT_EQ(platform::DocumentsFolder(), root_ + "/xdg");
}

}  // namespace
