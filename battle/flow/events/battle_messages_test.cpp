#include "battle/flow/events/battle_messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "battle/flow/events/battle_message_test_handlers.h"
#include "battle/flow/events/scenario_file.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/events/scenario_test_files.h"
#include "battle/flow/events/system_messages_test_files.h"
#include "battle/state/battle_session.h"
#include "core/game_memory.h"
#include "platform/testing/debug_output_capture.h"

namespace {

using message_testing::Bytes;
using message_testing::MessageHandlerScope;
using message_testing::SetCell;
using message_testing::SystemMessageMedia;
using message_testing::SystemMessages;

// Gives each case fresh session, scenario and ring state, and helpers for the usual order: Lists,
// then Start, then Read.
class BattleMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    ResetBattleSession();
    ResetScenarioRuntime();
    // Only a battle's start rewinds the ring; earlier tests may have moved it.
    RestartMessageRingCursor();
  }
  // Frees what the case loaded and empties the globals, so that recorded sizes or a half-filled
  // ring do not reach the next case.
  void TearDown() override {
    ShutdownBattleMessages();
    FreeScenarioFile();
    ResetScenarioRuntime();
    ResetBattleSession();
  }
  // Fills each side's list from position 0. Call it before the battle reset, which decides from
  // these lists what to copy.
  static void Lists(std::initializer_list<int> side0, std::initializer_list<int> side1) {
    int i = 0;
    for (int v : side0) SetVoiceSetEntry(0, i++, v);
    i = 0;
    for (int v : side1) SetVoiceSetEntry(1, i++, v);
  }
  // Loads the file at start-up and builds the battle's block.
  void Start(const SystemMessages& m) {
    media_.Write(message_testing::SystemMessageFile(m));
    // A fatal assertion, so the reset below does not run on sizes that were not recorded.
    ASSERT_TRUE(LoadSystemMessages());
    ResetBattleMessages();
  }
  static std::string Read(void (*reader)(char*, int, int, int), int s, int c, int a) {
    char out[kBattleMessageTextBytes];
    // The marker tells two outcomes apart: a reader that wrote an empty string, and one that
    // returned without touching the buffer.
    std::strcpy(out, "untouched");
    reader(out, s, c, a);
    return out;
  }
  SystemMessageMedia media_;
};

std::string Parse(const char* text, bool quiet) {
  // Eight spare bytes after the real size hold 'Z', so a write one past the end shows up as a
  // changed byte.
  char out[kBattleMessageTextBytes + 8];
  std::memset(out, 'Z', sizeof out);
  ParseBattleMessageText(out, text, quiet);
  EXPECT_EQ(out[kBattleMessageTextBytes], 'Z') << "wrote past the 92-byte output";
  return out;
}

TEST_F(BattleMessagesTest, TheTextFormSetsChimeKindAndVoiceUnlessQuiet) {
  // Covers each part of the form: '3' is the chime, '0' the window kind, and the number after '@'
  // the voice.
  EXPECT_EQ(Parse("30Hello@1203", false), "Hello");
  EXPECT_EQ(GetScenarioChime(), 3);
  EXPECT_EQ(GetScenarioWindowKind(), 0);
  EXPECT_EQ(GetScenarioVoiceId(), 1203);

  ResetScenarioRuntime();
  EXPECT_EQ(Parse("21Hi@77", true), "Hi");
  // After the runtime reset the chime is -1; still finding it there proves that the quiet parse
  // did not store the text's '2'.
  EXPECT_EQ(GetScenarioChime(), -1);
  EXPECT_EQ(GetScenarioVoiceId(), 0);

  // A Shift-JIS pair whose second byte is '@' is one character, not the voice mark.
  EXPECT_EQ(Parse("00\x81@x@5", false), "\x81@x");
  EXPECT_EQ(GetScenarioVoiceId(), 5);
  EXPECT_EQ(Parse("", false), "");
  EXPECT_EQ(Parse(nullptr, false), "");
}

