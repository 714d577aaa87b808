#include "online/service_replies.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libs/typeshift/ole_safe_array.h"
#include "libs/typeshift/ole_typeshift.h"
#include "online/service_methods.h"
#include "platform/base/text_encoding.h"

namespace {

// Reply values as the RPC library hands them over: XML-RPC text read by the variant library.
ole_variant ReplyValue(const std::string& valueXml) {
  std::u16string text =
      platform::Utf8ToUtf16("<?xml version=\"1.0\"?><methodResponse><params><param>" + valueXml +
                            "</param></params></methodResponse>");
  int kind = -1;
  return ole_typeshift::xml2variant_ex(ole_variant(text.c_str()), kind);
}

std::string Int(int n) { return "<value><int>" + std::to_string(n) + "</int></value>"; }
std::string Str(const std::string& s) { return "<value><string>" + s + "</string></value>"; }
std::string B64(const std::string& s) { return "<value><base64>" + s + "</base64></value>"; }
std::string M(const char* name, const std::string& value) {
  return "<member><name>" + std::string(name) + "</name>" + value + "</member>";
}
std::string Struct(const std::string& members) {
  return "<value><struct>" + members + "</struct></value>";
}
std::string Array(const std::string& values) {
  return "<value><array><data>" + values + "</data></array></value>";
}
std::string Entry(int fr, const std::string& ps) {
  return Struct(M("pc", Int(901301)) + M("sc", Int(0)) + M("pl", Int(2)) + M("ps", Str(ps)) +
                M("fr", Int(fr)));
}

template <class Reply>
std::unique_ptr<Reply> Taken(ServiceReplyParser& parser) {
  std::unique_ptr<ServiceReply> reply(parser.TakePendingReply());
  auto* typed = dynamic_cast<Reply*>(reply.get());
  if (typed) reply.release();
  return std::unique_ptr<Reply>(typed);
}

TEST(ServiceReplies, NegotiationWithoutOkIsNotAvailableEvenWithUpdates) {
  ServiceReplyParser parser;
  ole_variant value = ReplyValue(Struct(M("pd", Array(Entry(1, "HTTPGET"))) + M("mg", Str("x"))));
  EXPECT_EQ(parser.ParseNegotiationReply(value), 1);
  auto reply = Taken<NegotiationReply>(parser);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->ok, 0);
  EXPECT_TRUE(reply->updates.empty());
  EXPECT_TRUE(reply->pages.empty());

  // ok of the wrong type counts as absent.
  NegotiationReply form;
  EXPECT_FALSE(ReadNegotiationReply(ReplyValue(Struct(M("ok", Str("1")))), form));
  EXPECT_EQ(form.ok, 0);
}

TEST(ServiceReplies, NoticeTextSplitsIntoPages) {
  struct Case {
    const char* mg;
    std::vector<std::string> pages;
  };
  const Case cases[] = {
      {"a\n^p\nb", {"a", "b"}},
      {"a\n^p\n", {"a", ""}},
      {"", {""}},
      {"a\n^pb\n^p\n\n^p\nc", {"a\n^pb", "", "c"}},
  };
  for (const Case& c : cases) {
    NegotiationReply form;
    ASSERT_TRUE(
        ReadNegotiationReply(ReplyValue(Struct(M("ok", Int(3)) + M("mg", Str(c.mg)))), form));
    EXPECT_EQ(form.ok, 1);
    EXPECT_EQ(form.pages, c.pages) << c.mg;
  }
}

TEST(ServiceReplies, UpdateEntriesNeedAllFiveMembers) {
  std::string withoutFr =
      Struct(M("pc", Int(1)) + M("sc", Int(0)) + M("pl", Int(2)) + M("ps", Str("script")));
  std::string mistyped = Struct(M("pc", Str("1")) + M("sc", Int(0)) + M("pl", Int(2)) +
                                M("ps", Str("script")) + M("fr", Int(1)));
  NegotiationReply form;
  ASSERT_TRUE(ReadNegotiationReply(
      ReplyValue(Struct(M("ok", Int(1)) +
                        M("pd", Array(withoutFr + mistyped + Int(4) + Entry(0, "kept"))))),
      form));
  ASSERT_EQ(form.updates.size(), 1u);
  EXPECT_EQ(form.updates[0].pc, 901301);
  EXPECT_EQ(form.updates[0].fr, 0);
  EXPECT_EQ(form.updates[0].ps, "kept");
}

