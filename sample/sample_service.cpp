#include "sample/sample_service.h"

#include <cstdint>
#include <vector>

#include "libs/callwire/testing/service_test_server.h"
#include "sample/sample_save.h"

namespace sample {
namespace {

using Answer = callwire_testing::ServiceTestServer::MethodAnswer;

std::string Member(const std::string& name, const std::string& value) {
  return "<member><name>" + name + "</name><value>" + value + "</value></member>";
}
std::string Int(long v) { return "<int>" + std::to_string(v) + "</int>"; }
std::string Struct(const std::string& members) { return "<struct>" + members + "</struct>"; }
std::string Value(const std::string& x) { return "<value>" + x + "</value>"; }
std::string Array(const std::string& values) {
  return "<array><data>" + values + "</data></array>";
}

std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = std::uint32_t{bytes[i]} << 16 |
                            (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kDigits[n >> 18 & 63];
    out += kDigits[n >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// The reply to a cleared stage's record: twelve little-endian int32 within the ranges the game
// accepts. The stand-in scores every clear alike and keeps the demo's officer merit and
// bodyguard team at their top values.
std::string StageRecordReply() {
  const std::int32_t record[12] = {1000, 0, 500, 0, 1500, 99999, 0, 0, 0, 0, 9999, 19};
  std::vector<std::uint8_t> bytes;
  for (std::int32_t v : record)
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  return Struct(Member("rt", Int(0)) + Member("fn", Int(1)) +
                Member("dt", "<base64>" + Base64(bytes) + "</base64>"));
}

}  // namespace

SampleService::SampleService(int lifetimeMs)
    : server_(std::make_unique<callwire_testing::ServiceTestServer>(lifetimeMs)) {
  // Open, no update; any member has the one account "sample", which is in use by nobody; a
  // cleared stage's record is taken.
  server_->SetMethod(".negotiation", Answer::Value(Value(Struct(Member("ok", Int(1))))));
  const std::string account = Struct(
      Member("pc", Int(901301)) + Member("ax", Int(0)) +
      Member("ac", std::string("<string>") + kSampleAccount + "</string>") + Member("st", Int(0)));
  server_->SetMethod(".authentication",
                     Answer::Value(Value(Struct(Member("wn", Array(Value(Int(3)))) +
                                                Member("ac", Array(Value(account)))))));
  server_->SetMethod(".login", Answer::Value(Value("<string>welcome</string>")));
  server_->SetMethod("valdo3.clearGame", Answer::Value(Value(StageRecordReply())));
}

SampleService::~SampleService() = default;

unsigned short SampleService::Port() const { return server_->Port(); }

std::string SampleService::Address() const { return "127.0.0.1:" + std::to_string(Port()); }

std::vector<std::string> SampleService::Methods() const { return server_->Methods(); }

std::vector<std::string> SampleService::Violations() const { return server_->Violations(); }

}  // namespace sample
