// An XML-RPC method call: the method name and the UTF-8 text built from it and the
// parameters.
#pragma once
#include "libs/callwire/callwire_api.h"
#include "libs/typeshift/ole_variant.h"

namespace xmlrpc {

class CALLWIRE_API request {
 public:
  request();
  request(const request& other);
  request& operator=(const request& other);
  ~request();

  // Stores the method name and discards any text built before; always true.
  bool init(const char* method);
  // Builds the text from the method name and these parameters, replacing any earlier text.
  // False, and the request unchanged, without a method name, with no parameters, or when a
  // parameter cannot be written.
  bool add_param(const ole_variant* parameters, unsigned int count);
  bool add_param(const VARIANT* parameters, unsigned int count);
  // Overwrites and releases the text and the method name; init starts the request again.
  // Whatever a request lets go of (here, in init, add_param, assignment and destruction) is
  // overwritten first, as its text may carry a password.
  void clear();
  // The UTF-8 text, or null before a successful add_param.
  const char* get_request() const;
  // Writes the text (or a note that there is none); false when the file cannot be opened.
  bool dump2file(const char* path) const;

 private:
  char* text_;
  char* method_;
};

}  // namespace xmlrpc
