/*
 * Tests update scripts at two levels. The first records downloads and program starts instead of
 * doing them, so tokens, line results, arguments and refused names are checked without network or
 * disk; a table then checks how results turn into end messages. The second runs UpdateScriptRunner
 * against a loopback server with a real program as the download, and judges a run by the messages
 * its window receives, the requests the server saw and the files left under a temporary TMPDIR.
 * The actions, script folders, service port, cancel flag and recorded lists belong to the whole
 * process, so a test that leaves one changed affects the next.
 */
#include "online/update_script.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "online/network_settings.h"
#include "online/update_download.h"
#include "platform/testing/environment_guard.h"
#include "platform/testing/temp_folder.h"
#include "platform/wininet/testing/test_http_server.h"

using wininet_testing::RecordedRequest;
using wininet_testing::TestHttpServer;
using wininet_testing::TestReply;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
// Handed to the runner's Init. Messages with this number carry a kind in wParam and its value in
// lParam, which is how g_messages stores them.
constexpr UINT kUpdateMessage = 0xB008;

// --- the script language, with the commands' effects recorded instead of done ----------------

std::vector<std::string> g_effects;
// Writes the numbers as parsed, not as spelled in the script: the size in decimal, the CRC as
// eight upper-case hex digits, so "ff" in a script shows as 000000FF. Going on lets the lines
// after it run.
int RecordDownload(const std::string& url, std::uint64_t size, std::uint32_t crc) {
  char crcText[16];
  std::snprintf(crcText, sizeof(crcText), "%08X", crc);
  g_effects.push_back("get " + url + " " + std::to_string(size) + " " + crcText);
  return kScriptGoOn;
}
// The brackets show where the name begins and ends, so a blank or CR left in it would be seen in a
// comparison.
int RecordStart(const std::string& name, bool wait) {
  g_effects.push_back((wait ? "call [" : "exec [") + name + "]");
  return kScriptGoOn;
}

class ScriptLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    g_effects.clear();
    // The actions are process-wide. TearDown has to put the real ones back, or the UpdateRun tests
    // later in this program would record their downloads instead of making them.
    SetUpdateScriptActions({&RecordDownload, &RecordStart});
    SetScriptFolders("/run/t", "/opt/app");
  }
  void TearDown() override { RestoreUpdateScriptActions(); }

  // Runs the lines as RunUpdateScript does, on the folders above.
  int RunLines(const std::string& text) {
    BeginScriptText(text);
    while (!AtScriptTextEnd()) {
      // The first result other than kScriptGoOn ends the run, so lines after a failed one leave no
      // effect; text that simply runs out counts as success.
      int r = ExecuteScriptLine();
      if (r != kScriptGoOn) return r;
    }
    return kScriptGoOn;
  }
};

// In the table 257 is a bare word, 258 a quoted one, 10 a line end and 0 the end of the text. A
// quote opens a quoted token only at the token's start, so a"b"c stays one bare word, and a quote
// left open closes at the line end. CR is an ordinary character, and a zero byte ends the text.
TEST_F(ScriptLanguage, TokensSplitAtBlanksAndLineEndsAndQuotesHoldSpaces) {
  // One character more than a token holds: the word splits into 1023 characters and a second word
  // "x". The quoted text splits the same way, but its remainder is read as a bare word, so the
  // closing quote stays in it as y".
  const std::string longWord(1024, 'x');
  const std::string longQuoted = "\"" + std::string(1024, 'y') + "\"";
  struct Case {
    std::string text;
    std::vector<std::pair<int, std::string>> tokens;  // up to and with the end
  } cases[] = {
      {"", {{kScriptEnd, ""}}},
      {" \t ", {{kScriptEnd, ""}}},
      {"a b\tc", {{257, "a"}, {257, "b"}, {257, "c"}, {kScriptEnd, ""}}},
      {"\n \n", {{kScriptLineEnd, ""}, {kScriptLineEnd, ""}, {kScriptEnd, ""}}},
      {"EXEC \"my patch.exe\" x", {{257, "EXEC"}, {258, "my patch.exe"}, {257, "x"}, {0, ""}}},
      {"\"\" a", {{258, ""}, {257, "a"}, {0, ""}}},
      {"\"runs to the line end\nB", {{258, "runs to the line end"}, {10, ""}, {257, "B"}, {0, ""}}},
      {"a\"b\"c", {{257, "a\"b\"c"}, {0, ""}}},
      {"CALL x\r\n", {{257, "CALL"}, {257, "x\r"}, {10, ""}, {0, ""}}},
      {std::string("ab\0cd", 5), {{257, "ab"}, {0, ""}}},
      {longWord, {{257, std::string(1023, 'x')}, {257, "x"}, {0, ""}}},
      {longQuoted, {{258, std::string(1023, 'y')}, {257, "y\""}, {0, ""}}},
  };
  for (const auto& c : cases) {
    BeginScriptText(c.text);
    for (const auto& [kind, token] : c.tokens) {
      // Stops at the first wrong kind, since the tokens after it would be compared out of step.
      ASSERT_EQ(NextScriptToken(), kind) << c.text;
      // Line ends and the end of the text fall below kScriptWord; the empty strings listed beside
      // them are not compared.
      if (kind >= kScriptWord) {
        EXPECT_EQ(ScriptToken(), token);
      }
    }
    EXPECT_TRUE(AtScriptTextEnd());
  }
}

