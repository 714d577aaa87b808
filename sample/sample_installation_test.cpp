// The sample installation as written: every media table entry names a file it wrote (an index
// without one names none, and the game tables' "none", index 2372, stays empty), its game
// tables give the fighters' rows and the free stage select's picture row, which the program's
// readers accept, and its screens' packs hold the members and pictures their screens read.
#include "sample/sample_installation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/scenario_file.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/runner/game_over.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/data_text_format.h"
#include "battle/state/name_tables.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/state/unit_types.h"
#include "core/draw/swizzled_images.h"
#include "core/game_memory.h"
#include "core/game_tables.h"
#include "core/media_files.h"
#include "core/testing/media_root_scope.h"
#include "editor/edit_mode.h"
#include "editor/encyclopedia.h"
#include "effects/core/screen_fade.h"
#include "platform/base/dialog_text.h"
#include "platform/d3dx/image_codec.h"
#include "platform/testing/temp_folder.h"
#include "render/edit_officer_model.h"
#include "render/model_files.h"
#include "render/model_roster.h"
#include "sample/sample_battle.h"
#include "sample/sample_menus.h"
#include "sample/sample_save.h"
#include "sample/sample_scene.h"
#include "sample/sample_stage_screens.h"
#include "sample/sample_story_screens.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "scene/scene_player_overlays.h"
#include "screens/briefing_map.h"
#include "screens/campaign_stage_select.h"
#include "screens/challenge_screens.h"
#include "screens/chapter_title_card.h"
#include "screens/free_stage_select.h"
#include "screens/officer_select.h"
#include "screens/replay_map.h"
#include "screens/stage_result_screen.h"
#include "screens/stage_result_work.h"
#include "screens/stage_select_tables.h"
#include "ui/file_select.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/main_menu.h"
#include "ui/settings_menu.h"
#include "ui/title_screen.h"
#include "ui/versus_select.h"
#include "ui/versus_title.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// One installation for the suite: writing it takes seconds.
class SampleInstallation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!platform::DialogFontAvailable()) return;
    temp = new platform::testing::TempFolder;
    std::string error;
    written = sample::WriteSampleInstallation(temp->path(), &error);
    EXPECT_TRUE(written) << error;
    std::ifstream table(fs::path(temp->path()) / kMediaFileTablePath);
    for (std::string line; std::getline(table, line);) names.push_back(line);
  }
  static void TearDownTestSuite() {
    delete temp;
    temp = nullptr;
    names.clear();
  }
  void SetUp() override {
    if (!platform::DialogFontAvailable()) GTEST_SKIP() << "no font for the sample's words";
    ASSERT_TRUE(written);
  }
  // The file the table names at `index`, whole.
  static Bytes File(std::uint32_t index) {
    if (index >= names.size() || names[index].empty()) return {};
    std::ifstream in(fs::path(temp->path()) / "media" / names[index], std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // The file a screen finds by its name.
  static Bytes FileNamed(const std::string& name) {
    const auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? Bytes{} : File(static_cast<std::uint32_t>(at - names.begin()));
  }
  static inline platform::testing::TempFolder* temp = nullptr;
  static inline bool written = false;
  static inline std::vector<std::string> names;
};

// Member i of a pack, as the program's pack reader finds it.
Bytes Member(const Bytes& pack, std::uint32_t i) {
  const auto* data =
      static_cast<const std::uint8_t*>(GetPackMemberData(pack.data(), pack.size(), i));
  if (!data) return {};
  const std::size_t at = static_cast<std::size_t>(data - pack.data());
  const std::size_t size = std::min<std::size_t>(
      std::size_t{GetPackMemberBlocks(pack.data(), pack.size(), i)} * 16, pack.size() - at);
  return Bytes(data, data + size);
}
std::uint32_t Count(const Bytes& pack) { return GetPackMemberCount(pack.data(), pack.size()); }
// The width and height of a picture member.
std::pair<UINT, UINT> Size(const Bytes& picture) {
  platform::d3dx::Image image;
  if (!platform::d3dx::DecodeImage(picture.data(), picture.size(), true, &image)) return {0, 0};
  return {image.width, image.height};
}
using WH = std::pair<UINT, UINT>;
// The word-bright texels (every channel above 0xC0, mostly opaque) of a picture member in the
// rectangle [x0, x1) x [y0, y1): the sample's words are drawn near white.
int WordTexels(const Bytes& picture, int x0, int y0, int x1, int y1) {
  platform::d3dx::Image image;
  if (!platform::d3dx::DecodeImage(picture.data(), picture.size(), false, &image)) return -1;
  int n = 0;
  for (int y = std::max(y0, 0); y < std::min<int>(y1, int(image.height)); ++y)
    for (int x = std::max(x0, 0); x < std::min<int>(x1, int(image.width)); ++x) {
      const std::uint32_t c = image.argb[std::size_t(y) * image.width + std::size_t(x)];
      n += (c >> 24) > 0x80 && (c >> 16 & 0xFF) > 0xC0 && (c >> 8 & 0xFF) > 0xC0 &&
           (c & 0xFF) > 0xC0;
    }
  return n;
}
// Word texels of the time-up words' pale blue.
int PaleBlueTexels(const Bytes& picture) {
  platform::d3dx::Image image;
  if (!platform::d3dx::DecodeImage(picture.data(), picture.size(), false, &image)) return -1;
  int n = 0;
  for (std::uint32_t c : image.argb)
    n += (c >> 24) > 0x80 && (c & 0xFF) > 0xF0 && (c & 0xFF) > (c >> 16 & 0xFF) + 0x20;
  return n;
}
// The texels of the rectangle that hide what lies under them (alpha above a quarter).
int OpaqueTexels(const Bytes& picture, int x0, int y0, int x1, int y1) {
  platform::d3dx::Image image;
  if (!platform::d3dx::DecodeImage(picture.data(), picture.size(), false, &image)) return -1;
  int n = 0;
  for (int y = std::max(y0, 0); y < std::min<int>(y1, int(image.height)); ++y)
    for (int x = std::max(x0, 0); x < std::min<int>(x1, int(image.width)); ++x)
      n += (image.argb[std::size_t(y) * image.width + std::size_t(x)] >> 24) > 0x40;
  return n;
}
// A pack of `count` packs whose member `member` holds pictures of the given sizes.
void ExpectPackOfPacks(const Bytes& file, int count, int member, const std::vector<WH>& sizes) {
  ASSERT_EQ(Count(file), static_cast<std::uint32_t>(count));
  const Bytes inner = Member(file, static_cast<std::uint32_t>(member));
  ASSERT_EQ(Count(inner), sizes.size());
  for (std::uint32_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(Size(Member(inner, i)), sizes[i]) << i;
}

TEST_F(SampleInstallation, EveryTableEntryNamesAWrittenFileAndTheTablesAreRead) {
  const fs::path root(temp->path());
  ASSERT_GT(names.size(), std::size_t{kNoMediaFile});
  EXPECT_EQ(names[kNoMediaFile], "");
  int files = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    ++files;
    EXPECT_TRUE(fs::is_regular_file(root / "media" / names[i])) << i << ": " << names[i];
  }
  EXPECT_GT(files, 500);
  for (const char* path : {"media/bgm/wbs4/BG00_4ch.wbs", "media/data/sound/se/system.pchd",
                           "media/data/etc/resource.bin"})
    EXPECT_TRUE(fs::is_regular_file(root / path)) << path;

  // The tables as the program reads them: the fighters' model type and body, the free select's
  // roles.
  screen_testing::MediaRootScope mediaRoot;
  SetMediaRoot(temp->path());
  ASSERT_TRUE(InitGameTables());
  testing::internal::CaptureStdout();
  LoadModelFileTables();
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(GetModelKindRow(0).normalSetFile,
            static_cast<std::int16_t>(synthetic_stage::kFighterFileFirst));
  EXPECT_EQ(GetOfficerFileRow(0).pairs[0][0], static_cast<std::int16_t>(sample::kFighterBodyFile));
  EXPECT_EQ(GetGameTableInt("free_select_pictures", 0, 5, -1), 5);
  const long markers = GetGameTableInt("map_marker_mesh_file", 0, 0, -1);
  ASSERT_GT(markers, 0);
  ASSERT_LT(static_cast<std::size_t>(markers), names.size());
  EXPECT_NE(names[static_cast<std::size_t>(markers)], "");
  EXPECT_EQ(said.find("model_kind_rows"), std::string::npos) << said;
  // Every name the screens show, as double-byte text of at most five characters.
  InitNameTables();
  EXPECT_STREQ(GetOfficerName(0), "武将０");
  EXPECT_STREQ(GetOfficerName(287), "武将２８７");
  // The battles' enemy commander's own name, each character a glyph of the game's font, as the
  // target panel draws it.
  const char* commander = GetOfficerName(synthetic_stage::kCommanderNameId);
  EXPECT_STREQ(commander, "敵総大将");
  for (const auto* c = reinterpret_cast<const unsigned char*>(commander); c[0] && c[1]; c += 2) {
    const std::uint32_t code = std::uint32_t{c[0]} << 8 | c[1];
    const int glyph = LookupGlyphIndex(code);
    EXPECT_TRUE(glyph < kGlyphCodeCount && GlyphCodeTable[glyph] == code) << std::hex << code;
  }
  EXPECT_STREQ(GetOfficerNameReading(287), "ブショウ");
  EXPECT_STREQ(GetArmyName(17), "第１８軍");
  EXPECT_STREQ(GetWeaponName(46, 3), "武器１８８");
  EXPECT_STREQ(GetWeaponNameReading(46, 3), "ブキ");
  ShutdownGameTables();
  InitNameTables();  // the empty names again

  testing::internal::CaptureStdout();
  LoadModelFileTables();  // the neutral rows again
  testing::internal::GetCapturedStdout();
}

// The fighters' action table as the sample writes it, read as 16-byte entries (the next action
// at byte 8, the motion number at 4) to the file's end: the felled lie down, the struck and the
// lying struck go on, and each fall, lying and rise plays a motion of its own.
TEST_F(SampleInstallation, TheFightersActionsLeadTheFallenToLyingAndTheStruckOn) {
  screen_testing::MediaRootScope mediaRoot;
  SetMediaRoot(temp->path());
  ASSERT_TRUE(InitGameTables());
  testing::internal::CaptureStdout();
  LoadModelFileTables();
  testing::internal::GetCapturedStdout();
  const Bytes table = File(static_cast<std::uint32_t>(GetModelKindRow(0).actionTableFile));
  ShutdownGameTables();
  testing::internal::CaptureStdout();
  LoadModelFileTables();
  testing::internal::GetCapturedStdout();
  constexpr std::size_t kEntry = 16;
  ASSERT_GE(table.size() / kEntry, std::size_t{150}) << "no entry for every basic action";
  const auto next = [&](int a) { return int{table[kEntry * std::size_t(a) + 8]}; };
  const auto motion = [&](int a) {
    std::int32_t m;
    std::memcpy(&m, &table[kEntry * std::size_t(a) + 4], 4);
    return m;
  };
  const int idleMotion = motion(0);
  for (int death : {37, 38, 116, 117, 118, 119}) {
    SCOPED_TRACE(death);
    EXPECT_TRUE(next(death) == 47 || next(death) == 48) << next(death);
    EXPECT_NE(motion(death), idleMotion) << "a fall of its own";
  }
  for (int a : {17, 18, 103, 104}) EXPECT_NE(next(a), a) << a;
  for (int a : {47, 48}) {
    EXPECT_EQ(next(a), a) << "lying goes on until he rises or fades";
    EXPECT_NE(motion(a), idleMotion) << a;
  }
  for (int a : {103, 104}) EXPECT_TRUE(next(a) == 47 || next(a) == 48) << a;
  for (int a : {17, 18, 122, 124}) EXPECT_EQ(next(a), 0) << a;
}

// The unit types as the sample writes them and the program reads them. On every level of the
// battle (difficulty and stage level together) each enemy unit's type and the commander's are
// worth merit, the commander's more: a fall earns 100 points of a type's merit, a strike 2 or 4,
// and even 2 of them earn more than the 4 that the merit pop-up leaves unshown.
TEST_F(SampleInstallation, TheEnemysUnitTypesAreWorthMeritThatShows) {
  unit_type_testing::TestUnitTypeTable types(File(kUnitDataFileIndex));
  ASSERT_GT(GetUnitTypeCount(), synthetic_stage::kCommanderType);
  const int difficulty = GetBattleDifficulty(), stageLevel = GetStageLevel();
  for (int level = 0; level <= 7; ++level) {
    SetBattleDifficulty(std::min(level, 4));
    SetStageLevel(level - std::min(level, 4));
    const int commander = GetUnitTypeExperience(synthetic_stage::kCommanderType);
    for (int row = synthetic_stage::kEnemyFirstType; row < synthetic_stage::kEnemyFirstType + 10;
         ++row) {
      const int merit = GetUnitTypeExperience(row);
      EXPECT_GT(merit * 2 / 100, 4) << "level " << level << ", type " << row;
      EXPECT_GT(commander, merit) << "level " << level << ", type " << row;
    }
  }
  SetBattleDifficulty(difficulty);
  SetStageLevel(stageLevel);
}

// A side's lists in a stage's unit section: the slots (16 bytes: the leader slot at 0, the
// start x and z at 2 and 4 in hundreds, the base cell at 8) and the leader entries (12 bytes:
// the leader type at 2, the member count at 6, the class at 7, the kind at 8).
struct StageSideLists {
  struct Slot {
    int leader, x, z, baseX, baseZ;
  };
  struct Leader {
    int type, members, leaderClass, kind;
  };
  std::vector<Slot> slots;
  std::vector<Leader> leaders;
};
std::uint32_t SectionU32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
int SectionI16(const std::uint8_t* p) {
  std::int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
// Side `side` of the section, its list offsets at 4 + 8 x side (slots) and 8 + 8 x side
// (leaders); each list a count and its entries. False when a list leaves the section.
bool ReadStageSide(const std::uint8_t* section, std::size_t bytes, int side, StageSideLists* out) {
  const auto list = [&](std::size_t header, std::size_t size, auto&& each) {
    if (header + 4 > bytes) return false;
    const std::size_t at = SectionU32(section + header);
    if (at + 4 > bytes) return false;
    const std::size_t count = SectionU32(section + at);
    if (count > (bytes - at - 4) / size) return false;
    for (std::size_t i = 0; i < count; ++i) each(section + at + 4 + size * i);
    return true;
  };
  return list(4 + 8 * std::size_t(side), 16,
              [&](const std::uint8_t* e) {
                out->slots.push_back({e[0], SectionI16(e + 2), SectionI16(e + 4), e[8], e[9]});
              }) &&
         list(8 + 8 * std::size_t(side), 12, [&](const std::uint8_t* e) {
           out->leaders.push_back({SectionI16(e + 2), e[6], e[7], e[8]});
         });
}

// Every story and free stage's order of battle, read back from its scenario file, leader entry
// by leader entry as what its slot is: the enemy's first unit the army's commander (class 1);
// the officers' units on foot (kind 1), officers of class 2 to 4, each based at its start cell;
// side 0's last seven slots the players' own (class 0, kind 0, alone), their bodyguards' (class
// 5) and the volunteer's, side 1's last the rival's, both unused and their leader entries the
// last of their side's, as an inserted officer takes them (class 3, kind 1).
TEST_F(SampleInstallation, TheStagesPlaceTheirUnitsAsAGamesStageDoes) {
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  int stages = 0;
  for (int stage = 0; stage < kFirstVersusStage; ++stage) {
    if (FindBattleOfStage(stage) == kNoBattle) continue;
    SCOPED_TRACE("stage " + std::to_string(stage));
    const Bytes file = File(kScenarioFileFirst + static_cast<std::uint32_t>(stage));
    ASSERT_TRUE(LoadScenarioFileFromMemory(file.data(), file.size(), stage));
    std::size_t bytes = 0;
    const std::uint8_t* section = GetScenarioUnitPlacementSection(&bytes);
    ASSERT_NE(section, nullptr);
    StageSideLists sides[2];
    ASSERT_TRUE(ReadStageSide(section, bytes, 0, &sides[0]) &&
                ReadStageSide(section, bytes, 1, &sides[1]));
    FreeScenarioFile();
    ++stages;
    for (int side = 0; side < 2; ++side) {
      const StageSideLists& s = sides[side];
      const int n = static_cast<int>(s.slots.size());
      ASSERT_GE(n, side == 0 ? 8 : 2);
      for (int i = 0; i < n; ++i) {
        SCOPED_TRACE("side " + std::to_string(side) + ", slot " + std::to_string(i));
        const StageSideLists::Slot& slot = s.slots[std::size_t(i)];
        const bool inserted = i == n - 1;
        if (inserted) {
          EXPECT_EQ(slot.leader, 255) << "the insertion slot is in use";
          const StageSideLists::Leader& last = s.leaders.back();
          EXPECT_EQ(last.leaderClass, 3);
          EXPECT_EQ(last.kind, 1);
          EXPECT_EQ(last.members, 1);
          continue;
        }
        ASSERT_LT(slot.leader, static_cast<int>(s.leaders.size()));
        const StageSideLists::Leader& leader = s.leaders[std::size_t(slot.leader)];
        EXPECT_EQ(slot.baseX, slot.x / 50);
        EXPECT_EQ(slot.baseZ, slot.z / 50);
        if (side == 0 && i >= n - 7 && i <= n - 4) {
          EXPECT_EQ(leader.leaderClass, 0) << "a player's slot";
          EXPECT_EQ(leader.kind, 0);
          EXPECT_EQ(leader.members, 1);
        } else if (side == 0 && i >= n - 3) {
          EXPECT_EQ(leader.leaderClass, 5) << "a bodyguard slot";
          EXPECT_EQ(leader.kind, 1);
        } else if (side == 1 && i == 0) {
          EXPECT_EQ(leader.leaderClass, 1) << "the commander";
          EXPECT_EQ(leader.kind, 1);
          EXPECT_EQ(leader.type, synthetic_stage::kCommanderType);
        } else {
          EXPECT_GE(leader.leaderClass, 2) << "an officer's unit";
          EXPECT_LE(leader.leaderClass, 4);
          EXPECT_EQ(leader.kind, 1);
        }
      }
    }
  }
  EXPECT_GT(stages, 80);
}

// Every battle message of the sample as the battle reads it (the start-up load, the battle's
// block, the game's readers): the situation texts with the text form's chime and window-kind
// digits first, and the dialogue lines of the sample's one voice set (the officers', the lines
// to the player, the enemy's, the bodyguards', the generic one), each of words whose every
// character, the first above all, is a glyph of the game's font, so the message band draws the
// line whole.
TEST_F(SampleInstallation, EveryBattleMessageReadsWholeInTheGamesFont) {
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  ResetBattleSession();
  const Bytes messages = File(kSystemMessageFileId);
  ASSERT_TRUE(LoadSystemMessagesFromImage(messages.data(), messages.size()));
  for (int side = 0; side < 2; ++side) SetVoiceSetEntry(side, 0, 0);
  ResetBattleMessagesFromImage(messages.data(), messages.size());
  // The glyph the font draws for a character: a fixed glyph only ever draws its own code.
  const auto drawn = [](std::uint32_t code) {
    const int glyph = LookupGlyphIndex(code);
    return glyph < kGlyphCodeCount ? GlyphCodeTable[glyph] : code;
  };
  // Double-byte words only, as the band draws them, from the first character on.
  const auto expectWhole = [&](const char* shown) {
    const auto* c = reinterpret_cast<const unsigned char*>(shown);
    ASSERT_NE(c[0], 0) << "no words";
    for (std::size_t i = 0; c[i]; i += 2) {
      ASSERT_TRUE(IsShiftJisLeadByte(c[i]) && c[i + 1]) << "byte " << i;
      const std::uint32_t code = std::uint32_t{c[i]} << 8 | c[i + 1];
      EXPECT_EQ(drawn(code), code) << "character " << i / 2 << " is not in the font";
    }
  };
  char shown[kBattleMessageTextBytes];
  int lines = 0;
  for (int n = 0; const char* text = GetSituationTextRaw(n); ++n, ++lines) {
    SCOPED_TRACE("text " + std::to_string(n));
    ASSERT_GE(std::strlen(text), 2u);
    EXPECT_TRUE(text[0] >= '0' && text[0] <= '4') << "chime " << text[0];
    EXPECT_TRUE(text[1] >= '0' && text[1] <= '3') << "window kind " << text[1];
    GetSituationText(shown, n, true);
    if (n == 0) {
      EXPECT_STREQ(shown, "サンプルの戦い");
    }
    expectWhole(shown);
  }
  // Every text number the messages use (0..31) has a line.
  EXPECT_GE(lines, 32);
  constexpr int kNoAddressee = 44;
  for (int column = 0; column < 19; ++column) {
    SCOPED_TRACE("officer's line " + std::to_string(column));
    shown[0] = 0;
    GetOfficerLine(shown, 0, column, kNoAddressee);
    expectWhole(shown);
  }
  for (int column = 0; column < 14; ++column) {
    SCOPED_TRACE("line " + std::to_string(column) + " to the player, and the enemy's");
    shown[0] = 0;
    GetAllyLineToPlayer(shown, 0, column, kNoAddressee);
    expectWhole(shown);
    shown[0] = 0;
    GetEnemyLine(shown, 0, column, kNoAddressee);
    expectWhole(shown);
  }
  for (int block = 0; block < 2; ++block)
    for (int column = 0; column < 5; ++column) {
      SCOPED_TRACE("bodyguard's line " + std::to_string(column));
      shown[0] = 0;
      GetBodyguardLine(shown, block, column);
      expectWhole(shown);
    }
  shown[0] = 0;
  GetGenericLine(shown, 0);
  expectWhole(shown);
  ShutdownBattleMessages();
  for (int side = 0; side < 2; ++side) SetVoiceSetEntry(side, 0, kNoVoiceSet);
}

// The tables a screen draws words from: the challenge pause menu's four labels and its values'
// labels in the UI skin's ASCII font, and the battle-end banner's packs of eight 256 x 64
// pictures (a glow and a picture for each result kind): one for the story and free battles, one
// for versus and one for the challenge, whose kinds mean other results. The time-up pictures
// (story kind 1, versus and challenge kind 2) carry their words in the pale blue that no other
// result takes.
TEST_F(SampleInstallation, TheGameTablesGiveThePauseRowsAndTheBattleEndBanner) {
  screen_testing::MediaRootScope mediaRoot;
  SetMediaRoot(temp->path());
  ASSERT_TRUE(InitGameTables());
  ASSERT_EQ(GetGameTableRowCount("pause_menu_rows"), 4u);
  for (std::size_t row = 0; row < 4; ++row) {
    const std::string label = GetGameTableField("pause_menu_rows", row);
    EXPECT_FALSE(label.empty()) << row;
    for (char c : label) EXPECT_TRUE(c >= 0x20 && c <= 0x5F) << row << ": " << label;
  }
  // Each course's value and record with their labels, in the same font.
  ASSERT_EQ(GetGameTableRowCount("pause_value_labels"), 4u);
  for (std::size_t course = 0; course < 4; ++course)
    for (std::size_t k = 0; k < 2; ++k) {
      const std::string label = GetGameTableField("pause_value_labels", course, k);
      EXPECT_FALSE(label.empty()) << course << ", " << k;
      for (char c : label) EXPECT_TRUE(c >= 0x20 && c <= 0x5F) << course << ": " << label;
    }
  constexpr char kBanner[] = "battle_end_banner_pictures";
  ASSERT_EQ(GetGameTableRowCount(kBanner), 3u);
  struct Row {
    long file, first, modeKind;
  } rows[3];
  for (std::size_t r = 0; r < 3; ++r)
    rows[r] = {GetGameTableInt(kBanner, r, 0, -1), GetGameTableInt(kBanner, r, 1, -1),
               GetGameTableInt(kBanner, r, 2, -1)};
  ShutdownGameTables();
  const long modeKinds[3] = {-1, 6, 7}, timeUpKinds[3] = {1, 2, 2};
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(rows[r].modeKind, modeKinds[r]);
    ASSERT_GE(rows[r].file, 0);
    ASSERT_GE(rows[r].first, 0);
    const Bytes banner = File(static_cast<std::uint32_t>(rows[r].file));
    const auto first = static_cast<std::uint32_t>(rows[r].first);
    ASSERT_GE(Count(banner), first + 8);
    for (std::uint32_t k = 0; k < 8; ++k)
      EXPECT_EQ(Size(Member(banner, first + k)), (WH{256, 64})) << k;
    // The pictures (odd members) carry the result's words.
    for (std::uint32_t kind = 0; kind < 4; ++kind) {
      const Bytes picture = Member(banner, first + 2 * kind + 1);
      EXPECT_GT(WordTexels(picture, 0, 0, 256, 64), 100) << kind;
      EXPECT_EQ(PaleBlueTexels(picture) > 100,
                kind == std::uint32_t(timeUpKinds[r]) || (r == 1 && kind == 3))
          << kind;
    }
  }
}

// A picture member decoded (empty when it is no picture).
platform::d3dx::Image Decoded(const Bytes& picture) {
  platform::d3dx::Image image;
  if (!platform::d3dx::DecodeImage(picture.data(), picture.size(), false, &image)) return {};
  return image;
}
std::uint32_t At(const platform::d3dx::Image& image, int x, int y) {
  return image.argb[std::size_t(y) * image.width + std::size_t(x)];
}
// The texel drawn over an opaque background at its own alpha.
std::uint32_t Over(std::uint32_t argb, std::uint32_t background) {
  const std::uint32_t a = argb >> 24;
  std::uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8)
    out |= ((argb >> shift & 0xFF) * a + (background >> shift & 0xFF) * (255 - a)) / 255 << shift;
  return out;
}
// The contrast ratio of two opaque colours, as the web's accessibility guidance measures it.
double Contrast(std::uint32_t a, std::uint32_t b) {
  const auto luminance = [](std::uint32_t rgb) {
    double l = 0;
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
      const double c = double(rgb >> (16 - 8 * i) & 0xFF) / 255;
      l += weights[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return l;
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a cursor, frame or window lies on stays readable and what it leaves out stays clear:
// the highlight box's middle keeps white words readable on the darkest and the lightest panels
// under it while its rims are lit; the ASCII font is outlined for the bands it is drawn on and
// keeps each glyph off its cell's edge; the bar strip's edge is opaque and its body faint, over
// the cell a cursor frame holds; the message window hides what lies under its box and stops ten
// texels beyond it; the settings frame and cursor let the number, face or label they frame show
// through; the viewers' list numbers keep inside their cursor frame; the editor's side pictures
// keep their words in the margin left of the rows, stat bars and keyboard.
TEST_F(SampleInstallation, CursorsFramesAndWindowsKeepWhatTheyLieOnReadable) {
  const Bytes skin = File(kSkinFile[0]);
  ASSERT_EQ(Count(skin), std::uint32_t(kUiSkinImageCount));
  const auto highlight = Decoded(Member(skin, kSkinHighlightBox));
  ASSERT_EQ(highlight.width, 32u);
  for (int y : {0, 31}) {
    EXPECT_GE(At(highlight, 16, y) >> 24, 0xF0u) << y;
    EXPECT_GT(Contrast(At(highlight, 16, y), 0x182030), 7.0) << y;
  }
  for (int y = 4; y < 28; ++y)
    for (std::uint32_t panel : {0x182030u, 0x506078u})
      EXPECT_GE(Contrast(0xFFFFFF, Over(At(highlight, 16, y), panel)), 4.5) << y << " " << panel;

  const auto ascii = Decoded(Member(skin, kSkinAsciiFont));
  for (char c = 'A'; c <= 'Z'; ++c) {
    const int cell = c - 0x20, x0 = cell % 8 * 16, y0 = cell / 8 * 16;
    int white = 0, dark = 0;
    for (int y = y0; y < y0 + 16; ++y)
      for (int x = x0; x < x0 + 16; ++x) {
        const std::uint32_t t = At(ascii, x, y);
        if (t >> 24 < 0xC0) continue;
        white += Contrast(t & 0xFFFFFF, 0xFFFFFF) < 1.5;
        dark += Contrast(t & 0xFFFFFF, 0xFFFFFF) > 10;
      }
    EXPECT_GE(white, 3) << c;
    EXPECT_GE(dark, white) << c;
  }
  // Each glyph keeps a clear texel round it inside its cell: the labels sample whole cells with
  // linear filtering (and the quads one column and row past them), so ink on a cell's edge shows
  // as a mark on the glyph beside or below.
  for (int cell = 0; cell < 64; ++cell) {
    const int x0 = cell % 8 * 16, y0 = cell / 8 * 16;
    for (int k = 0; k < 16; ++k)
      for (const auto& [x, y] : {std::pair{x0 + k, y0}, std::pair{x0 + k, y0 + 15},
                                 std::pair{x0, y0 + k}, std::pair{x0 + 15, y0 + k}})
        EXPECT_EQ(At(ascii, x, y) >> 24, 0u) << "cell " << cell << " at " << x << ", " << y;
  }

  // The name keyboard's cursor frame stands out on the keyboard's mid-grey panel.
  const auto bar = Decoded(Member(skin, kSkinBarFrame));
  for (int y = 0; y < 4; ++y) EXPECT_EQ(At(bar, 4, y) >> 24, 0xFFu) << y;
  for (int y = 0; y < 2; ++y) EXPECT_GE(Contrast(At(bar, 4, y) & 0xFFFFFF, 0x808080), 2.4) << y;
  EXPECT_LE(At(bar, 28, 2) >> 24, 0x40u);

  const auto window = Decoded(Member(skin, kSkinMessageFrame));
  ASSERT_EQ(window.width, 72u);
  for (int y = 24; y < 48; ++y)
    for (int x = 24; x < 48; ++x) ASSERT_GE(At(window, x, y) >> 24, 0xF0u) << x << ", " << y;
  for (int k = 0; k < 72; ++k)
    for (int d = 0; d < 24 - 10; ++d) {
      ASSERT_EQ(At(window, d, k) >> 24, 0u) << d << ", " << k;
      ASSERT_EQ(At(window, k, 71 - d) >> 24, 0u) << k << ", " << 71 - d;
    }

  const Bytes settings = File(kSettingsPackFile[0]);
  const auto frame = Decoded(Member(settings, kPicFrame));
  EXPECT_EQ(At(frame, 0, 16) >> 24, 0xFFu);
  for (int y = 8; y < 24; ++y) EXPECT_LE(At(frame, 16, y) >> 24, 0x40u) << y;
  const auto cursor = Decoded(Member(settings, kPicCursor));
  EXPECT_GE(At(cursor, 16, 0) >> 24, 0xC0u);
  for (int y = 6; y < 26; ++y) EXPECT_LE(At(cursor, 16, y) >> 24, 0x40u) << y;
  for (int strip : {kPicMovieStrips, kPicMovieStrips + 2, kPicSceneStrips + 1}) {
    const Bytes numbers = Member(settings, std::uint32_t(strip));
    EXPECT_EQ(WordTexels(numbers, 0, 0, 10, 304), 0) << strip;
    EXPECT_EQ(WordTexels(numbers, 54, 0, 64, 304), 0) << strip;
    for (int row = 0; row < 10; ++row)
      EXPECT_GT(WordTexels(numbers, 10, 30 * row, 54, 30 * row + 30), 10) << strip << " " << row;
  }

  const Bytes pictures = Member(File(kEditArchiveFile[0]), 0);
  for (const auto& [member, size] : {std::pair{12u, WH{184, 224}}, std::pair{16u, WH{128, 200}}}) {
    const Bytes side = Member(pictures, member);
    EXPECT_EQ(Size(side), size) << member;
    EXPECT_EQ(WordTexels(side, 16, 0, int(size.first), int(size.second)), 0) << member;
    EXPECT_GT(WordTexels(side, 0, 0, 16, int(size.second)), 30) << member;
  }
}

// The screen wipe lays its picture's left end (u 0.05) against its solid part and its right end
// (u 0.95) against the picture it uncovers, running either way: the picture fades from solid to
// clear along it, so the wipe's edge is soft and steps nowhere.
TEST_F(SampleInstallation, TheWipesEdgeFadesFromItsSolidPartToClear) {
  std::ifstream in(fs::path(temp->path()) / "media" / kScreenFadeTextureName, std::ios::binary);
  const auto edge = Decoded(Bytes(std::istreambuf_iterator<char>(in), {}));
  ASSERT_GT(edge.width, 1u);
  const int row = int(edge.height / 2);
  const auto alphaAt = [&](double u) { return At(edge, int(u * edge.width), row) >> 24; };
  EXPECT_GE(alphaAt(0.05), 0xF0u);
  EXPECT_LE(alphaAt(0.95), 0x10u);
  int rises = 0;
  for (int x = 1; x < int(edge.width); ++x)
    rises += At(edge, x, row) >> 24 > At(edge, x - 1, row) >> 24;
  EXPECT_EQ(rises, 0) << "columns where the edge turns more solid away from the solid part";
}

// The pictures put their words where their screens show them: the free select's scenario names
// right of the wheel's clipped edge, a stage's title strip clear of the pictures beside it, the
// versus stage cards right of the carousel's edge, the encyclopedia's group labels left of the
// categories that unfold over them; the settings' input page pictures and cast editor titles, the
// main menu's story choices and the file select's rows carry words.
TEST_F(SampleInstallation, TheScreensPicturesKeepTheirWordsWhereTheScreensShowThem) {
  for (int q = 0; q < 2; ++q) {
    SCOPED_TRACE(q ? "high" : "low");
    const Bytes freeSelect = FileNamed(sample::kFreeSelectPackNames[q]);
    for (std::uint32_t strip = 0; strip < 2; ++strip) {
      const Bytes names = Member(freeSelect, strip);
      EXPECT_EQ(WordTexels(names, 0, 0, 32, 9 * 96), 0) << strip;
      EXPECT_GT(WordTexels(names, 32, 0, 240, 96), 100) << strip;
    }
    // The stages' descriptions, which the stage list shows.
    const Bytes texts = Member(freeSelect, kFreeSelectTextMember);
    EXPECT_STREQ(GetStageDescription(texts.data(), texts.size(), 0), "敵の総大将を倒せ。");

    // A stage's title strip: the result's banner ends over its left end, the mode label
    // starts over its right end, and on the pause screen, where the strip lies at (48, 24), the
    // battle's "Esc" label, seven glyphs of 12, lies over (40..124, 40..52): every stage's.
    const Bytes stageScreens = File(kStageScreenFile[q]);
    for (std::uint32_t stage = 0; stage < Count(stageScreens); ++stage) {
      const Bytes title = Member(Member(stageScreens, stage), 1);
      EXPECT_EQ(OpaqueTexels(title, 0, 0, 8, 32), 0) << stage;
      EXPECT_EQ(OpaqueTexels(title, 184, 0, 192, 32), 0) << stage;
      EXPECT_EQ(WordTexels(title, 0, 0, 80, 32), 0) << stage;
      EXPECT_EQ(WordTexels(title, 160, 0, 192, 32), 0) << stage;
      EXPECT_GT(WordTexels(title, 80, 0, 160, 32), 50) << stage;
    }

    const Bytes versus = File(kVersusSelectPackFile[q]);
    const Bytes cards = Member(versus, 1);
    EXPECT_EQ(WordTexels(cards, 0, 0, 57, 416), 0);
    EXPECT_GT(WordTexels(cards, 57, 0, 200, 104), 100);
    for (std::uint32_t s = 2; s < 6; ++s) {
      EXPECT_EQ(Size(Member(versus, s)), (WH(kVersusStagePictureWidth, kVersusStagePictureHeight)));
      EXPECT_GT(WordTexels(Member(versus, s), 0, 112, 216, 336), 100) << s;
    }
    EXPECT_EQ(Size(Member(versus, 7)), (WH(kVersusDiscSize, kVersusDiscSize)));

    const Bytes groups = Member(File(kEncyclopediaDataFile[q]), 2);
    EXPECT_EQ(WordTexels(groups, 108, 0, 400, 160), 0);
    for (int g = 0; g < 4; ++g) EXPECT_GT(WordTexels(groups, 0, 40 * g, 108, 40 * g + 40), 50);

    const Bytes settings = File(kSettingsPackFile[q]);
    // The sound page's four rows, each labelled from the sheet's row below its own.
    const Bytes soundLabels = Member(settings, kPicSoundLabels);
    for (int row = 0; row < 4; ++row)
      EXPECT_GT(WordTexels(soundLabels, 0, 30 * (row + 1), 216, 30 * (row + 2)), 50) << row;
    // The cast editor's title (the title sheet's row 9) and its captions.
    EXPECT_GT(WordTexels(Member(settings, kPicTitleSheet), 0, 48 * 9, 240, 48 * 10), 50);
    const Bytes captions = Member(settings, kPicCastCaptions);
    EXPECT_EQ(Size(captions), (WH(258, 98)));
    EXPECT_GT(WordTexels(captions, 0, kCastCaptionTop, 258, kCastCaptionTop + 38), 50);
    EXPECT_GT(WordTexels(captions, 0, kRolesCaptionTop, 256, kRolesCaptionTop + 20), 50);
    for (int variant : {kIllustrationChoice, kIllustrationMarkers, kIllustrationHeaders}) {
      const SettingsPictureSize size = GetSettingsPictureSize(kPicIllustrations, variant);
      const Bytes picture = Member(settings, std::uint32_t(kIllustrationGroupFirst + variant - 1));
      EXPECT_EQ(Size(picture), (WH(size.width, size.height))) << variant;
      EXPECT_GT(WordTexels(picture, 0, 0, size.width, size.height), 20) << variant;
    }

    // The main menu's parts: the story panel's two choices carry their words.
    const Bytes parts = Member(File(kTitlePackFile[q]), kTitlePictures + 2);
    EXPECT_EQ(Size(parts), (WH(kMenuPartsWidth, kMenuPartsHeight)));
    for (int k = 0; k < 2; ++k)
      EXPECT_GT(WordTexels(parts, kMenuChoiceWidth * k, kMenuChoiceTop, kMenuChoiceWidth * (k + 1),
                           kMenuChoiceTop + kMenuChoiceHeight),
                100)
          << "story choice " << k;

    const Bytes files = File(kFileSelectPictureFile[q]);
    ASSERT_EQ(Count(files), std::uint32_t(kFileSelectPictures));
    const std::pair<int, WH> sizes[] = {
        {kFileSelectBanner, {256, 48}},        {kFileSelectKinds, {64, 80}},
        {kFileSelectEmptyRow, {192, 24}},      {kFileSelectSummaryA, {256, 24}},
        {kFileSelectSummaryB + 56, {256, 24}}, {kFileSelectBattles[0], {144, 24}},
        {kFileSelectBattles[1] + 49, {96, 24}}};
    for (const auto& [member, size] : sizes) {
      const Bytes picture = Member(files, std::uint32_t(member));
      EXPECT_EQ(Size(picture), size) << member;
      EXPECT_GT(WordTexels(picture, 0, 0, int(size.first), int(size.second)), 20) << member;
    }
    // A battle's two pictures keep their words inside, the longest names too.
    for (int b = 0; b < kFileSelectBattleCount; ++b)
      for (const auto& [first, width] :
           {std::pair{kFileSelectBattles[0], 144}, {kFileSelectBattles[1], 96}})
        EXPECT_EQ(OpaqueTexels(Member(files, std::uint32_t(first + b)), width - 2, 0, width, 24), 0)
            << first + b;
  }
}

// The packs of the stages' screens by the layouts their screens read: the extra skin sets, the
// stage screen pack, the weapon pictures, the versus name plates, the versus and challenge
// screens' packs, the game over, the officer select's pictures, the chapter title cards and the
// campaign stage select's chapter maps, in both qualities.
TEST_F(SampleInstallation, TheStageScreensPacksHoldWhatTheScreensRead) {
  for (int q = 0; q < 2; ++q) {
    SCOPED_TRACE(q ? "high" : "low");
    const Bytes station2 = File(kStation2File[q]), stationx = File(kStationxFile[q]);
    EXPECT_EQ(Count(station2), 11u);
    EXPECT_EQ(Size(Member(station2, 1)), (WH{128, 352}));  // 11 tab labels of 32
    EXPECT_EQ(Size(Member(station2, 4)), (WH{128, 48}));   // the conditions' labels
    EXPECT_EQ(Size(Member(station2, 6)), (WH{256, 48}));   // 8 guard colours of 64 x 24
    EXPECT_EQ(Size(Member(station2, 7)), (WH{192, 96}));   // 3 options of 32
    EXPECT_EQ(Count(stationx), 7u);
    EXPECT_EQ(Size(Member(stationx, 2)), (WH{128, 144}));  // 6 menu labels of 24
    EXPECT_EQ(Size(Member(stationx, 5)), (WH{168, 40}));
    // The stage result's banners, count panel, weapon panel and labels sheet.
    const Bytes result = File(kStageResultPackFile[q]);
    ASSERT_EQ(Count(result), std::size_t(kStageResultPackMembers));
    EXPECT_EQ(Size(Member(result, 3)), (WH{256, 48}));
    EXPECT_EQ(Size(Member(result, stage_result::kItemCountPicture)), (WH{176, 64}));
    EXPECT_EQ(Size(Member(result, stage_result::kWeaponPanelPicture)), (WH{400, 224}));
    EXPECT_EQ(
        Size(Member(result, stage_result::kLabelsPicture)),
        (WH{stage_result::kLabelWidth, stage_result::kLabelHeight * stage_result::kLabelRows}));

    ExpectPackOfPacks(File(kStageScreenFile[q]), 97, 96,
                      {{320, 56}, {192, 32}, {72, 24}, {72, 24}});
    ExpectPackOfPacks(File(kWeaponPictureFile[q]), kWeaponPictureEmpty, kWeaponPictureEmpty - 1,
                      {{160, 80}});
    ExpectPackOfPacks(File(kChapterTitleFile[q]), kCampaignNodes + 3, kCampaignNodes + 2,
                      {{288, 80}, {512, 128}});

    // The plates are read by their fixed size, plate n at n plates from the start.
    const Bytes plates = File(kVersusPlateFile[q]);
    const std::size_t plate = std::size_t{kVersusPlateSectors[q]} * kSectorBytes;
    ASSERT_EQ(plates.size(), kVersusPlateCount * plate);
    const Bytes last(plates.end() - static_cast<std::ptrdiff_t>(plate), plates.end());
    ASSERT_EQ(Count(last), 1u);
    EXPECT_EQ(Size(Member(last, 0)), (WH{160, 64}));

    const Bytes versusEmblems = File(kVersusEmblemFile[q]),
                versusSelect = File(kVersusSelectPackFile[q]),
                courseSelect = File(kCourseSelectPackFile[q]);
    EXPECT_EQ(Count(versusEmblems), 4u);
    ASSERT_EQ(Count(versusSelect), 8u);
    EXPECT_EQ(Size(Member(versusSelect, 1)), (WH{200, 416}));  // four stage cards of 104
    EXPECT_EQ(Size(Member(versusSelect, 6)), (WH{520, 96}));   // four captions of 24
    ASSERT_EQ(Count(courseSelect), 12u);
    EXPECT_EQ(Size(Member(courseSelect, 7)), (WH{128, 1008}));  // 42 names of 24
    EXPECT_EQ(Size(Member(courseSelect, 9)), (WH{184, 672}));   // two columns of 21 faces
    EXPECT_EQ(Size(Member(courseSelect, 11)), (WH{94, 72}));
    // No rim or edge runs through the best score's eight glyphs at (450..578, 370..394): the
    // disc (336 drawn 448 at (192, 0)) leaves their place clear, and each course background
    // (160 x 224 drawn twice the size at (219, 0)) fades out towards its edge under them.
    const auto disc = Decoded(Member(courseSelect, 6));
    ASSERT_EQ(disc.width, 336u);
    EXPECT_GT(OpaqueTexels(Member(courseSelect, 6), 0, 0, 336, 336), 10000);
    for (int y = 276; y < 298; ++y)
      for (int x = 192; x < 292; ++x) ASSERT_EQ(At(disc, x, y) >> 24, 0u) << x << ", " << y;
    for (std::uint32_t course = 0; course < 4; ++course) {
      const auto field = Decoded(Member(courseSelect, 2 + course));
      ASSERT_EQ(field.width, 160u);
      for (int y = 184; y < 198; ++y) {
        EXPECT_LE(At(field, 159, y) >> 24, 0x20u) << course << " " << y;
        for (int x = 148; x < 159; ++x)
          EXPECT_GE(At(field, x, y) >> 24, At(field, x + 1, y) >> 24) << course << " " << x;
      }
    }
    const Bytes gameOver = File(q ? kGameOverPictureFileHigh : kGameOverPictureFile);
    EXPECT_EQ(Size(Member(gameOver, 0)), (WH{640, 448}));
    // The replay map's header, bottom bar and play-state icons, a lit symbol in each cell of 24.
    const Bytes replay = File(kReplayPackFile[q]);
    ASSERT_EQ(Count(replay), 3u);
    EXPECT_EQ(Size(Member(replay, 0)), (WH{256, 48}));
    EXPECT_EQ(Size(Member(replay, 1)), (WH{256, 40}));
    EXPECT_EQ(Size(Member(replay, 2)), (WH{32, 96}));
    for (int icon = 0; icon < 4; ++icon)
      EXPECT_GT(WordTexels(Member(replay, 2), 0, 24 * icon, 32, 24 * icon + 24), 40) << icon;

    const Bytes officerSelect = FileNamed(kOfficerSelectPackNames[q]);
    ASSERT_EQ(Count(officerSelect), 15u);
    EXPECT_EQ(Size(Member(officerSelect, 1)), (WH{256, 48}));  // player 2's banner
    EXPECT_GT(Size(Member(officerSelect, 10)).first, 0u);      // the other kingdoms' emblem

    for (std::uint32_t node : {0u, 55u}) {
      SCOPED_TRACE(node);
      const Bytes map = File(kChapterMapFirstFile[q] + node);
      ASSERT_EQ(Count(map), 52u);
      const Bytes text = Member(map, 0);
      // The description of every stage of the node, in double-byte text.
      for (int k = 0; k < GetNodeStageCount(static_cast<int>(node)); ++k)
        EXPECT_STREQ(
            GetStageDescription(text.data(), text.size(), GetNodeStage(static_cast<int>(node), k)),
            "敵の総大将を倒せ。");
      EXPECT_EQ(Size(Member(map, 1)), (WH{640, 448}));
      EXPECT_EQ(Size(Member(map, 9)), (WH{232, 40}));
      EXPECT_EQ(Size(Member(map, 13)), (WH{144, 24}));
      EXPECT_EQ(Size(Member(map, 17)), (WH{192, 128}));
      EXPECT_EQ(Size(Member(map, 21)), (WH{160, 20}));
      EXPECT_EQ(Size(Member(map, 36)), (WH{288, 200}));
      EXPECT_GT(Size(Member(map, 51)).first, 0u);
    }
  }
  // Every battle with a briefing map has one (the last of them too).
  EXPECT_FALSE(File(kBriefingMapFirstFile + kBriefingMapBattles - 1).empty());
  // The big officer pictures, one a model number (44 selects none).
  const Bytes officers = FileNamed(kOfficerSelectBankName);
  ASSERT_EQ(Count(officers), 44u);
  EXPECT_EQ(Size(Member(officers, 43)), (WH{640, 448}));
}

// A picture member is the picture drawn (texel for texel, as the program decodes both).
void ExpectPicture(const Bytes& member, const sample::Picture& drawn, const std::string& what) {
  const auto got = Decoded(member), want = Decoded(drawn.Png());
  ASSERT_FALSE(want.argb.empty());
  EXPECT_TRUE(got.width == want.width && got.height == want.height && got.argb == want.argb)
      << what;
}

// The result screens' pictures, at the media numbers the screens read: a background for the map
// (the battle) of every stage, the challenge courses' pictures among them; in both qualities, a
// 288 x 384 portrait of its own for the model number of every officer the sample's save holds
// and of every edit officer the editor's presets make, and for the weapon type of each of them
// a pack of four grade pictures, one unlike another.
TEST_F(SampleInstallation, TheResultScreensHoldBackgroundsPortraitsAndWeaponGrades) {
  const Bytes backgrounds = File(kStageResultBackgroundFile);
  for (int stage = 0; stage < kStages; ++stage)
    EXPECT_EQ(Size(Member(backgrounds, std::uint32_t(FindBattleOfStage(stage)))), (WH{640, 448}))
        << "stage " << stage;
  for (std::uint32_t course : {17u, 29u, 2u, 13u})
    EXPECT_EQ(Size(Member(File(kResultBackgroundFile), course)), (WH{640, 448})) << course;

  const sample::Bytes image = sample::SampleSaveImage();
  SaveRecord record;
  ASSERT_EQ(image.size(), sizeof record);
  std::memcpy(&record, image.data(), sizeof record);
  LoadSaveDataImage(&record);
  std::set<int> models, weapons;
  for (int officer = 0; officer < kNoResultOfficer; ++officer) {
    models.insert(GetOfficerModelNo(officer));
    weapons.insert(GetOfficerStat5(officer));
  }
  ResetSaveData();
  for (int body = 0; body < 2; ++body)
    for (int row = 0; row < 4; ++row) {
      models.insert(GetEditIdentityPresetRow(body, row)[4]);
      weapons.insert(GetEditStatPresetRow(body, row)[5]);
    }
  ASSERT_TRUE(models.count(43)) << "no edit officer of the second gender";

  for (int q = 0; q < 2; ++q) {
    SCOPED_TRACE(q ? "high" : "low");
    const Bytes portraits = File(kStageResultPortraitFile[q]);
    ASSERT_FALSE(portraits.empty());
    std::set<Bytes> seen;
    for (int model : models) {
      const Bytes portrait = Member(portraits, std::uint32_t(model));
      EXPECT_EQ(Size(portrait), (WH{288, 384})) << "model " << model;
      EXPECT_TRUE(seen.insert(portrait).second) << "model " << model << " looks like another";
    }
    const Bytes pictures = File(kStageResultWeaponFile[q]);
    ASSERT_FALSE(pictures.empty());
    for (int weapon : weapons) {
      SCOPED_TRACE(weapon);
      const Bytes grades = Member(pictures, std::uint32_t(weapon));
      ASSERT_EQ(Count(grades), 4u);
      std::set<std::vector<std::uint32_t>> own;
      for (std::uint32_t grade = 0; grade < 4; ++grade) {
        const Bytes picture = Member(grades, grade);
        EXPECT_GT(Size(picture).first, 0u) << "grade " << grade;
        EXPECT_TRUE(own.insert(Decoded(picture).argb).second) << "grade " << grade;
      }
    }
  }
}

// A stage has one name on every screen, each read by the number that screen reads it with: the
// chapter title card and the campaign stage select's chapter title (before the stage is chosen)
// and a story file's row by the chapter's campaign node, the campaign stage select's rows by the
// node's entries, the free stage select's battle rows and pictures and a story file's battle by
// the stage's battle, and the pre-battle screen, the pause screen, the replay map and the stage
// result by the stage, through its title strip. A stage bears its battle's name, which the
// battle's stages (its field from either side) share; beside it the campaign stage select and a
// story file's row name the battle's scenario as the free select's wheel does. The story's first
// battle, as a new story of the first kingdom meets it with the select's cursor where it starts,
// is "Stage 1" on each; no two battles share a name.
TEST_F(SampleInstallation, EveryScreenNamesAStageAlike) {
  const int node = NextChapterBattle(0, 0);
  CampaignStageOffer offer{};
  BuildCampaignStageOffer(node, 0, 0, &offer);
  ASSERT_GT(offer.count, 0);
  const int stage = offer.stages[0];
  const std::string name = "Stage 1";
  const auto battleRow = [](const std::string& words) {
    return sample::FreeSelectNameRow(sample::kFreeBattleRowWidth, sample::kFreeBattleRowHeight,
                                     words, sample::kFreeBattleWordsLeft);
  };
  const auto scenarioRow = [](int scenario) {
    return sample::FreeSelectNameRow(sample::kFreeScenarioRowWidth, sample::kFreeScenarioRowHeight,
                                     sample::ScenarioTitle(scenario),
                                     sample::kFreeScenarioWordsLeft);
  };
  const auto scenarioOf = [](int s) { return FindScenarioOfBattle(FindBattleOfStage(s)); };
  for (int q = 0; q < 2; ++q) {
    SCOPED_TRACE(q ? "high" : "low");
    const Bytes cards = File(kChapterTitleFile[q]), stageScreens = File(kStageScreenFile[q]),
                files = File(kFileSelectPictureFile[q]),
                freeSelect = FileNamed(sample::kFreeSelectPackNames[q]);
    const auto card = [&](int n) {
      return Member(Member(cards, std::uint32_t(GetChapterTitleMember(n, 0))), 0);
    };
    const auto strip = [&](int s) { return Member(Member(stageScreens, std::uint32_t(s)), 1); };
    // Row n of the free select's strips from member `first`, `perStrip` rows of `height` a
    // strip, as the row's picture would be.
    const auto freeRow = [&](int first, int perStrip, int height, int n) {
      const auto strip = Decoded(Member(freeSelect, std::uint32_t(first + n / perStrip)));
      const std::size_t from = std::size_t(n % perStrip) * std::size_t(height) * strip.width,
                        size = std::size_t(height) * strip.width;
      platform::d3dx::Image row;
      if (strip.argb.size() < from + size) return row;
      row.width = strip.width;
      row.height = std::uint32_t(height);
      row.argb.assign(strip.argb.begin() + std::ptrdiff_t(from),
                      strip.argb.begin() + std::ptrdiff_t(from + size));
      return row;
    };
    const auto expectRow = [](const platform::d3dx::Image& got, const sample::Picture& drawn,
                              const std::string& what) {
      const auto want = Decoded(drawn.Png());
      EXPECT_TRUE(got.width == want.width && got.argb == want.argb) << what;
    };
    const auto freeBattle = [&](int battle) {
      return freeRow(sample::kFreeSelectBattleStrips, sample::kFreeBattleRows,
                     sample::kFreeBattleRowHeight, battle);
    };
    const auto freeScenario = [&](int scenario) {
      return freeRow(sample::kFreeSelectScenarioStrips, sample::kFreeScenarioRows,
                     sample::kFreeScenarioRowHeight, scenario);
    };

    ExpectPicture(card(node), sample::ChapterHeading(name), "title card");
    const Bytes firstMap = File(kChapterMapFirstFile[q] + std::uint32_t(node));
    ExpectPicture(Member(firstMap, 8), sample::ChapterMapTitle(name), "stage select's chapter");
    ExpectPicture(Member(firstMap, std::uint32_t(10 + offer.entries[0])),
                  sample::StageNameStrip(name), "stage select");
    ExpectPicture(strip(stage), sample::TitleStrip(name), "title strip");
    ExpectPicture(
        Member(files, std::uint32_t(kFileSelectSummaryB + GetStageSummaryValueB(node, 0))),
        sample::FileSelectWords(256, name), "story file");
    expectRow(freeBattle(FindBattleOfStage(stage)), battleRow(name), "free select");

    // Every chapter's card, file row and select's chapter title (under either label) name the
    // stage its select offers first as that stage's strip does; the select's rows name each
    // offered stage so, with its battle's scenario.
    for (int n = 0; n < kCampaignNodes; ++n) {
      const std::string first = sample::StageTitle(GetNodeStage(n, 0));
      ExpectPicture(card(n), sample::ChapterHeading(first), "title card " + std::to_string(n));
      ExpectPicture(Member(files, std::uint32_t(kFileSelectSummaryB + GetStageSummaryValueB(n, 0))),
                    sample::FileSelectWords(256, first), "story file " + std::to_string(n));
      const Bytes map = File(kChapterMapFirstFile[q] + std::uint32_t(n));
      for (std::uint32_t title : {8u, 9u})
        ExpectPicture(Member(map, title), sample::ChapterMapTitle(first),
                      "stage select's chapter " + std::to_string(n) + " " + std::to_string(title));
      for (int k = 0; k < GetNodeStageCount(n); ++k) {
        const int s = GetNodeStage(n, k);
        const std::string at = "node " + std::to_string(n) + " entry " + std::to_string(k);
        ExpectPicture(Member(map, std::uint32_t(10 + k)),
                      sample::StageNameStrip(sample::StageTitle(s)), "stage select " + at);
        ExpectPicture(Member(map, std::uint32_t(18 + k)),
                      sample::StageSecondLabel(sample::ScenarioTitle(scenarioOf(s))),
                      "stage select's scenario " + at);
      }
    }
    // Every stage of the story and free battles: its strip, its battle's row and picture on the
    // free select and its battle on a story file's row bear one name, and the scenario the free
    // select's wheel names is the one a story file's row names beside it.
    for (int s = 0; s < kFirstVersusStage; ++s) {
      SCOPED_TRACE("stage " + std::to_string(s));
      const std::string title = sample::StageTitle(s);
      const int battle = FindBattleOfStage(s), scenario = scenarioOf(s);
      ExpectPicture(strip(s), sample::TitleStrip(title), "title strip");
      expectRow(freeBattle(battle), battleRow(title), "free select's battle row");
      ExpectPicture(Member(freeSelect, std::uint32_t(sample::kFreeSelectBattlePictures + battle)),
                    sample::FreeSelectBattlePicture(title), "free select's battle picture");
      expectRow(freeScenario(scenario), scenarioRow(scenario), "free select's scenario");
      ExpectPicture(Member(files, std::uint32_t(kFileSelectBattles[0] + battle)),
                    sample::FileSelectWords(144, title), "story file's battle");
      ExpectPicture(Member(files, std::uint32_t(kFileSelectBattles[1] + battle)),
                    sample::FileSelectWords(96, sample::ScenarioTitle(scenario)),
                    "story file's scenario");
    }
    // The stages of one battle share their strip, and only they.
    std::vector<std::vector<std::uint32_t>> strips;
    for (std::uint32_t s = 0; s < Count(stageScreens); ++s) {
      strips.push_back(Decoded(strip(int(s))).argb);
      for (std::uint32_t t = 0; t < s; ++t)
        EXPECT_EQ(strips[t] == strips[s], FindBattleOfStage(int(t)) == FindBattleOfStage(int(s)))
            << t << " " << s;
    }
  }
}

// The editor's archive as its screens read it (the step rows' 14 label strips of 32, the value
// icons in row 0 with the part names down to row 31 of 24, the 17 fighting types' names of 24,
// the top menu's cards in the proportions they are drawn at), and the previews' looks: the
// fighters' body and pose for the officers' weapon types, the edit officers' two styles and the
// bodyguard soldiers' types (1..60), and the edit officers' 24 part models.
TEST_F(SampleInstallation, TheEditorsArchiveAndModelsHoldWhatItsScreensRead) {
  const Bytes archive = File(kEditArchiveFile[0]);
  EXPECT_EQ(archive, File(kEditArchiveFile[1]));
  ASSERT_EQ(Count(archive), 1u);
  const Bytes pictures = Member(archive, 0);
  ASSERT_EQ(Count(pictures), 19u);
  EXPECT_EQ(Size(Member(pictures, 7)), (WH{128, 14 * 32}));
  // The step labels' words are of one size whatever their strip's width: the ink of the strips
  // whose words have no descender (name, looks, colour, head, arms, team, members, decide,
  // save) is as tall in each.
  const auto labels = Decoded(Member(pictures, 7));
  ASSERT_EQ(labels.height, 14u * 32);
  std::vector<int> heights;
  for (int strip : {0, 2, 4, 5, 7, 10, 11, 12, 13}) {
    int top = 32, bottom = -1;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 128; ++x) {
        const std::uint32_t c = At(labels, x, 32 * strip + y);
        if ((c >> 24) > 0x80 && (c >> 16 & 0xFF) > 0xC0 && (c >> 8 & 0xFF) > 0xC0 &&
            (c & 0xFF) > 0xC0)
          top = std::min(top, y), bottom = std::max(bottom, y);
      }
    ASSERT_GE(bottom, top) << strip;
    heights.push_back(bottom - top);
  }
  EXPECT_LE(*std::max_element(heights.begin(), heights.end()) -
                *std::min_element(heights.begin(), heights.end()),
            1)
      << testing::PrintToString(heights);
  EXPECT_EQ(Size(Member(pictures, 8)), (WH{8 * 24, 32 * 24}));
  EXPECT_EQ(Size(Member(pictures, 9)), (WH{128, 17 * 24}));
  EXPECT_EQ(Size(Member(pictures, 1)), (WH{180, 208}));  // drawn 360 x 416 and larger
  EXPECT_EQ(Size(Member(pictures, 2)), (WH{152, 168}));  // drawn 304 x 336 and larger

  screen_testing::MediaRootScope mediaRoot;
  SetMediaRoot(temp->path());
  ASSERT_TRUE(InitGameTables());
  testing::internal::CaptureStdout();
  LoadModelFileTables();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  for (int weaponType : {1, 41, 42, 43, 44, 60})
    for (int pair = 0; pair < 3; ++pair) {
      EXPECT_EQ(GetOfficerFileRow(weaponType).pairs[pair][0],
                static_cast<std::int16_t>(sample::kFighterBodyFile));
      EXPECT_EQ(GetOfficerFileRow(weaponType).pairs[pair][2],
                static_cast<std::int16_t>(synthetic_stage::kFighterPoseFile));
    }
  // The battles' enemy commander takes a body of his own, in a weapon type the editor never
  // shows.
  EXPECT_EQ(GetOfficerFileRow(synthetic_stage::kCommanderWeapon).pairs[0][0],
            static_cast<std::int16_t>(sample::kCommanderBodyFile));
  // No costume names an extra parts file, so the officer preview reads none.
  EXPECT_EQ(GetOfficerFileRow(41).costumes[2][0], static_cast<std::int16_t>(kNoMediaFile));
  EXPECT_EQ(GetOfficerFileRow(61).pairs[0][0], static_cast<std::int16_t>(kNoMediaFile));
  for (int gender = 0; gender < 2; ++gender)
    for (int part = 0; part < 4; ++part)
      for (int code = 0; code < 3; ++code) {
        const Bytes model = File(GetEditPartModelFile(gender, part, code));
        EXPECT_TRUE(CheckModelFile(model.data(), model.size())) << gender << part << code;
      }
  ShutdownGameTables();
  testing::internal::CaptureStdout();
  LoadModelFileTables();  // the neutral rows again
  testing::internal::GetCapturedStdout();
}

// The scene sequence's title card, by the group file layout its texture set reads: 18 square
// 8-bit pictures with a palette, all within the card's block; the words' letters are drawn in
// their cells and the spaces' cells hold no letter.
TEST_F(SampleInstallation, TheSequenceCardHoldsItsEighteenCells) {
  const Bytes card = File(kSequencePicturesFile);
  ASSERT_FALSE(card.empty());
  EXPECT_LE(card.size(), kSequencePicturesBytes);
  auto le = [&card](std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes && at + i < card.size(); ++i)
      v |= std::uint32_t{card[at + i]} << 8 * i;
    return v;
  };
  ASSERT_EQ(le(12, 4), std::uint32_t{kSequenceCells});
  constexpr std::uint32_t side = sample::kSequenceCardTexels;
  for (int k = 0; k < kSequenceCells; ++k) {
    SCOPED_TRACE(k);
    const std::uint32_t header = le(16 + 4 * std::size_t(k), 4);
    ASSERT_LE(header + 20u, card.size());
    EXPECT_EQ(le(header, 2), side);
    EXPECT_EQ(le(header + 2, 2), side);
    ASSERT_EQ(card[header + 9], 8);   // bits per texel
    ASSERT_EQ(card[header + 11], 1);  // one palette
    const std::uint32_t texels = le(header + 12, 4);
    const std::uint32_t palette = le(header + 12 + 4 * std::size_t{card[header + 10]}, 4);
    ASSERT_LE(texels + SwizzledTexelCount(side, side), card.size());
    ASSERT_LE(palette + 1024u, card.size());
    Bytes indices(side * side);
    UnswizzleRect(card.data() + texels, side, side, nullptr, indices.data(), 0, nullptr, 1);
    // Ink: texels whose palette entry is all but opaque, inside the tile's rim.
    int ink = 0;
    for (std::uint32_t y = 1; y + 1 < side; ++y)
      for (std::uint32_t x = 1; x + 1 < side; ++x)
        if (card[palette + 4 * std::size_t{indices[y * side + x]} + 3] >= 0xF0) ++ink;
    EXPECT_EQ(ink > 0, sample::kSequenceCardWords[k] != ' ') << ink;
  }
}

}  // namespace
