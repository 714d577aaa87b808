/*
 * Runs the launcher's checks and its whole start sequence with a chosen DirectX version, graphics
 * adapter, probe answer and install record, and compares the message boxes that appear. SetUp
 * describes a PC that passes, so a test changes just the part it is about and then calls the
 * launcher. The presenter set there adds each box to boxes_ and answers with answer_, which steers
 * the launcher at its question. boxes_ keeps growing during a test, so it is cleared before a
 * later call whose boxes are compared.
 */
#include "launcher/launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launcher_texts.h"
#include "platform/base/win32.h"
#include "platform/ddraw/ddraw.h"
#include "platform/ddraw/graphics_adapter.h"
#include "platform/registry/registry.h"
#include "platform/testing/environment_guard.h"
#include "platform/testing/temp_folder.h"

namespace {

struct Box {
  std::string text;
  UINT type;
};

// root_ is built from temp_, so temp_ must stay declared before it. Members are destroyed in
// reverse order, which ends env_ before the folder its variable points into.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Configuration looked up through XDG_CONFIG_HOME then falls inside this test's own folder
    // instead of the user's.
    env_.Set("XDG_CONFIG_HOME", root_);
    g_ProbeLibraryPath = TEST_PROBE_PATH;
    // The lambda reads answer_ through this at the time a box is shown, so a test can change the
    // answer without setting the presenter again. TearDown has to remove it because the fixture is
    // gone afterwards.
    platform::SetMessageBoxPresenter([this](HWND, const char* text, const char*, UINT type) {
      boxes_.push_back({text, type});
      return answer_;
    });
    // The major version sits in the high 16 bits and the minor in the low ones: 9u << 16 | 3 is
    // 0x00090003, version 9.3, while the text separately says 9.0c.
    SetDirectX(S_OK, 9u << 16 | 3, "9.0c");
    SetAdapter("Test GPU 3000", 128);
    SetProbe("1 512 100 1 1 2 0");
  }
  void TearDown() override {
    platform::SetMessageBoxPresenter(nullptr);
    platform::SetDXVersionQuery(nullptr);
    platform::SetGraphicsAdapterQuery(nullptr);
  }
  void SetDirectX(HRESULT hr, DWORD version, const char* text) {
    // The lambda copies the text pointer, not the characters, so the text must outlive the query.
    // The string literals passed here do.
    platform::SetDXVersionQuery([=](DWORD* v, char* t, int n) {
      *v = version;
      std::snprintf(t, static_cast<std::size_t>(n), "%s", text);
      return hr;
    });
  }
  void SetAdapter(const char* renderer, std::uint32_t mb) {
    platform::GraphicsAdapterInfo info;
    info.queried = info.glCoreOk = true;
    info.renderer = renderer;
    info.videoMemoryMb = mb;
    platform::SetGraphicsAdapterQuery([info] { return info; });
  }
  void SetProbe(const char* values) { env_.Set("VL3_TEST_PROBE", values); }
  // With withFolder false the folder may be null: strlen is then not reached and only IsInstalled
  // is written. A failed ASSERT_EQ returns from this helper, not from the test that called it.
  void Install(const char* folder, bool withFolder = true) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kInstallKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &k, nullptr),
              ERROR_SUCCESS);
    DWORD one = 1;
    RegSetValueEx(k, "IsInstalled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
    // The stored length counts the closing NUL, as a REG_SZ value expects.
    if (withFolder)
      RegSetValueEx(k, "InstallInfo", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                    static_cast<DWORD>(std::strlen(folder) + 1));
    RegCloseKey(k);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& b : boxes_) t.push_back(b.text);
    return t;
  }
  platform::testing::TempFolder temp_;
  std::string root_ = temp_.path();
  platform::testing::EnvironmentGuard env_;
  std::vector<Box> boxes_;
  int answer_ = IDYES;
};

