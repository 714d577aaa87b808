/*
 * Builds each parameter struct and compares the XML-RPC text it turns into, so the expected
 * strings fix member names, types and order at once. Written passes the result of Build through
 * the variant library's writer, and the string helpers put together the text it has to match. Much
 * of the checking is about what gets left out: absent fields, empty lists and structs without
 * members.
 */
#include "online/service_methods.h"

#include <gtest/gtest.h>

#include <string>

#include "libs/callwire/testing/xml_rpc_text.h"
#include "libs/typeshift/ole_typeshift.h"
#include "platform/base/text_encoding.h"

namespace {

using callwire_testing::StructValue;

// The XML-RPC text the RPC library sends for a parameter.
std::string Written(const ole_variant& v) {
  ole_variant xml = ole_typeshift::variant2xml(v);
  // Any result but a string becomes a marker that matches no expected text, so the comparison
  // fails with a readable message.
  if (static_cast<VARIANT const*>(xml)->vt != VT_BSTR) return "<not writable>";
  return platform::Utf16ToUtf8(xml.c_str());
}

std::string IntMember(const char* name, int n) {
  return "<member><name>" + std::string(name) + "</name><value><int>" + std::to_string(n) +
         "</int></value></member>";
}
std::string Text(const char* name, const char* text) {
  return "<member><name>" + std::string(name) + "</name><value><string>" + text +
         "</string></value></member>";
}
std::string StructParam(const std::string& members) {
  return "<param>" + StructValue(members) + "</param>";
}
std::string List(const char* name, const std::string& values) {
  return "<member><name>" + std::string(name) + "</name><value><array><data>" + values +
         "</data></array></value></member>";
}

// Kinds 13 and 14 share a method name but have call states 8 and 9, so the state cannot be worked
// out from the name.
TEST(ServiceMethods, KindsGiveTheirMethodAndCallState) {
  struct Case {
    int kind;
    const char* name;
    int state;
  };
  const Case cases[] = {
      {1, "valdo3.clearGame", 6},        {2, "valdo3.clearGame", 6},
      {11, "valdo3.getGameData", 7},     {13, "valdo3.updateGameData", 8},
      {14, "valdo3.updateGameData", 9},  {21, "valdo3.getSummary", 10},
      {22, "valdo3.getFlowData", 11},    {23, "valdo3.updateFlowData", 12},
      {31, "valdo3.updateEditData", 13}, {32, "valdo3.updateGuardData", 14},
      {0, "valdo3.external", 5},         {12, "valdo3.external", 5},
      {-1, "valdo3.external", 5},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(MethodNameForKind(c.kind), c.name) << c.kind;
    EXPECT_EQ(StateForKind(c.kind), c.state) << c.kind;
  }
}

TEST(ServiceMethods, TheGamesNegotiationSendsItsOneProduct) {
  NegotiationParams params{{{kTitleCode, 0, 3}}};
  EXPECT_EQ(Written(params.Build()),
            StructParam(List("pd", StructValue(IntMember("pc", 901301) + IntMember("sc", 0) +
                                               IntMember("pl", 3)))));
}

// sc is sent even as -1, so an entry with all fields absent still gives a struct with one member
// and stays in the list.
TEST(ServiceMethods, NegotiationLeavesOutAbsentFieldsButNeverSc) {
  NegotiationParams params{{{-1, -1, -1}, {5, -1, 2}}};
  EXPECT_EQ(Written(params.Build()),
            StructParam(List("pd", StructValue(IntMember("sc", -1)) +
                                       StructValue(IntMember("pc", 5) + IntMember("sc", -1) +
                                                   IntMember("pl", 2)))));
  // No products: no pd, and a struct without members is no value at all.
  EXPECT_EQ(Written(NegotiationParams{}.Build()), "<param></param>");
}

// Unlike in negotiation, sc is dropped when it is -1, so an all-absent entry has no members and
// disappears from the list.
TEST(ServiceMethods, AuthenticationLeavesOutScAndEmptyEntries) {
  AuthenticationParams params{"member01", "secret", {{kTitleCode, -1, 4}, {-1, -1, -1}}};
  EXPECT_EQ(Written(params.Build()),
            StructParam(Text("id", "member01") + Text("pw", "secret") +
                        List("pd", StructValue(IntMember("pc", 901301) + IntMember("pl", 4)))));

  // With its only entry gone, pd is left out too, and the struct ends up without members.
  AuthenticationParams onlyEmpty{nullptr, nullptr, {{-1, -1, -1}}};
  EXPECT_EQ(Written(onlyEmpty.Build()), "<param></param>");
}

TEST(ServiceMethods, AuthenticationSendsGameTextAsUnicode) {
  // The literal must be compiled as Shift-JIS, the game's text encoding; the expected bytes are
  // the same two characters in UTF-8.
  AuthenticationParams params{"日本", nullptr, {}};
  EXPECT_EQ(Written(params.Build()), StructParam(Text("id", "\xE6\x97\xA5\xE6\x9C\xAC")));
}

TEST(ServiceMethods, LoginSendsTheAccountAndItsWnList) {
  LoginParams params{"acc", {7, -2}};
  EXPECT_EQ(Written(params.Build()),
            StructParam(Text("ac", "acc") +
                        List("wn", "<value><int>7</int></value><value><int>-2</int></value>")));
  // An empty list leaves out wn altogether instead of sending an empty array.
  LoginParams noList{"acc", {}};
  EXPECT_EQ(Written(noList.Build()), StructParam(Text("ac", "acc")));
}

TEST(ServiceMethods, MethodSendsKindAndBytes) {
  const std::uint8_t record[3] = {0, 1, 2};
  EXPECT_EQ(
      Written(MethodParams{kMethodClearGame, record, 3}.Build()),
      StructParam(IntMember("fn", 1) + "<member><name>dt</name><value><base64>AAEC</base64></value>"
                                       "</member>"));
  // Kind 0 is sent, since just negative kinds count as absent; null data leaves out dt.
  EXPECT_EQ(Written(MethodParams{0, nullptr, 0}.Build()), StructParam(IntMember("fn", 0)));
  EXPECT_EQ(Written(MethodParams{-1, nullptr, 0}.Build()), "<param></param>");
}

}  // namespace
