/*
 * Checks the proxy settings in their network.cfg and registry forms, the service address parser,
 * the profile store beneath the registry form, and the client version file. The fixture points the
 * user folders and the current directory into a temporary folder, so the tests work on real files
 * without touching the user's own. The network.cfg tests build a 320-byte image, change one aspect
 * of it and load it through the same calls the client uses. The registry tests open a second store
 * on the same product, to plant values before a load or to look at what a save left behind.
 */
#include "online/network_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "online/password_scrambler.h"
#include "online/profile_store.h"
#include "online/version_file.h"
#include "platform/testing/environment_guard.h"
#include "platform/testing/temp_folder.h"

namespace {

// The user's folders and the current directory (the installation folder) lie in a temporary
// folder for each test.
class SettingsFolders : public ::testing::Test {
 protected:
  // The environment must be set before anything looks up a user folder. The current directory is
  // changed last, once its target exists.
  void SetUp() override {
    env_.Set("XDG_DATA_HOME", temp_ / "data");
    env_.Set("XDG_CONFIG_HOME", temp_ / "config");
    std::filesystem::create_directories(CfgFolder());
    std::filesystem::create_directories(temp_ / "app");
    oldDir_ = std::filesystem::current_path();
    std::filesystem::current_path(temp_ / "app");
  }
  // Runs before the fixture's members are destroyed, so the process has already left the temporary
  // folder when temp_ goes.
  void TearDown() override { std::filesystem::current_path(oldDir_); }

  // Must match the path ReadNetworkCfg builds under the documents folder; otherwise each load
  // would see a missing file and fall back to the defaults.
  std::string CfgFolder() const { return temp_ / "data/VEMO/Orvantide 3"; }