TEST_F(LauncherTest, DirectXVersionDecidesWhetherToGoOn) {
  EXPECT_EQ(CheckDirectXVersion(9), 1);
  EXPECT_TRUE(boxes_.empty());

  // 8.1 is below the required major 9, so the check answers 0 and shows the version text inside
  // the warning.
  SetDirectX(S_OK, 8u << 16 | 1, "8.1");
  EXPECT_EQ(CheckDirectXVersion(9), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  char expected[512];
  std::snprintf(expected, sizeof(expected), kDirectXTooOldFormat, "8.1");
  EXPECT_EQ(boxes_[0].text, expected);  // whole, not cut at 127 bytes
  EXPECT_GT(std::strlen(expected), 127u);
  EXPECT_EQ(boxes_[0].type, MB_ICONWARNING | MB_OK);

  boxes_.clear();
  // A failing query and a successful one that reports version 0 are different cases: the first
  // gives the "unknown version" text, the second the "not installed" text.
  SetDirectX(E_FAIL, 0, "");
  EXPECT_EQ(CheckDirectXVersion(9), 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{kDirectXUnknownText});
  boxes_.clear();
  SetDirectX(S_OK, 0, "");
  EXPECT_EQ(CheckDirectXVersion(9), 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{kDirectXAbsentText});

  // The launcher ends after the warning: nothing more is asked or started.
  boxes_.clear();
  // The record names a folder without the program, so a launcher that carried on would show a
  // second box. Exactly one box proves that it stopped at the DirectX warning.
  Install(root_.c_str());
  EXPECT_EQ(LauncherMain(), 0);
  EXPECT_EQ(boxes_.size(), 1u);
}

// Each probe string is "ok mem tex vsMajor vsMinor psMajor psMinor". Memory passes at 240 and
// warns at 239; video memory passes at 64 and warns at 63. Shader versions pass at 1.1 and warn at
// 1.0 or 0.9, once for each of the two kinds. The result is 2 when a shader falls short, 1 when
// only memory does and 0 otherwise, so 100 MB with 16 MB video and vertex shader 1.0 gives three
// texts and 2.
TEST_F(LauncherTest, SystemCheckWarnsAtEachBoundary) {
  struct Case {
    const char* probe;
    std::uint32_t videoMb;
    int result;
    std::vector<std::string> texts;
  } cases[] = {
      {"1 240 100 1 1 1 1", 64, 0, {}},
      {"1 239 100 1 1 1 1", 64, 1, {kMemoryShortText}},
      {"1 256 100 1 1 1 1", 63, 1, {kVideoMemoryShortText}},
      {"1 256 100 1 1 1 1", 32, 1, {kVideoMemoryShortText}},
      {"1 512 100 1 0 1 0", 128, 2, {kShaderShortText, kShaderShortText}},
      {"1 512 100 0 9 3 0", 128, 2, {kShaderShortText}},
      {"1 100 100 1 0 2 0", 16, 2, {kMemoryShortText, kVideoMemoryShortText, kShaderShortText}},
      {"0 1 1 0 0 0 0", 1, 0, {}},  // the probe failed: no checks at all
  };
  for (const auto& c : cases) {
    boxes_.clear();
    SetProbe(c.probe);
    SetAdapter("Test GPU 3000", c.videoMb);
    EXPECT_EQ(RunSystemCheck(), c.result) << c.probe << " / " << c.videoMb;
    EXPECT_EQ(Texts(), c.texts) << c.probe << " / " << c.videoMb;
  }
  boxes_.clear();
  // A probe library that cannot be loaded counts like a probe that failed: no warning and result
  // 0.
  g_ProbeLibraryPath = root_ + "/missing.so";
  EXPECT_EQ(RunSystemCheck(), 0);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(LauncherTest, VideoMemorySearchMatchesTheAdapterDescription) {
  // The spaces around the renderer name must not spoil the search, which still finds the 96 MB.
  SetAdapter("  Test GPU 3000 ", 96);
  EXPECT_EQ(GetAdapterVideoMemoryMb(), 96u);
  // A key whose description does not contain the adapter's text is passed over, and a
  // matching key without a memory size answers "unknown".
  HKEY k;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\nv\\Device0",
                           0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  // "Other Card" does not contain "Test GPU 3000", so this key must not change the first answer.
  // It holds no memory size on purpose, for the second half of the test.
  const char other[] = "Other Card";
  RegSetValueEx(k, "HardwareInformation.AdapterString", 0, REG_SZ,
                reinterpret_cast<const BYTE*>(other), sizeof(other));
  RegSetValueEx(k, "Device Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(other),
                sizeof(other));
  RegCloseKey(k);
  EXPECT_EQ(GetAdapterVideoMemoryMb(), 96u);
  // "Other" is part of "Other Card", so the key now matches. Its missing size wins over the
  // adapter's 96, and the answer is -999 as an unsigned number, 4294966297.
  SetAdapter("Other", 96);
  EXPECT_EQ(GetAdapterVideoMemoryMb(), kVideoMemoryUnknown);
  // Unknown memory never warns.
  SetProbe("1 512 100 1 1 1 1");
  boxes_.clear();
  EXPECT_EQ(RunSystemCheck(), 0);
}

TEST_F(LauncherTest, MultibyteSearchOnlyMatchesWholeCharacters) {
  // "\x83\x41" is one character; "\x41" alone must not match its trail byte.
  EXPECT_EQ(FindMultibyte("\x83\x41", "A"), nullptr);
  // The literal is split because a hex escape takes every hex digit that follows: "\x41A" would be
  // one escape. The match must be the last byte, at offset 3, not the trail byte at offset 2.
  EXPECT_NE(FindMultibyte("x\x83\x41"
                          "A",
                          "A"),
            nullptr);
  EXPECT_NE(FindMultibyte("RADEON 9600", "9600"), nullptr);
  // An empty needle counts as found.
  EXPECT_NE(FindMultibyte("abc", ""), nullptr);
}

TEST_F(LauncherTest, QuestionAfterAShortfallAndInstallRecord) {
  // 32 MB of video memory gives one warning, and the question follows as the second box. Answering
  // no ends the launcher there, still with result 0.
  SetAdapter("Test GPU 3000", 32);
  SetProbe("1 256 100 1 1 1 1");
  answer_ = IDNO;
  EXPECT_EQ(LauncherMain(), 0);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1].text, kContinueQuestion);
  EXPECT_EQ(boxes_[1].type, MB_ICONQUESTION | MB_YESNO);

  boxes_.clear();
  // Answering yes goes on to the install record, so the last box is now the one about the missing
  // installation.
  answer_ = IDYES;
  EXPECT_EQ(LauncherMain(), 0);
  EXPECT_EQ(boxes_.back().text, kNotInstalledText);  // no record at all
}

