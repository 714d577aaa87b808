/*
 * Keeps one VARIANT in m_var and owns the string, array or interface it refers to, from
 * construction until the destructor clears it. Constructors, apart from the move, first put m_var
 * in the empty state, because the steps after that read or clear its type. Typed assignments
 * overwrite the payload when the type already fits and otherwise clear first, while extraction
 * demands a matching type code and raises invalid_substitution instead of converting. Conversion
 * happens only through ChangeType. The helpers at the top turn narrow text into BSTRs and back,
 * and compare two VARIANTs for the equality operators.
 */
#include "libs/typeshift/ole_variant.h"

#include <cstring>
#include <new>

#include "libs/typeshift/typeshift_internal.h"
#include "platform/base/text_encoding.h"

namespace ole_variant_exception {
const char* invalid_substitution::what() const noexcept { return "invalid substitution"; }
const char* ole_exception::what() const noexcept { return "ole exception"; }
}  // namespace ole_variant_exception

namespace typeshift_detail {

namespace {
// Derives from std::bad_alloc, so handlers for the standard exception catch it too.
class bad_allocation : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "bad allocation"; }
};
}  // namespace

void ThrowBadAlloc() { throw bad_allocation(); }
void ThrowInvalid() { throw ole_variant_exception::invalid_substitution(); }

// The code page keeps ASCII as it is, so plain ASCII text needs no converter.
BSTR MultiByteToBstr(const char* s) {
  std::size_t n = std::strlen(s);
  bool ascii = true;
  // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and would
  // pass as ASCII.
  for (std::size_t i = 0; i < n && ascii; ++i) ascii = static_cast<unsigned char>(s[i]) < 0x80;
  if (ascii) {
    if (n > 0x3FFFFFF0) return nullptr;
    BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(n));
    if (out)
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char16_t>(s[i]);
    return out;
  }
  std::u16string w = platform::SjisToUtf16(s);
  return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

std::string BstrToMultiByte(std::u16string_view s) {
  bool ascii = true;
  for (std::size_t i = 0; i < s.size() && ascii; ++i) ascii = s[i] < 0x80;
  // Narrowing loses nothing here, since each unit is below 0x80. The length comes from the view,
  // so embedded zero characters survive.
  if (ascii) return std::string(s.begin(), s.end());
  return platform::Utf16ToSjis(s);
}

bool VariantEqual(const VARIANT& a, const VARIANT& b) {
  // The same object equals itself even when it holds a NaN or a type the switch below does not
  // handle.
  if (&a == &b) return true;
  // No conversion is tried: a VT_I2 of 1 and a VT_I4 of 1 are unequal.
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return true;
    // These types share the same 16 bits of the union, so one member serves for them all.
    case VT_I2:
    case VT_BOOL:
    case VT_UI2:
      return a.iVal == b.iVal;
    case VT_I4:
    case VT_ERROR:
    case VT_UI4:
      return a.lVal == b.lVal;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      // Compares interface pointers only; neither object is asked whether it equals the other.
      return a.punkVal == b.punkVal;
    case VT_R4:
      return a.fltVal == b.fltVal;
    case VT_R8:
    case VT_DATE:
      return a.dblVal == b.dblVal;
    case VT_CY:
      return a.cyVal.int64 == b.cyVal.int64;
    case VT_BSTR: {
      // A null BSTR has byte length 0, so it equals an empty one. Counting bytes also covers
      // strings of odd length and embedded zeros.
      UINT n = SysStringByteLen(a.bstrVal);
      return n == SysStringByteLen(b.bstrVal) &&
             (n == 0 || std::memcmp(a.bstrVal, b.bstrVal, n) == 0);
    }
    case VT_I1:
    case VT_UI1:
      return a.bVal == b.bVal;
    default:
      // By-reference arrays and types not listed above count as unequal unless both sides are the
      // same object.
      if ((a.vt & VT_ARRAY) && !(a.vt & VT_BYREF)) return safe_array_equal(a.parray, b.parray);
      return false;
  }
}

}  // namespace typeshift_detail

using namespace typeshift_detail;
using ole_variant_exception::invalid_substitution;

