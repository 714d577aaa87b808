// Array values: ole_safe_array wraps an array VARIANT; COleVariantArray is an XML-RPC array
// (one dimension of values), COleVariantStruct an XML-RPC struct (name/value rows).
#pragma once
#include <cstdint>

#include "libs/typeshift/ole_variant.h"

// Holds one VARIANT that is either empty or an array. A value of another type is refused with
// invalid_substitution, and after a refused assignment the old array stays. With nothing held,
// GetDim gives 0, while a call that needs the array, such as Lock, raises E_INVALIDARG.
class TYPESHIFT_API ole_safe_array {
 public:
  ole_safe_array();
  // The array is copied, so the caller still owns src and must destroy it. vt is the plain element
  // type, such as VT_I4.
  ole_safe_array(SAFEARRAY const& src, unsigned short vt);
  ole_safe_array(SAFEARRAY const* src, unsigned short vt);
  ole_safe_array(VARIANT const& src);
  ole_safe_array(VARIANT const* src);
  ole_safe_array(ole_safe_array const& src);
  ole_safe_array(ole_variant const& src);
  ~ole_safe_array();

  // Each requires an array value, else invalid_substitution.
  ole_safe_array& operator=(VARIANT const& src);
  ole_safe_array& operator=(VARIANT const* src);
  ole_safe_array& operator=(ole_safe_array const& src);
  ole_safe_array& operator=(ole_variant const& src);
  void Attach(VARIANT& src);
  VARIANT Detach();
  void Clear();

  // Points at the held VARIANT itself. Changes made through the pointer do not update m_elemSize
  // or m_dims.
  operator VARIANT*() { return &m_var; }
  operator VARIANT const*() const { return &m_var; }

  // Lower bounds do not matter: three bytes based at 0 equal the same three based at 5. A
  // different dimension count or element size makes the arrays unequal.
  int operator==(SAFEARRAY const& other) const;
  int operator==(SAFEARRAY const* other) const;
  int operator==(VARIANT const& other) const;
  int operator==(VARIANT const* other) const;
  int operator==(ole_safe_array const& other) const;
  int operator==(ole_variant const& other) const;

  // Pass-throughs to the platform array calls; a failure raises the OLE error.
  void AccessData(void** data);
  // Must follow each successful AccessData, which leaves the array locked; Destroy and Redim fail
  // on a locked array with DISP_E_ARRAYISLOCKED.
  void UnaccessData();
  void AllocData();
  void AllocDescriptor(unsigned long dims);
  void Copy(SAFEARRAY** out) const;
  void GetLBound(unsigned long dim, LONG* bound) const;
  void GetUBound(unsigned long dim, LONG* bound) const;
  void GetElement(LONG* indices, void* out) const;
  void PtrOfIndex(LONG* indices, void** element);
  void PutElement(LONG* indices, void* in);
  void Redim(SAFEARRAYBOUND* lastDim);
  void Lock();
  void Unlock();
  // Leaves the held value VT_EMPTY, so the destructor does not free the array again.
  void Destroy();
  void DestroyData();
  void DestroyDescriptor();
  unsigned long GetDim() const;
  unsigned long GetElemSize() const;

  // Refuses zero dimensions, null bounds, VT_EMPTY, VT_NULL and a type that already carries
  // VT_ARRAY or VT_BYREF.
  void Create(unsigned short vt, unsigned long dims, SAFEARRAYBOUND* bounds);
  void Create(unsigned short vt, unsigned long dims, unsigned long* counts);
  // n must not be 0. With lbound -1 and three values, the valid indices are -1, 0 and 1.
  void CreateOneDim(unsigned short vt, unsigned long n, void const* data = nullptr,
                    long lbound = 0);
  unsigned long GetOneDimSize() const;
  // Needs a one-dimensional array, else invalid_substitution. A lower bound of -1 becomes 0.
  void ResizeOneDim(unsigned long n);

 protected:
  SAFEARRAY* Array() const;  // the held array; the OLE error when there is none
  void CopyFrom(VARIANT const& src);

  VARIANT m_var;
  std::uint32_t m_elemSize = 0;
  std::uint32_t m_dims = 0;
};

class COleVariantStruct;

