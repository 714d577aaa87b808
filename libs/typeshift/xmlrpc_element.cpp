/*
 * Reads XML held as UTF-16 and passes its elements and text to a sink, or collects them into a
 * tree of xmlrpc_element. A Spirit Classic grammar modelled on XML 1.0 does the matching and tests
 * characters through one shared flag table. Its actions fire while matching is still under way, so
 * a sink gets events before it is known whether the whole document matches. They find the current
 * parse through a driver pointer in the grammar, which parse_xml sets before matching and restores
 * afterwards. Excess nesting and mismatched end tags throw bad_conversion; other text that the
 * grammar cannot match merely ends the parse.
 */
#include "libs/typeshift/xmlrpc_element.h"

#include "libs/typeshift/xml_parser.h"

#include <boost/spirit/include/classic_core.hpp>

#include <array>
#include <cstdint>

namespace sc = boost::spirit::classic;

const char* xmlrpc_element::bad_conversion::what() const noexcept { return "bad conversion"; }

// The result refers to the stored copy, so later changes must go through it and not through the
// argument.
xmlrpc_element& xmlrpc_element::append_child(const xmlrpc_element& child) {
  children.push_back(child);
  return children.back();
}

// TreeBuilder::open keeps the address of the returned element for as long as that element is open.
xmlrpc_element& xmlrpc_element::append_child(xmlrpc_element&& child) {
  children.push_back(std::move(child));
  return children.back();
}