// A command takes its arguments from its own line: "EXEC" followed by a line "EXEC x" fails, and
// so does an HTTPGET whose CRC stands on the next line. A missing argument is a syntax error,
// while a name that is present but unusable, such as "x" with a CR, is a failed start.
TEST_F(ScriptLanguage, LinesEndTheScriptOnlyWhenTheyFail) {
  struct Case {
    const char* text;
    int result;
  } cases[] = {
      {"", kScriptGoOn},
      {"\n\n  \n\t\n", kScriptGoOn},
      {"EXEC", kScriptSyntaxError},
      {"EXEC\nEXEC x", kScriptSyntaxError},
      {"exec x", kScriptSyntaxError},  // commands are case-sensitive
      {"PATCH x", kScriptSyntaxError},
      {"\"EXEC\" x", kScriptGoOn},  // a quoted command is still the command
      {"HTTPGET /127.0.0.1/f 1", kScriptSyntaxError},
      {"HTTPGET /127.0.0.1/f 1\n0", kScriptSyntaxError},
      {"CALL x\nBAD\nEXEC y", kScriptSyntaxError},
      {"CALL x\r\n", kScriptStartFailed},  // the line's CR stays in the name
  };
  for (const auto& c : cases) EXPECT_EQ(RunLines(c.text), c.result) << c.text;
}

TEST_F(ScriptLanguage, CommandsTakeTheirArgumentsAndIgnoreTheRestOfTheLine) {
  // Numbers end at the first character that does not belong to them: "1234x" is 1234, "0aBcZ" is
  // ABC, "ff" before a CR is FF and "-" is 0. The CR after "more" falls into the ignored rest of
  // the line, so it does no harm there, unlike one directly after a name.
  EXPECT_EQ(RunLines("HTTPGET /127.0.0.1/dl/f.bin 1234x 0aBcZ trailing words\n"
                     "  EXEC \"my patch\" more\r\n"
                     "CALL setup\n"
                     "HTTPGET /h/crlf 5 ff\r\n"
                     "HTTPGET \"/host/a b\" 99999999999999999999999 123456789ABCDEF0\n"
                     "HTTPGET /h/x - -\n"),
            kScriptGoOn);
  std::vector<std::string> expected = {
      "get http://127.0.0.1/dl/f.bin 1234 00000ABC",
      "exec [my patch]",
      "call [setup]",
      "get http://h/crlf 5 000000FF",
      // A size too large for any file stays too large; the CRC keeps its last eight digits.
      "get http://host/a b 18446744073709551615 9ABCDEF0",
      "get http://h/x 0 00000000",
  };
  // Compared as one list, so an effect that is missing, doubled or out of order fails too.
  EXPECT_EQ(g_effects, expected);
}

// What follows a variable decides: a letter, digit or underscore, as in $tmpx, $tmp1 and $tmp_,
// leaves it untouched, while a separator, a dot, another $ or the end lets it be replaced. What
// comes before does not matter, so "x$app." becomes "x/a.". Case counts.
TEST_F(ScriptLanguage, VariablesAreReplacedOnlyAsWholeWords) {
  SetScriptFolders("/t", "/a");
  struct Case {
    std::string token;
    std::string out;
  } cases[] = {
      {"$tmp", "/t"},         {"$tmp\\patch.exe", "/t\\patch.exe"},
      {"$app/$tmp", "/a//t"}, {"x$app.", "x/a."},
      {"$tmpx", "$tmpx"},     {"$tmp1", "$tmp1"},
      {"$tmp_", "$tmp_"},     {"$TMP", "$TMP"},
      {"$tm", "$tm"},
  };
  for (const auto& c : cases) EXPECT_EQ(SubstituteScriptVariables(c.token), c.out) << c.token;
  // Two folders of 1000 characters would make 2000; the result is cut to kScriptTokenMax, the same
  // bound a token read from the script has.
  SetScriptFolders(std::string(1000, 't'), "/a");
  EXPECT_EQ(SubstituteScriptVariables("$tmp$tmp").size(), kScriptTokenMax);
}

