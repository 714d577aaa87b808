/*
 * Feeds XML-RPC text through the variant library and checks what the reply code makes of it. The
 * helpers build value, member and struct text, ReplyValue turns it into a variant, and the tests
 * then either call a Read function on a form or run a parse operation and collect the object with
 * Taken. The first way shows whether the required members were found, the second what a caller
 * receives even when they were not. Only the last shape test builds some arrays by hand, because
 * the XML reader does not produce them.
 */
#include "online/service_replies.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libs/callwire/testing/xml_rpc_text.h"
#include "libs/typeshift/ole_safe_array.h"
#include "libs/typeshift/ole_typeshift.h"
#include "online/service_methods.h"
#include "platform/base/text_encoding.h"

namespace {

using callwire_testing::StructValue;

// Reply values as the RPC library hands them over: XML-RPC text read by the variant library.
ole_variant ReplyValue(const std::string& valueXml) {
  // The reader expects a complete response document, so the value is wrapped in one before
  // parsing. The input is UTF-8, which is why Japanese text is given as UTF-8 bytes.
  std::u16string text =
      platform::Utf8ToUtf16("<?xml version=\"1.0\"?><methodResponse><params><param>" + valueXml +
                            "</param></params></methodResponse>");
  // The call needs this argument, but the tests do not look at it.
  int kind = -1;
  return ole_typeshift::xml2variant_ex(ole_variant(text.c_str()), kind);
}

std::string IntValue(int n) { return "<value><int>" + std::to_string(n) + "</int></value>"; }
std::string StrValue(const std::string& s) { return "<value><string>" + s + "</string></value>"; }
std::string B64(const std::string& s) { return "<value><base64>" + s + "</base64></value>"; }
std::string M(const char* name, const std::string& value) {
  return "<member><name>" + std::string(name) + "</name>" + value + "</member>";
}
std::string ArrayValue(const std::string& values) {
  return "<value><array><data>" + values + "</data></array></value>";
}
// A complete update entry with all five members; tests vary only the two that SelectUpdate looks
// at.
std::string Entry(int fr, const std::string& ps) {
  return StructValue(M("pc", IntValue(901301)) + M("sc", IntValue(0)) + M("pl", IntValue(2)) +
                     M("ps", StrValue(ps)) + M("fr", IntValue(fr)));
}

// Takes the pending reply and returns it as the wanted type, or null when there is none or it is
// of another type. A derived object also passes, so Taken<MethodReply> would accept a
// SummaryReply.
template <class Reply>
std::unique_ptr<Reply> Taken(ServiceReplyParser& parser) {
  std::unique_ptr<ServiceReply> reply(parser.TakePendingReply());
  auto* typed = dynamic_cast<Reply*>(reply.get());
  // Ownership moves only when the cast succeeded; otherwise reply still holds the object and
  // deletes it, and the null pointer is returned.
  if (typed) reply.release();
  return std::unique_ptr<Reply>(typed);
}

TEST(ServiceReplies, NegotiationWithoutOkIsNotAvailableEvenWithUpdates) {
  ServiceReplyParser parser;
  ole_variant value =
      ReplyValue(StructValue(M("pd", ArrayValue(Entry(1, "HTTPGET"))) + M("mg", StrValue("x"))));
  // The parse returns 1 although the read failed, because the object is made from whatever the
  // form holds.
  EXPECT_EQ(parser.ParseNegotiationReply(value), 1);
  auto reply = Taken<NegotiationReply>(parser);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->ok, 0);
  // The update and the notice were well formed, but reading stops at the missing ok before it gets
  // to them.
  EXPECT_TRUE(reply->updates.empty());
  EXPECT_TRUE(reply->pages.empty());

  // ok of the wrong type counts as absent.
  NegotiationReply form;
  EXPECT_FALSE(ReadNegotiationReply(ReplyValue(StructValue(M("ok", StrValue("1")))), form));
  EXPECT_EQ(form.ok, 0);
}

