// The XML element tree of XML-RPC text, and the parser that builds it from UTF-16 text.
#pragma once
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "libs/typeshift/typeshift_api.h"

// A node: an element when it has a name, else a text node (one run of character data or
// one entity reference as written).
class TYPESHIFT_API xmlrpc_element {
 public:
  // The parse met an end tag that does not close the innermost open element, or elements
  // nested deeper than max_depth.
  class TYPESHIFT_API bad_conversion : public std::exception {
   public:
    const char* what() const noexcept override;
  };

  static constexpr std::size_t max_depth = 256;

  xmlrpc_element() = default;
  explicit xmlrpc_element(std::u16string name) : name(std::move(name)) {}

  // Appends a copy (or the moved node) and returns the new child.
  xmlrpc_element& append_child(const xmlrpc_element& child);
  xmlrpc_element& append_child(xmlrpc_element&& child);

  bool is_text() const { return name.empty(); }

  std::u16string name;
  std::u16string text;
  std::vector<xmlrpc_element> children;
};

// The top-level nodes of the text: at most the root element, possibly incomplete where the
// text breaks off or stops being XML. Raises xmlrpc_element::bad_conversion as above.
TYPESHIFT_API std::vector<xmlrpc_element> parse_xml_elements(std::u16string_view text);
