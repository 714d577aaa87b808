/*
 * Checks both directions of the XML-RPC conversion. Reader tests put a fragment into a
 * methodResponse, convert it with xml2variant_ex and inspect the resulting type and number; writer
 * tests compare the exact text from variant2xml, and a last group feeds written text back to the
 * reader. The helpers Reply, Read and Written carry most cases, which sit in tables of input and
 * expected result. Two outcomes need telling apart throughout: an empty result, which means
 * nothing usable was found or a value could not be written, and an exception.
 */
#include "libs/typeshift/ole_typeshift.h"
#include "libs/typeshift/typeshift_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/text_encoding.h"

namespace {

using typeshift_testing::V;

// The view need not end in a null character, so it is copied to a string before a plain pointer is
// taken.
ole_variant Text(std::u16string_view s) { return ole_variant(std::u16string(s).c_str()); }

std::u16string Reply(std::u16string_view value) {
  return u"<?xml version=\"1.0\"?><methodResponse><params><param><value>" + std::u16string(value) +
         u"</value></param></params></methodResponse>";
}

// The reader sets the kind to 1 or 0, so -7 coming back means that it was left alone.
ole_variant Read(std::u16string_view text, int* kind = nullptr) {
  int k = -7;
  ole_variant v = ole_typeshift::xml2variant_ex(Text(text), k);
  if (kind) *kind = k;
  return v;
}

// The marker cannot be mistaken for output, which starts with a param element even for an empty
// value.
std::string Written(const ole_variant& v) {
  ole_variant xml = ole_typeshift::variant2xml(v);
  if (V(xml).vt != VT_BSTR) return "<EMPTY RESULT>";
  return platform::Utf16ToSjis(xml.c_str());
}

// The pattern 0, 7, 14 and so on wraps at 256 (index 37 gives 259, stored as 3), so a shifted or
// swapped byte shows up.
ole_variant Bytes(std::size_t n) {
  std::vector<unsigned char> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 7);
  return ole_variant(b.data(), static_cast<unsigned long>(n));
}

// The call returns the number of bytes copied, to which the buffer is then cut. 64 bytes are ample
// for the cases here, which decode to six at most.
std::vector<unsigned char> BytesOf(const ole_variant& v) {
  std::vector<unsigned char> out(64);
  out.resize(v.GetByteArrayFromVariantArray(out.data(), out.size()));
  return out;
}

TEST(XmlReader, ScalarsFromTheirText) {
  struct Case {
    std::u16string_view value;
    VARTYPE vt;
    double number;  // the numeric value where there is one
  };
  // Numbers skip leading blanks and stop at the first character that does not fit, so " 12abc" is
  // 12 and "x" is 0, while an element with no text at all gives VT_EMPTY. A boolean is read as a
  // number too: -3 is nonzero and becomes -1, the VARIANT form of true, but the word "true" has no
  // digits and becomes false. Text outside a known type element is not a value.
  const Case cases[] = {
      {u"<i4>42</i4>", VT_I4, 42},
      {u"<int> 12abc</int>", VT_I4, 12},
      {u"<int>4294967297</int>", VT_I4, 1},  // wraps modulo 2^32
      {u"<int>-7</int>", VT_I4, -7},
      {u"<int>+3</int>", VT_I4, 3},
      {u"<int>x</int>", VT_I4, 0},
      {u"<int></int>", VT_EMPTY, 0},
      {u"<boolean>1</boolean>", VT_BOOL, -1},
      {u"<boolean>-3</boolean>", VT_BOOL, -1},
      {u"<boolean>true</boolean>", VT_BOOL, 0},
      {u"<boolean>0</boolean>", VT_BOOL, 0},
      {u"<double>0.5</double>", VT_R8, 0.5},
      {u"<double> -1.25e3</double>", VT_R8, -1250},
      {u"<double>1e+020</double>", VT_R8, 1e20},
      {u"<double>abc</double>", VT_R8, 0},
      {u"<double></double>", VT_EMPTY, 0},
      {u"<dateTime.iso8601></dateTime.iso8601>", VT_EMPTY, 0},
      {u"<dateTime.iso8601>2005</dateTime.iso8601>", VT_DATE, 0},  // month and day 0 are refused
      {u"<base64></base64>", VT_EMPTY, 0},
      {u"<float>1.5</float>", VT_EMPTY, 0},
      {u"<nil/>", VT_EMPTY, 0},
      {u"untyped text", VT_EMPTY, 0},
      {u"<string/>", VT_EMPTY, 0},
      {u"", VT_EMPTY, 0},
  };
  for (const Case& c : cases) {
    ole_variant v = Read(Reply(c.value));
    std::string what = platform::Utf16ToSjis(c.value);
    ASSERT_EQ(V(v).vt, c.vt) << what;
    // Rows that expect VT_EMPTY have no number to compare, so their 0 is just a filler.
    if (c.vt == VT_I4) {
      EXPECT_EQ(V(v).lVal, c.number) << what;
    }
    if (c.vt == VT_BOOL) {
      EXPECT_EQ(V(v).boolVal, c.number) << what;
    }
    // The date and the double share storage in the VARIANT, so dblVal reads either one.
    if (c.vt == VT_R8 || c.vt == VT_DATE) {
      EXPECT_EQ(V(v).dblVal, c.number) << what;
    }
  }
}