// The names a download or a program may take stay inside $tmp.
TEST_F(ScriptLanguage, ProgramsAndDownloadsTakeOnlyPlainFileNames) {
  // Dots are refused only when they are the whole name, so "..x" and "x.." pass. A slash,
  // backslash, colon or control character refuses the name wherever it stands.
  struct Case {
    const char* name;
    bool plain;
  } cases[] = {
      {"patch.exe", true}, {"my patch", true}, {"..x", true},  {"x..", true},
      {"", false},         {".", false},       {"..", false},  {"../x", false},
      {"/x", false},       {"a\\b", false},    {"a/b", false}, {"c:x", false},
      {"Z:", false},       {"x\r", false},     {"\tx", false}, {"x\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;

  // Variables are replaced before the name is checked: $tmp becomes /run/t here, whose slashes
  // refuse it. Left as it stands, "$tmp" would have reached RecordStart.
  for (const char* line :
       {"EXEC ../x", "EXEC /x", "CALL a\\b", "EXEC $tmp", "CALL $app\\x", "EXEC \"\"", "EXEC .."}) {
    // Emptied for each line, so an effect found below belongs to the line named in the failure
    // text.
    g_effects.clear();
    EXPECT_EQ(RunLines(line), kScriptStartFailed) << line;
    EXPECT_TRUE(g_effects.empty()) << line;
  }
  for (const char* line :
       {"HTTPGET ../x 1 0", "HTTPGET /x 1 0", "HTTPGET a\\b 1 0", "HTTPGET /127.0.0.1/a\\b 1 0",
        "HTTPGET /127.0.0.1/.. 1 0", "HTTPGET /127.0.0.1/ 1 0", "HTTPGET / 1 0", "HTTPGET \"\" 1 0",
        "HTTPGET //x 1 0", "HTTPGET /host:80/x 1 0"}) {
    g_effects.clear();
    EXPECT_EQ(RunLines(line), kScriptSyntaxError) << line;
    EXPECT_TRUE(g_effects.empty()) << line;
  }
}

// A download error takes its kind from the stored failure, not from the result alone. Codes 100
// and 6 pass on the failure's value (12029, 404), while 4 and 1000 are themselves the value. A
// wrong file also reports its code.
TEST(UpdateEndMessages, ScriptResultsBecomeKindsAndValues) {
  struct Case {
    int result;
    unsigned failureCode, failureValue;
    int kind;
    std::uint32_t value;
  } cases[] = {
      {kScriptGoOn, 0, 0, kUpdateCompleted, 0},
      {kScriptCancelled, 0, 0, kUpdateCancelled, 0},
      {kScriptProgramStarted, 0, 0, kUpdateRestart, 0},
      {kScriptStartFailed, 0, 0, kUpdateStartFailed, 0},
      {kScriptDownloadError, 100, 12029, kUpdateNetworkError, 12029},
      {kScriptDownloadError, 6, 404, kUpdateRefused, 404},
      {kScriptDownloadError, 4, 0, kUpdateDownloadFailed, 4},
      {kScriptDownloadError, 1000, 0, kUpdateDownloadFailed, 1000},
      {kScriptFileWrong, kVerifyCrcDiffers, 0, kUpdateFileWrong, kVerifyCrcDiffers},
      {kScriptSyntaxError, 0, 0, kUpdateScriptError, 0},
  };
  for (const auto& c : cases) {
    // Has to come before EndMessageForResult, which reads the stored failure; the zeros in the
    // other rows also clear what the row before left there.
    SetUpdateDownloadFailure(c.failureCode, c.failureValue);
    UpdateEndMessage end = EndMessageForResult(c.result);
    EXPECT_EQ(end.kind, c.kind) << c.result << " " << c.failureCode;
    EXPECT_EQ(end.value, c.value) << c.result << " " << c.failureCode;
  }
}

// --- whole runs against a loopback server, with a real program as the update -----------------

std::vector<std::pair<WPARAM, LPARAM>> g_messages;
// Runs when Pump dispatches, on the test's own thread, so g_messages needs no lock although a
// runner's thread may be posting. Messages not yet pumped are missing from the list.
LRESULT RecordUpdate(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == kUpdateMessage) g_messages.emplace_back(w, l);
  return DefWindowProc(hwnd, msg, w, l);
}

// A file that cannot be opened gives an empty string, the same as an empty file; callers that care
// check for that.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// zlib's CRC-32 started from 0 over the whole text, the value a script line has to carry for its
// download to be accepted.
std::uint32_t Crc(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The condition is asked before the clock, so it is tried at least once and again after the last
// sleep. It may do work of its own, as WaitForEnd does by pumping messages.
bool PollUntil(const std::function<bool()>& done, int ms) {
  auto limit = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Gives each test its own temporary, data and configuration folders, a loopback server and a
// window that records the runner's messages. The environment has to be set before a run starts,
// because the run folder is made under TMPDIR.
class UpdateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Message boxes then answer with their default instead of waiting for a person.
    env_.Set("VL3_NO_DIALOGS", "1");
    env_.Set("TMPDIR", (temp_ / "tmp").c_str());
    env_.Set("XDG_DATA_HOME", (temp_ / "data").c_str());
    env_.Set("XDG_CONFIG_HOME", (temp_ / "config").c_str());
    // The runner makes its private folder inside this one and does not create the parent; without
    // it a download fails before anything is requested.
    fs::create_directories(temp_ / "tmp");
    // A direct connection, whatever proxy the environment names.
    fs::create_directories(temp_ / "data/VEMO/Orvantide 3");
    // The settings file is the raw bytes of the record, so it is started from the defaults and
    // only the proxy switch is changed. The stream is a temporary, closed at the end of its
    // statement, so the file is complete before a run reads it.
    NetworkCfgRecord cfg = DefaultNetworkCfg();
    cfg.useProxy = 0;
    std::ofstream(temp_ / "data/VEMO/Orvantide 3/network.cfg", std::ios::binary)
        .write(reinterpret_cast<const char*>(&cfg), sizeof(cfg));
    // A script location cannot name a port, so the server's port is set for the whole process here
    // and put back in TearDown.
    SetServiceHttpPort(server_.Port());
    program_ = ReadFile(VL3_UPDATE_TEST_PROGRAM);
    // ReadFile gives an empty string for a missing program, which would otherwise show up later as
    // puzzling download results.
    ASSERT_GT(program_.size(), 0u);
    window_ = platform::CreateQueueWindow("update run test", "", &RecordUpdate);
    g_messages.clear();
    // A cancel an earlier test raised stays raised until a download clears it: a program this
    // test starts and waits for longer than a poll would be taken as cancelled.
    ClearUpdateCancelFlag();
  }
  void TearDown() override {
    server_.Release();
    SetServiceHttpPort(kServiceHttpPort);
    DestroyWindow(window_);
  }

  // Serves the test program (or other bytes) as /dl/<name> and gives the script line for it.
  std::string Serve(const std::string& name, const std::string* bytes = nullptr) {
    // A null pointer means the test program itself. Size and CRC are taken from the bytes really
    // served, so the line verifies; tests that want a wrong file call Get with other numbers.
    const std::string& body = bytes ? *bytes : program_;
    server_.SetReply("/dl/" + name, TestReply::Ok(body));
    return Get(name, body.size(), Crc(body));
  }
  static std::string Get(const std::string& name, std::size_t size, std::uint32_t crc) {
    char crcText[16];
    std::snprintf(crcText, sizeof(crcText), "%08x", crc);
    return "HTTPGET /127.0.0.1/dl/" + name + " " + std::to_string(size) + " " + crcText + "\n";
  }

  void Pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  // The end message (kind 0..8) once it arrives; kind -1 when none came in time.
  UpdateEndMessage WaitForEnd(int ms = 20000) {
    // Stays at -1 unless an end message arrives, so a timeout cannot be mistaken for one of the
    // kinds 0 to 8.
    UpdateEndMessage end{-1, 0};
    PollUntil(
        [&] {
          // Posted messages reach g_messages only through this pump. The whole list is searched
          // and the last end message wins, so a test that runs a second script clears the list
          // first, or the earlier end would be returned at once.
          Pump();
          for (const auto& [k, v] : g_messages)
            if (k <= 8) end = {static_cast<int>(k), static_cast<std::uint32_t>(v)};
          return end.kind >= 0;
        },
        ms);
    return end;
  }
  // The runner lives until the end message has been read; when none comes within a second the kind
  // is -1.
  UpdateEndMessage Run(const std::string& script) {
    UpdateScriptRunner runner(script);
    runner.Init(window_, kUpdateMessage);
    runner.Run();
    return WaitForEnd(1000);
  }
  // Keeps the order of arrival, which the progress checks depend on.
  std::vector<LPARAM> Values(int kind) const {
    std::vector<LPARAM> out;
    for (const auto& [k, v] : g_messages)
      if (static_cast<int>(k) == kind) out.push_back(v);
    return out;
  }
  // Every file under the test's temporary folder (the run folders included).
  std::vector<std::string> FilesUnderTmp() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(temp_ / "tmp"))
      if (!e.is_directory()) out.push_back(e.path().string());
    return out;
  }
  // Asks for the folder on each call, since it changes with the run. The name is still given after
  // the folder is deleted, which lets tests check that it is gone.
  std::string InTmp(const std::string& name) const { return UpdateScriptTempFolder() + "/" + name; }
  static std::string Note(const std::string& path) { return ReadFile(path); }

  // Members are destroyed in reverse order, so the environment guard goes before the folder its
  // variables point into.
  platform::testing::TempFolder temp_;
  platform::testing::EnvironmentGuard env_;
  TestHttpServer server_;
  std::string program_;
  HWND window_ = nullptr;
};

