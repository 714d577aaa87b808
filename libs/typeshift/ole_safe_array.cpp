/*
 * Holds an OLE SAFEARRAY inside a VARIANT, m_var, and wraps the platform's SafeArray calls,
 * handing their results to Check. The base class owns its array: copies are deep, Attach and
 * Detach move ownership, and the destructor clears the value. COleVariantArray builds on it as a
 * one-dimensional list that grows by one element per Add, and COleVariantStruct as a table with a
 * row of names, a row of values and a column per entry. Their typed Add overloads wrap the
 * argument in an ole_variant and end in one overload that creates or resizes the array and then
 * stores with PutElement.
 */
#include "libs/typeshift/ole_safe_array.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "libs/typeshift/typeshift_internal.h"

using namespace typeshift_detail;

namespace {

// Keeps an array's data locked for the life of the guard.
class DataAccess {
 public:
  // When Check throws here the destructor does not run, so a lock that was not obtained is not
  // released either.
  explicit DataAccess(SAFEARRAY* psa) : psa_(psa) { Check(SafeArrayAccessData(psa, &data_)); }
  ~DataAccess() { SafeArrayUnaccessData(psa_); }
  DataAccess(const DataAccess&) = delete;
  DataAccess& operator=(const DataAccess&) = delete;
  const char* bytes() const { return static_cast<const char*>(data_); }
  void* data() const { return data_; }

 private:
  SAFEARRAY* psa_;
  void* data_ = nullptr;
};

// A failed type query gives VT_EMPTY, which callers treat as a type they cannot work with.
VARTYPE ElementType(SAFEARRAY* psa) {
  VARTYPE vt = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(psa, &vt))) return VT_EMPTY;
  return vt;
}

// The UTF-16 text overloads report a string they cannot allocate this way.
ole_variant WideValue(unsigned short const* s) {
  try {
    return ole_variant(s);
  } catch (const std::bad_alloc&) {
    throw ole_variant_exception::ole_exception(E_OUTOFMEMORY);
  }
}

}  // namespace

// Compares shape first, then contents. Two null pointers are equal, and a null never equals an
// array. The element type itself is not compared here, only the element size and the string and
// VARIANT flags; callers that care about the type compare the VARIANT tags as well.
bool safe_array_equal(SAFEARRAY* a, SAFEARRAY* b) {
  if (!a || !b) return a == b;
  if (a == b) return true;
  UINT dims = SafeArrayGetDim(a);
  if (dims != SafeArrayGetDim(b)) return false;
  if (dims == 0) return true;
  UINT size = SafeArrayGetElemsize(a);
  if (size != SafeArrayGetElemsize(b)) return false;
  // Strings and VARIANTs need their own comparison because their slots hold pointers, so both
  // arrays must be of the same kind before one branch can serve for both.
  const USHORT owned = FADF_BSTR | FADF_VARIANT;
  if ((a->fFeatures & owned) != (b->fFeatures & owned)) return false;
  std::size_t count = 1;
  for (UINT d = 1; d <= dims; ++d) {
    LONG la, ua, lb, ub;
    Check(SafeArrayGetLBound(a, d, &la));
    Check(SafeArrayGetUBound(a, d, &ua));
    Check(SafeArrayGetLBound(b, d, &lb));
    Check(SafeArrayGetUBound(b, d, &ub));
    // Only the lengths must match, not the bounds: 0..4 equals 1..5, as both have five elements.
    // The subtraction is done in 64 bits because the distance between two LONG bounds can overflow
    // a LONG.
    if (static_cast<long long>(ua) - la != static_cast<long long>(ub) - lb) return false;
    count *= static_cast<std::size_t>(static_cast<long long>(ua) - la + 1);
  }
  // Both guards unlock on every return below, and also when a comparison throws.
  DataAccess da(a), db(b);
  // A descriptor may have no data block yet; two such arrays of the same shape are equal, one with
  // data and one without are not.
  if (!da.data() || !db.data()) return !da.data() && !db.data();
  if (a->fFeatures & FADF_VARIANT) {
    auto* va = static_cast<const VARIANT*>(da.data());
    auto* vb = static_cast<const VARIANT*>(db.data());
    for (std::size_t i = 0; i < count; ++i)
      if (!VariantEqual(va[i], vb[i])) return false;
    return true;
  }
  if (a->fFeatures & FADF_BSTR) {
    auto* sa = static_cast<const BSTR*>(da.data());
    auto* sb = static_cast<const BSTR*>(db.data());
    for (std::size_t i = 0; i < count; ++i) {
      // Lengths are in bytes, so embedded zero characters take part in the comparison. A null BSTR
      // has length 0 and equals an empty one; the test of n keeps memcmp away from null pointers.
      UINT n = SysStringByteLen(sa[i]);
      if (n != SysStringByteLen(sb[i]) || (n && std::memcmp(sa[i], sb[i], n) != 0)) return false;
    }
    return true;
  }
  // The remaining types are compared as raw bytes, so floating-point 0.0 and -0.0 differ. A 2 by 3
  // array of 4-byte elements compares 6 * 4 = 24 bytes.
  return count == 0 || std::memcmp(da.data(), db.data(), count * size) == 0;
}

