// A reply of an XML-RPC call: its text and HTTP status, parsed into a value on demand.
#pragma once
#include "libs/callwire/callwire_api.h"
#include "libs/typeshift/ole_variant.h"

namespace xmlrpc {

class CALLWIRE_API response {
 public:
  response();
  response(const response& other);
  response& operator=(const response& other);
  ~response();

  // Stores UTF-8 text (as UTF-16). False, with the old text kept, for null or malformed UTF-8.
  bool init(const char* text);
  // Parses the stored text again: the value of a params reply (the flag true), of a fault
  // (the flag false), or an empty value (the flag false) when there is nothing to read.
  const VARIANT* get();
  // Whether the last get found a params reply.
  explicit operator bool() const { return ok_; }

  int get_http_status() const { return http_status_; }
  void set_http_status(int status) { http_status_ = status; }
  // The UTF-16 text, or null.
  const unsigned short* get_xml() const { return text_; }
  // Writes the text in the ANSI code page; false without text or when the file cannot be opened.
  bool dump2file(const char* path) const;

 private:
  unsigned short* text_;
  int http_status_;
  bool ok_;
  ole_variant value_;
};

}  // namespace xmlrpc