TEST_F(UpdateRun, BlankScriptsCompleteAndABareCommandIsASyntaxError) {
  UpdateEndMessage end = Run("\n\n   \n");
  EXPECT_EQ(end.kind, kUpdateCompleted);
  g_messages.clear();
  EXPECT_EQ(Run("EXEC\n").kind, kUpdateScriptError);
  // An empty script posts nothing at all.
  g_messages.clear();
  // Run is not used here: with no end message it would only wait out its second and return -1.
  UpdateScriptRunner empty("");
  empty.Init(window_, kUpdateMessage);
  empty.Run();
  Pump();
  EXPECT_TRUE(g_messages.empty());
}

TEST_F(UpdateRun, ExecStartsTheVerifiedDownloadInThePrivateFolderWithItsPathAlone) {
  // The third line shows that EXEC ends the script: had it been reached, a name no download
  // supplied would have given kUpdateStartFailed instead of kUpdateRestart.
  UpdateEndMessage end = Run(Serve("helper") + "EXEC helper\nEXEC never-reached\n");
  ASSERT_EQ(end.kind, kUpdateRestart);
  const std::string tmp = UpdateScriptTempFolder();
  ASSERT_EQ(fs::path(tmp).parent_path(), fs::path(temp_ / "tmp"));
  ASSERT_TRUE(fs::is_directory(tmp));
  // Access for the owner alone, so no other user can put a file in place of a verified one.
  EXPECT_EQ(fs::status(tmp).permissions() & fs::perms::all, fs::perms::owner_all);
  ASSERT_TRUE(fs::is_regular_file(InTmp("helper")));
  // executable once verified
  EXPECT_EQ(fs::status(InTmp("helper")).permissions() & fs::perms::all, fs::perms::owner_all);
  // EXEC does not wait, so the program writes its note some time after the run has ended.
  ASSERT_TRUE(PollUntil([&] { return fs::exists(InTmp("helper.txt")); }, 10000));
  // The program reports one argument, its own full path, and the run folder as its working
  // directory.
  EXPECT_EQ(Note(InTmp("helper.txt")),
            "argc=1\nargv0=" + tmp + "/helper\ncwd=" + tmp + "\ngroup=own\nfiles=0\n");
  // The download reported its size, then its progress up to the end, at most once per 4096
  // bytes and once more at the total.
  EXPECT_EQ(Values(kUpdateDownloadStarted), std::vector<LPARAM>{LPARAM(program_.size())});
  std::vector<LPARAM> progress = Values(kUpdateProgress);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), LPARAM(program_.size()));
  // Leaves out the last step, which may be shorter: a file of 10000 bytes could report 4096, 8192
  // and then 10000, a step of 1808.
  for (std::size_t i = 1; i + 1 < progress.size(); ++i)
    EXPECT_GE(progress[i] - progress[i - 1], 4096);
  // Holds only while the test program is itself at least 4096 bytes long.
  EXPECT_GE(progress[0], 4096);
}

