/*
 * Implements the VARIANT calls that clear, copy and convert a tagged value. A conversion has two
 * halves: the source is read into a neutral number, either a 64-bit integer or a double, and that
 * number is range-checked and stored as the target type. Text is parsed on the way in and
 * formatted on the way out. The destination's old content is freed before a new value goes in, so
 * it must already be an initialised variant.
 */
#include <strings.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/base/text_encoding.h"
#include "platform/ole/ole.h"

namespace {

bool KnownScalar(VARTYPE vt) {
  return vt <= VT_UNKNOWN || (vt >= VT_I1 && vt <= VT_UINT) || vt == VT_HRESULT;
}

// By-reference types pass without a look at the type they point to. For VT_ARRAY | VT_I4 the mask
// strips the array bit, and the element type VT_I4 is what gets checked.
bool Valid(VARTYPE vt) {
  if (vt & VT_BYREF) return true;
  if (vt & VT_VECTOR) return false;
  return KnownScalar(vt & VT_TYPEMASK);
}

// A number read from a source value: integral unless isReal.
struct Number {
  bool isReal = false;
  long long i = 0;
  double d = 0;
  double AsDouble() const { return isReal ? d : static_cast<double>(i); }
};

std::string Trimmed(BSTR s) {
  std::string t = platform::Utf16ToUtf8(std::u16string_view(s ? s : u"", SysStringLen(s)));
  std::size_t b = t.find_first_not_of(" \t\r\n"), e = t.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
}

bool ParseDate(const std::string& t, double& out) {
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char sep1 = 0, sep2 = 0;
  // Five matched fields make up the whole date; the time may be missing or cut short, and its
  // unread parts stay 0. "2024/01/02 10:30" fills seven fields and gives 10:30:00.
  int n = std::sscanf(t.c_str(), "%u%c%u%c%u %u:%u:%u", &y, &sep1, &mo, &sep2, &d, &h, &mi, &s);
  if (n < 5 || sep1 != sep2 || (sep1 != '-' && sep1 != '/')) return false;
  SYSTEMTIME st{
      static_cast<WORD>(y),  static_cast<WORD>(mo), 0, static_cast<WORD>(d), static_cast<WORD>(h),
      static_cast<WORD>(mi), static_cast<WORD>(s),  0};
  return y <= 0xFFFF && SystemTimeToVariantTime(&st, &out);
}

HRESULT ParseNumber(BSTR s, VARTYPE target, Number& n) {
  std::string t = Trimmed(s);
  if (t.empty()) return DISP_E_TYPEMISMATCH;
  if (target == VT_BOOL) {
    if (strcasecmp(t.c_str(), "true") == 0) return n.i = -1, S_OK;
    if (strcasecmp(t.c_str(), "false") == 0) return n.i = 0, S_OK;
  }
  // Dates are tried before plain numbers, since strtoll would stop at the first separator. Text
  // that is no date falls through.
  if (target == VT_DATE && ParseDate(t, n.d)) return n.isReal = true, S_OK;
  char* end = nullptr;
  errno = 0;
  long long i = std::strtoll(t.c_str(), &end, 10);
  // strtoll must use up the whole text without overflow. "1.5" stops at the point and
  // "9223372036854775808" sets errno, so both are read again as doubles.
  if (*end == '\0' && errno == 0) return n.i = i, S_OK;
  double d = std::strtod(t.c_str(), &end);
  if (*end != '\0') return DISP_E_TYPEMISMATCH;
  n.isReal = true;
  n.d = d;
  return S_OK;
}

HRESULT ReadNumber(const VARIANT& v, VARTYPE target, Number& n) {
  switch (v.vt) {
    case VT_EMPTY:
      n.i = 0;
      return S_OK;
    case VT_I1:
      n.i = v.cVal;
      return S_OK;
    case VT_UI1:
      n.i = v.bVal;
      return S_OK;
    case VT_I2:
      n.i = v.iVal;
      return S_OK;
    case VT_UI2:
      n.i = v.uiVal;
      return S_OK;
    case VT_BOOL:
      n.i = v.boolVal;
      return S_OK;
    case VT_I4:
      n.i = v.lVal;
      return S_OK;
    case VT_UI4:
      n.i = v.ulVal;
      return S_OK;
    case VT_INT:
      n.i = v.intVal;
      return S_OK;
    case VT_UINT:
      n.i = v.uintVal;
      return S_OK;
    case VT_I8:
      n.i = v.llVal;
      return S_OK;
    case VT_UI8:
      if (v.ullVal > static_cast<ULONGLONG>(std::numeric_limits<long long>::max())) {
        n.isReal = true;
        n.d = static_cast<double>(v.ullVal);
      } else {
        n.i = static_cast<long long>(v.ullVal);
      }
      return S_OK;
    case VT_R4:
      n.isReal = true;
      n.d = v.fltVal;
      return S_OK;
    case VT_R8:
    case VT_DATE:
      n.isReal = true;
      n.d = v.dblVal;
      return S_OK;
    case VT_CY:
      n.isReal = true;
      n.d = static_cast<double>(v.cyVal.int64) / 10000.0;
      return S_OK;
    case VT_BSTR:
      return ParseNumber(v.bstrVal, target, n);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Whole numbers round half to even, as the automation conversions do.
HRESULT ToInteger(const Number& n, long long lo, long long hi, long long& out) {
  if (n.isReal) {
    double r = std::nearbyint(n.d);
    // The negated range test also catches a NaN. Rounding comes first, so for VT_UI1 a 255.4 still
    // fits, while 255.5 becomes 256 and overflows.
    if (!(r >= static_cast<double>(lo) && r <= static_cast<double>(hi))) return DISP_E_OVERFLOW;
    out = static_cast<long long>(r);
  } else {
    if (n.i < lo || n.i > hi) return DISP_E_OVERFLOW;
    out = n.i;
  }
  return S_OK;
}

// Returns null both when a date is out of range and when the allocation fails; Convert tells the
// two apart by the source type.
BSTR FormatText(const VARIANT& v, const Number& n) {
  char buf[64];
  if (v.vt == VT_BOOL) {
    std::snprintf(buf, sizeof buf, "%s", v.boolVal ? "True" : "False");
  } else if (v.vt == VT_EMPTY) {
    buf[0] = '\0';
  } else if (v.vt == VT_DATE) {
    SYSTEMTIME st;
    if (!VariantTimeToSystemTime(v.date, &st)) return nullptr;
    std::snprintf(buf, sizeof buf, "%04u/%02u/%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay,
                  st.wHour, st.wMinute, st.wSecond);
  } else if (n.isReal) {
    std::snprintf(buf, sizeof buf, v.vt == VT_R4 ? "%.7G" : "%.15G", n.d);
  } else {
    std::snprintf(buf, sizeof buf, "%lld", n.i);
  }
  std::u16string w = platform::Utf8ToUtf16(buf);
  return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

HRESULT Convert(const VARIANT& src, VARTYPE vt, VARIANT& r) {
  Number n;
  HRESULT hr = ReadNumber(src, vt, n);
  if (FAILED(hr)) return hr;
  long long i = 0;
  // The type is set before the value is known, so r carries vt even when a later step fails.
  // VariantInit zeroed the payload, so the caller's cleanup then frees a null string, which does
  // nothing.
  r.vt = vt;
  switch (vt) {
    case VT_EMPTY:
      return S_OK;
    case VT_I1:
      hr = ToInteger(n, -128, 127, i);
      r.cVal = static_cast<CHAR>(i);
      break;
    case VT_UI1:
      hr = ToInteger(n, 0, 255, i);
      r.bVal = static_cast<BYTE>(i);
      break;
    case VT_I2:
      hr = ToInteger(n, -32768, 32767, i);
      r.iVal = static_cast<SHORT>(i);
      break;
    case VT_UI2:
      hr = ToInteger(n, 0, 65535, i);
      r.uiVal = static_cast<USHORT>(i);
      break;
    case VT_I4:
    case VT_INT:
      hr = ToInteger(n, INT32_MIN, INT32_MAX, i);
      r.lVal = static_cast<LONG>(i);
      break;
    case VT_UI4:
    case VT_UINT:
      hr = ToInteger(n, 0, UINT32_MAX, i);
      r.ulVal = static_cast<ULONG>(i);
      break;
    case VT_I8:
      hr = ToInteger(n, std::numeric_limits<long long>::min(),
                     std::numeric_limits<long long>::max(), i);
      r.llVal = i;
      break;
    case VT_BOOL:
      r.boolVal = n.AsDouble() != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_R4: {
      double d = n.AsDouble();
      // A finite 1e39 is refused instead of turning into an infinity; a value that is already
      // infinite passes through.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
      r.fltVal = static_cast<float>(d);
      break;
    }
    case VT_R8:
      r.dblVal = n.AsDouble();
      break;
    case VT_DATE: {
      double d = n.AsDouble();
      SYSTEMTIME st;
      if (!VariantTimeToSystemTime(d, &st)) return DISP_E_OVERFLOW;
      r.date = d;
      break;
    }
    case VT_CY: {
      double d = n.AsDouble() * 10000.0;
      // 9.2e18 lies just under the 64-bit limit of about 9.223e18, so the cast below cannot
      // overflow. The negated test also turns away a NaN.
      if (!(std::fabs(d) < 9.2e18)) return DISP_E_OVERFLOW;
      r.cyVal.int64 = static_cast<LONGLONG>(std::nearbyint(d));
      break;
    }
    case VT_BSTR:
      r.bstrVal = FormatText(src, n);
      if (!r.bstrVal) return src.vt == VT_DATE ? DISP_E_OVERFLOW : E_OUTOFMEMORY;
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  return hr;
}

}  // namespace

void VariantInit(VARIANT* v) {
  if (v) std::memset(v, 0, sizeof *v);
}

// Frees an owned array or string, then zeroes the whole variant, which leaves VT_EMPTY. If
// SafeArrayDestroy fails, the zeroing is skipped and the variant keeps its array pointer.
HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (!Valid(v->vt)) return DISP_E_BADVARTYPE;
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      HRESULT hr = SafeArrayDestroy(v->parray);
      if (FAILED(hr)) return hr;
    } else if (v->vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
    }
  }
  std::memset(v, 0, sizeof *v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
  if (!dst || !src) return E_INVALIDARG;
  // Copying a variant onto itself must stop here: clearing dst below would free the very value to
  // be copied.
  if (dst == src) return S_OK;
  if (!Valid(src->vt)) return DISP_E_BADVARTYPE;
  HRESULT hr = VariantClear(dst);
  if (FAILED(hr)) return hr;
  if (!(src->vt & VT_BYREF) && (src->vt & VT_ARRAY)) {
    SAFEARRAY* copy = nullptr;
    hr = SafeArrayCopy(src->parray, &copy);
    if (FAILED(hr)) return hr;
    dst->vt = src->vt;
    dst->parray = copy;
    return S_OK;
  }
  if (src->vt == VT_BSTR && src->bstrVal) {
    // Copying by byte length keeps embedded NULs and an odd trailing byte. A null BSTR skips this
    // branch and is copied as a null pointer.
    BSTR copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src->bstrVal),
                                      SysStringByteLen(src->bstrVal));
    if (!copy) return E_OUTOFMEMORY;
    dst->vt = VT_BSTR;
    dst->bstrVal = copy;
    return S_OK;
  }
  std::memcpy(dst, src, sizeof *dst);
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, USHORT, VARTYPE vt) {
  if (!dst || !src) return E_INVALIDARG;
  if (!Valid(src->vt)) return DISP_E_BADVARTYPE;
  if (src->vt == vt) return VariantCopy(dst, src);
  if ((vt | src->vt) & (VT_ARRAY | VT_BYREF | VT_VECTOR)) return DISP_E_TYPEMISMATCH;
  VARIANT r;
  VariantInit(&r);
  HRESULT hr = Convert(*src, vt, r);
  if (FAILED(hr)) {
    if (r.vt == VT_BSTR) SysFreeString(r.bstrVal);
    return hr;
  }
  // dst is cleared only after r is complete. That keeps its old value when the conversion fails
  // and lets dst and src be the same variant.
  hr = VariantClear(dst);
  if (FAILED(hr)) {
    VariantClear(&r);
    return hr;
  }
  *dst = r;
  return S_OK;
}
