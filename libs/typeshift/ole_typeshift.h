// XML-RPC text to and from values.
#pragma once
#include "libs/typeshift/ole_safe_array.h"
#include "libs/typeshift/xmlrpc_element.h"

class TYPESHIFT_API ole_typeshift {
 public:
  ole_typeshift() = default;
  ole_typeshift(const ole_typeshift&) = default;
  ole_typeshift& operator=(const ole_typeshift&) { return *this; }

  // The value of a methodResponse held as VT_BSTR text, or VT_EMPTY. Raises
  // invalid_substitution for any other type and xmlrpc_element::bad_conversion for a
  // mismatched end tag.
  static ole_variant xml2variant(const ole_variant& text);
  // As xml2variant; kind becomes 1 for a params value and 0 for a fault, and stays as it
  // was when the text holds neither.
  static ole_variant xml2variant_ex(const ole_variant& text, int& kind);
  // The "param" element of a value as VT_BSTR text, or VT_EMPTY when a value inside cannot
  // be written. OLE errors pass to the caller.
  static ole_variant variant2xml(const ole_variant& value);
};