namespace {

// Character classes of XML 1.0 (its Appendix B), one flag byte per UTF-16 code unit.
struct CodeRange {
  // Both ends belong to the range; a single code unit is written as the same value twice.
  char16_t first, last;
};

constexpr CodeRange kBaseChar[] = {
    {0x0041, 0x005A}, {0x0061, 0x007A}, {0x00C0, 0x00D6}, {0x00D8, 0x00F6}, {0x00F8, 0x00FF},
    {0x0100, 0x0131}, {0x0134, 0x013E}, {0x0141, 0x0148}, {0x014A, 0x017E}, {0x0180, 0x01C3},
    {0x01CD, 0x01F0}, {0x01F4, 0x01F5}, {0x01FA, 0x0217}, {0x0250, 0x02A8}, {0x02BB, 0x02C1},
    {0x0386, 0x0386}, {0x0388, 0x038A}, {0x038C, 0x038C}, {0x038E, 0x03A1}, {0x03A3, 0x03CE},
    {0x03D0, 0x03D6}, {0x03DA, 0x03DA}, {0x03DC, 0x03DC}, {0x03DE, 0x03DE}, {0x03E0, 0x03E0},
    {0x03E2, 0x03F3}, {0x0401, 0x040C}, {0x040E, 0x044F}, {0x0451, 0x045C}, {0x045E, 0x0481},
    {0x0490, 0x04C4}, {0x04C7, 0x04C8}, {0x04CB, 0x04CC}, {0x04D0, 0x04EB}, {0x04EE, 0x04F5},
    {0x04F8, 0x04F9}, {0x0531, 0x0556}, {0x0559, 0x0559}, {0x0561, 0x0586}, {0x05D0, 0x05EA},
    {0x05F0, 0x05F2}, {0x0621, 0x063A}, {0x0641, 0x064A}, {0x0671, 0x06B7}, {0x06BA, 0x06BE},
    {0x06C0, 0x06CE}, {0x06D0, 0x06D3}, {0x06D5, 0x06D5}, {0x06E5, 0x06E6}, {0x0905, 0x0939},
    {0x093D, 0x093D}, {0x0958, 0x0961}, {0x0985, 0x098C}, {0x098F, 0x0990}, {0x0993, 0x09A8},
    {0x09AA, 0x09B0}, {0x09B2, 0x09B2}, {0x09B6, 0x09B9}, {0x09DC, 0x09DD}, {0x09DF, 0x09E1},
    {0x09F0, 0x09F1}, {0x0A05, 0x0A0A}, {0x0A0F, 0x0A10}, {0x0A13, 0x0A28}, {0x0A2A, 0x0A30},
    {0x0A32, 0x0A33}, {0x0A35, 0x0A36}, {0x0A38, 0x0A39}, {0x0A59, 0x0A5C}, {0x0A5E, 0x0A5E},
    {0x0A72, 0x0A74}, {0x0A85, 0x0A8B}, {0x0A8D, 0x0A8D}, {0x0A8F, 0x0A91}, {0x0A93, 0x0AA8},
    {0x0AAA, 0x0AB0}, {0x0AB2, 0x0AB3}, {0x0AB5, 0x0AB9}, {0x0ABD, 0x0ABD}, {0x0AE0, 0x0AE0},
    {0x0B05, 0x0B0C}, {0x0B0F, 0x0B10}, {0x0B13, 0x0B28}, {0x0B2A, 0x0B30}, {0x0B32, 0x0B33},
    {0x0B36, 0x0B39}, {0x0B3D, 0x0B3D}, {0x0B5C, 0x0B5D}, {0x0B5F, 0x0B61}, {0x0B85, 0x0B8A},
    {0x0B8E, 0x0B90}, {0x0B92, 0x0B95}, {0x0B99, 0x0B9A}, {0x0B9C, 0x0B9C}, {0x0B9E, 0x0B9F},
    {0x0BA3, 0x0BA4}, {0x0BA8, 0x0BAA}, {0x0BAE, 0x0BB5}, {0x0BB7, 0x0BB9}, {0x0C05, 0x0C0C},
    {0x0C0E, 0x0C10}, {0x0C12, 0x0C28}, {0x0C2A, 0x0C33}, {0x0C35, 0x0C39}, {0x0C60, 0x0C61},
    {0x0C85, 0x0C8C}, {0x0C8E, 0x0C90}, {0x0C92, 0x0CA8}, {0x0CAA, 0x0CB3}, {0x0CB5, 0x0CB9},
    {0x0CDE, 0x0CDE}, {0x0CE0, 0x0CE1}, {0x0D05, 0x0D0C}, {0x0D0E, 0x0D10}, {0x0D12, 0x0D28},
    {0x0D2A, 0x0D39}, {0x0D60, 0x0D61}, {0x0E01, 0x0E2E}, {0x0E30, 0x0E30}, {0x0E32, 0x0E33},
    {0x0E40, 0x0E45}, {0x0E81, 0x0E82}, {0x0E84, 0x0E84}, {0x0E87, 0x0E88}, {0x0E8A, 0x0E8A},
    {0x0E8D, 0x0E8D}, {0x0E94, 0x0E97}, {0x0E99, 0x0E9F}, {0x0EA1, 0x0EA3}, {0x0EA5, 0x0EA5},
    {0x0EA7, 0x0EA7}, {0x0EAA, 0x0EAB}, {0x0EAD, 0x0EAE}, {0x0EB0, 0x0EB0}, {0x0EB2, 0x0EB3},
    {0x0EBD, 0x0EBD}, {0x0EC0, 0x0EC4}, {0x0F40, 0x0F47}, {0x0F49, 0x0F69}, {0x10A0, 0x10C5},
    {0x10D0, 0x10F6}, {0x1100, 0x1100}, {0x1102, 0x1103}, {0x1105, 0x1107}, {0x1109, 0x1109},
    {0x110B, 0x110C}, {0x110E, 0x1112}, {0x113C, 0x113C}, {0x113E, 0x113E}, {0x1140, 0x1140},
    {0x114C, 0x114C}, {0x114E, 0x114E}, {0x1150, 0x1150}, {0x1154, 0x1155}, {0x1159, 0x1159},
    {0x115F, 0x1161}, {0x1163, 0x1163}, {0x1165, 0x1165}, {0x1167, 0x1167}, {0x1169, 0x1169},
    {0x116D, 0x116E}, {0x1172, 0x1173}, {0x1175, 0x1175}, {0x119E, 0x119E}, {0x11A8, 0x11A8},
    {0x11AB, 0x11AB}, {0x11AE, 0x11AF}, {0x11B7, 0x11B8}, {0x11BA, 0x11BA}, {0x11BC, 0x11C2},
    {0x11EB, 0x11EB}, {0x11F0, 0x11F0}, {0x11F9, 0x11F9}, {0x1E00, 0x1E9B}, {0x1EA0, 0x1EF9},
    {0x1F00, 0x1F15}, {0x1F18, 0x1F1D}, {0x1F20, 0x1F45}, {0x1F48, 0x1F4D}, {0x1F50, 0x1F57},
    {0x1F59, 0x1F59}, {0x1F5B, 0x1F5B}, {0x1F5D, 0x1F5D}, {0x1F5F, 0x1F7D}, {0x1F80, 0x1FB4},
    {0x1FB6, 0x1FBC}, {0x1FBE, 0x1FBE}, {0x1FC2, 0x1FC4}, {0x1FC6, 0x1FCC}, {0x1FD0, 0x1FD3},
    {0x1FD6, 0x1FDB}, {0x1FE0, 0x1FEC}, {0x1FF2, 0x1FF4}, {0x1FF6, 0x1FFC}, {0x2126, 0x2126},
    {0x212A, 0x212B}, {0x212E, 0x212E}, {0x2180, 0x2182}, {0x3041, 0x3094}, {0x30A1, 0x30FA},
    {0x3105, 0x312C}, {0xAC00, 0xD7A3},
};
// Ranges need not be sorted, here or in the other tables, since marking a range only adds flags.
constexpr CodeRange kIdeographic[] = {
    {0x4E00, 0x9FA5},
    {0x3007, 0x3007},
    {0x3021, 0x3029},
};
constexpr CodeRange kCombiningChar[] = {
    {0x0300, 0x0345}, {0x0360, 0x0361}, {0x0483, 0x0486}, {0x0591, 0x05A1}, {0x05A3, 0x05B9},
    {0x05BB, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C4}, {0x064B, 0x0652},
    {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DD, 0x06DF}, {0x06E0, 0x06E4}, {0x06E7, 0x06E8},
    {0x06EA, 0x06ED}, {0x0901, 0x0903}, {0x093C, 0x093C}, {0x093E, 0x094C}, {0x094D, 0x094D},
    {0x0951, 0x0954}, {0x0962, 0x0963}, {0x0981, 0x0983}, {0x09BC, 0x09BC}, {0x09BE, 0x09BE},
    {0x09BF, 0x09BF}, {0x09C0, 0x09C4}, {0x09C7, 0x09C8}, {0x09CB, 0x09CD}, {0x09D7, 0x09D7},
    {0x09E2, 0x09E3}, {0x0A02, 0x0A02}, {0x0A3C, 0x0A3C}, {0x0A3E, 0x0A3E}, {0x0A3F, 0x0A3F},
    {0x0A40, 0x0A42}, {0x0A47, 0x0A48}, {0x0A4B, 0x0A4D}, {0x0A70, 0x0A71}, {0x0A81, 0x0A83},
    {0x0ABC, 0x0ABC}, {0x0ABE, 0x0AC5}, {0x0AC7, 0x0AC9}, {0x0ACB, 0x0ACD}, {0x0B01, 0x0B03},
    {0x0B3C, 0x0B3C}, {0x0B3E, 0x0B43}, {0x0B47, 0x0B48}, {0x0B4B, 0x0B4D}, {0x0B56, 0x0B57},
    {0x0B82, 0x0B83}, {0x0BBE, 0x0BC2}, {0x0BC6, 0x0BC8}, {0x0BCA, 0x0BCD}, {0x0BD7, 0x0BD7},
    {0x0C01, 0x0C03}, {0x0C3E, 0x0C44}, {0x0C46, 0x0C48}, {0x0C4A, 0x0C4D}, {0x0C55, 0x0C56},
    {0x0C82, 0x0C83}, {0x0CBE, 0x0CC4}, {0x0CC6, 0x0CC8}, {0x0CCA, 0x0CCD}, {0x0CD5, 0x0CD6},
    {0x0D02, 0x0D03}, {0x0D3E, 0x0D43}, {0x0D46, 0x0D48}, {0x0D4A, 0x0D4D}, {0x0D57, 0x0D57},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EB9},
    {0x0EBB, 0x0EBC}, {0x0EC8, 0x0ECD}, {0x0F18, 0x0F19}, {0x0F35, 0x0F35}, {0x0F37, 0x0F37},
    {0x0F39, 0x0F39}, {0x0F3E, 0x0F3E}, {0x0F3F, 0x0F3F}, {0x0F71, 0x0F84}, {0x0F86, 0x0F8B},
    {0x0F90, 0x0F95}, {0x0F97, 0x0F97}, {0x0F99, 0x0FAD}, {0x0FB1, 0x0FB7}, {0x0FB9, 0x0FB9},
    {0x20D0, 0x20DC}, {0x20E1, 0x20E1}, {0x302A, 0x302F}, {0x3099, 0x3099}, {0x309A, 0x309A},
};
constexpr CodeRange kDigit[] = {
    {0x0030, 0x0039}, {0x0660, 0x0669}, {0x06F0, 0x06F9}, {0x0966, 0x096F}, {0x09E6, 0x09EF},
    {0x0A66, 0x0A6F}, {0x0AE6, 0x0AEF}, {0x0B66, 0x0B6F}, {0x0BE7, 0x0BEF}, {0x0C66, 0x0C6F},
    {0x0CE6, 0x0CEF}, {0x0D66, 0x0D6F}, {0x0E50, 0x0E59}, {0x0ED0, 0x0ED9}, {0x0F20, 0x0F29},
};
constexpr CodeRange kExtender[] = {
    {0x00B7, 0x00B7}, {0x02D0, 0x02D0}, {0x02D1, 0x02D1}, {0x0387, 0x0387},
    {0x0640, 0x0640}, {0x0E46, 0x0E46}, {0x0EC6, 0x0EC6}, {0x3005, 0x3005},
    {0x3031, 0x3035}, {0x309D, 0x309E}, {0x30FC, 0x30FE},
};

