#include "sample/sample_service.h"

#include "libs/callwire/testing/service_test_server.h"

namespace sample {
namespace {

using Answer = callwire_testing::ServiceTestServer::MethodAnswer;

std::string Member(const std::string& name, const std::string& value) {
  return "<member><name>" + name + "</name><value>" + value + "</value></member>";
}
std::string Int(long v) { return "<int>" + std::to_string(v) + "</int>"; }
std::string Struct(const std::string& members) { return "<struct>" + members + "</struct>"; }
std::string Value(const std::string& x) { return "<value>" + x + "</value>"; }
std::string Array(const std::string& values) { return "<array><data>" + values + "</data></array>"; }

}  // namespace

SampleService::SampleService(int lifetimeMs)
    : server_(std::make_unique<callwire_testing::ServiceTestServer>(lifetimeMs)) {
  // Open, no update; any member has the one account "sample", which is in use by nobody.
  server_->SetMethod(".negotiation", Answer::Value(Value(Struct(Member("ok", Int(1))))));
  const std::string account = Struct(Member("pc", Int(901301)) + Member("ax", Int(0)) +
                                     Member("ac", "<string>sample</string>") +
                                     Member("st", Int(0)));
  server_->SetMethod(".authentication",
                     Answer::Value(Value(Struct(Member("wn", Array(Value(Int(3)))) +
                                                Member("ac", Array(Value(account)))))));
  server_->SetMethod(".login", Answer::Value(Value("<string>welcome</string>")));
}

SampleService::~SampleService() = default;

unsigned short SampleService::Port() const { return server_->Port(); }

std::string SampleService::Address() const { return "127.0.0.1:" + std::to_string(Port()); }

std::vector<std::string> SampleService::Methods() const { return server_->Methods(); }

std::vector<std::string> SampleService::Violations() const { return server_->Violations(); }

}  // namespace sample
