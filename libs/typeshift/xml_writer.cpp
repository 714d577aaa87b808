// Values to XML-RPC text.
#include <cstdio>
#include <cstring>

#include "libs/typeshift/ole_typeshift.h"
#include "libs/typeshift/typeshift_internal.h"

using namespace typeshift_detail;

namespace {

std::u16string Ascii(const char* s) { return std::u16string(s, s + std::strlen(s)); }

xmlrpc_element& xml_element_append_child(xmlrpc_element& parent, const char16_t* name) {
  return parent.append_child(xmlrpc_element(name));
}

void AppendText(xmlrpc_element& parent, std::u16string text) {
  xmlrpc_element node;
  node.text = std::move(text);
  parent.append_child(std::move(node));
}

xmlrpc_element& TypedElement(xmlrpc_element& value, const char16_t* type, std::u16string text) {
  xmlrpc_element& e = xml_element_append_child(value, type);
  AppendText(e, std::move(text));
  return e;
}

std::u16string Escape(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size() + s.size() / 4 + 8);
  for (char16_t c : s) {
    if (c == u'&')
      out += u"&amp;";
    else if (c == u'<')
      out += u"&lt;";
    else if (c == u'>')
      out += u"&gt;";
    else
      out += c;
  }
  return out;
}

std::u16string_view Text(BSTR s) {
  return s ? std::u16string_view(s, SysStringLen(s)) : std::u16string_view();
}

// "%g" with the exponent written with at least three digits (1e+020).
std::u16string FormatNumber(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  std::string s = buf;
  std::size_t e = s.find('e');
  if (e != std::string::npos && e + 2 < s.size()) {
    std::string digits = s.substr(e + 2);
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    s = s.substr(0, e + 2) + digits;
  }
  return std::u16string(s.begin(), s.end());
}

std::u16string FormatDate(double date) {
  SYSTEMTIME st;
  if (!VariantTimeToSystemTime(date, &st)) return u"Invalid DateTime";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u%02u%02uT%02u:%02u:%02u", st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond);
  return Ascii(buf);
}