// ole_safe_array

ole_safe_array::ole_safe_array() { VariantInit(&m_var); }

ole_safe_array::ole_safe_array(SAFEARRAY const& src, unsigned short vt)
    : ole_safe_array(&src, vt) {}

// Takes a deep copy, and the caller keeps src. vt is the element type, to which VT_ARRAY is added:
// VT_I4 (3) is stored as 0x2003. The type is taken from the caller and not checked against the
// array.
ole_safe_array::ole_safe_array(SAFEARRAY const* src, unsigned short vt) {
  VariantInit(&m_var);
  if (!src || (vt & (VT_BYREF | VT_VECTOR))) ThrowInvalid();
  SAFEARRAY* copy = nullptr;
  Check(SafeArrayCopy(const_cast<SAFEARRAY*>(src), &copy));
  m_var.vt = vt | VT_ARRAY;
  m_var.parray = copy;
  m_elemSize = SafeArrayGetElemsize(copy);
  m_dims = SafeArrayGetDim(copy);
}

ole_safe_array::ole_safe_array(VARIANT const& src) {
  // CopyFrom clears m_var before it overwrites it, so m_var must be a valid empty VARIANT first.
  VariantInit(&m_var);
  CopyFrom(src);
  m_elemSize = SafeArrayGetElemsize(m_var.parray);
  m_dims = SafeArrayGetDim(m_var.parray);
}

ole_safe_array::ole_safe_array(VARIANT const* src) : ole_safe_array() {
  if (!src) ThrowInvalid();
  CopyFrom(*src);
  m_elemSize = SafeArrayGetElemsize(m_var.parray);
  m_dims = SafeArrayGetDim(m_var.parray);
}

ole_safe_array::ole_safe_array(ole_safe_array const& src) : ole_safe_array(src.m_var) {}

ole_safe_array::ole_safe_array(ole_variant const& src)
    : ole_safe_array(static_cast<VARIANT const*>(src)) {}

ole_safe_array::~ole_safe_array() { VariantClear(&m_var); }

// Replaces the held array with a deep copy of src. Only a VARIANT that directly owns an array is
// accepted; a by-reference one is refused. m_var must already be initialised.
void ole_safe_array::CopyFrom(VARIANT const& src) {
  if (&src == &m_var) return;
  if (!(src.vt & VT_ARRAY) || (src.vt & VT_BYREF)) ThrowInvalid();
  VARIANT copy;
  VariantInit(&copy);
  // The copy is made before the old value is cleared, so a copy that fails leaves the object as it
  // was.
  Check(VariantCopy(&copy, &src));
  HRESULT hr = VariantClear(&m_var);
  // Clearing can fail, for example while the old array is locked. The new copy has no other owner
  // yet and has to be freed before the throw.
  if (FAILED(hr)) {
    VariantClear(&copy);
    AfxThrowOleException(hr);
  }
  // This plain assignment moves ownership of the array into m_var, so copy must not be cleared
  // afterwards.
  m_var = copy;
}