// Separate bits, so that one byte can hold several classes. The letter A gets kLetter, kNameStart,
// kNameChar and kChar, 1 + 2 + 4 + 8 = 15; a blank gets kChar and kSpace, 8 + 16 = 24.
enum : std::uint8_t {
  kLetter = 1,
  kNameStart = 2,
  kNameChar = 4,
  kChar = 8,
  kSpace = 16,
};

// Turns the range tables into one byte for each of the 65536 code units, so that testing a
// character is a single look-up instead of a search through some two hundred ranges.
class CharClasses {
 public:
  CharClasses() {
    // Flags are or-ed in, so the order of the calls doesn't matter and a unit may belong to
    // several tables. The counter is wider than char16_t so that it could pass a range ending at
    // 0xFFFF instead of wrapping round to 0.
    auto mark = [this](const CodeRange* r, std::size_t n, std::uint8_t flags) {
      for (std::size_t i = 0; i < n; ++i)
        for (unsigned c = r[i].first; c <= r[i].last; ++c) flags_[c] |= flags;
    };
    mark(kBaseChar, std::size(kBaseChar), kLetter | kNameStart | kNameChar);
    mark(kIdeographic, std::size(kIdeographic), kLetter | kNameStart | kNameChar);
    mark(kCombiningChar, std::size(kCombiningChar), kNameChar);
    mark(kDigit, std::size(kDigit), kNameChar);
    mark(kExtender, std::size(kExtender), kNameChar);
    // Both may start a name, while the full stop and hyphen below may only continue one: "a-b" is
    // a Name and "-a" is not.
    for (char16_t c : {u'_', u':'}) flags_[c] |= kNameStart | kNameChar;
    for (char16_t c : {u'.', u'-'}) flags_[c] |= kNameChar;
    for (char16_t c : {u' ', u'\t', u'\r', u'\n'}) flags_[c] |= kSpace;
    // Surrogates, 0xD800 to 0xDFFF, get no kChar. Rules built on xml_char, such as Comment, PI and
    // CDSect, therefore do not match them, whereas character data is matched without this table.
    for (unsigned c = 0; c < 0x10000; ++c)
      if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
          (c >= 0xE000 && c <= 0xFFFD))
        flags_[c] |= kChar;
  }
  // A char16_t cannot index past the 0x10000 entries, so no range check is needed.
  bool Has(char16_t c, std::uint8_t flag) const { return flags_[c] & flag; }

 private:
  std::array<std::uint8_t, 0x10000> flags_{};
};