TEST_F(BattleMessagesTest, AKingdomEscapeBecomesAColourBySide) {
  struct Case {
    int k0, k1;
    char letter, colour;
  } cases[] = {
      {2, 0, 'C', '1'},  // kingdom 2 draws as 5: 'C' (2) is not side 0's
      {2, 0, 'F', '3'},  // 'F' (5) is
      {4, 1, 'H', '3'},  // 4 draws as 7
      {0, 3, 'G', '1'},  // side 0 plain: side 1's kingdom (3 as 6) is the other colour
      {0, 3, 'C', '3'},
      {1, 1, 'B', '1'},
      {1, 1, 'A', '3'},
  };
  // Each letter counts from 'A' as 0 and is compared with the drawn colour of a kingdom, not with
  // its raw number.
  for (const Case& c : cases) {
    SetSideKingdom(0, c.k0);
    SetSideKingdom(1, c.k1);
    const std::string text = std::string("00<\x1BI") + c.letter + ">";
    // The literal is split because a hex escape takes every hex digit after it: "\x1BC" in one
    // piece would be read as a single number.
    EXPECT_EQ(Parse(text.c_str(), true), std::string("<\x1B" "C") + c.colour + ">")
        << c.k0 << " " << c.k1 << " " << c.letter;
  }
  // Other escapes keep their parameter byte, ESC 'R' has none.
  EXPECT_EQ(Parse("00\x1BR@\x1BX@@9", false), "\x1BR");
  EXPECT_EQ(Parse("00\x1BX@a", false), "\x1BX@a");
}

TEST_F(BattleMessagesTest, ParsingStopsAtTheNulAndTheOutputSize) {
  // A trailing escape or lead byte: nothing after the NUL is read.
  const char esc[] = {'0', '0', 'a', 0x1B, 0, 'Z', 'Z', 0};
  // The bytes placed after the NUL would appear in the result if the parser looked ahead without
  // testing for the end.
  EXPECT_EQ(Parse(esc, true), "a\x1B");
  const char escI[] = {'0', '0', 0x1B, 'I', 0, 'A', 0};
  // With no letter to compare, the kingdom escape stays as 'I' and is not turned into a colour.
  EXPECT_EQ(Parse(escI, true), "\x1BI");
  const char lead[] = {'0', '0', 'b', static_cast<char>(0x82), 0, 'Z', 0};
  EXPECT_EQ(Parse(lead, true), "b\x82");
  EXPECT_EQ(Parse("3", false), "");

  // 92 bytes less the NUL leave 91 for text.
  EXPECT_EQ(Parse(("00" + std::string(200, 'x')).c_str(), true).size(), 91u);
  // A two-byte character that would not fit whole is left out.
  EXPECT_EQ(Parse(("00" + std::string(90, 'x') + "\x82\xA0").c_str(), true), std::string(90, 'x'));
  // The boundary case that does fit: 89 + 2 = 91.
  EXPECT_EQ(Parse(("00" + std::string(89, 'x') + "\x82\xA0").c_str(), true),
            std::string(89, 'x') + "\x82\xA0");
}