  // Truncates, so a shorter image leaves no tail of the previous one. The stream closes on return,
  // which puts the bytes in the file before Load opens it.
  void WriteCfg(const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(CfgFolder() + "/network.cfg", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  platform::testing::TempFolder temp_;
  platform::testing::EnvironmentGuard env_;
  // Kept from SetUp because the current directory belongs to the whole process, not to one test.
  std::filesystem::path oldDir_;
};

// Lowest byte first: 8080 is 0x1F90, so offset 276 onwards gets 90 1F 00 00. The caller makes sure
// that at + 4 lies inside the vector.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Builds the file by explicit offsets instead of copying a NetworkCfgRecord, so a wrong order or
// offset in the parser shows up. The default values describe a valid named proxy, and each test
// changes only what it is about.
struct CfgImage {
  float version = 1.0f;
  std::int32_t useProxy = 1;
  std::int32_t useSystem = 0;
  std::string host = "proxy.example";
  std::int32_t port = 8080;
  std::string user = "user";
  std::string password = "pass";

  std::vector<std::uint8_t> Bytes() const {
    // The zero fill terminates texts shorter than their field; the copies below add no terminator.
    std::vector<std::uint8_t> b(320, 0);
    std::uint32_t v;
    std::memcpy(&v, &version, 4);
    Put32(b, 0, v);
    Put32(b, 4, static_cast<std::uint32_t>(useProxy));
    Put32(b, 8, static_cast<std::uint32_t>(useSystem));
    // A recognisable pattern in the reserved word, which the record test expects to find again
    // unchanged.
    Put32(b, 12, 0xDEADBEEF);
    // The cap is the full field size, so a host of 260 characters leaves no terminator, as the
    // truncation test needs.
    std::memcpy(&b[16], host.data(), std::min<std::size_t>(host.size(), 260));
    Put32(b, 276, static_cast<std::uint32_t>(port));
    std::memcpy(&b[280], user.data(), std::min<std::size_t>(user.size(), 20));
    std::memcpy(&b[300], password.data(), std::min<std::size_t>(password.size(), 20));
    return b;
  }
};

using NetworkCfg = SettingsFolders;

// The image has useProxy 1 and useSystem 0, the one combination that leads to the named branch,
// where host and port are joined into one text.
TEST_F(NetworkCfg, ANamedProxyGivesHostAndPort) {
  WriteCfg(CfgImage{}.Bytes());
  NetworkCfgSettings settings;
  settings.Load();
  EXPECT_EQ(settings.GetMode(), kProxyModeNamed);
  EXPECT_STREQ(settings.GetServer(), "proxy.example:8080");
  EXPECT_STREQ(settings.GetUser(), "user");
  EXPECT_STREQ(settings.GetPassword(), "pass");
}

// Each refused file still names a proxy, so system mode shows that the file was ignored as a
// whole. The last case loads the unchanged image as a named proxy, which ties the refusals to the
// single change made.
TEST_F(NetworkCfg, OnlyTheExactFileCounts) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    int mode;
  };
  std::vector<std::uint8_t> shortFile = CfgImage{}.Bytes(), longFile = CfgImage{}.Bytes();
  // One byte less and one byte more than 320: the size has to match exactly, not just suffice.
  shortFile.pop_back();
  longFile.push_back(0);
  CfgImage direct;
  direct.useProxy = 0;
  direct.useSystem = 0;
  CfgImage system;
  // Any non-zero value selects the system's settings, not just 1.
  system.useSystem = 5;
  CfgImage otherVersion;
  otherVersion.version = 1.5f;
  const Case cases[] = {
      {"319 bytes", shortFile, kProxyModeSystem},
      {"321 bytes", longFile, kProxyModeSystem},
      {"version 1.5", otherVersion.Bytes(), kProxyModeSystem},
      {"use proxy 0", direct.Bytes(), kProxyModeDirect},
      {"system settings", system.Bytes(), kProxyModeSystem},
      {"320 bytes", CfgImage{}.Bytes(), kProxyModeNamed},
  };
  for (const Case& c : cases) {
    WriteCfg(c.bytes);
    // A new object for each case, so no mode or text carries over from the one before.
    NetworkCfgSettings settings;
    settings.Load();
    EXPECT_EQ(settings.GetMode(), c.mode) << c.what;
    if (c.mode != kProxyModeNamed) {
      EXPECT_EQ(settings.GetServer(), nullptr) << c.what;
      EXPECT_EQ(settings.GetUser(), nullptr) << c.what;
      EXPECT_EQ(settings.GetPassword(), nullptr) << c.what;
    }
  }
}

TEST_F(NetworkCfg, AMissingFileSelectsTheSystemSettings) {
  NetworkCfgSettings settings;
  // A new object already starts in system mode; setting another mode first proves that Load itself
  // puts it back.
  settings.SetMode(kProxyModeNamed);
  settings.Load();
  EXPECT_EQ(settings.GetMode(), kProxyModeSystem);
  EXPECT_EQ(settings.GetServer(), nullptr);
}

TEST_F(NetworkCfg, UnterminatedTextsAreCutInsideTheirField) {
  CfgImage image;
  // Each text fills its field to the last byte. The reader overwrites that byte with a terminator,
  // so 260 characters come back as 259 and 20 as 19.
  image.host.assign(260, 'h');
  image.user.assign(20, 'u');
  image.password.assign(20, 'p');
  WriteCfg(image.Bytes());
  NetworkCfgSettings settings;
  settings.Load();
  ASSERT_EQ(settings.GetMode(), kProxyModeNamed);
  EXPECT_EQ(std::string(settings.GetServer()), std::string(259, 'h') + ":8080");
  EXPECT_EQ(std::string(settings.GetUser()), std::string(19, 'u'));
  EXPECT_EQ(std::string(settings.GetPassword()), std::string(19, 'p'));
}

// Calls the parser without any file, which shows what a refused image leaves in the record; Load
// relies on the default flags surviving it.
TEST(NetworkCfgRecordReader, KeepsTheDefaultsUnlessTheImageIsValid) {
  CfgImage image;
  image.version = 2.0f;
  std::vector<std::uint8_t> bytes = image.Bytes();
  NetworkCfgRecord record = DefaultNetworkCfg();
  EXPECT_FALSE(ParseNetworkCfg(bytes.data(), bytes.size(), record));
  EXPECT_EQ(record.version, 2.0f);  // read before it is checked
  EXPECT_EQ(record.useProxy, 1);
  EXPECT_EQ(record.useSystemSettings, 1);
  EXPECT_EQ(record.proxyPort, 80);

  bytes = CfgImage{}.Bytes();
  record = DefaultNetworkCfg();
  // The bytes themselves are valid and only the stated size is short, so the size check alone
  // refuses them.
  EXPECT_FALSE(ParseNetworkCfg(bytes.data(), 319, record));
  EXPECT_EQ(record.useSystemSettings, 1);
  ASSERT_TRUE(ParseNetworkCfg(bytes.data(), bytes.size(), record));
  // The pattern has its top bit set, so it comes back as a negative number with the same 32 bits.
  EXPECT_EQ(record.reserved, static_cast<std::int32_t>(0xDEADBEEF));
  EXPECT_EQ(record.proxyPort, 8080);
  EXPECT_STREQ(record.proxyHost, "proxy.example");
}

// The registry form, as a product of this program would use it.
class RegistryProxySettings : public ProxySettings {
 public:
  // The one name the base class leaves open. It matches the stores opened in these tests, so both
  // sides see the same values.
  const char* ProductName() const override { return "Orvantide 3"; }
};

using RegistryForm = SettingsFolders;

TEST_F(RegistryForm, AnUnknownModeLoadsAsTheSystemSettings) {
  ProfileStore store("Orvantide 3", "VEMO");
  // 2 lies between the WinInet types for a direct connection (1) and a named proxy (3), and is
  // none of the three modes accepted.
  ASSERT_TRUE(store.WriteInt("Login", "UseProxy", 2));
  // Gives the load a server it could pick up by mistake; the null server below shows that it does
  // not.
  ASSERT_TRUE(store.WriteString("Login", "ProxyServer", "host:1"));
  RegistryProxySettings settings;
  settings.Load();
  EXPECT_EQ(settings.GetMode(), kProxyModeSystem);
  EXPECT_EQ(settings.GetServer(), nullptr);
}

TEST_F(RegistryForm, TheProxyRoundTripsWithItsPasswordScrambled) {
  RegistryProxySettings saved;
  saved.SetMode(kProxyModeNamed);
  saved.SetServer("host:3128");
  saved.SetUser("user");
  saved.SetPassword("pa55word");
  ASSERT_TRUE(saved.Save());

  // A separate store reads what was written, independent of the texts still held in the saved
  // object.
  ProfileStore store("Orvantide 3", "VEMO");
  std::string stored = store.ReadString("Login", "ProxyPasswd", "");
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(stored.find("pa55word"), std::string::npos);
  // Searches the raw file too, so a plain copy of the password under another name or section would
  // also be found.
  std::ifstream file(temp_ / "config/VEMO/registry.ini");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("pa55word"), std::string::npos);