TEST_F(LauncherTest, InstalledGameStartsInItsFolder) {
  // The space in the folder name checks that the path reaches the program start in one piece.
  std::string folder = root_ + "/Orvantide 3 Demo";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::string program = folder + "/" + kGameProgramName;
  {
    // The inner block closes the stream before the launch: the script must be fully written, and
    // Linux refuses to execute a file that is still open for writing. The script records its
    // working directory, which shows where it was started.
    std::ofstream f(program);
    f << "#!/bin/sh\npwd > started.txt\n";
  }
  std::filesystem::permissions(
      program, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                   std::filesystem::perms::others_exec);
  Install(folder.c_str());
  char buf[512] = {};
  EXPECT_EQ(ReadInstallRecord(buf), 1u);
  // ReadInstallRecord adds a backslash to the stored folder, and StartGameProgram has to cope with
  // that form.
  EXPECT_EQ(std::string(buf), folder + "\\");
  EXPECT_EQ(LauncherMain(), 0);
  EXPECT_TRUE(boxes_.empty());
  std::string started;
  // The game runs as a process of its own, so its file is polled for: up to 500 times 10 ms, about
  // five seconds, ending at the first line read.
  for (int i = 0; i < 500 && started.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(folder + "/started.txt");
    std::getline(in, started);
  }
  EXPECT_EQ(started, folder);

  // Installed without a folder: the program is looked for at the root and fails quietly.
  ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, kInstallKey), ERROR_SUCCESS);
  Install(nullptr, false);
  char empty[512] = {};
  EXPECT_EQ(ReadInstallRecord(empty), 1u);
  EXPECT_STREQ(empty, "");
  EXPECT_FALSE(StartGameProgram(empty, kGameProgramName));
}

// A record whose folder has a NUL inside, is longer than a folder can be, or holds no game
// program is told to the user in the message box, as a missing installation is.
TEST_F(LauncherTest, ABrokenInstallRecordIsShownToTheUser) {
  // The explicit length 11 keeps the leading NUL and the ten characters after it; without it the
  // string would end at once.
  const std::string withNul = root_ + std::string("\0/elsewhere", 11);
  const std::string tooLong = root_ + "/" + std::string(300, 'x');
  const std::string empty = root_;  // a folder without the program
  for (const std::string& folder : {withNul, tooLong, empty}) {
    SCOPED_TRACE(folder.size());
    HKEY k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kInstallKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &k, nullptr),
              ERROR_SUCCESS);
    DWORD one = 1;
    RegSetValueEx(k, "IsInstalled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
    // data() and size() pass the bytes behind an inner NUL too, which strlen would have cut off.
    RegSetValueEx(k, "InstallInfo", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.data()),
                  static_cast<DWORD>(folder.size() + 1));
    RegCloseKey(k);
    boxes_.clear();
    EXPECT_EQ(LauncherMain(), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{kNotInstalledText});
    // The folder without a program is a valid record in itself and only fails when the game is
    // started. The other two are already refused while reading, with 0.
    if (folder != empty) {
      char buf[512] = {};
      EXPECT_EQ(ReadInstallRecord(buf), 0u);
    }
  }
}

}  // namespace