ole_safe_array& ole_safe_array::operator=(VARIANT const& src) {
  CopyFrom(src);
  return *this;
}

ole_safe_array& ole_safe_array::operator=(VARIANT const* src) {
  if (!src) ThrowInvalid();
  CopyFrom(*src);
  return *this;
}

ole_safe_array& ole_safe_array::operator=(ole_safe_array const& src) {
  CopyFrom(src.m_var);
  return *this;
}

ole_safe_array& ole_safe_array::operator=(ole_variant const& src) {
  CopyFrom(*static_cast<VARIANT const*>(src));
  return *this;
}

// Takes over the caller's array without copying it. Attaching the object's own VARIANT does
// nothing, since clearing it first would destroy the array being attached.
void ole_safe_array::Attach(VARIANT& src) {
  if (&src == &m_var) return;
  if (!(src.vt & VT_ARRAY) || (src.vt & VT_BYREF)) ThrowInvalid();
  Clear();
  m_var = src;
  // src is left empty so that the array has one owner and is not freed twice.
  VariantInit(&src);
}

// Hands the array to the caller, who must then clear the returned VARIANT; the object itself
// becomes empty.
VARIANT ole_safe_array::Detach() {
  VARIANT out = m_var;
  VariantInit(&m_var);
  return out;
}

void ole_safe_array::Clear() { VariantClear(&m_var); }

int ole_safe_array::operator==(SAFEARRAY const& other) const { return *this == &other; }

// A null pointer is passed on, and safe_array_equal finds it equal only to another null.
int ole_safe_array::operator==(SAFEARRAY const* other) const {
  return safe_array_equal(Array(), const_cast<SAFEARRAY*>(other)) ? 1 : 0;
}

// The type tags must match too, so arrays of VT_I4 and VT_UI4 with identical bytes are different
// here, although the SAFEARRAY overloads would call them equal.
int ole_safe_array::operator==(VARIANT const& other) const {
  return m_var.vt == other.vt && safe_array_equal(Array(), HeldArray(other)) ? 1 : 0;
}

// A null VARIANT pointer compares unequal to every object, even an empty one.
int ole_safe_array::operator==(VARIANT const* other) const {
  return other && *this == *other ? 1 : 0;
}

int ole_safe_array::operator==(ole_safe_array const& other) const { return *this == other.m_var; }

int ole_safe_array::operator==(ole_variant const& other) const {
  return *this == static_cast<VARIANT const*>(other);
}

SAFEARRAY* ole_safe_array::Array() const { return HeldArray(m_var); }

// Locks the array until a matching UnaccessData. Resizing or destroying the array fails while the
// lock is held.
void ole_safe_array::AccessData(void** data) { Check(SafeArrayAccessData(Array(), data)); }
void ole_safe_array::UnaccessData() { Check(SafeArrayUnaccessData(Array())); }
void ole_safe_array::AllocData() { Check(SafeArrayAllocData(Array())); }

// Makes a descriptor without data. The caller fills in the element size and bounds and then calls
// AllocData. The limit on dims exists because a SAFEARRAY stores its dimension count in 16 bits.
void ole_safe_array::AllocDescriptor(unsigned long dims) {
  if (dims > 0xFFFF) ThrowInvalid();
  SAFEARRAY* psa = nullptr;
  Check(SafeArrayAllocDescriptor(static_cast<UINT>(dims), &psa));
  // The previous array goes, so that nothing is lost without an owner.
  VARTYPE vt = Array() ? m_var.vt : VT_ARRAY;
  // The new descriptor already exists at this point, so it is destroyed if the old array refuses
  // to go.
  HRESULT hr = VariantClear(&m_var);
  if (FAILED(hr)) {
    SafeArrayDestroyDescriptor(psa);
    AfxThrowOleException(hr);
  }
  // The earlier element type is kept; without an earlier array the tag is VT_ARRAY alone.
  m_var.vt = vt;
  m_var.parray = psa;
}

