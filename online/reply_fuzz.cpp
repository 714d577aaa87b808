// libFuzzer target: the input read as UTF-8 reply text through the variant library's reader into
// every parse operation, and as raw bytes into the network.cfg reader and the descrambler.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/typeshift/ole_typeshift.h"
#include "online/network_settings.h"
#include "online/password_scrambler.h"
#include "online/service_methods.h"
#include "online/service_replies.h"
#include "platform/base/text_encoding.h"

namespace {

// Sends one value through the free readers and then through the parser object. The results are
// dropped, as the run only looks for crashes and sanitizer reports.
void ParseEveryWay(const ole_variant& value) {
  FaultReply fault;
  NegotiationReply negotiation;
  AuthenticationReply authentication;
  LoginReply login;
  MethodReply method;
  SummaryReply summary;
  ReadFault(value, fault);
  ReadNegotiationReply(value, negotiation);
  ReadAuthenticationReply(value, authentication);
  ReadLoginReply(value, login);
  ReadMethodReply(value, method);
  ReadSummaryReply(value, summary);
  std::string script;
  negotiation.SelectUpdate(&script);

  ServiceReplyParser parser;
  // Takes the reply the last parse left and deletes it at once, so replies neither leak nor pile
  // up between parses.
  auto take = [&] { std::unique_ptr<ServiceReply>(parser.TakePendingReply()); };
  parser.ParseFault(value);
  take();
  parser.ParseNegotiationReply(value);
  take();
  parser.ParseAuthenticationReply(value);
  take();
  parser.ParseLoginReply(value);
  take();
  parser.ParseMethodReply(StateForKind(kMethodClearGame), kMethodClearGame, value);
  take();
  parser.ParseMethodReply(kCallStateSummary, kMethodGetSummary, value);
  take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);

  std::u16string text = platform::Utf8ToUtf16(bytes);
  int kind = -1;
  ole_variant value;
  // Malformed text is expected to throw bad_conversion. The value then stays empty and is still
  // parsed below; other exceptions escape and count as findings.
  try {
    value = ole_typeshift::xml2variant_ex(ole_variant(text.c_str()), kind);
  } catch (const xmlrpc_element::bad_conversion&) {
  }
  ParseEveryWay(value);

  NetworkCfgRecord record = DefaultNetworkCfg();
  ParseNetworkCfg(data, size, record);
  // Longer input is tried again cut to exactly one record, starting from fresh defaults so that
  // nothing from the first parse carries over.
  if (size >= sizeof(NetworkCfgRecord)) {
    record = DefaultNetworkCfg();
    ParseNetworkCfg(data, sizeof(NetworkCfgRecord), record);
  }

  std::string plain;
  // The descrambler takes no length, so it sees the input only up to its first zero byte.
  DescrambleText(bytes.c_str(), NetworkCfgSettings::kScramblerKey, plain);
  return 0;
}
