// The XML parser's events, for readers that take the text as it is parsed instead of as a tree.
#pragma once
#include <string_view>

class xml_sink {
 public:
  // A start tag has been read in full.
  virtual void open(std::u16string_view name) = 0;
  // The end tag of the innermost open element has been read (its name checked).
  virtual void close() = 0;
  // A run of character data (possibly empty) or an entity reference as written ("&" name ";"),
  // inside the innermost open element.
  virtual void text(std::u16string_view run) = 0;

 protected:
  ~xml_sink() = default;
};

// Parses as parse_xml_elements does, telling sink what it reads; a parse that stops part way
// returns normally with elements left open. Raises xmlrpc_element::bad_conversion where
// parse_xml_elements does; other exceptions from sink pass through.
void parse_xml(std::u16string_view text, xml_sink& sink);
