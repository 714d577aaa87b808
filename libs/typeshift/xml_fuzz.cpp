// libFuzzer target: arbitrary bytes, read as UTF-16 code units, through the parser and the
// reply reader. Only the conversion exception may come out.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "libs/typeshift/ole_typeshift.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  try {
    parse_xml_elements(text);
  } catch (const xmlrpc_element::bad_conversion&) {
  }
  BSTR s = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = s;
  ole_variant reply;
  reply.Attach(v);
  try {
    int kind = -1;
    ole_variant value = ole_typeshift::xml2variant_ex(reply, kind);
    // Whatever was read can be written again.
    ole_typeshift::variant2xml(value);
  } catch (const xmlrpc_element::bad_conversion&) {
  }
  return 0;
}
