// Request text: "<?xml version=\"1.0\"?><methodCall><methodName>NAME</methodName><params>"
// then one param element per parameter, then "</params></methodCall>", with no whitespace.
#include "libs/callwire/xmlrpc_request.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libs/typeshift/ole_typeshift.h"
#include "platform/base/text_encoding.h"

namespace xmlrpc {
namespace {

// Null stays null, so "no text" remains distinct from an empty string. Otherwise the result is a
// new[] block including the terminator ("abc" takes 4 bytes), owned by the caller and given back
// through Release.
char* CopyString(const char* s) {
  if (!s) return nullptr;
  const std::size_t n = std::strlen(s);
  char* copy = new char[n + 1];
  std::memcpy(copy, s, n + 1);
  return copy;
}

// Request texts may carry a password: what a request lets go of is overwritten first.
void Wipe(char* s, std::size_t n) {
  // Writing through a volatile pointer keeps the compiler from dropping these stores as dead just
  // before the memory is freed.
  volatile char* p = s;
  for (std::size_t i = 0; i < n; ++i) p[i] = 0;
}

// Takes the pointer by reference and nulls it, so releasing twice, as clear() followed by the
// destructor does, has no effect.
void Release(char*& s) {
  if (!s) return;
  Wipe(s, std::strlen(s));
  delete[] s;
  s = nullptr;
}

// The length comes from the BSTR itself rather than a search for a null. The view owns nothing and
// is valid only while the BSTR lives.
std::u16string_view BstrView(BSTR s) {
  return s ? std::u16string_view(s, SysStringLen(s)) : std::u16string_view();
}

}  // namespace

request::request() : text_(nullptr), method_(nullptr) {}

request::request(const request& other)
    : text_(CopyString(other.text_)), method_(CopyString(other.method_)) {}

request& request::operator=(const request& other) {
  if (this == &other) return *this;
  // Both copies are made before anything is released, so an allocation that throws leaves this
  // request's strings as they were.
  char* text = CopyString(other.text_);
  char* method = CopyString(other.method_);
  Release(text_);
  Release(method_);
  text_ = text;
  method_ = method;
  return *this;
}

request::~request() { clear(); }

void request::clear() {
  Release(text_);
  Release(method_);
}

bool request::init(const char* method) {
  // Copied before the releases, so method may even point into this request's own text. A null
  // method leaves no name, and add_param then refuses.
  char* copy = CopyString(method);
  Release(method_);
  method_ = copy;
  Release(text_);
  return true;
}

bool request::add_param(const ole_variant* parameters, unsigned int count) {
  if (!method_ || count == 0 || !parameters) return false;
  std::u16string text;
  try {
    text.reserve(4096);
    text += u"<?xml version=\"1.0\"?><methodCall><methodName>";
    // The name passes through the ANSI code page, as every text the game hands over.
    ole_variant name(method_);
    text += BstrView(name.c_str());
    text += u"</methodName><params>";
    for (unsigned int i = 0; i < count; ++i) {
      ole_variant param = ole_typeshift::variant2xml(parameters[i]);
      const VARIANT* v = param;
      // Anything but a non-empty BSTR means the parameter could not be written. Returning here
      // leaves text_ untouched, since the new text is still local.
      if (v->vt != VT_BSTR || SysStringLen(v->bstrVal) == 0) return false;
      text += BstrView(v->bstrVal);
    }
    text += u"</params></methodCall>";
  } catch (const std::exception&) {
    return false;
  }
  Release(text_);
  const auto* wide = reinterpret_cast<LPCWSTR>(text.c_str());
  // A length of -1 makes the size include the terminating null, so ten ASCII characters give 11
  // and the buffer is a complete C string.
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return true;  // left without text: sending it fails later
  auto* utf8 = new char[static_cast<std::size_t>(size)];
  if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, size, nullptr, nullptr) != size) {
    Wipe(utf8, static_cast<std::size_t>(size));
    delete[] utf8;
    return true;
  }
  text_ = utf8;
  return true;
}

bool request::add_param(const VARIANT* parameters, unsigned int count) {
  if (!parameters) return false;
  std::vector<ole_variant> copies;
  try {
    // A count too large to allocate throws here and becomes false. A count of zero passes through
    // and is refused by the other overload.
    copies.reserve(count);
    for (unsigned int i = 0; i < count; ++i) copies.emplace_back(parameters[i]);
  } catch (const std::exception&) {
    return false;
  }
  return add_param(copies.data(), count);
}

const char* request::get_request() const { return text_; }

bool request::dump2file(const char* path) const {
  if (!path) return false;
  std::FILE* f = std::fopen(path, "w");
  if (!f) return false;
  std::fputs(text_ ? text_ : "cannot convert to xml expression\n", f);
  // Buffered text may reach the disk only at fclose, so its result counts too.
  return std::fclose(f) == 0;
}

}  // namespace xmlrpc
