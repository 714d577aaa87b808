/*
 * Builds arrays from two heap blocks, a descriptor with the bounds and a zeroed block of elements,
 * and copies elements in and out. Offset turns indices into a byte position, and the feature flags
 * decide whether an element is duplicated as a string, as a variant or as plain bytes. A nonzero
 * lock count blocks destroying and resizing. Data must be released before the descriptor, which
 * holds the pointer to it and the element layout.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/ole/ole.h"

namespace {

// Each descriptor is preceded by a hidden block that remembers the element type.
constexpr std::size_t kHidden = 16;
constexpr std::size_t kMaxDataBytes = 0x7FFFFFFFu;

// Reads the start of the calloc block, so psa must come from NewDescriptor; a descriptor built
// elsewhere has no such bytes in front of it.
VARTYPE& HiddenType(SAFEARRAY* psa) {
  return *reinterpret_cast<VARTYPE*>(reinterpret_cast<char*>(psa) - kHidden);
}

SAFEARRAYBOUND* Bounds(SAFEARRAY* psa) { return psa->rgsabound; }

// Counts from the offset of rgsabound because the struct itself already contains one bound.
std::size_t DescriptorBytes(UINT dims) {
  return offsetof(SAFEARRAY, rgsabound) + dims * sizeof(SAFEARRAYBOUND);
}

// Zeroing leaves the flags, lock count and pvData empty; SafeArrayAllocData relies on that null
// pointer.
SAFEARRAY* NewDescriptor(UINT dims) {
  auto* block = static_cast<char*>(std::calloc(1, kHidden + DescriptorBytes(dims)));
  if (!block) return nullptr;
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + kHidden);
  psa->cDims = static_cast<USHORT>(dims);
  return psa;
}

// Steps back to the address calloc returned, the only one free accepts.
void FreeDescriptor(SAFEARRAY* psa) { std::free(reinterpret_cast<char*>(psa) - kHidden); }

// Zero marks a type that can't be an element, such as VT_EMPTY or anything combined with VT_ARRAY.
UINT ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
    case VT_HRESULT:
      return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
      return 8;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return sizeof(void*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

// Element count over all dimensions, or false when it (times the size) is too large.
bool CountElements(SAFEARRAY* psa, std::size_t& count) {
  std::size_t n = 1;
  for (UINT d = 0; d < psa->cDims; ++d) {
    std::size_t c = Bounds(psa)[d].cElements;
    // Dividing the limit tests the product before it can wrap: for two bounds of 0x10000,
    // 0x7FFFFFFF / 0x10000 is 0x7FFF, less than n, so the count is refused. A zero bound skips the
    // division and makes the count zero.
    if (c && n > kMaxDataBytes / c) return false;
    n *= c;
  }
  if (psa->cbElements && n > kMaxDataBytes / psa->cbElements) return false;
  count = n;
  return true;
}

// Takes the half-open range [from, to), so a resize can release just the tail it cuts off.
// Elements other than strings and variants are left untouched.
void ReleaseElements(SAFEARRAY* psa, std::size_t from, std::size_t to) {
  if (!psa->pvData) return;
  auto* base = static_cast<char*>(psa->pvData);
  if (psa->fFeatures & FADF_BSTR) {
    for (std::size_t i = from; i < to; ++i) {
      BSTR* s = reinterpret_cast<BSTR*>(base + i * psa->cbElements);
      SysFreeString(*s);
      *s = nullptr;
    }
  } else if (psa->fFeatures & FADF_VARIANT) {
    for (std::size_t i = from; i < to; ++i)
      VariantClear(reinterpret_cast<VARIANT*>(base + i * psa->cbElements));
  }
}

// Adds up each relative index times the size of the dimensions before it. With bounds {2, 0} and
// {3, 10} and four-byte elements, {1, 11} gives 1 + 1 * 2 = 3, so byte 12.
HRESULT Offset(SAFEARRAY* psa, const LONG* indices, std::size_t& offset) {
  if (!psa || !indices) return E_INVALIDARG;
  if (!psa->pvData) return E_UNEXPECTED;
  std::size_t index = 0, stride = 1;
  for (UINT d = 0; d < psa->cDims; ++d) {
    const SAFEARRAYBOUND& b = Bounds(psa)[d];
    // Widened first, since an index minus a negative lower bound can exceed 32 bits.
    long long rel = static_cast<long long>(indices[d]) - b.lLbound;
    if (rel < 0 || rel >= static_cast<long long>(b.cElements)) return DISP_E_BADINDEX;
    index += static_cast<std::size_t>(rel) * stride;
    stride *= b.cElements;
  }
  offset = index * psa->cbElements;
  return S_OK;
}

// Copies one element into fresh storage (which holds nothing that needs releasing).
HRESULT CopyElementInto(SAFEARRAY* psa, const void* src, void* dst) {
  if (psa->fFeatures & FADF_BSTR) {
    BSTR s = *static_cast<BSTR const*>(src);
    // Copying by byte length keeps odd sizes and embedded NULs. A null string stays null and is
    // not an allocation failure.
    BSTR copy = nullptr;
    if (s && !(copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s), SysStringByteLen(s))))
      return E_OUTOFMEMORY;
    *static_cast<BSTR*>(dst) = copy;
    return S_OK;
  }
  if (psa->fFeatures & FADF_VARIANT) {
    // VariantCopy releases what the target held, so raw storage must become a valid empty variant
    // first.
    VariantInit(static_cast<VARIANT*>(dst));
    return VariantCopy(static_cast<VARIANT*>(dst), static_cast<const VARIANT*>(src));
  }
  std::memcpy(dst, src, psa->cbElements);
  return S_OK;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
  UINT size = ElementSize(vt);
  // cDims is 16 bits wide, hence the upper limit on dimensions.
  if (!bounds || dims == 0 || dims > 0xFFFF || size == 0) return nullptr;
  SAFEARRAY* psa = NewDescriptor(dims);
  if (!psa) return nullptr;
  psa->cbElements = size;
  psa->fFeatures = FADF_HAVEVARTYPE;
  if (vt == VT_BSTR) psa->fFeatures |= FADF_BSTR;
  if (vt == VT_VARIANT) psa->fFeatures |= FADF_VARIANT;
  if (vt == VT_UNKNOWN) psa->fFeatures |= FADF_UNKNOWN;
  if (vt == VT_DISPATCH) psa->fFeatures |= FADF_DISPATCH;
  HiddenType(psa) = vt;
  for (UINT d = 0; d < dims; ++d) Bounds(psa)[d] = bounds[d];
  // Element size and bounds must be set by now, because the block is sized from them.
  if (FAILED(SafeArrayAllocData(psa))) {
    FreeDescriptor(psa);
    return nullptr;
  }
  return psa;
}

HRESULT SafeArrayAllocDescriptor(UINT dims, SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (dims == 0 || dims > 0xFFFF) return E_INVALIDARG;
  *out = NewDescriptor(dims);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Zeroed memory makes each element valid at once: a zero number, a null string or a VT_EMPTY
// variant.
HRESULT SafeArrayAllocData(SAFEARRAY* psa) {
  if (!psa || psa->cbElements == 0) return E_INVALIDARG;
  if (psa->pvData) return E_UNEXPECTED;  // replacing it would lose the elements
  std::size_t count;
  if (!CountElements(psa, count)) return E_OUTOFMEMORY;
  // Never a null block, even for no elements.
  psa->pvData = std::calloc(count ? count : 1, psa->cbElements);
  return psa->pvData ? S_OK : E_OUTOFMEMORY;
}

HRESULT SafeArrayDestroyData(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  std::size_t count = 0;
  // Elements go before the block that holds their pointers. Without data this does nothing, and
  // free accepts null.
  if (CountElements(psa, count)) ReleaseElements(psa, 0, count);
  std::free(psa->pvData);
  psa->pvData = nullptr;
  return S_OK;
}

// Doesn't look at pvData, so any data must have been destroyed beforehand.
HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  FreeDescriptor(psa);
  return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  // Null counts as already destroyed here, whereas the two narrower destroy calls refuse it.
  if (!psa) return S_OK;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  SafeArrayDestroyData(psa);
  return SafeArrayDestroyDescriptor(psa);
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!psa) return S_OK;
  std::size_t count;
  if (!CountElements(psa, count)) return E_OUTOFMEMORY;
  SAFEARRAY* copy = NewDescriptor(psa->cDims);
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, psa, DescriptorBytes(psa->cDims));
  HiddenType(copy) = HiddenType(psa);
  // The descriptor was copied whole, so these two still describe the source. A kept lock would
  // stop the copy from being destroyed, and a kept pointer would make SafeArrayAllocData refuse.
  copy->cLocks = 0;
  copy->pvData = nullptr;
  if (!psa->pvData) {
    *out = copy;
    return S_OK;
  }
  HRESULT hr = SafeArrayAllocData(copy);
  if (FAILED(hr)) {
    FreeDescriptor(copy);
    return hr;
  }
  // Copying these bytewise would leave two arrays owning the same strings.
  if (copy->fFeatures & (FADF_BSTR | FADF_VARIANT)) {
    auto* from = static_cast<const char*>(psa->pvData);
    auto* to = static_cast<char*>(copy->pvData);
    for (std::size_t i = 0; i < count; ++i) {
      hr = CopyElementInto(psa, from + i * psa->cbElements, to + i * psa->cbElements);
      if (FAILED(hr)) {
        // Slots not reached yet are still zero and release as null strings or empty variants, so
        // the partly filled copy can be destroyed whole.
        SafeArrayDestroy(copy);
        return hr;
      }
    }
  } else if (count) {
    std::memcpy(copy->pvData, psa->pvData, count * psa->cbElements);
  }
  *out = copy;
  return S_OK;
}

// Locks nest; destroying and resizing work again only once the count is back to zero.
HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks >= 0xFFFF) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

// On success the array stays locked until SafeArrayUnaccessData, so the block behind *data isn't
// freed or replaced meanwhile.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data) {
  if (!psa || !data) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(psa);
  *data = SUCCEEDED(hr) ? psa->pvData : nullptr;
  return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt) {
  if (!psa || !vt) return E_INVALIDARG;
  // The remembered type is exact. The flags are a fallback for descriptors allocated without a
  // type.
  if (psa->fFeatures & FADF_HAVEVARTYPE)
    *vt = HiddenType(psa);
  else if (psa->fFeatures & FADF_BSTR)
    *vt = VT_BSTR;
  else if (psa->fFeatures & FADF_VARIANT)
    *vt = VT_VARIANT;
  else if (psa->fFeatures & FADF_UNKNOWN)
    *vt = VT_UNKNOWN;
  else if (psa->fFeatures & FADF_DISPATCH)
    *vt = VT_DISPATCH;
  else
    return E_INVALIDARG;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT dim, LONG* bound) {
  if (!psa || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > psa->cDims) return DISP_E_BADINDEX;
  *bound = Bounds(psa)[dim - 1].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT dim, LONG* bound) {
  if (!psa || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > psa->cDims) return DISP_E_BADINDEX;
  // Lower bound 10 with three elements gives 12; an empty dimension gives one less than its lower
  // bound.
  const SAFEARRAYBOUND& b = Bounds(psa)[dim - 1];
  *bound = static_cast<LONG>(static_cast<long long>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

// Takes no lock, so the pointer dangles once the array is resized or its data destroyed.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* indices, void** element) {
  if (!element) return E_INVALIDARG;
  std::size_t offset;
  HRESULT hr = Offset(psa, indices, offset);
  if (FAILED(hr)) return hr;
  *element = static_cast<char*>(psa->pvData) + offset;
  return S_OK;
}

// Overwrites `out` without releasing what it held. A string or variant received here belongs to
// the caller, who must free it.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* indices, void* out) {
  if (!out) return E_INVALIDARG;
  std::size_t offset;
  HRESULT hr = Offset(psa, indices, offset);
  if (FAILED(hr)) return hr;
  SafeArrayLock(psa);
  hr = CopyElementInto(psa, static_cast<char*>(psa->pvData) + offset, out);
  SafeArrayUnlock(psa);
  return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* indices, void* in) {
  std::size_t offset;
  HRESULT hr = Offset(psa, indices, offset);
  if (FAILED(hr)) return hr;
  void* slot = static_cast<char*>(psa->pvData) + offset;
  if (psa->fFeatures & FADF_VARIANT) {
    if (!in) return E_INVALIDARG;
    // Releases the slot's previous value as part of the copy.
    return VariantCopy(static_cast<VARIANT*>(slot), static_cast<const VARIANT*>(in));
  }
  if (psa->fFeatures & FADF_BSTR) {
    // The argument is the string itself, not a pointer to it.
    BSTR s = static_cast<BSTR>(in);
    BSTR copy = nullptr;
    if (s && !(copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s), SysStringByteLen(s))))
      return E_OUTOFMEMORY;
    // Freed only after the duplicate exists: a failed allocation leaves the slot as it was, and
    // the argument may even be the slot's own string.
    SysFreeString(*static_cast<BSTR*>(slot));
    *static_cast<BSTR*>(slot) = copy;
    return S_OK;
  }
  if (!in) return E_INVALIDARG;
  std::memcpy(slot, in, psa->cbElements);
  return S_OK;
}

// Only the last dimension can change, since that leaves earlier elements at the same positions:
// going from 2 by 3 to 2 by 4 keeps positions 0 to 5 and adds 6 and 7. A new lower bound merely
// renames the indices.
HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* lastDim) {
  if (!psa || !lastDim || psa->cDims == 0) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  if (!psa->pvData) return E_UNEXPECTED;
  std::size_t oldCount;
  if (!CountElements(psa, oldCount)) return E_UNEXPECTED;
  SAFEARRAYBOUND& last = Bounds(psa)[psa->cDims - 1];
  // CountElements reads the bounds in the descriptor, so the new one is stored on trial and put
  // back if the resize fails.
  SAFEARRAYBOUND saved = last;
  last = *lastDim;
  std::size_t newCount;
  if (!CountElements(psa, newCount)) {
    last = saved;
    return E_OUTOFMEMORY;
  }
  // The last dimension varies slowest, so its elements form the tail of the block.
  void* data = std::calloc(newCount ? newCount : 1, psa->cbElements);
  if (!data) {
    last = saved;
    return E_OUTOFMEMORY;
  }
  std::size_t kept = oldCount < newCount ? oldCount : newCount;
  // The bytes move to the new block together with ownership of their strings and variants. Only
  // elements past `kept` are released, and that must happen before the old block is freed.
  if (kept) std::memcpy(data, psa->pvData, kept * psa->cbElements);
  ReleaseElements(psa, kept, oldCount);
  std::free(psa->pvData);
  psa->pvData = data;
  return S_OK;
}