TEST_F(BattleMessagesTest, TheBlockHoldsThisBattlesPiecesInOrderRoundedTo16) {
  SystemMessages m;
  m.situations = {"00zero", "01one"};
  m.generic = {"00g0", "00g1", "00g2"};
  m.guard[0] = {"00guard"};
  m.guard[1] = {"00leader's guard"};
  // The numbers after the table are the grid's column count, the row and the column, so this fills
  // the general row's first line.
  SetCell(m.officer[3], 19, 0, 0, "00three");
  SetCell(m.ally[3], 14, 0, 0, "00ally three");
  SetCell(m.officer[7], 19, 0, 2, "00seven");
  SetCell(m.enemy[5], 14, 0, 1, "00enemy five");
  // Voice set 60 lies past the 50 blocks of a section but still holds a list position. It checks
  // that such an entry takes no room and does not shift the others.
  Lists({3, 7, 60}, {5});
  Start(m);

  auto rounded = [](const Bytes& b) { return (b.size() + 15) / 16 * 16; };
  using message_testing::StringTable;
  // In block order: the four fixed pieces, then sections 1 and 3 for each side-0 list entry in
  // turn, and last side 1's section 4.
  const std::size_t sizes[] = {
      rounded(StringTable(m.situations)), rounded(StringTable(m.generic)),
      rounded(StringTable(m.guard[0])),   rounded(StringTable(m.guard[1])),
      rounded(StringTable(m.officer[3])), rounded(StringTable(m.ally[3])),
      rounded(StringTable(m.officer[7])), rounded(StringTable(m.ally[7])),
      0,                                  0,  // voice set 60 has no blocks
      rounded(StringTable(m.enemy[5]))};
  // Piece numbers matching the sizes above. List position i of side 0 is 4 + i and 20 + i, so the
  // second entry, voice set 7, is 5 and 21.
  const int pieces[] = {0, 1, 2, 3, 4, 20, 5, 21, 6, 22, 36};
  std::size_t total = 0;
  for (std::size_t s : sizes) total += s;
  std::size_t bytes = 0;
  const std::uint8_t* block = GetBattleMessageBlock(&bytes);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(bytes, total);
  std::size_t at = 0;
  for (int k = 0; k < 11; ++k) {
    // The two empty pieces of voice set 60 have size 0, so pieces 6, 22 and 36 are expected at the
    // same address.
    EXPECT_EQ(GetBattleMessagePiece(pieces[k]), block + at) << "piece " << pieces[k];
    at += sizes[k];
  }

  char out[kBattleMessageTextBytes];
  GetSituationText(out, 1, true);
  EXPECT_STREQ(out, "one");
  GetSituationText(out, 2, true);
  EXPECT_STREQ(out, "") << "past the table's count";
  GetGenericLine(out, 2);
  EXPECT_STREQ(out, "g2");
  GetBodyguardLine(out, 1, 0);
  EXPECT_STREQ(out, "leader's guard");
  EXPECT_EQ(Read(GetOfficerLine, 7, 2, kNoAddressee), "seven");
  EXPECT_EQ(Read(GetAllyLineToPlayer, 3, 0, kNoAddressee), "ally three");
  EXPECT_EQ(Read(GetEnemyLine, 5, 1, kNoAddressee), "enemy five");
  // A listed speaker without a block still gets its output written, as an empty string; the next
  // two speakers are not on the list asked, so the marker survives.
  EXPECT_EQ(Read(GetOfficerLine, 60, 0, kNoAddressee), "") << "a voice set without a block";
  EXPECT_EQ(Read(GetOfficerLine, 9, 0, kNoAddressee), "untouched") << "not of this battle";
  EXPECT_EQ(Read(GetEnemyLine, 3, 0, kNoAddressee), "untouched") << "side 1's list is asked";

  FreeBattleMessageText();
  // Freeing must also empty the pieces, or the read below would follow a pointer into released
  // memory.
  EXPECT_EQ(GetBattleMessageBlock(), nullptr);
  GetSituationText(out, 1, true);
  EXPECT_STREQ(out, "");
}