std::u16string base64_encode_variant(const unsigned char* p, std::size_t n) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::u16string out;
  out.reserve(n / 3 * 4 + n / 57 * 2 + 4);
  std::size_t groups = n / 3;
  for (std::size_t g = 0; g < groups; ++g) {
    std::uint32_t v = static_cast<std::uint32_t>(p[3 * g]) << 16 |
                      static_cast<std::uint32_t>(p[3 * g + 1]) << 8 | p[3 * g + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
    if ((g + 1) % 19 == 0) out += u"\r\n";  // every full line of 76 characters
  }
  std::size_t rest = n % 3;
  if (rest) {
    std::uint32_t v = static_cast<std::uint32_t>(p[3 * groups]) << 16;
    if (rest == 2) v |= static_cast<std::uint32_t>(p[3 * groups + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

VARTYPE ElementType(SAFEARRAY* psa) {
  VARTYPE vt = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(psa, &vt))) ThrowInvalid();
  return vt;
}

void xml_write_value(const VARIANT& v, xmlrpc_element& parent);

void xml_write_scalar(const VARIANT& v, xmlrpc_element& value) {
  switch (v.vt) {
    case VT_I2:
      TypedElement(value, u"int", Ascii(std::to_string(v.iVal).c_str()));
      break;
    case VT_I4:
      TypedElement(value, u"int", Ascii(std::to_string(v.lVal).c_str()));
      break;
    case VT_UI1:
      TypedElement(value, u"int", Ascii(std::to_string(v.bVal).c_str()));
      break;
    case VT_R4:  // as "double": the reader knows no "float"
      TypedElement(value, u"double", FormatNumber(v.fltVal));
      break;
    case VT_R8:
      TypedElement(value, u"double", FormatNumber(v.dblVal));
      break;
    case VT_DATE:
      TypedElement(value, u"dateTime.iso8601", FormatDate(v.date));
      break;
    case VT_BOOL:
      TypedElement(value, u"boolean", v.boolVal ? u"1" : u"0");
      break;
    case VT_BSTR:
      TypedElement(value, u"string", Escape(Text(v.bstrVal)));
      break;
    default:
      ThrowInvalid();  // not a type XML-RPC can carry
  }
}

void xml_write_array(SAFEARRAY* psa, xmlrpc_element& value) {
  xmlrpc_element& data =
      xml_element_append_child(xml_element_append_child(value, u"array"), u"data");
  VARTYPE vt = ElementType(psa);
  LONG lo, hi;
  Check(SafeArrayGetLBound(psa, 1, &lo));
  Check(SafeArrayGetUBound(psa, 1, &hi));
  for (LONG i = lo; i <= hi; ++i) {
    VARIANT e;
    VariantInit(&e);
    switch (vt) {
      case VT_I2:
        Check(SafeArrayGetElement(psa, &i, &e.iVal));
        e.vt = VT_I2;
        break;
      case VT_I4:
        Check(SafeArrayGetElement(psa, &i, &e.lVal));
        e.vt = VT_I4;
        break;
      case VT_BSTR:
        Check(SafeArrayGetElement(psa, &i, &e.bstrVal));
        e.vt = VT_BSTR;
        break;
      case VT_VARIANT:
        Check(SafeArrayGetElement(psa, &i, &e));
        break;
      default:
        continue;
    }
    ole_variant element;
    element.Attach(e);
    xml_write_value(*static_cast<VARIANT const*>(element), data);
  }
}

void xml_write_struct(SAFEARRAY* psa, xmlrpc_element& value) {
  // Anything but name/value rows of values cannot be read as a struct.
  if (SafeArrayGetDim(psa) != 2 || ElementType(psa) != VT_VARIANT) ThrowInvalid();
  xmlrpc_element& s = xml_element_append_child(value, u"struct");
  LONG first, lo, hi;
  Check(SafeArrayGetLBound(psa, 1, &first));
  Check(SafeArrayGetLBound(psa, 2, &lo));
  Check(SafeArrayGetUBound(psa, 2, &hi));
  for (LONG k = lo; k <= hi; ++k) {
    xmlrpc_element& member = xml_element_append_child(s, u"member");
    LONG index[2] = {first, k};
    VARIANT e;
    VariantInit(&e);
    Check(SafeArrayGetElement(psa, index, &e));
    ole_variant name;
    name.Attach(e);
    // Names are escaped like any other text, so that the reply stays XML.
    TypedElement(member, u"name", Escape(Text(name.c_str())));
    index[0] = first + 1;
    VariantInit(&e);
    Check(SafeArrayGetElement(psa, index, &e));
    ole_variant v;
    v.Attach(e);
    xml_write_value(*static_cast<VARIANT const*>(v), member);
  }
}

void xml_write_value(const VARIANT& v, xmlrpc_element& parent) {
  if (v.vt == VT_EMPTY) return;
  xmlrpc_element& value = xml_element_append_child(parent, u"value");
  if (!(v.vt & VT_ARRAY) || (v.vt & VT_BYREF)) {
    xml_write_scalar(v, value);
    return;
  }
  SAFEARRAY* psa = v.parray;
  if (!psa) ThrowInvalid();
  if (ElementType(psa) == VT_UI1) {
    std::size_t count = SafeArrayGetDim(psa) ? 1 : 0;
    for (UINT d = 1; d <= SafeArrayGetDim(psa); ++d) {
      LONG lo, hi;
      Check(SafeArrayGetLBound(psa, d, &lo));
      Check(SafeArrayGetUBound(psa, d, &hi));
      count *= static_cast<std::size_t>(static_cast<long long>(hi) - lo + 1);
    }
    void* data = nullptr;
    Check(SafeArrayAccessData(psa, &data));
    std::u16string text;
    try {
      text = base64_encode_variant(static_cast<const unsigned char*>(data), count);
    } catch (...) {
      SafeArrayUnaccessData(psa);
      throw;
    }
    Check(SafeArrayUnaccessData(psa));
    TypedElement(value, u"base64", std::move(text));
  } else if (SafeArrayGetDim(psa) == 1) {
    xml_write_array(psa, value);
  } else {
    xml_write_struct(psa, value);
  }
}

void Serialise(const xmlrpc_element& e, std::u16string& out) {
  if (e.is_text()) {
    out += e.text;
    return;
  }
  out += u'<';
  out += e.name;
  out += u'>';
  for (const xmlrpc_element& c : e.children) Serialise(c, out);
  out += u"</";
  out += e.name;
  out += u'>';
}

}  // namespace

ole_variant ole_typeshift::variant2xml(const ole_variant& value) {
  try {
    xmlrpc_element root(u"param");
    xml_write_value(*static_cast<VARIANT const*>(value), root);
    std::u16string text;
    Serialise(root, text);
    BSTR s = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!s) ThrowBadAlloc();
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = s;
    ole_variant out;
    out.Attach(v);
    return out;
  } catch (const std::exception&) {
    return ole_variant();
  }
}