TEST_F(UpdateRun, CallWaitsForTheProgramAndTheScriptGoesOn) {
  std::string small = "after the call";
  bool calledProgramDone = false;
  // Looks for the called program's note at the moment the next download is requested; if CALL did
  // not wait, the file would not be there yet. Returning nullopt leaves the replies set by Serve
  // in force.
  server_.SetHandler([&](const RecordedRequest& r) -> std::optional<TestReply> {
    if (r.target == "/dl/after") calledProgramDone = fs::exists(InTmp("slowcall.txt"));
    return std::nullopt;
  });
  UpdateEndMessage end = Run(Serve("slowcall") + "CALL slowcall\n" + Serve("after", &small));
  EXPECT_EQ(end.kind, kUpdateCompleted);
  EXPECT_TRUE(calledProgramDone);
  // The called program has ended: its folder went with the run.
  EXPECT_FALSE(fs::exists(UpdateScriptTempFolder()));
}

TEST_F(UpdateRun, AWrongFileIsDeletedAtOnceAndNeverStarted) {
  std::string bigger = program_ + "x";
  // The first row flips the lowest bit of the CRC. The second asks for one byte more than is
  // served, with a matching CRC, so a wrong size is reported whatever the CRC says. The third
  // needs a program longer than 5000 bytes to run past its stated size.
  struct Case {
    std::string served;
    std::size_t size;
    std::uint32_t crc;
    unsigned code;
  } cases[] = {
      {program_, program_.size(), Crc(program_) ^ 1u, kVerifyCrcDiffers},
      {program_, program_.size() + 1, Crc(program_), kVerifySizeDiffers},
      // Grows past the size it should have: stopped there, and wrong.
      {bigger, 5000, Crc(bigger), kVerifySizeDiffers},
  };
  for (const auto& c : cases) {
    g_messages.clear();
    server_.SetReply("/dl/helper", TestReply::Ok(c.served));
    UpdateEndMessage end = Run(Get("helper", c.size, c.crc) + "EXEC helper\n");
    EXPECT_EQ(end.kind, kUpdateFileWrong);
    EXPECT_EQ(end.value, c.code);
    EXPECT_FALSE(fs::exists(UpdateScriptTempFolder()));
    // Even for the body that is too long, no progress goes past the size the script line states.
    for (LPARAM v : Values(kUpdateProgress)) EXPECT_LE(std::size_t(v), c.size);
  }
  // Gives a program started by mistake time to write its note, which the check below would find.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(FilesUnderTmp().empty());
}

