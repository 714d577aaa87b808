#include "online/update_download.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "online/update_script.h"
#include "platform/testing/temp_folder.h"

namespace {

constexpr UINT kDownloadMessage = 0xB008;

std::vector<std::pair<WPARAM, LPARAM>> g_downloadPosts;
LRESULT RecordDownloadMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == kDownloadMessage) g_downloadPosts.emplace_back(w, l);
  return DefWindowProc(hwnd, msg, w, l);
}

std::vector<std::pair<WPARAM, LPARAM>> TakePosted() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  return std::exchange(g_downloadPosts, {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(UpdateDownloadUrl, TakesAHostAPathAndAPlainFileNameOrNothing) {
  struct Case {
    const char* url;
    bool ok;
    const char* host = "";
    const char* path = "";
    const char* name = "";
  } cases[] = {
      {"http://127.0.0.1/dl/patch.bin", true, "127.0.0.1", "/dl/patch.bin", "patch.bin"},
      {"http://update.example-1.test/p", true, "update.example-1.test", "/p", "p"},
      {"http://host/a/../patch", true, "host", "/a/../patch", "patch"},
      {"http://host/my patch", true, "host", "/my patch", "my patch"},
      {"http://host/", false},        // no file name
      {"http://host", false},         // no path
      {"http://", false},             // shorter than a host
      {"http:/", false},              // the location did not start with "/"
      {"", false},                    //
      {"http:///x", false},           // empty host
      {"http://host/..", false},      // not a plain name
      {"http://host/dir/.", false},   //
      {"http://host/a\\b", false},    // a Windows path
      {"http://host/c:x", false},     // a drive letter
      {"http://host/x\r", false},     // control character
      {"http://host:8080/x", false},  // the port is the client's setting
      {"http://ho st/x", false},      //
      {"ftp://host/x", false},        //
  };
  for (const auto& c : cases) {
    UpdateLocation where;
    ASSERT_EQ(ParseUpdateUrl(c.url, where), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(where.host, c.host);
    EXPECT_EQ(where.path, c.path);
    EXPECT_EQ(where.name, c.name);
  }
}

// The check of the finished file: IEEE CRC-32 over the whole file, and its size.
TEST(UpdateDownloadVerify, AcceptsOnlyTheNamedSizeAndCrcAndDeletesAWrongFileAtOnce) {
  platform::testing::TempFolder temp;
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 301);
  const auto bigCrc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(big.data()), static_cast<uInt>(big.size())));
  struct Case {
    std::string content;  // empty: no file
    std::uint64_t size;
    std::uint32_t crc;
    unsigned flags;
    unsigned code;
  } cases[] = {
      {"123456789", 9, 0xCBF43926u, UpdateDownload::kFileVerified, 0},  // the CRC-32 check value
      {"123456789", 9, 0xCBF43927u, UpdateDownload::kFileWrong, kVerifyCrcDiffers},
      {"123456789", 8, 0xCBF43926u, UpdateDownload::kFileWrong, kVerifySizeDiffers},
      {"123456789", 10, 0xCBF43926u, UpdateDownload::kFileWrong, kVerifySizeDiffers},
      {big, big.size(), bigCrc, UpdateDownload::kFileVerified, 0},  // several read pieces
      {"", 0, 0, UpdateDownload::kFileWrong, kVerifyUnreadable},
  };
  for (const auto& c : cases) {
    std::string path = temp / "update.bin";
    std::filesystem::remove(path);
    if (!c.content.empty()) WriteFile(path, c.content);
    UpdateDownload d(nullptr, 0, c.size, c.crc);
    d.SetLocalPath(path);
    EXPECT_EQ(d.down_end(static_cast<unsigned>(c.content.size())), 0u);
    EXPECT_EQ(d.Flags(), c.flags) << c.size << " " << c.crc;
    EXPECT_EQ(d.ErrorCode(), c.code);
    EXPECT_EQ(std::filesystem::exists(path), c.flags == UpdateDownload::kFileVerified);
    if (c.code == kVerifyUnreadable) {
      EXPECT_EQ(d.ErrorValue(), static_cast<unsigned>(ENOENT));
    }
  }
}

