// The stand-in service's scoring of a cleared stage: the four terms of the record's KO count,
// knocked-out officer points, time and bonus points by the game's rules for a stage's points,
// their sum as the stage score, and a fault for a record it cannot read; its answers read by
// the game's own reply reader and range check.
#include "sample/sample_service.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libs/typeshift/ole_typeshift.h"
#include "online/online_session.h"
#include "online/service_methods.h"
#include "online/service_replies.h"
#include "platform/base/text_encoding.h"

namespace {

using sample::StageWords;

constexpr int kMinute = 3600, kTenMinutes = 36000;

// A record as the game fills it: the score item, KO count, knocked-out officer points, time
// limit, elapsed frames and bonus points, then merit 1200 and eight bodyguards of team level 3
// with 500 experience, six alive after 40 KOs.
StageWords Record(int item, int kos, int officerPoints, int limit, int elapsed, int bonus) {
  return {item, kos, officerPoints, limit, elapsed, bonus, 1200, 40, 8, 6, 3, 500};
}

// The parameter text of the game's "valdo3.clearGame" call carrying `bytes`.
std::string CallParams(const std::vector<std::uint8_t>& bytes) {
  const ole_variant xml = ole_typeshift::variant2xml(
      MethodParams{kMethodClearGame, bytes.data(), std::uint32_t(bytes.size())}.Build());
  return platform::Utf16ToUtf8(xml.c_str());
}
std::vector<std::uint8_t> RecordBytes(const StageWords& words) {
  std::vector<std::uint8_t> bytes;
  for (std::int32_t v : words)
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  return bytes;
}

// The reply text as the game's client reads it: 1 with the method reply's data, 0 with the
// fault's code and text.
struct ReadReply {
  int kind = -1;
  std::vector<std::uint8_t> data;
  FaultReply fault;
};
ReadReply Read(const std::string& text) {
  ReadReply r;
  const ole_variant value = ole_typeshift::xml2variant_ex(ole_variant(text.c_str()), r.kind);
  if (r.kind == 1) {
    MethodReply reply;
    EXPECT_TRUE(ReadMethodReply(value, reply)) << text;
    EXPECT_EQ(reply.rt, 0);
    r.data = reply.data;
  } else {
    EXPECT_TRUE(ReadFault(value, r.fault)) << text;
  }
  return r;
}

TEST(SampleServiceScore, TermsFollowTheRecordByTheStagePointsRules) {
  struct Case {
    const char* what;
    StageWords record;
    int ko, officers, time, bonus, score;
  };
  const Case cases[] = {
      {"nothing done, a three-minute limit: one unit of 200", Record(0, 0, 0, 3 * kMinute, 0, 0), 0,
       0, 200, 0, 200},
      {"KOs squared over 200, rounded down", Record(0, 57, 640, 3 * kMinute, 40 * 60, 0), 16, 640,
       200, 0, 856},
      {"the score item adds a tenth of every term", Record(1, 300, 700, 2 * kTenMinutes, 0, 55),
       495, 770, 660, 60, 1985},
      {"the item's tenth rounds down", Record(1, 20, 9, 0, 0, 19), 2, 9, 220, 20, 251},
      {"a limit of ten minutes is two units: as many minutes cost nothing",
       Record(0, 0, 0, kTenMinutes, 3 * kMinute - 1, 0), 0, 0, 400, 0, 400},
      {"each whole minute beyond the units costs 40", Record(0, 0, 0, kTenMinutes, 3 * kMinute, 0),
       0, 0, 360, 0, 360},
      {"a negative time term takes no tenth and lowers the score",
       Record(1, 0, 500, 0, 10 * kMinute, 0), 0, 550, -160, 0, 390},
      {"the time term reaches -1200", Record(0, 0, 0, 0, 36 * kMinute, 0), 0, 0, -1200, 0, 0},
      {"and stops there", Record(0, 0, 0, 0, 324001, 9), 0, 0, -1200, 9, 0},
      {"the longest limit gives 2000, the item no more", Record(1, 0, 0, 324001, 10 * kMinute, 0),
       0, 0, 2000, 0, 2000},
      {"terms stop at 9999", Record(1, 9999, 9999, 0, 0, 9999), 9999, 9999, 220, 9999, 30217},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<StageWords> reply = sample::ScoreStageRecord(c.record);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[0], c.ko);
    EXPECT_EQ((*reply)[1], c.officers);
    EXPECT_EQ((*reply)[2], c.time);
    EXPECT_EQ((*reply)[3], c.bonus);
    EXPECT_EQ((*reply)[4], c.score);

    // The answer to the game's call carries the reply whole, which the game takes.
    const ReadReply read = Read(sample::ClearGameReply(CallParams(RecordBytes(c.record))));
    ASSERT_EQ(read.kind, 1);
    EXPECT_EQ(read.data, RecordBytes(*reply));
    EXPECT_TRUE(ValidateServerRecord(read.data.data()));
  }
}

TEST(SampleServiceScore, ARecordItCannotReadGetsAFaultSayingWhy) {
  struct Case {
    std::string params;
    const char* why;
  };
  StageWords tooMany = Record(0, 10000, 0, 0, 0, 0);
  StageWords early = Record(0, 0, 0, 0, -1, 0);
  std::vector<std::uint8_t> short47 = RecordBytes(Record(0, 1, 2, 3, 4, 5));
  short47.pop_back();
  const Case cases[] = {
      {"<param><value><struct><member><name>fn</name><value><int>1</int></value></member>"
       "</struct></value></param>",
       "no dt member"},
      {"<param><value><struct><member><name>dt</name><value><base64>AA*A</base64></value>"
       "</member></struct></value></param>",
       "not base64"},
      {CallParams(short47), "47 bytes"},
      {CallParams(RecordBytes(tooMany)), "KO count 10000 outside 0..9999"},
      {CallParams(RecordBytes(early)), "elapsed time -1 outside 0..324001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const ReadReply read = Read(sample::ClearGameReply(c.params));
    ASSERT_EQ(read.kind, 0);
    EXPECT_EQ(read.fault.code, -2);
    EXPECT_NE(read.fault.text.find("unreadable stage record"), std::string::npos)
        << read.fault.text;
    EXPECT_NE(read.fault.text.find(c.why), std::string::npos) << read.fault.text;
  }
}

}  // namespace