TEST_F(UpdateRun, RefusedAndUnreachableDownloadsEndTheScriptAndLeaveNoFile) {
  server_.SetReply("/dl/missing", TestReply::Status(404, "Not Found", "no such file"));
  UpdateEndMessage end = Run(Get("missing", 12, 0) + "EXEC missing\n");
  EXPECT_EQ(end.kind, kUpdateRefused);
  EXPECT_EQ(end.value, 404u);
  // One request for one line: a refused download is not tried again.
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].requestLine, "GET /dl/missing HTTP/1.1");

  g_messages.clear();
  // Nothing listens on this port, so the connection itself fails; the size and CRC in the line
  // play no part.
  SetServiceHttpPort(TestHttpServer::ClosedPort());
  end = Run(Get("helper", 12, 0));
  EXPECT_EQ(end.kind, kUpdateNetworkError);
  EXPECT_EQ(end.value, ERROR_INTERNET_CANNOT_CONNECT);

  // Without a private folder to write in nothing is fetched.
  g_messages.clear();
  SetServiceHttpPort(server_.Port());
  env_.Set("TMPDIR", (temp_ / "no such folder").c_str());
  end = Run(Serve("helper"));
  EXPECT_EQ(end.kind, kUpdateDownloadFailed);
  EXPECT_EQ(end.value, kDownloadErrorOpenFile);
  // Still the single request from the first part: the file is opened before the server is asked,
  // so a missing folder costs no transfer.
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_TRUE(FilesUnderTmp().empty());
}