namespace {
// VARIANT_TRUE is -1, so an input of 5 is stored as -1, not as 5 or 1.
VARIANT_BOOL AsBool(long v) { return v ? VARIANT_TRUE : VARIANT_FALSE; }
}  // namespace

ole_variant::ole_variant() { VariantInit(&m_var); }

ole_variant::ole_variant(VARIANT const& src) {
  VariantInit(&m_var);
  Check(VariantCopy(&m_var, &src));
}

ole_variant::ole_variant(VARIANT const* src) {
  VariantInit(&m_var);
  if (!src) ThrowInvalid();
  Check(VariantCopy(&m_var, src));
}

ole_variant::ole_variant(ole_variant const& src) : ole_variant(src.m_var) {}

// The bits move without a copy. Resetting src keeps its destructor from releasing the same
// resource a second time.
ole_variant::ole_variant(ole_variant&& src) noexcept : m_var(src.m_var) { VariantInit(&src.m_var); }

ole_variant::ole_variant(unsigned char v) {
  VariantInit(&m_var);
  m_var.vt = VT_UI1;
  m_var.bVal = v;
}

// Any type code other than VT_BOOL gives a VT_I2.
ole_variant::ole_variant(short v, unsigned short vt) {
  VariantInit(&m_var);
  if (vt == VT_BOOL) {
    m_var.vt = VT_BOOL;
    m_var.boolVal = AsBool(v);
  } else {
    m_var.vt = VT_I2;
    m_var.iVal = v;
  }
}

// Keeps the type codes listed in the switch and stores anything else as VT_I4. Where long is wider
// than the 32-bit LONG, the upper bits are dropped.
ole_variant::ole_variant(long v, unsigned short vt) {
  VariantInit(&m_var);
  switch (vt) {
    case VT_BOOL:
      m_var.vt = VT_BOOL;
      m_var.boolVal = AsBool(v);
      break;
    case VT_ERROR:
    case VT_INT:
    case VT_UINT:
    case VT_HRESULT:
    case VT_UI4:
      m_var.vt = vt;
      m_var.lVal = static_cast<LONG>(v);
      break;
    default:
      m_var.vt = VT_I4;
      m_var.lVal = static_cast<LONG>(v);
  }
}

ole_variant::ole_variant(float v) {
  VariantInit(&m_var);
  m_var.vt = VT_R4;
  m_var.fltVal = v;
}

ole_variant::ole_variant(double v) {
  VariantInit(&m_var);
  m_var.vt = VT_R8;
  m_var.dblVal = v;
}

ole_variant::ole_variant(char const* s) {
  VariantInit(&m_var);
  SetMultiByte(s, VT_BSTR);
}

ole_variant::ole_variant(char const* s, unsigned short vt) {
  VariantInit(&m_var);
  SetMultiByte(s, vt);
}

ole_variant::ole_variant(unsigned short const* s) {
  VariantInit(&m_var);
  SetWide(s);
}

ole_variant::ole_variant(unsigned char const* p, unsigned int n) {
  VariantInit(&m_var);
  SetBytes(p, n);
}

ole_variant::ole_variant(unsigned char const* p, unsigned long n) {
  VariantInit(&m_var);
  SetBytes(p, n);
}

ole_variant::ole_variant(SYSTEMTIME const& st) {
  VariantInit(&m_var);
  *this = st;
}

ole_variant::~ole_variant() { VariantClear(&m_var); }

ole_variant const& ole_variant::operator=(VARIANT const& src) {
  if (&src == &m_var) return *this;
  // Copy first: the source may live inside what this value is about to release.
  VARIANT copy;
  VariantInit(&copy);
  Check(VariantCopy(&copy, &src));
  HRESULT hr = VariantClear(&m_var);
  if (FAILED(hr)) {
    VariantClear(&copy);
    AfxThrowOleException(hr);
  }
  // Ownership passes with the bits, so copy must not be cleared after this.
  m_var = copy;
  return *this;
}

ole_variant const& ole_variant::operator=(VARIANT const* src) {
  if (!src) ThrowInvalid();
  return *this = *src;
}

ole_variant const& ole_variant::operator=(ole_variant const& src) { return *this = src.m_var; }