TEST_F(BattleMessagesTest, DialogueRowsFollowTheAddresseeAndFallBackToRowZero) {
  EXPECT_EQ(FindAddresseeRow(false, 13, 16), 2);
  // Table A's row for 32 is {4, 6, 15, 16, 13}, so the last of the four possible positions is
  // reached here.
  EXPECT_EQ(FindAddresseeRow(false, 32, 13), 4);
  EXPECT_EQ(FindAddresseeRow(false, 13, kNoAddressee), 0);
  // The tables have 42 rows, 0 to 41, so speaker 42 is the first without one.
  EXPECT_EQ(FindAddresseeRow(false, 42, 14), 0);
  EXPECT_EQ(FindAddresseeRow(true, 11, 18), 4);
  EXPECT_EQ(FindAddresseeRow(true, 0, 14), 0);

  SystemMessages m;
  SetCell(m.officer[1], 19, 0, 4, "00default");  // speaker 1 addresses 14 (row 1) and 2 (row 2)
  SetCell(m.officer[1], 19, 2, 4, "11to two@42");
  // Present but empty: the cell exists in the table, and the reader must still fall back to row 0.
  SetCell(m.officer[1], 19, 1, 4, "");
  SetCell(m.enemy[6], 14, 0, 3, "00enemy");
  SetCell(m.enemy[6], 14, 1, 3, "00enemy to ten");
  Lists({1}, {6});
  Start(m);
  EXPECT_EQ(Read(GetOfficerLine, 1, 4, 2), "to two");
  EXPECT_EQ(GetScenarioVoiceId(), 42);
  EXPECT_EQ(Read(GetOfficerLine, 1, 4, 14), "default") << "an empty row-1 text";
  EXPECT_EQ(Read(GetOfficerLine, 1, 4, kNoAddressee), "default");
  // The general line has no voice mark, so reading it must have cleared the 42 set by the earlier
  // line.
  EXPECT_EQ(GetScenarioVoiceId(), 0);
  // Enemy lines use table B, where speaker 6 has the single addressee 10; 11 is not listed and
  // gets the general row.
  EXPECT_EQ(Read(GetEnemyLine, 6, 3, 10), "enemy to ten");
  EXPECT_EQ(Read(GetEnemyLine, 6, 3, 11), "enemy");
}

TEST_F(BattleMessagesTest, TheBattleCopiesAtMostWhatWasMeasuredAtStartUp) {
  SystemMessages m;
  m.situations = {"00abc"};
  Start(m);
  std::size_t bytes = 0;
  GetBattleMessageBlock(&bytes);
  // Each of the four tables rounds to 16. The situation table, for one, is a 4-byte count, a
  // 4-byte offset and 6 bytes of text, 14 in all.
  EXPECT_EQ(bytes, 64u);  // sections 0 and 5, section 2's two blocks
  // The file grew after start-up: the piece keeps its size and the cut text reads as empty.
  m.situations = {"00abc and a much longer tail that was not there at start-up"};
  media_.Write(message_testing::SystemMessageFile(m));
  // Only the battle reset runs again, without the start-up load, so the old sizes stay in force.
  ResetBattleMessages();
  GetBattleMessageBlock(&bytes);
  EXPECT_EQ(bytes, 64u);  // sections 0 and 5, section 2's two blocks
  char out[kBattleMessageTextBytes];
  GetSituationText(out, 0, true);
  // 14 bytes are copied, less the 4 of the count. The remaining 10 hold one offset and "00abc "
  // without a NUL, and the zero padding behind them does not count as the text's end.
  EXPECT_STREQ(out, "");
}

TEST_F(BattleMessagesTest, MalformedFilesReadAsEmpty) {
  SystemMessages m;
  m.situations = {"00fine", "00cut"};
  Bytes file = message_testing::SystemMessageFile(m);
  // Section 0's second text loses its NUL: the section ends before it.
  message_testing::PutU32(file, 8, static_cast<std::uint32_t>(4 + 8 + 7 + 3));
  // Byte 12 is section 1's offset. The load must still succeed, with that section's blocks
  // recorded as empty.
  message_testing::PutU32(file, 12, 0xFFFFFFF0u);  // section 1 far outside the file
  media_.Write(file);
  ASSERT_TRUE(LoadSystemMessages());
  // The lists may be set after the start-up load, since it measures all voice sets and only the
  // battle reset picks from them.
  Lists({0}, {});
  ResetBattleMessages();
  char out[kBattleMessageTextBytes];
  GetSituationText(out, 0, true);
  EXPECT_STREQ(out, "fine");
  GetSituationText(out, 1, true);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(Read(GetOfficerLine, 0, 0, kNoAddressee), "");

  // Shorter than the 52-byte header, so the load fails and also drops the sizes recorded just
  // before; the reset then has nothing to build.
  media_.Write(Bytes(20, 0));
  EXPECT_FALSE(LoadSystemMessages());
  ResetBattleMessages();
  EXPECT_EQ(GetBattleMessageBlock(), nullptr);
  GetSituationText(out, 0, true);
  EXPECT_STREQ(out, "");
}

