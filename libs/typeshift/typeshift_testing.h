// Helpers shared by the typeshift tests.
#pragma once
#include "libs/typeshift/ole_variant.h"

namespace typeshift_testing {

inline const VARIANT& V(const ole_variant& v) { return *static_cast<VARIANT const*>(v); }

// Runs f and reports the status of the OLE error it raises (0 when none).
template <class F>
HRESULT OleErrorOf(F f) {
  try {
    f();
  } catch (COleException* e) {
    HRESULT hr = e->m_sc;
    e->Delete();
    return hr;
  } catch (CMemoryException* e) {
    e->Delete();
    return E_OUTOFMEMORY;
  }
  return 0;
}

}  // namespace typeshift_testing
