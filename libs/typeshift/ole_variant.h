// ole_variant: an owning VARIANT with typed construction, assignment and strict extraction.
#pragma once
#include <cstddef>
#include <ctime>
#include <exception>

#include "libs/typeshift/typeshift_api.h"
#include "platform/ole/ole.h"

// String constructors given this type keep the bytes as they are (a byte-length BSTR).
inline constexpr VARTYPE VT_BYTESTRING = 14;

namespace ole_variant_exception {

// A value of the wrong type was read, or an argument lies outside the accepted set.
class TYPESHIFT_API invalid_substitution : public std::exception {
 public:
  const char* what() const noexcept override;
};

class TYPESHIFT_API ole_exception : public std::exception {
 public:
  explicit ole_exception(HRESULT hr) : m_hr(hr) {}
  const char* what() const noexcept override;
  HRESULT m_hr;
};

}  // namespace ole_variant_exception

class TYPESHIFT_API ole_variant {
 public:
  template <class P, class N>
  struct pair {
    P first;
    N second;
  };

  ole_variant();
  ole_variant(VARIANT const& src);
  ole_variant(VARIANT const* src);
  ole_variant(ole_variant const& src);
  ole_variant(ole_variant&& src) noexcept;  // takes over what src holds; src becomes VT_EMPTY
  ole_variant(unsigned char v);
  ole_variant(short v, unsigned short vt = VT_I2);
  ole_variant(long v, unsigned short vt = VT_I4);
  ole_variant(float v);
  ole_variant(double v);
  ole_variant(char const* s);
  ole_variant(char const* s, unsigned short vt);
  ole_variant(unsigned short const* s);
  ole_variant(char16_t const* s) : ole_variant(reinterpret_cast<unsigned short const*>(s)) {}
  ole_variant(unsigned char const* p, unsigned int n);
  ole_variant(unsigned char const* p, unsigned long n);
  ole_variant(SYSTEMTIME const& st);
  ~ole_variant();

  ole_variant const& operator=(VARIANT const& src);
  ole_variant const& operator=(VARIANT const* src);
  ole_variant const& operator=(ole_variant const& src);
  ole_variant const& operator=(ole_variant&& src) noexcept;
  ole_variant const& operator=(unsigned char v);
  ole_variant const& operator=(short v);
  ole_variant const& operator=(long v);
  ole_variant const& operator=(float v);
  ole_variant const& operator=(double v);
  ole_variant const& operator=(char const* s);
  ole_variant const& operator=(unsigned short const* s);
  ole_variant const& operator=(char16_t const* s) {
    return *this = reinterpret_cast<unsigned short const*>(s);
  }
  ole_variant const& operator=(SYSTEMTIME const& st);

  // Each accepts only its own type codes and otherwise raises invalid_substitution.
  ole_variant const& operator>>(unsigned char& out) const;
  ole_variant const& operator>>(short& out) const;
  ole_variant const& operator>>(long& out) const;
  ole_variant const& operator>>(float& out) const;
  ole_variant const& operator>>(double& out) const;
  ole_variant const& operator>>(unsigned short const*& out) const;  // the value's own string
  ole_variant const& operator>>(char16_t const*& out) const;
  ole_variant const& operator>>(SYSTEMTIME& out) const;
  ole_variant const& operator>>(tm& out) const;  // local calendar time

  BSTR c_str() const;

  ole_variant const& Set(unsigned char const* p, unsigned int n);
  ole_variant const& Set(unsigned char const* p, unsigned long n);
  ole_variant const& Set(pair<unsigned char const*, unsigned int> bytes);
  ole_variant const& Set(pair<unsigned char const*, unsigned long> bytes);
  // Copies a one-dimensional array's raw data into out when it fits in outSize bytes;
  // returns the data's size (0 and nothing copied for other dimension counts).
  std::size_t GetByteArrayFromVariantArray(unsigned char* out, std::size_t outSize) const;
  void SetString(char const* s, unsigned short vt);
  void ChangeType(unsigned short vt, VARIANT* dest = nullptr);

  void Attach(VARIANT& src);
  VARIANT Detach();
  void Clear();

  operator VARIANT*() { return &m_var; }
  operator VARIANT const*() const { return &m_var; }

  bool operator==(VARIANT const& other) const;
  bool operator==(VARIANT const* other) const;
  bool operator==(ole_variant const& other) const { return *this == &other.m_var; }

 private:
  ole_variant const& SetBytes(unsigned char const* p, std::size_t n);
  void SetMultiByte(char const* s, unsigned short vt);
  void SetWide(unsigned short const* s);

  VARIANT m_var;
};
static_assert(sizeof(ole_variant) == sizeof(VARIANT));

// Equality of array data; strings and values in arrays compare by their contents.
TYPESHIFT_API bool safe_array_equal(SAFEARRAY* a, SAFEARRAY* b);
