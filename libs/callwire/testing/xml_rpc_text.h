// XML-RPC text for the online tests' service answers and expected requests.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace callwire_testing {

inline std::string Member(const std::string& name, const std::string& value) {
  return "<member><name>" + name + "</name><value>" + value + "</value></member>";
}
inline std::string Int(long v) { return "<int>" + std::to_string(v) + "</int>"; }
inline std::string Str(const std::string& s) { return "<string>" + s + "</string>"; }
inline std::string Struct(const std::string& members) { return "<struct>" + members + "</struct>"; }
inline std::string Array(const std::string& values) {
  return "<array><data>" + values + "</data></array>";
}
// A struct as a whole value, as a parameter or an array element carries it.
inline std::string StructValue(const std::string& members) {
  return "<value>" + Struct(members) + "</value>";
}

inline constexpr char kBase64Digits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes as the text of a base64 element.
inline std::string Base64(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = std::uint32_t{bytes[i]} << 16 |
                            (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kBase64Digits[n >> 18 & 63];
    out += kBase64Digits[n >> 12 & 63];
    out += i + 1 < bytes.size() ? kBase64Digits[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kBase64Digits[n & 63] : '=';
  }
  return out;
}

// The bytes of a base64 element's text, white space passed over; nothing when it holds any other
// character outside the alphabet or stops in the middle of a byte.
inline std::optional<std::vector<std::uint8_t>> FromBase64(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int held = 0, padding = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const std::string_view digits(kBase64Digits);
    const std::size_t v = digits.find(c);
    if (v == std::string_view::npos || padding) return std::nullopt;
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> held));
    }
  }
  // Two or four bits left over are the last group's filler, which '=' pads out.
  if (held >= 6 || padding > 2 || (held == 0 ? padding != 0 : held / 2 != padding))
    return std::nullopt;
  return out;
}

}  // namespace callwire_testing