TEST_F(UpdateRun, RefusedNamesFetchWriteAndStartNothing) {
  // A program one level up, where "../x" from the run folder would reach.
  fs::copy_file(VL3_UPDATE_TEST_PROGRAM, temp_ / "tmp/x");
  fs::permissions(temp_ / "tmp/x", fs::perms::owner_all);
  Serve("helper");
  struct Case {
    std::string script;
    int kind;
  } cases[] = {
      {"HTTPGET ../x 1 0\n", kUpdateScriptError},
      {"HTTPGET /x 1 0\n", kUpdateScriptError},
      {"HTTPGET /127.0.0.1/dl/a\\b 1 0\n", kUpdateScriptError},
      {"HTTPGET /127.0.0.1/dl/.. 1 0\n", kUpdateScriptError},
      {"EXEC ../x\n", kUpdateStartFailed},
      {"EXEC /x\n", kUpdateStartFailed},
      {"CALL a\\b\n", kUpdateStartFailed},
      {"CALL $tmp\\..\\x\n", kUpdateStartFailed},
      // Downloaded and verified in an earlier run only.
      {"EXEC helper\n", kUpdateStartFailed},
  };
  // Verifies helper once and lets the folder go with the run. The last row then shows that the
  // verification does not carry over to a later run.
  EXPECT_EQ(Run(Serve("helper")).kind, kUpdateCompleted);
  // Counted after that good run, so a request made by one of the refused lines would raise it.
  std::size_t requests = server_.Requests().size();
  for (const auto& c : cases) {
    g_messages.clear();
    EXPECT_EQ(Run(c.script).kind, c.kind) << c.script;
    EXPECT_FALSE(fs::exists(UpdateScriptTempFolder())) << c.script;
  }
  EXPECT_EQ(server_.Requests().size(), requests);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The copy x placed above still lies there, so the folder is not empty; the check looks for the
  // notes a started program writes.
  for (const auto& f : FilesUnderTmp()) EXPECT_EQ(f.find(".txt"), std::string::npos) << f;
}

// A run's folder goes with its files when the script ends, whether it completed or failed; a
// program EXEC started runs from it, so it stays for that program.
TEST_F(UpdateRun, TheRunFolderGoesWithTheRunUnlessAStartedProgramRunsThere) {
  // Served with the right size but a CRC off by one bit, so the second download of that row fails
  // after helper was already verified.
  const std::string wrong = "not the program";
  struct Case {
    std::string after;  // what follows a verified download of "helper"
    int kind;
    bool kept;
  } cases[] = {
      {"", kUpdateCompleted, false},
      {"CALL helper\n", kUpdateCompleted, false},
      {"BOGUS\n", kUpdateScriptError, false},
      {"EXEC absent\n", kUpdateStartFailed, false},
      {Get("other", wrong.size(), Crc(wrong) ^ 1u), kUpdateFileWrong, false},
      {"EXEC helper\n", kUpdateRestart, true},
  };
  server_.SetReply("/dl/other", TestReply::Ok(wrong));
  // The row that keeps its folder has to stay last: the check after the loop knows only the latest
  // run's folder name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    g_messages.clear();
    EXPECT_EQ(Run(Serve("helper") + c.after).kind, c.kind);
    const std::string tmp = UpdateScriptTempFolder();
    // An empty name does not exist either, so the rows that expect the folder gone would pass
    // without proving anything.
    ASSERT_FALSE(tmp.empty());
    EXPECT_EQ(fs::exists(tmp), c.kept);
    if (c.kept) {
      EXPECT_TRUE(fs::is_regular_file(tmp + "/helper"));
      // Also lets the started program get as far as its note before the test goes on to list and
      // remove the folder.
      EXPECT_TRUE(PollUntil([&] { return fs::exists(tmp + "/helper.txt"); }, 10000));
    }
  }
  // Nothing else of the runs stayed.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(temp_ / "tmp")) left.push_back(e.path().string());
  EXPECT_EQ(left, std::vector<std::string>{UpdateScriptTempFolder()});
}

TEST_F(UpdateRun, OnlyARegularFileVerifiedInThisRunIsStarted) {
  // A program lying in $tmp that no download of the run verified is not started.
  fs::create_directories(temp_ / "run");
  fs::copy_file(VL3_UPDATE_TEST_PROGRAM, temp_ / "run/helper");
  fs::permissions(temp_ / "run/helper", fs::perms::owner_all);
  // Calls StartUpdateProgram directly, with $tmp pointing at a folder made by hand, so the mark of
  // verification is the one thing that changes between the checks.
  SetScriptFolders(temp_ / "run", temp_.path());
  EXPECT_EQ(StartUpdateProgram("helper", false), kScriptStartFailed);
  // Nor a link put in place of a verified file.
  fs::create_symlink(temp_ / "run/helper", temp_ / "run/link");
  // Marked by the link's own path, so only its being a link is left as a reason to refuse it.
  MarkVerifiedDownload(temp_ / "run/link");
  EXPECT_EQ(StartUpdateProgram("link", false), kScriptStartFailed);
  // The same file, once verified, is.
  MarkVerifiedDownload(temp_ / "run/helper");
  // With wait set the call returns after the program has ended, so its note can be checked at once
  // without polling.
  EXPECT_EQ(StartUpdateProgram("helper", true), kScriptGoOn);
  EXPECT_TRUE(fs::exists(temp_ / "run/helper.txt"));
  EXPECT_FALSE(fs::exists(temp_ / "run/link.txt"));
}

