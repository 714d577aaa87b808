/*
 * Checks the XML parser by drawing each parsed tree as a short string and comparing it with the
 * expected picture. ShowElement draws one node and its children by recursion, and Parse joins the
 * pictures of the top-level nodes. The tables of inputs go through these two, while the depth,
 * copy and thread tests also work on the nodes directly.
 */
#include "libs/typeshift/xmlrpc_element.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/text_encoding.h"

namespace {

// A compact picture of a tree: elements as name[children], text nodes quoted.
std::string ShowElement(const xmlrpc_element& e) {
  std::string out;
  // Text nodes return here, quoted, so an empty run still shows as '' and differs from an element
  // without children, which ends in [].
  if (e.is_text()) return "'" + platform::Utf16ToSjis(e.text) + "'";
  out = platform::Utf16ToSjis(e.name);
  out += "[";
  for (std::size_t i = 0; i < e.children.size(); ++i)
    out += (i ? "," : "") + ShowElement(e.children[i]);
  return out + "]";
}

// An empty string means that the parser returned no nodes, since any node draws at least two
// quotes or brackets.
std::string Parse(std::u16string_view text) {
  std::string out;
  for (const xmlrpc_element& e : parse_xml_elements(text)) out += ShowElement(e);
  return out;
}

TEST(XmlParser, BuildsTheTree) {
  struct Case {
    std::u16string_view text;
    std::string tree;
  };
  // Markup inside an element splits its text into runs, and empty runs are kept. Entity references
  // become nodes of their own, while character references, CDATA, comments and empty elements
  // leave none: a&#65;b gives 'a','b'.
  const Case cases[] = {
      {u"<a>\n  <b>x</b>\n</a>", "a['\n  ',b['x'],'\n']"},
      {u"<a><b></b></a>", "a['',b[''],'']"},
      {u"<a x=\"1\" y='2'><b z='&amp;'/>t<c q=\"3\">u</c></a>", "a['','t',c['u'],'']"},
      {u"<s>a&lt;b&amp;&gt;c</s>", "s['a','&lt;','b','&amp;','','&gt;','c']"},
      {u"<s>a&#65;b&#x42;<![CDATA[<zz>]]>c</s>", "s['a','b','','c']"},
      {u"<s>a<!-- note -->b<?pi data?>c</s>", "s['a','b','c']"},
      {u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone='yes' ?>\n<!-- c --><a>1</a>\n<?after "
       u"x?>",
       "a['1']"},
      {u"<!DOCTYPE a [<!ENTITY e \"x\"><!ELEMENT a (#PCDATA)><!ATTLIST a k CDATA "
       u"#IMPLIED>%p;]><a>&e;</a>",
       "a['','&e;','']"},
      {u"<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", ""},  // an empty root leaves nothing
      {u"<!DOCTYPE a [<![IGNORE[ <!ELEMENT x ANY> <![ y ]]> ]]><![INCLUDE[<!ENTITY f "
       u"'z'>]]>]><a>&f;</a>",
       "a['','&f;','']"},
      {u"<!DOCTYPE a PUBLIC \"-//x//y\" 'a.dtd' [<!NOTATION n SYSTEM 'n'><!ENTITY % p "
       u"'q'>]><a>1</a>",
       "a['1']"},
      {u"<日本>語</日本>", "日本['語']"},
      {u"<a:b-c.d_e>1</a:b-c.d_e>", "a:b-c.d_e['1']"},
      {u"<a><b>1", "a['',b['1']]"},  // cut off: what was read stays
      {u"<a>x < y</a>", "a['x ']"},  // a stray "<" ends the parse
      {u"<a>x ]]> y</a>", "a['x ']"},
      {u"<a>x &bad y</a>", "a['x ']"},
      {u" <?xml version=\"1.0\"?><a>1</a>", ""},  // the declaration must come first
      {u"\uFEFF<a>1</a>", ""},
      {u"<1a>x</1a>", ""},
      {u"plain text", ""},
      {u"", ""},
      {u"<a>1</a><b>2</b>", "a['1']"},  // one root; what follows is not looked at
      {u"<a>1</a >", "a['1']"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.tree) << platform::Utf16ToSjis(c.text);
}

TEST(XmlParser, MismatchedEndTagRaises) {
  EXPECT_THROW(parse_xml_elements(u"<value><int>1</i4></value>"), xmlrpc_element::bad_conversion);
  // The end tag arrives while b is still open, so this raises, unlike the table's "<a><b>1", which
  // merely breaks off.
  EXPECT_THROW(parse_xml_elements(u"<a><b></a>"), xmlrpc_element::bad_conversion);
  EXPECT_STREQ(xmlrpc_element::bad_conversion().what(), "bad conversion");
}

TEST(XmlParser, NestingIsLimited) {
  auto nested = [](std::size_t depth) {
    std::u16string s;
    for (std::size_t i = 0; i < depth; ++i) s += u"<v>";
    for (std::size_t i = 0; i < depth; ++i) s += u"</v>";
    return s;
  };
  auto roots = parse_xml_elements(nested(xmlrpc_element::max_depth));
  ASSERT_EQ(roots.size(), 1u);
  std::size_t depth = 0;
  // Follows the single chain of elements down. The step also runs after the innermost one, so the
  // root counts as 1 and the full chain as max_depth.
  for (const xmlrpc_element* e = &roots[0]; e; ++depth) {
    const xmlrpc_element* next = nullptr;
    for (const xmlrpc_element& c : e->children)
      if (!c.is_text()) next = &c;
    e = next;
  }
  EXPECT_EQ(depth, xmlrpc_element::max_depth);
  EXPECT_THROW(parse_xml_elements(nested(xmlrpc_element::max_depth + 1)),
               xmlrpc_element::bad_conversion);
  // Far deeper text fails the same way instead of exhausting the stack.
  std::u16string deep;
  // No end tags here: unclosed elements alone do not raise, so the exception comes from the depth
  // limit.
  for (int i = 0; i < 100000; ++i) deep += u"<v>";
  EXPECT_THROW(parse_xml_elements(deep), xmlrpc_element::bad_conversion);
}

TEST(XmlElement, CopiesAreDeep) {
  xmlrpc_element a(u"a");
  // append_child returns the new child, so the second call hangs c under b, not beside it.
  a.append_child(xmlrpc_element(u"b")).append_child(xmlrpc_element(u"c"));
  xmlrpc_element copy = a;
  copy.children[0].name = std::u16string(u"x");
  EXPECT_EQ(ShowElement(a), "a[b[c[]]]");
  EXPECT_EQ(ShowElement(copy), "a[x[c[]]]");
}

}  // namespace

namespace {

TEST(XmlParser, ParsesOnSeveralThreadsAtOnce) {
  const std::u16string text = u"<?xml version=\"1.0\"?><a><b>1</b><c>&lt;</c></a>";
  const std::string expected = Parse(text);
  EXPECT_EQ(expected, "a['',b['1'],'',c['','&lt;',''],'']");
  // The threads share only the constant text and expected string, plus an atomic counter that is
  // read after all have joined.
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i)
        if (Parse(text) != expected) ++wrong;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