  RegistryProxySettings loaded;
  loaded.Load();
  EXPECT_EQ(loaded.GetMode(), kProxyModeNamed);
  EXPECT_STREQ(loaded.GetServer(), "host:3128");
  EXPECT_STREQ(loaded.GetUser(), "user");
  EXPECT_STREQ(loaded.GetPassword(), "pa55word");

  // A password that does not descramble stays empty.
  ASSERT_TRUE(store.WriteString("Login", "ProxyPasswd", "spUZ"));
  loaded.Load();
  EXPECT_STREQ(loaded.GetPassword(), "");

  // Another mode removes the proxy values; an empty password writes none.
  saved.SetMode(kProxyModeDirect);
  // Saving in direct mode deletes the stored values but leaves the object's own texts alone, so
  // the later return to named mode can write host:3128 again.
  ASSERT_TRUE(saved.Save());
  // The default "gone" tells a missing value from one that is stored but empty.
  EXPECT_EQ(store.ReadString("Login", "ProxyServer", "gone"), "gone");
  EXPECT_EQ(store.ReadString("Login", "ProxyPasswd", "gone"), "gone");
  saved.SetMode(kProxyModeNamed);
  saved.SetPassword("");
  ASSERT_TRUE(saved.Save());
  EXPECT_EQ(store.ReadString("Login", "ProxyPasswd", "gone"), "gone");
  EXPECT_EQ(store.ReadString("Login", "ProxyServer", "gone"), "host:3128");
}