const CharClasses& Classes() {
  static const CharClasses classes;  // built once, then only read
  return classes;
}

// One code unit of a class.
struct class_parser : sc::char_parser<class_parser> {
  // Spirit copies such parsers into the expressions they appear in; holding a pointer keeps each
  // copy small and leaves one 64 KB table for all of them.
  explicit class_parser(std::uint8_t flag) : flag(flag), classes(&Classes()) {}
  template <class CharT>
  bool test(CharT ch) const {
    return classes->Has(static_cast<char16_t>(ch), flag);
  }
  std::uint8_t flag;
  const CharClasses* classes;
};

using Iterator = const char16_t*;
using Scanner = sc::scanner<Iterator>;
using Rule = sc::rule<Scanner>;

// Character data: any code units up to "<", "&" or "]]>"; may be empty.
struct chardata_parser : sc::parser<chardata_parser> {
  using self_t = chardata_parser;
  // The match carries no attribute, which is why Spirit calls the attached action with the two
  // ends of the run instead of a value.
  template <class ScannerT>
  struct result {
    using type = typename sc::match_result<ScannerT, sc::nil_t>::type;
  };
  template <class ScannerT>
  typename sc::parser_result<self_t, ScannerT>::type parse(const ScannerT& scan) const {
    // scan.first is a reference to the position of the whole parse, so the loop works on a copy
    // and stores it back once, at the end.
    Iterator start = scan.first;
    Iterator p = start;
    Iterator end = scan.last;
    while (p != end) {
      char16_t c = *p;
      if (c == u'<' || c == u'&') break;
      // The length test comes first to keep p[1] and p[2] inside the text. Only the full "]]>"
      // stops the run: "a]]b" is taken whole, while "a]]>b" gives just "a".
      if (c == u']' && end - p >= 3 && p[1] == u']' && p[2] == u'>') break;
      ++p;
    }
    scan.first = p;
    // A run of length 0 is still a successful match. The content rule relies on this, because two
    // tags may follow each other with nothing between them.
    return scan.create_match(static_cast<std::size_t>(p - start), sc::nil_t(), start, p);
  }
};