TEST(ServiceReplies, NoticeTextSplitsIntoPages) {
  struct Case {
    const char* mg;
    std::vector<std::string> pages;
  };
  // In the last case "\n^pb" is no separator because the closing newline is missing, so it stays
  // in the first page. The two real separators stand back to back and enclose an empty page.
  const Case cases[] = {
      {"a\n^p\nb", {"a", "b"}},
      {"a\n^p\n", {"a", ""}},
      {"", {""}},
      {"a\n^pb\n^p\n\n^p\nc", {"a\n^pb", "", "c"}},
  };
  for (const Case& c : cases) {
    NegotiationReply form;
    ASSERT_TRUE(ReadNegotiationReply(
        ReplyValue(StructValue(M("ok", IntValue(3)) + M("mg", StrValue(c.mg)))), form));
    // The server sent 3; any non-zero ok is stored as 1.
    EXPECT_EQ(form.ok, 1);
    EXPECT_EQ(form.pages, c.pages) << c.mg;
  }
}

// The list holds an entry without fr, one whose pc is a string, a bare integer and a complete
// entry. The first three are skipped without failing the read, so only "kept" remains.
TEST(ServiceReplies, UpdateEntriesNeedAllFiveMembers) {
  std::string withoutFr = StructValue(M("pc", IntValue(1)) + M("sc", IntValue(0)) +
                                      M("pl", IntValue(2)) + M("ps", StrValue("script")));
  std::string mistyped =
      StructValue(M("pc", StrValue("1")) + M("sc", IntValue(0)) + M("pl", IntValue(2)) +
                  M("ps", StrValue("script")) + M("fr", IntValue(1)));
  NegotiationReply form;
  ASSERT_TRUE(ReadNegotiationReply(
      ReplyValue(
          StructValue(M("ok", IntValue(1)) +
                      M("pd", ArrayValue(withoutFr + mistyped + IntValue(4) + Entry(0, "kept"))))),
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
  // The second case is the subtle one: the first entry has fr 1 but no script, so the search for a
  // required update ends there and "B" is offered as optional despite its own fr of 1. In the
  // fifth case no entry has a script, so nothing is offered.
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
        ReplyValue(StructValue(M("ok", IntValue(1)) + M("pd", ArrayValue(c.entries)))), form));
    // A preset value shows that the script is left alone when there is no update.
    std::string script = "unchanged";
    EXPECT_EQ(form.SelectUpdate(&script), c.kind) << c.entries;
    EXPECT_EQ(script, c.script) << c.entries;
  }
}

TEST(ServiceReplies, AuthenticationGivesAccountsListsAndMessages) {
  // The middle account has no st and must be dropped; the first has an st above the known range.
  std::string accounts =
      StructValue(M("pc", IntValue(1)) + M("ax", IntValue(2)) + M("ac", StrValue("first")) +
                  M("st", IntValue(7))) +
      StructValue(M("pc", IntValue(1)) + M("ax", IntValue(3)) + M("ac", StrValue("no status"))) +
      StructValue(M("pc", IntValue(1)) + M("ax", IntValue(4)) + M("ac", StrValue("second")) +
                  M("st", IntValue(1)));
  // Going through the parser matters here: the limit on st is applied by the make operation, so a
  // form filled by ReadAuthenticationReply would still hold 7.
  ServiceReplyParser parser;
  ole_variant value =
      ReplyValue(StructValue(M("wn", ArrayValue(IntValue(5) + StrValue("x") + IntValue(-6))) +
                             M("mg", StrValue("m1\n^p\nm2")) + M("ac", ArrayValue(accounts)) +
                             M("pd", ArrayValue(Entry(1, "s")))));
  EXPECT_EQ(parser.ParseAuthenticationReply(value), 1);
  auto reply = Taken<AuthenticationReply>(parser);
  ASSERT_TRUE(reply);
  // The string between the two numbers is skipped, and the negative number is kept.
  EXPECT_EQ(reply->wn, (std::vector<std::int32_t>{5, -6}));
  EXPECT_EQ(reply->pages, (std::vector<std::string>{"m1", "m2"}));
  ASSERT_EQ(reply->accounts.size(), 2u);
  EXPECT_EQ(reply->accounts[0].ac, "first");
  EXPECT_EQ(reply->accounts[0].st, 2);  // above 2 is stored as 2
  // Index 1 is the third account sent, since the one without st is gone.
  EXPECT_EQ(reply->accounts[1].ax, 4);
  EXPECT_EQ(reply->accounts[1].st, 1);
  ASSERT_EQ(reply->updates.size(), 1u);
  EXPECT_EQ(reply->updates[0].ps, "s");
}

