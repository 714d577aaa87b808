// Values to XML-RPC text.
//
// The text is written by two walks over the value: the first measures it and meets every error
// the value can raise, the second writes it straight into the string allocated for it. No
// element tree, no temporary strings and no growing buffer stand between the value and its text.
#include <charconv>
#include <cstring>
#include <string>

#include "libs/typeshift/ole_typeshift.h"
#include "libs/typeshift/typeshift_internal.h"

using namespace typeshift_detail;

namespace {

VARTYPE ElementType(SAFEARRAY* psa) {
  VARTYPE vt = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(psa, &vt))) ThrowInvalid();
  return vt;
}

// Value types whose copy cannot fail but for want of memory.
bool PlainScalar(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_ERROR:
    case VT_BOOL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

bool PlainCopy(const VARIANT& v);

bool PlainArrayCopy(SAFEARRAY* psa) {
  if (!psa) return true;
  std::size_t count = 1;
  for (UINT d = 0; d < psa->cDims; ++d) {
    std::size_t c = psa->rgsabound[d].cElements;
    if (c && count > 0x7FFFFFFFu / c) return false;
    count *= c;
  }
  if (!psa->pvData) return true;
  if (psa->cbElements == 0 || count > 0x7FFFFFFFu / psa->cbElements) return false;
  if (!(psa->fFeatures & FADF_VARIANT) || (psa->fFeatures & FADF_BSTR)) return true;
  if (psa->cbElements != sizeof(VARIANT)) return false;
  const auto* cells = static_cast<const VARIANT*>(psa->pvData);
  for (std::size_t i = 0; i < count; ++i)
    if (!PlainCopy(cells[i])) return false;
  return true;
}

bool PlainCopy(const VARIANT& v) {
  if (v.vt & (VT_BYREF | VT_VECTOR)) return false;
  if (!(v.vt & VT_ARRAY)) return PlainScalar(v.vt);
  return PlainScalar(v.vt & VT_TYPEMASK) || (v.vt & VT_TYPEMASK) == VT_VARIANT
             ? PlainArrayCopy(v.parray)
             : false;
}

// Elements are read where they lie, but fail as a copy of them would: each element taken from an
// array that is not itself inside such a copy is checked once, and an unusual one is really
// copied to learn the status.
void CheckCopy(const VARIANT& v) {
  if (PlainCopy(v)) return;
  VARIANT copy;
  VariantInit(&copy);
  HRESULT hr = VariantCopy(&copy, &v);
  VariantClear(&copy);
  Check(hr);
}

// Where SafeArrayGetElement finds a cell, with its failures; rel are the indices less the lower
// bounds, known to be in range from dimension 2 on.
const char* Cell(SAFEARRAY* psa, long long rel1, std::size_t rel2 = 0) {
  if (!psa->pvData) Check(E_UNEXPECTED);
  std::size_t extent1 = psa->rgsabound[0].cElements;
  if (rel1 < 0 || static_cast<unsigned long long>(rel1) >= extent1) Check(DISP_E_BADINDEX);
  return static_cast<const char*>(psa->pvData) +
         (static_cast<std::size_t>(rel1) + rel2 * extent1) * psa->cbElements;
}

// "%g" with the exponent written with at least three digits (1e+020).
std::size_t FormatNumber(double v, char* out) {
  char* end = std::to_chars(out, out + 32, v, std::chars_format::general, 6).ptr;
  char* e = static_cast<char*>(std::memchr(out, 'e', static_cast<std::size_t>(end - out)));
  if (e && end - e == 4) {  // "e+dd": one more leading zero
    e[4] = e[3];
    e[3] = e[2];
    e[2] = '0';
    ++end;
  }
  return static_cast<std::size_t>(end - out);
}

char* PutDigits(char* p, unsigned v, int width) {
  char buf[12];
  char* end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  for (int pad = width - static_cast<int>(end - buf); pad > 0; --pad) *p++ = '0';
  for (const char* q = buf; q != end; ++q) *p++ = *q;
  return p;
}

std::size_t FormatDate(double date, char* out) {
  static constexpr char kInvalid[] = "Invalid DateTime";
  SYSTEMTIME st;
  if (!VariantTimeToSystemTime(date, &st)) {
    std::memcpy(out, kInvalid, sizeof kInvalid - 1);
    return sizeof kInvalid - 1;
  }
  char* p = PutDigits(out, st.wYear, 4);
  p = PutDigits(p, st.wMonth, 2);
  p = PutDigits(p, st.wDay, 2);
  *p++ = 'T';
  p = PutDigits(p, st.wHour, 2);
  *p++ = ':';
  p = PutDigits(p, st.wMinute, 2);
  *p++ = ':';
  p = PutDigits(p, st.wSecond, 2);
  return static_cast<std::size_t>(p - out);
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// kWrite false measures the text; true writes it into out, which has room for what was measured.
// Numbers and dates are formatted once, while measuring, and kept in `formatted` for the write.
template <bool kWrite>
class TextWriter {
 public:
  TextWriter(char16_t* out, std::string& formatted) : out_(out), formatted_(formatted) {}

  void Param(const VARIANT& v) {
    Put(u"<param>");
    Value(v, false);
    Put(u"</param>");
  }

  std::size_t size() const { return pos_; }

 private:
  // copied: v lies inside an element that the walk has taken from an array (see CheckCopy).
  void Value(const VARIANT& v, bool copied) {
    if (v.vt == VT_EMPTY) return;
    Put(u"<value>");
    if (!(v.vt & VT_ARRAY) || (v.vt & VT_BYREF)) {
      Scalar(v);
    } else {
      SAFEARRAY* psa = v.parray;
      if (!psa) ThrowInvalid();
      if (ElementType(psa) == VT_UI1)
        Bytes(psa, copied);
      else if (SafeArrayGetDim(psa) == 1)
        Array(psa, copied);
      else
        Struct(psa, copied);
    }
    Put(u"</value>");
  }

  void Scalar(const VARIANT& v) {
    switch (v.vt) {
      case VT_I2:
        Integer(v.iVal);
        break;
      case VT_I4:
        Integer(v.lVal);
        break;
      case VT_UI1:
        Integer(v.bVal);
        break;
      case VT_R4:  // as "double": the reader knows no "float"
        Put(u"<double>");
        Number(v.fltVal);
        Put(u"</double>");
        break;
      case VT_R8:
        Put(u"<double>");
        Number(v.dblVal);
        Put(u"</double>");
        break;
      case VT_DATE:
        Put(u"<dateTime.iso8601>");
        Date(v.date);
        Put(u"</dateTime.iso8601>");
        break;
      case VT_BOOL:
        Put(v.boolVal ? u"<boolean>1</boolean>" : u"<boolean>0</boolean>", 20);
        break;
      case VT_BSTR:
        Put(u"<string>");
        Escaped(v.bstrVal);
        Put(u"</string>");
        break;
      default:
        ThrowInvalid();  // not a type XML-RPC can carry
    }
  }

  void Array(SAFEARRAY* psa, bool copied) {
    Put(u"<array><data>");
    VARTYPE vt = ElementType(psa);
    LONG lo, hi;
    Check(SafeArrayGetLBound(psa, 1, &lo));
    Check(SafeArrayGetUBound(psa, 1, &hi));
    if (vt == VT_I2 || vt == VT_I4 || vt == VT_BSTR || vt == VT_VARIANT) {  // others are skipped
      for (long long i = lo; i <= hi; ++i) {
        const char* cell = Cell(psa, i - lo);
        switch (vt) {
          case VT_I2:
            Put(u"<value>");
            Integer(*reinterpret_cast<const SHORT*>(cell));
            Put(u"</value>");
            break;
          case VT_I4:
            Put(u"<value>");
            Integer(*reinterpret_cast<const LONG*>(cell));
            Put(u"</value>");
            break;
          case VT_BSTR:
            Put(u"<value><string>");
            Escaped(*reinterpret_cast<const BSTR*>(cell));
            Put(u"</string></value>");
            break;
          default: {
            const auto& e = *reinterpret_cast<const VARIANT*>(cell);
            if (!kWrite && !copied) CheckCopy(e);
            Value(e, true);
          }
        }
      }
    }
    Put(u"</data></array>");
  }

  // Name/value rows: dimension 1 holds the name and the value, dimension 2 the members.
  void Struct(SAFEARRAY* psa, bool copied) {
    if (SafeArrayGetDim(psa) != 2 || ElementType(psa) != VT_VARIANT) ThrowInvalid();
    Put(u"<struct>");
    LONG lo, hi;
    Check(SafeArrayGetLBound(psa, 2, &lo));
    Check(SafeArrayGetUBound(psa, 2, &hi));
    for (long long k = lo; k <= hi; ++k) {
      std::size_t row = static_cast<std::size_t>(k - lo);
      Put(u"<member><name>");
      const auto& name = *reinterpret_cast<const VARIANT*>(Cell(psa, 0, row));
      if (!kWrite && !copied) CheckCopy(name);
      if (name.vt != VT_BSTR) ThrowInvalid();
      // Names are escaped like any other text, so that the reply stays XML.
      Escaped(name.bstrVal);
      Put(u"</name>");
      const auto& value = *reinterpret_cast<const VARIANT*>(Cell(psa, 1, row));
      if (!kWrite && !copied) CheckCopy(value);
      Value(value, true);
      Put(u"</member>");
    }
    Put(u"</struct>");
  }

  // All elements of all dimensions, in memory order.
  void Bytes(SAFEARRAY* psa, bool copied) {
    std::size_t count = SafeArrayGetDim(psa) ? 1 : 0;
    for (UINT d = 1; d <= SafeArrayGetDim(psa); ++d) {
      LONG lo, hi;
      Check(SafeArrayGetLBound(psa, d, &lo));
      Check(SafeArrayGetUBound(psa, d, &hi));
      count *= static_cast<std::size_t>(static_cast<long long>(hi) - lo + 1);
    }
    const void* data = psa->pvData;
    if (!copied) {  // the caller's own array is locked while it is read
      void* locked = nullptr;
      Check(SafeArrayAccessData(psa, &locked));
      data = locked;
    }
    if (data || !count) {
      Put(u"<base64>");
      Base64(static_cast<const unsigned char*>(data), count);
      Put(u"</base64>");
    }
    if (!copied) Check(SafeArrayUnaccessData(psa));
    if (!data && count) Check(E_UNEXPECTED);  // an array without its data
  }

  // Lines of 76 characters (19 groups), each full line followed by CR LF.
  void Base64(const unsigned char* p, std::size_t n) {
    std::size_t groups = n / 3, rest = n % 3;
    if constexpr (!kWrite) {
      pos_ += groups * 4 + groups / 19 * 2 + (rest ? 4 : 0);
    } else {
      char16_t* o = out_ + pos_;
      for (std::size_t g = 0; g < groups; ++g, p += 3) {
        std::uint32_t v = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        o[0] = kBase64[v >> 18];
        o[1] = kBase64[(v >> 12) & 63];
        o[2] = kBase64[(v >> 6) & 63];
        o[3] = kBase64[v & 63];
        o += 4;
        if ((g + 1) % 19 == 0) {
          o[0] = u'\r';
          o[1] = u'\n';
          o += 2;
        }
      }
      if (rest) {
        std::uint32_t v = std::uint32_t{p[0]} << 16;
        if (rest == 2) v |= std::uint32_t{p[1]} << 8;
        o[0] = kBase64[v >> 18];
        o[1] = kBase64[(v >> 12) & 63];
        o[2] = rest == 2 ? kBase64[(v >> 6) & 63] : '=';
        o[3] = '=';
        o += 4;
      }
      pos_ = static_cast<std::size_t>(o - out_);
    }
  }

  // "&", "<" and ">" as references; a null string is empty.
  void Escaped(BSTR s) {
    if (!s) return;
    const char16_t* p = s;
    const char16_t* end = p + SysStringLen(s);
    if constexpr (!kWrite) {
      std::size_t n = static_cast<std::size_t>(end - p);
      for (; p != end; ++p) n += *p == u'&' ? 4 : *p == u'<' || *p == u'>' ? 3 : 0;
      pos_ += n;
    } else {
      char16_t* o = out_ + pos_;
      for (; p != end; ++p) {
        char16_t c = *p;
        if (c == u'&') {
          std::memcpy(o, u"&amp;", 5 * sizeof(char16_t));
          o += 5;
        } else if (c == u'<') {
          std::memcpy(o, u"&lt;", 4 * sizeof(char16_t));
          o += 4;
        } else if (c == u'>') {
          std::memcpy(o, u"&gt;", 4 * sizeof(char16_t));
          o += 4;
        } else {
          *o++ = c;
        }
      }
      pos_ = static_cast<std::size_t>(o - out_);
    }
  }

  template <class T>
  void Integer(T v) {
    char buf[16];
    std::size_t n = static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf);
    Put(u"<int>");
    Narrow(buf, n);
    Put(u"</int>");
  }

  void Number(double v) {
    if constexpr (!kWrite) {
      char buf[40];
      Remember(buf, FormatNumber(v, buf));
    } else {
      Recall();
    }
  }

  void Date(double date) {
    if constexpr (!kWrite) {
      char buf[40];
      Remember(buf, FormatDate(date, buf));
    } else {
      Recall();
    }
  }

  void Remember(const char* s, std::size_t n) {
    formatted_ += static_cast<char>(n);
    formatted_.append(s, n);
    pos_ += n;
  }

  void Recall() {
    std::size_t n = static_cast<unsigned char>(formatted_[next_]);
    Narrow(formatted_.data() + next_ + 1, n);
    next_ += n + 1;
  }

  void Narrow(const char* s, std::size_t n) {
    if constexpr (kWrite)
      for (std::size_t i = 0; i < n; ++i) out_[pos_ + i] = static_cast<char16_t>(s[i]);
    pos_ += n;
  }

  void Put(const char16_t* s, std::size_t n) {
    if constexpr (kWrite) std::memcpy(out_ + pos_, s, n * sizeof(char16_t));
    pos_ += n;
  }
  template <std::size_t N>
  void Put(const char16_t (&s)[N]) {
    Put(s, N - 1);
  }

  char16_t* out_;
  std::size_t pos_ = 0;
  std::string& formatted_;
  std::size_t next_ = 0;
};

}  // namespace

ole_variant ole_typeshift::variant2xml(const ole_variant& value) {
  try {
    const VARIANT& v = *static_cast<VARIANT const*>(value);
    std::string formatted;
    TextWriter<false> measure(nullptr, formatted);
    measure.Param(v);
    if (measure.size() > 0x3FFFFFF0u) ThrowBadAlloc();
    BSTR s = SysAllocStringLen(nullptr, static_cast<UINT>(measure.size()));
    if (!s) ThrowBadAlloc();
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = s;
    ole_variant out;
    out.Attach(text);
    TextWriter<true> write(s, formatted);
    write.Param(v);
    return out;
  } catch (const std::exception&) {
    return ole_variant();
  }
}
