// Values to XML-RPC text.
//
// The text is written by two walks over the value: the first measures it and meets every error
// the value can raise, the second writes it straight into the string allocated for it. No
// element tree, no temporary strings and no growing buffer stand between the value and its text.
#include <charconv>
#include <cmath>
#include <cstdint>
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

// What copying an array takes, short of its elements: whether the copy fails or might (kNo),
// cannot fail (kYes) or cannot fail if none of its VARIANT cells, sizeof(VARIANT) apart, fails
// (kIfCells).
enum class ArrayCopy { kNo, kYes, kIfCells };

ArrayCopy CopyOfArray(SAFEARRAY* psa, std::size_t& count) {
  count = 1;
  if (!psa) return ArrayCopy::kYes;
  for (UINT d = 0; d < psa->cDims; ++d) {
    std::size_t c = psa->rgsabound[d].cElements;
    if (c && count > 0x7FFFFFFFu / c) return ArrayCopy::kNo;
    count *= c;
  }
  if (!psa->pvData) return ArrayCopy::kYes;
  if (psa->cbElements == 0 || count > 0x7FFFFFFFu / psa->cbElements) return ArrayCopy::kNo;
  if (!(psa->fFeatures & FADF_VARIANT) || (psa->fFeatures & FADF_BSTR)) return ArrayCopy::kYes;
  return psa->cbElements == sizeof(VARIANT) ? ArrayCopy::kIfCells : ArrayCopy::kNo;
}

// Array types whose copy depends on nothing but the array.
bool PlainArrayType(VARTYPE vt) {
  return !(vt & (VT_BYREF | VT_VECTOR)) &&
         (PlainScalar(vt & VT_TYPEMASK) || (vt & VT_TYPEMASK) == VT_VARIANT);
}

bool PlainCopy(const VARIANT& v) {
  if (!(v.vt & VT_ARRAY) || (v.vt & VT_BYREF)) return PlainScalar(v.vt);
  if (!PlainArrayType(v.vt)) return false;
  std::size_t count;
  switch (CopyOfArray(v.parray, count)) {
    case ArrayCopy::kNo:
      return false;
    case ArrayCopy::kYes:
      return true;
    default:
      break;
  }
  const auto* cells = static_cast<const VARIANT*>(v.parray->pvData);
  for (std::size_t i = 0; i < count; ++i)
    if (!PlainCopy(cells[i])) return false;
  return true;
}

// Elements are read where they lie, yet an element of the caller's own arrays fails as copying
// it fails, before anything inside it counts. An unusual element is really copied to learn the
// status.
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

// "&", "<" or ">", with one test for most characters.
bool IsMarkup(char16_t c) {
  constexpr std::uint64_t kMarkup = 1ull << '&' | 1ull << '<' | 1ull << '>';
  return c <= u'>' && (kMarkup >> c & 1);
}