// Add builds an array of VARIANT elements, so their types can mix. An array with a narrower
// element type, such as VT_I2, can be read, but Add refuses it with invalid_substitution.
class TYPESHIFT_API COleVariantArray : public ole_safe_array {
 public:
  COleVariantArray() = default;
  COleVariantArray(VARIANT const& src) : ole_safe_array(src) {}
  COleVariantArray(VARIANT const* src) : ole_safe_array(src) {}
  COleVariantArray(COleVariantArray const& src) : ole_safe_array(src) {}
  COleVariantArray(ole_variant const& src) : ole_safe_array(src) {}
  // Wraps each byte in its own VARIANT, so the result is not a VT_UI1 array. An n of 0 is refused.
  COleVariantArray(unsigned char const* p, unsigned long n);   // n VT_UI1 values
  // Keeps the bits, not the number: 65535 reads back as -1.
  COleVariantArray(unsigned short const* p, unsigned long n);  // VT_I2 elements
  COleVariantArray(unsigned int const* p, unsigned long n);    // VT_I4 elements
  COleVariantArray(unsigned long const* p, unsigned long n);   // VT_I4 elements
  COleVariantArray(char const** s, unsigned long n);           // VT_BSTR elements
  ~COleVariantArray();

  COleVariantArray& operator=(COleVariantArray const& src);

  // Each appends one element and returns its index.
  int Add(ole_variant const& v);
  int Add(COleVariantArray const& v);
  int Add(COleVariantStruct const& v);
  int Add(unsigned char v);
  int Add(signed char v);
  int Add(char v);
  int Add(unsigned short v);
  int Add(short v, unsigned short vt = VT_I2);
  int Add(int v, unsigned short vt = VT_I4);
  int Add(long v, unsigned short vt = VT_I4);
  int Add(float v);
  int Add(double v);
  int Add(char const* s);
  int Add(char const* s, unsigned short vt);
  int Add(unsigned short const* s);
  int Add(char16_t const* s) { return Add(reinterpret_cast<unsigned short const*>(s)); }
  // The bytes become one nested VT_ARRAY | VT_UI1 element, not n elements.
  int Add(unsigned char const* p, unsigned int n);
  int Add(unsigned char const* p, unsigned long n);

  int GetSize() const;
  int GetUpperBound() const;
  // Returns a copy. An index of -1 or one past the end raises DISP_E_BADINDEX.
  ole_variant GetAt(int i) const;
  ole_variant operator[](int i) const { return GetAt(i); }
};

// Dimension 1 picks name (0) or value (1), and dimension 2 is the member, so adding members
// changes the last dimension, the one Redim can resize. Construction checks for an array, not for
// this shape; Lookup raises when the shape or element type is wrong.
class TYPESHIFT_API COleVariantStruct : public ole_safe_array {
 public:
  COleVariantStruct() = default;
  COleVariantStruct(VARIANT const& src) : ole_safe_array(src) {}
  COleVariantStruct(VARIANT const* src) : ole_safe_array(src) {}
  COleVariantStruct(COleVariantStruct const& src) : ole_safe_array(src) {}
  COleVariantStruct(ole_variant const& src) : ole_safe_array(src) {}
  ~COleVariantStruct();

  COleVariantStruct& operator=(COleVariantStruct const& src);

  // Each appends one member and returns its index; names may repeat.
  int Add(char const* name, ole_variant const& v);
  int Add(char const* name, COleVariantStruct const& v);
  int Add(char const* name, COleVariantArray const& v);
  int Add(char const* name, unsigned char v);
  int Add(char const* name, signed char v);
  int Add(char const* name, char v);
  int Add(char const* name, unsigned short v);
  int Add(char const* name, short v, unsigned short vt = VT_I2);
  int Add(char const* name, int v, unsigned short vt = VT_I4);
  int Add(char const* name, long v, unsigned short vt = VT_I4);
  int Add(char const* name, float v);
  int Add(char const* name, double v);
  int Add(char const* name, char const* text);
  int Add(char const* name, char const* text, unsigned short vt);
  int Add(char const* name, unsigned short const* text);
  int Add(char const* name, char16_t const* text) {
    return Add(name, reinterpret_cast<unsigned short const*>(text));
  }
  int Add(char const* name, unsigned char const* p, unsigned int n);
  int Add(char const* name, unsigned char const* p, unsigned long n);
  int Add(char const* name, SYSTEMTIME const& st);

  // 1 with a copy of the first member of that name in out; else 0, out holding the last
  // name examined (untouched when there are no members).
  int Lookup(char const* name, ole_variant& out) const;
  int GetCount() const;
  int IsEmpty() const;

 protected:
  int GetUpperBound() const;
};