TEST(ServiceReplies, RequiredUpdateRunsTheScriptThatMadeItRequired) {
  struct Case {
    std::string entries;
    int kind;
    const char* script;
  };
  const Case cases[] = {
      {Entry(0, "A") + Entry(1, "B"), kRequiredUpdate, "B"},
      {Entry(1, "") + Entry(1, "B"), kOptionalUpdate, "B"},
      {Entry(1, "A") + Entry(0, "B"), kRequiredUpdate, "A"},
      {Entry(0, "") + Entry(0, "B"), kOptionalUpdate, "B"},
      {Entry(0, "") + Entry(1, ""), kNoUpdate, "unchanged"},
      {"", kNoUpdate, "unchanged"},
  };
  for (const Case& c : cases) {
    NegotiationReply form;
    ASSERT_TRUE(ReadNegotiationReply(
        ReplyValue(Struct(M("ok", Int(1)) + M("pd", Array(c.entries)))), form));
    std::string script = "unchanged";
    EXPECT_EQ(form.SelectUpdate(&script), c.kind) << c.entries;
    EXPECT_EQ(script, c.script) << c.entries;
  }
}

TEST(ServiceReplies, AuthenticationGivesAccountsListsAndMessages) {
  std::string accounts =
      Struct(M("pc", Int(1)) + M("ax", Int(2)) + M("ac", Str("first")) + M("st", Int(7))) +
      Struct(M("pc", Int(1)) + M("ax", Int(3)) + M("ac", Str("no status"))) +
      Struct(M("pc", Int(1)) + M("ax", Int(4)) + M("ac", Str("second")) + M("st", Int(1)));
  ServiceReplyParser parser;
  ole_variant value =
      ReplyValue(Struct(M("wn", Array(Int(5) + Str("x") + Int(-6))) + M("mg", Str("m1\n^p\nm2")) +
                        M("ac", Array(accounts)) + M("pd", Array(Entry(1, "s")))));
  EXPECT_EQ(parser.ParseAuthenticationReply(value), 1);
  auto reply = Taken<AuthenticationReply>(parser);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->wn, (std::vector<std::int32_t>{5, -6}));
  EXPECT_EQ(reply->pages, (std::vector<std::string>{"m1", "m2"}));
  ASSERT_EQ(reply->accounts.size(), 2u);
  EXPECT_EQ(reply->accounts[0].ac, "first");
  EXPECT_EQ(reply->accounts[0].st, 2);  // above 2 is stored as 2
  EXPECT_EQ(reply->accounts[1].ax, 4);
  EXPECT_EQ(reply->accounts[1].st, 1);
  ASSERT_EQ(reply->updates.size(), 1u);
  EXPECT_EQ(reply->updates[0].ps, "s");
}

TEST(ServiceReplies, ServerTextBecomesShiftJis) {
  LoginReply form;
  ASSERT_TRUE(ReadLoginReply(ReplyValue(Str("\xE6\x97\xA5\xE6\x9C\xAC")), form));
  EXPECT_EQ(form.text, "日本");
  EXPECT_EQ(form.text, "\x93\xFA\x96\x7B");
  EXPECT_FALSE(ReadLoginReply(ReplyValue(Int(1)), form));
}

TEST(ServiceReplies, FaultNeedsCodeAndText) {
  struct Case {
    std::string members;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {M("faultCode", Int(4)) + M("faultString", Str("denied")), 4, "denied"},
      {M("faultCode", Int(4)), -1, ""},
      {M("faultString", Str("denied")), -1, ""},
      {M("faultCode", Str("4")) + M("faultString", Str("denied")), -1, ""},
  };
  for (const Case& c : cases) {
    ServiceReplyParser parser;
    EXPECT_EQ(parser.ParseFault(ReplyValue(Struct(c.members))), 1);
    auto reply = Taken<FaultReply>(parser);
    ASSERT_TRUE(reply);  // made either way
    EXPECT_EQ(reply->code, c.code);
    EXPECT_EQ(reply->text, c.text);
  }
}

TEST(ServiceReplies, MethodReplyCarriesRecordBytes) {
  ServiceReplyParser parser;
  EXPECT_EQ(parser.ParseMethodReply(
                6, kMethodClearGame,
                ReplyValue(Struct(M("rt", Int(0)) + M("fn", Int(1)) + M("dt", B64("AAEC"))))),
            1);
  auto reply = Taken<MethodReply>(parser);
  ASSERT_TRUE(reply);
  EXPECT_EQ(dynamic_cast<SummaryReply*>(reply.get()), nullptr);
  EXPECT_EQ(reply->rt, 0);
  EXPECT_EQ(reply->fn, 1);
  EXPECT_EQ(reply->data, (std::vector<std::uint8_t>{0, 1, 2}));

  // Without rt the parse fails, but the object is still made with its defaults.
  MethodReply form;
  EXPECT_FALSE(ReadMethodReply(ReplyValue(Struct(M("fn", Int(1)) + M("dt", B64("AAEC")))), form));
  EXPECT_EQ(parser.ParseMethodReply(6, kMethodClearGame, ReplyValue(Struct(M("fn", Int(1))))), 1);
  reply = Taken<MethodReply>(parser);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->rt, 0);
  EXPECT_EQ(reply->fn, -1);
  EXPECT_TRUE(reply->data.empty());
}