// The copy belongs to the caller, who has to destroy it.
void ole_safe_array::Copy(SAFEARRAY** out) const { Check(SafeArrayCopy(Array(), out)); }

void ole_safe_array::GetLBound(unsigned long dim, LONG* bound) const {
  // Dimensions count from 1, so 0 is an invalid one that the call rejects. Without this mapping a
  // 64-bit value such as 0x100000001 would be cut down to 1 and answer for the wrong dimension.
  Check(SafeArrayGetLBound(Array(), static_cast<UINT>(dim > 0xFFFF ? 0 : dim), bound));
}

void ole_safe_array::GetUBound(unsigned long dim, LONG* bound) const {
  Check(SafeArrayGetUBound(Array(), static_cast<UINT>(dim > 0xFFFF ? 0 : dim), bound));
}

// Takes one index per dimension and copies the element into out, which must be large enough for
// it. A copied string or VARIANT belongs to the caller and must be freed.
void ole_safe_array::GetElement(LONG* indices, void* out) const {
  Check(SafeArrayGetElement(Array(), indices, out));
}
// Gives a pointer into the array's own data, so it becomes invalid once the array is resized or
// destroyed.
void ole_safe_array::PtrOfIndex(LONG* indices, void** element) {
  Check(SafeArrayPtrOfIndex(Array(), indices, element));
}
// Stores a copy and frees the element that was there. For a string array, in is the BSTR itself;
// for other types, VARIANT included, it points to the value.
void ole_safe_array::PutElement(LONG* indices, void* in) {
  Check(SafeArrayPutElement(Array(), indices, in));
}
// Only the last dimension can change; this is why COleVariantStruct keeps its entries in the
// second one.
void ole_safe_array::Redim(SAFEARRAYBOUND* lastDim) { Check(SafeArrayRedim(Array(), lastDim)); }
void ole_safe_array::Lock() { Check(SafeArrayLock(Array())); }
void ole_safe_array::Unlock() { Check(SafeArrayUnlock(Array())); }

// Once the array is gone the value forgets it, so that nothing refers to freed memory.
void ole_safe_array::Destroy() {
  Check(SafeArrayDestroy(Array()));
  VariantInit(&m_var);
}

// Frees the elements but keeps the descriptor, so m_var still refers to an array.
void ole_safe_array::DestroyData() { Check(SafeArrayDestroyData(Array())); }

// Frees just the descriptor, so the data has to be destroyed beforehand. The value is then emptied
// because its pointer is dead.
void ole_safe_array::DestroyDescriptor() {
  Check(SafeArrayDestroyDescriptor(Array()));
  VariantInit(&m_var);
}

unsigned long ole_safe_array::GetDim() const { return SafeArrayGetDim(Array()); }
unsigned long ole_safe_array::GetElemSize() const { return SafeArrayGetElemsize(Array()); }

void ole_safe_array::Create(unsigned short vt, unsigned long dims, SAFEARRAYBOUND* bounds) {
  // The mask covers VT_VECTOR, VT_ARRAY and VT_BYREF, as vt must be a plain element type. These
  // checks come before Clear, so bad arguments leave the current array alone; a failed allocation
  // later leaves the object empty.
  if (dims < 1 || dims > 0xFFFF || !bounds || (vt & 0x7000) || vt == VT_EMPTY || vt == VT_NULL)
    ThrowInvalid();
  Clear();
  SAFEARRAY* psa = SafeArrayCreate(vt, static_cast<UINT>(dims), bounds);
  if (!psa) ThrowBadAlloc();
  m_var.vt = vt | VT_ARRAY;
  m_var.parray = psa;
  m_elemSize = SafeArrayGetElemsize(psa);
  m_dims = static_cast<std::uint32_t>(dims);
}

