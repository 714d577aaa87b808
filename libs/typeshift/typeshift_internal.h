// Helpers shared by the library's sources; not part of its interface.
#pragma once
#include <string>
#include <string_view>

#include "platform/ole/ole.h"

namespace typeshift_detail {

[[noreturn]] void ThrowBadAlloc();  // std::bad_alloc saying "bad allocation"
[[noreturn]] void ThrowInvalid();   // ole_variant_exception::invalid_substitution

// Raises the OLE error for a failed status.
inline void Check(HRESULT hr) {
  if (FAILED(hr)) AfxThrowOleException(hr);
}

// Text in the thread's ANSI code page to a new BSTR; null when the allocation fails.
BSTR MultiByteToBstr(const char* s);
// UTF-16 text (a BSTR's, null being empty) in the thread's ANSI code page.
std::string BstrToMultiByte(std::u16string_view s);
inline std::string BstrToMultiByte(BSTR s) {
  return s ? BstrToMultiByte(std::u16string_view(s, SysStringLen(s))) : std::string();
}

bool VariantEqual(const VARIANT& a, const VARIANT& b);

// The array a VARIANT holds, or null when it holds none.
inline SAFEARRAY* HeldArray(const VARIANT& v) {
  return (v.vt & VT_ARRAY) && !(v.vt & VT_BYREF) ? v.parray : nullptr;
}

}  // namespace typeshift_detail