ole_variant const& ole_variant::operator=(ole_variant&& src) noexcept {
  if (&src != this) {
    // The old contents are released last, when both objects already hold their final state, so
    // code run by that release cannot meet a half-finished move.
    VARIANT old = m_var;
    m_var = src.m_var;
    VariantInit(&src.m_var);
    VariantClear(&old);
  }
  return *this;
}

ole_variant const& ole_variant::operator=(unsigned char v) {
  if (m_var.vt != VT_UI1) {
    Clear();
    m_var.vt = VT_UI1;
  }
  m_var.bVal = v;
  return *this;
}

ole_variant const& ole_variant::operator=(short v) {
  // A boolean stays a boolean: assigning 5 to a VT_BOOL stores VARIANT_TRUE instead of changing
  // the type.
  if (m_var.vt == VT_BOOL) {
    m_var.boolVal = AsBool(v);
    return *this;
  }
  if (m_var.vt != VT_I2) {
    Clear();
    m_var.vt = VT_I2;
  }
  m_var.iVal = v;
  return *this;
}

ole_variant const& ole_variant::operator=(long v) {
  if (m_var.vt == VT_BOOL) {
    m_var.boolVal = AsBool(v);
    return *this;
  }
  // An error code keeps its type when given a new number, whereas a VT_I2 or VT_UI4 is cleared and
  // becomes VT_I4.
  if (m_var.vt != VT_I4 && m_var.vt != VT_ERROR) {
    Clear();
    m_var.vt = VT_I4;
  }
  m_var.lVal = static_cast<LONG>(v);
  return *this;
}

ole_variant const& ole_variant::operator=(float v) {
  if (m_var.vt != VT_R4) {
    Clear();
    m_var.vt = VT_R4;
  }
  m_var.fltVal = v;
  return *this;
}

ole_variant const& ole_variant::operator=(double v) {
  if (m_var.vt != VT_R8) {
    Clear();
    m_var.vt = VT_R8;
  }
  m_var.dblVal = v;
  return *this;
}

ole_variant const& ole_variant::operator=(char const* s) {
  Clear();
  SetMultiByte(s, VT_BSTR);
  return *this;
}

ole_variant const& ole_variant::operator=(unsigned short const* s) {
  Clear();
  SetWide(s);
  return *this;
}

// Stores the time as a day count from 30 December 1899, so noon on 1 January 1900 becomes 2.5. A
// time that cannot be converted is stored as 0.0.
ole_variant const& ole_variant::operator=(SYSTEMTIME const& st) {
  if (m_var.vt != VT_DATE) {
    Clear();
    m_var.vt = VT_DATE;
  }
  SYSTEMTIME copy = st;
  double date = 0.0;
  if (!SystemTimeToVariantTime(&copy, &date)) date = 0.0;
  m_var.date = date;
  return *this;
}

// Expects a cleared value.
void ole_variant::SetMultiByte(char const* s, unsigned short vt) {
  // The type and a null pointer are set before allocating, so a throw leaves a valid null string.
  // A null s ends in that same state, not in VT_EMPTY.
  m_var.vt = VT_BSTR;
  m_var.bstrVal = nullptr;
  if (!s) return;
  // With VT_BYTESTRING, "abc" becomes a BSTR of 3 bytes; any other code gives 3 UTF-16 units, 6
  // bytes.
  m_var.bstrVal = vt == VT_BYTESTRING ? SysAllocStringByteLen(s, static_cast<UINT>(std::strlen(s)))
                                      : MultiByteToBstr(s);
  if (!m_var.bstrVal) ThrowBadAlloc();
}

void ole_variant::SetWide(unsigned short const* s) {
  m_var.vt = VT_BSTR;
  m_var.bstrVal = nullptr;
  if (!s) return;
  m_var.bstrVal = SysAllocString(reinterpret_cast<const OLECHAR*>(s));
  if (!m_var.bstrVal) ThrowBadAlloc();
}

void ole_variant::SetString(char const* s, unsigned short vt) {
  Clear();
  SetMultiByte(s, vt);
}