// Takes element counts alone and gives each dimension a lower bound of 0: counts of 2 and 3 become
// the index ranges 0..1 and 0..2.
void ole_safe_array::Create(unsigned short vt, unsigned long dims, unsigned long* counts) {
  if (!counts || dims < 1 || dims > 0xFFFF) ThrowInvalid();
  std::vector<SAFEARRAYBOUND> bounds(dims);
  for (unsigned long d = 0; d < dims; ++d) {
    // unsigned long can be wider than the 32-bit ULONG, where a larger count would silently be cut
    // short.
    if (counts[d] > 0xFFFFFFFFul) ThrowBadAlloc();
    bounds[d] = {static_cast<ULONG>(counts[d]), 0};
  }
  Create(vt, dims, bounds.data());
}

// Creates an array of n elements that starts at lbound and fills it from data, which must hold n
// elements of type vt. With null data the elements stay zeroed, as SafeArrayCreate leaves them.
void ole_safe_array::CreateOneDim(unsigned short vt, unsigned long n, void const* data,
                                  long lbound) {
  if (n == 0 || lbound < INT32_MIN || lbound > INT32_MAX) ThrowInvalid();
  if (n > 0x7FFFFFFF) ThrowBadAlloc();
  SAFEARRAYBOUND b{static_cast<ULONG>(n), static_cast<LONG>(lbound)};
  Create(vt, 1, &b);
  if (!data) return;
  if (m_var.parray->fFeatures & (FADF_BSTR | FADF_VARIANT)) {
    // Strings and values are copied, never shared with the caller.
    for (unsigned long i = 0; i < n; ++i) {
      // PutElement expects real array indices, not offsets: with lbound 5, the element at offset 2
      // goes to index 7.
      LONG index = static_cast<LONG>(lbound + static_cast<long>(i));
      if (vt == VT_BSTR)
        PutElement(&index, static_cast<BSTR const*>(data)[i]);
      else
        PutElement(&index, const_cast<VARIANT*>(static_cast<VARIANT const*>(data) + i));
    }
    return;
  }
  DataAccess access(m_var.parray);
  // Plain elements are copied as one block; three VT_I2 elements take 3 * 2 = 6 bytes.
  std::memcpy(access.data(), data, n * SafeArrayGetElemsize(m_var.parray));
}

// Counts the first dimension from its bounds: 0..9 gives 10, and an empty one, whose upper bound
// is one below the lower, gives 0.
unsigned long ole_safe_array::GetOneDimSize() const {
  LONG lo, hi;
  GetLBound(1, &lo);
  GetUBound(1, &hi);
  return static_cast<unsigned long>(static_cast<long long>(hi) - lo + 1);
}

// Keeps the element type but asks for a lower bound of 0, so an array that started at 5 is indexed
// from 0 once resized. Zero elements are allowed here, unlike in CreateOneDim.
void ole_safe_array::ResizeOneDim(unsigned long n) {
  if (GetDim() != 1) ThrowInvalid();
  if (n > 0x7FFFFFFF) ThrowBadAlloc();
  SAFEARRAYBOUND b{static_cast<ULONG>(n), 0};
  Redim(&b);
}

// COleVariantArray

COleVariantArray::COleVariantArray(unsigned char const* p, unsigned long n) {
  if (n == 0 || !p) ThrowInvalid();
  // Each byte becomes a VARIANT of its own, so this array can still grow through Add. The
  // constructors for wider integers make typed arrays, which Add refuses.
  CreateOneDim(VT_VARIANT, n);
  for (unsigned long i = 0; i < n; ++i) {
    ole_variant e(p[i]);
    LONG index = static_cast<LONG>(i);
    PutElement(&index, static_cast<VARIANT*>(e));
  }
}

COleVariantArray::COleVariantArray(unsigned short const* p, unsigned long n) {
  if (n == 0 || !p) ThrowInvalid();
  CreateOneDim(VT_I2, n, p);
}