// One parse: where its events go, and the names of the open elements (innermost last).
struct ParseDriver {
  xml_sink* sink = nullptr;
  // The names are views into the text given to parse_xml, so that text must stay in place until
  // the parse ends.
  std::vector<std::u16string_view> open;
  // The ends of the tag name matched last. KeepName sets them at the name, and OpenElement or
  // CloseElement reads them at the ">" of the same tag.
  Iterator nameFirst = nullptr, nameLast = nullptr;
};

// Only notes where the name lies. Nothing is opened or closed yet, because the rest of the tag may
// still fail to match.
struct KeepName {
  // Points to the grammar's driver field, not to a driver: the grammar outlives each parse, so the
  // driver has to be looked up whenever the action fires.
  ParseDriver* const* d;
  void operator()(Iterator first, Iterator last) const {
    (*d)->nameFirst = first;
    (*d)->nameLast = last;
  }
};

// Runs at the ">" of a start tag, before the element's content is matched.
struct OpenElement {
  ParseDriver* const* d;
  template <class T>
  void operator()(T) const {
    ParseDriver& p = **d;
    // Checked before the push, so max_depth elements may be open at once and the next one throws.
    // As the content rule is entered only after this action, the limit also bounds how deep the
    // element and content rules call each other.
    if (p.open.size() >= xmlrpc_element::max_depth) throw xmlrpc_element::bad_conversion();
    std::u16string_view name(p.nameFirst, static_cast<std::size_t>(p.nameLast - p.nameFirst));
    p.open.push_back(name);
    p.sink->open(name);
  }
};

// Runs at the ">" of an end tag and keeps the driver's stack and the sink in step: one close for
// the innermost open.
struct CloseElement {
  ParseDriver* const* d;
  template <class T>
  void operator()(T) const {
    ParseDriver& p = **d;
    // Checking for an empty stack first keeps back() valid. For "<a><b></a>" the innermost name is
    // "b", so the "a" of the end tag throws.
    if (p.open.empty() ||
        std::u16string_view(p.nameFirst, static_cast<std::size_t>(p.nameLast - p.nameFirst)) !=
            p.open.back())
      throw xmlrpc_element::bad_conversion();
    p.open.pop_back();
    p.sink->close();
  }
};

// A run of character data or an entity reference becomes a text node.
struct AddText {
  ParseDriver* const* d;
  void operator()(Iterator first, Iterator last) const {
    ParseDriver& p = **d;
    // A sink may count on having an open element whenever it gets text; TreeBuilder::text does.
    // Empty runs are passed on as well.
    if (!p.open.empty())
      p.sink->text(std::u16string_view(first, static_cast<std::size_t>(last - first)));
  }
};

