/*
 * Exercises the table reader on text given directly and on a real file in a temporary folder. The
 * tables and the media root are shared by the whole process, so the fixture redirects the root
 * before each test, then drops the tables and restores the root afterwards.
 */
#include "core/game_tables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/media_files.h"
#include "platform/testing/temp_folder.h"

namespace {

class GameTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldRoot_ = GetMediaRoot();
    SetMediaRoot(folder_.path());
  }
  void TearDown() override {
    // Without this the loaded flag would stay set, and the next test would see these tables
    // instead of reading its own file.
    ShutdownGameTables();
    SetMediaRoot(oldRoot_);
  }
  platform::testing::TempFolder folder_;
  std::string oldRoot_;
};

// Sources are compiled to Shift-JIS; the file is UTF-8, so its texts are u8 literals.
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

TEST_F(GameTablesTest, SectionsRowsAndFields) {
  // The sample mixes a byte order mark, both kinds of line end, a comment ahead of the sections, a
  // stray row, blanks around fields and a section without rows.
  LoadGameTablesFromText(Utf8(
      u8"\xEF\xBB\xBF# officer rows\r\n"
      u8"stray | row before any section\n"
      "[officer_names]\n"
      "  アルバ | あるば \n"
      "\n"
      "# a comment inside\n"
      "Bren\n"
      "[stage_bytes]\n"
      "17 | 0x1f | -3 | x | 2.5\n"
      "[ empty ]\n"));
  EXPECT_EQ(GetGameTableRowCount("officer_names"), 2u);
  EXPECT_EQ(GetGameTableField("officer_names", 0, 0), Utf8(u8"アルバ"));
  EXPECT_EQ(GetGameTableField("officer_names", 0, 1), Utf8(u8"あるば"));
  EXPECT_EQ(GetGameTableField("officer_names", 1), "Bren");
  // Shift-JIS of ア (83 41).
  EXPECT_EQ(GetGameTableText("officer_names", 0).substr(0, 2), "\x83\x41");
  EXPECT_EQ(GetGameTableRowCount("empty"), 0u);

  struct Case {
    std::size_t field;
    long expected;
  } cases[] = {{0, 17}, {1, 31}, {2, -3}, {3, 99}, {4, 99}, {5, 99}};
  // "x" and "2.5" are not whole numbers and field 5 doesn't exist, so all three give 99.
  for (const Case& c : cases)
    EXPECT_EQ(GetGameTableInt("stage_bytes", 0, c.field, 99), c.expected) << c.field;
  EXPECT_DOUBLE_EQ(GetGameTableFloat("stage_bytes", 0, 4, 0.0), 2.5);
  EXPECT_DOUBLE_EQ(GetGameTableFloat("stage_bytes", 0, 3, -1.0), -1.0);
}

TEST_F(GameTablesTest, AbsentThingsGiveTheDefaults) {
  LoadGameTablesFromText("[a]\nx\n");
  // The three lookups miss at different levels: the row, the field, then the section.
  EXPECT_EQ(GetGameTableField("a", 1), "");
  EXPECT_EQ(GetGameTableField("a", 0, 1), "");
  EXPECT_EQ(GetGameTableField("b", 0), "");
  EXPECT_EQ(GetGameTableRowCount("b"), 0u);
  EXPECT_EQ(GetGameTableInt("b", 0, 0, 7), 7);
}

TEST_F(GameTablesTest, TheFileInTheInstallationFolderIsReadOnFirstUse) {
  // No file: every table empty, and no error.
  EXPECT_TRUE(InitGameTables());
  EXPECT_EQ(GetGameTableRowCount("names"), 0u);

  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next lookup.
  std::ofstream(folder_ / kGameTablesFileName) << "[names]\none\ntwo\n";
  // InitGameTables marked the tables as loaded even without a file, so only a shutdown lets the
  // lookup find the new one.
  ShutdownGameTables();
  EXPECT_EQ(GetGameTableRowCount("names"), 2u);  // loaded lazily
  EXPECT_EQ(GetGameTableField("names", 1), "two");

  // A shutdown forgets; a second start reads the file again.
  std::ofstream(folder_ / kGameTablesFileName) << "[names]\nthree\n";
  ShutdownGameTables();
  EXPECT_TRUE(InitGameTables());
  EXPECT_EQ(GetGameTableField("names", 0), "three");
}

}  // namespace