ole_variant const& ole_variant::operator>>(unsigned char& out) const {
  if (m_var.vt != VT_UI1) ThrowInvalid();
  out = m_var.bVal;
  return *this;
}

ole_variant const& ole_variant::operator>>(short& out) const {
  if (m_var.vt != VT_I2 && m_var.vt != VT_BOOL) ThrowInvalid();
  // boolVal shares storage with iVal, so a true boolean reads as -1.
  out = m_var.iVal;
  return *this;
}

ole_variant const& ole_variant::operator>>(long& out) const {
  if (m_var.vt == VT_I4 || m_var.vt == VT_ERROR)
    out = m_var.lVal;
  else if (m_var.vt == VT_BOOL)
    out = m_var.boolVal;
  else
    ThrowInvalid();
  return *this;
}

ole_variant const& ole_variant::operator>>(float& out) const {
  if (m_var.vt != VT_R4) ThrowInvalid();
  out = m_var.fltVal;
  return *this;
}

ole_variant const& ole_variant::operator>>(double& out) const {
  if (m_var.vt != VT_R8) ThrowInvalid();
  out = m_var.dblVal;
  return *this;
}

ole_variant const& ole_variant::operator>>(unsigned short const*& out) const {
  out = reinterpret_cast<unsigned short const*>(c_str());
  return *this;
}

ole_variant const& ole_variant::operator>>(char16_t const*& out) const {
  out = c_str();
  return *this;
}

ole_variant const& ole_variant::operator>>(SYSTEMTIME& out) const {
  if (m_var.vt != VT_DATE) ThrowInvalid();
  // Converting into a temporary leaves out untouched when the date is rejected.
  SYSTEMTIME st;
  if (!VariantTimeToSystemTime(m_var.date, &st)) ThrowInvalid();
  out = st;
  return *this;
}

ole_variant const& ole_variant::operator>>(tm& out) const {
  SYSTEMTIME st;
  *this >> st;
  time_t t = 0;  // years before 1900 give the C clock's moment 0
  // March 2024 becomes tm_year 124 and tm_mon 2. A stored 0.0 falls in 1899, so it skips this
  // block and keeps t at 0.
  if (st.wYear >= 1900) {
    tm in{};
    in.tm_year = st.wYear - 1900;
    in.tm_mon = st.wMonth - 1;
    in.tm_mday = st.wDay;
    in.tm_hour = st.wHour;
    in.tm_min = st.wMinute;
    in.tm_sec = st.wSecond;
    // A negative value lets mktime work out whether daylight saving time applies.
    in.tm_isdst = -1;
    t = mktime(&in);
    if (t == static_cast<time_t>(-1)) AfxThrowOleException(E_INVALIDARG);
  }
  tm local;
  if (!localtime_r(&t, &local)) return *this;
  // Copying field by field leaves any extra members the platform's tm has in out unchanged.
  out.tm_sec = local.tm_sec;
  out.tm_min = local.tm_min;
  out.tm_hour = local.tm_hour;
  out.tm_mday = local.tm_mday;
  out.tm_mon = local.tm_mon;
  out.tm_year = local.tm_year;
  out.tm_wday = local.tm_wday;
  out.tm_yday = local.tm_yday;
  out.tm_isdst = local.tm_isdst;
  return *this;
}

// The BSTR still belongs to this value: callers must not free it, and it is valid only until the
// value changes or is destroyed. It is null if the value was built from a null string.
BSTR ole_variant::c_str() const {
  if (m_var.vt != VT_BSTR) ThrowInvalid();
  return m_var.bstrVal;
}

ole_variant const& ole_variant::Set(unsigned char const* p, unsigned int n) {
  return SetBytes(p, n);
}
ole_variant const& ole_variant::Set(unsigned char const* p, unsigned long n) {
  return SetBytes(p, n);
}
ole_variant const& ole_variant::Set(pair<unsigned char const*, unsigned int> b) {
  return SetBytes(b.first, b.second);
}
ole_variant const& ole_variant::Set(pair<unsigned char const*, unsigned long> b) {
  return SetBytes(b.first, b.second);
}

