// XML-RPC text to values.
#include <locale.h>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include <vector>

#include "libs/typeshift/ole_typeshift.h"
#include "libs/typeshift/typeshift_internal.h"

using namespace typeshift_detail;
using namespace std::literals;

namespace {

const xmlrpc_element* FirstNamedChild(const xmlrpc_element& e) {
  for (const xmlrpc_element& c : e.children)
    if (!c.is_text()) return &c;
  return nullptr;
}

const xmlrpc_element* FirstChildNamed(const xmlrpc_element& e, std::u16string_view name) {
  for (const xmlrpc_element& c : e.children)
    if (c.name == name) return &c;
  return nullptr;
}

std::u16string xml_unescape(const xmlrpc_element& e) {
  std::u16string out;
  for (const xmlrpc_element& c : e.children) {
    if (!c.is_text() || c.text.empty()) continue;
    if (c.text == u"&lt;"sv)
      out += u'<';
    else if (c.text == u"&amp;"sv)
      out += u'&';
    else if (c.text == u"&gt;"sv)
      out += u'>';
    else
      out += c.text;
  }
  return out;
}

bool IsCSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Decimal reading without overflow check: the result wraps modulo 2^32.
LONG ReadInteger(const std::u16string& t) {
  std::size_t i = 0;
  while (i < t.size() && IsCSpace(t[i])) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
  std::uint32_t v = 0;
  for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i)
    v = v * 10u + static_cast<std::uint32_t>(t[i] - u'0');
  if (negative) v = 0u - v;
  return static_cast<LONG>(v);
}

// Number text as the C library reads it, in the C locale whatever the program's locale is.
double ReadDouble(const std::u16string& t) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  std::string narrow;
  narrow.reserve(t.size());
  for (char16_t c : t) {
    if (c == 0) break;
    narrow += c < 0x80 ? static_cast<char>(c) : '\x7F';  // anything else ends the number
  }
  return strtod_l(narrow.c_str(), nullptr, c_locale);
}

ole_variant ReadDate(const std::u16string& t) {
  std::string text = BstrToMultiByte(t);
  unsigned f[6] = {0, 0, 0, 0, 0, 0};
  std::sscanf(text.c_str(), "%4u%2u%2uT%2u:%2u:%2u", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
  SYSTEMTIME st{static_cast<WORD>(f[0]),
                static_cast<WORD>(f[1]),
                0,
                static_cast<WORD>(f[2]),
                static_cast<WORD>(f[3]),
                static_cast<WORD>(f[4]),
                static_cast<WORD>(f[5]),
                0};
  return ole_variant(st);  // a refused date gives 0.0
}

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

ole_variant base64_decode_variant(const std::u16string& t) {
  std::string text = BstrToMultiByte(t);
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t group = 0;
  int k = 0;
  for (unsigned char c : text) {
    int v = Base64Value(c);
    if (v < 0) continue;
    group = group << 6 | static_cast<std::uint32_t>(v);
    if (++k == 4) {
      bytes += static_cast<char>(group >> 16);
      bytes += static_cast<char>(group >> 8);
      bytes += static_cast<char>(group);
      group = 0;
      k = 0;
    }
  }
  // A last group of k characters gives floor(6k/8) bytes.
  if (k >= 2) {
    group <<= 6 * (4 - k);
    bytes += static_cast<char>(group >> 16);
    if (k == 3) bytes += static_cast<char>(group >> 8);
  }
  ole_variant out;
  out.Set(reinterpret_cast<const unsigned char*>(bytes.data()),
          static_cast<unsigned long>(bytes.size()));
  return out;
}

ole_variant xml_value_to_variant(const xmlrpc_element& e);

// A VT_VARIANT array of the given shape that takes over the values (moved, not copied).
ole_variant MoveIntoArray(std::vector<ole_variant>& values, UINT dims) {
  if (values.empty()) return ole_variant();
  SAFEARRAYBOUND bounds[2] = {{dims == 1 ? static_cast<ULONG>(values.size()) : 2u, 0},
                              {static_cast<ULONG>(values.size() / 2), 0}};
  SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, dims, bounds);
  if (!psa) ThrowBadAlloc();
  auto* slots = static_cast<VARIANT*>(psa->pvData);
  for (std::size_t i = 0; i < values.size(); ++i) slots[i] = values[i].Detach();
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = psa;
  ole_variant out;
  out.Attach(v);
  return out;
}