// The productions of XML 1.0 over UTF-16 code units, with the parse events attached.
struct xml_grammar {
  // Rules refer to one another by reference, so cp can name choice and seq before they are
  // assigned. For the same reason, and because the actions hold the address of driver, the object
  // must stay where it was built.
  xml_grammar()
      : letter(kLetter),
        name_start(kNameStart),
        name_char(kNameChar),
        xml_char(kChar),
        space(kSpace) {
    using sc::ch_p;
    using sc::str_p;
    ParseDriver* const* st = &driver;

    // Parsing uses no skipper, so white space is accepted only where a rule names S; !S makes it
    // optional.
    S = +space;
    Eq = !S >> '=' >> !S;
    Name = name_start >> *name_char;
    Nmtoken = +name_char;
    digits = +sc::range_p(u'0', u'9');
    hexdigits = +(sc::range_p(u'0', u'9') | sc::range_p(u'a', u'f') | sc::range_p(u'A', u'F'));
    CharRef = (str_p(u"&#x") >> hexdigits >> ';') | (str_p(u"&#") >> digits >> ';');
    EntityRef = '&' >> Name >> ';';
    Reference = CharRef | EntityRef;
    PEReference = '%' >> Name >> ';';
    // Either kind of quote may enclose a value and the other kind may then stand inside it. An "&"
    // is accepted only as the start of a complete Reference, and a bare "<" not at all.
    AttValue = ('"' >> *((sc::anychar_p - (ch_p('<') | '&' | '"')) | Reference) >> '"') |
               ('\'' >> *((sc::anychar_p - (ch_p('<') | '&' | '\'')) | Reference) >> '\'');
    Attribute = Name >> Eq >> AttValue;

    // A hyphen is taken only together with a following character that is not a hyphen, so the loop
    // stops before any "--". "<!--a-b-->" matches, but "<!--a--->" does not: the loop ends at
    // "---", which is not "-->".
    Comment = str_p(u"<!--") >> *((xml_char - '-') | ('-' >> (xml_char - '-'))) >> str_p(u"-->");
    xml_name = (ch_p('x') | 'X') >> (ch_p('m') | 'M') >> (ch_p('l') | 'L');
    // Spirit's difference rejects a match only if the right side matches at least as much. "xml"
    // is refused, as both sides take 3 units, while "xml-stylesheet" passes, since 3 is less than
    // 14.
    PITarget = Name - xml_name;
    PI = str_p(u"<?") >> PITarget >> !(S >> *(xml_char - str_p(u"?>"))) >> str_p(u"?>");
    CDSect = str_p(u"<![CDATA[") >> *(xml_char - str_p(u"]]>")) >> str_p(u"]]>");
    Misc = Comment | PI | S;

    VersionNum = +(sc::range_p(u'a', u'z') | sc::range_p(u'A', u'Z') | sc::range_p(u'0', u'9') |
                   ch_p('_') | '.' | ':' | '-');
    VersionInfo =
        S >> str_p(u"version") >> Eq >> (('\'' >> VersionNum >> '\'') | ('"' >> VersionNum >> '"'));
    EncName = (sc::range_p(u'a', u'z') | sc::range_p(u'A', u'Z')) >>
              *(sc::range_p(u'a', u'z') | sc::range_p(u'A', u'Z') | sc::range_p(u'0', u'9') |
                ch_p('.') | '_' | '-');
    // The encoding name is checked for its form but no action reads it, since the text is already
    // UTF-16.
    EncodingDecl =
        S >> str_p(u"encoding") >> Eq >> (('"' >> EncName >> '"') | ('\'' >> EncName >> '\''));
    yes_no = str_p(u"yes") | str_p(u"no");
    SDDecl = S >> str_p(u"standalone") >> Eq >> (('\'' >> yes_no >> '\'') | ('"' >> yes_no >> '"'));
    // The optional parts begin with their own S. If blanks are followed by "?>", those parts fail,
    // give the blanks back, and the last !S takes them.
    XMLDecl = str_p(u"<?xml") >> VersionInfo >> !EncodingDecl >> !SDDecl >> !S >> str_p(u"?>");

    // Document type declaration: read and passed over.
    SystemLiteral =
        ('"' >> *(sc::anychar_p - '"') >> '"') | ('\'' >> *(sc::anychar_p - '\'') >> '\'');
    pubid_char = ch_p(' ') | '\r' | '\n' | sc::range_p(u'a', u'z') | sc::range_p(u'A', u'Z') |
                 sc::range_p(u'0', u'9') | ch_p('-') | '\'' | '(' | ')' | '+' | ',' | '.' | '/' |
                 ':' | '=' | '?' | ';' | '!' | '*' | '#' | '@' | '$' | '_' | '%';
    // The double quote is not in pubid_char, so the first form ends by itself; the apostrophe is,
    // and has to be excluded from the second.
    PubidLiteral = ('"' >> *pubid_char >> '"') | ('\'' >> *(pubid_char - '\'') >> '\'');
    ExternalID = (str_p(u"SYSTEM") >> S >> SystemLiteral) |
                 (str_p(u"PUBLIC") >> S >> PubidLiteral >> S >> SystemLiteral);
    PublicID = str_p(u"PUBLIC") >> S >> PubidLiteral;
    repeat = ch_p('?') | '*' | '+';
    cp = (Name | choice | seq) >> !repeat;
    // At least one "|" is required, so a group with a single item, such as "(a)", fails here and
    // is matched by seq.
    choice = '(' >> !S >> cp >> +(!S >> '|' >> !S >> cp) >> !S >> ')';
    seq = '(' >> !S >> cp >> *(!S >> ',' >> !S >> cp) >> !S >> ')';
    children = (choice | seq) >> !repeat;
    // The form ending in ")*" has to come first. Otherwise "(#PCDATA)*" would match without its
    // star, and elementdecl would then fail on finding "*" where it needs ">".
    Mixed = ('(' >> !S >> str_p(u"#PCDATA") >> *(!S >> '|' >> !S >> Name) >> !S >> str_p(u")*")) |
            ('(' >> !S >> str_p(u"#PCDATA") >> !S >> ')');
    contentspec = str_p(u"EMPTY") | str_p(u"ANY") | Mixed | children;
    elementdecl = str_p(u"<!ELEMENT") >> S >> Name >> S >> contentspec >> !S >> '>';
    // Alternatives are tried in order and the first match wins, so a longer keyword stands before
    // its own beginnings. With "ID" first, "IDREFS" would match as "ID" and AttDef would fail for
    // want of white space.
    TokenizedType = str_p(u"IDREFS") | str_p(u"IDREF") | str_p(u"ID") | str_p(u"ENTITIES") |
                    str_p(u"ENTITY") | str_p(u"NMTOKENS") | str_p(u"NMTOKEN");
    NotationType =
        str_p(u"NOTATION") >> S >> '(' >> !S >> Name >> *(!S >> '|' >> !S >> Name) >> !S >> ')';
    Enumeration = '(' >> !S >> Nmtoken >> *(!S >> '|' >> !S >> Nmtoken) >> !S >> ')';
    AttType = str_p(u"CDATA") | TokenizedType | NotationType | Enumeration;
    DefaultDecl = str_p(u"#REQUIRED") | str_p(u"#IMPLIED") | (!(str_p(u"#FIXED") >> S) >> AttValue);
    AttDef = S >> Name >> S >> AttType >> S >> DefaultDecl;
    AttlistDecl = str_p(u"<!ATTLIST") >> S >> Name >> *AttDef >> !S >> '>';
    EntityValue =
        ('"' >> *((sc::anychar_p - (ch_p('%') | '&' | '"')) | PEReference | Reference) >> '"') |
        ('\'' >> *((sc::anychar_p - (ch_p('%') | '&' | '\'')) | PEReference | Reference) >> '\'');
    NDataDecl = S >> str_p(u"NDATA") >> S >> Name;
    // Nothing stores the declared entities, so references to them in content are not expanded. A
    // "%" after the blanks makes this rule fail, which leaves the declaration to PEDecl.
    GEDecl = str_p(u"<!ENTITY") >> S >> Name >> S >> (EntityValue | (ExternalID >> !NDataDecl)) >>
             !S >> '>';
    PEDecl =
        str_p(u"<!ENTITY") >> S >> '%' >> S >> Name >> S >> (EntityValue | ExternalID) >> !S >> '>';
    NotationDecl = str_p(u"<!NOTATION") >> S >> Name >> S >> (ExternalID | PublicID) >> !S >> '>';
    markupdecl = elementdecl | AttlistDecl | GEDecl | PEDecl | NotationDecl | PI | Comment;
    DeclSep = PEReference | S;
    Ignore = *(xml_char - (str_p(u"<![") | str_p(u"]]>")));
    // Calls itself for each nested "<![", so that an inner "]]>" closes the inner section and not
    // the ignored one around it.
    ignoreSectContents =
        Ignore >> *(str_p(u"<![") >> ignoreSectContents >> str_p(u"]]>") >> Ignore);
    includeSect = str_p(u"<![") >> !S >> str_p(u"INCLUDE") >> !S >> '[' >>
                  *(markupdecl | conditionalSect | DeclSep) >> str_p(u"]]>");
    // One contents run: it may be empty, so repeating it would never end.
    ignoreSect =
        str_p(u"<![") >> !S >> str_p(u"IGNORE") >> !S >> '[' >> ignoreSectContents >> str_p(u"]]>");
    conditionalSect = includeSect | ignoreSect;
    intSubset = *(markupdecl | conditionalSect | DeclSep);
    doctypedecl = str_p(u"<!DOCTYPE") >> S >> Name >> !(S >> ExternalID) >> !S >>
                  !('[' >> intSubset >> ']' >> !S) >> '>';
    // A malformed XML declaration cannot pass as a processing instruction, because PITarget
    // refuses "xml". The element rule then meets "<?" and the parse ends without an event.
    prolog = !XMLDecl >> *Misc >> !(doctypedecl >> *Misc);

    // Elements, with the tree building.
    EmptyElemTag = '<' >> Name >> *(S >> Attribute) >> !S >> str_p(u"/>");
    // KeepName hangs on this use of Name only. Attribute matches names through the bare rule, so
    // attributes leave the noted tag name alone until ">" is reached.
    STag = '<' >> Name[KeepName{st}] >> *(S >> Attribute) >> !S >> ch_p(u'>')[OpenElement{st}];
    ETag = str_p(u"</") >> Name[KeepName{st}] >> !S >> ch_p(u'>')[CloseElement{st}];
    // Fires for empty runs too. "<a><b></b></a>" sends open a, text "", open b, text "", close,
    // text "", close.
    CharData = chardata_parser()[AddText{st}];
    // Each round has to match one item before the possibly empty CharData, so the loop always
    // moves forward and ends. The text of an EntityRef is handed over as written, "&amp;" with its
    // "&" and ";".
    content = CharData >>
              *((element | CharRef | EntityRef[AddText{st}] | CDSect | PI | Comment) >> CharData);
    // Sent events cannot be taken back, so the order matters: EmptyElemTag has no actions and can
    // fail on "<a>" without a trace. Once STag has matched, a failure further on finds no other
    // alternative that starts at the same place, and no element is opened twice.
    element = EmptyElemTag | (STag >> content >> ETag);
    // Just one root element is matched. In "<a></a><b></b>" the parse stops before "<b>", having
    // reported only a.
    document = prolog >> element >> *Misc;
  }

