#include "sample/sample_service.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "libs/callwire/testing/service_test_server.h"
#include "libs/callwire/testing/xml_rpc_text.h"
#include "sample/sample_save.h"

namespace sample {
namespace {

using callwire_testing::Array;
using callwire_testing::Int;
using callwire_testing::Member;
using callwire_testing::ServiceTestServer;
using callwire_testing::Struct;
using Answer = ServiceTestServer::MethodAnswer;

constexpr int kRecordBytes = 48;
// The fault of a record the stand-in cannot read (the table's unknown method is -1).
constexpr int kUnreadableRecord = -2;

std::string Value(const std::string& x) { return "<value>" + x + "</value>"; }

// The record's words the terms are made of, in the ranges the game sends them in.
struct ScoredField {
  int index;
  const char* name;
  std::int32_t low, high;
};
constexpr ScoredField kScoredFields[] = {{1, "KO count", 0, 9999},
                                         {2, "knocked-out officer points", 0, 9999},
                                         {3, "time limit", 0, 324001},
                                         {4, "elapsed time", 0, 324001},
                                         {5, "bonus points", 0, 9999}};

// A term and, with the score item, a tenth of it more.
int WithItem(int term, bool item) { return item ? term + term / 10 : term; }

// The record of a call's parameters: the base64 text of its `dt` member, read as twelve
// little-endian words.
std::optional<StageWords> RecordOf(const std::string& params, std::string* why) {
  const std::string name = "<name>dt</name>", open = "<base64>", close = "</base64>";
  const std::size_t member = params.find(name);
  const std::size_t from = member == std::string::npos ? member : params.find(open, member);
  const std::size_t to = from == std::string::npos ? from : params.find(close, from);
  if (to == std::string::npos) {
    *why = "no dt member of base64";
    return std::nullopt;
  }
  const auto bytes =
      callwire_testing::FromBase64(params.substr(from + open.size(), to - from - open.size()));
  if (!bytes || bytes->size() != kRecordBytes) {
    *why = bytes ? "a record of " + std::to_string(bytes->size()) + " bytes, not 48"
                 : "dt is not base64";
    return std::nullopt;
  }
  StageWords words{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | (*bytes)[4 * i + std::size_t(k)];
    words[i] = static_cast<std::int32_t>(v);
  }
  return words;
}

std::string ReplyText(const StageWords& reply) {
  std::vector<std::uint8_t> bytes;
  for (std::int32_t v : reply)
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  return ServiceTestServer::ParamsReply(
      Value(Struct(Member("rt", Int(0)) + Member("fn", Int(1)) +
                   Member("dt", "<base64>" + callwire_testing::Base64(bytes) + "</base64>"))));
}

}  // namespace

std::optional<StageWords> ScoreStageRecord(const StageWords& record, std::string* why) {
  for (const ScoredField& f : kScoredFields) {
    const std::int32_t v = record[std::size_t(f.index)];
    if (v < f.low || v > f.high) {
      if (why)
        *why = std::string(f.name) + " " + std::to_string(v) + " outside " + std::to_string(f.low) +
               ".." + std::to_string(f.high);
      return std::nullopt;
    }
  }
  const bool item = record[0] != 0;
  const int kos = record[1];
  const int koTerm = std::clamp(WithItem(kos * kos / 200, item), 0, 9999);
  const int officerTerm = std::clamp(WithItem(record[2], item), 0, 9999);
  // 200 a ten-minute unit of the limit and one more; 40 less a whole minute past as many
  // minutes; the score item's tenth only on a time term that is not negative.
  const int units = record[3] / 36000 + 1, minutes = record[4] / 3600;
  int timeTerm = 200 * units - 40 * std::max(minutes - units, 0);
  if (timeTerm >= 0) timeTerm = WithItem(timeTerm, item);
  timeTerm = std::clamp(timeTerm, -1200, 2000);
  const int bonusTerm = std::clamp(WithItem(record[5], item), 0, 9999);
  const int score = std::clamp(koTerm + officerTerm + timeTerm + bonusTerm, 0, 99999);
  return StageWords{koTerm, officerTerm, timeTerm, bonusTerm, score, 99999, 0, 0, 0, 0, 9999, 19};
}

std::string ClearGameReply(const std::string& params) {
  std::string why;
  std::optional<StageWords> reply;
  if (const std::optional<StageWords> record = RecordOf(params, &why))
    reply = ScoreStageRecord(*record, &why);
  if (!reply)
    return ServiceTestServer::FaultReply(kUnreadableRecord, "unreadable stage record: " + why);
  return ReplyText(*reply);
}

SampleService::SampleService(int lifetimeMs)
    : server_(std::make_unique<ServiceTestServer>(lifetimeMs)) {
  // Open, no update; any member has the one account "sample", which is in use by nobody; a
  // cleared stage's record is scored.
  server_->SetMethod(".negotiation", Answer::Value(Value(Struct(Member("ok", Int(1))))));
  const std::string account = Struct(
      Member("pc", Int(901301)) + Member("ax", Int(0)) +
      Member("ac", std::string("<string>") + kSampleAccount + "</string>") + Member("st", Int(0)));
  server_->SetMethod(".authentication",
                     Answer::Value(Value(Struct(Member("wn", Array(Value(Int(3)))) +
                                                Member("ac", Array(Value(account)))))));
  server_->SetMethod(".login", Answer::Value(Value("<string>welcome</string>")));
  server_->SetMethodHandler("valdo3.clearGame", [](const std::string& params) {
    return Answer::Text(ClearGameReply(params));
  });
}

SampleService::~SampleService() = default;

unsigned short SampleService::Port() const { return server_->Port(); }

std::string SampleService::Address() const { return "127.0.0.1:" + std::to_string(Port()); }

std::vector<std::string> SampleService::Methods() const { return server_->Methods(); }

std::vector<std::string> SampleService::Violations() const { return server_->Violations(); }

std::vector<StageWords> SampleService::StageRecords() const {
  std::vector<StageWords> records;
  std::string why;
  for (const auto& call : server_->Calls())
    if (call.method == "valdo3.clearGame")
      if (const std::optional<StageWords> record = RecordOf(call.params, &why))
        records.push_back(*record);
  return records;
}

}  // namespace sample