// The same one-dimensional shape that COleVariantArray::Add builds.
ole_variant xml_array_to_variant(const xmlrpc_element& a) {
  std::vector<ole_variant> values;
  if (const xmlrpc_element* data = FirstChildNamed(a, u"data"))
    for (const xmlrpc_element& c : data->children)
      if (c.name == u"value"sv) values.push_back(xml_value_to_variant(c));
  return MoveIntoArray(values, 1);
}

void xml_member_to_pair(const xmlrpc_element& member, std::u16string& name, ole_variant& value) {
  for (const xmlrpc_element& c : member.children) {
    if (c.name == u"name"sv)
      name = xml_unescape(c);
    else if (c.name == u"value"sv)
      value = xml_value_to_variant(c);
  }
}

// The two-dimensional shape of COleVariantStruct::Add: name and value side by side. Names
// pass through the ANSI code page on the way, as Add would take them.
ole_variant xml_struct_to_variant(const xmlrpc_element& s) {
  std::vector<ole_variant> cells;
  for (const xmlrpc_element& c : s.children) {
    if (c.name != u"member"sv) continue;
    std::u16string name;
    ole_variant value;
    xml_member_to_pair(c, name, value);
    if (name.empty()) continue;
    BSTR key = MultiByteToBstr(BstrToMultiByte(name).c_str());
    if (!key) ThrowBadAlloc();
    VARIANT k;
    VariantInit(&k);
    k.vt = VT_BSTR;
    k.bstrVal = key;
    cells.emplace_back();
    cells.back().Attach(k);
    cells.push_back(std::move(value));
  }
  return MoveIntoArray(cells, 2);
}

ole_variant TypedValue(const xmlrpc_element& t) {
  const std::u16string& n = t.name;
  if (n == u"array"sv) return xml_array_to_variant(t);
  if (n == u"struct"sv) return xml_struct_to_variant(t);
  std::u16string text = xml_unescape(t);
  if (n == u"string"sv) return ole_variant(text.c_str());
  if (text.empty()) return ole_variant();
  if (n == u"int"sv || n == u"i4"sv) return ole_variant(static_cast<long>(ReadInteger(text)));
  if (n == u"boolean"sv) return ole_variant(static_cast<short>(ReadInteger(text) != 0), VT_BOOL);
  if (n == u"double"sv) return ole_variant(ReadDouble(text));
  if (n == u"dateTime.iso8601"sv) return ReadDate(text);
  if (n == u"base64"sv) return base64_decode_variant(text);
  return ole_variant();
}

ole_variant xml_value_to_variant(const xmlrpc_element& e) {
  const xmlrpc_element* t = FirstNamedChild(e);
  if (!t) return ole_variant();
  if (e.name == u"value"sv) return TypedValue(*t);
  return xml_value_to_variant(*t);
}

ole_variant Convert(const ole_variant& text, int* kind) {
  BSTR s = text.c_str();  // raises invalid_substitution for anything but VT_BSTR
  std::u16string_view view;
  if (s) {
    view = std::u16string_view(s, SysStringLen(s));
    view = view.substr(0, view.find(u'\0'));
  }
  std::vector<xmlrpc_element> roots = parse_xml_elements(view);
  for (const xmlrpc_element& root : roots) {
    if (root.name != u"methodResponse"sv) continue;
    for (const xmlrpc_element& c : root.children) {
      if (c.name != u"params"sv && c.name != u"fault"sv) continue;
      if (kind) *kind = c.name == u"params"sv ? 1 : 0;
      return xml_value_to_variant(c);
    }
    break;
  }
  return ole_variant();
}

}  // namespace

ole_variant ole_typeshift::xml2variant(const ole_variant& text) { return Convert(text, nullptr); }

ole_variant ole_typeshift::xml2variant_ex(const ole_variant& text, int& kind) {
  return Convert(text, &kind);
}