  // Must point to a live ParseDriver whenever an action fires; null while no parse runs on this
  // thread.
  ParseDriver* driver = nullptr;  // the parse under way
  class_parser letter, name_start, name_char, xml_char, space;
  Rule S, Eq, Name, Nmtoken, digits, hexdigits, CharRef, EntityRef, Reference, PEReference,
      AttValue, Attribute;
  Rule Comment, xml_name, PITarget, PI, CDSect, Misc, VersionNum, VersionInfo, EncName,
      EncodingDecl, yes_no, SDDecl, XMLDecl;
  Rule SystemLiteral, pubid_char, PubidLiteral, ExternalID, PublicID, repeat, cp, choice, seq,
      children, Mixed, contentspec, elementdecl, TokenizedType, NotationType, Enumeration, AttType,
      DefaultDecl, AttDef, AttlistDecl, EntityValue, NDataDecl, GEDecl, PEDecl, NotationDecl,
      markupdecl, DeclSep, Ignore, ignoreSectContents, includeSect, ignoreSect, conditionalSect,
      intSubset, doctypedecl, prolog;
  Rule EmptyElemTag, STag, ETag, CharData, content, element, document;
};

// Builds the tree that parse_xml_elements returns.
class TreeBuilder final : public xml_sink {
 public:
  void open(std::u16string_view name) override {
    xmlrpc_element node{std::u16string(name)};
    // The stored pointers stay valid although siblings share a container: a child is added only to
    // the innermost open element, and its earlier children are closed by then. No container grows
    // while one of its elements is on the stack.
    open_.push_back(open_.empty() ? (roots.push_back(std::move(node)), &roots.back())
                                  : &open_.back()->append_child(std::move(node)));
  }
  void close() override { open_.pop_back(); }
  // Text becomes an unnamed child in its place among the elements, which preserves the order of
  // mixed content.
  void text(std::u16string_view run) override {
    xmlrpc_element node;
    node.text.assign(run);
    open_.back()->append_child(std::move(node));
  }