TEST(ServiceReplies, ServerTextBecomesShiftJis) {
  LoginReply form;
  ASSERT_TRUE(ReadLoginReply(ReplyValue(StrValue("\xE6\x97\xA5\xE6\x9C\xAC")), form));
  // The two comparisons together also pin down the build: the literal equals the Shift-JIS bytes
  // only when the compiler encodes narrow strings that way.
  EXPECT_EQ(form.text, "日本");
  EXPECT_EQ(form.text, "\x93\xFA\x96\x7B");
  // A login reply has to be a string, so an integer is refused.
  EXPECT_FALSE(ReadLoginReply(ReplyValue(IntValue(1)), form));
}

TEST(ServiceReplies, FaultNeedsCodeAndText) {
  struct Case {
    std::string members;
    int code;
    const char* text;
  };
  // Only the first case has both members with the right types. In the others a usable half is not
  // kept either: code 4 without a text still gives -1.
  const Case cases[] = {
      {M("faultCode", IntValue(4)) + M("faultString", StrValue("denied")), 4, "denied"},
      {M("faultCode", IntValue(4)), -1, ""},
      {M("faultString", StrValue("denied")), -1, ""},
      {M("faultCode", StrValue("4")) + M("faultString", StrValue("denied")), -1, ""},
  };
  for (const Case& c : cases) {
    ServiceReplyParser parser;
    EXPECT_EQ(parser.ParseFault(ReplyValue(StructValue(c.members))), 1);
    auto reply = Taken<FaultReply>(parser);
    ASSERT_TRUE(reply);  // made either way
    EXPECT_EQ(reply->code, c.code);
    EXPECT_EQ(reply->text, c.text);
  }
}

TEST(ServiceReplies, MethodReplyCarriesRecordBytes) {
  ServiceReplyParser parser;
  EXPECT_EQ(
      parser.ParseMethodReply(6, kMethodClearGame,
                              ReplyValue(StructValue(M("rt", IntValue(0)) + M("fn", IntValue(1)) +
                                                     M("dt", B64("AAEC"))))),
      1);
  auto reply = Taken<MethodReply>(parser);
  ASSERT_TRUE(reply);
  // Taken would have accepted a summary too, so the exact kind is checked separately.
  EXPECT_EQ(dynamic_cast<SummaryReply*>(reply.get()), nullptr);
  EXPECT_EQ(reply->rt, 0);
  EXPECT_EQ(reply->fn, 1);
  // "AAEC" is base64 for the bytes 0, 1 and 2.
  EXPECT_EQ(reply->data, (std::vector<std::uint8_t>{0, 1, 2}));

  // Without rt the parse fails, but the object is still made with its defaults.
  MethodReply form;
  EXPECT_FALSE(
      ReadMethodReply(ReplyValue(StructValue(M("fn", IntValue(1)) + M("dt", B64("AAEC")))), form));
  EXPECT_EQ(
      parser.ParseMethodReply(6, kMethodClearGame, ReplyValue(StructValue(M("fn", IntValue(1))))),
      1);
  reply = Taken<MethodReply>(parser);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->rt, 0);
  // The server did send fn 1, but rt is checked first and its absence ends the read, so fn keeps
  // its default.
  EXPECT_EQ(reply->fn, -1);
  EXPECT_TRUE(reply->data.empty());
}

