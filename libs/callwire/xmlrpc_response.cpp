// Reply text and HTTP status, parsed into a value on each get.
#include "libs/callwire/xmlrpc_response.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "libs/typeshift/ole_typeshift.h"
#include "platform/base/text_encoding.h"

namespace xmlrpc {
namespace {

// Counts 16-bit units up to the null, so a surrogate pair counts as two. The pointer must not be
// null; both callers check first.
std::size_t Length16(const unsigned short* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

unsigned short* Copy16(const unsigned short* s) {
  if (!s) return nullptr;
  const std::size_t n = Length16(s);
  auto* copy = new unsigned short[n + 1];
  std::memcpy(copy, s, (n + 1) * sizeof *s);
  return copy;
}

// Well-formed UTF-8 only: no overlong forms, surrogates, values above U+10FFFF or cut sequences.
bool IsValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra;
    char32_t cp, min;
    // The lead byte's high bits give the number of continuation bytes, and its low bits start the
    // code point. min is the smallest value that needs this length, used below to reject overlong
    // forms.
    if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // The lead byte and its extra bytes must all fit: a lone C3 at the end has 1 byte left and
    // extra 1, so it is refused before reading past the end.
    if (s.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
      cp = (cp << 6) | (c & 0x3F);
    }
    // C0 AF decodes to 0x2F, below its min of 0x80, and is refused as overlong.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

response::response() : text_(nullptr), http_status_(0), ok_(false) {}

response::response(const response& other)
    : text_(Copy16(other.text_)),
      http_status_(other.http_status_),
      ok_(other.ok_),
      value_(other.value_) {}

response& response::operator=(const response& other) {
  if (this == &other) return *this;
  // The copying is done before the old text is deleted, so an exception there cannot leave text_
  // dangling.
  unsigned short* text = Copy16(other.text_);
  value_ = other.value_;
  delete[] text_;
  text_ = text;
  http_status_ = other.http_status_;
  ok_ = other.ok_;
  return *this;
}

response::~response() { delete[] text_; }

bool response::init(const char* text) {
  if (!text || !IsValidUtf8(text)) return false;
  const std::u16string wide = platform::Utf8ToUtf16(text);
  // Only the text is replaced. The flag and value still describe the last get until get is called
  // again.
  auto* copy = new unsigned short[wide.size() + 1];
  std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof *copy);
  delete[] text_;
  text_ = copy;
  return true;
}

const VARIANT* response::get() {
  // Cleared before parsing, so nothing of an earlier reply survives a failure. Do not rely on a
  // pointer from an earlier get after this.
  value_.Clear();
  ok_ = false;
  if (text_) {
    try {
      // Starting at -1 keeps the flag false unless the parser reports a positive kind.
      int kind = -1;
      ole_variant value = ole_typeshift::xml2variant_ex(ole_variant(text_), kind);
      value_ = std::move(value);
      ok_ = kind > 0;
    } catch (const std::exception&) {
      value_.Clear();
      ok_ = false;
    }
  }
  return value_;
}

bool response::dump2file(const char* path) const {
  if (!text_ || !path) return false;
  const std::string ansi = platform::Utf16ToSjis(
      std::u16string_view(reinterpret_cast<const char16_t*>(text_), Length16(text_)));
  std::FILE* f = std::fopen(path, "w");
  if (!f) return false;
  const bool written = std::fwrite(ansi.data(), 1, ansi.size(), f) == ansi.size();
  // fclose comes first in the condition, so the file is closed even after a short write.
  return std::fclose(f) == 0 && written;
}

}  // namespace xmlrpc