TEST_F(RegistryForm, TheScramblingKeyIsASettingWithTheBuiltInWordAsItsDefault) {
  RegistryProxySettings settings;
  EXPECT_EQ(settings.ScramblerKey(), ProxySettings::kScramblerKey);
  ProfileStore store("Orvantide 3", "VEMO");
  // The object already exists, yet the next call returns 12345: the key is looked up on each call,
  // not kept.
  ASSERT_TRUE(store.WriteInt("Login", "ScramblerKey", 12345));
  EXPECT_EQ(settings.ScramblerKey(), 12345u);

  // A password saved under the set key reads back only with it.
  settings.SetMode(kProxyModeNamed);
  settings.SetPassword("pa55word");
  ASSERT_TRUE(settings.Save());
  const std::string stored = store.ReadString("Login", "ProxyPasswd", "");
  std::string plain;
  // Descrambling directly with 12345 proves that Save used the set key and not the built-in one.
  ASSERT_TRUE(DescrambleText(stored.c_str(), 12345u, plain));
  EXPECT_EQ(plain, "pa55word");
  RegistryProxySettings loaded;
  loaded.Load();
  EXPECT_STREQ(loaded.GetPassword(), "pa55word");
}

TEST(ServiceAddress, OnlyAHostWithAWholePortNamesAStandIn) {
  struct Case {
    const char* text;
    const char* host;
    unsigned short port;
  } cases[] = {{"127.0.0.1:8123", "127.0.0.1", 8123},
               {"localhost:1", "localhost", 1},
               {"127.0.0.1", "", 0},
               {":80", "", 0},
               {"h:0", "", 0},
               {"h:65536", "", 0},
               {"h:80x", "", 0},
               {"h:", "", 0}};
  for (const Case& c : cases) {
    const ServiceAddress a = ParseServiceAddress(c.text);
    EXPECT_EQ(a.host, c.host) << c.text;
    EXPECT_EQ(a.port, c.port) << c.text;
  }
}

using ProfileStores = SettingsFolders;

// With no company name the store works on an ini file. A null default reads as an empty text, and
// writing a null text deletes the value.
TEST_F(ProfileStores, IniFileRoundTrips) {
  ProfileStore ini("settings.ini", nullptr);
  EXPECT_EQ(ini.ReadInt("S", "n", 42), 42);
  EXPECT_EQ(ini.ReadString("S", "t", nullptr), "");
  EXPECT_EQ(ini.ReadString("S", "t", "def"), "def");
  ASSERT_TRUE(ini.WriteInt("S", "n", -17));
  ASSERT_TRUE(ini.WriteString("S", "t", "some text"));
  EXPECT_EQ(ini.ReadInt("S", "n", 0), -17);
  EXPECT_EQ(ini.ReadString("S", "t", ""), "some text");
  ASSERT_TRUE(ini.WriteString("S", "t", nullptr));
  EXPECT_EQ(ini.ReadString("S", "t", "def"), "def");
  std::string name;
  DWORD index = 0;
  // The section does hold the integer n by now, so the false result comes from the ini form and
  // not from an empty section.
  EXPECT_FALSE(ini.EnumIntValues("S", name, index));
}