TEST_F(UpdateRun, ACancelDuringADownloadEndsTheScriptWithoutAFile) {
  TestReply slow = TestReply::Ok(std::string(100000, 'z'));
  // The server sends 20000 of the 100000 bytes and then holds back, so progress is reported but
  // the download cannot finish before the cancel.
  slow.stallAfter = 20000;
  server_.SetReply("/dl/big", slow);
  UpdateScriptRunner runner(Get("big", 100000, 0) + "EXEC big\n");
  runner.Init(window_, kUpdateMessage);
  // Start works on a thread of its own, which leaves this one free to pump messages and raise the
  // flag.
  ASSERT_EQ(runner.Start(), 1);
  // A download clears the cancel flag, so one raised too early could be lost. The first progress
  // message shows that the download is past that point.
  ASSERT_TRUE(PollUntil(
      [&] {
        Pump();
        return !Values(kUpdateProgress).empty();
      },
      10000));
  RaiseUpdateCancelFlag();
  UpdateEndMessage end = WaitForEnd();
  EXPECT_EQ(end.kind, kUpdateCancelled);
  EXPECT_TRUE(FilesUnderTmp().empty());
}

TEST_F(UpdateRun, ACancelEndsTheWaitOfCallAndTheProgramRunsOn) {
  // The EXEC after CALL tells the outcomes apart: if the cancel ended only the wait and not the
  // script, the run would end as kUpdateRestart.
  UpdateScriptRunner runner(Serve("waitcall") + "CALL waitcall\nEXEC waitcall\n");
  runner.Init(window_, kUpdateMessage);
  ASSERT_EQ(runner.Start(), 1);
  // The program writes this file once it runs, so the cancel meets a CALL that is already waiting.
  ASSERT_TRUE(PollUntil([&] { return fs::exists(InTmp("waitcall.started")); }, 10000));
  RaiseUpdateCancelFlag();
  auto begin = Clock::now();
  UpdateEndMessage end = WaitForEnd();
  EXPECT_EQ(end.kind, kUpdateCancelled);
  EXPECT_LT(Clock::now() - begin, std::chrono::seconds(3));
  // No closing note yet: the wait ended while the program was still running.
  EXPECT_FALSE(fs::exists(InTmp("waitcall.txt")));
  // The program runs on from the run's folder, which stays for it.
  std::ofstream(InTmp("go")) << "go";
  EXPECT_TRUE(PollUntil([&] { return fs::exists(InTmp("waitcall.txt")); }, 10000));
}

TEST_F(UpdateRun, DeletingARunningRunnerCancelsAndWaitsForItsThread) {
  TestReply slow = TestReply::Ok(std::string(100000, 'z'));
  slow.stallAfter = 20000;
  server_.SetReply("/dl/big", slow);
  // Held by pointer so the test decides the moment of deletion.
  auto runner = std::make_unique<UpdateScriptRunner>(Get("big", 100000, 0));
  runner->Init(window_, kUpdateMessage);
  ASSERT_EQ(runner->Start(), 1);
  // Once the request has arrived the runner is in the middle of a transfer that stalls; deleting
  // it earlier might not meet a running download.
  ASSERT_TRUE(PollUntil([&] { return server_.Requests().size() == 1; }, 10000));
  auto begin = Clock::now();
  runner.reset();
  EXPECT_LT(Clock::now() - begin, std::chrono::seconds(5));
  // Its thread has ended: the end message is already queued.
  Pump();
  ASSERT_FALSE(g_messages.empty());
  // The end message is the last one a run posts, after whatever progress came before it.
  EXPECT_EQ(static_cast<int>(g_messages.back().first), kUpdateCancelled);
  EXPECT_TRUE(FilesUnderTmp().empty());
}

}  // namespace