TEST_F(BattleMessagesTest, TheRingFillsCircularlyFromTheCursorAndRefusesThe33rd) {
  MessageHandlerScope handlers(1);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(RegisterSystemMessage(1), k);
  // Running frees the five slots without moving the cursor back, so the ring is empty but its next
  // search begins at slot 5.
  for (int k = 0; k < 5; ++k) EXPECT_FALSE(RunSystemMessage(k)) << "composer 1 writes nothing";
  EXPECT_EQ(GetMessageRingCursor(), 5);
  // Fills slots 5 to 31 and then wraps to 0 to 4, which uses up the ring.
  for (int k = 0; k < 32; ++k) EXPECT_EQ(RegisterSystemMessage(0x100 + k), (5 + k) % 32);
  platform::testing::CaptureDebugOutput();
  EXPECT_EQ(RegisterSystemMessage(0x999), 32);
  EXPECT_NE(
      platform::testing::GetCapturedDebugOutput().find("システムメッセージ登録バッファオーバー"),
      std::string::npos);
  // The last accepted code went to (5 + 31) % 32 = 4, and the refused one did not overwrite it.
  EXPECT_EQ(GetMessageRingEntry(4), 0x100 + 31);
}

TEST_F(BattleMessagesTest, RunningComposesAListThatStepsInOrderAndIsCutAt31) {
  MessageHandlerScope handlers(3);
  const int slot = RegisterSystemMessage(0);
  EXPECT_TRUE(RunSystemMessage(slot));
  EXPECT_EQ(GetMessageRingEntry(slot), -1) << "the slot is freed";
  EXPECT_TRUE(StepSystemMessage(0));
  EXPECT_TRUE(StepSystemMessage(1));
  // The third code is still shown; false only says that entry 3 is the end mark.
  EXPECT_FALSE(StepSystemMessage(2));
  EXPECT_EQ(MessageHandlerScope::Shown(), (std::vector<std::uint32_t>{0, 1u << 16, 2u << 16}));

  // More than the list can hold: appending stops after 31 codes, and the larger return value must
  // be cut to match.
  MessageHandlerScope::Codes() = 40;
  platform::testing::CaptureDebugOutput();
  EXPECT_TRUE(RunSystemMessage(RegisterSystemMessage(0)));
  EXPECT_NE(platform::testing::GetCapturedDebugOutput().find("戦況メッセージバッファオーバー"),
            std::string::npos);
  EXPECT_EQ(GetDisplayListEntry(30), static_cast<std::int32_t>(30u << 16));
  // The end mark survives in the last entry, so stepping entry 30 reports the end instead of
  // reading past the list.
  EXPECT_EQ(GetDisplayListEntry(31), -1);
  EXPECT_FALSE(StepSystemMessage(30));

  // Kinds no handler has (from a damaged suspend image) show nothing.
  EXPECT_FALSE(RunSystemMessage(RegisterSystemMessage(24)));
  EXPECT_FALSE(RunSystemMessage(RegisterSystemMessage(0xFF)));
  std::uint8_t record[kSuspendMessagesEnd] = {};
  SaveBattleMessages(record);
  message_testing::Bytes tail(record, record + sizeof record);
  message_testing::PutU32(tail, kSuspendDisplayListAt, 0x3F);
  // Display kinds run from 0 to 16, so 17 is the first without a handler; 0x3F above is the
  // highest that six bits can give.
  message_testing::PutU32(tail, kSuspendDisplayListAt + 4, 17);
  RestoreBattleMessages(tail.data());
  MessageHandlerScope::Shown().clear();
  // The step reports that another code follows although nothing was shown, so a damaged entry does
  // not cut off the ones after it.
  EXPECT_TRUE(StepSystemMessage(0));
  EXPECT_FALSE(StepSystemMessage(1));
  EXPECT_TRUE(MessageHandlerScope::Shown().empty());
}