TEST_F(ProfileStores, RegistryRoundTripsAndChecksTypes) {
  ProfileStore reg("Orvantide 3", "VEMO");
  EXPECT_EQ(reg.ReadInt("Login", "UseProxy", 9), 9);
  ASSERT_TRUE(reg.WriteInt("Login", "UseProxy", 3));
  // Text outside ASCII has to survive the trip through the registry file unchanged.
  ASSERT_TRUE(reg.WriteString("Login", "ProxyUser", "ユーザー"));
  EXPECT_EQ(reg.ReadInt("Login", "UseProxy", 9), 3);
  EXPECT_EQ(reg.ReadString("Login", "ProxyUser", ""), "ユーザー");
  // Each read refuses the other type.
  EXPECT_EQ(reg.ReadInt("Login", "ProxyUser", 9), 9);
  EXPECT_EQ(reg.ReadString("Login", "UseProxy", "def"), "def");
  // A missing section or value name gives the default, as a missing value does.
  EXPECT_EQ(reg.ReadInt(nullptr, "UseProxy", 9), 9);
  EXPECT_EQ(reg.ReadInt("Login", nullptr, 9), 9);
  // Longer than 4096 bytes: the default.
  std::string longText(5000, 'x');
  // The write succeeds at this length; only the read applies the limit and falls back to the
  // default.
  ASSERT_TRUE(reg.WriteString("Login", "Long", longText.c_str()));
  EXPECT_EQ(reg.ReadString("Login", "Long", "def"), "def");
  ASSERT_TRUE(reg.WriteString("Login", "ProxyUser", nullptr));
  EXPECT_EQ(reg.ReadString("Login", "ProxyUser", "def"), "def");
  // An empty product name yields no key at all.
  EXPECT_EQ(ProfileStore("", "VEMO").OpenProductKey(), nullptr);
}

// Integers and texts alternate, so the enumeration has to step over a text in the middle and
// another at the end.
TEST_F(ProfileStores, EnumIntValuesSkipsOtherTypes) {
  ProfileStore reg("Orvantide 3", "VEMO");
  ASSERT_TRUE(reg.WriteInt("PL", "0", 5));
  ASSERT_TRUE(reg.WriteString("PL", "1", "text"));
  ASSERT_TRUE(reg.WriteInt("PL", "2", 9));
  ASSERT_TRUE(reg.WriteString("PL", "3", "text"));
  std::vector<std::string> names;
  std::string name;
  // The enumeration keeps its place here between calls, so it starts at 0 and must not be reset
  // inside the loop.
  DWORD index = 0;
  while (reg.EnumIntValues("PL", name, index)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"0", "2"}));

  std::vector<ProductEntry> entries;
  // With true both integer values are listed; with false, further down, only the one named 0
  // remains.
  ListRegistryProductEntries(reg, kTitleCode, true, entries);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].pc, kTitleCode);
  EXPECT_EQ(entries[1].sc, 2);
  EXPECT_EQ(entries[1].pl, 9);
  // Emptied so that the count after the second call covers that call alone.
  entries.clear();
  ListRegistryProductEntries(reg, kTitleCode, false, entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].sc, 0);
  EXPECT_EQ(entries[0].pl, 5);
}

using VersionFile = SettingsFolders;

// PL.dat is written to the current directory, which the fixture has moved into the temporary
// folder. No file and a section without the value 0 both read as version 0.
TEST_F(VersionFile, ReadsTheMinorVersionOrZero) {
  EXPECT_EQ(ReadClientVersion(), 0);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next read.
  std::ofstream("PL.dat") << "[PL]\r\n1=7\r\n";
  EXPECT_EQ(ReadClientVersion(), 0);
  std::ofstream("PL.dat") << "[PL]\r\n0=12\r\n";
  EXPECT_EQ(ReadClientVersion(), 12);
}

}  // namespace
