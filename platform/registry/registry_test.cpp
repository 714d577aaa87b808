/*
 * Runs the registry, profile-file and user-folder calls against real files in temporary folders.
 * The RegistryTest cases point XDG_CONFIG_HOME at a folder of their own, so the store's path,
 * looked up at each call, lands there. Some cases go through the calls alone; others write
 * registry.ini by hand first or read its text afterwards, to fix what a rewrite may change.
 * SetDword and GetDword open and close a key on each call, so a value is checked through a fresh
 * handle. The UserFolders cases set the environment themselves, to test which folders and files
 * are accepted.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/paths.h"
#include "platform/registry/registry.h"
#include "platform/testing/environment_guard.h"
#include "platform/testing/temp_folder.h"

namespace {

// googletest builds a new fixture object for each test, so no test sees another's store.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.Set("XDG_CONFIG_HOME", root_); }
  platform::testing::TempFolder temp_;
  // Member order matters: root_ is initialised from temp_.path(), so temp_ must be declared above
  // it. env_ comes last and is therefore destroyed first, while the folder object still exists.
  std::string root_ = temp_.path();
  platform::testing::EnvironmentGuard env_;
};

// Writes a string, a number and a byte block through one handle, then reads them back through a
// second one, checking type, size and bytes.
TEST_F(RegistryTest, ValuesRoundTripThroughTheFile) {
  HKEY key;
  DWORD disp = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\VEMO\\Orvantide 3", 0, nullptr, 0,
                           KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &key, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
  // Nine characters and the closing NUL: sizeof(id) is 10, and the query further down must report
  // the same 10, so the NUL counts as part of a REG_SZ value.
  const char id[] = "AB12\"\\\n\x82\xA0";  // quotes, backslash, newline and Shift-JIS survive
  ASSERT_EQ(
      RegSetValueEx(key, "CitizenID", 0, REG_SZ, reinterpret_cast<const BYTE*>(id), sizeof(id)),
      ERROR_SUCCESS);
  DWORD one = 1;
  ASSERT_EQ(RegSetValueEx(key, "UseProxy", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_SUCCESS);
  const BYTE mem[4] = {0, 0, 0, 0x10};
  ASSERT_EQ(RegSetValueEx(key, "HardwareInformation.MemorySize", 0, REG_BINARY, mem, 4),
            ERROR_SUCCESS);
  RegCloseKey(key);

  // Read back through another handle, names in another case.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\vemo\\ORVANTIDE 3", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  char buf[32];
  // size goes in as the buffer's room and comes out as the value's length, so it is set afresh
  // before the queries that follow.
  DWORD size = sizeof(buf), type = 0;
  ASSERT_EQ(RegQueryValueEx(key, "citizenid", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, sizeof(id));
  EXPECT_EQ(std::memcmp(buf, id, sizeof(id)), 0);
  // Two bytes are offered for the ten-byte value. size must come back as 10, which lets a caller
  // allocate that much and ask again.
  size = 2;
  EXPECT_EQ(RegQueryValueEx(key, "CitizenID", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof(id));
  DWORD d = 0;
  size = 4;
  ASSERT_EQ(RegQueryValueEx(key, "UseProxy", nullptr, &type, reinterpret_cast<BYTE*>(&d), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(d, 1u);
  BYTE got[4];
  size = 4;
  ASSERT_EQ(RegQueryValueEx(key, "HardwareInformation.MemorySize", nullptr, &type, got, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(std::memcmp(got, mem, 4), 0);
  // A read-only key refuses writes.
  EXPECT_EQ(RegSetValueEx(key, "X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegQueryValueEx(key, "Missing", nullptr, &type, got, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  // Opening does not create: a key nobody wrote is reported as missing, unlike with
  // RegCreateKeyEx.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Nobody", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
}

// Enumeration goes by index from 0 until ERROR_NO_MORE_ITEMS, first over subkeys, then over
// values.
TEST_F(RegistryTest, SubKeysAndValuesEnumerate) {
  HKEY k;
  // Only the two deepest keys are created by name. The Video key above them must come into being
  // on the way, since it is opened next, and it must list {A} and {B} rather than the 0000 keys a
  // level lower.
  for (const char* sub : {"System\\CurrentControlSet\\Control\\Video\\{A}\\0000",
                          "System\\CurrentControlSet\\Control\\Video\\{B}\\0000"}) {
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                             nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Video", 0,
                         KEY_READ, &k),
            ERROR_SUCCESS);
  char name[512];
  DWORD n = sizeof(name);
  ASSERT_EQ(RegEnumKeyEx(k, 0, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "{A}");
  // The name size is an in-and-out argument too, so the full room is stated again before each
  // call.
  n = sizeof(name);
  ASSERT_EQ(RegEnumKeyEx(k, 1, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "{B}");
  n = sizeof(name);
  EXPECT_EQ(RegEnumKeyEx(k, 2, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(k);

  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\VEMO\\Orvantide 3\\PL", 0, nullptr, 0,
                           KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  // v5 is written before v9, and index 1 is expected to give v9.
  for (DWORD v : {5u, 9u}) {
    std::string nm = "v" + std::to_string(v);
    RegSetValueEx(k, nm.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
  }
  DWORD type, value, size = 4;
  n = sizeof(name);
  ASSERT_EQ(RegEnumValue(k, 1, name, &n, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "v9");
  EXPECT_EQ(value, 9u);
  EXPECT_EQ(RegDeleteValue(k, "v5"), ERROR_SUCCESS);
  n = sizeof(name);
  // With v5 gone, v9 moves down to index 0 and index 1 is past the end. An index is therefore not
  // a lasting name for a value, and a loop that deletes while counting up would skip entries.
  EXPECT_EQ(RegEnumValue(k, 1, name, &n, nullptr, &type, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(k);
}

// Damage in the file must not make the key unusable: bad values count as absent, and a write gives
// the name a good value again.
TEST_F(RegistryTest, CorruptStoreReadsAsEmptyAndIsRepairedByAWrite) {
  ASSERT_TRUE(platform::CreateFolders(root_ + "/VEMO"));
  {
    std::ofstream f(platform::RegistryFilePath(), std::ios::binary);
    // In order: a dword with letters that are not hex digits, a string without its closing quote,
    // a byte list with a bad digit, a line of garbage and a header without its bracket. The line
    // for d is well formed, but it follows the broken header and so belongs to no key.
    f << "[HKEY_CURRENT_USER\\Software\\X]\n\"a\"=dword:zz\n\"b\"=sz:\"unterminated\n\"c\"=hex:0g\n"
         "garbage\x01\x02\n[broken\n\"d\"=dword:00000007\n";
  }
  HKEY k;
  // The open succeeds because the key's own header is intact, even though nothing below it can be
  // read.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\X", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  DWORD type, v, size = 4;
  for (const char* n : {"a", "b", "c", "d"})
    EXPECT_EQ(RegQueryValueEx(k, n, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_FILE_NOT_FOUND)
        << n;
  v = 3;
  ASSERT_EQ(RegSetValueEx(k, "a", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
            ERROR_SUCCESS);
  // Cleared first, so that the 3 checked below can only come from the query.
  v = 0;
  ASSERT_EQ(RegQueryValueEx(k, "a", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(v, 3u);
  RegCloseKey(k);
  // The first close ended the handle's life; a second close must be answered with an error.
  EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
}

// Covers the profile calls on a file of their own, apart from the registry store.
TEST_F(RegistryTest, ProfileFilesReadWriteAndDelete) {
  std::string file = root_ + "/PL.dat";
  // The file does not exist yet, so the default comes back.
  EXPECT_EQ(GetPrivateProfileInt("PL", "0", 17, file.c_str()), 17u);
  ASSERT_TRUE(WritePrivateProfileString("PL", "0", "42", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("Other", "k", "text value", file.c_str()));
  // Written after another section has been added, so the entry has to go back to the PL section
  // that is already there.
  ASSERT_TRUE(WritePrivateProfileString("PL", "1", "7", file.c_str()));
  EXPECT_EQ(GetPrivateProfileInt("pl", "0", 17, file.c_str()), 42u);
  char buf[8];
  // Eight bytes hold seven characters and the NUL. The result counts the characters copied without
  // the NUL, hence 7 for the ten-character text.
  EXPECT_EQ(GetPrivateProfileString("Other", "k", "", buf, sizeof(buf), file.c_str()),
            7u);  // cut to the buffer
  EXPECT_STREQ(buf, "text va");
  ASSERT_TRUE(WritePrivateProfileString("PL", "0", nullptr, file.c_str()));
  // The deleted entry falls back to the default. The call returns UINT, so -1 arrives as the
  // largest unsigned value and the comparison needs the cast.
  EXPECT_EQ(GetPrivateProfileInt("PL", "0", -1, file.c_str()), static_cast<UINT>(-1));
  EXPECT_EQ(GetPrivateProfileInt("PL", "1", -1, file.c_str()), 7u);
}

// Reads in binary mode so that carriage returns and odd bytes compare exactly. A file that cannot
// be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Creates the key if needed and returns the first status that is not ERROR_SUCCESS, so a refused
// store shows up whether the create or the set fails.
DWORD SetDword(const char* key, const char* name, DWORD v) {
  HKEY k;
  LSTATUS r =
      RegCreateKeyEx(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  if (r != ERROR_SUCCESS) return static_cast<DWORD>(r);
  r = RegSetValueEx(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
  RegCloseKey(k);
  return static_cast<DWORD>(r);
}

// A missing key and a missing value both give false; the type of the value is not checked.
bool GetDword(const char* key, const char* name, DWORD* v) {
  HKEY k;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  DWORD type, size = 4;
  bool ok =
      RegQueryValueEx(k, name, nullptr, &type, reinterpret_cast<BYTE*>(v), &size) == ERROR_SUCCESS;
  RegCloseKey(k);
  return ok;
}

// Lays down a file mixing readable and unreadable lines, makes three kinds of write, and then
// looks for the old lines in the raw text.
TEST_F(RegistryTest, RewriteKeepsEveryLineItDoesNotUnderstand) {
  ASSERT_TRUE(platform::CreateFolders(root_ + "/VEMO"));
  // The order of these lines counts: lost stands below the broken header and so outside
  // Software\A, while B follows with a sound header and is readable again.
  const std::vector<std::string> kept = {
      "; written by hand: keep me",
      "# another tool's note",
      "[HKEY_CURRENT_USER\\Software\\A]",
      "\"odd\"=qword:0000000000000001",
      "\"a\"=dword:00000001",
      "  free text inside a key\r",
      "[broken header",
      "\"lost\"=dword:00000002",
      "",
      "[HKEY_CURRENT_USER\\Software\\B]",
      "\"b\"=sz:\"text\"",
  };
  std::string text;
  for (const auto& l : kept) text += l + "\n";
  std::string filler(100'000, ';');  // a long comment line survives whole
  text += filler + "\n";
  { std::ofstream(platform::RegistryFilePath(), std::ios::binary) << text; }

  // Three cases in turn: a value that exists, a new name in an existing key, and a key that has no
  // section yet.
  ASSERT_EQ(SetDword("Software\\A", "a", 5), ERROR_SUCCESS);
  ASSERT_EQ(SetDword("Software\\A", "new", 6), ERROR_SUCCESS);
  ASSERT_EQ(SetDword("Software\\C", "c", 7), ERROR_SUCCESS);
  const std::string after = ReadAll(platform::RegistryFilePath());
  for (const auto& l : kept) {
    // The one line that the writes are meant to replace, so it is left out of the search.
    if (l != "\"a\"=dword:00000001") {
      EXPECT_NE(after.find(l + "\n"), std::string::npos) << l;
    }
  }
  EXPECT_NE(after.find(filler + "\n"), std::string::npos);
  // The changed value stays in its place; the new one joins its key before the next section.
  EXPECT_LT(after.find("\"a\"=dword:00000005"), after.find("  free text"));
  EXPECT_LT(after.find("\"new\"=dword:00000006"), after.find("[broken header"));
  EXPECT_EQ(after.find("\"a\"=dword:00000001"), std::string::npos);
  DWORD v = 0;
  for (auto [key, name, want] :
       {std::tuple{"Software\\A", "a", 5u}, {"Software\\A", "new", 6u}, {"Software\\C", "c", 7u}}) {
    EXPECT_TRUE(GetDword(key, name, &v)) << name;
    EXPECT_EQ(v, want) << name;
  }
  // Values under a broken header were never readable and still are not.
  EXPECT_FALSE(GetDword("Software\\A", "lost", &v));

  // Deleting a key removes its section only.
  HKEY k;
  // Opening B first proves that the key was there, so the delete below has something to remove.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\B", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  RegCloseKey(k);
  ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\B"), ERROR_SUCCESS);
  const std::string deleted = ReadAll(platform::RegistryFilePath());
  // The closing bracket in the search text ties the match to the section header.
  EXPECT_EQ(deleted.find("Software\\B]"), std::string::npos);
  EXPECT_NE(deleted.find("; written by hand: keep me\n"), std::string::npos);
}

// Two processes writing at once each keep what they wrote.
TEST_F(RegistryTest, WritersInTwoProcessesLoseNothing) {
  // Three children with 40 writes each give 120 different names, p0.0 to p2.39, all in one key, so
  // the processes compete for the same section.
  constexpr int kWrites = 40;
  std::vector<pid_t> children;
  for (int c = 0; c < 3; ++c) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kWrites; ++i) {
        std::string name = "p" + std::to_string(c) + "." + std::to_string(i);
        if (SetDword("Software\\Race", name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS)
          _exit(1);
      }
      // _exit ends the child without running destructors or the rest of the test program, so the
      // copies of the fixture it got from fork are not torn down while the other children still
      // write.
      _exit(0);
    }
    children.push_back(pid);
  }
  // All children must have ended before the values are counted; otherwise a write still under way
  // would look like a lost one.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int missing = 0;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < kWrites; ++i) {
      DWORD v = 0;
      std::string name = "p" + std::to_string(c) + "." + std::to_string(i);
      if (!GetDword("Software\\Race", name.c_str(), &v) || v != static_cast<DWORD>(i)) ++missing;
    }
  EXPECT_EQ(missing, 0);
}

// A later write clears up leftovers, but only those whose name is the store's path, then .tmp,
// then exactly six characters.
TEST_F(RegistryTest, TemporaryFilesOfDeadWritersAreRemoved) {
  ASSERT_TRUE(platform::CreateFolders(root_ + "/VEMO"));
  const std::string store = platform::RegistryFilePath();
  for (const char* suffix : {".tmpAb12Cd", ".tmpzzzzzz"}) std::ofstream(store + suffix) << "half";
  // Two near misses that must survive: one has another base name, the other has seven characters
  // after .tmp.
  const std::string other = root_ + "/VEMO/notes.tmpAb12Cd", longer = store + ".tmpAb12Cd3";
  std::ofstream(other) << "x";
  std::ofstream(longer) << "x";
  // One ordinary write is enough to set off the removal.
  ASSERT_EQ(SetDword("Software\\T", "v", 1), ERROR_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(store + ".tmpAb12Cd"));
  EXPECT_FALSE(std::filesystem::exists(store + ".tmpzzzzzz"));
  EXPECT_TRUE(std::filesystem::exists(other));  // not the store's
  EXPECT_TRUE(std::filesystem::exists(longer));
}

// Saves the three variables that decide the user's folders and restores them afterwards, so that
// tests here may change them freely.
class UserFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
      if (const char* v = std::getenv(n)) saved_.push_back({n, v});
  }
  // Clears all three before restoring, because a variable that was unset at the start is not in
  // saved_ and must end up unset again.
  void TearDown() override {
    for (const char* n : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) unsetenv(n);
    for (const auto& [n, v] : saved_) setenv(n.c_str(), v.c_str(), 1);
  }
  // Holds copies of the text, since a pointer from getenv may stop being valid once the variable
  // is changed.
  std::vector<std::pair<std::string, std::string>> saved_;
  platform::testing::TempFolder temp_;
};

TEST_F(UserFolders, WithoutHomeTheUsersHomeComesFromThePasswordDatabase) {
  for (const char* n : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) unsetenv(n);
  // Looks up the effective user, the one whose rights apply to file access.
  const passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  const std::string home = pw->pw_dir;
  EXPECT_EQ(platform::ConfigFolder(), home + "/.config");
  EXPECT_EQ(platform::DocumentsFolder(), home + "/.local/share");
  EXPECT_EQ(platform::RegistryFilePath(), home + "/.config/VEMO/registry.ini");
  // rfind with position 0 matches at the start only, so this asks that the path does not begin
  // with /tmp.
  EXPECT_EQ(platform::ConfigFolder().rfind("/tmp", 0), std::string::npos);
}

TEST_F(UserFolders, FoldersOthersCanWriteAreRefused) {
  const std::string open = temp_ / "open", sticky = temp_ / "sticky";
  for (const auto& [dir, mode] : {std::pair{open, 0777}, {sticky, 01777}}) {
    ASSERT_TRUE(platform::CreateFolders(dir));
    // The mode is set by chmod after creation because the umask would cut bits from a mode given
    // when the folder is made.
    ASSERT_EQ(chmod(dir.c_str(), static_cast<mode_t>(mode)), 0);
  }
  // The third path does not exist. Its nearest existing parent is the open folder, so the check
  // has to look upwards before anything is created.
  for (const std::string& base : {open, sticky, open + "/not/made/yet"}) {
    SCOPED_TRACE(base);
    setenv("XDG_CONFIG_HOME", base.c_str(), 1);
    setenv("XDG_DATA_HOME", base.c_str(), 1);
    EXPECT_EQ(platform::ConfigFolder(), "");
    EXPECT_EQ(platform::DocumentsFolder(), "");
    EXPECT_EQ(platform::RegistryFilePath(), "");
    EXPECT_NE(SetDword("Software\\Planted", "v", 1), ERROR_SUCCESS);
    // A refused write must not leave a VEMO folder behind either.
    EXPECT_FALSE(std::filesystem::exists(base + "/VEMO"));
  }
  // The installation record planted in such a folder is never read.
  ASSERT_TRUE(platform::CreateFolders(open + "/VEMO"));
  std::ofstream(open + "/VEMO/registry.ini") << "[HKEY_CURRENT_USER\\Software\\Planted]\n"
                                                "\"v\"=dword:00000001\n";
  setenv("XDG_CONFIG_HOME", open.c_str(), 1);
  DWORD v = 0;
  EXPECT_FALSE(GetDword("Software\\Planted", "v", &v));
  // A private folder of this user's is used.
  const std::string mine = temp_ / "mine";
  // This folder has not been made yet; a missing folder is accepted as long as the place it would
  // go is private.
  setenv("XDG_CONFIG_HOME", mine.c_str(), 1);
  EXPECT_EQ(platform::ConfigFolder(), mine);
  EXPECT_EQ(SetDword("Software\\Mine", "v", 1), ERROR_SUCCESS);
}

// Here the folder itself is acceptable, so the refusal must come from who owns the store file.
TEST_F(UserFolders, AStoreOfAnotherUserIsNeitherReadNorWritten) {
  const std::string base = temp_ / "config";
  ASSERT_TRUE(platform::CreateFolders(base + "/VEMO"));
  setenv("XDG_CONFIG_HOME", base.c_str(), 1);
  const std::string store = platform::RegistryFilePath();
  const std::string planted = "[HKEY_CURRENT_USER\\Software\\Planted]\n\"v\"=dword:00000001\n";
  // Giving a file to another user takes root's rights, so a real foreign file can be made only in
  // this branch.
  if (geteuid() == 0) {
    std::ofstream(store) << planted;
    ASSERT_EQ(chown(store.c_str(), 65534, 65534), 0);
  } else {
    // A link to a file of root's stands for a file of another user.
    std::filesystem::create_symlink("/etc/passwd", store);
  }
  // The bytes are taken before the attempts and compared afterwards, so a write that reports
  // failure but still changes the file is caught.
  const std::string before = ReadAll(store);
  DWORD v = 0;
  EXPECT_FALSE(GetDword("Software\\Planted", "v", &v));
  EXPECT_NE(SetDword("Software\\Planted", "w", 2), ERROR_SUCCESS);
  EXPECT_EQ(ReadAll(store), before);
}

}  // namespace