// "%g" of the values it writes in fixed notation (1e-4 <= |v| < 1e6), from v scaled to six
// digits before the point; false where the scaled value lies too near a rounding tie to trust
// its last bit, or rounds up to the next power of ten, which FormatNumber then leaves to the
// general conversion. The scaled value is off by less than 1e-10.
bool FormatFixed(double v, char* out, std::size_t& n) {
  static constexpr double kPow[] = {1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
  static constexpr double kScale[] = {1e9, 1e8, 1e7, 1e6, 1e5, 1e4, 1e3, 1e2, 1e1, 1e0};
  double a = std::fabs(v);
  if (!(a >= kPow[0] && a < kPow[10])) return false;
  int x = -4;  // 10^x <= a < 10^(x+1); the doubles nearest 10^-k lie above it
  while (a >= kPow[x + 5]) ++x;
  double m = a * kScale[x + 4];
  double whole = std::floor(m), frac = m - whole;
  if (std::fabs(frac - 0.5) < 1e-6) return false;
  auto digits = static_cast<std::uint32_t>(whole) + (frac > 0.5 ? 1u : 0u);
  if (digits >= 1000000) return false;
  char d[6];
  for (int i = 5; i >= 0; --i, digits /= 10) d[i] = static_cast<char>('0' + digits % 10);
  int last = 5;  // the last digit written: trailing zeros after the point are dropped
  while (last > 0 && d[last] == '0') --last;
  char* p = out;
  if (std::signbit(v)) *p++ = '-';
  if (x >= 0) {
    for (int i = 0; i <= x; ++i) *p++ = d[i];
    if (last > x) {
      *p++ = '.';
      for (int i = x + 1; i <= last; ++i) *p++ = d[i];
    }
  } else {
    *p++ = '0';
    *p++ = '.';
    for (int i = -1; i > x; --i) *p++ = '0';
    for (int i = 0; i <= last; ++i) *p++ = d[i];
  }
  n = static_cast<std::size_t>(p - out);
  return true;
}

// "%g" with the exponent written with at least three digits (1e+020).
std::size_t FormatNumber(double v, char* out) {
  std::size_t n;
  if (FormatFixed(v, out, n)) return n;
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

// v in decimal, with leading zeros up to width digits.
char* PutDigits(char* p, unsigned v, int width) {
  int digits = 1;
  for (unsigned rest = v / 10; rest; rest /= 10) ++digits;
  if (digits > width) width = digits;
  for (int i = width - 1; i >= 0; --i, v /= 10) p[i] = static_cast<char>('0' + v % 10);
  return p + width;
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

// The two characters of each 12 bits, so that a group of three bytes takes two look-ups.
struct Base64Pairs {
  constexpr Base64Pairs() {
    for (int v = 0; v < 4096; ++v) {
      pairs[v][0] = static_cast<char16_t>(kBase64[v >> 6]);
      pairs[v][1] = static_cast<char16_t>(kBase64[v & 63]);
    }
  }
  char16_t pairs[4096][2] = {};
};
constexpr Base64Pairs kBase64Pairs;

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
      if (!kWrite && copied && !PlainScalar(v.vt)) unsure_ = true;
      Scalar(v);
    } else {
      SAFEARRAY* psa = v.parray;
      if (!psa) ThrowInvalid();
      // Whether the walk passes every cell whose copy could fail.
      ArrayCopy copy = ArrayCopy::kYes;
      if (!kWrite && copied) {
        std::size_t count;
        copy = PlainArrayType(v.vt) ? CopyOfArray(psa, count) : ArrayCopy::kNo;
        if (copy == ArrayCopy::kNo) unsure_ = true;
      }
      VARTYPE vt = ElementType(psa);
      if (vt == VT_UI1) {
        if (copy == ArrayCopy::kIfCells) unsure_ = true;
        Bytes(psa, copied);
      } else if (SafeArrayGetDim(psa) == 1) {
        if (copy == ArrayCopy::kIfCells && vt != VT_VARIANT) unsure_ = true;
        Array(psa, copied);
      } else {
        if (copy == ArrayCopy::kIfCells && psa->rgsabound[0].cElements != 2) unsure_ = true;
        Struct(psa, copied);
      }
    }
    Put(u"</value>");
  }

  // An element of an array. Of the caller's own arrays, while measuring, the walk vouches for
  // the copy of what it passes; where it cannot vouch for all of it, or fails, the copy is
  // checked in full, since its failure comes first.
  void Element(const VARIANT& e, bool copied) {
    if (kWrite || copied) return Value(e, true);
    unsure_ = false;
    try {
      Value(e, true);
    } catch (CException* failure) {
      try {
        CheckCopy(e);
      } catch (...) {
        failure->Delete();
        throw;
      }
      throw;
    } catch (...) {
      CheckCopy(e);
      throw;
    }
    if (unsure_) CheckCopy(e);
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
          default:
            Element(*reinterpret_cast<const VARIANT*>(cell), copied);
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
      Element(*reinterpret_cast<const VARIANT*>(Cell(psa, 1, row)), copied);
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
      int line = 19;
      for (std::size_t g = 0; g < groups; ++g, p += 3) {
        std::uint32_t v = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        std::memcpy(o, kBase64Pairs.pairs[v >> 12], 2 * sizeof(char16_t));
        std::memcpy(o + 2, kBase64Pairs.pairs[v & 0xFFF], 2 * sizeof(char16_t));
        o += 4;
        if (--line == 0) {
          o[0] = u'\r';
          o[1] = u'\n';
          o += 2;
          line = 19;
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
      for (; p != end; ++p)
        if (IsMarkup(*p)) n += *p == u'&' ? 4 : 3;
      pos_ += n;
    } else {
      char16_t* o = out_ + pos_;
      for (; p != end; ++p) {
        char16_t c = *p;
        if (!IsMarkup(c)) {
          *o++ = c;
        } else if (c == u'&') {
          std::memcpy(o, u"&amp;", 5 * sizeof(char16_t));
          o += 5;
        } else {
          std::memcpy(o, c == u'<' ? u"&lt;" : u"&gt;", 4 * sizeof(char16_t));
          o += 4;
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
  bool unsure_ = false;  // measuring an element: the walk met what it cannot vouch for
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