COleVariantArray::COleVariantArray(unsigned int const* p, unsigned long n) {
  if (n == 0 || !p) ThrowInvalid();
  CreateOneDim(VT_I4, n, p);
}

COleVariantArray::COleVariantArray(unsigned long const* p, unsigned long n) {
  if (n == 0 || !p) ThrowInvalid();
  // Filled element by element because unsigned long may be 8 bytes while a VT_I4 slot has 4, so a
  // block copy would misplace the values. The cast keeps the low 32 bits: 4294967295 is stored as
  // -1.
  CreateOneDim(VT_I4, n);
  DataAccess access(m_var.parray);
  auto* out = static_cast<LONG*>(access.data());
  for (unsigned long i = 0; i < n; ++i) out[i] = static_cast<LONG>(p[i]);
}

COleVariantArray::COleVariantArray(char const** s, unsigned long n) {
  if (n == 0 || !s) ThrowInvalid();
  CreateOneDim(VT_BSTR, n);
  for (unsigned long i = 0; i < n; ++i) {
    // A null pointer is no error; its slot keeps the null BSTR that the new array starts with.
    if (!s[i]) continue;
    BSTR text = MultiByteToBstr(s[i]);
    if (!text) AfxThrowOleException(E_OUTOFMEMORY);
    LONG index = static_cast<LONG>(i);
    // Calls the platform directly so that text, which the array has copied, is freed before Check
    // can throw.
    HRESULT hr = SafeArrayPutElement(m_var.parray, &index, text);
    SysFreeString(text);
    Check(hr);
  }
}

COleVariantArray::~COleVariantArray() = default;

COleVariantArray& COleVariantArray::operator=(COleVariantArray const& src) {
  if (this != &src) ole_safe_array::operator=(src);
  return *this;
}

// Appends a copy of v and returns its index. An object that is empty, or whose array has no
// elements, gets a fresh one-element array. Otherwise the array must hold VARIANTs and grows by
// one: with 3 elements it is resized to 4 and the new one goes to index 3.
int COleVariantArray::Add(ole_variant const& v) {
  LONG index = 0;
  unsigned long count = m_var.vt == VT_EMPTY ? 0 : GetOneDimSize();
  if (count == 0) {
    CreateOneDim(VT_VARIANT, 1);
  } else {
    if (ElementType(Array()) != VT_VARIANT) ThrowInvalid();
    if (count >= 0x7FFFFFFF) ThrowBadAlloc();
    ResizeOneDim(count + 1);
    index = static_cast<LONG>(count);
  }
  PutElement(&index, const_cast<VARIANT*>(static_cast<VARIANT const*>(v)));
  return index;
}

// The whole array becomes a single nested element; its elements are not appended one by one.
int COleVariantArray::Add(COleVariantArray const& v) {
  return Add(ole_variant(static_cast<VARIANT const*>(v)));
}
int COleVariantArray::Add(COleVariantStruct const& v) {
  return Add(ole_variant(static_cast<VARIANT const*>(v)));
}
int COleVariantArray::Add(unsigned char v) { return Add(ole_variant(v)); }
int COleVariantArray::Add(signed char v) { return Add(ole_variant(static_cast<long>(v))); }
int COleVariantArray::Add(char v) {
  // Whether char is signed depends on the platform. The inner cast makes the byte 0xFF count as -1
  // everywhere.
  return Add(ole_variant(static_cast<long>(static_cast<signed char>(v))));
}
// Widened to long so that values above 32767 stay positive.
int COleVariantArray::Add(unsigned short v) { return Add(ole_variant(static_cast<long>(v))); }
int COleVariantArray::Add(short v, unsigned short vt) { return Add(ole_variant(v, vt)); }
int COleVariantArray::Add(int v, unsigned short vt) {
  return Add(ole_variant(static_cast<long>(v), vt));
}
int COleVariantArray::Add(long v, unsigned short vt) { return Add(ole_variant(v, vt)); }
int COleVariantArray::Add(float v) { return Add(ole_variant(v)); }
int COleVariantArray::Add(double v) { return Add(ole_variant(v)); }
int COleVariantArray::Add(char const* s) { return Add(ole_variant(s)); }
int COleVariantArray::Add(char const* s, unsigned short vt) { return Add(ole_variant(s, vt)); }
int COleVariantArray::Add(unsigned short const* s) { return Add(WideValue(s)); }
int COleVariantArray::Add(unsigned char const* p, unsigned int n) { return Add(ole_variant(p, n)); }
int COleVariantArray::Add(unsigned char const* p, unsigned long n) {
  return Add(ole_variant(p, n));
}

