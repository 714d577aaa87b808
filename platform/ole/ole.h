// OLE Automation values: VARIANT, BSTR, SAFEARRAY, OLE dates, and the class-library
// exceptions that report failed OLE calls.
#pragma once
#include <cstddef>

#include "platform/base/clock.h"
#include "platform/base/types.h"

using VARTYPE = USHORT;
using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;  // 4-byte byte length before the text; null means empty
using VARIANT_BOOL = SHORT;
using DATE = double;  // days since 1899-12-30 00:00, fraction = time of day
using DOUBLE = double;
using PVOID = void*;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

union CY {
  struct {
    ULONG Lo;
    LONG Hi;
  } parts;
  LONGLONG int64;  // fixed point, four decimals
};

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R4 = 4;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_CY = 6;
inline constexpr VARTYPE VT_DATE = 7;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_ERROR = 10;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_I1 = 16;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_UI2 = 18;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_I8 = 20;
inline constexpr VARTYPE VT_UI8 = 21;
inline constexpr VARTYPE VT_INT = 22;
inline constexpr VARTYPE VT_UINT = 23;
inline constexpr VARTYPE VT_HRESULT = 25;
inline constexpr VARTYPE VT_VECTOR = 0x1000;
inline constexpr VARTYPE VT_ARRAY = 0x2000;
inline constexpr VARTYPE VT_BYREF = 0x4000;
inline constexpr VARTYPE VT_TYPEMASK = 0x0FFF;

// Status codes of the automation calls.
inline constexpr HRESULT DISP_E_TYPEMISMATCH = HR(0x80020005);
inline constexpr HRESULT DISP_E_BADVARTYPE = HR(0x80020008);
inline constexpr HRESULT DISP_E_OVERFLOW = HR(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = HR(0x8002000B);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = HR(0x8002000D);

// Interfaces travel only as opaque pointers; nothing here calls them.
class IUnknown;
struct IDispatch;

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

// Bounds are stored dimension 1 first; in memory dimension 1 varies fastest.
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  SAFEARRAYBOUND rgsabound[1];
};

inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
inline constexpr USHORT FADF_BSTR = 0x0100;
inline constexpr USHORT FADF_UNKNOWN = 0x0200;
inline constexpr USHORT FADF_DISPATCH = 0x0400;
inline constexpr USHORT FADF_VARIANT = 0x0800;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    ULONGLONG ullVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    PVOID byref;
    VARIANT* pvarVal;
  };
};
static_assert(sizeof(VARIANT) == 16);
static_assert(offsetof(VARIANT, llVal) == 8);
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

// VARIANT life cycle. Copies are deep (strings and arrays are duplicated).
void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);
// Numeric, boolean, date and string conversions; anything else is DISP_E_TYPEMISMATCH.
HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, USHORT flags, VARTYPE vt);

BSTR SysAllocString(const OLECHAR* s);
BSTR SysAllocStringLen(const OLECHAR* s, UINT chars);
BSTR SysAllocStringByteLen(LPCSTR s, UINT bytes);  // s null: zero-filled
void SysFreeString(BSTR s);
UINT SysStringLen(BSTR s);
UINT SysStringByteLen(BSTR s);

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
HRESULT SafeArrayAllocDescriptor(UINT dims, SAFEARRAY** out);
HRESULT SafeArrayAllocData(SAFEARRAY* psa);
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
HRESULT SafeArrayDestroyData(SAFEARRAY* psa);
HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa);
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** out);
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt);
// Dimensions count from 1; index vectors name dimension 1 first.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT dim, LONG* bound);
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* indices, void* out);  // deep copy out
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* indices, void* in);   // deep copy in
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* indices, void** element);
HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* lastDim);

// OLE dates, years 100 to 9999, to whole seconds. Both return FALSE for what they refuse.
INT SystemTimeToVariantTime(LPSYSTEMTIME st, DOUBLE* date);
INT VariantTimeToSystemTime(DOUBLE date, LPSYSTEMTIME st);

// Thrown by pointer; the catcher calls Delete().
class CException {
 public:
  virtual ~CException();
  void Delete() { delete this; }
};

class COleException : public CException {
 public:
  explicit COleException(SCODE sc) : m_sc(sc) {}
  SCODE m_sc;
};

class CMemoryException : public CException {};

// E_OUTOFMEMORY becomes a CMemoryException, any other status a COleException.
[[noreturn]] void AfxThrowOleException(SCODE sc);
[[noreturn]] void AfxThrowMemoryException();