TEST(ServiceReplies, SummaryListsItsEntriesOnlyInTheSummaryState) {
  ole_variant value = ReplyValue(Struct(
      M("rt", Int(1)) +
      M("sm", Array(Struct(M("sl", Int(3)) + M("dt", B64("QQ=="))) + Struct(M("sl", Int(4))) +
                    Struct(M("sl", Int(5)) + M("dt", B64("AAEC")))))));
  ServiceReplyParser parser;
  EXPECT_EQ(parser.ParseMethodReply(kCallStateSummary, kMethodGetSummary, value), 1);
  auto reply = Taken<SummaryReply>(parser);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->rt, 1);
  ASSERT_EQ(reply->summary.size(), 2u);
  EXPECT_EQ(reply->summary[0].sl, 3);
  EXPECT_EQ(reply->summary[0].dt, (std::vector<std::uint8_t>{0x41}));
  EXPECT_EQ(reply->summary[1].sl, 5);

  EXPECT_EQ(parser.ParseMethodReply(6, kMethodGetSummary, value), 0);
  EXPECT_EQ(parser.TakePendingReply(), nullptr);

  // The summary needs the method fields first.
  SummaryReply form;
  ole_variant noRt =
      ReplyValue(Struct(M("sm", Array(Struct(M("sl", Int(3)) + M("dt", B64("QQ==")))))));
  EXPECT_FALSE(ReadSummaryReply(noRt, form));
  EXPECT_TRUE(form.summary.empty());
}

TEST(ServiceReplies, AnEmptyValueMakesNothing) {
  ServiceReplyParser parser;
  ole_variant empty;
  EXPECT_EQ(parser.ParseFault(empty), 0);
  EXPECT_EQ(parser.ParseNegotiationReply(empty), 0);
  EXPECT_EQ(parser.ParseAuthenticationReply(empty), 0);
  EXPECT_EQ(parser.ParseLoginReply(empty), 0);
  EXPECT_EQ(parser.ParseMethodReply(6, kMethodClearGame, empty), 0);
  EXPECT_EQ(parser.TakePendingReply(), nullptr);
}

TEST(ServiceReplies, ValuesOfAnotherShapeGiveDefaultsWithoutThrowing) {
  // Two-dimensional arrays the reader never makes: a name row holding a number, and a name
  // "rt" without a value row, whose lookup raises the OLE error.
  COleVariantStruct numberName, noValueRow;
  unsigned long counts[2] = {2, 1};
  numberName.Create(VT_VARIANT, 2, counts);
  LONG at[2] = {0, 0};
  ole_variant number(5L);
  numberName.PutElement(at, static_cast<VARIANT*>(number));
  unsigned long oneRow[2] = {1, 1};
  noValueRow.Create(VT_VARIANT, 2, oneRow);
  ole_variant rt("rt");
  noValueRow.PutElement(at, static_cast<VARIANT*>(rt));
  const std::uint8_t bytes[2] = {1, 2};
  const ole_variant values[] = {
      ole_variant(7L),
      ole_variant(u"text"),
      ole_variant(bytes, 2u),
      ReplyValue(Array(Int(1) + Int(2))),
      ole_variant(static_cast<VARIANT const*>(numberName)),
      ole_variant(static_cast<VARIANT const*>(noValueRow)),
  };
  for (const ole_variant& v : values) {
    FaultReply fault;
    NegotiationReply negotiation;
    AuthenticationReply authentication;
    MethodReply method;
    SummaryReply summary;
    EXPECT_FALSE(ReadFault(v, fault));
    EXPECT_FALSE(ReadNegotiationReply(v, negotiation));
    ReadAuthenticationReply(v, authentication);
    EXPECT_FALSE(ReadMethodReply(v, method));
    EXPECT_FALSE(ReadSummaryReply(v, summary));
    EXPECT_EQ(fault.code, -1);
    EXPECT_EQ(method.rt, 0);
    EXPECT_TRUE(authentication.accounts.empty() && authentication.pages.empty());
  }
}

TEST(ServiceReplies, ANewReplyReplacesAnUntakenOne) {
  ServiceReplyParser parser;
  parser.ParseLoginReply(ReplyValue(Str("one")));
  parser.ParseLoginReply(ReplyValue(Str("two")));
  auto reply = Taken<LoginReply>(parser);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text, "two");
  EXPECT_EQ(parser.TakePendingReply(), nullptr);
}

}  // namespace