TEST_F(BattleMessagesTest, TheSuspendFieldsRoundTripAtTheirOffsets) {
  MessageHandlerScope handlers(2);
  // The first code lands in slot 0, because SetUp rewound the cursor; the run below relies on that
  // number.
  RegisterSystemMessage(0);
  const int kept = RegisterSystemMessage(0x12345600);
  RunSystemMessage(0);
  LowLifeCounter(0) = 7;
  LowLifeCounter(1) = 9000;
  MuteDialogueMessages();
  std::uint8_t record[kSuspendMessagesEnd];
  // A fill that no saved field is expected to produce, so bytes the save did not write can be
  // recognised.
  std::memset(record, 0xAB, sizeof record);
  SaveBattleMessages(record);
  auto at = [&](std::size_t o) {
    std::int32_t v;
    std::memcpy(&v, record + o, 4);
    return v;
  };
  EXPECT_EQ(record[583], 0xAB) << "the scenario's own bytes stay";
  // The offsets are written out as numbers instead of through the header's constants, so a change
  // to the stored layout fails here.
  EXPECT_EQ(at(584), 0);
  EXPECT_EQ(at(588), 1 << 16);
  EXPECT_EQ(at(592), -1);
  EXPECT_EQ(at(712 + 4 * kept), 0x12345600);
  // Two codes were posted, and running the first does not move the cursor.
  EXPECT_EQ(at(840), 2);
  EXPECT_EQ(at(844), 7);
  EXPECT_EQ(at(848), 9000);
  EXPECT_EQ(at(852), 1);

  // Clears the mute flag, ring and counters first, so the values checked after the restore must
  // come from the record.
  ResetBattleMessages();
  EXPECT_FALSE(IsDialogueMuted());
  EXPECT_EQ(GetMessageRingCursor(), 2) << "the reset keeps the cursor";
  RestoreBattleMessages(record);
  EXPECT_EQ(GetMessageRingEntry(kept), 0x12345600);
  EXPECT_EQ(GetDisplayListEntry(1), 1 << 16);
  EXPECT_EQ(LowLifeCounter(1), 9000);
  EXPECT_TRUE(IsDialogueMuted());
  // A stored cursor outside the ring starts the search at slot 0.
  std::memset(record + 840, 0x7F, 4);
  RestoreBattleMessages(record);
  EXPECT_EQ(GetMessageRingCursor(), 0);
}

TEST_F(BattleMessagesTest, ScenarioReadersCheckTheIdAndLeaveTheOutputOnABadOne) {
  // Sections 3, 4 and 5 each hold this table; section 5 is read at 44 x id + voice set.
  const Bytes table = message_testing::StringTable({"00sit", "12dia@9", "00p2"});
  const Bytes file = scenario_testing::ScenarioFileBytes(
      {}, {}, {.situations = table, .dialogue = table, .player = table});
  ASSERT_TRUE(LoadScenarioFileFromMemory(file.data(), file.size(), 5));
  char out[kBattleMessageTextBytes];
  GetScenarioSituationText(out, 0, false);
  EXPECT_STREQ(out, "sit");
  GetScenarioDialogueText(out, 1);
  EXPECT_STREQ(out, "dia");
  EXPECT_EQ(GetScenarioVoiceId(), 9);
  // Entry 44 * 0 + 2 = 2, the table's third text.
  GetScenarioPlayerText(out, 0, 2);
  EXPECT_STREQ(out, "p2");

  std::strcpy(out, "kept");
  platform::testing::CaptureDebugOutput();
  // The table has three entries, so 3 is the first id past its end.
  GetScenarioSituationText(out, 3, false);
  GetScenarioDialogueText(out, -1);
  // Entry 44 * 1 + 0 = 44 is past the table, while the printed line names the id, 1.
  GetScenarioPlayerText(out, 1, 0);
  const std::string printed = platform::testing::GetCapturedDebugOutput();
  EXPECT_STREQ(out, "kept");
  EXPECT_NE(printed.find("シナリオ戦況メッセージ 不正ＩＤ3アクセス"), std::string::npos);
  EXPECT_NE(printed.find("シナリオ台詞メッセージ 不正ＩＤ-1アクセス"), std::string::npos);
  EXPECT_NE(printed.find("シナリオプレイヤーメッセージ 不正ＩＤ1アクセス"), std::string::npos);
}