TEST(UpdateDownloadVerify, ALinkInPlaceOfTheFileIsNotFollowed) {
  platform::testing::TempFolder temp;
  WriteFile(temp / "real", "123456789");
  std::filesystem::create_symlink(temp / "real", temp / "update.bin");
  UpdateDownload d(nullptr, 0, 9, 0xCBF43926u);
  d.SetLocalPath(temp / "update.bin");
  d.down_end(9);
  EXPECT_EQ(d.Flags(), UpdateDownload::kFileWrong);
  EXPECT_EQ(d.ErrorCode(), kVerifyUnreadable);
}

TEST(UpdateDownloadReports, StartAndProgressPostAtMostOncePer4096BytesAndAtTheTotal) {
  HWND window = platform::CreateQueueWindow("update download test", "", &RecordDownloadMessage);
  TakePosted();
  UpdateDownload d(window, kDownloadMessage, 10000, 0);
  // Outside 200..206 the reply is refused and nothing is posted.
  EXPECT_NE(d.down_start(404, 10000), 0u);
  EXPECT_NE(d.down_start(207, 10000), 0u);
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_EQ(d.down_start(200, 10000), 0u);
  EXPECT_EQ(d.Flags(), UpdateDownload::kDownloading);
  EXPECT_EQ(TakePosted(),
            (std::vector<std::pair<WPARAM, LPARAM>>{{kUpdateDownloadStarted, 10000}}));
  struct Step {
    unsigned long bytes;
    long posted;  // -1: nothing
  } steps[] = {{100, -1}, {4095, -1}, {4096, 4096}, {8000, -1}, {8192, 8192}, {10000, 10000}};
  for (const auto& s : steps) {
    EXPECT_EQ(d.progress(s.bytes), 0u);
    auto posted = TakePosted();
    if (s.posted < 0) {
      EXPECT_TRUE(posted.empty()) << s.bytes;
    } else {
      ASSERT_EQ(posted.size(), 1u) << s.bytes;
      EXPECT_EQ(posted[0].first, static_cast<WPARAM>(kUpdateProgress));
      EXPECT_EQ(posted[0].second, s.posted);
    }
  }
  // Past the expected size the download is stopped, and nothing more is reported.
  EXPECT_NE(d.progress(10001), 0u);
  EXPECT_TRUE(TakePosted().empty());

  // A reply without a length is taken; it reports 0 as its total.
  UpdateDownload unsized(window, kDownloadMessage, 10000, 0);
  EXPECT_EQ(unsized.down_start(206, 0), 0u);
  auto posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0], std::make_pair(static_cast<WPARAM>(kUpdateDownloadStarted), LPARAM{0}));
  DestroyWindow(window);
}

// A download that never started, or whose worker is gone without a verdict, fails at once
// instead of waiting for the player to cancel.
TEST(UpdateDownloadWait, NoWorkerOrNoVerdictFailsAtOnce) {
  ClearUpdateCancelFlag();
  for (bool opened : {false, true}) {
    UpdateDownload d(nullptr, 0, 1, 0);
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForUpdateDownload(d, opened), kScriptDownloadError);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(400));
    UpdateEndMessage end = EndMessageForResult(kScriptDownloadError);
    EXPECT_EQ(end.kind, kUpdateDownloadFailed);
    EXPECT_EQ(end.value, kDownloadErrorOther);
  }
  // Its own error code is kept when it has one.
  UpdateDownload failed(nullptr, 0, 1, 0);
  failed.error(5, 77);
  EXPECT_EQ(WaitForUpdateDownload(failed, true), kScriptDownloadError);
  EXPECT_EQ(UpdateDownloadFailureCode(), 5u);
  EXPECT_EQ(UpdateDownloadFailureValue(), 77u);
}

}  // namespace
