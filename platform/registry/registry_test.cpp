#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/files/paths.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_folder.h"

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_CONFIG_HOME", root_.c_str(), 1); }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
  platform::testing::TempFolder temp_;
  std::string root_ = temp_.path();
};

TEST_F(RegistryTest, ValuesRoundTripThroughTheFile) {
  HKEY key;
  DWORD disp = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\VEMO\\Orvantide 3", 0, nullptr, 0,
                           KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &key, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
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
  DWORD size = sizeof(buf), type = 0;
  ASSERT_EQ(RegQueryValueEx(key, "citizenid", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, sizeof(id));
  EXPECT_EQ(std::memcmp(buf, id, sizeof(id)), 0);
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
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Nobody", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, SubKeysAndValuesEnumerate) {
  HKEY k;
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
  n = sizeof(name);
  ASSERT_EQ(RegEnumKeyEx(k, 1, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "{B}");
  n = sizeof(name);
  EXPECT_EQ(RegEnumKeyEx(k, 2, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(k);

  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\VEMO\\Orvantide 3\\PL", 0, nullptr, 0,
                           KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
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
  EXPECT_EQ(RegEnumValue(k, 1, name, &n, nullptr, &type, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(k);
}

TEST_F(RegistryTest, CorruptStoreReadsAsEmptyAndIsRepairedByAWrite) {
  ASSERT_TRUE(platform::CreateFolders(root_ + "/VEMO"));
  {
    std::ofstream f(platform::RegistryFilePath(), std::ios::binary);
    f << "[HKEY_CURRENT_USER\\Software\\X]\n\"a\"=dword:zz\n\"b\"=sz:\"unterminated\n\"c\"=hex:0g\n"
         "garbage\x01\x02\n[broken\n\"d\"=dword:00000007\n";
  }
  HKEY k;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\X", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  DWORD type, v, size = 4;
  for (const char* n : {"a", "b", "c", "d"})
    EXPECT_EQ(RegQueryValueEx(k, n, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_FILE_NOT_FOUND)
        << n;
  v = 3;
  ASSERT_EQ(RegSetValueEx(k, "a", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
            ERROR_SUCCESS);
  v = 0;
  ASSERT_EQ(RegQueryValueEx(k, "a", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(v, 3u);
  RegCloseKey(k);
  EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, ProfileFilesReadWriteAndDelete) {
  std::string file = root_ + "/PL.dat";
  EXPECT_EQ(GetPrivateProfileInt("PL", "0", 17, file.c_str()), 17u);
  ASSERT_TRUE(WritePrivateProfileString("PL", "0", "42", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("Other", "k", "text value", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("PL", "1", "7", file.c_str()));
  EXPECT_EQ(GetPrivateProfileInt("pl", "0", 17, file.c_str()), 42u);
  char buf[8];
  EXPECT_EQ(GetPrivateProfileString("Other", "k", "", buf, sizeof(buf), file.c_str()),
            7u);  // cut to the buffer
  EXPECT_STREQ(buf, "text va");
  ASSERT_TRUE(WritePrivateProfileString("PL", "0", nullptr, file.c_str()));
  EXPECT_EQ(GetPrivateProfileInt("PL", "0", -1, file.c_str()), static_cast<UINT>(-1));
  EXPECT_EQ(GetPrivateProfileInt("PL", "1", -1, file.c_str()), 7u);
}

}  // namespace