TEST(XmlReader, StringsAndReferences) {
  struct Case {
    std::u16string_view value;
    std::u16string_view text;
  };
  // The references for less-than, greater-than and ampersand are replaced; other named ones stay
  // as written. The numeric reference and the CDATA section vanish, leaving "xyw". An empty string
  // element with separate start and end tags gives an empty VT_BSTR, whereas the self-closing form
  // in the scalar table gives VT_EMPTY.
  const Case cases[] = {
      {u"<string>plain</string>", u"plain"},
      {u"<string></string>", u""},
      {u"<string>a&lt;b&amp;c&gt;d</string>", u"a<b&c>d"},
      {u"<string>&quot;&custom;</string>", u"&quot;&custom;"},
      {u"<string>x&#65;y<![CDATA[zz]]>w</string>", u"xyw"},
      {u"<string>日本語</string>", u"日本語"},
  };
  for (const Case& c : cases) {
    ole_variant v = Read(Reply(c.value));
    ASSERT_EQ(V(v).vt, VT_BSTR);
    EXPECT_EQ(std::u16string(v.c_str()), c.text);
  }
}

TEST(XmlReader, DatesAndBase64) {
  ole_variant d = Read(Reply(u"<dateTime.iso8601>20051231T23:59:58</dateTime.iso8601>"));
  ASSERT_EQ(V(d).vt, VT_DATE);
  SYSTEMTIME st;
  d >> st;
  EXPECT_EQ(st.wYear, 2005);
  EXPECT_EQ(st.wMonth, 12);
  EXPECT_EQ(st.wDay, 31);
  EXPECT_EQ(st.wHour, 23);
  EXPECT_EQ(st.wMinute, 59);
  EXPECT_EQ(st.wSecond, 58);

  // "%4u%2u%2uT%2u:%2u:%2u": fields stop at what they cannot read, unread ones stay 0, and a
  // date that is then refused is 0.0.
  struct DateCase {
    std::u16string_view text;
    SYSTEMTIME when;  // year 0: the date 0.0
  };
  // In "2005123T1:2:3" the day field takes the 3 and stops at T, giving 3 December, 01:02:03. A
  // sign uses up width: "+2005123" splits into year 200 and month 51, which is refused. A
  // lowercase t does not match the literal T, so the time stays 00:00:00. 29 February 2005 does
  // not exist, and full-width digits are not read as digits.
  const DateCase dates[] = {
      {u" 20051231T23:59:58", {2005, 12, 0, 31, 23, 59, 58, 0}},
      {u"20051231T23:59:58Z", {2005, 12, 0, 31, 23, 59, 58, 0}},
      {u"20051231T23:59:58日", {2005, 12, 0, 31, 23, 59, 58, 0}},
      {u"2005123T1:2:3", {2005, 12, 0, 3, 1, 2, 3, 0}},
      {u"20051231T23:59:5", {2005, 12, 0, 31, 23, 59, 5, 0}},
      {u"20051231t23:59:58", {2005, 12, 0, 31, 0, 0, 0, 0}},
      {u"+2005123T1:2:3", {}},
      {u"20050229T00:00:00", {}},
      {u"２００５１２３１T23:59:58", {}},
  };
  for (const DateCase& c : dates) {
    ole_variant v =
        Read(Reply(u"<dateTime.iso8601>" + std::u16string(c.text) + u"</dateTime.iso8601>"));
    ASSERT_EQ(V(v).vt, VT_DATE) << platform::Utf16ToSjis(c.text);
    double expected = 0.0;
    // SystemTimeToVariantTime takes a pointer to a SYSTEMTIME that is not const, and the table row
    // is const, so it gets a copy.
    SYSTEMTIME when = c.when;
    if (when.wYear) {
      ASSERT_TRUE(SystemTimeToVariantTime(&when, &expected));
    }
    EXPECT_EQ(V(v).date, expected) << platform::Utf16ToSjis(c.text);
  }

  struct Case {
    std::u16string_view text;
    std::vector<unsigned char> bytes;
  };
  // Each character carries six bits: "QQ==" is 16 and 16, 010000 010000, whose first eight bits
  // are 0x41. Characters outside the alphabet are skipped. The full-width QUJD becomes byte pairs
  // in the code page whose second bytes spell "ptic", or 41, 45, 34, 28, and these 24 bits are
  // 0xA6 0xD8 0x9C. Neither byte of the last row's kanji is in the alphabet, so that row still
  // decodes to ABC.
  const Case cases[] = {
      {u"AAEC", {0, 1, 2}},
      {u"QQ==", {0x41}},
      {u"QUI=", {0x41, 0x42}},
      {u"QUJD\r\nREVG", {'A', 'B', 'C', 'D', 'E', 'F'}},
      {u" Q U J D ", {'A', 'B', 'C'}},
      {u"Q", {}},  // one character is not a byte
      {u"====", {}},
      // Text goes through the ANSI code page first: ア is 0x83 0x41 there, which holds an "A".
      {u"アアアア", {0, 0, 0}},
      {u"ＱＵＪＤ", {0xA6, 0xD8, 0x9C}},
      {u"QUJD日", {'A', 'B', 'C'}},
  };
  for (const Case& c : cases) {
    ole_variant v = Read(Reply(u"<base64>" + std::u16string(c.text) + u"</base64>"));
    ASSERT_EQ(V(v).vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(BytesOf(v), c.bytes) << platform::Utf16ToSjis(c.text);
  }
}

TEST(XmlReader, ReplyShapes) {
  int kind = -7;
  ole_variant v = Read(Reply(u"<i4>42</i4>"), &kind);
  EXPECT_EQ(V(v).lVal, 42);
  EXPECT_EQ(kind, 1);

  // White space and line breaks between elements must not count as a value or hide the typed
  // child.
  const std::u16string indented =
      u"<?xml version=\"1.0\"?>\r\n<methodResponse>\n  <params>\n    <param>\n      <value>\n      "
      u"  <i4>42</i4>\n"
      u"      </value>\n    </param>\n  </params>\n</methodResponse>\n";
  v = Read(indented, &kind);
  ASSERT_EQ(V(v).vt, VT_I4);
  EXPECT_EQ(V(v).lVal, 42);
  EXPECT_EQ(kind, 1);

  v = Read(
      u"<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>4</int></"
      u"value>"
      u"</member></struct></value></fault></methodResponse>",
      &kind);
  // A fault carries an ordinary value, here a struct, so kind is what tells the caller that the
  // call failed.
  EXPECT_EQ(kind, 0);
  COleVariantStruct fault(v);
  ole_variant code;
  ASSERT_EQ(fault.Lookup("faultCode", code), 1);
  EXPECT_EQ(V(code).lVal, 4);

  // Cut off after the first value: what was read still counts.
  v = Read(u"<methodResponse><params><param><value><i4>7</i4></value>", &kind);
  EXPECT_EQ(V(v).lVal, 7);
  EXPECT_EQ(kind, 1);

  v = Read(
      u"<methodResponse><params><param><value><int>1</int></value></param><param><value><int>2</"
      u"int>"
      u"</value></param></params></methodResponse>");
  EXPECT_EQ(V(v).lVal, 1);  // the first param only

  // None of these leads to a value: a blank before the XML declaration, a root other than
  // methodResponse, a response with neither params nor fault, plain text, and no text.
  const std::u16string_view empties[] = {
      u" <?xml "
      u"version=\"1.0\"?><methodResponse><params><param><value><i4>1</i4></value></param></params>"
      u"</methodResponse>",
      u"<methodCall><params><param><value><i4>1</i4></value></param></params></methodCall>",
      u"<methodResponse><other/></methodResponse>",
      u"not xml at all",
      u"",
  };
  for (std::u16string_view text : empties) {
    // Reset for each text, so that a kind set by an earlier one cannot hide a change.
    kind = -7;
    EXPECT_EQ(V(Read(text, &kind)).vt, VT_EMPTY) << platform::Utf16ToSjis(text);
    EXPECT_EQ(kind, -7);
  }
  // A null string still has type VT_BSTR, so it counts as no text rather than as a wrong type.
  EXPECT_EQ(V(ole_typeshift::xml2variant(ole_variant(static_cast<const char*>(nullptr)))).vt,
            VT_EMPTY);
}

TEST(XmlReader, ArraysAndStructs) {
  ole_variant a =
      Read(Reply(u"<array><data><value><int>1</int></value><junk/><value>text only</value>"
                 u"<value><string>s</string></value></data><data><value><int>9</int></value></data>"
                 u"</array>"));
  COleVariantArray array(a);
  // Three value elements in the first data element give three entries. The junk element adds none,
  // and the second data element with its 9 is ignored.
  ASSERT_EQ(array.GetSize(), 3);
  EXPECT_EQ(V(array[0]).lVal, 1);
  EXPECT_EQ(V(array[1]).vt, VT_EMPTY);  // an untyped value still takes its place
  EXPECT_EQ(std::u16string(array[2].c_str()), u"s");

  // An array or struct that ends up without entries comes back as VT_EMPTY, not as an array of
  // size 0. The last text has a member, but without a name it is dropped.
  for (std::u16string_view empty :
       {u"<array/>", u"<array></array>", u"<array><data></data></array>", u"<struct></struct>",
        u"<struct><member><value><int>1</int></value></member></struct>"})
    EXPECT_EQ(V(Read(Reply(empty))).vt, VT_EMPTY) << platform::Utf16ToSjis(empty);

  ole_variant s = Read(
      Reply(u"<struct><member><name>a</name><value><int>1</int></value></member>"
            u"<member><value><int>2</int></value></member>"  // no name: dropped
            u"<member><name>名</name><name>b</name><value><int>3</int></value></member>"
            u"<member><name>c</name></member>"
            u"<member><name>d</name><value><array><data><value><struct><member><name>e</name>"
            u"<value><boolean>1</boolean></value></member></struct></value></data></array></value>"
            u"</member></struct>"));
  COleVariantStruct st(s);
  // Four of the five members remain: a, b, c and d. The member without a name is gone, while c,
  // which lacks a value, is kept with an empty one.
  EXPECT_EQ(st.GetCount(), 4);
  ole_variant out;
  ASSERT_EQ(st.Lookup("b", out), 1);  // the last name element wins
  EXPECT_EQ(V(out).lVal, 3);
  ASSERT_EQ(st.Lookup("c", out), 1);
  EXPECT_EQ(V(out).vt, VT_EMPTY);
  ASSERT_EQ(st.Lookup("d", out), 1);
  // Braces keep this from being parsed as a function declaration. The element is a copy, so
  // reusing out in the next lookup does not disturb inner.
  COleVariantStruct inner{COleVariantArray{out}[0]};
  ASSERT_EQ(inner.Lookup("e", out), 1);
  EXPECT_EQ(V(out).vt, VT_BOOL);
}

// A compact picture of a value: i:1, s:text, [elements], {name=value,...}, empty as "-".
std::string Show(const VARIANT& v) {
  if (v.vt == VT_EMPTY) return "-";
  if (v.vt == VT_I4) return "i:" + std::to_string(v.lVal);
  if (v.vt == VT_BSTR) return "s:" + platform::Utf16ToSjis(v.bstrVal ? v.bstrVal : u"");
  if (v.vt != (VT_ARRAY | VT_VARIANT)) return "vt" + std::to_string(v.vt);
  // Reads the cells straight from the array's memory. That is valid here because the check above
  // let through arrays of VARIANT and nothing else.
  const auto* cells = static_cast<const VARIANT*>(v.parray->pvData);
  std::string out;
  if (v.parray->cDims == 1) {
    for (ULONG i = 0; i < v.parray->rgsabound[0].cElements; ++i)
      out += (i ? "," : "") + Show(cells[i]);
    return "[" + out + "]";
  }
  // The first index varies fastest in memory, so member k has its name in cell 2k and its value in
  // cell 2k + 1. The substr call cuts the "s:" that Show puts before the name.
  for (ULONG k = 0; k < v.parray->rgsabound[1].cElements; ++k)
    out += (k ? "," : "") + Show(cells[2 * k]).substr(2) + "=" + Show(cells[2 * k + 1]);
  return "{" + out + "}";
}

TEST(XmlReader, ElementsThatDecideAndElementsThatDoNot) {
  struct Case {
    std::u16string_view text;
    std::string value;
  };
  // Each row pins one choice the reader makes when elements repeat, nest or break off. In the
  // third, "ac&" lacks the x because that letter belongs to the inner element. In the fifth, the
  // empty second name replaces k and drops the member, while j stays with an empty value, since a
  // value inside an unknown element is not the member's own.
  const Case cases[] = {
      {u"<value><int>1</int><int>2</int></value>", "i:1"},  // the first typed child decides
      {u"<value>text<string>t</string></value>", "s:t"},
      {u"<value><string>a<b>x</b>c&amp;</string></value>", "s:ac&"},  // text of its own only
      {u"<value><struct><member><name>k</name><value><int>1</int></value><value><int>2</int>"
       u"</value></member></struct></value>",
       "{k=i:2}"},  // the last value wins
      {u"<value><struct><member><name>k</name><name></name><value><int>1</int></value>"
       u"</member><member><name>j</name><x><value><int>3</int></value></x></member></struct>"
       u"</value>",
       "{j=-}"},  // the last name wins, and an empty one drops the member
      {u"<value><array><data><value><array><data><value><int>4</int></value></data></array>"
       u"</value><value></value></data></array></value>",
       "[[i:4],-]"},
      {u"<x><value><int>5</int></value></x>", "i:5"},  // any element passes its first child on
      // Elements still open where the text stops are closed there.
      {u"<value><array><data><value><int>1</int></value><value><struct><member><name>k</name>"
       u"<value><string>ab",
       "[i:1,{k=s:ab}]"},
      {u"<value><struct><member><name>k", "{k=-}"},
  };
  for (const Case& c : cases) {
    // The reply breaks off after the case's text, which leaves its own elements closed or not.
    std::u16string text = u"<methodResponse><params><param>" + std::u16string(c.text);
    EXPECT_EQ(Show(V(Read(text))), c.value) << platform::Utf16ToSjis(c.text);
  }
}

TEST(XmlReader, Errors) {
  // A number is the wrong kind of argument and raises invalid_substitution; malformed text raises
  // bad_conversion instead.
  EXPECT_THROW(ole_typeshift::xml2variant(ole_variant(1L)),
               ole_variant_exception::invalid_substitution);
  EXPECT_THROW(Read(Reply(u"<int>1</i4>")), xmlrpc_element::bad_conversion);
  // Values already read are released on the way out.
  EXPECT_THROW(Read(Reply(u"<array><data><value><string>x</string></value><value><struct><member>"
                          u"<name>n</name><value><int>1</i4>")),
               xmlrpc_element::bad_conversion);
  std::u16string deep;
  // The tags that Reply appends follow 300 open arrays. The value end tag fits the innermost
  // value, but the param end tag then meets an open data element, so there is a mismatch even
  // without regard to depth.
  for (int i = 0; i < 300; ++i) deep += u"<array><data><value>";
  EXPECT_THROW(Read(Reply(deep)), xmlrpc_element::bad_conversion);
}

TEST(XmlWriter, ExactText) {
  COleVariantStruct s;
  s.Add("a", 1L);
  s.Add("b", "x");
  COleVariantStruct odd;
  odd.Add("<n&>", 1L);
  COleVariantArray doubles;
  // A typed array of two doubles. The expected text below shows its data element empty, whereas
  // arrays of VT_BSTR and VT_I2 are written element by element.
  doubles.CreateOneDim(VT_R8, 2);
  const char* words[] = {"p", "q"};
  const unsigned short shorts[] = {3, 4};
  COleVariantArray nested;
  nested.Add(1L);
  // An empty element leaves no trace in the output: nested has three elements, but the expected
  // text has two values.
  nested.Add(ole_variant());
  nested.Add(doubles);
  SYSTEMTIME st{2005, 12, 0, 31, 23, 59, 58, 0};
  VARIANT far;
  VariantInit(&far);
  far.vt = VT_DATE;
  // A billion days lies far beyond the year 9999, so the date has no calendar form and gives the
  // text "Invalid DateTime".
  far.date = 1e9;
  struct Case {
    ole_variant value;
    std::string text;
  };
  // Doubles have six significant digits and an exponent of at least three digits: 123456789
  // becomes 1.23457e+008. Only the less-than, greater-than and ampersand characters are escaped,
  // in names as in text; quotes and line breaks pass unchanged. VT_EMPTY gives a param without a
  // value, which differs from the empty result for an unwritable value.
  const Case cases[] = {
      {ole_variant(42L), "<param><value><int>42</int></value></param>"},
      {ole_variant(static_cast<short>(-5)), "<param><value><int>-5</int></value></param>"},
      {ole_variant(static_cast<unsigned char>(255)),
       "<param><value><int>255</int></value></param>"},
      {ole_variant(), "<param></param>"},
      {ole_variant(static_cast<short>(1), VT_BOOL),
       "<param><value><boolean>1</boolean></value></param>"},
      {ole_variant(0L, VT_BOOL), "<param><value><boolean>0</boolean></value></param>"},
      {ole_variant("a<b&c>d"), "<param><value><string>a&lt;b&amp;c&gt;d</string></value></param>"},
      {ole_variant("say \"hi\"\r\n"),
       "<param><value><string>say \"hi\"\r\n</string></value></param>"},
      {ole_variant(static_cast<const char*>(nullptr)),
       "<param><value><string></string></value></param>"},
      {ole_variant(0.5), "<param><value><double>0.5</double></value></param>"},
      {ole_variant(1e20), "<param><value><double>1e+020</double></value></param>"},
      {ole_variant(1000000.0), "<param><value><double>1e+006</double></value></param>"},
      {ole_variant(0.00001), "<param><value><double>1e-005</double></value></param>"},
      {ole_variant(123456789.0), "<param><value><double>1.23457e+008</double></value></param>"},
      {ole_variant(1e-300), "<param><value><double>1e-300</double></value></param>"},
      {ole_variant(0.1), "<param><value><double>0.1</double></value></param>"},
      {ole_variant(1.5f), "<param><value><double>1.5</double></value></param>"},
      {ole_variant(st),
       "<param><value><dateTime.iso8601>20051231T23:59:58</dateTime.iso8601></value></param>"},
      {ole_variant(far),
       "<param><value><dateTime.iso8601>Invalid DateTime</dateTime.iso8601></value></param>"},
      {ole_variant(static_cast<VARIANT const*>(s)),
       "<param><value><struct><member><name>a</name><value><int>1</int></value></"
       "member><member><name>b</name>"
       "<value><string>x</string></value></member></struct></value></param>"},
      {ole_variant(static_cast<VARIANT const*>(odd)),
       "<param><value><struct><member><name>&lt;n&amp;&gt;</name><value><int>1</int></value></"
       "member></struct>"
       "</value></param>"},
      {ole_variant(static_cast<VARIANT const*>(doubles)),
       "<param><value><array><data></data></array></value></param>"},
      {ole_variant(static_cast<VARIANT const*>(COleVariantArray(words, 2))),
       "<param><value><array><data><value><string>p</string></value><value><string>q</string></"
       "value></data>"
       "</array></value></param>"},
      {ole_variant(static_cast<VARIANT const*>(COleVariantArray(shorts, 2))),
       "<param><value><array><data><value><int>3</int></value><value><int>4</int></value></data></"
       "array></value>"
       "</param>"},
      {ole_variant(static_cast<VARIANT const*>(nested)),
       "<param><value><array><data><value><int>1</int></value><value><array><data></data></array></"
       "value></data>"
       "</array></value></param>"},
      {Bytes(0), "<param><value><base64></base64></value></param>"},
      {Bytes(1), "<param><value><base64>AA==</base64></value></param>"},
      {ole_variant(reinterpret_cast<const unsigned char*>("AB"), 2u),
       "<param><value><base64>QUI=</base64></value></param>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(c.value), c.text);
}

// Numbers and dates at their limits and at rounding edges, as the C library's "%g" and the date
// breakdown wrote them.
TEST(XmlWriter, NumbersAndDatesAtTheirLimits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  VARIANT date;
  VariantInit(&date);
  date.vt = VT_DATE;
  // Reuses one VARIANT for the date rows; each call returns a separate value, so later calls do
  // not change earlier rows.
  auto Date = [&](double d) {
    date.date = d;
    return ole_variant(date);
  };
  struct Case {
    ole_variant value;
    const char* element;
    const char* text;
  };
  // 999999.4 fits six digits, but 999999.5 rounds to 1000000 and switches to exponent form; below
  // 0.0001 the same switch happens, so 5e-5 is 5e-005. In dates day 0 is 30 December 1899 and the
  // fraction runs forward even below zero: -1.25 is 29 December at 06:00. 2958465.99998 leaves
  // 86398.27 seconds, or 23:59:58, while .999999 rounds up to a day past the year 9999 and is
  // refused.
  const Case cases[] = {
      {ole_variant(0.0), "double", "0"},
      {ole_variant(-0.0), "double", "-0"},
      {ole_variant(HUGE_VAL), "double", "inf"},
      {ole_variant(-HUGE_VAL), "double", "-inf"},
      {ole_variant(nan), "double", "nan"},
      {ole_variant(-nan), "double", "-nan"},
      {ole_variant(DBL_MAX), "double", "1.79769e+308"},
      {ole_variant(-DBL_MAX), "double", "-1.79769e+308"},
      {ole_variant(DBL_MIN), "double", "2.22507e-308"},
      {ole_variant(4.9406564584124654e-324), "double", "4.94066e-324"},
      {ole_variant(1e-320), "double", "9.99989e-321"},
      {ole_variant(999999.4), "double", "999999"},
      {ole_variant(999999.5), "double", "1e+006"},
      {ole_variant(9.999995e-5), "double", "0.0001"},
      {ole_variant(0.00009999994), "double", "9.99999e-005"},
      {ole_variant(123456.5), "double", "123456"},
      {ole_variant(1.0000005), "double", "1"},
      {ole_variant(9.9999996e99), "double", "1e+100"},
      {ole_variant(1e99), "double", "1e+099"},
      {ole_variant(-123456789012.0), "double", "-1.23457e+011"},
      {ole_variant(9007199254740992.0), "double", "9.0072e+015"},
      {ole_variant(0.1 + 0.2), "double", "0.3"},
      // Six digits in fixed notation: exact ties go to the even digit, near ones by their bits.
      {ole_variant(100000.5), "double", "100000"},
      {ole_variant(100001.5), "double", "100002"},
      {ole_variant(12345.65), "double", "12345.6"},
      {ole_variant(99999.95), "double", "99999.9"},
      {ole_variant(999.9995), "double", "1000"},
      {ole_variant(-1234.25), "double", "-1234.25"},
      {ole_variant(-0.0001), "double", "-0.0001"},
      {ole_variant(0.000123456789), "double", "0.000123457"},
      {ole_variant(0.00099999949999999), "double", "0.000999999"},
      {ole_variant(5e-5), "double", "5e-005"},
      {ole_variant(FLT_MAX), "double", "3.40282e+038"},
      {ole_variant(1.4e-45f), "double", "1.4013e-045"},
      {ole_variant(16777216.0f), "double", "1.67772e+007"},
      {ole_variant(-2147483647L - 1), "int", "-2147483648"},
      {ole_variant(2147483647L), "int", "2147483647"},
      {ole_variant(static_cast<short>(-32768)), "int", "-32768"},
      {ole_variant(static_cast<unsigned char>(0)), "int", "0"},
      {Date(-657434.0), "dateTime.iso8601", "01000101T00:00:00"},
      {Date(-657434.5), "dateTime.iso8601", "01000101T12:00:00"},
      {Date(-1.25), "dateTime.iso8601", "18991229T06:00:00"},
      {Date(0.999999999), "dateTime.iso8601", "18991231T00:00:00"},
      {Date(2958465.99998), "dateTime.iso8601", "99991231T23:59:58"},
      {Date(2958465.999999), "dateTime.iso8601", "Invalid DateTime"},
      {Date(-657435.0), "dateTime.iso8601", "Invalid DateTime"},
      {Date(nan), "dateTime.iso8601", "Invalid DateTime"},
  };
  for (const Case& c : cases) {
    std::string tag = c.element;
    EXPECT_EQ(Written(c.value),
              "<param><value><" + tag + ">" + c.text + "</" + tag + "></value></param>")
        << c.text;
  }
}

TEST(XmlWriter, Base64LineBreaks) {
  struct Case {
    std::size_t bytes;
    std::size_t chars;  // up to the line break, or in all when there is none
    std::string tail;   // what follows the first 76 characters
  };
  // 57 bytes are 19 groups of three, which fill a line of exactly 76 characters. 56 bytes also
  // need 76 characters, the last being padding, but do not fill the line, so no break follows.
  const Case cases[] = {{56, 76, ""}, {57, 76, "\r\n"}, {58, 76, "\r\n"}, {114, 76, "\r\n"}};
  for (const Case& c : cases) {
    std::string text = Written(Bytes(c.bytes));
    // 8 is the length of the opening tag, so the body starts right behind it.
    std::size_t open = text.find("<base64>") + 8, close = text.find("</base64>");
    std::string body = text.substr(open, close - open);
    EXPECT_EQ(body.find_first_of("\r\n"), c.bytes < 57 ? std::string::npos : 76u) << c.bytes;
    // Each body has at least 76 characters, so this substr is in range; for 56 bytes it starts at
    // the very end and is empty.
    EXPECT_EQ(body.substr(76, 2), c.tail) << c.bytes;
    // The 58th byte stands alone on the second line as four characters, two of them padding: 76 +
    // 2 + 2 puts the padding at 80.
    if (c.bytes == 58) {
      EXPECT_EQ(body.size(), 76u + 2 + 4);
    }
    if (c.bytes == 58) {
      EXPECT_EQ(body.substr(80), "==");
    }
    if (c.bytes == 114) {
      EXPECT_EQ(body.size(), 2u * 78);  // the last full line too ends with CR LF
    }
  }
}

TEST(XmlWriter, UnwritableValuesGiveEmpty) {
  // The first element is writable and the second is not. No partial text may come out, so the 1
  // must not appear in the result.
  COleVariantArray withUi4;
  withUi4.Add(1L);
  withUi4.Add(5L, VT_UI4);
  COleVariantStruct deep;
  // Puts the unwritable value two levels down, inside an array inside a struct, where it must
  // still empty the whole result.
  deep.Add("k", withUi4);
  const ole_variant cases[] = {
      ole_variant(5L, VT_UI4),
      ole_variant(5L, VT_INT),
      ole_variant(-1L, VT_ERROR),
      ole_variant(static_cast<VARIANT const*>(withUi4)),
      ole_variant(static_cast<VARIANT const*>(deep)),
  };
  for (const ole_variant& v : cases) EXPECT_EQ(Written(v), "<EMPTY RESULT>") << V(v).vt;
  // VT_NULL is not treated like VT_EMPTY: it has no written form, while VT_EMPTY gives a param
  // without a value.
  VARIANT null;
  VariantInit(&null);
  null.vt = VT_NULL;
  EXPECT_EQ(Written(ole_variant(null)), "<EMPTY RESULT>");
}

// Each element of the argument's arrays is read as a copy would be: where the copy fails, its
// error comes before anything inside the element is written.
TEST(XmlWriter, AnElementThatCannotBeCopiedFailsFirst) {
  // Arrays built in place: adding the cells would copy them.
  auto ArrayOf = [](std::initializer_list<VARIANT> cells) {
    SAFEARRAYBOUND bound{static_cast<ULONG>(cells.size()), 0};
    SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, 1, &bound);
    // Copies the VARIANT structures bit by bit, so an unknown type gets in unchecked. A nested
    // array now belongs to the new array's cell, and the caller's VARIANT must not be cleared as
    // well.
    std::copy(cells.begin(), cells.end(), static_cast<VARIANT*>(psa->pvData));
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = psa;
    return v;
  };
  auto Of = [](VARTYPE vt) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
  };
  // Attach takes the VARIANT as built, so the odd cells reach the writer without having to be
  // copied first.
  auto Value = [](VARIANT v) {
    ole_variant out;
    out.Attach(v);
    return out;
  };
  // A type number that the copy rejects with DISP_E_BADVARTYPE.
  const VARTYPE kUnknownType = 0x7F;
  // VT_NULL can be copied but not written, so the result is empty and no error is raised.
  EXPECT_EQ(Written(Value(ArrayOf({ArrayOf({Of(VT_I4), Of(VT_NULL)})}))), "<EMPTY RESULT>");
  // The inner array is an element, so it is read as a whole first and its second cell raises the
  // error. That must win whether the first cell could be written (VT_I4) or would have ended the
  // work with an empty result (VT_NULL).
  for (VARTYPE first : {VT_I4, VT_NULL}) {
    ole_variant v = Value(ArrayOf({ArrayOf({Of(first), Of(kUnknownType)})}));
    EXPECT_EQ(typeshift_testing::OleErrorOf([&] { ole_typeshift::variant2xml(v); }),
              DISP_E_BADVARTYPE)
        << first;
  }
  // The argument itself is not copied: its own cells fail only where the walk meets them.
  EXPECT_EQ(Written(Value(ArrayOf({Of(VT_NULL), Of(kUnknownType)}))), "<EMPTY RESULT>");
}

// A byte array whose data is gone fails as reading any array without data does.
TEST(XmlWriter, AByteArrayWithoutDataFails) {
  ole_variant bytes = Bytes(4);
  // The descriptor still reports four bytes although their storage is gone, so the writer has to
  // raise the error instead of writing a base64 element.
  ASSERT_EQ(SafeArrayDestroyData(V(bytes).parray), S_OK);
  EXPECT_EQ(typeshift_testing::OleErrorOf([&] { ole_typeshift::variant2xml(bytes); }),
            E_UNEXPECTED);
}

TEST(XmlWriter, LeavesTheArgumentAlone) {
  COleVariantStruct s;
  s.Add("bytes", Bytes(3));
  COleVariantArray inner;
  inner.Add("t");
  s.Add("list", inner);
  ole_variant v(static_cast<VARIANT const*>(s));
  // A separate copy made before the call, to compare with afterwards.
  ole_variant before(v);
  ole_typeshift::variant2xml(v);
  EXPECT_TRUE(v == before);
  EXPECT_EQ(SafeArrayGetDim(V(v).parray), 2u);
  // Reading the cells may lock the array for a while. A lock left behind would make a later resize
  // or destroy fail with DISP_E_ARRAYISLOCKED.
  EXPECT_EQ(V(v).parray->cLocks, 0u);
}

// Whatever the writer writes, the reader reads back as an equal value (the integer types
// coming back as VT_I4 and VT_R4 as VT_R8).
TEST(XmlRoundTrip, WriterOutputReadsBack) {
  SYSTEMTIME st{1999, 1, 0, 2, 3, 4, 5, 0};
  COleVariantArray list;
  list.Add(7L);
  list.Add("with <markup> & \"quotes\"");
  list.Add(-0.25);
  list.Add(true ? static_cast<short>(1) : static_cast<short>(0), VT_BOOL);
  COleVariantStruct rec;
  rec.Add("when", st);
  rec.Add("list", list);
  // 100 bytes is more than one base64 line, so the reader has to skip a line break inside the
  // data.
  rec.Add("blob", Bytes(100));
  rec.Add("<odd name>", 1L);
  rec.Add("名前", "値");
  COleVariantStruct empty;
  COleVariantArray outer;
  outer.Add(rec);
  outer.Add(rec);
  // The doubles are chosen to survive six digits: 123456 does, whereas 1234567 would be written as
  // 1.23457e+006 and return as 1234570. The text with a reference in it checks that escaping and
  // unescaping each happen once: its ampersand is escaped on the way out, and what comes back
  // still contains the five characters of the reference.
  const ole_variant cases[] = {
      ole_variant(42L),
      ole_variant(-2147483647L - 1),
      ole_variant(1e20),
      ole_variant(123456.0),
      ole_variant(-1e-7),
      ole_variant(""),
      ole_variant("&amp; stays text"),
      ole_variant(st),
      Bytes(57),
      Bytes(58),
      ole_variant(static_cast<VARIANT const*>(rec)),
      ole_variant(static_cast<VARIANT const*>(outer)),
  };
  for (const ole_variant& v : cases) {
    ole_variant xml = ole_typeshift::variant2xml(v);
    ASSERT_EQ(V(xml).vt, VT_BSTR);
    // The writer gives just the param element, while the reader expects a whole response, so the
    // outer elements are added here.
    std::u16string reply =
        u"<methodResponse><params>" + std::u16string(xml.c_str()) + u"</params></methodResponse>";
    int kind = -1;
    ole_variant back = Read(reply, &kind);
    EXPECT_EQ(kind, 1);
    EXPECT_TRUE(back == v) << platform::Utf16ToSjis(xml.c_str());
  }
  // The float is kept out of the table because it returns as VT_R8; type and number are checked
  // one by one instead of by equality.
  ole_variant f = Read(u"<methodResponse><params>" +
                       std::u16string(ole_typeshift::variant2xml(ole_variant(2.5f)).c_str()) +
                       u"</params></methodResponse>");
  EXPECT_EQ(V(f).vt, VT_R8);
  EXPECT_EQ(V(f).dblVal, 2.5);
}

}  // namespace
