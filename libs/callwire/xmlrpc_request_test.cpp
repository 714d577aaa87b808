/*
 * Compares request texts with exact expected XML and feeds replies to the response class, checking
 * value, flag, status and stored UTF-16 text. The request tests follow the order init, add_param,
 * get_request, and check that a refused add_param keeps the earlier text while init and clear drop
 * it. The response tests rely on init checking only the encoding, so bad XML shows up later, in
 * get. Both classes are also copied, assigned to themselves and dumped to files in a temporary
 * folder.
 */
#include "libs/callwire/xmlrpc_request.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "libs/callwire/xmlrpc_response.h"
#include "libs/typeshift/ole_safe_array.h"
#include "platform/base/text_encoding.h"
#include "platform/testing/temp_folder.h"

namespace {

const std::string kPrefix = "<?xml version=\"1.0\"?><methodCall><methodName>";

// Turns a null text into a visible marker, because building a std::string from a null pointer is
// undefined.
std::string Text(const xmlrpc::request& r) { return r.get_request() ? r.get_request() : "<NULL>"; }

// Binary mode, so the comparison sees the bytes exactly as they were written.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Covers three value types: a long becomes int, a string has its ampersand escaped, and a double
// is written as 1.5.
TEST(Request, ExactTextForOneAndTwoParameters) {
  xmlrpc::request r;
  ASSERT_TRUE(r.init("valdo3.login"));
  const ole_variant one[] = {ole_variant(7L)};
  ASSERT_TRUE(r.add_param(one, 1));
  EXPECT_EQ(Text(r),
            kPrefix +
                "valdo3.login</methodName><params><param><value><int>7</int></value></param>"
                "</params></methodCall>");
  // A second call starts over rather than appending.
  const ole_variant two[] = {ole_variant("a&b"), ole_variant(1.5)};
  ASSERT_TRUE(r.add_param(two, 2));
  EXPECT_EQ(
      Text(r),
      kPrefix +
          "valdo3.login</methodName><params><param><value><string>a&amp;b</string></value></param>"
          "<param><value><double>1.5</double></value></param></params></methodCall>");
  // The VARIANT form gives the same text.
  xmlrpc::request v;
  v.init("valdo3.login");
  // These are plain struct copies, so raw[0] shares the BSTR held by two[0]. The array two must
  // outlive raw, and raw must not be cleared.
  const VARIANT raw[] = {*static_cast<const VARIANT*>(two[0]),
                         *static_cast<const VARIANT*>(two[1])};
  ASSERT_TRUE(v.add_param(raw, 2));
  EXPECT_EQ(Text(v), Text(r));
}

TEST(Request, RefusalsLeaveTheTextAlone) {
  const ole_variant p[] = {ole_variant(1L)};
  xmlrpc::request r;
  EXPECT_FALSE(r.add_param(p, 1));  // no method name yet
  EXPECT_EQ(r.get_request(), nullptr);
  r.init("m");
  EXPECT_FALSE(r.add_param(p, 0));
  ASSERT_TRUE(r.add_param(p, 1));
  const std::string before = Text(r);
  // The first parameter can be written and the second cannot, so the refusal comes when part of
  // the new text is already built.
  const ole_variant unwritable[] = {ole_variant(1L), ole_variant(5L, VT_UI4)};
  EXPECT_FALSE(r.add_param(unwritable, 2));
  EXPECT_EQ(Text(r), before);
  // A new method name discards the text built for the old one.
  r.init("other");
  EXPECT_EQ(r.get_request(), nullptr);
}

TEST(Request, ClearDropsTextAndMethodUntilTheNextInit) {
  xmlrpc::request r;
  r.init("m");
  const ole_variant p[] = {ole_variant("secret")};
  ASSERT_TRUE(r.add_param(p, 1));
  r.clear();
  EXPECT_EQ(r.get_request(), nullptr);
  EXPECT_FALSE(r.add_param(p, 1));  // the method name went too
  r.clear();                        // clearing twice is harmless
  r.init("m");
  EXPECT_TRUE(r.add_param(p, 1));
}

// The name goes from the ANSI code page to UTF-16 and then to UTF-8: the two characters become E5
// 90 8D and E5 89 8D. The angle brackets stay as they are, unlike those in a string parameter.
TEST(Request, MethodNameIsInsertedAsUtf8WithoutEscaping) {
  xmlrpc::request r;
  r.init("名前<x>");  // Shift-JIS bytes in the program, as the game's texts are
  const ole_variant p[] = {ole_variant(1L)};
  ASSERT_TRUE(r.add_param(p, 1));
  EXPECT_NE(Text(r).find(kPrefix + "\xE5\x90\x8D\xE5\x89\x8D<x></methodName>"), std::string::npos)
      << Text(r);
}

// Changing the source after copying shows that neither the constructor nor the assignment shares
// its buffers.
TEST(Request, CopiesAreDeep) {
  xmlrpc::request a;
  a.init("m");
  const ole_variant p[] = {ole_variant(1L)};
  a.add_param(p, 1);
  xmlrpc::request b(a);
  xmlrpc::request c;
  c = a;
  // Self-assignment must keep the text, which the comparison with b below confirms.
  c = c;
  a.init("gone");
  EXPECT_EQ(a.get_request(), nullptr);
  EXPECT_EQ(Text(b), Text(c));
  EXPECT_NE(Text(b).find("<methodName>m</methodName>"), std::string::npos);
}

TEST(Request, DumpToFile) {
  platform::testing::TempFolder dir;
  xmlrpc::request r;
  ASSERT_TRUE(r.dump2file((dir / "none.xml").c_str()));
  EXPECT_EQ(ReadFile(dir / "none.xml"), "cannot convert to xml expression\n");
  r.init("m");
  const ole_variant p[] = {ole_variant(2L)};
  r.add_param(p, 1);
  ASSERT_TRUE(r.dump2file((dir / "none.xml").c_str()));  // truncates
  EXPECT_EQ(ReadFile(dir / "none.xml"), Text(r));
  // The parent folder does not exist and dump2file does not create it, so fopen fails.
  EXPECT_FALSE(r.dump2file((dir / "missing/x.xml").c_str()));
}

// ---- responses ----------------------------------------------------------------------

const char kParams[] =
    "<?xml "
    "version=\"1.0\"?><methodResponse><params><param><value><int>42</int></value></param></params>"
    "</methodResponse>";
const char kFault[] =
    "<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultCode</name>"
    "<value><int>4</int></value></member></struct></value></fault></methodResponse>";

// One response object is reused throughout, so each step also shows that get drops the value and
// flag of the reply before it.
TEST(Response, GetForEmptyFaultAndParamsReplies) {
  xmlrpc::response r;
  EXPECT_EQ(r.get_http_status(), 0);
  EXPECT_EQ(r.get()->vt, VT_EMPTY);
  EXPECT_FALSE(r);

  ASSERT_TRUE(r.init(kParams));
  const VARIANT* v = r.get();
  ASSERT_EQ(v->vt, VT_I4);
  EXPECT_EQ(v->lVal, 42);
  EXPECT_TRUE(r);

  ASSERT_TRUE(r.init(kFault));
  v = r.get();
  EXPECT_TRUE(v->vt & VT_ARRAY);  // the fault's struct
  EXPECT_FALSE(r);

  // No methodResponse at all, and text that is not XML: empty and false, never a throw.
  for (const char* text : {"<?xml version=\"1.0\"?><other/>", "garbage </value>", ""}) {
    // init accepts these because they are well-formed UTF-8, even the empty string. That they hold
    // no reply is found only by get.
    ASSERT_TRUE(r.init(text));
    EXPECT_EQ(r.get()->vt, VT_EMPTY) << text;
    EXPECT_FALSE(r) << text;
  }
}

TEST(Response, InitRefusesMalformedUtf8AndKeepsTheOldText) {
  xmlrpc::response r;
  ASSERT_TRUE(r.init("<a>\xC3\xA9</a>"));
  ASSERT_NE(r.get_xml(), nullptr);
  // Units 0 to 2 hold "<a>", so index 3 is the decoded character: C3 A9 gives U+00E9.
  EXPECT_EQ(r.get_xml()[3], 0xE9);
  // In order: a cut sequence, an overlong slash, the surrogate D800, a value of 0x110000, and a
  // byte that cannot start a sequence.
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
    EXPECT_FALSE(r.init(bad)) << bad;
    EXPECT_EQ(r.get_xml()[3], 0xE9);
  }
  EXPECT_FALSE(r.init(nullptr));
  // Four-byte sequences become surrogate pairs.
  ASSERT_TRUE(r.init("\xF0\x9F\x98\x80"));
  // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
  // give DE00.
  EXPECT_EQ(r.get_xml()[0], 0xD83D);
  EXPECT_EQ(r.get_xml()[1], 0xDE00);
  EXPECT_EQ(r.get_xml()[2], 0);
}