// Seeds for the two fuzz targets, written under VL3_MESSAGE_FUZZ_SEEDS/<target>/ when that
// names a folder: SYSMES images behind voice-set lists, and texts behind two kingdoms.
TEST_F(BattleMessagesTest, FuzzSeedsParseAndAreWrittenWhenAFolderIsGiven) {
  SystemMessages m;
  m.situations = {"31%s meets %s@12", "00\x1BI\x43kingdom", "4\x82"};
  m.generic = {"00g"};
  m.guard[1] = {"00guard"};
  SetCell(m.officer[1], 19, 2, 4, "11to two@42");
  SetCell(m.ally[13], 14, 1, 3, "00ally");
  SetCell(m.enemy[6], 14, 1, 3, "00enemy\x1B");
  // A 32-byte prefix with side 0's list in the first 16 bytes and side 1's in the rest; 255 fills
  // the places left unused.
  Bytes lists(32, 255);
  lists[0] = 1;
  lists[1] = 13;
  lists[2] = 60;
  lists[16] = 6;
  Bytes image = lists;
  const Bytes file = message_testing::SystemMessageFile(m);
  image.insert(image.end(), file.begin(), file.end());
  // Half of the seed, so that offsets in the image can point past its end.
  Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(image.size() / 2));
  const std::vector<std::pair<const char*, Bytes>> images = {{"seed-battle", image},
                                                             {"seed-cut", cut}};
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"seed-voice", std::string("\x02\x00") + "30Hello@1203"},
      {"seed-escapes", std::string("\x00\x03") + "21\x1BI\x47\x1BR\x1BX@\x82\xA0@"},
      {"seed-long", std::string("\x04\x01") + "00" + std::string(120, 'x') + "\x1B"}};
  for (const auto& [name, bytes] : images) {
    // Skips the 32 list bytes to reach the image. There is nothing to compare: the case passes if
    // loading and building get through both images.
    LoadSystemMessagesFromImage(bytes.data() + 32, bytes.size() - 32);
    ResetBattleMessagesFromImage(bytes.data() + 32, bytes.size() - 32);
  }
  for (const auto& [name, text] : texts) EXPECT_LE(Parse(text.c_str() + 2, false).size(), 91u);
  const char* folder = std::getenv("VL3_MESSAGE_FUZZ_SEEDS");
  // Without the variable the case ends here, having only parsed the seeds.
  if (!folder) return;
  auto write = [&](const std::string& target, const char* name, const void* p, std::size_t n) {
    // fopen does not create folders, so the target's folder must exist already; a seed that cannot
    // be opened is skipped without failing the case.
    if (std::FILE* f = std::fopen((std::string(folder) + "/" + target + "/" + name).c_str(), "wb")) {
      std::fwrite(p, 1, n, f);
      std::fclose(f);
    }
  };
  for (const auto& [name, bytes] : images)
    write("system_messages_fuzz", name, bytes.data(), bytes.size());
  for (const auto& [name, text] : texts)
    write("battle_message_text_fuzz", name, text.data(), text.size());
}

}  // namespace