int COleVariantArray::GetSize() const {
  return m_var.vt == VT_EMPTY ? 0 : static_cast<int>(GetOneDimSize());
}
// Derived from the element count, not from the array's own bound: an array over 1..3 gives 2 here,
// while GetUBound gives 3. An empty object gives -1.
int COleVariantArray::GetUpperBound() const { return GetSize() - 1; }

// Returns a copy of one element as a value of its own. The index is the array's own, so it counts
// from the lower bound.
ole_variant COleVariantArray::GetAt(int i) const {
  SAFEARRAY* psa = Array();
  LONG index = i;
  VARIANT element;
  VariantInit(&element);
  VARTYPE vt = ElementType(psa);
  if (vt == VT_VARIANT || vt == VT_BSTR) {
    // A string element becomes a string value; its slot is a BSTR, not a VARIANT.
    GetElement(&index, vt == VT_VARIANT ? static_cast<void*>(&element)
                                        : static_cast<void*>(&element.bstrVal));
    if (vt == VT_BSTR) element.vt = VT_BSTR;
  } else {
    // The element is read into the 8-byte llVal member, so a larger type such as the 16-byte
    // VT_DECIMAL would overrun it.
    if (vt == VT_EMPTY || SafeArrayGetElemsize(psa) > 8) ThrowInvalid();
    GetElement(&index, &element.llVal);
    element.vt = vt;
  }
  ole_variant out;
  // The element is not cleared here, because out takes over whatever string or array it holds.
  out.Attach(element);
  return out;
}

// COleVariantStruct

COleVariantStruct::~COleVariantStruct() = default;

COleVariantStruct& COleVariantStruct::operator=(COleVariantStruct const& src) {
  if (this != &src) ole_safe_array::operator=(src);
  return *this;
}

int COleVariantStruct::IsEmpty() const { return m_var.vt == VT_EMPTY ? 1 : 0; }

// Reads the second dimension, which runs over the entries; -1 means that there is no array at all.
int COleVariantStruct::GetUpperBound() const {
  if (IsEmpty()) return -1;
  LONG hi;
  GetUBound(2, &hi);
  return hi;
}

int COleVariantStruct::GetCount() const { return IsEmpty() ? 0 : GetUpperBound() + 1; }

// Appends a name and value as a new column and returns its index. Names are not checked for
// duplicates: adding one twice keeps both entries, and Lookup finds the earlier.
int COleVariantStruct::Add(char const* name, ole_variant const& v) {
  int count = IsEmpty() ? 0 : GetUpperBound() + 1;
  if (count <= 0) {
    count = 0;
    // The first dimension has two places, 0 for the name and 1 for the value. The second has one
    // place per entry and comes last because Redim can change only the last dimension.
    SAFEARRAYBOUND b[2] = {{2, 0}, {1, 0}};
    Create(VT_VARIANT, 2, b);
  } else {
    if (GetDim() != 2 || ElementType(Array()) != VT_VARIANT) ThrowInvalid();
    // With 2 entries the second dimension becomes 3 long, and the new entry goes into column 2.
    SAFEARRAYBOUND last{static_cast<ULONG>(count) + 1, 0};
    Redim(&last);
  }
  ole_variant key(name);
  LONG index[2] = {0, count};
  PutElement(index, static_cast<VARIANT*>(key));
  index[0] = 1;
  PutElement(index, const_cast<VARIANT*>(static_cast<VARIANT const*>(v)));
  return count;
}