TEST(ServiceReplies, SummaryListsItsEntriesOnlyInTheSummaryState) {
  // The second of the three entries has no dt and is skipped, so the result holds those with sl 3
  // and 5. "QQ==" is base64 for the single byte 0x41.
  ole_variant value = ReplyValue(
      StructValue(M("rt", IntValue(1)) +
                  M("sm", ArrayValue(StructValue(M("sl", IntValue(3)) + M("dt", B64("QQ=="))) +
                                     StructValue(M("sl", IntValue(4))) +
                                     StructValue(M("sl", IntValue(5)) + M("dt", B64("AAEC")))))));
  ServiceReplyParser parser;
  EXPECT_EQ(parser.ParseMethodReply(kCallStateSummary, kMethodGetSummary, value), 1);
  auto reply = Taken<SummaryReply>(parser);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->rt, 1);
  ASSERT_EQ(reply->summary.size(), 2u);
  EXPECT_EQ(reply->summary[0].sl, 3);
  EXPECT_EQ(reply->summary[0].dt, (std::vector<std::uint8_t>{0x41}));
  EXPECT_EQ(reply->summary[1].sl, 5);

  // The kind asks for a summary but call state 6 belongs to another method, so the same value is
  // refused. The earlier reply was already taken, which is why nothing is pending afterwards.
  EXPECT_EQ(parser.ParseMethodReply(6, kMethodGetSummary, value), 0);
  EXPECT_EQ(parser.TakePendingReply(), nullptr);

  // The summary needs the method fields first.
  SummaryReply form;
  // The summary entry is complete, so only the missing rt can be the reason for the empty list.
  ole_variant noRt = ReplyValue(
      StructValue(M("sm", ArrayValue(StructValue(M("sl", IntValue(3)) + M("dt", B64("QQ==")))))));
  EXPECT_FALSE(ReadSummaryReply(noRt, form));
  EXPECT_TRUE(form.summary.empty());
}

TEST(ServiceReplies, AnEmptyValueMakesNothing) {
  ServiceReplyParser parser;
  // A default-constructed variant is VT_EMPTY, the one type the parse operations turn away before
  // reading.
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
  // Covers a number, a string, a byte array and a one-dimensional list, none of which has a
  // struct's shape, and then the two hand-made arrays, which pass the shape check and only fail
  // later, at member lookup.
  const ole_variant values[] = {
      ole_variant(7L),
      ole_variant(u"text"),
      ole_variant(bytes, 2u),
      ReplyValue(ArrayValue(IntValue(1) + IntValue(2))),
      ole_variant(static_cast<VARIANT const*>(numberName)),
      ole_variant(static_cast<VARIANT const*>(noValueRow)),
  };
  // The forms are created anew for each value, so the defaults checked below cannot come from an
  // earlier round.
  for (const ole_variant& v : values) {
    FaultReply fault;
    NegotiationReply negotiation;
    AuthenticationReply authentication;
    MethodReply method;
    SummaryReply summary;
    EXPECT_FALSE(ReadFault(v, fault));
    EXPECT_FALSE(ReadNegotiationReply(v, negotiation));
    // The result is not checked because this read requires no member: a two-dimensional array can
    // count as success even when nothing is found in it.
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
  parser.ParseLoginReply(ReplyValue(StrValue("one")));
  parser.ParseLoginReply(ReplyValue(StrValue("two")));
  // Only the second reply is left, since making it deleted the first, and taking it leaves nothing
  // pending.
  auto reply = Taken<LoginReply>(parser);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text, "two");
  EXPECT_EQ(parser.TakePendingReply(), nullptr);
}

}  // namespace