ole_variant const& ole_variant::SetBytes(unsigned char const* p, std::size_t n) {
  // Checked before anything changes, so an oversized request leaves the old value intact and the
  // casts to ULONG below cannot truncate.
  if (n > 0x7FFFFFFF) ThrowBadAlloc();
  // A null pointer is accepted with a length of 0 and gives an empty array.
  if (n && !p) ThrowInvalid();
  SAFEARRAY* psa = HeldArray(m_var);
  // A one-dimensional byte array already held is reused, and resized only if its length differs.
  // With bounds 0 to 3 it has 4 elements, so n of 4 keeps the storage and n of 6 redimensions it,
  // keeping the lower bound.
  if (m_var.vt == (VT_ARRAY | VT_UI1) && psa && SafeArrayGetDim(psa) == 1 &&
      SafeArrayGetElemsize(psa) == 1) {
    LONG lo = 0, hi = -1;
    Check(SafeArrayGetLBound(psa, 1, &lo));
    Check(SafeArrayGetUBound(psa, 1, &hi));
    if (static_cast<long long>(hi) - lo + 1 != static_cast<long long>(n)) {
      SAFEARRAYBOUND b{static_cast<ULONG>(n), lo};
      Check(SafeArrayRedim(psa, &b));
    }
  } else {
    Clear();
    m_var.vt = VT_ARRAY | VT_UI1;
    SAFEARRAYBOUND b{static_cast<ULONG>(n), 0};
    m_var.parray = SafeArrayCreate(VT_UI1, 1, &b);
    if (!m_var.parray) ThrowBadAlloc();
  }
  void* data = nullptr;
  Check(SafeArrayAccessData(m_var.parray, &data));
  if (n) std::memcpy(data, p, n);
  // Balances the lock taken by SafeArrayAccessData; an array left locked could not be resized or
  // destroyed.
  Check(SafeArrayUnaccessData(m_var.parray));
  return *this;
}

std::size_t ole_variant::GetByteArrayFromVariantArray(unsigned char* out,
                                                      std::size_t outSize) const {
  SAFEARRAY* psa = HeldArray(m_var);
  if (!psa) ThrowInvalid();
  if (SafeArrayGetDim(psa) != 1) return 0;
  LONG lo = 0, hi = -1;
  Check(SafeArrayGetLBound(psa, 1, &lo));
  Check(SafeArrayGetUBound(psa, 1, &hi));
  // Bounds 1 to 10 with 4-byte elements give 40. Widening before the subtraction avoids overflow
  // at extreme bounds.
  std::size_t bytes =
      static_cast<std::size_t>(static_cast<long long>(hi) - lo + 1) * SafeArrayGetElemsize(psa);
  // Callers can pass a null out to learn the size, then call again with a large enough buffer.
  if (bytes == 0 || bytes > outSize || !out) return bytes;
  void* data = nullptr;
  Check(SafeArrayAccessData(psa, &data));
  std::memcpy(out, data, bytes);
  Check(SafeArrayUnaccessData(psa));
  return bytes;
}

// Converts in place when dest is null or is this value's own VARIANT. Any other dest must be
// initialised beforehand, because VariantChangeType clears it; this value then stays as it was.
void ole_variant::ChangeType(unsigned short vt, VARIANT* dest) {
  if (!dest || dest == &m_var) {
    if (m_var.vt != vt) Check(VariantChangeType(&m_var, &m_var, 0, vt));
  } else {
    Check(VariantChangeType(dest, &m_var, 0, vt));
  }
}

void ole_variant::Attach(VARIANT& src) {
  // Attaching the value to itself would otherwise clear the very contents being taken over.
  if (&src == &m_var) return;
  Clear();
  m_var = src;
  VariantInit(&src);
}

// The caller becomes the owner and must clear the returned VARIANT; this value is left empty.
VARIANT ole_variant::Detach() {
  VARIANT out = m_var;
  VariantInit(&m_var);
  return out;
}

void ole_variant::Clear() { VariantClear(&m_var); }

bool ole_variant::operator==(VARIANT const& other) const { return VariantEqual(m_var, other); }

bool ole_variant::operator==(VARIANT const* other) const {
  // A null pointer equals nothing, not even an empty value.
  return other && VariantEqual(m_var, *other);
}