TEST(Response, CopiesCarryTextStatusFlagAndValue) {
  xmlrpc::response a;
  a.init(kParams);
  a.set_http_status(200);
  a.get();
  xmlrpc::response b(a);
  xmlrpc::response c;
  c = a;
  c = c;
  a.init(kFault);
  a.get();
  for (xmlrpc::response* r : {&b, &c}) {
    // The flag is read before get is called on the copy, so this tests the copied flag. The later
    // get parses the copied text anew.
    EXPECT_TRUE(*r);
    EXPECT_EQ(r->get_http_status(), 200);
    EXPECT_EQ(r->get()->lVal, 42);
  }
  xmlrpc::response empty;
  xmlrpc::response copy(empty);
  EXPECT_EQ(copy.get_xml(), nullptr);
}

TEST(Response, DumpToFileInTheAnsiCodePage) {
  platform::testing::TempFolder dir;
  xmlrpc::response r;
  EXPECT_FALSE(r.dump2file((dir / "r.xml").c_str()));  // no text
  ASSERT_TRUE(r.init("<s>\xE5\x90\x8D</s>"));          // UTF-8 of 名
  ASSERT_TRUE(r.dump2file((dir / "r.xml").c_str()));
  EXPECT_EQ(ReadFile(dir / "r.xml"), "<s>名</s>");  // the literal is Shift-JIS here
  EXPECT_FALSE(r.dump2file((dir / "missing/r.xml").c_str()));
}

}  // namespace
