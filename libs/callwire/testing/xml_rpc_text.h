// XML-RPC text for the online tests' service answers and expected requests.
#pragma once
#include <string>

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

}  // namespace callwire_testing