// A struct is stored as one nested value under the name, not merged into this one.
int COleVariantStruct::Add(char const* n, COleVariantStruct const& v) {
  return Add(n, ole_variant(static_cast<VARIANT const*>(v)));
}
int COleVariantStruct::Add(char const* n, COleVariantArray const& v) {
  return Add(n, ole_variant(static_cast<VARIANT const*>(v)));
}
int COleVariantStruct::Add(char const* n, unsigned char v) { return Add(n, ole_variant(v)); }
int COleVariantStruct::Add(char const* n, signed char v) {
  return Add(n, ole_variant(static_cast<long>(v)));
}
int COleVariantStruct::Add(char const* n, char v) {
  return Add(n, ole_variant(static_cast<long>(static_cast<signed char>(v))));
}
int COleVariantStruct::Add(char const* n, unsigned short v) {
  return Add(n, ole_variant(static_cast<long>(v)));
}
int COleVariantStruct::Add(char const* n, short v, unsigned short vt) {
  return Add(n, ole_variant(v, vt));
}
int COleVariantStruct::Add(char const* n, int v, unsigned short vt) {
  return Add(n, ole_variant(static_cast<long>(v), vt));
}
int COleVariantStruct::Add(char const* n, long v, unsigned short vt) {
  return Add(n, ole_variant(v, vt));
}
int COleVariantStruct::Add(char const* n, float v) { return Add(n, ole_variant(v)); }
int COleVariantStruct::Add(char const* n, double v) { return Add(n, ole_variant(v)); }
int COleVariantStruct::Add(char const* n, char const* text) { return Add(n, ole_variant(text)); }
int COleVariantStruct::Add(char const* n, char const* text, unsigned short vt) {
  return Add(n, ole_variant(text, vt));
}
int COleVariantStruct::Add(char const* n, unsigned short const* text) {
  return Add(n, WideValue(text));
}
int COleVariantStruct::Add(char const* n, unsigned char const* p, unsigned int c) {
  return Add(n, ole_variant(p, c));
}
int COleVariantStruct::Add(char const* n, unsigned char const* p, unsigned long c) {
  return Add(n, ole_variant(p, c));
}
int COleVariantStruct::Add(char const* n, SYSTEMTIME const& st) { return Add(n, ole_variant(st)); }

// Searches the names from the first column on and returns 1 with the value in out, or 0 when none
// matches. An array that is not a two-dimensional one of VARIANTs is refused.
int COleVariantStruct::Lookup(char const* name, ole_variant& out) const {
  if (IsEmpty()) return 0;
  int hi = GetUpperBound();
  if (hi < 0) return 0;
  if (GetDim() != 2 || ElementType(Array()) != VT_VARIANT) ThrowInvalid();
  LONG lo;
  GetLBound(2, &lo);
  // A null name is searched for as an empty one.
  const std::string wanted = name ? name : "";
  for (LONG k = lo; k <= hi; ++k) {
    LONG index[2] = {0, k};
    VARIANT element;
    VariantInit(&element);
    GetElement(index, &element);
    // out holds each name in turn, which leaves the freeing to it, even if the loop is left by a
    // throw. Its earlier value is therefore gone once the search has begun, also when nothing
    // matches.
    out.Attach(element);
    VARIANT const* key = out;
    // Entries whose name is not a string are skipped. The match is exact, including upper and
    // lower case.
    if (key->vt != VT_BSTR || BstrToMultiByte(key->bstrVal) != wanted) continue;
    // The value is in the same column as the name, one place further along the first dimension.
    index[0] = 1;
    VariantInit(&element);
    GetElement(index, &element);
    out.Attach(element);
    return 1;
  }
  return 0;
}