  std::vector<xmlrpc_element> roots;

 private:
  std::vector<xmlrpc_element*> open_;
};

}  // namespace

// An exception from an action or from the sink passes through to the caller, and events sent
// before it stay sent.
void parse_xml(std::u16string_view text, xml_sink& sink) {
  // The grammar is built once for each thread, and its actions find the parse under way here.
  thread_local xml_grammar grammar;
  ParseDriver driver;
  driver.sink = &sink;
  driver.open.reserve(16);
  // Restores the previous driver on every way out, including a throw. A sink may thus call
  // parse_xml itself on the same thread, and the outer parse goes on with its own driver.
  struct Current {
    xml_grammar& g;
    ParseDriver* outer;
    ~Current() { g.driver = outer; }
  } current{grammar, grammar.driver};
  grammar.driver = &driver;
  Iterator first = text.data(), last = text.data() + text.size();
  // A default-made string_view has a null data pointer; the parser gets an empty range with real
  // ends instead. It fails at the root element, so the sink hears nothing.
  if (!first) first = last = u"";
  sc::parse(first, last, grammar.document);  // a parse that stops part way keeps what it built
}

std::vector<xmlrpc_element> parse_xml_elements(std::u16string_view text) {
  TreeBuilder tree;
  parse_xml(text, tree);
  // roots is a member of a local object and would be copied without the move. It holds no element
  // or one, and after a parse that stopped early that one may be incomplete.
  return std::move(tree.roots);
}
